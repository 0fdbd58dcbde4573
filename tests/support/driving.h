// The program as its user drives it, for the window and printing tests: the
// main window's controls by their design names, the pages, the menu's
// buttons; and the texts the tests build.
#pragma once

#include "forms.h"
#include "makernotice.h"
#include "notebox.h"
#include "program.h"

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <string>

// The piece again and again, cut to that length.
inline QString Repeat(const QString &piece, qsizetype length)
{
    QString text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    text.truncate(length);
    return text;
}

// The line a printout starts with, as the program prints it. (Read back from
// a printed page, it has no blank at its start.)
inline QString PrintTitle()
{
    return QStringLiteral(" Talvoro Pikkumerkki 1.0 - ") + QString::fromUtf8(MakerNotice);
}

// What a test's fixture that holds the program as `program` can do with it,
// as the user would: Fixture is that fixture (struct Pad : Driving<Pad>).
template<typename Fixture> class Driving
{
public:
    Form1 &main() { return program().mainWindow; }
    notebox::NoteBox *text1() { return main().template control<notebox::NoteBox>("Text1"); }
    QPushButton *mainButton(const char *name) { return main().template control<QPushButton>(name); }
    QLabel *label2() { return main().template control<QLabel>("Label2"); }
    forms::ColourBox *picture(int page)
    {
        return main().template control<forms::ColourBox>(
            ("Picture" + std::to_string(page)).c_str());
    }
    // The page whose indicator is lit; 0 unless exactly one is, the others dark.
    int litPage()
    {
        int lit = 0;
        for (int page = 1; page <= 10; ++page) {
            if (picture(page)->colour() == QColor(255, 0, 0))
                lit = lit ? -1 : page;
            else if (picture(page)->colour() != QColor(192, 0, 0))
                return 0;
        }
        return lit > 0 ? lit : 0;
    }

    void clickMain(const char *name) { QTest::mouseClick(mainButton(name), Qt::LeftButton); }
    // Pages with "<--" and "-->" until the page is shown.
    void goTo(int page)
    {
        while (program().notebook.currentPage() < page)
            clickMain("Command2");
        while (program().notebook.currentPage() > page)
            clickMain("Command1");
    }

    // Opens the menu window ("Valikko") if it is not shown yet.
    void openMenu()
    {
        forms::Form *menu = program().menu.instance();
        if (!menu || !menu->isVisible())
            clickMain("Command3");
    }
    // Presses one of the menu's buttons: "Command1" Uusi, "Command5" Tulosta,
    // "Command6" Tietoja, "Command7" Sulje.
    void pressMenu(const char *button)
    {
        openMenu();
        QTest::mouseClick(program().menu.instance()->template control<QPushButton>(button),
                          Qt::LeftButton);
    }

private:
    Program &program() { return static_cast<Fixture *>(this)->program; }
};
