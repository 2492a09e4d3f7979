// The interaction fit's row kernels at AVX512 width; this file alone is
// compiled with its flags (see CMakeLists.txt).
#include "lint_wide_kernels.h"

namespace velmora::interaction::wide {
namespace {
constexpr Width kWidth = Width::avx512;
constexpr int kLanes = 8;
}  // namespace
}  // namespace velmora::interaction::wide

#include "lint_wide_rows.inc"
