// A stand-in engine: its one exported entry point initialises the state on
// first use, as every engine entry point does, and draws one uniform.
#include "velmora/runtime/run/engine_state.h"

using namespace velmora::runtime;

extern "C" __attribute__((visibility("default"))) double probe_draw() {
  if (!engine_state().initialized) initialize_engine();
  return uniform_draw();
}
