#include "mg_progress.h"

#include <cmath>

#include <velmora/runtime/engine_state.h>
#include <velmora/runtime/scalar.h>

#include "mg_text_out.h"

namespace velmora::basic {

namespace {

const char* const kObservedLine =
    "Elapsed time for original sample: %3.0f minute(s) %4.2f second(s) \n";
#define MG_BOOTSTRAP_LINES                                                    \
  "Bootstrap sample #: (%5u/%5u)\n"                                           \
  "Average elapsed time per bootstrap sample: %3.0f minute(s) %4.2f second(s) \n" \
  "Total elapsed time:   \t%5.0f minute(s) %4.2f second(s) \n"                \
  "Estimated remaining time: %5.0f minute(s) %4.2f second(s) \n"
const char* const kFileText =
    "Elapsed time for original sample: %3.0f minute(s) %4.2f second(s) \n" MG_BOOTSTRAP_LINES;
const char* const kConsoleText = "\n" MG_BOOTSTRAP_LINES;
const char* const kFinalConsoleText =
    "\nElapsed time for original sample: %3.0f minute(s) %4.2f second(s) \n" MG_BOOTSTRAP_LINES;
#undef MG_BOOTSTRAP_LINES

// Minutes and seconds of a time, ready for printing.
struct Split {
  double minutes, seconds;
};
Split split(double x) {
  return {mg_printable(std::floor(x / 60)), mg_printable(runtime::truncated_remainder(x, 60))};
}

// Rewrites the progress file with one text; false when it could not be
// opened, so that the caller tries again later.
template <class... A>
bool write_progress_file(const MgProgress& p, const char* format, A... args) {
  const int8_t id = runtime::open_file_id(p.path);
  if (id < 0) return false;
  mg_put(MgTextSink{double(id), false}, format, args...);
  runtime::close_file_id(id);
  return true;
}

}  // namespace

void mg_progress_observed(MgProgress* p) {
  if (!(p->mode > 0)) return;
  p->t0 = runtime::timer_elapsed();
  runtime::timer_start();
  const Split o = split(p->t0);
  if (p->mode == 2) {
    std::printf(kObservedLine, o.minutes, o.seconds);
    std::fflush(stdout);
    p->t_last = p->t0;
  } else if (p->mode == 1) {
    if (write_progress_file(*p, kObservedLine, o.minutes, o.seconds)) p->t_last = p->t0;
  }
}

void mg_progress_sample(MgProgress* p, int32_t b, uint16_t est) {
  if (!(p->mode > 0)) return;
  p->t = runtime::timer_elapsed();
  if (!(p->t - p->t_last >= 5.0)) return;
  const double a = p->t / b;
  const Split o = split(p->t0), av = split(a), total = split(p->t + p->t0),
              rem = split(double(est) * a - p->t);
  const unsigned ub = static_cast<unsigned>(b), ue = est;
  if (p->mode == 2) {
    std::printf(kConsoleText, ub, ue, av.minutes, av.seconds, total.minutes, total.seconds,
                rem.minutes, rem.seconds);
    std::fflush(stdout);
    p->t_last = p->t;
  } else if (p->mode == 1) {
    if (write_progress_file(*p, kFileText, o.minutes, o.seconds, ub, ue, av.minutes, av.seconds,
                            total.minutes, total.seconds, rem.minutes, rem.seconds))
      p->t_last = p->t;
  }
}

void mg_progress_final(MgProgress* p, uint16_t est) {
  if (!(p->mode > 0)) return;
  const double a = p->t / double(est);
  const Split o = split(p->t0), av = split(a), total = split(runtime::timer_elapsed() + p->t0);
  const unsigned ue = est;
  if (p->mode == 2) {
    std::printf(kFinalConsoleText, o.minutes, o.seconds, ue, ue, av.minutes, av.seconds,
                total.minutes, total.seconds, 0.0, 0.0);
    std::fflush(stdout);
  } else {
    write_progress_file(*p, kFileText, o.minutes, o.seconds, ue, ue, av.minutes, av.seconds,
                        total.minutes, total.seconds, 0.0, 0.0);
  }
}

void mg_checkpoint_open(MgCheckpoint* c) { c->stream = std::fopen("cfunc_report.txt", "w"); }

void mg_checkpoint_mark(MgCheckpoint* c, const char* mark) {
  if (c->stream == nullptr) return;
  std::fputs(mark, c->stream);
  std::fflush(c->stream);
}

void mg_checkpoint_close(MgCheckpoint* c) {
  if (c->stream != nullptr) std::fclose(c->stream);
  c->stream = nullptr;
}

void mg_print_dimensions(const MgRecords& rec) {
  using runtime::print_dims;
  const MgIniRecord& s = *rec.ini;
  const MgTableRecord& t = *rec.table;
  print_dims("INI R2M", s.R2M);
  print_dims("INI AVE", s.AVE);
  print_dims("INI Alpha", s.Alpha);
  print_dims("INI Dimension", s.Dimension);
  print_dims("INI FLC", s.FLC);
  print_dims("INI R2_s", s.R2_s);
  print_dims("INI fsquared", s.fsquared);
  print_dims("INI HTMT", s.HTMT);
  print_dims("INI Matrix_HTMT", s.Matrix_HTMT);
  print_dims("INI Z_imp", s.Z_imp);
  print_dims("INI LV_score_std", s.LV_score_std);
  print_dims("INI LV_score_cvx", s.LV_score_cvx);
  print_dims("INI LV_MEAN_cvx", s.LV_MEAN_cvx);
  print_dims("INI LV_VAR_cvx", s.LV_VAR_cvx);
  print_dims("INI latentcorr", s.latentcorr);
  print_dims("INI corr_corres", s.corr_corres);
  print_dims("INI corZr", s.corZr);
  print_dims("INI VIFm", s.VIFm);
  print_dims("INI VIFs", s.VIFs);
  print_dims("Table HTMT", t.HTMT);
  print_dims("Table W", t.W);
  print_dims("Table C", t.C);
  print_dims("Table B", t.B);
  print_dims("Table CORF", t.CORF);
  print_dims("Etc MatW", rec.etc->MatW);
}

}  // namespace velmora::basic
