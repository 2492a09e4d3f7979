// A chain head that keeps each sample's draw alone, and a replay handed those
// draws, in engine_basic: the head writes no stored array; the replay forms
// each sample from the data and its draw as the head did, so that its series
// and bootstrap tables are the head's bit for bit on one thread and on eight;
// they are also those of the whole stored arrays and their reuse (what a file
// of an earlier format replays), and, to rounding, those of a run without
// Model Comparison, the out-of-bag errors of nominal and ordinal indicators
// included. The heads and the plain runs draw from a fresh stream, each in a
// child process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <velmora/api/output_elements.h>

#include "mg_model_variants.h"
#include "report_fixture.h"
#include "../support/child_outputs.h"
#include "../support/vorn_mg_library.h"

namespace velmora::engine_testing {
namespace {

using basic::testing::MgCall;
using basic::testing::MgGivenDraws;
using basic::testing::MgModel;
using basic::testing::MgOptions;
using Outputs = std::vector<std::vector<double>>;

constexpr int kSamples = 16;

MgModel variant(int N, int J, int P, int groups, double vartype) {
  MgModel m = basic::testing::make_model(N, J, P, groups);
  basic::testing::make_variant(m, vartype, 0);
  return m;
}

class ReplayedDraws : public basic::testing::WorkFolderTest {
 protected:
  ReplayedDraws() : WorkFolderTest("replayed_draws") {}
  void TearDown() override {
    WorkFolderTest::TearDown();
    ::unsetenv("VELMORA_ENGINE_THREADS");
  }
  MgOptions options() const {
    MgOptions o;
    o.nbt = kSamples;
    o.dirp = timer_folder();
    o.progress_mode = 0;
    return o;
  }
};

void threads(const char* n) { ::setenv("VELMORA_ENGINE_THREADS", n, 1); }

// What a replay must give as its head gave it: the observed sample's record
// (its fit measures hold the out-of-bag errors), every table, the series and
// the replicates (the Etc elements before the stored samples), the flags.
Outputs results(MgCall& c) {
  Outputs o;
  for (int e = 1; e < VORN_MG_INI_OUTPUTS; ++e) o.emplace_back(c.out.ini(e), c.out.ini(e) + c.out.ini_count(e));
  for (std::vector<double>& v : outputs_of(c.out, VORN_MG_TABLE_OUTPUTS, api::etc::drawn_samples))
    o.push_back(std::move(v));
  const std::vector<int32_t> flags = c.out.sample_flags();
  o.emplace_back(flags.begin(), flags.end());
  o.emplace_back(1, double(c.out.converged()[0]));
  EXPECT_TRUE(c.out.damaged().empty());
  return o;
}

// A run of `o` in a child process: its results, then its draws (none where
// it keeps none) and the element counts of its seven stored-sample buffers.
Outputs in_child(const MgModel& m, const MgOptions& o) {
  return ini_in_child([&] {
    threads("8");
    MgCall c = basic::testing::run_vorn_mg(m, o);
    Outputs r = results(c);
    // A run that keeps no draws has a one-element place for them.
    const bool drew = o.store || o.store_draws;
    r.push_back(drew ? basic::testing::drawn_positions(c).positions : std::vector<double>{});
    std::vector<double> counts;
    for (int k = 0; k < api::stored_sample_buffers; ++k) counts.push_back(double(c.out.etc_count(api::etc::drawn_samples + k)));
    r.push_back(counts);
    return r;
  });
}

Outputs results_of(const Outputs& child) { return Outputs(child.begin(), child.end() - 2); }

// The results a run without Model Comparison has too: all but the six
// series, which only a run that shares its samples writes.
Outputs unshared(Outputs r) {
  const auto series = r.begin() + (VORN_MG_INI_OUTPUTS - 1) + VORN_MG_TABLE_OUTPUTS + api::etc::fit_series;
  r.erase(series, series + api::etc::weight_replicates);
  return r;
}

MgGivenDraws draws_of(const Outputs& child, int N) {
  MgGivenDraws d;
  d.positions = child[child.size() - 2];
  d.size[0] = N;
  d.size[1] = kSamples;
  d.size[2] = 1;
  return d;
}

// The largest difference of two runs' results relative to the values' size.
double largest_change(const Outputs& a, const Outputs& b) {
  double most = 0;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k)
    for (size_t i = 0; i < a[k].size() && i < b[k].size(); ++i)
      if (std::isfinite(a[k][i]) || std::isfinite(b[k][i])) {
        most = std::max(most, std::abs(a[k][i] - b[k][i]) / std::max(1.0, std::abs(a[k][i])));
      }
  return most;
}

struct Case {
  const char* name;
  MgModel model;
};

std::vector<Case> cases() {
  return {{"continuous, one group", variant(60, 6, 2, 1, 0)},
          {"continuous, three groups", variant(90, 6, 2, 3, 0)},
          {"nominal indicators, one group", variant(60, 6, 2, 1, 1)},
          {"ordinal indicators, two groups", variant(80, 6, 2, 2, 2)}};
}

TEST_F(ReplayedDraws, AReplayOfTheHeadsDrawsGivesTheHeadsNumbersOnAnyThreadCount) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    MgOptions head = options();
    head.store_draws = true;
    const Outputs stored = in_child(c.model, head);
    ASSERT_EQ(stored.back(), std::vector<double>(api::stored_sample_buffers, 1.0)) << "no array is written";
    const MgGivenDraws draws = draws_of(stored, c.model.N);
    for (double x : draws.positions) ASSERT_GE(x, 1);
    for (const char* n : {"1", "8"}) {
      SCOPED_TRACE(n);
      threads(n);
      MgOptions replay = options();
      replay.replay = &draws;
      MgCall r = basic::testing::run_vorn_mg(c.model, replay);
      EXPECT_TRUE(same_bits(results(r), results_of(stored)));
    }
  }
}

// The whole arrays of the Parts' store, reused as a file of an earlier format
// hands them over, give what a replay of the draws gives. Continuous data: a
// reused array holds no categories, so a nonmetric replay of it keeps the
// out-of-bag errors it had.
TEST_F(ReplayedDraws, TheWholeArraysReplayAsTheirDraws) {
  for (const Case& c : cases()) {
    if (std::any_of(c.model.Vartype.begin(), c.model.Vartype.end(), [](double t) { return t != 0; })) continue;
    SCOPED_TRACE(c.name);
    MgOptions head = options();
    head.store_draws = true;
    const Outputs by_draws = in_child(c.model, head);
    const MgGivenDraws draws = draws_of(by_draws, c.model.N);
    MgOptions replay = options();
    replay.replay = &draws;
    MgCall from_draws = basic::testing::run_vorn_mg(c.model, replay);

    // The arrays of a store of the same draws, reused.
    threads("8");
    MgOptions whole = options();
    whole.store = true;
    MgCall arrays = basic::testing::run_vorn_mg(c.model, whole);
    const basic::testing::MgStoredSamples samples = basic::testing::stored_samples(arrays);
    MgOptions reuse = options();
    reuse.reuse = &samples;
    MgCall reused = basic::testing::run_vorn_mg(c.model, reuse);
    // The store drew other samples from the stream as it stands: held to
    // the replay of its own draws.
    MgGivenDraws own = basic::testing::drawn_positions(arrays);
    MgOptions again = options();
    again.replay = &own;
    MgCall replayed = basic::testing::run_vorn_mg(c.model, again);
    EXPECT_TRUE(same_bits(results(replayed), results(reused)));
    EXPECT_TRUE(same_bits(results(from_draws), results_of(by_draws)));
  }
}

// Model Comparison changes no number: the head's series and tables are a
// plain run's to rounding, nonmetric ones too, whose out-of-bag rows both
// map through the sample's own quantification.
TEST_F(ReplayedDraws, AHeadGivesThePlainRunsNumbers) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    MgOptions head = options();
    head.store_draws = true;
    const Outputs stored = unshared(results_of(in_child(c.model, head)));
    const Outputs plain = unshared(results_of(in_child(c.model, options())));
    ASSERT_EQ(stored.size(), plain.size());
    EXPECT_LT(largest_change(stored, plain), 1e-9);
  }
}

}  // namespace
}  // namespace velmora::engine_testing
