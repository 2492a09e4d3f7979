// Bootstrap samples whose ALS stops at the iteration limit: flagged in
// IniOutputs 0, counted in the report and the closing progress text, left
// out of every summary, and kept row for row in the series and replicate
// matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "../support/child_outputs.h"
#include "../support/replicate_checks.h"
#include "../support/vorn_mg_library.h"

namespace velmora::basic {
namespace {

using engine_testing::converged_samples;
using engine_testing::expect_summaries_over;
using testing::MgCall;
using testing::MgModel;
using testing::MgOptions;
using testing::make_model;

class UnsettledSamplesTest : public testing::WorkFolderTest {
 protected:
  UnsettledSamplesTest() : testing::WorkFolderTest("unsettled") {}
  // Stored samples share the fit series, so that their summaries can be
  // checked; the limit stops some samples short of the tolerance.
  MgOptions options(double itmax) const {
    MgOptions o;
    o.nbt = 60;
    o.itmax = itmax;
    o.ceps = 1e-12;
    o.store = true;
    o.dirp = timer_folder();
    return o;
  }
};

MgCall quiet_run(const MgModel& m, const MgOptions& o) {
  ::testing::internal::CaptureStdout();
  MgCall c = testing::run_vorn_mg(m, o);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(c.out.damaged().empty()) << c.out.damaged().front();
  return c;
}

const MgModel& model() {
  static const MgModel m = make_model(40, 6, 2, 1, 11);
  return m;
}
// The observed sample settles in 12 iterations; of the samples that start
// from its estimates, some need more.
constexpr double kLimit = 12;

// What a run leaves: TableOutputs 0-11, EtcOutputs 0-8 (the six shared
// series and the replicate matrices of W, C and B), then the sample flags.
using Values = std::vector<std::vector<double>>;
constexpr size_t kFlags = VORN_MG_TABLE_OUTPUTS + 9;

Values run_in_child(const MgOptions& o, const char* threads = nullptr) {
  return engine_testing::ini_in_child([&] {
    if (threads != nullptr) ::setenv("VELMORA_ENGINE_THREADS", threads, 1);
    MgCall c = quiet_run(model(), o);
    Values v;
    for (int e = 0; e < VORN_MG_TABLE_OUTPUTS; ++e) v.emplace_back(c.out.table(e), c.out.table(e) + c.out.table_count(e));
    for (int e = 0; e <= 8; ++e) v.emplace_back(c.out.etc(e), c.out.etc(e) + c.out.etc_count(e));
    std::vector<double> flags{double(c.out.converged()[0])};
    for (int32_t f : c.out.sample_flags()) flags.push_back(f);
    v.push_back(flags);
    return v;
  });
}

std::vector<int32_t> sample_flags(const Values& v) {
  return {v[kFlags].begin() + 1, v[kFlags].end()};
}

// The series and replicate matrices of the run below as the engine gave
// them before it told the samples apart: every row is still there.
constexpr uint64_t kSeriesBefore = 0x0e15e419d4322d4full;

TEST_F(UnsettledSamplesTest, SamplesStoppedAtTheLimitAreLeftOutOfTheSummariesOnly) {
  const Values v = run_in_child(options(kLimit));
  ASSERT_EQ(v.size(), kFlags + 1);
  ASSERT_EQ(v[kFlags][0], 1);  // the observed sample converged
  const Values series(v.begin() + VORN_MG_TABLE_OUTPUTS, v.begin() + kFlags);
  EXPECT_EQ(engine_testing::fingerprint(series), kSeriesBefore)
      << std::hex << engine_testing::fingerprint(series);

  const std::vector<int32_t> flags = sample_flags(v);
  ASSERT_EQ(flags.size(), 60u);
  const std::vector<int64_t> kept = converged_samples(flags);
  const int failed = 60 - int(kept.size());
  ASSERT_GT(failed, 0);
  ASSERT_LT(failed, 50);

  // FIT, FITs and FITm over their series, EtcOutputs 0-2; the mean
  // prediction errors over theirs, 3-5.
  for (int e = 0; e < 3; ++e)
    expect_summaries_over(v[size_t(e)].data(), 1, 1, kept,
                          [&](int64_t, int64_t b) { return v[VORN_MG_TABLE_OUTPUTS + e][size_t(b)]; }, "fit");
  for (int e = 0; e < 3; ++e) {
    double sum = 0;
    for (int64_t b : kept) sum += v[VORN_MG_TABLE_OUTPUTS + 3 + e][size_t(b)];
    EXPECT_NEAR(v[6][size_t(e)], sum / double(kept.size()), 1e-12) << "OPE " << e;
  }
  // The W, C and B tables over the rows of their replicate matrices.
  for (int e = 0; e < 3; ++e) {
    const std::vector<double>& table = v[size_t(8 + e)];
    const std::vector<double>& reps = v[VORN_MG_TABLE_OUTPUTS + 6 + e];
    const int64_t n = int64_t(table.size() / 7);
    expect_summaries_over(table.data(), n, 4, kept, [&](int64_t k, int64_t b) { return reps[size_t(b * n + k)]; },
                          "parameter table");
  }

  const std::string note = std::to_string(failed) + " of 60 bootstrap samples did not converge within 12 "
                           "iterations; the standard errors and intervals use the other " +
                           std::to_string(60 - failed) + ".";
  const std::string report = timer_file("Result_initial_M01.csv");
  EXPECT_EQ(report.find("\n " + note + "\n"), report.find('\n', report.find('\n') + 1)) << report.substr(0, 400);
  const std::string timer = timer_file("Timer.txt");
  EXPECT_NE(timer.find("(   60/   60)"), std::string::npos) << timer;
  EXPECT_EQ(timer.substr(timer.size() - note.size() - 1), note + "\n") << timer;
}

// Which samples fail, and so every table, does not depend on the threads
// that estimate them.
TEST_F(UnsettledSamplesTest, EveryThreadCountFlagsAndSummarisesTheSameSamples) {
  const Values one = run_in_child(options(kLimit), "1");
  ASSERT_EQ(one.size(), kFlags + 1);
  for (const char* threads : {"2", "3", "8"}) EXPECT_EQ(run_in_child(options(kLimit), threads), one) << threads;
}

// With every sample settled the report and the progress text say nothing
// more, and every flag is 1.
TEST_F(UnsettledSamplesTest, SettledSamplesAreAllFlaggedAndNotMentioned) {
  const Values v = run_in_child(options(200));
  const std::vector<int32_t> flags = sample_flags(v);
  EXPECT_EQ(converged_samples(flags).size(), 60u);
  EXPECT_EQ(timer_file("Result_initial_M01.csv").find("bootstrap samples did not converge"), std::string::npos);
  EXPECT_EQ(timer_file("Timer.txt").find("did not converge"), std::string::npos);
}

}  // namespace
}  // namespace velmora::basic
