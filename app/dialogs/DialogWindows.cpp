/*
 * Creates the model dialogs and shows them without blocking the caller. The openers for a part of
 * the model first check its position in the matching list of the record and return null when it is
 * not there; the option dialogs need no position. installDialogWindows puts only the option
 * dialogs into the window table.
 */
#include "DialogWindows.h"

#include "MemberDialog.h"
#include "PathDialogs.h"
#include "Preference.h"
#include "RegularizationDialogs.h"
#include "WindowHooks.h"

namespace {
// Also false when the value is no list, so a record without that list opens nothing.
bool inRange(const Value& list, int i) { return list.isList() && i >= 0 && std::size_t(i) < list.size(); }

QWidget* shown(QWidget* w) {
  w->show();
  return w;
}
}  // namespace

QWidget* openAdmin_Const(AppShell& shell, Model_DataBase& R, Control_DataBase& S, int component) {
  if (!inRange(R.Construct_data, component)) return nullptr;
  return shown(new Admin_Const(shell, R, S, component, R.model_analysis_flag == 2 ? 1 : 0));
}

QWidget* openAdmin_Factor(AppShell& shell, Model_DataBase& R, Control_DataBase& S, int factor) {
  if (!inRange(R.Factor_data, factor)) return nullptr;
  return shown(new Admin_Factor(shell, R, S, factor));
}

QWidget* openAdmin_Higher_Const(AppShell& shell, Model_DataBase& R, Control_DataBase& S, int higher) {
  if (!inRange(R.Higher_Construct_data, higher)) return nullptr;
  return shown(new Admin_Higher_Const(shell, R, S, higher));
}

QWidget* openAdmin_Path(AppShell& shell, Model_DataBase& R, Control_DataBase& S, int path) {
  if (!inRange(R.Path_data, path)) return nullptr;
  // Admin_Path and Admin_Interaction take the shell after the record and store, unlike the
  // construct dialogs above.
  return shown(new Admin_Path(R, S, shell, path));
}

QWidget* openAdmin_Interaction(AppShell& shell, Model_DataBase& R, Control_DataBase& S, int term) {
  if (!inRange(R.Interaction_data, term)) return nullptr;
  return shown(new Admin_Interaction(R, S, term, shell));
}

QWidget* openPreference(Model_DataBase& R, Control_DataBase& S) { return shown(new Preference(R, S)); }
QWidget* openModel_reg(Model_DataBase& R) { return shown(new Model_reg(R)); }
QWidget* openModel_reg_B(Model_DataBase& R) { return shown(new Model_reg_B(R)); }

void installDialogWindows(WindowHooks& h) {
  // The table's Window type returns nothing, so the pointer to the opened dialog is dropped here.
  h.Preference = [](AppShell&, Model_DataBase& R, Control_DataBase& S) { openPreference(R, S); };
  h.Model_reg = [](AppShell&, Model_DataBase& R, Control_DataBase&) { openModel_reg(R); };
  h.Model_reg_B = [](AppShell&, Model_DataBase& R, Control_DataBase&) { openModel_reg_B(R); };
}
