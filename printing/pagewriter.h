// The page writer: the lines of a document laid out on pages of the paper, as
// a PDF written into a device as it is made. Qt Gui shapes the text, cairo
// writes the PDF; nothing here knows the print service.
#pragma once

#include "printjob.h"

#include <QIODevice>
#include <QPageLayout>
#include <functional>

namespace printing {

// Lays the lines out as a PDF on the paper, into out, a sheet at a time: a
// sheet holds some dozens of lines, and only the sheet under way is kept.
// False when the PDF could not be made whole. When memory runs out
// (std::bad_alloc), nothing more goes into out, and the caller drops what
// it has.
// stopped: nothing more is worth laying out (the document's way out is closed).
bool LayOut(const Document &lines, const QPageLayout &paper, QIODevice &out,
            const std::function<bool()> &stopped);

} // namespace printing
