// A connection of our own to the print service, on which no question waits
// longer than the time limit. (Qt's calls use CUPS's shared connection,
// which waits minutes.) The limit holds for the whole answer too, not only
// for each read: a service that trickles its answer a byte at a time, or
// sends header lines without end, is one that fell silent.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cups/cups.h>
#include <mutex>
#include <thread>

namespace printing {

// How long the print service may keep a question unanswered before the
// document is given up.
constexpr int ServiceTimeoutMs = 5000;
// How long the whole answer to one question may take.
constexpr int AnswerDeadlineMs = 2 * ServiceTimeoutMs;

class Service
{
public:
    Service();
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    http_t *http() const { return m_http; }
    // A question went unanswered for the whole time limit, or its answer did
    // not come whole in time.
    bool timedOut() const { return m_timedOut; }

    // Asks one question on the connection: call sends it and reads its
    // answer, which must be in within the deadline, or the connection is cut.
    template<class Call> auto question(Call call)
    {
        const Watch watch(*this);
        return call(m_http);
    }

    // Sends the request and returns the answer, or nothing when none came.
    ipp_t *ask(ipp_t *request, const char *resource = "/")
    {
        return question([&](http_t *http) { return cupsDoRequest(http, request, resource); });
    }

    // While it lives, the question under way on this thread waits for the
    // user (a password asked for), and no deadline runs; the answer then has
    // a whole deadline of its own.
    class UserWait
    {
    public:
        UserWait();
        ~UserWait();
        UserWait(const UserWait &) = delete;
        UserWait &operator=(const UserWait &) = delete;

    private:
        Service *m_service;
    };

private:
    // Arms the deadline for as long as it lives.
    class Watch
    {
    public:
        explicit Watch(Service &service);
        ~Watch();
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

    private:
        Service &m_service;
        Service *m_outer;
    };

    static int GiveUp(http_t *, void *self);
    void watch();

    http_t *m_http;
    std::atomic<bool> m_timedOut = false;
    // The watcher cuts the connection of a question past its deadline.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::steady_clock::time_point m_deadline {};
    bool m_armed = false;
    bool m_ending = false;
    std::thread m_watcher;
};

} // namespace printing
