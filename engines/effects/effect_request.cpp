/*
 * Turns the request text into one numeric record per path. One cursor moves through the text:
 * counts are cut at line ends, node numbers at blanks, and each cut writes a zero byte into the
 * caller's buffer, so a text can be parsed only once. Sizes are compared with the length of the
 * text before a record is made from them. The two parsers differ in the fields per node and in the
 * largest node kind they accept.
 */
#include "effect_request.h"

#include <cstring>

namespace velmora::effects {

using namespace velmora::runtime;

namespace {

// Covers line ends as well, because node numbers are split only at blanks and a token may still
// begin with a line end.
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A count token up to the next line end, read as a whole number >= 0.
bool read_count(RequestCursor* cursor, int32_t* value, const char** reason) {
  const char* token = next_token(cursor, "\n");
  if (token == nullptr) {
    *reason = "the request text ends before a count";
    return false;
  }
  if (!read_whole_number(token, value) || *value < 0) {
    *reason = "a count of the request is out of range";
    return false;
  }
  return true;
}

// Reads fields x nodes blank-ended numbers into a fresh fields x nodes
// record. The text must still hold one character per number at least, so a
// huge count cannot size a record.
bool read_nodes(RequestCursor* cursor, int32_t fields, int32_t nodes, DynArrayF64* path,
                const char** reason) {
  const int64_t numbers = int64_t(fields) * nodes;
  const int64_t left = cursor->next == nullptr ? 0 : int64_t(std::strlen(cursor->next));
  if (numbers > left) {
    *reason = "the request text ends inside a path";
    return false;
  }
  resize_2d(path, fields, nodes);
  // The numbers come node by node, which is the column-major order of the record, so k serves as
  // the index: with 3 fields, k = 4 is the second field of the second node.
  for (int64_t k = 0; k < numbers; ++k) {
    const char* token = next_token(cursor, " ");
    int32_t value = 0;
    if (token == nullptr) {
      *reason = "the request text ends inside a path";
      return false;
    }
    if (!read_whole_number(token, &value)) {
      *reason = "a number of the request is out of range";
      return false;
    }
    path->data[k] = double(value);
  }
  return true;
}

// The kind is the first field of each node, so with f = 2 the kinds sit at data[0], data[2] and so
// on. A path without nodes passes.
bool kinds_within(const DynArrayF64* path, double largest) {
  const int64_t f = rows(path), m = cols(path);
  for (int64_t t = 0; t < m; ++t) {
    const double kind = path->data[t * f];
    if (kind < 0.0 || kind > largest) return false;
  }
  return true;
}

// Every path needs one character of the text at least, so a damaged path
// count cannot size the path list.
bool path_count_fits(const char* text, int32_t paths, const char** reason) {
  if (text != nullptr && paths >= 0 && int64_t(std::strlen(text)) >= paths) return true;
  *reason = "the request text holds fewer paths than its size says";
  return false;
}

} // namespace

char* next_token(RequestCursor* cursor, const char* delimiters) {
  char* p = cursor->next;
  if (p == nullptr) return nullptr;
  while (*p != '\0' && std::strchr(delimiters, *p) != nullptr) ++p;
  if (*p == '\0') {
    cursor->next = p;
    return nullptr;
  }
  char* token = p;
  while (*p != '\0' && std::strchr(delimiters, *p) == nullptr) ++p;
  if (*p != '\0') *p++ = '\0';
  cursor->next = p;
  return token;
}

bool read_whole_number(const char* token, int32_t* value) {
  const char* p = token;
  while (is_white(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t magnitude = 0;
  // The negative range reaches one further: -2147483648 is read, 2147483648 is refused. Testing
  // after every digit keeps magnitude far below the 64-bit limit.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > limit) return false;
  }
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

bool parse_id_request(char* text, int32_t paths, DynArrayCellF64* out, const char** reason) {
  if (!path_count_fits(text, paths, reason)) return false;
  resize_1d(out, paths);
  RequestCursor cursor{text};
  for (int32_t s = 0; s < paths; ++s) {
    int32_t nodes = 0;
    if (!read_count(&cursor, &nodes, reason)) return false;
    // The lines "2" and "0 3 1 1 " give a 2 x 2 record with the columns (0, 3) and (1, 1).
    if (!read_nodes(&cursor, 2, nodes, out->data[s], reason)) return false;
    if (!kinds_within(out->data[s], 1.0)) {
      *reason = "a node kind of the request is neither indicator nor component";
      return false;
    }
  }
  return true;
}

bool parse_md_request(char* text, int32_t paths, DynArrayCellF64* out, const char** reason) {
  if (!path_count_fits(text, paths, reason)) return false;
  resize_1d(out, paths);
  RequestCursor cursor{text};
  for (int32_t s = 0; s < paths; ++s) {
    int32_t fields = 0, nodes = 0;
    if (!read_count(&cursor, &fields, reason)) return false;
    // Checked before it sizes anything, and read anew for each path, so one request can mix the
    // three widths.
    if (fields != 3 && fields != 5 && fields != kMdMaxFields) {
      *reason = "a field count of the request is not 3, 5 or 7";
      return false;
    }
    if (!read_count(&cursor, &nodes, reason)) return false;
    if (!read_nodes(&cursor, fields, nodes, out->data[s], reason)) return false;
    if (!kinds_within(out->data[s], 2.0)) {
      *reason = "a node kind of the request is not 0, 1 or 2";
      return false;
    }
  }
  return true;
}

} // namespace velmora::effects
