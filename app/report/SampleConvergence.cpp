/*
 * Turns a run's stored convergence flags into one true or false per bootstrap sample and builds on
 * that list. sampleConvergence reads the flags, convergedInAll combines several runs, the two note
 * functions put the counts into words, and convergedColumns drops the samples that failed from a
 * matrix.
 */
#include "SampleConvergence.h"

#include "ConvergenceFlags.h"
#include "OutputPlaces.h"

#include <algorithm>

int SampleConvergence::convergedCount() const { return int(std::count(converged.begin(), converged.end(), true)); }

SampleConvergence sampleConvergence(const Value& ini, int samples) {
  SampleConvergence c;
  // Starting from true leaves the ObservedOnly case nothing to do; a negative count gives an empty
  // list.
  c.converged.assign(std::size_t(std::max(samples, 0)), true);
  const Value& flags = slotOf(ini, IniElement::convergence);
  switch (convergenceFlagList(flags, samples)) {
    case FlagList::PerSample:
      // Flag 0 belongs to the observed sample, so sample b is at b + 1. Flags 1, 1, 0, 1 give
      // true, false, true.
      for (std::size_t b = 0; b < c.converged.size(); ++b) c.converged[b] = flags[b + 1].toDouble() == 1;
      break;
    case FlagList::ObservedOnly: break;  // what such a run showed
    case FlagList::Damaged: c.converged.assign(c.converged.size(), false); break;
  }
  return c;
}

SampleConvergence convergedInAll(const std::vector<SampleConvergence>& runs) {
  SampleConvergence all;
  if (runs.empty()) return all;
  // The first run sets the length. A run with a shorter list does not rule out the samples it has
  // no flag for.
  all = runs[0];
  for (const SampleConvergence& r : runs)
    for (std::size_t b = 0; b < all.converged.size(); ++b)
      all.converged[b] = all.converged[b] && (b >= r.converged.size() || r.converged[b]);
  return all;
}

QString convergenceNote(const SampleConvergence& c, int maxIterations, bool multilevel) {
  const int failed = c.failedCount();
  if (failed == 0) return {};
  QString note = QString("%1 of %2 bootstrap samples did not converge within %3 %4")
                     .arg(failed)
                     .arg(c.samples())
                     .arg(maxIterations)
                     .arg(maxIterations == 1 ? "iteration" : "iterations");
  note += failed == c.samples()
              ? QString("; no sample is left for the standard errors and intervals, so they show no value.")
              : QString("; the standard errors and intervals use the other %1.").arg(c.convergedCount());
  // A few stragglers barely move the summaries; beyond 5 % the run is worth repeating.
  if (failed * 20 > c.samples()) {
    const QString retry = "Raise \"Maximum Number of Iterations\" in \"Estimation Options\"";
    note += multilevel ? " The likely cause is groups too small to resample: a small group's bootstrap sample "
                         "holds few distinct rows. " + retry + ", or merge the smallest groups, and run the model again."
                       : " " + retry + " and run the model again.";
  }
  return note;
}

QString samplesUsedNote(const SampleConvergence& c, const QString& where) {
  if (c.all()) return {};
  return QString("The standard errors and intervals use the %1 of %2 bootstrap samples that converged%3.")
      .arg(c.convergedCount())
      .arg(c.samples())
      .arg(where);
}

std::vector<double> convergedColumns(const std::vector<double>& matrix, const SampleConvergence& c) {
  const std::size_t samples = c.converged.size();
  // The zero test must come first, as it guards the remainder.
  if (samples == 0 || matrix.size() % samples != 0 || c.all()) return matrix;
  const std::size_t rows = matrix.size() / samples;
  std::vector<double> kept;
  kept.reserve(rows * std::size_t(c.convergedCount()));
  // Column b starts at b * rows. With two rows, 1 to 6 and the second of three samples failed, 1,
  // 2, 5, 6 remain.
  for (std::size_t b = 0; b < samples; ++b)
    if (c.converged[b]) kept.insert(kept.end(), matrix.begin() + std::ptrdiff_t(b * rows),
                                    matrix.begin() + std::ptrdiff_t((b + 1) * rows));
  return kept;
}
