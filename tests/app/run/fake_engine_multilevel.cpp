// The stand-in of engine_multilevel: records what vorn_multilevel receives and fills its buffers.
#include "fake_entry.h"
#include "velmora/api/multilevel.h"

namespace {
// The shortest matrix list, with 39 arguments before the list lengths. Type 4 also tells the fake
// body that a stored sample has J0 columns and not J0 times the number of groups.
constexpr FakeLayout<7, 7> layout{4,
                                  {VELMORA_FAKE_MATRIX(Z),
                                   VELMORA_FAKE_MATRIX(G),
                                   VELMORA_FAKE_MATRIX(W),
                                   VELMORA_FAKE_MATRIX(C),
                                   VELMORA_FAKE_MATRIX(B),
                                   VELMORA_FAKE_MATRIX(Loadtype),
                                   VELMORA_FAKE_MATRIX(loc_scale)},
                                  FakeUsualScalars,
                                  VORN_MULTILEVEL_INI_OUTPUTS,
                                  VORN_MULTILEVEL_TABLE_OUTPUTS,
                                  VORN_MULTILEVEL_ETC_OUTPUTS,
                                  VORN_MULTILEVEL_ARGUMENTS};
}  // namespace

// The symbol is an alias of the instantiated call, so no forwarding function is needed.
VELMORA_FAKE_ENTRY(vorn_multilevel, vorn_multilevel_t, layout)
