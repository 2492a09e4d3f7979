#pragma once
// One engine call: the inputs as the engines take them (column-major buffers
// with 32-bit sizes, writable texts, the SharedBootstrap arrays), the library
// of each analysis type, and the call through the interface headers.

#include "EngineBuffers.h"
#include "RunInputs.h"
#include "SampleDraws.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

struct EngineArray {
  std::vector<double> data{0.0};
  std::vector<std::int32_t> size;
};

struct EngineText {
  std::vector<char> bytes{'\0'};  // zero-ended, writable: engines split name lists in place
  std::array<std::int32_t, 2> size{1, 0};
};

// The five SharedBootstrap arrays; off mode by default.
struct SharedBootstrap {
  std::array<EngineArray, 5> arrays;
  // A replay of draws: the call passes a bootstrap count of 0, so that an
  // engine that does not know the mode estimates no sample (api/run_counts.h).
  bool replaysDraws = false;
  SharedBootstrap();
  // The Parts' store mode: the engine writes the seven arrays whole (the
  // outside engine's interface).
  static SharedBootstrap storeMode();
  // The engine keeps each sample's draw alone.
  static SharedBootstrap storeDrawsMode();
  // The engine replays the samples of these draws (N x samples, group after
  // group, each a 1-based position among its group's rows).
  static SharedBootstrap replayDrawsMode(const SampleDraws& draws);
};

struct EngineLibrary {
  QString file;    // relative to the engine folder
  QString symbol;
};
EngineLibrary engineLibrary(int analysisType);

// An input matrix handed to the engine where it lies, with its sizes {rows,
// columns}: the engines read their inputs and never write them, so the
// call's Z is the one copy of the data that the run makes. It points into
// `m`, which must outlive the call; an empty matrix points at one 0.
struct EngineInput {
  const double* data = nullptr;
  std::vector<std::int32_t> size;
};
EngineInput engineMatrix(const RunMatrix& m);
EngineText engineText(const QString& text);                    // {1, bytes}
EngineText engineNameList(const QStringList& names);           // {1, names}, each name + one blank

struct EngineCallResult {
  bool called = false;
  std::int32_t result = 0;
  QString failure;  // why the call did not happen
  bool outOfMemory = false;  // the engine's own memory ran out
};

// Whether the library of the type loads from `engineFolder` and has its entry point;
// a run asks before it starts the progress program.
bool engineAvailable(const QString& engineFolder, int analysisType);

// Loads the library of the type from `engineFolder` (kept loaded for the life
// of the process) and calls its entry point once with the inputs.
EngineCallResult callEngine(const QString& engineFolder, const RunInputs& in, const QString& dirp,
                            const SharedBootstrap& sb, OutputBuffers& out);
