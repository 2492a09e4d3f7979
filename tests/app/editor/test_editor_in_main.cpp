// The editor on the main screen: the rebuild puts a new diagram view and
// overview map on the Model tab, a click edits the current record, and the
// dispatcher's undo restores it.

#include "CView.h"
#include "Commands.h"
#include "Core.h"
#include "DefaultWindows.h"
#include "EditorWindows.h"
#include "Main.h"
#include "MinMap.h"
#include "WindowHooks.h"

#include <QMouseEvent>
#include <QPointer>
#include <QtTest>

class EditorInMainTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    installEditorWindows(windowHooks());
    installDefaultWindows(windowHooks());
  }

  void clickOnTheModelTabEditsTheCurrentRecord() {
    Main w;
    Model_DataBase& R = w.record();
    R.model_flag = 1;
    R.menu_state = Tab::Model;
    R.InitSYS(1);
    w.initUI(R, w.store());
    w.show();
    w.Core_op->Menu_Btn_Clicked(Cmd::AddComponent, R, w.store(), w.undoStack());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QPointer<CView> view = w.findChild<CView*>("diagram");
    QVERIFY(view);
    QVERIFY(w.findChild<MinMap*>());

    const Point2 p = view->RenewPos(90, 60);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseMove}) {
      QMouseEvent e(t, QPointF(p[0], p[1]), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &e);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(w.record().Construct_data.size(), std::size_t(1));
    QCOMPARE(w.record().Construct_data[0][0].toText(), QString("new1"));
    QVERIFY(!view);  // the rebuild dropped the old view
    QVERIFY(w.findChild<CView*>("diagram"));
    QCOMPARE(w.undoStack().size(), std::size_t(1));

    w.Core_op->Menu_Btn_Clicked(Cmd::Undo, w.record(), w.store(), w.undoStack());
    QCOMPARE(w.record().Construct_data.size(), std::size_t(0));
    QCOMPARE(w.record().model_state, int(Cmd::AddComponent));
  }
};

QTEST_MAIN(EditorInMainTest)
#include "test_editor_in_main.moc"
