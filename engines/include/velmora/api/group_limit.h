// The room of every per-group table the engines and Main keep (group
// codes, sizes, matrix lists): a run's grouping variable must have fewer
// groups than this, which Main checks before a call and an engine again.
#pragma once

namespace velmora::api {

inline constexpr int kGroupSlots = 100;

}  // namespace velmora::api
