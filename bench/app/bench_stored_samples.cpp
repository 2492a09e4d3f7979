// A Model Comparison project at N = 3,000 rows, J = 20 indicators in P = 4
// components: a chain head run through the real engine_basic in store mode,
// then what its stored samples cost the project between runs and after:
// the file's size, a save, an open, the resident memory the opened project
// takes, and a second model of the chain run on the head's samples (its
// replay, from Run to the stored outputs, and Main's part of it before the
// engine's call, which is what stands between Run and the progress window).
//
//   bench_stored_samples --benchmark_report_aggregates_only=true
//
// VELMORA_BENCH_SAMPLES sets the samples (default 200; 5,000 is the count a
// study reports). The file's size is set beside the bytes of the samples'
// draws (4 bytes a row a sample), which is what the project keeps of them.
// The same for a small 2nd-order model of two groups (VELMORA_BENCH_HO2_ROWS
// rows, default 80) with VELMORA_BENCH_HO2_SAMPLES samples (default 65,535,
// the most a run takes); --benchmark_filter=SecondOrder runs it alone.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DataMaker.h"
#include "ModelFixture.h"
#include "ProjectFile.h"
#include "RunData.h"
#include "RunFixture.h"
#include "RunInputs.h"

#include "FourComponentProject.h"
#include "HigherOrderModel.h"
#include "bench_child.h"
#include "peak_memory.h"

namespace {

namespace vb = velmora::bench;

constexpr int N = 3000;

int samples() { return vb::sample_count(200); }

int envCount(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}
int ho2Rows() { return envCount("VELMORA_BENCH_HO2_ROWS", 80); }
int ho2Samples() { return envCount("VELMORA_BENCH_HO2_SAMPLES", 65535); }

Project comparisonProject() {
  Project p = fourComponentProject(N, samples());
  // The second model of the chain: one path more, the same indicators and samples.
  Model_DataBase second = p.R;
  addPath(second, 0, 3);
  addModelCopy(p, second);
  return p;
}

// The 2nd-order model of the run tests on more rows, its copy second in the chain.
Project secondOrderProject() {
  Project p = makeProject(HigherOrderColumns, higherOrderData(ho2Rows()));
  makeHigherOrder(p.R);
  setGroupColumn(p.R, 6);
  p.R.Estimation_data[EstimationSlot::nbt] = ho2Samples();
  p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  p.S.AddMdlDB(p.R, 0);
  addModelCopy(p, p.R);
  return p;
}

// The project with its chain head run, once per process.
struct Head {
  RunBench bench{QStringLiteral(VELMORA_FUNC_DIR)};
  Project p;
  std::int64_t rows = 0, sampleCount = 0;
  bool stored = false;
  bool keptAsDraws = false;
  double runSeconds = 0, peakMb = 0, keptMb = 0;
  Head(Project project, std::int64_t n, std::int64_t count) : p(std::move(project)), rows(n), sampleCount(count) {
    openModel(p, 0);
    const double before = vb::start_peak_reading();
    const auto start = std::chrono::steady_clock::now();
    stored = bench.run(p, 0) == RunOutcome::Stored;
    runSeconds = vb::seconds_since(start);
    peakMb = vb::peak_megabytes() - before;
    keptMb = vb::resident_megabytes() - before;
    keptAsDraws = p.S.control_run_draws.contains(p.S.ReturnKey(0));
  }
};
Head& head() {
  static Head h(comparisonProject(), N, samples());
  return h;
}
Head& secondOrderHead() {
  static Head h(secondOrderProject(), ho2Rows(), ho2Samples());
  return h;
}

double seconds(std::chrono::steady_clock::time_point start) { return vb::seconds_since(start); }

// The resident megabytes a child process takes on opening the file, beyond
// what it held before: the project in memory between runs.
double residentAfterOpen(const QString& path) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    // The heap the parent freed (the head's arrays among it) is handed back
    // first, so that what the open takes shows as new resident memory.
    malloc_trim(0);
    vb::reset_peak();
    const double before = vb::peak_megabytes();
    ProjectFile::ReadResult read = ProjectFile::readFile(path);
    const double after = read.status == ProjectFile::ReadStatus::Ok ? vb::peak_megabytes() - before : -1;
    if (write(pipeEnds[1], &after, sizeof after) != sizeof after) _exit(1);
    _exit(0);
  }
  close(pipeEnds[1]);
  double mb = -1;
  if (read(pipeEnds[0], &mb, sizeof mb) != sizeof mb) mb = -1;
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return mb;
}

void saveAndOpen(benchmark::State& state, Head& h, const char* name) {
  if (!h.stored) {
    state.SkipWithError("the chain head did not store its samples");
    return;
  }
  QTemporaryDir dir;
  const QString path = dir.filePath("comparison.qelp");
  std::vector<double> save, open;
  double fileBytes = 0, resident = 0;
  for (auto _ : state) {
    for (int k = 0; k < vb::repeat_count(); ++k) {
      auto start = std::chrono::steady_clock::now();
      if (!ProjectFile::writeFile(path, h.p.S)) state.SkipWithError("the save failed");
      save.push_back(seconds(start));
      start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(ProjectFile::readFile(path).status);
      open.push_back(seconds(start));
    }
    fileBytes = double(QFile(path).size());
    resident = residentAfterOpen(path);
  }
  const double draws = 4.0 * double(h.rows) * double(h.sampleCount);
  state.counters["head_run_sec"] = h.runSeconds;
  // What the head's run added to the process at its peak, and kept after it.
  state.counters["head_peak_MB"] = h.peakMb;
  state.counters["head_kept_MB"] = h.keptMb;
  state.counters["kept_as_draws"] = h.keptAsDraws ? 1 : 0;
  state.counters["file_MB"] = fileBytes / 1e6;
  state.counters["save_sec"] = vb::spread_of(save).median;
  state.counters["open_sec"] = vb::spread_of(open).median;
  state.counters["resident_after_open_MB"] = resident;
  vb::report_ratio(state, vb::case_name(name, {{"N", int(h.rows)}, {"samples", int(h.sampleCount)}}), "file_per_draws",
                   {fileBytes / draws, fileBytes / draws}, 1.5);
}
void BM_SaveAndOpen(benchmark::State& state) { saveAndOpen(state, head(), "stored samples file"); }
void BM_SecondOrderSaveAndOpen(benchmark::State& state) {
  saveAndOpen(state, secondOrderHead(), "2nd-order stored samples file");
}

// The second model run on the head's samples: the whole run, and Main's part
// before the engine's call (the run's inputs made from the project).
void replay(benchmark::State& state, Head& h) {
  if (!h.stored) {
    state.SkipWithError("the chain head did not store its samples");
    return;
  }
  std::vector<double> run, prepare, peak, kept;
  for (auto _ : state) {
    for (int k = 0; k < vb::repeat_count(); ++k) {
      Project p = h.p;
      openModel(p, 1);
      const double before = vb::start_peak_reading();
      auto start = std::chrono::steady_clock::now();
      DataMaker(p.R);
      benchmark::DoNotOptimize(buildRunInputs(p.R));
      prepare.push_back(seconds(start));
      start = std::chrono::steady_clock::now();
      if (h.bench.run(p, 1) != RunOutcome::Stored) state.SkipWithError("the replay did not store its outputs");
      run.push_back(seconds(start));
      peak.push_back(vb::peak_megabytes() - before);
      kept.push_back(vb::resident_megabytes() - before);
    }
  }
  state.counters["replay_sec"] = vb::spread_of(run).median;
  state.counters["inputs_before_call_sec"] = vb::spread_of(prepare).median;
  // What the replay adds to the process at its peak, and what it keeps after.
  state.counters["replay_peak_MB"] = vb::spread_of(peak).median;
  state.counters["replay_kept_MB"] = vb::spread_of(kept).median;
}
void BM_Replay(benchmark::State& state) { replay(state, head()); }
void BM_SecondOrderReplay(benchmark::State& state) { replay(state, secondOrderHead()); }

BENCHMARK(BM_SaveAndOpen)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Replay)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SecondOrderSaveAndOpen)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SecondOrderReplay)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return vb::run_benchmarks(argc, argv, "stored_samples"); }
