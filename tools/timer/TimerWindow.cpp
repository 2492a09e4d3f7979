#include "TimerWindow.h"

#include "ProcessIdentity.h"
#include "WindowPlacement.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>


TimerWindow::TimerWindow(const QString& folder) : TimerWindow(folder, Delays{}) {}

TimerWindow::TimerWindow(const QString& folder, Delays delays) : folder_(folder), delays_(delays) {
  setWindowTitle("Progress");
  setFont(QFont("Arial", 9));
  resize(420, 220);
  label = new QLabel("Preparing the run ...", this);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  bar = new QProgressBar(this);
  bar->setRange(0, 1);
  bar->setValue(0);
  stopButton = new QPushButton("Stop", this);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(label, 1);
  lay->addWidget(bar);
  lay->addWidget(stopButton);
  connect(stopButton, &QPushButton::clicked, this, &TimerWindow::stop);
  connect(&poll_, &QTimer::timeout, this, &TimerWindow::tick);
  poll_.start(delays_.pollMs);
  // The first reading comes at once, not a poll interval into the run.
  QTimer::singleShot(0, this, &TimerWindow::tick);
}

void TimerWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A program of its own knows nothing of Main's window: without a place it
  // would open at the screen's top left, so it opens in the middle of the screen.
  if (!testAttribute(Qt::WA_Moved)) {
    const QRect area = availableArea(*this);
    if (area.isValid()) move(centredOn(frameGeometry().size(), area).topLeft());
  }
  keepInside(*this);
}

void TimerWindow::tick() {
  // Main keeps the run's folder until its next run or its exit: a folder
  // that is gone means the run is long over, and the last text read stays.
  if (!QFileInfo::exists(folder_)) {
    closeSoon();
    return;
  }
  // Main marks the run's end after the engine has written its last text
  // (and after it stored the outputs): looked for before the text is read, the mark means that the
  // text read next is the last, so a Stop shows the samples the engine
  // finished and not a text of a second before.
  const bool ended = QFile::exists(folder_ + "/RunEnded.txt");
  const bool storing = !ended && mainStoring();
  const ProgressReading r = readProgress(QString::fromUtf8(progressText()));
  // A run that failed or ended early has no final text.
  if (ended && !(r.complete && r.over())) {
    poll_.stop();
    close();
    return;
  }
  showStoring(storing);
  if (!r.complete) return;  // not written yet, or being written: keep the last text
  if (r.text == lastText_) {
    unchangedMs_ += delays_.pollMs;
  } else {
    unchangedMs_ = 0;
    lastText_ = r.text;
    showText();
    const long long done = r.samples > 0 ? r.sample : r.fits, all = r.samples > 0 ? r.samples : r.allFits;
    if (all > 0) {
      // The bar's range is an int: a long cross-validation is shown to scale.
      const long long scale = all / (1 << 30) + 1;
      setBar(int(qMin(done, all) / scale), int(all / scale));
    } else if (r.observedOnly) {
      // The cross-validation's full bar gives way to the bootstrap's.
      setBar(0, 1);
    }
  }
  // The engine's last text is not the run's end while Main stores its outputs.
  if (storing) return;
  if (r.over() || (r.observedOnly && unchangedMs_ >= delays_.observedOnlyMs)) closeSoon();
}

bool TimerWindow::mainStoring() const {
  QFile f(folder_ + "/RunStoring.txt");
  if (!f.open(QIODevice::ReadOnly)) return false;
  // A Main that was killed while it stored never marks the end: its run is
  // over, whichever process has its id since.
  const process_identity::Seen main = process_identity::seen(f.readAll());
  return main == process_identity::Seen::Same || main == process_identity::Seen::Unreadable;
}

void TimerWindow::setBar(int value, int maximum) {
  shownValue_ = value;
  shownMaximum_ = maximum;
  if (storing_) return;  // the busy bar stays until Main's end mark
  bar->setRange(0, maximum);
  bar->setValue(value);
}

void TimerWindow::showStoring(bool storing) {
  if (storing == storing_) return;
  storing_ = storing;
  if (storing) {
    shownValue_ = bar->value();
    shownMaximum_ = bar->maximum();
    bar->setRange(0, 0);  // busy, with no end to show
    stopButton->setEnabled(false);
  } else {
    setBar(shownValue_, shownMaximum_);
  }
  showText();
}

void TimerWindow::showText() {
  // The engine's last text stays: it tells how far the run came.
  const QString text = lastText_.trimmed();
  if (!storing_) {
    if (!text.isEmpty()) label->setText(text);
    return;
  }
  label->setText(text.isEmpty() ? StoringText : text + "\n\n" + StoringText);
}

QByteArray TimerWindow::progressText() {
  QFile f(folder_ + "/Timer.txt");
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TimerWindow::stop() {
  // Once Main stores the run's outputs a Stop would drop nothing.
  if (mainStoring()) {
    showStoring(true);  // the click came before the window read the mark: it says why it does nothing
    return;
  }
  QSaveFile f(folder_ + "/Interrupt.txt");
  if (f.open(QIODevice::WriteOnly) && f.write("0", 1) == 1) f.commit();
  stopButton->setEnabled(false);
  stopButton->setText("Stopping: the results of this run will be dropped");
}

void TimerWindow::closeSoon() {
  if (closing_) return;
  closing_ = true;
  // The polls go on: Main's mark that it stores the outputs may come right
  // after the final text, and Stop is to be greyed as it comes.
  QTimer::singleShot(delays_.closeMs, this, &TimerWindow::closeUnlessStoring);
}

void TimerWindow::closeUnlessStoring() {
  // Main may have begun to store the outputs after the engine's last text was shown.
  if (QFileInfo::exists(folder_) && !QFile::exists(folder_ + "/RunEnded.txt") && mainStoring()) {
    closing_ = false;
    showStoring(true);
    poll_.start(delays_.pollMs);
    return;
  }
  close();
}
