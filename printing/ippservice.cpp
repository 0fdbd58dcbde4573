#include "ippservice.h"

namespace printing {

Service::Service()
    : m_http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                          ServiceTimeoutMs, nullptr))
{
    if (m_http)
        httpSetTimeout(m_http, ServiceTimeoutMs / 1000.0, GiveUp, this);
}

Service::~Service()
{
    if (m_http)
        httpClose(m_http);
}

int Service::GiveUp(http_t *, void *self)
{
    static_cast<Service *>(self)->m_timedOut = true;
    return 0; // stop waiting
}

} // namespace printing
