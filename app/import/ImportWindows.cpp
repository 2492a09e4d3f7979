#include "ImportWindows.h"

#include "DataSheets.h"
#include "MissingValueWindows.h"
#include "New_Model.h"
#include "Select_Group.h"
#include "WindowHooks.h"

void installImportWindows(WindowHooks& hooks) {
  hooks.New_Model = [](AppShell& shell, Model_DataBase& record, Control_DataBase& store) {
    (new New_Model(shell, record, store))->show();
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
