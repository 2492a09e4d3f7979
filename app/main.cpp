// Main: the window program.

#include "AllWindows.h"
#include "Main.h"
#include "WindowHooks.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QFont>

#include <clocale>

int main(int argc, char** argv) {
  QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QApplication app(argc, argv);
  // The windows are laid out for 9-point Arial; a widget with a style sheet
  // of its own takes the application's font, not its window's.
  QApplication::setFont(QFont("Arial", 9));
  // Reports, CSV files and progress texts always use a decimal point.
  std::setlocale(LC_NUMERIC, "C");

  installAllWindows(windowHooks());
  // Dialogs remember places on a large screen; on a smaller one they would open past its edge.
  keepWindowsOnScreen(app);

  Main window;
  window.show();
  return app.exec();
}
