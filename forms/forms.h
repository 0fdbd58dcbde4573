// Windows built from layout tables, and the operations every window uses.
//
// A window is described once, as data: its caption, frame, place and size,
// and a table of its controls in twips. Form builds the window and its
// controls from that description; the operations below (ShowForm, SetText,
// SetBackColor, ...) are how the program's windows act on each other and on
// their controls.
#pragma once

#include "notebook.h"
#include "twips.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QAbstractButton;
class QLabel;
namespace notebox {
class NoteBox;
}

namespace forms {

inline constexpr Colour DefaultColour = 0xFFFFFFFF; // not a 0x00BBGGRR value: the platform's own

QColor ToQColor(Colour colour);

enum class Frame {
    FixedSingle, // the main window: window menu, minimize and close, no maximize
    FixedDialog, // dialog frame: window menu and close only
};

struct FormSpec
{
    const char *name;
    const char *caption;
    Frame frame;
    TwipsRect clientArea; // left and top place the client area on the screen
    bool keysFirst = false; // the window sees every key-down before its focused control
};

enum class ControlKind { PushButton, Label, TextBox, ColourBox, Image };

struct FontSpec
{
    const char *family = nullptr; // nullptr: the window's default font
    int pointSize = 0;
    bool bold = false;
};

struct ControlSpec
{
    ControlKind kind;
    const char *name;
    TwipsRect rect;
    const char *text = ""; // caption in UTF-8; for an image, its resource path
    int tabIndex = -1; // place in the tab order; only buttons and text boxes take the focus
    Colour backColour = DefaultColour;
    Colour foreColour = DefaultColour;
    bool transparent = false; // a label that paints no background
    FontSpec font = {};
    // For screen readers, in Finnish; without a name a control is known by its text.
    const char *accessibleName = nullptr;
    const char *accessibleDescription = nullptr;
    // A label from which screen readers hear Announce, wherever the focus is.
    bool announced = false;
};

// A box that shows only a colour, inside a one-pixel frame.
class ColourBox : public QWidget
{
    Q_OBJECT

public:
    explicit ColourBox(QWidget *parent = nullptr);

    QColor colour() const { return m_colour; }
    void setColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
};

// A top-level window built from its layout.
//
// The layout's colours are applied so that every text reads on what it
// stands on, under whatever palette the desktop has, and again when the
// palette changes (see contrast.h). The window is shown at the layout's
// place, or where it was when last hidden, moved just enough to lie wholly
// on one screen (see placement.h).
class Form : public QWidget
{
    Q_OBJECT

public:
    Form(const FormSpec &layout, std::span<const ControlSpec> controls);

    template<typename T> T *control(const char *name) const
    {
        return findChild<T *>(QLatin1StringView(name), Qt::FindDirectChildrenOnly);
    }

    // Twips to pixels for this window: 1, or more under a larger desktop font.
    double layoutScale() const { return m_scale; }
    // The focus to the first control in the tab order, where the window
    // began, unless that is the control named.
    void focusFirstControl(const QWidget *instead = nullptr);
    // A shown window left partly off the screen moves just enough to be on it.
    void keepOnScreen();
    // A hidden window gives up its native window: shown next, it has a new one.
    void renew();

protected:
    // A key-down anywhere in a window that sees keys first, before the focused
    // control handles it. True: the key did the window's work, and the
    // control never gets it; false: the control gets it afterwards, but for
    // Left and Right on a button, which are the window's own.
    virtual bool KeyDown(int keyCode);

    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // A text box or label whose layout names a colour.
    struct NamedColours
    {
        QWidget *control;
        ControlKind kind;
        Colour back;
        Colour fore;
        bool transparent;
    };

    void applyColours();
    void place();
    QMargins frame() const;
    void learnFrame();

    bool m_keysFirst;
    double m_scale = 1;
    std::vector<NamedColours> m_colours;
    QRect m_place; // where the client area goes when the window is shown next
    QPoint m_placedAt; // where it went when last shown
    QMargins m_frame; // the window manager's frame, once the window had one
    QMargins m_ownFrame; // the frame the window draws itself, where it does (ownframe.h)
    bool m_placedWithoutFrame = false;
    QTimer m_frameLook; // looks again for a frame Qt did not know yet
    int m_frameLooks = 0;
    bool m_shownBefore = false;
    bool m_returning = false; // shown again, not yet on the screen
    QPointer<QWidget> m_firstControl;
};

// The platform's virtual-key number of a key (37 Left, 39 Right, ...), 0 if it has none.
int VirtualKey(int qtKey);

// A window created from its layout on its first ShowForm, then only shown and hidden.
class FormHandle
{
public:
    explicit FormHandle(std::function<std::unique_ptr<Form>()> create);
    ~FormHandle();

    Form *instance() const { return m_form.get(); } // nullptr until first shown
    Form &get(); // creates the window if need be

private:
    std::function<std::unique_ptr<Form>()> m_create;
    std::unique_ptr<Form> m_form;
};

// Qt's own texts (context menus, standard buttons) in Finnish, like the program's.
void InstallFinnishQtTranslations();

// Text being composed in an input method where the keyboard focus is
// becomes part of the text there, as it shows. Whatever is about to change
// what a text box shows does this first, so that the text lands where it
// was typed.
void FinishComposing();

void ShowForm(FormHandle &form);
// Shows the window whatever state it was in: hidden, minimized, rolled up,
// behind others, on another workspace or partly off the screen; on the
// user's workspace, wholly on the screen, raised and active.
void ShowWindow(Form &window);
void HideForm(QWidget &form);
void EndProgram();

void SetEnabled(QAbstractButton *button, bool enabled);
void SetCaption(QLabel *label, const QString &text);
// Screen readers speak the text now, wherever the focus is, from a label
// whose layout says it is announced.
void Announce(QLabel *label, const QString &text);
void SetText(notebox::NoteBox *textBox, const NoteText &text);
NoteText GetText(const notebox::NoteBox *textBox);
void SetBackColor(ColourBox *box, Colour colour);

QString ToQString(const NoteText &text);
NoteText ToNoteText(const QString &text);

} // namespace forms
