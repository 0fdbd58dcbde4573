/*
 * Works out where a window's client area goes: which screen it belongs to, and the smallest move
 * that brings its frame inside an area.
 */
#include "placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace forms {

QPoint FitOnScreen(const QRect &client, const QMargins &frame, const QRect &available)
{
    const QRect outer = client.marginsAdded(frame);
    // With 0 to 799 available, 700 to 899 moves by -100, but 50 to 949 only by -50, since the low
    // edge must not pass 0.
    auto shift = [](int low, int high, int availableLow, int availableHigh) {
        if (high > availableHigh)
            return std::max(availableHigh - high, availableLow - low);
        return std::max(0, availableLow - low);
    };
    return client.topLeft()
        + QPoint(shift(outer.left(), outer.right(), available.left(), available.right()),
                 shift(outer.top(), outer.bottom(), available.top(), available.bottom()));
}

QScreen *ScreenFor(const QRect &client)
{
    if (QScreen *screen = QGuiApplication::screenAt(client.center()))
        return screen;
    QScreen *best = QGuiApplication::primaryScreen();
    qint64 most = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        // Screens without overlap give an empty rectangle and area 0, leaving the primary screen
        // chosen.
        const QRect common = screen->geometry().intersected(client);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > most) {
            most = area;
            best = screen;
        }
    }
    return best;
}

} // namespace forms
