// A printer that writes down every call instead of printing.
#pragma once

#include "forms.h"
#include "printer.h"

#include <QString>
#include <QStringList>

class RecordingPrinter final : public printing::Printer
{
public:
    QStringList calls; // "line <text>", "end" or "abandoned"

    void PrintLine(const NoteText &text) override
    {
        calls.append(QStringLiteral("line ") + forms::ToQString(text));
    }
    void EndDocument() override { calls.append(QStringLiteral("end")); }
    void AbandonDocument() override { calls.append(QStringLiteral("abandoned")); }
};
