// Notes for the benchmarks: lines of Finnish words, of a size given in bytes.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// Lines of Finnish words, exactly `bytes` long in UTF-8; each page's differ.
inline QString MakeNote(qsizetype bytes, int page)
{
    const QStringList words
        = QStringLiteral(
              "osta maitoa leipää soita äidille huomenna kokous muista kahvia lasku eräpäivä "
              "perjantai hammaslääkäri auto katsastus kirjasto sauna lämmin postipaketti")
              .split(u' ');
    QString text;
    qsizetype size = 0;
    std::uint32_t state = 2654435761u * std::uint32_t(page);
    while (size < bytes) {
        state = state * 1664525u + 1013904223u;
        const QString word = words[qsizetype((state >> 8) % std::uint32_t(words.size()))]
            + ((state >> 4) % 7 == 0 ? u'\n' : u' ');
        const qsizetype wordBytes = word.toUtf8().size();
        if (size + wordBytes > bytes)
            break;
        text += word;
        size += wordBytes;
    }
    text += QString(bytes - size, u'x');
    return text;
}
