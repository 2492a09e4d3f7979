#pragma once
// The arguments of one id_effect or md_effect call, taken from a run model's
// record and its stored results, and the call itself.

#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "SampleConvergence.h"

#include <velmora/api/effects.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A matrix argument: column-major doubles and {rows, columns}.
struct EffectMatrix {
  std::vector<double> data;
  std::int32_t size[2] = {0, 0};
};

struct EffectCall {
  int groups = 1;
  EffectMatrix W, C, B;                 // patterns, overwritten by the engine
  EffectMatrix W_est, C_est, B_est;     // first four columns of the tables
  EffectMatrix W_boot, C_boot, B_boot;  // parameters x replicates: the samples that converged
  SampleConvergence samples;            // every bootstrap sample of the run
};

// The inputs of the current model (`model` and its stored results in
// `store`). `conditional` takes the extended path pattern of the interaction
// type. The replicates are those of the samples that converged in the run.
// Refused with the reason in `why` when the model has no usable results.
std::optional<EffectCall> effectCall(const Model_DataBase& model, const Control_DataBase& store, bool conditional,
                                     QString& why);

// Calls the entry point with the request of `paths` paths and returns the
// S * G * 6 values of the result table.
std::vector<double> callEffect(effect_entry_t* entry, EffectCall call, QByteArray request, int paths);
