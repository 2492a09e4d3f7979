#pragma once
// An in-process progress window over the Timer.txt of a run's side folder.

#include <QTimer>
#include <QWidget>

class QLabel;

class Timer2 : public QWidget {
  Q_OBJECT
 public:
  explicit Timer2(const QString& runFolder);
  // One reading of the progress text; closes 3 seconds after the last sample.
  void tick();

 private:
  QString folder_;
  QLabel* label_;
  QTimer timer_;
};
