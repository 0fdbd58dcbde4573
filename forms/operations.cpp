// The operations every window uses on windows and controls: showing, hiding
// and bringing a window back, the program's end, and setting a control's
// state, caption, text and colour; and the conversions between the
// notebook's text and colours and Qt's.

#include "announcement.h"
#include "forms.h"
#include "notebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWindow>

namespace forms {

QColor ToQColor(Colour colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

void InstallFinnishQtTranslations()
{
    static QTranslator translations;
    if (translations.load(QLocale(QLocale::Finnish, QLocale::Finland), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translations);
}

void FinishComposing()
{
    if (auto *box = qobject_cast<notebox::NoteBox *>(QApplication::focusWidget()))
        box->finishComposing();
}

void ShowForm(FormHandle &form)
{
    ShowWindow(form.get());
}

void ShowWindow(Form &window)
{
    if (window.isVisible()) {
        // Shown to Qt is not always in front of the user. A minimized window,
        // which show() would leave an icon, is asked back. On X11 one that is
        // not the active one may also be rolled up into its title bar, left
        // on another workspace (unmapped there, or kept mapped in a hidden
        // frame), dragged off the screen, or merely behind another; Qt cannot
        // tell these apart, and asking the window manager to activate it
        // would take the user to its workspace, or leave it rolled up.
        // Withdrawn and mapped anew, it comes to the user's workspace at its
        // place, moved onto the screen. Elsewhere (Wayland) a window has no
        // workspace of its own: only an unexposed one is shown anew.
        const bool x11 = QGuiApplication::platformName() == QLatin1StringView("xcb");
        const bool exposed = window.windowHandle()->isExposed();
        if (window.isMinimized() && !exposed) {
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        } else if (window.isMinimized() || !exposed || (x11 && !window.isActiveWindow())) {
            window.hide();
            // One the window manager had unmapped itself (rolled up, on another
            // workspace) is made anew: the window manager may not hear its
            // withdrawal (xfwm4, of a rolled-up one), or take it mapped again
            // straight away for the old one (openbox), and leave it where it was.
            if (x11 && !exposed)
                window.renew();
        }
        if (window.isVisible())
            window.keepOnScreen();
    }
    window.show();
    window.raise();
    window.activateWindow();
}

void HideForm(QWidget &form)
{
    form.hide();
}

void EndProgram()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    QCoreApplication::exit(0);
}

void SetEnabled(QAbstractButton *button, bool enabled)
{
    // A button that turns disabled under the focus gives it back to where its
    // window began, the first control; Qt would pass it on to the next command.
    if (!enabled && button->window()->focusWidget() == button) {
        if (auto *form = qobject_cast<Form *>(button->window()))
            form->focusFirstControl(button);
    }
    button->setEnabled(enabled);
}

void SetCaption(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

void Announce(QLabel *label, const QString &text)
{
    if (auto *announcement
        = label->findChild<Announcement *>(QString(), Qt::FindDirectChildrenOnly))
        announcement->Announce(text);
}

void SetText(notebox::NoteBox *textBox, const NoteText &text)
{
    textBox->setNote(text);
}

NoteText GetText(const notebox::NoteBox *textBox)
{
    return textBox->note();
}

void SetBackColor(ColourBox *box, Colour colour)
{
    box->setColour(ToQColor(colour));
}

QString ToQString(const NoteText &text)
{
    QString units(qsizetype(text.size()), Qt::Uninitialized);
    text.read(0, text.size(), reinterpret_cast<char16_t *>(units.data()));
    return units;
}

NoteText ToNoteText(const QString &text)
{
    return NoteText(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                                        std::size_t(text.size())));
}

} // namespace forms
