/*
 * Window for the penalty grids, the number of folds and the penalty type of a regularized run. One
 * class serves two layouts: with three rows it edits run_input_add2, otherwise run_input_add1_reg,
 * and rows_ selects the matching slots and grid rule throughout. The constructor loads the
 * settings into copy_, each change runs updateOk() to judge the fields as typed, and OK fills
 * copy_ and assigns it to the record as a whole.
 */
#include "RegularizationDialogs.h"

#include "DialogStyle.h"
#include "FoldBound.h"
#include "NumberText.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {
QString decimalText(const Value& v) {
  const double x = v.toDouble();
  // Whole numbers are shown without decimals, so 10.0 gives "10", while 0.5 goes through NumText.
  // The finite test and the limit of 1e15 keep the cast to a 64-bit integer in range.
  if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 1e15) return QString::number(std::int64_t(x));
  return NumText(x);
}

QLabel* centred(const QString& text, QWidget* parent, QRect r) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(r);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

// A panel's title sits on its top edge: on a background of its own, as wide as
// its text, so the edge stops at it instead of striking it through.
QLabel* panelTitle(const QString& text, QWidget* parent, int centreX, int y) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet("QLabel { background-color: #D9E2F3; padding: 0 4px; }");
  // The size is fitted after the style sheet, whose padding adds to the width, and before the
  // move, which needs the width to centre the title.
  l->adjustSize();
  l->move(centreX - l->width() / 2, y);
  return l;
}

QFrame* panel(QWidget* parent, QRect r) {
  auto* f = new QFrame(parent);
  f->setGeometry(r);
  f->setStyleSheet("QFrame { background-color: #D9E2F3; border: 1px solid black; }");
  return f;
}
// The slots of K and the penalty type: behind the three grids of a
// regularized model, behind the one path grid of an interaction model.
int foldsSlot(int rows) { return rows == 3 ? int(PenaltySlot::Folds) : int(PathPenaltySlot::Folds); }
int typeSlot(int rows) { return rows == 3 ? int(PenaltySlot::Type) : int(PathPenaltySlot::Type); }
}  // namespace

// rows is at most 3, the number of row names below, and the settings must hold at least that many
// grids in their first slots.
RegularizationDialog::RegularizationDialog(Model_DataBase& record, int rows)
    : QWidget(nullptr), record_(record), rows_(rows),
      copy_(rows == 3 ? record.run_input_add2 : record.run_input_add1_reg) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  styleOptionDialog(this);
  setWindowTitle("Regularization");
  // Each grid row is 30 pixels high, so two more of them shift everything below by 60.
  const int extra = rows == 3 ? 60 : 0;  // the two more grid rows of Model_reg
  resize(300, 300 + extra);

  ridgeBox = new QCheckBox("Ridge", this);
  ridgeBox->setGeometry(10, 10, 100, 20);
  lassoBox = new QCheckBox("Lasso", this);
  lassoBox->setGeometry(190, 10, 100, 20);

  // Siblings are stacked in the order they are created, so the panel comes before its title and
  // fields; created later, it would cover them.
  panel(this, {10, 50, 280, 80 + extra});
  panelTitle("Specify Penalty Parameters", this, 150, 40);
  const char* heads[] = {"Min", "Interval", "Max"};
  for (int j = 0; j < 3; ++j) centred(heads[j], this, {80 + 70 * j, 80, 60, 20});
  const char* rowNames[] = {"Weight : ", "Loading : ", "Path : "};
  for (int i = 0; i < rows; ++i) {
    const Value& g = copy_[i];
    auto* l = new QLabel(rows == 3 ? rowNames[i] : "Path : ", this);
    l->setGeometry(20, 100 + 30 * i, 60, 20);
    for (int j = 0; j < 3; ++j) {
      auto* f = new QLineEdit(decimalText(g[j]), this);
      f->setGeometry(80 + 70 * j, 100 + 30 * i, 60, 20);
      f->setAlignment(Qt::AlignCenter);
      // Fields are appended row by row in the order min, interval, max, which grid() relies on.
      gridFields.push_back(f);
    }
  }
  panel(this, {10, 150 + extra, 280, 80});
  panelTitle("K-fold Cross Validation", this, 150, 140 + extra);
  auto* k = new QLabel("K : ", this);
  k->setGeometry(20, 200 + extra, 20, 20);
  kField = new QLineEdit(decimalText(copy_[foldsSlot(rows)]), this);
  kField->setGeometry(60, 200 + extra, 220, 20);
  kField->setAlignment(Qt::AlignCenter);
  // A group column is used only when both the basic data and the record name one; otherwise -1 is
  // passed. The rows are counted once here, and updateOk() reuses the result for each check of K.
  const bool grouped = record.Basic_data[BasicSlot::GroupColumn].toInt(-1) != -1 && record.group_var_idx != -1;
  smallestGroupRows_ =
      smallestGroupRows(rowsPerGroup(record.model_file_lower_data_all, grouped ? record.group_var_idx : -1));
  kRangeLabel = new QLabel(foldRangeLine(smallestGroupRows_), this);
  kRangeLabel->setGeometry(20, 176 + extra, 260, 20);
  kRangeLabel->setAlignment(Qt::AlignCenter);
  kRangeLabel->setFont(dialogFont(8));
  okButton = button("OK", this, 160, 260 + extra, 60, 30);
  cancelButton = button("Cancel", this, 230, 260 + extra, 60, 30);
  reasonLabel = new QLabel(this);
  reasonLabel->setGeometry(10, 252 + extra, 145, 46);
  reasonLabel->setWordWrap(true);
  reasonLabel->setFont(dialogFont(8));
  reasonLabel->setStyleSheet("color: #C00000;");

  const int lnorm = copy_[typeSlot(rows)].toInt();
  // setChecked() does not emit clicked(), so the click handlers do not run and the fields are
  // enabled explicitly. A stored type of 0 leaves both boxes empty and the fields greyed.
  ridgeBox->setChecked(lnorm == 2);
  lassoBox->setChecked(lnorm == 1);
  setFieldsEnabled(lnorm != 0);

  connect(ridgeBox, &QCheckBox::clicked, this, &RegularizationDialog::ClickCB0);
  connect(lassoBox, &QCheckBox::clicked, this, &RegularizationDialog::ClickCB1);
  for (QLineEdit* f : gridFields) connect(f, &QLineEdit::textChanged, this, &RegularizationDialog::updateOk);
  connect(kField, &QLineEdit::textChanged, this, &RegularizationDialog::updateOk);
  connect(okButton, &QPushButton::clicked, this, &RegularizationDialog::OBTN);
  connect(cancelButton, &QPushButton::clicked, this, &RegularizationDialog::NBTN);
  // The fields got their text before the connections were made, so the stored settings are judged
  // here for the first time.
  updateOk();
}

// The style sheet fixes the colours, so it has to change together with the enabled state for a
// disabled field to look greyed. The text stays in place and returns to use when a penalty is
// chosen again.
void RegularizationDialog::setFieldsEnabled(bool on) {
  const QString style = on ? "color: black; background-color: white;" : "color: grey; background-color: #D9E2F3;";
  for (QLineEdit* f : gridFields) {
    f->setEnabled(on);
    f->setStyleSheet(style);
  }
  kField->setEnabled(on);
  kField->setStyleSheet(style);
}

PenaltyGrid RegularizationDialog::grid(int row) const {
  // Row 2, for instance, reads the fields 6, 7 and 8.
  return {gridFields[3 * row]->text(), gridFields[3 * row + 1]->text(), gridFields[3 * row + 2]->text()};
}

// Builds the entry anew from the widgets each time, so the verdict does not depend on which field
// changed or in what order.
void RegularizationDialog::updateOk() {
  RegularizationEntry e;
  for (int i = 0; i < rows_; ++i) e.grids.push_back(grid(i));
  e.rule = rows_ == 3 ? GridRule::Regularized : GridRule::Interaction;
  e.penalised = ridgeBox->isChecked() || lassoBox->isChecked();
  // Model_reg stores its grids whatever the penalty; Model_reg_B only with one.
  e.gridsStored = rows_ == 3 || e.penalised;
  e.k = kField->text();
  e.smallestGroupRows = smallestGroupRows_;
  const QString reason = regularizationProblem(e);
  okButton->setEnabled(reason.isEmpty());
  // A greyed OK always says what to change.
  reasonLabel->setText(reason);
  okButton->setToolTip(reason);
}

void RegularizationDialog::ClickCB0(bool on) {
  // Ridge and lasso exclude each other, yet both may be off, which is why they are check boxes
  // handled here. Unticking the other box by code emits no clicked(), so the two handlers do not
  // call each other.
  if (on) lassoBox->setChecked(false);
  setFieldsEnabled(ridgeBox->isChecked() || lassoBox->isChecked());
  updateOk();
}

void RegularizationDialog::ClickCB1(bool on) {
  if (on) ridgeBox->setChecked(false);
  setFieldsEnabled(ridgeBox->isChecked() || lassoBox->isChecked());
  updateOk();
}

void RegularizationDialog::OBTN() {
  // The fields are judged once more, and the button's state serves as the verdict.
  updateOk();
  if (!okButton->isEnabled()) return;
  const int lnorm = lnormOf(ridgeBox->isChecked(), lassoBox->isChecked());
  // The single-row layout stores a zero grid when no penalty is chosen; the three-row layout keeps
  // the grids as typed even then.
  for (int i = 0; i < rows_; ++i)
    copy_[i] = (rows_ == 1 && lnorm == 0) ? Value::list({0.0, 0.0, 0.0}) : gridValue(grid(i));
  copy_[foldsSlot(rows_)] = kField->text().trimmed().toInt();
  copy_[typeSlot(rows_)] = lnorm;
  (rows_ == 3 ? record_.run_input_add2 : record_.run_input_add1_reg) = copy_;
  // By now the record has taken the filled copy in one assignment; up to that point it was
  // untouched, so Cancel has nothing to undo.
  close();
}

void RegularizationDialog::NBTN() { close(); }
