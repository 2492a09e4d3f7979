#pragma once
// Admin_Path, the constraint of one path, and Admin_Interaction, the two
// components whose product forms an interaction term.

#include "Control_DataBase.h"
#include "Model_DataBase.h"

#include <QWidget>

class AppShell;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class Admin_Path : public QWidget {
  Q_OBJECT
 public:
  // The record is the one the path belongs to; OK writes into it and makes it current.
  Admin_Path(Model_DataBase& record, Control_DataBase& store, AppShell& shell, int position);

  void ClickedRad();
  void ClickLineEdit();
  void OBTN();
  void NBTN();

  QLabel* title;
  QRadioButton* freeRadio;
  QRadioButton* equalRadio;
  QRadioButton* userRadio;
  QLineEdit* labelField;
  QLineEdit* valueField;
  QPushButton* okButton;
  QPushButton* cancelButton;

 private:
  Model_DataBase& record_;
  Control_DataBase& store_;
  AppShell& shell_;
  Value path_;
};

class Admin_Interaction : public QWidget {
  Q_OBJECT
 public:
  Admin_Interaction(const Model_DataBase& record, Control_DataBase& store, int term, AppShell& shell);

  const Model_DataBase& workingCopy() const { return work_; }

  void Assign();
  void Remove();
  void YES();
  void NO();

  QLineEdit* membersLabel;  // the term's name, made from its members: shown, never typed
  QListWidget* componentList;
  QListWidget* memberSlots[2];
  QPushButton* assignButton;
  QPushButton* removeButton;
  QPushButton* okButton;
  QPushButton* cancelButton;

 private:
  void refresh();

  Model_DataBase work_;
  Control_DataBase& store_;
  int term_;
  AppShell& shell_;
};
