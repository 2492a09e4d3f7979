#pragma once
// The specification dialogs that a double click in the diagram opens. The
// dialogs' own part of the program installs its windows here; until then each
// entry says that the window is not available yet.

#include <functional>

class AppShell;
class Model_DataBase;
class Control_DataBase;

struct EditorDialogs {
  // Each dialog gets the record, the store, the item's index (a path's
  // position in Path_data) and, where it has one, its flag.
  using Dialog = std::function<void(AppShell&, Model_DataBase&, Control_DataBase&, int index)>;
  using FlaggedDialog = std::function<void(AppShell&, Model_DataBase&, Control_DataBase&, int index, int flag)>;

  FlaggedDialog Admin_Const;  // flag 1 for "Nonlinear VORN", else 0
  Dialog Admin_Higher_Const;
  FlaggedDialog Admin_Factor;  // flag 0
  Dialog Admin_Interaction;
  Dialog Admin_Path;
};

EditorDialogs& editorDialogs();
// Fills every entry still empty with its "not available" window.
void installDefaultEditorDialogs(EditorDialogs& d);
