// A connection of our own to the print service, on which no question waits
// longer than the time limit. (Qt's calls use CUPS's shared connection,
// which waits minutes.)
#pragma once

#include <cups/cups.h>

namespace printing {

// How long the print service may keep a question unanswered before the
// document is given up.
constexpr int ServiceTimeoutMs = 5000;

class Service
{
public:
    Service();
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    http_t *http() const { return m_http; }
    // A question went unanswered for the whole time limit.
    bool timedOut() const { return m_timedOut; }

    // Sends the request and returns the answer, or nothing when none came.
    ipp_t *ask(ipp_t *request, const char *resource = "/")
    {
        return cupsDoRequest(m_http, request, resource);
    }

private:
    static int GiveUp(http_t *, void *self);

    http_t *m_http;
    bool m_timedOut = false;
};

} // namespace printing
