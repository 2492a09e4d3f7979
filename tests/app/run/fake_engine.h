#pragma once
// The common body of the stand-in engine libraries: each fake entry point
// gathers its arguments here. The body checks every argument's size against
// the others, writes what it saw into "fake_call.txt" of the timer folder,
// and fills each output buffer over the shape the interface header gives,
// with the value 100 * list + element + 0.001 * index + 4e-8 (the last term
// disappears when Main rounds to 7 decimals).
//
// A model named "stop" writes "0" into Interrupt.txt, as the progress
// program does when the user stops a run.

#include <cstdint>

struct FakeInputs {
  const double *Z, *G, *W, *C, *B, *Loadtype, *Vartype, *loc_scale, *W2, *L2, *hi_loc_scale, *IA, *lw, *lc,
      *lb, *kind;
  const std::int32_t *Z_size, *G_size, *W_size, *C_size, *B_size, *Loadtype_size, *Vartype_size,
      *loc_scale_size, *W2_size, *L2_size, *hi_loc_scale_size, *IA_size, *lw_size, *lc_size, *lb_size,
      *kind_size;
  double nbt, itmax, ceps, moption, missing_value, ini_flag, progress_mode, lnorm, nfold;
  const char *dirp, *nmdl;
  char *nz, *nr;
  const std::int32_t *dirp_size, *nmdl_size, *nz_size, *nr_size;
  const double* sb[5];
  const std::int32_t* sb_size[5];
  std::int32_t* ini0;
  double* ini[40];
  double* table[20];
  double* etc[20];
};

void fake_engine(int analysisType, FakeInputs& in);

// The value a fake writes at a buffer index.
inline double fake_value(int list, int element, std::int64_t index) {
  return 100.0 * list + element + 0.001 * double(index) + 4e-8;
}
