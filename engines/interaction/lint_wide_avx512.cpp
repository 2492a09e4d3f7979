// The interaction fit's row kernels at AVX512 width; this file alone is
// compiled with its flags (see CMakeLists.txt).
#include <immintrin.h>

#include "lint_wide_kernels.h"

namespace velmora::interaction::wide {
namespace {
constexpr Width kWidth = Width::avx512;
}  // namespace
}  // namespace velmora::interaction::wide

#define VELMORA_LINT_LANES 8
#include "lint_wide_rows.inc"
#undef VELMORA_LINT_LANES
