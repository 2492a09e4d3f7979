/*
 * Two windows that edit a model record: one sets the constraint of a path, the other picks up to
 * two components for an interaction term. Each keeps its edits to itself until OK, then closes and
 * passes a record to AppShell::initUI; Cancel just closes. The path window holds one path entry
 * and writes it back into the caller's record, while the interaction window works on a
 * Model_DataBase of its own and hands a copy of that to the shell.
 */
#include "PathDialogs.h"

#include "AppShell.h"
#include "DialogStyle.h"
#include "MemberRules.h"
#include "NameRules.h"
#include "NumberText.h"
#include "PathRules.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Slot 2 of a path holds its constraint as one number: 99 means none, any other value from 1 up is
// the number of an equality label, and a value below 1 is a fixed coefficient.
constexpr double Free = 99.0;
}  // namespace

Admin_Path::Admin_Path(Model_DataBase& record, Control_DataBase& store, AppShell& shell, int position)
    : QWidget(nullptr), record_(record), store_(store), shell_(shell), path_(record.Path_data[position]) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setFont(dialogFont());
  setWindowTitle("Constrain Path Coefficients");
  resize(300, 300);

  title = new QLabel(pathTitle(record_, path_), this);
  title->setGeometry(10, 20, 280, 20);
  title->setAlignment(Qt::AlignCenter);
  title->setFont(dialogFont(11));

  auto* group = new QGroupBox("Constrain Path Coefficients", this);
  group->setGeometry(10, 50, 280, 200);
  group->setAlignment(Qt::AlignHCenter);
  auto* col = new QVBoxLayout(group);
  freeRadio = new QRadioButton("No Constraints", group);
  equalRadio = new QRadioButton("Equality Constraints (e.g., alphabet)", group);
  labelField = new QLineEdit(group);
  userRadio = new QRadioButton("User-Defined Constraints (-1, 1)", group);
  valueField = new QLineEdit(group);
  for (QWidget* w : std::initializer_list<QWidget*>{freeRadio, equalRadio, labelField, userRadio, valueField})
    col->addWidget(w);

  okButton = button("OK", this, 160, 260, 60, 30);
  cancelButton = button("Cancel", this, 230, 260, 60, 30);

  // For example, 0.5 selects the user-defined choice and shows the number, 2 selects equality and
  // shows the text of label 2, and 99 selects no constraint with both fields greyed.
  const double v = path_[2].toDouble(Free);
  if (v == Free) {
    freeRadio->setChecked(true);
    labelField->setEnabled(false);
    valueField->setEnabled(false);
  } else if (v < 1) {
    userRadio->setChecked(true);
    labelField->setEnabled(false);
    valueField->setText(NumText(v));
  } else {
    equalRadio->setChecked(true);
    labelField->setText(constraintText(v, record_.Basic_data[BasicSlot::Labels]));
    valueField->setEnabled(false);
  }

  // clicked() comes from the user only, not from setChecked(), so the choice made above does not
  // run ClickedRad and empty the field just filled.
  for (QRadioButton* r : {freeRadio, equalRadio, userRadio})
    connect(r, &QRadioButton::clicked, this, &Admin_Path::ClickedRad);
  connect(valueField, &QLineEdit::textChanged, this, &Admin_Path::ClickLineEdit);
  connect(okButton, &QPushButton::clicked, this, &Admin_Path::OBTN);
  connect(cancelButton, &QPushButton::clicked, this, &Admin_Path::NBTN);
}

// Each click starts the choice afresh with both fields empty. Clearing valueField can run
// ClickLineEdit, so the state of OK is set last: a user-defined value has to be typed first, the
// other two choices can be accepted at once.
void Admin_Path::ClickedRad() {
  labelField->clear();
  valueField->clear();
  labelField->setEnabled(equalRadio->isChecked());
  valueField->setEnabled(userRadio->isChecked());
  okButton->setEnabled(!userRadio->isChecked());
}

void Admin_Path::ClickLineEdit() {
  // The text counts only while the user-defined choice is on; ClickedRad also empties this field
  // when another choice is made.
  if (userRadio->isChecked()) okButton->setEnabled(isFixedValue(valueField->text()));
}

void Admin_Path::OBTN() {
  if (freeRadio->isChecked()) {
    path_[2] = Free;
  } else if (equalRadio->isChecked()) {
    path_[2] = double(labelNumber(record_, labelField->text()));
  } else {
    // Checked again because the constructor fills the field before textChanged is connected, so a
    // stored value reaches OK without having passed ClickLineEdit. On refusal the window stays
    // open.
    if (!isFixedValue(valueField->text())) return;
    path_[2] = valueField->text().trimmed().toDouble();
  }
  // The path is found again by its ends and type: paths may have been deleted meanwhile.
  const int at = findPath(record_, path_[0].toInt(), path_[1].toInt(), path_[3].toInt());
  // When the path is gone, nothing is written, but the window still closes and the shell is still
  // called.
  if (at >= 0) record_.Path_data[at] = path_;
  // With WA_DeleteOnClose, close() defers the deletion to the event loop, so the members used on
  // the next line still exist.
  close();
  shell_.initUI(record_, store_);
}

void Admin_Path::NBTN() { close(); }

Admin_Interaction::Admin_Interaction(const Model_DataBase& record, Control_DataBase& store, int term,
                                     AppShell& shell)
    : QWidget(nullptr), work_(record), store_(store), term_(term), shell_(shell) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setFont(dialogFont());
  setWindowTitle("Assign Components to Interaction Terms");
  resize(380, 280);  // opens centred on the main window

  // The name follows the members; a field that takes typing would be ignored.
  membersLabel = new QLineEdit(this);
  membersLabel->setGeometry(20, 20, 340, 20);
  membersLabel->setReadOnly(true);
  membersLabel->setFocusPolicy(Qt::NoFocus);
  membersLabel->setStyleSheet("background-color: #D9E2F3; border: 1px solid #828790;");
  componentList = new QListWidget(this);
  componentList->setGeometry(20, 60, 140, 200);
  // Rows are added in the order of Construct_data and the list is not sorted, so a row number is
  // also the component index that Assign passes on.
  for (const Value& c : work_.Construct_data.asList()) componentList->addItem(c[0].toText());
  for (int i = 0; i < 2; ++i) {
    memberSlots[i] = new QListWidget(this);
    memberSlots[i]->setGeometry(260, 60 + 30 * i, 100, 20);
  }
  assignButton = new QPushButton("→", this);
  assignButton->setGeometry(180, 120, 60, 30);
  removeButton = new QPushButton("←", this);
  removeButton->setGeometry(180, 160, 60, 30);
  okButton = button("OK", this, 300, 190, 60, 30);
  cancelButton = button("Cancel", this, 300, 230, 60, 30);

  connect(assignButton, &QPushButton::clicked, this, &Admin_Interaction::Assign);
  connect(removeButton, &QPushButton::clicked, this, &Admin_Interaction::Remove);
  connect(okButton, &QPushButton::clicked, this, &Admin_Interaction::YES);
  connect(cancelButton, &QPushButton::clicked, this, &Admin_Interaction::NO);
  refresh();
}

// Rebuilds what depends on the members from work_, so it has to follow each change to them. With
// members a and b the slots show one each, the line reads "a x b" and the assign button is greyed;
// with none, the remove button is.
void Admin_Interaction::refresh() {
  const QStringList members = interactionMembers(work_, term_);
  for (int i = 0; i < 2; ++i) {
    memberSlots[i]->clear();
    if (i < members.size()) memberSlots[i]->addItem(cutName(members[i]));
  }
  membersLabel->setText(members.join(" x "));
  assignButton->setEnabled(members.size() < 2);
  removeButton->setEnabled(!members.isEmpty());
}

void Admin_Interaction::Assign() {
  if (componentList->count() == 0) return;
  // Without a selected row the first component is taken.
  const int row = componentList->currentRow() >= 0 ? componentList->currentRow() : 0;
  addInteractionMember(work_, term_, row);
  refresh();
}

void Admin_Interaction::Remove() {
  const bool first = memberSlots[0]->currentItem() != nullptr, second = memberSlots[1]->currentItem() != nullptr;
  // Only a selection in the second slot alone spares the first member. With nothing selected the
  // first is removed, and a remaining second member then moves up into its slot.
  if (second && !first) removeInteractionMembers(work_, term_, false, true);
  else if (first && second) removeInteractionMembers(work_, term_, true, true);
  else removeInteractionMembers(work_, term_, true, false);
  refresh();
}

void Admin_Interaction::YES() {
  // The one point where the edits leave this window; until then they exist in work_ alone.
  Model_DataBase copy = work_;
  close();
  shell_.initUI(copy, store_);
}

void Admin_Interaction::NO() { close(); }
