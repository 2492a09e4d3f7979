// Saving and opening projects: round trips, damaged files, interrupted saves.

#include "ActivityLog.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "QtPrinters.h"
#include "import/limited_memory_child.h"

#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A loaded project of two models (keys 0 and 2) over a 3 x 3 data set.
struct Project {
  Model_DataBase record;
  Control_DataBase store;
};

Project makeProject(const QString& folder, const QString& name = "proj") {
  Project p;
  Model_DataBase& r = p.record;
  r.model_flag = 1;
  r.model_name = name;
  r.model_init_name = "M01";
  r.model_name_dir = folder + "/" + name + ".qelp";
  r.control_err_path = folder + "/report.txt";
  r.model_file_upper_data_all = r.model_file_upper_data = QStringList{"zeta", "alpha", "grp"};
  r.model_file_lower_data_all = {{1, 2, 1}, {3, -9999, 2}, {5, 6, 1}};
  r.Indicator_data = Value::map({{"zeta", Value::list({Value::list({"zeta", 0, 0, 99.0, -1})})},
                                 {"alpha", Value::list()},
                                 {"grp", Value::list()}});
  r.Basic_data[BasicSlot::Rows] = 3;
  r.Basic_data[BasicSlot::Columns] = 3;
  r.Construct_data = Value::list({Value::list({"new1", 10, 20, 1, 0, 1, 0, -1, 1, Value::list({"zeta"})})});
  r.W_data = Value::list({Value::list({NaN, 99.0})});
  r.model_result = QStringList{"<table><tr><td>x</td></tr></table>", "plain text"};
  r.model_run_output_var = {1};
  p.store.control_raw_data = r.model_file_lower_data_all;
  p.store.control_raw_missing = {{1, 1}};
  p.store.AddMdlDB(r, 0);
  p.store.control_pnc[0] = {-1, -1};

  Model_DataBase second = r;
  second.model_analysis_flag = 4;
  second.group_var_idx = 2;
  second.model_run_state = 1;
  p.store.AddMdlDB(second, 2);
  p.store.control_pnc[2] = {-1, -1};

  Value::F32 boot;
  boot.shape = {2, 3};
  boot.data = {1.5f, -2.25f, float(NaN), 0.f, 1e-7f, 3.f};
  Value::F64 samples;
  samples.shape = {2, 1, 2};
  samples.data = {1, 2, 3, NaN};
  Value::F64 empty;
  empty.shape = {0, 4};
  p.store.control_run_output0[2] = Value::list({Value::list({1}), Value::list({Value::list({0.1234567, NaN})})});
  p.store.control_run_output2[2] = Value::list({Value(boot), Value(samples), Value(empty)});
  p.store.control_run_output2_size[2] = Value::list({Value::list({2, 3}), Value::list({2, 1, 2}), Value::list({0, 4})});
  p.store.control_mdl_all_result = QStringList{"<p>all</p>"};
  p.store.control_flag_add["auto_save_flag"] = 0;
  p.store.control_dict_add[7] = "seven";
  return p;
}

// Rewrites the header of a file image around a new payload (and format version).
QByteArray reframe(const QByteArray& payload, quint32 version = ProjectFile::FormatVersion) {
  QByteArray out("VELMORA-PROJECT\n", 16);
  char word[8];
  qToBigEndian(version, word);
  out.append(word, 4);
  qToBigEndian(quint64(payload.size()), word);
  out.append(word, 8);
  out.append(QCryptographicHash::hash(payload, QCryptographicHash::Sha256));
  return out + payload;
}

QByteArray payloadWithout(const Control_DataBase& s, const QString& field,
                          const QCborValue& subKey = QCborValue()) {
  QCborMap top = QCborValue::fromCbor(ProjectFile::encodePayload(s)).toMap();
  if (subKey.isUndefined()) {
    top.remove(field);
  } else {
    QCborMap inner = top.value(field).toMap();
    inner.remove(subKey);
    top.insert(field, inner);
  }
  return QCborValue(top).toCbor();
}

class ProjectFileTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path(const QString& name) const { return dir.path() + "/" + name; }
};

TEST_F(ProjectFileTest, SavedProjectReopensEqualWithItsBackup) {
  Project p = makeProject(dir.path());
  QString error;
  ASSERT_TRUE(saveProject(p.record, p.store, &error)) << error.toStdString();
  const QByteArray main = readAll(p.record.model_name_dir);
  ASSERT_FALSE(main.isEmpty());
  EXPECT_EQ(main, readAll(p.record.model_name_dir + "_backup"));

  const ProjectFile::ReadResult read = ProjectFile::readFile(p.record.model_name_dir);
  ASSERT_EQ(read.status, ProjectFile::ReadStatus::Ok);
  EXPECT_TRUE(read.store == p.store);
  EXPECT_EQ(read.store.ReturnAllKey(), (std::vector<int>{0, 2}));
  EXPECT_EQ(read.store.control_Indicator_data.at(0).keys()[0].toText(), "zeta");
  const Value& boot = read.store.control_run_output2.at(2)[0];
  ASSERT_EQ(boot.kind(), Value::Kind::Float32Array);
  EXPECT_EQ(boot.asF32().shape, (std::vector<std::int64_t>{2, 3}));
  EXPECT_TRUE(std::isnan(boot.asF32().data[2]));
  EXPECT_EQ(read.store.control_run_output2.at(2)[2].asF64().shape, (std::vector<std::int64_t>{0, 4}));

  const OpenOutcome opened = openProject(p.record.model_name_dir, Model_DataBase());
  ASSERT_TRUE(opened.ok) << opened.message.toStdString();
  EXPECT_TRUE(opened.store == p.store);
  EXPECT_EQ(opened.record.model_name, "proj");
  EXPECT_EQ(opened.record.model_file_lower_data_all, p.record.model_file_lower_data_all);
  EXPECT_EQ(opened.record.control_err_path, dir.path() + "/report.txt");
  EXPECT_EQ(opened.record.menu_state, 0);
  EXPECT_EQ(opened.record.model_flag, 1);
}

// A run without stored samples leaves an empty sample slot; versions before this one wrote it
// without dimensions, and those files must still open, their main file and their backup alike.
TEST_F(ProjectFileTest, EmptySampleSlotsOfEarlierFilesOpen) {
  Project p = makeProject(dir.path());
  Value::F64 current;
  current.shape = {0};
  p.store.control_run_output2[2].append(Value(current));
  p.store.control_run_output2[2].append(Value(Value::F64{}));  // as earlier versions wrote it
  QString error;
  ASSERT_TRUE(saveProject(p.record, p.store, &error)) << error.toStdString();
  for (const QString& file : {p.record.model_name_dir, p.record.model_name_dir + "_backup"}) {
    const OpenOutcome opened = openProject(file, Model_DataBase());
    ASSERT_TRUE(opened.ok) << opened.message.toStdString();
    const Value& kept = opened.store.control_run_output2.at(2);
    for (std::size_t k : {std::size_t(3), std::size_t(4)}) {
      ASSERT_EQ(kept[k].kind(), Value::Kind::Float64Array);
      EXPECT_EQ(kept[k].asF64().shape, (std::vector<std::int64_t>{0}));
      EXPECT_TRUE(kept[k].asF64().data.empty());
    }
    EXPECT_TRUE(opened.store.control_run_output2.at(2)[0] == p.store.control_run_output2.at(2)[0]);
  }
  // Without dimensions, an array holding values is still damage.
  Value::F64 scalar;
  scalar.data = {1.0};
  p.store.control_run_output1[0] = Value(scalar);
  writeAll(path("scalar.qelp"), ProjectFile::encodeFile(p.store));
  EXPECT_EQ(openProject(path("scalar.qelp"), p.record).message, damagedFileMessage());
}

TEST_F(ProjectFileTest, OpenModelDropsTheGroupingColumnAndSortsGroups) {
  Project p = makeProject(dir.path());
  p.store.control_raw_data = {{1, 2, 3}, {3, 4, 1}, {5, 6, 2}};
  Model_DataBase r = p.record;
  ASSERT_EQ(OpenModel(r, p.store, 1), 1);
  EXPECT_EQ(r.modelData().toRows(), (Rows{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(r.model_file_lower_data_all.rows(), 3);
  EXPECT_EQ(r.model_file_upper_data, (QStringList{"zeta", "alpha"}));
  EXPECT_EQ(r.model_run_output_var, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(r.model_analysis_flag, 4);
  EXPECT_EQ(OpenModel(r, p.store, 2), 0);
}

TEST_F(ProjectFileTest, DamagedAndForeignFilesGiveTheirMessage) {
  Project p = makeProject(dir.path());
  ASSERT_TRUE(saveProject(p.record, p.store));
  const QByteArray good = readAll(p.record.model_name_dir);

  QByteArray flippedPayload = good;
  flippedPayload[good.size() - 7] = char(flippedPayload[good.size() - 7] ^ 0x10);
  QByteArray flippedLength = good;
  flippedLength[27] = char(flippedLength[27] ^ 0x01);

  const std::vector<std::pair<const char*, QByteArray>> cases = {
      {"truncated", good.left(good.size() / 2)},
      {"header only", good.left(60)},
      {"payload bit flip", flippedPayload},
      {"length bit flip", flippedLength},
      {"other format", QByteArray("PK\x03\x04 not a project at all, just some bytes of a zip file")},
      {"plain CBOR", ProjectFile::encodePayload(p.store)},
      {"not a map", reframe(QCborValue(42).toCbor())},
      {"wrong field kind", reframe([&] {
         QCborMap top = QCborValue::fromCbor(ProjectFile::encodePayload(p.store)).toMap();
         top.insert(QStringLiteral("control_name"), QStringLiteral("oops"));
         return QCborValue(top).toCbor();
       }())},
  };
  for (const auto& [name, bytes] : cases) {
    writeAll(path("bad.qelp"), bytes);
    const OpenOutcome out = openProject(path("bad.qelp"), p.record);
    EXPECT_FALSE(out.ok) << name;
    EXPECT_EQ(out.message, damagedFileMessage()) << name;
  }
  EXPECT_FALSE(openProject(path("missing.qelp"), p.record).ok);
}

TEST_F(ProjectFileTest, ShapesThatWouldMisleadOpeningAreDamage) {
  Project p = makeProject(dir.path());
  p.store.control_Basic_data[2][BasicSlot::Rows] = 40;  // more rows than the data holds
  ASSERT_TRUE(ProjectFile::writeFile(path("rows.qelp"), p.store));
  EXPECT_EQ(openProject(path("rows.qelp"), p.record).message, damagedFileMessage());

  p = makeProject(dir.path());
  p.store.control_group_idx[0] = 3;  // no such column
  ASSERT_TRUE(ProjectFile::writeFile(path("group.qelp"), p.store));
  EXPECT_EQ(openProject(path("group.qelp"), p.record).message, damagedFileMessage());

  p = makeProject(dir.path());
  Value::F64 bad;
  bad.shape = {2, 2};
  bad.data = {1, 2, 3};  // shape and element count differ
  p.store.control_run_output1[0] = Value(bad);
  writeAll(path("shape.qelp"), ProjectFile::encodeFile(p.store));
  EXPECT_EQ(openProject(path("shape.qelp"), p.record).message, damagedFileMessage());
}

// The data table as the file holds it: one float64 array of its rows, read
// back column by column; rows written as lists read as the same table when
// they are rectangular, and a ragged one is damage, as no table can hold it.
TEST_F(ProjectFileTest, TheDataTableIsStoredRowAfterRow) {
  Project p = makeProject(dir.path());
  const QCborMap top = QCborValue::fromCbor(ProjectFile::encodePayload(p.store)).toMap();
  const QCborValue stored = top.value(QStringLiteral("control_raw_data"));
  ASSERT_TRUE(stored.isTag());
  const QCborArray shapeAndCells = stored.taggedValue().toArray();
  EXPECT_EQ(shapeAndCells.at(0).toArray(), (QCborArray{3, 3}));
  const QByteArray bytes = shapeAndCells.at(1).taggedValue().toByteArray();
  std::vector<double> cells(9);
  ASSERT_EQ(bytes.size(), qsizetype(cells.size() * sizeof(double)));
  std::memcpy(cells.data(), bytes.constData(), std::size_t(bytes.size()));
  EXPECT_EQ(cells, (std::vector<double>{1, 2, 1, 3, -9999, 2, 5, 6, 1}));

  auto withRows = [&](const QCborArray& rows) {
    QCborMap edited = top;
    edited.insert(QStringLiteral("control_raw_data"), rows);
    return reframe(QCborValue(edited).toCbor());
  };
  writeAll(path("lists.qelp"), withRows({QCborArray{1.0, 2.0, 1.0}, QCborArray{3.0, -9999.0, 2.0}, QCborArray{5.0, 6.0, 1.0}}));
  const OpenOutcome lists = openProject(path("lists.qelp"), makeProject(dir.path()).record);
  ASSERT_TRUE(lists.ok) << lists.message.toStdString();
  EXPECT_EQ(lists.store.control_raw_data, p.store.control_raw_data);
  writeAll(path("ragged.qelp"), withRows({QCborArray{1.0, 2.0, 1.0}, QCborArray{3.0, -9999.0}, QCborArray{5.0, 6.0, 1.0}}));
  EXPECT_EQ(openProject(path("ragged.qelp"), makeProject(dir.path()).record).message, damagedFileMessage());
}

// Hostile stores with a valid checksum: each opens as damaged, none crashes
// or asks for memory the file does not hold.
TEST_F(ProjectFileTest, HostileStoresAreDamage) {
  const double inf = std::numeric_limits<double>::infinity();
  auto withOption = [&](int slot, double v) {
    Project p = makeProject(dir.path());
    p.store.control_Estimation_data[2][slot] = v;
    return ProjectFile::encodeFile(p.store);
  };
  auto withField = [&](const char* field, const QCborValue& value) {
    Project p = makeProject(dir.path());
    QCborMap top = QCborValue::fromCbor(ProjectFile::encodePayload(p.store)).toMap();
    top.insert(QString::fromLatin1(field), value);
    return reframe(QCborValue(top).toCbor());
  };
  auto withStore = [&](const std::function<void(Control_DataBase&)>& edit) {
    Project p = makeProject(dir.path());
    edit(p.store);
    return ProjectFile::encodeFile(p.store);
  };
  // The models of the store under other keys, in the same order.
  auto rekeyed = [](Control_DataBase& s, int from, int to) {
    Control_DataBase moved;
    moved.control_raw_data = s.control_raw_data;
    for (int key : s.ReturnAllKey()) {
      Model_DataBase m;
      m.CallCDB(s, key);
      moved.AddMdlDB(m, key - from + to);
      moved.control_pnc[key - from + to] = {-1, -1};
      for (auto field : {&Control_DataBase::control_run_output0, &Control_DataBase::control_run_output1,
                         &Control_DataBase::control_run_output2, &Control_DataBase::control_run_output0_size,
                         &Control_DataBase::control_run_output1_size, &Control_DataBase::control_run_output2_size})
        if ((s.*field).contains(key)) (moved.*field).insert(key - from + to, (s.*field).at(key));
    }
    s = moved;
  };
  auto emptyArray = [](qint64 rows, qint64 cols) {
    return QCborValue(QCborTag(40), QCborArray{QCborArray{rows, cols},
                                               QCborValue(QCborTag(86), QCborValue(QByteArray()))});
  };
  const std::vector<std::pair<const char*, QByteArray>> cases = {
      {"flags not a list", withStore([](Control_DataBase& s) { s.control_run_output0[2][0] = 7; })},
      {"data rows [2^40, 0]", withField("control_raw_data", emptyArray(qint64(1) << 40, 0))},
      {"data rows [1e9, 0]", withField("control_raw_data", emptyArray(1000000000, 0))},
      {"run output [2^40, 0]",
       withField("control_run_output1", QCborMap{{0, emptyArray(qint64(1) << 40, 0)}})},
      // A penalty type that no dialog writes would run without a penalty.
      {"penalty type 7", withStore([](Control_DataBase& s) { s.control_run_input_add2[2][4] = 7; })},
      {"penalty type -1", withStore([](Control_DataBase& s) { s.control_run_input_add2[0][4] = -1; })},
      {"penalty type 1.5", withStore([](Control_DataBase& s) { s.control_run_input_add2[0][4] = 1.5; })},
      {"interaction penalty type 3", withStore([](Control_DataBase& s) { s.control_run_input_add1[2][2] = 3; })},
      {"a model of 0 rows", withStore([](Control_DataBase& s) { s.control_Basic_data[2][BasicSlot::Rows] = 0; })},
      {"keys -1000 and -998", withStore([&](Control_DataBase& s) { rekeyed(s, 0, -1000); })},
  };
  for (const auto& [name, bytes] : cases) {
    writeAll(path("hostile.qelp"), bytes);
    const OpenOutcome out = openProject(path("hostile.qelp"), makeProject(dir.path()).record);
    EXPECT_FALSE(out.ok) << name;
    EXPECT_EQ(out.message, damagedFileMessage()) << name;
  }
  // The same store with sound counts, penalty types and keys opens, and so
  // does one with options the window refuses: the run refuses those.
  writeAll(path("sound.qelp"), withOption(EstimationSlot::nbt, 200));
  EXPECT_TRUE(openProject(path("sound.qelp"), makeProject(dir.path()).record).ok);
  for (const auto& [slot, value] : {std::pair<int, double>{EstimationSlot::itmax, 2.5},
                                    {EstimationSlot::itmax, -inf}, {EstimationSlot::itmax, 1e10},
                                    {EstimationSlot::ceps, -1}, {EstimationSlot::ceps, inf},
                                    {EstimationSlot::nbt, 12.5}, {EstimationSlot::nbt, inf},
                                    {EstimationSlot::nbt, 1e300}, {EstimationSlot::nbt, NaN},
                                    {EstimationSlot::nbt, -10}, {EstimationSlot::nbt, 65536}}) {
    writeAll(path("sound.qelp"), withOption(slot, value));
    EXPECT_TRUE(openProject(path("sound.qelp"), makeProject(dir.path()).record).ok) << slot << " " << value;
  }
  writeAll(path("sound.qelp"), withStore([&](Control_DataBase& s) {
             s.control_run_input_add2[2][4] = 1;
             s.control_run_input_add1[0][2] = 2;
             rekeyed(s, 0, 1000);
           }));
  EXPECT_TRUE(openProject(path("sound.qelp"), makeProject(dir.path()).record).ok);
}

TEST_F(ProjectFileTest, StoresOfOtherVersionsGiveTheVersionMessage) {
  Project p = makeProject(dir.path());
  p.store.control_version = "1. 0. 9";
  const QByteArray payload = ProjectFile::encodePayload(p.store);
  const struct {
    const char* name;
    QByteArray bytes;
    QString versionText;
  } cases[] = {
      {"lacks a per-model field", reframe(payloadWithout(p.store, "control_W_data")), "1. 0. 9"},
      {"lacks a model's entry", reframe(payloadWithout(p.store, "control_Ravod_data", QCborValue(2))), "1. 0. 9"},
      {"no version and lacks a field", reframe([&] {
         Control_DataBase s = p.store;
         QCborMap top = QCborValue::fromCbor(payloadWithout(s, "control_version")).toMap();
         top.remove(QStringLiteral("control_Path_data"));
         return QCborValue(top).toCbor();
       }()),
       "before 1.0.03"},
      {"no auto-save switch", reframe(payloadWithout(p.store, "control_flag_add", QCborValue(QStringLiteral("auto_save_flag")))),
       "before 1.0.02"},
      {"no switches at all", reframe(payloadWithout(p.store, "control_flag_add")), "before 1.0.02"},
  };
  for (const auto& c : cases) {
    writeAll(path("old.qelp"), c.bytes);
    const OpenOutcome out = openProject(path("old.qelp"), p.record);
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.message, versionMessage(c.versionText)) << c.name;
  }
  EXPECT_EQ(versionMessage("x"),
            "This qelp file, made in Velmora (x), cannot be loaded properly\nin the current version of Velmora (1. 1. 5)");
}

// A file format this version does not read says so, and which formats are
// involved, rather than naming the same release twice.
TEST_F(ProjectFileTest, OtherFileFormatsAndEmptyFilesSayWhyTheyAreRefused) {
  Project p = makeProject(dir.path());
  p.store.control_version = Version;
  const QByteArray payload = ProjectFile::encodePayload(p.store);
  writeAll(path("newer.qelp"), reframe(payload, 4));
  const OpenOutcome newer = openProject(path("newer.qelp"), p.record);
  EXPECT_FALSE(newer.ok);
  EXPECT_EQ(newer.message, formatVersionMessage(4));
  EXPECT_TRUE(newer.message.contains("newer version of Velmora, which stores projects in format 4"));
  EXPECT_TRUE(newer.message.contains("reads formats 1 to 3 only"));
  EXPECT_FALSE(newer.message.contains("cannot be loaded properly"));
  writeAll(path("zero.qelp"), reframe(payload, 0));
  EXPECT_TRUE(openProject(path("zero.qelp"), p.record).message.contains("format 0, which no version"));
  // A format word of all ones is no newer version's, and is named as it stands.
  writeAll(path("ones.qelp"), reframe(payload, 0xFFFFFFFFu));
  const QString ones = openProject(path("ones.qelp"), p.record).message;
  EXPECT_TRUE(ones.contains("format 4294967295, which no version")) << ones.toStdString();
  EXPECT_FALSE(ones.contains("newer version"));

  // The file New makes before the project's first save: no bytes, and not damaged.
  writeAll(path("unsaved.qelp"), QByteArray());
  const OpenOutcome empty = openProject(path("unsaved.qelp"), p.record);
  EXPECT_FALSE(empty.ok);
  EXPECT_TRUE(empty.message.startsWith("This project was never saved")) << empty.message.toStdString();
  EXPECT_TRUE(empty.message.contains("unsaved.qelp"));
}

TEST_F(ProjectFileTest, SaveAsWritesACopyUnderTheNewNameAndLeavesTheOpenProject) {
  Project p = makeProject(dir.path());
  ASSERT_TRUE(saveProject(p.record, p.store));
  const QByteArray backupBefore = readAll(p.record.model_name_dir + "_backup");

  p.record.zoom = 2;
  p.record.Construct_data = Value::list();  // an unsaved change
  ASSERT_TRUE(saveProjectAs(p.record, p.store, path("new.name.qelp")));
  const ProjectFile::ReadResult copy = ProjectFile::readFile(path("new.name.qelp"));
  ASSERT_EQ(copy.status, ProjectFile::ReadStatus::Ok);
  for (const auto& e : copy.store.control_name) EXPECT_EQ(e.second, "new");
  EXPECT_EQ(readAll(path("new.name.qelp")), readAll(path("new.name.qelp_backup")));

  EXPECT_EQ(readAll(p.record.model_name_dir + "_backup"), backupBefore);
  for (const auto& e : p.store.control_name) EXPECT_EQ(e.second, "proj");
  EXPECT_EQ(p.record.model_name_dir, dir.path() + "/proj.qelp");

  QString error;
  EXPECT_FALSE(saveProjectAs(p.record, p.store, path("..qelp"), &error));
  EXPECT_EQ(error, UnsafeNameMessage);
  EXPECT_FALSE(saveProjectAs(p.record, p.store, path("a\\b.qelp"), &error));
  EXPECT_FALSE(QFile::exists(path("a\\b.qelp")));
}

TEST(ProjectNames, UnsafeNamesAreRefused) {
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "tab\there", "nl\n"}) EXPECT_FALSE(isSafeName(bad)) << bad;
  for (const char* good : {"proj", "my project", "a.b", "..x", "Über"}) EXPECT_TRUE(isSafeName(QString::fromUtf8(good))) << good;
  EXPECT_EQ(projectNameFromPath("/x/new.name.qelp"), "new");
  EXPECT_EQ(projectNameFromPath("/x/plain"), "plain");
}

TEST_F(ProjectFileTest, UnsavedChangesAreSeenAgainstTheLastSave) {
  Project p = makeProject(dir.path());
  ASSERT_TRUE(saveProject(p.record, p.store));
  const QByteArray saved = savedStateDigest(p.record, p.store);
  EXPECT_FALSE(hasUnsavedChanges(p.record, p.store, saved));
  p.record.zoom = 3;  // screen state is not part of the project
  EXPECT_FALSE(hasUnsavedChanges(p.record, p.store, saved));
  p.record.Path_data.append(Value::list({0, 0, 99.0, 0}));
  EXPECT_TRUE(hasUnsavedChanges(p.record, p.store, saved));
  EXPECT_FALSE(hasUnsavedChanges(Model_DataBase(), Control_DataBase(), QByteArray()));
}

// A save killed at any moment leaves either the former file or the new one, whole.
TEST_F(ProjectFileTest, KilledSaveNeverLeavesAHalfWrittenFile) {
  Project small = makeProject(dir.path());
  ASSERT_TRUE(saveProject(small.record, small.store));
  const QString file = small.record.model_name_dir;

  Project big = makeProject(dir.path());
  big.store.control_raw_data = *DataMatrix::fromRows(Rows(150000, std::vector<double>(12, 0.5)));
  for (std::int64_t i = 0; i < big.store.control_raw_data.rows(); ++i) big.store.control_raw_data.set(i, 0, double(i));

  // Whether the child holds a file of the project folder open (the temporary file of a save).
  auto writing = [&](pid_t pid) {
    const QString fds = QString("/proc/%1/fd").arg(pid);
    for (int fd = 3; fd < 256; ++fd) {
      char target[4096];
      const ssize_t n = readlink(qPrintable(fds + "/" + QString::number(fd)), target, sizeof target - 1);
      if (n > 0 && QString::fromLocal8Bit(target, int(n)).startsWith(dir.path())) return true;
    }
    return false;
  };
  int killedWhileWriting = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) ProjectFile::writeFile(file, big.store);  // killed by the parent
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15 + 35 * attempt));
    kill(child, SIGSTOP);  // hold it still to look at what it has open
    usleep(2000);
    killedWhileWriting += writing(child);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const ProjectFile::ReadResult read = ProjectFile::readFile(file);
    ASSERT_EQ(read.status, ProjectFile::ReadStatus::Ok) << "attempt " << attempt;
    EXPECT_TRUE(read.store == small.store || read.store == big.store);
  }
  EXPECT_GT(killedWhileWriting, 0);  // the kills did land inside a save
}

// A device that fills up in the middle of a save, as a file size limit makes
// it: the message is the system's reason, the project saved before is left
// as it was and no temporary file stays behind.
TEST_F(ProjectFileTest, AFullDeviceGivesTheSystemsReasonAndKeepsTheSavedFile) {
  Project small = makeProject(dir.path());
  ASSERT_TRUE(saveProject(small.record, small.store));
  const QString file = small.record.model_name_dir;
  const QByteArray before = readAll(file);
  const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);

  Project big = makeProject(dir.path());
  big.store.control_raw_data = *DataMatrix::fromRows(Rows(20000, std::vector<double>(12, 0.5)));
  QString error;
  bool written = true;
  {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small_limit = saved;
    small_limit.rlim_cur = 4096;
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small_limit), 0);
    written = ProjectFile::writeFile(file, big.store, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
  EXPECT_EQ(readAll(file), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), filesBefore);
}

// The save streams the file; its bytes are those of the fixture project as
// the save writes it (so that any change of the file's bytes shows here), and
// read back, the file gives the store it was written from.
TEST_F(ProjectFileTest, TheStreamedSaveWritesTheFixturesBytes) {
  const QByteArray fixture = readAll(QStringLiteral(VELMORA_FIXTURE_PROJECT));
  ASSERT_FALSE(fixture.isEmpty());
  Project p = makeProject("/fixture");
  p.store.control_run_output0[2][0] = 7;  // as the fixture holds it: the bytes, not a run, are tested here
  QString error;
  ASSERT_TRUE(ProjectFile::writeFile(path("again.qelp"), p.store, &error)) << error.toStdString();
  EXPECT_EQ(readAll(path("again.qelp")), fixture);
  EXPECT_EQ(ProjectFile::encodeFile(p.store), fixture);
  EXPECT_EQ(ProjectFile::digest(p.store), fixture.mid(28, 32));
  const ProjectFile::ReadResult read = ProjectFile::decodeFile(fixture);
  ASSERT_EQ(read.status, ProjectFile::ReadStatus::Ok);
  EXPECT_TRUE(read.store == p.store);
}

// The same project as the version that built the whole file in memory wrote
// it, before models kept their post-analysis lines: it reads as that store,
// whose pages take their lines from the mediation and conditional lists.
TEST_F(ProjectFileTest, TheFileOfTheEarlierVersionReads) {
  const QByteArray earlier = readAll(QStringLiteral(VELMORA_EARLIER_PROJECT));
  ASSERT_FALSE(earlier.isEmpty());
  Project p = makeProject("/fixture");
  p.store.control_run_output0[2][0] = 7;  // as the fixture holds it
  const ProjectFile::ReadResult read = ProjectFile::decodeFile(earlier);
  ASSERT_EQ(read.status, ProjectFile::ReadStatus::Ok);
  EXPECT_TRUE(read.store.control_result_post_add.isEmpty());
  p.store.control_result_post_add = {};
  EXPECT_TRUE(read.store == p.store);
}

// Memory that runs out while the project is saved: the message, and the
// file and its backup as the last save left them.
TEST_F(ProjectFileTest, ASaveWithoutMemoryKeepsTheSavedFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the whole address space";
#else
  Project p = makeProject(dir.path());
  QString error;
  ASSERT_TRUE(saveProject(p.record, p.store, &error)) << error.toStdString();
  const QString file = p.record.model_name_dir;
  const QByteArray before = readAll(file), twinBefore = readAll(file + "_backup");
  // A table whose save takes a copy as large as it is: 40 MB, past the size
  // up to which the C library may serve a block from memory it already
  // holds. It is filled in place, so that no freed rows leave that memory.
  p.store.control_raw_data = DataMatrix::zeros(500000, 10);
  for (std::int64_t r = 0; r < 500000; ++r)
    for (std::int64_t c = 0; c < 10; ++c) p.store.control_raw_data.set(r, c, 1.5);
  const int status = in_child_with_room(rlim_t(8) << 20, [&] {
    QString why;
    return !saveProject(p.record, p.store, &why) && why.contains("There is not enough memory to save the project");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readAll(file), before);
  EXPECT_EQ(readAll(file + "_backup"), twinBefore);
#endif
}

TEST_F(ProjectFileTest, ActivityLogBlocks) {
  const QString log = path("report.txt");
  ReportCode(log, "-500");
  ReportCode(log, "503");
  const QStringList lines = QString::fromUtf8(readAll(log)).split('\n');
  const QString rule(44, '=');
  ASSERT_EQ(lines.size(), 11);  // two blocks of five lines, then the end of the last line
  for (int b = 0; b < 2; ++b) {
    EXPECT_EQ(lines[5 * b + 0], rule);
    EXPECT_FALSE(lines[5 * b + 1].isEmpty());
    EXPECT_EQ(lines[5 * b + 2], b == 0 ? "-500" : "503");
    EXPECT_EQ(lines[5 * b + 3], rule);
    EXPECT_EQ(lines[5 * b + 4], "");
  }
  ReportCode(QString(), "100");  // no project: nothing written anywhere
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

}  // namespace

// The reader streams the file: a stored array larger than its read buffer
// goes straight into its place, texts and rows cross the buffer's edges, and
// what it reads is the store that was saved.
TEST_F(ProjectFileTest, TheStreamingReaderReadsArraysLargerThanItsBuffer) {
  Project p = makeProject(dir.path());
  Value::F64 large;
  large.shape = {2, 150000};  // 2.4 MB, past the 1 MB read buffer
  large.data.resize(300000);
  for (std::size_t i = 0; i < large.data.size(); ++i) large.data[i] = double(i) * 0.5 - 7;
  p.store.control_run_output2[2].append(Value(std::move(large)));
  p.store.control_mdl_all_result = QStringList{QString(600000, QChar(0x00e9)), "<p>after</p>"};
  p.store.control_raw_data = *DataMatrix::fromRows(Rows(20000, std::vector<double>{1, 2, 3}));
  ASSERT_TRUE(ProjectFile::writeFile(path("large.qelp"), p.store));
  const ProjectFile::ReadResult read = ProjectFile::readFile(path("large.qelp"));
  ASSERT_EQ(read.status, ProjectFile::ReadStatus::Ok);
  EXPECT_TRUE(read.store == p.store);
  EXPECT_EQ(read.fileBytes, QFileInfo(path("large.qelp")).size());
}

// CBOR that this writer does not make but the format allows (open lengths,
// half and single floats, integers past 64 bits) reads as the value it means;
// an item no encoder writes, or a count the payload cannot hold, is damage,
// and no such count is believed before the bytes are there.
TEST_F(ProjectFileTest, ItemsOfThePayloadAreCheckedAsTheyStream) {
  auto field = [](const QByteArray& item) {
    // A payload of one field, control_result_add, holding `item`.
    return reframe(QByteArray("\xa1\x72", 2) + QByteArray("control_result_add") + item);
  };
  auto hex = [](const char* h) { return QByteArray::fromHex(h); };
  const struct {
    const char* name;
    QByteArray item;
    Value expected;
  } readable[] = {
      {"open array", hex("9f0102ff"), Value::list({1, 2})},
      {"open text", hex("7f6261626163ff"), Value("abc")},
      {"open map", hex("bf616101ff"), Value::map({{"a", 1}})},
      {"half float", hex("f93e00"), Value(1.5)},
      {"single float", hex("fa3fc00000"), Value(1.5)},
      {"unsigned past int64", hex("1bffffffffffffffff"), Value(18446744073709551615.0)},
      {"negative int64", hex("3b7fffffffffffffff"), Value(std::numeric_limits<std::int64_t>::min())},
      {"null", hex("f6"), Value()},
  };
  for (const auto& c : readable) {
    const ProjectFile::ReadResult read = ProjectFile::decodeFile(field(c.item));
    ASSERT_EQ(read.status, ProjectFile::ReadStatus::Ok) << c.name;
    EXPECT_TRUE(read.store.control_result_add == c.expected) << c.name;
  }
  const std::pair<const char*, QByteArray> damaged[] = {
      {"array of 2^60 items", hex("9b1000000000000000")},
      {"text of 2^40 bytes", hex("7b0000010000000000")},
      {"map of 2^32 entries", hex("bb0000000100000000")},
      {"open array without its break", hex("9f0102")},
      {"break outside an open item", hex("ff")},
      {"reserved head", hex("1c")},
      {"open integer", hex("1f")},
      {"text chunk of another kind", hex("7f4161ff")},
      {"invalid UTF-8", hex("62c328")},
      {"UTF-8 surrogate", hex("63eda080")},
      {"overlong UTF-8", hex("62c0af")},
      {"true", hex("f5")},
      {"byte string", hex("4161")},
      {"date tag", hex("c001")},
      {"typed array of 2^40 bytes", hex("d828828101d8565b0000010000000000")},
      {"typed array, shape larger than its bytes", hex("d828828102d85648000000000000f03f")},
      {"map key of a list", hex("a18001")},
      {"repeated map key", hex("a2616101616102")},
      {"nesting 300 deep", QByteArray(300, '\x81') + hex("01")},
      {"a byte after the payload's map", hex("01") + hex("00")},
  };
  for (const auto& [name, item] : damaged)
    EXPECT_EQ(ProjectFile::decodeFile(field(item)).status, ProjectFile::ReadStatus::Damaged) << name;
}

// A sound file that does not fit into the memory left says so, whether the
// reader sees it coming (its size) or meets it (an allocation that fails);
// a damaged file under the same limit is damage still.
TEST_F(ProjectFileTest, AFileLargerThanTheMemoryLeftIsNotDamage) {
  Project p = makeProject(dir.path());
  p.store.control_raw_data = *DataMatrix::fromRows(Rows(100000, std::vector<double>(10, 1.5)));  // 8 MB
  ASSERT_TRUE(saveProject(p.record, p.store));
  const QString file = p.record.model_name_dir;
  const qint64 size = QFileInfo(file).size();
  EXPECT_EQ(ProjectFile::readFile(file, double(size) / 2).status, ProjectFile::ReadStatus::NoMemory);
  EXPECT_EQ(ProjectFile::readFile(file, double(size) * 2).status, ProjectFile::ReadStatus::Ok);
  QByteArray flipped = readAll(file);
  flipped[flipped.size() - 100] = char(flipped[flipped.size() - 100] ^ 1);
  writeAll(path("flipped.qelp"), flipped);
  EXPECT_EQ(ProjectFile::readFile(path("flipped.qelp"), double(size) / 2).status, ProjectFile::ReadStatus::Damaged);

  const QString message = notEnoughMemoryToOpenMessage(size);
  EXPECT_TRUE(message.startsWith("There is not enough memory to open this project")) << message.toStdString();
  EXPECT_TRUE(message.contains("The file is not damaged"));
#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer reserves the whole address space
  // With 4 MB of address space left: seen from the size, and met on the way.
  EXPECT_EQ(in_child_with_room(rlim_t(4) << 20,
                               [&] { return openProject(file, Model_DataBase()).message == message; }),
            0);
  EXPECT_EQ(in_child_with_room(rlim_t(4) << 20,
                               [&] { return ProjectFile::readFile(file, 1e15).status == ProjectFile::ReadStatus::NoMemory; }),
            0);
  EXPECT_EQ(in_child_with_room(rlim_t(4) << 20,
                               [&] { return openProject(path("flipped.qelp"), Model_DataBase()).message == damagedFileMessage(); }),
            0);
#endif
}
