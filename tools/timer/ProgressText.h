#pragma once
// What the progress program reads from the engine's progress text.

#include <QString>

struct ProgressReading {
  bool complete = false;  // false for an empty or half-written file
  QString text;
  long long sample = -1;  // b of the "Bootstrap sample #: (b/B)" line, -1 without one
  long long samples = -1;  // B
  long long fits = -1;     // fits of the cross-validation done, -1 outside one
  long long allFits = -1;  // all its fits
  bool observedOnly = false;  // only the line of the original sample so far
  bool stopped = false;       // the engine's last text after a Stop
  // The last sample's text: the run is over.
  bool final() const { return sample >= 0 && sample == samples; }
  // The engine's last text of the run, whole or stopped.
  bool over() const { return final() || stopped; }
};

// The engines rewrite the whole file each time, every text ending in a line
// end; a text without one is still being written.
ProgressReading readProgress(const QString& content);
