// Printing on a driverless printer, as most printers sold today are: CUPS's
// IPP Everywhere simulator behind a queue that CUPS made for it. The paper is
// the one the printer settings name, the queue's or the user's own; the text
// arrives whole; a job the printer holds for a fault of its own is told to
// the user while it waits, and the notice goes once it prints.

#include "printcheck.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

struct Paper
{
    double width = 0, height = 0; // points
    int x = 0, y = 0; // hundredths of millimetres, as IPP gives them
};

const Paper Letter {612, 792, 21590, 27940};
const Paper A4 {595.3, 841.9, 21000, 29700};

// The size in a media-col such as "{media-size={x-dimension=21000 y-dimension=29700} ...}".
std::pair<int, int> MediaSize(const QString &mediaCol)
{
    static const QRegularExpression size(QStringLiteral("x-dimension=(\\d+) y-dimension=(\\d+)"));
    const QRegularExpressionMatch match = size.match(mediaCol);
    return match.hasMatch() ? std::pair(match.captured(1).toInt(), match.captured(2).toInt())
                            : std::pair(0, 0);
}

} // namespace

Q_DECLARE_METATYPE(Paper)

class DriverlessTest final : public PadTest
{
    Q_OBJECT

private Q_SLOTS:
    // The paper comes from the printer settings: the user's own options for
    // the queue first, then the queue's default, then the printer's own
    // (the simulator's is Letter). The PDF is laid out on it, the job asks
    // the printer for it, and every line arrives in its place.
    void printsOnThePaperTheSettingsName_data()
    {
        QTest::addColumn<QStringList>("queueDefaults");
        QTest::addColumn<QString>("userOptions");
        QTest::addColumn<Paper>("paper");
        QTest::addColumn<bool>("rasterOnly");
        const QStringList queueA4 {"media-default=iso_a4_210x297mm"};
        // clang-format off
        QTest::newRow("the printer's own")                    << QStringList() << QString()                  << Letter << false;
        QTest::newRow("A4 as the queue's default")            << queueA4       << QString()                  << A4     << false;
        QTest::newRow("A4 as the user's own")                 << QStringList() << "media=iso_a4_210x297mm"   << A4     << false;
        QTest::newRow("the user's Letter over the queue's A4") << queueA4      << "media=na_letter_8.5x11in" << Letter << false;
        QTest::newRow("the user's letter, as lp takes it")   << queueA4       << "media=letter"             << Letter << false;
        QTest::newRow("the user's Letter and tray")          << queueA4       << "media=Letter,Tray1"       << Letter << false;
        QTest::newRow("the user's PageSize")                 << queueA4       << "PageSize=Letter"          << Letter << false;
        QTest::newRow("a raster printer, A4 from the queue")  << queueA4       << QString()                  << A4     << true;
        QTest::newRow("a raster printer, A4 from the user")   << QStringList() << "media=iso_a4_210x297mm"   << A4     << true;
        // clang-format on
    }

    void printsOnThePaperTheSettingsName()
    {
        QFETCH(QStringList, queueDefaults);
        QFETCH(QString, userOptions);
        QFETCH(Paper, paper);
        QFETCH(bool, rasterOnly);
        QVERIFY(harness::DriverlessPrinter(queueDefaults, userOptions, rasterOnly));
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Verkkotulostimelle\nkahdella rivillä"));
        pad.type(7, QStringLiteral("Seitsemäs sivu"));
        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        pad.pressPrint();
        QVERIFY(done.wait(20000));
        QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));

        const auto received = harness::PrinterReceived();
        QVERIFY(received);
        QCOMPARE(received->size(), 1);
        const harness::Printed &printed = received->first();
        QCOMPARE(MediaSize(printed.media), std::pair(paper.x, paper.y));
        QVERIFY(!printed.pages.isEmpty());
        QVERIFY2(qAbs(printed.pages.first().width - paper.width) < 1
                     && qAbs(printed.pages.first().height - paper.height) < 1,
                 qPrintable(QStringLiteral("%1 x %2 pt")
                                .arg(printed.pages.first().width)
                                .arg(printed.pages.first().height)));
        // A raster holds no text to read: the text is read from the document
        // as the service received it.
        if (!rasterOnly) {
            const QString wrong = Mismatch(printed.pages, ExpectedPrintout(pad.notebook));
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        // Laid out on that paper, not fitted onto it by the print service.
        const auto jobs = harness::Collect(true);
        QVERIFY(jobs);
        QCOMPARE(jobs->size(), 1);
        QCOMPARE(jobs->first().sent.size(), 1);
        const harness::Page &sent = jobs->first().sent.first();
        QVERIFY2(qAbs(sent.width - paper.width) < 1 && qAbs(sent.height - paper.height) < 1,
                 qPrintable(QStringLiteral("sent on %1 x %2 pt").arg(sent.width).arg(sent.height)));
        const QString wrong = Mismatch(jobs->first().sent, ExpectedPrintout(pad.notebook));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // The printer holds the job for a fault of its own: within seconds a
    // notice says so, in Finnish, without taking the keyboard from the note,
    // and it stays while the job waits; once the fault is mended the job
    // prints, once, and the notice goes.
    void tellsWhileThePrinterHoldsTheJob_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("words");
        QTest::newRow("paper jam") << "media-jam"
                                   << "paperi on juuttunut";
        QTest::newRow("out of paper") << "media-empty"
                                      << "paperi on loppunut";
        QTest::newRow("off") << "offline"
                             << "ei ole päällä";
        // Not a state the printer reports but one CUPS finds: nothing
        // answers where the printer was.
        QTest::newRow("switched off") << "switched-off"
                                      << "tulostimeen ei saada yhteyttä";
    }

    void tellsWhileThePrinterHoldsTheJob()
    {
        QFETCH(QString, fault);
        QFETCH(QString, words);
        const auto queue = harness::DriverlessPrinter();
        QVERIFY(queue);
        Pad &pad = *m_pad;
        pad.type(2, QStringLiteral("Odottaa\ntulostimessa"));
        const QList<Expected> expected = ExpectedPrintout(pad.notebook);
        QVERIFY(harness::PrinterFault(fault));

        QSignalSpy held(&pad.printer, &printing::SystemPrinter::jobHeld);
        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        pad.pressPrint();
        QVERIFY(done.wait(20000));
        QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));
        QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 15000);
        QCOMPARE(held.first().at(0).toString(), *queue);
        QVERIFY2(held.first().at(1).toString().contains(words),
                 qPrintable(held.first().at(1).toString()));
        const QList<QMessageBox *> notices = VisibleMessageBoxes();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first()->windowTitle(), QStringLiteral("Tulostin odottaa"));
        QVERIFY(notices.first()->text().contains(words));
        QVERIFY(notices.first()->informativeText().contains(u"Älä tulosta"));
        QVERIFY(!notices.first()->isModal());
        QVERIFY(notices.first()->testAttribute(Qt::WA_ShowWithoutActivating));
        // It says so for as long as the job waits, and once.
        QTest::qWait(2500);
        QCOMPARE(held.size(), 1);
        QVERIFY(notices.first()->isVisible());

        QVERIFY(harness::PrinterMend());
        QTRY_COMPARE_WITH_TIMEOUT(held.size(), 2, 20000);
        QCOMPARE(held.last().at(1).toString(), QString());
        QTRY_VERIFY(VisibleMessageBoxes().isEmpty());
        const auto received = harness::PrinterReceived();
        QVERIFY(received);
        QCOMPARE(received->size(), 1);
        const QString wrong = Mismatch(received->first().pages, expected);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A driverless printer that cannot do what the user's printer settings
    // ask: CUPS takes the job, then cancels it. Within seconds the user is
    // told that the notes did not print, and why, in Finnish, without the
    // keyboard taken from the note; nothing reaches the printer.
    void tellsWhenThePrinterCannotPrintTheJob_data()
    {
        QTest::addColumn<QString>("userOptions");
        QTest::newRow("two-sided, on a printer without duplex") << "sides=two-sided-long-edge";
        QTest::newRow("A3, on a printer without A3") << "media=iso_a3_297x420mm";
    }

    void tellsWhenThePrinterCannotPrintTheJob()
    {
        QFETCH(QString, userOptions);
        const auto queue = harness::DriverlessPrinter({}, userOptions);
        QVERIFY(queue);
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Asetukset, joita tulostin ei osaa"));
        QSignalSpy refused(&pad.printer, &printing::SystemPrinter::jobRefused);
        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        pad.pressPrint();
        QVERIFY(done.wait(20000));
        QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));
        QTRY_VERIFY_WITH_TIMEOUT(!refused.isEmpty(), 20000);
        QCOMPARE(refused.first().at(0).toString(), *queue);
        const QString message = refused.first().at(1).toString();
        QVERIFY2(message.contains(u"valituilla asetuksilla"), qPrintable(message));
        const QList<QMessageBox *> boxes = VisibleMessageBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first()->text(), QStringLiteral("Muistiinpanoja ei tulostettu."));
        QCOMPARE(boxes.first()->informativeText(), message);
        QVERIFY(!boxes.first()->isModal());
        QVERIFY(boxes.first()->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(refused.size(), 1);
    }

    // A job its own user cancels (with cancel, or a desktop's print queue)
    // while the printer holds it: the notice that it waits goes, and nothing
    // says it did not print: the user knows.
    void staysSilentWhenItsUserCancels()
    {
        QVERIFY(harness::DriverlessPrinter());
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Peruttava työ"));
        QVERIFY(harness::PrinterFault(QStringLiteral("media-jam")));
        QSignalSpy held(&pad.printer, &printing::SystemPrinter::jobHeld);
        QSignalSpy refused(&pad.printer, &printing::SystemPrinter::jobRefused);
        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        pad.pressPrint();
        QVERIFY(done.wait(20000));
        QVERIFY(done.first().at(0).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 15000);
        const auto jobs = harness::UnfinishedJobs();
        QVERIFY(jobs && jobs->size() == 1);
        QVERIFY(harness::CancelJob(jobs->first()));
        QTRY_COMPARE_WITH_TIMEOUT(held.last().at(1).toString(), QString(), 15000);
        QTest::qWait(2500);
        QVERIFY(refused.isEmpty());
        QVERIFY(VisibleMessageBoxes().isEmpty());
        QVERIFY(harness::PrinterMend());
    }
};

QTEST_MAIN(DriverlessTest)
#include "driverless_test.moc"
