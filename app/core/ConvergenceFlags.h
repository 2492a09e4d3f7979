#pragma once
// IniOutputs element 0 of a stored run: the observed sample's convergence
// flag, then one per bootstrap sample as the run's buffers hold them
// (velmora::api::convergence_flag_count: a run without samples keeps two),
// each 0 or 1. A run stored before the
// samples had flags, and every run of the integrated engine, keeps the
// observed sample's flag alone. Any other list is damage: read as flags, it
// would pass samples that failed for samples that converged.

#include "Value.h"

#include <cstdint>

enum class FlagList { PerSample, ObservedOnly, Damaged };

// The form of `flags` for a run of `samples` bootstrap samples (as bootstrap_count gives them).
FlagList convergenceFlagList(const Value& flags, std::int64_t samples);
