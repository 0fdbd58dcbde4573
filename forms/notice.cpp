/*
 * Keeps at most one warning box per window and title, found again by its object name, and has its
 * Announcement child speak the words.
 */
#include "notice.h"

#include "announcement.h"

#include <QMessageBox>

namespace forms {

void ShowNotice(QWidget *window, const QString &title, const QString &what, const QString &why)
{
    const QString name = QStringLiteral("notice: ") + title;
    auto *notice = window->findChild<QMessageBox *>(name, Qt::FindDirectChildrenOnly);
    if (!notice) {
        notice = new QMessageBox(QMessageBox::Warning, title, what, QMessageBox::Ok, window);
        notice->setObjectName(name);
        // Closing deletes the box, so a later call with this title builds a new one.
        notice->setAttribute(Qt::WA_DeleteOnClose);
        // No key meant for the note closes it unread, and it takes none.
        notice->setAttribute(Qt::WA_ShowWithoutActivating);
        notice->setWindowModality(Qt::NonModal);
        new Announcement(notice);
    }
    // Runs for a reused box too, whose old words are replaced.
    notice->setText(what);
    notice->setInformativeText(why);
    notice->show();
    notice->raise();
    notice->findChild<Announcement *>()->Announce(what + u' ' + why);
}

} // namespace forms
