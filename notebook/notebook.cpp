/*
 * Keeps the notes and pages between them, writing what changes on screen through a NotebookView.
 * The current page's note has two possible homes: its slot in m_notes, or the text box once that
 * reports a change, when the slot is emptied and the text is read on demand. A page turn therefore
 * first brings the note back into m_notes, then changes m_currentPage, then shows the new page.
 */
#include "notebook.h"

#include <cassert>

NoteText Notebook::note(int page) const
{
    assert(page >= 1 && page <= PageCount);
    if (page != m_currentPage || !m_textBox)
        return m_notes[page - 1];
    // The flag, not the copy, tells whether the text was read, so an empty text box is not read
    // again on every call.
    if (!m_textBoxRead) {
        m_textBoxCopy = m_textBox->CurrentText();
        m_textBoxRead = true;
    }
    return m_textBoxCopy;
}

std::string Notebook::PageLabel(int page)
{
    return "Viesti: " + std::to_string(page);
}

void Notebook::ShowPage(NotebookView &view) const
{
    const int page = m_currentPage;
    view.SetBackEnabled(true);
    view.SetForwardEnabled(true);
    if (page == 1)
        view.SetBackEnabled(false);
    if (page == PageCount)
        view.SetForwardEnabled(false);
    view.SetPageLabel(PageLabel(page));
    // Writing the text box captures its text back into the current note. The
    // page has already moved, so that note receives the text it holds.
    m_writingText = true;
    view.SetNoteText(note(page));
    m_writingText = false;
    for (int box = 1; box <= PageCount; ++box)
        view.SetIndicatorColour(box, IndicatorOff);
    view.SetIndicatorColour(page, IndicatorOn);
}

void Notebook::PreviousPage(NotebookView &view)
{
    // Has to run before the page number changes: the text is filed under m_currentPage, so after
    // the decrement the note of page 3 would land in the slot of page 2.
    KeepCurrentNote();
    --m_currentPage;
    ShowPage(view);
}

void Notebook::NextPage(NotebookView &view)
{
    KeepCurrentNote();
    ++m_currentPage;
    ShowPage(view);
}

void Notebook::CaptureNote(NoteText text)
{
    m_notes[m_currentPage - 1] = std::move(text);
    ForgetTextBox();
}

void Notebook::CaptureNote(const NoteSource &textBox)
{
    if (m_writingText)
        return; // the text box holds the stored note, just written
    // Drops the copy read before this change, so the next note() reads the text box afresh.
    ForgetTextBox();
    m_textBox = &textBox;
    m_notes[m_currentPage - 1] = NoteText(); // out of date: only the text box has the note
}

void Notebook::DetachSource(const NoteSource &textBox)
{
    // Only the source now in use is let go; any other holds no note and is ignored.
    if (m_textBox == &textBox)
        KeepCurrentNote();
}

// Before the page moves: the note leaves the text box for the notebook.
void Notebook::KeepCurrentNote()
{
    if (!m_textBox)
        return;
    // note() reads through m_textBox, so the pointer is cleared only afterwards.
    m_notes[m_currentPage - 1] = note(m_currentPage);
    ForgetTextBox();
}

void Notebook::ForgetTextBox()
{
    m_textBox = nullptr;
    m_textBoxCopy = NoteText();
    m_textBoxRead = false;
}

void Notebook::StartNotebook(NotebookView &view)
{
    m_currentPage = 1;
    view.SetPageLabel(PageLabel(m_currentPage));
    view.SetBackEnabled(false);
}

void Notebook::ResetNotebook(NotebookView &view)
{
    m_currentPage = 1;
    m_notes.fill(NoteText());
    // Page 1 is current again, and with m_textBox still set note(1) would return the old text
    // instead of the emptied slot.
    ForgetTextBox();
    view.NotebookEmptied();
    ShowPage(view);
}

void Notebook::ArrowPaging(int keyCode, NotebookView &view)
{
    if (m_currentPage != 1 && keyCode == KeyLeft)
        PreviousPage(view);
    // The page may have moved just above, but keyCode cannot be both keys, so one key-down turns
    // one page at most.
    if (m_currentPage != PageCount && keyCode == KeyRight)
        NextPage(view);
}

bool Notebook::ArrowTurnsPage(int keyCode) const
{
    return (m_currentPage != 1 && keyCode == KeyLeft)
        || (m_currentPage != PageCount && keyCode == KeyRight);
}

namespace {

// Collects the writes of ShowPage into a PageDisplay.
class DisplayRecorder final : public NotebookView
{
public:
    PageDisplay display;

    void SetBackEnabled(bool enabled) override { display.backEnabled = enabled; }
    void SetForwardEnabled(bool enabled) override { display.forwardEnabled = enabled; }
    void SetPageLabel(std::string_view caption) override { display.label = caption; }
    void SetNoteText(const NoteText &text) override { display.text = text; }
    void SetIndicatorColour(int page, Colour colour) override
    {
        display.indicators[page - 1] = colour;
    }
    void NotebookEmptied() override { }
};

} // namespace

PageDisplay Notebook::display() const
{
    DisplayRecorder recorder;
    ShowPage(recorder);
    return recorder.display;
}
