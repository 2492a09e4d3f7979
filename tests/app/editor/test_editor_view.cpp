// The diagram view and the overview map offscreen: a model drawn by gestures
// alone, refused paths, the spacing rule, moving, panning, deleting, undo,
// the double click, zoom levels, the overview's clamp and screenshots.

#include "../QuietShell.h"
#include "CView.h"
#include "Commands.h"
#include "DiagramEdits.h"
#include "DiagramScene.h"
#include "EditorDialogs.h"
#include "MinMap.h"
#include "MyStack.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsItem>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// The screen rebuild, as the main screen does it: the old view goes, a new one is drawn.
class TestShell : public QuietShell {
 public:
  // A nonzero model_flag stands for an open project; without one the overview ignores clicks.
  TestShell() {
    R.model_flag = 1;
    R.model_state = Cmd::AddComponent;
  }
  // The view and the map hold references to the members below, so they go before those are
  // destroyed. A QPointer already cleared by Qt reads as null, which delete accepts.
  ~TestShell() override { delete view; delete map; }

  void initUI(Model_DataBase& record, Control_DataBase& store) override {
    // The view usually passes the shell's own record back, and then nothing is copied. Another
    // record is copied in, so that references to R held by the widgets stay valid.
    if (&record != &R) R = record;
    if (&store != &S) S = store;
    ++rebuilds;
    // The old widgets are only queued for deletion here. By the time the queue is flushed below,
    // view and map already point at the new pair.
    if (view) view->deleteLater();
    if (map) map->deleteLater();
    view = new CView(R, S, *this, stack);
    // At this size pixels match the canvas of RenewPos: 60 units of width fill 906 pixels at zoom
    // 0.
    view->setFixedSize(906, 750);
    view->show();
    map = new MinMap(R, S, *this, {R.mpos[0], R.mpos[1]}, R.mlen);
    // Delivers the queued deletions at once, since most of these tests never return to an event
    // loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  Model_DataBase& record() override { return R; }
  Control_DataBase& store() override { return S; }
  QWidget* mainWidget() override { return view; }

  // Changes the mode and rebuilds, so view is a new object after this call.
  void mode(int code) {
    R.model_state = code;
    initUI(R, S);
  }

  Model_DataBase R;
  Control_DataBase S;
  // Built with 2, the stack holds up to three snapshots, as the size checks below show.
  MyStack stack{2};
  QPointer<CView> view;
  QPointer<MinMap> map;
  // Lets a test check that a gesture caused exactly one rebuild.
  int rebuilds = 0;
};

// The button is the one that changed, and held is what is still down afterwards: a release passes
// the button with nothing held, a move passes NoButton. The event is delivered before the call
// returns.
void send(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, p, button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Gestures on the current view's drawing area, at view pixels.
struct Mouse {
  // The shell is kept rather than the view, because each rebuild replaces the view and a stored
  // pointer would go stale.
  TestShell& shell;
  // A graphics view receives its mouse events through the viewport, not on the view widget.
  QWidget* area() { return shell.view->viewport(); }
  // Uses the centre and zoom of the current view, so a pixel is valid only until one of them
  // changes.
  QPointF at(Point2 world) {
    const Point2 p = shell.view->RenewPos(world[0], world[1]);
    return {p[0], p[1]};
  }
  void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // A click is carried out at the first pointer move after its release.
  void click(QPointF p, Qt::MouseButton b = Qt::LeftButton) {
    send(area(), QEvent::MouseButtonPress, p, b, b);
    send(area(), QEvent::MouseButtonRelease, p, b, Qt::NoButton);
    send(area(), QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    settle();
  }
  void drag(QPointF from, QPointF to, Qt::MouseButton b = Qt::LeftButton) {
    send(area(), QEvent::MouseButtonPress, from, b, b);
    // A stop halfway gives the view a move in the middle of the drag, before the one at the end
    // point.
    send(area(), QEvent::MouseMove, (from + to) / 2, Qt::NoButton, b);
    send(area(), QEvent::MouseMove, to, Qt::NoButton, b);
    send(area(), QEvent::MouseButtonRelease, to, b, Qt::NoButton);
    settle();
  }
  // With `toolkit` the second press arrives as the toolkit's own double-click event.
  void doubleClick(QPointF p, bool toolkit = false) {
    // No move is sent between the two clicks, since a move after the first release would carry it
    // out as a single click.
    for (int i = 0; i < 2; ++i) {
      const QEvent::Type press = i == 1 && toolkit ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress;
      send(area(), press, p, Qt::LeftButton, Qt::LeftButton);
      send(area(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    settle();
  }
  void add(int mode, Point2 world) {
    // The mode must come first: it rebuilds the view that then turns the world position into
    // pixels.
    shell.mode(mode);
    click(at(world));
  }
  // Leaves the mode alone, so the caller has to switch to AddPath beforehand.
  void path(Point2 from, Point2 to) { drag(at(from), at(to)); }
};

QList<QGraphicsItem*> withRole(const CView* view, const QString& role) {
  QList<QGraphicsItem*> out;
  // Ascending order lists the bottom item first, so callers can pick the first path drawn with
  // index 0.
  for (QGraphicsItem* i : view->scene()->items(Qt::AscendingOrder))
    if (i->data(DiagramRole::Role).toString() == role) out << i;
  return out;
}

QStringList labelTexts(const CView* view, const QString& role) {
  QStringList out;
  // The cast is right only for roles carried by text items, such as label and constraint.
  for (QGraphicsItem* i : withRole(view, role)) out << static_cast<QGraphicsTextItem*>(i)->toPlainText();
  // Sorting keeps the comparisons free of the drawing order.
  out.sort();
  return out;
}

// The record of a freshly added item without members: flag 1, no members, owner -1 and its serial.
// A term also has an empty member list in slot 9.
Value item(const char* name, int x, int y, int serial) { return Value::list({name, x, y, 1, 0, 1, 0, -1, serial}); }
Value term(int x, int y, int serial) { return Value::list({"x", x, y, 1, 0, 1, 0, -1, serial, Value::list()}); }
Value path(int s, int t, int type) { return Value::list({s, t, 99.0, type}); }

// World positions of the fixture (whole view pixels at zoom 0).
const Point2 N1{70, 50}, N2{90, 50}, N3{110, 50}, H1{70, 70}, H2{90, 70}, F1{110, 70}, F2{110, 90}, T1{70, 90},
    T2{90, 90};

// Components, 2nd-order components, factors, terms and every allowed path type, by gestures.
void drawFixture(TestShell& shell) {
  Mouse m{shell};
  shell.initUI(shell.R, shell.S);
  // Neighbours lie 20 units apart, about 302 pixels across or 250 down at zoom 0, far beyond the
  // 60 pixel spacing rule.
  for (Point2 p : {N1, N2, N3}) m.add(Cmd::AddComponent, p);
  for (Point2 p : {H1, H2}) m.add(Cmd::AddHigherComponent, p);
  for (Point2 p : {F1, F2}) m.add(Cmd::AddFactor, p);
  for (Point2 p : {T1, T2}) m.add(Cmd::AddInteraction, p);
  shell.mode(Cmd::AddPath);
  m.path(N1, N2);  // 0
  m.path(N2, N1);  // 0, the opposite one
  m.path(N3, F1);  // 13
  m.path(N1, T1);  // 14
  shell.R.model_analysis_flag = 1;  // 2nd-order components start paths in their analysis type
  m.path(N1, H1);  // 12
  m.path(H1, N2);  // 21
  m.path(H1, H2);  // 1
  // In the same way, 6 lets factors start a path and 3 lets terms do so. The flag is set straight
  // on the record, where the press test reads it.
  shell.R.model_analysis_flag = 6;
  m.path(F2, N3);  // 31
  m.path(F1, F2);  // 2
  // The record keeps type 3 after the drawing, so a test that needs another type has to set it
  // itself.
  shell.R.model_analysis_flag = 3;
  m.path(T2, N2);  // 41
  m.path(T1, T2);  // 3
}

}  // namespace

class EditorViewTest : public QObject {
  Q_OBJECT
 private slots:
  // The interval is shared by all views. A long one keeps the timer from firing in the middle of a
  // gesture, so clicks are carried out by the move that follows them.
  void initTestCase() { CView::gestureIntervalMs() = 1500; }

  void fixtureDrawnByGestures() {
    TestShell shell;
    drawFixture(shell);
    const Model_DataBase& R = shell.R;
    QCOMPARE(R.Construct_data, Value::list({item("new1", 70, 50, 1), item("new2", 90, 50, 2), item("new3", 110, 50, 3)}));
    QCOMPARE(R.Higher_Construct_data, Value::list({item("high1", 70, 70, 0), item("high2", 90, 70, 1)}));
    QCOMPARE(R.Factor_data, Value::list({item("fac1", 110, 70, 1), item("fac2", 110, 90, 2)}));
    QCOMPARE(R.Interaction_data, Value::list({term(70, 90, 0), term(90, 90, 1)}));
    // Rows stand in drawing order, with indices per kind: path(1, 2, 31) runs from fac2 to new3.
    QCOMPARE(R.Path_data, Value::list({path(0, 1, 0), path(1, 0, 0), path(2, 0, 13), path(0, 0, 14), path(0, 0, 12),
                                       path(0, 1, 21), path(0, 1, 1), path(1, 2, 31), path(0, 1, 2), path(1, 1, 41),
                                       path(0, 1, 3)}));
    QCOMPARE(R.Additional_Construct_data, Value::list({-1, -1, -1, -1, -1}));
    QCOMPARE(R.Additional_Higher_Construct_data, Value::list({-1, -1}));
    // Three components were added before the two factors, hence the zeros first.
    QCOMPARE(R.Ravod_data, Value::list({0, 0, 0, 1, 1}));
    const int counts[][2] = {{BasicSlot::Components, 3}, {BasicSlot::HigherComponents, 2}, {BasicSlot::Factors, 2},
                             {BasicSlot::Interactions, 2}, {BasicSlot::Paths, 11}};
    for (const auto& [slot, n] : counts) QCOMPARE(R.Basic_data[slot].toInt(), n);

    // Type 3 shows components, terms and the paths of types 0, 3, 14 and 41.
    const CView* v = shell.view;
    QCOMPARE(withRole(v, "component").size(), 3);
    QCOMPARE(withRole(v, "term").size(), 2);
    QCOMPARE(withRole(v, "higher").size(), 0);
    QCOMPARE(withRole(v, "factor").size(), 0);
    // Of the eleven paths two have type 0 and one each has types 14, 41 and 3, which makes five.
    // Each has two heads.
    QCOMPARE(withRole(v, "path").size(), 5);
    QCOMPARE(withRole(v, "head").size(), 10);
    // Terms without members are labelled with a plain x.
    QCOMPARE(labelTexts(v, "label"), (QStringList{"new1", "new2", "new3", "x", "x"}));
    // The opposite pair: two lines 6 px to either side of the centre line.
    const QLineF a = static_cast<QGraphicsLineItem*>(withRole(v, "path")[0])->line();
    const QLineF b = static_cast<QGraphicsLineItem*>(withRole(v, "path")[1])->line();
    // The vertical pixel does not depend on the x passed in, so 0 serves.
    const double centreY = shell.view->RenewPos(0, 50)[1];
    QCOMPARE(a.y1(), centreY + 6);
    QCOMPARE(b.y1(), centreY - 6);
  }

  void refusedPathsChangeNothing() {
    TestShell shell;
    drawFixture(shell);
    Mouse m{shell};
    // Slot 3 set to 0 makes it canonical, which refuses paths into it.
    shell.R.Higher_Construct_data[1][3] = 0;  // high2 canonical
    shell.mode(Cmd::AddPath);
    const Value before = shell.R.Path_data;
    struct Attempt { int analysis; Point2 from, to; };
    const Attempt refused[] = {
        {1, H1, F1}, {1, H1, T1}, {6, F1, H1}, {6, F1, T1}, {3, T1, F1}, {3, T1, H1},  // refused kind pairs
        {0, N1, N1},                                                                  // an item to itself
        {0, N1, N2},                                                                  // a second identical path
        {1, N2, H2},                                                                  // into a canonical 2nd-order
        {0, {80, 60}, N1},                                                            // from empty space
        {0, H1, N1},  // a 2nd-order start outside its analysis type picks nothing
    };
    for (const Attempt& t : refused) {
      shell.R.model_analysis_flag = t.analysis;
      const std::size_t snapshots = shell.stack.size();
      m.path(t.from, t.to);
      QCOMPARE(shell.R.Path_data, before);
      // A refused attempt still takes an undo snapshot. The stack stops growing at three, hence
      // the minimum.
      QCOMPARE(shell.stack.size(), std::min<std::size_t>(snapshots + 1, 3));
    }
  }

  void spacingRuleAtSixtyPixels() {
    TestShell shell;
    Mouse m{shell};
    shell.initUI(shell.R, shell.S);
    m.add(Cmd::AddComponent, {90, 60});
    // Changing the mode keeps the centre and zoom, so this pixel stays valid through the loop
    // below.
    const QPointF c = m.at({90, 60});
    // The rule holds across kinds: none of the four may be placed 59 pixels from the component,
    // either to the side or above.
    for (int mode : {Cmd::AddComponent, Cmd::AddHigherComponent, Cmd::AddFactor, Cmd::AddInteraction}) {
      shell.mode(mode);
      m.click(c + QPointF(59, 0));
      m.click(c + QPointF(0, -59));
    }
    QCOMPARE(shell.R.Construct_data.size() + shell.R.Higher_Construct_data.size() + shell.R.Factor_data.size() +
                 shell.R.Interaction_data.size(),
             std::size_t(1));
    shell.mode(Cmd::AddFactor);
    // At exactly 60 pixels the factor is accepted.
    m.click(c + QPointF(60, 0));
    QCOMPARE(shell.R.Factor_data.size(), std::size_t(1));
  }

  void clickByTimerAndDoubleClick() {
    // Short enough for the timer itself to finish the click in this part.
    CView::gestureIntervalMs() = 40;
    TestShell shell;
    Mouse m{shell};
    shell.mode(Cmd::AddComponent);
    send(m.area(), QEvent::MouseButtonPress, m.at(N1), Qt::LeftButton, Qt::LeftButton);
    send(m.area(), QEvent::MouseButtonRelease, m.at(N1), Qt::LeftButton, Qt::NoButton);
    // The release alone adds nothing yet; the view still waits to see whether a second click
    // follows.
    QCOMPARE(shell.R.Construct_data.size(), std::size_t(0));
    // Keeps the event loop running until the timer has fired, as no pointer move is sent.
    QTRY_COMPARE(shell.R.Construct_data.size(), std::size_t(1));
    // A press held past the interval without a move does nothing.
    m.settle();
    send(m.area(), QEvent::MouseButtonPress, m.at(N3), Qt::LeftButton, Qt::LeftButton);
    // Three times the interval, so the press has expired before its release arrives.
    QTest::qWait(120);
    send(m.area(), QEvent::MouseButtonRelease, m.at(N3), Qt::LeftButton, Qt::NoButton);
    QTest::qWait(120);
    QCOMPARE(shell.R.Construct_data.size(), std::size_t(1));
    CView::gestureIntervalMs() = 1500;

    // A double click opens the dialog of the item, or of each path under it; no click is carried out.
    QStringList opened;
    // The dialog table is shared, and the functions set below capture a local list by reference,
    // so it is put back before the test ends.
    EditorDialogs saved = editorDialogs();
    editorDialogs().Admin_Const = [&](AppShell&, Model_DataBase&, Control_DataBase&, int i, int flag) {
      opened << QString("component %1 flag %2").arg(i).arg(flag);
    };
    editorDialogs().Admin_Path = [&](AppShell&, Model_DataBase&, Control_DataBase&, int i) { opened << QString("path %1").arg(i); };
    m.add(Cmd::AddComponent, N2);
    shell.R.model_analysis_flag = 2;
    shell.mode(Cmd::AddPath);
    // The opposite pair runs 6 pixels to either side of one centre line, so a double click at its
    // middle finds both.
    m.path(N1, N2);
    m.path(N2, N1);
    shell.mode(Cmd::AddComponent);
    const Model_DataBase before = shell.R;
    m.doubleClick(m.at({80, 50}));
    m.doubleClick(m.at(N2), true);
    // The paths open in list order, and new2 has index 1 because the timer click added new1 before
    // it.
    QCOMPARE(opened, (QStringList{"path 0", "path 1", "component 1 flag 1"}));
    QCOMPARE(shell.R, before);
    // Until the dialogs are installed, the double click says the window is not there yet.
    editorDialogs() = EditorDialogs{};
    m.doubleClick(m.at(N1));
    // The notice is a window of its own, so it is looked up by its title among the top-level
    // widgets.
    QWidget* notice = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Not available") notice = w;
    QVERIFY(notice);
    notice->close();
    editorDialogs() = saved;
  }

  void moveAndPan() {
    TestShell shell;
    drawFixture(shell);
    Mouse m{shell};
    shell.R.model_analysis_flag = 0;
    shell.mode(Cmd::MoveIndividually);
    m.drag(m.at(N3), QPointF(800.5, 700));
    const Point2 moved = shell.view->Counter_RenewPos(800.5, 700);
    // The drop keeps fractions where adding cuts them: 800.5 / 15.1 + 60 gives 113.013 for x, and
    // 700 / 12.5 + 40 gives 96 for y.
    QCOMPARE(shell.R.Construct_data[2][1].toDouble(), roundTo(moved[0], 3));
    QCOMPARE(shell.R.Construct_data[2][2].toDouble(), moved[1]);

    shell.mode(Cmd::MoveAll);
    const int rebuilds = shell.rebuilds;
    m.drag(QPointF(400, 400), QPointF(430, 385));  // 30 px right, 15 px up at 15 px per unit
    // The centre moves against the drag: 90 - 30 / 15 = 88 and 60 + 15 / 15 = 61. Two moves and a
    // release still cause one rebuild.
    QCOMPARE(shell.R.mpos, (std::vector<double>{88, 61}));
    QCOMPARE(shell.rebuilds, rebuilds + 1);
    // 906 pixels are 60.4 units, which would put the centre at 27.6, so it stops at 30, half the
    // visible width.
    m.drag(QPointF(0, 400), QPointF(906, 400));  // clamped at the left edge of the overview
    QCOMPARE(shell.R.mpos[0], 30.0);
    zoomDiagram(shell.R, false), zoomDiagram(shell.R, false), zoomDiagram(shell.R, false);
    shell.mode(Cmd::MoveAll);
    m.drag(QPointF(400, 400), QPointF(430, 385));  // at zoom 3 nothing moves
    // The centre was at x 30 before zooming out; at this level it is back in the middle and the
    // drag leaves it there.
    QCOMPARE(shell.R.mpos, (std::vector<double>{90, 60}));
  }

  void deleteCascadesAndUndo() {
    TestShell shell;
    drawFixture(shell);
    Mouse m{shell};
    shell.R.model_analysis_flag = 1;
    // new2 belongs to high1 and to term 2; it has assignments.
    shell.R.Construct_data[1][7] = 0;
    shell.R.Higher_Construct_data[0].append(Value::texts({"new1", "new2"}));
    shell.R.Interaction_data[1][9] = Value::list({1, 2});
    shell.R.Indicator_data = Value::map({{"a", Value::list({Value::list({"a", 1, 0, 99.0, -1})})},
                                         {"b", Value::list({Value::list({"b", 2, 0, 99.0, -1})})}});
    shell.mode(Cmd::AddComponent);

    // Holds the record before the first gesture and after each one, so states[i] is what undoing
    // gesture i must restore.
    std::vector<Model_DataBase> states{shell.R};
    // The right button deletes even though the mode is AddComponent.
    m.click(m.at(N2), Qt::RightButton);  // delete new2
    states.push_back(shell.R);
    QCOMPARE(shell.R.Construct_data.size(), std::size_t(2));
    QCOMPARE(shell.R.Higher_Construct_data[0][9], Value::texts({"new1"}));
    QCOMPARE(shell.R.Interaction_data[1][9], Value::list());
    QCOMPARE(shell.R.Indicator_data["b"], Value::list({Value::list({"b", 1, 0, 99.0, -1})}));
    // Four of the eleven paths touched new2. In the rest new3 moves from index 2 to 1, so path(1,
    // 2, 31) becomes path(1, 1, 31).
    QCOMPARE(shell.R.Path_data, Value::list({path(1, 0, 13), path(0, 0, 14), path(0, 0, 12), path(0, 1, 1),
                                             path(1, 1, 31), path(0, 1, 2), path(0, 1, 3)}));
    QCOMPARE(labelTexts(shell.view, "label"), (QStringList{"high1", "high2", "new1", "new3"}));

    shell.mode(Cmd::Delete);
    m.click(m.at({100, 90}));  // nothing near: no change, but a snapshot
    states.push_back(shell.R);
    shell.mode(Cmd::AddComponent);
    m.click(m.at({100, 70}));
    states.push_back(shell.R);
    QCOMPARE(shell.R.Construct_data.size(), std::size_t(3));
    // The snapshots taken while drawing the fixture have been pushed out, leaving one for each of
    // the three gestures here.
    QCOMPARE(shell.stack.size(), std::size_t(3));

    for (int i = 2; i >= 0; --i) {
      QVERIFY(undo(shell.R, shell.stack));
      QCOMPARE(shell.R.Construct_data, states[std::size_t(i)].Construct_data);
      QCOMPARE(shell.R.Path_data, states[std::size_t(i)].Path_data);
      QCOMPARE(shell.R.Indicator_data, states[std::size_t(i)].Indicator_data);
      QCOMPARE(shell.R.Higher_Construct_data, states[std::size_t(i)].Higher_Construct_data);
    }
    const Model_DataBase oldest = shell.R;
    // With the stack empty, undo reports false and must not touch the record.
    QVERIFY(!undo(shell.R, shell.stack));
    QCOMPARE(shell.R, oldest);
  }

  void zoomLevelsAndShapes() {
    TestShell shell;
    drawFixture(shell);
    shell.R.model_analysis_flag = 0;
    const double lens[] = {60, 90, 120, 180};
    // The radius shrinks as the visible width grows: 30 at 60 units, 10 at 180, so their product
    // stays 1800.
    const double radius[] = {30, 20, 15, 10};
    for (int z = 0; z < 4; ++z) {
      QCOMPARE(shell.R.zoom, z);
      QCOMPARE(shell.R.mlen, lens[z]);
      // Zooming changes the record; the shapes are measured after a rebuild at the new level.
      shell.initUI(shell.R, shell.S);
      const QRectF box = static_cast<QGraphicsPolygonItem*>(withRole(shell.view, "component")[0])->polygon().boundingRect();
      QCOMPARE(box.width(), 2 * radius[z]);
      zoomDiagram(shell.R, false);
    }
    // The loop's last step zoomed out from level 3 already and had no effect.
    QCOMPARE(shell.R.zoom, 3);
    QCOMPARE(shell.R.mlen, 180.0);
    for (int z = 2; z >= 0; --z) {
      zoomDiagram(shell.R, true);
      QCOMPARE(shell.R.zoom, z);
      QCOMPARE(shell.R.mlen, lens[z]);
    }
    zoomDiagram(shell.R, true);
    QCOMPARE(shell.R.zoom, 0);
  }

  void overviewClampAndRecentring() {
    struct Case { int zoom; QPointF click; std::vector<double> centre; };
    const Case cases[] = {{0, {5, 5}, {30, 20}},      {0, {170, 110}, {147, 96}}, {0, {100, 50}, {100, 50}},
                          {3, {10, 10}, {90, 60}},   {3, {150, 100}, {87, 56}}};
    for (const Case& c : cases) {
      TestShell shell;
      drawFixture(shell);
      while (shell.R.zoom < c.zoom) zoomDiagram(shell.R, false);
      shell.initUI(shell.R, shell.S);
      // One pixel per world unit, so a click at (100, 50) asks for the centre (100, 50).
      QCOMPARE(shell.map->size(), QSize(180, 120));
      QCOMPARE(withRole(shell.view, "frame").size(), 0);
      const int rebuilds = shell.rebuilds;
      // The release alone recentres; no press is needed.
      send(shell.map->viewport(), QEvent::MouseButtonRelease, c.click, Qt::LeftButton, Qt::NoButton);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCOMPARE(shell.R.mpos, c.centre);
      QCOMPARE(shell.rebuilds, rebuilds + 1);
      // Pixel 453 is half of 906, so it maps back to the centre's x.
      QCOMPARE(shell.view->Counter_RenewPos(453, 0)[0], c.centre[0]);  // the new editor sits at the new centre
    }
    // Without an open project the overview draws only its frame and takes no click.
    TestShell closed;
    closed.R.model_flag = 0;
    closed.initUI(closed.R, closed.S);
    QCOMPARE(closed.map->scene()->items().size(), 4);
    send(closed.map->viewport(), QEvent::MouseButtonRelease, QPointF(10, 10), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(closed.R.mpos, (std::vector<double>{90, 60}));
  }

  void screenshotsAtTwoZoomLevels() {
    TestShell shell;
    drawFixture(shell);
    Model_DataBase& R = shell.R;
    R.model_analysis_flag = 1;
    R.Construct_data[0].append(Value::texts({"q1", "q2"}));
    // Twelve characters are cut to seven plus two dots, and the 0 in slot 3 adds the star.
    R.Construct_data[1][0] = "Satisfaction";
    R.Construct_data[1][3] = 0;
    R.Higher_Construct_data[0].append(Value::texts({"new1"}));
    R.Construct_data[0][7] = 0;
    R.Basic_data[BasicSlot::Labels] = Value::list({"a", "b"});
    // The value 2.0 selects the second label, b, while -0.5 is shown as a number. Paths left at
    // 99.0 get no constraint text, so only two are expected.
    R.Path_data[0][2] = 2.0;
    R.Path_data[1][2] = -0.5;
    // When the variable is set the pictures stay in that folder; otherwise they go to a temporary
    // one that is removed at the end of the test.
    const QString dir = qEnvironmentVariable("VELMORA_EDITOR_SHOTS");
    QTemporaryDir tmp;
    const QString folder = dir.isEmpty() ? tmp.path() : dir;
    // The number only names the picture. The level itself comes from the record, which starts at 0
    // and is stepped at the end of each pass.
    for (int z : {0, 1}) {
      shell.initUI(R, shell.S);
      QCOMPARE(labelTexts(shell.view, "constraint"), (QStringList{"-0.5", "b"}));
      QVERIFY(labelTexts(shell.view, "label").contains("Satisfa..*"));
      const QImage shot = shell.view->grab().toImage();
      QCOMPARE(shot.size(), QSize(906, 750));
      QVERIFY(shot.save(QDir(folder).filePath(QString("editor-zoom%1.png").arg(z))));
      zoomDiagram(R, false);
    }
  }
};

QTEST_MAIN(EditorViewTest)
#include "test_editor_view.moc"
