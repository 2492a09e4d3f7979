#pragma once
// The choice of the grouping column of the current model.

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class AppShell;
class Model_DataBase;
class Control_DataBase;

// How many groups a column of the data gives, as the dialog shows it; the
// missing code is no group, and a column read as missing says so. A column
// that Run would refuse for its groups says why in Run's words.
QString groupCountText(const Model_DataBase& record, int column);

class Select_Group : public QWidget {
  Q_OBJECT
 public:
  Select_Group(Model_DataBase& record, Control_DataBase& store, AppShell& shell);
  QListWidget* list() const { return list_; }
  QLabel* countLabel() const { return count_; }

 public slots:
  void OBTN();

 private:
  void showCount();

  Model_DataBase& record_;
  Control_DataBase& store_;
  AppShell& shell_;
  QListWidget* list_;
  QLabel* count_;
  QStringList counts_;  // per column, counted once: the window may outlive its OK
};
