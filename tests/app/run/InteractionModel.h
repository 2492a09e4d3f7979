#pragma once
// The interaction model of the run and report tests: A and W form the term
// A x W, and A, W and A x W lead to B, which leads to C. The components are
// listed B, C, A, W, so the paths' sources and their targets come in
// different orders. The path penalty is ridge, chosen by three-fold
// cross-validation over 0, 0.5 and 1.

#include "RunFixture.h"

#include <cmath>

// Two indicators per component; B carries 0.2 A x W.
inline Rows interactionData(int N) {
  Rows d;
  for (int i = 0; i < N; ++i) {
    const double a = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i);
    const double w = std::cos(1.1 * i) + 0.2 * std::sin(3.3 * i);
    const double b = 0.5 * a + 0.3 * w + 0.2 * a * w + 0.3 * std::sin(1.9 * i);
    const double c = 0.6 * b + 0.4 * std::cos(2.7 * i);
    d.push_back({b + 0.2 * std::sin(5.1 * i), b + 0.2 * std::cos(3.7 * i), c + 0.2 * std::sin(4.3 * i),
                 c + 0.2 * std::cos(6.9 * i), a + 0.2 * std::sin(2.3 * i), a + 0.2 * std::cos(5.9 * i),
                 w + 0.2 * std::sin(7.7 * i), w + 0.2 * std::cos(4.9 * i)});
  }
  return d;
}

inline Project interactionProject(int N = 80) {
  return makeProject({"b1", "b2", "c1", "c2", "a1", "a2", "w1", "w2"}, interactionData(N));
}

enum InteractionComponent { CompB = 0, CompC = 1, CompA = 2, CompW = 3 };

inline void makeInteraction(Project& p, int nbt, int lnorm = 2) {
  p.R.model_analysis_flag = AnalysisType::Interaction;
  addComponent(p.R, "B", {"b1", "b2"});
  addComponent(p.R, "C", {"c1", "c2"}, 0);
  addComponent(p.R, "A", {"a1", "a2"}, 0);
  addComponent(p.R, "W", {"w1", "w2"}, 0);
  addInteraction(p.R, {CompA, CompW});
  addPath(p.R, CompB, CompC);
  addPath(p.R, CompA, CompB);
  addPath(p.R, CompW, CompB);
  addPath(p.R, 0, CompB, 99, PathType::InteractionToComponent);
  p.R.Estimation_data[EstimationSlot::nbt] = nbt;
  p.R.run_input_add1_reg[0] = Value::numbers({0, 0.5, 1});
  p.R.run_input_add1_reg[1] = 3;      // folds
  p.R.run_input_add1_reg[2] = lnorm;  // 2 ridge
}
