// Formatted pieces of text written to a file-table id or to standard
// output. Every piece looks its stream up again and is flushed at once, so a
// reader that opens the file between pieces sees everything written so far.
#pragma once

#include <cmath>
#include <cstddef>

namespace velmora::runtime {

// Where one text goes: a file id of the engine's file table, or standard
// output.
struct TextSink {
  double file_id = -1;
  bool console = false;
};

// One printf-style piece; a file id without a stream writes nothing.
void put(const TextSink& sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One piece of n characters as it stands, as put(sink, "%s", text) writes it.
void put_text(const TextSink& sink, const char* text, size_t n);

// A number as printf must see it so that NaN always prints "nan": the
// engine's NaN carries the sign bit, which would print "-nan".
inline double printable(double x) { return std::isnan(x) ? std::fabs(x) : x; }

}  // namespace velmora::runtime
