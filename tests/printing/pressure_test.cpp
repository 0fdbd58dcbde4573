// Printing under pressure onto a real print service: twenty presses in a row
// while the service is slow, the notebook emptied while a print is under way,
// odd text on paper, and a service that falls silent with a job in its hands.

#include "addressspace.h"
#include "printcheck.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

namespace {

// What a reader can check of a line, however a PDF keeps it: letters
// decomposed (é is e and its accent), then only printable ASCII, no blanks.
// Glyphs that no font has, control characters and the right-to-left scripts
// drop out, so each hostile line carries ASCII letters to read between them.
QString Readable(const QString &text)
{
    QString readable;
    for (const QChar c : text.normalized(QString::NormalizationForm_KD))
        if (c.unicode() > u' ' && c.unicode() < 0x7F)
            readable += c;
    return readable;
}

// One note for each page, each of a kind of hostile text, every line of it
// tagged at both ends. The whole is some 200 KiB.
QStringList HostileNotes()
{
    QString planes = QStringLiteral("P1 ");
    for (char32_t plane = 0; plane <= 16; ++plane) {
        const char32_t code = plane * 0x10000 + (plane == 0 ? 0x4E2D : 0x100);
        planes += QString::fromUcs4(&code, 1) + QChar(u'a' + plane);
    }
    planes += QStringLiteral(" /P1");
    QString counting; // a line of 200 KiB without a space, every stretch of it different
    for (int n = 0; counting.size() < 200 * 1024; ++n)
        counting += QStringLiteral("x%1").arg(n, 5, 10, QChar(u'0'));
    return {
        planes,
        // With no font for the script here, Qt draws the Devanagari run as
        // filled boxes, and the blanks and punctuation that follow it too: a
        // Latin letter ends the run.
        QStringLiteral("C2 e\u0301 a\u0308\u0304 o\u0328\u0304 "
                       "Z\u0334\u0321\u031b\u0347\u0326\u0310\u0352a \u0915\u094D\u0937k /C2"),
        // A paragraph that starts left to right, with right-to-left runs and
        // an override inside.
        QStringLiteral("R3 \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd abc "
                       "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "
                       "def \u202e\u05d0\u05d1\u05d2\u202c \u0661\u0662\u0663 ghi /R3"),
        QStringLiteral("S4 a") + QChar(0xD800) + u'b' + QChar(0xDFFF) + u'c' + QChar(0xDBFF) + u'd'
            + QChar(0xDC00) + QChar(0xD800) + QStringLiteral("e /S4"),
        QStringLiteral("N5 ")
            + QString::fromUtf16(u"a\0b\x01"
                                 u"c\x07"
                                 u"d\x08"
                                 u"e\x1b"
                                 u"f\x7f"
                                 u"g\u0085"
                                 u"h\u009f"
                                 u"i\ufeff"
                                 u"j\ufffe"
                                 u"k\uffff"
                                 u"l\u200b"
                                 u"m\u00ad"
                                 u"n\t"
                                 u"o\v"
                                 u"p\f"
                                 u"q",
                                 33)
            + QStringLiteral(" /N5"),
        QStringLiteral("E6a CR\rE6b CRLF\r\nE6c PS\u2029E6d LS\u2028E6e LF\nE6f LF CR\n\r"
                       "E6g CR CR\r\rE6h end"),
        QStringLiteral("L7") + counting + QStringLiteral("/L7"),
        QStringLiteral("Z8 \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F3F3\uFE0F\u200D"
                       "\U0001F308 \U0001F1EB\U0001F1EE \u2764\uFE0E /Z8"),
        QStringLiteral("\ufeffB9 starts with a byte order mark /B9"),
        QStringLiteral("T10 ") + Repeat(QStringLiteral("sana "), 2000) + QStringLiteral("/T10"),
    };
}

} // namespace

class PressureTest final : public PadTest
{
    Q_OBJECT

private:
    // Waits for the printer's next answer; nothing when none came in time.
    static std::optional<QList<QVariant>> nextAnswer(QSignalSpy &done, int timeoutMs)
    {
        if (done.isEmpty() && !done.wait(timeoutMs))
            return std::nullopt;
        return done.takeFirst();
    }

private Q_SLOTS:
    // "Tulosta" twenty times in a row on a service that answers every
    // question late, with notes changed between some of the presses: twenty
    // jobs, in the order of the presses, each the notebook as it was at its
    // press, none twice; the window ticks on throughout.
    void twentyPressesOnASlowService()
    {
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Ensimmäinen muistiinpano"));
        pad.type(2, QStringLiteral("Toinen\nkahdella rivillä"));
        QVERIFY(harness::Fault(QStringLiteral("slow"), 0.05));

        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        Heartbeat heartbeat;
        QList<QList<Expected>> expected;
        for (int press = 1; press <= 20; ++press) {
            if (press % 3 == 0)
                pad.type(press % PageCount + 1,
                         QStringLiteral("Painallus %1\ntoinen rivi %1").arg(press));
            if (press == 10)
                pad.type(2, QString()); // a note emptied
            pad.pressPrint();
            expected.append(ExpectedPrintout(pad.notebook));
            QVERIFY(pad.printer.busy());
        }
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 20, 90000);
        QVERIFY2(heartbeat.longestPauseMs() < MaxPauseMs,
                 qPrintable(QString::number(heartbeat.longestPauseMs())));
        for (const QList<QVariant> &answer : done)
            QVERIFY2(answer.at(0).toBool(), qPrintable(answer.at(1).toString()));
        QVERIFY(!pad.printer.busy());
        const auto door = harness::DoorState();
        QVERIFY(door && door->delayedAnswers >= 20 * 3); // every job asked slowly, and often
        QVERIFY(harness::Mend());

        const auto jobs = harness::Collect();
        QVERIFY(jobs);
        QCOMPARE(jobs->size(), 20);
        for (qsizetype i = 0; i < jobs->size(); ++i) {
            const harness::Job &job = jobs->at(i);
            QVERIFY(job.completed);
            if (i > 0)
                QVERIFY(job.id > jobs->at(i - 1).id);
            const QString wrong = Mismatch(job.pages, expected[i]);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("press %1: ").arg(i + 1) + wrong));
        }
        QCOMPARE(harness::PdfFiles().value_or(QStringList()).size(), 20);
        QCOMPARE(harness::UnfinishedJobs().value_or(QList<int> {-1}), QList<int>());
    }

    // "Uusi" while a print is under way: that print holds the notebook as it
    // was at its press, and the notebook is empty at once; the next print
    // prints it empty.
    void uusiWhileAPrintIsUnderWay()
    {
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Tulostuu vielä"));
        pad.type(5, QStringLiteral("Viides sivu\nkaksi riviä"));
        pad.type(10, QStringLiteral("Viimeinen"));
        QVERIFY(harness::Fault(QStringLiteral("slow"), 0.3));

        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        pad.pressPrint();
        const QList<Expected> atThePress = ExpectedPrintout(pad.notebook);
        QTest::qWait(500); // the print is with the service, waiting for its answers
        QVERIFY(pad.printer.busy());
        QVERIFY(done.isEmpty());
        pad.pressMenu("Command1"); // "Uusi"
        QCOMPARE(pad.notebook.currentPage(), 1);
        for (int page = 1; page <= PageCount; ++page)
            QVERIFY(pad.notebook.note(page).empty());
        QVERIFY(pad.text1()->toPlainText().isEmpty());
        QVERIFY(pad.printer.busy());

        const auto answer = nextAnswer(done, 30000);
        QVERIFY(answer);
        QVERIFY2(answer->at(0).toBool(), qPrintable(answer->at(1).toString()));
        QVERIFY(harness::Mend());
        pad.pressPrint();
        const auto second = nextAnswer(done, 20000);
        QVERIFY(second && second->at(0).toBool());

        const auto jobs = harness::Collect();
        QVERIFY(jobs);
        QCOMPARE(jobs->size(), 2);
        const QString wrong = Mismatch(jobs->at(0).pages, atThePress);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // An empty notebook prints its title line alone.
        const QList<harness::Page> &empty = jobs->at(1).pages;
        QCOMPARE(empty.size(), 1);
        QCOMPARE(empty.first().boxes.size(), 1);
        QCOMPARE(empty.first().boxes.first().text, TitleLine);
    }

    // Hostile text on paper: every plane of Unicode, combining marks,
    // right-to-left runs, lone surrogates, NUL and control characters, every
    // kind of line end, a line of 200 KiB without a space, a long line of
    // words. It prints; each line of each note is a line of the printout, in
    // its place and order, once; the long lines wrap, over many sheets.
    void hostileNotesOnPaper()
    {
        Pad &pad = *m_pad;
        const QStringList notes = HostileNotes();
        for (int page = 1; page <= PageCount; ++page) {
            pad.goTo(page);
            pad.notebook.CaptureNote(forms::ToNoteText(notes[page - 1]));
        }
        for (int page = 1; page <= PageCount; ++page)
            QCOMPARE(forms::ToQString(pad.notebook.note(page)), notes[page - 1]);

        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        Heartbeat heartbeat;
        pad.pressPrint();
        const auto answer = nextAnswer(done, 60000);
        QVERIFY(answer);
        QVERIFY2(answer->at(0).toBool(), qPrintable(answer->at(1).toString()));
        QVERIFY(heartbeat.longestPauseMs() < MaxPauseMs);

        const auto jobs = harness::Collect(true);
        QVERIFY(jobs);
        QCOMPARE(jobs->size(), 1);
        const harness::Job &job = jobs->first();
        QVERIFY(job.completed);
        QVERIFY(job.sent.size() >= 10);
        QCOMPARE(job.pages.size(), job.sent.size()); // the printer printed every sheet
        // Read from the document as sent: combining marks lie a little off their row.
        QList<Expected> expected = ExpectedPrintout(pad.notebook);
        for (Expected &line : expected)
            line.wraps = line.text.startsWith(u"L7") || line.text.startsWith(u"T10");
        const QString wrong = Mismatch(job.sent, expected, {0.35, 4.0, Readable, {}});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.left(4000)));
    }

    // The scheduler dies while a large document is on its way: the program
    // lives on (the broken connection is no signal that ends it), tells the
    // user, and prints once the service is back.
    void aSchedulerDyingUnderALargeDocument()
    {
        Pad &pad = *m_pad;
        for (int page = 1; page <= PageCount; ++page)
            pad.type(page,
                     Repeat(QStringLiteral("Pitkä muistiinpano sivulla %1, rivi rivin "
                                           "perään.\n")
                                .arg(page),
                            20000));
        QVERIFY(harness::Fault(QStringLiteral("killed-mid-job")));
        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        pad.pressPrint();
        const auto answer = nextAnswer(done, 60000);
        QVERIFY(answer);
        QCOMPARE(answer->at(0).toBool(), false);
        QVERIFY2(answer->at(1).toString().contains(u"katkesi kesken työn"),
                 qPrintable(answer->at(1).toString()));
        QVERIFY(harness::Mend());
        CloseMessageBoxes();
        pad.pressPrint();
        const auto again = nextAnswer(done, 60000);
        QVERIFY(again);
        QVERIFY2(again->at(0).toBool(), qPrintable(again->at(1).toString()));
        const auto jobs = harness::Collect();
        QVERIFY(jobs);
        QCOMPARE(std::count_if(jobs->begin(), jobs->end(),
                               [](const harness::Job &job) { return job.completed; }),
                 1);
    }

    // Presses queue behind a print that waits for the service, each of a
    // changed notebook, with far less memory left than a copy of the page
    // typed on (117 MB) would take: a press shares the notes' text and copies
    // none of it, so each is taken and none refused, the notebook and the
    // text box are untouched, and each is answered once the service has gone;
    // once it is back, the next press prints.
    void littleMemoryWhilePrintsQueue()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves terabytes of address space: no limit fits under it");
#endif
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Pieni muistiinpano"));
        pad.goTo(10);
        forms::SetText(pad.text1(),
                       forms::ToNoteText(Repeat(QStringLiteral("muisti loppuu\n"), 8 << 20)));
        QVERIFY(harness::Fault(QStringLiteral("mute")));
        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        const auto outOfMemory = [&done] {
            return std::any_of(done.begin(), done.end(), [](const QList<QVariant> &answer) {
                return answer.at(1).toString().contains(u"muisti loppui");
            });
        };
        constexpr int presses = 20;
        {
            const AddressSpaceLimit limit(AddressSpace() + (32 << 20));
            for (int press = 0; press < presses; ++press) {
                pad.text1()->setCursorPosition(pad.text1()->textLength());
                pad.text1()->insertPlainText(QStringLiteral("x"));
                pad.pressPrint();
            }
        }
        QVERIFY2(!outOfMemory(), "a press found no memory");
        const QString typed = pad.text1()->toPlainText();
        QCOMPARE(forms::ToQString(pad.notebook.note(10)), typed);
        QVERIFY(typed.endsWith(QString(presses, u'x')));
        QCOMPARE(forms::ToQString(pad.notebook.note(1)), QStringLiteral("Pieni muistiinpano"));

        // The queued documents meet a service that has gone; then it is back.
        QVERIFY(harness::EndHang());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), presses, 30000); // each press answered once
        QVERIFY2(!outOfMemory(), "a queued print found no memory");
        QVERIFY(harness::Mend());
        CloseMessageBoxes();
        pad.pressMenu("Command1"); // "Uusi"
        pad.type(2, QStringLiteral("Muistia taas\nriittää"));
        done.clear();
        pad.pressPrint();
        QVERIFY(done.wait(20000));
        QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));
        const auto jobs = harness::Collect();
        QVERIFY(jobs);
        QCOMPARE(jobs->size(), 1);
        const QString wrong = Mismatch(jobs->first().pages, ExpectedPrintout(pad.notebook));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A service that takes a job's document whole and then never answers
    // again: the program stops waiting within seconds and tells the user that
    // the job may yet print, a second press meanwhile is answered too, the
    // window never stands still; the job the service took prints, once.
    void aServiceFallingSilentMidJob()
    {
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Palvelu vaikenee\nkesken työn"));
        const QList<Expected> expected = ExpectedPrintout(pad.notebook);
        QVERIFY(harness::Fault(QStringLiteral("stall-at-job")));

        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        Heartbeat heartbeat;
        QElapsedTimer clock;
        clock.start();
        pad.pressPrint();
        QTRY_VERIFY_WITH_TIMEOUT(harness::DoorState().value_or(harness::Door {}).stalledAtJob,
                                 10000);
        pad.pressPrint();
        const auto first = nextAnswer(done, 15000);
        QVERIFY2(first, "no answer in 15 s");
        qInfo("answered in %lld ms: %s", clock.elapsed(), qPrintable(first->at(1).toString()));
        QCOMPARE(first->at(0).toBool(), false);
        QVERIFY2(first->at(1).toString().contains(u"voi silti tulostua"),
                 qPrintable(first->at(1).toString()));
        const auto second = nextAnswer(done, 15000);
        QVERIFY2(second, "no answer to the second press in 15 s");
        QCOMPARE(second->at(0).toBool(), false);
        QVERIFY(!pad.printer.busy());
        QVERIFY2(heartbeat.longestPauseMs() < MaxPauseMs,
                 qPrintable(QString::number(heartbeat.longestPauseMs())));
        const QList<QMessageBox *> boxes = VisibleMessageBoxes();
        QVERIFY(!boxes.isEmpty());
        QVERIFY(!boxes.first()->isModal());

        QVERIFY(harness::EndHang());
        QVERIFY(harness::Mend());
        const auto jobs = harness::Collect();
        QVERIFY(jobs);
        QCOMPARE(jobs->size(), 1);
        QVERIFY(jobs->first().completed);
        const QString wrong = Mismatch(jobs->first().pages, expected);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // The next print finds the job done, and leaves it be.
        CloseMessageBoxes();
        pad.pressPrint();
        const auto again = nextAnswer(done, 20000);
        QVERIFY(again);
        QVERIFY2(again->at(0).toBool(), qPrintable(again->at(1).toString()));
        const auto next = harness::Collect();
        QVERIFY(next && next->size() == 1 && next->first().completed);
        QCOMPARE(harness::UnfinishedJobs().value_or(QList<int> {-1}), QList<int>());
    }
};

QTEST_MAIN(PressureTest)
#include "pressure_test.moc"
