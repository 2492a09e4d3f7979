#include "ProjectOps.h"

#include "AppConstants.h"
#include "BackupTwin.h"
#include "ConvergenceFlags.h"
#include "OutputPlaces.h"
#include "ProjectFile.h"
#include "SizeText.h"
#include "StoreFields.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "velmora/api/run_counts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

void rebuildDataView(Model_DataBase& R, const Control_DataBase& S) {
  // The rows are rebuilt from the project's data, never appended to the rows of another model.
  const std::int64_t rowCount = std::clamp<std::int64_t>(R.Basic_data.isList() && R.Basic_data.size() > 6
                                                              ? R.Basic_data[BasicSlot::Rows].toInt64()
                                                              : 0,
                                                          0, S.control_raw_data.rows());
  const int g = R.group_var_idx;
  R.model_file_lower_data_all = S.control_raw_data.firstRows(rowCount);
  std::set<double> groups;
  if (g >= 0 && g < R.model_file_lower_data_all.cols())
    for (const double code : R.model_file_lower_data_all.column(g))
      if (!std::isnan(code)) groups.insert(code);  // a NaN would break the ordering
  R.model_file_upper_data_all = R.RealInd();
  R.model_file_upper_data = R.model_file_upper_data_all;
  if (g >= 0 && g < R.model_file_upper_data.size()) R.model_file_upper_data.removeAt(g);
  if (g >= 0)
    R.model_run_output_var.assign(groups.begin(), groups.end());
  else
    R.model_run_output_var = {1};
}

int OpenModel(Model_DataBase& R, const Control_DataBase& S, int position) {
  const int key = S.ReturnKey(position);
  Model_DataBase next = R;
  if (key < 0 || next.CallCDB(S, key) == 0) return 0;

  rebuildDataView(next, S);
  next.control_file_flag = 1;
  next.model_flag = 1;
  next.model_run_able = 0;
  next.model_timer_able = 0;
  next.model_result_dir.clear();
  next.menu_state = 1;
  next.InitSYS(1);
  R = std::move(next);
  return 1;
}

void CheckFlag(Control_DataBase& S) {
  if (!S.control_flag_add.isMap()) S.control_flag_add = Value::map();
  if (!S.control_flag_add.contains(Value("auto_save_flag"))) S.control_flag_add["auto_save_flag"] = 1;
}

int currentKey(const Model_DataBase& R, const Control_DataBase& S) {
  return R.model_flag == 1 ? S.ReturnKey(R.control_state) : R.control_state;
}

QString projectNameFromPath(const QString& path) {
  const QString last = QFileInfo(path).fileName();
  const int dot = last.indexOf('.');
  return dot < 0 ? last : last.left(dot);
}

namespace {
// The project file, then its twin. A failed twin leaves the project saved:
// the message says so and names the file that failed.
bool writeWithTwin(const QString& path, const Control_DataBase& S, QString* error, std::atomic<quint64>* progress) {
  QString reason;
  if (!ProjectFile::writeFile(path, S, &reason, progress)) {
    if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
    return false;
  }
  const QString twin = twinPathOf(path);
  if (!ProjectFile::writeFile(twin, S, &reason, progress) && error)
    *error = QStringLiteral("The project was saved, but its backup %1 could not be written: %2")
                 .arg(QDir::toNativeSeparators(twin), reason);
  return true;
}
}  // namespace

namespace {
void storeCurrent(const Model_DataBase& R, Control_DataBase& S) {
  const int key = S.ReturnKey(R.control_state);
  if (key >= 0) S.AddMdlDB(R, key);
}
}  // namespace

namespace {
// Writes both files, at once or as `runWrite` runs it (on another thread).
bool runWrites(const QString& path, const Control_DataBase& S, QString* error, const WriteRunner& runWrite) {
  const auto write = [&](std::atomic<quint64>* progress) { return writeWithTwin(path, S, error, progress); };
  return runWrite ? runWrite(write) : write(nullptr);
}
}  // namespace

bool saveProject(Model_DataBase& R, Control_DataBase& S, QString* error, const WriteRunner& runWrite) {
  storeCurrent(R, S);
  return runWrites(R.model_name_dir, S, error, runWrite);
}

bool saveProjectAs(Model_DataBase& R, Control_DataBase& S, const QString& path, QString* error,
                   const WriteRunner& runWrite) {
  storeCurrent(R, S);
  const QString name = projectNameFromPath(path);
  if (!isSafeName(name)) {
    if (error) *error = UnsafeNameMessage;
    return false;
  }
  // The file under the new name is written from the store itself, its names
  // changed for the while: a copy would double a large run's samples.
  struct Names {
    Control_DataBase& store;
    const decltype(Control_DataBase::control_name) kept;
    ~Names() { store.control_name = kept; }
  } names{S, S.control_name};
  for (auto& entry : S.control_name) entry.second = name;
  return runWrites(path, S, error, runWrite);
}

QString damagedFileMessage() {
  return QStringLiteral(
      "This qelp file was damaged and cannot be loaded properly.\nThere might have had an issue when it was "
      "saved.\nPlease create another project");
}

QString versionMessage(const QString& versionText) {
  return "This qelp file, made in Velmora (" + versionText + "), cannot be loaded properly\n" +
         "in the current version of Velmora (" + Version + ")";
}

// Formats go up by one a version that needs one: a format word past this is
// no later version's, whatever the header says.
constexpr qint64 LastPlausibleFormat = 0xFFFF;

QString formatVersionMessage(qint64 found) {
  const QString reason =
      found > ProjectFile::NewestFormat && found <= LastPlausibleFormat
          ? QStringLiteral("It was written by a newer version of Velmora, which stores projects in format %1;\n"
                           "this version (%2) reads formats %3 to %4 only. Open it in the version that saved it.")
          : QStringLiteral("It is in project file format %1, which no version of Velmora writes;\n"
                           "this version (%2) reads formats %3 to %4 only.");
  return QStringLiteral("This qelp file cannot be opened.\n") +
         reason.arg(found).arg(Version).arg(ProjectFile::FormatVersion).arg(ProjectFile::NewestFormat);
}

QString notEnoughMemoryToOpenMessage(qint64 fileBytes) {
  return QStringLiteral(
             "There is not enough memory to open this project: opening its file of %1 takes about as much "
             "memory (up to 1.7 times as much with stored bootstrap samples), more than this program has left.\nThe file is not damaged. Close other programs, or open it on a machine with more memory.")
      .arg(sizeText(double(fileBytes)));
}

QString neverSavedMessage(const QString& path) {
  return QStringLiteral(
             "This project was never saved: its file %1 is empty.\nThe project was created, but its first save "
             "did not happen. Please create the project again from its data file.")
      .arg(QDir::toNativeSeparators(path));
}

namespace {

bool isListOfLists(const Value& v) {
  if (!v.isList()) return false;
  for (const Value& e : v.asList())
    if (!e.isList()) return false;
  return true;
}

// The shapes that making any model current, and drawing it, rely on.
bool isWholeCount(const Value& v, double largest) {
  const double d = v.toDouble(-1);
  return d >= 0 && d <= largest && d == std::floor(d);
}

// K of a cross-validation: the engines size per-fold tables by it, so a
// fraction, a K below 1 or one past the int range is damage.
bool isFoldCount(const Value& v) {
  return v.isNumber() && v.toDouble() >= 1 && isWholeCount(v, std::numeric_limits<int>::max());
}

// A penalty type the Regularization dialogs write: 0 none, 1 lasso, 2 ridge.
// Any other would run without a penalty and say nothing.
bool isPenaltyType(const Value& v) { return v.isNumber() && isWholeCount(v, 2); }

// The fields of one model, the stored one or the one its run was run with.
struct ModelFields {
  const Value& basic;
  const Value& indicators;
  int groupColumn;
  const Value& estimation;
  std::vector<const Value*> listsOfLists;  // components, paths, 2nd-order components, factors, terms
  std::vector<const Value*> lists;         // the additional records, RAVOD and W data
  const Value& reg1;                       // interaction: grid, K, penalty type
  const Value& reg2;                       // regularized: three grids, K, penalty type
  bool ranWith;                            // the model of a run, not the one stored to edit
};

bool modelShapesSound(const Control_DataBase& S, const ModelFields& m) {
  const Value& basic = m.basic;
  if (!basic.isList() || basic.size() < 17 || !basic[BasicSlot::Rows].isNumber()) return false;
  // Every model reads the rows of the data, and import makes none without rows.
  const int rows = basic[BasicSlot::Rows].toInt(-1);
  if (rows < 1 || rows > S.control_raw_data.rows()) return false;

  const Value& indicators = m.indicators;
  if (!indicators.isMap()) return false;
  for (const auto& e : indicators.asMap())
    if (!e.first.isText() || !isListOfLists(e.second)) return false;
  const int columns = int(indicators.size());
  if (S.control_raw_data.cols() != columns) return false;

  if (m.groupColumn < -1 || m.groupColumn >= columns) return false;

  const Value& est = m.estimation;
  if (!est.isList() || est.size() < 9) return false;
  for (int slot = 0; slot <= 5; ++slot)
    if (!est[slot].isNumber()) return false;
  // The counts, iterations and tolerance a run was made with sized its
  // stored results and ended it: past their range they are damage. A stored
  // model's that the options would not take is refused at Run, in their
  // words, and the file opens so that the user can correct them.
  const double ceps = est[EstimationSlot::ceps].toDouble();
  if (m.ranWith && (!isWholeCount(est[EstimationSlot::nbt], double(velmora::api::kMaxBootstrapCount)) ||
                    !isWholeCount(est[EstimationSlot::itmax], std::numeric_limits<int>::max()) ||
                    !std::isfinite(ceps) || ceps <= 0))
    return false;

  for (const Value* v : m.listsOfLists)
    if (!isListOfLists(*v)) return false;
  for (const Value* v : m.lists)
    if (!v->isList()) return false;
  const Value& reg1 = m.reg1;
  const Value& reg2 = m.reg2;
  if (!reg1.isList() || reg1.size() <= PathPenaltySlot::Type || !reg2.isList() || reg2.size() <= PenaltySlot::Type)
    return false;
  if (m.ranWith && (!isFoldCount(reg1[PathPenaltySlot::Folds]) || !isFoldCount(reg2[PenaltySlot::Folds])))
    return false;
  if (!isPenaltyType(reg1[PathPenaltySlot::Type]) || !isPenaltyType(reg2[PenaltySlot::Type])) return false;
  return true;
}

bool storedModelSound(const Control_DataBase& S, int key) {
  return modelShapesSound(
      S, {S.control_Basic_data.at(key),
          S.control_Indicator_data.at(key),
          S.control_group_idx.at(key),
          S.control_Estimation_data.at(key),
          {&S.control_Construct_data.at(key), &S.control_Path_data.at(key), &S.control_Higher_Construct_data.at(key),
           &S.control_Factor_data.at(key), &S.control_Interaction_data.at(key)},
          {&S.control_Additional_Construct_data.at(key), &S.control_Additional_Higher_Construct_data.at(key),
           &S.control_Ravod_data.at(key), &S.control_W_data.at(key), &S.control_post_ana_flag.at(key)},
          S.control_run_input_add1.at(key),
          S.control_run_input_add2.at(key),
          false});
}

// The run model of a run: the fields a run keeps (RunSnapshot.h), each of the
// shape the stored model's field has, and a known analysis type.
bool runModelSound(const Control_DataBase& S, const Value& m) {
  if (!m.isMap()) return false;
  const auto field = [&m](const char* name) -> const Value& { return m.at(Value(name)); };
  const Value& type = field("type");
  if (!type.isNumber() || !isWholeCount(type, 6)) return false;
  const Value& group = field("group_column");
  if (!group.isNumber() || group.toDouble() != std::floor(group.toDouble()) || std::fabs(group.toDouble()) > 1e9)
    return false;
  if (!field("group_codes").isList() && !field("group_codes").isArray()) return false;
  return modelShapesSound(
      S, {field("Basic_data"),
          field("Indicator_data"),
          group.toInt(),
          field("Estimation_data"),
          {&field("Construct_data"), &field("Path_data"), &field("Higher_Construct_data"), &field("Factor_data"),
           &field("Interaction_data")},
          {&field("Additional_Construct_data"), &field("Additional_Higher_Construct_data"), &field("Ravod_data"),
           &field("W_data")},
          field("run_input_add1_reg"),
          field("run_input_add2"),
          true});
}

// The convergence flags of a stored run, for the bootstrap count it was run
// with (its run model's, or in a file before run models the stored model's).
bool convergenceFlagsSound(const Control_DataBase& S, int key) {
  const Value& options = S.control_run_model.contains(key)
                             ? S.control_run_model.at(key).at(Value("Estimation_data"))
                             : S.control_Estimation_data.at(key);
  const std::int64_t samples = velmora::api::bootstrap_count(slotOf(options, EstimationSlot::nbt).toDouble());
  if (!S.control_run_output0.contains(key)) return false;
  return convergenceFlagList(slotOf(S.control_run_output0.at(key), IniElement::convergence), samples) !=
         FlagList::Damaged;
}

}  // namespace

OpenOutcome openProject(const QString& path, const Model_DataBase& current, const RunModelCheck& runModelFits,
                        std::atomic<quint64>* progress) {
  OpenOutcome out;
  // A file of no bytes is no damage: New makes the file before the project's first save.
  if (const QFileInfo info(path); info.isFile() && info.size() == 0) {
    out.message = neverSavedMessage(info.absoluteFilePath());
    return out;
  }
  ProjectFile::ReadResult read = ProjectFile::readFile(path, -1, progress);
  const QString versionText = read.versionText.isEmpty() ? QStringLiteral("before 1.0.03") : read.versionText;
  if (read.status == ProjectFile::ReadStatus::Damaged) {
    out.message = damagedFileMessage();
    return out;
  }
  if (read.status == ProjectFile::ReadStatus::NoMemory) {
    out.message = notEnoughMemoryToOpenMessage(read.fileBytes);
    return out;
  }
  if (read.status == ProjectFile::ReadStatus::OtherVersion) {
    out.message = formatVersionMessage(read.formatVersion);
    return out;
  }
  Control_DataBase& S = read.store;
  if (!read.presentFields.contains("control_version")) S.control_version.clear();

  // A store without a per-model field (of any of its models) is of another version.
  bool complete = !S.control_name.isEmpty();
  eachRecordField([&](const char* field, auto, auto, unsigned flags) {
    if (requiredOfEveryModel(flags)) complete = complete && read.presentFields.contains(QLatin1String(field));
  });
  if (complete) {
    for (int key : S.ReturnAllKey()) {
      Model_DataBase probe;
      complete = complete && probe.CallCDB(S, key) == 1;
    }
  }
  if (!complete) {
    out.message = versionMessage(versionText);
    return out;
  }
  // A key below 0 is no model's: a file holding one was not written by any version.
  for (int key : S.ReturnAllKey())
    if (key < 0 || !storedModelSound(S, key)) {
      out.message = damagedFileMessage();
      return out;
    }
  // A run model that is not the one its outputs came from would pair the
  // run's numbers with another model's labels in the report and the exports.
  // A file written before runs kept their model derived them from the stored
  // models, which is what that version showed: those stand as they are.
  if (read.presentFields.contains("control_run_model"))
    for (int key : S.ReturnAllKey()) {
      if (S.control_run_state.value(key) != 1 || !S.control_run_model.contains(key)) continue;
      if (!runModelSound(S, S.control_run_model.at(key)) || (runModelFits && !runModelFits(S, key))) {
        out.message = damagedFileMessage();
        return out;
      }
    }
  for (int key : S.ReturnAllKey())
    if (S.control_run_state.value(key) == 1 && !convergenceFlagsSound(S, key)) {
      out.message = damagedFileMessage();
      return out;
    }
  S.control_number = int(S.control_name.size());

  Model_DataBase R = current;
  if (OpenModel(R, S, 0) == 0) {
    out.message = versionMessage(versionText);
    return out;
  }
  if (!read.presentFields.contains("control_flag_add") || !S.control_flag_add.isMap() ||
      !S.control_flag_add.contains(Value("auto_save_flag"))) {
    out.message = versionMessage(QStringLiteral("before 1.0.02"));
    return out;
  }

  const QFileInfo info(path);
  R.model_name_dir = info.absoluteFilePath();
  R.control_err_path = info.absolutePath() + "/report.txt";
  R.control_all_state = 0;
  R.control_state = 0;
  R.menu_state = 0;
  out.ok = true;
  out.record = std::move(R);
  out.store = std::move(S);
  return out;
}

QByteArray savedStateDigest(const Model_DataBase& R, const Control_DataBase& S) {
  const int key = S.ReturnKey(R.control_state);
  // The record's fields leave the run outputs alone: a large run's samples are not copied to be hashed.
  return ProjectFile::stateDigestChanged(S, [&](Control_DataBase& copy) {
    if (R.model_flag == 1 && key >= 0) copy.AddMdlDB(R, key);
  });
}

bool hasUnsavedChanges(const Model_DataBase& R, const Control_DataBase& S, const QByteArray& savedDigest) {
  if (R.model_flag != 1) return false;
  return savedStateDigest(R, S) != savedDigest;
}
