#include "form2.h"

#include "notebook.h"
#include "printout.h"

#include <QPushButton>

using forms::ControlKind;

namespace {

const forms::FormSpec Form2Spec {
    .name = "Form2",
    .caption = "Valikko",
    .frame = forms::Frame::FixedDialog,
    .clientArea = {3555, 2685, 2175, 1440},
};

// Four full-width buttons at a pitch of 360, each 375 high: neighbours share
// one pixel row, and the last one's lowest row lies below the client area.
// clang-format off
const forms::ControlSpec Form2Controls[] = {
    {.kind = ControlKind::PushButton, .name = "Command1", .rect = {0, 0, 2175, 375},
     .text = "Uusi", .tabIndex = 0,
     .accessibleDescription = "Tyhjentää kaikki kymmenen sivua ja näyttää sivun 1"},
    {.kind = ControlKind::PushButton, .name = "Command5", .rect = {0, 360, 2175, 375},
     .text = "Tulosta", .tabIndex = 1,
     .accessibleDescription = "Tulostaa kaikki sivut oletustulostimelle"},
    {.kind = ControlKind::PushButton, .name = "Command6", .rect = {0, 720, 2175, 375},
     .text = "Tietoja", .tabIndex = 2,
     .accessibleDescription = "Näyttää tietoja ohjelmasta"},
    {.kind = ControlKind::PushButton, .name = "Command7", .rect = {0, 1080, 2175, 375},
     .text = "Sulje", .tabIndex = 3, .accessibleDescription = "Sulkee valikon"},
};
// clang-format on

} // namespace

Form2::Form2(Notebook &notebook, NotebookView &mainWindow, forms::FormHandle &about,
             printing::Printer &printer)
    : Form(Form2Spec, Form2Controls)
{
    // A composition still open in the note box ends on its own page before
    // the notebook is emptied, not on the empty page 1 after.
    connect(control<QPushButton>("Command1"), &QPushButton::clicked, this,
            [&notebook, &mainWindow] {
                forms::FinishComposing();
                notebook.ResetNotebook(mainWindow);
            });
    connect(control<QPushButton>("Command5"), &QPushButton::clicked, this,
            [&notebook, &printer] { PrintNotebook(notebook, printer); });
    connect(control<QPushButton>("Command6"), &QPushButton::clicked, this,
            [&about] { forms::ShowForm(about); });
    connect(control<QPushButton>("Command7"), &QPushButton::clicked, this,
            [this] { forms::HideForm(*this); });
}
