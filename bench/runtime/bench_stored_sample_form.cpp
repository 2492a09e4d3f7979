// The stored samples a replay forms from their draws: the seconds of one
// sample's seven pages (StoredSampleFrame::form, all pages written), of a
// draw read off its drawn rows (draw_of) and of a frame's set-up, at the sizes of Model Comparison projects. Every
// measurement is repeated (VELMORA_BENCH_REPEATS, at least 5); the closing
// table sets the seconds of the 5,000 samples a researcher reports beside
// their target: five seconds for pages of N = 3,000 rows and 20 columns, so
// that a replay's wait before its progress window stays short, and as much
// more as a page has more cells (the arrays the engine's reuse mode takes
// are that much larger too).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include <velmora/runtime/bootstrap/stored_sample_form.h>

#include "bench_child.h"

namespace {

using namespace velmora::runtime;
namespace vb = velmora::bench;

constexpr int kReportedSamples = 5000;
constexpr double kTargetSeconds = 5.0;
constexpr double kTargetCells = 3000.0 * 20.0;
// Samples timed per repeat.
constexpr int kTimedSamples = 20;

struct Project {
  std::vector<double> Z, G;
  int64_t N = 0, J = 0;
};

Project project(int64_t N, int64_t J, int groups) {
  Project p;
  p.N = N;
  p.J = J;
  p.Z.resize(size_t(N * J));
  std::mt19937_64 gen(5);
  std::normal_distribution<double> normal;
  for (double& z : p.Z) z = normal(gen);
  if (groups > 1) {
    p.G.resize(size_t(N));
    for (int64_t n = 0; n < N; ++n) p.G[size_t(n)] = double(1 + n % groups);
  }
  return p;
}

StoredSampleData data_of(const Project& p, StoredSampleFamily family) {
  StoredSampleData d;
  d.family = family;
  d.data = p.Z.data();
  d.rows = p.N;
  d.cols = p.J;
  d.group_codes = p.G.empty() ? nullptr : p.G.data();
  d.group_code_count = int64_t(p.G.size());
  return d;
}

// Draws as the engine's: each group's positions uniform over its rows.
std::vector<std::vector<int32_t>> draws_for(const StoredSampleFrame& frame, int count) {
  std::mt19937 gen(11);
  auto all = std::vector<std::vector<int32_t>>(size_t(count));
  for (auto& draws : all)
    for (const auto& group : frame.group_rows()) {
      std::uniform_int_distribution<int32_t> pick(1, int32_t(group.size()));
      for (size_t k = 0; k < group.size(); ++k) draws.push_back(pick(gen));
    }
  return all;
}

void form_samples(benchmark::State& state) {
  const int64_t N = state.range(0), J = state.range(1);
  const int groups = int(state.range(2));
  const auto family = state.range(3) == 0 ? StoredSampleFamily::grouped_blocks : StoredSampleFamily::multilevel;
  const Project p = project(N, J, groups);
  std::vector<double> setup_seconds, sample_seconds, reading_seconds;
  for (auto _ : state) {
    for (int repeat = 0; repeat <= vb::repeat_count(); ++repeat) {
      const auto start = std::chrono::steady_clock::now();
      StoredSampleFrame frame(data_of(p, family));
      const double setup = vb::seconds_since(start);
      const StoredSamplePageShape shape = frame.page_shape();
      const size_t cells = size_t(shape.rows * shape.cols);
      std::vector<std::vector<double>> pages(5, std::vector<double>(cells));
      std::vector<double> count(1), group_counts(size_t(shape.groups));
      const StoredSamplePage page{pages[0].data(), pages[1].data(), pages[2].data(), count.data(),
                                  group_counts.data(), pages[3].data(), pages[4].data()};
      const auto draws = draws_for(frame, kTimedSamples);
      const auto timed = std::chrono::steady_clock::now();
      for (const auto& d : draws) frame.form(d.data(), int64_t(d.size()), page);
      const double per_sample = vb::seconds_since(timed) / kTimedSamples;
      benchmark::DoNotOptimize(pages[0].data());
      // The draw read back off the last sample's drawn rows, as the program
      // does after the head's run.
      std::vector<int32_t> read_off;
      const auto read = std::chrono::steady_clock::now();
      for (int k = 0; k < kTimedSamples; ++k) frame.draw_of(pages[1].data(), read_off);
      const double per_reading = vb::seconds_since(read) / kTimedSamples;
      // The first repeat warms up: first touches of the frame's memory.
      if (repeat == 0) continue;
      setup_seconds.push_back(setup);
      sample_seconds.push_back(per_sample);
      reading_seconds.push_back(per_reading);
    }
  }
  const vb::Spread setup = vb::spread_of(setup_seconds), sample = vb::spread_of(sample_seconds);
  state.counters["setup_ms_min"] = 1e3 * setup.min;
  state.counters["sample_ms_min"] = 1e3 * sample.min;
  state.counters["sample_ms_med"] = 1e3 * sample.median;
  state.counters["read_ms_min"] = 1e3 * vb::spread_of(reading_seconds).min;
  vb::report_ratio(state,
                   vb::case_name("stored_sample_form", {{"N", int(N)}, {"J", int(J)}, {"groups", groups},
                                                        {"multilevel", int(state.range(3))}}),
                   "s_per_5000", {setup.min + kReportedSamples * sample.min,
                                  setup.median + kReportedSamples * sample.median},
                   kTargetSeconds * double(N * J * (state.range(3) == 0 ? groups : 1)) / kTargetCells);
}

BENCHMARK(form_samples)
    ->ArgNames({"N", "J", "groups", "multilevel"})
    ->Args({3000, 20, 1, 0})
    ->Args({3000, 20, 4, 0})
    ->Args({30000, 20, 1, 0})
    ->Args({3000, 20, 4, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vb::run_benchmarks(argc, argv, "stored_sample_form"); }
