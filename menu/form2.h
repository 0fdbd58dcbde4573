// The menu window: "Uusi" empties the notebook, "Tulosta" prints it,
// "Tietoja" opens the About window and "Sulje" hides the menu again.
#pragma once

#include "forms.h"

class Notebook;
class NotebookView;
namespace platform {
class Printer;
}

class Form2 final : public platform::Form
{
    Q_OBJECT

public:
    Form2(Notebook &notebook, NotebookView &mainWindow, platform::FormHandle &about,
          platform::Printer &printer);
};
