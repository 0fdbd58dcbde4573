// Keys that were on their way when the focus moved by itself.
//
// A user pressing keys fast, or holding one down, aims them at the control
// that has the focus. When the focus moves without the user moving it (a
// focused button turns disabled, a window opens, closes or comes to the
// front), the presses that follow in the same burst were aimed at the old
// place: they neither press a button nor type at the new one, until the
// user pauses or clicks. Keys that only move (the arrows, Tab, Home, End,
// the page keys, modifiers) still do: they change nothing, and the arrows
// page the main window wherever the focus is.
#pragma once

namespace forms {

// A pause this long with no key going down or up ends a burst, in milliseconds.
inline constexpr int BurstGapMs = 400;

// Guards every window of the application; once is enough.
void InstallKeyGuard();

} // namespace forms
