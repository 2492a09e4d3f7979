// Timer: the progress program that Main starts at each run, with the run's
// own folder of side files as its argument.

#include "TimerWindow.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  // Without an argument: the working folder's timer/, as a run of old left it.
  TimerWindow window(args.size() > 1 ? args[1] : QDir::currentPath() + "/timer");
  window.show();
  return app.exec();
}
