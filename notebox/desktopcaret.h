// How long the caret blinks after the last input, as the desktop says.
//
// GTK's desktops stop the caret blinking gtk-cursor-blink-timeout seconds
// after the last input (10 by default) and leave it shown, and they publish
// that setting through the desktop's settings portal. Qt follows the blink's
// rate (QStyleHints::cursorFlashTime) but not its end; this follows the end.
// Where no portal names it, the caret stops after GTK's default of 10 s, as
// GTK programs do: a box at rest costs nothing then. A change of it is
// followed as it comes.
#pragma once

#include <QObject>

class QDBusMessage;
class QDBusVariant;

namespace notebox {

class DesktopCaret final : public QObject
{
    Q_OBJECT

public:
    static DesktopCaret &instance();

    // GTK's gtk-cursor-blink-timeout when nothing names another.
    static constexpr int DefaultBlinkTimeout = 10 * 1000;

    // Milliseconds of blinking after the last input; 0: no end.
    int blinkTimeout() const { return m_blinkTimeout; }

Q_SIGNALS:
    void blinkTimeoutChanged(int milliseconds);

private:
    DesktopCaret();
    void ask();
    void apply(const QVariant &seconds);
    Q_SLOT void answered(const QDBusMessage &reply);
    Q_SLOT void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

    int m_blinkTimeout = DefaultBlinkTimeout;
};

} // namespace notebox
