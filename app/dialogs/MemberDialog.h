/*
 * Declares one widget that serves three membership windows: the subclasses add no members and
 * differ in the MemberKind and type flag they pass on. The handlers act on the working copy, and
 * the private helpers bring the lists and buttons back in line with it.
 */
#pragma once
// The dialogs that define what a construct is made of: Admin_Const (a component),
// Admin_Factor (a common factor) and Admin_Higher_Const (a 2nd-order component).
// Each edits a deep copy of the record taken at opening; OK hands the copy to the
// main screen, which makes it current.

#include "Control_DataBase.h"
#include "MemberRules.h"
#include "Model_DataBase.h"

#include <QWidget>

class AppShell;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class MemberDialog : public QWidget {
  Q_OBJECT
 public:
  // record comes in as a const reference and is copied into work_, whereas shell and store are
  // kept as references and must outlive the dialog.
  MemberDialog(AppShell& shell, const Model_DataBase& record, Control_DataBase& store, int index,
               MemberKind kind, int typeFlag);

  // The reference points into the dialog, so it is good only while the dialog exists.
  const Model_DataBase& workingCopy() const { return work_; }

  // Handlers, public for the tests.
  void Assign();
  void Remove();
  void ShowStatus();
  void OkClicked();
  void OkClicked2();
  void ChangeText();
  void Radio(bool on);
  void ChangeCheckBox(int state);
  void ClickAddiBtn();
  void YES();
  void NO();

  QLineEdit* nameField;
  QListWidget* indicatorList;
  QListWidget* memberList;
  QListWidget* constraintColumn;
  // Starts as null, like canonicalBox, typeGroup, typeRadios and typeOk; code shared by the kinds
  // has to check these pointers before use.
  QListWidget* typeColumn = nullptr;
  QPushButton* assignButton;
  QPushButton* removeButton;
  QCheckBox* canonicalBox = nullptr;
  QCheckBox* signBox;
  QLabel* signLabel;
  QPushButton* selectButton;
  QGroupBox* constraintGroup;
  QRadioButton* freeRadio;
  QRadioButton* equalRadio;
  QRadioButton* userRadio;
  QLineEdit* labelField;
  QLineEdit* valueField;
  QPushButton* constraintOk;
  QGroupBox* typeGroup = nullptr;
  QRadioButton* typeRadios[3] = {nullptr, nullptr, nullptr};
  QPushButton* typeOk = nullptr;
  QPushButton* okButton;
  QPushButton* cancelButton;

 protected:
  // By Qt's convention, returning true stops the event before it reaches the watched object.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QStringList shownMembers() const;
  QStringList selectedMembers() const;
  void fillMembers(const QStringList& members);
  void refillColumns();
  void showSignFix();
  void updateButtons();
  void updateConstraintOk();

  AppShell& shell_;
  Control_DataBase& store_;
  Model_DataBase work_;
  // Together with kind_ this names the construct being edited, in the form the functions of
  // MemberRules.h take.
  int index_;
  MemberKind kind_;
  QStringList targets_;
};

class Admin_Const : public MemberDialog {
 public:
  Admin_Const(AppShell& shell, const Model_DataBase& record, Control_DataBase& store, int index, int typeFlag)
      : MemberDialog(shell, record, store, index, MemberKind::Component, typeFlag) {}
};

// The type flag is fixed at 0 here and in Admin_Higher_Const; Admin_Const passes on the one it is
// given.
class Admin_Factor : public MemberDialog {
 public:
  Admin_Factor(AppShell& shell, const Model_DataBase& record, Control_DataBase& store, int index)
      : MemberDialog(shell, record, store, index, MemberKind::Factor, 0) {}
};

class Admin_Higher_Const : public MemberDialog {
 public:
  Admin_Higher_Const(AppShell& shell, const Model_DataBase& record, Control_DataBase& store, int index)
      : MemberDialog(shell, record, store, index, MemberKind::Higher, 0) {}
};
