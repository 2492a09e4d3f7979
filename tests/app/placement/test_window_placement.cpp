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

  void centredOnKeepsTheCentre_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("centred");
    QTest::newRow("even in even") << QSize(200, 100) << QRect(0, 0, 800, 600) << QRect(300, 250, 200, 100);
    QTest::newRow("odd in even") << QSize(201, 101) << QRect(0, 0, 800, 600) << QRect(299, 249, 201, 101);
    QTest::newRow("even in odd, moved") << QSize(200, 100) << QRect(101, 51, 801, 601) << QRect(402, 302, 200, 100);
    QTest::newRow("larger than the anchor") << QSize(900, 700) << QRect(100, 100, 800, 600)
                                            << QRect(50, 50, 900, 700);
  }
  void centredOnKeepsTheCentre() {
    QFETCH(QSize, size);
    QFETCH(QRect, anchor);
    QFETCH(QRect, centred);
    QCOMPARE(centredOn(size, anchor), centred);
    QCOMPARE(centredOn(size, anchor).center(), anchor.center());
  }

  // Windows the program gives no place open over the main window, or over
  // the window they belong to; a window placed by the program, and one shown
  // again after the user moved it, stay where they are.
  void unplacedWindowsOpenOverTheMainWindow() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    main.setGeometry(area.left() + 40, area.top() + 30, area.width() / 2, area.height() / 2);
    main.show();
    openWindowsOver(main);
    const QPoint middle = main.frameGeometry().center();

    QWidget plain;
    plain.resize(180, 120);
    plain.show();
    QCOMPARE(plain.frameGeometry().center(), middle);

    // QDialog centres itself on the screen when it has no parent.
    QDialog dialog;
    dialog.resize(150, 90);
    dialog.show();
    QCOMPARE(dialog.frameGeometry().center(), middle);

    QWidget owner;
    owner.setGeometry(area.left() + area.width() / 2, area.top() + area.height() / 2, 300, 200);
    owner.show();
    QWidget belongs(&owner, Qt::Window);
    belongs.resize(100, 60);
    belongs.show();
    QCOMPARE(belongs.frameGeometry().center(), owner.frameGeometry().center());

    QWidget placed;
    const QRect place(area.left() + 5, area.top() + 6, 120, 80);
    placed.setGeometry(place);
    placed.show();
    QCOMPARE(placed.geometry(), place);

    plain.hide();
    plain.move(area.left() + 10, area.top() + 10);
    plain.show();
    QCOMPARE(plain.pos(), QPoint(area.left() + 10, area.top() + 10));
  }
};

QTEST_MAIN(WindowPlacementTest)
#include "test_window_placement.moc"
