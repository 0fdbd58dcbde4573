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
#include <QPalette>

namespace forms {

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

// The palettes below hold only the roles that differ from the desktop's
// palette given, so that set on a widget they leave it following the rest;
// made afresh from the desktop's palette after each change of it. The
// layout's own colours hold in every colour group; the choices are made for
// the active and inactive ones (what enabled controls show), a disabled
// control keeping the desktop's greyed text. A colour the layout does not
// name is an invalid QColor.

// A window under whose texts (those of transparent labels) its background
// must read, and the window's default text on that background.
QPalette WindowColours(const QPalette &desktop, const QList<QColor> &textsOnIt);

// A text box: its background, its text, and its selection, which stands out
// of the box (or is the box inverted) with its text readable on it.
QPalette TextBoxColours(const QPalette &desktop, const QColor &back, const QColor &fore);

// The caret inverts the pixels it stands on. A colour whose every channel
// lies near the middle inverts to nearly itself (a middle grey to the same
// grey): on such a box or selection the caret is drawn in black or white,
// whichever reads better on both. Invalid where inverting reads on both.
QColor CaretInk(const QColor &box, const QColor &selection);

// A label with its text colour, on its own background (opaque) or on the
// window's (whose palette is given).
QPalette LabelColours(const QPalette &desktop, const QPalette &window, const QColor &back,
                      const QColor &fore, bool opaque);

} // namespace forms
