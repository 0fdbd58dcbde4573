// Every script on paper, in the fonts of a usual desktop (DejaVu, Noto with
// CJK and colour emoji, URW, Droid; pinned by the build's fontconfig): a
// paragraph of each language, as its users type it, laid out by the page
// writer and read back with pdftotext, compared with the note whole; the
// fonts embedded as tagged subsets; emoji in colour.

#include "paragraphs.h"
#include "pdfread.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

namespace {

// Text as a reader compares it: every run of blanks one blank, and without
// the direction marks pdftotext puts around right-to-left runs.
QString Plain(QString text)
{
    static const QRegularExpression marks(
        QStringLiteral("[\u200e\u200f\u202a-\u202e\u2066-\u2069]"));
    return text.remove(marks).simplified();
}

// The words alone, in order: pdftotext sets the punctuation at a
// right-to-left word's end at the next word's start.
QStringList Words(const QString &text)
{
    QString letters;
    for (const QChar c : text)
        letters += c.isPunct() ? QChar(u' ') : c;
    return Plain(letters).split(u' ', Qt::SkipEmptyParts);
}

// The rows of the first sheet, in order: the paragraph laid out.
QStringList Rows(const QByteArray &pdf)
{
    const QList<QStringList> sheets = Sheets(pdf);
    QStringList rows;
    for (const QString &row : sheets.value(0))
        rows.append(Plain(row));
    return rows;
}

// What is wrong with the rows as the paragraph's, line wraps aside: each row
// the paragraph's text from where the last one ended, the blank at a wrap
// taken by the wrap; empty when nothing is.
QString Unlike(const QStringList &rows, const QString &paragraph)
{
    const QString text = Plain(paragraph);
    qsizetype at = 0;
    for (const QString &row : rows) {
        if (!QStringView(text).mid(at).startsWith(row))
            return QStringLiteral("after \"%1\": \"%2\" printed, \"%3\" written")
                .arg(text.left(at), row, text.mid(at, row.size()));
        at += row.size();
        if (at < text.size() && text[at] == u' ')
            ++at;
    }
    return at == text.size() ? QString() : QStringLiteral("\"%1\" not printed").arg(text.mid(at));
}

// Whether a pixel is of a colour (not black, white or a grey between).
bool Coloured(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return std::max({r, g, b}) - std::min({r, g, b}) > 80;
}

} // namespace

class ScriptsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = MissingDesktopFonts();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    // What a PDF reader gets of the printout (search, copy, a screen
    // reader) is the note, in its own letters (not presentation forms, not
    // radicals), its words whole, line wraps aside. Right to left, the words
    // in order: pdftotext sets the punctuation there as it sees fit.
    void readsBackAsTheNote_data()
    {
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<bool>("rightToLeft");
        for (const Paragraph &paragraph : Paragraphs())
            QTest::newRow(paragraph.language) << paragraph.text << paragraph.rightToLeft;
    }

    void readsBackAsTheNote()
    {
        QFETCH(QString, paragraph);
        QFETCH(bool, rightToLeft);
        const QByteArray pdf = LaidOut(MakeDocument({paragraph}));
        QVERIFY(!pdf.isEmpty());
        const QStringList rows = Rows(pdf);
        QVERIFY(rows.size() >= 2); // a paragraph: it wraps
        if (rightToLeft) {
            QCOMPARE(Words(rows.join(u' ')), Words(paragraph));
        } else {
            const QString wrong = Unlike(rows, paragraph);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong + u'\n' + rows.join(u'\n')));
        }
    }

    // Every font goes into the PDF whole as a subset of it, named as the PDF
    // standard names a subset: six capitals and a plus before its name.
    void fontsGoInAsTaggedSubsets()
    {
        QStringList texts;
        for (const Paragraph &paragraph : Paragraphs())
            texts << paragraph.text;
        const QStringList fonts = QString::fromUtf8(PopplerBytes(QStringLiteral("pdffonts"), {},
                                                                 LaidOut(MakeDocument(texts))))
                                      .split(u'\n', Qt::SkipEmptyParts)
                                      .mid(2); // below its heading
        QVERIFY(fonts.size() >= 6); // Latin, CJK, Korean, Arabic, Hebrew, Devanagari at least
        static const QRegularExpression subset(
            QStringLiteral("^[A-Z]{6}\\+\\S+ .* yes +yes +yes +\\d+ +\\d+$"));
        for (const QString &font : fonts)
            QVERIFY2(subset.match(font).hasMatch(), qPrintable(font));
    }

    // Emoji print in colour where a colour emoji font has them, as the note
    // box shows them (the same fonts, chosen the same way).
    void emojiInColour()
    {
        const QImage sheet
            = Drawn(LaidOut(MakeDocument(
                        {QStringLiteral("Suomesta 🇫🇮 terveisiä 👨‍👩‍👧")})),
                    200);
        QVERIFY(!sheet.isNull());
        int coloured = 0;
        for (int y = 0; y < sheet.height() / 8; ++y)
            for (int x = 0; x < sheet.width(); ++x)
                coloured += Coloured(sheet.pixel(x, y));
        QVERIFY2(coloured > 50, qPrintable(QString::number(coloured)));
    }
};
int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ScriptsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "scripts_test.moc"
