// The printed form of the notebook, against a printer that records its calls.

#include "form3.h"
#include "printout.h"
#include "systemprinter.h"
#include "windowtest.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <algorithm>

using Notes = QMap<int, QString>;

namespace {

const QString Title = PrintTitle();

// The 23 calls for a notebook whose notes are given by page; other notes empty.
QStringList Expected(const Notes &notes)
{
    return PrintoutCalls([&notes](int page) { return notes.value(page); });
}

} // namespace

class PrintoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void titleLine()
    {
        QVERIFY(Title.startsWith(QStringLiteral(" Talvoro Pikkumerkki 1.0 - ")));
        QCOMPARE(Title.size(), 27 + QString::fromUtf8(MakerNotice).size());
    }

    void onlyNoteThree()
    {
        TestProgram t;
        t.goTo(3);
        t.text1()->insertPlainText(QStringLiteral("kolmas"));
        PrintNotebook(t.program.notebook, t.printer);
        const QStringList expected {
            "line " + Title, "line  ", "line ", "line  ", "line ", "line  ",
            "line kolmas",   "line  ", "line ", "line  ", "line ", "line  ",
            "line ",         "line  ", "line ", "line  ", "line ", "line  ",
            "line ",         "line  ", "line ", "line  ", "end",
        };
        QCOMPARE(t.printer.calls, expected);
    }

    void notebooks_data()
    {
        QTest::addColumn<Notes>("notes");
        QTest::newRow("empty") << Notes {};
        QTest::newRow("line breaks in one call") << Notes {{5, "rivi 1\nrivi 2\n\nrivi 4"}};
        QTest::newRow("one space prints as a spacer") << Notes {{2, " "}};
        QTest::newRow("spaces only, kept") << Notes {{9, "   "}};
        QTest::newRow("every page") << Notes {{1, "yksi"},      {2, "kaksi"},
                                              {3, "kolme"},     {4, "neljä"},
                                              {5, "viisi"},     {6, "kuusi"},
                                              {7, "seitsemän"}, {8, "kahdeksan"},
                                              {9, "yhdeksän"},  {10, "kymmenen \U0001F600"}};
    }

    void notebooks()
    {
        QFETCH(Notes, notes);
        TestProgram t;
        for (auto it = notes.begin(); it != notes.end(); ++it) {
            t.goTo(it.key());
            t.text1()->insertPlainText(it.value());
        }
        t.goTo(4);
        PrintNotebook(t.program.notebook, t.printer);
        QCOMPARE(t.printer.calls, Expected(notes));
    }

    // Without its print job module the printer says so, in Finnish, and the
    // notebook stays as it was.
    void missingPrintModuleIsReported()
    {
        TestProgram t;
        t.goTo(2);
        t.text1()->insertPlainText(QStringLiteral("toinen"));
        printing::SystemPrinter printer(QStringLiteral("/nonexistent/libpikkumerkki-print.so"));
        QSignalSpy done(&printer, &printing::SystemPrinter::documentDone);
        PrintNotebook(t.program.notebook, printer);
        QVERIFY(done.wait(5000));
        QCOMPARE(done.first().at(0).toBool(), false);
        QCOMPARE(done.first().at(1).toString(),
                 QStringLiteral("Ohjelman tulostusosaa ei voitu ladata."));
        auto shownMessages = [] {
            const auto windows = QApplication::topLevelWidgets();
            return std::count_if(windows.begin(), windows.end(), [](QWidget *w) {
                return qobject_cast<QMessageBox *>(w) && w->isVisible() && !w->isModal();
            });
        };
        QCOMPARE(shownMessages(), 1);
        // A second failure while the message is still up: still one message.
        PrintNotebook(t.program.notebook, printer);
        QVERIFY(done.wait(5000));
        QCOMPARE(shownMessages(), 1);
        QCOMPARE(forms::ToQString(t.program.notebook.note(2)), QStringLiteral("toinen"));
        QCOMPARE(t.program.notebook.currentPage(), 2);
    }

    // Memory runs out while the page being typed on is read: the document is
    // given up, the user told so in Finnish, the notebook left as it was; the
    // next press prints the whole notebook, nothing of the one given up.
    void outOfMemoryAbandonsTheDocument()
    {
        struct Exhausted final : NoteSource
        {
            bool full = true;
            NoteText CurrentText() const override
            {
                if (full)
                    throw std::bad_alloc();
                return NoteText(u"kuudes");
            }
        } textBox;
        TestProgram t;
        t.goTo(2);
        t.text1()->insertPlainText(QStringLiteral("toinen"));
        t.goTo(6);
        t.program.notebook.CaptureNote(textBox);
        PrintNotebook(t.program.notebook, t.printer);
        QStringList given = Expected({{2, "toinen"}}).mid(0, 12);
        given.append(QStringLiteral("abandoned"));
        QCOMPARE(t.printer.calls, given);
        QCOMPARE(forms::ToQString(t.program.notebook.note(2)), QStringLiteral("toinen"));
        QCOMPARE(t.program.notebook.currentPage(), 6);

        printing::SystemPrinter printer(QStringLiteral("/nonexistent/libpikkumerkki-print.so"));
        QSignalSpy done(&printer, &printing::SystemPrinter::documentDone);
        PrintNotebook(t.program.notebook, printer);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(0).toBool(), false);
        QVERIFY2(done.first().at(1).toString().contains(u"muisti loppui"),
                 qPrintable(done.first().at(1).toString()));
        QVERIFY(!printer.busy());

        textBox.full = false;
        t.printer.calls.clear();
        PrintNotebook(t.program.notebook, t.printer);
        QCOMPARE(t.printer.calls, Expected({{2, "toinen"}, {6, "kuudes"}}));
    }

    // The text typed last is printed without paging first, and printing
    // changes nothing; printing twice prints the same twice.
    void printsTheNotebookAsItStands()
    {
        TestProgram t;
        t.shown();
        t.goTo(4);
        QTest::keyClicks(t.text1(), QStringLiteral("juuri kirjoitettu"));
        PrintNotebook(t.program.notebook, t.printer);
        const QStringList first = t.printer.calls;
        QCOMPARE(first, Expected({{4, "juuri kirjoitettu"}}));
        t.printer.calls.clear();
        PrintNotebook(t.program.notebook, t.printer);
        QCOMPARE(t.printer.calls, first);
        QCOMPARE(t.program.notebook.currentPage(), 4);
        QCOMPARE(t.text1()->toPlainText(), QStringLiteral("juuri kirjoitettu"));
        QCOMPARE(t.litPage(), 4);
    }
};

QTEST_MAIN(PrintoutTest)
#include "printout_test.moc"
