/*
 * Decides whether a model and its data can be run at all and words the refusal when they cannot.
 * validateModel checks in a fixed order, from components and links through names, options, data
 * cells, penalty grids, folds and groups to the size of the engine's arrays, and returns the first
 * refusal it meets; code 1 stands for no refusal. The order matters, as later checks read values
 * that earlier ones have already bounded. The data checks share one DataView, which settles the
 * rows and cells that count, and the group codes that checkGroups collects. The inputs built for
 * the last check are handed to the caller. The fixed sentences are looked up by a code that joins
 * the analysis type and the condition.
 */
#include "Validation.h"

#include "DataMaker.h"
#include "NameRules.h"
#include "EngineBuffers.h"
#include "EstimationRules.h"
#include "FoldBound.h"
#include "ModelReading.h"
#include "PenaltyGrids.h"
#include "RunInputs.h"


#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

using namespace runmodel;

namespace {

bool allLinked(const Value& records) {
  // An empty list passes here, so validateModel refuses a missing second level by its count before
  // it asks whether the records are linked.
  for (const Value& r : records.asList())
    if (!hasMemberList(r)) return false;
  return true;
}

// A component whose member list was emptied in its window has no indicator
// to be formed from, as one never linked.
bool allFormed(const Value& components) {
  // The member list is read only once hasMemberList has held. A model without components passes,
  // which a RAVOD model may be; for the other types the count was refused before.
  for (const Value& r : components.asList())
    if (!hasMemberList(r) || memberList(r).isEmpty()) return false;
  return true;
}

QString quoted(const QString& name) { return "\"" + name + "\""; }

// Fifteen significant digits without padding: 0.1 is shown as 0.1 and a group code 7 as 7, so a
// sentence shows the value much as the user typed it.
QString numberText(double v) { return QString::number(v, 'g', 15); }


// ---- Penalty grids and folds --------------------------------------------------

struct GridSlot {
  // Points into the model's own values: a slot must not outlive the model it was taken from, nor a
  // change of its penalty options.
  const Value* triple;
  const char* name;
};

// The one place that says which grids an analysis type has. The order decides which grid is named
// when several are at fault.
std::vector<GridSlot> usedGrids(const Model_DataBase& R) {
  if (R.model_analysis_flag == AnalysisType::Interaction)
    return {{&slotOf(R.run_input_add1_reg, PathPenaltySlot::PathGrid), "path"}};
  if (R.model_analysis_flag == AnalysisType::Regularized)
    return {{&slotOf(R.run_input_add2, PenaltySlot::WeightGrid), "weight"},
            {&slotOf(R.run_input_add2, PenaltySlot::LoadingGrid), "loading"},
            {&slotOf(R.run_input_add2, PenaltySlot::PathGrid), "path"}};
  // The other types have no grid: the loops over this list then refuse nothing, and the products
  // over it stay 1.
  return {};
}

// Types without a grid get the regularized rule too, which has no effect since usedGrids gives
// them nothing to apply it to.
GridRule ruleOf(const Model_DataBase& R) {
  return R.model_analysis_flag == AnalysisType::Interaction ? GridRule::Interaction : GridRule::Regularized;
}

// The three values stand as start, interval, end, so a grid from 0 to 1 by 0.1 is shown as [0,
// 0.1, 1].
QString tripleText(const Value& t) {
  return "[" + numberText(slotOf(t, 0).toDouble()) + ", " + numberText(slotOf(t, 1).toDouble()) + ", " +
         numberText(slotOf(t, 2).toDouble()) + "]";
}

// The first grid that cannot be run, as a refusal; code 1 when every grid can.
Refusal gridRefusal(const Model_DataBase& R, int (*code)(int, int)) {
  // The code comes in as a function because the fault found decides between two conditions, a bad
  // grid and an empty one.
  for (const GridSlot& g : usedGrids(R)) {
    const double start = slotOf(*g.triple, 0).toDouble(), step = slotOf(*g.triple, 1).toDouble(),
                 end = slotOf(*g.triple, 2).toDouble();
    // The opening of the sentence, with its trailing space; each case below adds the predicate, as
    // in "The path penalty grid [-1, 0.1, 1] starts below 0".
    const QString which = QString("The %1 penalty grid %2 ").arg(g.name, tripleText(*g.triple));
    switch (penaltyGridFault(start, step, end, ruleOf(R))) {
      // Leaves the switch alone, not the loop: the next grid is still examined.
      case GridFault::None: break;
      case GridFault::NotFinite:
        return {code(R.model_analysis_flag, Condition::BadPenaltyGrid), which + "holds a value that is not a finite number."};
      case GridFault::NegativeStart:
        return {code(R.model_analysis_flag, Condition::BadPenaltyGrid),
                which + "starts below 0; a penalty must be 0 or more."};
      case GridFault::NegativeInterval:
        return {code(R.model_analysis_flag, Condition::BadPenaltyGrid),
                which + "has a negative interval; the interval must be 0 or more."};
      case GridFault::StepTooSmall:
        return {code(R.model_analysis_flag, Condition::BadPenaltyGrid),
                which + "has an interval below 0.00001, which never moves a value rounded to 5 decimals."};
      // Has a condition of its own: the three numbers are fine one by one, but together they leave
      // nothing to search, as a start of 0.5 with an end of 0.2.
      case GridFault::NoValue:
        return {code(R.model_analysis_flag, Condition::EmptyPenaltyGrid),
                which + "holds no value: its start (rounded to 5 decimals) lies above its end."};
    }
  }
  // A default Refusal carries code 1, which the callers test for as "nothing refused".
  return {};
}

// A grid the run cannot form even where it is not searched: said of the grid
// before the arrays it would fill are counted.
Refusal gridLengthRefusal(const Model_DataBase& R, int code) {
  for (const GridSlot& g : usedGrids(R)) {
    // The problem text is a predicate like those in gridRefusal, so the same opening is put before
    // it; an empty text means the grid can be formed.
    const QString why = penaltyGridLengthProblem(slotOf(*g.triple, 0).toDouble(), slotOf(*g.triple, 1).toDouble(),
                                                 slotOf(*g.triple, 2).toDouble(), ruleOf(R));
    if (!why.isEmpty()) return {code, QString("The %1 penalty grid %2 ").arg(g.name, tripleText(*g.triple)) + why};
  }
  return {};
}

}  // namespace

// There is something to choose only when the grids hold more than one combination. Lengths 1, 1
// and 5 give 5 and the run cross-validates; lengths 1, 1 and 1 give 1 and it does not, as for the
// types without grids.
bool crossValidates(const Model_DataBase& R) {
  // The interaction engine cross-validates only a penalised path grid.
  if (R.model_analysis_flag == AnalysisType::Interaction &&
      slotOf(R.run_input_add1_reg, PathPenaltySlot::Type).toInt() == 0)
    return false;
  // Counted in a double, so that the product of three long grids cannot overflow an integer.
  double points = 1;
  for (const GridSlot& g : usedGrids(R))
    points *= penaltyGridLength(slotOf(*g.triple, 0).toDouble(), slotOf(*g.triple, 1).toDouble(),
                                slotOf(*g.triple, 2).toDouble(), ruleOf(R));
  return points > 1;
}

// The number of penalty combinations: lengths 3, 4 and 1 give 12. Unlike in crossValidates, a
// length below 1 counts as 1, so the product, and the number of fits formed from it, cannot fall
// to 0.
double gridPoints(const Model_DataBase& R) {
  double points = 1;
  for (const GridSlot& g : usedGrids(R))
    points *= std::max(1.0, penaltyGridLength(slotOf(*g.triple, 0).toDouble(), slotOf(*g.triple, 1).toDouble(),
                                              slotOf(*g.triple, 2).toDouble(), ruleOf(R)));
  return points;
}

namespace {

// The fold count as stored, neither rounded nor bounded, so that validateModel can refuse 2.5 or a
// value that is not a number. For types other than the interaction and the regularized analysis
// the result has no meaning, and validateModel does not act on it there.
double foldValue(const Model_DataBase& R) {
  return R.model_analysis_flag == AnalysisType::Interaction
             ? slotOf(R.run_input_add1_reg, PathPenaltySlot::Folds).toDouble()
             : slotOf(R.run_input_add2, PenaltySlot::Folds).toDouble();
}

// ---- Groups and rows -----------------------------------------------------------

// The rows the run reads, row by row over the table's used columns (no copy).
class DataRows {
 public:
  // A view of one row: it points at the column list of the DataRows it came from and must not
  // outlive it.
  class Row {
   public:
    Row(const std::vector<std::span<const double>>& columns, std::size_t r) : columns_(&columns), r_(r) {}
    std::size_t size() const { return columns_->size(); }
    // Neither index is checked; the callers keep c below size() and r below the number of rows.
    double operator[](std::size_t c) const { return (*columns_)[c][r_]; }

   private:
    const std::vector<std::span<const double>>* columns_;
    std::size_t r_;
  };
  DataRows() = default;
  // The table is held by columns while the checks read by rows: one span per column is taken once,
  // and a Row reads across them. The row count comes from the table itself, so it holds even when
  // there are no columns.
  explicit DataRows(const DataColumns& data) : data_(data), rows_(std::size_t(data.rows())) {
    for (std::int64_t c = 0; c < data.cols(); ++c) columns_.push_back(data.column(c));
  }
  std::size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  Row operator[](std::size_t r) const { return Row(columns_, r); }
  Row front() const { return Row(columns_, 0); }

 private:
  DataColumns data_;  // keeps the table's block alive under the spans
  std::vector<std::span<const double>> columns_;
  std::size_t rows_ = 0;
};

// What the checks agree on about the data: which cells are missing, which rows the engine keeps
// and which cells it reads. A check that tested the missing code on its own could refuse a model
// for rows the run drops.
struct DataView {
  DataRows Z;
  // One group code per row; it may be shorter than the table, and group() covers the rest.
  std::vector<double> G;
  double missing = 0;
  // 0 takes every row as it stands, 1 is listwise deletion, 2 and above read the observed cells.
  int moption = 0;
  // A missing code that is itself not a number needs its own test, since NaN compares unequal even
  // to NaN.
  bool isMissing(double v) const { return std::isnan(missing) ? std::isnan(v) : v == missing; }
  bool complete(const DataRows::Row& row) const {
    for (std::size_t c = 0; c < row.size(); ++c)
      if (isMissing(row[c])) return false;
    return true;
  }
  // Whether the engine keeps the row: listwise deletion drops incomplete ones.
  bool kept(std::size_t r) const { return moption != 1 || complete(Z[r]); }
  // Whether the engine reads cell (r, c) as a value: every kept row's cell
  // without imputation, the observed cells with it.
  bool used(std::size_t r, std::size_t c) const {
    // The column bound is tested before the cell is read, because a Row does not check its index.
    // The row bound remains the caller's.
    if (!kept(r) || c >= Z[r].size()) return false;
    // With option 0 a cell holding the missing code counts as a value like any other: a code of -9
    // is then read as the number -9.
    return moption < 2 || !isMissing(Z[r][c]);
  }
  // A row without an entry in G counts as group 1, so data without group codes form a single
  // group.
  double group(std::size_t r) const { return r < G.size() ? G[r] : 1.0; }
};

DataView dataView(const Model_DataBase& R) {
  DataView v;
  v.Z = DataRows(runData(R));
  v.G = runGroups(R);
  v.missing = slotOf(R.Estimation_data, EstimationSlot::missing_value).toDouble();
  // The option as the run applies it, which need not be the stored one that constantIndicator
  // reads.
  v.moption = int(effectiveMissingOption(R));
  return v;
}

bool hasGroupColumn(const Model_DataBase& R) {
  // Both marks must be set: -1 in either means no grouping variable, and a stored value that
  // cannot be read as a number counts as -1.
  return R.Basic_data[BasicSlot::GroupColumn].toInt(-1) != -1 && R.group_var_idx != -1;
}

QString groupColumnName(const Model_DataBase& R) {
  // An index outside the list of column names gives the general words instead of a name.
  return R.model_file_upper_data_all.value(R.group_var_idx, QStringLiteral("the grouping variable"));
}

// "group 2 (school = 7)": the position in ascending code order and the code.
QString groupName(const Model_DataBase& R, const std::set<double>& codes, double code) {
  // The set is in ascending order, so with the codes 3, 7 and 9 the code 7 is group 2. The code
  // must be in the set: an absent one would be numbered one past the last group.
  const auto position = std::distance(codes.begin(), codes.find(code)) + 1;
  return QString("group %1 (%2 = %3)").arg(position).arg(groupColumnName(R), numberText(code));
}

// Group codes of the built inputs, and whether every group has at least one
// observed cell in every used column.
struct GroupCheck {
  // In ascending order, on which the group numbers in the sentences rest.
  std::set<double> codes;
  bool everyColumnObserved = true;
  double unobservedGroup = 0;     // the first group without an observed value of a column,
  std::size_t unobservedColumn = 0;  // and that column, when not everyColumnObserved
  bool everyGroupComplete = true;  // a row without a missing cell in every group
};

// The groups the run forms: every real code, and the missing code only where
// a row that the run keeps carries it (listwise deletion drops the others
// before the groups are formed).
GroupCheck checkGroups(const DataView& d) {
  // With a missing code of -9 and listwise deletion, a row of group -9 with an incomplete record
  // adds no group, while a complete one does; a row of group 4 adds group 4 either way.
  GroupCheck out;
  for (std::size_t r = 0; r < d.Z.size(); ++r)
    if (d.kept(r) || !d.isMissing(d.group(r))) out.codes.insert(d.group(r));
  // Too many groups are refused by validateModel right after this call, so the scans per group and
  // column are spared. The flags then keep their defaults and say nothing of the data.
  if (out.codes.size() >= std::size_t(velmora::api::kGroupSlots)) return out;
  const std::size_t cols = d.Z.empty() ? 0 : d.Z.front().size();
  for (double code : out.codes) {
    bool complete = false;
    // Stops at the group's first complete row. The result is formed under every missing-data
    // option, but validateModel reads it only under listwise deletion.
    for (std::size_t r = 0; r < d.Z.size() && !complete; ++r)
      complete = d.group(r) == code && d.complete(d.Z[r]);
    out.everyGroupComplete = out.everyGroupComplete && complete;
  }
  for (double code : out.codes)
    for (std::size_t c = 0; c < cols; ++c) {
      // Looks at the group's rows whether or not the run keeps them: an observed cell in a row
      // that listwise deletion would drop still counts. A group left without any complete row is
      // caught by everyGroupComplete.
      bool seen = false;
      for (std::size_t r = 0; r < d.Z.size() && !seen; ++r)
        seen = d.group(r) == code && c < d.Z[r].size() && !d.isMissing(d.Z[r][c]);
      if (!seen) {
        // The first gap ends the scan, in ascending group order and then column order, so the
        // sentence names one definite group and indicator.
        out.everyColumnObserved = false;
        out.unobservedGroup = code;
        out.unobservedColumn = c;
        return out;
      }
    }
  return out;
}

// The missing code names no group: rows holding it would form a group of
// their own, whose deviations the model would take for those of a real one.
// Rows that listwise deletion drops do not count.
Refusal multilevelRowsWithoutGroupRefusal(const Model_DataBase& R, const DataView& d, int code) {
  std::size_t kept = 0, withoutGroup = 0;
  for (std::size_t r = 0; r < d.Z.size(); ++r) {
    // Both counts leave out the dropped rows: of 10 rows with 2 dropped and one kept row without a
    // group, the sentence says 1 of 8.
    if (!d.kept(r)) continue;
    ++kept;
    withoutGroup += d.isMissing(d.group(r));
  }
  if (withoutGroup == 0) return {};
  return {code, QString("The grouping variable %1 holds the missing code %2 in %3 of %4 rows; a multilevel "
                        "analysis takes its groups from real codes only: give these rows their group or "
                        "leave them out of the data.")
                    .arg(quoted(groupColumnName(R)), numberText(d.missing))
                    .arg(withoutGroup)
                    .arg(kept)};
}

// A multilevel model is a model of the differences between groups: it needs a
// grouping variable that yields two groups at least.
Refusal multilevelGroupsRefusal(const Model_DataBase& R, const DataView& d, int code) {
  // Without a grouping column the codes say nothing, so the model is sent back to the menu choice
  // before any of them is counted.
  if (!hasGroupColumn(R))
    return {code,
            "A multilevel analysis needs a grouping variable with at least two groups; choose one when "
            "selecting \"Multilevel VORN\" in the Analysis menu."};
  // Only real codes count towards the two groups: with the codes 1 and -9, where -9 is the missing
  // code, there is one group and not two.
  std::set<double> observed;
  std::size_t missingRows = 0;
  for (std::size_t r = 0; r < d.Z.size(); ++r) {
    if (d.isMissing(d.group(r))) ++missingRows;
    else observed.insert(d.group(r));
  }
  // Enough groups, but some rows may still hold the missing code; that is a refusal with its own
  // sentence.
  if (observed.size() >= 2) return multilevelRowsWithoutGroupRefusal(R, d, code);
  QString sentence = QString("The grouping variable %1 gives only one group; a multilevel analysis needs at least two.")
                         .arg(quoted(groupColumnName(R)));
  // The missing codes are mentioned only where there are some, since they may explain why a single
  // group was found.
  if (missingRows == d.Z.size())
    sentence += QString(" Its value was read as the missing code %1 in every row (a column of text is read so).")
                    .arg(numberText(d.missing));
  else if (missingRows > 0)
    sentence += QString(" Its value was read as the missing code %1 in %2 of %3 rows.")
                    .arg(numberText(d.missing))
                    .arg(missingRows)
                    .arg(d.Z.size());
  return {code, sentence};
}

// The most free entries of one column of a group's block in the group-wise
// step of the multilevel engine: the components an indicator loads on, or
// the components that lead to one component.
std::int64_t mostFreeEntriesOfAColumn(const Model_DataBase& R) {
  std::int64_t most = 0;
  const Rows C = slotOf(R.run_input, RunInputSlot::C).toRows(), B = slotOf(R.run_input, RunInputSlot::B).toRows();
  // The width is taken from the first row, and a shorter row counts as having no entry in the
  // columns it lacks.
  auto columnCounts = [&most](const Rows& m) {
    const std::size_t cols = m.empty() ? 0 : m.front().size();
    for (std::size_t c = 0; c < cols; ++c) {
      std::int64_t n = 0;
      for (const auto& row : m) n += c < row.size() && row[c] != 0;
      most = std::max(most, n);
    }
  };
  columnCounts(C);
  columnCounts(B);
  // One maximum over both matrices: two entries in the fullest column of C and three in that of B
  // give 3.
  return most;
}

// Each group is fitted by its own loadings and paths from rows that the
// whole-sample standardisation leaves uncentred: the group's mean takes one
// row, the least-squares values of a column as many as it has free entries,
// and one more leaves a residual. With fewer the group fits itself exactly
// and the overall fit comes out negative.
Refusal groupSizeRefusal(const Model_DataBase& R, const DataView& d, const std::set<double>& codes, int code) {
  // One row for the mean and one for the residual make the 2 added here: three free entries need 5
  // rows. The floor of 3 applies when no column has more than one entry.
  const std::int64_t needed = std::max<std::int64_t>(3, mostFreeEntriesOfAColumn(R) + 2);
  std::map<double, std::int64_t> rows;
  for (std::size_t r = 0; r < d.Z.size(); ++r)
    if (d.kept(r)) ++rows[d.group(r)];
  // Indexing the map gives 0 for a code that no kept row holds, so a group emptied by the deletion
  // is refused here too, as keeping 0 rows.
  for (double g : codes)
    if (rows[g] < needed)
      return {code, QString("In %1 the analysis keeps %2 row%3; a multilevel analysis of this model needs at "
                            "least %4 rows in every group.")
                        .arg(groupName(R, codes, g))
                        .arg(rows[g])
                        .arg(rows[g] == 1 ? "" : "s")
                        .arg(needed)};
  return {};
}

Refusal constantWithinGroupRefusal(const Model_DataBase& R, const DataView& d, const std::set<double>& codes,
                                   int code) {
  const QStringList names = usedColumnNames(R);
  const std::size_t cols = d.Z.empty() ? 0 : d.Z.front().size();
  for (double g : codes)
    for (std::size_t c = 0; c < cols; ++c) {
      // One pass per group and column, ended by the first differing value: 4, 4, 5 stops at the
      // third cell, while 4, 4, 4 runs to the end and is refused.
      bool seen = false, varies = false;
      double first = 0;
      for (std::size_t r = 0; r < d.Z.size() && !varies; ++r) {
        // Cells the engine does not read are passed over, so an imputed gap cannot pass for
        // variation.
        if (d.group(r) != g || !d.used(r, c)) continue;
        if (!seen) {
          first = d.Z[r][c];
          seen = true;
        } else if (!(d.Z[r][c] == first)) {
          varies = true;
        }
      }
      // A column without any used cell in the group is let through: there is no value to call
      // constant.
      if (seen && !varies)
        return {code, QString("The indicator %1 has one value in every row of %2; a multilevel analysis needs "
                              "every indicator to vary within every group.")
                          .arg(quoted(names.value(int(c))), groupName(R, codes, g))};
    }
  return {};
}

// Whether a used indicator holds one value in every cell that the multilevel
// engine standardises: every row (moption 0), the complete rows (1) or the
// observed cells (2 and 3). Its standard deviation would be 0.
bool constantIndicator(const Model_DataBase& R) {
  const DataRows Z(runData(R));
  // Reads the stored option, not the effective one the DataView holds, so the cells it covers may
  // differ from those of columnVaries. validateModel allows for that when it looks for the
  // indicator's name.
  const int moption = slotOf(R.Estimation_data, EstimationSlot::moption).toInt();
  const double missing = slotOf(R.Estimation_data, EstimationSlot::missing_value).toDouble();
  auto isMissing = [&](double v) { return std::isnan(missing) ? std::isnan(v) : v == missing; };
  auto completeRow = [&](const DataRows::Row& row) {
    for (std::size_t c = 0; c < row.size(); ++c)
      if (isMissing(row[c])) return false;
    return true;
  };
  const std::size_t cols = Z.empty() ? 0 : Z.front().size();
  for (std::size_t c = 0; c < cols; ++c) {
    bool seen = false, varies = false;
    double first = 0;
    for (std::size_t r = 0; r < Z.size(); ++r) {
      const DataRows::Row row = Z[r];
      if (c >= row.size()) continue;
      // Under listwise deletion the whole row goes when any used cell is missing, even if this
      // column's cell is observed.
      if (moption == 1 && !completeRow(row)) continue;
      // With the later options only the missing cell itself is left out, and the rest of its row
      // still counts.
      if (moption >= 2 && isMissing(row[c])) continue;
      if (!seen) { first = row[c]; seen = true; }
      else if (!(row[c] == first)) { varies = true; break; }
    }
    // A column with no cell left to compare is not called constant here, whereas columnVaries
    // would report it as not varying.
    if (seen && !varies) return true;
  }
  return false;
}

// A cross-validation whose test block in some group has fewer than two rows
// gets no finite prediction error, and its fallback penalties 0 would look
// chosen: K is at most half the rows the engine keeps of the smallest group.
// K is compared in 64 bits, so no K is too large to be refused.
bool foldsTooLarge(const Model_DataBase& R, const DataView& d, const std::set<double>& codes, std::int64_t K) {
  std::map<double, std::int64_t> rows;
  const bool grouped = hasGroupColumn(R);
  // Each group starts at 0, so that one without a kept row still counts as the smallest instead of
  // being absent. Without a grouping column all rows are counted under the single key 1.
  for (const double g : grouped ? codes : std::set<double>{1.0}) rows[g] = 0;
  for (std::size_t r = 0; r < d.Z.size(); ++r)
    if (d.kept(r) && rows.count(grouped ? d.group(r) : 1.0)) ++rows[grouped ? d.group(r) : 1.0];
  // K is measured against the rows of the whole map, so the group with the fewest kept rows sets
  // the limit for the run.
  return K > largestFoldCount(rows);
}

// A component's score is formed from the variation of its indicators: with
// every indicator at one value in all the cells the run reads, there is none
// to form, and the run would end as not converged.
bool columnVaries(const DataView& d, std::size_t c) {
  // Compares each used cell with the first one, exactly and without a tolerance: 1 and 1.0000001
  // count as varying.
  bool seen = false;
  double first = 0;
  for (std::size_t r = 0; r < d.Z.size(); ++r) {
    if (!d.used(r, c)) continue;
    if (!seen) {
      first = d.Z[r][c];
      seen = true;
    } else if (!(d.Z[r][c] == first)) {
      return true;
    }
  }
  // Reached also by a column with no used cell at all, which therefore counts as not varying.
  return false;
}

Refusal constantComponentRefusal(const Model_DataBase& R, const DataView& d, int code) {
  const QStringList columns = usedColumnNames(R);
  for (const Value& rec : R.Construct_data.asList()) {
    bool any = false, varies = false;
    for (const QString& m : memberList(rec).toTexts()) {
      // A member that is not among the used columns gives -1 and is passed over, as there is no
      // column to read for it.
      const int c = columns.indexOf(m);
      if (c < 0) continue;
      any = true;
      // The assignment inside the condition is meant: the result is kept for the test after the
      // loop, and one varying indicator is enough to stop.
      if ((varies = columnVaries(d, std::size_t(c)))) break;
    }
    // A component none of whose members was found among the used columns is not refused here,
    // since nothing was compared.
    if (any && !varies)
      return {code, QString("Every indicator of the component %1 has one value in every row the analysis uses; a "
                            "component needs at least one indicator that varies.")
                        .arg(quoted(slotOf(rec, 0).toText()))};
  }
  return {};
}

// An indicator of one value gets the weight 0 and an interval of zeros: the
// run would say nothing of it. Named before the run instead.
Refusal constantIndicatorRefusal(const Model_DataBase& R, const DataView& d, int code) {
  // The first constant column in the order of the used columns is the one named.
  const QStringList columns = usedColumnNames(R);
  for (int c = 0; c < columns.size(); ++c)
    if (!columnVaries(d, std::size_t(c)))
      return {code, QString("The indicator %1 has one value in every row the analysis uses: it cannot inform its "
                            "component, and its weight would be 0. Remove it from the model.")
                        .arg(quoted(columns[c]))};
  return {};
}

// ---- Data cells ----------------------------------------------------------------

Refusal nonFiniteRefusal(const Model_DataBase& R, const DataView& d, int code) {
  // Rows are counted from 1 in the sentence, and rows that listwise deletion would drop are
  // examined too. When the missing code is itself NaN, such cells pass as missing, while an
  // infinite one is still refused.
  const QStringList names = usedColumnNames(R);
  for (std::size_t r = 0; r < d.Z.size(); ++r) {
    for (std::size_t c = 0; c < d.Z[r].size(); ++c)
      if (!std::isfinite(d.Z[r][c]) && !d.isMissing(d.Z[r][c]))
        return {code, QString("The data hold a cell that is not a finite number (row %1, column %2); correct "
                              "the data file and import it again.")
                          .arg(r + 1)
                          .arg(quoted(names.value(int(c))))};
    // The group code is tested only where a grouping column exists, because the sentence names
    // that column.
    if (hasGroupColumn(R) && !std::isfinite(d.group(r)) && !d.isMissing(d.group(r)))
      return {code, QString("The data hold a cell that is not a finite number (row %1, column %2); correct the "
                            "data file and import it again.")
                        .arg(r + 1)
                        .arg(quoted(groupColumnName(R)))};
  }
  return {};
}

// A nominal or ordinal indicator's categories are its codes: one that is
// not a whole number is a measurement read as a category, most often a
// column given the wrong type.
Refusal nonWholeCodeRefusal(const Model_DataBase& R, const DataView& d, const std::set<double>& groups, int code) {
  const int type = R.model_analysis_flag;
  // For the other analysis types the indicator kinds are not looked at, whatever the run input
  // holds.
  if (type != AnalysisType::Basic && type != AnalysisType::Nonlinear && type != AnalysisType::SecondOrder) return {};
  const auto vartype = slotOf(R.run_input, RunInputSlot::Vartype).toRows();
  // Keeps the read of the first row below in range.
  if (vartype.empty()) return {};
  const QStringList names = usedColumnNames(R);
  for (std::size_t c = 0; c < vartype[0].size(); ++c) {
    const double kind = vartype[0][c];
    // 1 marks a nominal and 2 an ordinal indicator; columns of any other kind may hold fractions.
    if (kind != 1 && kind != 2) continue;
    for (std::size_t r = 0; r < d.Z.size(); ++r) {
      if (!d.used(r, c)) continue;
      const double x = d.Z[r][c];
      // 3 passes and 2.5 is refused. The finite test is needed beside the comparison, since an
      // infinite value equals its own truncation.
      if (std::isfinite(x) && x == std::trunc(x)) continue;
      // The group is named only when there are several. A used cell lies in a kept row, and
      // checkGroups has taken in the code of every kept row, so groupName finds it.
      const QString where = hasGroupColumn(R) && groups.size() > 1 ? " in " + groupName(R, groups, d.group(r)) : "";
      return {code, QString("The %1 indicator %2 holds the code %3%4, which is not a whole number; the categories "
                            "of a nominal or ordinal indicator are coded by whole numbers.")
                        .arg(kind == 1 ? "nominal" : "ordinal", quoted(names.value(int(c))), numberText(x), where)};
    }
  }
  return {};
}

// ---- Second-order components and interaction terms ------------------------------

QStringList componentNames(const Model_DataBase& R) {
  // In the order of the component records, so that a position in this list is the component index
  // the paths use.
  QStringList out;
  for (const Value& rec : R.Construct_data.asList()) out << slotOf(rec, 0).toText();
  return out;
}

Refusal secondOrderMembersRefusal(const Model_DataBase& R, int code) {
  const QStringList components = componentNames(R);
  for (const Value& h : R.Higher_Construct_data.asList()) {
    const QString name = slotOf(h, 0).toText();
    QStringList members;
    for (const QString& m : memberList(h).toTexts()) {
      if (!components.contains(m)) {
        // A member that bears the second-order component's own name gets its own sentence, but
        // only when no first-order component has that name.
        return {code, m == name ? QString("The second-order component %1 is formed from itself; it can be "
                                          "formed only from first-order components.")
                                      .arg(quoted(name))
                                : QString("The second-order component %1 is formed from %2, which is not a "
                                          "component of the model.")
                                      .arg(quoted(name), quoted(m))};
      }
      // A repeated member counts once: the list A, A is refused below as formed from one component
      // only.
      if (!members.contains(m)) members << m;
    }
    if (members.size() < 2)
      return {code, QString("The second-order component %1 is formed from %2; a second-order component needs at "
                            "least two first-order components.")
                        .arg(quoted(name), members.isEmpty() ? QString("no component")
                                                             : "one component only (" + members[0] + ")")};
  }
  return {};
}

// Two second-order components over the same components would be the same
// score twice, and their paths could not be told apart.
Refusal sameMembersRefusal(const Model_DataBase& R, int code) {
  const auto& highers = R.Higher_Construct_data.asList();
  std::vector<std::set<QString>> sets;
  for (const Value& h : highers) {
    const QStringList members = memberList(h).toTexts();
    // As sets, the lists compare without regard to order or repetition: A, B and B, A, A are the
    // same. They keep the order of the records, so an index here also finds the name.
    sets.emplace_back(members.begin(), members.end());
  }
  // Starting b after a compares each pair once and no component with itself; the first equal pair
  // is the one named.
  for (std::size_t a = 0; a < sets.size(); ++a)
    for (std::size_t b = a + 1; b < sets.size(); ++b)
      if (sets[a] == sets[b])
        return {code, QString("The second-order components %1 and %2 are formed from the same components (%3); "
                              "each second-order component needs a set of components of its own.")
                          .arg(quoted(slotOf(highers[a], 0).toText()), quoted(slotOf(highers[b], 0).toText()),
                               QStringList(sets[a].begin(), sets[a].end()).join(", "))};
  return {};
}

// A canonical second-order component has no loadings: only a path to or from
// something other than its own components defines its weights.
Refusal canonicalSecondOrderRefusal(const Model_DataBase& R, int code) {
  const QStringList components = componentNames(R);
  const auto& highers = R.Higher_Construct_data.asList();
  for (std::size_t h = 0; h < highers.size(); ++h) {
    // A 0 here marks the component as canonical. A value that cannot be read counts as 1, so the
    // component is not checked.
    if (slotOf(highers[h], 3).toDouble(1.0) != 0) continue;
    const QStringList members = memberList(highers[h]).toTexts();
    bool otherPath = false;
    for (const Value& p : R.Path_data.asList()) {
      // An end that cannot be read becomes -1, which no position in the list equals. The path type
      // tells which list an index belongs to: the same number can mean a first-order or a
      // second-order component.
      const int from = slotOf(p, 0).toInt(-1), to = slotOf(p, 1).toInt(-1), type = slotOf(p, 3).toInt(-1);
      // With the members A and B, a path to A does not count and a path to C does.
      if (type == PathType::HigherToComponent && from == int(h))
        otherPath = otherPath || !members.contains(components.value(to));
      if (type == PathType::ComponentToHigher && to == int(h)) otherPath = true;
      // A path between two second-order components counts for either end, but one from a component
      // to itself does not.
      if (type == PathType::HigherToHigher && (from == int(h) || to == int(h)) && from != to) otherPath = true;
    }
    if (!otherPath)
      return {code, QString("The canonical second-order component %1 has no path besides those to its own "
                            "components; add a path to or from another component, or make it non-canonical.")
                        .arg(quoted(slotOf(highers[h], 0).toText()))};
  }
  return {};
}

Refusal interactionMembersRefusal(const Model_DataBase& R, int code) {
  // Interaction terms refer to their components by position, not by name as second-order
  // components do, so the range check needs their number.
  const int P1 = componentCount(R);
  for (const Value& t : R.Interaction_data.asList()) {
    const Value& members = memberList(t);
    const QString name = quoted(slotOf(t, 0).toText());
    // Only the excess is left to refuse: validateModel has turned away terms with fewer than two
    // members before this is called.
    if (members.size() > 2)
      return {code, QString("The interaction term %1 joins %2 components; an interaction term joins exactly two.")
                        .arg(name)
                        .arg(members.size())};
    std::vector<double> ks;
    for (const Value& m : members.asList()) {
      const double k = m.toDouble(-1);
      // Only whole positions from 0 to P1 - 1 pass: with three components 2 is accepted, while 3,
      // 1.5 and anything that is not a number are refused.
      if (!m.isNumber() || k != std::trunc(k) || k < 0 || k >= P1)
        return {code, QString("The interaction term %1 refers to a component that the model does not have; "
                              "assign its two components again.")
                          .arg(name)};
      ks.push_back(k);
    }
    if (ks.size() == 2 && ks[0] == ks[1])
      return {code, QString("The interaction term %1 joins a component with itself; it needs two different "
                            "components.")
                        .arg(name)};
  }
  return {};
}

// Type 2 and condition 7 give 3007. Conditions must stay below 1000, or validationSentence could
// not get them back by the remainder. It is constexpr because its results serve as case labels.
constexpr int typedCode(int type, int condition) { return (type + 1) * 1000 + condition; }

int codeOf(int type, int condition) { return typedCode(type, condition); }

}  // namespace

std::int64_t crossValidationFolds(const Model_DataBase& R) {
  // Drops the fraction, so 5.9 counts as 5 folds; validateModel refuses such a value before it
  // uses this result.
  const double K = std::trunc(foldValue(R));
  // Written as a negation so that a K that is not a number also gives 0, as does any value below
  // 1.
  if (!(K >= 1)) return 0;
  // Past every data set's rows, and still exact in a double.
  constexpr double Largest = 9007199254740992.0;
  // The cap comes before the conversion, as converting a double beyond the integer's range is
  // undefined.
  return std::int64_t(std::min(K, Largest));
}

// For callers that need the verdict alone: the inputs built on the way are thrown away.
Refusal validateModel(const Model_DataBase& R) {
  std::optional<RunInputs> unused;
  return validateModel(R, unused);
}

// On a refusal `in` is left empty. On code 1 it holds the built inputs, unless building them
// failed with a RunPreparationError: a caller must therefore test `in` itself and not rely on the
// code.
Refusal validateModel(const Model_DataBase& R, std::optional<RunInputs>& in) {
  in.reset();
  const int type = R.model_analysis_flag;
  auto code = [type](int condition) { return codeOf(type, condition); };
  // For conditions whose fixed sentence is enough; checks that can name a component, a group or a
  // value write their own sentence.
  auto plain = [&](int condition) { return Refusal{code(condition), validationSentence(code(condition))}; };

  // A RAVOD model may have no components: its factors are counted below instead.
  if (componentCount(R) == 0 && type != AnalysisType::Ravod) return plain(Condition::NoComponent);
  if (!allFormed(R.Construct_data)) return plain(Condition::ComponentWithoutIndicators);
  if (type == AnalysisType::SecondOrder && higherCount(R) == 0) return plain(Condition::MissingSecondLevel);
  if (type == AnalysisType::Interaction && interactionCount(R) == 0) return plain(Condition::MissingSecondLevel);
  if (type == AnalysisType::Ravod && factorCount(R) == 0) return plain(Condition::MissingSecondLevel);
  if (type == AnalysisType::SecondOrder && !allLinked(R.Higher_Construct_data))
    return plain(Condition::SecondLevelUnlinked);
  // Terms with too few members are refused here in general words; those with too many, or with bad
  // ones, are named by interactionMembersRefusal further down.
  if (type == AnalysisType::Interaction)
    for (const Value& t : R.Interaction_data.asList())
      if (memberList(t).size() < 2) return plain(Condition::SecondLevelUnlinked);
  if (type == AnalysisType::Ravod && !allLinked(R.Factor_data)) return plain(Condition::SecondLevelUnlinked);
  if (type == AnalysisType::Regularized && slotOf(R.run_input_add2, PenaltySlot::Type).toInt() == 0)
    return plain(Condition::NoRegularization);

  // The members are checked first, so that the comparison of sets and the search for paths work on
  // components the model really has.
  if (type == AnalysisType::SecondOrder) {
    if (Refusal r = secondOrderMembersRefusal(R, code(Condition::SecondOrderMembers)); r.code != 1) return r;
    if (Refusal r = sameMembersRefusal(R, code(Condition::SameSecondOrderMembers)); r.code != 1) return r;
    if (Refusal r = canonicalSecondOrderRefusal(R, code(Condition::CanonicalSecondOrderWithoutPaths)); r.code != 1)
      return r;
  }
  if (type == AnalysisType::Interaction)
    if (Refusal r = interactionMembersRefusal(R, code(Condition::InteractionMembers)); r.code != 1) return r;

  if (type != AnalysisType::Ravod && factorCount(R) > 0) return plain(Condition::FactorsOutsideRavod);
  if (!isSafeModelName(slotOf(R.Estimation_data, EstimationSlot::ModelName).toText()))
    return plain(Condition::UnsafeModelName);
  // A project file may hold options the window would not take: the run
  // refuses them in the window's words, and the file opens to correct them.
  constexpr double none = std::numeric_limits<double>::quiet_NaN();
  const Value& options = R.Estimation_data;
  // All three texts are formed before the loop starts, and the first that is not empty is
  // returned. An option that cannot be read goes in as NaN, not as 0, so it is not mistaken for a
  // number someone entered.
  for (const QString& why : {iterationCountProblem(slotOf(options, EstimationSlot::itmax).toDouble(none)),
                             bootstrapCountProblem(slotOf(options, EstimationSlot::nbt).toDouble(none)),
                             toleranceValueProblem(slotOf(options, EstimationSlot::ceps).toDouble(none))})
    if (!why.isEmpty()) return {code(Condition::EstimationOption), why};

  // The first use of the data; everything above needs the model's records and options alone. Odd
  // cells are refused before any check compares values.
  const DataView data = dataView(R);
  if (Refusal r = nonFiniteRefusal(R, data, code(Condition::NonFiniteData)); r.code != 1) return r;
  // Comes before crossValidates, which forms the grid lengths from the same three numbers and
  // should not meet an infinite or negative interval.
  if (Refusal r = gridRefusal(R, codeOf); r.code != 1) return r;
  const bool crossValidated = crossValidates(R);
  const double K = foldValue(R);
  // A stored K reaches the engine of its type even where it does not
  // cross-validate: one the window would not take is refused all the same.
  const bool foldsRead = type == AnalysisType::Interaction || type == AnalysisType::Regularized;
  // Stated as what must hold and then negated, so that a NaN is refused as well. With
  // cross-validation 2 is the least; without it 1 passes too. 2.5 fails by its truncation, and the
  // upper bound is that of an int.
  if (foldsRead && !(K >= (crossValidated ? 2 : 1) && K == std::trunc(K) && K <= std::numeric_limits<int>::max()))
    return {code(Condition::BadFoldCount),
            QString("The number of folds K is %1; K must be a whole number from 2 to half the rows of the "
                    "smallest group.")
                .arg(numberText(K))};

  const GroupCheck groups = checkGroups(data);
  // Must directly follow checkGroups, which skips its scans at this many groups: the flags read
  // below would otherwise be taken for results.
  if (groups.codes.size() >= std::size_t(velmora::api::kGroupSlots)) return plain(Condition::TooManyGroups);
  if (type == AnalysisType::Multilevel)
    if (Refusal r = multilevelGroupsRefusal(R, data, code(Condition::MultilevelWithoutGroups)); r.code != 1)
      return r;
  // A grouping variable that yields a single group is accepted, since the model is then still
  // estimated on one group.
  if (type == AnalysisType::Interaction && hasGroupColumn(R) && groups.codes.size() > 1)
    return {code(Condition::InteractionWithGroups),
            QString("The grouping variable %1 gives %2 groups; an interaction model is estimated on one group, so "
                    "run it as a single group.")
                .arg(quoted(groupColumnName(R)))
                .arg(groups.codes.size())};
  if (!groups.everyColumnObserved) {
    // The column index counts the used columns, not those of the data file, so the name is looked
    // up in the same list.
    const QString indicator = quoted(usedColumnNames(R).value(int(groups.unobservedColumn)));
    const QString why =
        hasGroupColumn(R)
            ? QString("The indicator %1 has no observed value in %2: each of its cells there holds the missing code.")
                  .arg(indicator, groupName(R, groups.codes, groups.unobservedGroup))
            : QString("The indicator %1 has no observed value: each of its cells holds the missing code.").arg(indicator);
    return {code(Condition::GroupWithoutObservations), why};
  }
  if (effectiveMissingOption(R) == 1 && !groups.everyGroupComplete) return plain(Condition::NoCompleteRows);
  if (Refusal r = nonWholeCodeRefusal(R, data, groups.codes, code(Condition::NonWholeCode)); r.code != 1) return r;
  if (type == AnalysisType::Multilevel) {
    // The first test says that some indicator is constant, the second finds its name. They decide
    // on the cells in slightly different ways, so when the second finds none the sentence without
    // a name is given.
    if (constantIndicator(R)) {
      const Refusal named = constantIndicatorRefusal(R, data, code(Condition::ConstantIndicator));
      return named.code != 1 ? named : plain(Condition::ConstantIndicator);
    }
    if (Refusal r = groupSizeRefusal(R, data, groups.codes, code(Condition::GroupTooSmall)); r.code != 1) return r;
    if (Refusal r = constantWithinGroupRefusal(R, data, groups.codes, code(Condition::ConstantWithinGroup));
        r.code != 1)
      return r;
  }
  // Comes before the check of single indicators: a component whose indicators are all constant is
  // then named as a whole, and one with a single constant indicator is left to the next check.
  if (type != AnalysisType::Multilevel && type != AnalysisType::Ravod)  // multilevel: any constant indicator
    if (Refusal r = constantComponentRefusal(R, data, code(Condition::ConstantComponent)); r.code != 1) return r;
  if (type != AnalysisType::Multilevel)
    if (Refusal r = constantIndicatorRefusal(R, data, code(Condition::ConstantIndicator)); r.code != 1) return r;
  if (type == AnalysisType::SecondOrder) {
    // Counts the rows the run keeps, not those in the file: a group of 6 rows that loses 4 to
    // listwise deletion is held to the minimum with 2.
    std::map<double, std::int64_t> rows;
    for (std::size_t r = 0; r < data.Z.size(); ++r)
      if (data.kept(r)) ++rows[data.group(r)];
    for (double g : groups.codes)
      if (rows[g] < SecondOrderMinRows)
        return {code(Condition::TooFewRows),
                QString("A second-order model needs at least %1 data rows%2; %3 has %4.")
                    .arg(SecondOrderMinRows)
                    .arg(groups.codes.size() > 1 ? " in every group" : "")
                    .arg(groups.codes.size() > 1 ? groupName(R, groups.codes, g) : QString("the analysis"))
                    .arg(rows[g])};
  }
  // K was found whole, at least 2 and within an int above, so the conversion to folds loses
  // nothing here.
  if (crossValidated) {
    const std::int64_t folds = crossValidationFolds(R);
    if (foldsTooLarge(R, data, groups.codes, folds))
      return {code(Condition::FoldsTooLarge), validationSentence(code(Condition::FoldsTooLarge), folds)};
    // Asked after the group sizes, so a K that no group could bear is refused as such and not as
    // too many fits.
    const double fits = crossValidationFits(gridPoints(R), K);
    if (fits > MaxCrossValidationFits)
      return {code(Condition::TooManyFits),
              QString("The penalty grids (%1 values) and K = %2 imply %3 fits in the cross-validation; a run can "
                      "do at most %4. Use a larger interval, a shorter grid or fewer folds.")
                  .arg(fitCountText(gridPoints(R)), numberText(K), fitCountText(fits), fitCountText(MaxCrossValidationFits))};
  }
  // Runs whether or not the grids are searched, and before the inputs are built, so an overlong
  // grid is named instead of surfacing as a general complaint about size.
  if (Refusal r = gridLengthRefusal(R, code(Condition::GridTooLong)); r.code != 1) return r;
  try {
    in = buildRunInputs(R);
  } catch (const RunPreparationError&) {
    // Not a specification error: the run's preparation reports it.
  }
  if (in) {
    // The setting goes into the largest-array count, so the same model may pass without it and be
    // refused with it.
    const bool mayStore = slotOf(R.Estimation_data, EstimationSlot::ModelComparison).toInt() == 1;
    if (in->gridsTooLong || largestArray(*in, mayStore) > MaxEngineArray) {
      // The inputs were built but are not to be run: they are cleared to keep the rule that a
      // refusal leaves none.
      in.reset();
      return plain(Condition::ArraysTooLarge);
    }
  }
  return {};
}

// Runs the whole validation and gives back the code alone; 1 means the model can be run.
int ErrorPrinter(const Model_DataBase& R) { return validateModel(R).code; }

QString validationSentence(int code, std::int64_t folds) {
  // Looks the code up twice: first whole, for conditions worded by analysis type, then by its
  // condition alone. The type-specific cases must come first, since the second switch has no
  // wording for them.
  switch (code) {
    case typedCode(AnalysisType::SecondOrder, Condition::MissingSecondLevel):
      return "No second-order component is specified.";
    case typedCode(AnalysisType::Interaction, Condition::MissingSecondLevel):
      return "No interaction term is specified.";
    case typedCode(AnalysisType::Ravod, Condition::MissingSecondLevel): return "No common factor is specified.";
    case typedCode(AnalysisType::SecondOrder, Condition::SecondLevelUnlinked):
      return "One or more second-order components are not linked to first-order components.";
    case typedCode(AnalysisType::Interaction, Condition::SecondLevelUnlinked):
      return "One or more interaction terms are not properly defined.";
    case typedCode(AnalysisType::Ravod, Condition::SecondLevelUnlinked):
      return "One or more common factors are not linked to indicators.";
    case typedCode(AnalysisType::Regularized, Condition::NoRegularization):
      return "Regularization option must be specified. ";
    // Not an end: a code without a sentence of its own goes on to the general ones.
    default: break;
  }
  // The remainder drops the type: 3007 and 5007 both come to condition 7 and share its sentence.
  switch (code % 1000) {
    case Condition::NoComponent: return "No components are specified.";
    case Condition::ComponentWithoutIndicators: return "One or more components are not linked to indicators ";
    case Condition::FactorsOutsideRavod: return "Common factors can only be specified in the RAVOD analysis.";
    case Condition::UnsafeModelName:
      return "The model name must not contain \"/\", \"\\\" or control characters.";
    case Condition::BadPenaltyGrid:
      return "A penalty grid must not have negative values, a negative interval, nor an interval below 0.00001 "
             "other than 0.";
    case Condition::TooManyGroups:
      return QString("The grouping variable must have fewer than %1 groups.").arg(velmora::api::kGroupSlots);
    case Condition::GroupWithoutObservations:
      return "One or more groups have no observed value of an indicator.";
    case Condition::NoCompleteRows:
      return "The listwise deletion leaves no complete data row in one or more groups.";
    case Condition::ArraysTooLarge:
      return QString("The model is too large: an engine array would pass %1 elements.").arg(MaxEngineArray);
    case Condition::FoldsTooLarge:
      // Two rows per fold: 5 folds ask for 10 rows in every group. This is the one sentence that
      // uses the folds argument.
      return QString("Cross-validation with %1 folds needs at least %2 rows in every group.")
          .arg(folds)
          .arg(2 * folds);
    case Condition::ConstantIndicator:
      return "An indicator has the same value in every row the analysis uses; remove it from the model.";
    case Condition::MultilevelWithoutGroups:
      return "A multilevel analysis needs a grouping variable with at least two groups.";
    case Condition::GroupTooSmall: return "A group has too few rows for a multilevel analysis of this model.";
    case Condition::ConstantWithinGroup:
      return "An indicator has one value in every row of a group; a multilevel analysis needs it to vary.";
    case Condition::SecondOrderMembers:
      return "A second-order component must be formed from at least two first-order components of the model.";
    case Condition::CanonicalSecondOrderWithoutPaths:
      return "A canonical second-order component needs a path besides those to its own components.";
    // The 4 is plain text here, while validateModel writes SecondOrderMinRows into its own
    // sentence: a change of that constant does not reach this line.
    case Condition::TooFewRows: return "A second-order model needs at least 4 data rows in every group.";
    case Condition::InteractionWithGroups: return "An interaction model is estimated on one group.";
    case Condition::InteractionMembers: return "An interaction term joins exactly two different components.";
    case Condition::NonFiniteData: return "The data hold a cell that is not a finite number.";
    case Condition::EmptyPenaltyGrid: return "A penalty grid holds no value: its start lies above its end.";
    case Condition::TooManyFits: return "The penalty grids imply more fits than a run can do.";
    case Condition::BadFoldCount: return "The number of folds K must be a whole number of at least 2.";
    case Condition::ConstantComponent:
      return "Every indicator of a component has one value in every row; a component needs one that varies.";
    case Condition::SameSecondOrderMembers:
      return "Two second-order components are formed from the same components.";
    case Condition::GridTooLong: return "A penalty grid holds more values than a run can form.";
    case Condition::NonWholeCode:
      return "A nominal or ordinal indicator holds a code that is not a whole number.";
    case Condition::EstimationOption:
      return "The maximum number of iterations, the bootstrap samples or the tolerance is one the estimation "
             "options do not accept.";
    // Reached by a condition without a general sentence, such as a missing second level for a type
    // that has none; the caller gets an empty text.
    default: return QString();
  }
}

// Keeps the refusal's own sentence, with the names and values the check put into it, and ends with
// a line break so that several models' messages can be joined.
QString SetErrCode(int modelNumber, const Refusal& refusal) {
  return "Model " + QString::number(modelNumber) + " is not properly specified.\n" + refusal.sentence + "\n";
}

// For a caller that has kept only the code: the fixed sentence is looked up again, so the details
// of the original refusal are not in the text.
QString SetErrCode(int modelNumber, int code, std::int64_t folds) {
  return SetErrCode(modelNumber, Refusal{code, validationSentence(code, folds)});
}
