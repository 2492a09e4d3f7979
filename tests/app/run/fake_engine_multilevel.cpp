// The stand-in of engine_multilevel: records what vorn_multilevel receives and fills its buffers.
#include "fake_entry.h"
#include "velmora/api/multilevel.h"

namespace {
constexpr FakeLayout<7, 7> layout{4,
                                  {{{&FakeInputs::Z, &FakeInputs::Z_size},
                                    {&FakeInputs::G, &FakeInputs::G_size},
                                    {&FakeInputs::W, &FakeInputs::W_size},
                                    {&FakeInputs::C, &FakeInputs::C_size},
                                    {&FakeInputs::B, &FakeInputs::B_size},
                                    {&FakeInputs::Loadtype, &FakeInputs::Loadtype_size},
                                    {&FakeInputs::loc_scale, &FakeInputs::loc_scale_size}}},
                                  {&FakeInputs::nbt, &FakeInputs::itmax, &FakeInputs::ceps, &FakeInputs::moption,
                                   &FakeInputs::missing_value, &FakeInputs::ini_flag, &FakeInputs::progress_mode},
                                  VORN_MULTILEVEL_INI_OUTPUTS,
                                  VORN_MULTILEVEL_TABLE_OUTPUTS,
                                  VORN_MULTILEVEL_ETC_OUTPUTS,
                                  VORN_MULTILEVEL_ARGUMENTS};
}  // namespace

VELMORA_FAKE_ENTRY(vorn_multilevel, vorn_multilevel_t, layout)
