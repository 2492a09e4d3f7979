#include "PenaltyGrids.h"

#include <cfenv>
#include <cmath>
#include <limits>

double roundDecimals(double x, int decimals) {
  const double scale = std::pow(10.0, decimals);
  if (!std::isfinite(x) || std::fabs(x) * scale >= 9.0e15) return x;  // already whole at that place
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(x * scale) / scale;
  std::fesetround(mode);
  return r;
}

std::optional<std::vector<double>> penaltyGrid(double start, double step, double end, GridRule rule,
                                               std::int64_t limit) {
  std::vector<double> out;
  if (rule == GridRule::Interaction && step == 0) return std::vector<double>{start};
  // A step too small to move the value (or negative, refused by validation)
  // would never end the grid.
  for (double v = roundDecimals(start, 5); v <= end; v = roundDecimals(v + step, 5)) {
    if (std::int64_t(out.size()) >= limit) return std::nullopt;
    out.push_back(v);
    if (step == 0) break;
    if (!(roundDecimals(v + step, 5) > v)) return std::nullopt;
  }
  return out;
}

double penaltyGridLength(double start, double step, double end, GridRule rule, std::int64_t exactUpTo) {
  if (const auto grid = penaltyGrid(start, step, end, rule, exactUpTo)) return double(grid->size());
  const double first = roundDecimals(start, 5);
  if (!(roundDecimals(first + step, 5) > first)) return std::numeric_limits<double>::infinity();
  // Each value is rounded as it is formed, so an end that the interval
  // reaches up to a last bit of the division is reached.
  return std::floor((end - first) / step + 1e-7) + 1;
}

GridFault penaltyGridFault(double start, double step, double end, GridRule rule) {
  if (!std::isfinite(start) || !std::isfinite(step) || !std::isfinite(end)) return GridFault::NotFinite;
  if (start < 0) return GridFault::NegativeStart;
  if (step < 0) return GridFault::NegativeInterval;
  const double first = roundDecimals(start, 5);
  // With interval 0 the interaction rule sends the start alone, wherever the end lies.
  if (first > end && (rule == GridRule::Regularized || step > 0)) return GridFault::NoValue;
  if (step > 0 && first <= end && !(roundDecimals(first + step, 5) > first)) return GridFault::StepTooSmall;
  return GridFault::None;
}
