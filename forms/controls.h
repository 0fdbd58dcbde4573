// The controls a layout table names, made for a form: push buttons,
// labels, the note box, the indicator boxes and images, each at its place in
// twips, with its font, focus and accessible name.
#pragma once

#include "forms.h"

namespace forms {

// Takes the focus: a button or a text box that has a place in the tab order.
bool TakesFocus(const ControlSpec &layout);

// The control of that layout, a child of the form, placed and sized at the
// layout's scale; fontScale: of the point sizes it names; origin: where the
// client area starts in the window.
QWidget *CreateControl(const ControlSpec &layout, QWidget *form, double scale, double fontScale,
                       QPoint origin);

} // namespace forms
