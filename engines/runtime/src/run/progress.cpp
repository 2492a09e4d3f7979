/*
 * Tells the user how far a run has come: mode 1 rewrites a progress file, mode 2 prints to the
 * console, and a mode that is not above 0 stays silent. The Progress object carries the clock
 * readings from call to call. progress_observed stores the original sample's time and restarts the
 * clock, progress_sample then reports at intervals, and progress_final closes with the totals.
 * progress_grid serves the cross-validation that runs ahead of these.
 */
#include <velmora/runtime/run/progress.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <velmora/runtime/run/engine_state.h>
#include <velmora/runtime/run/stop_request.h>
#include <velmora/runtime/arrays/scalar.h>
#include <velmora/runtime/report/text_sink.h>

namespace velmora::runtime {

namespace {

#define OBSERVED_LINE "Elapsed time for original sample: %3.0f minute(s) %4.2f second(s) \n"
// Takes two unsigned counts and then four doubles, the average and the total each as minutes and
// seconds. Calls must pass their arguments in exactly this order and with these types, as printf
// converts nothing.
#define BOOTSTRAP_LINES                                                            \
  "Bootstrap sample #: (%5u/%5u)\n"                                                \
  "Average elapsed time per bootstrap sample: %3.0f minute(s) %4.2f second(s) \n"  \
  "Total elapsed time:   \t%5.0f minute(s) %4.2f second(s) \n"
#define REMAINING_LINE "Estimated remaining time: %5.0f minute(s) %4.2f second(s) \n"
// One sample's time holds the workers' start: no estimate from it.
#define NO_ESTIMATE_LINE "Estimated remaining time: known after the next samples \n"
#define STOPPED_LINE "Stopped by the user: no more bootstrap samples were drawn. \n"
const char* const kObservedLine = OBSERVED_LINE;
const char* const kFileText = OBSERVED_LINE BOOTSTRAP_LINES REMAINING_LINE;
const char* const kFirstFileText = OBSERVED_LINE BOOTSTRAP_LINES NO_ESTIMATE_LINE;
const char* const kStoppedFileText = OBSERVED_LINE BOOTSTRAP_LINES STOPPED_LINE;
// Console output piles up, so the observed line is not repeated here; the file holds only its
// latest text and therefore carries that line each time.
const char* const kConsoleText = "\n" BOOTSTRAP_LINES REMAINING_LINE;
const char* const kFirstConsoleText = "\n" BOOTSTRAP_LINES NO_ESTIMATE_LINE;
// The final texts end in the run's note, if any (an empty text otherwise).
const char* const kFinalFileText = OBSERVED_LINE BOOTSTRAP_LINES REMAINING_LINE "%s";
const char* const kFinalConsoleText = "\n" OBSERVED_LINE BOOTSTRAP_LINES REMAINING_LINE "%s";
const char* const kStoppedConsoleText = "\n" OBSERVED_LINE BOOTSTRAP_LINES STOPPED_LINE;
// The cross-validation comes before the observed sample: one line alone.
const char* const kGridText =
    "Cross-validation: %llu of %llu fits done (grid points x folds); estimated remaining time: "
    "%.0f minute(s) %.2f second(s) \n";
const char* const kFirstGridText =
    "Cross-validation: %llu of %llu fits done (grid points x folds); estimated remaining time: "
    "known after the next fits \n";
#undef OBSERVED_LINE
#undef BOOTSTRAP_LINES
#undef REMAINING_LINE
#undef NO_ESTIMATE_LINE
#undef STOPPED_LINE

// Minutes and seconds of a time, ready for printing.
struct Split {
  double minutes, seconds;
};
// A time of 125.5 seconds splits into 2 minutes and 5.5 seconds.
Split split(double x) {
  return {printable(std::floor(x / 60)), printable(truncated_remainder(x, 60))};
}

// Rewrites the progress file with one text; false when it could not be
// opened, so that the caller tries again later.
template <class... A>
bool write_progress_file(const Progress& p, const char* format, A... args) {
  const int8_t id = open_file_id(p.path);
  if (id < 0) return false;
  put(TextSink{double(id), false}, format, args...);
  close_file_id(id);
  return true;
}

// One line in the progress file: the run's step before the first timed text.
void write_step(double mode, const std::string& path, const char* line) {
  // Console mode gets no step lines; they exist for the file alone.
  if (!(mode == 1)) return;
  const int8_t id = open_file_id(path);
  // A step line that cannot be written is dropped, with no second attempt.
  if (id < 0) return;
  put(TextSink{double(id), false}, "%s", line);
  close_file_id(id);
}

}  // namespace

void progress_preparing(double mode, const std::string& path) { write_step(mode, path, "Preparing the run ...\n"); }

void progress_estimating(double mode, const std::string& path) {
  if (!(mode > 0)) return;
  // The timer starts ahead of the file write and is left alone when progress is off.
  timer_start();
  write_step(mode, path, "Estimating the original sample ...\n");
}

void progress_observed(Progress* p) {
  if (!(p->mode > 0)) return;
  // The time is read before the restart. Sample times count from the restart on, which is why the
  // totals further down add t0 back.
  p->t0 = p->elapsed();
  p->restart();
  const Split o = split(p->t0);
  if (p->mode == 2) {
    std::printf(kObservedLine, o.minutes, o.seconds);
    std::fflush(stdout);
    p->t_last = p->t0;
  } else if (p->mode == 1) {
    if (write_progress_file(*p, kObservedLine, o.minutes, o.seconds)) p->t_last = p->t0;
  }
}

void progress_sample(Progress* p, int32_t b, uint16_t est) {
  if (!(p->mode > 0)) return;
  // Time and count are recorded ahead of the interval test, because progress_final needs the
  // values of the last sample, including one that printed nothing.
  p->t = p->elapsed();
  p->drawn = b;
  if (b == 1) p->t_first = p->t;
  // The first sample's text goes out whatever the clock says: before it the
  // progress window would show nothing but the observed line.
  if (b != 1 && !(p->t - p->t_last >= kProgressInterval)) return;
  const double a = p->t / b;
  // The first sample is left out of the pace. With est 100, b 11, t_first 2 and t 12, ten samples
  // took 10 seconds, so the 89 still to come are put at 89 seconds. For b of 1 the divisor would
  // be 0.
  const double left = b > 1 ? double(est - b) * (p->t - p->t_first) / double(b - 1) : 0.0;
  const Split o = split(p->t0), av = split(a), total = split(p->t + p->t0), rem = split(left);
  const unsigned ub = static_cast<unsigned>(b), ue = est;
  if (p->mode == 2) {
    if (b > 1)
      std::printf(kConsoleText, ub, ue, av.minutes, av.seconds, total.minutes, total.seconds, rem.minutes,
                  rem.seconds);
    else
      std::printf(kFirstConsoleText, ub, ue, av.minutes, av.seconds, total.minutes, total.seconds);
    std::fflush(stdout);
    // Until the first sample t_last held t0, a reading from before the restart; this puts it on
    // the restarted clock.
    p->t_last = p->t;
  } else if (p->mode == 1) {
    const bool written =
        b > 1 ? write_progress_file(*p, kFileText, o.minutes, o.seconds, ub, ue, av.minutes, av.seconds,
                                    total.minutes, total.seconds, rem.minutes, rem.seconds)
              : write_progress_file(*p, kFirstFileText, o.minutes, o.seconds, ub, ue, av.minutes, av.seconds,
                                    total.minutes, total.seconds);
    // After a failed write t_last stays put, so the next sample does not have to wait out a new
    // interval.
    if (written) p->t_last = p->t;
  }
}

void progress_final(Progress* p, uint16_t est, const std::string& note) {
  if (!(p->mode > 0)) return;
  const std::string last_line = note.empty() ? note : note + "\n";
  // Fewer samples than asked for and a Stop beside the progress file: the
  // user stopped the run, and the text says how far it came.
  const bool stopped = p->drawn < int32_t(est) && StopRequest(interrupt_path_beside(p->path)).requested();
  // A stopped run is averaged over the samples it drew, any other over est.
  const unsigned shown = stopped ? unsigned(std::max(p->drawn, 0)) : unsigned(est);
  const double a = p->t / double(shown);  // NaN without samples
  // The total reads the clock again, so it takes in work done after the last sample, while the
  // average uses the time stored at that sample.
  const Split o = split(p->t0), av = split(a), total = split(p->elapsed() + p->t0);
  const unsigned ue = est;
  if (p->mode == 2) {
    if (stopped)
      std::printf(kStoppedConsoleText, o.minutes, o.seconds, shown, ue, av.minutes, av.seconds, total.minutes,
                  total.seconds);
    else
      std::printf(kFinalConsoleText, o.minutes, o.seconds, ue, ue, av.minutes, av.seconds, total.minutes,
                  total.seconds, 0.0, 0.0, last_line.c_str());
    std::fflush(stdout);
  } else if (stopped) {
    write_progress_file(*p, kStoppedFileText, o.minutes, o.seconds, shown, ue, av.minutes, av.seconds,
                        total.minutes, total.seconds);
  } else {
    // A run that was not stopped reports est of est samples and a remaining time of zero.
    write_progress_file(*p, kFinalFileText, o.minutes, o.seconds, ue, ue, av.minutes, av.seconds,
                        total.minutes, total.seconds, 0.0, 0.0, last_line.c_str());
  }
}

// Borrows t_first and t_last from the sample reports; progress_sample sets t_first anew at its
// first sample.
void progress_grid(Progress* p, int64_t done, int64_t total) {
  if (!(p->mode > 0) || done < 1) return;
  const double t = p->elapsed();
  // Since done is at least 1 here, a grid_first of 0 can only mean that no call has been recorded
  // yet.
  const bool first = p->grid_first == 0;
  if (first) {
    p->grid_first = done;
    p->t_first = t;
  } else if (!(t - p->t_last >= kProgressInterval) && done < total) {
    // Calls inside the interval print nothing, except the one where done reaches total.
    return;
  }
  const unsigned long long d = static_cast<unsigned long long>(done), n = static_cast<unsigned long long>(total);
  // The pace is measured from the first report on. With 4 fits done at 3 seconds, 10 at 9 seconds
  // and 40 in total, 6 fits took 6 seconds and the other 30 are put at 30. Without progress since
  // the first report the result is 0 rather than a division by zero.
  const double left =
      done > p->grid_first ? double(total - done) * (t - p->t_first) / double(done - p->grid_first) : 0.0;
  const Split rem = split(left);
  if (p->mode == 2) {
    if (first) std::printf(kFirstGridText, d, n);
    else std::printf(kGridText, d, n, rem.minutes, rem.seconds);
    std::fflush(stdout);
    p->t_last = t;
  } else if (p->mode == 1) {
    const bool written = first ? write_progress_file(*p, kFirstGridText, d, n)
                               : write_progress_file(*p, kGridText, d, n, rem.minutes, rem.seconds);
    if (written) p->t_last = t;
  }
}

}  // namespace velmora::runtime
