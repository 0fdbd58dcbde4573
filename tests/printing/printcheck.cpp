#include "printcheck.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <algorithm>

// Read back from the PDF: its blank at the start does not show.
const QString TitleLine = PrintTitle().trimmed();

QList<Expected> ExpectedPrintout(const Notebook &notebook, int wrappingPage)
{
    // A form feed ends its line too, and starts a new sheet.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\r\n\f\u2028\u2029]"));
    QList<Expected> lines {{TitleLine}};
    for (int page = 1; page <= PageCount; ++page) {
        lines.append(Expected {});
        const QString note = forms::ToQString(notebook.note(page));
        bool afterFeed = false;
        qsizetype from = 0;
        for (QRegularExpressionMatchIterator breaks = lineBreak.globalMatch(note);;) {
            const QRegularExpressionMatch next
                = breaks.hasNext() ? breaks.next() : QRegularExpressionMatch();
            const qsizetype to = next.hasMatch() ? next.capturedStart() : note.size();
            lines.append(
                Expected {note.mid(from, to - from).trimmed(), page == wrappingPage, afterFeed});
            if (!next.hasMatch())
                break;
            afterFeed = next.captured() == u"\f";
            from = next.capturedEnd();
        }
    }
    lines.append(Expected {});
    return lines;
}

namespace {

QString NoBlanks(QString text)
{
    return text.remove(u' ');
}

} // namespace

Slots ReadSlots(const QList<harness::Page> &pages, const Reading &reading)
{
    Slots grid;
    QList<double> tops;
    for (const harness::Page &page : pages) {
        QList<double> pageTops;
        for (const harness::TextLine &line : page.boxes)
            pageTops.append(line.yMin);
        std::sort(pageTops.begin(), pageTops.end());
        for (qsizetype i = 1; i < pageTops.size(); ++i)
            if (const double gap = pageTops[i] - pageTops[i - 1];
                gap > reading.sameRow && (grid.pitch == 0 || gap < grid.pitch))
                grid.pitch = gap;
        tops += pageTops;
    }
    if (pages.isEmpty() || pages.first().boxes.isEmpty() || grid.pitch == 0) {
        grid.error = QStringLiteral("too few printed lines to find the line pitch");
        return grid;
    }
    grid.top = *std::min_element(tops.begin(), tops.end());
    for (const harness::Page &page : pages) {
        QList<harness::TextLine> lines = page.boxes;
        std::sort(lines.begin(), lines.end(),
                  [](const auto &a, const auto &b) { return a.xMin < b.xMin; });
        QMap<int, QString> bySlot;
        for (const harness::TextLine &line : lines) {
            const double at = (line.yMin - grid.top) / grid.pitch;
            const int slot = qRound(at);
            if (qAbs(at - slot) > reading.slotTolerance)
                grid.error = QStringLiteral("\"%1\" lies between two line slots").arg(line.text);
            QString &text = bySlot[slot];
            text = text.isEmpty() ? line.text : text + u' ' + line.text;
        }
        grid.pages.append(bySlot);
    }
    return grid;
}

Comparison CompareLines(const QList<harness::Page> &pages, const QList<Expected> &expected,
                        const Reading &reading)
{
    const Slots grid = ReadSlots(pages, reading);
    if (!grid.error.isEmpty())
        return {grid.error, {}};
    Comparison result;
    const auto readable
        = [&](const QString &text) { return reading.readable ? reading.readable(text) : text; };
    const auto at = [&](qsizetype p, int s) { return readable(grid.pages[p].value(s)); };
    const auto lastSlot
        = [&](qsizetype p) { return grid.pages[p].isEmpty() ? -1 : grid.pages[p].lastKey(); };
    qsizetype p = 0;
    int s = 0;
    int blanks = 0; // blank lines just before this one
    for (const Expected &line : expected) {
        if (line.newSheet) {
            if (lastSlot(p) >= s)
                return {QStringLiteral("sheet %1, slot %2: \"%3\" on the sheet a form feed ended")
                            .arg(p + 1)
                            .arg(lastSlot(p))
                            .arg(at(p, lastSlot(p))),
                        {}};
            if (p + 1 >= grid.pages.size())
                return {
                    QStringLiteral("a form feed on the last sheet, %1, started none").arg(p + 1),
                    {}};
            result.slotsUsed.append(s);
            ++p;
            s = 0;
            blanks = 0;
        }
        if (line.text.isEmpty()) {
            if (!at(p, s).isEmpty())
                return {QStringLiteral("sheet %1, slot %2: a blank line expected, \"%3\" found")
                            .arg(p + 1)
                            .arg(s)
                            .arg(at(p, s)),
                        {}};
            ++s;
            ++blanks;
            continue;
        }
        if (at(p, s).isEmpty() && lastSlot(p) < s && p + 1 < grid.pages.size()
            && !grid.pages[p + 1].isEmpty()) {
            const int firstSlot = grid.pages[p + 1].firstKey();
            if (firstSlot > blanks)
                return {QStringLiteral("sheet %1 starts %2 grid down, after only %3 blank lines")
                            .arg(p + 2)
                            .arg(firstSlot)
                            .arg(blanks),
                        {}};
            result.slotsUsed.append(s - firstSlot);
            ++p;
            s = firstSlot;
        }
        // A wrapped line's rows hold its text in order; a word longer than a
        // row breaks anywhere, so the rows are compared without their blanks.
        const QString text = line.wraps ? NoBlanks(readable(line.text)) : readable(line.text);
        qsizetype matched = 0;
        int rows = 0;
        while (matched < text.size()) {
            if (line.wraps && rows > 0 && at(p, s).isEmpty() && lastSlot(p) < s
                && p + 1 < grid.pages.size()) {
                result.slotsUsed.append(s);
                ++p;
                s = grid.pages[p].firstKey();
            }
            const QString row = line.wraps ? NoBlanks(at(p, s)) : at(p, s);
            if (row.isEmpty() || QStringView(text).mid(matched, row.size()) != row)
                return {QStringLiteral("sheet %1, slot %2: \"%3\" expected, \"%4\" found")
                            .arg(p + 1)
                            .arg(s)
                            .arg(QStringView(text).mid(matched).toString(), at(p, s)),
                        {}};
            matched += row.size();
            ++rows;
            ++s;
        }
        if (line.wraps && rows < 2)
            return {QStringLiteral("the long note on one line, not wrapped"), {}};
        blanks = 0;
    }
    if (lastSlot(p) >= s || p + 1 < grid.pages.size())
        return {QStringLiteral("more printed than expected, from sheet %1").arg(p + 1), {}};
    result.slotsUsed.append(s);
    return result;
}

QString Dump(const QList<harness::Page> &pages)
{
    QString dump;
    for (int page = 0; page < pages.size(); ++page)
        dump += QStringLiteral("--- page %1\n").arg(page + 1) + pages[page].lines.join(u'\n')
            + u'\n';
    return dump;
}

QList<QMessageBox *> VisibleMessageBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
            boxes.append(box);
    return boxes;
}

void CloseMessageBoxes()
{
    for (QMessageBox *box : VisibleMessageBoxes())
        box->close();
}

QString Mismatch(const QList<harness::Page> &pages, const QList<Expected> &expected,
                 const Reading &reading)
{
    const QString wrong = CompareLines(pages, expected, reading).wrong;
    return wrong.isEmpty() ? QString() : wrong + u'\n' + Dump(pages);
}

void PadTest::initTestCase()
{
    if (!harness::Available())
        QSKIP("needs the print service of run_printing_tests.py");
    QApplication::setQuitOnLastWindowClosed(false);
}

void PadTest::init()
{
    m_pad = std::make_unique<Pad>();
    m_pad->mainWindow.show();
}

void PadTest::cleanup()
{
    CloseMessageBoxes();
    m_pad.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
