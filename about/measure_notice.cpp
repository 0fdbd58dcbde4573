// Run when the build is configured: how the maker's notice would stand in the
// About window's notice label, in the default font. Reads the notice (UTF-8)
// from the file named by its one argument and prints its number of lines, the
// width of its widest line in pixels, and the font:
//     lines=1 width=196 font=DejaVu Sans 9
// Run it on Qt's offscreen platform: its default font is the X11 one.

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s NOTICE-FILE\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // Every break a label draws as a new line.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(lineBreak);
    const QFont font = QGuiApplication::font();
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const QFontInfo used(font);
    std::printf("lines=%lld width=%d font=%s %g\n", static_cast<long long>(lines.size()), width,
                qPrintable(used.family()), used.pointSizeF());
    return 0;
}
