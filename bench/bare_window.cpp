// bare_window: the main window's widgets with nothing behind them.
//
// The floor for the main window's start-up: a Qt window of the same size and
// place, holding the same widgets at the same places and sizes (a text box,
// four push buttons, ten small coloured boxes and a label), and no notebook,
// no connections, no icon and no translations. What the program takes beyond
// this is its own.

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace {

// A box that shows only a colour, inside a one-pixel frame.
class Box final : public QWidget
{
public:
    Box(const QColor &colour, QWidget *parent)
        : QWidget(parent)
        , m_colour(colour)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::WindowText));
        painter.fillRect(rect().adjusted(1, 1, -1, -1), m_colour);
    }

private:
    QColor m_colour;
};

QPushButton *Button(const char *text, const QRect &place, QWidget *parent)
{
    auto *button = new QPushButton(QString::fromLatin1(text), parent);
    button->setAutoDefault(false);
    button->setGeometry(place);
    return button;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QWidget window(nullptr,
                   Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                       | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                       | Qt::WindowMinimizeButtonHint);
    window.setWindowTitle(QStringLiteral("bare_window"));
    window.setFixedSize(256, 280);
    window.setGeometry(181, 114, 256, 280);

    auto *text = new QPlainTextEdit(&window);
    text->setGeometry(8, 8, 241, 185);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The benchmark of the program at rest pastes lines of megabytes into it:
    // broken at words, Qt would take hours over them.
    if (qEnvironmentVariable("BARE_WINDOW_WRAP") == QLatin1String("anywhere"))
        text->setWordWrapMode(QTextOption::WrapAnywhere);
    text->setTabChangesFocus(true);
    QPalette yellow = text->palette();
    yellow.setColor(QPalette::Base, QColor(255, 255, 0));
    text->setPalette(yellow);

    Button("<--", QRect(8, 192, 73, 49), &window)->setEnabled(false);
    Button("Valikko", QRect(80, 192, 97, 25), &window);
    Button("Lopeta", QRect(80, 216, 97, 25), &window);
    Button("-->", QRect(176, 192, 73, 49), &window);
    for (int page = 1; page <= 10; ++page) {
        auto *box = new Box(page == 1 ? QColor(255, 0, 0) : QColor(192, 0, 0), &window);
        box->setGeometry(8 + 24 * (page - 1), 248, 25, 17);
    }
    auto *label = new QLabel(QStringLiteral("Viesti: 1"), &window);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setAutoFillBackground(true);
    label->setGeometry(8, 264, 241, 17);

    text->setFocus();
    window.show();
    return QApplication::exec();
}
