// The stand-in of engine_basic: records what vorn_mg receives and fills its buffers.
#include "fake_entry.h"
#include "velmora/api/vorn_mg.h"

namespace {
// The matrices must stand in the header's order. All of them arrive as the same pointer types, so
// two swapped entries would still compile and pass the count. Here 41 arguments come on top of the
// three list lengths.
constexpr FakeLayout<8, 7> layout{0,
                                  {VELMORA_FAKE_MATRIX(Z),
                                   VELMORA_FAKE_MATRIX(G),
                                   VELMORA_FAKE_MATRIX(W),
                                   VELMORA_FAKE_MATRIX(C),
                                   VELMORA_FAKE_MATRIX(B),
                                   VELMORA_FAKE_MATRIX(Loadtype),
                                   VELMORA_FAKE_MATRIX(Vartype),
                                   VELMORA_FAKE_MATRIX(loc_scale)},
                                  FakeUsualScalars,
                                  VORN_MG_INI_OUTPUTS,
                                  VORN_MG_TABLE_OUTPUTS,
                                  VORN_MG_ETC_OUTPUTS,
                                  VORN_MG_ARGUMENTS};
}  // namespace

// The macro needs the layout as a constant with static storage, since its address is a template
// argument.
VELMORA_FAKE_ENTRY(vorn_mg, vorn_mg_t, layout)
