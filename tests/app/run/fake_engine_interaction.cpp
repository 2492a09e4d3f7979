// The stand-in of engine_interaction: records what vorn_lint receives and fills its buffers.
#include "fake_entry.h"
#include "velmora/api/interaction.h"

namespace {
// IA comes before Loadtype and lb before the scaling. The nine scalars put lnorm sixth and nfold
// last; the fake body reads neither, but leaving one out would break the argument count, 45 plus
// the list lengths.
constexpr FakeLayout<9, 9> layout{3,
                                  {VELMORA_FAKE_MATRIX(Z),
                                   VELMORA_FAKE_MATRIX(G),
                                   VELMORA_FAKE_MATRIX(W),
                                   VELMORA_FAKE_MATRIX(C),
                                   VELMORA_FAKE_MATRIX(B),
                                   VELMORA_FAKE_MATRIX(IA),
                                   VELMORA_FAKE_MATRIX(Loadtype),
                                   VELMORA_FAKE_MATRIX(lb),
                                   VELMORA_FAKE_MATRIX(loc_scale)},
                                  FakePenaltyScalars,
                                  VORN_LINT_INI_OUTPUTS,
                                  VORN_LINT_TABLE_OUTPUTS,
                                  VORN_LINT_ETC_OUTPUTS,
                                  VORN_LINT_ARGUMENTS};
}  // namespace

// Should the arguments not fill the layout, the call aborts before the fake body sees them.
VELMORA_FAKE_ENTRY(vorn_lint, vorn_lint_t, layout)
