#pragma once
// The indirect effect engine of an engine folder called on the current
// model's stored results, the way the mediation window calls it.

#include "EffectInputs.h"
#include "EffectRequests.h"
#include "RunFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

// result[g][s] for the paths of `chosen` in `groups` groups; empty, with a
// test failure, when the engine or the model's inputs are not there.
inline std::vector<std::vector<EffectRow>> indirectEffects(const QString& folder, const Project& p,
                                                           const std::vector<std::vector<EffectNode>>& chosen,
                                                           int groups) {
  void* h = ::dlopen((folder + "/effects_indirect.so").toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    ADD_FAILURE() << "effects_indirect.so is not in " << folder.toStdString();
    return {};
  }
  auto f = reinterpret_cast<id_effect_fn>(::dlsym(h, ID_EFFECT_SYMBOL));
  if (f == nullptr) {
    ADD_FAILURE() << "effects_indirect.so exports no " << ID_EFFECT_SYMBOL;
    return {};
  }
  QString why;
  const auto call = effectCall(p.R, p.S, false, why);
  if (!call.has_value()) {
    ADD_FAILURE() << why.toStdString();
    return {};
  }
  const auto paths = mediationPaths(chosen);
  return effectRows(callEffect(f, *call, mediationRequest(paths), int(paths.size())), int(paths.size()), groups);
}
