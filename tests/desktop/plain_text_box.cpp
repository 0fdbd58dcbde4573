// Qt's own plain text box alone in a window, set up as the main window's note
// box is (its size, wrapping at the right edge, no scroll bars, black on
// yellow): what a screen reader is told of Qt's box, beside the note box.

#include <QApplication>
#include <QPlainTextEdit>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Qt:n tekstilaatikko"));
    window.setFixedSize(256, 200);
    auto *box = new QPlainTextEdit(&window);
    box->setGeometry(8, 8, 241, 185);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box->setTabChangesFocus(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, QColor(255, 255, 0));
    palette.setColor(QPalette::Text, QColor(0, 0, 0));
    box->setPalette(palette);
    box->setAccessibleName(QStringLiteral("Qt:n laatikko"));
    window.show();
    return QApplication::exec();
}
