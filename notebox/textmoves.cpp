/*
 * Finds the offsets a caret moves to, or a word spans, by reading a TextStore and returning a new
 * position; nothing is kept between calls. Each function first finds the paragraph around the
 * position and scans only within it, so a step crosses a line end only when it starts right at the
 * paragraph's edge. Character moves copy a short piece and ask Qt for grapheme boundaries, while
 * word moves test single UTF-16 units. StartOfWord leans on PreviousWord, and with EndOfWord gives
 * the two ends of one word.
 */
#include "textmoves.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace notebox {

// Underscore is not in the list, so "a_b" is one word while "a-b" is three runs.
bool WordSeparator(char16_t c)
{
    switch (c) {
    case u'.':
    case u',':
    case u'?':
    case u'!':
    case u'@':
    case u'#':
    case u'$':
    case u':':
    case u';':
    case u'-':
    case u'<':
    case u'>':
    case u'[':
    case u']':
    case u'(':
    case u')':
    case u'{':
    case u'}':
    case u'=':
    case u'/':
    case u'+':
    case u'%':
    case u'&':
    case u'^':
    case u'*':
    case u'\'':
    case u'"':
    case u'`':
    case u'~':
    case u'|':
    case u'\\':
        return true;
    default:
        return false;
    }
}

namespace {

// Wider than WordSpace: an em space (U+2003) counts here, but does not stop EndOfWord.
bool WhiteSpace(char16_t c)
{
    return QChar(c).isSpace();
}

// The spaces that end a word under a double click.
bool WordSpace(char16_t c)
{
    return c == u'\t' || c == u' ' || c == 0x00A0 || c == 0x2028;
}

// The text from..to, for Qt's grapheme rules.
QString Range(const TextStore &text, Pos from, Pos to)
{
    // Left unfilled because the read overwrites the whole of it; from must not be past to.
    QString piece(to - from, Qt::Uninitialized);
    text.read(from, to, reinterpret_cast<char16_t *>(piece.data()));
    return piece;
}

} // namespace

Pos PreviousCharacter(const TextStore &text, Pos position)
{
    if (position <= 0)
        return 0;
    const Pos paragraph = text.paragraphOf(position);
    const Pos start = text.paragraphStart(paragraph);
    if (position == start)
        return position - 1; // before the line end of the paragraph above
    for (Pos reach = 64;; reach *= 4) {
        const Pos from = std::max(start, position - reach);
        const QString piece = Range(text, from, position);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
        finder.setPosition(piece.size());
        const qsizetype boundary = finder.toPreviousBoundary();
        // A boundary at 0 may be only where the piece was cut, so a longer piece is read, 64 then
        // 256 units, until one falls inside it or the piece begins at the paragraph's start.
        if (boundary > 0 || from == start)
            return from + std::max<qsizetype>(boundary, 0);
    }
}

Pos NextCharacter(const TextStore &text, Pos position)
{
    if (position >= text.size())
        return text.size();
    const Pos paragraph = text.paragraphOf(position);
    const Pos end = text.paragraphEnd(paragraph);
    if (position == end)
        return position + 1; // past the line end, to the next paragraph
    for (Pos reach = 64;; reach *= 4) {
        const Pos to = std::min(end, position + reach);
        const QString piece = Range(text, position, to);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
        const qsizetype boundary = finder.toNextBoundary();
        // A boundary at the piece's end proves nothing unless the paragraph ends there too, since
        // the next unit could be a mark that belongs to the cluster.
        if ((boundary > 0 && boundary < piece.size()) || to == end)
            return position + (boundary > 0 ? boundary : piece.size());
    }
}

Pos NextWord(const TextStore &text, Pos position)
{
    if (position >= text.size())
        return text.size();
    const Pos end = text.paragraphEnd(text.paragraphOf(position));
    if (position == end)
        return position + 1;
    Pos i = position;
    if (WordSeparator(text.at(i))) {
        while (++i < end && WordSeparator(text.at(i))) { }
    } else {
        while (i < end && !WhiteSpace(text.at(i)) && !WordSeparator(text.at(i)))
            ++i;
    }
    // In "ab, cd" a move from 0 stops at 2, before the comma; the next passes comma and space to
    // 4.
    while (i < end && WhiteSpace(text.at(i)))
        ++i;
    return i;
}

Pos PreviousWord(const TextStore &text, Pos position)
{
    if (position <= 0)
        return 0;
    const Pos start = text.paragraphStart(text.paragraphOf(position));
    if (position == start)
        return position - 1;
    Pos i = position;
    // White space goes first here, the reverse of NextWord: in "ab, cd" 4 leads to 2, then to 0.
    while (i > start && WhiteSpace(text.at(i - 1)))
        --i;
    if (i > start && WordSeparator(text.at(i - 1))) {
        while (--i > start && WordSeparator(text.at(i - 1))) { }
    } else {
        while (i > start && !WhiteSpace(text.at(i - 1)) && !WordSeparator(text.at(i - 1)))
            --i;
    }
    return i;
}

Pos StartOfWord(const TextStore &text, Pos position)
{
    const Pos paragraph = text.paragraphOf(position);
    const Pos start = text.paragraphStart(paragraph);
    const Pos end = text.paragraphEnd(paragraph);
    if (position == start)
        return position;
    // After a space or punctuation at the paragraph's end the word is empty, as EndOfWord returns
    // the same position there.
    if (position == end
        && (WordSpace(text.at(position - 1)) || WordSeparator(text.at(position - 1))))
        return position;
    // One further on, so that a word's first letter finds its own word: in "ab cd", 3 gives 3,
    // where PreviousWord from 3 would give 0. On the space at 2 it gives 0, and EndOfWord gives 2,
    // so "ab" is taken.
    return PreviousWord(text, position < end ? position + 1 : position);
}

Pos EndOfWord(const TextStore &text, Pos position)
{
    const Pos end = text.paragraphEnd(text.paragraphOf(position));
    if (position >= end)
        return position;
    Pos i = position;
    if (WordSeparator(text.at(i))) {
        while (++i < end && WordSeparator(text.at(i))) { }
    } else {
        while (i < end && !WordSpace(text.at(i)) && !WordSeparator(text.at(i)))
            ++i;
    }
    return i;
}

} // namespace notebox
