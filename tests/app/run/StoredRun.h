#pragma once
// The store as a run of the record leaves it, without an engine: outputs of
// the shapes the run allocates (zero-filled), the run model and the run state.

#include "DataMaker.h"
#include "EngineBuffers.h"
#include "ModelFixture.h"
#include "OutputStore.h"
#include "RunInputs.h"
#include "RunSnapshot.h"

inline void storeRunWithoutEngine(Project& p, int key = 0) {
  DataMaker(p.R);
  const RunInputs in = buildRunInputs(p.R);
  p.R.model_run_output_var = in.groups;
  const OutputBuffers buffers(outputLayout(p.R.model_analysis_flag, in.counts, false));
  storeOutputs(p.S, key, convertOutputs(p.R.model_analysis_flag, buffers, false));
  p.R.model_run_state = 1;
  p.S.AddMdlDB(p.R, key);
  keepRunModel(p.S, key, p.R);
}
