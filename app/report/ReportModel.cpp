/*
 * Gathers what the report needs of a model into one ReportModel: label lists, run options and
 * stored outputs. readReportModel takes labels and options from the model as it was run, then
 * fetches the outputs by the key of its position and counts replicates that are not finite. Table
 * code reads the outputs through storedRows and its siblings, which turn missing or non-numeric
 * values into NaN or empty results. The number texts then format them, unless a living
 * BlankNumbers empties them on its thread.
 */
#include "ReportModel.h"

#include "NumberText.h"
#include "OutputPlaces.h"
#include "RunSnapshot.h"
#include "SampleConvergence.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const Value& nothing() {
  static const Value v;
  return v;
}

// A record's member list: its last slot once members were linked.
QStringList memberNames(const Value& record) {
  if (!record.isList() || record.size() < 10) return {};
  const Value& last = record[int(record.size()) - 1];
  return last.isList() ? last.toTexts() : QStringList();
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

double number(const Value& v) { return v.isNumber() ? v.toDouble() : NaN; }

}  // namespace

bool ReportModel::anyLoadtype1() const {
  for (int t : loadtype)
    if (t == 1) return true;
  return false;
}

bool ReportModel::hasLoadings() const { return anyLoadtype1() || factorCount() > 0; }

namespace {

// The converged samples' replicates of the weights, loadings and paths (K x
// samples, column-major, as the engines of the summaries that take the
// finite samples alone store them) that are not finite, counted per row.
void countSamplesNotFinite(const Value& etc, ReportModel& m) {
  const bool higher = m.type == AnalysisType::SecondOrder;
  if (m.type == AnalysisType::Multilevel || m.type == AnalysisType::Ravod || m.nbt <= 0) return;
  const SampleConvergence c = sampleConvergence(m.ini, m.nbt);
  for (int e : {int(EtcElement::weight_replicates),
                higher ? int(SecondOrderEtc::loading_replicates) : int(EtcElement::loading_replicates),
                higher ? int(SecondOrderEtc::path_replicates) : int(EtcElement::path_replicates)}) {
    const Value& v = slotOf(etc, e);
    auto count = [&](const auto& a) {
      if (a.shape.size() != 2 || a.shape[0] * a.shape[1] != std::int64_t(a.data.size())) return;
      const std::int64_t K = a.shape[0], samples = std::min<std::int64_t>(a.shape[1], c.samples());
      for (std::int64_t k = 0; k < K; ++k) {
        int left = 0;
        // Sample b starts at b * K, so with K = 4, row 1 of sample 2 is element 9. Samples that
        // did not converge are not counted.
        for (std::int64_t b = 0; b < samples; ++b)
          if (c.converged[std::size_t(b)] && !std::isfinite(double(a.data[std::size_t(b * K + k)]))) ++left;
        if (left == 0) continue;
        // Counts rows, not samples, over all three arrays: one row with 3 such samples and another
        // with 5 give a count of 2 and a most of 5.
        ++m.boundsOfFiniteSamples;
        m.mostSamplesLeftOut = std::max(m.mostSamplesLeftOut, left);
      }
    };
    if (v.kind() == Value::Kind::Float64Array) count(v.asF64());
    else if (v.kind() == Value::Kind::Float32Array) count(v.asF32());
  }
}

}  // namespace

ReportModel readReportModel(const Model_DataBase& current, const Control_DataBase& S) {
  // The labels and options of the run, never of an edit made after it.
  const Model_DataBase R = runSpecification(current, S);
  ReportModel m;
  m.type = R.model_analysis_flag;
  m.position = R.control_state;
  m.grouped = R.group_var_idx != -1;
  m.groupCodes = R.model_run_output_var;
  // Without stored codes there is still one group to show, so groups is at least 1 and the loops
  // over groups run.
  if (m.groupCodes.empty()) m.groupCodes = {1.0};
  m.groups = m.type == AnalysisType::Multilevel ? 1 : int(m.groupCodes.size());
  m.itmax = slotOf(R.Estimation_data, EstimationSlot::itmax).toInt();
  m.nbt = slotOf(R.Estimation_data, EstimationSlot::nbt).toInt();
  m.ceps = slotOf(R.Estimation_data, EstimationSlot::ceps).toDouble();
  m.name = R.model_init_name;
  if (m.type == AnalysisType::Interaction) {
    m.folds = slotOf(R.run_input_add1_reg, PathPenaltySlot::Folds).toInt();
    m.penaltyType = slotOf(R.run_input_add1_reg, PathPenaltySlot::Type).toInt();
  } else if (m.type == AnalysisType::Regularized) {
    m.folds = slotOf(R.run_input_add2, PenaltySlot::Folds).toInt();
    m.penaltyType = slotOf(R.run_input_add2, PenaltySlot::Type).toInt();
  }

  if (R.Construct_data.isList())
    for (const Value& c : R.Construct_data.asList()) {
      m.components << slotOf(c, 0).toText();
      m.loadtype.push_back(slotOf(c, 3).toInt());
      m.members.push_back(memberNames(c));
    }
  // Taken before the factors are appended: this count marks where the components end in the shared
  // list, and factorCount and the interaction names below depend on it.
  m.componentCount = int(m.components.size());
  if (R.Factor_data.isList())
    for (const Value& f : R.Factor_data.asList()) {
      m.components << slotOf(f, 0).toText();
      m.members.push_back(memberNames(f));
    }
  if (R.Higher_Construct_data.isList())
    for (const Value& h : R.Higher_Construct_data.asList()) {
      m.higher << slotOf(h, 0).toText();
      m.higherLoadtype.push_back(slotOf(h, 3).toInt());
      m.higherMembers.push_back(memberNames(h));
    }
  if (R.Interaction_data.isList())
    for (const Value& t : R.Interaction_data.asList()) {
      const Value& last = t.isList() && t.size() >= 10 ? t[int(t.size()) - 1] : nothing();
      const std::vector<double> parts = last.isList() ? last.toNumbers() : std::vector<double>{};
      QStringList names;
      // Parts are 0-based component positions, and one outside the components is dropped. With
      // components A, B and C, the parts 0 and 2 give "A x C".
      for (double p : parts)
        if (p >= 0 && p < m.componentCount) names << m.components[int(p)];
      m.interactions << names.join(" x ");
    }
  // The structural list starts with the whole component list, so it is built only once components,
  // higher and interactions are filled.
  m.structural = m.components;
  if (m.type == AnalysisType::SecondOrder) m.structural << m.higher;
  if (m.type == AnalysisType::Interaction) m.structural << m.interactions;

  QStringList toComponent, toFactor;
  if (R.Indicator_data.isMap())
    for (const auto& [key, records] : R.Indicator_data.asMap()) {
      const QString column = key.toText();
      m.allColumns << column;
      if (!records.isList() || records.isEmpty()) continue;
      m.usedColumns << column;
      bool component = false, factor = false;
      for (const Value& a : records.asList()) {
        // A -1 in slot 1 or slot 4 means no assignment of that sort. A column can have both sorts;
        // toComponent and toFactor then both take it, and it appears twice in the indicator list.
        if (slotOf(a, 1).isNumber() && slotOf(a, 1).toInt() != -1) component = true;
        if (slotOf(a, 4).isNumber() && slotOf(a, 4).toInt() != -1) factor = true;
      }
      if (component) toComponent << column;
      if (factor) toFactor << column;
    }
  m.indicators = toComponent + toFactor;
  m.hasPaths = R.Path_data.isList() && !R.Path_data.isEmpty();

  const int key = S.ReturnKey(R.control_state);
  m.ini = S.control_run_output0.value(key, Value::list());
  m.table = S.control_run_output1.value(key, Value::list());
  // Needs type, nbt and ini already set, as it reads all three from m.
  countSamplesNotFinite(S.control_run_output2.ref(key), m);
  m.storedItmax =
      S.control_run_model.contains(key)
          ? m.itmax
          : slotOf(S.control_Estimation_data.value(key, Value::list()), EstimationSlot::itmax).toInt(m.itmax);
  return m;
}

const Value& storedElement(const Value& list, int e) { return slotOf(list, e); }

double firstValue(const Value& list, int e) {
  const Value& v = slotOf(list, e);
  if (v.isNumber()) return v.toDouble();
  if (v.isList() && !v.isEmpty()) return number(v[0]);
  return NaN;
}

// Entries that are no number stay as NaN instead of being dropped, so the positions that callers
// pass to cell keep their meaning.
std::vector<double> storedValues(const Value& list, int e) {
  std::vector<double> out;
  const Value& v = slotOf(list, e);
  if (v.isList())
    for (const Value& x : v.asList()) out.push_back(number(x));
  return out;
}

Rows storedRows(const Value& list, int e) {
  Rows out;
  const Value& v = slotOf(list, e);
  if (!v.isList()) return out;
  for (const Value& row : v.asList()) {
    std::vector<double> r;
    // A row that is not a list is kept as an empty one, so the indices of later rows do not shift.
    if (row.isList())
      for (const Value& x : row.asList()) r.push_back(number(x));
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Rows> storedSlices(const Value& list, int e) {
  std::vector<Rows> out;
  const Value& v = slotOf(list, e);
  if (!v.isList()) return out;
  for (std::size_t s = 0; s < v.size(); ++s) out.push_back(storedRows(v, int(s)));
  return out;
}

double cell(const std::vector<double>& row, std::size_t c) { return c < row.size() ? row[c] : NaN; }

namespace {
thread_local bool numbersBlank = false;
QString numberText(const std::string& text) { return numbersBlank ? QString() : QString::fromStdString(text); }
}  // namespace

// An inner BlankNumbers(false) does not bring the numbers back while an outer true one lives. Each
// destructor restores the state its constructor found, so they must end in reverse order, as local
// variables do.
BlankNumbers::BlankNumbers(bool blank) : before_(numbersBlank) { numbersBlank = numbersBlank || blank; }
BlankNumbers::~BlankNumbers() { numbersBlank = before_; }

// A value that rounds to zero at three places shows as zero without a sign
// (+0.0 turns -0.0 into 0.0 and leaves every other value as it is).
QString t3(double x) { return numberText(roundedNumberText(roundedNumber(x, 3) + 0.0, 3)); }
QString f3(double x) { return numberText(fixedNumberText(roundedNumber(x, 3) + 0.0, 3)); }
QString r7(double x) { return numberText(roundedNumberText(x, 7)); }
QString f7(double x) { return numberText(fixedNumberText(x, 7)); }
QString shortest(double x) { return numberText(shortestNumberText(x)); }

QString groupLine(const ReportModel& m, int k) {
  // k - 1 turns the 1-based group into an index, and a group without a code gets NaN. The text
  // bypasses numberText, so the ID still shows while BlankNumbers empties the table values.
  const double code = std::size_t(k - 1) < m.groupCodes.size() ? m.groupCodes[std::size_t(k - 1)] : NaN;
  return QString::fromStdString(fmt::format("\nGroup{} (ID : {})", k, shortestNumberText(code)));
}

QString structuralName(const ReportModel& m, int number) {
  if (number >= 1 && number <= int(m.structural.size())) return m.structural[number - 1];
  return {};
}

QString indicatorName(const ReportModel& m, double number) {
  // NaN and infinity become 0, because converting them to int is undefined; 0 is outside the valid
  // range and gives an empty name. The number 3 names usedColumns[2].
  const int n = std::isfinite(number) ? int(number) : 0;
  return n >= 1 && n <= int(m.usedColumns.size()) ? m.usedColumns[n - 1] : QString();
}
