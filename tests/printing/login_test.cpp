// Printing on a print server that asks for a user name and password, as an
// office's does: a second private CUPS on this machine's loopback whose
// policy asks for them (Basic) for every job, either the program's print
// service itself or behind a queue of the program's service that prints to
// it. The user is asked in a window of the program's own, which takes no
// keys from the note until the user goes to it; a wrong password is asked
// again, a refusal is told; nothing of the password is kept.

#include "passworddialog.h"
#include "printcheck.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

namespace {

printing::PasswordDialog *ShownQuestion()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<printing::PasswordDialog *>(window);
            dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Waits for the question; nothing when none came in time.
printing::PasswordDialog *AwaitQuestion(int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!ShownQuestion() && clock.elapsed() < timeoutMs)
        QTest::qWait(50);
    return ShownQuestion();
}

QLineEdit *Field(QWidget *dialog, const char *name)
{
    for (QLineEdit *field : dialog->findChildren<QLineEdit *>())
        if (field->accessibleName() == QString::fromUtf8(name))
            return field;
    return nullptr;
}

QPushButton *Button(QWidget *dialog, const char *name)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->accessibleName() == QString::fromUtf8(name))
            return button;
    return nullptr;
}

// Answers the question as the user does: the name and the password typed
// in, then "Tulosta"; or "Peruuta".
void Answer(QWidget *dialog, const QString &user, const QString &password)
{
    QLineEdit *name = Field(dialog, "Käyttäjätunnus");
    QLineEdit *secret = Field(dialog, "Salasana");
    QVERIFY(name && secret);
    name->clear();
    QTest::keyClicks(name, user);
    QTest::keyClicks(secret, password);
    QTest::mouseClick(Button(dialog, "Tulosta"), Qt::LeftButton);
}

QString TextOf(QWidget *dialog)
{
    QString text;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        text += label->text() + u'\n';
    return text;
}

} // namespace

class LoginTest final : public PadTest
{
    Q_OBJECT

private:
    // The first question, as the user meets it while typing: it names the
    // printer, says what it wants, and is made to leave the keyboard with
    // the note (Qt's offscreen platform gives every window shown the focus:
    // tests/e2e/test_print_password.py types through it under a window
    // manager).
    printing::PasswordDialog *firstQuestion(const QString &queue)
    {
        printing::PasswordDialog *dialog = AwaitQuestion();
        if (!dialog)
            return nullptr;
        [&] {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Kirjautuminen tulostimelle"));
            QVERIFY2(TextOf(dialog).contains(queue), qPrintable(TextOf(dialog)));
            QVERIFY(TextOf(dialog).contains(u"käyttäjätunnusta ja salasanaa"));
            QVERIFY(!dialog->isModal());
            QVERIFY(dialog->testAttribute(Qt::WA_ShowWithoutActivating));
            QCOMPARE(Field(dialog, "Salasana")->echoMode(), QLineEdit::Password);
        }();
        return QTest::currentTestFailed() ? nullptr : dialog;
    }

private Q_SLOTS:
    // The user is asked, gives a wrong password first, is asked again and
    // prints: the job comes out on the print server, once, whole.
    void asksForTheNameAndPassword_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("the print server asks") << "direct";
        QTest::newRow("a queue to a print server that asks") << "remote";
    }

    void asksForTheNameAndPassword()
    {
        QFETCH(QString, way);
        const auto server = harness::StartPasswordServer(way);
        QVERIFY(server);
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Tulostuu kirjautumalla\nkahdella rivillä"));
        const QList<Expected> expected = ExpectedPrintout(pad.notebook);
        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        pad.pressPrint();

        printing::PasswordDialog *dialog = firstQuestion(server->queue);
        QVERIFY(dialog);
        Answer(dialog, server->user, QStringLiteral("vaara salasana"));
        QTRY_VERIFY_WITH_TIMEOUT(ShownQuestion() && ShownQuestion() != dialog, 20000);
        dialog = ShownQuestion();
        QVERIFY2(TextOf(dialog).contains(u"oli väärä"), qPrintable(TextOf(dialog)));
        Answer(dialog, server->user, server->password);

        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
        QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));
        // Behind a queue, the job goes on to the print server once it has the password.
        QTRY_COMPARE_WITH_TIMEOUT(harness::UnfinishedJobs().value_or(QList<int> {-1}), QList<int>(),
                                  30000);
        const auto jobs = harness::PasswordServerJobs();
        QVERIFY(jobs);
        QCOMPARE(jobs->size(), 1);
        QVERIFY(jobs->first().completed);
        const QString wrong = Mismatch(jobs->first().pages, expected);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY(!ShownQuestion());
        QVERIFY(VisibleMessageBoxes().isEmpty());
        // The password is in no file of either service's (their logs, the
        // job's files), as the program never hands it to anything but the
        // question it answers.
        QCOMPARE(harness::FilesWith(server->password), QStringList());
    }

    // The user declines, or gives wrong passwords again and again: the
    // question goes, the user is told in Finnish that the notes did not
    // print and why, and nothing waits at either service.
    void givesUpClearly_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("wrongOnes");
        QTest::addColumn<QString>("words");
        // clang-format off
        QTest::newRow("declined, the print server asks")   << "direct" << 0 << "peruttiin";
        QTest::newRow("declined, a queue to it")           << "remote" << 0 << "peruttiin";
        // (Behind a queue, each wrong password costs CUPS's backend some 17 s:
        // the counting is the same.)
        QTest::newRow("wrong thrice, the print server asks") << "direct" << 3 << "ei hyväksynyt";
        // clang-format on
    }

    void givesUpClearly()
    {
        QFETCH(QString, way);
        QFETCH(int, wrongOnes);
        QFETCH(QString, words);
        const auto server = harness::StartPasswordServer(way);
        QVERIFY(server);
        Pad &pad = *m_pad;
        pad.type(1, QStringLiteral("Ei tulostu"));
        QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
        QSignalSpy refused(&pad.printer, &printing::SystemPrinter::jobRefused);
        pad.pressPrint();
        printing::PasswordDialog *dialog = nullptr;
        for (int wrong = 0; wrong < wrongOnes; ++wrong) {
            QTRY_VERIFY_WITH_TIMEOUT(ShownQuestion() && ShownQuestion() != dialog, 30000);
            dialog = ShownQuestion();
            Answer(dialog, server->user, QStringLiteral("vaarin %1").arg(wrong));
        }
        if (wrongOnes == 0) {
            dialog = AwaitQuestion();
            QVERIFY(dialog);
            QTest::mouseClick(Button(dialog, "Peruuta"), Qt::LeftButton);
        }
        // Told once: a refused document, or a job that did not print.
        QTRY_VERIFY_WITH_TIMEOUT(
            (!done.isEmpty() && !done.first().at(0).toBool()) || !refused.isEmpty(), 20000);
        const QString message
            = refused.isEmpty() ? done.first().at(1).toString() : refused.first().at(1).toString();
        QVERIFY2(message.contains(words), qPrintable(message));
        QVERIFY(!ShownQuestion());
        const QList<QMessageBox *> boxes = VisibleMessageBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first()->text(), QStringLiteral("Muistiinpanoja ei tulostettu."));
        QTRY_COMPARE_WITH_TIMEOUT(harness::UnfinishedJobs().value_or(QList<int> {-1}), QList<int>(),
                                  10000);
        const auto jobs = harness::PasswordServerJobs();
        QVERIFY(jobs);
        for (const harness::Job &job : *jobs)
            QVERIFY(!job.completed);
    }
};

QTEST_MAIN(LoginTest)
#include "login_test.moc"
