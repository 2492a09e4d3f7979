/*
 * Turns imported data into a project and edits it afterwards, without any widget. checkProjectName
 * and createProjectFiles build their paths through the same functions, so the folder checked is
 * the folder created. fillNewProject puts one table into both record and store; applyMissingCode
 * later rewrites the cells listed in control_raw_missing and shares the table again, so those
 * positions must keep matching the table. countMissing only reads, while selectGroup changes the
 * record's column names, groups and model parts together.
 */
#include "ImportSteps.h"

#include <algorithm>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AppConstants.h"
#include "NumberText.h"
#include "ProjectOps.h"
#include "numeric_text.h"

NameCheck checkProjectName(const QString& typed, const QString& location) {
  const QString name = typed.trimmed();
  if (name.isEmpty()) return NameCheck::Empty;
  // Tested before the name becomes part of a path, so the disk is not asked about an unsafe one.
  if (!isSafeName(name)) return NameCheck::Unsafe;
  if (QFileInfo::exists(projectFolder(location, name))) return NameCheck::Exists;
  return NameCheck::Accepted;
}

QString nameCheckNote(NameCheck check) {
  switch (check) {
    case NameCheck::Empty: return QStringLiteral("Insert name");
    case NameCheck::Unsafe: return UnsafeNameMessage;
    case NameCheck::Exists: return QStringLiteral("File name already exists");
    case NameCheck::Accepted: break;
  }
  return {};
}

QString projectFolder(const QString& location, const QString& name) {
  return location + save_dir + "/" + name;
}

QString projectFilePath(const QString& location, const QString& name) {
  return projectFolder(location, name) + "/" + name + ".qelp";
}

bool createProjectFiles(const QString& location, const QString& name, QString* error) {
  const QString folder = projectFolder(location, name);
  if (QFileInfo::exists(folder)) {
    *error = QStringLiteral("A project named \"%1\" already exists in %2.").arg(name, location + save_dir);
    return false;
  }
  // mkpath accepts a folder that is already there, mkdir does not: a project folder that appeared
  // since the check above is refused here too.
  if (!QDir().mkpath(location + save_dir) || !QDir().mkdir(folder)) {
    *error = QStringLiteral("The project folder %1 cannot be created.").arg(folder);
    return false;
  }
  QFile file(projectFilePath(location, name));
  // NewOnly makes the open fail on an existing file instead of emptying it.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    *error = QStringLiteral("The project file %1 cannot be created: %2").arg(file.fileName(), file.errorString());
    return false;
  }
  return true;
}

void fillNewProject(Model_DataBase& R, Control_DataBase& S, const data_import::ImportedData& data,
                    const QString& name, const QString& dataFile, const QString& location,
                    bool namesInFirstRow) {
  S.ClearDB();
  R.INITMDL(0);
  const QString file = projectFilePath(location, name);
  R.model_name_dir = file;
  R.control_err_path = projectFolder(location, name) + "/report.txt";

  for (const QString& column : data.names) R.Indicator_data.insert(Value(column), Value::list());
  // The flag runs opposite to the argument: 0 means the first row holds names, 1 that it does not.
  R.Basic_data[BasicSlot::HeaderFlag] = namesInFirstRow ? 0 : 1;
  R.Basic_data[BasicSlot::DataFile] = dataFile;
  R.Basic_data[BasicSlot::Columns] = int(data.names.size());
  R.Basic_data[BasicSlot::Rows] = int(data.table.rows());
  R.Basic_data[BasicSlot::ProjectFile] = file;
  R.model_file_upper_data = data.names;
  R.model_file_upper_data_all = data.names;

  // Keeps the position of each replaced cell, because applyMissingCode finds the cells by position
  // and not by their value.
  for (const auto& cell : data.missing) S.control_raw_missing.push_back({cell.row, cell.column});
  // One table: the store and the record share its block.
  S.control_raw_data = data.table;
  R.model_file_lower_data_all = data.table;
  R.model_run_output_var = {1.0};
  R.model_name = name;
  R.model_flag = 1;
  R.model_init_name = QStringLiteral("M01");
  R.group_var_idx = -1;

  // Comes after the fields above are filled, since the record is handed to the store here as model
  // 0.
  S.AddMdlDB(R, 0);
  S.control_pnc[0] = ChainLink{-1, -1};
  R.InitSYS(1);
}

double missingCodeFromText(const QString& text) {
  // Text that is not a number falls back to -9999 without a message.
  double v = 0.0;
  return data_import::numeric_text(text, &v) ? v : -9999.0;
}

void applyMissingCode(Model_DataBase& R, Control_DataBase& S, double code) {
  for (auto& entry : S.control_Estimation_data) entry.second[EstimationSlot::missing_value] = code;
  R.Estimation_data[EstimationSlot::missing_value] = code;
  // The store lets go of the table first: unless an undo step or a window
  // still shows it, the record's table is then written in place, not copied.
  S.control_raw_data = DataMatrix();
  for (const CellRef& cell : S.control_raw_missing)
    if (R.model_file_lower_data_all.contains(cell[0], cell[1]))
      R.model_file_lower_data_all.set(cell[0], cell[1], code);
  S.control_raw_data = R.model_file_lower_data_all;
}

std::optional<MissingCount> countMissing(const DataMatrix& table, int columns, const QString& codeText) {
  double code = 0.0;
  if (!data_import::numeric_text(codeText, &code)) return std::nullopt;
  MissingCount count;
  count.rows = int(table.rows());
  // Sized by the caller's column number, not the table's: a column the table lacks stays 0, and
  // one beyond this size still marks its rows but gets no count of its own. A negative number
  // gives an empty list.
  count.perColumn.assign(size_t(std::max(columns, 0)), 0);
  std::vector<bool> rowHasCode(std::size_t(table.rows()), false);
  for (std::int64_t j = 0; j < table.cols(); ++j) {
    const std::span<const double> column = table.column(j);
    for (std::size_t i = 0; i < column.size(); ++i) {
      // Exact comparison. With code -9999 and three rows (-9999, -9999), (1, 2), (3, -9999), the
      // columns count 1 and 2, two rows have missing cells and one has none.
      if (column[i] != code) continue;
      rowHasCode[i] = true;
      if (std::size_t(j) < count.perColumn.size()) ++count.perColumn[std::size_t(j)];
    }
  }
  for (const bool any : rowHasCode) any ? ++count.rowsWithMissing : ++count.rowsWithoutMissing;
  return count;
}

bool selectGroup(Model_DataBase& R, const QString& name) {
  const int index = int(R.model_file_upper_data_all.indexOf(name));
  if (index < 0) return false;
  // Puts back the column taken out by an earlier choice, so that just the new grouping column is
  // absent from the list.
  if (R.group_var_idx != -1) R.model_file_upper_data = R.model_file_upper_data_all;
  R.group_var_idx = index;
  R.model_file_upper_data.removeAll(name);

  // The set drops repeats and sorts: codes 2, 1, 2 become groups 1, 2. A column the table lacks
  // gives no groups.
  std::set<double> groups;
  if (index < R.model_file_lower_data_all.cols())
    for (const double code : R.model_file_lower_data_all.column(index)) groups.insert(code);
  R.model_run_output_var.assign(groups.begin(), groups.end());

  for (std::size_t i = 0; i < R.Construct_data.size(); ++i) {
    Value& component = R.Construct_data[i];
    // Entry 9 is read only where it exists and is a list; other components stay as they are.
    if (!component.isList() || component.size() <= 9 || !component[9].isList()) continue;
    Value& members = component[9];
    // Runs from the end, so a removal does not shift the members still to be visited.
    for (std::size_t m = members.size(); m-- > 0;)
      if (members[m].toText() == name) members.removeAt(m);
  }
  // The test keeps the assignment from adding a key for a name that has none.
  if (R.Indicator_data.contains(Value(name))) R.Indicator_data[name] = Value::list();
  R.Basic_data[BasicSlot::GroupColumn] = index;
  return true;
}

QString valueText(const Value& v) {
  if (v.isInt()) return QString::number(v.toInt64());
  if (v.isDouble()) return NumText(v.toDouble());  // always with its point: -9999.0, 3.5
  return v.toText();
}
