// Where windows go and how large they are: a window moved just enough to lie
// on its screen, and the layout's scale under a larger desktop font, its
// rounding keeping the layout exact at 1 and its shared pixel strips shared.

#include "placement.h"
#include "twips.h"
#include "windowtest.h"

// The row of indicator boxes: 375 wide at a pitch of 360.
constexpr forms::TwipsRect Boxes[] = {
    {120, 3720, 375, 255},  {480, 3720, 375, 255},  {840, 3720, 375, 255},  {1200, 3720, 375, 255},
    {1560, 3720, 375, 255}, {1920, 3720, 375, 255}, {2280, 3720, 375, 255}, {2640, 3720, 375, 255},
    {3000, 3720, 375, 255}, {3360, 3720, 375, 255},
};

class PlacementTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fitOnScreen_data()
    {
        QTest::addColumn<QRect>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        // The frame adds 2 to the width and 21 to the height: a 256 by 280 client takes up 258 by
        // 301 on the screen. Expected points are the client's top left corner, not the frame's.
        const QMargins frame(1, 20, 1, 1); // left, top, right, bottom
        const QRect screen(0, 0, 1024, 768);
        QTest::newRow("fits: kept")
            << QRect(181, 114, 256, 280) << frame << screen << QPoint(181, 114);
        QTest::newRow("frame's top edge at the screen's: kept")
            << QRect(100, 20, 256, 280) << frame << screen << QPoint(100, 20);
        // The outer bottom is 114 + 280 + 1 = 395, which is 11 past 384, so the client's top goes
        // from 114 to 103.
        QTest::newRow("below the bottom: up just enough")
            << QRect(181, 114, 256, 280) << frame << QRect(0, 0, 512, 384) << QPoint(181, 103);
        QTest::newRow("past the right: left just enough")
            << QRect(181, 114, 256, 280) << frame << QRect(0, 0, 400, 600) << QPoint(143, 114);
        // The width still fits and moves left by 38, but the outer height of 301 is one more than
        // 300, so the top edge wins and the client starts at 20.
        QTest::newRow("both") << QRect(181, 114, 256, 280) << frame << QRect(0, 0, 400, 300)
                              << QPoint(143, 20);
        QTest::newRow("above the top: down to the title bar")
            << QRect(50, 5, 100, 100) << frame << screen << QPoint(50, 20);
        QTest::newRow("left of the left edge")
            << QRect(-30, 50, 100, 100) << frame << screen << QPoint(1, 50);
        QTest::newRow("larger than the screen: its top left edges on it")
            << QRect(50, 50, 500, 500) << frame << QRect(0, 0, 400, 300) << QPoint(1, 20);
        // The available area starts at 32, so the client's top is 32 + 20 = 52.
        QTest::newRow("a panel at the top")
            << QRect(181, 10, 256, 280) << frame << QRect(0, 32, 1024, 736) << QPoint(181, 52);
        // The right limit is 800 + 1024 = 1824, not 1024. The outer right edge at 1957 is 133 past
        // it, and 1700 - 133 = 1567.
        QTest::newRow("the second of two screens")
            << QRect(1700, 114, 256, 280) << frame << QRect(800, 0, 1024, 768) << QPoint(1567, 114);
        QTest::newRow("no frame known")
            << QRect(181, 114, 256, 280) << QMargins() << QRect(0, 0, 512, 384) << QPoint(181, 104);
    }

    void fitOnScreen()
    {
        QFETCH(QRect, client);
        QFETCH(QMargins, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        const QPoint at = forms::FitOnScreen(client, frame, available);
        QCOMPARE(at, expected);
        const QRect outer = QRect(at, client.size()).marginsAdded(frame);
        if (outer.width() <= available.width() && outer.height() <= available.height())
            QVERIFY(available.contains(outer));
    }

    void layoutScale_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<double>("expected");
        auto points = [](double size) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPointSizeF(size);
            return font;
        };
        // A font set by pixel size reports -1 as its point size, so this row fails if the scale is
        // taken from points alone.
        QFont pixels(QStringLiteral("DejaVu Sans"));
        pixels.setPixelSize(24);
        // 9 points at 96 dpi are 9 * 96 / 72 = 12 pixels, the size that counts as scale 1. The
        // other rows divide by it: 9 points at 120 dpi are 15 pixels, giving 1.25.
        QTest::newRow("Qt's default, 9 points at 96 dpi") << points(9) << 96.0 << 1.0;
        // The plain ratio would be 8 / 9; the scale never drops below 1 here.
        QTest::newRow("smaller: the layout as it is") << points(8) << 96.0 << 1.0;
        QTest::newRow("10 points") << points(10) << 96.0 << 10.0 / 9;
        QTest::newRow("12 points") << points(12) << 96.0 << 4.0 / 3;
        QTest::newRow("16 points") << points(16) << 96.0 << 16.0 / 9;
        QTest::newRow("9 points at 120 dpi") << points(9) << 120.0 << 1.25;
        QTest::newRow("9 points at 144 dpi") << points(9) << 144.0 << 1.5;
        QTest::newRow("24 pixels") << pixels << 96.0 << 2.0;
    }

    void layoutScale()
    {
        QFETCH(QFont, font);
        QFETCH(double, dpi);
        QFETCH(double, expected);
        QCOMPARE(forms::LayoutScale(font, dpi), expected);
    }

    // At 1 every rectangle is exactly its unscaled pixels; at any scale two
    // rectangles on neighbouring grid lines share a strip a pixel wide or
    // more, and the row of indicator boxes stays a row of equal neighbours.
    void scaledRectangles()
    {
        const forms::TwipsRect layouts[] = {
            {2715, 1710, 3840, 4200}, {120, 120, 3615, 2775}, {1200, 3240, 1455, 375},
            {3360, 3720, 375, 255},   {0, 1080, 2175, 375},   {1560, 1320, 1095, 870},
        };
        for (const forms::TwipsRect &rect : layouts)
            QCOMPARE(rect.pixels(1.0), rect.pixels());
        for (double scale : {1.0, 10.0 / 9, 1.25, 4.0 / 3, 1.5, 16.0 / 9, 2.0}) {
            const forms::TwipsRect command1 {120, 2880, 1095, 735};
            const forms::TwipsRect command3 {1200, 2880, 1455, 375};
            const forms::TwipsRect command4 {1200, 3240, 1455, 375};
            QVERIFY(command1.pixels(scale).intersected(command3.pixels(scale)).width() >= 1);
            QVERIFY(command3.pixels(scale).intersected(command4.pixels(scale)).height() >= 1);
            for (std::size_t k = 1; k < std::size(Boxes); ++k)
                QVERIFY2(Boxes[k - 1].pixels(scale).intersected(Boxes[k].pixels(scale)).width()
                             >= 1,
                         qPrintable(
                             QStringLiteral("boxes %1 and %2 at %3").arg(k).arg(k + 1).arg(scale)));
        }
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(PlacementTest)
#include "placement_test.moc"
