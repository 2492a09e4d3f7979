// A whole walk on the main window, offscreen: a model drawn in the editor,
// specified through the dialogs only, run through engine_basic, its report shown.

#include "CView.h"
#include "Commands.h"
#include "Core.h"
#include "DefaultWindows.h"
#include "DialogWindows.h"
#include "EditorBinding.h"
#include "EditorDialogs.h"
#include "EditorWindows.h"
#include "Main.h"
#include "../MainGestures.h"
#include "MemberDialog.h"
#include "RunFixture.h"
#include "Preference.h"
#include "ReportWindows.h"
#include "ResultReport.h"
#include "RunWindows.h"
#include "WindowHooks.h"

#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <cmath>

using namespace gestures;

namespace {
Rows data() { return oneFactorRows(40, 0.9, 1.7, 0.1); }

}  // namespace

// initTestCase runs once before the walk and installs the window hooks the commands rely on. The
// temporary folder is a member, so it outlives the main window that writes its report there.
class ModelWalkTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;

 private slots:
  void initTestCase() {
    installRunWindows(windowHooks(), [this] {
      RunEnvironment env = scratchEnvironment(dir.path(), VELMORA_FUNC_DIR);
      // Makes the environment print through the PRINTMDL function. Inside the lambda the name
      // means that function, not the member being assigned.
      env.PRINTMDL = [](Model_DataBase& R, Control_DataBase& S, const QDateTime& start, const QString& folder) {
        PRINTMDL(R, S, start, folder);
      };
      return env;
    });
    installReportWindows(windowHooks());
    installEditorWindows(windowHooks());
    installDialogWindows(windowHooks());
    installEditorDialogWindows(editorDialogs());
    installDefaultWindows(windowHooks());
  }

  void drawSpecifyRunAndReport() {
    Project p = makeProject({"a", "b", "c", "d"}, data());
    p.R.control_err_path = dir.path() + "/report.txt";
    p.R.menu_state = Tab::Model;
    p.R.InitSYS(1);
    p.S.control_flag_add["auto_save_flag"] = 0;
    Main w;
    w.record() = p.R;
    w.store() = p.S;
    // The window works on its own copies, so the checks below read w.record() and w.store(), not
    // p.
    w.initUI(w.record(), w.store());
    w.show();
    auto command = [&w](int code) {
      w.Core_op->Menu_Btn_Clicked(code, w.record(), w.store(), w.undoStack());
      settle();
    };

    command(Cmd::AddComponent);
    // The two click positions are where the components land. The path drag and the specify calls
    // use the same points to find them.
    click(w, {80, 60});
    click(w, {100, 60});
    QCOMPARE(w.record().Construct_data.size(), std::size_t(2));

    command(Cmd::AddPath);
    mouse(w, QEvent::MouseButtonPress, {80, 60}, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, {90, 60}, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, {100, 60}, Qt::NoButton);
    settle();
    QCOMPARE(w.record().Path_data.size(), std::size_t(1));

    // Leaves path drawing, so that the next clicks act on the components.
    command(Cmd::MoveIndividually);
    specify(w, {80, 60}, "", {"a", "b"});
    specify(w, {100, 60}, "", {"c", "d"});
    // Item 1 of an indicator's entry is its component index, so d belongs to the second component.
    QCOMPARE(w.record().Indicator_data.at(Value("d"))[0][1].toInt(), 1);

    command(Cmd::Preference);
    auto* options = openWindow<Preference>();
    QVERIFY(options);
    // Ten is the smallest count above 0 that the dialog accepts, which keeps the run short.
    options->bootstrapField->setText("10");
    options->applyButton->click();
    QCOMPARE(w.record().Estimation_data[EstimationSlot::nbt].toInt(), 10);

    command(Cmd::Run);
    QCOMPARE(w.store().control_run_state.value(0), 1);
    QCOMPARE(w.record().menu_state, int(Tab::Result));
    const QString report = w.Core_op->text_view->toPlainText();
    // A component's name in the text shows that the report belongs to this model. On failure the
    // first 400 characters are printed.
    QVERIFY2(report.contains(w.record().Construct_data[1][0].toText()), qPrintable(report.left(400)));
  }
};

QTEST_MAIN(ModelWalkTest)
#include "test_model_walk.moc"
