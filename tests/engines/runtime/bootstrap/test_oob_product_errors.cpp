// Out-of-bag errors from the rows' products against the same errors summed
// over the rows in long double, for the layouts the engines hand in: one
// weight block per group with the scores standardised over every group's
// rows (unit length), one weight matrix shared by the groups with scores
// about 0, and z-scored scores of one group; and the cases the products
// cannot serve.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime/bootstrap/centred_moments.h>
#include <velmora/runtime/bootstrap/oob_product_errors.h>

using namespace velmora::runtime;

namespace {

using LD = long double;

// One group's standardised rows (n x J, column-major) and the products and
// column sums the engines hand in for them, summed about a centre off the
// rows' mean as a bootstrap sample's are.
struct GroupRows {
  int64_t n = 0;
  std::vector<LD> rows;
  std::vector<double> gram, sums;
};

GroupRows group_rows(std::mt19937_64& rng, int64_t n, int64_t J, double level, bool unit_length) {
  std::normal_distribution<double> normal;
  // Two latent variables behind the columns, so that errors are of the size
  // a model leaves.
  std::vector<double> by_rows(size_t(n * J));
  for (int64_t i = 0; i < n; ++i) {
    const double a = normal(rng), b = normal(rng);
    for (int64_t j = 0; j < J; ++j)
      by_rows[size_t(i * J + j)] = level + (j % 2 == 0 ? a : b) * (1.0 + 0.1 * double(j)) + 0.6 * normal(rng);
  }
  std::vector<double> centre(static_cast<size_t>(J));
  for (int64_t j = 0; j < J; ++j) centre[size_t(j)] = level + 0.3 * double(j + 1);
  std::vector<int32_t> list(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) list[size_t(i)] = int32_t(i);
  std::vector<double> sums(static_cast<size_t>(J)), squares(static_cast<size_t>(J)), products(static_cast<size_t>(J * J));
  CentredMomentsWork work;
  centred_weighted_moments(by_rows.data(), J, J, list.data(), n, nullptr, centre.data(), sums.data(),
                           squares.data(), products.data(), work);
  std::vector<double> offsets(static_cast<size_t>(J)), coefficients(static_cast<size_t>(J));
  sample_scaling(sums.data(), squares.data(), J, double(n), unit_length ? std::sqrt(double(n)) : 1.0,
                 offsets.data(), coefficients.data());
  GroupRows g;
  g.n = n;
  g.gram.resize(size_t(J * J));
  g.sums.resize(size_t(J));
  part_standardized_products(products.data(), sums.data(), double(n), offsets.data(), coefficients.data(), J,
                             g.gram.data(), J, g.sums.data());
  // The rows themselves, standardised in long double.
  g.rows.resize(size_t(n * J));
  for (int64_t j = 0; j < J; ++j) {
    LD mean = 0, ss = 0;
    for (int64_t i = 0; i < n; ++i) mean += LD(by_rows[size_t(i * J + j)]);
    mean /= LD(n);
    for (int64_t i = 0; i < n; ++i) ss += (LD(by_rows[size_t(i * J + j)]) - mean) * (LD(by_rows[size_t(i * J + j)]) - mean);
    const LD scale = unit_length ? std::sqrt(ss) : std::sqrt(ss / LD(n));
    for (int64_t i = 0; i < n; ++i) g.rows[size_t(j * n + i)] = (LD(by_rows[size_t(i * J + j)]) - mean) / scale;
  }
  return g;
}

// The model's terms on each block, column-major as OobProductBlock reads them.
struct BlockTerms {
  std::vector<double> weights, observed, scores;  // J x S, J x Q, S x Q
};

// The errors summed over the rows in long double: every score over every
// block's rows, then every variable's squared errors block by block.
std::vector<LD> row_errors(const std::vector<GroupRows>& groups, const std::vector<BlockTerms>& terms, int64_t J,
                           int64_t S, int64_t Q, OobScoreScaling scaling) {
  LD n = 0;
  for (const GroupRows& g : groups) n += LD(g.n);
  std::vector<std::vector<LD>> f(groups.size());
  std::vector<LD> mean(size_t(S), 0), factor(static_cast<size_t>(S));
  for (size_t b = 0; b < groups.size(); ++b) {
    f[b].assign(size_t(groups[b].n * S), 0);
    for (int64_t s = 0; s < S; ++s)
      for (int64_t i = 0; i < groups[b].n; ++i) {
        LD v = 0;
        for (int64_t j = 0; j < J; ++j)
          v += groups[b].rows[size_t(j * groups[b].n + i)] * LD(terms[b].weights[size_t(s * J + j)]);
        f[b][size_t(s * groups[b].n + i)] = v;
        mean[size_t(s)] += v;
      }
  }
  for (int64_t s = 0; s < S; ++s) {
    mean[size_t(s)] = scaling.centred ? mean[size_t(s)] / n : 0;
    LD ss = 0;
    for (size_t b = 0; b < groups.size(); ++b)
      for (int64_t i = 0; i < groups[b].n; ++i) {
        const LD d = f[b][size_t(s * groups[b].n + i)] - mean[size_t(s)];
        ss += d * d;
      }
    factor[size_t(s)] = 1 / std::sqrt(scaling.unit_length ? ss : ss / n);
  }
  std::vector<LD> errors(size_t(Q), 0);
  for (size_t b = 0; b < groups.size(); ++b)
    for (int64_t q = 0; q < Q; ++q)
      for (int64_t i = 0; i < groups[b].n; ++i) {
        LD e = 0;
        for (int64_t j = 0; j < J; ++j)
          e += groups[b].rows[size_t(j * groups[b].n + i)] * LD(terms[b].observed[size_t(q * J + j)]);
        for (int64_t s = 0; s < S; ++s)
          e += (f[b][size_t(s * groups[b].n + i)] - mean[size_t(s)]) * factor[size_t(s)] *
               LD(terms[b].scores[size_t(q * S + s)]);
        errors[size_t(q)] += e * e;
      }
  return errors;
}

std::vector<OobProductBlock> blocks_of(const std::vector<GroupRows>& groups, const std::vector<BlockTerms>& terms,
                                       int64_t J, int64_t S) {
  std::vector<OobProductBlock> blocks(groups.size());
  for (size_t b = 0; b < groups.size(); ++b) {
    OobProductBlock& k = blocks[b];
    k.gram = groups[b].gram.data();
    k.ld_gram = J;
    k.column_sums = groups[b].sums.data();
    k.rows = double(groups[b].n);
    k.weights = terms[b].weights.data();
    k.ld_weights = J;
    k.observed = terms[b].observed.data();
    k.ld_observed = J;
    k.scores = terms[b].scores.data();
    k.ld_scores = S;
  }
  return blocks;
}

// P components over J indicators, indicator j in component j % P; the
// components' paths a chain. Variable q < J is indicator q, q = J + p
// component p.
struct Model {
  int64_t J, P;
  std::vector<double> weights, loadings, paths;  // J x P, P x J, P x P
};

Model model(std::mt19937_64& rng, int64_t J, int64_t P) {
  std::uniform_real_distribution<double> u(0.3, 0.9);
  Model m{J, P, std::vector<double>(size_t(J * P), 0.0), std::vector<double>(size_t(P * J), 0.0),
          std::vector<double>(size_t(P * P), 0.0)};
  for (int64_t j = 0; j < J; ++j) {
    m.weights[size_t((j % P) * J + j)] = u(rng);
    m.loadings[size_t(j * P + j % P)] = u(rng);
  }
  for (int64_t p = 1; p < P; ++p) m.paths[size_t(p * P + p - 1)] = u(rng) - 0.2;
  return m;
}

struct Layout {
  const char* name;
  int64_t groups;
  bool shared_weights;  // one weight matrix for every group (else a block per group)
  OobScoreScaling scaling;
};

TEST(OobProductErrors, EqualTheRowErrorsInEveryLayout) {
  const Layout layouts[] = {
      {"one group, unit length", 1, false, {true, true}},
      {"three groups, a weight block each", 3, false, {true, true}},
      {"one group, z-scores", 1, false, {true, false}},
      {"two groups sharing weights, about 0", 2, true, {false, true}},
  };
  const int64_t J = 6, P = 2, Q = J + P;
  for (const Layout& layout : layouts) {
    for (double level : {0.0, 1e6}) {
      std::mt19937_64 rng(77);
      std::vector<GroupRows> groups;
      for (int64_t g = 0; g < layout.groups; ++g)
        groups.push_back(group_rows(rng, 9 + 4 * g, J, level, layout.scaling.unit_length));
      const int64_t C = layout.groups, S = layout.shared_weights ? P : P * C;
      std::vector<BlockTerms> terms(static_cast<size_t>(C));
      std::vector<Model> models;
      for (int64_t g = 0; g < C; ++g) models.push_back(model(rng, J, P));
      for (int64_t b = 0; b < C; ++b) {
        BlockTerms& t = terms[size_t(b)];
        t.weights.assign(size_t(J * S), 0.0);
        t.observed.assign(size_t(J * Q), 0.0);
        t.scores.assign(size_t(S * Q), 0.0);
        // A block's own scores: its group's columns of S (all of them when shared).
        const int64_t s0 = layout.shared_weights ? 0 : b * P;
        const Model& own = models[size_t(layout.shared_weights ? 0 : b)];
        for (int64_t p = 0; p < P; ++p)
          for (int64_t j = 0; j < J; ++j) t.weights[size_t((s0 + p) * J + j)] = own.weights[size_t(p * J + j)];
        // With a weight block per group every block takes every group's
        // scores alike (the other groups' as their constant value on this
        // block's rows); with shared weights each its own group's loadings.
        for (int64_t q = 0; q < Q; ++q) {
          if (q < J) t.observed[size_t(q * J + q)] = 1.0;
          for (int64_t s = 0; s < S; ++s) {
            const int64_t p = s % P;
            const Model& by = models[size_t(layout.shared_weights ? b : s / P)];
            const double predicted = q < J ? by.loadings[size_t(q * P + p)] : by.paths[size_t((q - J) * P + p)];
            t.scores[size_t(q * S + s)] = (q >= J && q - J == p ? 1.0 : 0.0) - predicted;
          }
        }
      }
      const std::vector<LD> want = row_errors(groups, terms, J, S, Q, layout.scaling);
      const std::vector<OobProductBlock> blocks = blocks_of(groups, terms, J, S);
      std::vector<double> got(size_t(Q), -1.0);
      OobProductWork work;
      ASSERT_TRUE(oob_product_errors(blocks.data(), int32_t(C), J, S, Q, layout.scaling, got.data(), work))
          << layout.name;
      for (int64_t q = 0; q < Q; ++q) {
        const LD scale = std::max<LD>(std::fabs(want[size_t(q)]), 1e-3L);
        EXPECT_LE(std::fabs(LD(got[size_t(q)]) - want[size_t(q)]) / scale, 1e-12L)
            << layout.name << " level " << level << " variable " << q << ": " << got[size_t(q)] << " against "
            << double(want[size_t(q)]);
      }
    }
  }
}

TEST(OobProductErrors, RefusedWhereTheProductsCannotServe) {
  std::mt19937_64 rng(5);
  const int64_t J = 4, P = 2, Q = J + P;
  std::vector<GroupRows> groups = {group_rows(rng, 11, J, 0.0, true)};
  Model m = model(rng, J, P);
  BlockTerms t{m.weights, std::vector<double>(size_t(J * Q), 0.0), std::vector<double>(size_t(P * Q), 0.0)};
  for (int64_t q = 0; q < J; ++q) t.observed[size_t(q * J + q)] = 1.0;
  for (int64_t q = 0; q < Q; ++q)
    for (int64_t p = 0; p < P; ++p) t.scores[size_t(q * P + p)] = q < J ? -m.loadings[size_t(q * P + p)] : 0.0;
  std::vector<double> errors(static_cast<size_t>(Q));
  OobProductWork work;
  const OobScoreScaling unit{true, true};
  {
    std::vector<BlockTerms> terms = {t};
    ASSERT_TRUE(oob_product_errors(blocks_of(groups, terms, J, P).data(), 1, J, P, Q, unit, errors.data(), work));
  }
  struct Spoilt {
    const char* name;
    void (*spoil)(GroupRows&, BlockTerms&);
  };
  const Spoilt cases[] = {
      {"a score whose weights are all 0", [](GroupRows&, BlockTerms& k) {
         for (int64_t j = 0; j < 4; ++j) k.weights[size_t(j)] = 0.0;
       }},
      {"a product not finite", [](GroupRows& g, BlockTerms&) { g.gram[5] = std::numeric_limits<double>::infinity(); }},
      {"a product NaN", [](GroupRows& g, BlockTerms&) { g.gram[0] = std::nan(""); }},
      {"a column sum NaN", [](GroupRows& g, BlockTerms&) { g.sums[1] = std::nan(""); }},
      {"no rows", [](GroupRows& g, BlockTerms&) { g.n = 0; }},
  };
  for (const Spoilt& c : cases) {
    std::vector<GroupRows> spoilt = groups;
    std::vector<BlockTerms> terms = {t};
    c.spoil(spoilt[0], terms[0]);
    EXPECT_FALSE(oob_product_errors(blocks_of(spoilt, terms, J, P).data(), 1, J, P, Q, unit, errors.data(), work))
        << c.name;
  }
}

}  // namespace
