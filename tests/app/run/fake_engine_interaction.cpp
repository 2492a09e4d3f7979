// The stand-in of engine_interaction: records what vorn_lint receives and fills its buffers.
#include "fake_entry.h"
#include "velmora/api/interaction.h"

namespace {
constexpr FakeLayout<9, 9> layout{
    3,
    {{{&FakeInputs::Z, &FakeInputs::Z_size},
      {&FakeInputs::G, &FakeInputs::G_size},
      {&FakeInputs::W, &FakeInputs::W_size},
      {&FakeInputs::C, &FakeInputs::C_size},
      {&FakeInputs::B, &FakeInputs::B_size},
      {&FakeInputs::IA, &FakeInputs::IA_size},
      {&FakeInputs::Loadtype, &FakeInputs::Loadtype_size},
      {&FakeInputs::lb, &FakeInputs::lb_size},
      {&FakeInputs::loc_scale, &FakeInputs::loc_scale_size}}},
    {&FakeInputs::nbt, &FakeInputs::itmax, &FakeInputs::ceps, &FakeInputs::moption, &FakeInputs::missing_value,
     &FakeInputs::lnorm, &FakeInputs::ini_flag, &FakeInputs::progress_mode, &FakeInputs::nfold},
    VORN_LINT_INI_OUTPUTS,
    VORN_LINT_TABLE_OUTPUTS,
    VORN_LINT_ETC_OUTPUTS,
    VORN_LINT_ARGUMENTS};
}  // namespace

VELMORA_FAKE_ENTRY(vorn_lint, vorn_lint_t, layout)
