/*
 * Turns a layout table into a live window: CreateControl makes one child widget for each row, and
 * Form's constructor then settles stacking, tab order and first focus. Where the layout puts keys
 * first, the form filters its children's events and hands the translated key number to KeyDown.
 * FormHandle puts the building off until ShowForm asks for the window. The remaining functions act
 * on finished windows and controls, or convert colours and texts between the program's types and
 * Qt's.
 */
#include "forms.h"

#include "notebox.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTranslator>
#include <algorithm>
#include <vector>

namespace platform {

// Red sits in the lowest byte: 0x00800000 gives red 0, green 0, blue 128. The top byte is ignored,
// so DefaultColour would come out white; SetRoleColour and CreateControl test for it before they
// call this.
QColor ToQColor(Colour colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

ColourBox::ColourBox(QWidget *parent)
    : QWidget(parent)
{
    // paintEvent covers every pixel, so Qt need not clear the background first. Painting that left
    // a pixel out would break this promise.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ColourBox::setColour(const QColor &colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void ColourBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::WindowText));
    // What stays uncovered of the first fill is the frame: a box of 20 by 10 pixels keeps 18 by 8
    // for its colour.
    painter.fillRect(rect().adjusted(1, 1, -1, -1), m_colour);
}

namespace {

Qt::WindowFlags FlagsFor(Frame frame)
{
    // CustomizeWindowHint switches off the default decorations, so a window gets just the buttons
    // listed here.
    const Qt::WindowFlags common = Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    switch (frame) {
    case Frame::FixedSingle:
        return Qt::Window | common | Qt::WindowMinimizeButtonHint;
    case Frame::FixedDialog:
        return Qt::Dialog | common;
    }
    return Qt::Window | common;
}

void SetRoleColour(QWidget *widget, QPalette::ColorRole role, Colour colour)
{
    // An untouched palette lets the role go on following the desktop's colours.
    if (colour == DefaultColour)
        return;
    QPalette palette = widget->palette();
    palette.setColor(role, ToQColor(colour)); // every colour group: also when inactive or disabled
    widget->setPalette(palette);
}

// Screen readers know a window, a dialog and a text by their roles; a plain
// widget would be a "filler" to them, a piece of layout they pass over.
QAccessibleInterface *AccessibleForm(const QString &className, QObject *object)
{
    // Qt asks with the object's own class name and then with those of its base classes, so windows
    // derived from Form arrive here too, and the cast holds for them.
    if (className == QLatin1StringView(Form::staticMetaObject.className())) {
        auto *form = static_cast<Form *>(object);
        return new QAccessibleWidget(
            form, form->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window);
    }
    // An indicator box tells in its name what its colour shows.
    if (className == QLatin1StringView(ColourBox::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<ColourBox *>(object), QAccessible::StaticText);
    // Leaves the object to Qt's other factories.
    return nullptr;
}

// Decides both the focus policy and the place in the tab order, so the two cannot disagree. Index
// 0 counts; a negative one keeps even a button out.
bool TakesFocus(const ControlSpec &layout)
{
    return layout.tabIndex >= 0
        && (layout.kind == ControlKind::PushButton || layout.kind == ControlKind::TextBox);
}

// The form owns the returned widget as its parent. The switch does what is particular to a kind,
// and the steps after it serve all kinds. They use the widget without a test, so a new ControlKind
// needs a case of its own here.
QWidget *CreateControl(const ControlSpec &layout, QWidget *form)
{
    const QString text = QString::fromUtf8(layout.text);
    QWidget *widget = nullptr;
    switch (layout.kind) {
    case ControlKind::PushButton: {
        auto *button = new QPushButton(text, form);
        // Enter and Esc press no button.
        button->setAutoDefault(false);
        button->setDefault(false);
        widget = button;
        break;
    }
    case ControlKind::Label: {
        auto *label = new QLabel(text, form);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // An opaque label is filled with its palette's window colour; the layout's backColour is
        // not used for labels.
        label->setAutoFillBackground(!layout.transparent);
        SetRoleColour(label, QPalette::WindowText, layout.foreColour);
        widget = label;
        break;
    }
    case ControlKind::TextBox: {
        auto *textBox = new NoteBox(form);
        textBox->setPlainText(text);
        textBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab moves the focus on, as in every other control.
        textBox->setTabChangesFocus(true);
        SetRoleColour(textBox, QPalette::Base, layout.backColour);
        SetRoleColour(textBox, QPalette::Text, layout.foreColour);
        widget = textBox;
        break;
    }
    case ControlKind::ColourBox: {
        auto *box = new ColourBox(form);
        if (layout.backColour != DefaultColour)
            box->setColour(ToQColor(layout.backColour));
        widget = box;
        break;
    }
    case ControlKind::Image: {
        auto *image = new QLabel(form);
        image->setPixmap(QPixmap(text));
        image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = image;
        break;
    }
    }
    widget->setObjectName(QLatin1StringView(layout.name));
    widget->setGeometry(layout.rect.pixels());
    if (layout.font.family) {
        QFont font(QString::fromUtf8(layout.font.family), layout.font.pointSize,
                   layout.font.bold ? QFont::Bold : QFont::Normal);
        // Steers Qt to a similar face where the named family is not installed.
        font.setStyleHint(QFont::SansSerif);
        widget->setFont(font);
    }
    widget->setFocusPolicy(TakesFocus(layout) ? Qt::StrongFocus : Qt::NoFocus);
    if (layout.accessibleName)
        widget->setAccessibleName(QString::fromUtf8(layout.accessibleName));
    if (layout.accessibleDescription)
        widget->setAccessibleDescription(QString::fromUtf8(layout.accessibleDescription));
    return widget;
}

} // namespace

Form::Form(const FormSpec &layout, std::span<const ControlSpec> controls)
    : QWidget(nullptr, FlagsFor(layout.frame))
    , m_keysFirst(layout.keysFirst)
{
    // The comma expression installs the factory while the static is initialised, so once, when the
    // first Form is built.
    static const bool accessibleRoles = (QAccessible::installFactory(AccessibleForm), true);
    Q_UNUSED(accessibleRoles);
    setObjectName(QLatin1StringView(layout.name));
    setWindowTitle(QString::fromUtf8(layout.caption));
    const QRect client = layout.clientArea.pixels();
    setFixedSize(client.size());
    // Both calls leave the window frame out, so the layout's rectangle is the client area itself.
    setGeometry(client);

    std::vector<std::pair<int, QWidget *>> tabOrder;
    // Kept in table order and lowered from the last to the first, since each lower() goes beneath
    // everything else. Of labels A and B, B is lowered first and A then goes below it, so B still
    // covers A where they overlap.
    std::vector<QWidget *> drawnOnTheForm;
    for (const ControlSpec &control : controls) {
        QWidget *widget = CreateControl(control, this);
        if (TakesFocus(control))
            tabOrder.emplace_back(control.tabIndex, widget);
        if (control.kind == ControlKind::Label || control.kind == ControlKind::Image)
            drawnOnTheForm.push_back(widget);
    }
    // Labels and images are drawn on the form itself, beneath the other
    // controls: where they overlap a box or button, its frame stays whole.
    for (auto it = drawnOnTheForm.rbegin(); it != drawnOnTheForm.rend(); ++it)
        (*it)->lower();
    // The table may list controls in any order. Equal tab indices would leave their order open,
    // because std::sort is not stable.
    std::sort(tabOrder.begin(), tabOrder.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    // Links each control to the one before it: indices 0, 1 and 2 give the pairs 0-1 and 1-2.
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
    if (!tabOrder.empty())
        tabOrder.front().second->setFocus();

    // Must follow the creation of the controls: the search also finds widgets nested inside them,
    // but a child added later would go unwatched.
    if (m_keysFirst) {
        installEventFilter(this);
        for (QWidget *child : findChildren<QWidget *>())
            child->installEventFilter(this);
    }
}

void Form::KeyDown(int) { }

bool Form::eventFilter(QObject *watched, QEvent *event)
{
    // A key event that the focused control leaves travels on to its parents;
    // only its first delivery, to the focused control, is the key-down.
    if (event->type() == QEvent::KeyPress) {
        QWidget *focus = QApplication::focusWidget();
        // Without a focused widget, Qt gives keys to the window itself. A held key repeats its key
        // press, so KeyDown runs again for each repeat, and it gets 0 for a key that VirtualKey
        // does not know.
        if (watched == (focus ? focus : this))
            KeyDown(VirtualKey(static_cast<QKeyEvent *>(event)->key()));
    }
    return false; // the focused control always handles the key as well
}

int VirtualKey(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // the same numbers: 'A' is 65, '0' is 48
    // Qt numbers F1 to F24 in sequence, so F5 gives 112 + 4 = 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; here both are Tab.
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        return 0;
    }
}

FormHandle::FormHandle(std::function<std::unique_ptr<Form>()> create)
    : m_create(std::move(create))
{ }

FormHandle::~FormHandle() = default;

// The creating function must return a window, as the result is dereferenced untested. Later calls
// give the same window, which lives as long as the handle.
Form &FormHandle::get()
{
    if (!m_form)
        m_form = m_create();
    return *m_form;
}

void InstallFinnishQtTranslations()
{
    // Static because Qt keeps only a pointer to an installed translator. If the file does not
    // load, Qt's texts stay as they were.
    static QTranslator translations;
    if (translations.load(QLocale(QLocale::Finnish, QLocale::Finland), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translations);
}

void FinishComposing()
{
    // The cast gives null when nothing has the focus or something other than a NoteBox has it;
    // then nothing is done.
    if (auto *box = qobject_cast<NoteBox *>(QApplication::focusWidget()))
        box->finishComposing();
}

void ShowForm(FormHandle &form)
{
    Form &window = form.get();
    window.show();
    // show() does nothing for a window already visible, so raising and activating bring it forward
    // from behind others.
    window.raise();
    window.activateWindow();
}

void HideForm(QWidget &form)
{
    form.hide();
}

void EndProgram()
{
    // exit() only tells the event loop to stop, and the caller's remaining code still runs; hiding
    // first takes the windows off the screen without waiting for that.
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    QCoreApplication::exit(0);
}

void SetEnabled(QAbstractButton *button, bool enabled)
{
    button->setEnabled(enabled);
}

void SetCaption(QLabel *label, const QString &text)
{
    label->setText(text);
}

void SetText(NoteBox *textBox, const NoteText &text)
{
    if (text.isLatin1())
        textBox->setLatin1Text(text.latin1());
    else
        textBox->setText(text.utf16());
}

NoteText GetText(const NoteBox *textBox)
{
    return NoteText(textBox->textView());
}

void SetBackColor(ColourBox *box, Colour colour)
{
    box->setColour(ToQColor(colour));
}

// Both branches pass the length along, so the text needs no closing zero and may contain zeros.
// The QString holds its own copy.
QString ToQString(const NoteText &text)
{
    if (text.isLatin1())
        return QString::fromLatin1(text.latin1().data(), qsizetype(text.latin1().size()));
    const std::u16string_view wide = text.utf16();
    return QString(reinterpret_cast<const QChar *>(wide.data()), qsizetype(wide.size()));
}

NoteText ToNoteText(const QString &text)
{
    // The size counts UTF-16 units, as the view does: a character outside the basic plane is two.
    return NoteText(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                                        std::size_t(text.size())));
}

} // namespace platform
