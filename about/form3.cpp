#include "form3.h"

#include <QPushButton>

using forms::ControlKind;

namespace {

const forms::FormSpec Form3Spec {
    .name = "Form3",
    .caption = "Tietoja",
    .frame = forms::Frame::FixedDialog,
    .clientArea = {2550, 2085, 4185, 3435},
};

constexpr Colour Navy = 0x00800000;

// A screen reader speaks a dialog's texts of three words and more as it
// opens: the version's says whose it is, so that the product and its version
// are heard with the maker's notice.
// clang-format off
const forms::ControlSpec Form3Controls[] = {
    {.kind = ControlKind::Label, .name = "Label1", .rect = {120, 240, 3975, 255},
     .text = "TALVORO", .tabIndex = 0, .foreColour = Navy, .transparent = true},
    {.kind = ControlKind::Label, .name = "Label2", .rect = {120, 360, 3975, 615},
     .text = "Pikkumerkki", .tabIndex = 1, .foreColour = Navy, .transparent = true,
     .font = {.family = "MS Sans Serif", .pointSize = 24, .bold = true}},
    {.kind = ControlKind::Label, .name = "Label3", .rect = {120, 960, 3975, 255},
     .text = "Versio 1.0", .tabIndex = 2, .foreColour = Navy,
     .accessibleName = "Pikkumerkki, versio 1.0"},
    {.kind = ControlKind::Image, .name = "Image1", .rect = {1560, 1320, 1095, 870},
     .text = ":/about/logo.bmp", .accessibleName = "Talvoron logo"},
    {.kind = ControlKind::Label, .name = "Label4", .rect = {120, 2400, 3975, 255},
     .text = MakerNotice, .tabIndex = 3, .foreColour = Navy},
    {.kind = ControlKind::PushButton, .name = "Command1", .rect = {1440, 2880, 1335, 375},
     .text = "Sulje", .tabIndex = 4, .accessibleDescription = "Sulkee tietoikkunan"},
};
// clang-format on

} // namespace

Form3::Form3()
    : Form(Form3Spec, Form3Controls)
{
    connect(control<QPushButton>("Command1"), &QPushButton::clicked, this,
            [this] { forms::HideForm(*this); });
}
