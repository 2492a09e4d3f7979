// Main's side of every engine call, through stand-in libraries that check
// each argument's size and fill every buffer with known values.
#include "DataMaker.h"
#include "EngineBuffers.h"
#include "OutputStore.h"
#include "RunFixture.h"
#include "RunFolder.h"
#include "RunInputs.h"
#include "SharedChains.h"
#include "StoredSampleForm.h"
#include "fake_engine.h"
#include "../import/cgroup_fixture.h"
#include "../import/limited_memory_child.h"
#include "SizeText.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <functional>
#include <cmath>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString FakeFolder = QStringLiteral(VELMORA_FAKE_FUNC_DIR);

Rows sampleData() {
  Rows d;
  for (int i = 0; i < 12; ++i)
    d.push_back({1.0 + i, 2.0 + (i * 7) % 5, 3.0 + (i * 3) % 4, 4.0 + (i * 5) % 6, double(1 + i % 2)});
  return d;
}

Project modelOfType(int type) {
  Project p = makeProject({"a", "b", "c", "d", "g"}, sampleData());
  Model_DataBase& R = p.R;
  R.model_analysis_flag = type;
  R.Estimation_data[EstimationSlot::nbt] = 10;
  addComponent(R, "F1", {"a", "b"});
  addComponent(R, "F2", {"b", "c"}, 0);
  addComponent(R, "F 3", {"d"}, 1, 1.0);
  addPath(R, 0, 2);
  addPath(R, 1, 2, 0.5);
  if (type != AnalysisType::Interaction) setGroupColumn(R, 4);
  switch (type) {
    case AnalysisType::SecondOrder:
      addHigher(R, "high1", {"F1", "F2"}, 0);
      addPath(R, 0, 1, 99, PathType::HigherToComponent);
      addPath(R, 0, 2, 99, PathType::HigherToComponent);
      break;
    case AnalysisType::Interaction:
      addInteraction(R, {0, 1});
      addPath(R, 0, 2, 99, PathType::InteractionToComponent);
      R.run_input_add1_reg[2] = 1;
      break;
    case AnalysisType::Regularized:
      R.run_input_add2[4] = 2;
      R.run_input_add2[0] = Value::numbers({0, 0.5, 1});
      R.run_input_add2[3] = 3;  // groups of six rows: 2K for K = 3
      break;
    case AnalysisType::Ravod:
      addFactor(R, "fac1", {"c", "d"});
      addPath(R, 0, 0, 99, PathType::ComponentToFactor);
      break;
    default: break;
  }
  return p;
}

struct FakeCall {
  QStringList problems;
  std::vector<QString> shapes[3];
  int mode = -1;
  QString nz, nr, nmdl;
  long long N = 0, C = 0;
};

FakeCall readFakeCall(const QString& path) {
  FakeCall f;
  for (const QString& line : readAll(path).split('\n')) {
    if (line.startsWith("problem ")) f.problems << line.mid(8);
    if (line.startsWith("mode ")) f.mode = line.mid(5).toInt();
    if (line.startsWith("nz ")) f.nz = line.mid(3);
    if (line.startsWith("nr ")) f.nr = line.mid(3);
    if (line.startsWith("nmdl ")) f.nmdl = line.mid(5);
    if (line.startsWith("N ")) f.N = line.mid(2).toLongLong();
    if (line.startsWith("C ")) f.C = line.mid(2).toLongLong();
    if (line.startsWith("shape ")) {
      const QStringList w = line.split(' ');
      f.shapes[w[1].toInt()].push_back(w.mid(3).join(' '));
    }
  }
  return f;
}

QString shapeText(const Value& shape) {
  QStringList parts;
  for (double x : shape.toNumbers()) parts << QString::number(qint64(x));
  return parts.join(' ');
}

// Every stored value against what the stand-in wrote at that buffer position.
void expectStoredPattern(const Control_DataBase& S, int key, int type, bool samplesKept) {
  const Value* lists[3] = {&S.control_run_output0.at(key), &S.control_run_output1.at(key),
                           &S.control_run_output2.at(key)};
  const Value* sizes[3] = {&S.control_run_output0_size.at(key), &S.control_run_output1_size.at(key),
                           &S.control_run_output2_size.at(key)};
  const int firstSample = type == AnalysisType::SecondOrder ? 10 : 9;
  for (int l = 0; l < 3; ++l)
    for (std::size_t e = (l == 0 ? 1 : 0); e < lists[l]->size(); ++e) {
      const std::vector<double> shape = (*sizes[l])[e].toNumbers();
      const Value& v = (*lists[l])[e];
      const std::int64_t a = std::int64_t(shape[0]), b = shape.size() > 1 ? std::int64_t(shape[1]) : 1;
      SCOPED_TRACE(testing::Message() << "list " << l << " element " << e);
      if (l == 2) {
        const bool place = int(e) >= firstSample && int(e) <= firstSample + 6;
        if (place && !samplesKept) {
          EXPECT_TRUE(v.isArray() && v.isEmpty());
          continue;
        }
        if (e == 0) continue;  // the series that carries the samples
        if (shape.size() == 3) {
          ASSERT_EQ(v.kind(), Value::Kind::Float64Array);
          EXPECT_EQ(v.asF64().data[5], fake_value(2, int(e), 5));
        } else {
          ASSERT_EQ(v.kind(), Value::Kind::Float32Array);
          const std::size_t last = v.asF32().data.size() - 1;
          EXPECT_EQ(v.asF32().data[last], float(fake_value(2, int(e), std::int64_t(last))));
        }
        continue;
      }
      if (shape.size() == 1) {
        EXPECT_EQ(v[int(a) - 1].toDouble(), fake_value(l, int(e), a - 1));
        continue;
      }
      if (shape.size() == 3) {
        const std::int64_t d = std::int64_t(shape[2]);
        // Slice d-1, row a-1, column b-1.
        EXPECT_DOUBLE_EQ(v[int(d) - 1][int(a) - 1][int(b) - 1].toDouble(),
                         roundDecimals(fake_value(l, int(e), (b - 1) * a + a - 1 + (d - 1) * a * b), 7));
        continue;
      }
      ASSERT_EQ(std::int64_t(v.size()), a);
      if (a == 0) continue;
      const std::int64_t r = a - 1, c = b - 1;
      const double delivered = fake_value(l, int(e), c * a + r);
      const bool scores = l == 0 && (e == 16 || e == 17);
      // The multilevel between-group tables arrive as deviations: labels as delivered, values rounded.
      const bool between = l == 1 && (e == 14 || e == 15);
      const double expected = scores || (between && c < 3) ? delivered : roundDecimals(delivered, 7);
      EXPECT_DOUBLE_EQ(v[int(r)][int(c)].toDouble(), expected);
      EXPECT_DOUBLE_EQ(v[0][0].toDouble(), between || scores ? fake_value(l, int(e), 0)
                                                             : roundDecimals(fake_value(l, int(e), 0), 7));
    }
}

class EveryType : public testing::TestWithParam<int> {};

TEST_P(EveryType, BuffersMatchTheInterfaceShapesAndStoreAsTables) {
  const int type = GetParam();
  for (const bool comparison : {false, true}) {
    SCOPED_TRACE(comparison ? "Model Comparison on" : "Model Comparison off");
    RunBench bench(FakeFolder);
    Project p = modelOfType(type);
    p.R.Estimation_data[EstimationSlot::ModelComparison] = comparison ? 1 : 0;
    ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.errors.join(' ').toStdString();
    FakeCall call = readFakeCall(bench.timer("fake_call.txt"));
    EXPECT_TRUE(call.problems.isEmpty()) << call.problems.join(", ").toStdString();
    // A head keeps its draws alone; the outside engine stores its arrays whole.
    const bool whole = type == AnalysisType::Ravod;
    EXPECT_EQ(call.mode, comparison ? (whole ? 1 : velmora::api::store_draws_mode) : 0);
    EXPECT_EQ(p.S.control_run_draws.contains(0), comparison && !whole);
    const Value* sizes[3] = {&p.S.control_run_output0_size.at(0), &p.S.control_run_output1_size.at(0),
                             &p.S.control_run_output2_size.at(0)};
    // The engine's draws never enter the stored Etc list.
    const int draws = StoredSampleForm::drawsPlace(p.S.control_analysis_flag.at(0));
    ASSERT_EQ(int(call.shapes[2].size()), draws + 1);
    call.shapes[2].erase(call.shapes[2].begin() + draws);
    for (int l = 0; l < 3; ++l) {
      ASSERT_EQ(call.shapes[l].size(), sizes[l]->size()) << "list " << l;
      for (std::size_t e = 0; e < call.shapes[l].size(); ++e)
        EXPECT_EQ(call.shapes[l][e], shapeText((*sizes[l])[e])) << "list " << l << " element " << e;
    }
    expectStoredPattern(p.S, 0, type, comparison && whole);
    EXPECT_EQ(p.S.control_run_output0.at(0)[0][0].toInt(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Run, EveryType, testing::Values(0, 1, 2, 3, 4, 5, 6));

TEST(FakeRun, ListwiseDeletionSizesTheRowShapedOutputsByTheKeptRows) {
  RunBench bench(FakeFolder);
  Project p = modelOfType(AnalysisType::Basic);
  p.R.Estimation_data[EstimationSlot::moption] = 1;
  p.R.model_file_lower_data_all.set(3, 0, -9999);
  p.R.model_file_lower_data_all.set(7, 2, -9999);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored);
  const FakeCall call = readFakeCall(bench.timer("fake_call.txt"));
  EXPECT_TRUE(call.problems.isEmpty()) << call.problems.join(", ").toStdString();
  EXPECT_EQ(call.N, 10);
  EXPECT_EQ(shapeText(p.S.control_run_output0_size.at(0)[15]), "10 4");
  EXPECT_EQ(shapeText(p.S.control_run_output0_size.at(0)[16]), "10 3");
  EXPECT_EQ(p.S.control_result_add["rows_kept"].at(Value(0)).toNumbers(),
            (std::vector<double>{0, 1, 2, 4, 5, 6, 8, 9, 10, 11}));
}

// An ordinal indicator turns mean substitution into listwise deletion in the
// engine, so Main sizes and labels the row-shaped outputs by the kept rows.
TEST(FakeRun, OrdinalSecondOrderModelWithMeanSubstitutionKeepsTheCompleteRows) {
  RunBench bench(FakeFolder);
  Project p = modelOfType(AnalysisType::SecondOrder);
  p.R.Indicator_data[QString("a")][0][2] = 2;
  p.R.Estimation_data[EstimationSlot::moption] = 2;
  p.R.model_file_lower_data_all.set(5, 1, -9999);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored) << bench.errors.join(' ').toStdString();
  const FakeCall call = readFakeCall(bench.timer("fake_call.txt"));
  EXPECT_TRUE(call.problems.isEmpty()) << call.problems.join(", ").toStdString();
  EXPECT_EQ(call.N, 11);
  EXPECT_EQ(shapeText(p.S.control_run_output0_size.at(0)[15]), "11 4");
  EXPECT_EQ(p.S.control_result_add["rows_kept"].at(Value(0)).toNumbers(),
            (std::vector<double>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
}

TEST(FakeRun, NamesAndSideFiles) {
  RunBench bench(FakeFolder);
  Project p = modelOfType(AnalysisType::Interaction);
  p.R.Estimation_data[EstimationSlot::ModelName] = "my model";
  ASSERT_EQ(bench.run(p), RunOutcome::Stored);
  const FakeCall call = readFakeCall(bench.timer("fake_call.txt"));
  EXPECT_EQ(call.nmdl, "my model");
  EXPECT_EQ(call.nz, "a b c d ");
  EXPECT_EQ(call.nr, "F1 F2 F_3 F1_x_F2 ");
  EXPECT_EQ(readAll(bench.timer("Interrupt.txt")), "1");
  EXPECT_TRUE(QFile::exists(bench.timer("Result_ini.txt")));
  EXPECT_TRUE(QFile::exists(bench.timer("Timer.txt")));
  EXPECT_EQ(p.R.model_init_name, "my model");
  EXPECT_EQ(p.R.model_run_output_var, (std::vector<double>{1}));
  EXPECT_EQ(p.R.menu_state, 2);
  EXPECT_EQ(p.S.control_run_state.at(0), 1);
  EXPECT_EQ(activityCodes(bench.log()), (QStringList{"500", "-501", "501", "-502", "502", "-503"}));
}

TEST(FakeRun, StopDropsTheResultsAndKeepsThePreviousOnes) {
  RunBench bench(FakeFolder);
  Project p = modelOfType(AnalysisType::Basic);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored);
  const Value before = p.S.control_run_output1.at(0);
  p.R.Estimation_data[EstimationSlot::ModelName] = "stop";  // the stand-in plays the Stop button
  p.R.Path_data.asList().pop_back();
  QFile::remove(bench.log());
  EXPECT_EQ(bench.run(p), RunOutcome::Stopped);
  EXPECT_EQ(p.S.control_run_output1.at(0), before);
  EXPECT_EQ(bench.messages,
            QStringList{"The run was stopped after 7 of 100 bootstrap samples; its results were dropped."});
  EXPECT_EQ(activityCodes(bench.log()), (QStringList{"500", "-501", "501", "-502"}));
}

// The stop's news counts the samples only from the engine's own stopped
// text: a text of the run still going, half written or of a cross-validation
// gives none.
TEST(FakeRun, TheStoppedNewsCountsTheSamplesTheEngineFinished) {
  const QString observed = "Elapsed time for original sample:   0 minute(s) 0.01 second(s) \n";
  const QString stopped = "Stopped by the user: no more bootstrap samples were drawn. \n";
  const QString plain = RunStoppedMessage;
  struct Case {
    QString text, message;
  };
  for (const Case& c : std::vector<Case>{
           {observed + "Bootstrap sample #: (20356/65535)\nTotal \n" + stopped,
            "The run was stopped after 20356 of 65535 bootstrap samples; its results were dropped."},
           {observed + "Bootstrap sample #: (    0/  500)\nTotal \n" + stopped,
            "The run was stopped after 0 of 500 bootstrap samples; its results were dropped."},
           {observed + "Bootstrap sample #: (16797/65535)\nTotal \n", plain},
           {observed + "Bootstrap sample #: (16797/65535)\nTotal \nStopped by the us", plain},
           {"Cross-validation: 5 of 100 fits done (grid points x folds); estimated remaining time: 1 minute(s) \n", plain},
           {observed, plain},
           {"", plain}}) {
    EXPECT_EQ(runStoppedMessage(c.text), c.message) << c.text.toStdString();
    EXPECT_TRUE(isRunStoppedMessage(c.message));
  }
  for (const QString& other : {CallFailureMessage, RunOutOfMemoryMessage, QString("The run was stopped after all.")})
    EXPECT_FALSE(isRunStoppedMessage(other)) << other.toStdString();
}

// The run folder under timer/ that holds the file `name`, once one does.
QString folderHolding(const QString& workFolder, const QString& name, const QString& content) {
  for (;;) {
    for (const QString& run : QDir(workFolder + "/timer").entryList({"run-*"}, QDir::Dirs)) {
      const QString folder = workFolder + "/timer/" + run;
      if (readAll(folder + "/" + name) == content) return folder;
    }
    std::this_thread::yield();
  }
}

void touch(const QString& path, const QByteArray& content) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(content);
}

// Two runs side by side in one working folder, as two Main processes would
// make them: each has a folder of its own, a Stop of one neither stops the
// other nor is cleared by the other's start, and both folders go with their runs.
TEST(FakeRun, TwoRunsInOneWorkingFolderKeepTheirOwnStopFiles) {
  RunBench first(FakeFolder), second(FakeFolder);
  for (RunBench* b : {&first, &second}) {
    b->env.workFolder = first.dir.path();
    b->env.sideFolder.clear();  // as the program runs: a folder of the run's own
  }
  Project warm = modelOfType(AnalysisType::Basic);
  ASSERT_EQ(first.run(warm), RunOutcome::Stored);  // the library is loaded before the threads share it
  EXPECT_TRUE(QDir(first.dir.path() + "/timer").entryList({"run-*"}, QDir::Dirs).isEmpty());

  Project a = modelOfType(AnalysisType::Basic), b = modelOfType(AnalysisType::Basic);
  a.R.Estimation_data[EstimationSlot::ModelName] = "waitA";
  b.R.Estimation_data[EstimationSlot::ModelName] = "waitB";
  RunOutcome outcomeA{}, outcomeB{};
  std::thread runA([&] { outcomeA = first.run(a); });
  const QString folderA = folderHolding(first.dir.path(), "waiting", "waitA");
  touch(folderA + "/Interrupt.txt", "0");  // Stop in A's progress window
  std::thread runB([&] { outcomeB = second.run(b); });
  const QString folderB = folderHolding(first.dir.path(), "waiting", "waitB");
  EXPECT_NE(folderA, folderB);
  EXPECT_EQ(readAll(folderA + "/Interrupt.txt"), "0");  // B's start left A's Stop alone
  EXPECT_EQ(readAll(folderB + "/Interrupt.txt"), "1");
  touch(folderA + "/go", "");
  runA.join();
  touch(folderB + "/go", "");
  runB.join();

  EXPECT_EQ(outcomeA, RunOutcome::Stopped);
  EXPECT_EQ(outcomeB, RunOutcome::Stored);
  EXPECT_EQ(first.messages, QStringList{"The run was stopped; its results were dropped."});
  EXPECT_TRUE(second.messages.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folderA));
  EXPECT_FALSE(QFileInfo::exists(folderB));
  EXPECT_TRUE(QDir(first.dir.path() + "/timer").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A basic model in store mode with 100 samples, its data made and its log in
// the bench: where each test of the store's weighing starts.
Project storeModeModel(RunBench& bench) {
  Project p = modelOfType(AnalysisType::Basic);
  p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  p.R.Estimation_data[EstimationSlot::nbt] = 100;
  p.R.control_err_path = bench.log();
  DataMaker(p.R);
  return p;
}

// Store mode on a machine too small for the samples: refused before any buffer
// or engine call, with the size, the limit and the number of samples that fit.
TEST(FakeRun, AStoreThatCannotBeHeldIsRefusedBeforeTheCall) {
  RunBench bench(FakeFolder);
  Project p = storeModeModel(bench);
  const RunCounts counts = buildRunInputs(p.R).counts;
  auto bytesFor = [&](std::int64_t samples) {
    RunCounts k = counts;
    k.nbt = samples;
    return storeRunBytes(AnalysisType::Basic, k);
  };
  const double memory = bytesFor(40) + 100;  // holds the run of 40 samples, not of 41
  ASSERT_GT(bytesFor(41), memory);
  bench.env.storeMemoryBytes = memory;
  EXPECT_EQ(bench.run(p), RunOutcome::Refused);
  ASSERT_EQ(bench.messages.size(), 1);
  EXPECT_TRUE(bench.messages[0].contains("At most 40 bootstrap samples would fit")) << bench.messages[0].toStdString();
  EXPECT_TRUE(bench.messages[0].contains("Model Comparison to No"));
  EXPECT_FALSE(QFile::exists(bench.timer("fake_call.txt")));
  EXPECT_FALSE(p.S.control_run_output0.contains(0));
  EXPECT_TRUE(activityCodes(bench.log()).isEmpty());
  EXPECT_EQ(bench.unexpected, 0);

  // The same model with 40 samples, or without stored samples, runs.
  p.R.Estimation_data[EstimationSlot::nbt] = 40;
  bench.messages.clear();
  EXPECT_EQ(bench.run(p), RunOutcome::Stored) << bench.messages.join(' ').toStdString();
  p.R.Estimation_data[EstimationSlot::nbt] = 100;
  p.R.Estimation_data[EstimationSlot::ModelComparison] = 0;
  EXPECT_EQ(bench.run(p), RunOutcome::Stored);
}

// In a cgroup (here a fixture laid out as its mount) whose limit leaves less
// than the machine, the store refusal weighs the cgroup's room, names its
// limit, and the count it offers runs.
TEST(FakeRun, AStoreIsWeighedAgainstTheCgroupsLimit) {
  RunBench bench(FakeFolder);
  Project p = storeModeModel(bench);
  RunCounts counts = buildRunInputs(p.R).counts;
  counts.nbt = 40;
  const double room = storeRunBytes(AnalysisType::Basic, counts) + 100;  // 40 samples fit, 41 do not
  const double limit = std::ceil(room / double(1 << 30)) * double(1 << 30) + double(1 << 30);
  const CgroupFixture fixture("0::/job\n", {{"cgroup.controllers", "memory\n"},
                                            {"job/memory.max", QByteArray::number(qint64(limit))},
                                            {"job/memory.current", QByteArray::number(qint64(limit - room))}});
  const ProgramInCgroup in(fixture);
  EXPECT_EQ(bench.run(p), RunOutcome::Refused);
  ASSERT_EQ(bench.messages.size(), 1);
  const QString message = bench.messages[0];
  EXPECT_TRUE(message.contains("of memory this program may take")) << message.toStdString();
  EXPECT_TRUE(message.contains("At most 40 bootstrap samples would fit within the memory limit this program runs under."))
      << message.toStdString();
  EXPECT_FALSE(message.contains(sizeText(limit))) << message.toStdString();
  EXPECT_FALSE(QFile::exists(bench.timer("fake_call.txt")));
  p.R.Estimation_data[EstimationSlot::nbt] = 40;
  bench.messages.clear();
  EXPECT_EQ(bench.run(p), RunOutcome::Stored) << bench.messages.join(' ').toStdString();
}

// A store-mode run is weighed by what it needs while it runs, and by
// nothing the project will hold: with memory for the run, a count whose
// stored arrays would once have been refused for the project's open runs.
TEST(FakeRun, AStoreIsWeighedByTheRunAlone) {
  RunBench bench(FakeFolder);
  Project p = storeModeModel(bench);
  RunCounts counts = buildRunInputs(p.R).counts;
  counts.nbt = 50;
  p.R.Estimation_data[EstimationSlot::nbt] = 50;
  bench.env.storeMemoryBytes = storeRunBytes(AnalysisType::Basic, counts);
  EXPECT_EQ(bench.run(p), RunOutcome::Stored) << bench.messages.join(' ').toStdString();
  counts.nbt = 51;
  p.R.Estimation_data[EstimationSlot::nbt] = 51;
  bench.messages.clear();
  EXPECT_EQ(bench.run(p), RunOutcome::Refused);
  ASSERT_EQ(bench.messages.size(), 1);
  EXPECT_TRUE(bench.messages[0].contains("while it runs")) << bench.messages[0].toStdString();
  EXPECT_FALSE(bench.messages[0].contains("opened again, more than")) << bench.messages[0].toStdString();
}

// Memory that runs out in a run, while it is prepared (its buffers more than
// the process can map, whatever the store check believed) or inside the
// engine: the message in the program's words, and the previous results stay.
TEST(FakeRun, MemoryThatRunsOutInARunKeepsThePreviousResults) {
  RunBench bench(FakeFolder);
  Project p = modelOfType(AnalysisType::Basic);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored);
  const Value before = p.S.control_run_output1.at(0);
  auto keptBefore = [&](RunOutcome outcome) {
    return outcome == RunOutcome::OutOfMemory && bench.messages == QStringList{RunOutOfMemoryMessage} &&
           bench.unexpected == 0 && bench.failures.isEmpty() && p.S.control_run_output1.at(0) == before;
  };

  p.R.Estimation_data[EstimationSlot::ModelName] = "no memory";  // the stand-in's allocation fails
  EXPECT_TRUE(keptBefore(bench.run(p))) << bench.messages.join(' ').toStdString();
  bench.messages.clear();

#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer reserves the whole address space
  p.R.Estimation_data[EstimationSlot::ModelName] = "";
  QFile::remove(bench.timer("fake_call.txt"));
  p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  p.R.Estimation_data[EstimationSlot::nbt] = 65535;
  bench.env.storeMemoryBytes = 1e15;
  const int status = in_child_with_room(rlim_t(16) << 20, [&] {
    return keptBefore(bench.run(p)) && !QFile::exists(bench.timer("fake_call.txt"));
  });
  EXPECT_EQ(status, 0);
#endif
}

// A working folder where the run's own folder cannot be made (here a file
// stands where the folder would be; a read-only mount says so in its own
// words): the message names the folder and the system's reason.
TEST(FakeRun, ARunFolderThatCannotBeMadeIsNamedWithItsReason) {
  RunBench bench(FakeFolder);
  const QString notAFolder = bench.dir.path() + "/work";
  touch(notAFolder, "a file");
  bench.env.workFolder = notAFolder;
  bench.env.sideFolder.clear();
  Project p = modelOfType(AnalysisType::Basic);
  EXPECT_EQ(bench.run(p), RunOutcome::PreparationFailed);
  EXPECT_EQ(bench.unexpected, 0);
  ASSERT_EQ(bench.messages.size(), 1);
  EXPECT_EQ(bench.messages[0], "A run keeps its progress and results in the folder " + notAFolder +
                                   "/timer, which cannot be made: Not a directory. Start the program from a "
                                   "working folder it can write to.");
  EXPECT_FALSE(p.S.control_run_output0.contains(0));
}

// The run folders a killed Main left: those of a process that is gone and
// this process's own from before its first run go; a live process's stay,
// and so does any other folder.
TEST(FakeRun, TheRunFoldersOfAProcessThatIsGoneAreRemoved) {
  QTemporaryDir dir;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // its id now names no process
  const QString own = QString::number(QCoreApplication::applicationPid());
  const QString gone = "run-" + QString::number(child) + "-0", mine = "run-" + own + "-7",
                alive = "run-" + QString::number(getppid()) + "-0";
  for (const QString& name : {gone, mine, alive, QString("run-x-1"), QString("kept")}) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(name));
    touch(dir.path() + "/" + name + "/Timer.txt", "Bootstrap sample #: (1/10)");
  }
  removeAbandonedRunFolders(dir.path());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{"kept", alive, "run-x-1"}));
}

// A stand-in progress program for the bench that leaves the mark "started"
// where it runs when it is started.
void useMarkingProgress(RunBench& bench) {
  const QString program = bench.dir.path() + "/progress.sh";
  {
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\ntouch started\n");
  }
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  bench.env.progressProgram = program;
}

// A missing engine is found before the progress program starts, and the message names it.
TEST(FakeRun, MissingLibraryIsNamedAndOpensNoProgressWindow) {
  RunBench bench(QDir::tempPath() + "/velmora-no-such-folder");
  ASSERT_NO_FATAL_FAILURE(useMarkingProgress(bench));
  Project p = modelOfType(AnalysisType::Basic);
  EXPECT_EQ(bench.run(p), RunOutcome::CallFailed);
  EXPECT_EQ(bench.messages, QStringList{"The Basic VORN engine (func/engine_basic.so) is not installed."});
  EXPECT_TRUE(bench.failures.isEmpty());  // nothing to report: the installation lacks a file
  EXPECT_FALSE(p.S.control_run_output0.contains(0));
  EXPECT_EQ(activityCodes(bench.log()), (QStringList{"500", "-501", "-502"}));

  Project ravod = modelOfType(AnalysisType::Ravod);
  EXPECT_EQ(bench.run(ravod), RunOutcome::CallFailed);
  EXPECT_EQ(bench.messages.last(), "The RAVOD engine (func/engine_integrated.so) is not installed.");
  // The progress program is started only after the run's side files are written: none
  // written means none started, with no wait for a mark that would never come.
  for (const char* side : {"Timer.txt", "Interrupt.txt", "Result_ini.txt"})
    EXPECT_FALSE(QFile::exists(bench.timer(side))) << side;
  EXPECT_FALSE(QFile::exists(bench.dir.path() + "/started"));
}

// The progress window opens before the run's inputs, chain and buffers are
// made (seconds at many samples): a run refused while it is prepared has
// started the progress program already and tells it that the run is over.
TEST(FakeRun, ProgressStartsBeforeTheRunIsPreparedAndClosesOnARefusal) {
  RunBench bench(FakeFolder);
  ASSERT_NO_FATAL_FAILURE(useMarkingProgress(bench));
  Project p = modelOfType(AnalysisType::Basic);
  p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  p.R.Estimation_data[EstimationSlot::nbt] = 100;
  bench.env.storeMemoryBytes = 1;  // the budget refuses the run while it is prepared
  EXPECT_EQ(bench.run(p), RunOutcome::Refused);
  ASSERT_EQ(bench.messages.size(), 1);
  EXPECT_TRUE(bench.messages[0].contains("bootstrap samples would fit")) << bench.messages[0].toStdString();
  EXPECT_EQ(readAll(bench.timer("RunEnded.txt")), "0");
  // The detached start leaves its mark in its own time; the wait ends on the mark.
  const QString mark = bench.dir.path() + "/started";
  for (int i = 0; i < 2000 && !QFile::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(QFile::exists(mark));
  EXPECT_FALSE(p.S.control_run_output0.contains(0));
}

// Whatever the outcome of the call, the progress program is told that the run is over.
TEST(FakeRun, EveryCalledRunMarksItsEnd) {
  RunBench bench(FakeFolder);
  Project p = modelOfType(AnalysisType::Basic);
  ASSERT_EQ(bench.run(p), RunOutcome::Stored);
  EXPECT_EQ(readAll(bench.timer("RunEnded.txt")), "1");
}

// Every way a run ends once its side files are written tells the progress
// program once, "1" after a call and "0" without one, and before the exit's
// message window opens; the store is then as the run leaves it. A called run
// first marks that it stores its outputs, so that the window waits for the end.
TEST(FakeRun, EveryExitMarksTheRunsEndOnceBeforeItsMessage) {
  struct Case {
    const char* what;
    std::function<void(Project&, RunBench&)> set;
    RunOutcome outcome;
    QString mark;
    bool outputsStored;
  };
  const Case cases[] = {
      {"stored", [](Project&, RunBench&) {}, RunOutcome::Stored, "1", true},
      {"a chain head, which keeps its draws alone",
       [](Project& p, RunBench&) { p.R.Estimation_data[EstimationSlot::ModelComparison] = 1; }, RunOutcome::Stored,
       "1", true},
      {"stopped by the user",
       [](Project& p, RunBench&) { p.R.Estimation_data[EstimationSlot::ModelName] = "stop"; }, RunOutcome::Stopped,
       "1", false},
      {"the engine's memory ran out",
       [](Project& p, RunBench&) { p.R.Estimation_data[EstimationSlot::ModelName] = "no memory"; },
       RunOutcome::OutOfMemory, "0", false},
      {"the engine call raised",
       [](Project& p, RunBench&) { p.R.Estimation_data[EstimationSlot::ModelName] = "raise"; },
       RunOutcome::CallFailed, "0", false},
      {"the store refused while the run is prepared",
       [](Project& p, RunBench& bench) {
         p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
         bench.env.storeMemoryBytes = 1;
       },
       RunOutcome::Refused, "0", false},
      {"the preparation failed",
       [](Project& p, RunBench&) { p.R.Additional_Construct_data[0] = Value("g"); }, RunOutcome::PreparationFailed,
       "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunBench bench(FakeFolder);
    Project p = modelOfType(AnalysisType::Basic);
    c.set(p, bench);
    int marks = 0;
    bool told = false, stored = false, whole = false, draws = false;
    bench.env.endMarked = [&](bool called) {
      ++marks;
      EXPECT_EQ(called, c.mark == "1");
      told = !bench.messages.isEmpty() || !bench.failures.isEmpty() || bench.unexpected > 0;
      stored = p.S.control_run_output1.contains(0);
      if (stored) {
        const Value& etc = p.S.control_run_output2.at(0);
        const int first = StoredSampleForm::firstPlace(AnalysisType::Basic);
        whole = int(etc.size()) > first && etc[first].size() > 0;
      }
      draws = p.S.control_run_draws.contains(0);
    };
    EXPECT_EQ(bench.run(p), c.outcome);
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(readAll(bench.timer(RunEndedFile)), c.mark);
    EXPECT_FALSE(told);
    EXPECT_EQ(c.outcome != RunOutcome::Stored, !bench.messages.isEmpty() || !bench.failures.isEmpty() ||
                                                   bench.unexpected > 0);
    EXPECT_EQ(stored, c.outputsStored);
    // A head's draws are kept by the end mark, its seven places empty.
    EXPECT_FALSE(whole);
    EXPECT_EQ(draws, slotOf(p.R.Estimation_data, EstimationSlot::ModelComparison).toInt() == 1 && stored);
    EXPECT_EQ(QFile::exists(bench.timer(RunStoringFile)), c.mark == "1");
  }
}

TEST(FakeRun, RefusedModelLeavesNoTrace) {
  RunBench bench(FakeFolder);
  Project p = modelOfType(AnalysisType::Basic);
  p.R.Construct_data.append(Value::list({"empty", 0, 0, 1, 0, 1, 0, -1, 9}));
  EXPECT_EQ(bench.run(p), RunOutcome::Refused);
  EXPECT_EQ(bench.errors.size(), 1);
  EXPECT_FALSE(QFile::exists(bench.log()));
  EXPECT_FALSE(QFile::exists(bench.timer("Interrupt.txt")));
}

TEST(FakeRun, PreparationFailureSetsTheChainBack) {
  RunBench bench(FakeFolder);
  Project p = modelOfType(AnalysisType::Basic);
  p.R.Additional_Construct_data[0] = Value("g");  // the grouping column is no indicator
  const KeyMap<ChainLink> links = p.S.control_pnc;
  EXPECT_EQ(bench.run(p), RunOutcome::PreparationFailed);
  EXPECT_EQ(bench.unexpected, 1);
  EXPECT_EQ(p.S.control_pnc, links);
  EXPECT_FALSE(QFile::exists(bench.log()));
}

}  // namespace
