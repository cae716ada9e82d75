#pragma once

// The game's window icon: the picture of the installed icon (a round-cornered
// night-blue square with a gold C and a dot), drawn in code at any size.

#include "runtime/app/window.h"

namespace corvale {

// The icon at `size` x `size` pixels (4 to 512), edges smoothed.
qel::ui::WindowIcon GameWindowIcon(int size = 64);

}  // namespace corvale
