// The note box's lines: each paragraph broken into lines at the box's width,
// laid out only as far as it is shown or a caret has been.
//
// A paragraph shorter than LongParagraph is laid out whole, as one
// QTextLayout, the way Qt's own text boxes do. A longer one is laid out in
// windows of a few thousand characters from its start on: each window is a
// QTextLayout of its own whose lines are kept but for the last two, which
// might have broken otherwise had the text gone on; the next window starts
// where the kept lines end. So a page with a paragraph of megabytes costs what
// its first screen costs, a key in it what the lines from the key's own line
// down to the bottom of the box cost, and nothing is laid out twice.
//
// Every paragraph wraps at word boundaries, and a word longer than the line
// at the edge, as Qt's text boxes wrap. Qt's wrapping of such a word costs
// time that grows with the square of its length; a window bounds that, and
// a window of letters alone (a run without a space, with or without marks),
// which has nowhere to break but between letters, is broken by Qt's quickest
// wrapping, which breaks it at the same places.
#pragma once

#include "textstore.h"

#include <QFont>
#include <QList>
#include <QTextLayout>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QPaintDevice;
class QPainter;

namespace notebox {

// The text as the layout reads it: each paragraph as shown, with the text
// being composed in an input method where it stands. A paragraph of the
// layout may be a part of one of the text (see NoteBox's blocks); then its
// direction is that of the one that starts the text's paragraph.
class LayoutSource
{
public:
    virtual Pos paragraphLength(Pos paragraph) const = 0;
    virtual QString paragraphText(Pos paragraph, Pos from, Pos to) const = 0;
    virtual char16_t paragraphUnit(Pos paragraph, Pos offset) const = 0;
    // Extra formats (the composition's underline), in the paragraph's offsets.
    virtual QList<QTextLayout::FormatRange> paragraphFormats(Pos paragraph) const = 0;
    // The paragraph whose text gives this one its direction.
    virtual Pos directionParagraph(Pos paragraph) const { return paragraph; }

protected:
    ~LayoutSource() = default;
};

struct LineGeometry
{
    Pos start = 0; // in the paragraph
    Pos length = 0;
    qreal y = 0; // top, from the paragraph's top
    qreal height = 0; // to the next line's top
    qreal natural = 0; // of the text itself, not rounded up
};

class NoteLayout
{
public:
    static constexpr Pos LongParagraph = 4096;

    explicit NoteLayout(const LayoutSource &source);
    ~NoteLayout();

    // Everything is laid out anew after any of these.
    void setFont(const QFont &font);
    void setWidth(qreal width); // the box's inner width; the margin is inside it
    void setPaintDevice(const QPaintDevice *device);
    void clear();

    qreal margin() const { return Margin; }

    // An edit in a paragraph at `from`, which took `removed` units and put
    // `inserted` units in their place; the paragraph's text after it is as
    // it was up to `keptTo` (in its new text), -1 if that is not known. The
    // paragraphs after it up to `after` are laid out anew, then
    // `removedParagraphs` from `after` on go, and `insertedParagraphs` come
    // in their place. Cannot fail: whatever cannot be kept for want of
    // memory is laid out anew.
    //
    // In a long paragraph the lines after the edit, as far as its text is as
    // it was, are kept aside: the layout goes on from the line before the
    // edit, and where a new line starts where one of those did, the rest of
    // them are the paragraph's lines again. So a key costs the lines it
    // changes.
    void textChanged(Pos paragraph, Pos from, Pos removed, Pos inserted, Pos keptTo, Pos after,
                     Pos removedParagraphs, Pos insertedParagraphs) noexcept;
    // After textChanged: lays out as far as needed to know, down to `reach`
    // from the paragraph's top, and returns the y from which on the lines
    // stand where and as they stood before the edit: the top of the first
    // line found again, `reach` if none was found above it, infinity if the
    // lines below moved. The y from which they may differ, editedFrom(): the
    // top of the line before the edit's, or of the edited line when the line
    // before kept its text.
    qreal editSettled(Pos paragraph, qreal reach);
    qreal editedFrom(Pos paragraph);
    // The text of a paragraph changed from `from` on (in its new text).
    void paragraphChanged(Pos paragraph, Pos from);
    void paragraphsInserted(Pos at, Pos count);
    void paragraphsRemoved(Pos at, Pos count);
    // The paragraphs from..to are laid out anew when they are next needed.
    void forgetParagraphs(Pos from, Pos to);

    // Lines are numbered within their paragraph. Each call lays out as far as
    // it needs to and no further.
    bool hasLine(Pos paragraph, Pos line);
    const LineGeometry &line(Pos paragraph, Pos line);
    Pos lineOf(Pos paragraph, Pos offset); // the line that shows the offset
    Pos lastLine(Pos paragraph); // lays out the whole paragraph
    // How many lines the paragraph has, if it is laid out whole; -1 if not.
    Pos laidOutLines(Pos paragraph) const;
    qreal height(Pos paragraph); // lays out the whole paragraph

    qreal cursorToX(Pos paragraph, Pos line, Pos offset);
    Pos xToCursor(Pos paragraph, Pos line, qreal x);
    // Where the line's text stands, from the paragraph's top.
    QRectF naturalRect(Pos paragraph, Pos line);

    // Draws the lines of a paragraph from firstLine on, that line's top at
    // top, as far down as clip reaches; selections in the paragraph's offsets;
    // the caret at caretOffset unless it is -1, inverting what it stands on,
    // or in caretInk where that is valid. Returns the y below the last line
    // drawn, or below the paragraph when it was drawn to its end.
    qreal draw(QPainter *painter, Pos paragraph, Pos firstLine, qreal top, const QRectF &clip,
               const QList<QTextLayout::FormatRange> &selections, Pos caretOffset, int caretWidth,
               const QColor &caretInk = QColor());

    bool rightToLeft(Pos paragraph);

    // Around each paint: the shaped text of the windows drawn is kept, of
    // others only as much as a small budget allows.
    void paintStarted();
    void paintFinished() { evictShaped(); }

private:
    static constexpr qreal Margin = 4; // as Qt's documents have it

    struct Window
    {
        Pos start = 0; // in the paragraph
        Pos length = 0; // of the text laid out in it
        Pos firstLine = 0;
        Pos lineCount = 0; // lines kept
        std::unique_ptr<QTextLayout> layout; // shaped text, while it is kept
        bool drawn = false; // in the last paint
        std::uint64_t lastUse = 0;
    };

    struct Paragraph
    {
        std::vector<LineGeometry> lines;
        std::vector<Window> windows;
        bool complete = false;
        // The lines after the last edit, as they were, in the text as it is
        // now, until a new line starts where one of them does; windows' first
        // lines counted in them.
        std::vector<LineGeometry> aside;
        std::vector<Window> asideWindows;
        bool asideComplete = false; // they reach the paragraph's end
        qreal editedFrom = 0;
        // The line before the edited one as it was, which may stay as it was.
        Pos lineBefore = -1;
        LineGeometry before;
        qreal settled = 0; // see editSettled(); -1 while lines are aside
        bool scanned = false; // the direction is known
        bool rightToLeft = false;
        std::uint64_t lastUse = 0;
    };

    Paragraph &paragraph(Pos paragraph);
    void scan(Pos index, Paragraph &paragraph);
    bool layOutNext(Pos index, Paragraph &paragraph);
    std::unique_ptr<QTextLayout> layOut(Pos index, const Paragraph &paragraph, Pos start,
                                        Pos length, bool whole) const;
    Window &windowOf(Paragraph &paragraph, Pos line);
    QTextLayout &shaped(Pos index, Paragraph &paragraph, Window &window);
    void forget(Paragraph &paragraph);
    bool keepsLines(Pos index, Paragraph &paragraph);
    void paragraphEdited(Pos index, Pos from, Pos removed, Pos inserted, Pos keptTo);
    void appendLines(Paragraph &paragraph, Window &window, qreal top, int count);
    // A window just laid out after an edit: whether one of its lines starts
    // where a line kept aside does; then the window's lines before it and
    // the lines aside from it on become the paragraph's.
    bool meetAside(Paragraph &paragraph, Window &window, qreal top, int kept);
    void passAside(Paragraph &paragraph);
    void evict();
    void evictShaped();

    const LayoutSource &m_source;
    QFont m_font;
    qreal m_width = 0;
    const QPaintDevice *m_device = nullptr;
    std::map<Pos, Paragraph> m_paragraphs;
    std::uint64_t m_uses = 0;
};

} // namespace notebox
