// The main window as the user meets it: layout, colours, keys, mouse, focus.

#include "announcement.h"
#include "windowtest.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>

namespace {

// The announcements a screen reader speaks wherever the focus is: the name
// of the main window's notification each time it is shown.
class Announcements final : public QObject
{
public:
    // The filter is installed here, so only shows that come after construction are recorded. A
    // test must therefore reach its starting page first and build this object last before the
    // action it listens to.
    explicit Announcements(QLabel *label)
        : m_announcement(label->findChild<forms::Announcement *>())
    {
        // Without this stop a null pointer would be dereferenced on the next line. qFatal ends the
        // whole run, not just the current row.
        if (!m_announcement)
            qFatal("the page label makes no announcements");
        m_announcement->installEventFilter(this);
    }

    // One entry for each show, in the order they happened, so an announcement made twice stands
    // here twice.
    QStringList heard;

protected:
    // An event filter runs before the watched object handles the event itself. The name recorded
    // is thus the one in place when the show arrives, and it has to be set before the announcement
    // is shown.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            heard << m_announcement->accessibleName();
        // False lets the event travel on, so listening does not change how the announcement
        // behaves.
        return false;
    }

private:
    // Not owned: it is found below the label and must outlive its use here. In the test the
    // program is declared first and so destroyed last.
    forms::Announcement *m_announcement;
};

} // namespace

// Each test builds its own TestProgram, so no page, note or focus carries over from one row to the
// next. The usual path is to go to a page, act through a widget, then compare the notebook with
// what the window shows.
class Form1Test : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test. The standard context menu takes its words
    // from Qt's own translations, so contextMenuInFinnish needs them installed before it builds
    // the menu.
    void initTestCase() { forms::InstallFinnishQtTranslations(); }

    void windowFrame()
    {
        TestProgram t;
        Form1 &window = t.shown();
        QCOMPARE(window.windowTitle(), QStringLiteral("Talvoro Pikkumerkki 1.0"));
        // geometry() leaves out the window frame, so both the position and the size are those of
        // the client area.
        QCOMPARE(window.geometry(), QRect(181, 114, 256, 280));
        // Equal smallest and largest sizes are what keep the user from resizing the window.
        QCOMPARE(window.minimumSize(), QSize(256, 280));
        QCOMPARE(window.maximumSize(), QSize(256, 280));
        const Qt::WindowFlags flags = window.windowFlags();
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        // An icon may hand back a smaller pixmap than the one asked for, so the size check also
        // demands a picture of at least 32 by 32.
        const QPixmap icon = ApplicationIcon().pixmap(32, 32);
        QCOMPARE(icon.size(), QSize(32, 32));
        QVERIFY(icon.hasAlphaChannel());
    }

    void controlGeometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("pixels");
        QTest::newRow("Text1") << "Text1" << QRect(8, 8, 241, 185);
        QTest::newRow("Command1") << "Command1" << QRect(8, 192, 73, 49);
        QTest::newRow("Command3") << "Command3" << QRect(80, 192, 97, 25);
        QTest::newRow("Command4") << "Command4" << QRect(80, 216, 97, 25);
        QTest::newRow("Command2") << "Command2" << QRect(176, 192, 73, 49);
        QTest::newRow("Label2") << "Label2" << QRect(8, 264, 241, 17);
        // The boxes start 24 pixels apart but are 25 wide, so neighbours share a column: Picture1
        // covers 8 to 32 and Picture2 starts at 32. Picture10 covers 224 to 248.
        const int lefts[] = {8, 32, 56, 80, 104, 128, 152, 176, 200, 224};
        for (int page = 1; page <= 10; ++page) {
            const QString name = QStringLiteral("Picture%1").arg(page);
            QTest::newRow(qPrintable(name)) << name << QRect(lefts[page - 1], 248, 25, 17);
        }
    }

    void controlGeometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, pixels);
        TestProgram t;
        // The lookup goes by object name, so renaming a control breaks this row even when its
        // place is unchanged.
        auto *control = t.main().findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), pixels);
    }

    // The designed overlaps and edges, as the user sees them.
    void layoutEdges()
    {
        TestProgram t;
        auto rect
            = [&](const char *name) { return t.main().findChild<QWidget *>(name)->geometry(); };
        // QRect::right() is left + width - 1, the last column inside the rectangle. Picture10
        // gives 224 + 25 - 1 = 248 and Text1 gives 8 + 241 - 1 = 248.
        QCOMPARE(rect("Picture10").right(), rect("Text1").right());
        QCOMPARE(rect("Command2").right(), rect("Text1").right());
        QCOMPARE(rect("Picture1").intersected(rect("Picture2")), QRect(32, 248, 1, 17));
        // Text1 ends on row 8 + 185 - 1 = 192, the very row on which Command3 starts. The overlap
        // is one pixel high, so two borders look like one line. The next two checks follow the
        // same sum, with rows 216 and 264.
        QCOMPARE(rect("Text1").intersected(rect("Command3")).height(), 1);
        QCOMPARE(rect("Command3").intersected(rect("Command4")).height(), 1);
        QCOMPARE(rect("Picture5").intersected(rect("Label2")).height(), 1);
        // The label's last pixel row lies below the client area.
        QCOMPARE(rect("Label2").bottom(), 280);
        // The window is 280 high, so its last visible row is 279, one above the label's 264 + 17 -
        // 1 = 280.
        QCOMPARE(t.main().rect().bottom(), 279);
    }

    void startDisplay()
    {
        TestProgram t;
        t.shown();
        QCOMPARE(t.label2()->text(), QStringLiteral("Viesti: 1"));
        QVERIFY(t.label2()->alignment() & Qt::AlignHCenter);
        // The program starts on page 1, where there is no page to go back to.
        QVERIFY(!t.mainButton("Command1")->isEnabled());
        QVERIFY(t.mainButton("Command2")->isEnabled());
        QVERIFY(t.mainButton("Command3")->isEnabled());
        QVERIFY(t.mainButton("Command4")->isEnabled());
        QVERIFY(t.text1()->toPlainText().isEmpty());
        QCOMPARE(QApplication::focusWidget(), t.text1());
        // A push button takes Enter as a press when it is the default or an auto-default button.
        // Both must be off for escapePressesNothing to hold.
        for (const char *name : {"Command1", "Command2", "Command3", "Command4"}) {
            QVERIFY(!t.mainButton(name)->isDefault());
            QVERIFY(!t.mainButton(name)->autoDefault());
        }
    }

    // What is painted: the grab, in device pixels, whatever the scale.
    void paintedColours()
    {
        TestProgram t;
        t.shown();
        // Page 4 lies in the middle of the row, so lit and unlit boxes are seen on both sides of
        // it. Its note is empty, so no text covers the point probed in the note box.
        t.goTo(4);
        const QImage image = t.main().grab().toImage();
        const qreal scale = image.devicePixelRatio();
        // The grab is larger than the window on a scaled screen. At a scale of 1.5 the image is
        // 384 by 420.
        QCOMPARE(image.size(), (QSizeF(256, 280) * scale).toSize());
        // Takes window coordinates and turns them into device pixels, rounding down, so the checks
        // below can use the numbers of the layout.
        auto at = [&](int x, int y) { return image.pixelColor(int(x * scale), int(y * scale)); };
        QCOMPARE(at(120, 100), QColor(255, 255, 0)); // the note box
        for (int page = 1; page <= 10; ++page) {
            // The same 24 pixel step as in controlGeometry_data: page 4 gives 8 + 24 * 3 = 80.
            // Column 80 is then the frame, 81 the first column inside and 92 the middle; row 256
            // is halfway between 248 and 264.
            const int left = 8 + 24 * (page - 1);
            const QColor inside = page == 4 ? QColor(255, 0, 0) : QColor(192, 0, 0);
            QCOMPARE(at(left + 12, 256), inside);
            QCOMPARE(at(left + 1, 249), inside); // right inside the frame
            QCOMPARE(at(left, 256), QColor(0, 0, 0)); // the frame, shared with the neighbour
        }
        QCOMPARE(at(248, 256), QColor(0, 0, 0)); // the last box ends under the note box's edge
    }

    void arrowKeys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("to");
        // The column is declared as int, and QTest::addColumn and the values streamed into it must
        // agree in type.
        const int none = Qt::NoModifier;
        for (const char *focus : {"Text1", "Command1", "Command2", "Command3", "Command4"}) {
            QTest::addRow("%s Left on 5", focus) << focus << 5 << int(Qt::Key_Left) << none << 4;
            QTest::addRow("%s Right on 5", focus) << focus << 5 << int(Qt::Key_Right) << none << 6;
        }
        // The turn reaches an end page and disables the very button that has the focus. The key
        // must still count as one step.
        QTest::newRow("Right on 9, -->") << "Command2" << 9 << int(Qt::Key_Right) << none << 10;
        QTest::newRow("Left on 2, <--") << "Command1" << 2 << int(Qt::Key_Left) << none << 1;
        // At either end the key does nothing: page 1 does not wrap round to 10, nor 10 to 1.
        QTest::newRow("Left on 1") << "Text1" << 1 << int(Qt::Key_Left) << none << 1;
        QTest::newRow("Right on 10") << "Text1" << 10 << int(Qt::Key_Right) << none << 10;
        QTest::newRow("Shift+Right")
            << "Text1" << 5 << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 6;
        QTest::newRow("Ctrl+Left")
            << "Text1" << 5 << int(Qt::Key_Left) << int(Qt::ControlModifier) << 4;
        QTest::newRow("Alt+Right")
            << "Command3" << 5 << int(Qt::Key_Right) << int(Qt::AltModifier) << 6;
        // Keys the note box leaves alone travel on to the window: still one page.
        QTest::newRow("Alt+Right, note box")
            << "Text1" << 5 << int(Qt::Key_Right) << int(Qt::AltModifier) << 6;
        QTest::newRow("Ctrl+Alt+Left, note box")
            << "Text1" << 5 << int(Qt::Key_Left) << int(Qt::ControlModifier | Qt::AltModifier) << 4;
        // Keys that must not turn the page, Up, Down and Page Up among them. The row is named by
        // the key's code in hexadecimal, which keeps the names distinct.
        for (int key : {int(Qt::Key_Up), int(Qt::Key_Down), int(Qt::Key_Home), int(Qt::Key_End),
                        int(Qt::Key_PageUp), int(Qt::Key_A), int(Qt::Key_5)})
            QTest::addRow("key %x", key) << "Text1" << 5 << key << none << 5;
    }

    void arrowKeys()
    {
        QFETCH(QString, focus);
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, to);
        TestProgram t;
        t.shown();
        t.goTo(from);
        auto *target = t.main().findChild<QWidget *>(focus);
        target->setFocus();
        // A disabled widget cannot take the focus, so this guards the row's own setup: a button
        // must be paired with a page on which it is enabled. Without it, the key could be tried on
        // a control that never had the focus.
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(t.program.notebook.currentPage(), to);
        // The page number is kept in the notebook but shown in four places: the lit box, the label
        // and the two arrow buttons. All of them have to agree after the key, also when the page
        // did not change.
        QCOMPARE(t.litPage(), to);
        QCOMPARE(t.label2()->text(), QStringLiteral("Viesti: %1").arg(to));
        QCOMPARE(t.mainButton("Command1")->isEnabled(), to != 1);
        QCOMPARE(t.mainButton("Command2")->isEnabled(), to != 10);
    }

    // Held keys: one page per repeat, whatever control the focus moves to, and
    // no step past the last page.
    void heldArrow_data()
    {
        QTest::addColumn<QString>("focus");
        for (const char *focus : {"Text1", "Command2", "Command3", "Command4"})
            QTest::newRow(focus) << focus;
    }

    void heldArrow()
    {
        QFETCH(QString, focus);
        TestProgram t;
        t.shown();
        t.main().findChild<QWidget *>(focus)->setFocus();
        // Twelve presses from page 1 are three more than needed: press 9 reaches page 10 and
        // presses 10 to 12 must stay there. No release is sent between them, as with a key held
        // down.
        for (int press = 1; press <= 12; ++press) {
            // The focus is asked for anew at each press, because "-->" turns disabled on page 10
            // and cannot keep it.
            QTest::sendKeyEvent(QTest::Press, QApplication::focusWidget(), Qt::Key_Right, QString(),
                                Qt::NoModifier);
            QCOMPARE(t.program.notebook.currentPage(), std::min(1 + press, 10));
        }
        // The way back starts on page 10: press 9 gives 10 - 9 = 1, and the last three presses
        // must not go below it.
        for (int press = 1; press <= 12; ++press) {
            QTest::keyPress(QApplication::focusWidget(), Qt::Key_Left);
            QCOMPARE(t.program.notebook.currentPage(), std::max(10 - press, 1));
        }
        QCOMPARE(t.litPage(), 1);
    }

    // A key an input method lets through while composing leaves the
    // composition open, Shift on its way to a letter above all; only a key
    // that turns the page ends it, on the page it was typed on.
    void keysWhileComposing_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("to"); // the page shown after; the same: still composing
        const int none = Qt::NoModifier;
        // Modifier, lock and dead keys, which do not turn a page. Their rows have the same page
        // before and after, which keysWhileComposing reads as "still composing".
        const std::pair<const char *, Qt::Key> passing[] = {
            {"Shift", Qt::Key_Shift},       {"Control", Qt::Key_Control},
            {"Alt", Qt::Key_Alt},           {"AltGr", Qt::Key_AltGr},
            {"Meta", Qt::Key_Meta},         {"Caps Lock", Qt::Key_CapsLock},
            {"Compose", Qt::Key_Multi_key}, {"dead acute", Qt::Key_Dead_Acute},
        };
        for (const auto &[name, key] : passing)
            QTest::newRow(name) << 1 << int(key) << none << 1;
        QTest::newRow("Right") << 1 << int(Qt::Key_Right) << none << 2;
        QTest::newRow("Shift+Right") << 1 << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 2;
        // Starts on page 5, because on page 1 Left turns nothing and so could not show that a turn
        // ends the composition.
        QTest::newRow("Left") << 5 << int(Qt::Key_Left) << none << 4;
    }

    void keysWhileComposing()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, to);
        TestProgram t;
        t.shown();
        t.goTo(from);
        t.text1()->setFocus();
        // An event with preedit text and no commit string opens a composition. The text is on
        // screen but not yet part of the note.
        QInputMethodEvent preedit(QStringLiteral("해"), {});
        QCoreApplication::sendEvent(t.text1(), &preedit);
        // Press and release are both sent, since either could disturb the composition. The key's
        // text is empty, so the key itself adds nothing to the note.
        for (auto action : {QTest::Press, QTest::Release})
            QTest::sendKeyEvent(action, t.text1(), Qt::Key(key), QString(),
                                Qt::KeyboardModifiers(modifiers));
        QCOMPARE(t.program.notebook.currentPage(), to);
        // The page tells which outcome is due. For Shift, 1 to 1, the composition is open and the
        // note still empty; for Right, 1 to 2, it is closed and the syllable is in note 1.
        QCOMPARE(t.text1()->isComposing(), to == from);
        QCOMPARE(forms::ToQString(t.program.notebook.note(from)),
                 to == from ? QString() : QStringLiteral("해"));
        // The composed text must not follow the user: it belongs to the page that was left, and
        // the page arrived at stays empty.
        if (to != from)
            QCOMPARE(forms::ToQString(t.program.notebook.note(to)), QString());
    }

    // Whatever turns the page, the caret stands at the start of the new
    // note with nothing selected: the key that turned the page does not also
    // move the caret, and the next letter typed goes before the note's first.
    void caretAtTheStartAfterATurn_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("caret"); // on the page turned from; -1 its end
        QTest::addColumn<QString>("turn"); // a key, or "click Command1"
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("to");
        const int none = Qt::NoModifier;
        QTest::newRow("Right, caret at the start") << 1 << 0 << "Right" << none << 2;
        QTest::newRow("Right, caret at the end") << 1 << -1 << "Right" << none << 2;
        QTest::newRow("Right, caret inside") << 1 << 2 << "Right" << none << 2;
        QTest::newRow("Shift+Right") << 1 << 1 << "Right" << int(Qt::ShiftModifier) << 2;
        QTest::newRow("Ctrl+Right") << 1 << 0 << "Right" << int(Qt::ControlModifier) << 2;
        QTest::newRow("Ctrl+Shift+Right")
            << 1 << 0 << "Right" << int(Qt::ControlModifier | Qt::ShiftModifier) << 2;
        QTest::newRow("Alt+Right") << 1 << 0 << "Right" << int(Qt::AltModifier) << 2;
        QTest::newRow("Left, caret at the end") << 3 << -1 << "Left" << none << 2;
        QTest::newRow("Shift+Left") << 3 << -1 << "Left" << int(Qt::ShiftModifier) << 2;
        QTest::newRow("click -->") << 1 << -1 << "click Command2" << none << 2;
        QTest::newRow("click <--") << 3 << -1 << "click Command1" << none << 2;
    }

    void caretAtTheStartAfterATurn()
    {
        QFETCH(int, from);
        QFETCH(int, caret);
        QFETCH(QString, turn);
        QFETCH(int, modifiers);
        QFETCH(int, to);
        TestProgram t;
        t.shown();
        const QString notes[]
            = {QStringLiteral("yksi"), QStringLiteral("kaksi"), QStringLiteral("kolme")};
        // Going down from 3 leaves the program on page 1. The notes go in through the text box, so
        // they reach the notebook the same way as typed ones.
        for (int page = 3; page >= 1; --page) {
            t.goTo(page);
            t.text1()->insertPlainText(notes[page - 1]);
        }
        t.goTo(from);
        t.text1()->setFocus();
        // The caret is placed after the turn to the starting page, because a turn resets it. A
        // value of -1 stands for the end: for "kolme" that is position 5.
        t.text1()->setCursorPosition(caret < 0 ? t.text1()->textLength() : caret);
        // mid(6) drops the six characters of "click " and leaves the button's name, so "click
        // Command2" clicks Command2.
        if (turn.startsWith(QLatin1String("click ")))
            t.clickMain(qPrintable(turn.mid(6)));
        else
            QTest::keyClick(t.text1(),
                            turn == QLatin1String("Right") ? Qt::Key_Right : Qt::Key_Left,
                            Qt::KeyboardModifiers(modifiers));
        QCOMPARE(t.program.notebook.currentPage(), to);
        QCOMPARE(t.text1()->cursorPosition(), 0);
        QVERIFY(!t.text1()->hasSelection());
        // A click may have left the focus on the button, so the note box gets it back before
        // typing.
        t.text1()->setFocus();
        // Every row ends on page 2, whose note is "kaksi". Had the key moved the caret as well,
        // the result would be "kXaksi"; had Shift selected the first letter, "Xaksi".
        QTest::keyClicks(t.text1(), QStringLiteral("X"));
        QCOMPARE(forms::ToQString(t.program.notebook.note(to)), QStringLiteral("Xkaksi"));
    }

    void enterMakesANewLine()
    {
        TestProgram t;
        t.shown();
        QTest::keyClicks(t.text1(), QStringLiteral("eka"));
        // Return and the keypad's Enter are two different key codes, so both are tried. Each must
        // add exactly one line break.
        QTest::keyClick(t.text1(), Qt::Key_Return);
        QTest::keyClicks(t.text1(), QStringLiteral("toka"));
        QTest::keyClick(t.text1(), Qt::Key_Enter);
        QCOMPARE(forms::ToQString(t.program.notebook.note(1)), QStringLiteral("eka\ntoka\n"));
        QCOMPARE(t.program.notebook.currentPage(), 1);
        // The menu window has no instance until it is first opened, so a null pointer proves that
        // no key reached "Valikko".
        QVERIFY(!t.program.menu.instance()); // "Valikko" was not pressed
        QVERIFY(t.main().isVisible()); // nor "Lopeta"
    }

    void escapePressesNothing()
    {
        TestProgram t;
        t.shown();
        // The focus is put on a button that would visibly open a window, so a press caused by
        // Escape or Return could not go unnoticed.
        t.mainButton("Command3")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!t.program.menu.instance());
        QVERIFY(t.main().isVisible());
    }

    void clicksOnIndicatorsAndLabelDoNothing()
    {
        TestProgram t;
        t.shown();
        // Neither the first nor the last page, so a click that turned the page either way would
        // show.
        t.goTo(3);
        t.text1()->insertPlainText(QStringLiteral("kolmas"));
        for (int page = 1; page <= 10; ++page)
            QTest::mouseClick(t.picture(page), Qt::LeftButton);
        QTest::mouseClick(t.label2(), Qt::LeftButton);
        QCOMPARE(t.program.notebook.currentPage(), 3);
        QCOMPARE(t.litPage(), 3);
        QCOMPARE(t.text1()->toPlainText(), QStringLiteral("kolmas"));
        // With this policy neither a click nor Tab can give a box the focus. The visits listed in
        // tabOrder depend on it.
        for (int page = 1; page <= 10; ++page)
            QCOMPARE(t.picture(page)->focusPolicy(), Qt::NoFocus);
    }

    void tabOrder_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("visits");
        // Each list starts with the control after the note box and ends with the note box itself,
        // so one full round is checked. A disabled button is passed over: "<--" on page 1 and
        // "-->" on page 10.
        QTest::newRow("page 1 skips <--")
            << 1 << QStringList {"Command3", "Command4", "Command2", "Text1"};
        QTest::newRow("page 5") << 5
                                << QStringList {"Command1", "Command3", "Command4", "Command2",
                                                "Text1"};
        QTest::newRow("page 10 skips -->")
            << 10 << QStringList {"Command1", "Command3", "Command4", "Text1"};
    }

    void tabOrder()
    {
        QFETCH(int, page);
        QFETCH(QStringList, visits);
        TestProgram t;
        t.shown();
        t.goTo(page);
        t.text1()->setFocus();
        QStringList seen;
        for (int i = 0; i < visits.size(); ++i) {
            // Tab goes to whichever control has the focus now, so each step starts where the one
            // before it ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(seen, visits);
        QCOMPARE(t.program.notebook.currentPage(), page);
        // The first Tab is pressed in the note box, where it must move the focus and leave no tab
        // character in the text.
        QVERIFY(!t.text1()->toPlainText().contains(u'\t'));
    }

    // Whatever the text box holds is the note, code unit for code unit.
    void theNoteIsTheTextBoxText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Finnish") << QStringLiteral("Hyvää päivää, Åke! Öljyä ja äitiä.");
        QTest::newRow("spaces kept") << QStringLiteral("  alussa ja lopussa  ");
        QTest::newRow("lines") << QStringLiteral("rivi 1\n\nrivi 3\n");
        // U+1F600 lies outside the basic plane and takes two UTF-16 code units, so this row fails
        // if a pair is split or lost on the way to the notebook.
        QTest::newRow("emoji") << QStringLiteral("kahvi \u2615 ja \U0001F600");
        // A single space is a note too. Were it trimmed, the last loop of the test would find page
        // 6 empty.
        QTest::newRow("one space") << QStringLiteral(" ");
    }

    void theNoteIsTheTextBoxText()
    {
        QFETCH(QString, text);
        TestProgram t;
        t.shown();
        t.goTo(6);
        t.text1()->insertPlainText(text);
        // Compared before any page turn: the notebook has the text as soon as the box does, not
        // only when the page is left.
        QCOMPARE(forms::ToQString(t.program.notebook.note(6)), text);
        // Leaving and coming back shows both directions: page 7 must not keep the text of page 6,
        // and page 6 must get its own back unchanged.
        t.goTo(7);
        QVERIFY(t.text1()->toPlainText().isEmpty());
        t.goTo(6);
        QCOMPARE(t.text1()->toPlainText(), text);
        QCOMPARE(forms::ToQString(t.program.notebook.note(6)), text);
        for (int page = 1; page <= 10; ++page)
            QCOMPARE(t.program.notebook.note(page).empty(), page != 6);
    }

    void typingIsCapturedAtOnce()
    {
        TestProgram t;
        t.shown();
        // The letter travels as the event's text under an unknown key code, so "ä" needs no key
        // code of its own.
        for (QChar c : QStringLiteral("äiti"))
            QTest::sendKeyEvent(QTest::Click, t.text1(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        QCOMPARE(forms::ToQString(t.program.notebook.note(1)), QStringLiteral("äiti"));
        QTest::keyClick(t.text1(), Qt::Key_Backspace);
        QCOMPARE(forms::ToQString(t.program.notebook.note(1)), QStringLiteral("äit"));
        // Emptying the box must empty the stored note as well, otherwise the deleted text would
        // come back with the page.
        t.text1()->selectAll();
        QTest::keyClick(t.text1(), Qt::Key_Delete);
        QVERIFY(t.program.notebook.note(1).empty());
    }

    // Screen readers hear a Finnish name for every control, and which page is open.
    void accessibleNames()
    {
        TestProgram t;
        t.shown();
        // A control without an accessible interface gives "(none)", so a name comparison fails
        // with readable text instead of a crash.
        auto text = [&](const char *name, QAccessible::Text kind) {
            QAccessibleInterface *a
                = QAccessible::queryAccessibleInterface(t.main().findChild<QWidget *>(name));
            return a ? a->text(kind) : QStringLiteral("(none)");
        };
        const struct
        {
            const char *control;
            const char *name;
        } names[] = {
            {"Command1", "Edellinen sivu"}, {"Command2", "Seuraava sivu"},
            {"Command3", "Valikko"},        {"Command4", "Lopeta"},
            {"Label2", "Viesti: 1"},        {"Text1", "Muistiinpano, sivu 1"},
        };
        for (const auto &n : names)
            QCOMPARE(text(n.control, QAccessible::Name), QString::fromUtf8(n.name));
        for (const char *button : {"Command1", "Command2", "Command3", "Command4"})
            QVERIFY(!text(button, QAccessible::Description).isEmpty());

        // Names that carry a page number have to be renewed at each turn; a name set once at the
        // start would still say 1 here.
        t.goTo(3);
        QCOMPARE(text("Text1", QAccessible::Name), QStringLiteral("Muistiinpano, sivu 3"));
        QCOMPARE(text("Label2", QAccessible::Name), QStringLiteral("Viesti: 3"));
        for (int page = 1; page <= 10; ++page) {
            const QByteArray box = "Picture" + QByteArray::number(page);
            // Only the box of the open page adds "nykyinen", so the current page is told by word
            // as well as by colour.
            QCOMPARE(text(box, QAccessible::Name),
                     page == 3 ? QStringLiteral("Sivu 3, nykyinen")
                               : QStringLiteral("Sivu %1").arg(page));
        }
    }

    // Every page change is heard with the new page's number, and whether the
    // page holds nothing; "Uusi" is heard as the notebook emptied, from any
    // page. The label's own text stays the page's number.
    void announcements_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("heard");
        QTest::addColumn<int>("to");
        // The test writes notes on pages 1 and 2 only, so pages 3 to 10 are the ones announced as
        // empty.
        QTest::newRow("Right onto a note") << 1 << "Right"
                                           << "Viesti: 2" << 2;
        QTest::newRow("Right onto an empty page") << 2 << "Right"
                                                  << "Viesti: 3, tyhjä sivu" << 3;
        QTest::newRow("Left onto a note") << 3 << "Left"
                                          << "Viesti: 2" << 2;
        QTest::newRow("--> onto an empty page") << 9 << "Command2"
                                                << "Viesti: 10, tyhjä sivu" << 10;
        QTest::newRow("<-- onto a note") << 2 << "Command1"
                                         << "Viesti: 1" << 1;
        // Here the page number does not change, yet the emptying still has to be heard.
        QTest::newRow("Uusi on page 1") << 1 << "Uusi"
                                        << "Muistio tyhjennetty. Viesti: 1, tyhjä sivu" << 1;
        QTest::newRow("Uusi on page 6") << 6 << "Uusi"
                                        << "Muistio tyhjennetty. Viesti: 1, tyhjä sivu" << 1;
    }

    void announcements()
    {
        QFETCH(int, from);
        QFETCH(QString, action);
        QFETCH(QString, heard);
        QFETCH(int, to);
        TestProgram t;
        t.shown();
        // Page 2 comes first so that the setup ends on page 1.
        for (int page : {2, 1}) { // notes on pages 1 and 2 only
            t.goTo(page);
            t.text1()->insertPlainText(QStringLiteral("sivulla %1").arg(page));
        }
        t.goTo(from);
        // Built only now, so the page turns of the setup are not among the things heard.
        Announcements announcements(t.label2());
        if (action == QLatin1String("Uusi")) {
            t.clickMain("Command3");
            auto *menu = t.program.menu.instance();
            // The click needs a window that is on screen. The null check comes first, so the wait
            // is never given a missing menu.
            QVERIFY(menu && QTest::qWaitForWindowExposed(menu));
            QTest::mouseClick(menu->control<QPushButton>("Command1"), Qt::LeftButton);
        } else if (action.startsWith(QLatin1String("Command"))) {
            t.clickMain(qPrintable(action));
        } else {
            t.text1()->setFocus();
            QTest::keyClick(t.text1(),
                            action == QLatin1String("Right") ? Qt::Key_Right : Qt::Key_Left);
        }
        QCOMPARE(t.program.notebook.currentPage(), to);
        // The whole list is compared, so exactly one announcement is allowed. "Uusi" on page 6
        // both empties the notebook and turns to page 1, and must still be heard once.
        QCOMPARE(announcements.heard, QStringList {heard});
        // The added words, such as "tyhjä sivu", belong to the announcement alone; the label's
        // text and its accessible name stay short.
        QCOMPARE(t.label2()->text(), QStringLiteral("Viesti: %1").arg(to));
        QCOMPARE(QAccessible::queryAccessibleInterface(t.label2())->text(QAccessible::Name),
                 QStringLiteral("Viesti: %1").arg(to));
    }

    void contextMenuInFinnish()
    {
        TestProgram t;
        // The caller owns the menu this returns. Declared after the program, it is deleted before
        // the text box it acts on.
        std::unique_ptr<QMenu> menu(t.text1()->createStandardContextMenu());
        QStringList texts;
        // Separators have no words to compare. From the rest the shortcut after the tab and the
        // mnemonic mark are cut, so "&Kumoa\tCtrl+Z" would become "Kumoa".
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                texts.append(action->text().section(u'\t', 0, 0).remove(u'&'));
        QCOMPARE(texts,
                 QStringList({"Kumoa", "Tee uudelleen", "Leikkaa", "Kopioi", "Liitä", "Poista",
                              "Valitse kaikki"}));
    }
};

// Makes the QApplication that widgets need and runs the private slots as tests. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
