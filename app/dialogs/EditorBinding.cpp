/*
 * Fills the diagram editor's dialog table with functions that pass the shell, record, store and
 * position on to the openers of DialogWindows and drop the window they return.
 */
#include "EditorBinding.h"

#include "DialogWindows.h"
#include "EditorDialogs.h"

void installEditorDialogWindows(EditorDialogs& d) {
  // The table passes a second number here, which the opener does not take.
  d.Admin_Const = [](AppShell& a, Model_DataBase& R, Control_DataBase& S, int i, int) { openAdmin_Const(a, R, S, i); };
  d.Admin_Factor = [](AppShell& a, Model_DataBase& R, Control_DataBase& S, int i, int) { openAdmin_Factor(a, R, S, i); };
  d.Admin_Higher_Const = [](AppShell& a, Model_DataBase& R, Control_DataBase& S, int i) {
    openAdmin_Higher_Const(a, R, S, i);
  };
  d.Admin_Interaction = [](AppShell& a, Model_DataBase& R, Control_DataBase& S, int i) {
    openAdmin_Interaction(a, R, S, i);
  };
  d.Admin_Path = [](AppShell& a, Model_DataBase& R, Control_DataBase& S, int i) { openAdmin_Path(a, R, S, i); };
}
