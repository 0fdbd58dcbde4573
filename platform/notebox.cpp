#include "notebox.h"

#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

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

// The text box's layout, which picks the wrapping a change needs before it
// lays the change out, so that no paragraph is ever laid out twice or in the
// wrapping that takes hours over it.
class NoteLayout final : public QPlainTextDocumentLayout
{
public:
    NoteLayout(QTextDocument *document, QPlainTextEdit *textBox)
        : QPlainTextDocumentLayout(document)
        , m_textBox(textBox)
    { }

protected:
    void documentChanged(int from, int removed, int added) override
    {
        if (m_rewrapping)
            return; // the new wrapping is laid out below, once
        const QTextOption::WrapMode wanted = wrappingAfter(from, added);
        QTextDocument *doc = document();
        if (wanted == doc->defaultTextOption().wrapMode()) {
            QPlainTextDocumentLayout::documentChanged(from, removed, added);
            return;
        }
        m_rewrapping = true;
        m_textBox->setWordWrapMode(wanted);
        m_rewrapping = false;
        // Every paragraph wraps anew, the changed ones with them.
        QPlainTextDocumentLayout::documentChanged(0, 0, doc->characterCount());
    }

private:
    QTextOption::WrapMode wrappingAfter(int from, int added) const
    {
        QTextDocument *doc = document();
        // Only a paragraph longer than a long run can hold one; their lengths
        // are known without reading their text.
        const QTextBlock last = doc->findBlock(from + added);
        for (QTextBlock block = doc->findBlock(from); block.isValid(); block = block.next()) {
            if (block.length() > NoteBox::LongRun && HasLongRun(block.text()))
                return QTextOption::WrapAnywhere;
            if (block == last)
                break;
        }
        // A text written whole, as on a page change, chooses afresh; a change
        // of part of it keeps the wrapping that the rest may need.
        const bool whole = from == 0 && added >= doc->characterCount() - 1;
        return whole ? QTextOption::WrapAtWordBoundaryOrAnywhere
                     : doc->defaultTextOption().wrapMode();
    }

    QPlainTextEdit *m_textBox;
    bool m_rewrapping = false;
};

} // namespace

NoteBox::NoteBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    auto *doc = new QTextDocument(this);
    doc->setDocumentLayout(new NoteLayout(doc, this));
    setDocument(doc);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

} // namespace platform
