// The sections a result report's group block shares between engines: the
// component sections (weights, the rows under them, measurement VIFs and
// HTMT) and the construct sections (loadings through the sample and residual
// correlations), each over the constructs it is given.
#pragma once

#include "mg_report_writer.h"

namespace velmora::basic::report {

// Group g's (0-based) weight table with the given titles, its P columns from
// the block (g*J + j, g*P + k) of ini.W, then PVE, Alpha, rho, Dimension,
// measurement VIFs and the group's own HTMT ratios over those P components.
void component_sections(Writer& w, const MgIniRecord& s, int g, int P, int J, const Names* comp,
                        const Names* ind, const char* comma_title, const char* aligned_title);

// From the long rule before the loadings to the sample and residual
// correlations, over P constructs whose rows of group g start at g*P.
void construct_sections(Writer& w, const MgIniRecord& s, int g, int P, int J, const Names* comp,
                        const Names* ind);

}  // namespace velmora::basic::report
