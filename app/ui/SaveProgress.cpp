#include "SaveProgress.h"

#include "SizeText.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QMetaObject>
#include <QProgressDialog>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <thread>

namespace {

// A save cannot be broken off halfway: neither Escape nor the close button
// ends this window, only the save's end does.
class HeldProgress : public QProgressDialog {
 public:
  using QProgressDialog::QProgressDialog;
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

QString saveText(quint64 done, quint64 total) {
  return QStringLiteral("Saving the project and its backup: %1 of %2 …")
      .arg(sizeText(double(std::min(done, total))), sizeText(double(total)));
}

QString readText(quint64 done, quint64 total) {
  return QStringLiteral("Opening the project: %1 read of %2 …")
      .arg(sizeText(double(std::min(done, total))), sizeText(double(total)));
}

// The widest text the window will show for `total`: a count of bytes below
// 1 KB, and of every unit up to the total's at its widest, "1023.9".
int widestTextWidth(const QFontMetrics& metrics, quint64 total, QString (*progressText)(quint64, quint64)) {
  int widest = metrics.horizontalAdvance(progressText(total, total));
  for (quint64 unit = 1; unit <= total; unit *= 1024) {
    const quint64 done = std::min(total, unit * 1024 - (unit == 1 ? 1 : unit / 16));
    widest = std::max(widest, metrics.horizontalAdvance(progressText(done, total)));
    if (unit > (std::numeric_limits<quint64>::max() >> 11)) break;
  }
  return widest;
}

bool runHeld(QWidget* parent, quint64 total, const std::atomic<quint64>& done, const std::function<bool()>& job,
             QString (*progressText)(quint64, quint64), const char* name) {
  constexpr int Steps = 1000;
  HeldProgress window(progressText(0, total), QString(), 0, Steps, parent);
  // As wide as its widest text from the start: a text that grows as the
  // bytes are counted is never cut, and the window does not change its width.
  {
    auto* label = window.findChild<QLabel*>();
    const QFontMetrics metrics(label ? label->font() : window.font());
    const int margins =
        2 * window.style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &window) + 2 * metrics.averageCharWidth();
    window.setMinimumWidth(widestTextWidth(metrics, total, progressText) + margins);
    window.resize(window.minimumWidth(), window.height());
  }
  window.setObjectName(name);
  window.setWindowTitle(QStringLiteral("Velmora"));
  window.setWindowModality(Qt::ApplicationModal);
  window.setCancelButton(nullptr);
  window.setAutoClose(false);
  window.setAutoReset(false);
  window.setMinimumDuration(0);
  window.setWindowFlag(Qt::WindowCloseButtonHint, false);
  window.setValue(0);
  window.show();

  QEventLoop loop;
  std::atomic<bool> finished{false};
  bool result = false;
  auto show = [&] {
    const quint64 now = done.load(std::memory_order_relaxed);
    window.setLabelText(progressText(now, total));
    window.setValue(total == 0 ? 0 : int(double(std::min(now, total)) / double(total) * Steps));
  };
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &window, show);
  poll.start(100);
  std::thread worker([&] {
    result = job();
    finished.store(true);
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  while (!finished.load()) loop.exec();
  worker.join();
  poll.stop();
  show();
  window.hide();
  return result;
}

}  // namespace

bool runHeldByProgress(QWidget* parent, quint64 total, const std::atomic<quint64>& done,
                       const std::function<bool()>& job) {
  return runHeld(parent, total, done, job, saveText, SaveProgressName);
}

bool runReadHeldByProgress(QWidget* parent, quint64 total, const std::atomic<quint64>& done,
                           const std::function<bool()>& job) {
  return runHeld(parent, total, done, job, readText, ReadProgressName);
}
