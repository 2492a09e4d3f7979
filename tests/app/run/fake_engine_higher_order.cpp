// The stand-in of engine_higher_order: records what vorn_mg_ho2 receives and fills its buffers.
#include "fake_entry.h"
#include "velmora/api/higher_order.h"

namespace {
constexpr FakeLayout<11, 7> layout{1,
                                   {{{&FakeInputs::Z, &FakeInputs::Z_size},
                                     {&FakeInputs::G, &FakeInputs::G_size},
                                     {&FakeInputs::W, &FakeInputs::W_size},
                                     {&FakeInputs::W2, &FakeInputs::W2_size},
                                     {&FakeInputs::C, &FakeInputs::C_size},
                                     {&FakeInputs::B, &FakeInputs::B_size},
                                     {&FakeInputs::Loadtype, &FakeInputs::Loadtype_size},
                                     {&FakeInputs::L2, &FakeInputs::L2_size},
                                     {&FakeInputs::Vartype, &FakeInputs::Vartype_size},
                                     {&FakeInputs::loc_scale, &FakeInputs::loc_scale_size},
                                     {&FakeInputs::hi_loc_scale, &FakeInputs::hi_loc_scale_size}}},
                                   {&FakeInputs::nbt, &FakeInputs::itmax, &FakeInputs::ceps, &FakeInputs::moption,
                                    &FakeInputs::missing_value, &FakeInputs::ini_flag, &FakeInputs::progress_mode},
                                   VORN_HO2_INI_OUTPUTS,
                                   VORN_HO2_TABLE_OUTPUTS,
                                   VORN_HO2_ETC_OUTPUTS,
                                   VORN_HO2_ARGUMENTS};
}  // namespace

VELMORA_FAKE_ENTRY(vorn_mg_ho2, vorn_mg_ho2_t, layout)
