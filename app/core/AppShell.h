#pragma once
// What the windows of Main may call back on the main window and its main
// screen. The main window implements it; windows receive it with the record
// and the store they work on, so they need no widget class of the shell.

#include <QString>

class QWidget;
class Model_DataBase;
class Control_DataBase;
class MyStack;

class AppShell {
 public:
  virtual ~AppShell() = default;

  // Rebuilds the main screen from the pair, which becomes the current record and store.
  virtual void initUI(Model_DataBase& record, Control_DataBase& store) = 0;
  // The current record, store and undo stack of the main window.
  virtual Model_DataBase& record() = 0;
  virtual Control_DataBase& store() = 0;
  virtual MyStack& undoStack() = 0;

  // Menu updates of the main window.
  virtual void ChangeMenuBar0(int groupColumn, int analysisType) = 0;  // mark and enable Analysis
  virtual void ChangeMenuBar1() = 0;                                   // Post-Analysis by run state
  virtual void MenuBarChange() = 0;                                    // show the menu bar
  virtual void MenuBarChange3() = 0;                                   // enable every File entry
  virtual void EnableDescriptiveStatistics(bool on) = 0;
  virtual void ShowStatusBar(const QString& a, const QString& b, const QString& c) = 0;

  // Saves the open project to its own path (record stored first, then the file and its twin).
  // False when a file could not be written; the message has been shown then.
  virtual bool saveProject(Model_DataBase& record, Control_DataBase& store) = 0;

  // The main window, as parent for file dialogs and message boxes.
  virtual QWidget* mainWidget() = 0;
};
