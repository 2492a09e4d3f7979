/*
 * Runs the installer of each window group on the shared hooks, the editor dialogs on their own
 * table, and supplies the default run environment.
 */
#include "AllWindows.h"

#include "DialogWindows.h"
#include "EditorBinding.h"
#include "EditorDialogs.h"
#include "EditorWindows.h"
#include "ImportWindows.h"
#include "PostWindows.h"
#include "ReportWindows.h"
#include "ResultReport.h"
#include "RunWindows.h"
#include "WindowHooks.h"

RunEnvironment reportingRunEnvironment() {
  RunEnvironment env = RunEnvironment::standard();
  // Inside the lambda PRINTMDL names the free function, not this member of env, so the call does
  // not recurse.
  env.PRINTMDL = [](Model_DataBase& R, Control_DataBase& S, const QDateTime& start, const QString& sideFolder) {
    PRINTMDL(R, S, start, sideFolder);
  };
  return env;
}

void installAllWindows(WindowHooks& hooks, std::function<RunEnvironment()> environment) {
  installImportWindows(hooks);
  installRunWindows(hooks, std::move(environment));
  installReportWindows(hooks);
  installEditorWindows(hooks);
  installDialogWindows(hooks);
  installEditorDialogWindows(editorDialogs());
  installPostWindows(hooks);
}
