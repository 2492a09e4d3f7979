// Request texts of the two effect windows, and the effect table read back
// from a real call of effects_indirect.
#include "EffectRequests.h"

#include "velmora/api/effects.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const QByteArray& b) {
  EXPECT_TRUE(b.endsWith('\0'));
  return std::string(b.constData());
}

TEST(EffectRequests, MediationDropsUnchosenNodesAndEmptySlots) {
  const std::vector<std::vector<EffectNode>> slots = {
      {{1, 0}, {1, 1}, {0, 2}}, {{-1, -1}, {-1, -1}}, {{1, 2}, {-1, -1}}};
  const auto paths = mediationPaths(slots);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(text(mediationRequest(paths)), "3\n1 1 1 2 0 3 1\n1 3 ");
}

// A chain cut short is refused; a lone first node is the one-node path and
// a slot with nothing chosen is no path.
TEST(EffectRequests, AChainCutShortIsUnfinished) {
  const EffectNode x{1, 0}, u{};
  const std::pair<std::vector<std::vector<EffectNode>>, std::optional<int>> cases[] = {
      {{{x, x, x}}, std::nullopt},
      {{{x, u}}, std::nullopt},
      {{{u, u}}, std::nullopt},
      {{{x, x, u}}, 0},
      {{{x, u, x}}, 0},
      {{{x, x}, {u, u, u}, {x, u}, {x, x, u, u}}, 3},
  };
  for (const auto& [slots, unfinished] : cases) EXPECT_EQ(unfinishedPath(slots), unfinished);
  EXPECT_EQ(unfinishedPathMessage(3, 4).toStdString(),
            "Path 4 is not finished: choose all of its 4 nodes, or confirm a smaller number of paths.");
}

TEST(EffectRequests, ConditionalRequestOfTheModeratedEdge) {
  // Components A, B, W (rows 1-3), term A x W in row 4: A -> B moderated at W = 1.
  ModeratedNode a{2, 0, 1, 3, 1, std::nullopt, std::nullopt};
  ModeratedNode b{1, 1, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(text(conditionalRequest({{a, b}})), "5\n2\n2 1 1 4 1 1 2 0 0 0 ");
}

TEST(EffectRequests, ConditionalFieldCountPerPathAndTypedMinusOne) {
  ModeratedNode plain{1, 0, 0, {}, {}, {}, {}}, ind{0, 4, 0, {}, {}, {}, {}};
  // Two terms on one edge, the second value typed as -1: sent as -1.
  ModeratedNode two{2, 0, 2, 3, 2, 4, -1};
  const auto paths = conditionalPaths({{plain, ind, ModeratedNode{}}, {two, plain}});
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(text(conditionalRequest(paths)), "3\n2\n1 1 0 0 5 0 7\n2\n2 1 2 4 2 5 -1 1 1 0 0 0 0 0 ");
}

TEST(EffectRequests, ModeratorNamesAndLabels) {
  EXPECT_EQ(moderatorName("W"), "W");
  EXPECT_EQ(moderatorName("Stress"), "Stres..");
  EXPECT_EQ(pathLabel({"A", "B"}), QString::fromUtf8("A → B"));
}

TEST(EffectRequests, RefusedCallGivesNoRows) {
  EXPECT_TRUE(effectRows(std::vector<double>(12, 0.0), 2, 1).empty());
}

// A three-component chain A -> B -> C with one group and four replicates:
// the indirect effect is the product of the two reported paths.
TEST(EffectRequests, IndirectEffectIsTheProductOfThePaths) {
  void* h = ::dlopen(EFFECTS_INDIRECT_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr);
  auto f = reinterpret_cast<id_effect_fn>(::dlsym(h, ID_EFFECT_SYMBOL));
  ASSERT_NE(f, nullptr);

  const int32_t sq[2] = {3, 3};
  double W[9] = {99, 0, 0, 0, 99, 0, 0, 0, 99}, C[9] = {99, 0, 0, 0, 99, 0, 0, 0, 99};
  double B[9] = {0, 0, 0, 99, 0, 0, 0, 99, 0};  // B(1,2), B(2,3)
  auto table = [](std::vector<double> est) {
    std::vector<double> t(est.size() * 4, 0.0);
    for (size_t i = 0; i < est.size(); ++i) t[3 * est.size() + i] = est[i];
    return t;
  };
  const std::vector<double> wEst = table({1, 1, 1}), cEst = table({1, 1, 1}), bEst = table({0.5, 0.4});
  const int32_t est3[2] = {3, 4}, est2[2] = {2, 4};
  const std::vector<double> wBoot(12, 1.0), cBoot(12, 1.0);
  const std::vector<double> bBoot = {0.5, 0.4, 0.6, 0.5, 0.4, 0.3, 0.5, 0.4};
  QByteArray request = mediationRequest(mediationPaths({{{1, 0}, {1, 1}, {1, 2}}}));
  const int32_t requestSize[2] = {1, 1};
  std::vector<double> out(effect_table_count(1, 1), 0.0);
  f(request.data(), requestSize, 1.0, W, sq, C, sq, B, sq, wEst.data(), est3, cEst.data(), est3, bEst.data(), est2,
    wBoot.data(), est3, cBoot.data(), est3, bBoot.data(), est2, out.data());
  const auto rows = effectRows(out, 1, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0][0].estimate, 0.5 * 0.4);
}

}  // namespace
