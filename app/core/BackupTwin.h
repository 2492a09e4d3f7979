#pragma once
// A project file's "_backup" twin at open: a damaged file's message says
// whether the twin reads, and the twin can open in its place as the project
// itself, so that the next save writes both files again.

#include "ProjectOps.h"

#include <QString>

#include <optional>

inline const QString BackupSuffix = QStringLiteral("_backup");

// NAME.qelp for NAME.qelp and for its twin NAME.qelp_backup.
QString projectPathOf(const QString& path);
QString twinPathOf(const QString& projectPath);

// A damaged project file's message, by what its twin `twinFileName` holds.
enum class TwinState { Missing, Unreadable, Readable };
QString damagedFileMessage(const QString& twinFileName, TwinState twin, const QString& projectFileName);

struct OpenOffer {
  OpenOutcome outcome;
  // A damaged project file's twin, opened as the project, when it reads: the
  // message then asks whether to take it. Held, so a large project is read once.
  std::optional<OpenOutcome> twin;
};

// Opens `path` as openProject does; a twin chosen in the Open dialog opens as
// its project. A damaged file's message names its twin and what it holds.
// `progress` counts the bytes read of both files (openProject).
OpenOffer openProjectOfferingTwin(const QString& path, const Model_DataBase& current,
                                  const RunModelCheck& runModelFits = {}, std::atomic<quint64>* progress = nullptr);
