// Main: the window program.

#include "DefaultWindows.h"
#include "Main.h"
#include "WindowHooks.h"

#if defined(VELMORA_HAVE_IMPORT) && __has_include("ImportWindows.h")
#define VELMORA_IMPORT_WINDOWS 1
#include "ImportWindows.h"
#endif

#if defined(VELMORA_HAVE_RUN) && __has_include("RunWindows.h")
#define VELMORA_RUN_WINDOWS 1
#include "RunWindows.h"
#endif

#if defined(VELMORA_HAVE_EDITOR) && __has_include("EditorWindows.h")
#define VELMORA_EDITOR_WINDOWS 1
#include "EditorWindows.h"
#endif

#if defined(VELMORA_HAVE_REPORT) && __has_include("ReportWindows.h")
#define VELMORA_REPORT_WINDOWS 1
#include "ReportWindows.h"
#include "ResultReport.h"
#endif

#if defined(VELMORA_HAVE_DIALOGS) && __has_include("DialogWindows.h")
#define VELMORA_DIALOG_WINDOWS 1
#include "DialogWindows.h"
#endif
#if defined(VELMORA_HAVE_DIALOG_EDITOR) && __has_include("EditorBinding.h")
#define VELMORA_DIALOG_EDITOR 1
#include "EditorBinding.h"
#include "EditorDialogs.h"
#endif

#if defined(VELMORA_HAVE_POST) && __has_include("PostWindows.h")
#define VELMORA_POST_WINDOWS 1
#include "PostWindows.h"
#endif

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

#ifdef VELMORA_IMPORT_WINDOWS
  installImportWindows(windowHooks());
#endif
#if defined(VELMORA_RUN_WINDOWS) && defined(VELMORA_REPORT_WINDOWS)
  // Every stored run gets its result report.
  installRunWindows(windowHooks(), [] {
    RunEnvironment env = RunEnvironment::standard();
    env.PRINTMDL = [timer = env.workFolder + "/timer"](Model_DataBase& R, Control_DataBase& S,
                                                       const QDateTime& start) { PRINTMDL(R, S, start, timer); };
    return env;
  });
#elif defined(VELMORA_RUN_WINDOWS)
  installRunWindows(windowHooks());
#endif
#ifdef VELMORA_REPORT_WINDOWS
  installReportWindows(windowHooks());
#endif
#ifdef VELMORA_EDITOR_WINDOWS
  installEditorWindows(windowHooks());
#endif
#ifdef VELMORA_DIALOG_WINDOWS
  installDialogWindows(windowHooks());
#endif
#ifdef VELMORA_DIALOG_EDITOR
  installEditorDialogWindows(editorDialogs());
#endif
#ifdef VELMORA_POST_WINDOWS
  installPostWindows(windowHooks());
#endif
  installDefaultWindows(windowHooks());

  Main window;
  window.show();
  return app.exec();
}
