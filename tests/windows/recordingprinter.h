// A printer that writes down every call instead of printing.
#pragma once

#include "printer.h"

#include <QString>
#include <QStringList>

class RecordingPrinter final : public platform::Printer
{
public:
    QStringList calls; // "line <text>" or "end"

    void PrintLine(const QString &text) override { calls.append(QStringLiteral("line ") + text); }
    void EndDocument() override { calls.append(QStringLiteral("end")); }
};
