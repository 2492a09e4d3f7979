#pragma once
// The project file's format: its numbers and what each holds, its header and
// the order of its fields. What the values themselves look like in CBOR is the
// value codec's (CborValueCodec.h); reading and writing a whole project is
// ProjectFile.h's.
//
// Layout: the 16-byte magic "VELMORA-PROJECT\n", the format version (4 bytes,
// big-endian), the payload length (8 bytes, big-endian), the SHA-256 of the
// payload (32 bytes), then the payload: one CBOR map from field name to field,
// in the order of the store's field table (StoreFields.h).

#include "StoreFields.h"

#include <QByteArray>
#include <QtGlobal>

namespace ProjectFile {

// The formats, what each holds and which one a save writes, in this one place.
// Format 1 holds every stored-sample array whole. Format 2 writes a divided
// copy of stored samples as the rule that rebuilds it (StoredSampleForm),
// rebuilt bit for bit when read; a save writes 2 only for a file that holds
// such a rule, so a project without stored samples stays format 1.
inline constexpr int FormatVersion = 1;
inline constexpr int RebuiltSamplesFormat = 2;
inline constexpr int NewestFormat = RebuiltSamplesFormat;
// Whether a file of the format is read as a project.
constexpr bool readableFormat(quint32 format) { return format >= quint32(FormatVersion) && format <= quint32(NewestFormat); }
// Whether a file of the format may hold rebuild rules.
constexpr bool formatHoldsRules(quint32 format) { return format == quint32(RebuiltSamplesFormat); }
// The format a save writes for a payload of that many rules.
constexpr int formatWritten(int rules) { return rules > 0 ? RebuiltSamplesFormat : FormatVersion; }

inline constexpr int MagicSize = 16;
inline constexpr int HeaderSize = MagicSize + 4 + 8 + 32;

struct Header {
  quint32 format = 0;
  quint64 payloadLength = 0;
  QByteArray payloadHash;
};
// The header of a payload of `length` bytes and SHA-256 `hash`; an empty
// hash writes zeros, the placeholder a save writes before its payload.
QByteArray headerBytes(quint64 length, const QByteArray& hash, int format = FormatVersion);
// The header in the file's first HeaderSize bytes; false when they do not
// start with the magic.
bool readHeader(const char* bytes, Header& out);

// Every field by name and member, in file order, for both directions.
template <typename Visitor>
void eachField(Visitor&& f) {
  eachStoreField([&](const char* name, auto member, auto, unsigned) { f(name, member); });
}

}  // namespace ProjectFile
