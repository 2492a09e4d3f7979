#pragma once
// The project file: a snapshot of the whole project store, written and read
// whole (ProjectFile.cpp writes, ProjectFileRead.cpp reads). Its header, format
// numbers and field order are ProjectFormat.h's; its values are CBOR written
// and read by CborValueCodec.h. Reading is data only and checks every length
// and shape before anything is used. It streams from the file, so a file may
// be larger than any one buffer.

#include "Control_DataBase.h"
#include "ProjectFormat.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>

namespace ProjectFile {

// The CBOR payload of a store and the whole file image.
QByteArray encodePayload(const Control_DataBase& store);
QByteArray encodeFile(const Control_DataBase& store);

// NoMemory: the file is sound (its checksum holds) but its project does not
// fit into the memory this process has left.
enum class ReadStatus { Ok, Damaged, OtherVersion, NoMemory };

struct ReadResult {
  ReadStatus status = ReadStatus::Damaged;
  Control_DataBase store;
  QSet<QString> presentFields;  // the field names the file held
  QString versionText;          // control_version when the file held one
  qint64 formatVersion = 0;     // the header's format number, 0 when there was no header
  qint64 fileBytes = 0;
  // The memory the reader counted for the values it made, against a bound
  // of the file's bytes and 64 MiB (read_budget.h): past it a file is damaged.
  quint64 memoryCounted = 0;
};

// Decodes a file image; never throws, never trusts a length it has not checked.
ReadResult decodeFile(const QByteArray& bytes);
// Streams the file from disk: nothing larger than a stored array is held, so
// every file the save writes reads again, at any size. A payload larger than
// `memoryBytes` (below 0: the memory this process has left) is only checked
// against its checksum, not read. `progress`, when given, counts the bytes
// read as they come: another thread may read it while the read runs.
ReadResult readFile(const QString& path, double memoryBytes = -1, std::atomic<quint64>* progress = nullptr);

// Writes the store atomically (temporary file, then rename). False with a
// reason when the file could not be written; an existing file is then untouched.
// `progress`, when given, counts the payload bytes written as they go out:
// another thread may read it while the save runs.
bool writeFile(const QString& path, const Control_DataBase& store, QString* error = nullptr,
               std::atomic<quint64>* progress = nullptr);

// How many bytes a second the last large save of this process wrote (a
// modest disk's rate before one): what the time of the next save is judged by.
double writeBytesPerSecond();

// The bytes the store's payload takes, and a value within it: counted as
// the save would write them, without a copy.
quint64 payloadBytes(const Control_DataBase& store);
quint64 encodedBytes(const Value& value);

// SHA-256 of the payload: tells whether two stores would be saved alike.
QByteArray digest(const Control_DataBase& store);
// The digest of what the user may change, of the store as `change` would
// leave it: every field whole but the large typed arrays (stored samples),
// which enter by their shape and a sample of their elements, so that it costs
// a moment at any project size. The change may not touch the run outputs:
// they are read where they are, not copied.
QByteArray stateDigestChanged(const Control_DataBase& store, const std::function<void(Control_DataBase&)>& change);

}  // namespace ProjectFile
