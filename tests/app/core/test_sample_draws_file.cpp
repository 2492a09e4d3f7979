// Stored samples kept as their draws in the project file (format 3): read
// back as written, and every damaged form of them is damage, never a crash
// or a draw that names a row its group does not have.

#include "AnalysisType.h"
#include "CraftedProjectFiles.h"
#include "ProjectFile.h"
#include "StoredSampleForm.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <string>

namespace {

constexpr std::int64_t GroupA = 5, GroupB = 3, Samples = 4, Indicators = 2;

SampleDraws drawsOf(std::int64_t samples = Samples, std::int64_t groupA = GroupA, std::int64_t groupB = GroupB) {
  SampleDraws d;
  d.groupRows = {groupA, groupB};
  d.samples = samples;
  for (std::int64_t s = 0; s < samples; ++s) {
    for (std::int64_t i = 0; i < groupA; ++i) d.rows.push_back(std::int32_t((i * 3 + s) % groupA + 1));
    for (std::int64_t i = 0; i < groupB; ++i) d.rows.push_back(std::int32_t((i + 2 * s) % groupB + 1));
  }
  return d;
}

Value shape(std::initializer_list<std::int64_t> dims) {
  Value v = Value::list();
  for (std::int64_t d : dims) v.append(Value(d));
  return v;
}

// A run of two groups that stored its samples, kept as draws: the seven
// places empty, their sizes the run's, of `columns` columns (a basic run's
// J x G by default).
Control_DataBase storeWithDraws(std::int64_t groupA = GroupA, std::int64_t groupB = GroupB, int type = 0,
                                std::int64_t columns = Indicators * 2) {
  Control_DataBase S;
  S.control_name[0] = "proj";
  S.control_analysis_flag[0] = type;
  S.control_run_model[0] = Value::map();
  const int first = StoredSampleForm::firstPlace(type);
  Value etc = Value::list(), sizes = Value::list();
  for (int e = 0; e < first + 7; ++e) {
    Value::F32 series;
    series.shape = {Samples};
    series.data.assign(std::size_t(Samples), float(e));
    etc.append(Value(series));
    sizes.append(shape({Samples}));
  }
  StoredSampleForm::dropArrays(etc, type);
  const std::int64_t N = groupA + groupB;
  for (int k : {0, 1, 2, 5, 6}) sizes[std::size_t(first + k)] = shape({N, columns, Samples});
  sizes[std::size_t(first + 3)] = shape({Samples, 1});
  sizes[std::size_t(first + 4)] = shape({2, Samples});
  S.control_run_output2[0] = etc;
  S.control_run_output2_size[0] = sizes;
  S.control_run_draws[0] = drawsOf(Samples, groupA, groupB);
  return S;
}

quint32 formatOf(const QByteArray& file) { return qFromBigEndian<quint32>(file.constData() + 16); }

// The payload with the first `from` after the draws' field name made `to`.
QByteArray patched(const QByteArray& file, const QByteArray& from, const QByteArray& to) {
  QByteArray payload = file.mid(ProjectFile::HeaderSize);
  const int field = payload.indexOf("control_run_draws");
  const int at = payload.indexOf(from, field);
  if (field < 0 || at < 0) return {};
  payload.replace(at, from.size(), to);
  return crafted::image(payload, formatOf(file));
}

TEST(SampleDrawsFile, DrawsAreWrittenInTheirFormatAndReadBackAsTheyWere) {
  const Control_DataBase S = storeWithDraws();
  const QByteArray file = ProjectFile::encodeFile(S);
  EXPECT_EQ(formatOf(file), quint32(ProjectFile::DrawnSamplesFormat));
  const ProjectFile::ReadResult read = ProjectFile::decodeFile(file);
  ASSERT_EQ(read.status, ProjectFile::ReadStatus::Ok);
  EXPECT_TRUE(read.store == S);
  // Two bytes a drawn row, and little besides.
  const QByteArray without = ProjectFile::encodePayload([&] {
    Control_DataBase T = S;
    T.control_run_draws.clear();
    return T;
  }());
  EXPECT_LT(file.size() - ProjectFile::HeaderSize - without.size(), 2 * Samples * (GroupA + GroupB) + 80);

  // A store without draws writes no such field: its bytes are those of the
  // first format, as before draws were kept.
  Control_DataBase T = S;
  T.control_run_draws.clear();
  const QByteArray plain = ProjectFile::encodeFile(T);
  EXPECT_EQ(formatOf(plain), quint32(ProjectFile::FormatVersion));
  EXPECT_EQ(plain.indexOf("control_run_draws"), -1);
}

// A group past 65,535 rows takes four bytes a position, one of 65,535 two;
// both read back as written.
TEST(SampleDrawsFile, PositionsTakeTheWidthTheirGroupsNeed) {
  for (const std::int64_t largest : {std::int64_t(65535), std::int64_t(65536)}) {
    SCOPED_TRACE(largest);
    const Control_DataBase S = storeWithDraws(largest, GroupB);
    EXPECT_EQ(S.control_run_draws.at(0).narrowPositions(), largest <= MaxNarrowGroupRows);
    const QByteArray file = ProjectFile::encodeFile(S);
    const ProjectFile::ReadResult read = ProjectFile::decodeFile(file);
    ASSERT_EQ(read.status, ProjectFile::ReadStatus::Ok);
    EXPECT_TRUE(read.store == S);
    const qsizetype bytes = file.size() - ProjectFile::HeaderSize - ProjectFile::encodePayload([&] {
      Control_DataBase T = S;
      T.control_run_draws.clear();
      return T;
    }()).size();
    const qsizetype width = largest <= MaxNarrowGroupRows ? 2 : 4;
    EXPECT_GE(bytes, width * Samples * (largest + GroupB));
    EXPECT_LT(bytes, width * Samples * (largest + GroupB) + 80);
  }
}

// A page's columns are J for a multilevel run, whose groups share them, and
// J x G for every other type: the draws of either layout read back, at any
// J, and a layout the groups cannot have is damage.
TEST(SampleDrawsFile, TheColumnsAreThoseOfTheTypesLayout) {
  struct Case {
    const char* name;
    int type;
    std::int64_t columns;
    bool opens;
  };
  const Case cases[] = {
      {"basic, 2 indicators in 2 groups", AnalysisType::Basic, 4, true},
      {"basic, columns no count of groups gives", AnalysisType::Basic, 3, false},
      {"2nd order, 3 indicators in 2 groups", AnalysisType::SecondOrder, 6, true},
      {"regularized, columns no count of groups gives", AnalysisType::Regularized, 5, false},
      {"multilevel, 3 indicators in 2 groups", AnalysisType::Multilevel, 3, true},
      {"multilevel, 4 indicators in 2 groups", AnalysisType::Multilevel, 4, true},
      {"multilevel, 1 indicator in 2 groups", AnalysisType::Multilevel, 1, true},
      {"multilevel, no columns", AnalysisType::Multilevel, 0, false},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Control_DataBase S = storeWithDraws(GroupA, GroupB, c.type, c.columns);
    EXPECT_EQ(StoredSampleForm::drawsMatchSizes(S.control_run_draws.at(0), S.control_run_output2_size.at(0), c.type),
              c.opens);
    const ProjectFile::ReadResult read = ProjectFile::decodeFile(ProjectFile::encodeFile(S));
    EXPECT_EQ(read.status, c.opens ? ProjectFile::ReadStatus::Ok : ProjectFile::ReadStatus::Damaged);
    if (c.opens) EXPECT_TRUE(read.store == S);
    // The save writes only what its reader takes back.
    const QString path = dir.filePath(QString("%1.qelp").arg(&c - cases));
    EXPECT_EQ(ProjectFile::writeFile(path, S), c.opens);
    EXPECT_EQ(QFile::exists(path), c.opens);
  }
}

// A save whose stored samples its reader would refuse writes nothing: the
// file on disk stays as it was, byte for byte, and the reason names the
// model. The written entries are read back, so every way the reader
// refuses draws refuses the save.
TEST(SampleDrawsFile, ASaveItsReaderWouldRefuseKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("p.qelp");
  const Control_DataBase good = storeWithDraws();
  ASSERT_TRUE(ProjectFile::writeFile(path, good));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();
  const std::pair<const char*, std::function<void(Control_DataBase&)>> changes[] = {
      {"a position past its group's rows", [](Control_DataBase& S) { S.control_run_draws[0].rows[GroupA] = GroupB + 1; }},
      {"a sample count other than the run's", [](Control_DataBase& S) { S.control_run_draws[0] = drawsOf(Samples - 1); }},
      {"columns no count of groups gives",
       [](Control_DataBase& S) {
         for (int k : {0, 1, 2, 5, 6})
           S.control_run_output2_size[0][std::size_t(StoredSampleForm::firstPlace(0) + k)] =
               shape({GroupA + GroupB, 3, Samples});
       }},
      {"draws beside the arrays they stand for",
       [](Control_DataBase& S) {
         Value::F64 a;
         a.shape = {2};
         a.data = {1.0, 2.0};
         S.control_run_output2[0][std::size_t(StoredSampleForm::firstPlace(0) + 1)] = Value(a);
       }},
      {"draws without the run's model", [](Control_DataBase& S) { S.control_run_model.clear(); }},
      {"draws of a model without outputs", [](Control_DataBase& S) { S.control_run_draws[7] = drawsOf(); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    Control_DataBase S = good;
    change(S);
    ASSERT_EQ(ProjectFile::decodeFile(ProjectFile::encodeFile(S)).status, ProjectFile::ReadStatus::Damaged);
    QString error;
    EXPECT_FALSE(ProjectFile::writeFile(path, S, &error));
    EXPECT_TRUE(error.startsWith("The stored bootstrap samples of model ")) << error.toStdString();
    EXPECT_TRUE(error.endsWith(" would not open again from the file; the file on disk was left as it was."))
        << error.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"p.qelp"});  // no temporary file left behind
  }
  Control_DataBase S = good;
  S.control_run_draws[0].rows[0] = 0;
  QString error;
  EXPECT_FALSE(ProjectFile::writeFile(path, S, &error));
  EXPECT_EQ(error.toStdString(), "The stored bootstrap samples of model 1 would not open again from the file; "
                                 "the file on disk was left as it was.");
}

struct Damage {
  const char* name;
  std::function<QByteArray()> file;
};

QByteArray withStore(const std::function<void(Control_DataBase&)>& change) {
  Control_DataBase S = storeWithDraws();
  change(S);
  return ProjectFile::encodeFile(S);
}

const Damage Damages[] = {
    {"a position 0", [] { return withStore([](Control_DataBase& S) { S.control_run_draws[0].rows[2] = 0; }); }},
    {"a position past its group's rows",
     [] { return withStore([](Control_DataBase& S) { S.control_run_draws[0].rows[GroupA] = GroupB + 1; }); }},
    {"a negative position", [] { return withStore([](Control_DataBase& S) { S.control_run_draws[0].rows[0] = -4; }); }},
    {"a group of no rows",
     [] {
       return withStore([](Control_DataBase& S) {
         S.control_run_draws[0].groupRows = {GroupA + GroupB, 0};
       });
     }},
    {"group rows that do not add up to the run's",
     [] {
       return withStore([](Control_DataBase& S) {
         SampleDraws& d = S.control_run_draws[0];
         d.groupRows = {GroupA, GroupB - 1};
         d.rows.resize(std::size_t(Samples * (GroupA + GroupB - 1)), 1);
       });
     }},
    {"more groups than the run's columns hold",
     [] {
       return withStore([](Control_DataBase& S) {
         SampleDraws& d = S.control_run_draws[0];
         d.groupRows = {GroupA, 1, GroupB - 1};
       });
     }},
    {"a sample count other than the run's",
     [] { return withStore([](Control_DataBase& S) { S.control_run_draws[0] = drawsOf(Samples - 1); }); }},
    {"draws beside the arrays they stand for",
     [] {
       return withStore([](Control_DataBase& S) {
         Value::F64 a;
         a.shape = {2};
         a.data = {1.0, 2.0};
         S.control_run_output2[0][std::size_t(StoredSampleForm::firstPlace(0) + 1)] = Value(a);
       });
     }},
    {"draws beside sizes no run has",
     [] {
       return withStore([](Control_DataBase& S) {
         S.control_run_output2_size[0][std::size_t(StoredSampleForm::firstPlace(0))] = shape({GroupA, 2});
       });
     }},
    {"draws of a model without outputs", [] { return withStore([](Control_DataBase& S) { S.control_run_draws[7] = drawsOf(); }); }},
    {"draws without the run's model",
     [] { return withStore([](Control_DataBase& S) { S.control_run_model.clear(); }); }},
    {"draws in a format-1 file",
     [] { return crafted::reformatted(ProjectFile::encodeFile(storeWithDraws()), ProjectFile::FormatVersion); }},
    {"draws in a format-2 file",
     [] { return crafted::reformatted(ProjectFile::encodeFile(storeWithDraws()), ProjectFile::RebuiltSamplesFormat); }},
    // Byte-level: the positions as another element type, a key renamed, the shape's row count.
    {"positions as doubles",
     [] { return patched(ProjectFile::encodeFile(storeWithDraws()), QByteArray::fromHex("d845"), QByteArray::fromHex("d856")); }},
    {"positions four bytes wide where the groups fit two",
     [] { return patched(ProjectFile::encodeFile(storeWithDraws()), QByteArray::fromHex("d845"), QByteArray::fromHex("d84e")); }},
    {"a key no draws have",
     [] { return patched(ProjectFile::encodeFile(storeWithDraws()), "samples", "samplez"); }},
    {"positions before their groups",
     [] { return patched(ProjectFile::encodeFile(storeWithDraws()), "group_rows", "group_rowz"); }},
    {"a shape of more rows than bytes",
     [] {
       // [[4, 8], ...] made [[4, 2^40], ...]: the bytes cannot hold it.
       return patched(ProjectFile::encodeFile(storeWithDraws()), QByteArray::fromHex("820408"),
                      QByteArray::fromHex("82041b0000010000000000"));
     }},
};

TEST(SampleDrawsFile, EveryDamagedFormIsDamage) {
  for (const Damage& d : Damages) {
    SCOPED_TRACE(d.name);
    const QByteArray file = d.file();
    ASSERT_FALSE(file.isEmpty());
    const ProjectFile::ReadResult read = ProjectFile::decodeFile(file);
    EXPECT_EQ(read.status, ProjectFile::ReadStatus::Damaged);
    EXPECT_TRUE(read.store.control_run_draws.isEmpty());
  }
}

}  // namespace
