// Colours that read on each other, measured as WCAG measures them.
//
// A layout names some colours and leaves the rest to the desktop's palette:
// the note box names its yellow and takes the palette's text colour, the
// About window's labels name their navy and stand on the palette's window
// colour. Under a dark palette such a pair reads badly. Where it does, the
// colour the layout leaves open becomes another that reads: for a text, black
// or white; for a background, Qt's own light window colour first, as under
// the light default.
#pragma once

#include <QColor>
#include <QList>

namespace platform {

inline constexpr double TextContrast = 4.5; // any text on what it stands on
inline constexpr double NoteContrast = 7; // the note, read at length
inline constexpr double ShapeContrast = 3; // a selection seen against its box

// The window colour of Qt's light default palette (Fusion's), which the
// About window's logo is drawn on.
inline const QColor LightWindow {239, 239, 239};

double RelativeLuminance(const QColor &colour);
double ContrastRatio(const QColor &a, const QColor &b);

// The first of the preferred colours that reads at the ratio against every
// one of the others, else black or white, whichever reads better against them.
QColor ReadableAgainst(const QList<QColor> &others, const QList<QColor> &preferred, double ratio);

} // namespace platform
