// The stand-in of engine_regularized: records what vorn_reg receives and fills its buffers.
#include "fake_entry.h"
#include "velmora/api/regularized.h"

namespace {
// The three penalty matrices follow the scaling in the order lw, lc, lb. Their column counts
// become nW, nC and nB, which size the outputs, so a swap would change shapes without a compile
// error.
constexpr FakeLayout<10, 9> layout{5,
                                  {VELMORA_FAKE_MATRIX(Z),
                                   VELMORA_FAKE_MATRIX(G),
                                   VELMORA_FAKE_MATRIX(W),
                                   VELMORA_FAKE_MATRIX(C),
                                   VELMORA_FAKE_MATRIX(B),
                                   VELMORA_FAKE_MATRIX(Loadtype),
                                   VELMORA_FAKE_MATRIX(loc_scale),
                                   VELMORA_FAKE_MATRIX(lw),
                                   VELMORA_FAKE_MATRIX(lc),
                                   VELMORA_FAKE_MATRIX(lb)},
                                  FakePenaltyScalars,
                                  VORN_REG_INI_OUTPUTS,
                                  VORN_REG_TABLE_OUTPUTS,
                                  VORN_REG_ETC_OUTPUTS,
                                  VORN_REG_ARGUMENTS};
}  // namespace

// The call catches nothing, so an exception raised by the fake body for a model name passes
// through to the caller.
VELMORA_FAKE_ENTRY(vorn_reg, vorn_reg_t, layout)
