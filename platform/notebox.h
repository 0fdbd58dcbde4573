// The multi-line text box of a layout.
#pragma once

#include <QPlainTextEdit>

namespace platform {

// Wraps long lines at its right edge: at word boundaries, and a word longer
// than the line at the edge. Qt's wrapping of a word costs time that grows
// with the square of its length (seconds for tens of thousands of letters,
// hours for millions), so while the text holds a run that long without a
// space, the box breaks its lines at the edge anywhere: such a run looks the
// same either way, and the window keeps answering.
class NoteBox final : public QPlainTextEdit
{
    Q_OBJECT

public:
    // A run of this many characters without a space wraps anywhere.
    static constexpr qsizetype LongRun = 4096;

    explicit NoteBox(QWidget *parent = nullptr);
};

} // namespace platform
