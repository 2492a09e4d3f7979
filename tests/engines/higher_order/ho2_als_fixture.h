// Random models with second-order components for the higher-order ALS tests
// and benchmarks: engine_basic's fixture draws the data and the first-order
// measurement model; the second-order components are formed from listed
// first-order members and point to them (a second-order component loads on
// no indicator) and to the first-order components outside them.
#pragma once

#include <cstdint>
#include <vector>

#include "ho2_als.h"
#include "mg_als_calls.h"
#include "mg_als_fixture.h"

namespace velmora::testing {

struct Ho2Options {
  ModelOptions base;                                  // data, groups and the first-order part
  std::vector<std::vector<int32_t>> members{{0, 1}};  // 0-based members of each second-order component
  bool second_order_loadings = false;  // a second-order component loads on its members' indicators
  bool paths_to_members = true;        // paths from a second-order component to its members
  bool tie_second_order_path = false;  // its first path carries label 1 in every group
  bool hi_sign_fixing = true;          // hi_loc_scale names the first member
  bool first_order_paths = false;      // keep the base model's paths p -> p+1
};

struct Ho2Model {
  Model base;
  int32_t J = 0, P1 = 0, P2 = 0, NP = 0, C = 0;
  Holder W1p, V2p, Ap, W1, V2, A, V, S, T, hi_loc_scale;

  const DynArrayF64* loc_scale() const { return base.loc_scale; }
};

inline Ho2Options ho2_defaults() {
  Ho2Options o;
  o.base.J = 8;
  o.base.P = 3;
  return o;
}

inline void make_ho2_model(const Ho2Options& o, Ho2Model& m) {
  make_model(o.base, m.base);
  const Model& b = m.base;
  m.J = b.J;
  m.P1 = b.P;
  m.P2 = int32_t(o.members.size());
  m.NP = m.P1 + m.P2;
  m.C = b.C;
  const int32_t J = m.J, P1 = m.P1, NP = m.NP, C = m.C, JP = J + NP;
  copy(b.wp, m.W1p);
  copy(b.W, m.W1);
  zeros(m.V2p, int64_t(P1) * C, int64_t(NP) * C);
  zeros(m.V2, int64_t(P1) * C, int64_t(NP) * C);
  zeros(m.Ap, int64_t(NP) * C, JP);
  zeros(m.A, int64_t(NP) * C, JP);
  for (int32_t g = 0; g < C; ++g) {
    for (int32_t p = 0; p < P1; ++p) {
      cell(m.V2, g * P1 + p, g * NP + p) = 1.0;
      for (int32_t j = 0; j < J; ++j) {
        cell(m.Ap, g * NP + p, j) = cell(b.lpp, g * P1 + p, j);
        cell(m.A, g * NP + p, j) = cell(b.A, g * P1 + p, j);
      }
      if (o.first_order_paths)
        for (int32_t q = 0; q < P1; ++q) cell(m.Ap, g * NP + p, J + q) = cell(b.lpp, g * P1 + p, J + q);
    }
    for (int32_t h = 0; h < m.P2; ++h) {
      const int32_t row = g * NP + P1 + h;
      std::vector<bool> member(size_t(P1), false);
      for (int32_t p : o.members[size_t(h)]) {
        member[size_t(p)] = true;
        cell(m.V2p, g * P1 + p, g * NP + P1 + h) = 99;
        cell(m.V2, g * P1 + p, g * NP + P1 + h) = 1.0;
      }
      if (o.second_order_loadings)
        for (int32_t j = 0; j < J; ++j)
          if (member[size_t(b.component_of(j))]) cell(m.Ap, row, j) = 99;
      bool first = true;
      for (int32_t p = 0; p < P1; ++p) {
        if (member[size_t(p)]) {
          if (o.paths_to_members) cell(m.Ap, row, J + p) = 99;
          continue;
        }
        cell(m.Ap, row, J + p) = o.tie_second_order_path && first ? 1 : 99;
        first = false;
      }
    }
  }
  zeros(m.V, int64_t(J) * C, int64_t(JP) * C);
  zeros(m.S, int64_t(JP) * C, JP);
  for (int32_t g = 0; g < C; ++g) {
    for (int32_t j = 0; j < J; ++j) cell(m.V, g * J + j, g * JP + j) = 1.0;
    for (int32_t k = 0; k < JP; ++k) cell(m.S, g * JP + k, k) = 1.0;
  }
  equality_of(m.Ap, m.T);
  zeros(m.hi_loc_scale, 1, m.P2);
  for (int32_t h = 0; h < m.P2; ++h)
    m.hi_loc_scale->data[h] = o.hi_sign_fixing ? o.members[size_t(h)].front() + 1 : 0;
}

// Deep copies of the records a routine changes.
struct Ho2Start {
  Holder Z, W1, V2, A, V;
  explicit Ho2Start(const Ho2Model& m) {
    copy(m.base.Z, Z);
    copy(m.W1, W1);
    copy(m.V2, V2);
    copy(m.A, A);
    copy(m.V, V);
  }
};

struct Ho2Fit {
  Holder W_full, Gamma, residual_ss;
  double f = -1, it = -1, improvement = -1;
};

// Runs the higher-order routine matching r (multigroup, impute or
// nonmetric) on model m from the start values s, changed in place.
inline void ho2_call(Routine r, const Ho2Model& m, Ho2Start& s, double itmax, double ceps,
                     Ho2Fit& out, double missing_value = -999.0) {
  const Model& b = m.base;
  switch (r) {
    case Routine::single_group:
    case Routine::multigroup:
      higher_order::ho2_als_multigroup(s.Z, m.W1p, m.V2p, m.Ap, s.W1, s.V2, s.A, s.V, m.S, m.T,
                                       m.J, m.P1, m.NP, m.C, itmax, ceps, b.loc_scale,
                                       m.hi_loc_scale, b.table.data(), b.table_size, out.W_full,
                                       out.Gamma, &out.f, out.residual_ss, &out.it,
                                       &out.improvement);
      break;
    case Routine::impute:
      higher_order::ho2_als_impute(s.Z, b.Xb, m.W1p, m.V2p, m.Ap, s.W1, s.V2, s.A, s.V, m.S, m.T,
                                   m.J, m.P1, m.NP, m.C, missing_value, itmax, ceps, b.loc_scale,
                                   m.hi_loc_scale, b.table.data(), b.table_size, out.W_full,
                                   out.Gamma, &out.f, out.residual_ss, &out.it, &out.improvement);
      break;
    case Routine::nonmetric:
      higher_order::ho2_als_nonmetric(s.Z, b.Xb, m.W1p, m.V2p, m.Ap, s.W1, s.V2, s.A, s.V, m.S,
                                      b.vartype, m.T, m.J, m.P1, m.NP, m.C, b.sizes.data(),
                                      b.loc_scale, m.hi_loc_scale, b.table.data(), b.table_size,
                                      itmax, ceps, out.W_full, out.Gamma, &out.f,
                                      out.residual_ss, &out.it, &out.improvement);
      break;
  }
}

}  // namespace velmora::testing
