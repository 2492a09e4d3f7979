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

namespace {

// Rounds to nearest, ties to even, for as long as it lives.
class NearestRounding {
 public:
  NearestRounding() : mode_(std::fegetround()) { std::fesetround(FE_TONEAREST); }
  ~NearestRounding() { std::fesetround(mode_); }
  NearestRounding(const NearestRounding&) = delete;
  NearestRounding& operator=(const NearestRounding&) = delete;

 private:
  int mode_;
};

// roundDecimals(x, 5) under a NearestRounding: the walk rounds every value
// it forms, and counting a long grid must not switch the mode at each one.
double round5(double x) {
  constexpr double scale = 100000.0;
  if (!std::isfinite(x) || std::fabs(x) * scale >= 9.0e15) return x;
  return std::nearbyint(x * scale) / scale;
}

// Walks the grid, handing each value to `take`, until the end, `limit` values
// (false) or a step that does not move the value (false).
template <class Take>
bool walkGrid(double start, double step, double end, std::int64_t limit, Take take) {
  const NearestRounding nearest;
  std::int64_t count = 0;
  for (double v = round5(start); v <= end; v = round5(v + step)) {
    if (count >= limit) return false;
    ++count;
    take(v);
    if (step == 0) break;
    if (!(round5(v + step) > v)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<double>> penaltyGrid(double start, double step, double end, GridRule rule,
                                               std::int64_t limit) {
  if (rule == GridRule::Interaction && step == 0) return std::vector<double>{start};
  // A step too small to move the value (or negative, refused by validation)
  // would never end the grid.
  std::vector<double> out;
  if (!walkGrid(start, step, end, limit, [&out](double v) { out.push_back(v); })) return std::nullopt;
  return out;
}

double penaltyGridLength(double start, double step, double end, GridRule rule, std::int64_t exactUpTo) {
  if (rule == GridRule::Interaction && step == 0) return 1;
  std::int64_t count = 0;
  double last = 0;
  if (walkGrid(start, step, end, exactUpTo, [&](double v) { ++count, last = v; })) return double(count);
  const NearestRounding nearest;
  if (!(round5(last + step) > last)) return std::numeric_limits<double>::infinity();
  // Past the walk, in the whole steps of the fifth decimal that it moves by:
  // the interval as rounded, not as typed.
  const double lastUnits = std::nearbyint(last * 1e5);
  const double units = std::nearbyint(round5(last + step) * 1e5) - lastUnits;
  const auto within = [&](double k) { return (lastUnits + k * units) / 1e5 <= end; };
  double k = std::floor((end * 1e5 - lastUnits) / units);
  while (k > 0 && !within(k)) --k;
  while (within(k + 1)) ++k;
  return double(count) + k;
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
