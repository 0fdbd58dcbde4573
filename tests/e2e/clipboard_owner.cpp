// clipboard_owner FILE: offers the UTF-8 text of FILE as the X clipboard, as
// another program a user copied from would, so that a test can paste notes of
// megabytes with a real Ctrl+V. Writes "ready" on a line once it owns the
// clipboard, and serves it until it is ended.

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: clipboard_owner FILE\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "clipboard_owner: cannot read %s\n", argv[1]);
        return 1;
    }
    QGuiApplication::clipboard()->setText(QString::fromUtf8(file.readAll()));
    std::printf("ready\n");
    std::fflush(stdout);
    return QGuiApplication::exec();
}
