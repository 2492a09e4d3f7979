#pragma once
// The progress program's Stop button, played on a thread of its own while
// the window's thread is in the engine call: once a progress text under the
// working folder's timer/ shows a bootstrap sample, "0" goes into the
// Interrupt.txt beside it, as the progress program writes it.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

class StopButton {
 public:
  explicit StopButton(const QString& timerFolder) : folder_(timerFolder) {
    thread_ = std::thread([this] { watch(); });
  }
  ~StopButton() { release(); }
  // Waits for the thread; true when it pressed Stop.
  bool release() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return pressed_;
  }

 private:
  void watch() {
    static const QRegularExpression sample(QStringLiteral("Bootstrap sample #:\\s*\\(\\s*[1-9]"));
    while (!done_) {
      QDirIterator files(folder_, {QStringLiteral("Timer.txt")}, QDir::Files, QDirIterator::Subdirectories);
      while (files.hasNext()) {
        const QString path = files.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !sample.match(QString::fromUtf8(f.readAll())).hasMatch()) continue;
        QFile stop(QFileInfo(path).absolutePath() + "/Interrupt.txt");
        if (stop.open(QIODevice::WriteOnly | QIODevice::Truncate) && stop.write("0", 1) == 1) {
          pressed_ = true;
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  QString folder_;
  std::atomic<bool> done_{false};
  bool pressed_ = false;
  std::thread thread_;
};
