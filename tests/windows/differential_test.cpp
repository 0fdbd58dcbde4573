// Long random sessions with the real windows, beside a plain model of the
// notebook: after every event, every note, the page, the label, the arrow
// buttons and the lit box must be what the model says.
//
// The seed is printed first; PIKKUMERKKI_SEED=<seed> replays a session.

#include "windowtest.h"

#include <QApplication>
#include <QClipboard>
#include <array>
#include <random>

namespace {

// What the user has put on each page, and where they are: nothing else.
struct Model
{
    // Indexed from 0 while pages count from 1, so page 10 is notes[9].
    std::array<QString, 10> notes;
    // Stays from 1 to 10. A new Model, page 1 with ten empty notes, is also what the menu's
    // Command1 must leave behind.
    int page = 1;
};

// Drives the windows and a Model side by side. step() does one event and moves the model's page
// itself, but it does not predict what an edit makes of the text: mismatch() takes that from the
// note box afterwards. So mismatch() has to follow each step(), or the model's notes fall behind.
class Session
{
public:
    explicit Session(quint64 seed)
        : m_random(seed)
    { }

    TestProgram t;

    // One random event; returns what it was, for the failure message.
    QString step()
    {
        // The limits below add up, so an event's share is the gap to the limit before it: 30 in
        // 100 type, 38 - 30 = 8 erase, and the last 4 undo or redo.
        const int kind = pick(100);
        if (kind < 30)
            return typeText();
        if (kind < 38)
            return erase();
        if (kind < 43)
            return paste();
        if (kind < 65)
            return arrow();
        if (kind < 78)
            return clickMain();
        if (kind < 88)
            return menuCommand();
        if (kind < 93)
            return key(Qt::Key_Tab, "Tab");
        if (kind < 96)
            return key(Qt::Key_Return, "Enter");
        return undoOrRedo();
    }

    // Everything the user can see or print of the notebook, against the model.
    QString mismatch()
    {
        Notebook &notebook = t.program.notebook;
        // Checked first, as everything below uses the model's page as the page shown.
        if (notebook.currentPage() != m_model.page)
            return QStringLiteral("page %1, model %2")
                .arg(notebook.currentPage())
                .arg(m_model.page);
        // A page just shown shows what was left on it.
        if (m_shownPage != m_model.page || m_emptied) {
            // The one place where the box is held against the model's text; on an unchanged page
            // the box has just been edited and is taken as right.
            if (t.text1()->toPlainText() != m_model.notes[m_model.page - 1])
                return QStringLiteral("page %1 shows other text than was left on it")
                    .arg(m_model.page);
            m_shownPage = m_model.page;
            m_emptied = false;
        }
        // From here the box's text is the model's, so the loop below tests that the notebook
        // stored the edit.
        m_model.notes[m_model.page - 1] = t.text1()->toPlainText();
        // All ten notes, not just the shown one, so an edit that lands on another page is caught
        // too.
        for (int page = 1; page <= 10; ++page) {
            if (forms::ToQString(notebook.note(page)) != m_model.notes[page - 1])
                return QStringLiteral("note %1 differs: %2 code units, model %3")
                    .arg(page)
                    .arg(notebook.note(page).size())
                    .arg(m_model.notes[page - 1].size());
        }
        if (t.label2()->text() != QStringLiteral("Viesti: %1").arg(m_model.page))
            return QStringLiteral("label '%1'").arg(t.label2()->text());
        if (t.mainButton("Command1")->isEnabled() != (m_model.page != 1)
            || t.mainButton("Command2")->isEnabled() != (m_model.page != 10))
            return QStringLiteral("arrow buttons enabled wrongly");
        // litPage() gives 0 when no box or more than one is lit, which no model page equals.
        if (t.litPage() != m_model.page)
            return QStringLiteral("lit box %1").arg(t.litPage());
        return {};
    }

private:
    // Both bounds are inclusive, hence n - 1; n must be at least 1. Every draw of a session comes
    // through here, so adding, removing or reordering a pick() changes all that a known seed
    // replays after it.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    // Text1 is listed twice to be drawn twice as often as any one button. A disabled button cannot
    // take the focus, as Command1 on page 1, so the note box stands in for it.
    QWidget *focusSomewhere()
    {
        const char *names[] = {"Text1", "Text1", "Command1", "Command2", "Command3", "Command4"};
        QWidget *target = t.main().findChild<QWidget *>(names[pick(6)]);
        if (!target->isEnabled())
            target = t.text1();
        // An earlier step may have left the menu active, and a widget gets the keyboard focus only
        // in the active window.
        t.main().activateWindow();
        target->setFocus();
        return target;
    }

    // The length counts UTF-16 code units and is a minimum: a piece of two units, such as "\r\n"
    // or the emoji, can take the text one past it.
    QString randomText(int length)
    {
        static const QString pieces[] = {
            "a",          "b",      "k",       " ",      "ä",      "ö",      "Å",
            "\n",         "\r\n",   "\r",      "\u2029", "\u2028", "\u00A0", "\t",
            "\U0001F600", "\u05D0", "e\u0301", "\0",     "\x01",
        };
        QString text;
        while (text.size() < length)
            text += pieces[pick(int(std::size(pieces)))];
        return text;
    }

    QString typeText()
    {
        t.text1()->setFocus();
        const QString text = randomText(1 + pick(8));
        // Control characters and the halves of a surrogate pair are not printable and are left
        // out, so fewer characters may be typed than the returned description counts.
        for (QChar c : text)
            if (c.isPrint())
                QTest::sendKeyEvent(QTest::Click, t.text1(), Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        return QStringLiteral("type %1 characters").arg(text.size());
    }

    QString erase()
    {
        t.text1()->setFocus();
        if (pick(5) == 0) {
            t.text1()->selectAll();
            QTest::keyClick(t.text1(), Qt::Key_Delete);
            return QStringLiteral("select all, Delete");
        }
        const Qt::Key key = pick(2) ? Qt::Key_Backspace : Qt::Key_Delete;
        const int count = 1 + pick(4);
        for (int i = 0; i < count; ++i)
            QTest::keyClick(t.text1(), key);
        return QStringLiteral("%1 x %2").arg(count).arg(key == Qt::Key_Delete ? "Delete"
                                                                              : "Backspace");
    }

    QString paste()
    {
        const int sizes[] = {1, 20, 500, 20000, 300000};
        // The largest size is in reach only one time in ten, and then drawn one time in five:
        // about 2 pastes in 100 are of 300000.
        const int size = sizes[pick(pick(10) == 0 ? 5 : 4)];
        QGuiApplication::clipboard()->setText(randomText(size));
        t.text1()->setFocus();
        // What remains once the paste has replaced the selection: with 100 characters and 40 of
        // them selected, 60 are kept, and the result must be longer than 60.
        const qsizetype kept = t.text1()->toPlainText().size() - t.text1()->selectedText().size();
        QTest::keyClick(t.text1(), Qt::Key_V, Qt::ControlModifier);
        // Line ends may shrink (CRLF), but a paste of some size always adds.
        if (size >= 20 && t.text1()->toPlainText().size() <= kept)
            return QStringLiteral("PASTE FAILED");
        return QStringLiteral("paste %1 characters").arg(size);
    }

    // Left and Right must turn the page whichever control has the focus and whichever modifier is
    // held, and stop at pages 1 and 10; Up and Down must leave it alone.
    QString arrow()
    {
        QWidget *target = focusSomewhere();
        const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
        const Qt::KeyboardModifier modifiers[] = {Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier,
                                                  Qt::ControlModifier, Qt::AltModifier};
        const Qt::Key key = keys[pick(4)];
        const Qt::KeyboardModifier modifier = modifiers[pick(5)];
        if (key == Qt::Key_Left && m_model.page > 1)
            --m_model.page;
        if (key == Qt::Key_Right && m_model.page < 10)
            ++m_model.page;
        QTest::keyClick(target, key, modifier);
        return QStringLiteral("key %1 (modifier %2) on %3")
            .arg(key, 0, 16)
            .arg(int(modifier), 0, 16)
            .arg(target->objectName());
    }

    // A disabled control is clicked too, but the model stays put. Whether it is enabled is read
    // before the click, since the click may change it.
    QString clickMain()
    {
        const char *names[] = {"Command1", "Command2", "Command3",  "Label2", "Picture1",
                               "Picture4", "Picture7", "Picture10", "Text1"};
        const char *name = names[pick(int(std::size(names)))];
        auto *control = t.main().findChild<QWidget *>(name);
        if (control->isEnabled()) {
            if (QByteArray(name) == "Command1")
                --m_model.page;
            if (QByteArray(name) == "Command2")
                ++m_model.page;
        }
        QTest::mouseClick(control, Qt::LeftButton);
        return QStringLiteral("click %1").arg(name);
    }

    QString menuCommand()
    {
        forms::ShowForm(t.program.menu);
        forms::Form &menu = *t.program.menu.instance();
        const char *names[] = {"Command1", "Command5", "Command5", "Command6", "Command7"};
        const char *name = names[pick(int(std::size(names)))];
        // Only the calls this click makes are to be compared.
        t.printer.calls.clear();
        QTest::mouseClick(menu.control<QPushButton>(name), Qt::LeftButton);
        if (QByteArray(name) == "Command1") {
            // If page 1 was already shown, the page number does not change, so m_emptied is what
            // makes mismatch() check that the box was cleared.
            m_model = Model();
            m_emptied = true;
        } else if (QByteArray(name) == "Command5") {
            // The model's notes are up to date here because mismatch() ran after the event before.
            // MISPRINT is a mark that randomSessions() looks for, as is PASTE FAILED.
            const QStringList expected
                = PrintoutCalls([this](int page) { return m_model.notes[page - 1]; });
            if (t.printer.calls != expected)
                return QStringLiteral("MISPRINT");
        }
        return QStringLiteral("menu %1").arg(name);
    }

    // The model's page is left as it is, so neither Tab nor Enter may turn the page, even on an
    // arrow button.
    QString key(Qt::Key key, const char *name)
    {
        QWidget *target = focusSomewhere();
        QTest::keyClick(target, key);
        return QStringLiteral("%1 on %2").arg(name, target->objectName());
    }

    QString undoOrRedo()
    {
        t.text1()->setFocus();
        const bool undo = pick(2);
        QTest::keyClick(t.text1(), undo ? Qt::Key_Z : Qt::Key_Y, Qt::ControlModifier);
        return undo ? QStringLiteral("Ctrl+Z") : QStringLiteral("Ctrl+Y");
    }

    std::mt19937_64 m_random;
    Model m_model;
    // The page whose text mismatch() last compared with the box; differing from the model's page
    // means one has just been turned to.
    int m_shownPage = 1;
    bool m_emptied = false;
};

// An unset or empty variable gives a random seed; text that is not a number reads as 0.
quint64 SeedFromEnvironment(bool *given)
{
    const QByteArray text = qgetenv("PIKKUMERKKI_SEED");
    *given = !text.isEmpty();
    return *given ? text.toULongLong() : std::random_device {}();
}

} // namespace

class DifferentialTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The offscreen platform cannot raise windows, and says so on every "Valikko".
        static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
        // A lambda passed as a plain function pointer cannot capture, so the handler it passes
        // other messages on to is kept in a static.
        qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                if (!message.contains(QLatin1String("does not support raise()")))
                    previous(type, context, message);
            });
    }

    void randomSessions()
    {
        bool given = false;
        const quint64 first = SeedFromEnvironment(&given);
        // A given seed replays its one session alone; otherwise four run on consecutive seeds,
        // each printed before it starts.
        const int sessions = given ? 1 : 4;
        for (int s = 0; s < sessions; ++s) {
            const quint64 seed = first + quint64(s);
            qInfo("seed: %llu (replay with PIKKUMERKKI_SEED=%llu)", seed, seed);
            Session session(seed);
            session.t.shown();
            QStringList recent;
            for (int event = 1; event <= 1500; ++event) {
                recent.append(session.step());
                // Keeps the last eight events for the failure message.
                if (recent.size() > 8)
                    recent.removeFirst();
                // The marks from step() are looked at first; mismatch() runs only when neither is
                // there.
                const QString wrong = recent.last() == QLatin1String("MISPRINT")
                    ? QStringLiteral("the printout is not the model's notebook")
                    : recent.last() == QLatin1String("PASTE FAILED")
                    ? QStringLiteral("the paste did not arrive")
                    : session.mismatch();
                if (!wrong.isEmpty())
                    QFAIL(qPrintable(QStringLiteral("seed %1, event %2: %3\nlast events: %4")
                                         .arg(seed)
                                         .arg(event)
                                         .arg(wrong, recent.join(QStringLiteral("; ")))));
            }
        }
    }
};

QTEST_MAIN(DifferentialTest)
#include "differential_test.moc"
