#include "noteboxaccessible.h"

#include "notebox.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>
#include <algorithm>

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

    NoteBox *box() const { return static_cast<NoteBox *>(widget()); }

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
    QRect characterRect(int offset) const override
    {
        const QRect rect = box()->characterRect(offset);
        return rect.isValid() ? rect.translated(box()->viewport()->mapToGlobal(QPoint(0, 0)))
                              : QRect();
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint inside = box()->viewport()->mapFromGlobal(point);
        if (!box()->viewport()->rect().contains(inside))
            return -1;
        return int(box()->positionAt(inside));
    }
    void scrollToSubstring(int start, int) override { box()->setCursorPosition(start); }
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return QString();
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
        box()->replaceText(offset, offset, text);
    }
    void replaceText(int start, int end, const QString &text) override
    {
        box()->replaceText(start, end, text);
    }

private:
    // The item (character, word, sentence, line, paragraph) at the offset,
    // or the one before or after it, as Qt's text objects find them: words
    // and sentences within the paragraph, lines as shown.
    QString around(int offset, QAccessible::TextBoundaryType type, int which, int *start,
                   int *end) const
    {
        *start = *end = -1;
        const Pos length = box()->textLength();
        if (offset == -1)
            offset = int(length);
        if (length == 0 || offset < 0 || offset > length)
            return QString();
        if (type == QAccessible::NoBoundary) {
            if (which != 0)
                return QString();
            *start = 0;
            *end = int(length);
            return box()->toPlainText();
        }
        std::pair<Pos, Pos> item;
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            auto itemAt = [this, type](Pos position) {
                if (type == QAccessible::LineBoundary)
                    return box()->lineAround(position);
                const Pos paragraph = box()->paragraphOfPosition(position);
                const Pos from = box()->paragraphStartPosition(paragraph);
                const Pos to = paragraph + 1 < box()->paragraphCount()
                    ? box()->paragraphStartPosition(paragraph + 1)
                    : box()->textLength();
                return std::pair<Pos, Pos>(from, to);
            };
            item = itemAt(std::min<Pos>(offset, length));
            if (which < 0) {
                if (item.first == 0)
                    return QString();
                item = itemAt(item.first - 1);
            } else if (which > 0) {
                if (item.second >= length)
                    return QString();
                item = itemAt(item.second);
            }
            // A line shown whole ends with the break it ends at.
            if (type == QAccessible::LineBoundary && item.second < length
                && box()->textRange(item.second, item.second + 1) == QLatin1String("\n"))
                ++item.second;
        } else {
            if (which == 0 && offset == length && type == QAccessible::CharBoundary)
                return QString();
            const QTextBoundaryFinder::BoundaryType finderType = type == QAccessible::CharBoundary
                ? QTextBoundaryFinder::Grapheme
                : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                    : QTextBoundaryFinder::Sentence;
            const Pos paragraph = box()->paragraphOfPosition(offset);
            Pos from = box()->paragraphStartPosition(paragraph);
            Pos to = paragraph + 1 < box()->paragraphCount()
                ? box()->paragraphStartPosition(paragraph + 1)
                : length;
            from = std::max(from, Pos(offset) - Reach);
            to = std::min(to, Pos(offset) + Reach);
            const QString text = box()->textRange(from, to);
            QTextBoundaryFinder finder(finderType, text);
            const auto isItemEdge = [&finder] {
                return finder.boundaryReasons()
                    & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
            };
            finder.setPosition(int(offset - from));
            if (which > 0) {
                while (finder.toNextBoundary() >= 0 && finder.position() < text.size()
                       && !isItemEdge()) { }
                if (finder.position() < 0 || finder.position() >= text.size())
                    return QString();
            }
            do {
                if (isItemEdge())
                    break;
            } while (finder.toPreviousBoundary() > 0);
            if (which < 0) {
                const qsizetype itemEnd = std::max<qsizetype>(finder.position(), 0);
                while (finder.toPreviousBoundary() > 0 && !isItemEdge()) { }
                item = {from + std::max<qsizetype>(finder.position(), 0), from + itemEnd};
                if (item.first >= item.second)
                    return QString();
            } else {
                const qsizetype itemStart = std::max<qsizetype>(finder.position(), 0);
                while (finder.toNextBoundary() >= 0 && finder.position() < text.size()
                       && !isItemEdge()) { }
                const qsizetype itemEnd = finder.position() < 0 ? text.size() : finder.position();
                item = {from + itemStart, from + itemEnd};
            }
        }
        *start = int(item.first);
        *end = int(item.second);
        return box()->textRange(item.first, item.second);
    }
};

QAccessibleInterface *NoteBoxInterface(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(NoteBox::staticMetaObject.className())
        && object->isWidgetType())
        return new NoteBoxAccessible(static_cast<NoteBox *>(object));
    return nullptr;
}

} // namespace

void InstallNoteBoxAccessibility()
{
    static const bool installed = (QAccessible::installFactory(NoteBoxInterface), true);
    Q_UNUSED(installed);
}

} // namespace notebox
