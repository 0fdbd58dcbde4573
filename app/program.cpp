/*
 * Wires the windows to one shared notebook.
 */
#include "program.h"

#include "form2.h"
#include "form3.h"

Program::Program(printing::Printer &printer)
    : about([] { return std::make_unique<Form3>(); })
    , menu([this, &printer] {
        // Must not run before mainWindow, initialised after menu, exists; printer must outlive
        // this lambda.
        return std::make_unique<Form2>(notebook, mainWindow, about, printer);
    })
    , mainWindow(notebook, menu)
{ }
