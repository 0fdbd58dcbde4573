// The question a printer that asks for a password puts to the user: the
// user name and the password for it, as a desktop's print dialog asks. It
// comes while the user may be typing, so it takes no keys from the note
// until the user goes to it.
#pragma once

#include "printjob.h"

#include <QDialog>
#include <QPointer>
#include <condition_variable>
#include <memory>
#include <mutex>

class QLabel;
class QLineEdit;

namespace printing {

class PasswordDialog final : public QDialog
{
    Q_OBJECT

public:
    // again: the last name and password given were refused.
    PasswordDialog(const QString &printer, bool again, const QString &user);

    // Empties the password field, once its text is taken. (What Qt's own
    // field kept of it is beyond reach.)
    void forgetPassword();

    QString user() const;
    QString password() const;

private:
    QLabel *m_text;
    QLineEdit *m_user;
    QLineEdit *m_password;
};

// The question asked from the printing thread, shown on the user-interface
// thread, and its answer handed back: a name and password for this one
// print, kept in memory only until it is given to the service.
class PasswordQuestion final : public Credentials,
                               public std::enable_shared_from_this<PasswordQuestion>
{
public:
    // Printing thread: shows the question and waits for its answer.
    bool ask(const QString &printer, bool again, QString &user, Secret &password) override;
    // Any thread: no more questions; the one asked now goes unanswered, and
    // its window goes.
    void stop();

private:
    void show(int question, const QString &printer, bool again, const QString &user);
    void answer(int question, bool given, const QString &user, Secret password);

    std::mutex m_mutex;
    std::condition_variable m_answered;
    int m_question = 0; // the one asked now; 0 when none is
    bool m_given = false;
    bool m_stopping = false;
    QString m_user;
    Secret m_password;
    QPointer<PasswordDialog> m_dialog; // on the user-interface thread
};

} // namespace printing
