/*
 * Asks the user for a printer's user name and password in a window and hands the answer to the
 * thread that waits for it. ask() numbers the question, queues show() to the application object's
 * thread and sleeps on a condition variable; the dialog's finished signal leads to answer(), which
 * stores the result and wakes it. The mutex guards the question number, the flags and the stored
 * answer, while the dialog pointer is used only in the queued calls. stop() ends the wait early
 * and closes the window.
 */
#include "passworddialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace printing {

PasswordDialog::PasswordDialog(const QString &printer, bool again, const QString &user)
    : m_text(new QLabel(this))
    , m_user(new QLineEdit(user, this))
    , m_password(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Kirjautuminen tulostimelle"));
    // The dialog is created without a parent, so closing it is what frees it; the QPointer in
    // PasswordQuestion then turns null.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowModality(Qt::NonModal);

    QString text = QStringLiteral("Tulostin %1 pyytää käyttäjätunnusta ja salasanaa.").arg(printer);
    if (again)
        text = QStringLiteral("Käyttäjätunnus tai salasana oli väärä. ") + text;
    m_text->setText(text);
    m_text->setWordWrap(true);
    m_user->setAccessibleName(QStringLiteral("Käyttäjätunnus"));
    m_password->setAccessibleName(QStringLiteral("Salasana"));
    m_password->setEchoMode(QLineEdit::Password);
    // Nothing of it is kept for another time, nor offered to input methods.
    m_password->setAttribute(Qt::WA_InputMethodEnabled, false);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *print
        = buttons->addButton(QStringLiteral("Tulosta"), QDialogButtonBox::AcceptRole);
    print->setAccessibleName(QStringLiteral("Tulosta"));
    print->setDefault(true);
    QPushButton *cancel
        = buttons->addButton(QStringLiteral("Peruuta"), QDialogButtonBox::RejectRole);
    cancel->setAccessibleName(QStringLiteral("Peruuta"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Käyttäjätunnus:"), m_user);
    form->addRow(QStringLiteral("Salasana:"), m_password);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Whoever goes to it types the password, the name being known mostly.
    setFocusProxy(user.isEmpty() ? m_user : m_password);
    (user.isEmpty() ? m_user : m_password)->setFocus();
}

QString PasswordDialog::user() const
{
    return m_user->text();
}

QString PasswordDialog::password() const
{
    return m_password->text();
}

void PasswordDialog::forgetPassword()
{
    m_password->clear();
}

// Must not run on the application object's thread: it blocks until that thread's event loop has
// shown the window. On false, user and password are left as they were.
bool PasswordQuestion::ask(const QString &printer, bool again, QString &user, Secret &password)
{
    std::unique_lock lock(m_mutex);
    if (m_stopping)
        return false;
    static int asked = 0;
    // Numbers start at 1, which leaves 0 free to mean that no question is open.
    const int question = ++asked;
    m_question = question;
    m_given = false;
    // The window is the user-interface thread's: it is made there.
    const std::weak_ptr<PasswordQuestion> self = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, question, printer, again, user] {
            if (const auto asking = self.lock())
                asking->show(question, printer, again, user);
        },
        Qt::QueuedConnection);
    // The wait releases the mutex, so show() and answer() can take it. For question 3, answer()
    // sets m_question to 0, and 0 != 3 ends the wait.
    m_answered.wait(lock, [&] { return m_question != question || m_stopping; });
    if (m_stopping || !m_given)
        return false;
    user = m_user;
    password = std::move(m_password);
    return true;
}

void PasswordQuestion::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_answered.notify_all();
    }
    // The window goes where it lives.
    const std::weak_ptr<PasswordQuestion> self = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
            if (const auto asking = self.lock(); asking && asking->m_dialog)
                asking->m_dialog->close();
        },
        Qt::QueuedConnection);
}

void PasswordQuestion::show(int question, const QString &printer, bool again, const QString &user)
{
    {
        // The question may have been stopped while this call was queued. The lock ends with this
        // block, before the dialog exists, as answer() takes the same non-recursive mutex.
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_question != question)
            return;
    }
    auto *dialog = new PasswordDialog(printer, again, user);
    m_dialog = dialog;
    const std::weak_ptr<PasswordQuestion> self = weak_from_this();
    // Accepting, cancelling and closing all arrive here. The password is taken before the field is
    // cleared, and is dropped if the asker is gone.
    QObject::connect(dialog, &QDialog::finished, dialog, [self, question, dialog](int result) {
        Secret password(dialog->password());
        dialog->forgetPassword();
        if (const auto asking = self.lock())
            asking->answer(question, result == QDialog::Accepted, dialog->user(),
                           std::move(password));
    });
    dialog->show();
    dialog->raise();
}

void PasswordQuestion::answer(int question, bool given, const QString &user, Secret password)
{
    std::lock_guard lock(m_mutex);
    // An answer counts once: after the first, m_question is 0 and a second for the same number is
    // ignored.
    if (m_question != question)
        return;
    m_question = 0;
    m_given = given;
    m_user = user;
    m_password = std::move(password);
    m_answered.notify_all();
}

} // namespace printing
