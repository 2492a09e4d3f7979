// The estimation options and regularization dialogs offscreen.

#include "DialogFixture.h"
#include "Preference.h"
#include "RegularizationDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {
// A project of three models: key 0 (type 0, current), key 1 (type 2), key 2 (type 5).
struct Project {
  Model_DataBase R = smallModel();
  Control_DataBase S;
  QTemporaryDir dir;

  // Uses R as a carrier: for each key it takes that model's type and options and is then stored in
  // S. The names M0, M1 and M2 differ so that options stored under the wrong key show up.
  Project() {
    R.control_err_path = dir.path() + "/report.txt";
    const int types[] = {0, 2, 5};
    for (int key = 0; key < 3; ++key) {
      R.model_analysis_flag = types[key];
      Value options = Model_DataBase::defaultEstimationData();
      // Item 6 of the options is the model name.
      options[6] = QString("M%1").arg(key);
      R.Estimation_data = options;
      S.AddMdlDB(R, key);
      S.control_name.insert(key, QString("m%1").arg(key));
      S.control_analysis_flag.insert(key, types[key]);
    }
    // The loop leaves R with the type and options of key 2. These lines make key 0 the current
    // model again, so that R and S agree.
    R.model_analysis_flag = 0;
    R.control_state = 0;
    R.Estimation_data = S.control_Estimation_data.at(0);
  }
};
// Ends the program when the calls it guards have not returned by its
// deadline: a freeze then fails the test with its name instead of hanging it.
class Deadline {
 public:
  // A second thread waits on the condition variable until the destructor sets done_ or the limit
  // passes. The guarded calls run on the thread that owns the object, so the scope of the object
  // is the time being measured.
  Deadline(std::chrono::seconds limit, std::string what)
      : what_(std::move(what)), thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          // wait_for with a condition checks done_ before it sleeps and after each wake-up, so a
          // very quick scope or a spurious wake-up is handled. It returns false only if done_ is
          // still unset at the limit.
          if (!met_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "Still not returned after %lld s: %s\n", (long long)limit.count(), what_.c_str());
            // _Exit ends the process without running destructors or exit handlers, which could
            // themselves wait for the frozen thread.
            std::_Exit(1);
          }
        }) {}
  ~Deadline() {
    {
      // done_ is set under the mutex, so the change cannot fall between the waiting thread's check
      // and its sleep, where the notification would be lost. The inner scope releases the mutex
      // before the thread is woken.
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    met_.notify_all();
    // A std::thread destroyed while joinable ends the program, so the join is required. It also
    // keeps the members alive until the thread has finished with them.
    thread_.join();
  }

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable met_;
  bool done_ = false;
  // Declared last on purpose: members are built in declaration order, and the thread uses the
  // mutex, the condition variable and done_ as soon as it starts.
  std::thread thread_;
};

// A model of 40 rows, so that only the grids can stop a cross-validation.
Model_DataBase fortyRows() {
  Model_DataBase R = smallModel();
  Rows rows;
  for (int r = 0; r < 40; ++r) rows.push_back({double(r), double(r % 3), 1, 1});
  R.model_file_lower_data_all = *DataMatrix::fromRows(rows);
  // The row count is stored apart from the table, so it has to be set along with it.
  R.Basic_data[BasicSlot::Rows] = 40;
  return R;
}
}  // namespace

class OptionDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  void bootstrapCounts_data();
  void bootstrapCounts();
  void tolerances_data();
  void tolerances();
  void fieldsAndActivityCodeAtOpening();
  void applyStoresEveryShownModelAndSharesTheMissingCode();
  void applyAllCopiesTheShownModelWithTypeResets();
  void applyAllAsksBeforeItReplacesTypedOptions();
  void switchingModelsDoesNotTruncateStoredValues();
  void badModelNameIsRefused();
  void cancelKeepsOnlyAutosave();
  void withoutModelsNothingIsStored();
  void regularizationWritesOnOk();
  void regularizationRefusesBadGrids_data();
  void regularizationRefusesBadGrids();
  void regularizationSaysWhy_data();
  void regularizationSaysWhy();
  void typingAHugeGridNeverFreezes();
};

// A count is 0 or a whole number from 10 to 65535, written in digits. Blanks around it are
// allowed, but a sign, an exponent or a decimal point is refused even where the value would be
// whole, as in 12.0.
void OptionDialogsTest::bootstrapCounts_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("0") << "0" << true;
  QTest::newRow("10") << "10" << true;
  QTest::newRow("blanks") << " 250 " << true;
  QTest::newRow("65535") << "65535" << true;
  for (int n = 1; n <= 9; ++n) QTest::addRow("%d", n) << QString::number(n) << false;
  QTest::newRow("12.5") << "12.5" << false;
  QTest::newRow("12.0") << "12.0" << false;
  QTest::newRow("sign") << "+20" << false;
  QTest::newRow("exponent") << "1e2" << false;
  QTest::newRow("65536") << "65536" << false;
}

void OptionDialogsTest::bootstrapCounts() {
  QFETCH(QString, text);
  QFETCH(bool, accepted);
  Project p;
  auto* d = new Preference(p.R, p.S);
  d->bootstrapField->setText(text);
  QCOMPARE(d->applyButton->isEnabled(), accepted);
  QCOMPARE(d->applyAllButton->isEnabled(), accepted);
  // The working options keep the last admissible value: the trimmed number if accepted, otherwise
  // the default 100.
  QCOMPARE(d->working().at(0)[1].toInt(), accepted ? text.trimmed().toInt() : 100);
  // A greyed Apply says what to change beside it.
  QCOMPARE(d->reasonLabel->text(),
           accepted ? QString() : QString("Bootstrap samples: 0, or a whole number from 10 to 65535."));
  d->NBTN();
}

void OptionDialogsTest::tolerances_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("reason");  // empty: accepted
  const QString positive = "Tolerance: a positive number.";
  const QString rounding =
      "Tolerance: at least 1e-15; the criterion is computed to about 16 digits and shows no smaller change.";
  const QString whole =
      "Tolerance: above 100 the decimals are the tolerance per variable, and a whole number has none.";
  QTest::newRow("default") << ".0001" << QString();
  QTest::newRow("the smallest") << "1e-15" << QString();
  QTest::newRow("100") << "100" << QString();
  // Above 100 the part after the point is the tolerance per variable, so 100.0001 means 0.0001.
  QTest::newRow("per variable") << "100.0001" << QString();
  QTest::newRow("just below") << "9.9e-16" << rounding;
  QTest::newRow("1e-300") << "1e-300" << rounding;
  // The smallest positive double. It is above zero, so the reason given is the lower limit of
  // 1e-15, not the demand for a positive number.
  QTest::newRow("subnormal") << "5e-324" << rounding;
  QTest::newRow("0") << "0" << positive;
  QTest::newRow("negative") << "-0.001" << positive;
  QTest::newRow("101") << "101" << whole;
  // Doubles of this size have no fractional part, so this counts as a whole number just as 101
  // does.
  QTest::newRow("1e300") << "1e300" << whole;
}

// A tolerance no fit can meet in double precision is refused as typed,
// with its reason beside the greyed buttons; the last admissible one stays.
void OptionDialogsTest::tolerances() {
  QFETCH(QString, text);
  QFETCH(QString, reason);
  Project p;
  auto* d = new Preference(p.R, p.S);
  d->toleranceField->setText(text);
  const bool accepted = reason.isEmpty();
  QCOMPARE(d->applyButton->isEnabled(), accepted);
  QCOMPARE(d->applyAllButton->isEnabled(), accepted);
  QCOMPARE(d->reasonLabel->text(), reason);
  QCOMPARE(d->working().at(0)[2].toDouble(), accepted ? text.toDouble() : 0.0001);
  d->NBTN();
}

void OptionDialogsTest::fieldsAndActivityCodeAtOpening() {
  Project p;
  p.S.control_Estimation_data[0][2] = 0.0001;
  // The field shows -99 for this value: the fraction is cut off, not rounded.
  p.S.control_Estimation_data[0][4] = -99.5;
  auto* d = new Preference(p.R, p.S);
  QCOMPARE(d->toleranceField->text(), QString(".0001"));
  QCOMPARE(d->missingCodeField->text(), QString("-99"));
  QCOMPARE(d->nameField->text(), QString("M0"));
  // The number of missing-data choices depends on the model type. Type 0 has four, while type 2
  // has two.
  QCOMPARE(d->missingBox->count(), 4);
  QVERIFY(d->comparisonNo->isChecked());
  QVERIFY(d->autosaveYes->isChecked());
  QFile log(p.R.control_err_path);
  QVERIFY(log.open(QIODevice::ReadOnly));
  QVERIFY(QString(log.readAll()).contains("\n700\n"));
  d->NBTN();
}

void OptionDialogsTest::applyStoresEveryShownModelAndSharesTheMissingCode() {
  Project p;
  auto* d = new Preference(p.R, p.S);
  // Typed for the first model, then left behind by the switch. OK has to store it although another
  // model is shown by then.
  d->iterationsField->setText("300");
  d->PressCombo(1);  // model 2, type 2: two missing-data choices
  QCOMPARE(d->missingBox->count(), 2);
  QCOMPARE(d->nameField->text(), QString("M1"));
  d->bootstrapField->setText("0");
  d->missingCodeField->setText("-1.5");
  d->comparisonYes->setChecked(true);
  d->toleranceField->setText("abc");  // refused, the last admissible value stays
  QVERIFY(!d->applyButton->isEnabled());
  d->toleranceField->setText("-1");  // a run with it would never end
  QVERIFY(!d->applyButton->isEnabled());
  d->iterationsField->setText("50");  // an admissible edit enables again
  QVERIFY(d->applyButton->isEnabled());
  d->OBTN();
  const auto& E = p.S.control_Estimation_data;
  QCOMPARE(E.at(0)[0].toInt(), 300);
  QCOMPARE(E.at(1)[0].toInt(), 50);
  QCOMPARE(E.at(1)[1].toInt(), 0);
  // Neither "abc" nor "-1" reached the working options, so the default tolerance is stored.
  QCOMPARE(E.at(1)[2].toDouble(), 0.0001);
  QCOMPARE(E.at(1)[7].toInt(), 1);
  // The missing-value code was typed for model 2 alone but belongs to the data, so OK gives it to
  // all three models.
  for (int key = 0; key < 3; ++key) QCOMPARE(E.at(key)[4].toDouble(), -1.5);
  // OK also copies the options of the current model, key 0, into R.
  QCOMPARE(p.R.Estimation_data, E.at(0));
}

void OptionDialogsTest::applyAllCopiesTheShownModelWithTypeResets() {
  Project p;
  auto* d = new Preference(p.R, p.S);
  QStringList asked;
  // Replaces the question to the user, so no message box can block the test, and records the text
  // of each call.
  d->askReplaceTyped = [&asked](QWidget*, const QString& q) {
    asked << q;
    return true;
  };
  d->nameField->setText("  Current ");  // a name typed for the current model is no option: it stays its own
  d->PressCombo(2);  // model 3, type 5, shown and edited: the source, though model 1 is current
  // Every estimation option of the shown model changed from its default.
  d->iterationsField->setText("321");
  d->bootstrapField->setText("17");
  d->toleranceField->setText("0.002");
  d->missingCodeField->setText("-7");
  d->missingBox->setCurrentIndex(2);  // Mean Substitution
  d->weightsBox->setCurrentIndex(1);
  d->comparisonYes->setChecked(true);
  d->nameField->setText("Renamed");
  d->ApplyAll();
  QVERIFY2(asked.isEmpty(), qPrintable(asked.join(" | ")));
  const auto& E = p.S.control_Estimation_data;
  // The first name is trimmed and stays with its model, the second was not touched, and the third
  // was typed for the source itself. Names are not copied between models.
  const QString names[] = {"Current", "M1", "Renamed"};
  for (int key = 0; key < 3; ++key) {
    QCOMPARE(E.at(key)[EstimationSlot::ModelName].toText(), names[key]);
    QCOMPARE(E.at(key)[EstimationSlot::itmax].toInt(), 321);
    QCOMPARE(E.at(key)[EstimationSlot::nbt].toInt(), 17);
    QCOMPARE(E.at(key)[EstimationSlot::ceps].toDouble(), 0.002);
    QCOMPARE(E.at(key)[EstimationSlot::missing_value].toDouble(), -7.0);
    QCOMPARE(E.at(key)[EstimationSlot::ini_flag].toInt(), 1);
    QCOMPARE(E.at(key)[EstimationSlot::ModelComparison].toInt(), 1);
    QCOMPARE(E.at(key).size(), Model_DataBase::defaultEstimationData().size());
  }
  QCOMPARE(p.R.Estimation_data, E.at(0));
  // Type 0 and type 5 take Mean Substitution, index 2, as it was chosen.
  QCOMPARE(E.at(0)[3].toInt(), 2);
  QCOMPARE(E.at(1)[3].toInt(), 0);  // type 2 offers no substitution
  QCOMPARE(E.at(2)[3].toInt(), 2);

  // From the current model: a type-2 model receives "No Missing" for a copied
  // "Listwise Deletion" as well, and type 5 none for an imputation.
  for (const int m : {1, 3}) {
    Project q;
    auto* e = new Preference(q.R, q.S);
    e->missingBox->setCurrentIndex(m);
    e->ApplyAll();
    QCOMPARE(q.S.control_Estimation_data.at(1)[3].toInt(), 0);
    QCOMPARE(q.S.control_Estimation_data.at(2)[3].toInt(), m == 3 ? 0 : 1);
  }
}

// Values typed for a model that is no longer shown would be replaced by
// Apply all: the window asks first, and No keeps the window and every value.
void OptionDialogsTest::applyAllAsksBeforeItReplacesTypedOptions() {
  for (const bool goAhead : {false, true}) {
    Project p;
    const auto before = p.S.control_Estimation_data;
    auto* d = new Preference(p.R, p.S);
    // The window is read after ApplyAll, which may close it. With deletion on close switched off
    // it stays valid, and the delete at the end of the round is the one that frees it.
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    QStringList asked;
    d->askReplaceTyped = [&](QWidget* parent, const QString& q) {
      asked << q;
      // Agrees only if the question has this window as its parent. With another parent the
      // first-round answer would still be No, but the round that expects Yes would fail.
      return parent == d && goAhead;
    };
    d->iterationsField->setText("300");  // model 1
    d->PressCombo(1);
    d->bootstrapField->setText("0");  // model 2
    d->PressCombo(2);
    d->iterationsField->setText("200");  // model 3, the source
    d->ApplyAll();
    // Models are counted from 1 in the text, so keys 0 and 1 appear as models 1 and 2. Model 3 is
    // the source and is left out although a value was typed for it.
    QCOMPARE(asked, QStringList{"Apply all gives every model the options of model 3. The options typed for models 1 "
                                "and 2 are then replaced. Apply all?"});
    if (goAhead) {
      for (int key = 0; key < 3; ++key) {
        QCOMPARE(p.S.control_Estimation_data.at(key)[EstimationSlot::itmax].toInt(), 200);
        // The source kept its default of 100 bootstrap samples, which replaces the 0 typed for
        // model 2.
        QCOMPARE(p.S.control_Estimation_data.at(key)[EstimationSlot::nbt].toInt(), 100);
      }
    } else {
      QVERIFY(p.S.control_Estimation_data == before);
      // After No the typed values are still in the working options, so the user can go on or use
      // Apply instead.
      QCOMPARE(d->working().at(0)[EstimationSlot::itmax].toInt(), 300);
      QCOMPARE(d->working().at(1)[EstimationSlot::nbt].toInt(), 0);
      QCOMPARE(d->iterationsField->text(), QString("200"));
    }
    delete d;
  }
  // A value typed as the source has it is not lost: no question.
  Project p;
  auto* d = new Preference(p.R, p.S);
  int asked = 0;
  // The comma counts the call and then returns true, so an unexpected question would show in the
  // count without stopping the run.
  d->askReplaceTyped = [&](QWidget*, const QString&) { return ++asked, true; };
  d->iterationsField->setText("200");
  d->PressCombo(2);
  d->iterationsField->setText("200");
  d->ApplyAll();
  QCOMPARE(asked, 0);
  QCOMPARE(p.S.control_Estimation_data.at(1)[EstimationSlot::itmax].toInt(), 200);
}

void OptionDialogsTest::switchingModelsDoesNotTruncateStoredValues() {
  Project p;
  p.S.control_Estimation_data[1][4] = -99.5;
  // Set in the store directly, so the window shows it without anyone having typed it.
  p.S.control_Estimation_data[1][2] = 1e-14;
  auto* d = new Preference(p.R, p.S);
  d->PressCombo(1);
  QCOMPARE(d->missingCodeField->text(), QString("-99"));
  d->PressCombo(0);
  d->OBTN();
  // The tolerance comes through two switches and the OK unchanged, since showing a model is not an
  // edit.
  QCOMPARE(p.S.control_Estimation_data.at(1)[2].toDouble(), 1e-14);
  QCOMPARE(p.S.control_Estimation_data.at(0)[4].toDouble(), -9999.0);  // the shown model's code
}

void OptionDialogsTest::badModelNameIsRefused() {
  Project p;
  auto* d = new Preference(p.R, p.S);
  // A forward slash, a backslash and a control character are refused in a name. The working
  // options keep M0 meanwhile.
  for (const QString& bad : QStringList{"a/b", "a\\b", QString("a") + QChar(7)}) {
    d->nameField->setText(bad);
    QVERIFY(!d->applyButton->isEnabled());
    QCOMPARE(d->working().at(0)[6].toText(), QString("M0"));
  }
  d->nameField->setText("Good");
  QVERIFY(d->applyAllButton->isEnabled());
  // Default also clears the model name, while the bootstrap count and the missing-value code
  // return to 100 and -9999.
  d->Default();
  QCOMPARE(d->working().at(0)[6].toText(), QString());
  QCOMPARE(d->bootstrapField->text(), QString("100"));
  QCOMPARE(d->missingCodeField->text(), QString("-9999"));
  d->NBTN();
}

void OptionDialogsTest::cancelKeepsOnlyAutosave() {
  Project p;
  const Control_DataBase before = p.S;
  auto* d = new Preference(p.R, p.S);
  d->iterationsField->setText("5");
  // The autosave choice is a setting of the program's store, not a model option, and it outlasts
  // Cancel, whereas the typed iterations are dropped.
  d->autosaveNo->setChecked(true);
  d->NBTN();
  QCOMPARE(p.S.autoSaveFlag(), 0);
  QVERIFY(p.S.control_Estimation_data == before.control_Estimation_data);
}

void OptionDialogsTest::withoutModelsNothingIsStored() {
  // Nothing was added to S, so there is no entry for the options to go to. Typing, Default and OK
  // must neither create one nor change the options in R.
  Model_DataBase R;
  Control_DataBase S;
  auto* d = new Preference(R, S);
  d->iterationsField->setText("5");
  d->nameField->setText("n");
  d->Default();
  d->OBTN();
  QVERIFY(S.control_Estimation_data.isEmpty());
  QCOMPARE(R.Estimation_data, Model_DataBase::defaultEstimationData());
}

void OptionDialogsTest::regularizationWritesOnOk() {
  Model_DataBase R = smallModel();
  auto* d = new Model_reg(R);
  // The grid fields lie in one flat list, three to a grid: Min, Interval, Max. Index 1 is thus the
  // first interval, and index 3, edited below, is the Min of the second grid.
  QCOMPARE(d->gridFields[1]->text(), QString("0.2"));
  QCOMPARE(d->kField->text(), QString("5"));
  QVERIFY(!d->kField->isEnabled());
  d->ridgeBox->click();
  QVERIFY(d->kField->isEnabled());
  d->lassoBox->click();  // one box on turns the other off
  QVERIFY(!d->ridgeBox->isChecked());
  d->gridFields[3]->setText("0.1");
  d->kField->setText("10");
  d->OBTN();
  // Stored are the three grids, then K, then the penalty: 1 for lasso, 2 for ridge, 0 for none.
  QCOMPARE(R.run_input_add2, Value::list({Value::list({0.0, 0.2, 1.0}), Value::list({0.1, 0.2, 1.0}),
                                          Value::list({0.0, 0.2, 1.0}), 10, 1}));

  // Model_reg_B without a penalty stores the grid [0, 0, 0]; Cancel stores nothing.
  auto* b = new Model_reg_B(R);
  // The first click turns the ridge penalty on and the second turns it off, which leaves no
  // penalty and disables the grid fields.
  b->ridgeBox->click();
  b->ridgeBox->click();
  QVERIFY(!b->gridFields[0]->isEnabled());
  b->OBTN();
  QCOMPARE(R.run_input_add1_reg, Value::list({Value::list({0.0, 0.0, 0.0}), 5, 0}));
  auto* c = new Model_reg_B(R);
  c->lassoBox->click();
  c->NBTN();
  // Lasso would have stored 1; the 0 from the OK before is still there.
  QCOMPARE(R.run_input_add1_reg[2].toInt(), 0);
}

void OptionDialogsTest::regularizationRefusesBadGrids_data() {
  QTest::addColumn<QString>("min");
  QTest::addColumn<QString>("interval");
  QTest::addColumn<QString>("max");
  QTest::addColumn<QString>("k");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("defaults") << "0" << "0.2" << "1" << "5" << true;
  QTest::newRow("interval 0") << "0.5" << "0" << "0.5" << "2" << true;
  QTest::newRow("negative interval") << "0" << "-0.1" << "1" << "5" << false;
  QTest::newRow("start above end: an empty grid") << "2" << "0.1" << "1" << "5" << false;
  // With interval 0 the one-grid dialog takes the start as the single value, whichever side of Max
  // it lies on.
  QTest::newRow("interval 0 above end: the start alone") << "0.3" << "0" << "0.1" << "5" << true;
  QTest::newRow("interval 0 below end: the start alone") << "0.1" << "0" << "0.3" << "5" << true;
  QTest::newRow("one fold") << "0" << "0.2" << "1" << "1" << false;
  QTest::newRow("fractional K") << "0" << "0.2" << "1" << "2.5" << false;
  QTest::newRow("not a number") << "x" << "0.2" << "1" << "5" << false;
  QTest::newRow("negative start") << "-0.1" << "0.1" << "1" << "5" << false;
  QTest::newRow("10^6 values") << "0" << "0.00001" << "10" << "5" << false;
}

void OptionDialogsTest::regularizationRefusesBadGrids() {
  QFETCH(QString, min);
  QFETCH(QString, interval);
  QFETCH(QString, max);
  QFETCH(QString, k);
  QFETCH(bool, accepted);
  Model_DataBase R = smallModel();
  auto* d = new Model_reg_B(R);
  d->ridgeBox->click();
  d->gridFields[0]->setText(min);
  d->gridFields[1]->setText(interval);
  d->gridFields[2]->setText(max);
  d->kField->setText(k);
  QCOMPARE(d->okButton->isEnabled(), accepted);
  QCOMPARE(d->reasonLabel->text().isEmpty(), accepted);
  // OBTN is called even when the button is disabled, so the handler has to refuse by itself. A
  // refused dialog stores no penalty and stays open, which is why only that case needs NBTN.
  d->OBTN();
  QCOMPARE(R.run_input_add1_reg[2].toInt(), accepted ? 2 : 0);
  if (!accepted) d->NBTN();
}

void OptionDialogsTest::regularizationSaysWhy_data() {
  QTest::addColumn<int>("rows");  // 3: Model_reg, 1: Model_reg_B
  QTest::addColumn<QString>("min");
  QTest::addColumn<QString>("interval");
  QTest::addColumn<QString>("max");
  QTest::addColumn<QString>("k");
  QTest::addColumn<QString>("reason");
  QTest::addColumn<bool>("grouped");  // by y1: groups of 25 and 15 rows of the 40
  QTest::newRow("one fold") << 1 << "0" << "0.2" << "1" << "1" << "K: a whole number of at least 2." << false;
  // Ungrouped, the 40 rows count as one group, so K may go up to 20.
  QTest::newRow("half the rows") << 3 << "0" << "0.2" << "1" << "20" << "" << false;
  QTest::newRow("more folds than half the rows")
      << 3 << "0" << "0.2" << "1" << "21" << "K: a whole number from 2 to 20, half the rows of the smallest group."
      << false;
  // The smaller group has 15 rows, and half of that rounded down is 7.
  QTest::newRow("half the smallest group") << 1 << "0" << "0.2" << "1" << "7" << "" << true;
  QTest::newRow("more folds than half the smallest group")
      << 1 << "0" << "0.2" << "1" << "8" << "K: a whole number from 2 to 7, half the rows of the smallest group." << true;
  // K is 39, above the limit of 20, yet accepted: a grid of one value leaves nothing to choose
  // between, so no cross-validation runs.
  QTest::newRow("many folds without a cross-validation") << 1 << "0.1" << "0" << "0.3" << "39" << "" << false;
  QTest::newRow("negative start") << 3 << "-0.5" << "0.1" << "1" << "5"
                                   << "A penalty cannot be negative: Min must be 0 or more." << false;
  // The dialog with three grids refuses a start above the end even with interval 0, while the
  // one-grid dialog accepts the same numbers three rows below.
  QTest::newRow("end below start walks nowhere") << 3 << "0.3" << "0" << "0.1" << "5"
                                                 << "Min lies above Max: the grid holds no value." << false;
  QTest::newRow("start above end with an interval walks nowhere") << 1 << "2" << "0.1" << "1" << "5"
                                                                  << "Min lies above Max: the grid holds no value." << false;
  QTest::newRow("interval 0 above end: the start alone") << 1 << "0.3" << "0" << "0.1" << "5" << "" << false;
  // From 0 to 10 in steps of 0.00001 there are 1,000,001 values, and five folds make 5,000,005
  // fits.
  QTest::newRow("10^6 values") << 1 << "0" << "0.00001" << "10" << "5"
                               << "1,000,001 grid values x K = 5,000,005 fits; a run can do 100,000." << false;
  // The interval is rounded to five decimals before the values are counted: 0.59 / 0.00001 + 1 =
  // 59,001, times 2 is 118,002. Unrounded, it would give about 98,000 fits and pass.
  QTest::newRow("interval 0.000012 walks by 0.00001") << 1 << "0" << "0.000012" << "0.59" << "2"
                                                      << "59,001 grid values x K = 118,002 fits; a run can do 100,000."
                                                      << false;
  // Rounding works the other way here: 0.9 / 0.00002 + 1 = 45,001 values, or 90,002 fits, which is
  // within the limit. Unrounded, there would be about 112,500.
  QTest::newRow("interval 0.000016 walks by 0.00002") << 1 << "0" << "0.000016" << "0.9" << "2" << "" << false;
  QTest::newRow("interval 0 below end") << 3 << "0.1" << "0" << "0.3" << "5" << "" << false;
}

// The dialog refuses at OK what the run's validation refuses, and says so.
void OptionDialogsTest::regularizationSaysWhy() {
  QFETCH(int, rows);
  QFETCH(QString, min);
  QFETCH(QString, interval);
  QFETCH(QString, max);
  QFETCH(QString, k);
  QFETCH(QString, reason);
  QFETCH(bool, grouped);
  Model_DataBase R = smallModel();
  Rows table;
  // The last column is y1: 1 for the first 25 rows and 2 for the other 15. It matters only when
  // the grouped cases name column 3 as the group column.
  for (int r = 0; r < 40; ++r) table.push_back({double(r), double(r % 3), 1, r < 25 ? 1.0 : 2.0});
  R.model_file_lower_data_all = *DataMatrix::fromRows(table);
  R.Basic_data[BasicSlot::Rows] = 40;
  if (grouped) {
    R.group_var_idx = 3;
    R.Basic_data[BasicSlot::GroupColumn] = 3;
  }
  // The two branches make different classes, and a conditional expression needs one common type,
  // hence the casts to the base class.
  RegularizationDialog* d = rows == 3 ? static_cast<RegularizationDialog*>(new Model_reg(R))
                                      : static_cast<RegularizationDialog*>(new Model_reg_B(R));
  d->lassoBox->click();
  d->gridFields[0]->setText(min);
  d->gridFields[1]->setText(interval);
  d->gridFields[2]->setText(max);
  d->kField->setText(k);
  // An empty reason means the input is accepted, so this one text also decides the state of OK and
  // its tooltip below.
  QCOMPARE(d->reasonLabel->text(), reason);
  // The dialog states the range before any K is typed past it.
  QCOMPARE(d->kRangeLabel->text(), QString("K from 2 to %1, half the rows of the smallest group").arg(grouped ? 7 : 20));
  QCOMPARE(d->okButton->isEnabled(), reason.isEmpty());
  QCOMPARE(d->okButton->toolTip(), reason);
  const Value before = R.run_input_add2;
  d->OBTN();
  if (!reason.isEmpty()) {
    QCOMPARE(R.run_input_add2, before);  // nothing stored
    d->NBTN();
  }
}

// Each key of 1e300 typed into any grid field, and 1e11 typed as Max after an
// interval of 0.00001, is judged at once: a grid past any run says so.
void OptionDialogsTest::typingAHugeGridNeverFreezes() {
  const QString tooMany = "more than 1,000,000,000,000,000 grid values x K = more than 1,000,000,000,000,000 fits; "
                          "a run can do 100,000.";
  for (const int rows : {3, 1}) {
    // Three fields to a grid: nine fields in Model_reg and three in Model_reg_B.
    for (int field = 0; field < 3 * rows; ++field) {
      for (const bool smallInterval : {false, true}) {
        const int column = field % 3;
        if (smallInterval && column == 1) continue;  // the interval field holds the small interval
        Model_DataBase R = fortyRows();
        RegularizationDialog* d = rows == 3 ? static_cast<RegularizationDialog*>(new Model_reg(R))
                                            : static_cast<RegularizationDialog*>(new Model_reg_B(R));
        d->lassoBox->click();
        const QString typed = smallInterval ? "1e11" : "1e300";
        {
          // The deadline covers the typing alone. Its destructor runs at the closing brace, before
          // the results are compared.
          const Deadline deadline(std::chrono::seconds(120),
                                  QString("typing %1 into grid field %2 of %3").arg(typed).arg(field).arg(rows).toStdString());
          if (smallInterval) {
            // Finds the interval of the same grid: field 5 is in column 2, so 5 - 2 + 1 gives
            // field 4.
            QLineEdit* interval = d->gridFields[std::size_t(field - column + 1)];
            interval->clear();
            QTest::keyClicks(interval, "0.00001");
          }
          QLineEdit* f = d->gridFields[std::size_t(field)];
          f->clear();
          // Keys are sent one by one, so the dialog also judges the texts on the way, such as 1,
          // 1e, 1e3 and 1e30. setText would present the final text alone.
          QTest::keyClicks(f, typed);
        }
        // A huge Max makes too many values, and a huge Min lies above Max. A huge interval steps
        // past Max at once and leaves the start alone, which is accepted.
        const QString reason = column == 2 ? tooMany : column == 0 ? "Min lies above Max: the grid holds no value." : "";
        QCOMPARE(d->reasonLabel->text(), reason);
        QCOMPARE(d->okButton->isEnabled(), reason.isEmpty());
        d->NBTN();
      }
    }
  }
}

// Supplies main() for this test program; the moc output included after it is needed because the
// class is declared in this source file.
QTEST_MAIN(OptionDialogsTest)
#include "test_option_dialogs.moc"
