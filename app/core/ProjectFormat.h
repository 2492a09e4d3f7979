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
// Format 1 holds every stored-sample array whole. Format 2 may write a divided
// copy of stored samples as the rule that rebuilds it (StoredSampleForm),
// rebuilt bit for bit when read. Format 3 may hold such rules and, for a chain
// head whose samples the data and their draws form again bit for bit, the
// draws (SampleDraws, the field control_run_draws) in place of its arrays.
// A save writes format 3 for a payload with a rule or draws and format 1 for
// any other, so that a project without stored samples saves the bytes it
// always did; format 2 is read, no longer written.
inline constexpr int FormatVersion = 1;
inline constexpr int RebuiltSamplesFormat = 2;
inline constexpr int DrawnSamplesFormat = 3;
inline constexpr int NewestFormat = DrawnSamplesFormat;
// Whether a file of the format is read as a project.
constexpr bool readableFormat(quint32 format) { return format >= quint32(FormatVersion) && format <= quint32(NewestFormat); }
// Whether a file of the format may hold rebuild rules.
constexpr bool formatHoldsRules(quint32 format) {
  return format == quint32(RebuiltSamplesFormat) || format == quint32(DrawnSamplesFormat);
}
// Whether a file of the format may hold draws.
constexpr bool formatHoldsDraws(quint32 format) { return format == quint32(DrawnSamplesFormat); }
// The format a save writes for a payload of that many smaller forms: rules and draws together.
constexpr int formatWritten(int smallerForms) { return smallerForms > 0 ? DrawnSamplesFormat : FormatVersion; }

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

// The fields a save writes, in file order: every field but one written only
// when held that holds nothing in the store `sourceOf(member)` names.
template <typename Source, typename Visitor>
void eachWrittenField(Source&& sourceOf, Visitor&& f) {
  eachStoreField([&](const char* name, auto member, auto, unsigned flags) {
    if constexpr (isPerModel<decltype(member)>)
      if ((flags & StoreField::WrittenWhenHeld) && (sourceOf(member).*member).isEmpty()) return;
    f(name, member);
  });
}

}  // namespace ProjectFile
