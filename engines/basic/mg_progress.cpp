#include "mg_progress.h"

#include <velmora/runtime/arrays/scalar.h>
#include <velmora/runtime/run/engine_state.h>

namespace velmora::basic {

// Rewritten in place: the first mark cuts the file after itself, so that
// from then on it holds the marks this call reached and none of an earlier
// call's. The open empties nothing: a file cut to nothing frees its block,
// and the file system then writes it back at the close, about a fifth of a
// call without samples; a cut within the first block costs neither.
void mg_checkpoint_open(MgCheckpoint* c) { c->stream = runtime::open_rewritten("cfunc_report.txt"); }

void mg_checkpoint_mark(MgCheckpoint* c, const char* mark) {
  if (c->stream == nullptr) return;
  std::fputs(mark, c->stream);
  runtime::end_at_written(c->stream);
}

// A call that ends before its first mark (inputs refused) leaves the file
// empty.
void mg_checkpoint_close(MgCheckpoint* c) {
  if (c->stream == nullptr) return;
  runtime::end_at_written(c->stream);
  std::fclose(c->stream);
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
