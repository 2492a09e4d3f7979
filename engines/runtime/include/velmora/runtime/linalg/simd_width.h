// The vector width the numeric kernels run at. Every width gives the same
// bits: the same order of every sum, each product rounded before its sum,
// every quotient a correctly rounded division.
#pragma once

namespace velmora::runtime {

enum class SimdWidth : int { sse2 = 0, avx2 = 1, avx512 = 2 };

// The width in force: the widest the processor has, or the one named by
// VELMORA_SIMD (sse2, avx2 or avx512; read once per process), never wider
// than the processor has.
SimdWidth simd_width();

// The widest width the processor has.
SimdWidth simd_width_available();

// Puts `w` in force for the rest of the process (narrowed to what the
// processor has) and returns the width now in force: for tests that compare
// the widths in one process.
SimdWidth set_simd_width(SimdWidth w);

const char* simd_width_name(SimdWidth w);

}  // namespace velmora::runtime
