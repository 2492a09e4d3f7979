// The engine's own copies of one vorn_mg call's inputs: the runtime's input
// record, filled by runtime::unpack_inputs.
#pragma once

#include <velmora/runtime/arrays/dyn_array.h>
#include <velmora/runtime/run/engine_inputs.h>

namespace velmora::basic {

using runtime::ArrayHolder;
using runtime::DynArrayChar;
using runtime::DynArrayF64;

using MgNameList = runtime::NameList;
using MgInputs = runtime::EngineInputs;

}  // namespace velmora::basic
