// Main's share of a store-mode run (Model Comparison: Yes) at N = 3,000 with
// 200 bootstrap samples, J = 20 indicators in P = 4 components: the whole
// run through the real engine_basic, and Main's own steps around the call,
// the output buffers made and the outputs stored, the stored samples copied
// (as Main did before) or handed over (as it does now).
//
//   bench_store_mode --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Main's share before = AllocateByZeroFill + StoreByCopy; after = Allocate +
// StoreByMove; the engine's = Run - Allocate - StoreByMove. MainShare measures
// all three in turn, repeated, and prints Main's share over the engine's
// beside its target (on the wall clock and in processor time of all threads).

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <optional>

#include "DataMaker.h"
#include "EngineBuffers.h"
#include "ModelFixture.h"
#include "OutputStore.h"
#include "RunData.h"
#include "RunInputs.h"
#include "import_limits.h"

#include "FourComponentProject.h"
#include "bench_child.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int N = 3000, Samples = 200;

Project storeModeProject() { return fourComponentProject(N, Samples); }

struct Setup {
  Project p = storeModeProject();
  RunInputs in;
  OutputLayout layout;
  Setup() {
    DataMaker(p.R);
    in = buildRunInputs(p.R);
    layout = outputLayout(AnalysisType::Basic, in.counts, true);
  }
};

const Setup& setup() {
  static const Setup s;
  return s;
}

void BM_Run(benchmark::State& state) {
  QTemporaryDir dir;
  RunEnvironment env;
  env.workFolder = dir.path();
  env.engineFolder = QStringLiteral(VELMORA_FUNC_DIR);
  for (auto _ : state) {
    Project p = setup().p;
    p.R.control_err_path = dir.filePath("report.txt");
    DataMaker(p.R);
    QStringList errors;
    if (run_data(p.R, p.S, AnalysisType::Basic, errors, env) != RunOutcome::Stored)
      state.SkipWithError("the run did not store its outputs");
  }
  state.counters["stored MB"] =
      double(storedSampleBytes(AnalysisType::Basic, setup().layout)) / (1024.0 * 1024.0);
}

namespace vb = velmora::bench;

// One whole run through run_data.
void runOnce(const QTemporaryDir& dir) {
  RunEnvironment env;
  env.workFolder = dir.path();
  env.engineFolder = QStringLiteral(VELMORA_FUNC_DIR);
  Project p = setup().p;
  p.R.control_err_path = dir.filePath("report.txt");
  DataMaker(p.R);
  QStringList errors;
  if (run_data(p.R, p.S, AnalysisType::Basic, errors, env) != RunOutcome::Stored)
    std::fprintf(stderr, "the run did not store its outputs\n");
}

struct Times {
  double wall = 0, cpu = 0;
};
template <class Step>
Times timed(Step step) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = vb::cpu_seconds();
  step();
  return {vb::seconds_since(start), vb::cpu_seconds() - cpu};
}

void BM_MainShare(benchmark::State& state) {
  QTemporaryDir dir;
  std::vector<double> wall, cpu, mainWall, engineWall;
  for (auto _ : state) {
    for (int k = 0; k <= vb::repeat_count(); ++k) {
      const Times run = timed([&] { runOnce(dir); });
      Times made, stored;
      {
        std::optional<OutputBuffers> o;
        made = timed([&] { o.emplace(setup().layout); });
        stored = timed([&] { benchmark::DoNotOptimize(convertOutputs(AnalysisType::Basic, std::move(*o), true)); });
      }
      if (k == 0) continue;  // warm-up
      const double mw = made.wall + stored.wall, mc = made.cpu + stored.cpu;
      wall.push_back(mw / std::max(1e-9, run.wall - mw));
      cpu.push_back(mc / std::max(1e-9, run.cpu - mc));
      mainWall.push_back(mw);
      engineWall.push_back(run.wall - mw);
    }
  }
  state.counters["main_sec"] = vb::spread_of(mainWall).median;
  state.counters["engine_sec"] = vb::spread_of(engineWall).median;
  vb::report_ratio(state, "store mode N=3000 samples=200 (wall)", "main_per_engine", vb::spread_of(wall), 1.5);
  vb::report_ratio(state, "store mode N=3000 samples=200 (cpu)", "main_per_engine", vb::spread_of(cpu), 1.5);
}

// The buffers as Main made them before: every one zero-filled on this thread.
void BM_AllocateByZeroFill(benchmark::State& state) {
  for (auto _ : state) {
    std::array<std::vector<std::vector<double>>, 3> lists;
    for (int list = 0; list < 3; ++list)
      for (const BufferShape& s : setup().layout.shapes[std::size_t(list)])
        lists[std::size_t(list)].emplace_back(std::size_t(std::max<std::int64_t>(1, s.count())), 0.0);
    benchmark::DoNotOptimize(lists[2][9].data());
  }
}

void BM_Allocate(benchmark::State& state) {
  for (auto _ : state) {
    OutputBuffers o(setup().layout);
    benchmark::DoNotOptimize(o.at(2, 9));
  }
}

void BM_StoreByCopy(benchmark::State& state) {
  const OutputBuffers o(setup().layout);
  for (auto _ : state) benchmark::DoNotOptimize(convertOutputs(AnalysisType::Basic, o, true));
}

void BM_StoreByMove(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    OutputBuffers o(setup().layout);
    state.ResumeTiming();
    benchmark::DoNotOptimize(convertOutputs(AnalysisType::Basic, std::move(o), true));
  }
}

// The same model at N = 30,000 with 1,000 stored samples, judged against this
// memory this process has left before any buffer is made: the refusal a user sees.
void BM_JudgeLargeStore(benchmark::State& state) {
  RunCounts k = setup().in.counts;
  k.N = k.Nrow = 30000;
  k.nbt = 1000;
  QString message;
  for (auto _ : state) benchmark::DoNotOptimize(message = storeTooLargeMessage(AnalysisType::Basic, k, StoreBudget{data_import::memory_left_bytes(), data_import::machine_reserve_bytes(), 0, 0}));
  static bool shown = false;
  if (!shown) std::printf("\n%s\n\n", message.isEmpty() ? "fits" : qPrintable(message));
  shown = true;
}

BENCHMARK(BM_JudgeLargeStore);
BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MainShare)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AllocateByZeroFill)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Allocate)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_StoreByCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreByMove)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vb::run_benchmarks(argc, argv, "store_mode"); }
