/*
 * Reports how far a bootstrap run has come, on the console in mode 2 or in a rewritten text file
 * in mode 1; a mode of 0 or less turns it off. progress_observed comes first: it stores the time
 * of the original sample in t0 and restarts the clock. progress_sample then measures from that
 * restart and leaves its time in t, which progress_final needs for its average. Totals therefore
 * add t0 back to the clock.
 */
#include <velmora/runtime/progress.h>

#include <cmath>
#include <cstdio>

#include <velmora/runtime/engine_state.h>
#include <velmora/runtime/scalar.h>
#include <velmora/runtime/text_sink.h>

namespace velmora::runtime {

namespace {

const char* const kObservedLine =
    "Elapsed time for original sample: %3.0f minute(s) %4.2f second(s) \n";
// The conversions fix the order of the arguments in every call below: sample number and count as
// unsigned, then three pairs of minutes and seconds.
#define BOOTSTRAP_LINES                                                            \
  "Bootstrap sample #: (%5u/%5u)\n"                                                \
  "Average elapsed time per bootstrap sample: %3.0f minute(s) %4.2f second(s) \n"  \
  "Total elapsed time:   \t%5.0f minute(s) %4.2f second(s) \n"                     \
  "Estimated remaining time: %5.0f minute(s) %4.2f second(s) \n"
const char* const kFileText =
    "Elapsed time for original sample: %3.0f minute(s) %4.2f second(s) \n" BOOTSTRAP_LINES;
const char* const kConsoleText = "\n" BOOTSTRAP_LINES;
// The final texts end in the run's note, if any (an empty text otherwise).
const char* const kFinalFileText =
    "Elapsed time for original sample: %3.0f minute(s) %4.2f second(s) \n" BOOTSTRAP_LINES "%s";
const char* const kFinalConsoleText =
    "\nElapsed time for original sample: %3.0f minute(s) %4.2f second(s) \n" BOOTSTRAP_LINES "%s";
#undef BOOTSTRAP_LINES

// Minutes and seconds of a time, ready for printing.
struct Split {
  double minutes, seconds;
};
// A time of 125.5 gives 2 minutes and 5.5 seconds: floor(125.5 / 60) is 2 and the remainder is
// 5.5.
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

}  // namespace

void progress_observed(Progress* p) {
  if (!(p->mode > 0)) return;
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
  // Stored even when no text goes out, since progress_final takes its average from the time of the
  // last sample.
  p->t = p->elapsed();
  // The first sample's text goes out whatever the clock says: before it the
  // progress window would show nothing but the observed line.
  if (b != 1 && !(p->t - p->t_last >= 5.0)) return;
  const double a = p->t / b;
  // The remaining time supposes that later samples cost the average so far: with t = 20, b = 4 and
  // est = 100, a is 5 and the estimate is 100 * 5 - 20 = 480, printed as 8 minutes.
  const Split o = split(p->t0), av = split(a), total = split(p->t + p->t0),
              rem = split(double(est) * a - p->t);
  const unsigned ub = static_cast<unsigned>(b), ue = est;
  if (p->mode == 2) {
    std::printf(kConsoleText, ub, ue, av.minutes, av.seconds, total.minutes, total.seconds,
                rem.minutes, rem.seconds);
    std::fflush(stdout);
    p->t_last = p->t;
  } else if (p->mode == 1) {
    // t_last moves only once the file is written, so a failed open does not hold back the next
    // sample's attempt.
    if (write_progress_file(*p, kFileText, o.minutes, o.seconds, ub, ue, av.minutes, av.seconds,
                            total.minutes, total.seconds, rem.minutes, rem.seconds))
      p->t_last = p->t;
  }
}

void progress_final(Progress* p, uint16_t est, const std::string& note) {
  if (!(p->mode > 0)) return;
  const std::string last_line = note.empty() ? note : note + "\n";
  const double a = p->t / double(est);
  // The total reads the clock again and so covers work done since the last sample; the average
  // does not.
  const Split o = split(p->t0), av = split(a), total = split(p->elapsed() + p->t0);
  const unsigned ue = est;
  if (p->mode == 2) {
    std::printf(kFinalConsoleText, o.minutes, o.seconds, ue, ue, av.minutes, av.seconds,
                total.minutes, total.seconds, 0.0, 0.0, last_line.c_str());
    std::fflush(stdout);
  } else {
    write_progress_file(*p, kFinalFileText, o.minutes, o.seconds, ue, ue, av.minutes, av.seconds,
                        total.minutes, total.seconds, 0.0, 0.0, last_line.c_str());
  }
}

}  // namespace velmora::runtime
