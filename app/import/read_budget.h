#pragma once
// The memory a reader of an outside file may spend on what it makes of it.
// A few bytes of a file can stand for much more memory (an empty string, a
// small integer, an empty map each become a value many times their size), so
// every item is counted as it is made, before its memory is taken, and a
// file whose items pass the bound is refused (a project file as damaged, a
// data file as too large) as soon as they do, never by the system's
// out-of-memory end.

#include <QtGlobal>

#include <algorithm>
#include <cstddef>

namespace data_import {

class ReadBudget {
 public:
  explicit ReadBudget(quint64 bound) : bound_(bound) {}

  // Counts `bytes` more; false, and for good, once the total would pass the
  // bound or the memory the program may take.
  bool take(quint64 bytes) {
    if (state_ != State::Within) return false;
    if (bytes > std::min(bound_, memory_) - taken_) {
      state_ = bytes > bound_ - taken_ ? State::PastBound : State::PastMemory;
      return false;
    }
    taken_ += bytes;
    peak_ = std::max(peak_, taken_);
    return true;
  }
  // What the reader held and no longer holds (a line handed on, a row freed).
  void give(quint64 bytes) { taken_ -= std::min(bytes, taken_); }
  // Raises the bound by what a table just read lets the rest of the file use.
  void allowForTable(quint64 tableBytes) {
    if (state_ == State::Within)
      bound_ += std::min<quint64>(tableBytes, quint64(1) << 48) * kSmallItemBytesPerTableByte;
  }
  // Bounds the total besides by the memory the program may take, which says
  // nothing of the file: a file past it is too large here, not damaged.
  void limitMemory(quint64 memory) { memory_ = memory; }

  quint64 taken() const { return taken_; }
  // The most counted at once.
  quint64 peak() const { return peak_; }
  bool exceeded() const { return state_ != State::Within; }
  bool pastBound() const { return state_ == State::PastBound; }
  bool pastMemory() const { return state_ == State::PastMemory; }

  // The bound of a file of `fileBytes` before it shows a table: its own bytes
  // (a stored array is its bytes) and this much besides, for the values its
  // small items become. A project the program writes without a data table
  // stays far below it.
  static constexpr quint64 kSlackBytes = quint64(64) << 20;
  // What each byte of a data table lets the small items use besides: the
  // per-model records name every column of the table (a few hundred bytes
  // each, in every model), and a column takes 8 bytes a row.
  static constexpr quint64 kSmallItemBytesPerTableByte = 256;

 private:
  enum class State { Within, PastBound, PastMemory };
  quint64 bound_;
  quint64 memory_ = ~quint64(0);
  quint64 taken_ = 0;
  quint64 peak_ = 0;
  State state_ = State::Within;
};

// What a heap block of `bytes` takes of the allocator: its header, rounded
// to the allocator's 16-byte grain, 32 bytes at least.
constexpr quint64 heapBlockBytes(quint64 bytes) {
  return bytes == 0 ? 0 : std::max<quint64>(32, (bytes + 8 + 15) & ~quint64(15));
}
// A vector of `capacity` items of `item` bytes held in a vector that grows by
// doubling: its items, and its own place twice over (the outer vector holds
// up to twice the places it uses; the moment it moves them is the bound's
// headroom's to pay).
constexpr quint64 heldVectorBytes(quint64 capacity, quint64 item, quint64 place) {
  return heapBlockBytes(capacity * item) + 2 * place;
}

constexpr quint64 readBoundFor(quint64 fileBytes) { return fileBytes + ReadBudget::kSlackBytes; }

}  // namespace data_import
