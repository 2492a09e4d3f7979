// One whole call of an effect engine, shared by both entry points: they
// differ in the request form and in their traces.
#pragma once

#include "effect_inputs.h"

namespace velmora::effects {

enum class EffectForm { kIndirect, kConditional };

void run_effect_engine(const EffectArguments& a, EffectForm form);

} // namespace velmora::effects
