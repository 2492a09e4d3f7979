/*
 * Rebuilds a scene from the model record, either as the editor's diagram in view pixels or as the
 * overview in world units. Items added later lie on top, so the diagram adds paths first, then
 * member and owner lines, and the shapes with their labels last, which hides the line ends under
 * the shapes. Positions are kept in world units until a ViewWindow maps them, while radii, pen
 * widths and text boxes are given in pixels directly. Both entry points clear the scene first, so
 * pointers to earlier items become invalid.
 */
#include "DiagramScene.h"

#include "DiagramModel.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPen>
#include <QPolygonF>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

namespace {
// Half the square root of 3, the height of a regular hexagon's flat side above its centre for a
// radius of 1.
constexpr double H = 0.8660254037844386;

// The fill is filled for a record that has its member list and bare for one without it. Terms look
// the same apart from that.
struct Style {
  QColor outline, filled, bare;
};
const Style ComponentStyle{{150, 150, 150}, {200, 200, 200}, {130, 130, 130}};
const Style HigherStyle{{160, 180, 90}, {178, 208, 96}, {143, 165, 83}};
const Style FactorStyle{{240, 240, 15}, {255, 255, 48}, {216, 216, 41}};
const Style TermStyle{{150, 150, 150}, {200, 200, 200}, {200, 200, 200}};
const QColor LineColor(100, 100, 100);

QPen pen(const QColor& c, double w = 2) { return QPen(QBrush(c), w); }

// Returns the same pointer with its own type, so the call can be nested inside addItem or followed
// by setPen.
template <typename Item>
Item* tagged(Item* item, const char* role, int index) {
  item->setData(DiagramRole::Role, QString::fromLatin1(role));
  item->setData(DiagramRole::Index, index);
  return item;
}

QFont labelFont() { return QFont("Arial", 9); }

void addText(QGraphicsScene& scene, const QString& text, Point2 c, double width, const char* role, int index) {
  auto* item = new QGraphicsTextItem;
  item->setFont(labelFont());
  QTextOption centred(Qt::AlignHCenter);
  item->document()->setDefaultTextOption(centred);
  // Centring works only within a set text width. The box therefore starts half its width left of
  // c, and the fixed 10 pixels upward suit a label of one line.
  item->setTextWidth(width);
  item->setPlainText(text);
  item->setPos(c[0] - width / 2, c[1] - 10);
  scene.addItem(tagged(item, role, index));
}

QPolygonF hexagon(Point2 c, double r) {
  return QPolygonF({{c[0] - r / 2, c[1] - H * r}, {c[0] + r / 2, c[1] - H * r}, {c[0] + r, c[1]},
                    {c[0] + r / 2, c[1] + H * r}, {c[0] - r / 2, c[1] + H * r}, {c[0] - r, c[1]}});
}

// Stretches the hexagon to 4r wide at an unchanged height, which leaves room for the two names of
// a term.
QPolygonF longHexagon(Point2 c, double r) {
  return QPolygonF({{c[0] - 2 * r, c[1]}, {c[0] - 1.5 * r, c[1] - H * r}, {c[0] + 1.5 * r, c[1] - H * r},
                    {c[0] + 2 * r, c[1]}, {c[0] + 1.5 * r, c[1] + H * r}, {c[0] - 1.5 * r, c[1] + H * r}});
}

void addLine(QGraphicsScene& scene, Point2 a, Point2 b, const QPen& p, const char* role, int index) {
  auto* line = tagged(new QGraphicsLineItem(a[0], a[1], b[0], b[1]), role, index);
  line->setPen(p);
  scene.addItem(line);
}

void addHead(QGraphicsScene& scene, const ViewWindow& view, const ArrowHead& head, Point2 shift, int index) {
  auto map = [&](Point2 w) {
    const Point2 v = view.RenewPos(w[0], w[1]);
    return Point2{v[0] - shift[0], v[1] - shift[1]};
  };
  const Point2 tip = map(head.tip);
  addLine(scene, map(head.barb1), tip, pen(LineColor), "head", index);
  addLine(scene, map(head.barb2), tip, pen(LineColor), "head", index);
}

Point2 centreOf(const ViewWindow& view, const Value& rec) {
  return view.RenewPos(slotNumber(rec, 1), slotNumber(rec, 2));
}

void drawPath(QGraphicsScene& scene, const Model_DataBase& R, const ViewWindow& view, int i) {
  const Value& p = R.Path_data[i];
  Point2 S, T;
  if (!pathEnds(R, p, S, T)) return;
  const Point2 s = view.RenewPos(S[0], S[1]), t = view.RenewPos(T[0], T[1]);
  Point2 a = s, b = t, o{0, 0};
  bool opposite = false;
  if (hasOppositePath(R, i)) {
    // This distance uses truncated pixels, so two ends within the same pixel give 0. The test
    // below then avoids dividing by it and leaves the line unshifted.
    const double d = Dist(s[0], s[1], t[0], t[1]);
    if (d > 0) {
      opposite = true;
      // A vector about 6 pixels long, at right angles to the path. From (100, 100) to (200, 100)
      // it is (0, 6), and the reverse path gets (0, -6) because its ends are swapped, so the two
      // lines run 12 pixels apart instead of covering each other.
      const Point2 n{(6 / d) * (s[1] - t[1]), (6 / d) * (t[0] - s[0])};
      a = {roundTo(s[0] + n[0], 1), roundTo(s[1] + n[1], 1)};
      b = {roundTo(t[0] + n[0], 1), roundTo(t[1] + n[1], 1)};
      o = {a[0] - s[0], a[1] - s[1]};
    }
  }
  addLine(scene, a, b, pen(LineColor), "path", i);

  const int type = pathType(p);
  ArrowHead head;
  const bool drawn = type == 3 ? arrowAtMiddle(S, T, head) : arrowAtTarget(S, T, head);
  if (drawn && !isCanonicalMemberPath(R, p)) addHead(scene, view, head, o, i);

  // The value 99 stands for a path without a constraint, and a missing slot is read the same way,
  // so neither gets a text.
  const double value = slotNumber(p, 2, 99);
  if (value != 99) {
    Point2 m = o;
    // The two paths of a pair have offsets of opposite sign. Raising the vertical part to at least
    // 6 pixels keeps their texts about 12 pixels apart in height, even when the path is steep: 2
    // becomes 6 and -2 becomes -6. A part of exactly 0 is left alone.
    if (opposite) {
      if (m[1] > 0 && m[1] < 6) m[1] = 6;
      else if (m[1] < 0 && m[1] > -6) m[1] = -6;
    }
    const Point2 at{(s[0] + t[0]) / 2 - m[0], (s[1] + t[1]) / 2 - m[1]};
    addText(scene, constraintLabel(R, value), at, 80, "constraint", i);
  }
}

void drawItems(QGraphicsScene& scene, const Model_DataBase& R, const ViewWindow& view, double r, int kind) {
  // Indexed by the ItemKind value, so the order must follow that enum; the empty first entry
  // belongs to None.
  static const char* roles[] = {"", "component", "higher", "factor", "term"};
  const Style& st = kind == ItemKind::Component ? ComponentStyle
                    : kind == ItemKind::Higher  ? HigherStyle
                    : kind == ItemKind::Factor  ? FactorStyle
                                                : TermStyle;
  const Value& list = itemList(R, kind);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Value& rec = list[i];
    const Point2 c = centreOf(view, rec);
    const QBrush fill(itemHasMemberList(rec) ? st.filled : st.bare);
    QAbstractGraphicsShapeItem* shape;
    if (kind == ItemKind::Factor) shape = new QGraphicsEllipseItem(c[0] - r, c[1] - r, 2 * r, 2 * r);
    else shape = new QGraphicsPolygonItem(kind == ItemKind::Term ? longHexagon(c, r) : hexagon(c, r));
    shape->setPen(pen(st.outline));
    shape->setBrush(fill);
    scene.addItem(tagged(shape, roles[kind], int(i)));
    // Each label is added right after its own shape, so it lies above that shape but below items
    // drawn later.
    if (kind == ItemKind::Term) addText(scene, termLabel(R, rec), c, 160, "label", int(i));
    else addText(scene, itemLabel(rec), c, 80, "label", int(i));
  }
}
}  // namespace

void drawDiagram(QGraphicsScene& scene, const Model_DataBase& R, const ViewWindow& view, int zoom) {
  const double r = itemRadius(zoom);
  scene.clear();
  const int a = R.model_analysis_flag;
  for (std::size_t i = 0; i < R.Path_data.size(); ++i)
    if (pathShown(pathType(R.Path_data[i]), a)) drawPath(scene, R, view, int(i));

  const int components = itemCount(R, ItemKind::Component);
  // Member and owner lines are not tested against the analysis type, unlike the paths and the
  // items.
  for (std::size_t h = 0; h < R.Higher_Construct_data.size(); ++h) {
    const Value& high = R.Higher_Construct_data[h];
    if (!itemHasMemberList(high)) continue;
    const Point2 H2{slotNumber(high, 1), slotNumber(high, 2)};
    for (const QString& name : high[9].toTexts())
      for (int k = 0; k < components; ++k) {
        const Value& c = R.Construct_data[k];
        if (c[0].toText() != name) continue;
        const Point2 C{slotNumber(c, 1), slotNumber(c, 2)};
        addLine(scene, view.RenewPos(H2[0], H2[1]), view.RenewPos(C[0], C[1]), pen(LineColor), "member", int(h));
        ArrowHead head;
        // Just the value 1 in slot 3 gives arrow heads, pointing from the 2nd-order component to
        // the member. A canonical one keeps the bare line.
        if (int(slotNumber(high, 3, 1)) == 1 && arrowAtTarget(H2, C, head)) {
          const Point2 tip = view.RenewPos(head.tip[0], head.tip[1]);
          addLine(scene, view.RenewPos(head.barb1[0], head.barb1[1]), tip, pen(LineColor), "member", int(h));
          addLine(scene, view.RenewPos(head.barb2[0], head.barb2[1]), tip, pen(LineColor), "member", int(h));
        }
      }
  }
  for (int k = 0; k < components; ++k) {
    const Value& c = R.Construct_data[k];
    // Slot 7 is the index of the owning 2nd-order component. A missing slot reads as -1 and is
    // skipped, as is an index past the end of that list.
    const int owner = int(slotNumber(c, 7, -1));
    if (owner < 0 || owner >= itemCount(R, ItemKind::Higher)) continue;
    addLine(scene, centreOf(view, c), centreOf(view, R.Higher_Construct_data[owner]), pen(LineColor), "owner", k);
  }
  for (int kind : {ItemKind::Component, ItemKind::Higher, ItemKind::Factor, ItemKind::Term})
    if (kindShown(kind, a)) drawItems(scene, R, view, r, kind);
}

void drawOverview(QGraphicsScene& scene, const Model_DataBase& R, Point2 centre, double L) {
  scene.clear();
  const QPen thin = pen(LineColor, 1);
  // Without this flag the map shows nothing but the red frame.
  if (R.model_flag == 1) {
    // Every path type is drawn, so a component-to-2nd-order path shows as well.
    for (std::size_t i = 0; i < R.Path_data.size(); ++i) {
      Point2 S, T;
      if (pathEnds(R, R.Path_data[i], S, T)) addLine(scene, S, T, thin, "path", int(i));
    }
    struct Kind { int kind; QColor fill; bool square; };
    const Kind kinds[] = {{ItemKind::Component, {200, 200, 200}, false}, {ItemKind::Higher, {178, 208, 96}, false},
                          {ItemKind::Term, {200, 200, 200}, true}, {ItemKind::Factor, {255, 255, 48}, false}};
    // The order of this array is also the stacking order, so factors end up on top where marks
    // overlap.
    for (const Kind& k : kinds) {
      const Value& list = itemList(R, k.kind);
      for (std::size_t i = 0; i < list.size(); ++i) {
        const double x = slotNumber(list[i], 1), y = slotNumber(list[i], 2);
        QAbstractGraphicsShapeItem* s = k.square ? static_cast<QAbstractGraphicsShapeItem*>(new QGraphicsRectItem(x - 5, y - 5, 10, 10))
                                                 : new QGraphicsEllipseItem(x - 5, y - 5, 10, 10);
        s->setPen(thin);
        s->setBrush(QBrush(k.fill));
        // Here the index slot carries the kind of the item, not its position in the list.
        scene.addItem(tagged(s, "item", k.kind));
      }
    }
  }
  const double mx = centre[0], my = centre[1];
  const double a = R.zoom == 3 ? 3 : 0;
  // The frame is L wide and two thirds of L high. For the centre (90, 60) and L = 60 it runs from
  // (60, 40) to (120, 80); at zoom 3 its right and bottom edges move in by 3 units.
  const Point2 c[4] = {{mx - L / 2, my - L / 3}, {mx + L / 2 - a, my - L / 3}, {mx + L / 2 - a, my + L / 3 - a},
                       {mx - L / 2, my + L / 3 - a}};
  const QPen red = pen(QColor(255, 0, 0), 1);
  // The remainder leads the fourth corner back to the first, which closes the frame.
  for (int i = 0; i < 4; ++i) addLine(scene, c[i], c[(i + 1) % 4], red, "frame", i);
}
