// The comparison view offscreen: the stored texts and the export of the
// stored rows, and the installed window hooks.
#include "ComparisonView.h"
#include "PostWindows.h"

#include "Control_DataBase.h"
#include "Value.h"
#include "WindowHooks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

// Builds the comparison view from two stored results: a list of texts, and a list that mixes texts
// with a block of rows. The view's text is searched for a stored line, and the exported CSV is
// read back from a temporary folder and compared whole. A second test checks that installing the
// post-analysis windows fills their hooks.
class TestComparisonView : public QObject {
  Q_OBJECT
 private slots:
  void showsTextsAndExportsRows() {
    Control_DataBase cdb;
    cdb.control_result_model_comparison = QStringList{"Date : today\n", "Model comparison : FIT\n"};
    Value rows = Value::list({Value::texts({"1", "2", "0.5", "0.1", "0.3", "0.7"})});
    // A nested list becomes a table block under the CSV header, one inner list to a row; a plain
    // text becomes a line.
    cdb.control_result_model_comparison_row =
        Value::list({Value("Date : today\n"), Value("Model comparison : FIT\n"), rows, Value("==")});
    QTemporaryDir dir;
    View_Model_Comparison w(cdb, "proj", dir.path());
    QCOMPARE(w.windowTitle(), QString("View Model Comparison"));
    QVERIFY(w.view()->toPlainText().contains("Model comparison : FIT"));
    const QString path = dir.filePath("c.csv");
    QVERIFY(w.exportTo(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()),
             QString("Date : today\n\nModel comparison : FIT\n\n"
                     "Model,Compared with,Difference,SE,95%CI(L),95%CI(U)\n1,2,0.5,0.1,0.3,0.7,\n==\n"));
  }

  void installsTheirHooks() {
    WindowHooks hooks;
    installPostWindows(hooks);
    // Checks only that the hooks are set; none of them is called.
    QVERIFY(bool(hooks.Descriptive_statistics));
    QVERIFY(bool(hooks.View_Model_Comparison));
    QVERIFY(bool(hooks.Model_comparison));
  }
};

QTEST_MAIN(TestComparisonView)
#include "test_comparison_view.moc"
