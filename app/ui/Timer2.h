#pragma once
// An in-process progress window over "timer/Timer.txt" of the working folder.

#include <QTimer>
#include <QWidget>

class QLabel;

class Timer2 : public QWidget {
  Q_OBJECT
 public:
  Timer2();
  // One reading of the progress text; closes 3 seconds after the last sample.
  void tick();

 private:
  QLabel* label_;
  QTimer timer_;
};
