// The note box's lines on the screen: the text as the layout reads it
// (with a composition in it), which lines are shown, scrolling, and where
// each position is drawn.

#include "notebox.h"

#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace notebox {

namespace {

// How far after its place a segment's start may be, to stand after a space.
constexpr NoteBox::Pos SegmentSpace = 1024;

} // namespace

NoteBox::Pos NoteBox::segmentCount(Pos paragraph) const
{
    return std::max<Pos>(1, m_store.paragraphLength(paragraph) / SegmentLength);
}

NoteBox::Pos NoteBox::segmentStart(Pos paragraph, Pos segment) const
{
    if (segment == 0)
        return 0;
    // After the first space from its place on, so that no word is cut; where
    // there is none, at its place, not inside a pair of surrogates. Every
    // segment but the first is SegmentLength and more into the paragraph, and
    // has SegmentLength after it.
    const Pos start = m_store.paragraphStart(paragraph);
    const Pos place = segment * SegmentLength;
    for (Pos at = place; at < place + SegmentSpace; ++at)
        if (m_store.at(start + at) == u' ')
            return at + 1;
    return QChar::isLowSurrogate(m_store.at(start + place)) ? place + 1 : place;
}

NoteBox::Pos NoteBox::blockOf(Pos position) const
{
    const Pos paragraph = m_store.paragraphOf(position);
    const Pos segments = segmentCount(paragraph);
    Pos segment = 0;
    if (segments > 1) {
        const Pos offset = position - m_store.paragraphStart(paragraph);
        segment = std::min(segments - 1, offset / SegmentLength);
        if (segment > 0 && offset < segmentStart(paragraph, segment))
            --segment;
    }
    return paragraph * BlocksPerParagraph + segment;
}

NoteBox::Pos NoteBox::blockStart(Pos block) const
{
    const Pos paragraph = block / BlocksPerParagraph;
    return m_store.paragraphStart(paragraph) + segmentStart(paragraph, block % BlocksPerParagraph);
}

NoteBox::Pos NoteBox::blockEnd(Pos block) const
{
    const Pos paragraph = block / BlocksPerParagraph;
    const Pos next = block % BlocksPerParagraph + 1;
    return next < segmentCount(paragraph)
        ? m_store.paragraphStart(paragraph) + segmentStart(paragraph, next)
        : m_store.paragraphEnd(paragraph);
}

bool NoteBox::isLastBlock(Pos block) const
{
    const Pos paragraph = block / BlocksPerParagraph;
    return block % BlocksPerParagraph + 1 >= segmentCount(paragraph)
        && m_store.isLastParagraph(paragraph);
}

NoteBox::Pos NoteBox::nextBlock(Pos block) const
{
    const Pos paragraph = block / BlocksPerParagraph;
    return block % BlocksPerParagraph + 1 < segmentCount(paragraph)
        ? block + 1
        : (paragraph + 1) * BlocksPerParagraph;
}

NoteBox::Pos NoteBox::previousBlock(Pos block) const
{
    if (block % BlocksPerParagraph > 0)
        return block - 1;
    const Pos paragraph = block / BlocksPerParagraph - 1;
    return paragraph * BlocksPerParagraph + segmentCount(paragraph) - 1;
}

NoteBox::Pos NoteBox::directionParagraph(Pos block) const
{
    return block - block % BlocksPerParagraph;
}

NoteBox::Pos NoteBox::paragraphLength(Pos block) const
{
    const Pos length = blockLength(block);
    return isComposing() && block == blockOf(m_cursor) ? length + m_preedit.size() : length;
}

QString NoteBox::paragraphText(Pos block, Pos from, Pos to) const
{
    const Pos start = blockStart(block);
    QString text(to - from, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    if (!isComposing() || block != blockOf(m_cursor)) {
        m_store.read(start + from, start + to, out);
        return text;
    }
    // Before the caret, the composition, after the caret.
    const Pos caret = m_cursor - start;
    const Pos composed = m_preedit.size();
    for (Pos shown = from; shown < to;) {
        if (shown < caret) {
            const Pos end = std::min(to, caret);
            m_store.read(start + shown, start + end, out + (shown - from));
            shown = end;
        } else if (shown < caret + composed) {
            const Pos end = std::min(to, caret + composed);
            std::copy(m_preedit.utf16() + (shown - caret), m_preedit.utf16() + (end - caret),
                      out + (shown - from));
            shown = end;
        } else {
            m_store.read(start + shown - composed, start + to - composed, out + (shown - from));
            shown = to;
        }
    }
    return text;
}

char16_t NoteBox::paragraphUnit(Pos block, Pos offset) const
{
    const Pos start = blockStart(block);
    if (!isComposing() || block != blockOf(m_cursor))
        return m_store.at(start + offset);
    const Pos caret = m_cursor - start;
    if (offset < caret)
        return m_store.at(start + offset);
    if (offset < caret + m_preedit.size())
        return m_preedit.at(offset - caret).unicode();
    return m_store.at(start + offset - m_preedit.size());
}

QList<QTextLayout::FormatRange> NoteBox::paragraphFormats(Pos block) const
{
    if (!isComposing() || block != blockOf(m_cursor))
        return {};
    const Pos caret = m_cursor - blockStart(block);
    QList<QTextLayout::FormatRange> formats = m_preeditFormats;
    for (QTextLayout::FormatRange &range : formats)
        range.start += int(caret);
    return formats;
}

NoteBox::Pos NoteBox::shownOffset(Pos block, Pos offset) const
{
    if (!isComposing() || block != blockOf(m_cursor))
        return offset;
    const Pos caret = m_cursor - blockStart(block);
    return offset > caret ? offset + m_preedit.size() : offset;
}

NoteBox::Pos NoteBox::textOffset(Pos block, Pos shown) const
{
    if (!isComposing() || block != blockOf(m_cursor))
        return shown;
    const Pos caret = m_cursor - blockStart(block);
    if (shown <= caret)
        return shown;
    return std::max(caret, shown - Pos(m_preedit.size()));
}

NoteBox::Pos NoteBox::shownCaret() const
{
    const Pos offset = m_cursor - blockStart(blockOf(m_cursor));
    return isComposing() ? offset + m_preeditCursor : offset;
}

NoteBox::Line NoteBox::lineOf(Pos position) const
{
    const Pos block = blockOf(position);
    const Pos offset = position - blockStart(block);
    return {block, m_layout.lineOf(block, shownOffset(block, offset))};
}

NoteBox::Line NoteBox::caretLine() const
{
    const Pos block = blockOf(m_cursor);
    return {block, m_layout.lineOf(block, shownCaret())};
}

void NoteBox::syncWidth() const
{
    m_layout.setWidth(contentsRect().width());
}

qreal NoteBox::topMargin() const
{
    return m_topY;
}

// The lowest line that may be the top one: as in Qt's boxes, where the text
// and the margin below it just fill the box, less a pixel.
NoteBox::Line NoteBox::clampedTop(const Line &top) const
{
    const qreal visible = viewport()->height() - m_layout.margin() - 1;
    Line at = top;
    qreal height = m_layout.margin() + lineHeight(at);
    for (;;) {
        if (height > visible)
            return top; // more than a screen below it: it may be the top
        Line next = at;
        if (!nextLine(next))
            break;
        height += lineHeight(next);
        at = next;
    }
    // The end is near: from the last line up, as many lines as fit.
    height = m_layout.margin() + lineHeight(at);
    for (;;) {
        Line before = at;
        if (!previousLine(before) || height + lineHeight(before) > visible)
            return std::min(at, top);
        height += lineHeight(before);
        at = before;
    }
}

void NoteBox::scrollTo(const Line &wanted)
{
    const Line top = clampedTop(wanted);
    if (top == m_top)
        return;
    // As Qt's boxes scroll: by whole pixels from where the line above the new
    // top one ends (its text's own height, not rounded), with the fraction
    // of a pixel kept; and the document's margin above the first line.
    qreal gap = 0;
    if (top == Line {})
        gap = m_layout.margin();
    else if (top.line > 0 || top.paragraph % BlocksPerParagraph > 0) {
        // The line above, in this block or, for a segment, the one before.
        Line line = top;
        previousLine(line);
        const notebox::LineGeometry &above = m_layout.line(line.paragraph, line.line);
        gap = above.height - above.natural;
    }
    std::optional<qreal> now;
    if (top.paragraph == m_top.paragraph && m_layout.hasLine(top.paragraph, m_top.line))
        now = m_topY + m_layout.line(top.paragraph, top.line).y
            - m_layout.line(top.paragraph, m_top.line).y;
    else
        now = lineTop(top);
    const qreal distance = now ? gap - *now : 0;
    m_topY = gap - (distance - std::trunc(distance));
    m_top = top;
    viewport()->update();
}

bool NoteBox::nextLine(Line &line) const
{
    if (m_layout.hasLine(line.paragraph, line.line + 1)) {
        ++line.line;
        return true;
    }
    if (isLastBlock(line.paragraph))
        return false;
    line = {nextBlock(line.paragraph), 0};
    return true;
}

bool NoteBox::previousLine(Line &line) const
{
    if (line.line > 0) {
        --line.line;
        return true;
    }
    if (line.paragraph == 0)
        return false;
    line = {previousBlock(line.paragraph), 0};
    line.line = m_layout.lastLine(line.paragraph);
    return true;
}

qreal NoteBox::lineHeight(const Line &line) const
{
    return m_layout.line(line.paragraph, line.line).height;
}

NoteBox::Line NoteBox::topLine() const
{
    Line top = m_top;
    // The block shown at the top may have gone with an edit.
    const Pos paragraph = top.paragraph / BlocksPerParagraph;
    if (paragraph > 0 && m_store.isLastParagraph(paragraph - 1)) {
        const Pos last = m_store.paragraphCount() - 1;
        top.paragraph = last * BlocksPerParagraph + segmentCount(last) - 1;
    } else if (top.paragraph % BlocksPerParagraph >= segmentCount(paragraph)) {
        top.paragraph = paragraph * BlocksPerParagraph + segmentCount(paragraph) - 1;
    }
    if (!m_layout.hasLine(top.paragraph, top.line))
        top.line = m_layout.lastLine(top.paragraph);
    return top;
}

std::optional<qreal> NoteBox::lineTop(const Line &line) const
{
    syncWidth();
    // Lines up to two screens away, as far as Qt's boxes reckon exactly.
    const qreal reach = 2 * viewport()->height();
    Line at = topLine();
    qreal y = topMargin();
    if (line >= at) {
        while (at < line) {
            y += lineHeight(at);
            if (y > reach || !nextLine(at))
                return std::nullopt;
        }
        return y;
    }
    while (line < at) {
        if (!previousLine(at))
            return std::nullopt;
        y -= lineHeight(at);
        if (y < -reach)
            return std::nullopt;
    }
    return y;
}

NoteBox::Line NoteBox::lineAtY(qreal y, qreal *lineTopY) const
{
    syncWidth();
    Line at = topLine();
    qreal top = topMargin();
    while (y < top) {
        Line before = at;
        if (!previousLine(before))
            break;
        at = before;
        top -= lineHeight(at);
    }
    for (;;) {
        const qreal height = lineHeight(at);
        if (y < top + height)
            break;
        Line after = at;
        if (!nextLine(after))
            break;
        at = after;
        top += height;
    }
    if (lineTopY)
        *lineTopY = top;
    return at;
}

void NoteBox::ensureCursorVisible()
{
    syncWidth();
    const qreal visible = viewport()->height();
    const Line caret = caretLine();
    const Line top = topLine();
    if (caret < top) {
        scrollTo(caret);
        return;
    }
    // Visible when the caret's line ends above the bottom edge.
    Line at = top;
    qreal y = topMargin();
    while (at < caret) {
        y += lineHeight(at);
        if (y >= visible)
            break;
        nextLine(at);
    }
    if (at == caret && y + lineHeight(caret) < visible)
        return;
    // Scroll so that the caret's line is the last one shown, with room left
    // below it for the document's margin, as Qt's boxes leave it.
    const qreal room = visible - m_layout.margin();
    Line first = caret;
    qreal height = lineHeight(caret);
    for (;;) {
        Line before = first;
        if (!previousLine(before) || height + lineHeight(before) > room)
            break;
        height += lineHeight(before);
        first = before;
    }
    scrollTo(first);
}

void NoteBox::scrollLines(int lines)
{
    syncWidth();
    Line top = topLine();
    for (; lines > 0; --lines) {
        if (!nextLine(top))
            break;
        scrollTo(top);
        top = m_top;
    }
    for (; lines < 0; ++lines) {
        if (!previousLine(top))
            break;
        scrollTo(top);
    }
    viewport()->update();
    updateMicroFocus();
}

void NoteBox::pageUpDown(bool down, bool keepAnchor)
{
    // As Qt's boxes page: the view moves by a page, and the caret follows
    // to where it stood on the screen, its column kept.
    finishComposing();
    syncWidth();
    ensureCursorVisible();
    const qreal visible = viewport()->height();
    if (!m_pageYValid)
        m_pageY = lineTop(caretLine()).value_or(0);
    qreal lastY = m_pageY;
    if (down) {
        // The first line that does not fit whole becomes the top one; at the
        // end the view stays and the caret goes to the last line.
        Line at = topLine();
        qreal y = m_topY;
        for (;;) {
            const notebox::LineGeometry &geometry = m_layout.line(at.paragraph, at.line);
            if (y + geometry.natural > visible) {
                scrollTo(at);
                break;
            }
            Line next = at;
            if (!nextLine(next)) {
                lastY = visible;
                break;
            }
            y += geometry.height;
            at = next;
        }
    } else if (topLine() == Line {}) {
        lastY = 0; // at the top already: the caret goes to the first line
    } else {
        Line at = topLine();
        qreal y = m_topY;
        for (;;) {
            Line before = at;
            if (!previousLine(before) || y - lineHeight(before) < -visible)
                break;
            y -= lineHeight(before);
            at = before;
        }
        scrollTo(at);
    }
    if (m_x < 0)
        rememberX();
    Pos position = m_cursor;
    for (Line line = caretLine();;) {
        if (!(down ? nextLine(line) : previousLine(line)))
            break;
        const Pos shown = m_layout.xToCursor(line.paragraph, line.line, m_x);
        position = blockStart(line.paragraph) + textOffset(line.paragraph, shown);
        const std::optional<qreal> y = lineTop(line);
        if (!y || (down ? *y >= lastY : *y <= lastY))
            break;
    }
    moveCursor(position, keepAnchor);
    m_pageYValid = true;
    viewport()->update();
    ensureCursorVisible();
}

QRectF NoteBox::caretRectF() const
{
    const Line line = caretLine();
    const std::optional<qreal> top = lineTop(line);
    if (!top)
        return {};
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    const qreal x = m_layout.cursorToX(line.paragraph, line.line, shownCaret());
    return QRectF(x, *top, width, lineHeight(line));
}

QRect NoteBox::cursorRect() const
{
    return caretRectF().toRect();
}

QRect NoteBox::characterRect(Pos position) const
{
    position = std::clamp<Pos>(position, 0, m_store.size());
    const Line line = lineOf(position);
    const std::optional<qreal> lineTop = this->lineTop(line);
    if (!lineTop)
        return {};
    const Pos start = blockStart(line.paragraph);
    const Pos shown = shownOffset(line.paragraph, position - start);
    const qreal x = m_layout.cursorToX(line.paragraph, line.line, shown);
    qreal right = x;
    if (position < blockEnd(line.paragraph)) {
        const Pos next = shownOffset(line.paragraph, nextCharacter(position) - start);
        right = m_layout.cursorToX(line.paragraph, line.line, next);
    }
    // Each edge rounded on its own: neighbours meet without a gap or an overlap.
    const int left = qRound(std::min(x, right));
    const int top = qRound(*lineTop);
    return QRect(left, top, qRound(std::max(x, right)) - left,
                 qRound(*lineTop + lineHeight(line)) - top);
}

NoteBox::Pos NoteBox::positionAt(const QPoint &point) const
{
    const Line line = lineAtY(point.y());
    const Pos shown = m_layout.xToCursor(line.paragraph, line.line, point.x());
    return blockStart(line.paragraph) + textOffset(line.paragraph, shown);
}

std::pair<NoteBox::Pos, NoteBox::Pos> NoteBox::lineAround(Pos position) const
{
    syncWidth();
    const Line line = lineOf(std::clamp<Pos>(position, 0, m_store.size()));
    const notebox::LineGeometry &geometry = m_layout.line(line.paragraph, line.line);
    const Pos start = blockStart(line.paragraph);
    return {start + textOffset(line.paragraph, geometry.start),
            start + textOffset(line.paragraph, geometry.start + geometry.length)};
}

NoteBox::Pos NoteBox::lineCount(Pos paragraph) const
{
    syncWidth();
    Pos lines = 0;
    for (Pos segment = 0; segment < segmentCount(paragraph); ++segment)
        lines += m_layout.lastLine(paragraph * BlocksPerParagraph + segment) + 1;
    return lines;
}

} // namespace notebox
