#pragma once
// Coordinates of the path diagram: world units in the record, view pixels on
// the editor's nominal 906 x 750 canvas, and the distances the hit tests use.

#include <array>

using Point2 = std::array<double, 2>;

// The editor's window on the world: centre (mx, my) and shown width L.
struct ViewWindow {
  double mx = 90, my = 60, L = 60;

  Point2 RenewPos(double x, double y) const;          // world -> view pixels
  Point2 Counter_RenewPos(double px, double py) const;  // view pixels -> world, 3 decimals
};

// Distance after truncating the four coordinates toward zero.
double Dist(double x1, double y1, double x2, double y2);

// Distance of (a, b) from the path between (x1, y1) and (x2, y2): to the line
// beside the segment, to the nearer end beyond it. A path of zero length is
// measured to its one point.
double IsPath(double x1, double y1, double x2, double y2, double a, double b);

// Item radius in view pixels at a zoom level (0 closest .. 3).
double itemRadius(int zoom);

// Rounding to a number of decimals, halves away from zero.
double roundTo(double v, int decimals);

// An arrow head in world units: its tip and the two barb ends.
struct ArrowHead {
  Point2 tip, barb1, barb2;
};
// Head at the target end (every path type but term to term); nothing when the
// two truncated positions coincide.
bool arrowAtTarget(const Point2& S, const Point2& T, ArrowHead& head);
// Head at the middle (term to term); nothing for a path of zero length.
bool arrowAtMiddle(const Point2& S, const Point2& T, ArrowHead& head);

// The overview's clamp of a view centre, lower bound tested first.
Point2 clampCentre(double x, double y, double L);
