// Text a user can paste, however odd or large: the note is exactly what the
// text box holds, it survives paging, "Uusi" clears it, and it prints as it is.

#include "printout.h"
#include "windowtest.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

using notebox::NoteBox;

namespace {

// One character from every plane of Unicode, as UTF-16.
QString EveryPlane()
{
    QString text;
    for (char32_t plane = 0; plane <= 16; ++plane) {
        const char32_t code = plane * 0x10000 + (plane == 0 ? 0x4E2D : 0x100);
        text += QString::fromUcs4(&code, 1);
    }
    return text;
}

} // namespace

class HostileInputTest : public QObject
{
    Q_OBJECT

private:
    static void paste(TestProgram &t, const QString &text)
    {
        auto *data = new QMimeData;
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
        t.text1()->setFocus();
        QTest::keyClick(t.text1(), Qt::Key_V, Qt::ControlModifier);
    }

private Q_SLOTS:
    // Long lines wrap at the edge; a run of thousands of letters without a
    // space breaks at the edge too, the word before it still wraps at words,
    // and the window keeps answering while the run grows.
    void longRunsWrapAtTheEdge()
    {
        TestProgram t;
        t.shown();
        NoteBox *box = t.text1();
        box->insertPlainText(QStringLiteral("sana ") + QString(300, u'x') + u' ');
        QVERIFY(box->lineCount(0) > 2); // the long word broke at the edge
        QCOMPARE(box->lineAround(0).second, 5); // "sana " on a line of its own

        box->insertPlainText(QString(4095, u'x'));
        QTest::keyClick(box, Qt::Key_X); // a run of thousands, typed on
        QVERIFY(box->lineCount(0) > 10);
        QCOMPARE(box->lineAround(0).second, 5);

        t.goTo(2);
        t.goTo(1);
        QCOMPARE(box->lineAround(0).second, 5);
        QCOMPARE(box->toPlainText().size(), 5 + 300 + 1 + 4096);
    }

    // A note is kept exactly as typed; a line end, in whatever form it
    // comes, is kept as the note's one line end, '\n': the box shows each
    // of them as a line break, and a note that printed or pasted elsewhere
    // held a CR or a separator no one saw would not be what was typed.
    void keptAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("no-break spaces, typed") << QStringLiteral("10\u00A0€ ja 5\u202F%")
                                                << QStringLiteral("10\u00A0€ ja 5\u202F%") << true;
        QTest::newRow("no-break spaces, pasted")
            << QStringLiteral("\u00A0alku\u00A0\u00A0") << QStringLiteral("\u00A0alku\u00A0\u00A0")
            << false;
        QTest::newRow("line separator")
            << QStringLiteral("yksi\u2028kaksi") << QStringLiteral("yksi\nkaksi") << false;
        QTest::newRow("paragraph separator")
            << QStringLiteral("yksi\u2029kaksi\u2029") << QStringLiteral("yksi\nkaksi\n") << false;
        QTest::newRow("CR LF") << QStringLiteral("yksi\r\nkaksi\r\n\r\n")
                               << QStringLiteral("yksi\nkaksi\n\n") << false;
        QTest::newRow("lone CR") << QStringLiteral("yksi\rkaksi\r")
                                 << QStringLiteral("yksi\nkaksi\n") << false;
        QTest::newRow("CR before CR LF, and LF CR")
            << QStringLiteral("a\r\r\nb\n\rc") << QStringLiteral("a\n\nb\n\nc") << false;
    }

    void keptAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(bool, byKeys);
        TestProgram t;
        t.shown();
        t.goTo(2);
        if (byKeys) {
            t.text1()->setFocus();
            for (QChar c : typed)
                QTest::sendKeyEvent(QTest::Click, t.text1(), Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        } else {
            paste(t, typed);
        }
        QCOMPARE(forms::ToQString(t.program.notebook.note(2)), kept);
        t.goTo(3);
        t.goTo(2);
        QCOMPARE(t.text1()->toPlainText(), kept);
        QCOMPARE(forms::ToQString(t.program.notebook.note(2)), kept);
        PrintNotebook(t.program.notebook, t.printer);
        QCOMPARE(t.printer.calls.at(4), QStringLiteral("line ") + kept);
    }

    // Shift+Enter, which types a line separator in Qt's boxes, makes a line
    // break like Enter.
    void shiftEnterBreaksTheLine()
    {
        TestProgram t;
        t.shown();
        QTest::keyClicks(t.text1(), QStringLiteral("eka"));
        QTest::keyClick(t.text1(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(t.text1(), QStringLiteral("toka"));
        QCOMPARE(forms::ToQString(t.program.notebook.note(1)), QStringLiteral("eka\ntoka"));
        QCOMPARE(t.program.notebook.currentPage(), 1);
    }

    void pastes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("every plane") << EveryPlane();
        QTest::newRow("combining marks")
            << QStringLiteral("e\u0301 a\u0308\u0304 \u0915\u094D\u0937");
        QTest::newRow("right to left") << QStringLiteral("שלום עולם مرحبا abc ١٢٣");
        QTest::newRow("lone surrogates")
            << (QString(QChar(0xD800)) + u'x' + QChar(0xDFFF) + QChar(0xDBFF));
        QTest::newRow("NUL and control characters")
            << QString::fromUtf16(u"a\0b\x01\x07\x08\x1b\x7f\u0085\u009f\ufeff\ufffe\uffffz", 15);
        QTest::newRow("CR") << QStringLiteral("yksi\rkaksi\r");
        QTest::newRow("CRLF") << QStringLiteral("yksi\r\nkaksi\r\n\r\n");
        QTest::newRow("paragraph and line separators")
            << QStringLiteral("yksi\u2029kaksi\u2028kolme");
        QTest::newRow("no-break spaces") << QStringLiteral("10\u00A0€ \u202F%");
        QTest::newRow("one line of 5 MiB") << Repeat(QStringLiteral("abcdefghij"), 5 << 20);
        QTest::newRow("50 MiB") << Repeat(QStringLiteral("osta maitoa, leipää ja voita\n"),
                                          50 << 20);
    }

    void pastes()
    {
        QFETCH(QString, text);
        TestProgram t;
        t.shown();
        t.goTo(2);
        paste(t, text);
        const QString held = t.text1()->toPlainText();
        QVERIFY(!held.isEmpty());
        QCOMPARE(forms::ToQString(t.program.notebook.note(2)), held);

        t.goTo(3);
        QVERIFY(t.text1()->toPlainText().isEmpty());
        t.goTo(2);
        QCOMPARE(t.text1()->toPlainText(), held);
        QCOMPARE(forms::ToQString(t.program.notebook.note(2)), held);

        PrintNotebook(t.program.notebook, t.printer);
        QCOMPARE(t.printer.calls.size(), 23);
        QCOMPARE(t.printer.calls.at(4), QStringLiteral("line ") + held);
        QCOMPARE(t.printer.calls.at(6), QStringLiteral("line "));

        forms::ShowForm(t.program.menu);
        QTest::mouseClick(t.program.menu.instance()->control<QPushButton>("Command1"),
                          Qt::LeftButton);
        for (int page = 1; page <= 10; ++page)
            QVERIFY(t.program.notebook.note(page).empty());
        QVERIFY(t.text1()->toPlainText().isEmpty());
    }
};

QTEST_MAIN(HostileInputTest)
#include "hostile_input_test.moc"
