// Logging in to a printer that asks for it: the user's name and password,
// from whoever gives them, for the questions this thread asks the print
// service, and for a job the service holds until it has them. Nothing here
// keeps them beyond the question, writes them anywhere or asks a terminal.
#pragma once

#include "printjob.h"

#include <cups/cups.h>

namespace printing {

// While it lives, the print service's questions on this thread that ask for
// a user name and password get them from credentials (CUPS's password
// callback is the thread's own): at most three times in a row, again once
// refused. After it, and on a thread without one, no question gets any.
class PrinterLogin
{
public:
    explicit PrinterLogin(Credentials &credentials);
    ~PrinterLogin();
    PrinterLogin(const PrinterLogin &) = delete;
    PrinterLogin &operator=(const PrinterLogin &) = delete;

    // The printer named in the question.
    void setPrinter(const QString &printer) { m_printer = printer; }
    // The user gave none.
    bool declined() const { return m_declined; }
    // The service asked for a password at least once.
    bool asked() const { return m_asked > 0; }

private:
    static const char *Answer(const char *prompt, http_t *, const char *, const char *, void *self);

    Credentials &m_credentials;
    QString m_printer;
    Secret m_password;
    QByteArray m_user;
    int m_asked = 0;
    bool m_declined = false;
};

// No question of this thread's to the print service gets a password (CUPS
// would otherwise ask the terminal the program was started from).
void AskNoPasswords();

} // namespace printing
