// The once-drivers' dump of one engine call: every output buffer in the
// order of its lists, so that two builds (or two thread counts) compare with
// cmp. IniOutputs start at element 1: element 0 is the convergence flag.
#pragma once

#include <cstdint>
#include <cstdio>

namespace velmora::bench {

// put(kind, number, data, count) for each buffer, kind "ini", "table" or "etc".
template <int Ini, int Table, int Etc, class Buffers, class Put>
void for_each_output(Buffers& out, Put&& put) {
  for (int e = 1; e < Ini; ++e) put("ini", e, out.ini(e), out.ini_count(e));
  for (int e = 0; e < Table; ++e) put("table", e, out.table(e), out.table_count(e));
  for (int e = 0; e < Etc; ++e) put("etc", e, out.etc(e), out.etc_count(e));
}

// Every output buffer of `out` into the file at `path` (each behind its
// count with `with_counts`, so that a reader can tell them apart); false
// when the file cannot be written.
template <int Ini, int Table, int Etc, class Buffers>
bool write_outputs(const char* path, Buffers& out, bool with_counts = false) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  for_each_output<Ini, Table, Etc>(out, [f, with_counts](const char*, int, const double* p, int64_t n) {
    if (with_counts) {
      const double count = double(n);
      std::fwrite(&count, sizeof(double), 1, f);
    }
    std::fwrite(p, sizeof(double), size_t(n), f);
  });
  return std::fclose(f) == 0;
}

}  // namespace velmora::bench
