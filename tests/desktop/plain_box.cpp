// Qt's own plain text box in a bare window, set up as the main window's note
// box is (its size, wrapping, Tab moving the focus), for the tests that type
// the same keys into both and compare what each holds.

#include <QApplication>
#include <QPlainTextEdit>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Qt plain box"));
    auto *box = new QPlainTextEdit(&window);
    box->setAccessibleName(QStringLiteral("Qt plain box"));
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box->setTabChangesFocus(true);
    box->setGeometry(8, 8, 241, 185);
    window.resize(257, 201);
    window.show();
    box->setFocus();
    return application.exec();
}
