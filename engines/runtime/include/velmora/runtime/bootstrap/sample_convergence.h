// Which bootstrap samples of a run converged, and the rows of its series
// that the bootstrap summaries read: a sample whose ALS stopped at the
// iteration limit (or on a NaN) keeps its row in every series and
// replicate matrix, but no standard error, bound or mean is taken over it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velmora/runtime/arrays/dyn_array.h"
#include "velmora/runtime/run/progress.h"

namespace velmora::runtime {

// A sample's state once it was estimated. A sample a stopped run never
// estimated stays not_run, and its zero rows are summarised as before.
enum class SampleState : uint8_t { not_run = 0, converged = 1, failed = 2 };
using SampleStates = std::vector<SampleState>;

inline SampleState sample_state(bool converged) {
  return converged ? SampleState::converged : SampleState::failed;
}

struct SampleCounts {
  int32_t drawn = 0;   // samples estimated
  int32_t failed = 0;  // of them, those that did not converge
};
SampleCounts sample_counts(const SampleStates& states);

// The bootstrap part of the convergence output (behind the observed
// sample's flag): one element per sample, 1 where it converged, 0 where it
// did not or was never estimated. A run that drew no sample writes its one
// 0; the caller's buffer holds max(EST, 1) elements.
void write_sample_flags(const SampleStates& states, int32_t* flags);

// Adds `note` as a line of its own under the two head lines (title and
// rule) of the report base + ".csv" a run with samples has written (its
// aligned layout is written only without samples). Nothing for an empty
// note or base path, or when there is no such file.
void add_report_note(const std::string& base_path, const std::string& note);

// The one line a run's report and closing progress text give when samples
// failed: how many, the iteration limit, and what the summaries used
// instead. Empty when none failed.
std::string unsettled_samples_note(const SampleCounts& counts, double itmax);

// The close of a run with bootstrap samples, after its summaries: the note
// of its failed samples into the report the run wrote after its observed
// sample (with p->mode above 0, at report_base), then the final progress
// text, with the note as its last line.
void close_sample_run(Progress* p, uint16_t est, const SampleStates& states, double itmax,
                      const std::string& report_base);

// The series of a run as its summaries read them. With no failed sample
// every series is the run's own, so the summaries are those of every
// sample bit for bit; otherwise a series is a copy of the rows of the
// samples kept, and with none kept one row of zeros, so that standard
// errors and bounds come out 0.
class KeptSamples {
 public:
  // states: one per row of the series (empty: every row is kept).
  KeptSamples(const SampleStates& states, int32_t est);
  bool all() const { return all_; }
  // Rows of a kept series: the summaries' sample count.
  int32_t count() const { return rows_; }
  // The series itself, or its kept rows (a 1-way series stays 1-way); a
  // series with another row count than est is handed back as it is.
  const DynArrayF64* rows_of(const DynArrayF64* series);

 private:
  std::vector<int32_t> kept_;  // 0-based rows kept
  int32_t est_ = 0, rows_ = 0;
  bool all_ = true;
  std::vector<std::unique_ptr<ArrayHolder<double>>> copies_;
};

}  // namespace velmora::runtime
