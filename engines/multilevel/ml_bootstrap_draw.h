// One bootstrap sample of a multilevel run, drawn within every group and
// standardised over the whole sample: the runtime's
// (bootstrap/whole_sample_draw.h), which the stored samples formed from
// their draws share.
#pragma once

#include <cstdint>

#include <velmora/runtime/bootstrap/whole_sample_draw.h>

namespace velmora::multilevel {

using runtime::ArrayHolder;
using runtime::DynArrayF64;

using MlRowData = runtime::WholeSampleRows;
using MlDrawScratch = runtime::WholeSampleWork;
using MlDrawnSample = runtime::WholeDrawnSample;

inline void ml_row_data(const DynArrayF64* data, MlRowData& out) { runtime::whole_sample_rows(data, out); }
inline runtime::RowLayout ml_start_row_data(const DynArrayF64* data, MlRowData& out) {
  return runtime::start_whole_sample_rows(data, out);
}
inline void ml_draw_bootstrap_sample(const DynArrayF64* data, const DynArrayF64* group_ranges, int32_t C,
                                     MlDrawScratch& scratch, MlDrawnSample& out,
                                     runtime::RandomState* taken_from = nullptr,
                                     const int32_t* positions = nullptr) {
  runtime::draw_whole_sample(data, group_ranges, C, scratch, out, taken_from, positions);
}
inline void ml_reserve_draw(int64_t N, int64_t J, MlDrawScratch& scratch, MlDrawnSample& out) {
  runtime::reserve_whole_sample_draw(N, J, scratch, out);
}
inline void ml_take_draw_uniforms(const DynArrayF64* group_ranges, int32_t C, int64_t N,
                                  runtime::RandomState* from) {
  runtime::take_whole_sample_uniforms(group_ranges, C, N, from);
}

}  // namespace velmora::multilevel
