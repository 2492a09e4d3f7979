/*
 * Converts between world positions and view pixels, measures how far a point lies from a path, and
 * builds arrow heads and clamped view centres. Nothing is remembered between calls, so the order
 * of calls is free. Arrow heads come out in world units and still have to go through a ViewWindow
 * before they are drawn in the editor.
 */
#include "DiagramGeometry.h"

#include <cmath>

namespace {
constexpr double CanvasW = 906.0, CanvasH = 750.0;

ArrowHead barbs(const Point2& P1, const Point2& P2) {
  ArrowHead h;
  h.tip = P1;
  h.barb1 = {P2[0] + (P2[1] - P1[1]), P2[1] + (P1[0] - P2[0])};
  h.barb2 = {P2[0] - (P2[1] - P1[1]), P2[1] - (P1[0] - P2[0])};
  return h;
}
}  // namespace

// With the default window the centre (90, 60) maps to (453, 250), halfway across and a third of
// the way down. L must not be zero.
Point2 ViewWindow::RenewPos(double x, double y) const {
  return {(x - mx + L / 2) * CanvasW / L, (y - my + L / 3) * CanvasH / L};
}

Point2 ViewWindow::Counter_RenewPos(double px, double py) const {
  return {roundTo(px * L / CanvasW + (mx - L / 2), 3), roundTo(py * L / CanvasH + (my - L / 3), 3)};
}

double Dist(double x1, double y1, double x2, double y2) {
  const double dx = std::trunc(x1) - std::trunc(x2), dy = std::trunc(y1) - std::trunc(y2);
  return std::sqrt(dx * dx + dy * dy);
}

double IsPath(double x1, double y1, double x2, double y2, double a, double b) {
  const double d1 = std::hypot(a - x1, b - y1), d2 = std::hypot(a - x2, b - y2);
  const double den = std::sqrt((y1 - y2) * (y1 - y2) + (x2 - x1) * (x2 - x1));
  if (den == 0) return d1;
  const double e = std::fabs((y1 - y2) * a + (x2 - x1) * b + x1 * y2 - x2 * y1) / den;
  const double len = std::hypot(x1 - x2, y1 - y2);
  // L is the distance to the farther end when the perpendicular meets the line exactly at the
  // nearer end. For the path (0, 0) to (10, 0) and the point (-3, 4), L is about 10.8 and d2 about
  // 13.6, so the point lies beyond the first end and d1 = 5 is returned.
  const double L = std::sqrt(e * e + len * len);
  if (d1 < d2 && d2 > L) return d1;
  if (d1 > d2 && d1 > L) return d2;
  return e;
}

double itemRadius(int zoom) {
  static const double r[4] = {30, 20, 15, 10};
  return r[zoom < 0 ? 0 : zoom > 3 ? 3 : zoom];
}

double roundTo(double v, int decimals) {
  const double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

bool arrowAtTarget(const Point2& S, const Point2& T, ArrowHead& head) {
  const double D = Dist(S[0], S[1], T[0], T[1]);
  if (D == 0) return false;
  const Point2 P1{T[0] - 2 * (T[0] - S[0]) / D, T[1] - 2 * (T[1] - S[1]) / D};
  const Point2 P2{T[0] - 2.5 * (T[0] - S[0]) / D, T[1] - 2.5 * (T[1] - S[1]) / D};
  head = barbs(P1, P2);
  return true;
}

bool arrowAtMiddle(const Point2& S, const Point2& T, ArrowHead& head) {
  const double q = std::hypot(T[0] - S[0], T[1] - S[1]) / 2;
  if (q == 0) return false;
  const Point2 M{(S[0] + T[0]) / 2, (S[1] + T[1]) / 2};
  const Point2 P1{M[0] + 0.5 * (T[0] - S[0]) / (2 * q), M[1] + 0.5 * (T[1] - S[1]) / (2 * q)};
  // P2 works out as 0.5 units before the midpoint and P1 as 0.5 beyond it, so the head is one unit
  // long.
  const Point2 P2{S[0] + ((q - 0.5) / q) * (T[0] - S[0]) / 2, S[1] + ((q - 0.5) / q) * (T[1] - S[1]) / 2};
  head = barbs(P1, P2);
  return true;
}

Point2 clampCentre(double x, double y, double L) {
  // For L = 60 the centre stays within 30 to 147 across and 20 to 96 down.
  if (x < L / 2) x = L / 2;
  else if (x > 177 - L / 2) x = 177 - L / 2;
  if (y < L / 3) y = L / 3;
  else if (y > 116 - L / 3) y = 116 - L / 3;
  return {x, y};
}
