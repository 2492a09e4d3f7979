/*
 * Packs and unpacks the project file's header at matching offsets, so a field moved or resized in
 * one function must change in the other.
 */
#include "ProjectFormat.h"

#include <QtEndian>

namespace ProjectFile {
namespace {
const QByteArray Magic("VELMORA-PROJECT\n", MagicSize);
}  // namespace

QByteArray headerBytes(quint64 length, const QByteArray& hash, int format) {
  QByteArray out = Magic;
  char word[8];
  qToBigEndian(quint32(format), word);
  out.append(word, 4);
  qToBigEndian(length, word);
  out.append(word, 8);
  out.append(hash.isEmpty() ? QByteArray(32, '\0') : hash);
  return out;
}

// No length is passed, so `bytes` must hold HeaderSize bytes; on a false return `out` is
// untouched.
bool readHeader(const char* bytes, Header& out) {
  if (QByteArray(bytes, MagicSize) != Magic) return false;
  out.format = qFromBigEndian<quint32>(bytes + MagicSize);
  out.payloadLength = qFromBigEndian<quint64>(bytes + MagicSize + 4);
  // Starts at 16 + 12 = 28 and ends at 60, HeaderSize.
  out.payloadHash = QByteArray(bytes + MagicSize + 12, 32);
  return true;
}

}  // namespace ProjectFile
