// Where the keyboard focus goes when it moves by itself, and what becomes of
// the keys that were on their way then. Keys sent to a window are typed keys
// (they go through the window, as the window system's do); keys sent to a
// control are a program's, and no burst of typing.

#include "keyguard.h"
#include "windowtest.h"

#include <QApplication>

class FocusTest : public QObject
{
    Q_OBJECT

private:
    // The main window shown, with no keys on their way from an earlier test.
    static void shownAfresh(TestProgram &t)
    {
        t.shown();
        QTest::mouseClick(t.text1(), Qt::LeftButton);
    }
    static forms::Form &menuOf(TestProgram &t)
    {
        forms::Form *menu = t.program.menu.instance();
        if (!menu || !QTest::qWaitForWindowActive(menu))
            qFatal("the menu window did not become active");
        return *menu;
    }

private Q_SLOTS:
    // A key on a focused button of the main window, and where the focus is
    // then. Left and Right page the window, Up and Down nothing; on a button
    // none of them passes the focus on, at the first and last page neither. A button that
    // turns disabled under the focus hands it to the note box, the window's
    // first control, never on to the next command.
    void whereTheFocusGoes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("focus");
        for (const char *button : {"Command1", "Command2", "Command3", "Command4"}) {
            QTest::addRow("Left on %s on page 5", button)
                << button << 5 << int(Qt::Key_Left) << 4 << button;
            QTest::addRow("Right on %s on page 5", button)
                << button << 5 << int(Qt::Key_Right) << 6 << button;
            QTest::addRow("Up on %s on page 5", button)
                << button << 5 << int(Qt::Key_Up) << 5 << button;
            QTest::addRow("Down on %s on page 5", button)
                << button << 5 << int(Qt::Key_Down) << 5 << button;
        }
        QTest::newRow("Left on Valikko on page 1")
            << "Command3" << 1 << int(Qt::Key_Left) << 1 << "Command3";
        QTest::newRow("Right on Lopeta on page 10")
            << "Command4" << 10 << int(Qt::Key_Right) << 10 << "Command4";
        QTest::newRow("Space on <-- on page 2")
            << "Command1" << 2 << int(Qt::Key_Space) << 1 << "Text1";
        QTest::newRow("Left on <-- on page 2")
            << "Command1" << 2 << int(Qt::Key_Left) << 1 << "Text1";
        QTest::newRow("Space on --> on page 9")
            << "Command2" << 9 << int(Qt::Key_Space) << 10 << "Text1";
        QTest::newRow("Right on --> on page 9")
            << "Command2" << 9 << int(Qt::Key_Right) << 10 << "Text1";
    }

    void whereTheFocusGoes()
    {
        QFETCH(QString, button);
        QFETCH(int, page);
        QFETCH(int, key);
        QFETCH(int, to);
        QFETCH(QString, focus);
        TestProgram t;
        t.shown();
        t.goTo(page);
        QPushButton *focused = t.mainButton(button.toLatin1().constData());
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key(key));
        QCOMPARE(t.program.notebook.currentPage(), to);
        QCOMPARE(QApplication::focusWidget(), t.main().findChild<QWidget *>(focus));
    }

    // A disabled button in the main window while the menu is the active one: "Uusi"
    // turns "<--" disabled, and the main window keeps its focus in the note box.
    void uusiLeavesTheMainWindowsFocusInTheNoteBox()
    {
        TestProgram t;
        t.shown();
        t.goTo(5);
        t.mainButton("Command1")->setFocus();
        forms::ShowForm(t.program.menu);
        QTest::mouseClick(menuOf(t).control<QPushButton>("Command1"), Qt::LeftButton);
        QCOMPARE(t.program.notebook.currentPage(), 1);
        QCOMPARE(t.main().focusWidget(), t.text1());
    }

    // Space typed on "Valikko" opens the menu; the presses that follow at once
    // press nothing there, while keys that only move still move; after a
    // pause the next Space presses the focused button.
    void keysOnTheirWayPressNothingInAWindowThatOpened()
    {
        TestProgram t;
        shownAfresh(t);
        QTest::keyClicks(t.text1(), QStringLiteral("muistiin"));
        t.mainButton("Command3")->setFocus();
        QTest::keyClick(t.main().windowHandle(), Qt::Key_Space);
        forms::Form &menu = menuOf(t);
        QWindow *window = menu.windowHandle();
        QCOMPARE(QApplication::focusWidget(), menu.control<QPushButton>("Command1"));

        QTest::keyClick(window, Qt::Key_Space); // "Uusi" would empty the notebook
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Space); // "Tulosta" would print
        QCOMPARE(forms::ToQString(t.program.notebook.note(1)), QStringLiteral("muistiin"));
        QVERIFY(t.printer.calls.isEmpty());
        QCOMPARE(QApplication::focusWidget(), menu.control<QPushButton>("Command5"));

        QTest::qWait(forms::BurstGapMs + 100);
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(t.printer.calls.size(), 23); // the printout, 22 lines and its end
    }

    // A click is aimed: the keys after it are the user's own.
    void aClickEndsTheBurst()
    {
        TestProgram t;
        shownAfresh(t);
        t.mainButton("Command3")->setFocus();
        QTest::keyClick(t.main().windowHandle(), Qt::Key_Space);
        forms::Form &menu = menuOf(t);
        QTest::mouseClick(menu.control<QPushButton>("Command5"), Qt::LeftButton);
        t.printer.calls.clear();
        QTest::keyClick(menu.windowHandle(), Qt::Key_Space);
        QCOMPARE(t.printer.calls.size(), 23);
    }
};

QTEST_MAIN(FocusTest)
#include "focus_test.moc"
