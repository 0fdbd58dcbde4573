#include "login.h"

#include "ippservice.h"

#include <QList>
#include <cstring>
#include <strings.h>

namespace printing {

namespace {

// How often in a row a question is answered before it is given up.
constexpr int MostAsked = 3;

const char *NoPassword(const char *, http_t *, const char *, const char *, void *)
{
    return nullptr;
}

} // namespace

void AskNoPasswords()
{
    cupsSetPasswordCB2(NoPassword, nullptr);
}

PrinterLogin::PrinterLogin(Credentials &credentials)
    : m_credentials(credentials)
    , m_printer(QString::fromUtf8(cupsServer()))
{
    cupsSetPasswordCB2(Answer, this);
}

PrinterLogin::~PrinterLogin()
{
    AskNoPasswords();
    explicit_bzero(m_user.data(), std::size_t(m_user.size()));
}

// CUPS asks for the password, and takes the user name from its own settings,
// which the answer sets: the name given goes with the password.
const char *PrinterLogin::Answer(const char *, http_t *, const char *, const char *, void *self)
{
    auto *login = static_cast<PrinterLogin *>(self);
    login->m_password.wipe();
    if (login->m_declined || login->m_asked >= MostAsked)
        return nullptr;
    QString user = QString::fromUtf8(cupsUser());
    const bool again = login->m_asked > 0;
    ++login->m_asked;
    const Service::UserWait user_waits;
    if (!login->m_credentials.ask(login->m_printer, again, user, login->m_password)) {
        login->m_declined = true;
        return nullptr;
    }
    login->m_user = user.toUtf8();
    cupsSetUser(login->m_user.constData());
    return login->m_password.text();
}

Login LogInForJob(const QByteArray &queueUri, int jobId, const QString &printer, bool again,
                  Credentials &credentials)
{
    AskNoPasswords();
    Service service;
    if (!service.http())
        return Login::NotTaken;
    // What the printer asks for: a name and password, or a Kerberos ticket
    // ("negotiate"), which the service takes from the user's own.
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 queueUri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "auth-info-required");
    QList<QByteArray> required;
    if (ipp_t *answer = service.ask(request)) {
        ipp_attribute_t *info = ippFindAttribute(answer, "auth-info-required", IPP_TAG_KEYWORD);
        for (int i = 0; info && i < ippGetCount(info); ++i)
            required.append(ippGetString(info, i, nullptr));
        ippDelete(answer);
    }
    if (required.isEmpty() || required == QList<QByteArray> {"none"})
        required = {"username", "password"};

    QString user = QString::fromUtf8(cupsUser());
    Secret password;
    if (!required.contains("negotiate") && !credentials.ask(printer, again, user, password))
        return Login::Declined;
    const QByteArray name = user.toUtf8();
    request = ippNewRequest(IPP_OP_CUPS_AUTHENTICATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 queueUri.constData());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    if (!required.contains("negotiate")) {
        // In the order the printer asks for them; a domain it is not told.
        std::vector<const char *> values;
        for (const QByteArray &what : std::as_const(required))
            values.push_back(what == "username"       ? name.constData()
                                 : what == "password" ? password.text()
                                                      : "");
        ippAddStrings(request, IPP_TAG_JOB, IPP_TAG_TEXT, "auth-info", int(values.size()), nullptr,
                      values.data());
    }
    // Sent and answered by hand, so that the request's copy of the password
    // is wiped before it goes.
    ipp_t *answer = service.question([request](http_t *http) -> ipp_t * {
        const http_status_t sent = cupsSendRequest(http, request, "/jobs/", ippLength(request));
        return sent == HTTP_STATUS_CONTINUE || sent == HTTP_STATUS_OK
            ? cupsGetResponse(http, "/jobs/")
            : nullptr;
    });
    if (ipp_attribute_t *info = ippFindAttribute(request, "auth-info", IPP_TAG_TEXT))
        for (int i = 0; i < ippGetCount(info); ++i)
            if (const char *value = ippGetString(info, i, nullptr))
                explicit_bzero(const_cast<char *>(value), std::strlen(value));
    ippDelete(request);
    password.wipe();
    const bool taken = answer && ippGetStatusCode(answer) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    ippDelete(answer);
    return taken ? Login::Given : Login::NotTaken;
}

bool CancelJob(const QByteArray &, int jobId)
{
    AskNoPasswords();
    Service service;
    return service.http() && service.question([&](http_t *http) {
        return cupsCancelJob2(http, nullptr, jobId, 0);
    }) <= IPP_STATUS_OK_CONFLICTING;
}

} // namespace printing
