// Reading of the request text: tokens split in place, whole numbers, and the
// two path forms (indirect: kind and index per node; conditional: 3, 5 or 7
// fields per node).
#pragma once

#include <cstdint>

#include <velmora/runtime/arrays/dyn_array.h>

namespace velmora::effects {

// Position in a zero-terminated text being split in place.
struct RequestCursor {
  char* next = nullptr; // null or at the zero byte once the text is used up
};

// The next token: leading delimiters skipped, the token ends at the next
// delimiter (overwritten by a zero byte) or at the end of the text. Null
// when only delimiters remain.
char* next_token(RequestCursor* cursor, const char* delimiters);

// Leading white space, an optional sign, the decimal digits up to the first
// other character; no digits read 0. False when the number leaves the
// 32-bit range.
bool read_whole_number(const char* token, int32_t* value);

// Rows of one conditional path node.
inline constexpr int32_t kMdMaxFields = 7;

// Parses `paths` paths into `out` (one f x m record per path: f = 2 for the
// indirect form, the path's own 3, 5 or 7 for the conditional form). On
// a malformed text returns false and sets *reason.
bool parse_id_request(char* text, int32_t paths, runtime::DynArrayCellF64* out,
                      const char** reason);
bool parse_md_request(char* text, int32_t paths, runtime::DynArrayCellF64* out,
                      const char** reason);

} // namespace velmora::effects
