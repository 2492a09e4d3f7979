// The once-drivers' dump of one engine call: every output buffer in the
// order of its lists, so that two builds (or two thread counts) compare with
// cmp. IniOutputs start at element 1: element 0 is the convergence flag.
#pragma once

#include <cstdint>

namespace velmora::bench {

// put(kind, number, data, count) for each buffer, kind "ini", "table" or "etc".
template <int Ini, int Table, int Etc, class Buffers, class Put>
void for_each_output(Buffers& out, Put&& put) {
  for (int e = 1; e < Ini; ++e) put("ini", e, out.ini(e), out.ini_count(e));
  for (int e = 0; e < Table; ++e) put("table", e, out.table(e), out.table_count(e));
  for (int e = 0; e < Etc; ++e) put("etc", e, out.etc(e), out.etc_count(e));
}

}  // namespace velmora::bench
