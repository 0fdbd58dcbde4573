#include "sessioninstance.h"

#include "forms.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QVariantMap>
#include <limits>
#include <memory>
#include <unistd.h>

namespace session {

namespace {

const QString ApplicationInterface = QStringLiteral("org.freedesktop.Application");
// A running program that has not answered in this time is told to the user
// as not answering; the call still waits for its answer.
constexpr int AnswerTimeoutMs = 3000;
// libdbus's own "no time limit": the bus itself never gives up on a call.
constexpr int NoTimeLimit = std::numeric_limits<int>::max();
// Rounds of taking the name and asking its holder, for holders that end
// while they are asked.
constexpr int Rounds = 3;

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
    for (int round = 0; round < Rounds; ++round) {
        if (!bus.isConnected())
            return round == 0; // gone while asking: the session is ending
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
        // The holder by its unique name, so that the one checked is the one asked.
        const QDBusReply<QString> holder = bus.interface()->serviceOwner(m_id);
        if (!holder.isValid())
            continue; // it ended meanwhile: the name is free again
        if (!SameUser(bus, holder.value()))
            return true;
        switch (Ask(bus, holder.value(), launch)) {
        case Answer::CameForward:
            return false;
        case Answer::Refused:
            return true;
        case Answer::Ended:
            continue;
        }
    }
    return true;
}

SessionInstance::Answer SessionInstance::Ask(QDBusConnection &bus, const QString &holder,
                                             const LaunchTokens &launch)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(holder, m_path, ApplicationInterface, "Activate");
    call << PlatformData(launch);
    // No time limit: a busy or stopped program answers when it can, and
    // checks then who asked, so this start waits for it, however long. The
    // user is told after a while, and may close that message: the wait goes
    // on without a window.
    QDBusPendingCallWatcher answer(bus.asyncCall(call, NoTimeLimit));
    std::unique_ptr<QMessageBox> notice;
    QEventLoop waiting;
    QObject::connect(&answer, &QDBusPendingCallWatcher::finished, &waiting, &QEventLoop::quit);
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, &waiting, [&notice] {
        notice = std::make_unique<QMessageBox>(
            QMessageBox::Information, QStringLiteral("Pikkumerkki ei vastaa"),
            QStringLiteral("Pikkumerkki on jo käynnissä, mutta se ei vastaa nyt."),
            QMessageBox::Ok);
        notice->setInformativeText(QStringLiteral("Sen ikkuna tulee esiin, kun se vastaa."));
        notice->setWindowModality(Qt::NonModal);
        notice->show();
    });
    patience.start(AnswerTimeoutMs);
    if (!answer.isFinished())
        waiting.exec();
    notice.reset();
    if (answer.isValid() && !answer.isError())
        return Answer::CameForward;
    // An error from the holder itself: it is no Pikkumerkki of this user's,
    // which would have come forward. Otherwise it ended without answering.
    const QDBusReply<QString> now = bus.interface()->serviceOwner(m_id);
    return now.isValid() && now.value() == holder ? Answer::Refused : Answer::Ended;
}

void BringForward(forms::Form &window, const LaunchTokens &launch)
{
    // Qt's Wayland client takes the next activation's token from there, and
    // clears it once it has used it.
    if (!launch.activationToken.isEmpty()
        && QGuiApplication::platformName() == QLatin1StringView("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", launch.activationToken.toUtf8());
    forms::ShowWindow(window);
}

} // namespace session

#include "sessioninstance.moc"
