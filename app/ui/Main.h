#pragma once
// The main window: owns the current record, the project store and the undo
// stack for the life of the process, the menus and the status bar, and the
// main screen Core as its central widget.

#include "AppShell.h"
#include "Control_DataBase.h"
#include "FileStamp.h"
#include "Model_DataBase.h"
#include "MyStack.h"
#include "ProjectOps.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <functional>

class Core;
class QAction;
class QMenu;

class Main : public QMainWindow, public AppShell {
  Q_OBJECT
 public:
  Main();
  ~Main() override;

  // AppShell
  void initUI(Model_DataBase& record, Control_DataBase& store) override;
  Model_DataBase& record() override { return MDL_DB; }
  Control_DataBase& store() override { return CNT_DB; }
  MyStack& undoStack() override { return new_stack; }
  void ChangeMenuBar0(int groupColumn, int analysisType) override;
  void ChangeMenuBar1() override;
  void MenuBarChange() override;
  void MenuBarChange3() override;
  void EnableDescriptiveStatistics(bool on) override;
  void ShowStatusBar(const QString& a, const QString& b, const QString& c) override;
  bool saveProject(Model_DataBase& record, Control_DataBase& store) override;
  QWidget* mainWidget() override { return this; }

  // The analysis-type switch of the Analysis menu.
  void ChangeAnalysisState(int type, int groupMode);
  void SWinfo();
  void ConnectURL();
  void MenuTimer(int intervalMs);
  void StopTimerInMenuTimer();
  void MenuBarChange2(const QList<int>& flags);

  // Asks the close question when the open project has unsaved changes; saves
  // on Yes. False when the user cancelled or the save failed.
  bool settleUnsavedChanges();
  // Remembers the project as saved or opened, for the unsaved-changes question.
  void markSaved();
  bool hasUnsavedChanges() const;
  // Saves unless nothing changed since the last save and the file on disk is
  // still the one it wrote: the saves around a run are made only when needed.
  bool saveIfChanged(Model_DataBase& record, Control_DataBase& store);
  // Runs `write` (given the count of bytes written) at once for a small
  // project, on a worker thread held by a progress window for a large one.
  bool writeHeld(const Control_DataBase& store, const std::function<bool(std::atomic<quint64>*)>& write);
  // writeHeld as the runner of a save's writes (ProjectOps' saveProject, saveProjectAs).
  WriteRunner heldWrites(const Control_DataBase& store);
  // Runs `read` (given the count of bytes read) at once for a small file of
  // `fileBytes`, on a worker thread held by a progress window for a large one.
  void readHeld(quint64 fileBytes, const std::function<void(std::atomic<quint64>*)>& read);
  QString statusText(int i) const;

  Core* Core_op = nullptr;
  int save_flag = 1;
  int flag = 0;
  QList<QAction*> file_menu;
  QList<QAction*> analysis_menu;
  QList<QAction*> analysis_action0;
  QList<int> div_menu0{0, 1, 2, 5, 6};
  QList<int> uni_menu0{3, 4};
  QList<QAction*> pre_ana_menu, post_ana_menu, help_menu;

  // Dialog seams, replaced by tests: the close question, the question before
  // overwriting a file changed on disk, the question before a step drops
  // results (its first button the answer that goes ahead, the second the
  // default), the open and save-as dialogs.
  std::function<QMessageBox::StandardButton(QWidget*)> askSaveQuestion;
  std::function<QMessageBox::StandardButton(QWidget*, const QString& title, const QString& text,
                                            QMessageBox::StandardButton goAhead, QMessageBox::StandardButton keep)>
      askDropQuestion;
  std::function<QMessageBox::StandardButton(QWidget*, const QString& path)> askOverwriteChanged;
  std::function<QString(QWidget*)> askOpenPath;
  // Whether a damaged project opens from its readable "_backup" twin.
  std::function<QMessageBox::StandardButton(QWidget*, const QString& text)> askOpenTwin;
  std::function<QString(QWidget*, const QString& start)> askSaveAsPath;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenus();
  void command(int code);

  Model_DataBase MDL_DB;
  Control_DataBase CNT_DB;
  MyStack new_stack{2};
  bool changedOnDisk(const QString& path) const;

  QByteArray savedDigest_;
  // The project file as last opened or saved, and the file it belongs to: a
  // project at another path (a new one) has no stamp to compare with.
  FileStamp fileStamp_;
  QString stampPath_;
  bool saving_ = false;  // a held save is writing the project, or a held open reading one
  QWidget* statusWidget_ = nullptr;
  QTimer statusTimer_;
};

// The folder of the program's own files (icons, engines, Timer).
QString programDir();
QString iconPath(const QString& name);
