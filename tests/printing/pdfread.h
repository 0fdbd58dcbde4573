// The page writer's documents made and read back, for the tests of the page
// writer by itself: documents of texts laid out into memory, and what
// poppler's tools (pdftotext, pdffonts, pdftoppm) make of the PDF.
#pragma once

#include "pagewriter.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStringList>

inline NoteText Note(const QString &text)
{
    return NoteText(
        std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), text.size()));
}

inline printing::Document MakeDocument(const QStringList &texts)
{
    printing::Document document;
    for (const QString &text : texts)
        document.push_back(Note(text));
    return document;
}

inline const QPageLayout A4(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                            QMarginsF(10, 10, 10, 10), QPageLayout::Point);

// Lays the document out into memory; the PDF, or nothing when it failed.
inline QByteArray LaidOut(const printing::Document &document, const QPageLayout &paper = A4)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!printing::LayOut(document, paper, out, [] { return false; }))
        return {};
    return out.data();
}

// What a tool of poppler's says of the PDF, given on its standard input,
// as bytes; nothing when it failed.
inline QByteArray PopplerBytes(const QString &tool, QStringList arguments, const QByteArray &pdf)
{
    QProcess process;
    process.start(tool, arguments << QStringLiteral("-"));
    process.write(pdf);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// What a tool of poppler's says of the PDF, given on its standard input.
inline QString Poppler(const QString &tool, QStringList arguments, const QByteArray &pdf)
{
    QProcess process;
    process.start(tool, arguments << QStringLiteral("-") << QStringLiteral("-"));
    process.write(pdf);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(tool, process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The printed lines of each sheet, in order, without their blanks at either
// end; blank lines left out.
inline QList<QStringList> Sheets(const QByteArray &pdf)
{
    QList<QStringList> sheets;
    const QStringList pages
        = Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout")}, pdf).split(u'\f');
    for (qsizetype i = 0; i + 1 < pages.size(); ++i) { // the text ends with a form feed
        QStringList lines;
        for (const QString &line : pages[i].split(u'\n'))
            if (!line.trimmed().isEmpty())
                lines.append(line.trimmed());
        sheets.append(lines);
    }
    return sheets;
}

// The first sheet as pdftoppm draws it, at the resolution.
inline QImage Drawn(const QByteArray &pdf, int dpi)
{
    return QImage::fromData(PopplerBytes(QStringLiteral("pdftoppm"),
                                         {QStringLiteral("-r"), QString::number(dpi),
                                          QStringLiteral("-singlefile"), QStringLiteral("-png")},
                                         pdf),
                            "PNG");
}
