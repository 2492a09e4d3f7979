#pragma once
// Which bootstrap samples of a run converged, as its stored IniOutputs
// element 0 says, and the report's note on those that did not.

#include "Value.h"

#include <QString>

#include <vector>

struct SampleConvergence {
  std::vector<bool> converged;  // one entry per bootstrap sample, in draw order

  int samples() const { return int(converged.size()); }
  int convergedCount() const;
  int failedCount() const { return samples() - convergedCount(); }
  bool all() const { return failedCount() == 0; }
};

// The flags of `samples` bootstrap samples from a run's stored IniOutputs
// (ConvergenceFlags.h). The observed sample's flag alone (a file written
// before the samples had flags, or an engine that keeps none) reads as every
// sample converged, which is what such a run showed. A damaged list, which
// the open refuses, leaves no sample counted as converged.
SampleConvergence sampleConvergence(const Value& storedIni, int samples);

// Samples that converged in every one of the runs (which share their draws), for a comparison of the runs.
SampleConvergence convergedInAll(const std::vector<SampleConvergence>& runs);

// The one line under the report's header: how many samples did not converge
// within `maxIterations` and what the summaries use instead, with advice
// where more than 5 % failed. Empty when every sample converged.
QString convergenceNote(const SampleConvergence& c, int maxIterations, bool multilevel);

// The line of a post-analysis whose summaries left samples out, `where`
// saying which samples count ("" or " in every compared model"); empty
// when every sample counted.
QString samplesUsedNote(const SampleConvergence& c, const QString& where = QString());

// The columns of a column-major rows x samples matrix whose sample converged;
// the matrix as it is when its column count is not the number of flags.
std::vector<double> convergedColumns(const std::vector<double>& matrix, const SampleConvergence& c);
