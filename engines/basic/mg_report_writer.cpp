#include "mg_report_writer.h"

#include <velmora/runtime/engine_state.h>

namespace velmora::basic::report {

const char* const kRule96 =
    "------------------------------------------------------------------------------------------------";
const char* const kRule36 = "------------------------------------";

double group_htmt(const DynArrayF64* t, int P, int g, int r, int c) {
  if (r >= c) return 0;
  const int NC = P * (P - 1) / 2;
  const int64_t first = int64_t(g) * NC;
  for (int64_t k = first; k < first + NC && k < runtime::rows(t); ++k)
    if (at(t, k + 1, 1) == r + 1 && at(t, k + 1, 2) == c + 1) return at(t, k + 1, 3);
  return 0;
}

void Writer::long_rule() { put(out_, lay_.comma ? "\n%s" : "\n\n%s", kRule96); }

void Writer::head(const MgIniRecord& ini, const std::function<void()>& after_fit) {
  const bool comma = lay_.comma;
  put(out_, "%s", comma ? "The results from the original sample\n"
                        : "\nThe results from the original sample\n");
  put(out_, comma ? "%s\n" : "%s\n\n", kRule96);
  put(out_,
      ini.converged
          ? " The ALS algorithm converged in %5.0f iterations (convergence criterion = %10.8g)\n"
          : " The ALS algorithm failed to converge in %5.0f iterations (convergence criterion = %10.8g)\n",
      printable(ini.iterations), printable(ini.tolerance));
  put(out_, " Number of parameters = %5.0f \n", printable(ini.parameter_count));
  double total = 0;
  for (int g = 0; g < ini.group_count && g < kMaxGroups; ++g) total += ini.group_sizes[g];
  put(out_, " Sample size = %5.0f \n", printable(total));
  put(out_,
      comma ? " FIT,%7.5f\n AFIT,%7.5f\n GFI,%7.5f\n SRMR,%7.5f\n"
            : " FIT  = %6.4f\n AFIT = %6.4f\n GFI  = %6.4f\n SRMR = %6.4f\n",
      printable(ini.FIT), printable(ini.AFIT), printable(ini.GFI),
      printable(ini.SRMR));
  put(out_, comma ? " FITm,%7.5f\n FITs,%7.5f\n" : " FITm = %6.4f\n FITs = %6.4f\n",
      printable(ini.FITm), printable(ini.FITs));
  if (after_fit) after_fit();
  put(out_, comma ? "%s\n" : "\n%s\n", kRule96);
  put(out_, "%s", kRule96);
}

void Writer::group_header(double group_code, double group_size) {
  put(out_, "\n%s", kRule36);
  put(out_, lay_.comma ? "\n group #,%6.2f\n" : "\n group #: %6.2f\n",
      printable(group_code));
  put(out_, lay_.comma ? " Sample size,%6.0f \n" : " Sample size = %6.0f \n",
      printable(group_size));
  put(out_, "%s", kRule36);
}

void Writer::report(const MgIniRecord& ini, const double* group_codes, int group_count,
                    const std::function<void(int g)>& group_block,
                    const std::function<void()>& after_fit) {
  head(ini, after_fit);
  for (int g = 0; g < group_count; ++g) {
    if (group_count >= 2) group_header(group_codes[g], g < kMaxGroups ? ini.group_sizes[g] : 0);
    group_block(g);
    if (!lay_.comma) put(out_, "\n%s\n", kRule96);
  }
}

void write_file(const std::string& path, const std::function<void(const TextSink&)>& write) {
  const int8_t id = runtime::open_file_id(path);
  if (id < 0) return;
  write(TextSink{double(id), false});
  runtime::close_file_id(id);
}

void write_outputs(const std::string& base_path, double progress_mode, double bootstrap_count,
                   const std::function<void(const TextSink&, const Layout&)>& write) {
  if (!base_path.empty()) {
    write_file(base_path + ".csv", [&](const TextSink& out) { write(out, kComma); });
    if (bootstrap_count == 0)
      write_file(base_path + ".txt", [&](const TextSink& out) { write(out, kAligned); });
  }
  if (progress_mode == 2.0) write(TextSink{1, true}, kAligned);
}

}  // namespace velmora::basic::report
