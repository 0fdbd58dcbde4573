// Colours that read on each other, measured as WCAG measures them.
//
// A layout names some colours and leaves the rest to the desktop's palette:
// the note box names its yellow and takes the palette's text colour, the
// About window's labels name their navy and stand on the palette's window
// colour. Under a dark palette such a pair reads badly. Where it does, the
// colour the layout leaves open becomes black or white, whichever reads better.
#pragma once

#include <QColor>
#include <QList>

namespace platform {

inline constexpr double TextContrast = 4.5; // any text on what it stands on
inline constexpr double NoteContrast = 7; // the note, read at length
inline constexpr double ShapeContrast = 3; // a selection seen against its box

double RelativeLuminance(const QColor &colour);
double ContrastRatio(const QColor &a, const QColor &b);

// The preferred colour if it reads at the ratio against every one of the
// others, else black or white, whichever reads better against them all.
QColor ReadableAgainst(const QList<QColor> &others, const QColor &preferred, double ratio);

} // namespace platform
