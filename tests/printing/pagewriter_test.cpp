// The page writer by itself, with no print service: documents laid out into a
// buffer and the PDF read back with pdftotext, sheet by sheet.

#include "pdfread.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

namespace {

// A device whose buffer can grow only so far: then memory runs out.
class ShortOfMemory final : public QIODevice
{
public:
    explicit ShortOfMemory(qint64 room)
        : m_room(room)
    {
        open(QIODevice::WriteOnly);
    }

    QByteArray data() const { return m_data; }
    int refused = 0;
    int writesAfterRefusal = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (refused)
            ++writesAfterRefusal;
        if (m_data.size() + size > m_room) {
            ++refused;
            throw std::bad_alloc();
        }
        m_data.append(data, size);
        return size;
    }

private:
    qint64 m_room;
    QByteArray m_data;
};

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

    // Blank lines that no longer fit on a sheet start none by themselves: at
    // the end of the document they leave no empty sheet behind; before more
    // text they go with it onto the next sheet.
    void blankLinesStartNoSheet()
    {
        QStringList lines;
        for (int line = 1; line <= 150; ++line)
            lines << QStringLiteral("Rivi %1").arg(line);
        const qsizetype perSheet
            = Sheets(LaidOut(MakeDocument({lines.join(u'\n')}))).first().size();
        const QStringList full = lines.mid(0, perSheet);
        // Blank as the printout's spacer lines are: a space.
        const QString spacer = QStringLiteral(" ");
        QCOMPARE(Sheets(LaidOut(MakeDocument({full.join(u'\n'), spacer, QString()}))).size(), 1);
        const QList<QStringList> more
            = Sheets(LaidOut(MakeDocument({full.join(u'\n'), spacer, QStringLiteral("Lisää")})));
        QCOMPARE(more.size(), 2);
        QCOMPARE(more.last(), QStringList {QStringLiteral("Lisää")});
    }

    // Emoji never print blank: with no colour emoji font, nor any font that
    // has them (DejaVu alone), each prints in outline or as boxes, over the
    // place its text reads from, and none of its text is lost.
    void emojiNeverPrintBlank()
    {
        const QString note
            = QStringLiteral("😀 👍 👨‍👩‍👧 🇫🇮 ❤️ 🎂 👋🏽");
        const QByteArray pdf = LaidOut(MakeDocument({note}));
        const QImage sheet = Drawn(pdf, 72).convertToFormat(QImage::Format_Grayscale8);
        QVERIFY(!sheet.isNull());
        static const QRegularExpression word(
            QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                           "yMax=\"([\\d.]+)\">([^<]*)</word>"));
        QList<uint> read;
        for (const QRegularExpressionMatch &found : word.globalMatch(
                 Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-bbox")}, pdf))) {
            read += found.captured(5).toUcs4();
            const QRect box(
                QPoint(int(found.captured(1).toDouble()), int(found.captured(2).toDouble())),
                QPoint(int(found.captured(3).toDouble()), int(found.captured(4).toDouble())));
            int ink = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    ink += qGray(sheet.pixel(x, y)) < 128;
            QVERIFY2(ink > 0, qPrintable(found.captured(5)));
        }
        QList<uint> written = QString(note).remove(u' ').toUcs4();
        std::sort(read.begin(), read.end());
        std::sort(written.begin(), written.end());
        QCOMPARE(read, written);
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

    // Memory running out on the way out (the device's buffer cannot grow):
    // the page writer says so (std::bad_alloc) and writes nothing more, not
    // even the document's end; the same document laid out again is whole.
    void memoryRunningOutOnTheWayOut()
    {
        QStringList lines;
        for (int line = 0; line < 3000; ++line)
            lines << QStringLiteral("Rivi %1 muistin loppuessa").arg(line);
        const printing::Document document = MakeDocument(lines);
        const QByteArray whole = LaidOut(document);
        QVERIFY(whole.size() > 3 * 4096);
        ShortOfMemory out(whole.size() / 2);
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc,
                                 printing::LayOut(document, A4, out, [] { return false; }));
        QVERIFY(out.refused > 0);
        QCOMPARE(out.writesAfterRefusal, 0);
        QVERIFY(!out.data().contains("%%EOF"));
        QCOMPARE(Sheets(LaidOut(document)), Sheets(whole));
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
