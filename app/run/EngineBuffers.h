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
// are full size only when the run stores samples whole, the draws when it
// stores them whole or keeps its draws alone (`storeDraws`).
OutputLayout outputLayout(int analysisType, const RunCounts& counts, bool storeSamples, bool storeDraws = false);

// The layout as the project keeps a run's outputs: the engine's, less the
// draws' place of the Etc list (the store keeps the draws apart).
OutputLayout storedLayout(int analysisType, OutputLayout engineLayout);

// The EtcOutputs positions of the five stored-sample arrays of a type.
std::array<int, 5> storedSamplePositions(int analysisType);

// Bytes the stored-sample arrays of a layout and their draws take (all of
// them, in double precision).
std::int64_t storedSampleBytes(int analysisType, const OutputLayout& layout);

// Whether a store-mode run of the type writes its samples whole (the
// outside engine's interface) rather than their draws alone.
bool storesWholeArrays(int analysisType);

// The pages the engine's workers keep while they form and fit the samples
// of a store-mode run or a replay, one sample each at a time.
double sampleWorkBytes(const RunCounts& counts);

// What a store-mode run adds to the process at its peak: every output buffer
// (the draws among them, or the stored samples whole where the type stores
// them so), the workers' sample pages, the other buffers once more while
// they become the project's values, and the engine threads' stacks and
// allocation arenas.
double storeRunBytes(int analysisType, const RunCounts& counts);

// The same of a run that is handed `replayBytes` of a chain's samples.
double replayRunBytes(int analysisType, const RunCounts& counts, double replayBytes);

// The bytes of the draws a replay hands the engine (it reads them in place).
double replayDrawsBytes(const RunCounts& counts);

// What a store-mode run, or a replay, may take: the memory this process has
// left for the run, keeping `keptBytes` of the machine's for other programs.
struct StoreBudget {
  double runBytes = 0;   // the memory a run may take
  double keptBytes = 0;  // kept for the rest of the machine
  // The address-space limit of this process when it, not the machine's
  // memory, bounds the run; 0 when the machine's memory does.
  double addressSpaceLimit = 0;
  // The memory limit of the cgroup this process runs in when it, not the
  // machine's memory, bounds the run; 0 otherwise.
  double cgroupLimit = 0;
};

// The bytes the project keeps for a store-mode run's samples: their draws.
double storeDrawsBytes(const RunCounts& counts);

// Empty when the peak of a store-mode run fits into the budget; otherwise
// the refusal, with the samples' size while the run lasts, the need and the
// bound it passes, the draws the project keeps, and the number of samples
// that would fit within that bound. Only the run is weighed: the project
// keeps the draws alone, a few bytes a row, so the file, its save and its
// open again are no bound on the samples.
QString storeTooLargeMessage(int analysisType, const RunCounts& counts, const StoreBudget& budget);

// The same for a run that replays a chain's samples, formed from their draws
// for it alone: `replayBytes` of them beside the run's own buffers.
QString replayTooLargeMessage(int analysisType, const RunCounts& counts, double replayBytes, const StoreBudget& budget);

struct OutputBuffers {
  OutputLayout layout;
  // IniOutputs element 0: the observed sample's flag, then one per bootstrap sample.
  std::vector<std::int32_t> converged;
  std::array<std::vector<std::vector<double>>, 3> lists;  // element 0 of the first list unused

  explicit OutputBuffers(const OutputLayout& l);
  double* at(int list, int element) { return lists[list][std::size_t(element)].data(); }
  const std::vector<double>& values(int list, int element) const { return lists[list][std::size_t(element)]; }
};
