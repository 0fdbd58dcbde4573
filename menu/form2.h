// The menu window: "Uusi" empties the notebook, "Tulosta" prints it,
// "Tietoja" opens the About window and "Sulje" hides the menu again.
#pragma once

#include "forms.h"

class Notebook;
class NotebookView;
namespace printing {
class Printer;
}

class Form2 final : public forms::Form
{
    Q_OBJECT

public:
    Form2(Notebook &notebook, NotebookView &mainWindow, forms::FormHandle &about,
          printing::Printer &printer);
};
