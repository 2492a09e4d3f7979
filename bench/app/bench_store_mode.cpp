// Main's share of a store-mode run (Model Comparison: Yes) at N = 3,000 with
// 200 bootstrap samples, J = 20 indicators in P = 4 components: the whole
// run through the real engine_basic, and Main's own steps around the call,
// the output buffers made and the outputs stored, the stored samples copied
// (as Main did before) or handed over (as it does now).
//
//   bench_store_mode --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Main's share before = Allocate + StoreByCopy; after = Allocate + StoreByMove;
// the engine's = Run - Allocate - StoreByMove.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>

#include "DataMaker.h"
#include "EngineBuffers.h"
#include "ModelFixture.h"
#include "OutputStore.h"
#include "RunData.h"
#include "RunInputs.h"
#include "import_limits.h"

#include <cstdio>

namespace {

constexpr int N = 3000, Samples = 200;

Project storeModeProject() {
  QStringList columns;
  for (int j = 0; j < 20; ++j) columns << QStringLiteral("x%1").arg(j + 1);
  Rows data(N, std::vector<double>(20));
  for (int i = 0; i < N; ++i) {
    const double f[4] = {std::sin(0.7 * i), std::cos(1.3 * i), std::sin(2.9 * i + 1), std::cos(0.37 * i + 2)};
    for (int j = 0; j < 20; ++j)
      data[std::size_t(i)][std::size_t(j)] = f[j / 5] + 0.5 * f[(j / 5 + 1) % 4] + 0.3 * std::sin(1.7 * i * (j + 1));
  }
  Project p = makeProject(columns, data);
  for (int c = 0; c < 4; ++c) addComponent(p.R, QStringLiteral("F%1").arg(c + 1), columns.mid(5 * c, 5));
  addPath(p.R, 0, 2);
  addPath(p.R, 1, 2);
  addPath(p.R, 2, 3);
  p.R.Estimation_data[EstimationSlot::nbt] = Samples;
  p.R.Estimation_data[EstimationSlot::ModelComparison] = 1;
  p.S.AddMdlDB(p.R, 0);
  return p;
}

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
// machine's memory before any buffer is made: the refusal a user sees.
void BM_JudgeLargeStore(benchmark::State& state) {
  RunCounts k = setup().in.counts;
  k.N = k.Nrow = 30000;
  k.nbt = 1000;
  QString message;
  for (auto _ : state) benchmark::DoNotOptimize(message = storeTooLargeMessage(AnalysisType::Basic, k, data_import::usable_memory_bytes()));
  static bool shown = false;
  if (!shown) std::printf("\n%s\n\n", message.isEmpty() ? "fits" : qPrintable(message));
  shown = true;
}

BENCHMARK(BM_JudgeLargeStore);
BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Allocate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreByCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreByMove)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
