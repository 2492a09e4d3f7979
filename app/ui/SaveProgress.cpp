#include "SaveProgress.h"

#include "SizeText.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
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

QString progressText(quint64 done, quint64 total) {
  return QStringLiteral("Saving the project and its backup: %1 written, of at most %2 …")
      .arg(sizeText(double(std::min(done, total))), sizeText(double(total)));
}

}  // namespace

bool runHeldByProgress(QWidget* parent, quint64 total, const std::atomic<quint64>& done,
                       const std::function<bool()>& job) {
  constexpr int Steps = 1000;
  HeldProgress window(progressText(0, total), QString(), 0, Steps, parent);
  window.setObjectName(SaveProgressName);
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
  window.hide();
  return result;
}
