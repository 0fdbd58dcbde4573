// The note box's lines and pixels after edits: whatever the box keeps of
// its lines through an edit (in a long paragraph it lays out again only
// until its new lines meet the old ones), they are the lines Qt makes of
// the paragraph laid out whole, and what an edit repaints is all that it
// changed on the screen.

#include "windowtest.h"

#include <QApplication>
#include <QScreen>
#include <QTextLayout>
#include <random>

using notebox::NoteBox;

namespace {

QString Words(int count, int seed)
{
    static const QStringList words
        = QStringLiteral("osta maitoa leipää ja voita soita äidille huomenna kokous kello "
                         "kymmenen muista kahvia lasku eräpäivä perjantai hammaslääkäri")
              .split(u' ');
    QStringList text;
    std::uint32_t state = std::uint32_t(seed) * 2654435761u + 1;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        text << words[qsizetype((state >> 8) % std::uint32_t(words.size()))];
    }
    return text.join(u' ');
}

// The lines a paragraph breaks into when Qt lays it out whole, as its text
// boxes do.
QList<qsizetype> QtLineStarts(const QString &paragraph, const QFont &font, qreal width)
{
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(80);
    layout.setTextOption(option);
    QList<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.append(line.textStart());
    }
    layout.endLayout();
    return starts;
}

// The lines the box shows of a paragraph, walked through from its start.
QList<qsizetype> BoxLineStarts(NoteBox *box, qsizetype paragraph)
{
    QList<qsizetype> starts;
    const qsizetype start = box->paragraphStartPosition(paragraph);
    const qsizetype end = paragraph + 1 < box->paragraphCount()
        ? box->paragraphStartPosition(paragraph + 1) - 1
        : box->textLength();
    for (qsizetype position = start;;) {
        const auto [lineStart, lineEnd] = box->lineAround(position);
        starts.append(lineStart - start);
        if (lineEnd <= position || lineEnd >= end)
            break;
        position = lineEnd;
    }
    return starts;
}

// How many pixels of the two pictures differ.
int Differing(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

// What the window shows, as the screen has it: only what was painted.
QImage Shown(QWidget &window)
{
    QApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage();
}

struct Box
{
    QWidget window;
    NoteBox *box = new NoteBox(&window);

    Box()
    {
        window.setFixedSize(260, 200);
        box->setGeometry(8, 8, 241, 185);
        box->setTabChangesFocus(true);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window was not shown");
        window.activateWindow();
        box->setFocus();
    }
};

// An edit as a user makes it: the caret placed, then a key, typed text or
// a word pasted; `at` counted from the paragraph's start, negative from its end.
struct Edit
{
    qsizetype at;
    QString typed; // typed or, when pasted, pasted
    int backspaces = 0;
    int deletes = 0;
    bool pasted = false;
};

// Types the text key by key, letters beyond ASCII as a keyboard of their
// script sends them.
void Type(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, char(c.unicode()));
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void Make(NoteBox *box, const Edit &edit)
{
    if (edit.pasted) {
        box->insertPlainText(edit.typed);
        return;
    }
    Type(box, edit.typed);
    for (int i = 0; i < edit.backspaces; ++i)
        QTest::keyClick(box, Qt::Key_Backspace);
    if (edit.deletes > 20) {
        // Selected with the mouse's help, then deleted at once.
        box->setCursorPosition(box->cursorPosition() + edit.deletes, true);
        QTest::keyClick(box, Qt::Key_Delete);
        return;
    }
    for (int i = 0; i < edit.deletes; ++i)
        QTest::keyClick(box, Qt::Key_Delete);
}

} // namespace

Q_DECLARE_METATYPE(Edit)

class NoteEditsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setCursorFlashTime(0); // the caret shown, and no blink
    }

    void linesAfterEditsAreTheWholeParagraphs_data()
    {
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<QList<Edit>>("edits");
        const QString words = Words(9000, 1);
        QTest::newRow("a letter typed, in the middle")
            << words << QList<Edit> {{20000, u"a"_qs}, {20001, u"b"_qs}, {20002, u"c"_qs}};
        QTest::newRow("Backspace and Delete")
            << words << QList<Edit> {{30000, {}, 3}, {29997, {}, 0, 4}, {100, {}, 2}};
        QTest::newRow("spaces typed, words split and joined")
            << words
            << QList<Edit> {{25003, u" "_qs}, {25007, u" x "_qs}, {25003, {}, 0, 1}, {40, u" "_qs}};
        QTest::newRow("a long word pasted, and taken away")
            << words << QList<Edit> {{15000, QString(300, u'y'), 0, 0, true}, {15300, {}, 300}};
        QTest::newRow("a paste of many words")
            << words << QList<Edit> {{35000, Words(800, 2), 0, 0, true}};
        QTest::newRow("at the very start and end")
            << words << QList<Edit> {{0, u"alku "_qs}, {-1, u" loppu"_qs}, {0, {}, 0, 5}};
        QTest::newRow("in a run without a space")
            << (Words(500, 3) + u' ' + QString(20000, u'x') + u' ' + Words(500, 4))
            << QList<Edit> {{12000, u"a"_qs}, {12001, u" "_qs}, {12002, {}, 1}, {3000, u"b"_qs}};
        QTest::newRow("right to left")
            << Repeat(QStringLiteral("שלום עולם מה שלומך היום "), 30000)
            << QList<Edit> {{14000, u"א"_qs}, {14001, u" "_qs}, {9000, {}, 2}};
    }

    // Edits one after the other, the box laying out only what it shows
    // between them, then each paragraph walked whole: its lines are the
    // lines of Qt's layout of the whole text, and of a box given that text.
    void linesAfterEditsAreTheWholeParagraphs()
    {
        QFETCH(QString, paragraph);
        QFETCH(QList<Edit>, edits);
        Box edited;
        NoteBox *box = edited.box;
        box->setPlainText(QStringLiteral("alku\n") + paragraph + QStringLiteral("\nloppu"));
        QString model = paragraph;
        QList<qsizetype> places; // where the view is compared at the end
        for (const Edit &edit : edits) {
            const qsizetype at = edit.at >= 0 ? edit.at : model.size() + 1 + edit.at;
            for (qsizetype place = at; place <= at + edit.typed.size() + 600; place += 150)
                places << place;
            box->setCursorPosition(5 + at);
            QApplication::processEvents();
            Make(box, edit);
            QApplication::processEvents();
            model.insert(at, edit.typed);
            const qsizetype backed = std::min<qsizetype>(edit.backspaces, at + edit.typed.size());
            model.remove(at + edit.typed.size() - backed, backed);
            model.remove(at + edit.typed.size() - backed, edit.deletes);
        }
        QCOMPARE(box->toPlainText(), QStringLiteral("alku\n") + model + QStringLiteral("\nloppu"));
        const qreal width = box->viewport()->width() - 2 * 4;
        const QList<qsizetype> starts = BoxLineStarts(box, 1);
        const QList<qsizetype> whole = QtLineStarts(model, box->font(), width);
        QCOMPARE(starts.size(), whole.size());
        QCOMPARE(starts, whole);
        Box fresh;
        fresh.box->setPlainText(box->toPlainText());
        QCOMPARE(BoxLineStarts(fresh.box, 1), starts);
        // And where the lines stand, scrolled to the same places (the caret
        // at each edit and below it, the middle, the end): the box draws
        // them as it draws them all laid out anew (which a font equal to its
        // own makes it do), and they stand where they stand in the other box,
        // to the pixel (the two may be scrolled by a fraction of one apart).
        for (qsizetype &place : places)
            place = std::min<qsizetype>(5 + place, 5 + model.size());
        places << 5 + model.size() / 2 << 5 + model.size();
        const auto look = [&](qsizetype at) {
            // From far away, so that no fraction of a pixel is kept from before.
            box->setCursorPosition(box->textLength());
            box->setCursorPosition(0);
            box->setCursorPosition(at);
            Shown(edited.window);
            box->viewport()->repaint();
            return Shown(edited.window);
        };
        edited.window.activateWindow();
        box->setFocus();
        QList<QImage> looks;
        for (const qsizetype at : places)
            looks.append(look(at));
        QFont same = box->font();
        same.setFamily(same.family());
        box->setFont(same);
        for (qsizetype i = 0; i < places.size(); ++i) {
            const QImage relaid = look(places[i]);
            if (Differing(relaid, looks[i]) > 4
                && qEnvironmentVariableIsSet("NOTEEDITS_PICTURES")) {
                looks[i].save(QStringLiteral("/tmp/looked-%1.png").arg(places[i]));
                relaid.save(QStringLiteral("/tmp/relaid-%1.png").arg(places[i]));
            }
            // A line laid out in another stretch of the paragraph may stand a
            // rounding of a fraction of a pixel apart: a pixel or two of its
            // caret's edge, no more.
            QVERIFY2(Differing(relaid, looks[i]) <= 4,
                     qPrintable(QStringLiteral("at %1 the lines are not drawn where they stand")
                                    .arg(places[i])));
        }
        for (const qsizetype at : places) {
            QList<QPoint> where[2];
            for (Box *side : {&edited, &fresh}) {
                NoteBox *shown = side->box;
                shown->setCursorPosition(0);
                shown->setCursorPosition(at);
                const QRect caret = shown->cursorRect();
                for (qsizetype position = std::max<qsizetype>(0, at - 500); position <= at;
                     position += 13) {
                    const QRect place = shown->characterRect(position);
                    if (place.isValid() && place.bottom() >= 0)
                        where[side == &fresh].append(place.topLeft() - caret.topLeft());
                }
            }
            QCOMPARE(where[0].size(), where[1].size());
            for (qsizetype i = 0; i < where[0].size(); ++i)
                QVERIFY2((where[0][i] - where[1][i]).manhattanLength() <= 1,
                         qPrintable(QStringLiteral("at %1, position %2: %3,%4 against %5,%6")
                                        .arg(at)
                                        .arg(i)
                                        .arg(where[0][i].x())
                                        .arg(where[0][i].y())
                                        .arg(where[1][i].x())
                                        .arg(where[1][i].y())));
        }
    }

    // A paragraph of more than two segments' length (65,536 units) is laid
    // out a segment at a time, each cut after the first space from its place
    // on: its lines are the lines Qt makes of each segment laid out whole,
    // also after edits that move the cuts or change their number, and the
    // keys cross the cuts as they cross lines.
    void longParagraphsAreLaidOutInSegments()
    {
        constexpr qsizetype Segment = 65536;
        const auto expected = [](const QString &paragraph, const QFont &font, qreal width) {
            QList<qsizetype> starts;
            QList<qsizetype> cuts {0};
            for (qsizetype place = Segment; place + Segment <= paragraph.size(); place += Segment) {
                const qsizetype space = paragraph.indexOf(u' ', place);
                cuts.append(space >= 0 && space < place + 1024 ? space + 1 : place);
            }
            cuts.append(paragraph.size());
            for (qsizetype i = 0; i + 1 < cuts.size(); ++i)
                for (const qsizetype start :
                     QtLineStarts(paragraph.mid(cuts[i], cuts[i + 1] - cuts[i]), font, width))
                    starts.append(cuts[i] + start);
            return starts;
        };
        Box edited;
        NoteBox *box = edited.box;
        QString model = Words(32000, 8); // some 210,000 units: three segments
        // A space where the second cut falls, so that a letter taken before
        // it moves the cut to the next space.
        model[2 * Segment - 1] = u'x';
        model[2 * Segment] = u' ';
        box->setPlainText(QStringLiteral("alku\n") + model + QStringLiteral("\nloppu"));
        const qreal width = box->viewport()->width() - 2 * 4;
        QCOMPARE(BoxLineStarts(box, 1), expected(model, box->font(), width));
        // Edits in a segment, across a cut, and one that takes a segment away.
        const QList<Edit> edits {{2 * Segment - 500, {}, 0, 1},
                                 {2 * Segment - 400, u"kk"_qs},
                                 {70000, u"sana "_qs},
                                 {131000, {}, 0, 300},
                                 {150000, Words(3000, 9), 0, 0, true},
                                 {10, {}, 0, 80000}};
        for (const Edit &edit : edits) {
            box->setCursorPosition(5 + edit.at);
            QApplication::processEvents();
            Make(box, edit);
            QApplication::processEvents();
            model.insert(edit.at, edit.typed);
            model.remove(edit.at + edit.typed.size(), edit.deletes);
            QCOMPARE(box->toPlainText(),
                     QStringLiteral("alku\n") + model + QStringLiteral("\nloppu"));
            QCOMPARE(BoxLineStarts(box, 1), expected(model, box->font(), width));
        }
        // End stays before the space a cut follows, and Right goes on past it.
        const qsizetype cut = 5 + model.indexOf(u' ', Segment) + 1;
        box->setCursorPosition(cut - 3);
        QTest::keyClick(box, Qt::Key_End);
        QCOMPARE(box->cursorPosition(), cut - 1);
        QTest::keyClick(box, Qt::Key_Right);
        QCOMPARE(box->cursorPosition(), cut);
        QCOMPARE(box->lineAround(cut).first, cut);
        QTest::keyClick(box, Qt::Key_Up);
        QVERIFY(box->cursorPosition() < cut);
        QTest::keyClick(box, Qt::Key_Down);
        QVERIFY(box->cursorPosition() >= cut);
    }

    // Each edit repaints what it changed: what the screen shows after it is
    // what a paint of the whole box shows. In a short paragraph the edits
    // are made at each line's start in turn, where the line above may take
    // a word back.
    void anEditRepaintsAllItChanged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Edit>("edit");
        const QString longParagraph = Words(9000, 5);
        QTest::newRow("a letter in a long paragraph") << longParagraph << Edit {20000, u"a"_qs};
        QTest::newRow("Backspace in a long paragraph") << longParagraph << Edit {20000, {}, 1};
        QTest::newRow("a space splits a word in a long paragraph")
            << longParagraph << Edit {20003, u" "_qs};
        QTest::newRow("a long word in a long paragraph")
            << longParagraph << Edit {20000, QString(120, u'y'), 0, 0, true};
        const QString shortParagraph = Words(40, 6);
        QTest::newRow("Delete at each line start of a short paragraph")
            << shortParagraph << Edit {-1, {}, 0, 5};
        QTest::newRow("a space in each line's first word of a short paragraph")
            << shortParagraph << Edit {-1, u" "_qs};
        QTest::newRow("Backspace at each line start of a long paragraph")
            << longParagraph.left(6000) << Edit {-1, {}, 1};
    }

    void anEditRepaintsAllItChanged()
    {
        QFETCH(QString, text);
        QFETCH(Edit, edit);
        Box shown;
        NoteBox *box = shown.box;
        box->setPlainText(text);
        QList<qsizetype> places {edit.at};
        if (edit.at < 0) {
            places = BoxLineStarts(box, 0).mid(1, 12);
            if (!edit.typed.isEmpty())
                for (qsizetype &place : places)
                    place += 2;
        }
        for (const qsizetype at : places) {
            box->setPlainText(text);
            box->setCursorPosition(at);
            Shown(shown.window);
            Make(box, edit);
            const QImage painted = Shown(shown.window);
            box->viewport()->repaint();
            const QImage whole = Shown(shown.window);
            QVERIFY2(painted == whole,
                     qPrintable(QStringLiteral("the screen after the edit at %1 is not what the "
                                               "box shows")
                                    .arg(at)));
        }
    }
};

QTEST_MAIN(NoteEditsTest)

#include "noteedits_test.moc"
