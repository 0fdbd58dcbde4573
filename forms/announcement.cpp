#include "announcement.h"

#include <QAccessibleWidget>

namespace forms {

namespace {

QAccessibleInterface *AccessibleAnnouncement(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(Announcement::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<Announcement *>(object),
                                     QAccessible::Notification);
    return nullptr;
}

} // namespace

Announcement::Announcement(QWidget *parent)
    : QWidget(parent)
{
    static const bool accessibleRole = (QAccessible::installFactory(AccessibleAnnouncement), true);
    Q_UNUSED(accessibleRole);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    // Hidden until the first announcement: a window shown with it would have
    // it spoken as if something had changed.
    hide();
}

void Announcement::Announce(const QString &text)
{
    setAccessibleName(text);
    if (!window()->isVisible())
        return; // nobody hears a window that is not there; the name is ready for later
    // Screen readers speak a notification as it is shown.
    hide();
    show();
}

} // namespace forms
