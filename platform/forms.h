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

#include <QWidget>
#include <functional>
#include <memory>
#include <span>

class QAbstractButton;
class QLabel;

namespace platform {

class NoteBox;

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
class Form : public QWidget
{
    Q_OBJECT

public:
    Form(const FormSpec &layout, std::span<const ControlSpec> controls);

    template<typename T> T *control(const char *name) const
    {
        return findChild<T *>(QLatin1StringView(name), Qt::FindDirectChildrenOnly);
    }

protected:
    // A key-down anywhere in a window that sees keys first, before the focused
    // control handles it; the control still gets the key afterwards.
    virtual void KeyDown(int keyCode);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_keysFirst;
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
void HideForm(QWidget &form);
void EndProgram();

void SetEnabled(QAbstractButton *button, bool enabled);
void SetCaption(QLabel *label, const QString &text);
void SetText(NoteBox *textBox, const NoteText &text);
NoteText GetText(const NoteBox *textBox);
void SetBackColor(ColourBox *box, Colour colour);

QString ToQString(const NoteText &text);
NoteText ToNoteText(const QString &text);

} // namespace platform
