// The smaller written form of stored bootstrap samples: a divided copy is
// written as one factor per column and rebuilt bit for bit when read; what
// cannot be rebuilt exactly stays whole, and a broken rule is damage.

#include "CraftedProjectFiles.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "StoredSampleForm.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

constexpr int Rows = 50, Columns = 6, Samples = 40;  // columns: 2 groups of 3 indicators

enum class Relation { Divided, Multiplied, Unrelated, FarOff };

struct Case {
  const char* name;
  int type;  // 1: 2nd order, whose samples start one place later
  Relation relation;
  std::size_t rules;
};

Value::F64 cube(double seed) {
  Value::F64 a;
  a.shape = {Rows, Columns, Samples};
  a.data.resize(std::size_t(Rows) * Columns * Samples);
  for (std::size_t i = 0; i < a.data.size(); ++i) a.data[i] = std::sin(seed * double(i) + 0.3) * 1.7;
  a.data[3] = 0.0;
  a.data[4] = -0.0;
  a.data[5] = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 2 * Rows; i < 3 * Rows; ++i) a.data[i] = 0;  // a column without a usable cell
  return a;
}

// The copy beside z-scores `z` as the engines make it: each column divided by
// (or multiplied with) the root of its group's row count.
Value::F64 scaled(const Value::F64& z, Relation r) {
  Value::F64 out = z;
  for (std::size_t k = 0; k < std::size_t(Columns) * Samples; ++k) {
    const double root = std::sqrt(double(20 + (k % Columns) / 3 * 30 + k / Columns % 7));
    for (std::size_t i = 0; i < std::size_t(Rows); ++i) {
      double& x = out.data[k * Rows + i];
      if (r == Relation::Divided) x = z.data[k * Rows + i] / root;
      if (r == Relation::Multiplied) x = z.data[k * Rows + i] * root;
      if (r == Relation::Unrelated) x = z.data[k * Rows + i] / root + (i == 7 ? 1e-3 : 0);
      if (r == Relation::FarOff) x = z.data[k * Rows + i] / 1000;  // no root of a row count
    }
  }
  return out;
}

// A store of one run model whose etc list has every stored-sample place.
Control_DataBase storeOf(const Case& c) {
  Control_DataBase S;
  S.control_name[0] = "proj";
  S.control_analysis_flag[0] = c.type;
  const int first = StoredSampleForm::firstPlace(c.type);
  Value etc = Value::list();
  for (int e = 0; e < first + 7; ++e) {
    Value::F32 small;
    small.shape = {2};
    small.data = {float(e), 0.5f};
    etc.append(Value(small));
  }
  const Value::F64 z = cube(0.37), oobZ = cube(0.11);
  // Multilevel keeps the z-scores first and the scaled copy after them.
  const bool zFirst = c.relation == Relation::Multiplied;
  etc[std::size_t(first)] = zFirst ? Value(z) : Value(scaled(z, c.relation));
  etc[std::size_t(first + 5)] = zFirst ? Value(scaled(z, c.relation)) : Value(z);
  etc[std::size_t(first + 2)] = zFirst ? Value(oobZ) : Value(scaled(oobZ, c.relation));
  etc[std::size_t(first + 6)] = zFirst ? Value(scaled(oobZ, c.relation)) : Value(oobZ);
  etc[std::size_t(first + 1)] = Value(cube(0.5));
  S.control_run_output2[0] = etc;
  return S;
}

bool sameBits(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  if (a.kind() != Value::Kind::Float64Array) return a == b;
  const Value::F64 &x = a.asF64(), &y = b.asF64();
  return x.shape == y.shape && x.data.size() == y.data.size() &&
         std::memcmp(x.data.data(), y.data.data(), x.data.size() * sizeof(double)) == 0;
}

quint32 headerVersion(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray head = f.read(20);
  return head.size() == 20 ? qFromBigEndian<quint32>(head.constData() + 16) : 0;
}

const Case Cases[] = {
    {"basic, divided copies", 0, Relation::Divided, 2},
    {"2nd order, divided copies one place later", 1, Relation::Divided, 2},
    {"multilevel, scaled z-scores after plain ones", 4, Relation::Multiplied, 2},
    {"a copy off by one cell stays whole", 0, Relation::Unrelated, 0},
    // The writer's rule would rebuild it, but the reader takes no such factor.
    {"a copy the reader would not take back as a rule stays whole", 0, Relation::FarOff, 0},
};

TEST(StoredSampleForm, CopiesAreWrittenAsRulesAndReadBackBitForBit) {
  QTemporaryDir dir;
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    const Control_DataBase S = storeOf(c);
    EXPECT_EQ(StoredSampleForm::rebuildRules(S.control_run_output2.at(0), c.type).size(), c.rules);

    const QString path = dir.filePath("p.qelp");
    ASSERT_TRUE(ProjectFile::writeFile(path, S));
    EXPECT_EQ(headerVersion(path), quint32(ProjectFile::formatWritten(int(c.rules))));
    const double cubeBytes = double(Rows) * Columns * Samples * sizeof(double);
    const double whole = double(ProjectFile::payloadBytes(S));
    EXPECT_LT(double(QFile(path).size()), whole - double(c.rules) * cubeBytes * 0.95 + 200);

    const ProjectFile::ReadResult read = ProjectFile::readFile(path);
    ASSERT_EQ(read.status, ProjectFile::ReadStatus::Ok);
    const Value& before = S.control_run_output2.at(0);
    const Value& after = read.store.control_run_output2.at(0);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t e = 0; e < before.size(); ++e) EXPECT_TRUE(sameBits(before[e], after[e])) << "place " << e;
  }
}

// A save's count of bytes reaches the payload's whole size though the rules
// leave bytes out, so that its progress bar reaches its end; a read's count
// reaches the file's size.
TEST(StoredSampleForm, TheCountsOfASaveAndAReadReachTheirEnds) {
  QTemporaryDir dir;
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    const Control_DataBase S = storeOf(c);
    const QString path = dir.filePath("p.qelp");
    std::atomic<quint64> written{0}, read{0};
    ASSERT_TRUE(ProjectFile::writeFile(path, S, nullptr, &written));
    EXPECT_EQ(written.load(), ProjectFile::payloadBytes(S));
    ASSERT_EQ(ProjectFile::readFile(path, -1, &read).status, ProjectFile::ReadStatus::Ok);
    EXPECT_EQ(read.load(), quint64(QFile(path).size()));
  }
}

// A rule that does not fit the list it stands in is damage, never a crash.
TEST(StoredSampleForm, ABrokenRuleIsDamage) {
  QTemporaryDir dir;
  const Case basic = Cases[0];
  const int first = StoredSampleForm::firstPlace(basic.type);
  Value::F64 fewFactors;
  fewFactors.shape = {3};
  fewFactors.data = {1, 2, 3};
  const Value broken[] = {
      Value::map({{"rebuilt_from", first + 5}, {"multiply", 0}, {"by", Value(fewFactors)}}),
      Value::map({{"rebuilt_from", 999}, {"multiply", 0}, {"by", Value(fewFactors)}}),
      Value::map({{"rebuilt_from", first + 2}, {"multiply", 0}, {"by", Value(fewFactors)}}),  // a rule itself
      Value::map({{"rebuilt_from", first + 5}, {"multiply", 7}, {"by", Value(fewFactors)}}),
      Value::map({{"rebuilt_from", "x"}, {"multiply", 0}, {"by", 1}}),
  };
  for (const Value& rule : broken) {
    Control_DataBase S = storeOf(basic);
    // The first pair still takes its rule, so the file is of the smaller form;
    // the second place holds the broken one as it is.
    S.control_run_output2[0][std::size_t(first + 2)] = rule;
    S.control_run_output2[0][std::size_t(first + 6)] = Value::list();
    const QString path = dir.filePath("broken.qelp");
    ASSERT_TRUE(ProjectFile::writeFile(path, S));
    ASSERT_EQ(headerVersion(path), quint32(ProjectFile::formatWritten(1)));
    EXPECT_EQ(ProjectFile::readFile(path).status, ProjectFile::ReadStatus::Damaged) << rule.debugText().toStdString();
  }
}

// The crafted rules of the corpus, each wrong in one way: damage, never a
// crash (a missing key once grew the map under the reader's references),
// never an array rebuilt where no rule belongs or from a factor no run makes.
TEST(StoredSampleForm, CraftedRulesAreDamage) {
  const Case basic = Cases[0];
  const int first = StoredSampleForm::firstPlace(basic.type);
  for (const crafted::RuleCase& c : crafted::brokenRules(first, Columns * Samples, std::sqrt(30.0))) {
    SCOPED_TRACE(c.name);
    Control_DataBase S = storeOf(basic);
    // The first pair still takes its rule from the writer, so the file is of the smaller form.
    S.control_run_output2[0][std::size_t(c.place)] = c.rule;
    const QByteArray file = ProjectFile::encodeFile(S);
    ASSERT_EQ(qFromBigEndian<quint32>(file.constData() + 16), quint32(ProjectFile::formatWritten(1)));
    EXPECT_EQ(ProjectFile::decodeFile(file).status, ProjectFile::ReadStatus::Damaged);
  }
}

// The window's Open takes the same reader: the file is named damaged.
TEST(StoredSampleForm, ARuleWithoutItsFactorsOpensAsDamaged) {
  QTemporaryDir dir;
  const Case basic = Cases[0];
  const int first = StoredSampleForm::firstPlace(basic.type);
  Control_DataBase S = storeOf(basic);
  S.control_run_output2[0][std::size_t(first + 2)] = crafted::brokenRules(first, Columns * Samples, 5.0)[0].rule;
  const QString path = dir.filePath("p.qelp");
  ASSERT_TRUE(ProjectFile::writeFile(path, S));
  EXPECT_EQ(openProject(path, Model_DataBase()).message, damagedFileMessage());
}

// Rules belong to the second format alone: under a first-format header the
// same payload is damaged, where it once opened with the rules left as maps.
TEST(StoredSampleForm, RulesUnderTheFirstFormatAreDamage) {
  const QByteArray file = ProjectFile::encodeFile(storeOf(Cases[0]));
  ASSERT_EQ(ProjectFile::decodeFile(file).status, ProjectFile::ReadStatus::Ok);
  EXPECT_EQ(ProjectFile::decodeFile(crafted::reformatted(file, quint32(ProjectFile::FormatVersion))).status,
            ProjectFile::ReadStatus::Damaged);
}

// A fuzzer's mutations that keep each rule a well-formed map: whatever opens
// has an array of the run's shape at every place, none a rule left as a map
// or an array rebuilt where another shape belongs.
TEST(StoredSampleForm, MutatedRulesOpenWithTheirShapesOrAreDamage) {
  const Case basic = Cases[0];
  const Control_DataBase sound = storeOf(basic);
  const Value& list = sound.control_run_output2.at(0);
  const auto rules = StoredSampleForm::rebuildRules(list, basic.type);
  ASSERT_EQ(rules.size(), std::size_t(2));
  std::mt19937 random(20261217);
  int damaged = 0, opened = 0;
  for (int round = 0; round < 200; ++round) {
    Control_DataBase S = sound;
    Value& etc = S.control_run_output2[0];
    for (const auto& [place, rule] : rules) etc[std::size_t(place)] = rule;
    const auto& [place, rule] = rules[random() % rules.size()];
    // Now and then the rule moves to another place of the list.
    const std::size_t at = random() % 4 == 0 ? random() % etc.size() : std::size_t(place);
    etc[std::size_t(place)] = list[std::size_t(place)];
    etc[at] = crafted::mutatedRule(rule, etc.size(), random);
    const QByteArray file = crafted::reformatted(ProjectFile::encodeFile(S), quint32(ProjectFile::RebuiltSamplesFormat));
    const ProjectFile::ReadResult read = ProjectFile::decodeFile(file);
    ASSERT_TRUE(read.status == ProjectFile::ReadStatus::Ok || read.status == ProjectFile::ReadStatus::Damaged)
        << etc[at].debugText().toStdString();
    if (read.status != ProjectFile::ReadStatus::Ok) {
      ++damaged;
      continue;
    }
    ++opened;
    const Value& after = read.store.control_run_output2.at(0);
    ASSERT_EQ(after.size(), list.size());
    for (std::size_t e = 0; e < list.size(); ++e) {
      ASSERT_EQ(after[e].kind(), list[e].kind()) << "place " << e << ": " << etc[at].debugText().toStdString();
      if (list[e].kind() == Value::Kind::Float64Array) EXPECT_EQ(after[e].asF64().shape, list[e].asF64().shape);
    }
  }
  EXPECT_GT(damaged, 0);
  EXPECT_GT(opened, 0);
}

}  // namespace
