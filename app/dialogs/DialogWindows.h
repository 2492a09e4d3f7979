#pragma once
// Opening the model dialogs. The option dialogs (Preference, Model_reg,
// Model_reg_B) go into the dispatcher's window table; the specification
// dialogs are opened by the diagram's double click (EditorBinding.h).

#include <QWidget>

class AppShell;
class Model_DataBase;
class Control_DataBase;
struct WindowHooks;

// Each shows its non-modal window and returns it (it deletes itself on close).
QWidget* openAdmin_Const(AppShell& shell, Model_DataBase& record, Control_DataBase& store, int component);
QWidget* openAdmin_Factor(AppShell& shell, Model_DataBase& record, Control_DataBase& store, int factor);
QWidget* openAdmin_Higher_Const(AppShell& shell, Model_DataBase& record, Control_DataBase& store, int higher);
QWidget* openAdmin_Path(AppShell& shell, Model_DataBase& record, Control_DataBase& store, int path);
QWidget* openAdmin_Interaction(AppShell& shell, Model_DataBase& record, Control_DataBase& store, int term);
QWidget* openPreference(Model_DataBase& record, Control_DataBase& store);
QWidget* openModel_reg(Model_DataBase& record);
QWidget* openModel_reg_B(Model_DataBase& record);

// The option dialogs into the window table.
void installDialogWindows(WindowHooks& hooks);
