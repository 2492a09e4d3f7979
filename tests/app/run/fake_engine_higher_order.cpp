// The stand-in of engine_higher_order: records what vorn_mg_ho2 receives and fills its buffers.
#include "fake_entry.h"
#include "velmora/api/higher_order.h"

namespace {
// W2 follows W, L2 follows Loadtype, and the second-order scaling comes last. fake_engine reads
// these three only for type 1, to derive H, LIE and CANB. Eleven matrices make 47 arguments before
// the list lengths are added.
constexpr FakeLayout<11, 7> layout{1,
                                  {VELMORA_FAKE_MATRIX(Z),
                                   VELMORA_FAKE_MATRIX(G),
                                   VELMORA_FAKE_MATRIX(W),
                                   VELMORA_FAKE_MATRIX(W2),
                                   VELMORA_FAKE_MATRIX(C),
                                   VELMORA_FAKE_MATRIX(B),
                                   VELMORA_FAKE_MATRIX(Loadtype),
                                   VELMORA_FAKE_MATRIX(L2),
                                   VELMORA_FAKE_MATRIX(Vartype),
                                   VELMORA_FAKE_MATRIX(loc_scale),
                                   VELMORA_FAKE_MATRIX(hi_loc_scale)},
                                  FakeUsualScalars,
                                  VORN_HO2_INI_OUTPUTS,
                                  VORN_HO2_TABLE_OUTPUTS,
                                  VORN_HO2_ETC_OUTPUTS,
                                  VORN_HO2_ARGUMENTS};
}  // namespace

// The exported name is the function's, vorn_mg_ho2, while the list macros above begin with
// VORN_HO2. The header's declaration must have exactly this type.
VELMORA_FAKE_ENTRY(vorn_mg_ho2, vorn_mg_ho2_t, layout)
