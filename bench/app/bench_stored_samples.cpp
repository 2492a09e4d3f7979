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
// VELMORA_BENCH_SAMPLES sets the samples (default 200: the 5,000 a study
// reports would take 16.8 GB of stored arrays in memory here, and the store
// refusal refuses them). The file's size is set beside the bytes of the
// samples' draws (4 bytes a row a sample), the least a project can keep and
// still replay them.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "DataMaker.h"
#include "ModelFixture.h"
#include "ProjectFile.h"
#include "RunData.h"
#include "RunFixture.h"
#include "RunInputs.h"

#include "FourComponentProject.h"
#include "bench_child.h"
#include "peak_memory.h"

namespace {

namespace vb = velmora::bench;

constexpr int N = 3000;

int samples() { return vb::sample_count(200); }

Project comparisonProject() {
  Project p = fourComponentProject(N, samples());
  // The second model of the chain: one path more, the same indicators and samples.
  Model_DataBase second = p.R;
  addPath(second, 0, 3);
  addModelCopy(p, second);
  return p;
}

// The project with its chain head run, once per process.
struct Head {
  RunBench bench{QStringLiteral(VELMORA_FUNC_DIR)};
  Project p = comparisonProject();
  bool stored = false;
  Head() {
    openModel(p, 0);
    stored = bench.run(p, 0) == RunOutcome::Stored;
  }
};
Head& head() {
  static Head h;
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

void BM_SaveAndOpen(benchmark::State& state) {
  Head& h = head();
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
  const double draws = 4.0 * N * samples();
  state.counters["file_MB"] = fileBytes / 1e6;
  state.counters["save_sec"] = vb::spread_of(save).median;
  state.counters["open_sec"] = vb::spread_of(open).median;
  state.counters["resident_after_open_MB"] = resident;
  vb::report_ratio(state, vb::case_name("stored samples file", {{"N", N}, {"samples", samples()}}), "file_per_draws",
                   {fileBytes / draws, fileBytes / draws}, 1.5);
}

// The second model run on the head's samples: the whole run, and Main's part
// before the engine's call (the run's inputs made from the project).
void BM_Replay(benchmark::State& state) {
  Head& h = head();
  if (!h.stored) {
    state.SkipWithError("the chain head did not store its samples");
    return;
  }
  std::vector<double> run, prepare;
  for (auto _ : state) {
    for (int k = 0; k < vb::repeat_count(); ++k) {
      Project p = h.p;
      openModel(p, 1);
      auto start = std::chrono::steady_clock::now();
      DataMaker(p.R);
      benchmark::DoNotOptimize(buildRunInputs(p.R));
      prepare.push_back(seconds(start));
      start = std::chrono::steady_clock::now();
      if (h.bench.run(p, 1) != RunOutcome::Stored) state.SkipWithError("the replay did not store its outputs");
      run.push_back(seconds(start));
    }
  }
  state.counters["replay_sec"] = vb::spread_of(run).median;
  state.counters["inputs_before_call_sec"] = vb::spread_of(prepare).median;
}

BENCHMARK(BM_SaveAndOpen)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Replay)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return vb::run_benchmarks(argc, argv, "stored_samples"); }
