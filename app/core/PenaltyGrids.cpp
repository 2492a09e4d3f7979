#include "PenaltyGrids.h"

#include <QLocale>

#include <algorithm>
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

enum class Walk { Ended, Limit, Stalled };

// Walks the grid, handing each value to `take`, until the end, `limit` values
// or a step that does not move the value.
template <class Take>
Walk walkGrid(double start, double step, double end, std::int64_t limit, Take take) {
  const NearestRounding nearest;
  std::int64_t count = 0;
  for (double v = round5(start); v <= end; v = round5(v + step)) {
    if (count >= limit) return Walk::Limit;
    ++count;
    take(v);
    if (step == 0) break;
    if (!(round5(v + step) > v)) return Walk::Stalled;
  }
  return Walk::Ended;
}

constexpr double Scale = 100000.0;       // the fifth decimal, in units
constexpr double UnroundedFrom = 9.0e15;  // round5 leaves a value alone from here on, in units
constexpr double Unit = 1.1102230246251565e-16;  // 2^-53, the rounding of one operation
// Past this many values a grid is counted roughly: no run comes near it.
constexpr double ExactCountBound = 1099511627776.0;  // 2^40

// The count in closed form, where the walk provably moves by the same whole
// number of units d at every step: its values are then (n0 + i d) / Scale.
// Each step forms (v + step) * Scale within 4 roundings of n + s of the exact
// sum; where s lies further than that from a half unit, every step rounds to
// n + d. Empty where that cannot be shown (an interval of a half unit, values
// past the rounding) or the walk would not end.
std::optional<double> closedFormCount(double start, double step, double end) {
  if (!(std::isfinite(start) && std::isfinite(step) && std::isfinite(end))) return std::nullopt;
  if (!(std::fabs(start) * Scale < UnroundedFrom)) return std::nullopt;
  const double n0 = std::nearbyint(start * Scale);  // the first value is n0 / Scale
  const double s = step * Scale;
  const double d = std::nearbyint(s);
  if (!(d >= 1)) return std::nullopt;
  const double steps = std::max(-1.0, std::floor((end * Scale - n0) / d));
  if (steps > ExactCountBound) return steps + 1;
  const double top = n0 + (steps + 3) * d;  // past the last value
  const double slack = 0.5 - std::fabs(s - d);
  if (!(top + s < UnroundedFrom) || !(slack > 16 * Unit * (std::fabs(n0) + std::fabs(top) + s + 1)))
    return std::nullopt;
  const auto within = [&](double i) { return (n0 + i * d) / Scale <= end; };
  double lo = 0, hi = steps + 3;  // values lo and below lie within, hi and above beyond
  if (!within(lo) || within(hi)) return std::nullopt;
  while (hi - lo > 1) {
    const double mid = std::floor((lo + hi) / 2);
    (within(mid) ? lo : hi) = mid;
  }
  return lo + 1;
}

}  // namespace

std::optional<std::vector<double>> penaltyGrid(double start, double step, double end, GridRule rule,
                                               std::int64_t limit) {
  if (rule == GridRule::Interaction && step == 0) return std::vector<double>{start};
  // A step too small to move the value (or negative, refused by validation)
  // would never end the grid; a long one is refused before it is formed.
  if (penaltyGridLength(start, step, end, rule, limit) > double(limit)) return std::nullopt;
  std::vector<double> out;
  if (walkGrid(start, step, end, limit, [&out](double v) { out.push_back(v); }) != Walk::Ended)
    return std::nullopt;
  return out;
}

double penaltyGridLength(double start, double step, double end, GridRule rule, std::int64_t exactUpTo) {
  if (rule == GridRule::Interaction && step == 0) return 1;
  constexpr double never = std::numeric_limits<double>::infinity();
  {
    const NearestRounding nearest;
    const double first = round5(start);
    if (!(first <= end)) return 0;
    if (step == 0) return 1;
    if (!(round5(first + step) > first)) return never;
    if (const auto count = closedFormCount(start, step, end)) return *count;
  }
  // An interval of a half unit moves the value by one unit or the next as
  // the rounding of each sum falls: only the walk tells, up to its bound.
  std::int64_t count = 0;
  double last = 0;
  switch (walkGrid(start, step, end, exactUpTo, [&](double v) { ++count, last = v; })) {
    case Walk::Ended: return double(count);
    case Walk::Stalled: return never;
    case Walk::Limit: break;
  }
  const double more = (end - last) / step;
  return std::max(double(exactUpTo) + 1, std::isnan(more) ? never : double(count) + more);
}

QString fitCountText(double n) {
  constexpr double shown = 1e15;
  const QLocale english(QLocale::English);
  if (n > shown) return "more than " + english.toString(shown, 'f', 0);
  return english.toString(n, 'f', 0);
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

QString penaltyGridLengthProblem(double start, double step, double end, GridRule rule) {
  const double length = penaltyGridLength(start, step, end, rule);
  if (length <= double(MaxPenaltyGridValues)) return {};
  return QString("holds %1 values; a run forms at most %2. Use a larger interval or a smaller end.")
      .arg(fitCountText(length), fitCountText(double(MaxPenaltyGridValues)));
}
