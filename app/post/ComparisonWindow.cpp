/*
 * Lets the user pick models of one bootstrap chain and compares their fit measures through a
 * function of the engine library. The constructor works out the comparability texts once; moving
 * models between the lists calls evaluateOk, which enables OK or shows why not. run() then finds
 * the samples that converged in all chosen models, calls the library once per measure, and gathers
 * report lines and export entries in local lists. These reach db_ and cdb_ only after the last
 * measure has succeeded. Model numbers, counted from 1, tie the lists, the checks and the table
 * rows together.
 */
#include "ComparisonWindow.h"

#include "ActivityLog.h"
#include "AppShell.h"
#include "ComparisonLogic.h"
#include "Control_DataBase.h"
#include "ModelNames.h"
#include "Model_DataBase.h"
#include "PostText.h"
#include "ReportModel.h"
#include "ReportTemplates.h"
#include "Value.h"
#include "WindowHooks.h"

#include <velmora/api/comparison.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kFailed = "The internal function failed to run.";
const QString kUnequalSeries =
    "The chosen models have bootstrap series of different lengths and cannot be compared.";

// A stored bootstrap series (single or double precision array, or a list).
std::vector<double> seriesOf(const Value& v) {
  // Single precision is widened, since the comparison takes double values. A value of another kind
  // gives an empty series, which fitReplicates later refuses.
  if (v.kind() == Value::Kind::Float32Array) {
    const auto& d = v.asF32().data;
    return std::vector<double>(d.begin(), d.end());
  }
  if (v.kind() == Value::Kind::Float64Array) return v.asF64().data;
  if (v.isList()) return v.toNumbers();
  return {};
}

const QString kNoPairedSamples =
    "No bootstrap sample converged in every chosen model, so the models cannot be compared. Raise \"Maximum "
    "Number of Iterations\" in \"Estimation Options\" and run the models again.";

// The options a model's run was run with: its kept run model's, else (a file
// of before run models) the stored options of the model.
Value runOptions(const Control_DataBase& cdb, int key) {
  const Value run = cdb.control_run_model.value(key);
  return run.isMap() ? run.at(Value("Estimation_data")) : cdb.control_Estimation_data.value(key);
}

QString equalsLine() { return QString(48, '='); }

QPushButton* smallButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFixedSize(60, 30);
  return b;
}

}  // namespace

Model_comparison::Model_comparison(Model_DataBase& db, Control_DataBase& cdb, AppShell& core,
                                   const QString& engineFolder, QWidget* parent)
    : QWidget(parent), db_(db), cdb_(cdb), core_(core), engineFolder_(engineFolder) {
  setWindowTitle("Model Comparison");
  resize(620, 380);
  setMinimumHeight(300);
  setFont(QFont("Arial", 9));
  setStyleSheet("Model_comparison{background:#D9E2F3;}");
  setAttribute(Qt::WA_StyledBackground);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program
  ReportCode(db.control_err_path, "800");

  std::vector<ComparableModel> comparables;
  const std::vector<int> keys = cdb.ReturnAllKey();
  // The models are taken in key order, one entry each, even when they cannot be compared: place i
  // here is model number i + 1 in the lists and in comparisonBlockedReason.
  for (int key : keys) {
    ComparableModel m;
    // A run model is compared as it was run: its option then decided whether it kept its samples.
    m.comparisonOn = slotOf(runOptions(cdb, key), EstimationSlot::ModelComparison).toInt() != 0;
    // The chain is the second flag and counts only for a model whose run state is 1. Otherwise the
    // model has no chain and shows "can not use", or "Not allowed" if its option is off.
    const Value flags = cdb.control_post_ana_flag.value(key);
    if (cdb.control_run_state.value(key) == 1 && flags.isList() && flags.size() > 1)
      m.chain = flags[std::size_t(1)].toInt();
    comparables.push_back(m);
  }
  comparability_ = comparabilityTexts(comparables);

  auto labelled = [this](const QString& title, QListWidget* list) {
    auto* box = new QVBoxLayout;
    box->addWidget(new QLabel(title, this));
    box->addWidget(list);
    return box;
  };
  models_ = new QListWidget(this);
  models_->setSelectionMode(QAbstractItemView::MultiSelection);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int number = int(i) + 1;
    auto* item = new QListWidgetItem(modelLabelAt(db, cdb, int(i)), models_);
    // The label is for reading only; the number kept in the item identifies the model, and clone()
    // carries it into the compared list.
    item->setData(Qt::UserRole, number);
  }
  comparability_list_ = new QListWidget(this);
  comparability_list_->addItems(comparability_);
  compared_ = new QListWidget(this);
  compared_->setSelectionMode(QAbstractItemView::MultiSelection);

  auto* arrows = new QVBoxLayout;
  arrows->addStretch();
  auto* toRight = new QPushButton("→", this);
  auto* toLeft = new QPushButton("←", this);
  arrows->addWidget(toRight);
  arrows->addWidget(toLeft);
  arrows->addStretch();
  connect(toRight, &QPushButton::clicked, this, &Model_comparison::assign);
  connect(toLeft, &QPushButton::clicked, this, &Model_comparison::remove);

  auto* lists = new QHBoxLayout;
  lists->addLayout(labelled("Model name", models_));
  lists->addLayout(labelled("Model comparability", comparability_list_));
  lists->addLayout(arrows);
  lists->addLayout(labelled("Models to be compared", compared_));

  auto* fitRow = new QHBoxLayout;
  fitRow->addWidget(new QLabel("Fit measure : ", this));
  fit_ = new QComboBox(this);
  fit_->setFixedWidth(200);
  fit_->addItems({"All", "FIT", "FITs", "FITm"});
  fitRow->addWidget(fit_);
  fitRow->addStretch();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = smallButton("OK", this);
  auto* cancel = smallButton("Cancel", this);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  connect(ok_, &QPushButton::clicked, this, [this] { run(); });
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);

  auto wrapped = [this](const QString& text) {
    auto* l = new QLabel(text, this);
    l->setWordWrap(true);
    return l;
  };
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lists, 1);
  layout->addWidget(wrapped("a, b, ...: the bootstrap chain of the model. Models of one letter were run on the same "
                            "bootstrap samples and can be compared; models of different letters cannot."));
  layout->addWidget(wrapped("\"Not allowed\": both models need \"Model Comparison: Yes\" in the Estimation Options "
                            "before they are run. \"can not use\": the model has not been run yet."));
  reason_ = wrapped(QString());
  reason_->setObjectName("okReason");
  reason_->setStyleSheet("color: #C00000;");
  // Room for the longest reason, so that the window keeps its layout as the reason changes.
  reason_->setMinimumHeight(2 * reason_->fontMetrics().lineSpacing());
  layout->addWidget(reason_);
  layout->addLayout(fitRow);
  layout->addLayout(buttons);
  evaluateOk();
}

int Model_comparison::modelNumber(const QListWidgetItem* item) { return item ? item->data(Qt::UserRole).toInt() : 0; }

std::vector<int> Model_comparison::comparedNumbers() const {
  std::vector<int> numbers;
  for (int i = 0; i < compared_->count(); ++i) numbers.push_back(modelNumber(compared_->item(i)));
  return numbers;
}

QListWidgetItem* Model_comparison::itemOfModel(const QListWidget* list, int number) {
  for (int i = 0; i < list->count(); ++i)
    if (modelNumber(list->item(i)) == number) return list->item(i);
  return nullptr;
}

void Model_comparison::assign() {
  // A model already in the compared list is not added twice. New ones go to its end, and that
  // order later sets the columns of the replicates and the positions in the table.
  for (QListWidgetItem* item : models_->selectedItems())
    if (!itemOfModel(compared_, modelNumber(item))) compared_->addItem(item->clone());
  evaluateOk();
}

void Model_comparison::remove() {
  // Deleting an item takes it out of its list widget. selectedItems() returned a list of its own,
  // so the loop is not disturbed.
  for (QListWidgetItem* item : compared_->selectedItems()) delete item;
  evaluateOk();
}

// Has to follow each change of the compared list, since run() does not repeat this check and
// relies on OK being disabled for a choice that cannot be compared.
void Model_comparison::evaluateOk() {
  QStringList chosen;
  for (int number : comparedNumbers()) chosen << QString::number(number);
  const QString why = comparisonBlockedReason(chosen, comparability_);
  const bool on = why.isEmpty();
  reason_->setText(why);
  ok_->setEnabled(on);
  ok_->setStyleSheet(on ? "QPushButton{color:white;background:#4472C4;border:none;}"
                        : "QPushButton{color:white;background:grey;border:none;}");
}

bool Model_comparison::run() {
  // Each failure in run() ends here: the message is shown if the hook is set, false is returned,
  // and the window stays open with its choice.
  auto fail = [this](const QString& message = kFailed) {
    if (windowHooks().PrintError) windowHooks().PrintError(core_, {message});
    return false;
  };
  const std::vector<int> numbers = comparedNumbers();
  std::vector<int> keys;
  // ReturnKey is given a place counted from 0, so model 3 is asked for as 2. From here numbers,
  // keys, series and estimates run in the same order.
  for (int number : numbers) keys.push_back(cdb_.ReturnKey(number - 1));
  // The models share their draws: a sample counts where it converged in every one of them.
  std::vector<SampleConvergence> runs;
  for (int key : keys) {
    const int samples = std::max(slotOf(runOptions(cdb_, key), EstimationSlot::nbt).toInt(), 0);
    runs.push_back(sampleConvergence(cdb_.control_run_output0.value(key), samples));
  }
  const SampleConvergence paired = convergedInAll(runs);
  // Refused here only if there are samples and none is shared; with 0 samples the lengths of the
  // series decide.
  if (paired.samples() > 0 && paired.convergedCount() == 0) return fail(kNoPairedSamples);
  const QString samplesNote = samplesUsedNote(paired, " in every compared model");
  const QString date = postDate();
  Value exports = Value::list({Value("Date : " + date + "\n")});
  QStringList reports;

  for (const FitMeasure* f : fitMeasures(fit_->currentText())) {
    std::vector<std::vector<double>> series;
    std::vector<double> estimates;
    for (int key : keys) {
      series.push_back(seriesOf(slotOf(cdb_.control_run_output2.ref(key), f->series)));
      estimates.push_back(fitEstimate(cdb_.control_run_output1.value(key), *f));
    }
    // Series of different lengths do not come from one shared chain.
    const auto replicates = fitReplicates(pairedSeries(std::move(series), paired));
    if (!replicates) return fail(kUnequalSeries);
    // Rows first, then columns: 600 replicates of 3 models give {200, 3}. The length is the one
    // after pairing, so dropped samples are not counted.
    const std::int32_t size[2] = {std::int32_t(replicates->size() / keys.size()), std::int32_t(keys.size())};
    // Filled with zeros: a row that the function leaves unwritten has position 0 and is skipped by
    // comparisonRows.
    std::vector<double> table(std::size_t(comparison_table_count(std::int64_t(keys.size()))), 0.0);

    QLibrary lib(engineFolder_ + "/engine_comparison.so");
    // A library that does not load and a symbol that is not found both give null and the general
    // message. QLibrary does not unload when it goes out of scope, so a later measure finds the
    // library loaded.
    auto fn = lib.load() ? reinterpret_cast<test_dif_fn>(lib.resolve(TEST_DIF_SYMBOL)) : nullptr;
    if (!fn) return fail();
    fn(replicates->data(), size, table.data());

    // One paired sample still gives the differences: the rows then go without standard error and
    // bounds, and the note says why.
    const bool seGiven = givesStandardErrors(size[0]);
    TableRows shown;
    Value rows = Value::list();
    for (ComparisonRow r : comparisonRows(table, numbers, estimates)) {
      r.hasSe = seGiven;
      r.aName = modelOwnName(db_, cdb_, r.a - 1);
      r.bName = modelOwnName(db_, cdb_, r.b - 1);
      shown.push_back(shownCells(r));
      rows.append(Value::texts(exportCells(r)));
    }
    const QString title = "Model comparison : " + QString(f->name) + "\n";
    // Title, table and empty line as entries of their own: the report views
    // render an entry as markup only when it is one.
    reports << title;
    exports.append(Value(title));
    const QString note = seGiven ? samplesNote : tooFewSamplesNote(size[0]);
    if (!note.isEmpty()) {
      reports << note;
      exports.append(Value(note));
    }
    reports << table3({"Models"}, {"Difference", "SE"}, {"95%CI"}, shown) << QString();
    // The rows go in as one list entry, the form by which comparisonExportList tells rows from
    // text.
    exports.append(rows);
  }

  // All measures have succeeded by now. A failure in FITs after a good FIT returns before this
  // point and leaves no half comparison in the stores.
  cdb_.control_mdl_all_result << equalsLine() + "\n";
  cdb_.control_mdl_all_result << reports;
  // The comparison shows on the page of every model it compares, and on no other.
  const QStringList pageLines = QStringList{equalsLine() + "\n"} + reports;
  const int current = cdb_.ReturnKey(db_.control_state);
  for (int key : keys) {
    if (key == current) db_.model_result_post_add << pageLines;
    else cdb_.AddPostLines(key, pageLines);
  }
  for (QStringList* list : {&db_.result_model_comparison, &cdb_.control_result_model_comparison}) {
    *list << "Date : " + date + "\n";
    *list << reports;
    *list << equalsLine();
  }
  exports.append(Value(equalsLine()));
  // Added after the entries of earlier comparisons, so one export holds them all.
  for (std::size_t i = 0; i < exports.size(); ++i) cdb_.control_result_model_comparison_row.append(exports[i]);

  // initUI is handed both stores, so their changes have to be complete before it runs.
  db_.menu_state = 2;
  db_.control_all_state = 1;
  close();
  core_.initUI(db_, cdb_);
  return true;
}
