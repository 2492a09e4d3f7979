#include <velmora/runtime/report/text_sink.h>

#include <cstdarg>
#include <cstdio>

#include <velmora/runtime/run/engine_state.h>

namespace velmora::runtime {

void put(const TextSink& sink, const char* format, ...) {
  std::FILE* stream = nullptr;
  bool autoflush = true;
  if (sink.console) {
    stream = stdout;
  } else {
    file_id_stream(sink.file_id, &stream, &autoflush);
  }
  if (stream == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  if (autoflush) std::fflush(stream);
}

}  // namespace velmora::runtime
