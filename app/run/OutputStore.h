#pragma once
// The filled output buffers as the project keeps them: nested tables rounded
// to 7 decimals (the score matrices kept as delivered, the multilevel
// between-group deviations rounded in their value columns only), single
// values as delivered, bootstrap series as single-precision arrays and stored
// samples in double precision.

#include "Control_DataBase.h"
#include "EngineBuffers.h"

#include <array>
#include <cstdint>
#include <vector>

// A store-mode run's draws as the engine wrote them: a column of `rows`
// positions per sample (StoredSampleForm::drawsPlace). Never part of a
// stored list: the store keeps them as the run's draws, or drops them.
struct EngineDraws {
  std::int64_t rows = 0, samples = 0;
  std::vector<double> positions;
};

struct StoredOutputs {
  std::array<Value, 3> lists;  // IniOutputs, TableOutputs, EtcOutputs (without the draws)
  std::array<Value, 3> sizes;  // their shapes as allocated
  EngineDraws draws;           // none unless the samples are kept
};

// keepSamples: the model's option "Model Comparison" is on; otherwise the
// stored-sample places are kept as empty arrays.
StoredOutputs convertOutputs(int analysisType, const OutputBuffers& buffers, bool keepSamples);
// The same, taking the buffers' arrays where the store keeps them as they are
// (the stored samples, hundreds of megabytes in a large run) instead of copying them.
StoredOutputs convertOutputs(int analysisType, OutputBuffers&& buffers, bool keepSamples);
// Replaces the stored outputs of the key.
void storeOutputs(Control_DataBase& store, int key, StoredOutputs outputs);

// The stored form of "no samples kept": a one-dimensional array of no values, as the project file holds it.
Value emptyStoredArray();
