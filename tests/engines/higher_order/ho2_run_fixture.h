// A vorn_mg_ho2 run driven stage by stage from a test model: the engine's
// copies of the inputs as the entry point makes them, and the records and
// run state the stages share.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include <velmora/runtime/run/engine_inputs.h>

#include "ho2_inputs.h"
#include "ho2_records.h"
#include "ho2_run_state.h"
#include "ho2_setup_run.h"
#include "vorn_mg_ho2_library.h"

namespace velmora::higher_order::testing {

inline void put(const std::vector<double>& v, int32_t r, int32_t c, DynArrayF64* out) {
  const int32_t size[2] = {r, c};
  runtime::copy_matrix(v.data(), size, 2, out);
}

// The engine's copies of the model's inputs, as the entry point makes them.
inline void fill_inputs(const Ho2Model& m, Ho2Inputs& in) {
  put(m.Z, m.N, m.J, in.Z);
  put(m.G, int32_t(m.G.size()), 1, in.G);
  put(m.W, m.J, m.P1, in.W);
  put(m.W2, m.P1, m.P2, in.W2);
  put(m.C, m.P1, m.J, in.C);
  put(m.B, m.NP(), m.NP(), in.B);
  put(m.Loadtype, 1, m.P1, in.Loadtype);
  put(m.L2, 1, m.P2, in.L2);
  put(m.Vartype, 1, m.J, in.Vartype);
  put(m.loc_scale, 1, m.P1, in.loc_scale);
  put(m.hi_loc_scale, 1, m.P2, in.hi_loc_scale);
  in.itmax = 100;
  in.ceps = 1e-5;
  in.missing_value = -9999;
}

struct Ho2SetUp {
  Ho2Inputs in;
  Ho2Records rec;
  Ho2Run run;
  Ho2SetUp() {
    ho2_alloc_records(&rec);
    ho2_create_record_arrays(&rec);
  }
  ~Ho2SetUp() { ho2_free_records(&rec); }
  void go() {
    ::testing::internal::CaptureStdout();
    ho2_setup_run(in, rec, run);
    ::testing::internal::GetCapturedStdout();
  }
};

}  // namespace velmora::higher_order::testing
