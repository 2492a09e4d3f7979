#pragma once
// Moving models between the record and the store, and saving and opening
// projects, without any window: the main screen and the dialogs call these.

#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "NameRules.h"

#include <QString>

#include <atomic>
#include <functional>

// Makes the model at the position the current record: 1 on success, 0 when
// the store lacks one of its fields (the record is then untouched).
int OpenModel(Model_DataBase& record, const Control_DataBase& store, int position);

// Rebuilds the record's data rows, column names and group values from the
// store's data rows, for the record's row count and grouping column.
void rebuildDataView(Model_DataBase& record, const Control_DataBase& store);

// Adds the auto-save switch (on) to a store that lacks it.
void CheckFlag(Control_DataBase& store);

// The key of the record's current model (its position in the store), or the
// position itself while no project is loaded.
int currentKey(const Model_DataBase& record, const Control_DataBase& store);

inline const QString UnsafeNameMessage =
    QStringLiteral("The name must not contain \"/\", \"\\\" or control characters, and must not be \".\" or \"..\".");

// The project name Save As takes from a chosen path: the last path component
// up to its first ".".
QString projectNameFromPath(const QString& path);

// Save: stores the current model, then writes the project file and its "_backup" twin.
// False with the file and the system's reason when the project file could not
// be written; true when it was, with a message in *error when only the twin failed.
// The store is changed on the caller's thread only; `runWrite`, when given,
// runs the writes of both files (which only read the store), for instance on
// a worker thread, and passes them the count of the bytes they write.
using WriteRunner = std::function<bool(const std::function<bool(std::atomic<quint64>* progress)>& write)>;
bool saveProject(Model_DataBase& record, Control_DataBase& store, QString* error = nullptr,
                 const WriteRunner& runWrite = {});

// Save As to a chosen path: stores the current model, then writes a copy whose
// models carry the new name, and that copy's own "_backup" twin. The open
// project keeps its name, path, log and backup.
bool saveProjectAs(Model_DataBase& record, Control_DataBase& store, const QString& path,
                   QString* error = nullptr, const WriteRunner& runWrite = {});

// The messages of opening.
QString damagedFileMessage();
QString versionMessage(const QString& versionText);
// A project file of another file format than this version writes, with the reason.
QString formatVersionMessage(qint64 foundFormat);
// A sound project file that does not fit into the memory this program has left.
QString notEnoughMemoryToOpenMessage(qint64 fileBytes);
// A project file of no bytes: the project was created but its first save never happened.
QString neverSavedMessage(const QString& path);

// Reads a project into scratch copies; `record` and `store` of the caller are
// untouched whatever the file holds. On success `record` is the first model,
// made current, with the project and log paths of the file.
struct OpenOutcome {
  bool ok = false;
  QString message;  // the Error window's text when not ok
  Model_DataBase record;
  Control_DataBase store;
};
// `runModelFits` tells whether the run model kept for a key is the one that
// the key's stored outputs came from (the run part's runModelFitsOutputs);
// a run model that is not, or not of a model's shape, is damage. `progress`,
// when given, counts the file's bytes as they are read (ProjectFile::readFile).
using RunModelCheck = std::function<bool(const Control_DataBase& store, int key)>;
OpenOutcome openProject(const QString& path, const Model_DataBase& current,
                        const RunModelCheck& runModelFits = {}, std::atomic<quint64>* progress = nullptr);

// True when saving now would write something else than the last save or open
// (whose digest the caller keeps, see ProjectFile::stateDigestChanged).
bool hasUnsavedChanges(const Model_DataBase& record, const Control_DataBase& store,
                       const QByteArray& savedDigest);
QByteArray savedStateDigest(const Model_DataBase& record, const Control_DataBase& store);

