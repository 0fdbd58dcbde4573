#include "pagewriter.h"

#include "printwords.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <memory>

namespace printing {

namespace {

bool IsLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// A line of a note as text to lay out; only the piece laid out at a time is
// ever converted, so a note of megabytes costs no copy of itself.
QString Piece(const NoteText &text, qsizetype from, qsizetype length)
{
    QString piece(length, Qt::Uninitialized);
    text.read(std::size_t(from), std::size_t(from + length),
              reinterpret_cast<char16_t *>(piece.data()));
    return piece;
}

char16_t UnitAt(const NoteText &text, qsizetype at)
{
    return text.at(std::size_t(at));
}

// Lays the lines out one below the other in the printer's default font. A line
// break inside a text starts a new printed line, a form feed a new page, a
// line wider than the page wraps, and a line that does not fit on the page
// goes to the next one.
class PageWriter
{
public:
    PageWriter(QPagedPaintDevice &pages, QPainter &painter)
        : m_pages(pages)
        , m_painter(painter)
        , m_width(pages.width())
        , m_height(pages.height())
        , m_lineHeight(QFontMetricsF(painter.font(), &pages).lineSpacing())
    { }

    void write(const NoteText &text)
    {
        const qsizetype size = qsizetype(text.size());
        qsizetype start = 0;
        for (qsizetype i = 0; i <= size; ++i) {
            const char16_t unit = i < size ? UnitAt(text, i) : u'\n';
            if (unit == u'\f') {
                // A form feed, as in any printed text: the line so far ends,
                // and what follows starts a new sheet.
                if (start < i)
                    writeLine(text, start, i);
                // Each form feed ends its sheet, an empty one too.
                m_pages.newPage();
                m_y = 0;
                start = i + 1;
                continue;
            }
            if (!IsLineBreak(unit))
                continue;
            writeLine(text, start, i);
            // A note of many lines takes seconds: the end of the program
            // must not wait for all of them.
            if (stopped())
                return;
            if (unit == u'\r' && i + 1 < size && UnitAt(text, i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }

private:
    // Qt finds where a long line breaks by looking ahead to the end of the
    // line, for every row: a line of megabytes would take hours. It is laid
    // out a stretch at a time instead; each stretch's last row, which could
    // break differently with the text after it, goes again with the next.
    static constexpr qsizetype Stretch = 8192;

    void writeLine(const NoteText &text, qsizetype from, qsizetype to)
    {
        if (from == to) {
            advance(m_lineHeight);
            return;
        }
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        if (to - from > Stretch)
            option.setTextDirection(Piece(text, from, Stretch).isRightToLeft() ? Qt::RightToLeft
                                                                               : Qt::LeftToRight);
        while (from < to) {
            qsizetype end = std::min(to, from + Stretch);
            if (end < to && QChar::isHighSurrogate(UnitAt(text, end - 1)))
                --end;
            const bool last = end == to;
            QTextLayout layout(Piece(text, from, end - from), m_painter.font(), &m_pages);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
                row.setLineWidth(m_width);
                row.setPosition(QPointF(0, 0));
            }
            layout.endLayout();
            const int rows = last ? layout.lineCount() : std::max(1, layout.lineCount() - 1);
            for (int i = 0; i < rows; ++i) {
                const QTextLine row = layout.lineAt(i);
                row.draw(&m_painter, QPointF(0, advance(std::max(m_lineHeight, row.height()))));
            }
            if (last)
                break;
            const QTextLine kept = layout.lineAt(rows - 1);
            from += kept.textStart() + kept.textLength();
            if (stopped())
                return;
        }
    }

    // Makes room for one more line and returns its top.
    qreal advance(qreal height)
    {
        if (m_y + height > m_height)
            newSheet();
        const qreal top = m_y;
        m_y += height;
        return top;
    }

    // The next line goes on a new sheet, unless this one is still empty.
    void newSheet()
    {
        if (m_y > 0) {
            m_pages.newPage();
            m_y = 0;
        }
    }

public:
    // Nothing more is worth laying out: the document's way out is closed.
    std::function<bool()> stopped = [] { return false; };

private:
    QPagedPaintDevice &m_pages;
    QPainter &m_painter;
    qreal m_width;
    qreal m_height;
    qreal m_lineHeight;
    qreal m_y = 0;
};

} // namespace

bool LayOut(const Document &lines, const QPageLayout &paper, QIODevice &out,
            const std::function<bool()> &stopped)
{
    auto pdf = std::make_unique<QPdfWriter>(&out);
    auto painter = std::make_unique<QPainter>();
    try {
        pdf->setTitle(QString::fromLatin1(JobTitle));
        pdf->setCreator(QStringLiteral("Talvoro Pikkumerkki 1.0"));
        pdf->setResolution(1200);
        pdf->setPageLayout(paper);
        if (!painter->begin(pdf.get()))
            return false;
        PageWriter writer(*pdf, *painter);
        writer.stopped = stopped;
        for (const NoteText &line : lines) {
            writer.write(line);
            if (stopped())
                break;
        }
        return painter->end();
    } catch (...) {
        static_cast<void>(painter.release());
        static_cast<void>(pdf.release());
        throw;
    }
}

} // namespace printing
