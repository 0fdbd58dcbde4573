#include "notelayout.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace notebox {

namespace {

// How much text a window of a long paragraph lays out at first.
constexpr Pos FirstWindow = 768;
// How much at least after an edit, until it meets the lines after the edit.
constexpr Pos EditWindow = 64;
// A window keeps its lines but the last two; it is made larger until it keeps this many.
constexpr Pos KeptAtLeast = 4;
// Shaped text kept for drawing, in code units, beyond the windows drawn last.
constexpr Pos ShapedBudget = 64 * 1024;
// Paragraphs whose lines are kept, beyond which the least recently used go.
constexpr std::size_t KeptParagraphs = 4096;
// The longest letter with its marks laid out as one: far beyond any text a
// person reads (Unicode's stream-safe text has at most 30 marks in a row),
// while Qt's time for one grows with the square of its length.
constexpr Pos LongestCluster = 256;

} // namespace

NoteLayout::NoteLayout(const LayoutSource &source)
    : m_source(source)
{ }

NoteLayout::~NoteLayout() = default;

void NoteLayout::setFont(const QFont &font)
{
    if (font == m_font && font.resolveMask() == m_font.resolveMask())
        return;
    m_font = font;
    clear();
}

void NoteLayout::setWidth(qreal width)
{
    if (width == m_width)
        return;
    m_width = width;
    clear();
}

void NoteLayout::setPaintDevice(const QPaintDevice *device)
{
    if (device == m_device)
        return;
    m_device = device;
    clear();
}

void NoteLayout::clear()
{
    m_paragraphs.clear();
}

NoteLayout::Paragraph &NoteLayout::paragraph(Pos index)
{
    auto [it, added] = m_paragraphs.try_emplace(index);
    it->second.lastUse = ++m_uses;
    if (added)
        evict();
    return it->second;
}

// The paragraph's direction, as Qt's text boxes choose it: from its first
// letter of a strong direction, outside any isolated run.
static bool RightToLeft(const LayoutSource &source, Pos paragraph)
{
    const Pos length = source.paragraphLength(paragraph);
    int isolates = 0;
    for (Pos chunk = 0; chunk < length; chunk += 1024) {
        const QString text = source.paragraphText(paragraph, chunk, std::min(length, chunk + 1024));
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t code = text[i].unicode();
            if (QChar::isHighSurrogate(code) && i + 1 < text.size()
                && text[i + 1].isLowSurrogate()) {
                code = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            switch (QChar::direction(code)) {
            case QChar::DirRLI:
            case QChar::DirLRI:
            case QChar::DirFSI:
                ++isolates;
                break;
            case QChar::DirPDI:
                if (isolates > 0)
                    --isolates;
                break;
            case QChar::DirL:
                if (isolates == 0)
                    return false;
                break;
            case QChar::DirR:
            case QChar::DirAL:
                if (isolates == 0)
                    return true;
                break;
            default:
                break;
            }
        }
    }
    return false;
}

// A text that has nowhere to break but between letters: letters and digits
// of the Latin scripts, and combining marks.
static bool OnlyLetters(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || (u >= 0x00C0 && u <= 0x024F && u != 0x00D7 && u != 0x00F7)
            || (u >= 0x0300 && u <= 0x036F);
    });
}

// Where a text must end for its layout: LongestCluster units into its first
// letter with marks longer than that, or -1. Such a letter is shown broken
// into lines of that many, so that no layout and no drawn line costs more
// than ordinary text; the text itself stays as it is.
static Pos LongClusterCut(const QString &text)
{
    // Between two units below the combining marks there is always a boundary
    // (but after a joiner before the two symbols that may follow it in an
    // emoji): only a run without such a pair can hold a long letter.
    qsizetype run = 0;
    bool suspect = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        run = u < 0x0300 && u != 0x00A9 && u != 0x00AE ? 0 : run + 1;
        if (run > LongestCluster) {
            suspect = true;
            break;
        }
    }
    if (!suspect)
        return -1;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to >= 0; to = finder.toNextBoundary()) {
        if (to - from > LongestCluster) {
            qsizetype cut = from + LongestCluster;
            if (text[cut].isLowSurrogate() && text[cut - 1].isHighSurrogate())
                ++cut;
            return cut;
        }
        from = to;
    }
    return -1;
}

void NoteLayout::scan(Pos index, Paragraph &paragraph)
{
    if (paragraph.scanned)
        return;
    paragraph.rightToLeft = RightToLeft(m_source, m_source.directionParagraph(index));
    paragraph.scanned = true;
}

std::unique_ptr<QTextLayout> NoteLayout::layOut(Pos index, const Paragraph &paragraph, Pos start,
                                                Pos length, bool whole) const
{
    const QString text = m_source.paragraphText(index, start, start + length);
    auto layout = std::make_unique<QTextLayout>(text, m_font, m_device);
    QTextOption option;
    option.setWrapMode(OnlyLetters(text) ? QTextOption::WrapAnywhere
                                         : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(80);
    // A paragraph laid out whole finds its direction itself, as Qt's boxes
    // do; a window of a long one takes the paragraph's.
    if (!whole)
        option.setTextDirection(paragraph.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    QList<QTextLayout::FormatRange> formats;
    for (QTextLayout::FormatRange range : m_source.paragraphFormats(index)) {
        const Pos from = std::max<Pos>(range.start, start);
        const Pos to = std::min<Pos>(range.start + range.length, start + length);
        if (from >= to)
            continue;
        range.start = int(from - start);
        range.length = int(to - from);
        formats.append(range);
    }
    if (!formats.isEmpty())
        layout->setFormats(formats);

    qreal available = m_width > 0 ? m_width - 2 * Margin : qreal(INT_MAX);
    layout->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(available);
        line.setPosition(QPointF(Margin, y));
        y += line.height();
        if (line.leading() < 0)
            y += std::ceil(line.leading());
    }
    layout->endLayout();
    return layout;
}

bool NoteLayout::layOutNext(Pos index, Paragraph &paragraph)
{
    if (paragraph.complete)
        return false;
    scan(index, paragraph);
    const Pos length = m_source.paragraphLength(index);
    // A short paragraph is laid out whole, unless a letter too long cut it.
    bool whole = length < LongParagraph && paragraph.lines.empty();
    Pos start = 0;
    qreal top = 0;
    if (!paragraph.lines.empty()) {
        const LineGeometry &last = paragraph.lines.back();
        start = last.start + last.length;
        top = last.y + last.height;
    }
    Pos size = FirstWindow;
    if (!paragraph.lines.empty())
        size = std::max<Pos>(size, 16 * start / Pos(paragraph.lines.size()));
    if (!paragraph.aside.empty()) {
        // After an edit: a few lines, enough to meet the lines aside soon.
        const LineGeometry &first = paragraph.aside.front();
        const LineGeometry &last = paragraph.aside.back();
        const Pos perLine = paragraph.lines.empty()
            ? (last.start + last.length - first.start) / Pos(paragraph.aside.size())
            : start / Pos(paragraph.lines.size());
        size = std::max<Pos>(EditWindow, 4 * perLine);
    }
    for (;;) {
        Pos windowLength = whole ? length : std::min(size, length - start);
        // A window ends inside a letter with more marks than any text has,
        // and so does its last line.
        const Pos cut = LongClusterCut(m_source.paragraphText(index, start, start + windowLength));
        if (cut >= 0) {
            windowLength = cut;
            whole = false;
        }
        const bool toTheEnd = start + windowLength == length;
        std::unique_ptr<QTextLayout> layout
            = layOut(index, paragraph, start, windowLength, whole && start == 0);
        const int count = layout->lineCount();
        const int kept = toTheEnd || cut >= 0 ? count : count - 2;
        // After an edit two lines kept are enough: the line before the
        // edited one, the edited one, and where the next one starts.
        if (!toTheEnd && cut < 0 && kept < (paragraph.aside.empty() ? KeptAtLeast : 2)) {
            size *= 2;
            continue;
        }
        Window window;
        window.start = start;
        window.length = windowLength;
        window.firstLine = Pos(paragraph.lines.size());
        window.lastUse = ++m_uses;
        window.layout = std::move(layout);
        // Laying out on through a long paragraph keeps the shaped text of
        // the window at hand only, not of every one passed.
        if (!paragraph.windows.empty() && !paragraph.windows.back().drawn)
            paragraph.windows.back().layout.reset();
        if (!paragraph.aside.empty() && meetAside(paragraph, window, top, kept))
            return true;
        appendLines(paragraph, window, top, kept);
        paragraph.complete = toTheEnd;
        if (!paragraph.aside.empty())
            passAside(paragraph);
        return true;
    }
}

// The window's first `count` lines become the paragraph's next, and the
// window with them, unless it keeps none.
void NoteLayout::appendLines(Paragraph &paragraph, Window &window, qreal top, int count)
{
    const QTextLayout &layout = *window.layout;
    const int lines = layout.lineCount();
    // The room first: should there be none, the paragraph stays as it was.
    paragraph.lines.reserve(paragraph.lines.size() + std::size_t(count));
    paragraph.windows.reserve(paragraph.windows.size() + 1);
    window.firstLine = Pos(paragraph.lines.size());
    window.lineCount = count;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout.lineAt(i);
        LineGeometry geometry;
        geometry.start = window.start + line.textStart();
        geometry.length = line.textLength();
        geometry.y = top + line.y();
        geometry.natural = line.naturalTextRect().height();
        if (i + 1 < lines) {
            geometry.height = layout.lineAt(i + 1).y() - line.y();
        } else {
            geometry.height = line.height();
            if (line.leading() < 0)
                geometry.height += std::ceil(line.leading());
        }
        paragraph.lines.push_back(geometry);
    }
    if (count > 0)
        paragraph.windows.push_back(std::move(window));
}

bool NoteLayout::hasLine(Pos index, Pos line)
{
    Paragraph &p = paragraph(index);
    while (Pos(p.lines.size()) <= line && layOutNext(index, p)) { }
    return line < Pos(p.lines.size());
}

const LineGeometry &NoteLayout::line(Pos index, Pos line)
{
    hasLine(index, line);
    return paragraph(index).lines[std::size_t(line)];
}

Pos NoteLayout::lineOf(Pos index, Pos offset)
{
    Paragraph &p = paragraph(index);
    auto end = [&p] { return p.lines.back().start + p.lines.back().length; };
    while ((p.lines.empty() || end() <= offset) && layOutNext(index, p)) { }
    if (p.lines.empty())
        return 0;
    const auto after
        = std::upper_bound(p.lines.begin(), p.lines.end(), offset,
                           [](Pos value, const LineGeometry &line) { return value < line.start; });
    return std::max<Pos>(0, Pos(after - p.lines.begin()) - 1);
}

Pos NoteLayout::lastLine(Pos index)
{
    Paragraph &p = paragraph(index);
    while (layOutNext(index, p)) { }
    return Pos(p.lines.size()) - 1;
}

Pos NoteLayout::laidOutLines(Pos index) const
{
    const auto it = m_paragraphs.find(index);
    return it != m_paragraphs.end() && it->second.complete ? Pos(it->second.lines.size()) : -1;
}

qreal NoteLayout::height(Pos index)
{
    const LineGeometry &last = line(index, lastLine(index));
    return last.y + last.height;
}

NoteLayout::Window &NoteLayout::windowOf(Paragraph &paragraph, Pos line)
{
    const auto after = std::upper_bound(
        paragraph.windows.begin(), paragraph.windows.end(), line,
        [](Pos value, const Window &window) { return value < window.firstLine; });
    return *(after - 1);
}

QTextLayout &NoteLayout::shaped(Pos index, Paragraph &paragraph, Window &window)
{
    window.lastUse = ++m_uses;
    if (!window.layout) {
        const bool whole = paragraph.windows.size() == 1 && paragraph.complete
            && m_source.paragraphLength(index) < LongParagraph;
        window.layout = layOut(index, paragraph, window.start, window.length, whole);
    }
    return *window.layout;
}

qreal NoteLayout::cursorToX(Pos index, Pos line, Pos offset)
{
    if (!hasLine(index, line))
        return Margin;
    Paragraph &p = paragraph(index);
    Window &window = windowOf(p, line);
    QTextLayout &layout = shaped(index, p, window);
    return layout.lineAt(int(line - window.firstLine)).cursorToX(int(offset - window.start));
}

Pos NoteLayout::xToCursor(Pos index, Pos line, qreal x)
{
    if (!hasLine(index, line))
        return 0;
    Paragraph &p = paragraph(index);
    Window &window = windowOf(p, line);
    QTextLayout &layout = shaped(index, p, window);
    const Pos offset = window.start + layout.lineAt(int(line - window.firstLine)).xToCursor(x);
    // Never past the line: its end is the next line's start.
    const LineGeometry &geometry = p.lines[std::size_t(line)];
    return std::clamp(offset, geometry.start, geometry.start + geometry.length);
}

QRectF NoteLayout::naturalRect(Pos index, Pos line)
{
    if (!hasLine(index, line))
        return {};
    Paragraph &p = paragraph(index);
    Window &window = windowOf(p, line);
    QTextLayout &layout = shaped(index, p, window);
    const QRectF natural = layout.lineAt(int(line - window.firstLine)).naturalTextRect();
    const LineGeometry &geometry = p.lines[std::size_t(line)];
    return QRectF(natural.left(), geometry.y, natural.width(), geometry.height);
}

qreal NoteLayout::draw(QPainter *painter, Pos index, Pos firstLine, qreal top, const QRectF &clip,
                       const QList<QTextLayout::FormatRange> &selections, Pos caretOffset,
                       int caretWidth, const QColor &caretInk)
{
    if (!hasLine(index, firstLine))
        return top;
    Paragraph &p = paragraph(index);
    const qreal paragraphTop = top - p.lines[std::size_t(firstLine)].y;
    const Pos caretLine = caretOffset >= 0 ? lineOf(index, caretOffset) : -1;
    Pos lineIndex = firstLine;
    qreal bottom = top;
    while (hasLine(index, lineIndex)) {
        Window &window = windowOf(p, lineIndex);
        const LineGeometry &first = p.lines[std::size_t(lineIndex)];
        const LineGeometry &last = p.lines[std::size_t(window.firstLine + window.lineCount - 1)];
        const qreal origin = paragraphTop + p.lines[std::size_t(window.firstLine)].y;
        bottom = paragraphTop + last.y + last.height;
        // Only the lines the window keeps: its last two may differ from the
        // next window's first.
        const QRectF band(clip.left(), paragraphTop + first.y, clip.width(),
                          bottom - (paragraphTop + first.y));
        const QRectF area = band & clip;
        if (!area.isEmpty()) {
            QTextLayout &layout = shaped(index, p, window);
            window.drawn = true;
            QList<QTextLayout::FormatRange> inWindow;
            for (QTextLayout::FormatRange range : selections) {
                range.start -= int(window.start);
                inWindow.append(range);
            }
            painter->save();
            painter->setClipRect(area, Qt::IntersectClip);
            layout.draw(painter, QPointF(0, origin), inWindow, area);
            if (caretLine >= lineIndex && caretLine < window.firstLine + window.lineCount) {
                const int offset = int(caretOffset - window.start);
                if (!caretInk.isValid()) {
                    layout.drawCursor(painter, QPointF(0, origin), offset, caretWidth);
                } else {
                    // Where drawCursor() puts it, in the ink given.
                    const QTextLine line = layout.lineForTextPosition(offset);
                    const QPointF at = layout.position() + QPointF(line.cursorToX(offset), origin);
                    painter->fillRect(QRectF(at.x(), at.y() + line.y(), caretWidth,
                                             line.ascent() + line.descent()),
                                      caretInk);
                }
            }
            painter->restore();
        }
        lineIndex = window.firstLine + window.lineCount;
        if (bottom >= clip.bottom())
            break;
    }
    return bottom;
}

bool NoteLayout::rightToLeft(Pos index)
{
    Paragraph &p = paragraph(index);
    scan(index, p);
    return p.rightToLeft;
}

void NoteLayout::forget(Paragraph &paragraph)
{
    paragraph.lines.clear();
    paragraph.windows.clear();
    paragraph.complete = false;
    paragraph.aside.clear();
    paragraph.asideWindows.clear();
    paragraph.editedFrom = 0;
    paragraph.lineBefore = -1;
    paragraph.settled = std::numeric_limits<qreal>::infinity();
}

void NoteLayout::paragraphChanged(Pos index, Pos from)
{
    const auto it = m_paragraphs.find(index);
    if (it == m_paragraphs.end())
        return;
    Paragraph &p = it->second;
    p.aside.clear();
    p.asideWindows.clear();
    p.lineBefore = -1;
    p.settled = std::numeric_limits<qreal>::infinity();
    if (!keepsLines(index, p) || p.lines.empty())
        return;
    // The line before the changed one may take a word back from it; lines
    // further up broke before the change could matter to them.
    const LineGeometry &last = p.lines.back();
    Pos changed = Pos(p.lines.size());
    if (from < last.start + last.length)
        changed = lineOf(index, from);
    const Pos keep = std::max<Pos>(0, changed - 1);
    if (keep >= Pos(p.lines.size()))
        return;
    p.lines.resize(std::size_t(keep));
    while (!p.windows.empty() && p.windows.back().firstLine >= keep)
        p.windows.pop_back();
    if (!p.windows.empty()) {
        Window &window = p.windows.back();
        window.lineCount = std::min(window.lineCount, keep - window.firstLine);
    }
    p.complete = false;
}

void NoteLayout::textChanged(Pos index, Pos from, Pos removed, Pos inserted, Pos keptTo, Pos after,
                             Pos removedParagraphs, Pos insertedParagraphs) noexcept
{
    try {
        forgetParagraphs(index + 1, after);
        paragraphsRemoved(after, removedParagraphs);
        paragraphsInserted(after, insertedParagraphs);
        if (keptTo >= 0)
            paragraphEdited(index, from, removed, inserted, keptTo);
        else
            paragraphChanged(index, from);
    } catch (...) {
        clear();
    }
}

// Whether the paragraph's lines may be kept, in part, through a change of
// its text: not when its direction changed, nor when it is laid out whole.
bool NoteLayout::keepsLines(Pos index, Paragraph &p)
{
    if (p.scanned) {
        const bool wasRightToLeft = p.rightToLeft;
        p.rightToLeft = RightToLeft(m_source, m_source.directionParagraph(index));
        if (p.rightToLeft != wasRightToLeft) {
            forget(p);
            return false;
        }
    }
    if (m_source.paragraphLength(index) < LongParagraph
        || (p.windows.size() == 1 && p.complete && p.windows[0].start == 0
            && p.windows[0].length < LongParagraph)) {
        forget(p);
        return false;
    }
    return true;
}

void NoteLayout::paragraphEdited(Pos index, Pos from, Pos removed, Pos inserted, Pos keptTo)
{
    const auto it = m_paragraphs.find(index);
    if (it == m_paragraphs.end())
        return;
    Paragraph &p = it->second;
    p.aside.clear(); // lines kept aside from an edit before are not next to these
    p.asideWindows.clear();
    if (!keepsLines(index, p))
        return;
    const Pos shift = inserted - removed;
    const Pos end = from + removed; // in the text before the edit
    // The line before the edited one may take a word back from it; lines
    // further up broke before the edit could matter to them.
    const auto after
        = std::upper_bound(p.lines.begin(), p.lines.end(), from,
                           [](Pos value, const LineGeometry &line) { return value < line.start; });
    const Pos changed = std::max<Pos>(0, Pos(after - p.lines.begin()) - 1);
    const Pos keep = std::max<Pos>(0, changed - 1);
    if (keep >= Pos(p.lines.size())) {
        p.editedFrom = p.lines.empty() ? 0 : p.lines.back().y + p.lines.back().height;
        p.lineBefore = -1;
        p.settled = std::numeric_limits<qreal>::infinity();
        return;
    }
    p.editedFrom = p.lines[std::size_t(keep)].y;
    p.lineBefore = keep < changed ? keep : -1;
    p.before = p.lines[std::size_t(keep)];
    // The lines wholly after the edit go aside, in the text as it is now.
    Pos first = keep;
    while (first < Pos(p.lines.size()) && p.lines[std::size_t(first)].start < end)
        ++first;
    for (Pos line = first; line < Pos(p.lines.size()); ++line) {
        LineGeometry moved = p.lines[std::size_t(line)];
        moved.start += shift;
        p.aside.push_back(moved);
    }
    for (Window &window : p.windows) {
        const Pos past = window.firstLine + window.lineCount;
        if (past <= first)
            continue;
        Window moved;
        moved.lastUse = window.lastUse;
        if (window.firstLine >= first && window.start >= end) {
            moved.start = window.start + shift;
            moved.length = window.length;
            moved.firstLine = window.firstLine - first;
            moved.lineCount = window.lineCount;
            moved.layout = std::move(window.layout);
        } else {
            // Its text from the first line aside on, shaped anew when drawn.
            const Pos start = std::max(window.firstLine, first);
            const Pos text = p.lines[std::size_t(start)].start;
            moved.start = text + shift;
            moved.length = window.start + window.length - text;
            moved.firstLine = start - first;
            moved.lineCount = past - start;
        }
        p.asideWindows.push_back(std::move(moved));
    }
    p.asideComplete = p.complete;
    // Where the paragraph's text is as it was only up to keptTo (its end
    // moved), the lines that reach beyond go, and the line before them,
    // which may have broken as it did only because the text ended there.
    const Pos length = m_source.paragraphLength(index);
    const auto reaches = [&](const LineGeometry &line) {
        // A line that ended where the text did may go on now that it goes on.
        const Pos end = line.start + line.length;
        return end > keptTo || (end == keptTo && keptTo < length);
    };
    if (!p.aside.empty() && reaches(p.aside.back())) {
        while (!p.aside.empty() && reaches(p.aside.back()))
            p.aside.pop_back();
        if (!p.aside.empty())
            p.aside.pop_back();
        p.asideComplete = false;
        const Pos count = Pos(p.aside.size());
        while (!p.asideWindows.empty() && p.asideWindows.back().firstLine >= count)
            p.asideWindows.pop_back();
        if (!p.asideWindows.empty()) {
            Window &last = p.asideWindows.back();
            last.lineCount = std::min(last.lineCount, count - last.firstLine);
        }
    }
    p.settled = p.aside.empty() ? std::numeric_limits<qreal>::infinity() : -1;
    p.lines.resize(std::size_t(keep));
    while (!p.windows.empty() && p.windows.back().firstLine >= keep)
        p.windows.pop_back();
    if (!p.windows.empty()) {
        Window &window = p.windows.back();
        window.lineCount = std::min(window.lineCount, keep - window.firstLine);
    }
    p.complete = false;
}

bool NoteLayout::meetAside(Paragraph &p, Window &window, qreal top, int kept)
{
    const QTextLayout &layout = *window.layout;
    // The first line a window does not keep starts where the last kept one ends.
    const int last = std::min(kept, layout.lineCount() - 1);
    for (int i = 0; i <= last; ++i) {
        const Pos start = window.start + layout.lineAt(i).textStart();
        const auto found = std::lower_bound(
            p.aside.begin(), p.aside.end(), start,
            [](const LineGeometry &line, Pos value) { return line.start < value; });
        if (found == p.aside.end() || found->start != start)
            continue;
        const Pos met = Pos(found - p.aside.begin());
        p.lines.reserve(p.lines.size() + std::size_t(i) + p.aside.size() - std::size_t(met));
        p.windows.reserve(p.windows.size() + 1 + p.asideWindows.size());
        appendLines(p, window, top, i);
        const qreal y = top + layout.lineAt(i).y();
        const qreal dy = y - found->y;
        const Pos base = Pos(p.lines.size());
        for (auto line = found; line != p.aside.end(); ++line) {
            p.lines.push_back(*line);
            p.lines.back().y += dy;
        }
        for (Window &aside : p.asideWindows) {
            const Pos past = aside.firstLine + aside.lineCount;
            if (past <= met)
                continue;
            if (aside.firstLine < met) {
                const Pos text = found->start;
                aside.length = aside.start + aside.length - text;
                aside.start = text;
                aside.lineCount = past - met;
                aside.firstLine = met;
                aside.layout.reset();
            }
            aside.firstLine += base - met;
            p.windows.push_back(std::move(aside));
        }
        p.complete = p.asideComplete;
        p.settled = dy == 0 ? y : std::numeric_limits<qreal>::infinity();
        p.aside.clear();
        p.asideWindows.clear();
        return true;
    }
    return false;
}

void NoteLayout::passAside(Paragraph &p)
{
    // Lines aside that start before the lines laid out end are met no more.
    const Pos reached = p.lines.empty() ? 0 : p.lines.back().start + p.lines.back().length;
    const Pos gone = Pos(
        std::lower_bound(p.aside.begin(), p.aside.end(), reached,
                         [](const LineGeometry &line, Pos value) { return line.start < value; })
        - p.aside.begin());
    if (gone == 0)
        return;
    p.aside.erase(p.aside.begin(), p.aside.begin() + gone);
    std::vector<Window> windows;
    for (Window &aside : p.asideWindows) {
        const Pos past = aside.firstLine + aside.lineCount - gone;
        if (past <= 0)
            continue;
        if (aside.firstLine < gone) {
            const Pos text = p.aside.front().start;
            aside.length = aside.start + aside.length - text;
            aside.start = text;
            aside.layout.reset();
            aside.firstLine = gone;
        }
        aside.lineCount = past - (aside.firstLine - gone);
        aside.firstLine -= gone;
        windows.push_back(std::move(aside));
    }
    p.asideWindows = std::move(windows);
    if (p.aside.empty())
        p.settled = std::numeric_limits<qreal>::infinity();
}

qreal NoteLayout::editSettled(Pos index, qreal reach)
{
    Paragraph &p = paragraph(index);
    while (!p.aside.empty()) {
        if (!p.lines.empty() && p.lines.back().y + p.lines.back().height > reach)
            return reach;
        if (!layOutNext(index, p))
            break;
    }
    return p.settled < 0 ? reach : p.settled;
}

qreal NoteLayout::editedFrom(Pos index)
{
    const Paragraph &p = paragraph(index);
    if (p.lineBefore >= 0 && p.lineBefore < Pos(p.lines.size())) {
        const LineGeometry &now = p.lines[std::size_t(p.lineBefore)];
        if (now.start == p.before.start && now.length == p.before.length && now.y == p.before.y
            && now.height == p.before.height)
            return now.y + now.height;
    }
    return p.editedFrom;
}

void NoteLayout::forgetParagraphs(Pos from, Pos to)
{
    if (from < to)
        m_paragraphs.erase(m_paragraphs.lower_bound(from), m_paragraphs.lower_bound(to));
}

void NoteLayout::paragraphsInserted(Pos at, Pos count)
{
    if (count == 0)
        return;
    std::map<Pos, Paragraph> shifted;
    for (auto it = m_paragraphs.lower_bound(at); it != m_paragraphs.end();) {
        auto node = m_paragraphs.extract(it++);
        node.key() += count;
        shifted.insert(std::move(node));
    }
    m_paragraphs.merge(shifted);
}

void NoteLayout::paragraphsRemoved(Pos at, Pos count)
{
    if (count == 0)
        return;
    m_paragraphs.erase(m_paragraphs.lower_bound(at), m_paragraphs.lower_bound(at + count));
    std::map<Pos, Paragraph> shifted;
    for (auto it = m_paragraphs.lower_bound(at + count); it != m_paragraphs.end();) {
        auto node = m_paragraphs.extract(it++);
        node.key() -= count;
        shifted.insert(std::move(node));
    }
    m_paragraphs.merge(shifted);
}

void NoteLayout::evict()
{
    if (m_paragraphs.size() <= KeptParagraphs)
        return;
    std::vector<std::pair<std::uint64_t, Pos>> uses;
    uses.reserve(m_paragraphs.size());
    for (const auto &[index, p] : m_paragraphs)
        uses.emplace_back(p.lastUse, index);
    const std::size_t drop = m_paragraphs.size() - KeptParagraphs * 3 / 4;
    std::nth_element(uses.begin(), uses.begin() + std::ptrdiff_t(drop), uses.end());
    for (std::size_t i = 0; i < drop; ++i)
        m_paragraphs.erase(uses[i].second);
}

void NoteLayout::evictShaped()
{
    Pos shaped = 0;
    std::vector<std::pair<std::uint64_t, Window *>> windows;
    for (auto &[index, p] : m_paragraphs)
        for (auto *list : {&p.windows, &p.asideWindows})
            for (Window &window : *list)
                if (window.layout) {
                    shaped += window.length;
                    windows.emplace_back(window.lastUse, &window);
                }
    if (shaped <= ShapedBudget)
        return;
    std::sort(windows.begin(), windows.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[use, window] : windows) {
        if (shaped <= ShapedBudget)
            break;
        if (window->drawn)
            continue; // on the screen now
        shaped -= window->length;
        window->layout.reset();
    }
}

void NoteLayout::paintStarted()
{
    for (auto &[index, p] : m_paragraphs)
        for (Window &window : p.windows)
            window.drawn = false;
}

} // namespace notebox
