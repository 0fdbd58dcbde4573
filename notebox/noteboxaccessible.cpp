#include "noteboxaccessible.h"

#include "notebox.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <optional>
#include <vector>

namespace notebox {

namespace {

using Pos = NoteBox::Pos;

// How far around an offset a long paragraph is read to find words and sentences.
constexpr Pos Reach = 2048;

class NoteBoxAccessible final : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface
{
public:
    explicit NoteBoxAccessible(NoteBox *box)
        : QAccessibleWidget(box, QAccessible::EditableText)
    { }

    // The cast holds because NoteBoxInterface compares the class name before it builds an adapter.
    NoteBox *box() const { return static_cast<NoteBox *>(widget()); }

    // The result is a void pointer that the caller casts back to the interface it asked for. Each
    // base stands at its own address within the object, so the static_cast must come first; a bare
    // "this" would give the wrong address.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        // Starts from the widget's own state, so that focus, disabled and the like are still
        // reported.
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return box()->toPlainText();
        return QAccessibleWidget::text(kind);
    }

    // A text is a leaf: its viewport and hidden scroll bars are no part of it.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    // --- QAccessibleTextInterface
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (index == 0 && box()->hasSelection()) {
            *start = int(std::min(box()->cursorPosition(), box()->anchorPosition()));
            *end = int(std::max(box()->cursorPosition(), box()->anchorPosition()));
        }
    }
    int selectionCount() const override { return box()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            box()->setCursorPosition(box()->cursorPosition());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index != 0)
            return;
        box()->setCursorPosition(start);
        box()->setCursorPosition(end, true);
    }
    int cursorPosition() const override { return int(box()->cursorPosition()); }
    void setCursorPosition(int position) override { box()->setCursorPosition(position); }
    QString text(int start, int end) const override
    {
        if (end < 0)
            end = characterCount();
        return box()->textRange(start, end);
    }
    int characterCount() const override { return int(box()->textLength()); }
    // A line break and the end of the text have a place of no width, where
    // the caret stands before them.
    QRect characterRect(int offset) const override
    {
        if (offset < 0 || offset > characterCount())
            return QRect();
        // Inside a character of several code units: the character's place.
        const Pos at = offset < characterCount() ? characterAround(offset).first : offset;
        const QRect rect = box()->characterRect(at);
        return rect.isNull() ? QRect()
                             : rect.translated(box()->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    // The character under the point; past a line's last one, the line's end.
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint inside = box()->viewport()->mapFromGlobal(point);
        if (!box()->viewport()->rect().contains(inside))
            return -1;
        const Pos caret = box()->positionAt(inside);
        // The caret's place nearest the point lies after the character under
        // its right half.
        const Pos lineStart = box()->lineAround(caret).first;
        if (caret > lineStart) {
            const Pos before = characterAround(caret - 1).first;
            const QRect rect = box()->characterRect(before);
            if (inside.x() >= rect.left() && inside.x() <= rect.right())
                return int(before);
        }
        return int(caret);
    }
    void scrollToSubstring(int start, int) override { box()->setCursorPosition(start); }
    // The look of the text, the same for all of it but for the writing
    // direction of a paragraph, named as Qt's text boxes name it; the run is
    // the paragraph with its line break.
    QString attributes(int offset, int *start, int *end) const override
    {
        const Pos length = box()->textLength();
        if (offset < 0 || offset > length) {
            *start = *end = -1;
            return QString();
        }
        const Pos paragraph = box()->paragraphOfPosition(offset);
        *start = int(box()->paragraphStartPosition(paragraph));
        *end = int(paragraph + 1 < box()->paragraphCount()
                       ? box()->paragraphStartPosition(paragraph + 1)
                       : length);
        const QFont font = box()->font();
        QString family = font.family();
        for (const QChar special : {u'\\', u':', u',', u'=', u';', u'"'})
            family.replace(special, QStringLiteral("\\") + special);
        const auto rgb = [](const QColor &colour) {
            return QStringLiteral("rgb(%1,%2,%3)")
                .arg(colour.red())
                .arg(colour.green())
                .arg(colour.blue());
        };
        QString attributes = QStringLiteral("font-family:\"%1\";font-size:%2pt;font-weight:%3;"
                                            "font-style:%4;text-position:baseline;text-align:left;")
                                 .arg(family)
                                 .arg(qRound(font.pointSizeF()))
                                 .arg(QLatin1StringView(font.bold() ? "bold" : "normal"))
                                 .arg(QLatin1StringView(font.italic() ? "italic" : "normal"));
        attributes += QStringLiteral("color:%1;background-color:%2;")
                          .arg(rgb(box()->palette().color(QPalette::Text)),
                               rgb(box()->viewport()->palette().color(QPalette::Base)));
        if (isRightToLeft(paragraph))
            attributes += QStringLiteral("writing-mode:rl;");
        return attributes;
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                             int *end) const override
    {
        return around(offset, type, -1, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                            int *end) const override
    {
        return around(offset, type, 1, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                         int *end) const override
    {
        return around(offset, type, 0, start, end);
    }

    // --- QAccessibleEditableTextInterface
    void deleteText(int start, int end) override { box()->replaceText(start, end, QString()); }
    void insertText(int offset, const QString &text) override
    {
        // An empty range is replaced, so nothing is removed.
        box()->replaceText(offset, offset, text);
    }
    void replaceText(int start, int end, const QString &text) override
    {
        box()->replaceText(start, end, text);
    }

private:
    using Range = std::pair<Pos, Pos>;

    // The character (all its code units, with any marks on it) around a position.
    Range characterAround(Pos position) const
    {
        const Pos from = std::max<Pos>(0, position - 32);
        const Pos to = std::min(box()->textLength(), position + 32);
        const QString text = box()->textRange(from, to);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(int(position - from));
        if (!finder.isAtBoundary())
            finder.toPreviousBoundary();
        const Pos start = from + std::max<qsizetype>(finder.position(), 0);
        const qsizetype next = finder.toNextBoundary();
        return {start, next < 0 ? to : from + next};
    }

    bool isRightToLeft(Pos paragraph) const
    {
        const Pos start = box()->paragraphStartPosition(paragraph);
        return box()
            ->textRange(start, std::min(start + Reach, box()->textLength()))
            .isRightToLeft();
    }

    // The starts of words or sentences within reach of a position.
    struct Starts
    {
        Pos from = 0; // the reach
        Pos to = 0;
        std::vector<Pos> starts; // ascending
    };
    Starts startsAround(Pos position, QAccessible::TextBoundaryType type) const
    {
        Starts found;
        found.from = std::max<Pos>(0, position - Reach);
        found.to = std::min(box()->textLength(), position + Reach);
        const QString text = box()->textRange(found.from, found.to);
        QTextBoundaryFinder finder(type == QAccessible::WordBoundary
                                       ? QTextBoundaryFinder::Word
                                       : QTextBoundaryFinder::Sentence,
                                   text);
        for (qsizetype at = 0; at >= 0 && at < text.size(); at = finder.toNextBoundary()) {
            // A sentence starts at each boundary; a word where its letters do.
            if (type == QAccessible::SentenceBoundary
                || (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
                found.starts.push_back(found.from + at);
        }
        return found;
    }

    // The item of the kind at a position: a character; a word or a sentence
    // from the start at or before the position to the next start (a word
    // with the spaces and marks after it); a line with the break it ends at.
    // At the end of the text there is no character, and the last of the others.
    std::optional<Range> itemAt(Pos position, QAccessible::TextBoundaryType type) const
    {
        const Pos length = box()->textLength();
        switch (type) {
        case QAccessible::CharBoundary:
            if (position >= length)
                return std::nullopt;
            return characterAround(position);
        case QAccessible::WordBoundary:
        case QAccessible::SentenceBoundary: {
            const Starts found = startsAround(position, type);
            const auto next = std::upper_bound(found.starts.begin(), found.starts.end(), position);
            const Pos start = next == found.starts.begin() ? found.from : *(next - 1);
            const Pos end = next == found.starts.end() ? found.to : *next;
            if (start == end)
                return std::nullopt;
            return Range(start, end);
        }
        case QAccessible::LineBoundary: {
            Range line = box()->lineAround(position);
            // A line shown whole ends with the break it ends at.
            if (line.second < length
                && box()->textRange(line.second, line.second + 1) == QLatin1String("\n"))
                ++line.second;
            return line;
        }
        case QAccessible::ParagraphBoundary: {
            const Pos paragraph = box()->paragraphOfPosition(position);
            return Range(box()->paragraphStartPosition(paragraph),
                         paragraph + 1 < box()->paragraphCount()
                             ? box()->paragraphStartPosition(paragraph + 1)
                             : length);
        }
        case QAccessible::NoBoundary:
            return Range(0, length);
        }
        return std::nullopt;
    }

    // The item at the offset (which 0), or the one before (-1) or after (1) it.
    QString around(int offset, QAccessible::TextBoundaryType type, int which, int *start,
                   int *end) const
    {
        *start = *end = -1;
        const Pos length = box()->textLength();
        if (offset == -1)
            offset = int(length);
        if (offset < 0 || offset > length)
            return QString();
        std::optional<Range> item = itemAt(offset, type);
        if (type == QAccessible::NoBoundary && which != 0)
            item.reset();
        else if (which < 0) // before the character at the end: the last one
            item = !item          ? (length > 0 ? itemAt(length - 1, type) : std::nullopt)
                : item->first > 0 ? itemAt(item->first - 1, type)
                                  : std::nullopt;
        else if (which > 0)
            item = item && item->second < length ? itemAt(item->second, type) : std::nullopt;
        if (!item) {
            if (which == 0 && type == QAccessible::CharBoundary)
                *start = *end = offset; // no character at the end of the text
            return QString();
        }
        *start = int(item->first);
        *end = int(item->second);
        return box()->textRange(item->first, item->second);
    }
};

QAccessibleInterface *NoteBoxInterface(const QString &className, QObject *object)
{
    // The name compared is the one moc records, namespace included. Null for other classes leaves
    // them to Qt's other factories; an adapter returned belongs to Qt.
    if (className == QLatin1StringView(NoteBox::staticMetaObject.className())
        && object->isWidgetType())
        return new NoteBoxAccessible(static_cast<NoteBox *>(object));
    return nullptr;
}

} // namespace

void InstallNoteBoxAccessibility()
{
    // A static local is initialised once, so further calls add no second factory. The comma gives
    // the void call a value to store.
    static const bool installed = (QAccessible::installFactory(NoteBoxInterface), true);
    Q_UNUSED(installed);
}

} // namespace notebox
