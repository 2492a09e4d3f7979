/*
 * Window for editing the estimation options of all models in one place. The constructor takes a
 * working copy of the options, and fill() shows the entry of the model whose key is shown_. The
 * change handlers write admissible input into that entry, and the store and record get the options
 * only through Apply or Apply all. The text and name checks each keep a flag, and updateButtons()
 * turns the two into the state of both buttons and the reason beside them. Auto-save stands apart
 * and goes straight to the store.
 */
#include "Preference.h"

#include "ActivityLog.h"
#include "DialogStyle.h"
#include "Helpers.h"
#include "NameRules.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <cmath>

namespace {
QLabel* label(const QString& text, QWidget* parent, int x, int y, int w, bool bold = false) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(x, y, w, 20);
  l->setFont(dialogFont(9, bold));
  return l;
}

QLineEdit* field(QWidget* parent, int x, int y, int w) {
  auto* f = new QLineEdit(parent);
  f->setGeometry(x, y, w, 20);
  f->setStyleSheet("background-color: white;");
  return f;
}

// A file may hold a count the window would not take (1e300, NaN): it is shown
// as it stands, to be corrected.
QString wholeText(const Value& v) {
  const double whole = std::trunc(v.toDouble());
  // The test is negated so that NaN, for which every comparison is false, also takes this branch.
  // The bound keeps the cast below within the 64-bit range: 250.7 gives "250", while 1e300 gives
  // "1e+300".
  if (!(std::fabs(whole) < 9e18)) return QString::number(whole, 'g', 17);
  return QString::number(std::int64_t(whole));
}
}  // namespace

// The controls are built and filled first and connected last, so setting them up does not count as
// an edit. shown_ holds a store key, not a position; the two are converted by ReturnKey and
// ReturnIdx.
Preference::Preference(Model_DataBase& record, Control_DataBase& store)
    : QWidget(nullptr), record_(record), store_(store), working_(workingOptions(store)),
      shown_(store.ReturnKey(record.control_state)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  styleOptionDialog(this);
  setWindowTitle("Estimation Options");
  setFixedSize(420, 380);
  // Held in a public member so that a caller can put another way of asking in its place. No is the
  // default button, so pressing Enter at once keeps the typed options.
  askReplaceTyped = [](QWidget* parent, const QString& question) {
    return QMessageBox::question(parent, "Apply all", question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };

  label("Model : ", this, 10, 10, 45, true);
  modelBox = new QComboBox(this);
  modelBox->setGeometry(55, 10, 115, 20);
  // Shown from 1, while the row position handed to PressCombo counts from 0.
  for (std::size_t i = 0; i < store_.control_name.size(); ++i) modelBox->addItem(QString::number(i + 1));
  label("Model name:", this, 210, 10, 80, true);
  nameField = field(this, 290, 10, 120);
  nameField->setFont(dialogFont(9, true));

  label("Maximum Number of Iterations : ", this, 10, 60, 250);
  iterationsField = field(this, 260, 60, 150);
  label("Number of Bootstrap Samples : ", this, 10, 90, 250);
  bootstrapField = field(this, 260, 90, 150);
  label("Tolerance Level : ", this, 10, 120, 250);
  toleranceField = field(this, 260, 120, 150);
  label("Missing Value Imputation Options : ", this, 10, 150, 250);
  missingBox = new QComboBox(this);
  missingBox->setGeometry(260, 150, 150, 20);
  label("Initial Values for Weights : ", this, 10, 180, 250);
  weightsBox = new QComboBox(this);
  weightsBox->setGeometry(260, 180, 150, 20);
  weightsBox->addItems({"Equal Weight Value", "Random Weight Value"});
  for (QComboBox* b : {missingBox, weightsBox}) b->setStyleSheet("background-color: white;");
  label("Model Comparison : ", this, 10, 210, 250);
  // The four radio buttons share one parent, where Qt would let only one of them be on; a group
  // for each pair keeps the two questions independent.
  auto* comparison = new QButtonGroup(this);
  comparisonYes = new QRadioButton("Yes", this);
  comparisonYes->setGeometry(260, 210, 60, 20);
  comparisonNo = new QRadioButton("No", this);
  comparisonNo->setGeometry(370, 210, 60, 20);
  comparison->addButton(comparisonYes);
  comparison->addButton(comparisonNo);
  label("Missing Observation Value : ", this, 10, 260, 250);
  missingCodeField = field(this, 260, 260, 150);
  label("Autosave : ", this, 10, 290, 200);
  auto* autosave = new QButtonGroup(this);
  autosaveYes = new QRadioButton("Yes", this);
  autosaveYes->setGeometry(260, 290, 60, 20);
  autosaveNo = new QRadioButton("No", this);
  autosaveNo->setGeometry(370, 290, 60, 20);
  autosave->addButton(autosaveYes);
  autosave->addButton(autosaveNo);
  (store_.autoSaveFlag() == 1 ? autosaveYes : autosaveNo)->setChecked(true);

  defaultButton = button("Default", this, 140, 340, 60, 30);
  applyButton = button("Apply", this, 210, 340, 60, 30);
  applyAllButton = button("Apply all", this, 280, 340, 60, 30);
  cancelButton = button("Cancel", this, 350, 340, 60, 30);
  reasonLabel = new QLabel(this);
  reasonLabel->setGeometry(10, 330, 125, 48);
  reasonLabel->setWordWrap(true);
  reasonLabel->setFont(dialogFont(8));
  reasonLabel->setStyleSheet("color: #C00000;");

  {
    const QSignalBlocker block(modelBox);
    // A negative position, for a model that is not found, falls back to the first row.
    modelBox->setCurrentIndex(std::max(0, store_.ReturnIdx(shown_)));
  }
  fill();

  // activated() reports choices of the user only, unlike currentIndexChanged(), which also follows
  // changes made by code.
  connect(modelBox, qOverload<int>(&QComboBox::activated), this, &Preference::PressCombo);
  connect(nameField, &QLineEdit::textChanged, this, &Preference::SubNameChanged);
  connect(missingBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &Preference::PressCombo2);
  connect(weightsBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &Preference::PressCombo2);
  for (QLineEdit* f : {iterationsField, bootstrapField, toleranceField, missingCodeField})
    connect(f, &QLineEdit::textChanged, this, [this, f] { ChangeText(f); });
  // One change toggles both buttons and so calls the handler twice. It reads the state of the Yes
  // button instead of the signal's argument, so both calls store the same value.
  for (QRadioButton* r : {comparisonYes, comparisonNo})
    connect(r, &QRadioButton::toggled, this, &Preference::ClickRadioBtn);
  for (QRadioButton* r : {autosaveYes, autosaveNo})
    connect(r, &QRadioButton::toggled, this, &Preference::ClickRadioBtn2);
  connect(defaultButton, &QPushButton::clicked, this, &Preference::Default);
  connect(applyButton, &QPushButton::clicked, this, &Preference::OBTN);
  connect(applyAllButton, &QPushButton::clicked, this, &Preference::ApplyAll);
  connect(cancelButton, &QPushButton::clicked, this, &Preference::NBTN);

  ReportCode(record_.control_err_path, "700");
}

void Preference::fill() {
  const Value o = working_.value(shown_, Model_DataBase::defaultEstimationData());
  // The blockers last until the function returns. Without them, refilling missingBox would make
  // its first item current and PressCombo2 would store that index over the model's own choice, and
  // each setText would run ChangeText while other fields still show the previous model.
  const QSignalBlocker b1(nameField), b2(iterationsField), b3(bootstrapField), b4(toleranceField),
      b5(missingBox), b6(weightsBox), b7(comparisonYes), b8(comparisonNo), b9(missingCodeField);
  nameField->setText(o[EstimationSlot::ModelName].toText());
  iterationsField->setText(wholeText(o[EstimationSlot::itmax]));
  bootstrapField->setText(wholeText(o[EstimationSlot::nbt]));
  toleranceField->setText(TrNum(o[EstimationSlot::ceps].toDouble()));
  missingCodeField->setText(wholeText(o[EstimationSlot::missing_value]));
  missingBox->clear();
  // The choices depend on the model's AnalysisType, so the list is rebuilt before the stored index
  // is selected in it.
  missingBox->addItems(missingDataItems(analysisTypeOf(record_, store_, shown_)));
  missingBox->setCurrentIndex(o[EstimationSlot::moption].toInt());
  weightsBox->setCurrentIndex(o[EstimationSlot::ini_flag].toInt());
  (o[EstimationSlot::ModelComparison].toInt() == 1 ? comparisonYes : comparisonNo)->setChecked(true);
  // The flags describe edits made since the last fill, so they start clean for the model now
  // shown.
  textOk_ = nameOk_ = true;
  textProblem_.clear();
  updateButtons();
}

void Preference::updateButtons() {
  // Both checks must pass. When both fail, the text problem is shown first, and the name problem
  // appears once the text is right.
  applyButton->setEnabled(textOk_ && nameOk_);
  applyAllButton->setEnabled(textOk_ && nameOk_);
  // A greyed Apply always says what to change.
  const QString reason = !textOk_ ? textProblem_
                         : !nameOk_ ? QString("Model name: no \"/\", \"\\\" or control characters.")
                                    : QString();
  reasonLabel->setText(reason);
  for (QPushButton* b : {applyButton, applyAllButton}) b->setToolTip(reason);
}

// Edits of the model left behind are already in working_, so nothing is saved here. Text that was
// refused never got there and is replaced by the last admissible value when that model is shown
// again. A position without a working entry leaves the view as it is.
void Preference::PressCombo(int position) {
  const int key = store_.ReturnKey(position);
  if (key < 0 || !working_.contains(key)) return;
  shown_ = key;
  fill();
}

void Preference::SubNameChanged() {
  if (!working_.contains(shown_)) return;
  const QString name = nameField->text().trimmed();
  nameOk_ = isSafeModelName(name);
  // A refused name leaves the last good one in the working options; the trimmed text is what gets
  // stored.
  if (nameOk_) options()[EstimationSlot::ModelName] = name;
  updateButtons();
}

// Serves both boxes and stores both indices whichever one changed. An index of -1 means that
// nothing is selected and is not stored.
void Preference::PressCombo2() {
  if (!working_.contains(shown_)) return;
  if (missingBox->currentIndex() >= 0) options()[EstimationSlot::moption] = missingBox->currentIndex();
  if (weightsBox->currentIndex() >= 0) options()[EstimationSlot::ini_flag] = weightsBox->currentIndex();
}

void Preference::ChangeText(QLineEdit* changed) {
  if (!working_.contains(shown_)) return;
  // The changed text is judged together with the iteration and bootstrap fields; the tolerance
  // rule is added only when the tolerance field is the one that changed.
  textOk_ = estimationFieldsAdmissible(changed->text(), iterationsField->text(), bootstrapField->text()) &&
            (changed != toleranceField || toleranceAdmissible(changed->text()));
  textProblem_ = estimationFieldsProblem(changed->text(), iterationsField->text(), bootstrapField->text(),
                                         changed == toleranceField);
  if (textOk_) {
    // The field's address decides the slot. The two counts are stored as int, so "500" is read as
    // 500.0 and kept as 500, while the tolerance and the missing code stay floating-point.
    const double v = changed->text().trimmed().toDouble();
    if (changed == iterationsField) options()[EstimationSlot::itmax] = int(v);
    else if (changed == bootstrapField) options()[EstimationSlot::nbt] = int(v);
    else if (changed == toleranceField) options()[EstimationSlot::ceps] = v;
    else options()[EstimationSlot::missing_value] = v;
  }
  updateButtons();
}

void Preference::ClickRadioBtn() {
  if (working_.contains(shown_))
    options()[EstimationSlot::ModelComparison] = comparisonYes->isChecked() ? 1 : 0;
}

// Written to the store at once, so Cancel does not take it back.
void Preference::ClickRadioBtn2() { store_.control_flag_add["auto_save_flag"] = autosaveYes->isChecked() ? 1 : 0; }

void Preference::Default() {
  if (!working_.contains(shown_)) return;
  // A new model's options; the missing code as its field gives it, a
  // floating-point number.
  const Value defaults = Model_DataBase::defaultEstimationData();
  // A reference into the working options, so the assignments below are the edit itself.
  // ModelComparison is not among the slots and keeps its value, and the store is unchanged until
  // Apply.
  Value& o = options();
  for (int slot : {EstimationSlot::ModelName, EstimationSlot::itmax, EstimationSlot::nbt, EstimationSlot::ceps,
                   EstimationSlot::moption, EstimationSlot::ini_flag})
    o[slot] = defaults[slot];
  o[EstimationSlot::missing_value] = defaults[EstimationSlot::missing_value].toDouble();
  // Shows the new values and also clears any complaint about text typed before.
  fill();
}

void Preference::OBTN() {
  // Takes the edits of all models made in this window, not only those of the one shown.
  applyOptions(record_, store_, working_, shown_);
  close();
}

void Preference::ApplyAll() {
  // Compares with what Apply all would give, before anything is written, so the user can still
  // decline. An empty question, or no function to ask with, goes straight ahead.
  const std::vector<int> replaced =
      typedOptionsReplaced(store_, working_, optionsForAll(record_, store_, working_, shown_), shown_);
  if (const QString question = replaceTypedOptionsQuestion(replaced, store_.ReturnIdx(shown_));
      !question.isEmpty() && askReplaceTyped && !askReplaceTyped(this, question))
    return;  // the window stays as it was, every typed value in it
  applyOptionsToAll(record_, store_, working_, shown_);
  close();
}

void Preference::NBTN() { close(); }

void Preference::paintEvent(QPaintEvent* e) {
  QWidget::paintEvent(e);
  QPainter p(this);
  p.setPen(QPen(QColor(68, 114, 196), 2));
  // The lines fall in the gaps between the groups of controls, so these have to move together with
  // the positions set in the constructor.
  for (int y : {45, 245, 325}) p.drawLine(10, y, 410, y);
}
