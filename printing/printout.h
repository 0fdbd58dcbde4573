// The printed form of the notebook: one job of 22 lines.
#pragma once

class Notebook;
namespace printing {
class Printer;
}

// Prints the title line, then a spacer and the note of each page 1 to 10,
// then a last spacer, and ends the document. Reads the notebook, changes nothing.
void PrintNotebook(const Notebook &notebook, printing::Printer &printer);
