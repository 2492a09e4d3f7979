#include "EstimationRules.h"

#include "velmora/api/run_counts.h"

#include <cmath>
#include <limits>

namespace {
constexpr int MaxIterations = std::numeric_limits<int>::max();
// Fewer samples give no standard error worth the name.
constexpr int MinBootstrapCount = 10;
}  // namespace

QString iterationCountProblem(double iterations) {
  if (iterations >= 0 && iterations <= MaxIterations && iterations == std::floor(iterations)) return {};
  return QString("Iterations: a whole number up to %1.").arg(MaxIterations);
}

QString bootstrapCountProblem(double n) {
  if (n == 0 || (n >= MinBootstrapCount && n <= double(velmora::api::kMaxBootstrapCount) && n == std::floor(n)))
    return {};
  return QString("Bootstrap samples: 0, or a whole number from %1 to %2.")
      .arg(MinBootstrapCount)
      .arg(velmora::api::kMaxBootstrapCount);
}

QString toleranceValueProblem(double t) {
  if (!std::isfinite(t) || t <= 0) return "Tolerance: a positive number.";
  // The engines standardise every indicator and component to a sum of
  // squares of 1, so the criterion adds up unexplained parts of columns of
  // size 1: of order 1 and more, where doubles lie 2.2e-16 and more apart
  // and a sum over the rows rounds by several times that. A smaller
  // tolerance asks the criterion to stand still within its own rounding,
  // which a fit whose last bits waver never does.
  const double resolution = 1e-15;
  // Above 100 the engines take the decimals, times the indicators and
  // components, as the tolerance.
  const double effective = t > 100 ? t - std::floor(t) : t;
  if (effective >= resolution) return {};
  if (t > 100)
    return "Tolerance: above 100 the decimals are the tolerance per variable, and a whole number has none.";
  return "Tolerance: at least 1e-15; the criterion is computed to about 16 digits and shows no smaller change.";
}
