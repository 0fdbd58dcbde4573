#include "sessioninstance.h"

#include "forms.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QVariantMap>
#include <unistd.h>

namespace platform {

namespace {

const QString ApplicationInterface = QStringLiteral("org.freedesktop.Application");
// A running program that does not answer in this time is taken for gone.
constexpr int AnswerTimeoutMs = 5000;

QString PathFor(const QString &id)
{
    QString path = u'/' + id;
    return path.replace(u'.', u'/').replace(u'-', u'_');
}

QVariantMap PlatformData(const LaunchTokens &launch)
{
    QVariantMap data;
    if (!launch.activationToken.isEmpty())
        data.insert(QStringLiteral("activation-token"), launch.activationToken);
    if (!launch.startupId.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), launch.startupId);
    return data;
}

bool SameUser(QDBusConnection &bus, const QString &service)
{
    const QDBusReply<uint> uid = bus.interface()->serviceUid(service);
    return uid.isValid() && uid.value() == ::getuid();
}

// The running program on the bus. It opens no files and has no actions:
// those calls are refused.
class ApplicationService final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationService(SessionInstance *instance)
        : QObject(instance)
        , m_instance(instance)
    { }

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData)
    {
        QDBusConnection bus = connection();
        if (!SameUser(bus, message().service())) {
            sendErrorReply(QDBusError::AccessDenied,
                           QStringLiteral("Only the same user's programs may ask for the window"));
            return;
        }
        // Only the tokens are read; whatever else a call carries is ignored.
        const LaunchTokens launch {
            platformData.value(QStringLiteral("activation-token")).toString(),
            platformData.value(QStringLiteral("desktop-startup-id")).toString(),
        };
        Q_EMIT m_instance->Activated(launch);
    }

    Q_SCRIPTABLE void Open(const QStringList &, const QVariantMap &)
    {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("Pikkumerkki opens no files"));
    }

    Q_SCRIPTABLE void ActivateAction(const QString &, const QVariantList &, const QVariantMap &)
    {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("Pikkumerkki has no actions"));
    }

private:
    SessionInstance *m_instance;
};

} // namespace

LaunchTokens LaunchTokens::FromEnvironment()
{
    return {qEnvironmentVariable("XDG_ACTIVATION_TOKEN"),
            qEnvironmentVariable("DESKTOP_STARTUP_ID")};
}

SessionInstance::SessionInstance(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_path(PathFor(id))
    , m_service(new ApplicationService(this))
{ }

SessionInstance::~SessionInstance() = default;

bool SessionInstance::Start(const LaunchTokens &launch)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;
    // Ready to answer before the name is taken: a start right after this
    // one finds someone to ask.
    if (!bus.registerObject(m_path, ApplicationInterface, m_service,
                            QDBusConnection::ExportScriptableSlots))
        return true;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed
        = bus.interface()->registerService(m_id, QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (!claimed.isValid() || claimed.value() == QDBusConnectionInterface::ServiceRegistered)
        return true;
    bus.unregisterObject(m_path);
    if (!SameUser(bus, m_id))
        return true;
    QDBusMessage call
        = QDBusMessage::createMethodCall(m_id, m_path, ApplicationInterface, "Activate");
    call << PlatformData(launch);
    const QDBusMessage answer = bus.call(call, QDBus::Block, AnswerTimeoutMs);
    return answer.type() != QDBusMessage::ReplyMessage;
}

void BringForward(Form &window, const LaunchTokens &launch)
{
    // Qt's Wayland client takes the next activation's token from there, and
    // clears it once it has used it.
    if (!launch.activationToken.isEmpty()
        && QGuiApplication::platformName() == QLatin1StringView("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", launch.activationToken.toUtf8());
    ShowWindow(window);
}

} // namespace platform

#include "sessioninstance.moc"
