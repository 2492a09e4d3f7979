/*
 * Writes the checked results of the current model as CSV files that share one version number.
 * writeExport() picks the version, builds each file's text and passes it to writeText(); the full
 * result goes through PRINTCSV() instead. Score files join a matrix with column names and row
 * numbers fitted to its size, while comparison and effect files print stored entries through
 * entriesText(). A path that already exists counts as failed and is not overwritten.
 */
#include "ExportFiles.h"

#include "NameRules.h"
#include "OutputPlaces.h"
#include "ReportModel.h"
#include "ResultCsv.h"
#include "RunSnapshot.h"

#include <QFileInfo>
#include <QSaveFile>

#include <fmt/format.h>

namespace {

// Indexed by the choice number, so the order has to follow the choice constants.
const char* const Kinds[ExportChoiceCount] = {"full_result",      "std",       "unstd",    "z_imp",
                                              "model_comparison", "id_effect", "md_effect"};

QString cellText(const Value& v) { return v.isNumber() ? shortest(v.toDouble()) : csvField(v.toText()); }

// QSaveFile writes to a temporary file and puts it in place on commit(), so a failure leaves no
// half-written export. commit() also reports an earlier write error, which is why the result of
// write() is not checked.
bool writeText(const QString& path, const QString& text) {
  if (QFileInfo::exists(path)) return false;  // never overwrite
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(text.toUtf8());
  return f.commit();
}

}  // namespace

// Project P, model 2 and version 0 give P_model2_std_ver0.csv for the standardized scores. The
// comparison belongs to the whole project and carries no model number:
// P_model_comparison_ver0.csv.
QString exportFileName(const QString& folder, const QString& project, int modelNumber, int choice, int version) {
  const std::string f = folder.toStdString(), n = project.toStdString();
  if (choice == ModelComparisonChoice)
    return QString::fromStdString(fmt::format("{}/{}_{}_ver{}.csv", f, n, Kinds[choice], version));
  return QString::fromStdString(fmt::format("{}/{}_model{}_{}_ver{}.csv", f, n, modelNumber, Kinds[choice], version));
}

// A version counts as free only if no kind of file has it, checked or not: a lone
// P_model2_std_ver0.csv moves the whole next export of model 2 to version 1. Since comparison
// files name no model, one written with model 1 raises the version for model 2 as well.
int nextExportVersion(const QString& folder, const QString& project, int modelNumber) {
  for (int v = 0;; ++v) {
    bool free = true;
    for (int c = 0; c < ExportChoiceCount && free; ++c)
      free = !QFileInfo::exists(exportFileName(folder, project, modelNumber, c, v));
    if (free) return v;
  }
}

QString exportProjectName(const Control_DataBase& S) {
  const int first = S.ReturnFirstKey();
  return first < 0 ? QString() : S.control_name.value(first);
}

Rows scoreMatrix(const Model_DataBase& R, const Control_DataBase& S, int kind) {
  const int element = kind == 0   ? IniElement::scores_standardized
                      : kind == 1 ? IniElement::scores_unstandardized
                                  : IniElement::imputed_data;
  return storedRows(S.control_run_output0.value(S.ReturnKey(R.control_state), Value::list()), element);
}

// The names are cut or padded to the width of the matrix so that header and rows line up: for
// three columns, five names lose the last two, and two names gain an empty one.
QStringList scoreColumns(const Model_DataBase& current, const Control_DataBase& S, int kind, std::size_t columns) {
  const Model_DataBase R = runSpecification(current, S);
  QStringList names;
  if (kind == 2) {
    if (R.Indicator_data.isMap())
      for (const auto& [column, records] : R.Indicator_data.asMap())
        if (records.isList() && !records.isEmpty()) names << column.toText();
  } else {
    for (const Value* list : {&R.Construct_data, &R.Higher_Construct_data, &R.Interaction_data, &R.Factor_data})
      if (list->isList())
        for (const Value& c : list->asList()) names << slotOf(c, 0).toText();
  }
  while (std::size_t(names.size()) > columns) names.removeLast();
  while (std::size_t(names.size()) < columns) names << QString();
  return names;
}

// Turns the kept 0-based data rows into 1-based numbers: kept rows 0, 2, 3 give "1", "3", "4".
// Without a list for this model, or past its end, a row is numbered by its own position.
QStringList scoreRowNumbers(const Control_DataBase& S, int key, std::size_t rows) {
  const Value& all = S.control_result_add.at(Value("rows_kept"));
  const Value kept = all.isMap() ? all.at(Value(key)) : Value();
  QStringList out;
  for (std::size_t i = 0; i < rows; ++i) {
    const qint64 row = kept.isList() && i < kept.size() ? kept[int(i)].toInt64() + 1 : qint64(i) + 1;
    out << QString::number(row);
  }
  return out;
}

QString scoreFileText(const Model_DataBase& R, const Control_DataBase& S, int kind) {
  const Rows m = scoreMatrix(R, S, kind);
  // An empty matrix has no first row to measure; the file then has its title and a header without
  // names.
  const std::size_t columns = m.empty() ? 0 : m[0].size();
  const QStringList names = scoreColumns(R, S, kind, columns);
  const QStringList rowNumbers = scoreRowNumbers(S, S.ReturnKey(R.control_state), m.size());
  const char* titles[] = {"Standardized component/factor scores", "Unstandardized component/factor scores",
                          "Data with missing values imputed"};
  QString out = QString(titles[kind]) + "\n" + (kind == 0 ? "" : "id");
  for (const QString& n : names) out += "," + csvField(n);
  out += "\n";
  // The scores of a run whose observed sample did not converge are the engine's zeros, no scores.
  const BlankNumbers noScores(observedFailed(readReportModel(R, S)));
  for (std::size_t i = 0; i < m.size(); ++i) {
    out += "[" + rowNumbers[int(i)] + "],";
    for (double x : m[i]) out += (kind == 2 ? t3(x) : shortest(x)) + ",";
    out += "\n";
  }
  return out + "\n";
}

namespace {
// An entry that is no list becomes a line of plain text, while a list gets the header and one line
// per row. Every cell is followed by a comma, the last one included. Without stored entries the
// text is empty.
QString entriesText(const Value& entries, const QString& header) {
  QString out;
  if (!entries.isList()) return out;
  for (const Value& e : entries.asList()) {
    if (!e.isList()) {
      out += e.toText() + "\n";
      continue;
    }
    out += header + "\n";
    for (const Value& row : e.asList()) {
      if (row.isList())
        for (const Value& c : row.asList()) out += cellText(c) + ",";
      else
        out += cellText(row) + ",";
      out += "\n";
    }
  }
  return out;
}
}  // namespace

QString comparisonFileText(const Value& entries) { return entriesText(entries, kComparisonRowsHeader); }

QString effectFileText(const Value& entries, bool conditional) {
  // The stored conditional-process rows carry the conditions text of their path.
  return entriesText(entries, conditional ? kConditionalRowsHeader : kMediationRowsHeader);
}

// Returns -1 and writes nothing if the project name is refused; otherwise returns the version,
// even when files failed, so the caller has to look at failed too.
int writeExport(const Model_DataBase& R, const Control_DataBase& S, const QString& folder,
                const std::array<bool, ExportChoiceCount>& checked, QStringList& failed) {
  const QString project = exportProjectName(S);
  if (!isSafeName(project)) return -1;
  const int model = R.control_state + 1;
  const int key = S.ReturnKey(R.control_state);
  // Taken once before the loop. Asking again after a file was written would give the next file a
  // higher version.
  const int v = nextExportVersion(folder, project, model);
  const int order[] = {FullResultChoice, StdChoice,      UnstdChoice,   ZImpChoice,
                       ModelComparisonChoice, IdEffectChoice, MdEffectChoice};
  for (int c : order) {
    if (!checked[std::size_t(c)]) continue;
    const QString path = exportFileName(folder, project, model, c, v);
    QString text;
    switch (c) {
      case FullResultChoice: {
        // PRINTCSV() writes the file itself, so the check for an existing file is made here, and
        // continue goes on to the next choice past writeText().
        if (QFileInfo::exists(path) || !PRINTCSV(R, S, path)) failed << path;
        continue;
      }
      case StdChoice: text = scoreFileText(R, S, 0); break;
      case UnstdChoice: text = scoreFileText(R, S, 1); break;
      case ZImpChoice: text = scoreFileText(R, S, 2); break;
      case ModelComparisonChoice: text = comparisonFileText(S.control_result_model_comparison_row); break;
      // The effect rows are those that the effect windows stored under this model's key.
      case IdEffectChoice: text = effectFileText(S.control_result_id_effect_div.value(key), false); break;
      case MdEffectChoice: text = effectFileText(S.control_result_md_effect_div.value(key), true); break;
    }
    if (!writeText(path, text)) failed << path;
  }
  return v;
}
