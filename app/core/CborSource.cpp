/*
 * Serves a payload through a buffer of 1 MiB: head takes an item's first bytes through bytes,
 * which empties the buffer before it turns to the device. Device reads all pass through fetch,
 * which hashes them once and in payload order. Until a read fails or drain runs, fetched_ equals
 * consumed_ plus what lies unread between pos_ and end_.
 */
#include "CborSource.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t BufferBytes = std::size_t(1) << 20;
// QIODevice::read and the hash take pieces of this size at most: small
// enough that the count of bytes read moves while a stored array passes.
constexpr quint64 PieceBytes = quint64(64) << 20;
}  // namespace

CborSource::CborSource(QIODevice* device, quint64 length)
    : device_(device), length_(length), buffer_(BufferBytes), budget_(data_import::readBoundFor(length)) {}

bool CborSource::fetch(char* to, quint64 n) {
  for (quint64 done = 0; done < n;) {
    const qint64 want = qint64(std::min(n - done, PieceBytes));
    const qint64 got = device_->read(to + done, want);
    if (got <= 0) return false;
    // The cast to int cannot overflow, since PieceBytes caps a piece at 64 MiB.
    hash_.addData(to + done, int(got));
    done += quint64(got);
    if (progress_) progress_->fetch_add(quint64(got), std::memory_order_relaxed);
  }
  fetched_ += n;
  return true;
}

bool CborSource::fill() {
  // The cap at the payload's length keeps bytes that follow it on the device out of the hash.
  const quint64 n = std::min<quint64>(BufferBytes, length_ - fetched_);
  if (n == 0 || !fetch(buffer_.data(), n)) return false;
  pos_ = 0;
  end_ = std::size_t(n);
  return true;
}

bool CborSource::bytes(char* to, quint64 n) {
  if (n > left()) return false;
  const std::size_t buffered = std::min<std::size_t>(end_ - pos_, std::size_t(n));
  if (to) std::memcpy(to, buffer_.data() + pos_, buffered);
  pos_ += buffered;
  consumed_ += buffered;
  quint64 rest = n - buffered;
  if (rest == 0) return true;
  // With 10 bytes buffered, a request for 1 MiB + 10 copies those 10 and fetches the rest
  // directly. A skip has no target and goes through the buffer, because its bytes still have to be
  // hashed.
  if (to && rest >= BufferBytes) {  // a stored array: straight into its place
    if (!fetch(to + buffered, rest)) return false;
    consumed_ += rest;
    return true;
  }
  for (quint64 done = buffered; rest > 0;) {
    if (!fill()) return false;
    const std::size_t n2 = std::min<std::size_t>(end_, std::size_t(rest));
    if (to) std::memcpy(to + done, buffer_.data(), n2);
    pos_ = n2;
    consumed_ += n2;
    done += n2;
    rest -= n2;
  }
  return true;
}

bool CborSource::skip(quint64 n) { return bytes(nullptr, n); }

bool CborSource::head(Head& h) {
  unsigned char first;
  if (!bytes(reinterpret_cast<char*>(&first), 1)) return false;
  h.major = first >> 5;
  h.minor = first & 31;
  if (h.minor < 24) {
    h.arg = quint64(h.minor);
    return true;
  }
  if (h.minor == 31) {  // an open length, or the break; never of an integer or a tag
    h.arg = 0;
    return h.major >= 2 && h.major != 6;
  }
  // CBOR reserves 28 to 30. Below, the bytes 0x19 0x01 0x00 give minor 25, size 2 and arg 256.
  if (h.minor > 27) return false;
  const int size = 1 << (h.minor - 24);
  uchar word[8];
  if (!bytes(reinterpret_cast<char*>(word), quint64(size))) return false;
  switch (size) {
    case 1: h.arg = word[0]; break;
    case 2: h.arg = qFromBigEndian<quint16>(word); break;
    case 4: h.arg = qFromBigEndian<quint32>(word); break;
    default: h.arg = qFromBigEndian<quint64>(word); break;
  }
  return true;
}

bool CborSource::drain() {
  consumed_ = length_;
  // What the buffer holds was hashed when it was fetched, so it can be dropped unread.
  pos_ = end_ = 0;
  while (fetched_ < length_)
    if (!fill()) return false;
  return true;
}
