/*
 * Keeps one shared table of dialog callbacks and fills its empty entries with a message, so that a
 * caller can invoke an entry without testing it first.
 */
#include "EditorDialogs.h"

#include "MessageWindows.h"

EditorDialogs& editorDialogs() {
  static EditorDialogs d;
  return d;
}

void installDefaultEditorDialogs(EditorDialogs& d) {
  auto dialog = [](const char* name) {
    // Captures just the pointer, so the name must outlive the callback, as a string literal does.
    return [name](AppShell&, Model_DataBase&, Control_DataBase&, int) { showNotAvailable(name); };
  };
  auto flagged = [](const char* name) {
    return [name](AppShell&, Model_DataBase&, Control_DataBase&, int, int) { showNotAvailable(name); };
  };
  // An entry already set is kept, so real dialogs may be installed before or after this call.
  if (!d.Admin_Const) d.Admin_Const = flagged("Assign indicators to constructs");
  if (!d.Admin_Higher_Const) d.Admin_Higher_Const = dialog("Indicators and Constructs");
  if (!d.Admin_Factor) d.Admin_Factor = flagged("Indicators and Constructs");
  if (!d.Admin_Interaction) d.Admin_Interaction = dialog("Assign Components to Interaction Terms");
  if (!d.Admin_Path) d.Admin_Path = dialog("Constrain Path Coefficients");
}
