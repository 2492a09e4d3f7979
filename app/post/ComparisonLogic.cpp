/*
 * Decides which models may be compared, and prepares and reads the numbers around the comparison
 * call. The comparability texts come first and drive the check of the chosen models; the fit
 * series are then cut to the paired samples and laid end to end as one matrix, and the table that
 * comes back is read into rows. The rows are formatted in two ways, rounded for the window and
 * longer for the export. The functions keep no state of their own, so the caller passes each
 * result on to the next step.
 */
#include "ComparisonLogic.h"

#include "ExportFiles.h"
#include "ModelNames.h"

#include "NumberText.h"
#include "PostText.h"
#include "ResultCsv.h"

#include <algorithm>

QStringList comparabilityTexts(const std::vector<ComparableModel>& models) {
  QStringList out;
  std::vector<int> chains;  // distinct chains in order of first occurrence
  for (const ComparableModel& m : models) {
    if (!m.comparisonOn) {
      out << "Not allowed";
    } else if (!m.chain) {
      out << "can not use";
    } else {
      // Equal chains get equal letters whatever their values: chains 7, 3, 7 give a, b, a, since 7
      // takes place 0 and 3 takes place 1.
      auto it = std::find(chains.begin(), chains.end(), *m.chain);
      if (it == chains.end()) it = chains.insert(chains.end(), *m.chain);
      const int k = int(it - chains.begin());
      // Beyond z the letters run on through the following characters.
      out << QString(QChar(char16_t(u'a' + k)));
    }
  }
  return out;
}

bool comparisonRunnable(const QStringList& compared, const QStringList& comparability) {
  return comparisonBlockedReason(compared, comparability).isEmpty();
}

QString comparisonBlockedReason(const QStringList& compared, const QStringList& comparability) {
  if (compared.size() < 2) return "Move two or more models of one letter to \"Models to be compared\".";
  QString letter, first;
  for (const QString& number : compared) {
    // Model numbers count from 1 and index the texts less one. A text that is no number converts
    // to 0, gives -1 and is refused as an unknown model.
    const int i = number.toInt() - 1;
    if (i < 0 || i >= comparability.size()) return QString("There is no model %1.").arg(number);
    const QString c = comparability[i];
    if (c == "Not allowed")
      return QString("Model %1 was run without \"Model Comparison: Yes\": set it in the Estimation Options and run "
                     "the model again.")
          .arg(number);
    if (c == "can not use") return QString("Model %1 has not been run yet: run it before it is compared.").arg(number);
    // The first model sets the letter that the others have to match, and its number is kept for
    // the message.
    if (letter.isEmpty()) {
      letter = c;
      first = number;
    } else if (c != letter) {
      return QString("Models %1 (%2) and %3 (%4) are of different chains: they did not share their bootstrap samples "
                     "and cannot be compared.")
          .arg(first, letter, number, c);
    }
  }
  return {};
}

std::vector<const FitMeasure*> fitMeasures(const QString& choice) {
  std::vector<const FitMeasure*> out;
  // A measure with a negative series index is left out even when it is chosen by name.
  for (const FitMeasure& x : fitMeasureList())
    if (x.series >= 0 && (choice == x.name || choice == "All")) out.push_back(&x);
  return out;
}

std::optional<std::vector<double>> fitReplicates(const std::vector<std::vector<double>>& series) {
  if (series.empty() || series[0].empty()) return std::nullopt;
  std::vector<double> x;
  for (const auto& s : series) {
    // Unequal lengths would shift the column starts: with 3 samples for each of 2 models the
    // values lie as a1 a2 a3 b1 b2 b3.
    if (s.size() != series[0].size()) return std::nullopt;
    x.insert(x.end(), s.begin(), s.end());
  }
  return x;
}

std::vector<std::vector<double>> pairedSeries(std::vector<std::vector<double>> series,
                                              const SampleConvergence& paired) {
  for (const auto& s : series)
    if (int(s.size()) != paired.samples()) return series;
  for (auto& s : series) s = convergedColumns(s, paired);
  return series;
}

std::vector<ComparisonRow> comparisonRows(const std::vector<double>& table, const std::vector<int>& compared,
                                          const std::vector<double>& estimates) {
  const size_t m = compared.size();
  const size_t d = m * (m - 1) / 2;
  std::vector<ComparisonRow> rows;
  if (table.size() < 7 * d) return rows;
  // The table is column-major with one row per pair. Three models give d = 3 and need at least 21
  // values, and the standard error of the second pair, cell(1, 3), is table[3 * 3 + 1] =
  // table[10].
  auto cell = [&](size_t j, size_t i) { return table[i * d + j]; };
  for (size_t j = 0; j < d; ++j) {
    const int pa = int(cell(j, 0)), pb = int(cell(j, 1));
    // A position outside the compared list is a fault of the library: skip the row.
    if (pa < 1 || pb < 1 || size_t(pa) > m || size_t(pb) > m) continue;
    ComparisonRow r;
    // Positions count from 1 in the order of `compared`: for models 2 and 5, position 2 is model
    // 5.
    r.a = compared[pa - 1];
    r.b = compared[pb - 1];
    r.difference = estimates[pa - 1] - estimates[pb - 1];
    r.se = cell(j, 3);
    r.lower = cell(j, 5);
    r.upper = cell(j, 6);
    rows.push_back(r);
  }
  return rows;
}

bool givesStandardErrors(int samples) { return samples >= 2; }

QString tooFewSamplesNote(int samples) {
  if (givesStandardErrors(samples)) return {};
  return QString("The comparison cannot give a standard error or an interval: it needs at least 2 bootstrap samples "
                 "that converged in every compared model, and has %1.")
      .arg(samples);
}

QStringList shownCells(const ComparisonRow& r) {
  const QString a = modelLabel(r.a, r.aName), b = modelLabel(r.b, r.bName);
  if (!r.hasSe) return {a, b, threePlaces(r.difference), "", "", ""};
  return {a, b, threePlaces(r.difference), threePlaces(r.se), threePlaces(r.lower), threePlaces(r.upper)};
}

QStringList exportCells(const ComparisonRow& r) {
  const QString a = modelLabel(r.a, r.aName), b = modelLabel(r.b, r.bName);
  if (!r.hasSe) return {a, b, exportNumber(r.difference), "", "", ""};
  return {a, b, exportNumber(r.difference), exportNumber(r.se), exportNumber(r.lower), exportNumber(r.upper)};
}

QString comparisonCsv(const std::vector<ComparisonExport>& list) {
  QString out;
  for (const ComparisonExport& e : list) {
    if (!e.isRows) {
      out += e.text + "\n";
      continue;
    }
    out += QString(kComparisonRowsHeader) + "\n";
    for (const QStringList& row : e.rows) {
      for (const QString& v : row) out += csvField(v) + ",";
      out += "\n";
    }
  }
  return out;
}
