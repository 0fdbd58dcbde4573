// Every script on paper, in the fonts of a usual desktop (DejaVu, Noto with
// CJK and colour emoji, URW, Droid; pinned by the build's fontconfig): a
// paragraph of each language, as its users type it, laid out by the page
// writer and read back with pdftotext, compared with the note whole; the
// fonts embedded as tagged subsets; emoji in colour.

#include "paragraphs.h"
#include "pdfread.h"

#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>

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

// Where a row's text stands across the sheet, in points.
struct Span
{
    double left = 0, right = 0;
};

// The printed rows of the first sheet, top to bottom, each from its leftmost
// word's start to its rightmost word's end, as pdftotext finds the words: a
// row's words stand over each other by most of their height (words of
// several fonts have tops and bottoms of their own).
QList<Span> PrintedSpans(const QByteArray &pdf)
{
    struct Box
    {
        double left, top, right, bottom;
    };
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\""));
    QList<Box> words;
    for (const QRegularExpressionMatch &found : word.globalMatch(
             Poppler(QStringLiteral("pdftotext"),
                     {QStringLiteral("-bbox"), QStringLiteral("-l"), QStringLiteral("1")}, pdf)))
        words.append({found.captured(1).toDouble(), found.captured(2).toDouble(),
                      found.captured(3).toDouble(), found.captured(4).toDouble()});
    std::sort(words.begin(), words.end(),
              [](const Box &a, const Box &b) { return a.top + a.bottom < b.top + b.bottom; });
    QList<Box> rows;
    for (const Box &box : std::as_const(words)) {
        Box *row = rows.isEmpty() ? nullptr : &rows.last();
        const double over
            = row ? std::min(row->bottom, box.bottom) - std::max(row->top, box.top) : 0;
        if (row && over > 0.5 * std::min(row->bottom - row->top, box.bottom - box.top))
            *row = {std::min(row->left, box.left), std::min(row->top, box.top),
                    std::max(row->right, box.right), std::max(row->bottom, box.bottom)};
        else
            rows.append(box);
    }
    QList<Span> spans;
    for (const Box &row : std::as_const(rows))
        spans.append({row.left, row.right});
    return spans;
}

// Where the note box shows the rows of the paragraph, laid out as the sheet
// lays it out (its font, the sheet's width at 1200 dpi), in points on the
// sheet: from the leftmost to the rightmost place its caret takes between
// the row's letters, the blanks at the row's end left out.
QList<Span> ShownSpans(const QString &paragraph, const QPageLayout &paper)
{
    constexpr int Dpi = 1200;
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(qRound(Dpi / 0.0254));
    device.setDotsPerMeterY(qRound(Dpi / 0.0254));
    QTextLayout layout(paragraph, QGuiApplication::font(), &device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine())
        row.setLineWidth(paper.paintRectPixels(Dpi).width());
    layout.endLayout();
    const double left = paper.paintRect(QPageLayout::Point).left();
    QList<Span> spans;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine row = layout.lineAt(i);
        int end = row.textStart() + row.textLength();
        while (end > row.textStart() && paragraph[end - 1].isSpace())
            --end;
        Span span {1e9, -1e9};
        for (int at = row.textStart(); at <= end; at = layout.nextCursorPosition(at)) {
            const double x = left + row.cursorToX(at) * 72 / Dpi;
            span = {std::min(span.left, x), std::max(span.right, x)};
            if (at == end)
                break;
        }
        spans.append(span);
    }
    return spans;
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

    // Each row stands across the sheet where the note box shows it, right
    // to left too (Qt's boxes set such a row against the left edge as
    // well): from where its first letter starts to where its last ends.
    void rowsStandWhereTheNoteBoxShowsThem_data() { readsBackAsTheNote_data(); }

    void rowsStandWhereTheNoteBoxShowsThem()
    {
        QFETCH(QString, paragraph);
        const QList<Span> printed = PrintedSpans(LaidOut(MakeDocument({paragraph})));
        const QList<Span> shown = ShownSpans(paragraph, A4);
        QCOMPARE(printed.size(), shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QString where = QStringLiteral("row %1: printed %2 to %3, shown %4 to %5")
                                      .arg(i)
                                      .arg(printed[i].left)
                                      .arg(printed[i].right)
                                      .arg(shown[i].left)
                                      .arg(shown[i].right);
            QVERIFY2(qAbs(printed[i].left - shown[i].left) < 1.5, qPrintable(where));
            QVERIFY2(qAbs(printed[i].right - shown[i].right) < 1.5, qPrintable(where));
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
