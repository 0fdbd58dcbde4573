// Memory running out in the note box, as under a desktop's or a container's
// address space limit (`prlimit --as`): whatever does not fit is refused
// whole, with a message, and every page of the notebook, the caret, the
// selection and undo stay as they were; the program goes on.
//
// The test lowers its own limit to a little above what it holds, with
// glibc's malloc told to map every large block afresh, so that a block too
// large for what is left fails to map instead of coming from memory freed
// before.

#include "addressspace.h"
#include "windowtest.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <malloc.h>

using notebox::NoteBox;

namespace {

const bool LargeBlocksMapped = [] {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 1);
    return true;
}();

constexpr qint64 Headroom = 32 << 20;
constexpr qsizetype Large = 40 << 20; // characters: 80 MB as UTF-16, beyond the headroom

// Everything of the notebook a refusal must leave as it was.
struct State
{
    QStringList notes;
    int page = 0;
    NoteBox::Pos cursor = 0;
    NoteBox::Pos anchor = 0;
    bool undo = false;
    bool redo = false;
    friend bool operator==(const State &, const State &) = default;
};

State StateOf(TestProgram &t)
{
    State state;
    for (int page = 1; page <= 10; ++page)
        state.notes << forms::ToQString(t.program.notebook.note(page));
    state.page = t.program.notebook.currentPage();
    state.cursor = t.text1()->cursorPosition();
    state.anchor = t.text1()->anchorPosition();
    state.undo = t.text1()->isUndoAvailable();
    state.redo = t.text1()->isRedoAvailable();
    return state;
}

QMessageBox *Notice(TestProgram &t, const QString &title)
{
    return t.main().findChild<QMessageBox *>(QStringLiteral("notice: ") + title);
}

void Offer(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

void Drop(NoteBox *box, const QString &text)
{
    QMimeData data;
    data.setText(text);
    const QPoint at = box->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &drop);
}

} // namespace

class OutOfMemoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each way of putting a large text into a note, with too little memory
    // left for it: refused whole, and told; with the memory back, the same
    // works.
    void refusedWhole_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("what");
        QTest::newRow("Ctrl+V at the caret")
            << "paste" << QStringLiteral("Liittäminen") << QStringLiteral("Tekstiä ei liitetty.");
        QTest::newRow("a drop") << "drop" << QStringLiteral("Pudottaminen")
                                << QStringLiteral("Tekstiä ei pudotettu.");
    }

    void refusedWhole()
    {
        QFETCH(QString, how);
        QFETCH(QString, title);
        QFETCH(QString, what);
        TestProgram t;
        t.shown();
        NoteBox *box = t.text1();
        QTest::keyClicks(box, QStringLiteral("sivu yksi"));
        t.goTo(2);
        QTest::keyClicks(box, QStringLiteral("ostoslista: maitoa"));
        QTest::keyClick(box, Qt::Key_Left);
        const QString large = Repeat(QStringLiteral("osta maitoa, leipää ja voita\n"), Large);
        const State before = StateOf(t);
        {
            const AddressSpaceLimit limit(AddressSpace() + Headroom);
            if (how == "paste") {
                Offer(large);
                QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            } else {
                Drop(box, large);
            }
        }
        QCOMPARE(StateOf(t), before);
        QMessageBox *notice = Notice(t, title);
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), what);
        QVERIFY(!QApplication::activeWindow() || QApplication::activeWindow() == &t.main());

        // Nothing was wrong with the text but its size.
        if (how == "paste")
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        else
            Drop(box, large);
        QCOMPARE(box->textLength(), 18 + Large);
    }

    // Undo and redo put back text the history shares with the note, never
    // a copy of it: with far less memory left than the text takes, both
    // work, again and again, and nothing is refused.
    void undoAndRedoOfALargePasteNeedNoCopy()
    {
        TestProgram t;
        t.shown();
        NoteBox *box = t.text1();
        QTest::keyClicks(box, QStringLiteral("ostoslista: maitoa"));
        Offer(Repeat(QStringLiteral("osta maitoa, leipää ja voita\n"), Large));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box->textLength(), 18 + Large);
        const QString pasted = box->toPlainText();
        QSignalSpy refusals(box, &NoteBox::refused);
        {
            const AddressSpaceLimit limit(AddressSpace() + Headroom);
            for (int round = 0; round < 3; ++round) {
                QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
                QCOMPARE(box->textLength(), 18);
                QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                QCOMPARE(box->textLength(), 18 + Large);
            }
        }
        QCOMPARE(refusals.size(), 0);
        QCOMPARE(box->toPlainText(), pasted);
        QCOMPARE(forms::ToQString(t.program.notebook.note(1)), pasted);
    }

    // A note doubled by the user's own Ctrl+A, Ctrl+C, End, Ctrl+V until
    // the memory is spent: the paste that does not fit is refused, the note
    // is the last whole doubling, and it still takes a key.
    void doublingUntilTheMemoryIsSpent()
    {
        TestProgram t;
        t.shown();
        NoteBox *box = t.text1();
        const QString line = QStringLiteral("kymmenen kirjainta ja vahan yli\n");
        QTest::keyClicks(box, line.chopped(1));
        QTest::keyClick(box, Qt::Key_Return);
        QSignalSpy refusals(box, &NoteBox::refused);
        qsizetype expected = line.size();
        {
            const AddressSpaceLimit limit(AddressSpace() + 3 * Headroom);
            while (refusals.isEmpty()) {
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
                QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
                QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
                if (refusals.isEmpty())
                    expected *= 2;
                QCOMPARE(box->textLength(), expected);
                QVERIFY2(expected < (qsizetype(1) << 30), "nothing was ever refused");
            }
            QTest::keyClick(box, Qt::Key_X);
        }
        QVERIFY(expected > (qsizetype(1) << 20));
        QCOMPARE(box->textLength(), expected + 1);
        const QString text = box->toPlainText();
        QCOMPARE(text.count(line), expected / line.size());
        QCOMPARE(forms::ToQString(t.program.notebook.note(1)), text);
    }
};

int main(int argc, char *argv[])
{
    Q_UNUSED(LargeBlocksMapped);
    QApplication app(argc, argv);
    OutOfMemoryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "outofmemory_test.moc"
