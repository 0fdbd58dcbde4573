// Messages that come while the user may be typing.
#pragma once

#include <QString>

class QWidget;

namespace forms {

// Tells the user what was not done and why, in a message beside the window
// that takes neither the focus nor the keys meant for the window, and that a
// screen reader speaks wherever the focus is. One message for each title: a
// new one with the same title replaces the words of the one still shown.
void ShowNotice(QWidget *window, const QString &title, const QString &what, const QString &why);

} // namespace forms
