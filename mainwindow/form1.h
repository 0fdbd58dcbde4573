// The main window: one page of the notebook, the arrow buttons, the menu and
// quit buttons, the page label and the row of page indicators.
//
// The window decides nothing itself: it shows the notebook through the
// NotebookView writes and hands every event to the notebook or the platform.
#pragma once

#include "forms.h"
#include "notebook.h"

#include <QIcon>
#include <array>

class QLabel;
class QPushButton;

// The note sheet that every window of the program carries.
QIcon ApplicationIcon();

class Form1 final : public forms::Form, public NotebookView, public NoteSource
{
    Q_OBJECT

public:
    Form1(Notebook &notebook, forms::FormHandle &menu);
    ~Form1() override;

    void SetBackEnabled(bool enabled) override;
    void SetForwardEnabled(bool enabled) override;
    void SetPageLabel(std::string_view caption) override;
    void SetNoteText(const NoteText &text) override;
    void SetIndicatorColour(int page, Colour colour) override;
    void NotebookEmptied() override;

    NoteText CurrentText() const override;

protected:
    bool KeyDown(int keyCode) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void describeIndicator(int page, bool current);

    Notebook &m_notebook;
    forms::FormHandle &m_menu;
    notebox::NoteBox *m_text1;
    QPushButton *m_command1;
    QPushButton *m_command2;
    QLabel *m_label2;
    std::array<forms::ColourBox *, PageCount> m_pictures;
    bool m_emptied = false; // the page shown next is page 1 of an emptied notebook
};
