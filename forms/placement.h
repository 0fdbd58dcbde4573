// Where a window goes on the screen.
//
// A layout places each window; on a small screen, at a large scale or beside
// another screen that place can put part of the window off the screen or
// across two. The window then moves just enough to lie wholly in the
// available area of one screen (panels stay clear), and keeps the layout's
// place wherever it fits.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

class QScreen;

namespace forms {

// The client area's new top-left corner: its frame moved just enough to lie
// inside the available area; where it is larger, its top and left edges do.
QPoint FitOnScreen(const QRect &client, const QMargins &frame, const QRect &available);

// The screen a window placed there belongs on: the one holding its centre,
// else the one it overlaps most, else the primary screen.
QScreen *ScreenFor(const QRect &client);

} // namespace forms
