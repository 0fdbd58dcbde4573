#include "form1.h"

#include "notebox.h"
#include "notice.h"
#include "pikkumerkki.xpm"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

using forms::ControlKind;

namespace {

const forms::FormSpec Form1Spec {
    .name = "Form1",
    .caption = "Talvoro Pikkumerkki 1.0",
    .frame = forms::Frame::FixedSingle,
    .clientArea = {2715, 1710, 3840, 4200},
    .keysFirst = true,
};

constexpr Colour Yellow = 0x0000FFFF;

// In tab-index order. The indicator boxes show only a colour and take no focus.
// clang-format off
const forms::ControlSpec Form1Controls[] = {
    {.kind = ControlKind::ColourBox, .name = "Picture10", .rect = {3360, 3720, 375, 255},
     .tabIndex = 0, .backColour = IndicatorOff, .accessibleName = "Sivu 10"},
    {.kind = ControlKind::TextBox, .name = "Text1", .rect = {120, 120, 3615, 2775}, .tabIndex = 1,
     .backColour = Yellow,
     .accessibleDescription = "Jokainen muutos tallentuu heti sivun muistiinpanoksi"},
    {.kind = ControlKind::PushButton, .name = "Command1", .rect = {120, 2880, 1095, 735},
     .text = "<--", .tabIndex = 2, .accessibleName = "Edellinen sivu",
     .accessibleDescription = "Näyttää edellisen sivun muistiinpanon"},
    {.kind = ControlKind::PushButton, .name = "Command3", .rect = {1200, 2880, 1455, 375},
     .text = "Valikko", .tabIndex = 3,
     .accessibleDescription = "Avaa valikon: muistion tyhjennys, tulostus ja tietoja ohjelmasta"},
    {.kind = ControlKind::PushButton, .name = "Command4", .rect = {1200, 3240, 1455, 375},
     .text = "Lopeta", .tabIndex = 4,
     .accessibleDescription = "Lopettaa ohjelman; muistiinpanot katoavat"},
    {.kind = ControlKind::PushButton, .name = "Command2", .rect = {2640, 2880, 1095, 735},
     .text = "-->", .tabIndex = 5, .accessibleName = "Seuraava sivu",
     .accessibleDescription = "Näyttää seuraavan sivun muistiinpanon"},
    {.kind = ControlKind::ColourBox, .name = "Picture9", .rect = {3000, 3720, 375, 255},
     .tabIndex = 6, .backColour = IndicatorOff, .accessibleName = "Sivu 9"},
    {.kind = ControlKind::ColourBox, .name = "Picture8", .rect = {2640, 3720, 375, 255},
     .tabIndex = 7, .backColour = IndicatorOff, .accessibleName = "Sivu 8"},
    {.kind = ControlKind::ColourBox, .name = "Picture7", .rect = {2280, 3720, 375, 255},
     .tabIndex = 8, .backColour = IndicatorOff, .accessibleName = "Sivu 7"},
    {.kind = ControlKind::ColourBox, .name = "Picture6", .rect = {1920, 3720, 375, 255},
     .tabIndex = 9, .backColour = IndicatorOff, .accessibleName = "Sivu 6"},
    {.kind = ControlKind::ColourBox, .name = "Picture5", .rect = {1560, 3720, 375, 255},
     .tabIndex = 10, .backColour = IndicatorOff, .accessibleName = "Sivu 5"},
    {.kind = ControlKind::ColourBox, .name = "Picture4", .rect = {1200, 3720, 375, 255},
     .tabIndex = 11, .backColour = IndicatorOff, .accessibleName = "Sivu 4"},
    {.kind = ControlKind::ColourBox, .name = "Picture3", .rect = {840, 3720, 375, 255},
     .tabIndex = 12, .backColour = IndicatorOff, .accessibleName = "Sivu 3"},
    {.kind = ControlKind::ColourBox, .name = "Picture2", .rect = {480, 3720, 375, 255},
     .tabIndex = 13, .backColour = IndicatorOff, .accessibleName = "Sivu 2"},
    {.kind = ControlKind::ColourBox, .name = "Picture1", .rect = {120, 3720, 375, 255},
     .tabIndex = 14, .backColour = IndicatorOn, .accessibleName = "Sivu 1"},
    {.kind = ControlKind::Label, .name = "Label2", .rect = {120, 3960, 3615, 255},
     .tabIndex = 15, .announced = true},
};
// clang-format on

} // namespace

QIcon ApplicationIcon()
{
    return QIcon(QPixmap(pikkumerkki_xpm));
}

Form1::Form1(Notebook &notebook, forms::FormHandle &menu)
    : Form(Form1Spec, Form1Controls)
    , m_notebook(notebook)
    , m_menu(menu)
    , m_text1(control<notebox::NoteBox>("Text1"))
    , m_command1(control<QPushButton>("Command1"))
    , m_command2(control<QPushButton>("Command2"))
    , m_label2(control<QLabel>("Label2"))
{
    for (int page = 1; page <= PageCount; ++page)
        m_pictures[page - 1]
            = control<forms::ColourBox>(("Picture" + std::to_string(page)).c_str());

    // A page turn first ends a composition open in the note box, so that its
    // text stays on the page it was typed on: a click made by a screen reader
    // or by voice leaves the focus, and the composition, in the note box. So
    // does a paste still on its way from another program.
    connect(m_command1, &QPushButton::clicked, this, [this] {
        forms::FinishComposing();
        m_text1->finishPasting();
        m_notebook.PreviousPage(*this);
    });
    connect(m_command2, &QPushButton::clicked, this, [this] {
        forms::FinishComposing();
        m_text1->finishPasting();
        m_notebook.NextPage(*this);
    });
    connect(control<QPushButton>("Command3"), &QPushButton::clicked, this,
            [this] { forms::ShowForm(m_menu); });
    connect(control<QPushButton>("Command4"), &QPushButton::clicked, this,
            [] { forms::EndProgram(); });
    // Every change of the text is the note; the notebook reads the text box
    // itself when it needs the note, so no change copies the whole text.
    connect(m_text1, &notebox::NoteBox::textChanged, this,
            [this] { m_notebook.CaptureNote(*this); });
    // What the note box could not do (memory ran out, another program did
    // not give its text) is told beside the window.
    connect(m_text1, &notebox::NoteBox::refused, this,
            [this](const QString &title, const QString &what, const QString &why) {
                forms::ShowNotice(this, title, what, why);
            });

    m_notebook.StartNotebook(*this);
    for (int page = 1; page <= PageCount; ++page)
        describeIndicator(page, m_pictures[page - 1]->colour() == forms::ToQColor(IndicatorOn));
}

Form1::~Form1()
{
    m_notebook.DetachSource(*this);
}

NoteText Form1::CurrentText() const
{
    return forms::GetText(m_text1);
}

void Form1::SetBackEnabled(bool enabled)
{
    forms::SetEnabled(m_command1, enabled);
}

void Form1::SetForwardEnabled(bool enabled)
{
    forms::SetEnabled(m_command2, enabled);
}

void Form1::SetPageLabel(std::string_view caption)
{
    forms::SetCaption(m_label2, QString::fromUtf8(caption.data(), qsizetype(caption.size())));
}

void Form1::SetNoteText(const NoteText &text)
{
    forms::SetText(m_text1, text);
    // A page is shown: screen readers hear which, wherever the focus is, and
    // whether it holds anything; after "Uusi", that every page went. The
    // label above holds the page's number already.
    QString heard = m_label2->text();
    if (text.empty())
        heard += QStringLiteral(", tyhjä sivu");
    if (m_emptied)
        heard = QStringLiteral("Muistio tyhjennetty. ") + heard;
    m_emptied = false;
    forms::Announce(m_label2, heard);
}

void Form1::NotebookEmptied()
{
    m_emptied = true;
}

void Form1::SetIndicatorColour(int page, Colour colour)
{
    forms::SetBackColor(m_pictures[page - 1], colour);
    describeIndicator(page, colour == IndicatorOn);
}

void Form1::describeIndicator(int page, bool current)
{
    // What the colours show, told to screen readers: the lit box is the
    // current page, and says so in its name, which is what a screen reader
    // reads of it; the note box holds that page. Qt announces every setting,
    // changed or not, so only changes are set: a page turn announces the two
    // boxes that changed, not all ten.
    forms::ColourBox *box = m_pictures[page - 1];
    const QString boxName = current ? QStringLiteral("Sivu %1, nykyinen").arg(page)
                                    : QStringLiteral("Sivu %1").arg(page);
    if (box->accessibleName() != boxName)
        box->setAccessibleName(boxName);
    const QString name = QStringLiteral("Muistiinpano, sivu %1").arg(page);
    if (current && m_text1->accessibleName() != name)
        m_text1->setAccessibleName(name);
}

bool Form1::KeyDown(int keyCode)
{
    // The buttons' own key-down runs the same rule on the same press; running
    // it once here, for the whole window, keeps one press to one page. A key
    // that turns the page ends a composition open in the note box first, on
    // its own page; any other key an input method lets through while
    // composing (Shift, on its way to a letter) leaves the composition open.
    // A key that turned the page was the turn and nothing more: the note box,
    // which shows the new note with the caret at its start, never sees it.
    if (!m_notebook.ArrowTurnsPage(keyCode))
        return false;
    forms::FinishComposing();
    m_text1->finishPasting();
    m_notebook.ArrowPaging(keyCode, *this);
    return true;
}

void Form1::closeEvent(QCloseEvent *event)
{
    // Closing the main window from its frame ends the program as "Lopeta" does.
    event->accept();
    forms::EndProgram();
}
