#include "desktopcaret.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTimer>
#include <climits>

namespace notebox {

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
    // As GTK takes the setting: a whole number of seconds from 1 on, and one
    // too large to count in milliseconds never ends the blinking. Anything
    // else (no number, or none GTK takes) leaves the setting as it was.
    const QVariant value = Unwrapped(seconds);
    bool number = false;
    qlonglong count = 0;
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        count = value.toLongLong(&number);
        break;
    default:
        break;
    }
    if (!number || count < 1)
        return;
    const int milliseconds = count < INT_MAX / 1000 ? int(count) * 1000 : 0;
    if (milliseconds == m_blinkTimeout)
        return;
    m_blinkTimeout = milliseconds;
    Q_EMIT blinkTimeoutChanged(milliseconds);
}

} // namespace notebox
