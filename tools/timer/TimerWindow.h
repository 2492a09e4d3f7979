#pragma once
// The progress window of a run: the engine's progress text, a bar of the
// bootstrap samples done, and a Stop button that asks Main to drop the run's
// results. It closes itself a few seconds after the final text, at once
// when Main marks the run over (RunEnded.txt) without one, and a few seconds
// after Main removes the run's folder. While Main stores the outputs of a
// run whose engine has returned (RunStoring.txt, Main's process id and
// start time: ProcessIdentity.h) the window keeps the last text with a line
// that says so, shows a busy bar, takes no Stop, and does not close before
// Main's end mark or that process is gone (its id gone, or taken by another
// process).

#include "ProgressText.h"

#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// Shown under the engine's last text while Main stores the outputs.
inline const QString StoringText = QStringLiteral("Storing the results …");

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
  void closeUnlessStoring();
  // Main has marked that it stores the run's outputs, and its process is there.
  bool mainStoring() const;
  void showStoring(bool storing);
  // The engine's last text, and while Main stores the outputs the line that says so.
  void showText();
  // The bar of the samples or fits done; held back while it shows busy.
  void setBar(int value, int maximum);
  Delays delays_;
  QTimer poll_;
  QString lastText_;
  qint64 unchangedMs_ = 0;
  bool closing_ = false;
  bool storing_ = false;
  int shownValue_ = 0, shownMaximum_ = 1;
};
