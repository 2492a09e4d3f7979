#pragma once
// The choice of the grouping column of the current model.

#include <QWidget>

class QListWidget;
class AppShell;
class Model_DataBase;
class Control_DataBase;

class Select_Group : public QWidget {
  Q_OBJECT
 public:
  Select_Group(Model_DataBase& record, Control_DataBase& store, AppShell& shell);
  QListWidget* list() const { return list_; }

 public slots:
  void OBTN();

 private:
  Model_DataBase& record_;
  Control_DataBase& store_;
  AppShell& shell_;
  QListWidget* list_;
};
