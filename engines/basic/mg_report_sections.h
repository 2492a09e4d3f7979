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
// correlations, over P constructs whose rows of group g start at g*P. A
// model with further structural variables (product terms) passes their
// count NP >= P and its names of all NP: the paths, R2(s), f squared,
// structural VIFs and component correlations run over those, the path rows
// of group g starting at g*NP.
void construct_sections(Writer& w, const MgIniRecord& s, int g, int P, int J, const Names* comp,
                        const Names* ind, int NP = 0, const Names* structural = nullptr);

}  // namespace velmora::basic::report
