/*
 * Turns one row of a layout table into a live Qt widget. CreateControl builds the widget its kind
 * calls for, then gives it name, place, font, focus policy and accessible texts in one shared
 * tail. Form calls it for each row, and applies layout colours to text boxes and labels afterwards
 * through their palettes.
 */
#include "controls.h"

#include "announcement.h"
#include "notebox.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace forms {

ColourBox::ColourBox(QWidget *parent)
    : QWidget(parent)
{
    // Qt clears nothing beneath the box before painting, so paintEvent must cover its whole
    // rectangle itself.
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
    // The whole box is filled first and the inside painted over it, which leaves the outermost
    // pixel on each side as the frame.
    painter.fillRect(rect(), palette().color(QPalette::WindowText));
    painter.fillRect(rect().adjusted(1, 1, -1, -1), m_colour);
}

bool TakesFocus(const ControlSpec &layout)
{
    // Form asks this too when it gathers the tab order, so the focus policy and the tab chain
    // agree.
    return layout.tabIndex >= 0
        && (layout.kind == ControlKind::PushButton || layout.kind == ControlKind::TextBox);
}

QWidget *CreateControl(const ControlSpec &layout, QWidget *form, double scale, double fontScale,
                       QPoint origin)
{
    const QString text = QString::fromUtf8(layout.text);
    // Each kind must set this in the switch: the lines after it use the pointer unchecked.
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
        label->setAutoFillBackground(!layout.transparent);
        if (layout.announced)
            new Announcement(label);
        widget = label;
        break;
    }
    case ControlKind::TextBox: {
        auto *textBox = new notebox::NoteBox(form);
        textBox->setPlainText(text);
        textBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab moves the focus on, as in every other control.
        textBox->setTabChangesFocus(true);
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
        // At the layout's size the picture fills its control; scaled with the
        // layout, it is scaled with it.
        image->setScaledContents(scale != 1);
        widget = image;
        break;
    }
    }
    // Form::control finds a direct child by this name.
    widget->setObjectName(QLatin1StringView(layout.name));
    // The origin is already in pixels, so it is added after scaling.
    widget->setGeometry(layout.rect.pixels(scale).translated(origin));
    if (layout.font.family) {
        QFont font(QString::fromUtf8(layout.font.family), layout.font.pointSize,
                   layout.font.bold ? QFont::Bold : QFont::Normal);
        // Replaces the whole-number size given above, so fractions survive: 10 points at 1.25
        // become 12.5.
        font.setPointSizeF(layout.font.pointSize * fontScale);
        font.setStyleHint(QFont::SansSerif);
        widget->setFont(font);
    }
    // Overrides the widget's own policy: a button with tabIndex -1 takes no focus even when
    // clicked.
    widget->setFocusPolicy(TakesFocus(layout) ? Qt::StrongFocus : Qt::NoFocus);
    if (layout.accessibleName)
        widget->setAccessibleName(QString::fromUtf8(layout.accessibleName));
    if (layout.accessibleDescription)
        widget->setAccessibleDescription(QString::fromUtf8(layout.accessibleDescription));
    return widget;
}

} // namespace forms
