#pragma once
// Preference, the window "Estimation Options": the estimation options of every
// model of the project, the shared missing-observation code and the auto-save switch.

#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "OptionRules.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class Preference : public QWidget {
  Q_OBJECT
 public:
  Preference(Model_DataBase& record, Control_DataBase& store);

  const WorkingOptions& working() const { return working_; }
  int shownKey() const { return shown_; }

  void PressCombo(int position);
  void SubNameChanged();
  void PressCombo2();
  void ChangeText(QLineEdit* changed);
  void ClickRadioBtn();
  void ClickRadioBtn2();
  void Default();
  void OBTN();
  void ApplyAll();
  void NBTN();

  QComboBox* modelBox;
  QLineEdit* nameField;
  QLineEdit* iterationsField;
  QLineEdit* bootstrapField;
  QLineEdit* toleranceField;
  QComboBox* missingBox;
  QComboBox* weightsBox;
  QRadioButton* comparisonYes;
  QRadioButton* comparisonNo;
  QLineEdit* missingCodeField;
  QRadioButton* autosaveYes;
  QRadioButton* autosaveNo;
  QPushButton* defaultButton;
  QPushButton* applyButton;
  QPushButton* applyAllButton;
  QPushButton* cancelButton;
  QLabel* reasonLabel;  // what to change while Apply is greyed
  // Asked before Apply all replaces options typed for another model; true goes ahead.
  std::function<bool(QWidget* parent, const QString& question)> askReplaceTyped;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // The handlers edit the shown model's options only while the project holds it.
  // Shows the working options of the shown model without passing through the change handlers.
  void fill();
  void updateButtons();
  Value& options() { return working_[shown_]; }

  Model_DataBase& record_;
  Control_DataBase& store_;
  WorkingOptions working_;
  int shown_;
  bool textOk_ = true;
  bool nameOk_ = true;
  QString textProblem_;
};
