// The 53 output buffers of one vorn_mg call, allocated from the shared shape
// definition, zero-filled as the caller fills them and followed by canary
// elements that no engine may touch.
#pragma once

#include <velmora/api/vorn_mg_shapes.h>

#include "../support/engine_buffers.h"

namespace velmora::basic::testing {

using engine_testing::kCanaryBits;
using engine_testing::kCanaryElements;

inline constexpr engine_testing::EngineShapes<api::VornMgCounts> kVornMgShapes{
    VORN_MG_INI_OUTPUTS, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS,
    api::vorn_mg_ini_shape, api::vorn_mg_table_shape, api::vorn_mg_etc_shape};

class VornMgBuffers : public engine_testing::EngineBuffers<api::VornMgCounts> {
 public:
  explicit VornMgBuffers(const api::VornMgCounts& k) : EngineBuffers(k, kVornMgShapes) {}
};

}  // namespace velmora::basic::testing
