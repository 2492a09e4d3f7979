// The stand-in of engine_integrated: records what ravod_mg receives and fills its buffers.
#include "fake_entry.h"
#include "velmora/api/ravod.h"

namespace {
// The kind matrix stands between B and Loadtype and decides, together with Loadtype, which weights
// enter CANC. There is no Vartype, so that input stays null and is not checked for type 6.
constexpr FakeLayout<8, 7> layout{6,
                                  {VELMORA_FAKE_MATRIX(Z),
                                   VELMORA_FAKE_MATRIX(G),
                                   VELMORA_FAKE_MATRIX(W),
                                   VELMORA_FAKE_MATRIX(C),
                                   VELMORA_FAKE_MATRIX(B),
                                   VELMORA_FAKE_MATRIX(kind),
                                   VELMORA_FAKE_MATRIX(Loadtype),
                                   VELMORA_FAKE_MATRIX(loc_scale)},
                                  FakeUsualScalars,
                                  RAVOD_MG_INI_OUTPUTS,
                                  RAVOD_MG_TABLE_OUTPUTS,
                                  RAVOD_MG_ETC_OUTPUTS,
                                  RAVOD_MG_ARGUMENTS};
}  // namespace

// The exported call returns 7 after the fake body, a value the tests can recognise.
VELMORA_FAKE_ENTRY(ravod_mg, ravod_mg_t, layout)
