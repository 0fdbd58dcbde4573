// Pastes and drops whose text comes later, as another program's does: the
// user goes on typing, moving and selecting meanwhile, and the text lands
// where it was pasted, before what was typed after it; a page turn waits for
// it a moment and then gives it up, with a message; what does not come, or
// would not fit, is told; a drag is asked for its text only at its drop.
// The other program is a stand-in whose texts come when the test says.

#include "windowtest.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>
#include <memory>

using notebox::Done;
using notebox::NoteBox;
using notebox::Received;
using notebox::Selection;
using Outcome = notebox::Received::Outcome;

namespace {

// Other programs whose text comes when the test lets it.
class HeldTransfers final : public notebox::Transfers
{
public:
    struct Read
    {
        Selection selection = Selection::Clipboard;
        Done done;
        bool abandoned = false;
    };

    std::unique_ptr<notebox::Transfer> readText(Selection selection, unsigned long,
                                                Done done) override
    {
        auto read = std::make_shared<Read>(Read {selection, std::move(done)});
        reads.push_back(read);
        return std::make_unique<Handle>(read);
    }

    std::unique_ptr<notebox::Transfer> offersText(Selection,
                                                  std::function<void(bool)> answer) override
    {
        answers.push_back(std::move(answer));
        return nullptr;
    }

    bool takeDrop(QWidget *, Qt::DropAction, std::function<Done()> dropped) override
    {
        drop = std::move(dropped);
        return true;
    }

    void leaveDrop(QWidget *) override { }

    // The read's outcome comes; whether the box took its text.
    bool arrive(std::size_t read, Received received)
    {
        const std::shared_ptr<Read> waiting = reads.at(read);
        return !waiting->abandoned && waiting->done(std::move(received));
    }
    bool arrive(std::size_t read, const QString &text)
    {
        return arrive(read, {Outcome::Text, text, text.size()});
    }

    std::vector<std::shared_ptr<Read>> reads;
    std::vector<std::function<void(bool)>> answers;
    std::function<Done()> drop;

private:
    class Handle final : public notebox::Transfer
    {
    public:
        explicit Handle(std::shared_ptr<Read> read)
            : m_read(std::move(read))
        { }
        ~Handle() override { m_read->abandoned = true; }

    private:
        std::shared_ptr<Read> m_read;
    };
};

// Mime data that counts how often its data is asked for.
class CountingMimeData final : public QMimeData
{
public:
    mutable int reads = 0;
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString &, QMetaType) const override
    {
        ++reads;
        return QStringLiteral("vedetty");
    }
};

struct Pad
{
    TestProgram t;
    HeldTransfers held;
    NoteBox *box;

    Pad()
    {
        t.shown();
        box = t.text1();
        box->setTransfers(held);
        box->setFocus();
    }
    void type(const QString &text) { QTest::keyClicks(box, text); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(box, key, modifiers);
    }
    void paste() { key(Qt::Key_V, Qt::ControlModifier); }
    QString note(int page) { return forms::ToQString(t.program.notebook.note(page)); }
    QMessageBox *notice(const char *title)
    {
        return t.main().findChild<QMessageBox *>(QStringLiteral("notice: ")
                                                 + QString::fromUtf8(title));
    }
};

} // namespace

class PastingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "alku" typed, then Ctrl+V, then what the user does before the text
    // comes; then it comes.
    void landsWhereItWasPasted_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("caret");
        QTest::newRow("nothing") << ""
                                 << "alkuLIITE" << 9;
        QTest::newRow("typing") << "type abc"
                                << "alkuLIITEabc" << 12;
        QTest::newRow("typing at the start") << "home type x"
                                             << "xalkuLIITE" << 1;
        QTest::newRow("Backspace") << "backspace"
                                   << "alkLIITE" << 8;
        QTest::newRow("Enter") << "enter"
                               << "alkuLIITE\n"
                               << 10;
        QTest::newRow("all deleted") << "select all, delete"
                                     << "LIITE" << 5;
        QTest::newRow("undo of the typing") << "undo"
                                            << "LIITE" << 5;
        QTest::newRow("a second paste") << "paste"
                                        << "alkuLIITEtoinen" << 15;
        QTest::newRow("a second paste, which comes first") << "paste, second first"
                                                           << "alkuLIITEtoinen" << 15;
    }

    void landsWhereItWasPasted()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, note);
        QFETCH(int, caret);
        Pad pad;
        pad.type(QStringLiteral("alku"));
        pad.paste();
        QCOMPARE(pad.held.reads.size(), std::size_t(1));
        QCOMPARE(pad.box->toPlainText(), QStringLiteral("alku")); // nothing yet
        if (meanwhile == "type abc") {
            pad.type(QStringLiteral("abc"));
        } else if (meanwhile == "home type x") {
            pad.key(Qt::Key_Home);
            pad.type(QStringLiteral("x"));
        } else if (meanwhile == "backspace") {
            pad.key(Qt::Key_Backspace);
        } else if (meanwhile == "enter") {
            pad.key(Qt::Key_Return);
        } else if (meanwhile == "select all, delete") {
            pad.key(Qt::Key_A, Qt::ControlModifier);
            pad.key(Qt::Key_Delete);
        } else if (meanwhile == "undo") {
            pad.key(Qt::Key_Z, Qt::ControlModifier);
        } else if (meanwhile.startsWith("paste")) {
            pad.paste();
            QCOMPARE(pad.held.reads.size(), std::size_t(2));
            if (meanwhile.endsWith("second first"))
                QVERIFY(pad.held.arrive(1, QStringLiteral("toinen")));
        }
        QVERIFY(pad.held.arrive(0, QStringLiteral("LIITE")));
        if (meanwhile == "paste")
            QVERIFY(pad.held.arrive(1, QStringLiteral("toinen")));
        QCOMPARE(pad.box->toPlainText(), note);
        QCOMPARE(pad.box->cursorPosition(), caret);
        QVERIFY(!pad.box->hasSelection());
        QCOMPARE(pad.note(1), note);
        QVERIFY(!pad.box->isPasting());
    }

    // A paste over a selection replaces it when its text comes; typed over
    // meanwhile, the typed text follows the paste.
    void replacesTheSelectionItWasPastedOver_data()
    {
        QTest::addColumn<bool>("typedOver");
        QTest::addColumn<QString>("note");
        QTest::newRow("left alone") << false << "aLIITEu";
        QTest::newRow("typed over") << true << "aLIITEZu";
    }

    void replacesTheSelectionItWasPastedOver()
    {
        QFETCH(bool, typedOver);
        QFETCH(QString, note);
        Pad pad;
        pad.type(QStringLiteral("alku"));
        pad.box->setCursorPosition(1);
        pad.box->setCursorPosition(3, true);
        pad.paste();
        QVERIFY(pad.box->hasSelection()); // still shown
        if (typedOver)
            pad.type(QStringLiteral("Z"));
        QVERIFY(pad.held.arrive(0, QStringLiteral("LIITE")));
        QCOMPARE(pad.box->toPlainText(), note);
        QCOMPARE(pad.box->cursorPosition(), note.indexOf(u'u'));
        // One step of undo takes the paste back, and only the paste.
        pad.key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(pad.box->toPlainText(),
                 typedOver ? QStringLiteral("aZu") : QStringLiteral("alku"));
    }

    // A page turn waits a moment for a text on its way: what comes lands on
    // its own page; what does not is given up and told, and changes nothing
    // when it comes after all.
    void aPageTurnWaitsAMoment_data()
    {
        QTest::addColumn<int>("comesAfterMs");
        QTest::addColumn<QString>("pageOne");
        QTest::newRow("comes during the wait") << 50 << "alkuLIITE";
        QTest::newRow("does not come") << -1 << "alku";
    }

    void aPageTurnWaitsAMoment()
    {
        QFETCH(int, comesAfterMs);
        QFETCH(QString, pageOne);
        Pad pad;
        pad.type(QStringLiteral("alku"));
        pad.paste();
        if (comesAfterMs >= 0)
            QTimer::singleShot(comesAfterMs, &pad.t.main(),
                               [&] { pad.held.arrive(0, QStringLiteral("LIITE")); });
        QSignalSpy refused(pad.box, &NoteBox::refused);
        pad.t.clickMain("Command2");
        QCOMPARE(pad.t.program.notebook.currentPage(), 2);
        QCOMPARE(pad.note(1), pageOne);
        QVERIFY(pad.box->toPlainText().isEmpty());
        QVERIFY(!pad.box->isPasting());
        if (comesAfterMs < 0) {
            QCOMPARE(refused.size(), 1);
            QCOMPARE(refused.at(0).at(1).toString(), QStringLiteral("Tekstiä ei liitetty."));
            QVERIFY(refused.at(0).at(2).toString().startsWith(QStringLiteral("Sivu vaihtui")));
            QVERIFY(pad.notice("Liittäminen"));
            QVERIFY(!pad.held.arrive(0, QStringLiteral("LIITE")));
            QCOMPARE(pad.note(1), pageOne);
            QVERIFY(pad.box->toPlainText().isEmpty());
        } else {
            QCOMPARE(refused.size(), 0);
        }
    }

    // "Uusi" empties the notebook: a paste on its way is given up with it,
    // and lands nowhere when it comes.
    void uusiGivesUpWhatIsOnItsWay()
    {
        Pad pad;
        pad.type(QStringLiteral("alku"));
        pad.paste();
        forms::ShowForm(pad.t.program.menu);
        QTest::mouseClick(pad.t.program.menu.instance()->control<QPushButton>("Command1"),
                          Qt::LeftButton);
        QVERIFY(!pad.box->isPasting());
        QVERIFY(!pad.held.arrive(0, QStringLiteral("LIITE")));
        for (int page = 1; page <= 10; ++page)
            QVERIFY(pad.note(page).isEmpty());
    }

    // What comes of a transfer that brings no text: told, or not at all when
    // nothing was offered as text; the note is as the user left it.
    void whatDoesNotComeIsTold_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("why"); // empty: no message
        QTest::newRow("no text offered") << int(Outcome::NoText) << qint64(0) << "";
        QTest::newRow("too large") << int(Outcome::TooLarge) << qint64(3 << 20)
                                   << "Teksti on 3,0 Mt, eikä se mahdu muistiin. Muistiinpanot "
                                      "ovat ennallaan.";
        QTest::newRow("not given in time")
            << int(Outcome::TimedOut) << qint64(0)
            << "Ohjelma, josta teksti kopioitiin, ei antanut sitä 5 sekunnissa. Muistiinpanot "
               "ovat ennallaan.";
        QTest::newRow("the program went")
            << int(Outcome::OwnerGone) << qint64(0)
            << "Ohjelma, josta teksti kopioitiin, sulkeutui ennen kuin antoi sen. Muistiinpanot "
               "ovat ennallaan.";
    }

    void whatDoesNotComeIsTold()
    {
        QFETCH(int, outcome);
        QFETCH(qint64, bytes);
        QFETCH(QString, why);
        Pad pad;
        pad.type(QStringLiteral("alku"));
        QSignalSpy refused(pad.box, &NoteBox::refused);
        pad.paste();
        pad.type(QStringLiteral("x"));
        QVERIFY(!pad.held.arrive(0, {Outcome(outcome), QString(), bytes}));
        QCOMPARE(pad.box->toPlainText(), QStringLiteral("alkux"));
        QCOMPARE(pad.box->cursorPosition(), 5);
        if (why.isEmpty()) {
            QCOMPARE(refused.size(), 0);
        } else {
            QCOMPARE(refused.size(), 1);
            QCOMPARE(refused.at(0).at(0).toString(), QStringLiteral("Liittäminen"));
            QCOMPARE(refused.at(0).at(1).toString(), QStringLiteral("Tekstiä ei liitetty."));
            QCOMPARE(refused.at(0).at(2).toString(), why);
            QMessageBox *notice = pad.notice("Liittäminen");
            QVERIFY(notice && notice->isVisible());
            QCOMPARE(notice->informativeText(), why);
            QCOMPARE(QApplication::focusWidget(), pad.box); // typing goes on
        }
    }

    // A drag from another program is looked at only for its types until its
    // drop; the drop's text lands where it was dropped, and the drop event
    // that Qt may still deliver reads nothing.
    void aDropsTextIsAskedForOnceItIsDropped()
    {
        Pad pad;
        pad.type(QStringLiteral("alku"));
        CountingMimeData data;
        const QPoint at(4, 4); // the start of the note
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pad.box->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        for (int move = 0; move < 10; ++move) {
            QDragMoveEvent over(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pad.box->viewport(), &over);
            QVERIFY(over.isAccepted());
        }
        QCOMPARE(data.reads, 0);
        QVERIFY(pad.held.drop);
        const Done done = pad.held.drop();
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pad.box->viewport(), &drop);
        QCOMPARE(data.reads, 0);
        pad.type(QStringLiteral("x")); // at the caret, the end
        QVERIFY(done({Outcome::Text, QStringLiteral("PUDOTUS"), 7}));
        QCOMPARE(pad.box->toPlainText(), QStringLiteral("PUDOTUSalkux"));
        QCOMPARE(pad.box->cursorPosition(), 12);
    }

    // The context menu shows at once; Paste turns enabled when the clipboard
    // says it offers text.
    void theMenuAsksWhetherTextIsOffered()
    {
        Pad pad;
        std::unique_ptr<QMenu> menu(pad.box->createStandardContextMenu());
        QAction *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
        QVERIFY(paste);
        QVERIFY(!paste->isEnabled());
        QCOMPARE(pad.held.answers.size(), std::size_t(1));
        QCOMPARE(pad.held.reads.size(), std::size_t(0)); // no text asked for
        pad.held.answers.front()(true);
        QVERIFY(paste->isEnabled());
    }
};

QTEST_MAIN(PastingTest)
#include "pasting_test.moc"
