// The page writer by itself, with no print service: documents laid out into a
// buffer and the PDF read back with pdftotext, sheet by sheet.

#include "pagewriter.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

Q_DECLARE_METATYPE(printing::Document)

namespace {

NoteText Note(const QString &text)
{
    return NoteText(
        std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), text.size()));
}

printing::Document MakeDocument(const QStringList &texts)
{
    printing::Document document;
    for (const QString &text : texts)
        document.push_back(Note(text));
    return document;
}

const QPageLayout A4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                     QPageLayout::Point);

// Lays the document out into memory; the PDF, or nothing when it failed.
QByteArray LaidOut(const printing::Document &document, const QPageLayout &paper = A4)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!printing::LayOut(document, paper, out, [] { return false; }))
        return {};
    return out.data();
}

// What a tool of poppler's says of the PDF, given on its standard input.
QString Poppler(const QString &tool, QStringList arguments, const QByteArray &pdf)
{
    QProcess process;
    process.start(tool, arguments << QStringLiteral("-") << QStringLiteral("-"));
    process.write(pdf);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(tool, process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The printed lines of each sheet, in order, without their blanks at either
// end; blank lines left out.
QList<QStringList> Sheets(const QByteArray &pdf)
{
    QList<QStringList> sheets;
    const QStringList pages
        = Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout")}, pdf).split(u'\f');
    for (qsizetype i = 0; i + 1 < pages.size(); ++i) { // the text ends with a form feed
        QStringList lines;
        for (const QString &line : pages[i].split(u'\n'))
            if (!line.trimmed().isEmpty())
                lines.append(line.trimmed());
        sheets.append(lines);
    }
    return sheets;
}

} // namespace

class PageWriterTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each text starts a line, each line break of any kind and each form feed
    // in it ends one; each form feed starts a new sheet, so that two in a row
    // leave a sheet empty, as in any printed text file.
    void linesAndSheets_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<QStringList>>("sheets");
        const auto sheets
            = [](std::initializer_list<QStringList> list) { return QList<QStringList>(list); };
        // clang-format off
        QTest::newRow("a line a text")       << QStringList {"Ensimmäinen", "Toinen"}
                                             << sheets({{"Ensimmäinen", "Toinen"}});
        QTest::newRow("every line break")    << QStringList {"LF\nCR\rCRLF\r\nLS\u2028PS\u2029loppu"}
                                             << sheets({{"LF", "CR", "CRLF", "LS", "PS", "loppu"}});
        QTest::newRow("a form feed")         << QStringList {"ennen\fjälkeen", "seuraava"}
                                             << sheets({{"ennen"}, {"jälkeen", "seuraava"}});
        QTest::newRow("a text after a feed") << QStringList {"eka\f", "toka"}
                                             << sheets({{"eka"}, {"toka"}});
        QTest::newRow("two feeds in a row")  << QStringList {"eka\f\ftoka"}
                                             << sheets({{"eka"}, {}, {"toka"}});
        QTest::newRow("a feed first")        << QStringList {"\fyksin"}
                                             << sheets({{}, {"yksin"}});
        QTest::newRow("feeds apart")         << QStringList {"eka\f", "\f", "kolmas"}
                                             << sheets({{"eka"}, {}, {"kolmas"}});
        // clang-format on
    }

    void linesAndSheets()
    {
        QFETCH(QStringList, texts);
        QFETCH(QList<QStringList>, sheets);
        const QByteArray pdf = LaidOut(MakeDocument(texts));
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(Sheets(pdf), sheets);
    }

    // A sheet takes lines until the next would pass its foot; then the next
    // sheet goes on, every line once, in order.
    void aFullSheetGoesOnToTheNext()
    {
        QStringList lines;
        for (int line = 1; line <= 150; ++line)
            lines << QStringLiteral("Rivi %1").arg(line);
        const QList<QStringList> sheets = Sheets(LaidOut(MakeDocument({lines.join(u'\n')})));
        QVERIFY2(sheets.size() >= 2, qPrintable(QString::number(sheets.size())));
        QStringList printed;
        for (const QStringList &sheet : sheets) {
            if (&sheet != &sheets.last())
                QCOMPARE(sheet.size(), sheets.first().size());
            printed += sheet;
        }
        QCOMPARE(printed, lines);
    }

    // A line wider than the sheet wraps at its words, a word wider than the
    // sheet anywhere; nothing of it is lost.
    void aLongLineWraps()
    {
        const QString words
            = QStringLiteral("Pitkä rivi, joka ei mahdu paperin leveydelle. ").repeated(20)
            + QStringLiteral("x").repeated(400);
        const QList<QStringList> sheets = Sheets(LaidOut(MakeDocument({words})));
        QCOMPARE(sheets.size(), 1);
        QVERIFY(sheets.first().size() > 5);
        QCOMPARE(sheets.first().join(QString()).remove(u' '), QString(words).remove(u' '));
    }
};

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PageWriterTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "pagewriter_test.moc"
