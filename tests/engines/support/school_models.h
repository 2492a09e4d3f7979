// The pupils' three abilities as a model: visual -> textual -> speed and
// visual -> speed, each score on its own ability; the second-order form puts
// visual and textual under one component that leads into them and into speed.
// `vartype` says which scores are taken as ordinal or nominal.
#pragma once

#include <vector>

#include "../higher_order/vorn_mg_ho2_library.h"
#include "school_scores.h"
#include "vorn_mg_library.h"

namespace velmora::engine_testing {

inline basic::testing::MgModel school_mg_model(const SchoolScores& s, bool two_groups,
                                               const std::vector<double>& vartype) {
  basic::testing::MgModel m;
  m.N = SchoolScores::kRows;
  m.J = SchoolScores::kColumns;
  m.P = 3;
  m.Z = s.Z;
  if (two_groups) m.G = s.school;  // schools in contiguous rows
  m.W.assign(size_t(m.J) * m.P, 0);
  m.C.assign(size_t(m.P) * m.J, 0);
  m.B.assign(size_t(m.P) * m.P, 0);
  for (int j = 0; j < m.J; ++j) {
    m.W[size_t(s.component[size_t(j)]) * m.J + j] = 99;
    m.C[size_t(j) * m.P + s.component[size_t(j)]] = 99;
  }
  m.B[size_t(1) * m.P + 0] = 99;  // visual -> textual
  m.B[size_t(2) * m.P + 0] = 99;  // visual -> speed
  m.B[size_t(2) * m.P + 1] = 99;  // textual -> speed
  m.Loadtype.assign(m.P, 1);
  m.Vartype = vartype;
  m.loc_scale.assign(m.P, 0);
  m.indicators = s.names;
  m.components = {"visual", "textual", "speed"};
  return m;
}

inline higher_order::testing::Ho2Model school_ho2_model(const SchoolScores& s, bool two_groups,
                                                        const std::vector<double>& vartype) {
  higher_order::testing::Ho2Model m;
  m.N = SchoolScores::kRows;
  m.J = SchoolScores::kColumns;
  m.P1 = 3;
  m.P2 = 1;
  const int NP = m.NP();
  m.Z = s.Z;
  if (two_groups) m.G = s.school;
  m.W.assign(size_t(m.J) * m.P1, 0);
  m.W2.assign(size_t(m.P1) * m.P2, 0);
  m.C.assign(size_t(m.P1) * m.J, 0);
  m.B.assign(size_t(NP) * NP, 0);
  for (int j = 0; j < m.J; ++j) {
    m.w(j, s.component[size_t(j)]) = 99;
    m.c(s.component[size_t(j)], j) = 99;
  }
  for (int p = 0; p < 2; ++p) {
    m.w2(p, 0) = 99;
    m.b(m.P1, p) = 99;
  }
  m.b(m.P1, 2) = 99;
  m.Loadtype.assign(m.P1, 1);
  m.L2.assign(m.P2, 1);
  m.Vartype = vartype;
  m.loc_scale.assign(m.P1, 0);
  m.hi_loc_scale.assign(m.P2, 0);
  m.indicators = s.names;
  m.components = {"visual", "textual", "speed", "general"};
  return m;
}

}  // namespace velmora::engine_testing
