// Preloaded into a program under test: writes the desktop file name that the
// program gives Qt to the file that PIKKUMERKKI_DESKTOP_FILE_PROBE names, then
// hands it on to Qt. Desktops find a program's entry by that name, and on X11
// Qt 6.4 shows it on no window, so this is where a test can read it.

#include <QFile>
#include <QGuiApplication>
#include <cstdlib>
#include <dlfcn.h>

void QGuiApplication::setDesktopFileName(const QString &name)
{
    if (const char *path = std::getenv("PIKKUMERKKI_DESKTOP_FILE_PROBE")) {
        QFile file(QString::fromLocal8Bit(path));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(name.toUtf8() + '\n');
    }
    using Setter = void (*)(const QString &);
    static const auto qt = reinterpret_cast<Setter>(
        dlvsym(RTLD_NEXT, "_ZN15QGuiApplication18setDesktopFileNameERK7QString", "Qt_6"));
    if (qt)
        qt(name);
}
