/*
 * Reduces a colour to its luminance, compares two colours whichever order they come in, and picks
 * a colour by its worst ratio against a whole set. The black or white it falls back to may still
 * miss the wanted ratio.
 */
#include "contrast.h"

#include <algorithm>
#include <cmath>

namespace platform {

double RelativeLuminance(const QColor &colour)
{
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
        + 0.0722 * linear(rgb.blueF());
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableAgainst(const QList<QColor> &others, const QList<QColor> &preferred, double ratio)
{
    auto worst = [&](const QColor &colour) {
        // 21 is black on white, (1 + 0.05) / (0 + 0.05), the highest ratio there is; with no other
        // colours it stands.
        double lowest = 21;
        for (const QColor &other : others)
            lowest = std::min(lowest, ContrastRatio(colour, other));
        return lowest;
    };
    for (const QColor &colour : preferred)
        if (worst(colour) >= ratio)
            return colour;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return worst(black) >= worst(white) ? black : white;
}

} // namespace platform
