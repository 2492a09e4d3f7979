// The progress window over a scratch timer folder.
#include "ProcessIdentity.h"
#include "TimerWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>

namespace {

const QByteArray LaggingText = "Elapsed \nBootstrap sample #: (16797/65535)\nAverage \nTotal \n";
const QByteArray StoppedText = "Elapsed \nBootstrap sample #: (20356/65535)\nAverage \nTotal \n"
                               "Stopped by the user: no more bootstrap samples were drawn. \n";

// The engine ends right after one reading of Timer.txt: its last text and
// Main's end mark come between the window's reading and its next look.
class EngineEndsAfterAReading : public TimerWindow {
 public:
  using TimerWindow::TimerWindow;
  bool armed = false;

 protected:
  QByteArray progressText() override {
    const QByteArray text = TimerWindow::progressText();
    if (armed) {
      armed = false;
      write(folder_ + "/Timer.txt", StoppedText);
      write(folder_ + "/RunEnded.txt", "1");
    }
    return text;
  }

 private:
  static void write(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
  }
};

}  // namespace

class TestTimerWindow : public QObject {
  Q_OBJECT

  static void write(const QString& path, const QByteArray& content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
  }
  static QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

 private slots:
  void followsTheTextAndKeepsItWhileHalfWritten() {
    QTemporaryDir dir;
    TimerWindow w(dir.path(), {60000, 50, 60000});
    write(dir.path() + "/Timer.txt", "Elapsed time for original sample:   0 minute(s) 1.00 second(s) \n"
                                     "Bootstrap sample #: (   30/  100)\nTotal \n");
    w.tick();
    QVERIFY(w.label->text().contains("(   30/  100)"));
    QCOMPARE(w.bar->maximum(), 100);
    QCOMPARE(w.bar->value(), 30);
    write(dir.path() + "/Timer.txt", "");  // the engine has just truncated it
    w.tick();
    write(dir.path() + "/Timer.txt", "Elapsed time for orig");
    w.tick();
    QVERIFY(w.label->text().contains("(   30/  100)"));
    QCOMPARE(w.bar->value(), 30);
  }

  // Before the engine writes, the run is being prepared; the set-up and the
  // observed sample are steps of their own, and neither closes the window.
  void showsTheStepsBeforeTheObservedSample() {
    QTemporaryDir dir;
    write(dir.path() + "/Timer.txt", "");  // Main empties it before the run
    auto* w = new TimerWindow(dir.path(), {60000, 0, 0});  // any close would come at once
    w->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy gone(w, &QObject::destroyed);
    w->tick();
    QCOMPARE(w->label->text(), QString("Preparing the run ..."));
    for (const char* step : {"Preparing the run ...\n", "Estimating the original sample ...\n"}) {
      write(dir.path() + "/Timer.txt", step);
      w->tick();
      w->tick();  // unchanged for longer than an observed-only text may stay
      QCOMPARE(w->label->text() + "\n", QString(step));
      QCOMPARE(w->bar->value(), 0);
    }
    QCoreApplication::processEvents();
    QVERIFY(gone.isEmpty());
    delete w;
  }

  void stopWritesZeroIntoInterrupt() {
    QTemporaryDir dir;
    write(dir.path() + "/Interrupt.txt", "1");
    TimerWindow w(dir.path(), {60000, 50, 60000});
    QTest::mouseClick(w.stopButton, Qt::LeftButton);
    QCOMPARE(read(dir.path() + "/Interrupt.txt"), QByteArray("0"));
    QVERIFY(!w.stopButton->isEnabled());
  }

  void closesAfterTheFinalText() {
    QTemporaryDir dir;
    auto* w = new TimerWindow(dir.path(), {60000, 50, 60000});
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QSignalSpy gone(w, &QObject::destroyed);
    write(dir.path() + "/Timer.txt", "Elapsed \nBootstrap sample #: (  100/  100)\n");
    w->tick();
    QVERIFY(gone.wait(2000));
  }

  void closesWhenMainEndsTheRunWithoutTheFinalText() {
    QTemporaryDir dir;
    auto* w = new TimerWindow(dir.path(), {60000, 50, 60000});
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QSignalSpy gone(w, &QObject::destroyed);
    write(dir.path() + "/Timer.txt", "Elapsed \nBootstrap sample #: (   30/  100)\n");
    w->tick();
    QVERIFY(gone.isEmpty());
    write(dir.path() + "/RunEnded.txt", "0");  // the engine call raised
    w->tick();
    QVERIFY(gone.wait(2000));
  }

  // Main removes the run's folder once it has read it: the window keeps its
  // last text and closes after the delay, and never writes the folder anew.
  void closesSoonWhenTheRunsFolderIsGone() {
    QTemporaryDir parent;
    const QString run = parent.path() + "/run-1-0";
    QVERIFY(QDir().mkpath(run));
    auto* w = new TimerWindow(run, {60000, 50, 60000});
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QSignalSpy gone(w, &QObject::destroyed);
    write(run + "/Timer.txt", "Elapsed \nBootstrap sample #: (   30/  100)\n");
    w->tick();
    QVERIFY(QDir(run).removeRecursively());
    w->tick();
    QVERIFY(gone.isEmpty());
    QVERIFY(w->label->text().contains("(   30/  100)"));
    QVERIFY(gone.wait(2000));
    QVERIFY(!QFileInfo::exists(run));
  }

  void closesWhenARunWithoutSamplesIsDone() {
    QTemporaryDir dir;
    auto* w = new TimerWindow(dir.path(), {60000, 50, 100});
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QSignalSpy gone(w, &QObject::destroyed);
    write(dir.path() + "/Timer.txt", "Elapsed time for original sample:   0 minute(s) 0.10 second(s) \n");
    w->tick();
    QVERIFY(gone.isEmpty());
    w->tick();  // unchanged for one poll interval of 60 s: past the 100 ms allowance
    QVERIFY(gone.wait(2000));
  }

  // After Stop the engine's last text shows the samples drawn and says so:
  // the window keeps it for the closing delay even once Main marks the run
  // over, instead of vanishing at once.
  void keepsTheStoppedTextUntilItCloses() {
    QTemporaryDir dir;
    auto* w = new TimerWindow(dir.path(), {60000, 300, 60000});
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QSignalSpy gone(w, &QObject::destroyed);
    write(dir.path() + "/Timer.txt", "Elapsed \nBootstrap sample #: (   40/  100)\nAverage \nTotal \n"
                                     "Stopped by the user: no more bootstrap samples were drawn. \n");
    write(dir.path() + "/RunEnded.txt", "1");
    w->tick();
    QVERIFY(gone.isEmpty());
    QVERIFY(w->label->text().contains("(   40/  100)"));
    QVERIFY(w->label->text().contains("Stopped by the user"));
    QCOMPARE(w->bar->value(), 40);
    QVERIFY(gone.wait(3000));
  }

  // After a Stop the engine's last text comes a moment before Main's end
  // mark; a reading just before it must not leave the window closing on the
  // text of a second earlier: the last text is shown, then the window closes.
  void showsTheEnginesLastTextWhenTheRunEndsBetweenTwoReadings() {
    QTemporaryDir dir;
    auto* w = new EngineEndsAfterAReading(dir.path(), {60000, 300, 60000});
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QSignalSpy gone(w, &QObject::destroyed);
    write(dir.path() + "/Timer.txt", LaggingText);
    w->tick();
    QVERIFY(w->label->text().contains("(16797/65535)"));
    w->armed = true;
    w->tick();  // reads the lagging text; the engine ends meanwhile
    QVERIFY(w->isVisible());
    w->tick();
    QVERIFY(w->isVisible());
    QVERIFY(w->label->text().contains("(20356/65535)"));
    QVERIFY(w->label->text().contains("Stopped by the user"));
    QCOMPARE(w->bar->value(), 20356);
    QVERIFY(gone.wait(3000));
  }

  // The engine has returned and Main converts and stores its outputs (the
  // check of a head's samples takes seconds at many samples): the closing
  // delay after the final text passes, yet the window keeps the text, shows
  // a busy bar and takes no Stop until Main's end mark; then it closes with
  // the bar as it was. A Main that is gone never marks the end: its run is over.
  void staysBusyWhileMainStoresTheOutputs() {
    QTemporaryDir dir;
    write(dir.path() + "/Interrupt.txt", "1");
    auto* w = new TimerWindow(dir.path(), {60000, 0, 60000});
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QSignalSpy gone(w, &QObject::destroyed);
    write(dir.path() + "/Timer.txt", "Elapsed \nBootstrap sample #: (  100/  100)\nTotal \n");
    w->tick();  // the final text: the window is to close at once
    write(dir.path() + "/RunStoring.txt", process_identity::own());
    QCoreApplication::processEvents();
    QVERIFY(w->isVisible());
    w->tick();
    QVERIFY(w->isVisible());
    QVERIFY(w->label->text().contains("(  100/  100)"));
    QCOMPARE(w->bar->maximum(), 0);
    QVERIFY(!w->stopButton->isEnabled());
    w->stop();  // a click that came before the window saw the mark
    QCOMPARE(read(dir.path() + "/Interrupt.txt"), QByteArray("1"));
    write(dir.path() + "/RunEnded.txt", "1");
    w->tick();
    QCOMPARE(w->bar->maximum(), 100);
    QCOMPARE(w->bar->value(), 100);
    QVERIFY(gone.wait(2000));

    QTemporaryDir killed;
    auto* orphan = new TimerWindow(killed.path(), {60000, 0, 60000});
    orphan->setAttribute(Qt::WA_DeleteOnClose);
    orphan->show();
    QSignalSpy orphanGone(orphan, &QObject::destroyed);
    write(killed.path() + "/Timer.txt", "Elapsed \nBootstrap sample #: (  100/  100)\nTotal \n");
    write(killed.path() + "/RunStoring.txt", "2147483600");  // no such process
    orphan->tick();
    QVERIFY(orphanGone.wait(2000));
  }

  // The storing mark comes right after the final text, between two polls:
  // the window goes on polling while it waits to close, so Stop is greyed and
  // the line says why as soon as the mark is read, and the line goes at the
  // end mark. Nothing here calls tick(): the window's own poll reads the files.
  void greysStopAtTheStoringMarkRightAfterTheFinalText() {
    QTemporaryDir dir;
    TimerWindow w(dir.path(), {10, 60000, 60000});
    w.show();
    write(dir.path() + "/Timer.txt", "Elapsed \nBootstrap sample #: (  100/  100)\nTotal \n");
    QTRY_VERIFY(w.label->text().contains("(  100/  100)"));
    QVERIFY(w.stopButton->isEnabled());
    QVERIFY(!w.label->text().contains(StoringText));
    write(dir.path() + "/RunStoring.txt", QByteArray::number(QCoreApplication::applicationPid()));
    QTRY_VERIFY(!w.stopButton->isEnabled());
    QVERIFY(w.label->text().contains("(  100/  100)"));
    QVERIFY(w.label->text().endsWith(StoringText));
    QCOMPARE(w.bar->maximum(), 0);
    write(dir.path() + "/RunEnded.txt", "1");
    QTRY_VERIFY(!w.label->text().contains(StoringText));
    QVERIFY(w.label->text().contains("(  100/  100)"));
    QCOMPARE(w.bar->value(), 100);

    // A click between the mark and the window's next reading drops nothing and says why.
    QTemporaryDir early;
    TimerWindow e(early.path(), {60000, 60000, 60000});
    write(early.path() + "/Interrupt.txt", "1");
    write(early.path() + "/Timer.txt", "Elapsed \nBootstrap sample #: (  100/  100)\nTotal \n");
    e.tick();
    write(early.path() + "/RunStoring.txt", QByteArray::number(QCoreApplication::applicationPid()));
    e.stop();
    QCOMPARE(read(early.path() + "/Interrupt.txt"), QByteArray("1"));
    QVERIFY(!e.stopButton->isEnabled());
    QVERIFY(e.label->text().endsWith(StoringText));
  }

  // Main killed while it stored, its id taken since by a process that lives
  // on: the recorded start time is not that process's, so the run is over.
  // The id alone, as a Main without start times wrote it, holds while it lives.
  void aLiveProcessThatIsNotMainEndsTheStoring() {
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    const long long start = process_identity::startTime(QCoreApplication::applicationPid());
    QVERIFY(start >= 0);
    struct Case {
      const char* name;
      QByteArray recorded;
      process_identity::Seen seen;
    };
    const Case cases[] = {
        {"this process", process_identity::own(), process_identity::Seen::Same},
        {"its id, started a tick later", pid + ' ' + QByteArray::number(start + 1), process_identity::Seen::Other},
        {"its id, started earlier", pid + ' ' + QByteArray::number(start - 1), process_identity::Seen::Other},
        {"its id alone", pid, process_identity::Seen::Same},
        {"no such id", "2147483600 " + QByteArray::number(start), process_identity::Seen::Gone},
        {"half written", "", process_identity::Seen::Unreadable},
        {"no number", "12x 5", process_identity::Seen::Unreadable},
    };
    for (const Case& c : cases) QVERIFY2(process_identity::seen(c.recorded) == c.seen, c.name);

    QTemporaryDir dir;
    auto* w = new TimerWindow(dir.path(), {60000, 0, 60000});
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QSignalSpy gone(w, &QObject::destroyed);
    write(dir.path() + "/Timer.txt", "Elapsed \nBootstrap sample #: (  100/  100)\nTotal \n");
    write(dir.path() + "/RunStoring.txt", pid + ' ' + QByteArray::number(start + 1));
    w->tick();
    QVERIFY(w->stopButton->isEnabled());  // not shown as storing
    QVERIFY(gone.wait(2000));
  }

  // A process whose name holds blanks and parentheses is still read by its fields.
  void aProcessNameOfBlanksAndParenthesesIsRead() {
    char before[17] = {};
    QCOMPARE(prctl(PR_GET_NAME, before), 0);
    QCOMPARE(prctl(PR_SET_NAME, "a) (b c) 9 9"), 0);
    const long long start = process_identity::startTime(QCoreApplication::applicationPid());
    prctl(PR_SET_NAME, before);
    QVERIFY(start >= 0);
    QCOMPARE(start, process_identity::startTime(QCoreApplication::applicationPid()));
  }

  // During a cross-validation the bar follows the fits done; it is read at
  // once, not a poll interval into the run; its counts never close the window.
  void followsTheCrossValidation() {
    QTemporaryDir dir;
    write(dir.path() + "/Timer.txt", "Cross-validation: 5 of 100 fits done (grid points x folds); estimated "
                                     "remaining time: known after the next fits \n");
    TimerWindow w(dir.path(), {60000, 50, 60000});
    QTRY_VERIFY(w.label->text().startsWith("Cross-validation: 5 of 100"));
    QCOMPARE(w.bar->maximum(), 100);
    QCOMPARE(w.bar->value(), 5);
    write(dir.path() + "/Timer.txt", "Cross-validation: 100 of 100 fits done (grid points x folds); estimated "
                                     "remaining time: 0 minute(s) 0.00 second(s) \n");
    w.tick();
    QCOMPARE(w.bar->value(), 100);
    // Then the observed sample, before the bootstrap: the bar starts again.
    write(dir.path() + "/Timer.txt", "Elapsed time for original sample:   0 minute(s) 7.00 second(s) \n");
    w.tick();
    QCOMPARE(w.bar->value(), 0);
    w.show();
    QTest::qWait(200);
    QVERIFY(w.isVisible());
  }

  // Shown past the bottom right of the usable screen, the window opens
  // inside it at its own size; where it fits, it stays where it was put.
  void opensInsideTheScreen() {
    QTemporaryDir dir;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    TimerWindow past(dir.path(), {60000, 50, 60000});
    past.move(area.right() - 100, area.bottom() - 60);
    past.show();
    QVERIFY(area.contains(past.frameGeometry()));
    QCOMPARE(past.size(), QSize(420, 220));

    TimerWindow fits(dir.path(), {60000, 50, 60000});
    const QPoint place(area.left() + 20, area.top() + 30);
    fits.move(place);
    fits.show();
    QCOMPARE(fits.pos(), place);

    // Without a place it opens in the middle of the screen, not at its top left.
    TimerWindow unplaced(dir.path(), {60000, 50, 60000});
    unplaced.show();
    QVERIFY(std::abs(unplaced.frameGeometry().center().x() - area.center().x()) <= 1);
    QVERIFY(std::abs(unplaced.frameGeometry().center().y() - area.center().y()) <= 1);
  }
};

QTEST_MAIN(TestTimerWindow)
#include "test_timer_window.moc"
