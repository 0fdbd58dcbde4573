// The menu window: its layout, its four commands, and how it is shown and hidden.

#include "windowtest.h"

#include <QApplication>

namespace {

// Goes through every top-level widget of the application, hidden ones too, so a second copy of a
// window is counted even when it isn't on the screen.
int TopLevelsNamed(const char *name)
{
    int count = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        count += window->objectName() == QLatin1StringView(name);
    return count;
}

} // namespace

// Each test builds its own TestProgram and opens the menu with openMenu(), so no note, focus or
// window carries over from one test to the next.
class Form2Test : public QObject
{
    Q_OBJECT

private:
    static QPushButton *button(forms::Form &form, const char *name)
    {
        return form.control<QPushButton>(name);
    }
    // The reference comes from t.program.menu, so use it only while t lives.
    static forms::Form &openMenu(TestProgram &t)
    {
        t.shown();
        t.clickMain("Command3");
        forms::Form *menu = t.program.menu.instance();
        // QVERIFY can't be used here, since on failure it returns without a value and this
        // function returns a reference; qFatal ends the run instead.
        if (!menu || !QTest::qWaitForWindowExposed(menu))
            qFatal("the menu window did not open");
        return *menu;
    }

private Q_SLOTS:
    void layout()
    {
        TestProgram t;
        forms::Form &menu = openMenu(t);
        QCOMPARE(menu.windowTitle(), QStringLiteral("Valikko"));
        QCOMPARE(menu.geometry(), QRect(237, 179, 145, 96));
        QCOMPARE(menu.minimumSize(), menu.maximumSize());
        const Qt::WindowFlags flags = menu.windowFlags();
        // The type has to be masked out and compared whole: Qt::Dialog includes the bit of
        // Qt::Window, so a plain & with it would also be non-zero for an ordinary window.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!menu.isModal());

        struct Row
        {
            const char *name;
            const char *caption;
            int top;
        };
        // The tops are 24 apart but the buttons 25 high, so neighbours share a pixel row: Command1
        // covers rows 0 to 24 and Command5 starts at 24.
        const Row rows[] = {
            {"Command1", "Uusi", 0},
            {"Command5", "Tulosta", 24},
            {"Command6", "Tietoja", 48},
            {"Command7", "Sulje", 72},
        };
        for (const Row &row : rows) {
            QPushButton *b = button(menu, row.name);
            QVERIFY2(b, row.name);
            QCOMPARE(b->text(), QString::fromUtf8(row.caption));
            QCOMPARE(b->geometry(), QRect(0, row.top, 145, 25));
            QVERIFY(!b->isDefault() && !b->autoDefault());
        }
        // findChildren searches nested widgets too, so any widget beyond the four buttons fails
        // this.
        QCOMPARE(menu.findChildren<QWidget *>().size(), 4);
        // "Sulje" reaches one pixel row below the client area.
        QCOMPARE(button(menu, "Command7")->geometry().bottom(), menu.height());
    }

    void focusAndTabOrder()
    {
        TestProgram t;
        forms::Form &menu = openMenu(t);
        // Without an active window QApplication::focusWidget() is null, and the loop below
        // dereferences it.
        QVERIFY(QTest::qWaitForWindowActive(&menu));
        QCOMPARE(QApplication::focusWidget(), button(menu, "Command1"));
        QStringList seen;
        // Three Tabs reach the last button and the fourth shows that the order wraps round to
        // Command1.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(seen, QStringList({"Command5", "Command6", "Command7", "Command1"}));
    }

    void showingTwiceKeepsOneWindow()
    {
        TestProgram t;
        forms::Form &menu = openMenu(t);
        button(menu, "Command6")->setFocus();
        t.clickMain("Command3");
        // The same address means the same window was shown again, not a new one made in its place.
        QCOMPARE(t.program.menu.instance(), &menu);
        QCOMPARE(TopLevelsNamed("Form2"), 1);
        QVERIFY(menu.isVisible());
        QCOMPARE(menu.geometry(), QRect(237, 179, 145, 96));
    }

    void hiddenComesBackUnchanged()
    {
        TestProgram t;
        forms::Form &menu = openMenu(t);
        button(menu, "Command6")->setFocus();
        QTest::mouseClick(button(menu, "Command7"), Qt::LeftButton); // "Sulje"
        QVERIFY(!menu.isVisible());
        menu.close(); // the frame's close on a hidden window changes nothing either
        t.clickMain("Command3");
        QCOMPARE(t.program.menu.instance(), &menu);
        QVERIFY(menu.isVisible());
        QCOMPARE(menu.geometry(), QRect(237, 179, 145, 96));
        // The click on "Sulje" took the focus from Command6, so Command7 is the one to come back.
        // The window's own focusWidget() remembers this without being active.
        QCOMPARE(menu.focusWidget(), button(menu, "Command7"));
    }

    // Escape closes the menu, as in every desktop dialog, whichever button
    // has the focus, and presses none; the next "Valikko" shows it again.
    void escapeCloses_data()
    {
        QTest::addColumn<QByteArray>("focus");
        for (const char *name : {"Command1", "Command5", "Command6", "Command7"})
            QTest::newRow(name) << QByteArray(name);
    }

    void escapeCloses()
    {
        QFETCH(QByteArray, focus);
        TestProgram t;
        forms::Form &menu = openMenu(t);
        // Page 3 with text on it makes a stray press visible: Command1 would empty the note and go
        // to page 1, Command5 would print, and Command6 would open the About window.
        t.goTo(3);
        t.text1()->insertPlainText(QStringLiteral("kolmas"));
        button(menu, focus)->setFocus();
        QTest::keyClick(button(menu, focus), Qt::Key_Escape);
        QVERIFY(!menu.isVisible());
        QCOMPARE(t.program.notebook.currentPage(), 3);
        QCOMPARE(forms::ToQString(t.program.notebook.note(3)), QStringLiteral("kolmas"));
        QVERIFY(t.printer.calls.isEmpty());
        QVERIFY(!t.program.about.instance());
        t.clickMain("Command3");
        QCOMPARE(t.program.menu.instance(), &menu);
        QVERIFY(menu.isVisible());
    }

    void closingFromTheFrameHides()
    {
        TestProgram t;
        forms::Form &menu = openMenu(t);
        QVERIFY(menu.close());
        QVERIFY(!menu.isVisible());
        QVERIFY(t.main().isVisible());
        t.clickMain("Command3");
        // The same instance shows that closing only hid the window and did not delete it.
        QCOMPARE(t.program.menu.instance(), &menu);
        QVERIFY(menu.isVisible());
    }

    void newEmptiesTheNotebook_data()
    {
        QTest::addColumn<int>("page");
        // The starts are a page in the middle, the last page, and page 1, where "Uusi" has no page
        // to change.
        QTest::newRow("from page 7") << 7;
        QTest::newRow("from page 10") << 10;
        QTest::newRow("from page 1") << 1;
    }

    void newEmptiesTheNotebook()
    {
        QFETCH(int, page);
        TestProgram t;
        forms::Form &menu = openMenu(t);
        for (int p : {1, 4, 7, 10}) {
            t.goTo(p);
            t.text1()->insertPlainText(QStringLiteral("muistiinpano %1").arg(p));
        }
        // The loop above ends on page 10, so the starting page has to be set after it.
        t.goTo(page);
        QTest::mouseClick(button(menu, "Command1"), Qt::LeftButton);

        QCOMPARE(t.program.notebook.currentPage(), 1);
        QCOMPARE(t.label2()->text(), QStringLiteral("Viesti: 1"));
        QVERIFY(!t.mainButton("Command1")->isEnabled());
        QVERIFY(t.mainButton("Command2")->isEnabled());
        QCOMPARE(t.litPage(), 1);
        QVERIFY(t.text1()->toPlainText().isEmpty());
        // The text box shows only the current page, so the other notes are read from the notebook
        // itself.
        for (int p = 1; p <= 10; ++p)
            QVERIFY(t.program.notebook.note(p).empty());
        QVERIFY(menu.isVisible());

        // Paging away and back must not bring old text into the box, and what is typed afterwards
        // must still reach note 1.
        t.clickMain("Command2");
        QVERIFY(t.text1()->toPlainText().isEmpty());
        t.clickMain("Command1");
        QTest::keyClicks(t.text1(), QStringLiteral("uusi"));
        QCOMPARE(t.text1()->toPlainText(), QStringLiteral("uusi"));
        QCOMPARE(forms::ToQString(t.program.notebook.note(1)), QStringLiteral("uusi"));
    }

    void printPrintsTheNotebookAndChangesNothing()
    {
        TestProgram t;
        forms::Form &menu = openMenu(t);
        t.goTo(2);
        t.text1()->insertPlainText(QStringLiteral("toinen"));
        QTest::mouseClick(button(menu, "Command5"), Qt::LeftButton);
        // The exact total catches an extra or a missing call; page 2's note is at index 4 and
        // "end" at index 22.
        QCOMPARE(t.printer.calls.size(), 23);
        QCOMPARE(t.printer.calls.at(4), QStringLiteral("line toinen"));
        QCOMPARE(t.printer.calls.last(), QStringLiteral("end"));
        QCOMPARE(t.program.notebook.currentPage(), 2);
        QCOMPARE(t.text1()->toPlainText(), QStringLiteral("toinen"));
        QCOMPARE(t.litPage(), 2);
        QVERIFY(menu.isVisible());
    }

    void aboutOpensOnceAndStaysWhenTheMenuHides()
    {
        TestProgram t;
        forms::Form &menu = openMenu(t);
        QTest::mouseClick(button(menu, "Command6"), Qt::LeftButton);
        // The second click must find the open About window and not make another.
        QTest::mouseClick(button(menu, "Command6"), Qt::LeftButton);
        forms::Form *about = t.program.about.instance();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QVERIFY(!about->isModal());
        QCOMPARE(TopLevelsNamed("Form3"), 1);
        QTest::mouseClick(button(menu, "Command7"), Qt::LeftButton);
        QVERIFY(!menu.isVisible());
        QVERIFY(about->isVisible());
        QVERIFY(t.main().isVisible());
    }

    // Neither the menu nor the About window pages, whichever button has the
    // focus; nor does an arrow move the focus from it.
    void arrowsInOtherWindowsDoNotPage()
    {
        TestProgram t;
        forms::Form &menu = openMenu(t);
        // Page 5 has pages on both sides, so a step either way would show.
        t.goTo(5);
        QTest::mouseClick(button(menu, "Command6"), Qt::LeftButton);
        forms::Form &about = *t.program.about.instance();
        for (forms::Form *window : {&menu, &about}) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            for (QPushButton *b : window->findChildren<QPushButton *>()) {
                b->setFocus();
                // The presses are uneven on purpose: if Left and Right paged, one back and two
                // forward would end on page 6, not cancel out at 5. Up and Down are uneven in the
                // same way.
                for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Right, Qt::Key_Up,
                                    Qt::Key_Down, Qt::Key_Down})
                    QTest::keyClick(b, key);
                QCOMPARE(QApplication::focusWidget(), b);
            }
        }
        QCOMPARE(t.program.notebook.currentPage(), 5);
        QCOMPARE(t.litPage(), 5);
    }
};

// The class has Q_OBJECT in a .cpp file, so its moc output is included below, after the definition
// it needs.
QTEST_MAIN(Form2Test)
#include "form2_test.moc"
