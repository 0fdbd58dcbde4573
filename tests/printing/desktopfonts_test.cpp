// The printout in the fonts of a usual desktop (DejaVu, Noto with CJK and
// colour emoji, URW's base 35, Droid's fallback; pinned by the build's
// fontconfig), through the private print service: a notebook of every
// script keeps its 22 lines, each in its place, sheet after sheet as laid
// out, and the printer prints every sheet.

#include "paragraphs.h"
#include "printcheck.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTextLayout>

namespace {

// What is compared of a line: its letters, digits and marks, in order (the
// punctuation of a right-to-left line pdftotext sets as it sees fit, emoji
// are read back in tests/printing/scripts_test.cpp).
QString Letters(const QString &text)
{
    QString letters;
    for (const uint code : text.toUcs4()) {
        const QChar::Category category = QChar::category(code);
        if (QChar::isLetterOrNumber(code) || category == QChar::Mark_NonSpacing
            || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing)
            letters += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
    }
    return letters;
}

// The text lines of the sheets as a reader reads them: pdftotext gives a
// right-to-left line in the order of its letters on the sheet, left to
// right; they are read right to left.
QList<harness::Page> AsRead(QList<harness::Page> pages)
{
    for (harness::Page &page : pages)
        for (harness::TextLine &line : page.boxes)
            if (line.text.isRightToLeft()) {
                QList<uint> codes = line.text.toUcs4();
                std::reverse(codes.begin(), codes.end());
                line.text = QString::fromUcs4(reinterpret_cast<const char32_t *>(codes.data()),
                                              codes.size());
            }
    return pages;
}

// How much taller a row of this text stands than a plain one, in points, as
// Qt lays it out in the note's font (as the note box does): a letter Qt
// takes from a font taller than the note's makes its row taller, seen or not
// (in U+1F3CA U+200D U+2640 the sign comes from Noto Sans Symbols2, deeper
// than Noto Sans, and the text of the whole letter goes with one blank).
double Taller(const QString &text)
{
    constexpr int Dpi = 1200;
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(qRound(Dpi / 0.0254));
    device.setDotsPerMeterY(qRound(Dpi / 0.0254));
    const QFont font = QGuiApplication::font();
    QTextLayout layout(text, font, &device);
    layout.beginLayout();
    QTextLine row = layout.createLine();
    row.setLineWidth(1e9);
    layout.endLayout();
    const double plain = QFontMetricsF(font, &device).lineSpacing();
    return std::max(0.0, row.height() - plain) * 72 / Dpi;
}

} // namespace

class DesktopFontsTest final : public PadTest
{
    Q_OBJECT

private Q_SLOTS:
    void keepsEveryLineInItsPlace()
    {
        const QString missing = MissingDesktopFonts();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        Pad &pad = *m_pad;
        const QList<Paragraph> paragraphs = Paragraphs();
        QVERIFY(paragraphs.size() < PageCount);
        for (int page = 1; page <= paragraphs.size(); ++page) {
            pad.goTo(page);
            pad.notebook.CaptureNote(forms::ToNoteText(paragraphs[page - 1].text));
        }
        pad.type(PageCount, QStringLiteral("Viimeinen sivu\nkahdella rivillä"));
        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        pad.pressPrint();
        QVERIFY(done.wait(30000));
        QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));

        const auto jobs = harness::Collect(true);
        QVERIFY(jobs);
        QCOMPARE(jobs->size(), 1);
        const harness::Job &job = jobs->first();
        QVERIFY(job.completed);
        QList<Expected> expected = ExpectedPrintout(pad.notebook);
        for (Expected &line : expected)
            line.wraps = std::any_of(paragraphs.begin(), paragraphs.end(), [&](const Paragraph &p) {
                return p.text.trimmed() == line.text;
            });
        const QString wrong = Mismatch(AsRead(job.sent), expected, {0.1, 0.5, Letters, Taller});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(job.pages.size(), job.sent.size()); // the printer printed every sheet
    }
};

QTEST_MAIN(DesktopFontsTest)
#include "desktopfonts_test.moc"
