// The specification dialogs offscreen: membership, constraints, 2nd-order
// commit, path constraint and interaction terms.

#include "DialogFixture.h"
#include "MemberDialog.h"
#include "MemberRules.h"
#include "PathDialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {
// Gives the row texts in display order, so one comparison checks the content, order and length of
// a list together.
QStringList texts(const QListWidget* l) {
  QStringList out;
  for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
  return out;
}

// Selects rows by their text. setCurrentRow with Select adds the row to the selection and also
// moves the current row, so afterwards the current row is the last match in list order, whatever
// the order of names. A name without a row is ignored, and if nothing matches the current row
// stays where it was.
void selectOnly(QListWidget* l, const QStringList& names) {
  l->clearSelection();
  for (int i = 0; i < l->count(); ++i)
    if (names.contains(l->item(i)->text())) {
      l->setCurrentRow(i, QItemSelectionModel::Select);
    }
}

const Value& entries(const Model_DataBase& R, const char* name) { return R.Indicator_data.at(Value(name)); }
}  // namespace

class MemberDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  void assignAndRemoveKeepEntriesAndMembers();
  void equalityLabelsTrimmedAlikeShareANumber();
  void fixedValueOnlyInsideTheOpenInterval_data();
  void fixedValueOnlyInsideTheOpenInterval();
  void cancelLeavesTheRecord();
  void signFixingFollowsRemovalAndFindsTheComponentsOwnEntry();
  void signFixingReadsAsAChoice();
  void higherOrderOkAddsFreePathsAndOwners();
  void pathDialogFindsItsPathAfterADeletion();
  void pathLabelSharedWithMemberships();
  void interactionTermMembersAndName();
};

void MemberDialogsTest::assignAndRemoveKeepEntriesAndMembers() {
  FakeShell shell;
  Control_DataBase S;
  Model_DataBase R = smallModel();
  // Edits go to the dialog's working copy. They are read through workingCopy() while the dialog is
  // open and from shell.committed after YES; d is not used once YES or NO has run.
  auto* d = new Admin_Const(shell, R, S, 1, 1);

  // Nothing selected: the first indicator; then two picked out of order come in data order.
  d->Assign();
  selectOnly(d->indicatorList, {"y1", "x2"});
  d->Assign();
  d->Assign();  // an existing member again changes nothing
  QCOMPARE(texts(d->memberList), (QStringList{"x1", "x2", "y1"}));
  QCOMPARE(texts(d->constraintColumn), (QStringList{"Free", "Free", "Free"}));
  const Model_DataBase& W = d->workingCopy();
  // An entry holds the indicator name, then the component index in item 1, the constraint in item
  // 3 and the factor index in item 4, with -1 where no factor applies. The constraint 99.0 stands
  // for a free parameter.
  QCOMPARE(entries(W, "x2"), Value::list({Value::list({"x2", 1, 0, 99.0, -1})}));
  QCOMPARE(memberNames(W.Construct_data[1]), (QStringList{"x1", "x2", "y1"}));
  QVERIFY(d->removeButton->isEnabled());

  // The type is shared by every entry of an indicator.
  selectOnly(d->memberList, {"y1"});
  d->ShowStatus();
  d->typeRadios[2]->setChecked(true);
  d->OkClicked2();
  // Only y1 was selected, so the other two rows keep their type.
  QCOMPARE(texts(d->typeColumn), (QStringList{"Continuous", "Continuous", "Ordinal"}));

  selectOnly(d->memberList, {"x1", "y1"});
  d->Remove();
  QCOMPARE(texts(d->memberList), QStringList{"x2"});
  // Removal empties the entry list of x1 but leaves its key in Indicator_data, so the lookup still
  // works.
  QCOMPARE(entries(d->workingCopy(), "x1"), Value::list());
  // The current row and the selection are separate states in a Qt list. Both have to be cleared to
  // reach the case where Remove falls back to the first member.
  d->memberList->setCurrentRow(-1);
  d->memberList->clearSelection();
  d->Remove();  // no current member: the first one goes
  QCOMPARE(d->memberList->count(), 0);
  QVERIFY(!d->removeButton->isEnabled());
  QCOMPARE(d->workingCopy().Construct_data[1].size(), std::size_t(9));  // back to no member list

  d->indicatorList->clearSelection();
  d->indicatorList->setCurrentRow(-1);
  // The indicator list has neither a selection nor a current row here, so Assign falls back to the
  // first indicator, x1, and the commit below has one member to show.
  d->Assign();
  d->nameField->setText("");
  d->YES();
  QCOMPARE(shell.commits, 1);
  QCOMPARE(shell.committed.Construct_data[1][0].toText(), QString("C2"));  // empty name keeps the old one
  QCOMPARE(memberNames(shell.committed.Construct_data[1]), QStringList{"x1"});
  QCOMPARE(R.Construct_data[1].size(), std::size_t(9));  // the record handed in is untouched
}

// An equality constraint is stored as the position of its label in the label list, counted from 1.
// Typing " a " for x1 adds "a" as number 1, "a" for x2 finds the same label and gets 1 again, and
// "b" for x3 becomes number 2.
void MemberDialogsTest::equalityLabelsTrimmedAlikeShareANumber() {
  FakeShell shell;
  Control_DataBase S;
  Model_DataBase R = smallModel();
  auto* d = new Admin_Const(shell, R, S, 0, 0);
  selectOnly(d->indicatorList, {"x1", "x2", "x3"});
  d->Assign();

  const std::pair<const char*, const char*> typed[] = {{"x1", " a "}, {"x2", "a"}, {"x3", "b"}};
  for (const auto& [member, text] : typed) {
    selectOnly(d->memberList, {member});
    // ShowStatus loads the constraint of the selected members into the controls, so it has to run
    // before the radio button and the label are set; afterwards it would overwrite them.
    d->ShowStatus();
    d->equalRadio->setChecked(true);
    d->labelField->setText(text);
    QVERIFY(d->constraintOk->isEnabled());
    d->OkClicked();
  }
  const Model_DataBase& W = d->workingCopy();
  QCOMPARE(W.Basic_data[BasicSlot::Labels], Value::list({"a", "b"}));
  QCOMPARE(entries(W, "x1")[0][3].toDouble(), 1.0);
  QCOMPARE(entries(W, "x2")[0][3].toDouble(), 1.0);
  QCOMPARE(entries(W, "x3")[0][3].toDouble(), 2.0);
  QCOMPARE(texts(d->constraintColumn), (QStringList{"a", "a", "b"}));

  // Members with different constraints show "No Constraints" with blank fields; OK frees them all.
  selectOnly(d->memberList, {"x1", "x3"});
  d->ShowStatus();
  QVERIFY(d->freeRadio->isChecked());
  // The blank field holds a single space, not an empty string.
  QCOMPARE(d->labelField->text(), QString(" "));
  QVERIFY(d->constraintOk->isEnabled());
  d->OkClicked();
  // x2 was not selected, so it keeps "a" although x1, which shared the label, is freed.
  QCOMPARE(texts(d->constraintColumn), (QStringList{"Free", "a", "Free"}));
  d->NO();
}

// An accepted value lies strictly between -1 and 1 and is not 0. Blanks around the number are
// allowed, and exponent notation is read as a number.
void MemberDialogsTest::fixedValueOnlyInsideTheOpenInterval_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("0.3") << "0.3" << true;
  QTest::newRow("-0.99") << " -0.99 " << true;
  QTest::newRow("1e-3") << "1e-3" << true;
  QTest::newRow("0") << "0" << false;
  QTest::newRow("1") << "1" << false;
  QTest::newRow("-1") << "-1" << false;
  QTest::newRow("1.5") << "1.5" << false;
  QTest::newRow("empty") << "" << false;
  QTest::newRow("blank") << " " << false;
  QTest::newRow("text") << "abc" << false;
}

void MemberDialogsTest::fixedValueOnlyInsideTheOpenInterval() {
  QFETCH(QString, text);
  QFETCH(bool, accepted);
  FakeShell shell;
  Control_DataBase S;
  Model_DataBase R = smallModel();
  auto* d = new Admin_Const(shell, R, S, 0, 0);
  // With nothing selected, Assign takes the first indicator, which is x1.
  d->Assign();
  selectOnly(d->memberList, {"x1"});
  d->ShowStatus();
  d->userRadio->setChecked(true);
  d->valueField->setText(text);
  QCOMPARE(d->constraintOk->isEnabled(), accepted);
  // OkClicked is called even when the button is disabled, so the handler itself has to refuse the
  // text. A refused value leaves the free mark 99.0 in the entry.
  d->OkClicked();
  const double stored = entries(d->workingCopy(), "x1")[0][3].toDouble();
  QCOMPARE(stored, accepted ? text.trimmed().toDouble() : 99.0);
  // The column shows the number as formatted, not as typed: 1e-3 appears as 0.001. The replacement
  // leaves the other accepted texts alone.
  if (accepted) QCOMPARE(d->constraintColumn->item(0)->text(), "User " + text.trimmed().replace("1e-3", "0.001"));
  d->NO();

  // The path dialog applies the same rule to its OK.
  R.Path_data = Value::list({Value::list({0, 1, 99.0, 0})});
  auto* p = new Admin_Path(R, S, shell, 0);
  // click() emits clicked as a user's press does, while setChecked would emit only toggled.
  p->userRadio->click();
  QVERIFY(!p->okButton->isEnabled());
  p->valueField->setText(text);
  QCOMPARE(p->okButton->isEnabled(), accepted);
  p->NBTN();
}

void MemberDialogsTest::cancelLeavesTheRecord() {
  FakeShell shell;
  Control_DataBase S;
  Model_DataBase R = smallModel();
  // Taken before the dialog is built, so a change made to R by the constructor would fail the
  // final comparison too.
  const Model_DataBase before = R;
  auto* d = new Admin_Factor(shell, R, S, 0);
  d->Assign();
  selectOnly(d->memberList, {"x1"});
  d->ShowStatus();
  d->equalRadio->setChecked(true);
  d->labelField->setText("q");
  d->OkClicked();
  d->signBox->setChecked(true);
  // Shows that the edits did reach the working copy; without this the unchanged R at the end would
  // prove nothing.
  QCOMPARE(d->workingCopy().Basic_data[BasicSlot::Labels], Value::list({"q"}));
  // In a factor membership item 1 is -1 and item 4 holds the factor index 0, the reverse of a
  // component membership. The 1.0 is the number of the label "q".
  QCOMPARE(entries(d->workingCopy(), "x1")[0], Value::list({"x1", -1, 0, 1.0, 0}));
  d->NO();
  QVERIFY(R == before);
  QCOMPARE(shell.commits, 0);
}

void MemberDialogsTest::signFixingFollowsRemovalAndFindsTheComponentsOwnEntry() {
  FakeShell shell;
  Control_DataBase S;
  Model_DataBase R = smallModel();
  // C2 was created after F1, yet its sign-fixing entry is the second: components come first.
  auto* d = new Admin_Const(shell, R, S, 1, 0);
  QVERIFY(!d->selectButton->isEnabled());
  selectOnly(d->indicatorList, {"x1", "x2"});
  d->Assign();
  d->signBox->setChecked(true);
  QCOMPARE(d->signLabel->text(), QString("sign-fixing indicator : x1"));
  // One item per construct, with -1 for no sign-fixing indicator. C2 owns the middle one, and
  // ticking the box fills in its first member.
  QCOMPARE(d->workingCopy().Additional_Construct_data, Value::list({-1, "x1", -1}));
  // The button takes the current member, here x2 in row 1.
  d->memberList->setCurrentRow(1);
  d->ClickAddiBtn();
  QCOMPARE(d->workingCopy().Additional_Construct_data[1].toText(), QString("x2"));
  selectOnly(d->memberList, {"x2"});
  d->Remove();  // the chosen indicator goes: the first remaining one takes its place
  QCOMPARE(d->signLabel->text(), QString("sign-fixing indicator : x1"));
  QCOMPARE(d->workingCopy().Additional_Construct_data[1].toText(), QString("x1"));
  // This removes the last member. With no candidate left, the item returns to -1 and the box is
  // unticked.
  d->Remove();
  QCOMPARE(d->workingCopy().Additional_Construct_data[1], Value(-1));
  QVERIFY(!d->signBox->isChecked());
  QCOMPARE(d->signLabel->text(), QString("sign-fixing indicator : none"));
  d->NO();
}

// "none" is one of the choices, not a disabled control: the label keeps the
// text colour, and a click on it switches the box as a click on its text would.
void MemberDialogsTest::signFixingReadsAsAChoice() {
  FakeShell shell;
  Control_DataBase S;
  Model_DataBase R = smallModel();
  auto* d = new Admin_Const(shell, R, S, 1, 0);
  selectOnly(d->indicatorList, {"x1", "x2"});
  d->Assign();
  d->show();
  // The label is clicked with real mouse events, so the window has to be shown and laid out first.
  QVERIFY(QTest::qWaitForWindowExposed(d));
  // ensurePolished applies the style before the palette is read, and foregroundRole names the
  // palette role the label paints with. Together they give the colour in use, not a default.
  auto textColour = [d] {
    d->signLabel->ensurePolished();
    return d->signLabel->palette().color(d->signLabel->foregroundRole());
  };
  QCOMPARE(d->signLabel->text(), QString("sign-fixing indicator : none"));
  const QColor none = textColour();
  QCOMPARE(none, d->palette().color(QPalette::WindowText));
  QTest::mouseClick(d->signLabel, Qt::LeftButton);
  QVERIFY(d->signBox->isChecked());
  QCOMPARE(d->signLabel->text(), QString("sign-fixing indicator : x1"));
  // The colour is the same with an indicator chosen as with "none", so the state shows in the text
  // alone.
  QCOMPARE(textColour(), none);
  QTest::mouseClick(d->signLabel, Qt::LeftButton);
  QVERIFY(!d->signBox->isChecked());
  QCOMPARE(d->workingCopy().Additional_Construct_data[1], Value(-1));
  d->NO();
}

void MemberDialogsTest::higherOrderOkAddsFreePathsAndOwners() {
  FakeShell shell;
  Control_DataBase S;
  Model_DataBase R = smallModel();
  // A path holds its source index, target index, value and a last item that is 21 for both paths
  // in this test.
  R.Path_data = Value::list({Value::list({0, 1, 0.5, 21})});  // H1 -> C2 exists already
  auto* d = new Admin_Higher_Const(shell, R, S, 0);
  QCOMPARE(texts(d->indicatorList), (QStringList{"C1", "C2"}));
  QVERIFY(!d->constraintGroup->isEnabled());
  // C2 is named before C1, yet the members are expected in data order.
  selectOnly(d->indicatorList, {"C2", "C1"});
  d->Assign();
  QCOMPARE(texts(d->memberList), (QStringList{"C1", "C2"}));
  QCOMPARE(texts(d->constraintColumn), (QStringList{"Free", "Free"}));
  d->canonicalBox->setChecked(true);
  d->nameField->setText("Higher");
  d->YES();
  const Model_DataBase& C = shell.committed;
  QCOMPARE(C.Higher_Construct_data[0][0].toText(), QString("Higher"));
  // Item 3 of the higher-order record is 0 when the canonical box is ticked.
  QCOMPARE(C.Higher_Construct_data[0][3].toInt(), 0);
  // Item 7 of a component holds the index of the higher-order construct that owns it, here 0 for
  // both members.
  QCOMPARE(C.Construct_data[0][7].toInt(), 0);
  QCOMPARE(C.Construct_data[1][7].toInt(), 0);
  // The existing path to C2 keeps its value 0.5 and is not added twice. C1 had no path from H1, so
  // a free one, {0, 0, 99.0, 21}, is appended.
  QCOMPARE(C.Path_data, Value::list({Value::list({0, 1, 0.5, 21}), Value::list({0, 0, 99.0, 21})}));
}

void MemberDialogsTest::pathDialogFindsItsPathAfterADeletion() {
  FakeShell shell;
  Control_DataBase S;
  Model_DataBase R = smallModel();
  R.Path_data = Value::list({Value::list({0, 1, 99.0, 0}), Value::list({1, 0, -0.5, 0})});
  R.Basic_data[BasicSlot::Labels] = Value::list({"a"});
  // The dialog is opened on index 1, the path from C2 to C1 with the fixed value -0.5.
  auto* p = new Admin_Path(R, S, shell, 1);
  QCOMPARE(p->title->text(), QString("C2  →  C1"));
  QVERIFY(p->userRadio->isChecked());
  QCOMPARE(p->valueField->text(), QString("-0.5"));
  // The path now sits at index 0. An index kept from the opening would point past the end of the
  // list, so OK has to find the path anew.
  R.Path_data.removeAt(0);  // deleted in the diagram while the dialog is open
  p->equalRadio->click();
  p->labelField->setText("b ");  // blanks are part of a path label
  p->OBTN();
  // The value 2.0 is the number of the new label, second after "a". Unlike the membership dialogs,
  // this one writes into the R it was given.
  QCOMPARE(R.Path_data, Value::list({Value::list({1, 0, 2.0, 0})}));
  QCOMPARE(R.Basic_data[BasicSlot::Labels], Value::list({"a", "b "}));
  QCOMPARE(shell.commits, 1);
}

void MemberDialogsTest::pathLabelSharedWithMemberships() {
  FakeShell shell;
  Control_DataBase S;
  Model_DataBase R = smallModel();
  R.Path_data = Value::list({Value::list({0, 1, 99.0, 0})});
  // Memberships and paths number their labels from this one list. "a" is already second, so the
  // path gets 2.0 and no label is added.
  R.Basic_data[BasicSlot::Labels] = Value::list({"zz", "a"});
  auto* p = new Admin_Path(R, S, shell, 0);
  p->equalRadio->click();
  p->labelField->setText("a");
  p->OBTN();
  QCOMPARE(R.Path_data[0][2].toDouble(), 2.0);
  QCOMPARE(R.Basic_data[BasicSlot::Labels].size(), std::size_t(2));
}

void MemberDialogsTest::interactionTermMembersAndName() {
  FakeShell shell;
  Control_DataBase S;
  Model_DataBase R = smallModel();
  R.Construct_data[1][0] = "Component2";
  // Item 0 is the term's name and item 9 the list of its component indexes, empty at the start.
  R.Interaction_data = Value::list({Value::list({"x", 0, 0, 1, 0, 1, 0, -1, 5, Value::list()})});
  auto* d = new Admin_Interaction(R, S, 0, shell);
  QVERIFY(!d->removeButton->isEnabled());
  d->Assign();  // no current row: the first component
  d->Assign();  // already a member: nothing
  d->componentList->setCurrentRow(1);
  d->Assign();
  // A term takes two components, so Assign is disabled once both slots are filled.
  QVERIFY(!d->assignButton->isEnabled());
  // The slot shortens the ten letters of Component2 to seven and two dots; the name field below
  // shows it in full.
  QCOMPARE(d->memberSlots[1]->item(0)->text(), QString("Compone.."));
  QCOMPARE(d->membersLabel->text(), QString("C1 x Component2"));
  QVERIFY(d->membersLabel->isReadOnly());  // the name follows the members, never typing
  QCOMPARE(d->workingCopy().Interaction_data[0][0].toText(), QString("C1 x Component2"));
  d->Remove();  // no slot chosen: the first leaves and the second moves up
  QCOMPARE(d->workingCopy().Interaction_data[0][9], Value::list({1}));
  // With one member left the stored name keeps its separator, while the field shows the bare
  // component name.
  QCOMPARE(d->workingCopy().Interaction_data[0][0].toText(), QString("Component2 x "));
  QCOMPARE(d->membersLabel->text(), QString("Component2"));
  d->YES();
  QCOMPARE(shell.committed.Interaction_data[0][9], Value::list({1}));
  QCOMPARE(R.Interaction_data[0][9], Value::list());
}

// QTEST_MAIN supplies main() with the application object that widgets need. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(MemberDialogsTest)
#include "test_member_dialogs.moc"
