// Colours that read under every palette: the layout's own colours kept, the
// palette's where they read on them, black or white where they would not;
// the same when the palette changes while the windows are open, and exactly
// the palette's own again when it changes back.

#include "contrast.h"
#include "windowtest.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {

const QColor Yellow(255, 255, 0);
const QColor Navy(0, 0, 128);

struct Scheme
{
    QColor window, windowText, base, text, button, buttonText, highlight, highlighted;
};

// Palettes as desktops give them: qt6ct's "darker" scheme, a high-contrast
// one (white on black, a cyan selection), Adwaita-dark as Qt's GTK 3 theme
// reads it, and one whose selection is the note box's own yellow.
QPalette PaletteOf(const Scheme &s)
{
    QPalette palette(s.buttonText, s.button, s.button.lighter(), s.button.darker(), s.button,
                     s.text, s.text, s.base, s.window);
    palette.setColor(QPalette::WindowText, s.windowText);
    palette.setColor(QPalette::Highlight, s.highlight);
    palette.setColor(QPalette::HighlightedText, s.highlighted);
    return palette;
}

const Scheme Darker {"#222020", "#ffffff", "#3d3d3d", "#ffffff",
                     "#424245", "#ffffff", "#12608a", "#f9f9f9"};
const Scheme HighContrast {"#000000", "#ffffff", "#000000", "#ffffff",
                           "#000000", "#ffffff", "#1aebff", "#000000"};
const Scheme AdwaitaDark {"#323232", "#f0f0f0", "#242424", "#f0f0f0",
                          "#323232", "#f0f0f0", "#308cc6", "#f0f0f0"};
const Scheme YellowSelection {"#efefef", "#000000", "#ffffff", "#000000",
                              "#efefef", "#000000", "#ffff00", "#000000"};

const QPalette::ColorGroup Groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};
// The groups of the enabled controls, which are to read (WCAG leaves disabled ones out).
const QPalette::ColorGroup Shown[] = {QPalette::Active, QPalette::Inactive};

// A change of the application's palette reaches the windows through the event loop.
void SetDesktopPalette(const QPalette &palette)
{
    QApplication::setPalette(palette);
    QCoreApplication::processEvents();
}

double Ratio(const QPalette &palette, QPalette::ColorGroup group, QPalette::ColorRole a,
             QPalette::ColorRole b)
{
    return forms::ContrastRatio(palette.color(group, a), palette.color(group, b));
}

// What the background of a label is: its own where it paints one, else its window's.
QColor LabelBackground(const QLabel *label, QPalette::ColorGroup group)
{
    const QWidget *under = label->autoFillBackground() ? label : label->window();
    return under->palette().color(group, QPalette::Window);
}

} // namespace

class ColoursTest : public QObject
{
    Q_OBJECT

    QPalette m_desktop; // the palette the platform gave

    // Every text of the three windows reads on what it stands on.
    static void checkReadable(TestProgram &t, forms::Form &about)
    {
        notebox::NoteBox *note = t.text1();
        for (QPalette::ColorGroup group : Shown) {
            const QPalette p = note->palette();
            QCOMPARE(p.color(group, QPalette::Base), Yellow);
            QVERIFY2(Ratio(p, group, QPalette::Text, QPalette::Base) >= forms::NoteContrast,
                     qPrintable(p.color(group, QPalette::Text).name()));
            QVERIFY(Ratio(p, group, QPalette::Highlight, QPalette::Base) >= forms::ShapeContrast);
            QVERIFY(Ratio(p, group, QPalette::HighlightedText, QPalette::Highlight)
                    >= forms::TextContrast);
            QVERIFY(Ratio(t.label2()->palette(), group, QPalette::WindowText, QPalette::Window)
                    >= forms::TextContrast);
            for (const char *name : {"Label1", "Label2", "Label3", "Label4"}) {
                auto *label = about.control<QLabel>(name);
                const QColor text = label->palette().color(group, QPalette::WindowText);
                QCOMPARE(text, Navy);
                QVERIFY2(forms::ContrastRatio(text, LabelBackground(label, group))
                             >= forms::TextContrast,
                         name);
            }
        }
        // And as painted: the note box's yellow under its text.
        QCOMPARE(note->viewport()->grab().toImage().pixelColor(100, 100), Yellow);
    }

    static forms::Form &openAbout(TestProgram &t)
    {
        t.shown();
        forms::ShowForm(t.program.about);
        return *t.program.about.instance();
    }

private Q_SLOTS:
    void initTestCase() { m_desktop = QApplication::palette(); }
    void cleanup() { SetDesktopPalette(m_desktop); }

    void readable_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("whileOpen");
        const std::pair<const char *, QPalette> palettes[] = {
            {"light", m_desktop},
            {"qt6ct darker", PaletteOf(Darker)},
            {"high contrast", PaletteOf(HighContrast)},
            {"Adwaita-dark", PaletteOf(AdwaitaDark)},
            {"yellow selection", PaletteOf(YellowSelection)},
        };
        for (const auto &[name, palette] : palettes) {
            QTest::addRow("%s", name) << palette << false;
            QTest::addRow("%s, switched to while open", name) << palette << true;
        }
    }

    void readable()
    {
        QFETCH(QPalette, palette);
        QFETCH(bool, whileOpen);
        if (!whileOpen)
            SetDesktopPalette(palette);
        TestProgram t;
        forms::Form &about = openAbout(t);
        if (whileOpen)
            SetDesktopPalette(palette);
        checkReadable(t, about);
    }

    // A desktop switching to dark as qt6ct does: its style made anew, the
    // palette set, and every widget told that the theme changed.
    void readableWhenTheDesktopSwitchesAsQt6ctDoes()
    {
        TestProgram t;
        forms::Form &about = openAbout(t);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(PaletteOf(Darker));
        QGuiApplication::setPalette(PaletteOf(Darker));
        for (QWidget *widget : QApplication::allWidgets()) {
            QEvent themeChange(QEvent::ThemeChange);
            QApplication::sendEvent(widget, &themeChange);
        }
        QCoreApplication::processEvents();
        checkReadable(t, about);
        QCOMPARE(t.text1()->viewport()->palette().color(QPalette::Base), Yellow);
    }

    // Under the light default the windows keep the desktop's colours, but for
    // the layout's own and the selected text, which reads at 3.7:1 in white.
    void lightDefaultKeepsTheDesktopsColours()
    {
        TestProgram t;
        forms::Form &about = openAbout(t);
        for (QPalette::ColorGroup group : Groups) {
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                const auto r = QPalette::ColorRole(role);
                const bool selected = r == QPalette::HighlightedText && group != QPalette::Disabled;
                if (r != QPalette::Base && !selected)
                    QCOMPARE(t.text1()->palette().color(group, r), m_desktop.color(group, r));
                QCOMPARE(about.palette().color(group, r), m_desktop.color(group, r));
                QCOMPARE(t.main().palette().color(group, r), m_desktop.color(group, r));
            }
        }
        for (QPalette::ColorGroup group : Shown)
            QCOMPARE(t.text1()->palette().color(group, QPalette::HighlightedText),
                     QColor(Qt::black));
    }

    // The caret inverts what it stands on, where that reads; on a selection
    // of a middle grey, whose inverse is the same grey, it is drawn in black
    // or white instead, at the selection's edge as on the box.
    void caretReadsOnTheBoxAndTheSelection_data()
    {
        QTest::addColumn<QString>("highlight"); // empty: the desktop's own
        QTest::addColumn<bool>("atTheStart"); // the caret at the selection's start
        QTest::addColumn<bool>("inverted"); // the pixels under it exactly inverted
        QTest::newRow("light default, on the selection") << QString() << true << true;
        QTest::newRow("light default, on the box") << QString() << false << true;
        QTest::newRow("grey selection, on the selection") << "#808080" << true << false;
        QTest::newRow("grey selection, on the box") << "#808080" << false << false;
    }

    void caretReadsOnTheBoxAndTheSelection()
    {
        QFETCH(QString, highlight);
        QFETCH(bool, atTheStart);
        QFETCH(bool, inverted);
        if (!highlight.isEmpty()) {
            QPalette grey = m_desktop;
            grey.setColor(QPalette::Highlight, QColor(highlight));
            SetDesktopPalette(grey);
        }
        TestProgram t;
        t.shown();
        notebox::NoteBox *note = t.text1();
        // The whole line selected, the caret at its start or just after its
        // end; pictured with the caret, and a blink later without it.
        QTest::keyClicks(note, "Muistiin");
        if (atTheStart) {
            QTest::keyClick(note, Qt::Key_Home, Qt::ShiftModifier);
        } else {
            QTest::keyClick(note, Qt::Key_Home);
            QTest::keyClick(note, Qt::Key_End, Qt::ShiftModifier);
        }
        QWidget *view = note->viewport();
        const QImage with = view->grab().toImage();
        QImage without;
        QVERIFY(QTest::qWaitFor([&] {
            without = view->grab().toImage();
            return without != with;
        }));
        int caretPixels = 0;
        double least = 21;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                const QColor on = with.pixelColor(x, y), under = without.pixelColor(x, y);
                if (on == under)
                    continue;
                ++caretPixels;
                least = std::min(least, forms::ContrastRatio(on, under));
                if (inverted)
                    QCOMPARE(on.rgb() & 0xFFFFFF, ~under.rgb() & 0xFFFFFF);
            }
        }
        QVERIFY2(caretPixels >= 10, "no caret drawn");
        if (!inverted)
            QVERIFY2(least >= forms::ShapeContrast, qPrintable(QString::number(least)));
    }

    // Dark and back: every control has exactly the palette it had.
    void backToLightIsAsBefore()
    {
        TestProgram t;
        forms::Form &about = openAbout(t);
        QList<QWidget *> controls = about.findChildren<QWidget *>();
        controls += t.main().findChildren<QWidget *>();
        controls << &about << &t.main();
        QList<QPalette> before;
        for (QWidget *control : controls)
            before << control->palette();
        SetDesktopPalette(PaletteOf(HighContrast));
        SetDesktopPalette(m_desktop);
        for (qsizetype i = 0; i < controls.size(); ++i)
            QVERIFY2(controls[i]->palette() == before[i], qPrintable(controls[i]->objectName()));
    }
};

QTEST_MAIN(ColoursTest)
#include "colours_test.moc"
