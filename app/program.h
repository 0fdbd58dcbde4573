// The whole program as one piece: the notebook of the run and its three
// windows, wired as they work together. The main window exists from the start;
// the menu and About windows are made on their first showing.
#pragma once

#include "form1.h"
#include "notebook.h"

namespace printing {
class Printer;
}

class Program
{
public:
    explicit Program(printing::Printer &printer);

    Notebook notebook;
    forms::FormHandle about;
    forms::FormHandle menu;
    Form1 mainWindow;
};
