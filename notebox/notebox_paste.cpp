// The note box's pastes and drops of other programs' text, which come when
// they have come (see transfers.h).
//
// The window goes on meanwhile, and so does the user: each text on its way
// has a place in the note, the selection it replaces, which moves with every
// edit as the text around it does. Text typed where a paste is to come goes
// after it, as it would have had the paste come at once, and so does a paste
// asked for after it; the caret stays where the user left it, after the
// pasted text when it stood at its place. A text that does not come in time,
// that would not fit, or whose program went away is told, and the note is as
// the user left it. A page turn waits a moment for what is on its way, taking
// no input meanwhile, so that what was pasted lands on its own page.

#include "notebox.h"
#include "noteboxtext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <new>

namespace notebox {

namespace {

// How long a page turn waits for text on its way: longer than any program
// at hand takes to answer, short enough not to be felt.
constexpr int TurnWaitMs = 250;

// The program the text comes from, as the user knows it.
QString FromWhere(Selection selection)
{
    switch (selection) {
    case Selection::Clipboard:
        return QStringLiteral("Ohjelma, josta teksti kopioitiin,");
    case Selection::Primary:
        return QStringLiteral("Ohjelma, jossa teksti valittiin,");
    case Selection::Drop:
        break;
    }
    return QStringLiteral("Ohjelma, josta teksti vedettiin,");
}

QString Megabytes(qint64 bytes)
{
    return QLocale(QLocale::Finnish).toString(double(bytes) / (1 << 20), 'f', 1);
}

} // namespace

void NoteBox::pasteFrom(Selection selection, Pos from, Pos to, unsigned long time)
{
    finishComposing();
    const quint64 id = m_nextArrival;
    Done done = arrival(selection, Work::Pasting, from, to);
    std::unique_ptr<Transfer> transfer = m_transfers->readText(selection, time, std::move(done));
    for (Arrival &waiting : m_arrivals) {
        if (waiting.id == id)
            waiting.transfer = std::move(transfer);
    }
}

Done NoteBox::arrival(Selection selection, Work work, Pos from, Pos to)
{
    Arrival waiting;
    waiting.id = m_nextArrival++;
    waiting.from = std::clamp<Pos>(from, 0, m_store.size());
    waiting.to = std::clamp<Pos>(to, waiting.from, m_store.size());
    waiting.work = work;
    waiting.selection = selection;
    const quint64 id = waiting.id;
    m_arrivals.push_back(std::move(waiting));
    return [box = QPointer<NoteBox>(this), id](Received received) {
        return box && box->arrived(id, std::move(received));
    };
}

Done NoteBox::dropArriving()
{
    const Pos at = m_dropPosition >= 0 ? m_dropPosition : m_cursor;
    return arrival(Selection::Drop, Work::Dropping, at, at);
}

bool NoteBox::arrived(quint64 id, Received received)
{
    const auto found = std::find_if(m_arrivals.begin(), m_arrivals.end(),
                                    [id](const Arrival &waiting) { return waiting.id == id; });
    if (found == m_arrivals.end())
        return false; // given up
    const std::size_t index = std::size_t(found - m_arrivals.begin());
    Arrival landing = std::move(*found);
    m_arrivals.erase(found);
    if (received.outcome != Received::Outcome::Text) {
        tellNotArrived(landing, received);
        return false;
    }
    const WorkScope scope(m_work, landing.work);
    finishComposing();
    QString text;
    try {
        text = NormalizedLineEnds(std::move(received.text));
    } catch (const std::bad_alloc &) {
        refuseForMemory();
        return false;
    }
    m_landing = index;
    const bool made = edit(landing.from, landing.to, text, Step::Other, KeepSelection);
    m_landing = std::size_t(-1);
    if (made)
        ensureCursorVisible();
    return made;
}

void NoteBox::moveArrivals(Pos from, Pos removed, Pos inserted)
{
    for (std::size_t i = 0; i < m_arrivals.size(); ++i) {
        const bool after = i >= m_landing; // asked after the text that lands now
        const auto across = [&](Pos position) -> Pos {
            if (after && position >= from && position <= from + removed)
                return from + inserted;
            if (position < from || (position == from && removed == 0))
                return position; // what is typed at its place goes after it
            if (position >= from + removed)
                return position + inserted - removed;
            return from; // it stood in what was removed
        };
        Arrival &waiting = m_arrivals[i];
        if (!after && waiting.from < waiting.to && waiting.from >= from
            && waiting.to <= from + removed) {
            // The selection it was pasted over was typed over: it comes first.
            waiting.from = waiting.to = from;
            continue;
        }
        waiting.from = across(waiting.from);
        waiting.to = std::max(waiting.from, across(waiting.to));
    }
}

void NoteBox::finishPasting()
{
    if (m_arrivals.empty())
        return;
    const QPointer<NoteBox> self(this);
    QElapsedTimer waited;
    waited.start();
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(TurnWaitMs);
    while (self && !m_arrivals.empty() && waited.elapsed() < TurnWaitMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents
                                        | QEventLoop::WaitForMoreEvents);
    if (self && !m_arrivals.empty())
        abandonArrivals(true);
}

void NoteBox::abandonArrivals(bool tell)
{
    if (m_arrivals.empty())
        return;
    const bool dropped = m_arrivals.front().work == Work::Dropping;
    m_arrivals.clear(); // and with them their transfers
    if (tell) {
        Q_EMIT refused(dropped ? QStringLiteral("Pudottaminen") : QStringLiteral("Liittäminen"),
                       dropped ? QStringLiteral("Tekstiä ei pudotettu.")
                               : QStringLiteral("Tekstiä ei liitetty."),
                       QStringLiteral("Sivu vaihtui ennen kuin teksti tuli toisesta ohjelmasta. "
                                      "Muistiinpanot ovat ennallaan."));
    }
}

void NoteBox::tellNotArrived(const Arrival &arrival, const Received &received)
{
    const bool dropped = arrival.work == Work::Dropping;
    const QString title = dropped ? QStringLiteral("Pudottaminen") : QStringLiteral("Liittäminen");
    const QString what = dropped ? QStringLiteral("Tekstiä ei pudotettu.")
                                 : QStringLiteral("Tekstiä ei liitetty.");
    switch (received.outcome) {
    case Received::Outcome::Text:
    case Received::Outcome::NoText:
        return; // nothing that is text was offered: nothing to paste, as in any text box
    case Received::Outcome::TooLarge:
        Q_EMIT refused(title, what,
                       received.bytes > 0
                           ? QStringLiteral("Teksti on %1 Mt, eikä se mahdu muistiin. "
                                            "Muistiinpanot ovat ennallaan.")
                                 .arg(Megabytes(received.bytes))
                           : QStringLiteral("Se ei mahtunut muistiin. Muistiinpanot ovat "
                                            "ennallaan."));
        return;
    case Received::Outcome::TimedOut:
        Q_EMIT refused(title, what,
                       QStringLiteral("%1 ei antanut sitä %2 sekunnissa. Muistiinpanot ovat "
                                      "ennallaan.")
                           .arg(FromWhere(arrival.selection))
                           .arg(TransferSeconds));
        return;
    case Received::Outcome::OwnerGone:
        Q_EMIT refused(title, what,
                       QStringLiteral("%1 sulkeutui ennen kuin antoi sen. Muistiinpanot ovat "
                                      "ennallaan.")
                           .arg(FromWhere(arrival.selection)));
        return;
    }
}

} // namespace notebox
