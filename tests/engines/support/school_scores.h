// A small data set shaped like a classic study of pupils' test scores: 301
// pupils of two schools, nine scores of three abilities (visual, textual,
// speed), the first visual score also cut into quintiles (an ordinal
// indicator) and the pupils' age in three bands (a nominal indicator).
// Older pupils of one grade score lower on the textual tests, so the age
// bands' codes run against the textual component: a quantification of the
// bands is free to take either orientation.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace velmora::engine_testing {

struct SchoolScores {
  static constexpr int kRows = 301;
  // x2 x3 x1o | x4 x5 x6 agecat | x7 x8 x9, column-major kRows x 10.
  static constexpr int kColumns = 10;
  static constexpr int kOrdinal = 2, kNominal = 6;  // 0-based columns
  std::vector<double> Z, school;                     // school 1 or 2
  std::vector<int> component = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2};
  std::vector<double> vartype = {0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
  std::vector<std::string> names = {"x2", "x3", "x1o", "x4", "x5", "x6", "agecat", "x7", "x8", "x9"};

  double& at(int row, int column) { return Z[size_t(column) * kRows + row]; }
};

inline SchoolScores make_school_scores(unsigned seed = 1939, double bend = 0.0, double slope = -0.45) {
  SchoolScores s;
  const int N = SchoolScores::kRows;
  s.Z.assign(size_t(N) * SchoolScores::kColumns, 0.0);
  s.school.assign(N, 1.0);
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  std::vector<double> x1(N);
  for (int n = 0; n < N; ++n) {
    s.school[size_t(n)] = n < 156 ? 1.0 : 2.0;
    const double visual = normal(gen);
    const double textual = 0.45 * visual + 0.89 * normal(gen);
    const double speed = 0.3 * visual + 0.2 * textual + 0.9 * normal(gen);
    x1[size_t(n)] = 4.9 + 0.9 * visual + 0.6 * normal(gen);
    s.at(n, 0) = 6.1 + 0.5 * visual + 1.0 * normal(gen);
    s.at(n, 1) = 2.2 + 0.7 * visual + 0.9 * normal(gen);
    s.at(n, 3) = 3.1 + 0.95 * textual + 0.5 * normal(gen);
    s.at(n, 4) = 4.3 + 1.05 * textual + 0.6 * normal(gen);
    s.at(n, 5) = 2.2 + 0.9 * textual + 0.5 * normal(gen);
    // Age in years, 11 to 16: the older pupils of a grade read less well.
    const double age = std::clamp(std::round(13.0 + slope * textual + bend * textual * textual + 1.0 * normal(gen)), 11.0, 16.0);
    s.at(n, 6) = age <= 12 ? 1.0 : age == 13 ? 2.0 : 3.0;
    s.at(n, 7) = 4.2 + 0.8 * speed + 0.7 * normal(gen);
    s.at(n, 8) = 5.5 + 0.7 * speed + 0.7 * normal(gen);
    s.at(n, 9) = 5.4 + 0.6 * speed + 0.8 * normal(gen);
  }
  // x1 in quintiles, 1 .. 5.
  std::vector<double> sorted = x1;
  std::sort(sorted.begin(), sorted.end());
  for (int n = 0; n < N; ++n) {
    const int rank = int(std::lower_bound(sorted.begin(), sorted.end(), x1[size_t(n)]) - sorted.begin());
    s.at(n, 2) = 1.0 + std::min(4, rank * 5 / N);
  }
  return s;
}

}  // namespace velmora::engine_testing
