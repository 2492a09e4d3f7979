#pragma once
// Draws a model record into a graphics scene: the editor's path diagram and
// the overview map. Every item carries its role in data(0) ("component",
// "higher", "factor", "term", "label", "path", "head", "constraint",
// "member", "owner", "item", "frame") and its list index in data(1), so the
// drawing can be inspected without pixels.

#include "DiagramGeometry.h"
#include "Model_DataBase.h"

class QGraphicsScene;

namespace DiagramRole {
inline constexpr int Role = 0;
inline constexpr int Index = 1;
}  // namespace DiagramRole

// The editor's drawing at the view window and zoom level.
void drawDiagram(QGraphicsScene& scene, const Model_DataBase& R, const ViewWindow& view, int zoom);
// The overview: world units 1:1, and the red frame of the shown area.
void drawOverview(QGraphicsScene& scene, const Model_DataBase& R, Point2 centre, double width);
