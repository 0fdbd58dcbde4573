// The floor for printing: the same text as a print of ten notes, written as
// a PDF with Qt's PDF writer in a bare program, the least a Qt program can do.
//
//     bare_pdf [MIB] [OUT]     ten notes of MIB/10 MiB each (default 100), into OUT
//                              (default /dev/null); prints the seconds it took
//
// Every line of a note is one QPainter::drawText at a point, one below the
// other, a new sheet when the sheet is full: A4, the printer's default font,
// the margins and resolution the program uses. A line wider than the sheet
// is not wrapped but runs off the edge, as drawText at a point does: that
// saves the bare side the line breaking the program does, so the comparison
// favours the bare program.

#include "notes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double mib = argc > 1 ? QByteArray(argv[1]).toDouble() : 100;
    QStringList lines {QStringLiteral(" Talvoro Pikkumerkki 1.0 - Tekijänoikeus")};
    for (int page = 1; page <= 10; ++page)
        lines << QStringLiteral(" ") << MakeNote(qsizetype(mib * 1024 * 1024 / 10), page);
    lines << QStringLiteral(" ");

    QFile out(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/dev/null"));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    QElapsedTimer clock;
    clock.start();
    QPdfWriter pdf(&out);
    pdf.setResolution(1200);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(10, 10, 10, 10), QPageLayout::Point));
    QPainter painter(&pdf);
    const QFontMetricsF metrics(painter.font(), &pdf);
    qreal y = 0;
    for (const QString &note : lines)
        for (const QString &line : note.split(u'\n')) {
            if (y > 0 && y + metrics.lineSpacing() > pdf.height()) {
                pdf.newPage();
                y = 0;
            }
            if (!line.isEmpty())
                painter.drawText(QPointF(0, y + metrics.ascent()), line);
            y += metrics.lineSpacing();
        }
    painter.end();
    std::printf("bare PDF of %g MiB: %.2f s, %lld bytes\n", mib, clock.elapsed() / 1000.0,
                static_cast<long long>(out.pos()));
    return 0;
}
