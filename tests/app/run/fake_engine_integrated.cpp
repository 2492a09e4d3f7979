// The stand-in of engine_integrated: records what ravod_mg receives and fills its buffers.
#include "fake_entry.h"
#include "velmora/api/ravod.h"

namespace {
constexpr FakeLayout<8, 7> layout{6,
                                  {{{&FakeInputs::Z, &FakeInputs::Z_size},
                                    {&FakeInputs::G, &FakeInputs::G_size},
                                    {&FakeInputs::W, &FakeInputs::W_size},
                                    {&FakeInputs::C, &FakeInputs::C_size},
                                    {&FakeInputs::B, &FakeInputs::B_size},
                                    {&FakeInputs::kind, &FakeInputs::kind_size},
                                    {&FakeInputs::Loadtype, &FakeInputs::Loadtype_size},
                                    {&FakeInputs::loc_scale, &FakeInputs::loc_scale_size}}},
                                  {&FakeInputs::nbt, &FakeInputs::itmax, &FakeInputs::ceps, &FakeInputs::moption,
                                   &FakeInputs::missing_value, &FakeInputs::ini_flag, &FakeInputs::progress_mode},
                                  RAVOD_MG_INI_OUTPUTS,
                                  RAVOD_MG_TABLE_OUTPUTS,
                                  RAVOD_MG_ETC_OUTPUTS,
                                  RAVOD_MG_ARGUMENTS};
}  // namespace

VELMORA_FAKE_ENTRY(ravod_mg, ravod_mg_t, layout)
