// A chain head's draws through the real engine_basic: draws that the file
// holds together but that do not fit the frame of their run (its groups and
// their rows) open as damaged, and a replay whose samples, formed from the
// draws, would not fit into memory is refused before they are formed.
#include "DataMaker.h"
#include "EngineBuffers.h"
#include "MultilevelModel.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "RunFixture.h"
#include "RunInputs.h"
#include "RunModelCheck.h"
#include "RunSnapshot.h"
#include "StoredDraws.h"
#include "StoredSampleForm.h"
#include "TwoPairRows.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <functional>

namespace {

const QString EngineFolder = QStringLiteral(VELMORA_FUNC_DIR);

// A basic model in two groups of the last column with Model Comparison, its
// copy second in the chain; the head run, `atEndMark` told of the store as
// it stands when the run marks its end for the progress window.
Project headRun(RunBench& bench, const std::function<void(const Control_DataBase&)>& atEndMark = {}) {
  Project p = makeProject({"a", "b", "c", "d", "g"}, twoIndicatorPairs());
  addComponent(p.R, "F1", {"a", "b"});
  addComponent(p.R, "F2", {"c", "d"});
  addPath(p.R, 0, 1);
  setGroupColumn(p.R, 4);
  p.R.Estimation_data[EstimationSlot::nbt] = 10;
  p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  p.S.AddMdlDB(p.R, 0);
  addModelCopy(p, p.R);
  openModel(p, 0);
  if (atEndMark) bench.env.endMarked = [&](bool) { atEndMark(p.S); };
  EXPECT_EQ(bench.run(p, 0), RunOutcome::Stored) << bench.messages.join(' ').toStdString();
  bench.env.endMarked = nullptr;
  return p;
}

// The head's samples are formed again and kept as their draws before the run
// marks its end: the progress window is up for all of it, and the store the
// end mark sees already holds the draws in place of the seven arrays.
TEST(StoredDraws, TheHeadKeepsItsDrawsBeforeItsRunMarksItsEnd) {
  RunBench bench(EngineFolder);
  int marks = 0;
  bool keptAtTheMark = false, emptiedAtTheMark = false;
  const Project p = headRun(bench, [&](const Control_DataBase& S) {
    ++marks;
    keptAtTheMark = S.control_run_draws.contains(0);
    const Value& etc = S.control_run_output2.value(0);
    const int first = StoredSampleForm::firstPlace(AnalysisType::Basic);
    emptiedAtTheMark = etc.isList() && int(etc.size()) >= first + 7;
    for (int k = 0; emptiedAtTheMark && k < 7; ++k) emptiedAtTheMark = etc[first + k].size() == 0;
  });
  EXPECT_EQ(marks, 1);
  EXPECT_TRUE(keptAtTheMark);
  EXPECT_TRUE(emptiedAtTheMark);
  EXPECT_EQ(p.S.control_run_draws.at(0).samples, 10);
}

TEST(StoredDraws, DrawsThatDoNotFitTheFrameOfTheirRunOpenAsDamaged) {
  RunBench bench(EngineFolder);
  const Project p = headRun(bench);
  const int head = p.S.ReturnKey(0);
  ASSERT_TRUE(p.S.control_run_draws.contains(head));
  const SampleDraws& kept = p.S.control_run_draws.at(head);
  ASSERT_EQ(kept.groupRows.size(), 2u);
  const std::int64_t first = kept.groupRows[0], second = kept.groupRows[1];

  struct Case {
    const char* name;
    std::function<void(SampleDraws&)> change;  // none: the sound file
  };
  const Case cases[] = {
      {"as the run kept them", {}},
      {"a row moved from one group to the other",
       [&](SampleDraws& d) {
         d.groupRows = {first + 1, second - 1};
         std::fill(d.rows.begin(), d.rows.end(), 1);
       }},
      {"one group of all the rows",
       [&](SampleDraws& d) {
         d.groupRows = {first + second};
         std::fill(d.rows.begin(), d.rows.end(), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Control_DataBase S = p.S;
    if (c.change) c.change(S.control_run_draws[head]);
    const QString path = bench.dir.filePath("draws.qelp");
    ASSERT_TRUE(ProjectFile::writeFile(path, S));
    // The file holds together: only the frame tells.
    ASSERT_EQ(ProjectFile::readFile(path).status, ProjectFile::ReadStatus::Ok);
    const OpenOutcome opened = openProject(path, Model_DataBase(), &runModelFitsOutputs);
    EXPECT_EQ(opened.ok, !c.change) << opened.message.toStdString();
    if (c.change) EXPECT_EQ(opened.message, damagedFileMessage());
  }
}

TEST(StoredDraws, AReplayThatWouldNotFitIsRefusedBeforeItsSamplesAreFormed) {
  RunBench bench(EngineFolder);
  Project p = headRun(bench);
  ASSERT_TRUE(p.S.control_run_draws.contains(p.S.ReturnKey(0)));
  const Value before = p.S.control_run_output1.value(p.S.ReturnKey(1));
  openModel(p, 1);
  bench.env.storeMemoryBytes = 1;
  EXPECT_EQ(bench.run(p, 1), RunOutcome::Refused);
  ASSERT_EQ(bench.messages.size(), 1);
  EXPECT_TRUE(bench.messages[0].contains("shares with its chain")) << bench.messages[0].toStdString();
  EXPECT_TRUE(bench.messages[0].contains("formed from their draws for this run alone"));
  EXPECT_EQ(p.S.control_run_output1.value(p.S.ReturnKey(1)), before);
  // With the memory for it, the same run replays the head's samples.
  bench.env.storeMemoryBytes = 0;
  bench.messages.clear();
  EXPECT_EQ(bench.run(p, 1), RunOutcome::Stored) << bench.messages.join(' ').toStdString();
  EXPECT_EQ(p.S.control_post_ana_flag.at(p.S.ReturnKey(1))[0].toInt(), 1);  // a member of the head's chain
}

// The head run again without Model Comparison hands its draws to the next
// model of its chain, which ran on them without storing any: the project
// opens with them, and the third model, run again, replays them into the
// outputs it had.
TEST(StoredDraws, DrawsHandedOverByTheHeadOpenAndReplay) {
  RunBench bench(EngineFolder);
  Project p = headRun(bench);
  addModelCopy(p, p.R);
  for (int m : {1, 2}) {
    openModel(p, m);
    ASSERT_EQ(bench.run(p, m), RunOutcome::Stored) << bench.messages.join(' ').toStdString();
  }
  const int head = p.S.ReturnKey(0), next = p.S.ReturnKey(1), third = p.S.ReturnKey(2);
  const SampleDraws draws = p.S.control_run_draws.at(head);
  const Value before = p.S.control_run_output1.at(third);
  openModel(p, 0);
  p.R.Estimation_data[EstimationSlot::ModelComparison] = 0;
  ASSERT_EQ(bench.run(p, 0), RunOutcome::Stored) << bench.messages.join(' ').toStdString();
  EXPECT_FALSE(p.S.control_run_draws.contains(head));
  ASSERT_TRUE(p.S.control_run_draws.contains(next));
  EXPECT_EQ(p.S.control_run_draws.at(next), draws);

  const QString path = bench.dir.filePath("handed.qelp");
  // Sizes that stored nothing say no sample count: the run's bootstrap count does.
  Control_DataBase fewer = p.S;
  SampleDraws& cut = fewer.control_run_draws[next];
  cut.samples -= 1;
  cut.rows.resize(std::size_t(cut.samples * cut.sampleRows()));
  ASSERT_TRUE(ProjectFile::writeFile(path, fewer));
  EXPECT_EQ(openProject(path, Model_DataBase(), &runModelFitsOutputs).message, damagedFileMessage());
  ASSERT_TRUE(ProjectFile::writeFile(path, p.S));
  const OpenOutcome opened = openProject(path, Model_DataBase(), &runModelFitsOutputs);
  ASSERT_TRUE(opened.ok) << opened.message.toStdString();
  p.S = opened.store;
  openModel(p, 2);
  ASSERT_EQ(bench.run(p, 2), RunOutcome::Stored) << bench.messages.join(' ').toStdString();
  EXPECT_EQ(p.S.control_run_output1.at(third), before);
}

// A multilevel head of five indicators in two groups (its pages have J
// columns, which the groups' count does not divide) with its samples whole,
// as a file of the first format holds them: the open keeps them as their
// draws again, and the first save writes a file that opens with them.
TEST(StoredDraws, AnEarlierMultilevelFileKeepsItsDrawsAndItsSaveOpensAgain) {
  RunBench bench(EngineFolder);
  Project p = multilevelProject();
  p.R = multilevelModel(p, 10, true, {"x2", "x4"});
  p.S.AddMdlDB(p.R, 0);
  openModel(p, 0);
  ASSERT_EQ(bench.run(p, 0), RunOutcome::Stored) << bench.messages.join(' ').toStdString();
  const int head = p.S.ReturnKey(0);
  ASSERT_TRUE(p.S.control_run_draws.contains(head));
  const SampleDraws draws = p.S.control_run_draws.at(head);

  // The seven arrays formed again from the draws, in the places and shapes the run stored them.
  Control_DataBase whole = p.S;
  whole.control_run_draws.clear();
  Model_DataBase run = asRun(p.R, p.S, head);
  rebuildDataView(run, p.S);
  DataMaker(run);
  const RunInputs in = buildRunInputs(run);
  const int first = StoredSampleForm::firstPlace(AnalysisType::Multilevel);
  Value& etc = whole.control_run_output2[head];
  // An earlier file's head stored its samples whole: its sizes are the whole
  // arrays', not the one-element places of a head that keeps its draws alone.
  Value& sizes = whole.control_run_output2_size[head];
  const OutputLayout wholeLayout =
      storedLayout(AnalysisType::Multilevel, outputLayout(AnalysisType::Multilevel, in.counts, true));
  for (int place = first; place < first + 7; ++place) {
    const BufferShape& s = wholeLayout.shapes[2][std::size_t(place)];
    Value dims = Value::list();
    for (int d = 0; d < s.dims; ++d) dims.append(Value(s.size[std::size_t(d)]));
    sizes[std::size_t(place)] = std::move(dims);
  }
  for (const std::array<int, 5>& places : {std::array<int, 5>{first, first + 1, first + 2, first + 3, first + 4},
                                           std::array<int, 5>{first + 5, first + 6, first, first, first}}) {
    SharedBootstrap formed;
    ASSERT_TRUE(formReplayArrays(draws, in, AnalysisType::Multilevel, places, formed));
    for (std::size_t k = 0; k < places.size(); ++k) {
      const int place = places[k];
      std::vector<std::int64_t> shape;
      for (const Value& d : sizes[std::size_t(place)].asList()) shape.push_back(d.toInt64());
      const std::vector<double>& data = formed.arrays[k].data;
      if (place == first + 3 || place == first + 4) {
        Value::F32 counts;
        counts.shape = shape;
        counts.data.assign(data.begin(), data.end());
        etc[std::size_t(place)] = Value(std::move(counts));
      } else {
        Value::F64 cube;
        cube.shape = shape;
        cube.data = data;
        etc[std::size_t(place)] = Value(std::move(cube));
      }
    }
  }
  const QString earlier = bench.dir.filePath("earlier.qelp");
  QFile f(earlier);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const QByteArray payload = ProjectFile::encodePayload(whole);
  f.write(ProjectFile::headerBytes(quint64(payload.size()), QCryptographicHash::hash(payload, QCryptographicHash::Sha256),
                                   ProjectFile::FormatVersion) +
          payload);
  f.close();

  OpenOutcome opened = openProject(earlier, Model_DataBase(), &runModelFitsOutputs);
  ASSERT_TRUE(opened.ok) << opened.message.toStdString();
  keepOpenedSamplesAsDraws(opened.store);
  ASSERT_TRUE(opened.store.control_run_draws.contains(head));
  EXPECT_EQ(opened.store.control_run_draws.at(head), draws);
  opened.record.model_name_dir = bench.dir.filePath("saved.qelp");
  QString error;
  ASSERT_TRUE(saveProject(opened.record, opened.store, &error)) << error.toStdString();
  const OpenOutcome again = openProject(opened.record.model_name_dir, Model_DataBase(), &runModelFitsOutputs);
  ASSERT_TRUE(again.ok) << again.message.toStdString();
  EXPECT_EQ(again.store.control_run_draws.at(head), draws);
}

}  // namespace
