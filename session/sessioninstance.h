// One running program per user session.
//
// The first start takes the desktop entry's id as its name on the user's
// session bus and answers there as org.freedesktop.Application; a later start
// finds the name taken, asks the running program to bring its window forward,
// and ends. The session bus serves its own user only and names each caller,
// so only the same user's programs reach the running one, which also checks
// that itself; and the call carries the launcher's tokens, nothing else.
// Without a session bus every start runs on its own.
//
// A running program that is busy or stopped answers late, and checks the
// caller only then: so a later start waits for the answer as long as it
// takes (telling the user after a few seconds), never opening a second
// notebook beside it, and takes the name itself if that program ends first.
//
// The session bus rather than a local socket of our own: the bus says who
// calls, takes a name for one program at a time and frees it when that
// program ends, however it ends (no socket file left behind, no race between
// two starts), and it is where desktops look for a running application.
// Qt's GUI library links Qt D-Bus already.
#pragma once

#include <QObject>
#include <QString>

class QDBusConnection;

namespace forms {
class Form;
}

namespace session {

// What a launcher gave a start so that its window may take the focus: an
// xdg-activation token on Wayland, a startup notification id on X11.
struct LaunchTokens
{
    QString activationToken;
    QString startupId;

    // From the environment: read before the QApplication exists, which may
    // take them for its own first window.
    static LaunchTokens FromEnvironment();
};

class SessionInstance final : public QObject
{
    Q_OBJECT

public:
    explicit SessionInstance(const QString &id, QObject *parent = nullptr);
    ~SessionInstance() override;

    // Takes the name; when this user's running program holds it, asks that
    // one to come forward instead, and waits for its answer (saying so to the
    // user when it is slow to come). True when this start is to run: it holds
    // the name, or there is no session bus, or the holder is not this user's
    // Pikkumerkki. False when the running program took over, or the session
    // bus went away while it was asked.
    bool Start(const LaunchTokens &launch);

Q_SIGNALS:
    // A later start of this user's asked for the window.
    void Activated(const session::LaunchTokens &launch);

private:
    enum class Answer { CameForward, Refused, Ended };
    Answer Ask(QDBusConnection &bus, const QString &holder, const LaunchTokens &launch);

    QString m_id;
    QString m_path;
    QObject *m_service;
};

// Shows the window, restored, raised and with the focus, as far as the
// desktop lets a program take it: on Wayland with the launcher's token.
void BringForward(forms::Form &window, const LaunchTokens &launch);

} // namespace session
