#pragma once
// The main screen: top buttons, the Data / Model / Result tabs with their
// command buttons, the tab's content, the construct trees and the
// model-number column. It is rebuilt whole from the record and the store
// after every command, and every button sends its command code to one
// dispatcher, Menu_Btn_Clicked.

#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "MyStack.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class Main;
class QTextEdit;
class QVBoxLayout;
class QTableView;

class Core : public QWidget {
  Q_OBJECT
 public:
  Core(Model_DataBase& record, Control_DataBase& store, Main* main, MyStack& stack, int autoFlag);

  // Rebuilds the whole screen from the pair and makes it the main window's current pair.
  void initUI(Model_DataBase& record, Control_DataBase& store);
  // The dispatcher of every command code.
  void Menu_Btn_Clicked(int code, Model_DataBase& record, Control_DataBase& store, MyStack& stack);

  void ClickRightRun(Model_DataBase& record, Control_DataBase& store, int before, int after);
  void ClickAllRun(Model_DataBase& record, Control_DataBase& store);
  void Change_Menu_State(int tab, Model_DataBase& record, Control_DataBase& store);
  void Change_Menu_Move(Model_DataBase& record, Control_DataBase& store);
  void ChangeState(Model_DataBase& record, Control_DataBase& store, int direction);
  void AddModel(Model_DataBase& record, Control_DataBase& store);
  void SubModel(Model_DataBase& record, Control_DataBase& store);
  void PicCapture();
  QTableView* createTable(const Model_DataBase& record);

  // Save (flag 0) or Save As (flag 1); false when nothing was written.
  bool MakeMdlFile(Model_DataBase& record, Control_DataBase& store, int flag);
  // Open of a chosen project file; false when it was not opened (the project stays as it was).
  bool openProjectFile(const QString& path);

  static int indexing(const QList<int>& list, int value);

  int cnt = 0;
  Main* main;
  MyStack& ms;
  int autoFlag;
  QTextEdit* text_view;
  int is_run_all = 0;
  QStringList err_code;

 private:
  void commandOpen();
  void commandRun(Model_DataBase& record, Control_DataBase& store);
  void commandRunAll(Model_DataBase& record, Control_DataBase& store);
  void log(const Model_DataBase& record, const QString& code);
  QWidget* buildTopRow(const Model_DataBase& record);
  QWidget* buildTabRow(const Model_DataBase& record, const Control_DataBase& store);
  QWidget* buildLeftColumn(Model_DataBase& record, Control_DataBase& store);
  QWidget* buildTrees(const Model_DataBase& record);
  QWidget* buildModelColumn(Model_DataBase& record, Control_DataBase& store);
  QWidget* buildMiddle(Model_DataBase& record, Control_DataBase& store);

  QVBoxLayout* outer_;
  QPointer<QWidget> screen_;
  QPointer<QWidget> diagram_;
  QPointer<QWidget> modelColumn_;
  QPointer<QWidget> modelList_;
};
