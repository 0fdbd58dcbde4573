// Layout units: twips, 15 to a logical pixel at the desktop's usual font.
//
// Every length of a layout is written in twips, as designed, and turned into
// logical pixels here and nowhere else. A length that is not a whole number
// of pixels does not compile.
//
// The layouts fit Qt's own default font, 9 points at 96 dpi: 12 pixels. A
// desktop font that is larger (a font of 12 points, or 120 dpi with Qt's
// scaling off) would cut their captions; there the whole layout grows by the
// font's size over those 12 pixels, as twips grow with a larger logical
// inch: every control, space and overlap keeps its proportions, and every
// caption its room. A smaller font leaves the layout as it is.
#pragma once

#include <QFont>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace forms {

inline constexpr int TwipsPerPixel = 15;
inline constexpr double LayoutFontPixels = 12;

// A length at a layout scale of 1 or more, to the nearest pixel: exact at 1.
inline int ScaledPixels(int twips, double scale)
{
    return int(std::floor(twips * scale / TwipsPerPixel + 0.5));
}

struct Twips
{
    consteval Twips(int twips)
        : value(twips)
    {
        if (twips % TwipsPerPixel != 0)
            throw "a layout length must be a whole number of pixels";
    }
    constexpr int pixels() const { return value / TwipsPerPixel; }

    int value;
};

struct TwipsRect
{
    Twips left;
    Twips top;
    Twips width;
    Twips height;

    constexpr QRect pixels() const
    {
        return QRect(left.pixels(), top.pixels(), width.pixels(), height.pixels());
    }
    // Each edge rounded on its own: controls that share a pixel strip in the
    // layout go on sharing one, a pixel or more wide, at every scale.
    QRect pixels(double scale) const
    {
        const int x = ScaledPixels(left.value, scale);
        const int y = ScaledPixels(top.value, scale);
        return QRect(x, y, ScaledPixels(left.value + width.value, scale) - x,
                     ScaledPixels(top.value + height.value, scale) - y);
    }
};

// The scale of the layouts for a window font on a screen of that logical dpi.
inline double LayoutScale(const QFont &font, double logicalDpi)
{
    const double pixels
        = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * logicalDpi / 72;
    return std::max(1.0, pixels / LayoutFontPixels);
}

} // namespace forms
