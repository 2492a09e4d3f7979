/*
 * Sends text, ready-made or formatted as by printf, to stdout or to an open file id. Both writers
 * look up the stream at each call, drop the text when there is none, and flush unless autoflush
 * was turned off for the id.
 */
#include <velmora/runtime/report/text_sink.h>

#include <cstdarg>
#include <cstdio>

#include <velmora/runtime/run/engine_state.h>

namespace velmora::runtime {

namespace {

std::FILE* stream_of(const TextSink& sink, bool* autoflush) {
  std::FILE* stream = nullptr;
  *autoflush = true;
  if (sink.console) stream = stdout;
  else file_id_stream(sink.file_id, &stream, autoflush);
  return stream;
}

}  // namespace

// The text is written as n bytes, so a '%' in it has no meaning.
void put_text(const TextSink& sink, const char* text, size_t n) {
  bool autoflush = true;
  std::FILE* stream = stream_of(sink, &autoflush);
  if (stream == nullptr) return;
  std::fwrite(text, 1, n, stream);
  if (autoflush) std::fflush(stream);
}

void put(const TextSink& sink, const char* format, ...) {
  bool autoflush = true;
  std::FILE* stream = stream_of(sink, &autoflush);
  if (stream == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  if (autoflush) std::fflush(stream);
}

}  // namespace velmora::runtime
