#include "notebox.h"

#include <QTextBlock>

namespace platform {

namespace {

bool HasLongRun(QStringView text)
{
    qsizetype run = 0;
    for (QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run >= NoteBox::LongRun)
            return true;
    }
    return false;
}

} // namespace

NoteBox::NoteBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The document tells of a change before it lays the change out.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { chooseWrapping(position, added); });
}

void NoteBox::chooseWrapping(int position, int added)
{
    QTextDocument *doc = document();
    // Only a paragraph longer than a long run can hold one; their lengths are
    // known without reading their text.
    bool longRun = false;
    const QTextBlock last = doc->findBlock(position + added);
    for (QTextBlock block = doc->findBlock(position); block.isValid(); block = block.next()) {
        if (block.length() > LongRun && HasLongRun(block.text())) {
            longRun = true;
            break;
        }
        if (block == last)
            break;
    }
    // A text written whole, as on a page change, chooses afresh; a change of
    // part of it keeps the wrapping that the rest may need.
    const bool whole = position == 0 && added >= doc->characterCount() - 1;
    QTextOption::WrapMode mode = wordWrapMode();
    if (longRun)
        mode = QTextOption::WrapAnywhere;
    else if (whole)
        mode = QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (mode != wordWrapMode())
        setWordWrapMode(mode);
}

} // namespace platform
