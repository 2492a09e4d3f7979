#pragma once
// The program's own windows for a walk through the main window, its runs
// writing their work files and report timer into the given folder and
// showing no progress window.

#include "AllWindows.h"
#include "ResultReport.h"
#include "RunWindows.h"
#include "WindowHooks.h"

#include <QString>

inline void installProgramWindows(const QString& workFolder) {
  installAllWindows(windowHooks(), [workFolder] {
    RunEnvironment env = reportingRunEnvironment();
    env.workFolder = workFolder;
    env.progressProgram.clear();
    env.PRINTMDL = [timer = workFolder + "/timer"](Model_DataBase& R, Control_DataBase& S, const QDateTime& start) {
      PRINTMDL(R, S, start, timer);
    };
    return env;
  });
}
