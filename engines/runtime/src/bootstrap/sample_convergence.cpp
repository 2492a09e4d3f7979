/*
 * Reports bootstrap samples that did not converge and drops them from the result series. The
 * states are counted, the counts become a sentence, and that sentence goes both into the CSV
 * report and to the progress display. KeptSamples separately lists the samples that did not fail
 * and hands out series reduced to those rows.
 */
#include "velmora/runtime/bootstrap/sample_convergence.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace velmora::runtime {

SampleCounts sample_counts(const SampleStates& states) {
  SampleCounts c;
  for (SampleState s : states) {
    // A failed sample counts as drawn too, so drawn - failed is the number left.
    c.drawn += s != SampleState::not_run;
    c.failed += s == SampleState::failed;
  }
  return c;
}

void write_sample_flags(const SampleStates& states, int32_t* flags) {
  if (flags == nullptr) return;
  // Written even when states is empty, so a non-null flags needs room for at least one value.
  flags[0] = 0;
  for (size_t b = 0; b < states.size(); ++b) flags[b] = states[b] == SampleState::converged ? 1 : 0;
}

void add_report_note(const std::string& base_path, const std::string& note) {
  if (base_path.empty() || note.empty()) return;
  const std::string path = base_path + ".csv";
  std::string text;
  {
    // The inner scope closes the reader before the same path is opened again and truncated.
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  // The note becomes the third line: "a\nb\nc\n" turns into "a\nb\n note\nc\n". With fewer than
  // two line ends it goes at the end of the text.
  size_t at = text.find('\n');
  if (at != std::string::npos) at = text.find('\n', at + 1);
  at = at == std::string::npos ? text.size() : at + 1;
  text.insert(at, " " + note + "\n");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string unsettled_samples_note(const SampleCounts& c, double itmax) {
  if (c.failed <= 0) return {};
  char line[320];
  if (c.failed >= c.drawn) {
    std::snprintf(line, sizeof line,
                  "%d of %d bootstrap samples did not converge within %.0f iterations; with no "
                  "sample left, the standard errors and intervals are given as 0.",
                  c.failed, c.drawn, itmax);
  } else {
    std::snprintf(line, sizeof line,
                  "%d of %d bootstrap samples did not converge within %.0f iterations; the "
                  "standard errors and intervals use the other %d.",
                  c.failed, c.drawn, itmax, c.drawn - c.failed);
  }
  return line;
}

void close_sample_run(Progress* p, uint16_t est, const SampleStates& states, double itmax,
                      const std::string& report_base) {
  const std::string note = unsettled_samples_note(sample_counts(states), itmax);
  if (p->mode > 0) add_report_note(report_base, note);
  progress_final(p, est, note);
}

KeptSamples::KeptSamples(const SampleStates& states, int32_t est) : est_(est), rows_(est) {
  if (int64_t(states.size()) != int64_t(est) || sample_counts(states).failed == 0) return;
  // Taken only when some sample failed, in one block whatever the count.
  kept_.reserve(size_t(est));
  // Samples that were not run are kept as well; only failed ones go. With est = 4 and sample 1
  // failed, kept_ is 0, 2, 3 and rows_ is 3.
  for (int32_t b = 0; b < est; ++b)
    if (states[size_t(b)] != SampleState::failed) kept_.push_back(b);
  all_ = false;
  // With no sample left, one row remains, which rows_of fills with zeros.
  rows_ = kept_.empty() ? 1 : int32_t(kept_.size());
}

// Returns the caller's own array when nothing was dropped or its row count is not est_. Otherwise
// the result is a copy owned by copies_, so it must not outlive this object's hold on it.
const DynArrayF64* KeptSamples::rows_of(const DynArrayF64* series) {
  if (all_ || series == nullptr || rows(series) != est_) return series;
  const bool one_way = series->num_dimensions == 1;
  const int64_t n = one_way ? 1 : element_count(series) / (est_ > 0 ? est_ : 1);
  copies_.push_back(std::make_unique<ArrayHolder<double>>(one_way ? 1 : 2));
  DynArrayF64* out = *copies_.back();
  if (one_way) resize_1d(out, rows_);
  else resize_2d(out, rows_, n);
  for (int64_t c = 0; c < n; ++c) {
    // Columns are contiguous, so source and copy step by their own row counts.
    double* to = out->data + c * rows_;
    const double* from = series->data + c * est_;
    if (kept_.empty()) to[0] = 0;
    for (size_t r = 0; r < kept_.size(); ++r) to[r] = from[kept_[r]];
  }
  return out;
}

}  // namespace velmora::runtime
