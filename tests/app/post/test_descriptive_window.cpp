// The descriptive statistics window offscreen: lists, check boxes, the
// missing-value field, the split and the export file.
#include "DescriptiveWindow.h"

#include "Control_DataBase.h"
#include "Model_DataBase.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

// Drives the descriptive statistics window through one long session on a small data set of four
// rows. Each step builds on the state left by the one before: chosen variables, checked
// statistics, missing code, then split. The table is read after each change without any call to
// recompute it, so the window has to refresh it by itself.
class TestDescriptiveWindow : public QObject {
  Q_OBJECT
 private slots:
  void statisticsSplitAndExport() {
    Model_DataBase db;
    Control_DataBase cdb;
    db.model_name = "proj";
    db.model_file_upper_data_all = QStringList{"x", "g", "y"};
    db.model_file_lower_data_all = {{1, 2, 5}, {2, 1, 5}, {3, 2, 5}, {4, 1, -9999}};
    QTemporaryDir dir;
    Descriptive_statistics w(db, cdb, dir.path());
    QCOMPARE(w.windowTitle(), QString("Descriptive Statistics"));
    QCOMPARE(w.leftList()->count(), 3);
    QCOMPARE(w.table()->columnCount(), 0);

    // y then x: the list keeps data-column order.
    w.leftList()->item(2)->setSelected(true);
    w.addVariables();
    // Chosen variables stay in the left list, so y is deselected before x is added.
    w.leftList()->clearSelection();
    w.leftList()->item(0)->setSelected(true);
    w.addVariables();
    QCOMPARE(w.variablesList()->item(0)->text(), QString("x"));
    QCOMPARE(w.variablesList()->item(1)->text(), QString("y"));

    QVERIFY(!w.missingField()->isEnabled());
    w.statisticBox(kMean)->setChecked(true);
    QVERIFY(w.missingField()->isEnabled());  // every statistic leaves the missing cells out
    w.statisticBox(kSd)->setChecked(true);
    // Rows are statistics and columns are variables. The deviation divides by n: for 1, 2, 3, 4 it
    // is sqrt(5 / 4) = 1.118.
    QCOMPARE(w.table()->item(0, 0)->text(), QString("2.5"));
    QCOMPARE(w.table()->item(1, 0)->text(), QString("1.118"));
    QCOMPARE(w.table()->item(1, 1)->text().isEmpty(), false);

    w.statisticBox(kMissing)->setChecked(true);
    QVERIFY(w.missingField()->isEnabled());
    w.missingField()->setText("-9999");
    QCOMPARE(w.table()->item(2, 1)->text(), QString("1"));
    QCOMPARE(w.table()->item(0, 1)->text(), QString("5.0"));  // y's mean over its three data cells
    QCOMPARE(w.table()->item(1, 1)->text(), QString("0.0"));
    w.missingField()->setText("");
    QCOMPARE(w.table()->item(2, 1)->text(), QString("0"));
    // With the field empty, -9999 counts as data: (5 + 5 + 5 - 9999) / 4 = -2496.
    QCOMPARE(w.table()->item(0, 1)->text(), QString("-2496.0"));

    // Split by g (values 2, 1 by first appearance).
    w.leftList()->clearSelection();
    w.leftList()->item(1)->setSelected(true);
    w.addSplit();
    QCOMPARE(w.splitList()->count(), 1);
    // Unlike a variable, the split column leaves the left list.
    QCOMPARE(w.leftList()->count(), 2);
    // Two groups, each with a label row and three statistics: 2 * (1 + 3) = 8.
    QCOMPARE(w.table()->rowCount(), 8);
    QCOMPARE(w.table()->verticalHeaderItem(0)->text(), QString("[Group1(ID : 2.0)]"));
    // Rows 1 and 3 have g = 2, so the mean of x is (1 + 3) / 2.
    QCOMPARE(w.table()->item(1, 0)->text(), QString("2.0"));  // mean of x in group g = 2

    const QString path = dir.filePath("out.csv");
    QVERIFY(w.exportTo(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    QCOMPARE(lines[0], QString(",x,y"));
    QCOMPARE(lines[1], QString("[Group1(ID : 2.0)],"));
    QCOMPARE(lines[2], QString("Mean,2.0,5.0,"));

    w.removeSplit();
    // g returns to its data-column place between x and y, not to the end.
    QCOMPARE(w.leftList()->item(1)->text(), QString("g"));
    QCOMPARE(w.table()->rowCount(), 3);
    for (int c = 0; c < kDescriptiveCodes; ++c) w.statisticBox(c)->setChecked(false);
    // The field is enabled only while some statistic is checked.
    QVERIFY(!w.missingField()->isEnabled());
  }
};

QTEST_MAIN(TestDescriptiveWindow)
#include "test_descriptive_window.moc"
