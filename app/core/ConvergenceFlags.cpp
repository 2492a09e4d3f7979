/*
 * Sorts a run's stored list of convergence flags into one of three forms, first by its length and
 * then by its entries.
 */
#include "ConvergenceFlags.h"

#include "velmora/api/run_counts.h"

namespace {
bool isFlag(const Value& v) { return v.isNumber() && (v.toDouble() == 0 || v.toDouble() == 1); }
}  // namespace

FlagList convergenceFlagList(const Value& flags, std::int64_t samples) {
  if (!flags.isList()) return FlagList::Damaged;
  const std::size_t n = flags.size();
  // The per-sample count is tested first, so a single entry means ObservedOnly just when that
  // count is not 1. The sign test keeps a negative sample count away from convergence_flag_count.
  const FlagList form = samples >= 0 && n == std::size_t(velmora::api::convergence_flag_count(samples)) ? FlagList::PerSample
                        : n == 1                                     ? FlagList::ObservedOnly
                                                                     : FlagList::Damaged;
  if (form == FlagList::Damaged) return form;
  for (const Value& f : flags.asList())
    if (!isFlag(f)) return FlagList::Damaged;
  return form;
}
