#pragma once
// The two "Regularization" dialogs: Model_reg sets the penalty of a "Regularized
// VORN" model (run_input_add2: weight, loading and path grids, K, lnorm) and
// Model_reg_B that of a "Component Interaction" model (run_input_add1_reg: path
// grid, K, lnorm). OK writes straight into the record they were given.

#include "Model_DataBase.h"
#include "OptionRules.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class RegularizationDialog : public QWidget {
  Q_OBJECT
 public:
  void ClickCB0(bool on);
  void ClickCB1(bool on);
  void OBTN();
  void NBTN();

  QCheckBox* ridgeBox;
  QCheckBox* lassoBox;
  std::vector<QLineEdit*> gridFields;  // row by row: min, interval, max
  QLineEdit* kField;
  QPushButton* okButton;
  QPushButton* cancelButton;
  QLabel* reasonLabel;  // what to change while OK is greyed
  QLabel* kRangeLabel;  // the range of K the data allow

 protected:
  // rows 3 for Model_reg, 1 for Model_reg_B.
  RegularizationDialog(Model_DataBase& record, int rows);

 private:
  void setFieldsEnabled(bool on);
  void updateOk();
  PenaltyGrid grid(int row) const;

  Model_DataBase& record_;
  int rows_;
  Value copy_;
  std::int64_t smallestGroupRows_ = 0;
};

class Model_reg : public RegularizationDialog {
 public:
  explicit Model_reg(Model_DataBase& record) : RegularizationDialog(record, 3) {}
};

class Model_reg_B : public RegularizationDialog {
 public:
  explicit Model_reg_B(Model_DataBase& record) : RegularizationDialog(record, 1) {}
};
