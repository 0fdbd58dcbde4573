// Layout units: twips, 15 to a logical pixel.
//
// Every length of a layout is written in twips, as designed, and turned into
// logical pixels here and nowhere else. A length that is not a whole number
// of pixels does not compile.
#pragma once

#include <QRect>

namespace platform {

inline constexpr int TwipsPerPixel = 15;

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
};

} // namespace platform
