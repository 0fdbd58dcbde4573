// What the printing tests share: the program put together as main() does it,
// a heartbeat that shows whether the window stood still, and the printed
// lines read back and compared with the notebook they came from.
#pragma once

#include "driving.h"
#include "harness.h"
#include "systemprinter.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QList>
#include <QMap>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

class QMessageBox;

// The program as main() puts it together, with the system printer.
struct Pad : Driving<Pad>
{
    // The print job module as built, beside the test rather than the program.
    printing::SystemPrinter printer {QStringLiteral(PIKKUMERKKI_PRINT_MODULE_BUILT)};
    Program program {printer};
    Notebook &notebook = program.notebook;
    forms::FormHandle &menu = program.menu;
    Form1 &mainWindow = program.mainWindow;

    // Writes a page's note as the user would: into the text box, paragraph by
    // paragraph, with Enter between.
    void type(int page, const QString &text)
    {
        goTo(page);
        text1()->clear();
        const QStringList paragraphs = text.split(u'\n');
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            if (i > 0)
                QTest::keyClick(text1(), Qt::Key_Return);
            text1()->insertPlainText(paragraphs[i]);
        }
    }

    // Types the text key by key into the text box; QTest::keyClicks knows ASCII only.
    void typeKeys(const QString &text)
    {
        for (const QChar c : text) {
            const auto key = Qt::Key(c.toUpper().unicode());
            QTest::sendKeyEvent(QTest::Press, text1(), key, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, text1(), key, QString(c), Qt::NoModifier);
        }
    }

    // Opens the menu window ("Valikko") and presses "Tulosta".
    void pressPrint() { pressMenu("Command5"); }

    // Everything the notebook and the main window hold, to see that printing changes none of it.
    QStringList state() const
    {
        QStringList state;
        for (int page = 1; page <= PageCount; ++page)
            state << forms::ToQString(notebook.note(page));
        const PageDisplay display = notebook.display();
        state << QString::number(notebook.currentPage()) << QString::fromStdString(display.label)
              << mainWindow.control<notebox::NoteBox>("Text1")->toPlainText()
              << mainWindow.control<QLabel>("Label2")->text()
              << QString::number(mainWindow.control<QPushButton>("Command1")->isEnabled())
              << QString::number(mainWindow.control<QPushButton>("Command2")->isEnabled());
        for (Colour colour : display.indicators)
            state << QString::number(colour, 16);
        return state;
    }
};

// The longest the window may stand still. Every wait on the print service
// lasts seconds; this leaves room for a busy test machine.
constexpr qint64 MaxPauseMs = 1000;

// Ticks on the user-interface thread and keeps the longest pause between two
// ticks: a window that froze shows as a long pause.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this] { m_longest = std::max(m_longest, m_sinceTick.restart()); });
        m_sinceTick.start();
        m_timer.start();
    }
    qint64 longestPauseMs() const { return std::max(m_longest, m_sinceTick.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

extern const QString TitleLine;

// One line as the printout should show it. A line that wraps is known by its
// words only: where it breaks is the font's business.
struct Expected
{
    QString text;
    bool wraps = false;
    bool newSheet = false; // a form feed came before it: it starts a sheet
};

// The printout of a notebook: the title, then a blank spacer line and the
// note of each page, every line break (and form feed) of a note starting a
// new line, and a last spacer. Blanks at the start of a line do not show in the PDF's text.
QList<Expected> ExpectedPrintout(const Notebook &notebook, int wrappingPage = 0);

// The printed text lines of a job by their line slots: slot n of a sheet is n
// line pitches below the first one, at the same height on every sheet. The
// pitch is the smallest gap between two lines: every fixture prints two lines
// in a row somewhere.
struct Slots
{
    double pitch = 0;
    double top = 0;
    QList<QMap<int, QString>> pages; // slot -> text
    QString error;
};

// How a printout is read: how far from its slot a line may lie, how close
// two text lines may lie and still be one row (combining marks make a row of
// their own a little above or below the letters), and what of a line's text a
// reader can check, by default all of it.
struct Reading
{
    double slotTolerance = 0.1; // in line pitches
    double sameRow = 0.5; // in points
    std::function<QString(const QString &)> readable;
    // How much taller than its text lines show a row stands, in points, by
    // its text as read: a letter drawn in glyphs of a taller font than the
    // text that carries it makes its row taller unseen. None by default.
    std::function<double(const QString &)> taller;
};

Slots ReadSlots(const QList<harness::Page> &pages, const Reading &reading = {});

// How the printout compares with the expected lines: what is wrong, if
// anything, and how many line grid each sheet took.
struct Comparison
{
    QString wrong;
    QList<int> slotsUsed;
};

// Every expected line must sit in its own slot, in order, each once, a blank
// line as an empty slot; a line goes to the next sheet only with the blank
// lines right before it, which may go either side of the break, or after a
// form feed, at the top of the next sheet (which a form feed right after
// leaves empty).
// A wrapped line may go on to the next sheet.
Comparison CompareLines(const QList<harness::Page> &pages, const QList<Expected> &expected,
                        const Reading &reading = {});

QString Dump(const QList<harness::Page> &pages);

// What is wrong with the printout, followed by all it printed; empty when it is right.
QString Mismatch(const QList<harness::Page> &pages, const QList<Expected> &expected,
                 const Reading &reading = {});

QList<QMessageBox *> VisibleMessageBoxes();
void CloseMessageBoxes();

// The printing tests' fixture: the program afresh for every test, its main
// window shown, and no message of one test left open into the next.
class PadTest : public QObject
{
    Q_OBJECT

protected:
    std::unique_ptr<Pad> m_pad;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
};
