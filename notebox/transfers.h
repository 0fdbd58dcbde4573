// Text from other programs: the clipboard, the primary selection and drops.
//
// Another program may answer slowly, never, a byte at a time, or announce
// more than there is memory for; the notes live only in this process's
// memory, so nothing here may wait for it or take what it announces on
// trust. On X11 the text comes by a transfer of our own on Qt's connection,
// one step per event, so that the window paints and takes keys meanwhile:
// a transfer that has not ended within a few seconds is given up, and one
// whose size would not fit is refused before anything is taken for it.
// Elsewhere (Wayland, Qt's offscreen platform) it comes through Qt's own
// clipboard, as Qt gives it.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class QWidget;

namespace notebox {

enum class Selection { Clipboard, Primary, Drop };

// What a transfer came to.
struct Received
{
    enum class Outcome {
        Text,
        NoText, // none offered as text (nothing owns it; an image, HTML only)
        TooLarge, // it would not fit in memory: `bytes` is its size as far as known
        TimedOut, // the other program did not give it within the time allowed
        OwnerGone, // the other program went away before it gave it
    };
    Outcome outcome = Outcome::NoText;
    QString text;
    qint64 bytes = 0;
};

// The seconds a transfer may take before it is given up, and told so.
inline constexpr int TransferSeconds = 5;

// One transfer under way; deleting it abandons it.
class Transfer
{
public:
    virtual ~Transfer() = default;
};

// Called once with what came of a transfer; returns whether the text was
// taken (a dragging program learns so).
using Done = std::function<bool(Received)>;

// Where the note box reads other programs' text from.
class Transfers
{
public:
    virtual ~Transfers() = default;

    // Reads the text of the clipboard or the primary selection, asked for by
    // an input event of that time (0 unknown). `done` is called once: at
    // once for the program's own text, later for another program's, unless
    // the transfer is deleted first. Null when `done` was called already.
    virtual std::unique_ptr<Transfer> readText(Selection selection, unsigned long time, Done done)
        = 0;
    // Whether the clipboard or the primary selection offers text, asking no
    // program for its text: `answer` is called once, at once or later.
    virtual std::unique_ptr<Transfer> offersText(Selection selection,
                                                 std::function<void(bool)> answer)
        = 0;
    // A drag from another program over `box`, which accepts it with that
    // action. Should it be dropped there, the drop is the box's: `dropped`
    // is called at the drop and gives the Done that the drop's text goes to.
    // False when drops reach the box as Qt delivers them (its dropEvent).
    virtual bool takeDrop(QWidget *box, Qt::DropAction action, std::function<Done()> dropped);
    // The drag left the box, or the box no longer accepts it.
    virtual void leaveDrop(QWidget *box);
};

// The desktop's: a transfer of our own on X11, Qt's clipboard elsewhere.
Transfers &DesktopTransfers();

// Whether a text of that many bytes, as another program gives it, fits in
// what memory is left to this process: its address space limit, if it has
// one, and the memory the system has available.
bool FitsInMemory(qint64 bytes);

} // namespace notebox
