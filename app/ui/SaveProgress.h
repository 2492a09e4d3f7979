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

// Runs `job` and returns its result. `done` counts the bytes of the save so
// far out of `total`: those written, and those a stored sample's smaller
// form left out, so that the bar reaches its end.
bool runHeldByProgress(QWidget* parent, quint64 total, const std::atomic<quint64>& done,
                       const std::function<bool()>& job);

// The same for a read of a project file: `done` counts the bytes read of
// `total`.
bool runReadHeldByProgress(QWidget* parent, quint64 total, const std::atomic<quint64>& done,
                           const std::function<bool()>& job);

// The object names of the progress windows, for tests that look for them.
inline const char* const SaveProgressName = "saveProgress";
inline const char* const ReadProgressName = "readProgress";
