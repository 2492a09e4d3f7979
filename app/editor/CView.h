#pragma once
// The editor view of the Model tab: draws the model record as a path diagram
// once, on construction, and turns mouse gestures into edits of the record.
// Every edit ends in the screen rebuild, which replaces this view by a new
// one, so the gesture state lives only as long as the view.

#include "DiagramModel.h"

#include <QGraphicsView>
#include <QPointF>
#include <QTimer>

#include <vector>

class AppShell;
class Control_DataBase;
class MyStack;
class QGraphicsItem;

class CView : public QGraphicsView {
  Q_OBJECT
 public:
  CView(Model_DataBase& record, Control_DataBase& store, AppShell& shell, MyStack& stack,
        QWidget* parent = nullptr);

  // Clears the scene and draws the record; then rebuilds the engine inputs.
  void initUI(Model_DataBase& record, AppShell& shell);

  Point2 RenewPos(double x, double y) const { return view_.RenewPos(x, y); }
  Point2 Counter_RenewPos(double px, double py) const { return view_.Counter_RenewPos(px, py); }

  // The gesture timer's interval in ms (1500); tests shorten it before building a view.
  static int& gestureIntervalMs();

  // Gesture handlers.
  void StopTimer();
  void PressLeftMouse();
  void PressRightMouse() {}
  void MoveMouse();
  void ReleaseLeftMouse();
  void ReleaseRightMouse();
  void DoubleEvent(QPointF pos);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void rebuild();
  void pushSnapshot();
  void createPath();
  void addItem(int kind);
  void drawHoverMarks();
  void dropMark(QGraphicsItem*& mark);
  void fitSceneToWidget();
  Point2 world(QPointF p) const { return view_.Counter_RenewPos(p.x(), p.y()); }

  Model_DataBase& record_;
  Control_DataBase& store_;
  AppShell& shell_;
  MyStack& stack_;
  ViewWindow view_;

  QTimer tmr;
  int mcnt = 0, mflag = 0, cflag = 0;
  std::vector<int> marr;
  QPointF ppos, rpos, spos, bef_pos, aft_pos;
  ItemRef start, end;
  QGraphicsItem* items = nullptr;   // rubber line of path mode
  QGraphicsItem* items2 = nullptr;  // cross of delete mode
  QGraphicsItem* items3 = nullptr;  // hover circle
  QGraphicsItem* items4 = nullptr;  // path-hover stroke
};
