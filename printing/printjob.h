// One print job on the default printer, as the print job module does it.
#pragma once

#include "notetext.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace printing {

// A document: its lines, each printed as it was when the document was ended.
using Document = std::vector<NoteText>;

struct PrintResult
{
    bool printed = false;
    QString message; // why not, for the user
    bool mayPrint = false; // not confirmed: the service may have the job all the same
    // The job the service took, to follow while it waits to print.
    QString printer {};
    QByteArray queueUri {};
    int jobId = 0;
};

// A password, in memory only: never copied, and wiped from memory when done with.
class Secret
{
public:
    Secret() = default;
    // Kept as UTF-8; the conversion's own copy is wiped too.
    explicit Secret(const QString &text)
    {
        QByteArray utf8 = text.toUtf8();
        m_size = std::size_t(utf8.size());
        m_text = std::make_unique<char[]>(m_size + 1);
        std::memcpy(m_text.get(), utf8.constData(), m_size);
        m_text[m_size] = '\0';
        explicit_bzero(utf8.data(), std::size_t(utf8.size()));
    }
    ~Secret() { wipe(); }
    Secret(Secret &&other) noexcept
        : m_text(std::move(other.m_text))
        , m_size(std::exchange(other.m_size, 0))
    { }
    Secret &operator=(Secret &&other) noexcept
    {
        if (this != &other) {
            wipe();
            m_text = std::move(other.m_text);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;

    const char *text() const { return m_text ? m_text.get() : ""; }
    std::size_t size() const { return m_size; }
    void wipe()
    {
        if (m_text)
            explicit_bzero(m_text.get(), m_size);
        m_text.reset();
        m_size = 0;
    }

private:
    std::unique_ptr<char[]> m_text;
    std::size_t m_size = 0;
};

// Who gives the user name and password for a printer that asks for them:
// the user, asked in the window.
class Credentials
{
public:
    // Asks for a name and password for the printer; again: the last ones
    // given were refused. False when none is given (the user declined, or
    // the program is ending). Blocks; called from the printing thread.
    virtual bool ask(const QString &printer, bool again, QString &user, Secret &password) = 0;

protected:
    ~Credentials() = default;
};

// Prints one document on the default printer, there and then. Blocks while
// the print service does; call it off the user-interface thread. A printer
// that asks for a password gets one from credentials.
PrintResult PrintDocument(const Document &lines, Credentials &credentials);

// A job the service took, as it stands now.
struct JobProgress
{
    bool waiting = true; // not yet printed, nor ended unprinted
    QString
        heldBy; // what holds it (at the printer, or the service), for the user; empty when nothing
    bool answered = true; // false: the service did not tell, and the above is a guess
    // It ended unprinted, for this reason, in words for the user; empty when
    // it printed, or its own user cancelled it.
    QString refused {};
    // The service holds it until the printer has the user's name and password.
    bool wantsPassword = false;
};

// Asks the service about the job; blocks for seconds at most.
JobProgress FollowJob(const QByteArray &queueUri, int jobId);

// What became of giving a held job the user's name and password.
enum class Login {
    Given, // the service has them, and lets the job go on
    Declined, // none was given
    NotTaken, // the service did not take them
};

// Gives a job the service holds for the user's name and password what
// credentials give (again: the last ones were refused), or, where the
// printer asks for a Kerberos ticket, the user's own through the service.
Login LogInForJob(const QByteArray &queueUri, int jobId, const QString &printer, bool again,
                  Credentials &credentials);
// Cancels the job; blocks for seconds at most. False when the service did not.
bool CancelJob(const QByteArray &queueUri, int jobId);

// The message given when memory ran out on the way to the printer.
inline const char OutOfMemory[] = "Tulostus ei onnistunut: muisti loppui.";

} // namespace printing
