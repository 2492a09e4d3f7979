// Timer: the progress program that Main starts at each run, in Main's working folder.

#include "TimerWindow.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TimerWindow window(QDir::currentPath() + "/timer");
  window.show();
  return app.exec();
}
