#pragma once
// Shared bootstrap chains: comparable models with "Model Comparison" on are
// estimated on the same bootstrap samples. The chain head keeps the samples
// at its stored-sample positions; later members reuse them.

#include "Control_DataBase.h"
#include "EngineCall.h"
#include "Model_DataBase.h"

#include <array>
#include <optional>

// Models share samples only when the same engine draws them: the engines
// keep their samples at different positions and scales.
int samplingEngine(int analysisType);

// No values, or the first five values all 0.
bool storedArrayEmpty(const Value& stored);

// Moves the stored samples of the old model to the new one (destination
// positions of the new model's type); the old model's entries become empty.
void EtcChanger(Control_DataBase& store, int oldKey, int newKey, const std::array<int, 5>& destination);

// The head of the chain the key belongs to (the key itself when unlinked).
int chainHead(const Control_DataBase& store, int key);

// The first comparable model that was run before, or -1. `frame` is the
// running model's sampling frame: what its bootstrap draws are taken from
// (its data rows, its grouping column and every row's group code, after its
// missing-data handling). Samples are shared only where the frames agree; a
// model run before frames were kept has none and shares with nobody.
int findPartner(const Model_DataBase& record, const Control_DataBase& store, int key, const QString& frame);

// The chain bookkeeping of a run, done before the engine is called.
struct ChainPlan {
  SharedBootstrap sb;            // the arrays the engine receives
  bool storeSamples = false;     // the stored-sample buffers at full size
  bool storeDraws = false;       // the draws alone at full size: the head keeps its draws
  bool reusing = false;
  int partnerType = 0;           // positions of the write-back
  std::array<Value, 5> held;     // the head's arrays for its write-back, when the head runs
  int drawsHead = -1;            // the head whose draws form `sb`, when it keeps draws
};
ChainPlan prepareChain(Model_DataBase& record, Control_DataBase& store, int key, const RunInputs& inputs);

// The bytes of what a replay of a head's draws hands the engine (0 when the
// head keeps its arrays whole): the draws, which the engine forms each
// sample from as the head did, or for a type that takes its samples whole
// the arrays formed from them; and their making, once the run is known to fit.
double chainSampleBytes(const ChainPlan& plan, const Control_DataBase& store, const RunInputs& inputs);
void formChainSamples(ChainPlan& plan, const Control_DataBase& store, const RunInputs& inputs);

// After the outputs are stored: the chain head gets its samples back, any
// other member keeps empty arrays.
void writeBackChain(const ChainPlan& plan, Control_DataBase& store, int key);

// The hand-over when a model leaves its chain (a head passes its samples to
// its child) and the relinking of its neighbours.
void leaveChain(Control_DataBase& store, int key);
