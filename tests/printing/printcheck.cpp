/*
 * Works out which lines a notebook should print, finds where the lines of a PDF really stand, and
 * walks the two side by side to the first difference. ExpectedPrintout makes the wanted list.
 * ReadSlots groups the text boxes of each sheet into rows and turns their heights into slot
 * numbers, and CompareLines checks these against the list with a cursor of sheet and slot.
 * Mismatch adds a dump of the pages for the test log. The rest finds and closes message boxes and
 * gives each test a new Pad, taken down before the next one.
 */
#include "printcheck.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <algorithm>

// Read back from the PDF: its blank at the start does not show.
const QString TitleLine = PrintTitle().trimmed();

// Pages count from 1, so a wrappingPage of 0 marks none. Every line of the marked page's note gets
// the wraps flag, and CompareLines then wants at least two rows for each one that is not blank.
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
        // The loop runs once more than there are breaks, and that last pass, with a match that is
        // empty, takes the text after the final break. So "a\nb" gives two lines, "a\n" gives "a"
        // and a blank line, and an empty note gives one blank line.
        for (QRegularExpressionMatchIterator breaks = lineBreak.globalMatch(note);;) {
            const QRegularExpressionMatch next
                = breaks.hasNext() ? breaks.next() : QRegularExpressionMatch();
            const qsizetype to = next.hasMatch() ? next.capturedStart() : note.size();
            lines.append(
                Expected {note.mid(from, to - from).trimmed(), page == wrappingPage, afterFeed});
            if (!next.hasMatch())
                break;
            // The flag belongs to the text after the feed, so it is kept for the next pass.
            // "A\f\fB" gives "A", then a blank line and "B" that each start a sheet.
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

namespace {

// The text lines of a sheet that make one printed row: those whose tops lie
// within a few points of each other (combining marks make a line of their own
// a little above or below their letters), taken left to right.
struct Row
{
    double top = 0; // of its main line, the one with the most text
    double height = 0; // of its main line: more than a plain row's where its fonts are taller
    QString text;
};

// Each top is measured from the first line of the group, not from its neighbour, so a row cannot
// creep downwards. With sameRow 0.5, tops of 10.0, 10.4 and 10.8 make two rows: the first two
// together, the third alone.
QList<Row> RowsOf(const harness::Page &page, double sameRow)
{
    QList<harness::TextLine> lines = page.boxes;
    std::sort(lines.begin(), lines.end(),
              [](const auto &a, const auto &b) { return a.yMin < b.yMin; });
    QList<Row> rows;
    for (qsizetype first = 0; first < lines.size();) {
        qsizetype end = first + 1;
        while (end < lines.size() && lines[end].yMin - lines[first].yMin <= sameRow)
            ++end;
        QList<harness::TextLine> row = lines.mid(first, end - first);
        const auto main
            = std::max_element(row.begin(), row.end(), [](const auto &a, const auto &b) {
                  return a.text.size() < b.text.size();
              });
        // The main line's figures are copied before the sort below, which moves the elements and
        // would leave the iterator on some other line.
        Row made {main->yMin, main->yMax - main->yMin, {}};
        std::sort(row.begin(), row.end(),
                  [](const auto &a, const auto &b) { return a.xMin < b.xMin; });
        for (const harness::TextLine &line : row)
            made.text = made.text.isEmpty() ? line.text : made.text + u' ' + line.text;
        rows.append(made);
        first = end;
    }
    return rows;
}

} // namespace

// A row goes one line pitch below the one before, or more for each blank
// line between them, and further by what its fonts make the row before
// taller than a plain one (a row with a letter from a taller font).
Slots ReadSlots(const QList<harness::Page> &pages, const Reading &reading)
{
    Slots grid;
    QList<QList<Row>> sheets;
    QList<double> tops, heights;
    for (const harness::Page &page : pages) {
        sheets.append(RowsOf(page, reading.sameRow));
        const QList<Row> &rows = sheets.last();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            tops.append(rows[i].top);
            heights.append(rows[i].height);
            if (const double gap = i > 0 ? rows[i].top - rows[i - 1].top : 0;
                gap > reading.sameRow && (grid.pitch == 0 || gap < grid.pitch))
                grid.pitch = gap;
        }
    }
    // Without a pitch the divisions below have no meaning. A pitch above zero also proves that
    // there are rows, so the minimum and the median have something to work on.
    if (pages.isEmpty() || pages.first().boxes.isEmpty() || grid.pitch == 0) {
        grid.error = QStringLiteral("too few printed lines to find the line pitch");
        return grid;
    }
    grid.top = *std::min_element(tops.begin(), tops.end());
    std::sort(heights.begin(), heights.end());
    // The middle height stands for a plain row, so a few rows in taller fonts do not shift it.
    const double plain = heights[heights.size() / 2];
    if (reading.taller)
        for (QList<Row> &rows : sheets)
            for (Row &row : rows)
                row.height = std::max(row.height, plain + reading.taller(row.text));
    for (const QList<Row> &rows : std::as_const(sheets)) {
        QMap<int, QString> bySlot;
        int slot = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The first row is measured from the highest row of the whole job, which is slot 0 on
            // every sheet. Later rows are measured from the one before, less its extra height.
            // With pitch 14 and plain height 12, a row 31 points below one of height 15 gives (31
            // - 3) / 14 = 2 steps, so one blank slot lies between them.
            const double at = i == 0
                ? (rows[i].top - grid.top) / grid.pitch
                : (rows[i].top - rows[i - 1].top - std::max(0.0, rows[i - 1].height - plain))
                    / grid.pitch;
            const int steps = qRound(at);
            if (qAbs(at - steps) > reading.slotTolerance)
                grid.error = QStringLiteral("\"%1\" lies between two line slots").arg(rows[i].text);
            // A later row moves on by at least one slot, or it would overwrite the row before it
            // in the map.
            slot = i == 0 ? steps : slot + std::max(1, steps);
            bySlot[slot] = rows[i].text;
        }
        // A sheet without text still adds an empty map, so that the indexes match those of the
        // pages.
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
    // The -1 for an empty sheet lies below every slot, so the tests against s need no case of
    // their own for it.
    const auto lastSlot
        = [&](qsizetype p) { return grid.pages[p].isEmpty() ? -1 : grid.pages[p].lastKey(); };
    // The cursor p and s names the next slot to check. Sheet 0 exists here, since ReadSlots
    // reports an error when there are no pages.
    qsizetype p = 0;
    int s = 0;
    int blanks = 0; // blank lines just before this one
    for (const Expected &line : expected) {
        if (line.newSheet) {
            // Nothing may stand at or below the cursor on the sheet that the feed ended.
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
            // Blank lines may carry the cursor past the last row of a sheet. Whether they belong
            // to this sheet or the next is settled when the next text line is found.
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
            // The blank lines that went over to the next sheet were counted in s and are taken off
            // again. With s at 50 after three blank lines, and the next sheet starting at slot 2,
            // this sheet used 48 slots and one of the blanks.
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
            // An empty row counts as a mismatch, so each pass moves matched forward and the loop
            // ends. For a wrapped "yksi sana" the rows "yksi" and "sana" take matched to 4 and
            // then 8, the whole length without blanks.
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
        // A long note that fits on one row would leave the wrapping untested, so it counts as a
        // failure.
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
    // The list is complete before the first box closes, so closing one does not disturb the walk.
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
    // A skip in initTestCase makes Qt Test skip every test of the class.
    if (!harness::Available())
        QSKIP("needs the print service of run_printing_tests.py");
    // The fixture closes its windows between tests, and the last one to close must not quit the
    // application.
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
    // Objects given to deleteLater wait for an event loop to delete them. Sending those events
    // here removes them before the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
