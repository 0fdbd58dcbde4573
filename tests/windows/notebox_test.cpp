// The note box against Qt's own plain text box, set up as the main window's
// box was: the same keys give the same text, caret and selection; the same
// text is drawn to the same pixels; a long paragraph breaks into the same
// lines as Qt lays the whole of it out, a run of letters without a space
// among them; and what only the note box does (a blink that repaints the
// caret alone and stops when the desktop says) holds as well.

#include "notebox.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMetaEnum>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using notebox::NoteBox;

namespace {

// A window with Qt's box and the note box side by side, each with Text1's
// size, frame, settings and colours.
struct TwoBoxes
{
    // Declared first because the two boxes take its address as their parent; the window owns them
    // and deletes them with itself.
    QWidget window;
    QPlainTextEdit *plain = new QPlainTextEdit(&window);
    NoteBox *box = new NoteBox(&window);

    // Gives both boxes the same size, policies and colours, so that a difference seen later comes
    // from the boxes and not from their setup. A failed check in here would only leave the
    // constructor, hence qFatal.
    TwoBoxes()
    {
        // Wide enough for both: the boxes span x 8 to 248 and 264 to 504 and share y and size, so
        // their pictures can be compared point by point.
        window.setFixedSize(520, 200);
        for (QAbstractScrollArea *area :
             {static_cast<QAbstractScrollArea *>(plain), static_cast<QAbstractScrollArea *>(box)}) {
            // A scroll bar would narrow the viewport of one box and move its line breaks.
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            QPalette palette = area->palette();
            palette.setColor(QPalette::Base, QColor(255, 255, 0));
            area->setPalette(palette);
        }
        // Only Qt's box is told how to wrap; the note box must break its lines this way without
        // being asked.
        plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        plain->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        plain->setTabChangesFocus(true);
        box->setTabChangesFocus(true);
        plain->setGeometry(8, 8, 241, 185);
        box->setGeometry(264, 8, 241, 185);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window was not shown");
    }

    // Puts both boxes in the same starting state. Positions count UTF-16 code units, so a
    // character outside the basic plane takes two.
    void setText(const QString &text, int caret)
    {
        plain->setPlainText(text);
        // textCursor() returns a copy, so it has to be set back to take effect. Moving it without
        // KeepAnchor brings the anchor along, which leaves no selection.
        QTextCursor cursor = plain->textCursor();
        cursor.setPosition(caret);
        plain->setTextCursor(cursor);
        box->setPlainText(text);
        box->setCursorPosition(caret);
    }

    // Text, caret and anchor of each, for the failure message.
    static QString state(const QString &text, qsizetype cursor, qsizetype anchor)
    {
        // Line ends are shown as '|' to keep the message on one line. Beyond 80 characters only
        // the length is given, so equal states do not prove equal content there; a test that needs
        // that compares the texts as well.
        const QString shown = text.size() <= 80
            ? QStringLiteral("'%1'").arg(QString(text).replace(u'\n', u'|'))
            : QStringLiteral("%1 characters").arg(text.size());
        return QStringLiteral("%1 caret %2 anchor %3").arg(shown).arg(cursor).arg(anchor);
    }
    // The same form as boxState(), so that two plain strings can be compared and a failure prints
    // both in full.
    QString plainState() const
    {
        return state(plain->toPlainText(), plain->textCursor().position(),
                     plain->textCursor().anchor());
    }
    QString boxState() const
    {
        return state(box->toPlainText(), box->cursorPosition(), box->anchorPosition());
    }
};

// One step of a session: a key with its modifiers, or text typed.
struct Step
{
    // Counts only while typed is empty: Do() looks at the text first and then ignores key and
    // modifiers.
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString typed;
};

} // namespace

// The macro specialises a Qt template and must stand at global scope, which is why the unnamed
// namespace closes before it and opens again after it. It lets QList<Step> be a column of test
// data.
Q_DECLARE_METATYPE(Step)

namespace {

Step Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {key, modifiers, {}};
}

Step Type(const QString &text)
{
    return {Qt::Key_unknown, Qt::NoModifier, text};
}

// Sends the step straight to the given widget, whichever box has the focus, so the same step can
// go to both boxes in turn.
void Do(QWidget *widget, const Step &step)
{
    if (!step.typed.isEmpty())
        QTest::keyClicks(widget, step.typed);
    else
        QTest::keyClick(widget, step.key, step.modifiers);
}

// Makes the same text for the same count on every run. Other tests rely on its start: Words(3) is
// "osta huomenna maitoa".
QString Words(int count)
{
    static const QStringList words
        = QStringLiteral("osta maitoa leipää ja voita soita äidille huomenna "
                         "kokous kello kymmenen muista kahvia")
              .split(u' ');
    QStringList text;
    // The list has 13 words and 7 shares no factor with 13, so all of them come up before one
    // repeats: indexes 0, 7, 1, 8, 2 and so on.
    for (int i = 0; i < count; ++i)
        text << words[(i * 7) % words.size()];
    return text.join(u' ');
}

// The lines a whole paragraph breaks into when Qt lays it out at once, as
// the starts of its lines.
QList<qsizetype> QtLineStarts(const QString &paragraph, const QFont &font, qreal width,
                              QTextOption::WrapMode mode)
{
    // A layout of the bare paragraph, with no widget around it, serves as the reference for where
    // the lines must break.
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(mode);
    // The same distance as the default tab stop of Qt's plain text box.
    option.setTabStopDistance(80);
    layout.setTextOption(option);
    QList<qsizetype> starts;
    layout.beginLayout();
    // createLine() returns an invalid line once the text is used up. The width must be set before
    // the next call, since it decides how much text this line takes and so where the next one
    // starts.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.append(line.textStart());
    }
    layout.endLayout();
    return starts;
}

// Walks the note box's lines through lineAround() and gives their starts relative to the
// paragraph, so that they compare directly with QtLineStarts(), which knows nothing of the text
// before it.
QList<qsizetype> BoxLineStarts(NoteBox *box, qsizetype paragraph)
{
    QList<qsizetype> starts;
    const qsizetype start = box->paragraphStartPosition(paragraph);
    // The end leaves out the '\n': one before the next paragraph's start, or the end of the text
    // for the last paragraph.
    const qsizetype end = paragraph + 1 < box->paragraphCount()
        ? box->paragraphStartPosition(paragraph + 1) - 1
        : box->textLength();
    for (qsizetype position = start; position <= end;) {
        const auto [lineStart, lineEnd] = box->lineAround(position);
        starts.append(lineStart - start);
        // An empty paragraph has one line that starts and ends at the same position; without this
        // stop the loop would ask about it for ever.
        if (lineEnd <= position)
            break;
        // The end of a wrapped line is also the start of the next, so looking there gives the
        // following line.
        position = lineEnd;
        // At the paragraph's end there is no further line, and another look there would add the
        // last line's start twice.
        if (position == end && lineEnd == end)
            break;
    }
    return starts;
}

// Records where the note box's viewport is painted.
class PaintRecorder final : public QObject
{
public:
    // Qt drops the filter by itself when the recorder is destroyed, so it may go before the
    // viewport does.
    explicit PaintRecorder(QWidget *viewport) { viewport->installEventFilter(this); }
    QList<QRect> rects;

protected:
    // Returns false so that the event goes on to the viewport and the painting being measured
    // still happens.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // rect() is the bounding rectangle of everything to be repainted, so a repaint of more
        // than the caret shows up as a larger one.
        if (event->type() == QEvent::Paint)
            rects.append(static_cast<QPaintEvent *>(event)->rect());
        return false;
    }
};

} // namespace

class NoteBoxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Gestures of the mouse test come apart sooner.
    void initTestCase() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(100); }

    // Key for key, the note box does what Qt's box does.
    void keysAsInQtsBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QList<Step>>("steps");
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        // Positions used by the rows below: the first line end is at 4, "kaksi" starts at 5,
        // "kolme" at 11, the empty paragraph is at 17 and "neljä" starts at 18.
        const QString lines = QStringLiteral("yksi\nkaksi kolme\n\nneljä viisi kuusi seitsemän");
        const QString wrapped = Words(40);
        QTest::newRow("Left and Right over line ends")
            << lines << 4
            << QList<Step> {Key(Qt::Key_Right), Key(Qt::Key_Left), Key(Qt::Key_Left),
                            Key(Qt::Key_Right), Key(Qt::Key_Right)};
        // The comma and the full stop are there to show where a word ends when punctuation follows
        // it.
        QTest::newRow("words with Ctrl")
            << QStringLiteral("osta maitoa, leipää ja voita.") << 0
            << QList<Step> {Key(Qt::Key_Right, ctrl), Key(Qt::Key_Right, ctrl),
                            Key(Qt::Key_Right, ctrl), Key(Qt::Key_Right, ctrl),
                            Key(Qt::Key_End),         Key(Qt::Key_Left, ctrl),
                            Key(Qt::Key_Left, ctrl),  Key(Qt::Key_Left, ctrl)};
        QTest::newRow("Home and End on wrapped lines")
            << wrapped << 3
            << QList<Step> {Key(Qt::Key_End),        Key(Qt::Key_Right),    Key(Qt::Key_End),
                            Key(Qt::Key_Home),       Key(Qt::Key_Down),     Key(Qt::Key_End),
                            Key(Qt::Key_Home, ctrl), Key(Qt::Key_End, ctrl)};
        // Starts after the "k" of "kolme" and goes down through the empty paragraph. The column
        // has to be remembered across it, or the caret would stay at the left edge of the lines
        // below.
        QTest::newRow("Up and Down keep the column")
            << lines + u'\n' + wrapped << 12
            << QList<Step> {Key(Qt::Key_Down), Key(Qt::Key_Down), Key(Qt::Key_Down),
                            Key(Qt::Key_Down), Key(Qt::Key_Up),   Key(Qt::Key_Up),
                            Key(Qt::Key_Up),   Key(Qt::Key_Up),   Key(Qt::Key_Up)};
        // The last step is Right without Shift, which must end the selection.
        QTest::newRow("selecting with Shift")
            << lines << 2
            << QList<Step> {Key(Qt::Key_Right, shift),       Key(Qt::Key_Right, shift),
                            Key(Qt::Key_Down, shift),        Key(Qt::Key_End, shift),
                            Key(Qt::Key_Left, shift | ctrl), Key(Qt::Key_Up, shift),
                            Key(Qt::Key_Up, shift),          Key(Qt::Key_Right)};
        // The selection from 5 is "ka", which "XY" replaces; after Ctrl+A the one letter typed
        // replaces the whole text.
        QTest::newRow("typing over a selection")
            << lines << 5
            << QList<Step> {Key(Qt::Key_Right, shift), Key(Qt::Key_Right, shift),
                            Type(QStringLiteral("XY")), Key(Qt::Key_A, ctrl), Type("z")};
        // The emoji takes two code units, so the text is four long and the caret at 3 stands right
        // after it. Removing one unit alone would leave half a pair.
        QTest::newRow("Backspace takes a pair of surrogates")
            << QStringLiteral("a\U0001F600b") << 3
            << QList<Step> {Key(Qt::Key_Backspace), Key(Qt::Key_Backspace)};
        // The first Delete removes three code units, the "e" and its two marks, and the second
        // removes the "x".
        QTest::newRow("Delete takes a letter with its marks")
            << QStringLiteral("e\u0301\u0302xy") << 0
            << QList<Step> {Key(Qt::Key_Delete), Key(Qt::Key_Delete)};
        // Position 12 is just before "ja", so Ctrl+Delete has a word ahead of it and both
        // Ctrl+Backspaces have one behind.
        QTest::newRow("words deleted with Ctrl")
            << QStringLiteral("osta maitoa ja leipää") << 12
            << QList<Step> {Key(Qt::Key_Delete, ctrl), Key(Qt::Key_Backspace, ctrl),
                            Key(Qt::Key_Backspace, ctrl)};
        QTest::newRow("Ctrl+K to the end of the line")
            << lines << 6
            << QList<Step> {Key(Qt::Key_K, ctrl), Key(Qt::Key_Left), Key(Qt::Key_K, ctrl),
                            Key(Qt::Key_K, ctrl)};
        // Return and the keypad's Enter each split at 7; the two Backspaces join the lines again,
        // and Delete then takes the second "k" of "kaksi".
        QTest::newRow("Enter splits, Backspace joins")
            << lines << 7
            << QList<Step> {Key(Qt::Key_Return), Key(Qt::Key_Enter), Key(Qt::Key_Backspace),
                            Key(Qt::Key_Backspace), Key(Qt::Key_Delete)};
        QTest::newRow("right to left: Left goes on with the writing")
            << QStringLiteral("שלום עולם") << 2
            << QList<Step> {Key(Qt::Key_Left), Key(Qt::Key_Left), Key(Qt::Key_Right),
                            Key(Qt::Key_Left, ctrl), Key(Qt::Key_Right, ctrl)};
        // Walks over the line end from one writing direction into the other, where the same arrow
        // key changes from forwards to backwards in the text.
        QTest::newRow("a right-to-left line under a left-to-right one")
            << QStringLiteral("abc\nمرحبا بالعالم") << 2
            << QList<Step> {Key(Qt::Key_Right), Key(Qt::Key_Right), Key(Qt::Key_Right),
                            Key(Qt::Key_Right), Key(Qt::Key_Left),  Key(Qt::Key_Down)};
        // Moves by a page depend on the viewport's height and on the scroll position left by the
        // step before, so plain, selecting and single-line moves are mixed.
        QTest::newRow("pages down and up")
            << Words(400) << 30
            << QList<Step> {
                   Key(Qt::Key_PageDown), Key(Qt::Key_PageDown),        Key(Qt::Key_Down),
                   Key(Qt::Key_PageUp),   Key(Qt::Key_PageDown, shift), Key(Qt::Key_PageUp),
                   Key(Qt::Key_PageUp),   Key(Qt::Key_PageUp)};
        // Goes on paging when the end is near, then one page back, to compare what each box does
        // with a page that is not full.
        QTest::newRow("pages over short lines to the end")
            << (lines + u'\n').repeated(20) << 0
            << QList<Step> {Key(Qt::Key_PageDown), Key(Qt::Key_PageDown), Key(Qt::Key_PageDown),
                            Key(Qt::Key_PageDown), Key(Qt::Key_PageDown), Key(Qt::Key_PageDown),
                            Key(Qt::Key_PageUp)};
        // Checks how edits are grouped into undo steps, not only that they are undone: typing,
        // deleting and a line break follow each other. Redo is tried with both Ctrl+Y and
        // Ctrl+Shift+Z.
        QTest::newRow("undo and redo of typing, deleting and a line break")
            << QString() << 0
            << QList<Step> {Type(QStringLiteral("abc def")),
                            Key(Qt::Key_Backspace),
                            Key(Qt::Key_Backspace),
                            Type(QStringLiteral("xy")),
                            Key(Qt::Key_Return),
                            Type(QStringLiteral("uusi")),
                            Key(Qt::Key_Z, ctrl),
                            Key(Qt::Key_Z, ctrl),
                            Key(Qt::Key_Z, ctrl),
                            Key(Qt::Key_Y, ctrl),
                            Key(Qt::Key_Z, ctrl),
                            Key(Qt::Key_Z, ctrl),
                            Key(Qt::Key_Z, ctrl),
                            Key(Qt::Key_Z, shift | ctrl),
                            Key(Qt::Key_Z, shift | ctrl)};
        // Two Deletes take "he", then "Z" replaces the selected "ld", giving "llo worZ". The three
        // undos show which of these edits each box takes as one.
        QTest::newRow("undo of Delete runs and of a replaced selection")
            << QStringLiteral("hello world") << 0
            << QList<Step> {
                   Key(Qt::Key_Delete),      Key(Qt::Key_Delete),      Key(Qt::Key_End),
                   Key(Qt::Key_Left, shift), Key(Qt::Key_Left, shift), Type("Z"),
                   Key(Qt::Key_Z, ctrl),     Key(Qt::Key_Z, ctrl),     Key(Qt::Key_Z, ctrl)};
    }

    void keysAsInQtsBox()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QList<Step>, steps);
        TwoBoxes boxes;
        boxes.setText(text, caret);
        // Compared before the first key too, so that a difference in the setup is not blamed on a
        // step.
        QCOMPARE(boxes.boxState(), boxes.plainState());
        // Both boxes take the step before they are compared, and the test stops at the first
        // difference. Its message then names the step that caused it rather than a later one.
        for (int i = 0; i < steps.size(); ++i) {
            Do(boxes.plain, steps[i]);
            Do(boxes.box, steps[i]);
            if (boxes.boxState() != boxes.plainState())
                QFAIL(qPrintable(QStringLiteral("after step %1: note box %2, Qt's box %3")
                                     .arg(i + 1)
                                     .arg(boxes.boxState(), boxes.plainState())));
        }
    }

    // Every binding the platform gives each standard key the box handles
    // does in it what it does in Qt's box, whichever keys they are here.
    void standardKeysAsInQtsBox_data()
    {
        // The key travels as an int and its binding only in the row's name, from which the test
        // finds it again.
        QTest::addColumn<int>("standardKey");
        QTest::addColumn<QList<Step>>("before");
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        // Undo has nothing to take back in a fresh box, so these letters are typed first.
        const QList<Step> typed {Type(QStringLiteral("abc"))};
        // Cut and Copy need a selection: from the caret at 13 these two steps select the "lm" of
        // "kolme".
        const QList<Step> selected {Key(Qt::Key_Right, shift), Key(Qt::Key_Right, shift)};
        const std::pair<QKeySequence::StandardKey, QList<Step>> keys[] = {
            {QKeySequence::MoveToNextChar, {}},
            {QKeySequence::MoveToPreviousChar, {}},
            {QKeySequence::SelectNextChar, {}},
            {QKeySequence::SelectPreviousChar, {}},
            {QKeySequence::MoveToNextWord, {}},
            {QKeySequence::MoveToPreviousWord, {}},
            {QKeySequence::SelectNextWord, {}},
            {QKeySequence::SelectPreviousWord, {}},
            {QKeySequence::MoveToStartOfLine, {}},
            {QKeySequence::MoveToEndOfLine, {}},
            {QKeySequence::SelectStartOfLine, {}},
            {QKeySequence::SelectEndOfLine, {}},
            {QKeySequence::MoveToStartOfBlock, {}},
            {QKeySequence::MoveToEndOfBlock, {}},
            {QKeySequence::SelectStartOfBlock, {}},
            {QKeySequence::SelectEndOfBlock, {}},
            {QKeySequence::MoveToStartOfDocument, {}},
            {QKeySequence::MoveToEndOfDocument, {}},
            {QKeySequence::SelectStartOfDocument, {}},
            {QKeySequence::SelectEndOfDocument, {}},
            {QKeySequence::MoveToNextLine, {}},
            {QKeySequence::MoveToPreviousLine, {}},
            {QKeySequence::SelectNextLine, {}},
            {QKeySequence::SelectPreviousLine, {}},
            {QKeySequence::MoveToNextPage, {}},
            {QKeySequence::MoveToPreviousPage, {}},
            {QKeySequence::SelectNextPage, {}},
            {QKeySequence::SelectPreviousPage, {}},
            {QKeySequence::SelectAll, {}},
            {QKeySequence::Backspace, {}},
            {QKeySequence::Delete, {}},
            {QKeySequence::DeleteEndOfWord, {}},
            {QKeySequence::DeleteStartOfWord, {}},
            {QKeySequence::DeleteEndOfLine, {}},
            {QKeySequence::InsertParagraphSeparator, {}},
            {QKeySequence::Undo, typed},
            {QKeySequence::Redo, typed + QList<Step> {Key(Qt::Key_Z, Qt::ControlModifier)}},
            {QKeySequence::Cut, selected},
            {QKeySequence::Copy, selected},
            {QKeySequence::Paste, {}},
        };
        // The rows depend on the platform: a key without a binding here gives none, one with
        // several gives one for each. Sequences of more than one key press are left out, as
        // keyClick() sends a single one.
        for (const auto &[key, before] : keys)
            for (const QKeySequence &binding : QKeySequence::keyBindings(key))
                if (binding.count() == 1)
                    QTest::addRow("%s %s",
                                  QMetaEnum::fromType<QKeySequence::StandardKey>().valueToKey(key),
                                  qPrintable(binding.toString()))
                        << int(key) << before;
    }

    void standardKeysAsInQtsBox()
    {
        QFETCH(int, standardKey);
        QFETCH(QList<Step>, before);
        // Found by comparing the end of the row's name with each binding. The space in front
        // matters: without it "Left" would also match a row that ends in "Ctrl+Left".
        QKeyCombination pressed;
        for (const QKeySequence &binding :
             QKeySequence::keyBindings(QKeySequence::StandardKey(standardKey)))
            if (QLatin1String(QTest::currentDataTag()).endsWith(u' ' + binding.toString()))
                pressed = binding[0];
        // Long enough for page moves to scroll, with short paragraphs first so that line and block
        // moves differ in the wrapped one after them.
        const QString text = QStringLiteral("yksi kaksi\nkolme neljä viisi\n") + Words(400);
        TwoBoxes boxes;
        boxes.setText(text, 13);
        QClipboard *clipboard = QGuiApplication::clipboard();
        QStringList clipboards;
        for (QWidget *widget :
             {static_cast<QWidget *>(boxes.plain), static_cast<QWidget *>(boxes.box)}) {
            // Reset for each box, so that the second pastes the same text as the first and not
            // what the first has cut or copied.
            clipboard->setText(QStringLiteral("liitetty"));
            for (const Step &step : before)
                Do(widget, step);
            QTest::keyClick(widget, pressed.key(), pressed.keyboardModifiers());
            // Read before the next box runs. Copy should give "lm" both times, and a key that
            // leaves the clipboard alone gives "liitetty".
            clipboards.append(clipboard->text());
        }
        QCOMPARE(boxes.boxState(), boxes.plainState());
        // The text is far over 80 characters, so the states above hold only its length; this
        // compares the content.
        QCOMPARE(boxes.box->toPlainText(), boxes.plain->toPlainText());
        QCOMPARE(clipboards[1], clipboards[0]);
    }

    // Clicks, double and triple clicks, Shift+clicks and drags select as in Qt's box.
    void mouseAsInQtsBox_data()
    {
        QTest::addColumn<QString>("gesture");
        for (const char *gesture : {"click", "shift click", "double click", "triple click", "drag",
                                    "drag after a double click", "click below the text"})
            QTest::newRow(gesture) << QString::fromLatin1(gesture);
    }

    void mouseAsInQtsBox()
    {
        QFETCH(QString, gesture);
        TwoBoxes boxes;
        // An empty paragraph between two filled ones; the text ends well above the bottom, which
        // the click below it needs.
        boxes.setText(Words(12) + QStringLiteral("\n\n") + Words(7), 0);
        // Both points are in viewport coordinates, and since the viewports are equal in size they
        // hit the same place in each box.
        const QPoint word(60, 10);
        const QPoint later(150, 24);
        for (QAbstractScrollArea *area : {static_cast<QAbstractScrollArea *>(boxes.plain),
                                          static_cast<QAbstractScrollArea *>(boxes.box)}) {
            QWidget *viewport = area->viewport();
            if (gesture == "click") {
                QTest::mouseClick(viewport, Qt::LeftButton, {}, word);
            } else if (gesture == "shift click") {
                QTest::mouseClick(viewport, Qt::LeftButton, {}, word);
                QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, later);
            } else if (gesture == "double click") {
                QTest::mouseDClick(viewport, Qt::LeftButton, {}, word);
            } else if (gesture == "triple click") {
                // A triple click is a double click with another click soon after, so nothing may
                // wait between these two calls.
                QTest::mouseDClick(viewport, Qt::LeftButton, {}, word);
                QTest::mouseClick(viewport, Qt::LeftButton, {}, word);
            } else if (gesture == "drag") {
                QTest::mousePress(viewport, Qt::LeftButton, {}, word);
                QTest::mouseMove(viewport, later);
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, later);
            } else if (gesture == "drag after a double click") {
                QTest::mouseDClick(viewport, Qt::LeftButton, {}, word);
                // Built by hand so that it reports the left button as held, which is what makes
                // the move a drag; no button changes in the event itself, hence NoButton.
                QMouseEvent move(QEvent::MouseMove, later, viewport->mapToGlobal(later),
                                 Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(viewport, &move);
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, later);
            } else {
                // Near the bottom of a box 185 pixels high, under the last line of text.
                QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(100, 170));
            }
            // initTestCase() sets the interval to 100 ms, so each box waits 150 ms.
            QTest::qWait(QApplication::doubleClickInterval() + 50); // no gesture joins the next
        }
        QCOMPARE(boxes.boxState(), boxes.plainState());
    }

    // The same text is drawn to the same pixels, frame and colours included.
    void drawnAsQtsBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<bool>("toTheEnd");
        // The two flags that end each row say whether all is selected and whether the box is
        // scrolled to its end.
        QTest::newRow("a shopping list")
            << QStringLiteral("Osta:\n- maitoa\n- leipää ja voita\n\nSoita äidille!") << false
            << false;
        QTest::newRow("long lines wrap at words") << Words(60) << false << false;
        // The run of 200 letters must start on a line of its own, break at the edge and let the
        // words after it follow on.
        QTest::newRow("a word longer than the line")
            << QStringLiteral("sana ") + QString(200, u'x') + QStringLiteral(" ja loppu") << false
            << false;
        // Tabs must reach the same stops in both boxes, and spaces at the start and the end of a
        // line must take the same room.
        QTest::newRow("spaces, tabs and an empty line")
            << QStringLiteral("  alussa\tja\t\tlopussa   \n\n\tsisennys") << false << false;
        QTest::newRow("right to left and numbers")
            << QStringLiteral("שלום עולם 123\nمرحبا بالعالم\nabc שלום def") << false << false;
        QTest::newRow("emoji and marks") << QStringLiteral(
            "kahvi \u2615 ja \U0001F600\ne\u0301 a\u0308\u0304 \u0915\u094D\u0937")
                                         << false << false;
        QTest::newRow("a selection") << Words(30) + u'\n' + Words(5) << true << false;
        QTest::newRow("scrolled to the end") << Words(300) << false << true;
    }

    void drawnAsQtsBox()
    {
        QFETCH(QString, text);
        QFETCH(bool, selectAll);
        QFETCH(bool, toTheEnd);
        TwoBoxes boxes;
        boxes.setText(text, 0);
        if (selectAll) {
            boxes.plain->selectAll();
            boxes.box->selectAll();
        }
        if (toTheEnd) {
            // Qt's box is told to bring its caret into view; the note box has to scroll there by
            // itself when its caret is set.
            boxes.plain->moveCursor(QTextCursor::End);
            boxes.plain->ensureCursorVisible();
            boxes.box->setCursorPosition(boxes.box->textLength());
        }
        // Neither has the focus: no caret in either picture.
        boxes.window.setFocus();
        // Lets the change of focus and the repaints waiting in the event queue finish before the
        // pictures are taken.
        QCoreApplication::processEvents();
        const QImage plain = boxes.plain->grab().toImage();
        const QImage box = boxes.box->grab().toImage();
        // The loops below use the size of one picture to read both, so the sizes have to agree
        // first.
        QCOMPARE(box.size(), plain.size());
        // Pixel for pixel; Qt's box places a right-to-left glyph a fraction
        // of a pixel elsewhere now and then, which shades a pixel or two.
        int shaded = 0;
        // Counts clear differences only, those over 24 in some channel, while shaded counts each
        // pixel that differs at all, these included.
        int differing = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                const QColor a = plain.pixelColor(x, y);
                const QColor b = box.pixelColor(x, y);
                // The channel that differs most decides: differences of 3, 30 and 0 give 30, which
                // adds to both counts.
                const int difference
                    = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                std::abs(a.blue() - b.blue())});
                differing += difference > 24;
                shaded += difference > 0;
            }
        // One clear difference is enough to fail; of slight ones up to four are let through.
        if (differing > 0 || shaded > 4) {
            // The names are fixed, so the pictures of a later failing row replace those of an
            // earlier one.
            plain.save(QDir::temp().filePath(QStringLiteral("notebox-qt.png")));
            box.save(QDir::temp().filePath(QStringLiteral("notebox-ours.png")));
            QFAIL(qPrintable(QStringLiteral("%1 pixels differ, %2 of them clearly; both pictures "
                                            "kept in %3")
                                 .arg(shaded)
                                 .arg(differing)
                                 .arg(QDir::tempPath())));
        }
    }

    // A long paragraph, laid out window by window, breaks into exactly the
    // lines Qt makes of it laid out at once: at words, and a word longer
    // than the line at the edge.
    void longParagraphsBreakAsWhole_data()
    {
        // The rows vary what stands at a possible break: spaces, hyphens, marks that must stay
        // with their letter, or nothing at all over tens of thousands of letters.
        QTest::addColumn<QString>("paragraph");
        QTest::newRow("words") << Words(3000);
        QTest::newRow("words with long ones among them")
            << (Words(400) + u' ' + QString(3000, u'y') + u' ' + Words(400));
        QTest::newRow("one run without a space") << QString(40000, u'x');
        QTest::newRow("a run among words")
            << (Words(300) + u' ' + QString(9000, u'x') + u' ' + Words(300));
        QTest::newRow("marks on every letter")
            << QStringLiteral("a\u0301\u0308\u0323 ").repeated(3000);
        QTest::newRow("marks on every letter, no space")
            << QStringLiteral("a\u0301\u0308\u0323").repeated(3000);
        QTest::newRow("a run with hyphens") << QStringLiteral("abcdefghij-").repeated(1500);
        // Each group is 102 code units, a letter, 100 marks and a space, so most positions are
        // ones where no line may break.
        QTest::newRow("a hundred marks on every letter")
            << (u'e' + QString(100, QChar(0x0301)) + u' ').repeated(100);
    }

    void longParagraphsBreakAsWhole()
    {
        QFETCH(QString, paragraph);
        TwoBoxes boxes;
        // With a paragraph on either side the long one has index 1 and does not start at 0, so its
        // position in the text is tested as well.
        boxes.box->setPlainText(QStringLiteral("alku\n") + paragraph + QStringLiteral("\nloppu"));
        // The text has 4 pixels less than the viewport on each side; the reference layout must get
        // exactly this width, or its breaks would move.
        const qreal width = boxes.box->viewport()->width() - 2 * 4;
        const QList<qsizetype> expected = QtLineStarts(paragraph, boxes.box->font(), width,
                                                       QTextOption::WrapAtWordBoundaryOrAnywhere);
        const QList<qsizetype> starts = BoxLineStarts(boxes.box, 1);
        QCOMPARE(starts.size(), expected.size());
        QCOMPARE(starts, expected);
    }

    // A letter with tens of thousands of marks (no text a person reads) is
    // shown broken into lines of a few hundred code units, so that no line
    // costs more to lay out and draw than ordinary text does; the text stays
    // as it was typed, and the caret goes everywhere in it.
    void aHugeClusterIsShownInPieces()
    {
        TwoBoxes boxes;
        NoteBox *box = boxes.box;
        // The cluster is 20001 code units, one letter and its marks. In the text it runs from 2 to
        // 20003, with "ab" before it and "cd" after.
        const QString cluster = u'e' + QString(20000, QChar(0x0301));
        const QString text = QStringLiteral("ab") + cluster + QStringLiteral("cd\nnext line");
        box->setPlainText(text);
        QCOMPARE(box->toPlainText(), text);
        const QList<qsizetype> starts = BoxLineStarts(box, 0);
        // The paragraph holds 20005 code units, so with at most 512 on a line there are at least
        // 40 lines; the check asks only for more than 20.
        QVERIFY2(starts.size() > 20, qPrintable(QString::number(starts.size())));
        const qsizetype end = box->paragraphStartPosition(1) - 1;
        for (qsizetype i = 0; i < starts.size(); ++i) {
            // The last line has no successor, so its length is measured to the paragraph's end.
            const qsizetype next = i + 1 < starts.size() ? starts[i + 1] : end;
            QVERIFY2(next - starts[i] <= 512,
                     qPrintable(QStringLiteral("line %1 holds %2").arg(i).arg(next - starts[i])));
        }
        // Over the letter with its marks as one character, as Qt's box goes.
        box->setFocus();
        box->setCursorPosition(2);
        QTest::keyClick(box, Qt::Key_Right);
        QCOMPARE(box->cursorPosition(), 2 + cluster.size());
        QTest::keyClick(box, Qt::Key_Left);
        QCOMPARE(box->cursorPosition(), 2);
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(box->cursorPosition(), text.size());
        // Goes from the last paragraph up into the broken one, where the caret must have a place
        // to be drawn and stay at or before the paragraph's end.
        QTest::keyClick(box, Qt::Key_Up);
        QVERIFY(box->cursorRect().isValid());
        QVERIFY(box->cursorPosition() <= end);
        // Home and End take it whole too: neither stops inside the letter,
        // where a letter typed would split it.
        const auto outside = [&](qsizetype at) { return at <= 2 || at >= 2 + cluster.size(); };
        // The first line shown holds "ab" and may end within the marks, so End has to choose a
        // position outside them; 2 and 20003, the edges of the letter, are allowed.
        box->setCursorPosition(0);
        QTest::keyClick(box, Qt::Key_End);
        QVERIFY2(outside(box->cursorPosition()),
                 qPrintable(QString::number(box->cursorPosition())));
        // Home is pressed right after the letter, on a line that may begin within the marks.
        box->setCursorPosition(2 + cluster.size());
        QTest::keyClick(box, Qt::Key_Home);
        QVERIFY2(outside(box->cursorPosition()),
                 qPrintable(QString::number(box->cursorPosition())));
        // A click in the note lands in it; typing there keeps the rest.
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        // Where the click lands depends on the font, so the position is read back and used below
        // instead of being fixed.
        const qsizetype clicked = box->cursorPosition();
        QVERIFY(clicked >= 0 && clicked <= end);
        QTest::keyClick(box, Qt::Key_X);
        // One letter is added at the caret and nothing else changes, wherever in the long letter
        // the click fell.
        QCOMPARE(box->toPlainText(), QString(text).insert(clicked, u'x'));
    }

    // A run of thousands of letters breaks at the edge and takes nothing
    // from its neighbours: the paragraphs around it wrap at words just as
    // they do alone, while the run is typed into being and broken again.
    void aRunLeavesTheOtherParagraphsWrappingAtWords()
    {
        TwoBoxes boxes;
        NoteBox *box = boxes.box;
        const QString ordinary = Words(20);
        // One letter short of 4096, so that the first key typed below brings the run to that
        // length.
        box->setPlainText(ordinary + u'\n' + QString(NoteBox::Pos(4095), u'x') + u'\n' + ordinary);
        const qreal width = box->viewport()->width() - 2 * 4;
        // Calculated once, since neither the font nor the width changes while the middle paragraph
        // is edited.
        const QList<qsizetype> atWords
            = QtLineStarts(ordinary, box->font(), width, QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The "x" makes the run 4096 letters long; the space then goes in at offset 10 and splits
        // it into 10 and 4086.
        for (const Qt::Key key : {Qt::Key_X, Qt::Key_Space}) {
            box->setCursorPosition(box->paragraphStartPosition(1) + 10);
            QTest::keyClick(box, key);
            QCOMPARE(BoxLineStarts(box, 0), atWords);
            QCOMPARE(BoxLineStarts(box, 2), atWords);
            QVERIFY(box->lineCount(1) > 50);
        }
    }

    // Text being composed is shown at the caret but is no part of the text
    // until the input method commits it; a new text ends it.
    void composing()
    {
        TwoBoxes boxes;
        NoteBox *box = boxes.box;
        box->setPlainText(QStringLiteral("ab"));
        box->setCursorPosition(1);
        // Attached after the text is set, so that only changes made by the input method are
        // counted.
        QSignalSpy changes(box, &NoteBox::textChanged);
        // An event with preedit text and no commit string: the letters are shown, but the text
        // must stay "ab" and no change may be signalled.
        QInputMethodEvent preedit(QStringLiteral("ni"), {});
        QCoreApplication::sendEvent(box, &preedit);
        QVERIFY(box->isComposing());
        QCOMPARE(box->toPlainText(), QStringLiteral("ab"));
        QCOMPARE(changes.size(), 0);

        QInputMethodEvent commit;
        // The commit takes the place of the preedit text at position 1. Two characters go in, so
        // the caret ends at 3, and the whole commit is one change.
        commit.setCommitString(QStringLiteral("你好"));
        QCoreApplication::sendEvent(box, &commit);
        QVERIFY(!box->isComposing());
        QCOMPARE(box->toPlainText(), QStringLiteral("a你好b"));
        QCOMPARE(box->cursorPosition(), 3);
        QCOMPARE(changes.size(), 1);

        // Replacing text around the caret, as an input method may.
        QInputMethodEvent replace;
        // The start counts from the caret: 3 - 2 is 1, and two code units from there, the ones
        // just committed, give way to "X".
        replace.setCommitString(QStringLiteral("X"), -2, 2);
        QCoreApplication::sendEvent(box, &replace);
        QCOMPARE(box->toPlainText(), QStringLiteral("aXb"));

        // Finished by the program: what was shown is what was typed.
        QInputMethodEvent again(QStringLiteral("hao"), {});
        QCoreApplication::sendEvent(box, &again);
        // The caret stands at 2, after the "X", so the unfinished "hao" goes in there as text.
        box->finishComposing();
        QVERIFY(!box->isComposing());
        QCOMPARE(box->toPlainText(), QStringLiteral("aXhaob"));

        QInputMethodEvent open(QStringLiteral("zai"), {});
        QCoreApplication::sendEvent(box, &open);
        // Unlike finishComposing(), a new text drops what was being composed: "zai" must not turn
        // up in it.
        box->setPlainText(QStringLiteral("uusi"));
        QVERIFY(!box->isComposing());
        QCOMPARE(box->toPlainText(), QStringLiteral("uusi"));
    }

    // At rest the caret blinks by repainting its own rectangle and no more,
    // whatever the paragraph under it, and stops when the desktop's time is up.
    void blinkRepaintsTheCaretAlone()
    {
        // The flash time covers one showing and one hiding, so the caret changes every 100 ms. The
        // setting is the application's and is put back at the end.
        QGuiApplication::styleHints()->setCursorFlashTime(200);
        TwoBoxes boxes;
        NoteBox *box = boxes.box;
        // More than three million letters in one paragraph: a blink that laid out or painted the
        // paragraph again would show in the size of the rectangles.
        box->setPlainText(QString(3 << 20, u'x'));
        boxes.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&boxes.window));
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        // Gaining the focus repaints too; that has to be over before the recorder starts, or its
        // larger rectangle would count as a blink.
        QTest::qWait(50);
        PaintRecorder recorder(box->viewport());
        QTest::qWait(650);
        // 650 ms has room for about six changes; asking for four leaves some slack for late
        // timers.
        QVERIFY2(recorder.rects.size() >= 4, "the caret did not blink");
        for (const QRect &rect : std::as_const(recorder.rects))
            QVERIFY2(
                rect.width() <= 12 && rect.height() <= box->fontMetrics().height() + 4,
                qPrintable(
                    QStringLiteral("a blink painted %1x%2").arg(rect.width()).arg(rect.height())));

        box->setCaretBlinkTimeout(300); // already over since the last input
        // Gives a blink that was already on its way time to finish before the count starts again.
        QTest::qWait(350);
        recorder.rects.clear();
        // Six changes would fall in this time if the caret were still blinking.
        QTest::qWait(600);
        QCOMPARE(recorder.rects.size(), 0);
        // A key wakes it up again.
        QTest::keyClick(box, Qt::Key_Right);
        recorder.rects.clear();
        // Over two changes long, so a caret that blinks again must be painted in it.
        QTest::qWait(250);
        QVERIFY(!recorder.rects.isEmpty());
        QGuiApplication::styleHints()->setCursorFlashTime(1000);
    }

    // What a screen reader reads of it: text, caret, lines as shown, and
    // edits through the editable text interface.
    void accessibleText()
    {
        TwoBoxes boxes;
        NoteBox *box = boxes.box;
        box->setPlainText(Words(40) + QStringLiteral("\ntoinen"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().multiLine);
        QVERIFY(accessible->state().editable);
        QCOMPARE(accessible->childCount(), 0);
        QAccessibleTextInterface *text = accessible->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), box->textLength());
        QCOMPARE(text->text(0, 4), QStringLiteral("osta"));
        text->setCursorPosition(7);
        QCOMPARE(box->cursorPosition(), 7);
        QCOMPARE(text->cursorPosition(), 7);
        int start = -1;
        int end = -1;
        // A word runs to the next one's start (the spaces after it are its).
        QCOMPARE(text->textAtOffset(7, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("huomenna "));
        QCOMPARE(start, 5);
        QCOMPARE(end, 14);
        const auto [lineStart, lineEnd] = box->lineAround(7);
        QCOMPARE(text->textAtOffset(7, QAccessible::LineBoundary, &start, &end),
                 box->textRange(lineStart, lineEnd));
        QCOMPARE(start, lineStart);
        QCOMPARE(
            text->textAtOffset(box->textLength() - 1, QAccessible::ParagraphBoundary, &start, &end),
            QStringLiteral("toinen"));
        QVERIFY(text->characterRect(0).isValid());
        QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
        QVERIFY(editable);
        editable->insertText(0, QStringLiteral("Muista: "));
        QVERIFY(box->toPlainText().startsWith(QStringLiteral("Muista: osta")));
        editable->deleteText(0, 8);
        QVERIFY(box->toPlainText().startsWith(QStringLiteral("osta")));
    }

    // Where each character stands, for a screen reader's review of the
    // screen, in the box's own coordinates: as Qt's box gives it, a place of
    // no width at a line break, on an empty line and at the end of the text.
    // Inside a character of several code units, the character's place (Qt's
    // box there gives one that reaches over the next character, or none). Qt's
    // box gives every line the top of the first; the top is the line's own,
    // where its caret stands. (Qt's box cuts a fraction of a pixel off each
    // edge, the note box rounds it: the edges may differ by a pixel.)
    void accessibleCharacterPlaces()
    {
        TwoBoxes boxes;
        const QString text = QStringLiteral("osta maitoa\n\nkotiin \U0001F600x\nä\u0308iti");
        boxes.setText(text, 0);
        QAccessibleTextInterface *plain
            = QAccessible::queryAccessibleInterface(boxes.plain)->textInterface();
        QAccessibleTextInterface *ours
            = QAccessible::queryAccessibleInterface(boxes.box)->textInterface();
        auto inBox = [](QAbstractScrollArea *area, QRect rect) {
            return rect.translated(-area->viewport()->mapToGlobal(QPoint(0, 0)));
        };
        const qsizetype emoji = text.indexOf(QChar::highSurrogate(0x1F600));
        const qsizetype marked = text.indexOf(u'\u0308') - 1; // "ä" with two dots more
        for (int offset = 0; offset <= text.size(); ++offset) {
            const QRect mine = inBox(boxes.box, ours->characterRect(offset));
            const qsizetype character = offset == emoji + 1 ? emoji
                : offset == marked + 1                      ? marked
                                                            : offset;
            QRect qts = inBox(boxes.plain, plain->characterRect(int(character)));
            QTextCursor cursor = boxes.plain->textCursor();
            cursor.setPosition(offset);
            qts.moveTop(boxes.plain->cursorRect(cursor).top());
            const QString where = QStringLiteral("offset %1").arg(offset);
            QVERIFY2(mine.height() > 0, qPrintable(where));
            if (offset == text.size()) { // Qt's box gives none: the caret's place
                QCOMPARE(mine.top(), qts.top());
                QCOMPARE(mine.width(), 0);
                QCOMPARE(mine.left(),
                         inBox(boxes.box, ours->characterRect(offset - 1)).right() + 1);
                continue;
            }
            const bool alike = mine.top() == qts.top() && mine.height() == qts.height()
                && std::abs(mine.left() - qts.left()) <= 1
                && std::abs(mine.right() - qts.right()) <= 1
                && (mine.width() == 0) == (qts.width() == 0);
            QVERIFY2(alike,
                     qPrintable(QStringLiteral("%1: %2,%3 %4x%5, Qt's box %6,%7 %8x%9")
                                    .arg(where)
                                    .arg(mine.x())
                                    .arg(mine.y())
                                    .arg(mine.width())
                                    .arg(mine.height())
                                    .arg(qts.x())
                                    .arg(qts.y())
                                    .arg(qts.width())
                                    .arg(qts.height())));
        }
        // The line break and the empty line have their places, of no width.
        QCOMPARE(inBox(boxes.box, ours->characterRect(11)).width(), 0);
        QCOMPARE(inBox(boxes.box, ours->characterRect(12)).width(), 0);

        // The character under a point, whichever half of it the point is in.
        for (int offset : {0, 1, 5, 13, int(emoji), int(emoji) + 2}) {
            const QRect place = ours->characterRect(offset);
            for (int x : {place.left(), place.center().x(), place.right()})
                QCOMPARE(ours->offsetAtPoint(QPoint(x, place.center().y())), offset);
        }
        // Past the end of a line, its end.
        const QRect lineEnd = ours->characterRect(11);
        QCOMPARE(ours->offsetAtPoint(lineEnd.center() + QPoint(20, 0)), 11);
    }

    // The look of the text as a screen reader reads it: Qt's box's
    // attributes, and the colours the text is drawn in.
    void accessibleAttributes()
    {
        TwoBoxes boxes;
        boxes.setText(QStringLiteral("osta maitoa\n\u05E9\u05DC\u05D5\u05DD\nkolme"), 0);
        QAccessibleTextInterface *plain
            = QAccessible::queryAccessibleInterface(boxes.plain)->textInterface();
        QAccessibleTextInterface *ours
            = QAccessible::queryAccessibleInterface(boxes.box)->textInterface();
        auto split = [](const QString &attributes) {
            QMap<QString, QString> named;
            for (const QString &pair : attributes.split(u';', Qt::SkipEmptyParts))
                named.insert(pair.section(u':', 0, 0), pair.section(u':', 1));
            return named;
        };
        int start = -1;
        int end = -1;
        const QMap<QString, QString> qts = split(plain->attributes(3, &start, &end));
        QMap<QString, QString> expected = qts;
        expected.insert(QStringLiteral("color"), QStringLiteral("rgb(0,0,0)"));
        expected.insert(QStringLiteral("background-color"), QStringLiteral("rgb(255,255,0)"));
        struct Row
        {
            int offset;
            int start;
            int end;
            bool rightToLeft;
        } rows[] = {{0, 0, 12, false},
                    {11, 0, 12, false},
                    {12, 12, 17, true},
                    {17, 17, 22, false},
                    {22, 17, 22, false}};
        for (const Row &row : rows) {
            QMap<QString, QString> wanted = expected;
            if (row.rightToLeft)
                wanted.insert(QStringLiteral("writing-mode"), QStringLiteral("rl"));
            QCOMPARE(split(ours->attributes(row.offset, &start, &end)), wanted);
            QCOMPARE(start, row.start);
            QCOMPARE(end, row.end);
        }
        QVERIFY(qts.contains(QStringLiteral("font-family")));
        QVERIFY(qts.contains(QStringLiteral("font-size")));
        QCOMPARE(ours->attributes(23, &start, &end), QString());
        QCOMPARE(start, -1);
    }

    // A screen reader that sets the caret, or a selection's ends, inside a
    // character (between the halves of a surrogate pair, within a grapheme)
    // gets that character's start, as keys and the mouse do: a letter typed
    // there goes before the character and never splits it.
    void accessibleCaretInsideACharacter_data()
    {
        QTest::addColumn<QString>("character");
        QTest::newRow("emoji, a surrogate pair") << QStringLiteral("😀");
        QTest::newRow("e and a combining acute") << QStringLiteral("e\u0301");
        QTest::newRow("a flag: two regional indicators") << QStringLiteral("🇫🇮");
        QTest::newRow("a family joined by ZWJ") << QStringLiteral("👩\u200D👩\u200D👧");
        QTest::newRow("Hangul in conjoining jamo") << QStringLiteral("\u1112\u1161\u11AB");
        QTest::newRow("Devanagari ki") << QStringLiteral("\u0915\u093F");
    }

    void accessibleCaretInsideACharacter()
    {
        QFETCH(QString, character);
        TwoBoxes boxes;
        NoteBox *box = boxes.box;
        const QString text = QStringLiteral("ab") + character + QStringLiteral("cd");
        QAccessibleTextInterface *accessible
            = QAccessible::queryAccessibleInterface(box)->textInterface();
        box->setFocus();
        for (int inside = 3; inside < 2 + character.size(); ++inside) {
            box->setPlainText(text);
            accessible->setCursorPosition(inside);
            QCOMPARE(box->cursorPosition(), 2);
            QTest::keyClicks(box, QStringLiteral("x"));
            QCOMPARE(box->toPlainText(), QStringLiteral("abx") + character + QStringLiteral("cd"));
            // A selection from inside it to inside it again is empty, at its start.
            box->setPlainText(text);
            accessible->setSelection(0, inside, 2 + int(character.size()) + 1);
            QCOMPARE(box->anchorPosition(), 2);
            accessible->setSelection(0, 0, inside);
            QCOMPARE(box->cursorPosition(), 2);
            QCOMPARE(box->selectedText(), QStringLiteral("ab"));
        }
        // Its edges are kept as they are.
        for (int edge : {0, 2, 2 + int(character.size()), int(text.size())}) {
            accessible->setCursorPosition(edge);
            QCOMPARE(box->cursorPosition(), edge);
        }
    }
};

QTEST_MAIN(NoteBoxTest)
#include "notebox_test.moc"
