// What screen readers speak at once, wherever the focus is.
#pragma once

#include <QWidget>

namespace forms {

// An object that screen readers know as a notification. Each Announce shows
// it anew with the text as its name, and a screen reader speaks it whichever
// control has the focus: the one way to be heard that does not depend on the
// focus. It draws nothing and takes no input.
class Announcement final : public QWidget
{
    Q_OBJECT

public:
    explicit Announcement(QWidget *parent);

    void Announce(const QString &text);
};

} // namespace forms
