// The engine's own copies of one vorn_multilevel call's inputs: the
// runtime's input record (without indicator types), filled by
// runtime::unpack_inputs.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/run/engine_inputs.h>

namespace velmora::multilevel {

using runtime::ArrayHolder;
using runtime::NameList;

using MlInputs = runtime::EngineInputs;

}  // namespace velmora::multilevel
