#include "ImportWindows.h"

#include "DataSheets.h"
#include "MessageWindows.h"
#include "MissingValueWindows.h"
#include "New_Model.h"
#include "Select_Group.h"
#include "WindowHooks.h"

void installImportWindows(WindowHooks& hooks) {
  hooks.New_Model = [](AppShell& shell, Model_DataBase& record, Control_DataBase& store) {
    // Modal on the main window: a click there while the new project is chosen
    // would change the project it replaces.
    showInFrontOf(nullptr, new New_Model(shell, record, store));
  };
  hooks.FileSheet = [](AppShell&, Model_DataBase& record, Control_DataBase&) {
    (new FileSheet(record))->show();
  };
  hooks.MissingValueCheckOption = [](AppShell& shell, Model_DataBase& record, Control_DataBase& store) {
    (new MissingValueCheckOption(record, store, shell))->show();
  };
  hooks.Select_Group = [](AppShell& shell, Model_DataBase& record, Control_DataBase& store) {
    (new Select_Group(record, store, shell))->show();
  };
}
