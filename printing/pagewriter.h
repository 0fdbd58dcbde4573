// The page writer: the lines of a document laid out on pages of the paper, as
// a PDF written into a device as it is made. Qt Gui only; nothing here knows
// the print service.
#pragma once

#include "printjob.h"

#include <QIODevice>
#include <QPageLayout>
#include <functional>

namespace printing {

// Lays the lines out as a PDF on the paper, into out. Qt's PDF
// writer keeps each sheet in memory until the sheet is done and would move
// one of over 100 MB to a temporary file; a sheet here holds some dozens of
// lines. False when the PDF could not be made whole.
//
// Once anything throws inside it (memory running out as a sheet is
// compressed, say), Qt's PDF writer is in no state to go on, to end or to be
// destroyed: ending the painter, as its destructor does, writes the
// document's tail, which needs memory again and throws out of a destructor,
// and a sheet half begun may leave the writer's own pointers to freed memory.
// So then the painter and the writer are given up as they are, never ended
// nor destroyed: what they hold (a sheet and the font subsets) is lost, once
// for each such print, and the program goes on. The document itself goes
// with the request the caller drops.
// stopped: nothing more is worth laying out (the document's way out is closed).
bool LayOut(const Document &lines, const QPageLayout &paper, QIODevice &out,
            const std::function<bool()> &stopped);

} // namespace printing
