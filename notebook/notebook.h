// The notebook: ten notes, one per page, and the page the main window shows.
//
// This is all the data the program has, and every rule about it lives here:
// what a page looks like (PageDisplay), how paging, capturing typed text,
// starting and emptying work, and how the arrow keys page. The notebook knows
// the main window only through NotebookView, so it builds and is tested
// without any window or toolkit.
#pragma once

#include "notetext.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int PageCount = 10;

// Colours as 0x00BBGGRR values.
using Colour = std::uint32_t;
inline constexpr Colour IndicatorOn = 0x000000FF; // bright red
inline constexpr Colour IndicatorOff = 0x000000C0; // dark red

// Virtual-key numbers of the two keys that page.
inline constexpr int KeyLeft = 37;
inline constexpr int KeyRight = 39;

// The main window as the notebook writes to it.
class NotebookView
{
public:
    virtual void SetBackEnabled(bool enabled) = 0; // "<--"
    virtual void SetForwardEnabled(bool enabled) = 0; // "-->"
    virtual void SetPageLabel(std::string_view caption) = 0;
    virtual void SetNoteText(const NoteText &text) = 0;
    virtual void SetIndicatorColour(int page, Colour colour) = 0; // page 1 to 10
    // Every note was emptied at once ("Uusi"); page 1 is shown next.
    virtual void NotebookEmptied() = 0;

protected:
    ~NotebookView() = default;
};

// The text box as the notebook reads it: the whole text it holds now.
class NoteSource
{
public:
    virtual NoteText CurrentText() const = 0;

protected:
    ~NoteSource() = default;
};

// What the main window shows for the current page. Derived, never stored.
struct PageDisplay
{
    bool backEnabled = false;
    bool forwardEnabled = false;
    std::string label;
    NoteText text;
    std::array<Colour, PageCount> indicators {};

    friend bool operator==(const PageDisplay &, const PageDisplay &) = default;
};

class Notebook
{
public:
    int currentPage() const { return m_currentPage; }
    NoteText note(int page) const; // page 1 to 10

    // Writes the display of the current page to the view, every element, always
    // in the same order.
    void ShowPage(NotebookView &view) const;
    // Callers page back only from page 2 on and forward only up to page 9.
    void PreviousPage(NotebookView &view);
    void NextPage(NotebookView &view);
    // The text box's whole text after any change of it.
    void CaptureNote(NoteText text);
    // The same, without copying: from now on the current page's note is
    // whatever the text box holds, read from it only when the note is needed.
    void CaptureNote(const NoteSource &textBox);
    // The text box is going away: the note it holds is kept.
    void DetachSource(const NoteSource &textBox);
    // The main window's start state: page 1, its label, "<--" disabled.
    void StartNotebook(NotebookView &view);
    // Empties every note and shows page 1.
    void ResetNotebook(NotebookView &view);
    // One key-down in the main window: Left and Right page within the bounds.
    void ArrowPaging(int keyCode, NotebookView &view);
    // Whether that key-down would turn the page now.
    bool ArrowTurnsPage(int keyCode) const;

    PageDisplay display() const;

    static std::string PageLabel(int page);

private:
    void KeepCurrentNote();
    void ForgetTextBox();

    std::array<NoteText, PageCount> m_notes;
    std::int16_t m_currentPage = 1;
    // The text box, once it has changed since the current page was shown:
    // then only it holds the current page's note. Null while m_notes holds it.
    const NoteSource *m_textBox = nullptr;
    // The text box's text as last read, until it changes again: every reader
    // until then shares this one copy.
    mutable NoteText m_textBoxCopy;
    mutable bool m_textBoxRead = false;
    // ShowPage is writing the text box: the change that raises is the text just shown.
    mutable bool m_writingText = false;
};
