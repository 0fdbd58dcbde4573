/*
 * Picks colours that stay legible on whatever palette the desktop has, by measuring contrast and
 * replacing only what falls short. ReadableAgainst makes the choice from the ratios that
 * ContrastRatio computes out of two luminances, and the palette functions call it for each colour
 * group. They return palettes holding just the roles they set, so the rest can still come from the
 * desktop. The functions keep no state; LabelColours takes the window's palette as an argument,
 * since a label without a background of its own is judged against the window behind it.
 */
#include "contrast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace forms {

double RelativeLuminance(const QColor &colour)
{
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    // The weights add up to 1, so black gives 0 and white 1; alpha plays no part.
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
        + 0.0722 * linear(rgb.blueF());
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // The lighter colour goes on top, so the order of arguments does not matter: equal colours
    // give 1, black and white 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The first preferred colour that reaches the ratio against all the others wins, even if a later
// one contrasts more. Failing that, the result is black or white, which may itself miss the ratio.
QColor ReadableAgainst(const QList<QColor> &others, const QList<QColor> &preferred, double ratio)
{
    auto worst = [&](const QColor &colour) {
        // No pair exceeds 21, so with an empty list of others any colour passes up to that ratio.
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

namespace {

constexpr QPalette::ColorGroup Groups[]
    = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

// Sets a role where it differs from the desktop's.
void Set(QPalette &roles, const QPalette &desktop, QPalette::ColorGroup group,
         QPalette::ColorRole role, const QColor &colour)
{
    if (colour != desktop.color(group, role))
        roles.setColor(group, role, colour);
}

} // namespace

QPalette WindowColours(const QPalette &desktop, const QList<QColor> &textsOnIt)
{
    QPalette roles;
    for (QPalette::ColorGroup group : Groups) {
        const QColor background = desktop.color(group, QPalette::Window);
        const QColor readable = ReadableAgainst(textsOnIt, {background, LightWindow}, TextContrast);
        if (readable == background)
            continue;
        roles.setColor(group, QPalette::Window, readable);
        const QColor text = desktop.color(group, QPalette::WindowText);
        // Disabled text is passed on as the desktop has it, so Set writes nothing for it.
        Set(roles, desktop, group, QPalette::WindowText,
            group == QPalette::Disabled ? text : ReadableAgainst({readable}, {text}, TextContrast));
    }
    return roles;
}

QPalette TextBoxColours(const QPalette &desktop, const QColor &back, const QColor &fore)
{
    QPalette roles;
    for (QPalette::ColorGroup group : Groups) {
        const QColor base = back.isValid() ? back : desktop.color(group, QPalette::Base);
        QColor text = fore.isValid() ? fore : desktop.color(group, QPalette::Text);
        const bool shown = group != QPalette::Disabled;
        // Only the desktop's text colour is corrected; a given fore is kept however it reads.
        if (shown && !fore.isValid())
            text = ReadableAgainst({base}, {text}, NoteContrast);
        Set(roles, desktop, group, QPalette::Base, base);
        Set(roles, desktop, group, QPalette::Text, text);
        if (!shown)
            continue;
        QColor highlight = desktop.color(group, QPalette::Highlight);
        QColor selected = desktop.color(group, QPalette::HighlightedText);
        // A selection that would blend into the box is shown as the box's own colours swapped.
        if (ContrastRatio(highlight, base) < ShapeContrast) {
            highlight = text;
            selected = base;
        }
        Set(roles, desktop, group, QPalette::Highlight, highlight);
        Set(roles, desktop, group, QPalette::HighlightedText,
            ReadableAgainst({highlight}, {selected}, TextContrast));
    }
    return roles;
}

QColor CaretInk(const QColor &box, const QColor &selection)
{
    // Plainly apart: a channel at least half its range from where it was, or
    // the two at the contrast of a shape.
    auto invertedReads = [](const QColor &colour) {
        const QColor inverse(255 - colour.red(), 255 - colour.green(), 255 - colour.blue());
        const int apart
            = std::max({std::abs(2 * colour.red() - 255), std::abs(2 * colour.green() - 255),
                        std::abs(2 * colour.blue() - 255)});
        // A channel at 128 is 1 from its inverse and fails; at 63 or 192 it is 129 away and
        // passes.
        return apart >= 128 || ContrastRatio(colour, inverse) >= ShapeContrast;
    };
    // An invalid colour means that inverting reads well on both backgrounds, so no ink is needed.
    if (invertedReads(box) && invertedReads(selection))
        return {};
    return ReadableAgainst({box, selection}, {}, ShapeContrast);
}

QPalette LabelColours(const QPalette &desktop, const QPalette &window, const QColor &back,
                      const QColor &fore, bool opaque)
{
    QPalette roles;
    for (QPalette::ColorGroup group : Groups) {
        const QColor background = back.isValid() ? back : window.color(group, QPalette::Window);
        if (back.isValid())
            Set(roles, desktop, group, QPalette::Window, back);
        if (!fore.isValid())
            continue;
        Set(roles, desktop, group, QPalette::WindowText, fore);
        if (opaque && !back.isValid() && group != QPalette::Disabled) {
            // The given text colour stays fixed, so it is the background that gives way.
            const QColor readable
                = ReadableAgainst({fore}, {background, LightWindow}, TextContrast);
            if (readable != background)
                roles.setColor(group, QPalette::Window, readable);
        }
    }
    return roles;
}

} // namespace forms
