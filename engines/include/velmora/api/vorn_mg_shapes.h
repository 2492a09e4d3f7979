// Shapes of the 53 output buffers of `vorn_mg` (analysis types "Basic VORN"
// and "Nonlinear VORN") as the caller allocates them. Main and the tests
// allocate from these functions, so both read the same layout the engine
// writes. Every count is 64-bit: a shape that passes 2147483647 elements is
// the caller's to refuse before the call.
#pragma once

#include <array>
#include <cstdint>

#include "velmora/api/run_counts.h"
#include "velmora/api/vorn_mg.h"

namespace velmora::api {

// Counts of one run, taken from the model as the caller builds its inputs.
struct VornMgCounts {
  std::int64_t N = 0;     // data rows
  std::int64_t J0 = 0;    // used indicators: the columns of Z
  std::int64_t J = 0;     // assignments: the marks of the weight pattern
  std::int64_t P = 0;     // components
  std::int64_t C = 1;     // groups (1 without a grouping variable)
  std::int64_t nbt = 0;   // bootstrap samples requested
  std::int64_t PD = 1;    // path records, 1 when there are none
  std::int64_t CANC = 1;  // members of components with Loadtype 1, 1 when none
  // True when the run stores its bootstrap samples; the stored-sample
  // buffers are then allocated at full size, otherwise with one element.
  bool store_samples = false;
};

// One buffer: its number of dimensions and their extents, rows first.
struct BufferShape {
  int dims = 1;
  std::array<std::int64_t, 3> size{1, 1, 1};

  constexpr std::int64_t count() const {
    std::int64_t n = 1;
    for (int d = 0; d < dims; ++d) n *= size[d];
    return n;
  }
  constexpr bool operator==(const BufferShape&) const = default;
};

constexpr BufferShape shape1(std::int64_t a) { return {1, {a, 1, 1}}; }
constexpr BufferShape shape2(std::int64_t a, std::int64_t b) { return {2, {a, b, 1}}; }
constexpr BufferShape shape3(std::int64_t a, std::int64_t b, std::int64_t c) {
  return {3, {a, b, c}};
}

// Bootstrap count as the buffers see it: a run without samples still gets
// one element per series.
constexpr std::int64_t vorn_mg_est(const VornMgCounts& k) { return k.nbt > 0 ? k.nbt : 1; }
// Component pairs, at least one row.
constexpr std::int64_t vorn_mg_pairs(const VornMgCounts& k) {
  const std::int64_t nc = k.P * (k.P - 1) / 2;
  return nc > 1 ? nc : 1;
}

// IniOutputs element e (0..24). Element 0 holds one 32-bit integer.
constexpr BufferShape vorn_mg_ini_shape(const VornMgCounts& k, int e) {
  const std::int64_t N = k.N, J0 = k.J0, P = k.P, C = k.C, NC = vorn_mg_pairs(k);
  switch (e) {
    case 0: case 1: case 2: case 3: case 4: return shape1(1);
    case 5: return shape2(C, J0);
    case 6: case 7: case 8: return shape2(C, P);
    case 9: return shape2(C, P * C);  // the engine fills the first P columns
    case 10: return shape2(P * C, P * C);
    case 11: return shape2(C, P);
    case 12: return shape2(P, P * C);
    case 13: return shape2(NC * C, 3);
    case 14: return shape2(P, P);
    case 15: return shape2(N, J0);
    case 16: case 17: return shape2(N, P);
    case 18: case 19: return shape2(C, P);
    case 20: return shape2(P * C, P * C);
    case 21: return shape2(J0 * C, J0);
    case 22: return shape2(J0 * C, P);
    case 23: return shape3(J0, P, C);
    case 24: return shape3(P, P, C);
    default: return {0, {0, 0, 0}};
  }
}

// TableOutputs element e (0..11).
constexpr BufferShape vorn_mg_table_shape(const VornMgCounts& k, int e) {
  const std::int64_t C = k.C, NC = vorn_mg_pairs(k);
  switch (e) {
    case 0: case 1: case 2: case 3: case 4: case 5: return shape1(4);
    case 6: return shape1(3);
    case 7: return shape2(NC * C, 6);
    case 8: return shape2(k.J * C, 7);
    case 9: return shape2(k.CANC * C, 7);
    case 10: return shape2(k.PD * C, 7);
    case 11: return shape2(NC * C, 7);
    default: return {0, {0, 0, 0}};
  }
}

// EtcOutputs element e (0..15). The replicate matrices 6-8 have the rows of
// the tables 8-10 of the same parameters.
constexpr BufferShape vorn_mg_etc_shape(const VornMgCounts& k, int e) {
  const std::int64_t EST = vorn_mg_est(k), C = k.C;
  const BufferShape s3 = k.store_samples ? shape3(k.N, k.J0 * C, EST) : shape1(1);
  switch (e) {
    case 0: case 1: case 2: case 3: case 4: case 5: return shape1(EST);
    case 6: return shape2(k.J * C, EST);
    case 7: return shape2(k.CANC * C, EST);
    case 8: return shape2(k.PD * C, EST);
    case 9: case 10: case 11: return s3;
    case 12: return k.store_samples ? shape2(EST, 1) : shape1(1);
    case 13: return k.store_samples ? shape2(C, EST) : shape1(1);
    case 14: case 15: return s3;
    default: return {0, {0, 0, 0}};
  }
}

}  // namespace velmora::api
