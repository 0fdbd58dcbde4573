// Printing from the menu window onto a real print service: the program's own
// windows, notebook and system printer, a private CUPS with a PDF printer run
// by the harness (run_printing_tests.py), and the printed PDFs read back.

#include "printcheck.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

namespace {

// The long note of the first test: more words than one line holds.
// It ends in a word longer than a whole line, which has to break anywhere.
const QString LongNote = QStringLiteral(
    "Tämä muistiinpano on niin pitkä, ettei se mahdu yhdelle riville: siinä on sanoja "
    "peräkkäin kokonaisen kappaleen verran, ja jokaisen niistä pitää näkyä paperilla "
    "oikeassa järjestyksessä, mitään oikeasta reunasta katkaisematta. Lopuksi vielä "
    "yksi sana: "
    "lentokonesuihkuturbiinimoottoriapumekaanikkoaliupseerioppilaslentokonesuihkuturbiini"
    "moottoriapumekaanikkoaliupseerioppilaslentokonesuihkuturbiinimoottoriapumekaanikko"
    "aliupseerioppilas.");

// The threads of this process.
int ThreadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

class PrintingTest final : public PadTest
{
    Q_OBJECT

private:
    // Presses "Tulosta" and waits for the printer's answer; returns it, or
    // nothing when none came in time.
    std::optional<QList<QVariant>> printAndWait(int timeoutMs, qint64 *longestPauseMs = nullptr)
    {
        QSignalSpy done(&m_pad->printer, &printing::SystemPrinter::documentDone);
        Heartbeat heartbeat;
        m_pad->pressPrint();
        if (!done.wait(timeoutMs))
            return std::nullopt;
        if (longestPauseMs)
            *longestPauseMs = heartbeat.longestPauseMs();
        return done.takeFirst();
    }

    // Prints once, expecting success; returns the one job it made (with the
    // document as sent too, if asked).
    std::optional<harness::Job> printOnce(bool sent = false)
    {
        qint64 longestPause = 0;
        const auto answer = printAndWait(20000, &longestPause);
        if (!answer) {
            qWarning("no answer from the printer in 20 s");
            return std::nullopt;
        }
        if (longestPause >= MaxPauseMs) {
            qWarning("the window stood still for %lld ms while printing", longestPause);
            return std::nullopt;
        }
        if (!answer->at(0).toBool()) {
            qWarning("not printed: %s", qPrintable(answer->at(1).toString()));
            return std::nullopt;
        }
        const auto jobs = harness::Collect(sent);
        if (!jobs || jobs->size() != 1 || !jobs->first().completed) {
            qWarning("one completed job expected, %lld jobs", jobs ? qlonglong(jobs->size()) : -1);
            return std::nullopt;
        }
        return jobs->first();
    }

private Q_SLOTS:
    // Every line in its place: the title with the maker's notice, the spacers,
    // each note with its line breaks, and a long note wrapped within the page.
    void printsEveryLineInPlace()
    {
        Pad &pad = *m_pad;
        pad.goTo(1);
        pad.typeKeys(QStringLiteral("Osta: äidinmaito, öljy, Åland-juusto"));
        pad.type(2, LongNote);
        pad.type(3, QStringLiteral("Ensimmäinen rivi\nToinen rivi\n\nRivi tyhjän jälkeen"));
        // Page 4 stays empty.
        pad.type(9, QStringLiteral("Hinta 12 € — ”lainaus” ja “toinen”"));
        pad.type(10, QStringLiteral("Viimeinen sivu"));
        // Pasted text can hold other line breaks than the text box's own. The
        // text box would turn them into its own once it shows the note, so
        // these pages are written last and never shown again.
        const QString otherBreaks[] = {
            QStringLiteral("CR ennen\rCR jälkeen"),
            QStringLiteral("CRLF ennen\r\nCRLF jälkeen"),
            QStringLiteral("Kappale ennen\u2029kappale jälkeen"),
            QStringLiteral("Rivi ennen\u2028rivi jälkeen\n"),
        };
        for (int page = 5; page <= 8; ++page) {
            pad.goTo(page);
            pad.notebook.CaptureNote(forms::ToNoteText(otherBreaks[page - 5]));
        }
        for (int page = 5; page <= 8; ++page)
            QCOMPARE(forms::ToQString(pad.notebook.note(page)), otherBreaks[page - 5]);
        const QStringList before = pad.state();

        const auto job = printOnce();
        QVERIFY(job);
        QCOMPARE(job->queue, harness::Queue());
        QCOMPARE(job->pages.size(), 1);
        const QString wrong = Mismatch(job->pages, ExpectedPrintout(pad.notebook, 2));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // Every line, the long note's rows too, keeps inside the margins: the
        // right one taken as wide as the left one, where the lines start.
        const harness::Page &page = job->pages.first();
        double left = page.width;
        for (const harness::TextLine &line : page.boxes)
            left = std::min(left, line.xMin);
        int longNoteRows = 0;
        for (const harness::TextLine &line : page.boxes) {
            QVERIFY2(line.xMax <= page.width - left + 1 && line.yMin >= 0
                         && line.yMax <= page.height,
                     qPrintable(QStringLiteral("%1: %2 pt of %3")
                                    .arg(line.text)
                                    .arg(line.xMax)
                                    .arg(page.width)));
            if (LongNote.contains(line.text))
                ++longNoteRows;
        }
        // The rows use the whole width: the longest reaches the right margin
        // but for less than a letter.
        double widest = 0;
        for (const harness::TextLine &line : page.boxes)
            if (LongNote.contains(line.text))
                widest = std::max(widest, line.xMax);
        QVERIFY2(widest > page.width - left - 10, qPrintable(QString::number(widest)));
        QVERIFY(longNoteRows >= 3);
        // The title's leading blank shows as the width of a space before it.
        QVERIFY(page.boxes.first().text.startsWith(u"Talvoro"));
        QVERIFY2(page.boxes.first().xMin > left + 1,
                 qPrintable(QString::number(page.boxes.first().xMin)));
        QCOMPARE(pad.state(), before);
        QVERIFY(VisibleMessageBoxes().isEmpty());
    }

    // A notebook too long for one sheet goes on several, each line once, in
    // order; a page ends only when the next line no longer fits on it.
    void breaksPagesWhereAPageFills()
    {
        Pad &pad = *m_pad;
        for (int page = 1; page <= PageCount; ++page) {
            QStringList lines;
            for (int line = 1; line <= 12; ++line)
                lines << QStringLiteral("Sivu %1, rivi %2").arg(page).arg(line);
            pad.type(page, lines.join(u'\n'));
        }
        const QStringList before = pad.state();

        const auto job = printOnce();
        QVERIFY(job);
        QVERIFY2(job->pages.size() >= 2, qPrintable(Dump(job->pages)));
        const Comparison printed = CompareLines(job->pages, ExpectedPrintout(pad.notebook));
        QVERIFY2(printed.wrong.isEmpty(), qPrintable(printed.wrong + u'\n' + Dump(job->pages)));

        // Every full sheet holds as many lines as fit: one more would pass
        // the bottom margin (taken as the top one). The last holds no more.
        const Slots grid = ReadSlots(job->pages);
        const int perSheet = printed.slotsUsed.first();
        for (qsizetype p = 0; p < job->pages.size(); ++p) {
            const harness::Page &page = job->pages[p];
            QVERIFY(page.boxes.last().yMax <= page.height);
            if (p + 1 < job->pages.size())
                QCOMPARE(printed.slotsUsed[p], perSheet);
            else
                QVERIFY(printed.slotsUsed[p] <= perSheet);
        }
        const double height = job->pages.first().height;
        QVERIFY2((perSheet + 1) * grid.pitch > height - 2 * grid.top,
                 qPrintable(QStringLiteral("%1 lines of %2 pt on a sheet of %3 pt")
                                .arg(perSheet)
                                .arg(grid.pitch)
                                .arg(height)));
        QCOMPARE(pad.state(), before);
    }

    // A form feed in a note starts a new sheet, as in any printed text file:
    // the text after it stands at the top of the next sheet. One at the start
    // of a note, after its spacer line, does the same, and two in a row leave
    // a sheet empty between them; no line is lost.
    void aFormFeedStartsANewSheet()
    {
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Kaksi riviä\nperäkkäin"));
        pad.goTo(2);
        pad.notebook.CaptureNote(
            forms::ToNoteText(QStringLiteral("Ennen sivunvaihtoa\fSivunvaihdon jälkeen")));
        pad.goTo(3);
        pad.notebook.CaptureNote(forms::ToNoteText(QStringLiteral("\fOma sivu")));
        pad.goTo(4);
        pad.notebook.CaptureNote(
            forms::ToNoteText(QStringLiteral("Kaksi sivunvaihtoa\f\fTyhjän arkin jälkeen")));

        const auto job = printOnce();
        QVERIFY(job);
        QCOMPARE(job->pages.size(), 5);
        QCOMPARE(job->pages[0].lines.last(), QStringLiteral("Ennen sivunvaihtoa"));
        QCOMPARE(job->pages[1].lines, QStringList {QStringLiteral("Sivunvaihdon jälkeen")});
        QCOMPARE(job->pages[2].lines.first(), QStringLiteral("Oma sivu"));
        QCOMPARE(job->pages[2].lines.last(), QStringLiteral("Kaksi sivunvaihtoa"));
        QVERIFY(job->pages[3].boxes.isEmpty());
        QCOMPARE(job->pages[4].lines.first(), QStringLiteral("Tyhjän arkin jälkeen"));
        const QString wrong = Mismatch(job->pages, ExpectedPrintout(pad.notebook));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A landscape orientation in the user's printer settings: the pages are
    // laid out landscape, every line in its place, and the print service
    // turns them onto the paper a quarter round, not upside down.
    void laysOutLandscapePages_data()
    {
        QTest::addColumn<QString>("options");
        QTest::newRow("landscape") << "orientation-requested=4";
        QTest::newRow("landscape, as lp takes it") << "landscape";
        QTest::newRow("landscape the other way round") << "orientation-requested=5";
    }

    void laysOutLandscapePages()
    {
        QFETCH(QString, options);
        QVERIFY(harness::UserOptions(options));
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Vaakasuunnassa tulostuva muistiinpano\ntoinen rivi"));
        const auto job = printOnce(true);
        QVERIFY(job);
        QCOMPARE(job->sent.size(), 1);
        const harness::Page &sent = job->sent.first();
        QVERIFY2(sent.width > sent.height,
                 qPrintable(QStringLiteral("%1 x %2 pt").arg(sent.width).arg(sent.height)));
        const QString wrong = Mismatch(job->sent, ExpectedPrintout(pad.notebook));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // On the portrait paper the lines run along its long side.
        QCOMPARE(job->pages.size(), 1);
        const harness::Page &printed = job->pages.first();
        QVERIFY(printed.height > printed.width);
        for (const harness::TextLine &line : printed.boxes)
            if (line.text.size() > 5)
                QVERIFY2(line.yMax - line.yMin > line.xMax - line.xMin, qPrintable(line.text));
    }

    // Two presses make two jobs with the same lines; the second press comes
    // while the first document is still on its way.
    void twoPressesPrintTwoIdenticalJobs()
    {
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Kaksi kertaa"));
        pad.type(4, QStringLiteral("Neljäs sivu\ntoinen rivi"));
        const QStringList before = pad.state();

        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        pad.pressPrint();
        pad.pressPrint();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 20000);
        for (const QList<QVariant> &answer : done)
            QVERIFY2(answer.at(0).toBool(), qPrintable(answer.at(1).toString()));
        const auto jobs = harness::Collect();
        QVERIFY(jobs);
        QCOMPARE(jobs->size(), 2);
        for (const harness::Job &job : *jobs) {
            QVERIFY(job.completed);
            QCOMPARE(job.queue, harness::Queue());
            const QString wrong = Mismatch(job.pages, ExpectedPrintout(pad.notebook));
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        QCOMPARE(jobs->at(0).pages.first().lines, jobs->at(1).pages.first().lines);
        QCOMPARE(pad.state(), before);
        QVERIFY(pad.menu.instance()->isVisible());
        QVERIFY(VisibleMessageBoxes().isEmpty());
    }

    // The worker lays the printout out with Qt's fonts on a thread of its
    // own, which Qt cleans up as the thread ends: the thread has ended once
    // the printer is gone, before the application goes, even while it still
    // looks after the job it printed (at the program's end a thread ending
    // under the application being taken down crashed it).
    void theWorkerEndsWithThePrinter()
    {
        const int threads = ThreadCount();
        m_pad->type(1, QStringLiteral("Säie päättyy"));
        QVERIFY(printOnce());
        QCOMPARE_GT(ThreadCount(), threads); // the worker, looking after the job
        m_pad.reset();
        QCOMPARE(ThreadCount(), threads);
    }

    // A document is the notebook as it was at the press: an edit straight
    // after it shows only in the next document, which prints after it.
    void printsTheNotebookAsItWasAtThePress()
    {
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Ennen muutosta\nkaksi riviä"));
        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        pad.pressPrint();
        const QList<Expected> first = ExpectedPrintout(pad.notebook);
        pad.type(1, QStringLiteral("Muutoksen jälkeen\nkaksi riviä"));
        pad.pressPrint();
        const QList<Expected> second = ExpectedPrintout(pad.notebook);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 20000);
        const auto jobs = harness::Collect();
        QVERIFY(jobs);
        QCOMPARE(jobs->size(), 2);
        QVERIFY(jobs->at(0).id < jobs->at(1).id);
        QString wrong = Mismatch(jobs->at(0).pages, first);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        wrong = Mismatch(jobs->at(1).pages, second);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A scheduler that died with a document on its way keeps an empty job,
    // held, after its restart. The next print clears that one away, and only
    // that one: a later job of the same name with its document still to come
    // may be another copy of the program's, held on a queue that holds every
    // job, or arriving where the scheduler died before it kept anything.
    void clearsOnlyItsOwnLeftover_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("leftovers");
        QTest::addColumn<bool>("anotherHeld");
        QTest::newRow("leftover, another held") << "killed-mid-job" << 1 << true;
        QTest::newRow("no leftover, another arriving") << "killed-at-job-start" << 0 << false;
    }

    void clearsOnlyItsOwnLeftover()
    {
        QFETCH(QString, fault);
        QFETCH(int, leftovers);
        QFETCH(bool, anotherHeld);
        if (!anotherHeld && harness::QueueHoldsEveryJob())
            QSKIP("this queue holds every job: one still arriving shows as held, as a leftover");
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Oma työ\nkahdella rivillä"));
        QVERIFY(harness::Fault(fault));
        const auto refused = printAndWait(3000);
        QVERIFY(refused && !refused->at(0).toBool());
        CloseMessageBoxes();
        QVERIFY(harness::Mend());
        QCOMPARE(harness::UnfinishedJobs().value_or(QList<int> {-1}).size(), leftovers);
        const auto another = harness::StartJob(QStringLiteral("Pikkumerkki"), anotherHeld);
        QVERIFY(another);

        const auto job = printOnce();
        QVERIFY(job);
        QVERIFY(job->id > *another);
        QCOMPARE(harness::UnfinishedJobs().value_or(QList<int> {-1}), QList<int> {*another});
    }

    // A queue whose driver or device fails every job: the service takes the
    // job and stops it, whatever its error policy, while the printer stays
    // idle. Within seconds a notice says that the job waits and why, in
    // Finnish, without taking the keyboard, for as long as it waits.
    void tellsWhenTheServiceStopsTheJob_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("policy");
        QTest::addColumn<QString>("words");
        // clang-format off
        QTest::newRow("a failing driver, the printer stopped") << "filter" << "stop-printer" << "ohjain";
        QTest::newRow("a failing driver, the job aborted")     << "filter" << "abort-job"    << "ohjain";
        QTest::newRow("a driver that fails saying nothing")    << "silent-filter" << "stop-printer" << "ohjain";
        QTest::newRow("a device that fails, the printer stopped") << "device" << "stop-printer" << "pysäytti työn";
        QTest::newRow("a device that fails, the job aborted")  << "device" << "abort-job"    << "pysäytti työn";
        // clang-format on
    }

    void tellsWhenTheServiceStopsTheJob()
    {
        QFETCH(QString, kind);
        QFETCH(QString, policy);
        QFETCH(QString, words);
        const auto queue = harness::FailingQueue(kind, policy);
        QVERIFY(queue);
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Tulostimen vika"));
        QSignalSpy held(&pad.printer, &printing::SystemPrinter::jobHeld);
        QSignalSpy refused(&pad.printer, &printing::SystemPrinter::jobRefused);
        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        pad.pressPrint();
        QVERIFY(done.wait(20000));
        QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));
        QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty() || !refused.isEmpty(), 20000);
        QVERIFY2(refused.isEmpty(), qPrintable(refused.value(0).value(1).toString()));
        QCOMPARE(held.first().at(0).toString(), *queue);
        QVERIFY2(held.first().at(1).toString().contains(words),
                 qPrintable(held.first().at(1).toString()));
        const QList<QMessageBox *> notices = VisibleMessageBoxes();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first()->windowTitle(), QStringLiteral("Tulostin odottaa"));
        QVERIFY(!notices.first()->isModal());
        QVERIFY(notices.first()->testAttribute(Qt::WA_ShowWithoutActivating));
        QTest::qWait(2500);
        QCOMPARE(held.size(), 1);
        QVERIFY(notices.first()->isVisible());
    }

    // Each fault of the print service: the user is told, in Finnish, within
    // seconds; nothing prints, no note changes, the window never stops; and
    // once the service is mended, the next press prints.
    void failsAndRecovers_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason"); // a part of the message that tells this fault
        QTest::addColumn<int>("withinMs");
        // clang-format off
        QTest::newRow("no scheduler")             << "no-scheduler"        << "Tulostuspalveluun ei saada yhteyttä" << 3000;
        QTest::newRow("stale socket")             << "stale-socket"        << "Tulostuspalveluun ei saada yhteyttä" << 3000;
        QTest::newRow("no default printer")       << "no-default"          << "Oletustulostinta ei ole"             << 3000;
        QTest::newRow("queue stopped")            << "stopped"             << "on pysäytetty"                       << 3000;
        QTest::newRow("queue rejecting")          << "rejecting"           << "ei ota vastaan töitä"                << 3000;
        QTest::newRow("scheduler killed mid-job") << "killed-mid-job"      << "katkesi kesken työn"                 << 3000;
        QTest::newRow("scheduler killed at job")  << "killed-at-job-start" << "katkesi kesken työn"                 << 3000;
        QTest::newRow("scheduler never answers")  << "mute"                << "ei vastaa"                           << 9000;
        QTest::newRow("scheduler hangs up")       << "hang-up"             << "ei vastaa"                           << 3000;
        QTest::newRow("scheduler trickles")       << "trickle-answers"     << "ei vastaa"                           << 14000;
        QTest::newRow("endless header lines")     << "endless-headers"     << "ei vastaa"                           << 14000;
        // clang-format on
    }

    void failsAndRecovers()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QFETCH(int, withinMs);
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Tärkeä muistiinpano"));
        pad.type(3, QStringLiteral("Toinen\nkahdella rivillä"));
        pad.goTo(3);
        const QStringList before = pad.state();
        const auto pdfsBefore = harness::PdfFiles();
        QVERIFY(pdfsBefore);
        QVERIFY(harness::Fault(fault));

        QElapsedTimer clock;
        clock.start();
        qint64 longestPause = 0;
        const auto answer = printAndWait(withinMs, &longestPause);
        QVERIFY2(answer, qPrintable(QStringLiteral("no answer in %1 ms").arg(withinMs)));
        const qint64 answeredMs = clock.elapsed();
        if (fault == u"mute")
            QVERIFY(harness::EndHang());
        QCOMPARE(answer->at(0).toBool(), false);
        const QString message = answer->at(1).toString();
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY2(longestPause < MaxPauseMs, qPrintable(QString::number(longestPause)));
        qInfo("answered in %lld ms: %s", answeredMs, qPrintable(message));

        const QList<QMessageBox *> boxes = VisibleMessageBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first()->text(), QStringLiteral("Muistiinpanoja ei tulostettu."));
        QCOMPARE(boxes.first()->informativeText(), message);
        QVERIFY(!boxes.first()->isModal());
        QCOMPARE(pad.state(), before);

        QVERIFY(harness::Mend());
        // Nothing of the refused document printed, now or once the service is back.
        const auto refused = harness::Collect();
        QVERIFY(refused);
        for (const harness::Job &job : *refused)
            QVERIFY2(!job.completed, qPrintable(QStringLiteral("job %1 printed").arg(job.id)));
        QCOMPARE(harness::PdfFiles(), pdfsBefore);

        boxes.first()->close();
        const auto job = printOnce();
        QVERIFY(job);
        QCOMPARE(job->queue, harness::Queue());
        const QString wrong = Mismatch(job->pages, ExpectedPrintout(pad.notebook));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // Nor does any of it wait in the queue to print some day.
        QCOMPARE(harness::UnfinishedJobs().value_or(QList<int> {-1}), QList<int>());
        QCOMPARE(pad.state(), before);
        QVERIFY(VisibleMessageBoxes().isEmpty());
    }
};

QTEST_MAIN(PrintingTest)
#include "printing_test.moc"
