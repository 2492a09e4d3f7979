#pragma once
// A long save, held by a modal progress window: the save runs on a worker
// thread while the window's thread only shows how far it got. Clicks and keys
// meant for the main window meanwhile reach a blocked window and are dropped,
// so none of them fires once the save is over, and no gesture can change the
// project while it is written.

#include <QString>

#include <atomic>
#include <functional>

class QWidget;

// Runs `job` and returns its result. `done` counts the bytes written so far
// out of at most `total` (the stored samples may take their smaller form).
bool runHeldByProgress(QWidget* parent, quint64 total, const std::atomic<quint64>& done,
                       const std::function<bool()>& job);

// The object name of the progress window, for tests that look for it.
inline const char* const SaveProgressName = "saveProgress";
