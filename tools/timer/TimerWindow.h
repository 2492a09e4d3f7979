#pragma once
// The progress window of a run: the engine's progress text, a bar of the
// bootstrap samples done, and a Stop button that asks Main to drop the run's
// results. It closes itself a few seconds after the final text, at once
// when Main marks the run over (RunEnded.txt) without one, and a few seconds
// after Main removes the run's folder.

#include "ProgressText.h"

#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class TimerWindow : public QWidget {
  Q_OBJECT
 public:
  struct Delays {
    int pollMs = 1000;        // re-reading of Timer.txt
    int closeMs = 3000;       // after the final text
    int observedOnlyMs = 15000;  // a run without bootstrap samples writes nothing more
  };
  explicit TimerWindow(const QString& timerFolder);
  TimerWindow(const QString& timerFolder, Delays delays);

  // One reading of Timer.txt.
  void tick();
  // Writes "0" into Interrupt.txt.
  void stop();

  QLabel* label;
  QProgressBar* bar;
  QPushButton* stopButton;

 protected:
  // On a small screen the window manager may open the window partly off it,
  // Stop button and all: it is placed inside as Main's windows are.
  void showEvent(QShowEvent* event) override;
  // Timer.txt as it stands (empty when it cannot be read).
  virtual QByteArray progressText();
  QString folder_;

 private:
  void closeSoon();
  Delays delays_;
  QTimer poll_;
  QString lastText_;
  qint64 unchangedMs_ = 0;
  bool closing_ = false;
};
