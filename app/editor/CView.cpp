/*
 * Turns mouse events into clicks, drags and double clicks, and these into edits of the model
 * record. Presses and releases are counted while a timer runs: a move with a button down makes a
 * drag, a lone click waits for the timeout or the next plain move, and a third counted event makes
 * a double click. The Press and Release handlers hit-test in world coordinates, let the functions
 * of DiagramEdits.h change the record, and call rebuild. view_ is set at construction only, so a
 * changed record shows after that rebuild, while hover marks are drawn straight into the scene.
 */
#include "CView.h"

#include "AppShell.h"
#include "Commands.h"
#include "Control_DataBase.h"
#include "DiagramEdits.h"
#include "DiagramScene.h"
#include "EditorDialogs.h"
#include "MyStack.h"
#include "WindowHooks.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPen>

namespace {
const QPen MarkPen(QBrush(QColor(0, 0, 0)), 2);
}

int& CView::gestureIntervalMs() {
  static int ms = 1500;
  return ms;
}

CView::CView(Model_DataBase& record, Control_DataBase& store, AppShell& shell, MyStack& stack, QWidget* parent)
    : QGraphicsView(parent), record_(record), store_(store), shell_(shell), stack_(stack) {
  view_.mx = record.mpos.size() > 0 ? record.mpos[0] : 90;
  view_.my = record.mpos.size() > 1 ? record.mpos[1] : 60;
  view_.L = record.mlen;
  setScene(new QGraphicsScene(this));
  setFrameShape(QFrame::NoFrame);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  setBackgroundBrush(Qt::white);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  fitSceneToWidget();
  initUI(record, shell);
}

void CView::initUI(Model_DataBase& record, AppShell& shell) {
  // Clearing the scene deletes the marks too, so their pointers are reset here; otherwise dropMark
  // would delete them a second time.
  items = items2 = items3 = items4 = nullptr;
  drawDiagram(*scene(), record, view_, record.zoom);
  tmr.stop();
  tmr.setInterval(gestureIntervalMs());
  // Dropping the old connection keeps a repeated initUI from running StopTimer twice per timeout.
  tmr.disconnect(this);
  connect(&tmr, &QTimer::timeout, this, &CView::StopTimer);
  if (windowHooks().DataMaker) windowHooks().DataMaker(shell, record, store_);
}

// With the scene starting at 0,0 and aligned left and top, scene coordinates equal mouse
// positions. The marks are drawn at raw event positions and rely on this.
void CView::fitSceneToWidget() { scene()->setSceneRect(0, 0, width() - 2, height() - 2); }
void CView::moveEvent(QMoveEvent* e) {
  QGraphicsView::moveEvent(e);
  fitSceneToWidget();
}
// A resize moves no corner, yet the scene must keep covering the widget.
void CView::resizeEvent(QResizeEvent* e) {
  QGraphicsView::resizeEvent(e);
  fitSceneToWidget();
}

// The shell replaces this view, so callers make this their last step and touch no member
// afterwards.
void CView::rebuild() { shell_.initUI(record_, store_); }
void CView::pushSnapshot() { stack_.push(record_); }

// ---------- gesture recognition ----------

void CView::mousePressEvent(QMouseEvent* e) {
  ppos = e->localPos();
  mflag = 1;
  marr.clear();
  if (e->button() == Qt::LeftButton) marr.push_back(1);
  else if (e->button() == Qt::RightButton) marr.push_back(2);
  // A running timer is not restarted, so both clicks of a double click must fit into one interval
  // counted from the first press.
  if (!tmr.isActive()) tmr.start();
  bef_pos = aft_pos = e->localPos();
  ++mcnt;
}

void CView::mouseMoveEvent(QMouseEvent* e) {
  spos = e->localPos();
  drawHoverMarks();
  // No button is down: a waiting click is carried out now instead of at the timeout.
  if (mflag == 0) {
    tmr.stop();
    StopTimer();
    return;
  }
  // The first move of a drag delivers the press late, still at ppos, and stops the timer so that
  // the gesture cannot also count as a click.
  if (cflag == 0) {
    if (e->buttons() & Qt::LeftButton) PressLeftMouse();
    else if (e->buttons() & Qt::RightButton) PressRightMouse();
    tmr.stop();
    cflag = 1;
  }
  aft_pos = bef_pos;
  bef_pos = e->localPos();
  MoveMouse();
}

void CView::mouseReleaseEvent(QMouseEvent* e) {
  rpos = e->localPos();
  mflag = 0;
  const bool left = e->button() == Qt::LeftButton, right = e->button() == Qt::RightButton;
  if (left) marr.push_back(-1);
  else if (right) marr.push_back(-2);
  if (cflag == 1) {
    cflag = 0;
    mcnt = 0;
    if (left) ReleaseLeftMouse();
    else if (right) ReleaseRightMouse();
    return;
  }
  if (tmr.isActive()) {
    ++mcnt;
    // Qt reports the second press of a double click as a separate event that does not reach
    // mousePressEvent, so the count runs press 1, release 2, release 3. A slower second press
    // arrives as an ordinary one and gives 4.
    if (mcnt >= 3) {
      tmr.stop();
      mcnt = 0;
      DoubleEvent(rpos);
    }
  }
}

void CView::StopTimer() {
  // The state is copied and cleared before the handlers run, as a release can replace this view. A
  // count of 1 means the button is still held: nothing is carried out, and a later move can still
  // start a drag.
  const int count = mcnt;
  const std::vector<int> buttons = marr;
  mcnt = 0;
  tmr.stop();
  marr.clear();
  if (count != 2 || buttons.size() < 2) return;
  if (buttons[0] == 1 && buttons[1] == -1) {
    PressLeftMouse();
    ReleaseLeftMouse();
  } else if (buttons[0] == 2 && buttons[1] == -2) {
    PressRightMouse();
    ReleaseRightMouse();
  }
}

// ---------- marks ----------

void CView::dropMark(QGraphicsItem*& mark) {
  if (!mark) return;
  scene()->removeItem(mark);
  delete mark;
  mark = nullptr;
}

void CView::drawHoverMarks() {
  const double x = spos.x(), y = spos.y();
  const bool deleting = record_.model_state == Cmd::Delete;
  if (deleting) {
    dropMark(items2);
    auto* cross = new QGraphicsLineItem(x - 3, y - 3, x + 3, y + 3);
    cross->setPen(MarkPen);
    (new QGraphicsLineItem(x - 3, y + 3, x + 3, y - 3, cross))->setPen(MarkPen);
    scene()->addItem(cross);
    items2 = cross;
  }
  dropMark(items3);
  const Point2 q = world(spos);
  const bool hovered = hoverHit(record_, q);
  if (hovered) items3 = scene()->addEllipse(x - 3, y - 3, 6, 6, MarkPen);
  dropMark(items4);
  if (!deleting && !hovered && pathNear(record_, q, 0.7) >= 0)
    items4 = scene()->addLine(x - 3, y - 3, x + 3, y + 3, MarkPen);
}

// ---------- edits ----------

void CView::PressLeftMouse() {
  if (record_.model_flag != 1) return;
  start = pressHit(record_, world(ppos));
}

void CView::MoveMouse() {
  if (record_.model_flag != 1) return;
  if (record_.model_state == Cmd::AddPath) {
    dropMark(items);
    if (start.kind != ItemKind::None)
      items = scene()->addLine(ppos.x(), ppos.y(), spos.x(), spos.y(), QPen(QBrush(QColor(100, 100, 100)), 2));
  } else if (record_.model_state == Cmd::MoveAll && record_.zoom >= 0 && record_.zoom <= 2) {
    static const double sensitivity[3] = {15, 10, 7};
    const double s = sensitivity[record_.zoom];
    // bef_pos holds the current position and aft_pos the previous one. At zoom 0 a move of 30
    // pixels to the right lowers the centre's x by 30 / 15 = 2, say from 90 to 88 before clamping,
    // so the diagram follows the mouse.
    const QPointF dv = bef_pos - aft_pos;
    if (record_.mpos.size() < 2) record_.mpos = {90, 60};
    const Point2 c = clampCentre(record_.mpos[0] - dv.x() / s, record_.mpos[1] - dv.y() / s, record_.mlen);
    record_.mpos = {c[0], c[1]};
  }
}

void CView::ReleaseLeftMouse() {
  if (record_.model_flag != 1) return;
  end = nearestHit(record_, world(rpos));
  switch (record_.model_state) {
    // MoveMouse has already shifted mpos during the drag; the rebuild makes the new centre
    // visible.
    case Cmd::MoveAll:
      rebuild();
      break;
    case Cmd::MoveIndividually:
      pushSnapshot();
      if (start.kind == ItemKind::None) break;
      moveItem(record_, start, world(rpos));
      rebuild();
      break;
    case Cmd::AddComponent:
      pushSnapshot();
      addItem(ItemKind::Component);
      break;
    case Cmd::AddHigherComponent: addItem(ItemKind::Higher); break;
    case Cmd::AddFactor: addItem(ItemKind::Factor); break;
    case Cmd::AddInteraction: addItem(ItemKind::Term); break;
    case Cmd::Delete: ReleaseRightMouse(); break;
    case Cmd::AddPath: createPath(); break;
    default: break;
  }
}

void CView::addItem(int kind) {
  if (tooCloseForNewItem(record_, view_, {rpos.x(), rpos.y()})) return;
  const Point2 q = world(rpos);
  switch (kind) {
    case ItemKind::Component: addComponentAt(record_, q); break;
    case ItemKind::Higher: addHigherAt(record_, q); break;
    case ItemKind::Factor: addFactorAt(record_, q); break;
    default: addTermAt(record_, q); break;
  }
  rebuild();
}

void CView::createPath() {
  pushSnapshot();
  dropMark(items);
  const PathResult r = addPathBetween(record_, start, end);
  // Nothing and Refused keep this view on screen, so the rubber line had to be removed by hand
  // above.
  if (r == PathResult::Added || r == PathResult::Duplicate) rebuild();
}

void CView::ReleaseRightMouse() {
  pushSnapshot();
  if (deleteAt(record_, world(rpos))) rebuild();
}

void CView::DoubleEvent(QPointF pos) {
  const Point2 q = world(pos);
  EditorDialogs& d = editorDialogs();
  installDefaultEditorDialogs(d);
  const ItemRef hit = nearestHit(record_, q, true);
  switch (hit.kind) {
    case ItemKind::Component:
      d.Admin_Const(shell_, record_, store_, hit.idx, record_.model_analysis_flag == 2 ? 1 : 0);
      return;
    case ItemKind::Higher: d.Admin_Higher_Const(shell_, record_, store_, hit.idx); return;
    case ItemKind::Factor: d.Admin_Factor(shell_, record_, store_, hit.idx, 0); return;
    case ItemKind::Term: d.Admin_Interaction(shell_, record_, store_, hit.idx); return;
    default: break;
  }
  // Reached only when no item lies within 2 units; one call is made for each path near the point.
  for (int i : dialogPathsNear(record_, q)) d.Admin_Path(shell_, record_, store_, i);
}
