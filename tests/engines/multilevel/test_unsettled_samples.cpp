// Bootstrap samples of small groups whose ALS does not settle within the
// iteration limit: flagged in IniOutputs 0, counted in the report and the
// closing progress text, and left out of every summary, the between-group
// deviations included, while the series keep their rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "../support/child_outputs.h"
#include "../support/replicate_checks.h"
#include "vorn_multilevel_library.h"

namespace velmora::multilevel {
namespace {

using engine_testing::converged_samples;
using engine_testing::expect_summaries_over;
using testing::MgModel;
using testing::MlCall;
using testing::MlOptions;

// X -> Y1 -> Y2 and X -> Y2, three indicators each, in groups of 5 rows
// whose means and X -> Y1 paths differ from group to group.
MgModel small_groups(int groups, unsigned seed) {
  MgModel m = testing::make_model(5 * groups, 9, 3, 1);
  m.B[size_t(2) * 3 + 0] = 99;  // X -> Y2
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  m.G.resize(size_t(m.N));
  for (int g = 0; g < groups; ++g) {
    const double mean = 0.7 * normal(gen), path = 0.5 + 0.3 * normal(gen);
    for (int r = 0; r < 5; ++r) {
      const int n = 5 * g + r;
      m.G[size_t(n)] = g + 1;
      const double x = mean + normal(gen), y1 = path * x + normal(gen), y2 = 0.4 * x + 0.4 * y1 + normal(gen);
      const double eta[3] = {x, y1, y2};
      for (int j = 0; j < 9; ++j) m.Z[size_t(j) * m.N + n] = (0.7 + 0.1 * (j % 3)) * eta[j / 3] + 0.6 * normal(gen);
    }
  }
  return m;
}

MlCall quiet_run(const MgModel& m, const MlOptions& o) {
  ::testing::internal::CaptureStdout();
  MlCall c = testing::run_vorn_multilevel(m, o);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(c.out.damaged().empty()) << c.out.damaged().front();
  return c;
}

using Values = std::vector<std::vector<double>>;
constexpr int kTables = VORN_MULTILEVEL_TABLE_OUTPUTS, kEtc = VORN_MULTILEVEL_ETC_OUTPUTS;
constexpr size_t kFlags = kTables + kEtc;
constexpr int kSamples = 40;

// 40 groups of 5 rows, 40 samples stored so that the series are shared:
// TableOutputs, EtcOutputs, then the flags (the observed sample's first).
Values run_in_child(double itmax, const std::string& dir, const char* threads = nullptr) {
  const MgModel m = small_groups(40, 5);
  MlOptions o;
  o.nbt = kSamples;
  o.itmax = itmax;
  o.ceps = 1e-6;
  o.store = true;
  o.progress_mode = 1;
  o.dirp = dir;
  return engine_testing::ini_in_child([&] {
    if (threads != nullptr) ::setenv("VELMORA_ENGINE_THREADS", threads, 1);
    MlCall c = quiet_run(m, o);
    Values v = engine_testing::outputs_of(c.out, kTables, kEtc);
    std::vector<double> flags{double(c.out.converged()[0])};
    for (int32_t f : c.out.sample_flags()) flags.push_back(f);
    v.push_back(flags);
    return v;
  });
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MultilevelUnsettledSamples, SummariesReadTheSettledSamplesAndTheSeriesKeepEveryOne) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velmora_ml_unsettled_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const Values v = run_in_child(100, dir.string());
  ASSERT_EQ(v.size(), kFlags + 1);
  ASSERT_EQ(v[kFlags][0], 1);
  const std::vector<int32_t> flags(v[kFlags].begin() + 1, v[kFlags].end());
  ASSERT_EQ(flags.size(), size_t(kSamples));
  const std::vector<int64_t> kept = converged_samples(flags);
  const int failed = kSamples - int(kept.size());
  ASSERT_GT(failed, 0);
  ASSERT_LT(failed, kSamples / 4);

  const auto etc = [&](int e) -> const std::vector<double>& { return v[size_t(kTables + e)]; };
  // The fit rows over their series (EtcOutputs 0-2: FIT, FITs, FITm).
  for (int e = 0; e < 3; ++e)
    expect_summaries_over(v[size_t(e)].data(), 1, 1, kept, [&](int64_t, int64_t b) { return etc(e)[size_t(b)]; },
                          "fit row");
  // The weights, loadings, paths and the group-wise paths and loadings over
  // the rows of their replicate matrices.
  const std::pair<int, int> tables[] = {{8, 6}, {9, 7}, {10, 8}, {12, 16}, {13, 17}};
  for (auto [t, e] : tables) {
    const int64_t n = int64_t(v[size_t(t)].size() / 7);
    expect_summaries_over(v[size_t(t)].data(), n, 4, kept,
                          [&](int64_t k, int64_t b) { return etc(e)[size_t(b * n + k)]; }, "table");
  }
  // The between-group deviations: finite, their bounds in order.
  for (int t : {14, 15}) {
    const std::vector<double>& sd = v[size_t(t)];
    const size_t n = sd.size() / 7;
    for (size_t k = 0; k < n; ++k) {
      for (size_t c = 3; c < 7; ++c) EXPECT_TRUE(std::isfinite(sd[c * n + k])) << t << " " << k << " " << c;
      EXPECT_LE(sd[5 * n + k], sd[6 * n + k]) << t << " " << k;
    }
  }

  // The count in the report, under its head lines, and at the end of the
  // closing progress text.
  const std::string note = std::to_string(failed) + " of 40 bootstrap samples did not converge within 100 "
                           "iterations; the standard errors and intervals use the other " +
                           std::to_string(kSamples - failed) + ".";
  const std::string report = read_text(dir / "Result_initial_M01.csv");
  EXPECT_EQ(report.find("\n " + note + "\n"), report.find('\n', report.find('\n') + 1)) << report.substr(0, 300);
  const std::string timer = read_text(dir / "Timer.txt");
  EXPECT_EQ(timer.substr(timer.size() - note.size() - 1), note + "\n") << timer;

  // Plausible: the FIT SE is near that of the samples let run to 1000
  // iterations, while over every sample, the unsettled ones off the others,
  // it would be larger.
  const Values longer = run_in_child(1000, dir.string());
  const double se = v[0][1], se_longer = longer[0][1];
  EXPECT_NEAR(se / se_longer, 1.0, 0.2) << se << " " << se_longer;
  EXPECT_GT(engine_testing::sample_sd(etc(0)), 1.2 * se);

  std::filesystem::remove_all(dir);
}

// Which samples fail, and so every table, does not depend on the threads
// that estimate them.
TEST(MultilevelUnsettledSamples, EveryThreadCountFlagsAndSummarisesTheSameSamples) {
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("velmora_ml_unsettled_threads_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  const Values one = run_in_child(100, dir, "1");
  ASSERT_EQ(one.size(), kFlags + 1);
  for (const char* threads : {"2", "5", "8"}) EXPECT_EQ(run_in_child(100, dir, threads), one) << threads;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora::multilevel
