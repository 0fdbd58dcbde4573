// Text from other programs on X11: selection transfers of our own on Qt's
// connection to the X server (see transfers.h).
#pragma once

#include "transfers.h"

#include <memory>

namespace notebox {

// Null where the program is not on X11.
std::unique_ptr<Transfers> MakeX11Transfers();

} // namespace notebox
