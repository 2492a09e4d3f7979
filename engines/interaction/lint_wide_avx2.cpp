// The interaction fit's row kernels at AVX2 width; this file alone is
// compiled with its flags (see CMakeLists.txt).
#include "lint_wide_kernels.h"

namespace velmora::interaction::wide {
namespace {
constexpr Width kWidth = Width::avx2;
constexpr int kLanes = 4;
}  // namespace
}  // namespace velmora::interaction::wide

#include "lint_wide_rows.inc"
