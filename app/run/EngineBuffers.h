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

// What a store-mode run adds to the process at its peak: every output buffer
// (the stored samples among them, which the project then keeps without a copy
// and saves without one), the other buffers once more while they become the
// project's values, and the engine threads' stacks and allocation arenas.
double storeRunBytes(int analysisType, const RunCounts& counts);

// What the model's outputs of a store-mode run take in the project once it
// is opened again: the stored samples as they are read (straight into their
// arrays), the other outputs as the project's values.
double storeOpenBytes(int analysisType, const RunCounts& counts);

// What a store-mode run may take: the memory this process has left for the
// run, and the memory a program may take to open the project saved after it
// (the save itself streams the samples as they are held). Both keep
// `keptBytes` of the machine's memory for other programs.
struct StoreBudget {
  double runBytes = 0;
  double openBytes = 0;
  double projectBytes = 0;  // the rest of the project (all but this model's outputs), opened
  double keptBytes = 0;
  // The address-space limit of this process when it, not the machine's
  // memory, bounds the memory budgets; 0 when the machine's memory does.
  double addressSpaceLimit = 0;
  // The room on the project's disk for a save (its file and then its twin,
  // each through a temporary file beside the old one); below 0 unknown.
  double diskBytes = -1;
  // How fast a save writes, and the longest a save (file and twin) may take;
  // a rate of 0 leaves the time unweighed.
  double writeBytesPerSecond = 0;
  double longestSaveSeconds = 300;
  // The memory limit of the cgroup this process runs in when it, not the
  // machine's memory, bounds the memory budgets; 0 otherwise.
  double cgroupLimit = 0;
};

// The bytes the project file takes for a store-mode run's outputs, at most
// (the stored samples whole, every other output as the file holds it).
double storeFileBytes(int analysisType, const RunCounts& counts);

// Empty when the peak of a store-mode run, the open of the project saved
// after it, its file and twin on the disk and the time of each save fit into
// the budget; otherwise the refusal, with the samples' size, the need and the
// bound it passes, the file's size and the time of each save, and the number
// of samples that would fit within the bound that limits them (named alone).
QString storeTooLargeMessage(int analysisType, const RunCounts& counts, const StoreBudget& budget);

struct OutputBuffers {
  OutputLayout layout;
  // IniOutputs element 0: the observed sample's flag, then one per bootstrap sample.
  std::vector<std::int32_t> converged;
  std::array<std::vector<std::vector<double>>, 3> lists;  // element 0 of the first list unused

  explicit OutputBuffers(const OutputLayout& l);
  double* at(int list, int element) { return lists[list][std::size_t(element)].data(); }
  const std::vector<double>& values(int list, int element) const { return lists[list][std::size_t(element)]; }
};
