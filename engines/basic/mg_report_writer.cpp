/*
 * Holds the parts of the report that do not depend on the sections: the rules, the head, the group
 * headers and the loop over groups. Writer::report sets the order, with the head and its optional
 * extra lines first, then each group's header and the caller's group block. group_htmt turns the
 * HTMT list into a lookup by component pair for the section tables.
 */
#include "mg_report_writer.h"

#include <velmora/runtime/run/engine_state.h>

namespace velmora::basic::report {

const char* const kRule96 =
    "------------------------------------------------------------------------------------------------";
const char* const kRule36 = "------------------------------------";

// Scans group g's NC rows for the pair stored as 1-based numbers. With P = 4 and g = 1, NC is 6
// and rows 7 to 12 are searched. The diagonal, the lower triangle and a pair not found give 0.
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
  double total = 0;
  for (int g = 0; g < ini.group_count && g < api::kGroupSlots; ++g) total += ini.group_sizes[g];
  runtime::report::write_head(out_, lay_,
                              {ini.converged, ini.iterations, ini.tolerance, ini.parameter_count,
                               total, ini.FIT, ini.AFIT, ini.GFI, ini.SRMR, ini.FITm, ini.FITs},
                              {}, after_fit);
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
    // A single group gets no header.
    if (group_count >= 2) group_header(group_codes[g], g < api::kGroupSlots ? ini.group_sizes[g] : 0);
    group_block(g);
    if (!lay_.comma) put(out_, "\n%s\n", kRule96);
  }
}

}  // namespace velmora::basic::report
