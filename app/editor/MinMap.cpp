/*
 * Shows the overview drawing in a small fixed view and turns a mouse release into a new centre for
 * the editor. The centre goes into the record first, then the map and the shell are refreshed from
 * it.
 */
#include "MinMap.h"

#include "AppShell.h"
#include "DiagramScene.h"
#include "Model_DataBase.h"

#include <QGraphicsScene>
#include <QMouseEvent>

MinMap::MinMap(Model_DataBase& record, Control_DataBase& store, AppShell& shell, Point2 centre, double width,
               QWidget* parent)
    : QGraphicsView(parent), record_(record), store_(store), shell_(shell), centre_(centre), width_(width) {
  setScene(new QGraphicsScene(this));
  setFrameShape(QFrame::NoFrame);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setRenderHint(QPainter::Antialiasing);
  setBackgroundBrush(Qt::white);
  initUI(record, shell, centre, width);
}

void MinMap::initUI(Model_DataBase& record, AppShell&, Point2 centre, double width) {
  drawOverview(*scene(), record, centre, width);
  setFixedSize(180, 120);
  fitSceneToWidget();
}

// A scene starting at (0, 0) and slightly smaller than the view keeps one pixel equal to one world
// unit, so mouseReleaseEvent can use the click position as a world position.
void MinMap::fitSceneToWidget() { scene()->setSceneRect(0, 0, width() - 2, height() - 2); }
void MinMap::moveEvent(QMoveEvent* e) {
  QGraphicsView::moveEvent(e);
  fitSceneToWidget();
}
void MinMap::resizeEvent(QResizeEvent* e) {
  QGraphicsView::resizeEvent(e);
  fitSceneToWidget();
}

void MinMap::mouseReleaseEvent(QMouseEvent* e) {
  if (record_.model_flag != 1) return;
  scene()->clear();
  // Clamping keeps the frame inside the drawing area when the click falls near an edge.
  centre_ = clampCentre(e->localPos().x(), e->localPos().y(), record_.mlen);
  record_.mpos = {centre_[0], centre_[1]};
  initUI(record_, shell_, centre_, width_);
  shell_.initUI(record_, store_);
}
