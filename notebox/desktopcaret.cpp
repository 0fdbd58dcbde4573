#include "desktopcaret.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTimer>
#include <climits>

namespace platform {

namespace {

const QString Portal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString Group = QStringLiteral("org.gnome.desktop.interface");
const QString Key = QStringLiteral("cursor-blink-timeout");

// The portal wraps a setting's value in a variant of its own, once or twice.
QVariant Unwrapped(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

DesktopCaret &DesktopCaret::instance()
{
    static DesktopCaret *caret = new DesktopCaret; // lives as long as the program
    return *caret;
}

DesktopCaret::DesktopCaret()
{
    // Asked a second after the start, when the window is up: starting the
    // program waits for nothing, and the answer matters only seconds later.
    QTimer::singleShot(1000, this, &DesktopCaret::ask);
}

void DesktopCaret::ask()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(Portal, PortalPath, Settings, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read
        = QDBusMessage::createMethodCall(Portal, PortalPath, Settings, QStringLiteral("Read"));
    read << Group << Key;
    bus.callWithCallback(read, this, SLOT(answered(QDBusMessage)));
}

void DesktopCaret::answered(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        apply(reply.arguments().constFirst());
}

void DesktopCaret::settingChanged(const QString &group, const QString &key,
                                  const QDBusVariant &value)
{
    if (group == Group && key == Key)
        apply(value.variant());
}

void DesktopCaret::apply(const QVariant &seconds)
{
    bool number = false;
    const int value = Unwrapped(seconds).toInt(&number);
    const int milliseconds = number && value > 0 ? (value < INT_MAX / 1000 ? value * 1000 : 0) : 0;
    if (milliseconds == m_blinkTimeout)
        return;
    m_blinkTimeout = milliseconds;
    Q_EMIT blinkTimeoutChanged(milliseconds);
}

} // namespace platform
