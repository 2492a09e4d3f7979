// The stand-in of engine_basic: records what vorn_mg receives and fills its buffers.
#include "fake_entry.h"
#include "velmora/api/vorn_mg.h"

namespace {
constexpr FakeLayout<8, 7> layout{0,
                                  {{{&FakeInputs::Z, &FakeInputs::Z_size},
                                    {&FakeInputs::G, &FakeInputs::G_size},
                                    {&FakeInputs::W, &FakeInputs::W_size},
                                    {&FakeInputs::C, &FakeInputs::C_size},
                                    {&FakeInputs::B, &FakeInputs::B_size},
                                    {&FakeInputs::Loadtype, &FakeInputs::Loadtype_size},
                                    {&FakeInputs::Vartype, &FakeInputs::Vartype_size},
                                    {&FakeInputs::loc_scale, &FakeInputs::loc_scale_size}}},
                                  {&FakeInputs::nbt, &FakeInputs::itmax, &FakeInputs::ceps, &FakeInputs::moption,
                                   &FakeInputs::missing_value, &FakeInputs::ini_flag, &FakeInputs::progress_mode},
                                  VORN_MG_INI_OUTPUTS,
                                  VORN_MG_TABLE_OUTPUTS,
                                  VORN_MG_ETC_OUTPUTS,
                                  VORN_MG_ARGUMENTS};
}  // namespace

VELMORA_FAKE_ENTRY(vorn_mg, vorn_mg_t, layout)
