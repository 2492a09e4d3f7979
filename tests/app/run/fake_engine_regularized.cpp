// The stand-in of engine_regularized: records what vorn_reg receives and fills its buffers.
#include "fake_entry.h"
#include "velmora/api/regularized.h"

namespace {
constexpr FakeLayout<10, 9> layout{
    5,
    {{{&FakeInputs::Z, &FakeInputs::Z_size},
      {&FakeInputs::G, &FakeInputs::G_size},
      {&FakeInputs::W, &FakeInputs::W_size},
      {&FakeInputs::C, &FakeInputs::C_size},
      {&FakeInputs::B, &FakeInputs::B_size},
      {&FakeInputs::Loadtype, &FakeInputs::Loadtype_size},
      {&FakeInputs::loc_scale, &FakeInputs::loc_scale_size},
      {&FakeInputs::lw, &FakeInputs::lw_size},
      {&FakeInputs::lc, &FakeInputs::lc_size},
      {&FakeInputs::lb, &FakeInputs::lb_size}}},
    {&FakeInputs::nbt, &FakeInputs::itmax, &FakeInputs::ceps, &FakeInputs::moption, &FakeInputs::missing_value,
     &FakeInputs::lnorm, &FakeInputs::ini_flag, &FakeInputs::progress_mode, &FakeInputs::nfold},
    VORN_REG_INI_OUTPUTS,
    VORN_REG_TABLE_OUTPUTS,
    VORN_REG_ETC_OUTPUTS,
    VORN_REG_ARGUMENTS};
}  // namespace

VELMORA_FAKE_ENTRY(vorn_reg, vorn_reg_t, layout)
