#include "mg_sample_slot.h"

#include <algorithm>
#include <utility>

namespace velmora::basic {

using namespace velmora::runtime;

namespace {

template <class T>
void copy_record(const DynArray<T>* src, DynArray<T>* dst) {
  resize_like(dst, src);
  std::copy(src->data, src->data + element_count(src), dst->data);
}

}  // namespace

void mg_hand_over_uniforms(MgDrawScratch& from, MgDrawScratch& to) {
  std::swap(from.taken, to.taken);
  std::swap(from.taken_counts, to.taken_counts);
  to.uniforms_taken = from.uniforms_taken;
  from.uniforms_taken = false;
}

void mg_copy_pass_setup(const MgRunState& run, MgRunState& pass) {
  pass.moption = run.moption;
  pass.ceps = run.ceps;
  pass.itmax = run.itmax;
  pass.missing_value = run.missing_value;
  pass.store_samples = run.store_samples;
  pass.reuse_samples = run.reuse_samples;
  pass.est = run.est;
  pass.nonmetric = run.nonmetric;
  pass.N = run.N;
  pass.J = run.J;
  pass.P = run.P;
  pass.C = run.C;
  pass.KW = run.KW;
  pass.KL = run.KL;
  pass.KB = run.KB;
  pass.NC = run.NC;
  pass.d0 = run.d0;
  pass.parameter_count = run.parameter_count;
  std::copy(run.group_sizes, run.group_sizes + kMaxGroups, pass.group_sizes);
  pass.group_size_count = run.group_size_count;
  std::copy(run.group_codes, run.group_codes + kMaxGroups, pass.group_codes);
  pass.group_code_count = run.group_code_count;
  copy_record(run.row_ranges.get(), pass.row_ranges.get());
  copy_record(run.block_W_pattern.get(), pass.block_W_pattern.get());
  copy_record(run.stacked_A_pattern.get(), pass.stacked_A_pattern.get());
  copy_record(run.start_W.get(), pass.start_W.get());
  copy_record(run.start_A.get(), pass.start_A.get());
  copy_record(run.ext_start_W.get(), pass.ext_start_W.get());
  copy_record(run.layout.get(), pass.layout.get());
  copy_record(run.parameter_matrix.get(), pass.parameter_matrix.get());
  copy_record(run.pos_W.get(), pass.pos_W.get());
  copy_record(run.pos_C.get(), pass.pos_C.get());
  copy_record(run.pos_B.get(), pass.pos_B.get());
  copy_record(run.pos_CORF.get(), pass.pos_CORF.get());
}

}  // namespace velmora::basic
