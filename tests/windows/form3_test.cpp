// The About window: layout, texts, colours, the logo and the maker's notice.

#include "form3.h"
#include "windowtest.h"

#include <QApplication>

// Compares the About window with fixed values: geometry, texts, colours, fonts, the logo and how
// it closes. Each slot builds its own Form3, so no test depends on another. Child widgets are
// found by object name; tests that need exposure or keyboard focus call open() first, while the
// others read the widgets of a window never shown. The label test runs once for each row of its
// data function.
class Form3Test : public QObject
{
    Q_OBJECT

private:
    // Ends the whole run with qFatal, because a failed QVERIFY in a helper would only return from
    // the helper and let the test go on.
    static void open(Form3 &about)
    {
        about.show();
        if (!QTest::qWaitForWindowExposed(&about))
            qFatal("the About window did not open");
    }

private Q_SLOTS:
    void window()
    {
        Form3 about;
        open(about);
        QCOMPARE(about.windowTitle(), QStringLiteral("Tietoja"));
        QCOMPARE(about.geometry(), QRect(170, 139, 279, 229));
        // Equal minimum and maximum sizes are what make the window impossible to resize.
        QCOMPARE(about.minimumSize(), about.maximumSize());
        const Qt::WindowFlags flags = about.windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }

    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("pixels");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("transparent");
        QTest::newRow("Label1") << "Label1" << QRect(8, 16, 265, 17) << "TALVORO" << true;
        // Label2 covers rows 24 to 64 and Label1 rows 16 to 32, so they share rows 24 to 32; both
        // must be transparent.
        QTest::newRow("Label2") << "Label2" << QRect(8, 24, 265, 41) << "Pikkumerkki" << true;
        QTest::newRow("Label3") << "Label3" << QRect(8, 64, 265, 17) << "Versio 1.0" << false;
        QTest::newRow("Label4") << "Label4" << QRect(8, 160, 265, 17)
                                << QString::fromUtf8(MakerNotice) << false;
    }

    void labels()
    {
        QFETCH(QString, name);
        QFETCH(QRect, pixels);
        QFETCH(QString, text);
        QFETCH(bool, transparent);
        Form3 about;
        auto *label = about.findChild<QLabel *>(name);
        QVERIFY(label);
        QCOMPARE(label->geometry(), pixels);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        QVERIFY(label->alignment() & Qt::AlignHCenter);
        QCOMPARE(label->autoFillBackground(), !transparent);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }

    void bigBoldProductName()
    {
        Form3 about;
        const QFont font = about.findChild<QLabel *>("Label2")->font();
        QCOMPARE(font.pointSize(), 24);
        QVERIFY(font.bold());
        // Label1 keeps the window's own font, so the large bold one belongs to Label2 alone.
        QCOMPARE(about.findChild<QLabel *>("Label1")->font(), about.font());
    }

    // Everything stands centred on one vertical line.
    void centredOnOneLine()
    {
        Form3 about;
        // QRect::right() is left + width - 1, so the sum is twice the centre and stays whole: 8 +
        // 272 + 1 for the labels, 104 + 176 + 1 for the logo.
        for (QWidget *control : about.findChildren<QWidget *>())
            QCOMPARE(control->geometry().left() + control->geometry().right() + 1, 281);
    }

    void logo()
    {
        Form3 about;
        auto *image = about.findChild<QLabel *>("Image1");
        QCOMPARE(image->geometry(), QRect(104, 88, 73, 58));
        QCOMPARE(image->pixmap().size(), QSize(73, 58));
        // Read again as a QImage, which keeps the file's palette format; a pixmap may be converted
        // to the display's.
        const QImage logo(QStringLiteral(":/about/logo.bmp"));
        QCOMPARE(logo.size(), QSize(73, 58));
        QCOMPARE(logo.format(), QImage::Format_Indexed8);
        QCOMPARE(logo.colorCount(), 256);
        QCOMPARE(logo.depth(), 8);
    }

    void closeButton()
    {
        Form3 about;
        open(about);
        auto *close = about.control<QPushButton>("Command1");
        QCOMPARE(close->text(), QStringLiteral("Sulje"));
        QCOMPARE(close->geometry(), QRect(96, 192, 89, 25));
        // In a dialog a push button is autoDefault unless told otherwise, and Enter would then
        // press it.
        QVERIFY(!close->isDefault() && !close->autoDefault());
        QCOMPARE(about.focusWidget(), close);
        QTest::keyClick(close, Qt::Key_Return);
        QVERIFY(about.isVisible()); // Enter is no shortcut for "Sulje"
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!about.isVisible());
    }

    // Escape closes the window, as in every desktop dialog; with a modifier
    // it is another key.
    void escapeCloses()
    {
        Form3 about;
        open(about);
        auto *close = about.control<QPushButton>("Command1");
        QTest::keyClick(close, Qt::Key_Escape, Qt::ShiftModifier);
        QVERIFY(about.isVisible());
        QTest::keyClick(close, Qt::Key_Escape);
        QVERIFY(!about.isVisible());
        // The same object is shown a second time: closing must only hide it, and the focus must be
        // on the button again.
        open(about);
        QVERIFY(about.isVisible());
        QCOMPARE(about.focusWidget(), close);
    }

    void makerNoticeFitsOnOneLine()
    {
        Form3 about;
        auto *label = about.findChild<QLabel *>("Label4");
        const QString notice = QString::fromUtf8(MakerNotice);
        QVERIFY(!notice.isEmpty());
        QVERIFY(!notice.contains(u'\n'));
        QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(notice) <= label->width(),
                 qPrintable(notice));
    }

    // Where the two transparent labels overlap, both texts stay whole: every
    // pixel of "TALVORO" drawn alone is still there in the window.
    void overlappingLabelsBothWhole()
    {
        Form3 about;
        open(about);
        auto *label1 = about.findChild<QLabel *>("Label1");
        auto *label2 = about.findChild<QLabel *>("Label2");
        const QImage window = about.grab().toImage();
        const qreal scale = window.devicePixelRatio();
        int checked = 0;
        for (QLabel *label : {label1, label2}) {
            const QImage alone = label->grab().toImage();
            for (int y = 0; y < alone.height(); ++y)
                for (int x = 0; x < alone.width(); ++x) {
                    const QColor ink = alone.pixelColor(x, y);
                    if (ink.blue() < 100 || ink.red() > 60 || ink.green() > 60)
                        continue; // not a text pixel
                    // Grabs are in device pixels but pos() is logical: at scale 2 Label1's (8, 16)
                    // becomes (16, 32).
                    const QPoint at = QPoint(x, y) + (label->pos() * scale);
                    QCOMPARE(window.pixelColor(at), ink);
                    ++checked;
                }
        }
        // Without this count the test would pass when no pixel was dark blue enough to compare.
        QVERIFY(checked > 50);
    }
};

QTEST_MAIN(Form3Test)
#include "form3_test.moc"
