// Draws the icons Main loads from icon/: simple shapes on a rounded tile,
// written as PNG files into the folder given as the only argument.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

// The glyphs below use fixed coordinates on this 64 x 64 grid. Changing Size alone resizes the
// tile but not the drawings on it.
constexpr int Size = 64;
const QColor Blue("#4472C4"), Light("#D9E2F3"), White(Qt::white), Dark("#1F3864"), Red("#C0504D");

using Glyph = std::function<void(QPainter&)>;

// Round caps and joins soften the strokes, and they also make a single drawPoint appear as a round
// dot.
QPen pen(const QColor& c, double w = 5) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// The arms reach r to each side of c. The helper sets its own pen and leaves it set, so a glyph
// that draws on afterwards has to choose its pen again.
void plus(QPainter& p, QPointF c, double r) {
  p.setPen(pen(White, 6));
  p.drawLine(c - QPointF(r, 0), c + QPointF(r, 0));
  p.drawLine(c - QPointF(0, r), c + QPointF(0, r));
}
void minus(QPainter& p, QPointF c, double r) {
  p.setPen(pen(White, 6));
  p.drawLine(c - QPointF(r, 0), c + QPointF(r, 0));
}
void arrow(QPainter& p, QPointF a, QPointF b) {
  p.setPen(pen(White, 4));
  p.drawLine(a, b);
  // d is the unit vector from a to b and n is at right angles to it, so a and b must differ. For
  // (32, 32) to (54, 32) the head has its tip at (54, 32) and its base corners at (44, 38) and
  // (44, 26).
  const QPointF d = (b - a) / std::hypot(b.x() - a.x(), b.y() - a.y());
  const QPointF n(-d.y(), d.x());
  p.setBrush(White);
  p.drawPolygon(QPolygonF({b, b - d * 10 + n * 6, b - d * 10 - n * 6}));
}
void lens(QPainter& p, bool in) {
  p.setPen(pen(White, 5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(27, 27), 14, 14);
  // The handle starts just outside the ring, whose edge lies near (36.9, 36.9) on the diagonal.
  p.drawLine(QPointF(38, 38), QPointF(52, 52));
  p.setPen(pen(White, 4));
  p.drawLine(QPointF(20, 27), QPointF(34, 27));
  // Both lenses share the horizontal bar; the extra vertical stroke turns the minus into a plus.
  if (in) p.drawLine(QPointF(27, 20), QPointF(27, 34));
}
void page(QPainter& p) {
  p.setPen(pen(White, 4));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(18, 12, 28, 40));
}
void lines(QPainter& p, int n) {
  p.setPen(pen(White, 3));
  // Lines are 9 apart from y = 18 on, so four of them end at y = 45 and still fit the tile.
  for (int i = 0; i < n; ++i) p.drawLine(QPointF(18, 18 + i * 9), QPointF(46, 18 + i * 9));
}
void letterA(QPainter& p, double scale) {
  p.setPen(pen(White, 4));
  // The letter grows around the tile's centre: a scale of 1.2 gives a height of 36, from y = 14 to
  // y = 50. The crossbar joins the midpoints of the two legs.
  const double h = 30 * scale, w = 20 * scale;
  const QPointF top(32, 32 - h / 2), l(32 - w / 2, 32 + h / 2), r(32 + w / 2, 32 + h / 2);
  p.drawLine(top, l);
  p.drawLine(top, r);
  p.drawLine((top + l) / 2, (top + r) / 2);
}

// The key becomes the file name without its extension, so renaming a key renames the icon file. If
// a key were listed twice, the map would keep one entry and silently drop the other.
const std::map<QString, Glyph>& glyphs() {
  static const std::map<QString, Glyph> g = {
      {"New3", [](QPainter& p) { page(p); plus(p, {40, 42}, 8); }},
      {"Open3", [](QPainter& p) {
         p.setPen(pen(White, 4));
         p.setBrush(Qt::NoBrush);
         // A polyline does not close itself, so the first point is repeated at the end.
         p.drawPolyline(QPolygonF({QPointF(12, 48), QPointF(12, 18), QPointF(26, 18), QPointF(30, 24),
                                   QPointF(52, 24), QPointF(52, 48), QPointF(12, 48)}));
       }},
      {"Save3", [](QPainter& p) {
         p.setPen(pen(White, 4));
         p.setBrush(Qt::NoBrush);
         p.drawRect(QRectF(14, 14, 36, 36));
         p.drawRect(QRectF(22, 14, 20, 12));
       }},
      {"Run3", [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(White);
         p.drawPolygon(QPolygonF({QPointF(22, 14), QPointF(50, 32), QPointF(22, 50)}));
       }},
      {"Run All3", [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(White);
         // The tip of the first triangle touches the left side of the second at x = 32.
         p.drawPolygon(QPolygonF({QPointF(12, 16), QPointF(32, 32), QPointF(12, 48)}));
         p.drawPolygon(QPolygonF({QPointF(32, 16), QPointF(52, 32), QPointF(32, 48)}));
       }},
      {"Preference3", [](QPainter& p) {
         p.setPen(pen(White, 4));
         p.setBrush(Qt::NoBrush);
         p.drawEllipse(QPointF(32, 32), 10, 10);
         for (int i = 0; i < 8; ++i) {
           // Each tooth is drawn upright in a system moved to the centre and turned by 45 degrees
           // per step. Without the save and restore pair the moves and turns would add up from
           // tooth to tooth.
           p.save();
           p.translate(32, 32);
           p.rotate(45 * i);
           p.drawLine(QPointF(0, 14), QPointF(0, 20));
           p.restore();
         }
       }},
      {"Zoom In", [](QPainter& p) { lens(p, true); }},
      {"Zoom Out", [](QPainter& p) { lens(p, false); }},
      {"Check Missing Values", [](QPainter& p) {
         p.setPen(pen(White, 5));
         p.drawLine(QPointF(32, 14), QPointF(32, 38));
         // The dot of the exclamation mark, as wide as the pen.
         p.drawPoint(QPointF(32, 48));
       }},
      {"Add Component", [](QPainter& p) {
         p.setPen(pen(White, 4));
         p.setBrush(Qt::NoBrush);
         p.drawEllipse(QPointF(28, 32), 14, 11);
         plus(p, {48, 46}, 6);
       }},
      {"Add 2nd Order Component", [](QPainter& p) {
         p.setPen(pen(White, 4));
         p.setBrush(Qt::NoBrush);
         p.drawEllipse(QPointF(28, 32), 15, 12);
         p.drawEllipse(QPointF(28, 32), 8, 6);
         plus(p, {50, 48}, 6);
       }},
      {"Add Factor", [](QPainter& p) {
         p.setPen(pen(White, 4));
         p.setBrush(Qt::NoBrush);
         p.drawRoundedRect(QRectF(12, 20, 32, 24), 8, 8);
         plus(p, {50, 48}, 6);
       }},
      {"Add Interaction Term", [](QPainter& p) {
         p.setPen(pen(White, 5));
         p.drawLine(QPointF(18, 18), QPointF(40, 40));
         p.drawLine(QPointF(40, 18), QPointF(18, 40));
         plus(p, {50, 50}, 6);
       }},
      {"Add Path", [](QPainter& p) { arrow(p, {14, 46}, {50, 18}); }},
      {"Move Individually", [](QPainter& p) {
         arrow(p, {32, 32}, {32, 10});
         arrow(p, {32, 32}, {54, 32});
       }},
      {"Move All", [](QPainter& p) {
         arrow(p, {32, 32}, {32, 8});
         arrow(p, {32, 32}, {32, 56});
         arrow(p, {32, 32}, {8, 32});
         arrow(p, {32, 32}, {56, 32});
       }},
      {"Delete", [](QPainter& p) {
         p.setPen(pen(White, 6));
         p.drawLine(QPointF(18, 18), QPointF(46, 46));
         p.drawLine(QPointF(46, 18), QPointF(18, 46));
       }},
      {"Undo", [](QPainter& p) {
         p.setPen(pen(White, 5));
         p.setBrush(Qt::NoBrush);
         // Angles are in sixteenths of a degree, counted counterclockwise from the right. This arc
         // starts at the top and runs 240 degrees clockwise, ending at the lower left.
         p.drawArc(QRectF(16, 18, 32, 30), 90 * 16, -240 * 16);
         p.setBrush(White);
         p.setPen(Qt::NoPen);
         p.drawPolygon(QPolygonF({QPointF(22, 10), QPointF(34, 18), QPointF(22, 26)}));
       }},
      {"Hold", [](QPainter& p) {
         p.setPen(pen(White, 4));
         p.setBrush(Qt::NoBrush);
         p.drawRect(QRectF(18, 30, 28, 20));
         // The upper half of an ellipse. Its ends at y = 28 reach the body's top edge at y = 30
         // through the width of the strokes.
         p.drawArc(QRectF(22, 14, 20, 28), 0, 180 * 16);
       }},
      {"Regularization", [](QPainter& p) {
         p.setPen(pen(White, 4));
         QPainterPath path(QPointF(10, 44));
         // The curve does not reach its control points: with ends at y = 44 and controls at y = 8,
         // its peak is at y = 17.
         path.cubicTo(QPointF(24, 8), QPointF(40, 8), QPointF(54, 44));
         p.drawPath(path);
         p.drawLine(QPointF(10, 50), QPointF(54, 50));
       }},
      {"Export Result", [](QPainter& p) { page(p); arrow(p, {32, 44}, {32, 18}); }},
      {"View Full Result", [](QPainter& p) { lines(p, 4); }},
      {"View Individual Scores", [](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(White);
         // The bars are 8, 16, 24 and 32 high. Subtracting the height from 50 puts them on a
         // common base line.
         for (int i = 0; i < 4; ++i) p.drawRect(QRectF(14 + i * 10, 50 - 8 * (i + 1), 7, 8 * (i + 1)));
       }},
      {"Font Size Up", [](QPainter& p) { letterA(p, 1.2); plus(p, {50, 16}, 5); }},
      {"Font Size Down", [](QPainter& p) { letterA(p, 0.8); minus(p, {50, 16}, 5); }},
      {"View Model Comparison Result", [](QPainter& p) {
         p.setPen(pen(White, 4));
         p.drawLine(QPointF(32, 12), QPointF(32, 52));
         p.drawLine(QPointF(14, 22), QPointF(50, 22));
         p.setBrush(Qt::NoBrush);
         // Starting at the left and running 180 degrees counterclockwise gives the lower half of
         // the ellipse, the shape of a hanging pan.
         p.drawArc(QRectF(8, 26, 16, 14), 180 * 16, 180 * 16);
         p.drawArc(QRectF(40, 26, 16, 14), 180 * 16, 180 * 16);
       }},
  };
  return g;
}

bool write(const QImage& img, const QString& folder, const QString& name) {
  const QString file = folder + "/" + name + ".png";
  // A failed save is reported and returned, not fatal, so main can go on with the next icon.
  if (!img.save(file, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
  }
  return true;
}

QImage tile(const Glyph& glyph) {
  QImage img(Size, Size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it is cleared before the rounded tile leaves its corners
  // uncovered.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Blue);
  p.drawRoundedRect(QRectF(2, 2, Size - 4, Size - 4), 12, 12);
  // The glyph paints on the same painter after the tile, so it starts with antialiasing on, no pen
  // and a blue brush.
  glyph(p);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  // Created before the argument check because Qt takes its own options out of argc and argv here.
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_icons FOLDER\n");
    // The exit code is 2 for a missing folder argument, 1 when at least one icon could not be
    // written, and 0 otherwise.
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  bool ok = true;
  // The write stands left of the && so that it still runs after an earlier failure; the other way
  // round, one failed icon would skip the rest.
  for (const auto& [name, glyph] : glyphs()) ok = write(tile(glyph), folder, name) && ok;

  // The window icon: three linked components.
  QImage logo = tile([](QPainter& p) {
    p.setPen(pen(White, 3));
    // The links come first, so the filled circles drawn afterwards cover their ends.
    p.drawLine(QPointF(20, 22), QPointF(44, 22));
    p.drawLine(QPointF(20, 22), QPointF(32, 44));
    p.drawLine(QPointF(44, 22), QPointF(32, 44));
    p.setBrush(Light);
    p.setPen(pen(Dark, 2));
    for (QPointF c : {QPointF(20, 22), QPointF(44, 22), QPointF(32, 44)}) p.drawEllipse(c, 8, 8);
  });
  ok = write(logo, folder, "pic02") && ok;

  // The mark of the current analysis type.
  QImage mark(16, 16, QImage::Format_ARGB32_Premultiplied);
  mark.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved. This mark has no tile behind it
    // and stays transparent around the ring.
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(Red, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 6, 6);
    // The ring's pen is still set, so the dot is drawn with its outline and reaches a radius of
    // 3.75 rather than 3.
    p.setBrush(Red);
    p.drawEllipse(QPointF(8, 8), 3, 3);
  }
  ok = write(mark, folder, "Circle2") && ok;
  return ok ? 0 : 1;
}
