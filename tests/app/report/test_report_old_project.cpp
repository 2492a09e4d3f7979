// A project file written before runs kept their own model (no run model in
// the store) still opens with its results, and its exports are the ones that
// version wrote, also after the model was edited without a run: such a file's
// runs are taken to have been run with the model it stores for them.
//
// With VELMORA_MAKE_OLD_PROJECT=1 the fixture is made anew from a real run;
// that is only sound with a build of the version before the run model.
#include "Golden.h"
#include "ExportFiles.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "ResultCsv.h"
#include "RunFixture.h"

#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

namespace {

const QString Folder = QStringLiteral(VELMORA_GOLDEN_DIR) + "/before_run_model";
const QString ProjectPath = Folder + "/study.qelp";

Rows studyData() {
  Rows d;
  for (int i = 0; i < 90; ++i) {
    const double a = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i);
    const double m = 0.7 * a + 0.5 * std::cos(1.3 * i);
    const double y = 0.4 * a + 0.4 * m + 0.4 * std::sin(2.9 * i);
    d.push_back({a + 0.2 * std::sin(5.1 * i), a + 0.2 * std::cos(3.7 * i), m + 0.2 * std::sin(4.3 * i),
                 m + 0.2 * std::cos(6.9 * i), y + 0.2 * std::sin(7.3 * i), y + 0.2 * std::cos(2.3 * i)});
  }
  return d;
}

// The files "Export Result" writes for the current model, by name.
std::vector<std::pair<QString, QString>> exports(const Model_DataBase& R, const Control_DataBase& S) {
  QTemporaryDir dir;
  const QString csv = dir.filePath("full.csv");
  std::vector<std::pair<QString, QString>> out;
  out.push_back({"full_result.csv", PRINTCSV(R, S, csv) ? readAll(csv) : QString()});
  out.push_back({"std.csv", scoreFileText(R, S, 0)});
  out.push_back({"unstd.csv", scoreFileText(R, S, 1)});
  out.push_back({"z_imp.csv", scoreFileText(R, S, 2)});
  return out;
}

void makeFixture() {
  RunBench bench(VELMORA_FUNC_DIR);
  Project p = makeProject({"a1", "a2", "m1", "m2", "y1", "y2"}, studyData());
  addComponent(p.R, "A", {"a1", "a2"});
  addComponent(p.R, "M", {"m1", "m2"});
  addComponent(p.R, "Y", {"y1", "y2"});
  addPath(p.R, 0, 1);
  addPath(p.R, 0, 2);
  addPath(p.R, 1, 2);
  p.R.Estimation_data[EstimationSlot::nbt] = 20;
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.failures.join(' ').toStdString();
  ASSERT_TRUE(QDir().mkpath(Folder));
  ASSERT_TRUE(ProjectFile::writeFile(ProjectPath, p.S));
  const OpenOutcome opened = openProject(ProjectPath, Model_DataBase());
  ASSERT_TRUE(opened.ok) << opened.message.toStdString();
  for (const auto& [name, text] : exports(opened.record, opened.store)) {
    QFile f(Folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }
}

TEST(ProjectBeforeRunModel, OpensWithItsResultsAndExportsAsBefore) {
  if (std::getenv("VELMORA_MAKE_OLD_PROJECT")) makeFixture();
  const OpenOutcome opened = openProject(ProjectPath, Model_DataBase());
  ASSERT_TRUE(opened.ok) << opened.message.toStdString();
  EXPECT_EQ(opened.store.control_run_state.value(opened.store.ReturnKey(0)), 1);
  for (const auto& [name, text] : exports(opened.record, opened.store)) {
    ASSERT_FALSE(text.isEmpty()) << name.toStdString();
    EXPECT_EQ(readAll(Folder + "/" + name).toStdString(), text.toStdString()) << name.toStdString();
  }

  // The file's model is the one it was run with: an edit without a run leaves the exports alone.
  Model_DataBase edited = opened.record;
  edited.Path_data.removeAt(1);
  edited.Construct_data[0][0] = Value("Renamed");
  edited.Estimation_data[EstimationSlot::nbt] = 500;
  for (const auto& [name, text] : exports(edited, opened.store))
    EXPECT_EQ(readAll(Folder + "/" + name).toStdString(), text.toStdString()) << name.toStdString();
}

}  // namespace
