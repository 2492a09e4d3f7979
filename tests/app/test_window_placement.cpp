// Windows open inside the part of the screen windows may use.

#include "WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

class WindowPlacementTest : public QObject {
  Q_OBJECT

 private slots:
  void placedInsideKeepsWhatFitsAndMovesTheRest_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("placed");
    const QRect hd(0, 0, 1600, 860);  // a 1600 x 900 screen less its panel
    QTest::newRow("fits: unchanged") << QRect(100, 50, 400, 300) << hd << QRect(100, 50, 400, 300);
    // The main window's usual place: its right and bottom edges (the model column and its "+") past the screen.
    QTest::newRow("main window on 1600") << QRect(300, 200, 1400, 800) << hd << QRect(200, 60, 1400, 800);
    QTest::newRow("bottom right dialog") << QRect(750, 400, 500, 400) << QRect(0, 0, 1024, 700)
                                         << QRect(524, 300, 500, 400);
    QTest::newRow("left of and above") << QRect(-50, -20, 300, 200) << hd << QRect(0, 0, 300, 200);
    QTest::newRow("larger than the area") << QRect(300, 200, 1400, 800) << QRect(0, 0, 800, 600)
                                          << QRect(0, 0, 800, 600);
    QTest::newRow("second screen") << QRect(1500, 100, 400, 300) << QRect(1600, 0, 1280, 1024)
                                   << QRect(1600, 100, 400, 300);
    QTest::newRow("panel on top") << QRect(10, 0, 200, 100) << QRect(0, 28, 1600, 872) << QRect(10, 28, 200, 100);
  }
  void placedInsideKeepsWhatFitsAndMovesTheRest() {
    QFETCH(QRect, frame);
    QFETCH(QRect, area);
    QFETCH(QRect, placed);
    QCOMPARE(placedInside(frame, area), placed);
    QVERIFY(area.contains(placedInside(frame, area)));
  }

  // Asked-for client areas whose frame lies on the screen both where the
  // window manager puts the client area at the asked point and where it puts
  // the frame there.
  void clientPlacedInsideKeepsTheFrameOnTheScreen_data() {
    QTest::addColumn<QRect>("client");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("placed");
    // The main window's usual place on a 1000-px screen: the frame would end below it.
    QTest::newRow("main window, 1000 px") << QRect(300, 200, 1400, 800) << QRect(0, 0, 1920, 1000)
                                          << QRect(300, 166, 1400, 800);
    QTest::newRow("fits: unchanged") << QRect(100, 100, 400, 300) << QRect(0, 0, 1920, 1000)
                                     << QRect(100, 100, 400, 300);
    QTest::newRow("top left corner") << QRect(0, 0, 400, 300) << QRect(0, 0, 1920, 1000) << QRect(4, 30, 400, 300);
    QTest::newRow("taller than the screen") << QRect(300, 200, 1400, 800) << QRect(0, 0, 1024, 768)
                                            << QRect(4, 30, 1012, 704);
  }
  void clientPlacedInsideKeepsTheFrameOnTheScreen() {
    QFETCH(QRect, client);
    QFETCH(QRect, area);
    QFETCH(QRect, placed);
    const QMargins frame(4, 30, 4, 4);
    const QRect got = clientPlacedInside(client, area, frame);
    QCOMPARE(got, placed);
    const QRect clientAtPoint = got.marginsAdded(frame);
    const QRect frameAtPoint(got.topLeft(), got.marginsAdded(frame).size());
    QVERIFY(area.contains(clientAtPoint));
    QVERIFY(area.contains(frameAtPoint));
    // Without a frame the client area is placed as a frame is.
    QCOMPARE(clientPlacedInside(client, area, QMargins()), placedInside(client, area));
  }

  // Once installed, every window shown is inside its screen; a window that fits keeps its place and size.
  void shownWindowsAreKeptInside() {
    keepWindowsOnScreen(*qApp);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QDialog past;
    past.setGeometry(area.right() - 100, area.bottom() - 80, 300, 250);  // mostly below and right of the edge
    past.show();
    QVERIFY(area.contains(past.frameGeometry()));
    QCOMPARE(past.size(), QSize(300, 250));

    QWidget fits;
    const QRect place(area.left() + 20, area.top() + 30, 200, 150);
    fits.setGeometry(place);
    fits.show();
    QCOMPARE(fits.geometry(), place);
  }
};

QTEST_MAIN(WindowPlacementTest)
#include "test_window_placement.moc"
