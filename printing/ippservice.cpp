#include "ippservice.h"

#include <sys/socket.h>
#include <utility>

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
    if (m_watcher.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        m_watcher.join();
    }
    if (m_http)
        httpClose(m_http);
}

int Service::GiveUp(http_t *, void *self)
{
    static_cast<Service *>(self)->m_timedOut = true;
    return 0; // stop waiting
}

namespace {

// The service whose question this thread is asking.
thread_local Service *Asking = nullptr;

} // namespace

Service::Watch::Watch(Service &service)
    : m_service(service)
    , m_outer(std::exchange(Asking, &service))
{
    std::lock_guard lock(service.m_mutex);
    service.m_deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerDeadlineMs);
    service.m_armed = true;
    if (!service.m_watcher.joinable())
        service.m_watcher = std::thread([&service] { service.watch(); });
    service.m_changed.notify_all();
}

Service::Watch::~Watch()
{
    Asking = m_outer;
    std::lock_guard lock(m_service.m_mutex);
    m_service.m_armed = false;
    m_service.m_changed.notify_all();
}

Service::UserWait::UserWait()
    : m_service(Asking)
{
    if (!m_service)
        return;
    std::lock_guard lock(m_service->m_mutex);
    m_service->m_armed = false;
    m_service->m_changed.notify_all();
}

Service::UserWait::~UserWait()
{
    if (!m_service)
        return;
    std::lock_guard lock(m_service->m_mutex);
    m_service->m_deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerDeadlineMs);
    m_service->m_armed = true;
    m_service->m_changed.notify_all();
}

// Once a question is past its deadline the connection is shut, and shut again
// should the library open it anew for that question, until the question ends:
// every read and write on it fails at once.
void Service::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_ending) {
        if (!m_armed) {
            m_changed.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < m_deadline) {
            m_changed.wait_until(lock, m_deadline);
            continue;
        }
        m_timedOut = true;
        if (const int fd = httpGetFd(m_http); fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}

} // namespace printing
