// A window frame of the program's own, where the desktop leaves the frame to
// the program.
//
// A Wayland compositor without server-side decorations (GNOME's mutter,
// weston) draws no frame around a window; Qt 6.4 then draws its own, whose
// title bar clips the caption to the room between the window's icon and
// three buttons: the menu reads "Vali", the main window's caption loses
// "1.0". There every window draws its frame itself instead: a title bar with
// the whole caption and the buttons its kind of frame has, and a border,
// around the client area exactly as laid out. Elsewhere the window manager
// or compositor frames the windows, as before.
#pragma once

#include <QMargins>
#include <QWidget>

namespace forms {

// Whether the windows frame themselves on this desktop; asked of the
// compositor once.
bool DrawsOwnFrames();

// The frame around a client area, for the window's font.
QMargins OwnFrameMargins(const QFont &font);

// The title bar of a frame of the program's own: the window's caption, whole,
// then a minimize button where the window has one, and a close button. A
// press on the caption moves the window, as on every title bar.
class TitleBar final : public QWidget
{
    Q_OBJECT

public:
    TitleBar(QWidget *window, bool minimize);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Button { None, Minimize, Close };
    QRect buttonRect(Button button) const;
    Button buttonAt(const QPoint &point) const;

    bool m_minimize;
    Button m_pressed = Button::None;
};

} // namespace forms
