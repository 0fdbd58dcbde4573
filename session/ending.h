// How the program ends when it cannot go on.
//
// The notes live only in the program's memory, so no core file may ever hold
// them. And when the display goes away (the X server or the Wayland
// compositor dies, the session ends), Qt ends the process itself with
// exit(), which destroys Qt's and the program's static objects while other
// threads, a print under way among them, still use them. Here that end is
// taken over: a clear word on stderr, the print under way settled, status 1,
// and no destructor run under anybody.
#pragma once

#include <functional>

namespace session {

// Core files off for this process, unless the user asks for them for
// debugging with PIKKUMERKKI_CORE_DUMPS=1 (the shell's own limit then holds,
// and a fatal error of Qt aborts as usual). Call first thing in main().
void NoCoreFiles();

// From now on, a display that cannot be opened or that goes away, and any
// fatal error that Qt reports, end the program at once with a message on
// stderr and status 1; a write to a connection closed at the other end (the
// display's, the print service's) fails as an error, never ends the program
// by SIGPIPE. Call before the QApplication is made.
void EndAtOnceWithoutDisplay();

// Qt's X11 start-up crashes inside its own screen set-up when the X server
// dies in the middle of it (it takes replies for granted that then never
// come). While this object exists, a crash with the X server gone ends the
// program as a display that went away does; any other crash stays a crash.
// Make it before the QApplication, and let it go once the windows are shown.
class StartingOnDisplay
{
public:
    StartingOnDisplay();
    ~StartingOnDisplay();
    StartingOnDisplay(const StartingOnDisplay &) = delete;
    StartingOnDisplay &operator=(const StartingOnDisplay &) = delete;
};

// What runs at such an end while this object exists, after the message and
// before the process goes: a print under way is settled, say. It runs on the
// thread that found the display gone, with nothing destroyed yet.
class LastWords
{
public:
    explicit LastWords(std::function<void()> say);
    ~LastWords();
    LastWords(const LastWords &) = delete;
    LastWords &operator=(const LastWords &) = delete;

    void operator()() const { m_say(); }

private:
    std::function<void()> m_say;
};

} // namespace session
