#pragma once
// The output buffers of one engine call: their shapes by analysis type, taken
// from the engine interface headers, and the zero-filled buffers themselves.

#include "RunInputs.h"

#include "velmora/engine_api.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

using velmora::api::BufferShape;

struct OutputLayout {
  // IniOutputs, TableOutputs, EtcOutputs.
  std::array<std::vector<BufferShape>, 3> shapes;
};

// The shapes of every output element of the type; the stored-sample buffers
// are full size only when the run stores samples.
OutputLayout outputLayout(int analysisType, const RunCounts& counts, bool storeSamples);

// The EtcOutputs positions of the five stored-sample arrays of a type.
std::array<int, 5> storedSamplePositions(int analysisType);

// Bytes the stored-sample arrays of a layout take (all of them, in double precision).
std::int64_t storedSampleBytes(int analysisType, const OutputLayout& layout);

// Empty when the samples a store-mode run keeps fit into `memoryBytes`; otherwise
// the refusal, with their size, the limit and the number of samples that would fit.
// A project holds its stored samples in memory and, while it is saved, twice
// more as the file's image.
QString storeTooLargeMessage(int analysisType, const RunCounts& counts, double memoryBytes);
inline constexpr int StoreCopiesWhileSaving = 3;

struct OutputBuffers {
  OutputLayout layout;
  // IniOutputs element 0: the observed sample's flag, then one per bootstrap sample.
  std::vector<std::int32_t> converged;
  std::array<std::vector<std::vector<double>>, 3> lists;  // element 0 of the first list unused

  explicit OutputBuffers(const OutputLayout& l);
  double* at(int list, int element) { return lists[list][std::size_t(element)].data(); }
  const std::vector<double>& values(int list, int element) const { return lists[list][std::size_t(element)]; }
};
