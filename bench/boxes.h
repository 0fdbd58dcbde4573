// What the benchmarks of the note box share: an application that counts
// the events it delivers, a settle of the event loop, notes of Finnish
// words, and the two sides measured: the real main window with its note
// box, and a bare QPlainTextEdit of the same size and settings.
#pragma once

#include "form1.h"
#include "forms.h"
#include "keyguard.h"
#include "notebook.h"
#include "notebox.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace boxes {

// Counts every event that is delivered, so that Settle() can tell when the
// event loop has nothing left, and the paint events, to show that both sides
// repaint alike.
class CountingApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        ++events;
        if (event->type() == QEvent::Paint)
            ++paints;
        return QApplication::notify(receiver, event);
    }

    std::uint64_t events = 0;
    std::uint64_t paints = 0;
};

inline CountingApplication *App()
{
    return static_cast<CountingApplication *>(QCoreApplication::instance());
}

// Runs the event loop until a pass delivers no event: everything that the last
// step posted or scheduled (layout, update requests, paints) has been done.
inline void Settle()
{
    for (int pass = 0; pass < 64; ++pass) {
        const std::uint64_t before = App()->events;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (App()->events == before)
            return;
    }
}

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A note of exactly `length` characters: lines of Finnish words, about 8 to
// 70 characters each, Latin-1 only (as most notes are, so the notebook keeps it
// one byte a character). The seed makes the two notes of a paging pair differ.
inline QString MakeNote(qsizetype length, std::uint32_t seed)
{
    // Latin-1 bytes: \xe4 is "a" with dots.
    static const QList<QByteArray> words
        = QByteArray(
              "osta maitoa leip\xe4\xe4 soita \xe4idille huomenna kokous klo 10.30 muista "
              "kahvia lasku er\xe4p\xe4iv\xe4 perjantai hammas l\xe4\xe4k\xe4ri auto katsastus "
              "ja sitten kirjasto palauta kirjat ennen juhannusta sauna l\xe4mmin "
              "postipaketti noudettava viimeist\xe4\xe4n tiistaina")
              .split(' ');
    const std::size_t wordCount = std::size_t(words.size());
    std::string text;
    text.reserve(std::size_t(length) + 80);
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    while (qsizetype(text.size()) < length) {
        const std::size_t lineLength = 8 + next() % 53;
        std::string line;
        while (line.size() < lineLength) {
            if (!line.empty())
                line += ' ';
            line += words[qsizetype(next() % wordCount)].toStdString();
        }
        text += line;
        text += '\n';
    }
    text.resize(std::size_t(length));
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

[[noreturn]] inline void Fail(const char *what)
{
    std::fprintf(stderr, "typing_bench: %s\n", what);
    std::abort();
}

// One text box with a note of one size in it, in a shown window, and what is
// needed to page between two notes of that size.
class TextBoxUnderTest
{
public:
    virtual ~TextBoxUnderTest() = default;

    virtual QWidget &window() = 0;
    virtual QWidget &textBox() = 0;
    virtual qsizetype length() = 0; // characters in the text box
    virtual void placeCaret(qsizetype position) = 0;
    virtual void setText(const QString &text) = 0;
    // Shows the other note: forward from the first, back from the second.
    virtual void turnPage(bool forward) = 0;
    // What the notebook holds for the shown page, in characters; the bare box
    // has no notebook and answers with its own length.
    virtual qsizetype capturedLength() = 0;

    // Brings the window up as the active window with the text box focused, so
    // that keys reach the text box as a person's would. The windows stay shown
    // once shown: the offscreen platform keeps a hidden window as the focus
    // window, and showing it again would not make it active.
    void activate()
    {
        const bool moves = !window().isActiveWindow() || QApplication::focusWidget() != &textBox();
        window().show();
        if (!QTest::qWaitForWindowExposed(&window()))
            Fail("the window was never exposed");
        window().activateWindow();
        if (!QTest::qWaitForWindowActive(&window()))
            Fail("the window never became active");
        textBox().setFocus();
        Settle();
        if (QApplication::focusWidget() != &textBox())
            Fail("the text box does not have the focus");
        // Keys that come right after the focus moved by itself belong to the
        // burst before the move, and the program drops them; a person pauses.
        if (moves)
            QTest::qWait(forms::BurstGapMs);
    }
};

class MainWindowUnderTest final : public TextBoxUnderTest
{
public:
    MainWindowUnderTest(const QString &first, const QString &second)
        : m_form(m_notebook, m_menu)
        , m_text1(m_form.findChild<notebox::NoteBox *>(QStringLiteral("Text1")))
    {
        if (!m_text1)
            Fail("the main window has no Text1");
        // The two notes enter as typed or pasted text does: through the text
        // box, whose textChanged hands them to the notebook.
        m_text1->setPlainText(first);
        m_notebook.NextPage(m_form);
        m_text1->setPlainText(second);
        m_notebook.PreviousPage(m_form);
        if (m_notebook.currentPage() != 1 || qsizetype(m_notebook.note(1).size()) != first.size()
            || qsizetype(m_notebook.note(2).size()) != second.size())
            Fail("the notebook did not take the notes");
    }

    QWidget &window() override { return m_form; }
    QWidget &textBox() override { return *m_text1; }
    qsizetype length() override { return m_text1->textLength(); }
    void placeCaret(qsizetype position) override { m_text1->setCursorPosition(position); }
    void setText(const QString &text) override { m_text1->setPlainText(text); }
    notebox::NoteBox &noteBox() { return *m_text1; }

    void turnPage(bool forward) override
    {
        if (forward)
            m_notebook.NextPage(m_form);
        else
            m_notebook.PreviousPage(m_form);
    }

    qsizetype capturedLength() override
    {
        return qsizetype(m_notebook.note(m_notebook.currentPage()).size());
    }

private:
    Notebook m_notebook;
    // The menu window is never opened here.
    forms::FormHandle m_menu {
        []() -> std::unique_ptr<forms::Form> { Fail("the benchmark opened the menu window"); }};
    Form1 m_form;
    notebox::NoteBox *m_text1;
};

class BareTextBoxUnderTest final : public TextBoxUnderTest
{
public:
    BareTextBoxUnderTest(const QString &first, const QString &second)
        : m_first(first)
        , m_second(second)
        , m_textBox(new QPlainTextEdit(&m_window))
    {
        // The main window's client area and Text1's place, size and settings.
        m_window.setWindowTitle(QStringLiteral("bare"));
        m_window.setFixedSize(256, 280);
        m_window.setGeometry(181, 114, 256, 280);
        m_textBox->setObjectName(QStringLiteral("Text1"));
        m_textBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_textBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_textBox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_textBox->setTabChangesFocus(true);
        QPalette palette = m_textBox->palette();
        palette.setColor(QPalette::Base, QColor(255, 255, 0));
        m_textBox->setPalette(palette);
        m_textBox->setGeometry(8, 8, 241, 185);
        m_textBox->setFocusPolicy(Qt::StrongFocus);
        m_textBox->setFocus();
        m_textBox->setPlainText(m_first);
    }

    QWidget &window() override { return m_window; }
    QWidget &textBox() override { return *m_textBox; }
    qsizetype length() override { return m_textBox->document()->characterCount() - 1; }
    void placeCaret(qsizetype position) override
    {
        QTextCursor cursor = m_textBox->textCursor();
        cursor.setPosition(int(position));
        m_textBox->setTextCursor(cursor);
        m_textBox->ensureCursorVisible();
    }
    void setText(const QString &text) override { m_textBox->setPlainText(text); }
    QPlainTextEdit &plainTextEdit() { return *m_textBox; }

    void turnPage(bool forward) override { m_textBox->setPlainText(forward ? m_second : m_first); }

    qsizetype capturedLength() override { return length(); }

private:
    QString m_first;
    QString m_second;
    QWidget m_window;
    QPlainTextEdit *m_textBox;
};

inline double Median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    const auto middle = samples.begin() + std::ptrdiff_t(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

inline void Keystroke(QWindow *window, bool type)
{
    if (type)
        QTest::keyClick(window, 'a');
    else
        QTest::keyClick(window, Qt::Key_Backspace);
    Settle();
}

inline double CpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One paragraph of words, no line break in it.
inline QString MakeParagraph(qsizetype length, std::uint32_t seed)
{
    return MakeNote(length, seed).replace(u'\n', u' ');
}

} // namespace boxes
