/*
 * Edits one construct's members, their constraints and types, and its sign-fixing indicator on a
 * private copy of the model, work_. The constructor builds the widgets its kind needs and fills
 * them from that copy. Assign and Remove change the membership, while a click in the member list
 * runs ShowStatus, which stores the selected names in targets_ for OkClicked to constrain. YES
 * commits the members and the name to the copy and hands it to the shell; NO closes the window,
 * and the edits go with it.
 */
#include "MemberDialog.h"

#include "AppShell.h"
#include "DialogStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
// Marks a member without a constraint. It is larger than 1, so it must be tested before the
// equality labels, which are also values from 1 up.
constexpr double Free = 99.0;

// Where the widgets of each kind of construct sit.
struct Layout {
  // An empty rectangle stands for a widget the kind does not have: no type column for Higher, no
  // canonical box for Factor. The constructor skips those.
  QRect members, constraints, types, canonical, sign, group, ok, cancel;
  QSize window;
};

Layout layoutOf(MemberKind kind, int typeFlag) {
  switch (kind) {
    case MemberKind::Higher:
      return {{290, 60, 115, 200}, {425, 60, 115, 200}, {}, {360, 10, 180, 40}, {570, 10, 320, 40},
              {570, 53, 320, 207}, {800, 280, 50, 30}, {850, 280, 50, 30}, {920, 330}};
    case MemberKind::Factor:
      return {{290, 60, 100, 200}, {410, 60, 100, 200}, {510, 60, 100, 200}, {}, {650, 10, 320, 40},
              {650, 60, 320, 200}, {870, 280, 50, 30}, {920, 280, 50, 30}, {1000, 330}};
    default:
      // With typeFlag 1 the constraint group starts at 115 instead of 53, below the type group,
      // which takes 53 to 108. Both forms end at 260 (115 + 145 and 53 + 207).
      return {{290, 60, 100, 200}, {410, 60, 100, 200}, {510, 60, 100, 200}, {410, 10, 200, 40},
              {650, 10, 320, 40}, typeFlag == 1 ? QRect(650, 115, 320, 145) : QRect(650, 53, 320, 207),
              {870, 280, 50, 30}, {920, 280, 50, 30}, {1000, 330}};
  }
}

QListWidget* list(QWidget* parent, const QRect& r) {
  auto* l = new QListWidget(parent);
  l->setGeometry(r);
  l->setFont(dialogFont());
  return l;
}
}  // namespace

MemberDialog::MemberDialog(AppShell& shell, const Model_DataBase& record, Control_DataBase& store, int index,
                           MemberKind kind, int typeFlag)
    : QWidget(nullptr), shell_(shell), store_(store), work_(record), index_(index), kind_(kind) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  setFont(dialogFont());
  const Layout L = layoutOf(kind, typeFlag);
  const bool higher = kind == MemberKind::Higher;
  const Value& item = constructList(work_, kind)[index];

  nameField = new QLineEdit(item[0].toText(), this);
  nameField->setGeometry(130, 20, 200, 20);
  indicatorList = list(this, {30, 60, 140, 200});
  indicatorList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  assignButton = new QPushButton("→", this);
  assignButton->setGeometry(200, 120, 60, 40);
  removeButton = new QPushButton("←", this);
  removeButton->setGeometry(200, 160, 60, 40);
  memberList = list(this, L.members);
  memberList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Row i of the constraint and type columns belongs to row i of the member list; refillColumns
  // keeps them aligned.
  constraintColumn = list(this, L.constraints);
  if (!higher) typeColumn = list(this, L.types);

  if (kind != MemberKind::Factor) {
    auto* g = new QGroupBox(this);
    g->setGeometry(L.canonical);
    canonicalBox = new QCheckBox("Canonical Component", g);
    (new QHBoxLayout(g))->addWidget(canonicalBox);
    // Slot 3 is coded in reverse: 0 is a ticked box, anything else an unticked one. The box is set
    // before it is connected, so filling it does not write back through Radio.
    canonicalBox->setChecked(item[3].toInt() == 0);
    connect(canonicalBox, &QCheckBox::toggled, this, &MemberDialog::Radio);
  }

  auto* signGroup = new QGroupBox(this);
  signGroup->setGeometry(L.sign);
  auto* signRow = new QHBoxLayout(signGroup);
  signBox = new QCheckBox(signGroup);
  signLabel = new QLabel(signGroup);
  selectButton = new QPushButton("Select", signGroup);
  // The label is the box's text: a click on it switches the box, as on a box's own text.
  signLabel->installEventFilter(this);
  for (QWidget* w : std::initializer_list<QWidget*>{signBox, signLabel}) w->setCursor(Qt::PointingHandCursor);
  signRow->addWidget(signBox);
  signRow->addWidget(signLabel);
  signRow->addStretch();
  signRow->addWidget(selectButton);

  if (typeFlag == 1) {
    typeGroup = new QGroupBox("Indicator type", this);
    typeGroup->setGeometry(650, 53, 320, 55);
    auto* row = new QHBoxLayout(typeGroup);
    auto* radios = new QButtonGroup(typeGroup);
    // The order matters: the position of a button is the type number that OkClicked2 stores and
    // ShowStatus reads back, so Continuous is 0, Nominal 1 and Ordinal 2.
    const char* names[] = {"Continuous", "Nominal", "Ordinal"};
    for (int i = 0; i < 3; ++i) {
      typeRadios[i] = new QRadioButton(names[i], typeGroup);
      typeRadios[i]->setEnabled(false);
      radios->addButton(typeRadios[i], i);
      row->addWidget(typeRadios[i]);
    }
    typeOk = new QPushButton("OK", typeGroup);
    typeOk->setFixedWidth(40);
    row->addWidget(typeOk);
    connect(typeOk, &QPushButton::clicked, this, &MemberDialog::OkClicked2);
  }

  constraintGroup = new QGroupBox("Constraints", this);
  constraintGroup->setGeometry(L.group);
  auto* col = new QVBoxLayout(constraintGroup);
  freeRadio = new QRadioButton("No Constraints", constraintGroup);
  equalRadio = new QRadioButton("Equality Constraints (e.g., alphabet)", constraintGroup);
  userRadio = new QRadioButton(higher ? "User-Defined Constraints (0, 1)" : "User-Defined Constraints (-1, 1)",
                               constraintGroup);
  labelField = new QLineEdit(constraintGroup);
  // Three characters at most: a narrow field leaves the radio's text its whole width.
  labelField->setFixedSize(40, 20);
  labelField->setMaxLength(3);
  valueField = new QLineEdit(constraintGroup);
  valueField->setFixedSize(60, 20);
  constraintOk = new QPushButton("OK", constraintGroup);
  col->addWidget(freeRadio);
  auto* equalRow = new QHBoxLayout;
  equalRow->addWidget(equalRadio);
  equalRow->addSpacing(4);
  equalRow->addWidget(labelField);
  col->addLayout(equalRow);
  auto* userRow = new QHBoxLayout;
  userRow->addWidget(userRadio);
  userRow->addSpacing(10);
  userRow->addWidget(valueField);
  col->addLayout(userRow);
  col->addWidget(constraintOk);
  // A 2nd-order component's memberships are always free: the group stays unusable.
  constraintGroup->setEnabled(false);
  // Each widget is disabled by itself as well, because updateConstraintOk takes an enabled
  // freeRadio as the sign that a member has been clicked.
  for (QWidget* w : std::initializer_list<QWidget*>{freeRadio, equalRadio, userRadio, labelField, valueField, constraintOk})
    w->setEnabled(false);

  okButton = new QPushButton("OK", this);
  okButton->setGeometry(L.ok);
  okButton->setFont(dialogFont(10));
  cancelButton = new QPushButton("Cancel", this);
  cancelButton->setGeometry(L.cancel);
  cancelButton->setFont(dialogFont(10));

  connect(assignButton, &QPushButton::clicked, this, &MemberDialog::Assign);
  connect(removeButton, &QPushButton::clicked, this, &MemberDialog::Remove);
  // itemClicked comes from the user's clicks alone, so refilling the list in code does not run
  // ShowStatus.
  connect(memberList, &QListWidget::itemClicked, this, &MemberDialog::ShowStatus);
  connect(constraintOk, &QPushButton::clicked, this, &MemberDialog::OkClicked);
  connect(valueField, &QLineEdit::textChanged, this, &MemberDialog::ChangeText);
  for (QRadioButton* r : {freeRadio, equalRadio, userRadio})
    connect(r, &QRadioButton::toggled, this, &MemberDialog::updateConstraintOk);
  connect(signBox, &QCheckBox::stateChanged, this, &MemberDialog::ChangeCheckBox);
  connect(selectButton, &QPushButton::clicked, this, &MemberDialog::ClickAddiBtn);
  connect(okButton, &QPushButton::clicked, this, &MemberDialog::YES);
  connect(cancelButton, &QPushButton::clicked, this, &MemberDialog::NO);

  // The members go in first, since the sign box below depends on whether any are shown.
  fillMembers(memberNames(item));
  indicatorList->addItems(offeredNames(work_, kind));
  {
    // Without the blocker, ticking the box would run ChangeCheckBox, which would replace the
    // stored sign-fixing indicator by the first member.
    const QSignalBlocker block(signBox);
    signBox->setChecked(!shownMembers().isEmpty() && !signFix(work_, kind_, index_).isEmpty());
  }
  showSignFix();
  updateButtons();

  resize(L.window);  // opens centred on the main window
  setWindowTitle(kind == MemberKind::Component ? "Assign indicators to constructs" : "Indicators and Constructs");
}

// The list widget itself holds the current membership; its order decides which member is taken as
// the default sign-fixing indicator.
QStringList MemberDialog::shownMembers() const {
  QStringList out;
  for (int i = 0; i < memberList->count(); ++i) out << memberList->item(i)->text();
  return out;
}

// Walks the rows so that the names come in list order, whatever order they were selected in.
QStringList MemberDialog::selectedMembers() const {
  QStringList out;
  for (int i = 0; i < memberList->count(); ++i)
    if (memberList->item(i)->isSelected()) out << memberList->item(i)->text();
  return out;
}

void MemberDialog::fillMembers(const QStringList& members) {
  memberList->clear();
  memberList->addItems(members);
  refillColumns();
}

// Leaves the member list alone, so the selection survives after a constraint or type is applied.
void MemberDialog::refillColumns() {
  const QStringList members = shownMembers();
  constraintColumn->clear();
  if (typeColumn) typeColumn->clear();
  const Value& labels = work_.Basic_data[BasicSlot::Labels];
  for (const QString& m : members) {
    const double c = kind_ == MemberKind::Higher ? Free : constraintOf(work_, m, kind_, index_);
    constraintColumn->addItem(constraintText(c, labels));
    if (typeColumn) typeColumn->addItem(vartypeText(vartypeOf(work_, m)));
  }
}

void MemberDialog::showSignFix() {
  const QString name = signFix(work_, kind_, index_);
  // A name is shown only when the box is ticked, members exist and one is stored; Select is usable
  // under the same conditions.
  const bool shown = signBox->isChecked() && !shownMembers().isEmpty() && !name.isEmpty();
  // "none" is a choice the box changes, not a disabled control: it keeps the text colour.
  signLabel->setText("sign-fixing indicator : " + (shown ? name : QStringLiteral("none")));
  selectButton->setEnabled(shown);
}

bool MemberDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == signLabel && event->type() == QEvent::MouseButtonRelease && signBox->isEnabled()) {
    // toggle() emits stateChanged, so a click on the label goes through ChangeCheckBox just like
    // one on the box.
    signBox->toggle();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Counts decide, not selections, because Assign and Remove fall back to the first row when nothing
// is picked.
void MemberDialog::updateButtons() {
  assignButton->setEnabled(indicatorList->count() > 0);
  removeButton->setEnabled(memberList->count() > 0);
}

void MemberDialog::updateConstraintOk() {
  // Before the first click on a member, changes to the radios or the value field must not enable
  // OK.
  if (kind_ == MemberKind::Higher || !freeRadio->isEnabled()) return;
  // A user-defined value is never applied unless it passes the value check.
  constraintOk->setEnabled(!userRadio->isChecked() || isFixedValue(valueField->text()));
}

void MemberDialog::Assign() {
  QStringList picked;
  for (QListWidgetItem* it : indicatorList->selectedItems()) picked << it->text();
  // With nothing picked, the first indicator offered is taken.
  if ((!indicatorList->currentItem() || picked.isEmpty()) && indicatorList->count() > 0)
    picked = QStringList{indicatorList->item(0)->text()};
  fillMembers(assignMembers(work_, kind_, index_, picked));
  showSignFix();
  updateButtons();
}

void MemberDialog::Remove() {
  QStringList picked = selectedMembers();
  if ((!memberList->currentItem() || picked.isEmpty()) && memberList->count() > 0)
    picked = QStringList{memberList->item(0)->text()};
  // Read before the removal, so that the test below compares against the choice as it stood.
  const QString chosen = signFix(work_, kind_, index_);
  const QStringList rest = removeMembers(work_, kind_, index_, picked);
  fillMembers(rest);
  if (rest.isEmpty()) {
    // A construct left without members keeps no sign-fixing indicator. The box is unticked
    // silently, and showSignFix below updates the label once.
    setSignFix(work_, kind_, index_, {});
    const QSignalBlocker block(signBox);
    signBox->setChecked(false);
  } else if (!chosen.isEmpty() && picked.contains(chosen)) {
    // The first member left takes over: with z1, z2, z3 and z1 chosen, removing z1 makes it z2.
    setSignFix(work_, kind_, index_, rest.first());
  }
  showSignFix();
  updateButtons();
  // The targets may name members just removed. Emptied, they make OkClicked do nothing until a
  // member is clicked again.
  targets_.clear();
}

void MemberDialog::ShowStatus() {
  if (kind_ == MemberKind::Higher) return;  // only the selection is taken
  for (QWidget* w : std::initializer_list<QWidget*>{constraintGroup, freeRadio, equalRadio, userRadio, labelField,
                                                    valueField, constraintOk})
    w->setEnabled(true);
  if (typeGroup)
    for (QRadioButton* r : typeRadios) r->setEnabled(true);
  targets_ = selectedMembers();
  if (targets_.isEmpty()) return;

  std::vector<double> values;
  for (const QString& m : targets_) values.push_back(constraintOf(work_, m, kind_, index_));
  bool same = true;
  for (double v : values) same = same && v == values.front();
  const double v = values.front();
  // Members with differing constraints are shown as unconstrained, so pressing OK then frees them
  // all unless another choice is made.
  if (!same || v == Free) {
    freeRadio->setChecked(true);
    labelField->setText(" ");
    valueField->setText(" ");
  } else if (v >= 1) {
    // Values from 1 up are label numbers, as OkClicked stores them, and are shown as their label
    // text.
    equalRadio->setChecked(true);
    labelField->setText(constraintText(v, work_.Basic_data[BasicSlot::Labels]));
    valueField->setText(" ");
  } else {
    userRadio->setChecked(true);
    // The first five characters of the display text are cut off, because OkClicked reads this
    // field as a number.
    valueField->setText(constraintText(v, {}).mid(5));
    labelField->setText(" ");
  }
  // Needed although the radios and the value field report changes: if neither changed there is no
  // signal, and the loop above has enabled OK without checking the value.
  updateConstraintOk();
  // Shows the type of the first target even when the others differ. The number indexes the three
  // buttons directly, so it must be 0 to 2.
  if (typeGroup) typeRadios[vartypeOf(work_, targets_.front())]->setChecked(true);
}

void MemberDialog::ChangeText() { updateConstraintOk(); }

// Acts on the members taken at the last click in the list, not on the selection of the moment.
void MemberDialog::OkClicked() {
  if (targets_.isEmpty()) return;
  if (freeRadio->isChecked()) {
    setConstraint(work_, kind_, index_, targets_, Free);
  } else if (equalRadio->isChecked()) {
    // ShowStatus writes a single blank into unused fields, hence the trimming.
    const int k = labelNumber(work_, labelField->text().trimmed());
    setConstraint(work_, kind_, index_, targets_, double(k));
  } else if (userRadio->isChecked()) {
    if (!isFixedValue(valueField->text())) return;
    setConstraint(work_, kind_, index_, targets_, valueField->text().trimmed().toDouble());
  }
  refillColumns();
}

void MemberDialog::OkClicked2() {
  // Stays -1 when no type button is checked, and then nothing is stored. Unlike OkClicked, this
  // uses the current selection rather than targets_.
  int type = -1;
  for (int i = 0; i < 3; ++i)
    if (typeRadios[i] && typeRadios[i]->isChecked()) type = i;
  if (type < 0) return;
  setVartype(work_, selectedMembers(), type);
  refillColumns();
}

void MemberDialog::Radio(bool on) { constructList(work_, kind_)[index_][3] = on ? 0 : 1; }

void MemberDialog::ChangeCheckBox(int state) {
  const QStringList members = shownMembers();
  // Ticking chooses the first member, unticking stores an empty name. With no members nothing is
  // stored and the label stays at none.
  if (!members.isEmpty()) setSignFix(work_, kind_, index_, state == Qt::Checked ? members.first() : QString());
  showSignFix();
}

void MemberDialog::ClickAddiBtn() {
  if (memberList->count() == 0) return;
  // The current row counts here, which need not be selected; without one the first member is
  // taken.
  QListWidgetItem* it = memberList->currentItem() ? memberList->currentItem() : memberList->item(0);
  setSignFix(work_, kind_, index_, it->text());
  showSignFix();
}

void MemberDialog::YES() {
  const QStringList members = shownMembers();
  const QString name = nameField->text();
  if (kind_ == MemberKind::Higher) commitHigher(work_, index_, members, name);
  else commitMembers(work_, kind_, index_, members, name);
  // The window deletes itself on close, so the shell gets a model that does not belong to it.
  // close() only schedules the deletion, which is why shell_ and store_ can still be read
  // afterwards.
  Model_DataBase copy = work_;
  close();
  shell_.initUI(copy, store_);
}

void MemberDialog::NO() { close(); }
