// Preloaded into the program by the placement test: Qt learns of a window's
// frame only a moment after the window became active, as it sometimes does
// under load. Until 300 ms after the first look at a frame while a window of
// the program is active, every window is told it has none.

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMargins>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

QMargins QWindow::frameMargins() const
{
    using Real = QMargins (*)(const QWindow *);
    static const Real real = [] {
        void *found = dlsym(RTLD_NEXT, "_ZNK7QWindow12frameMarginsEv");
        if (!found)
            std::abort();
        Real function = nullptr;
        std::memcpy(&function, &found, sizeof function);
        return function;
    }();
    static QElapsedTimer sinceActive;
    if (!QGuiApplication::focusWindow())
        return sinceActive.isValid() ? real(this) : QMargins();
    if (!sinceActive.isValid())
        sinceActive.start();
    return sinceActive.elapsed() < 300 ? QMargins() : real(this);
}
