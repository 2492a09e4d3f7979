#pragma once
// The overview map of the Model tab: the whole drawing area at world units
// 1:1 with a red frame around the part the editor shows. A click recentres
// the editor.

#include "DiagramGeometry.h"

#include <QGraphicsView>

class AppShell;
class Model_DataBase;
class Control_DataBase;

class MinMap : public QGraphicsView {
  Q_OBJECT
 public:
  MinMap(Model_DataBase& record, Control_DataBase& store, AppShell& shell, Point2 centre, double width,
         QWidget* parent = nullptr);

  void initUI(Model_DataBase& record, AppShell& shell, Point2 centre, double width);

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void fitSceneToWidget();

  Model_DataBase& record_;
  Control_DataBase& store_;
  AppShell& shell_;
  Point2 centre_;
  double width_;
};
