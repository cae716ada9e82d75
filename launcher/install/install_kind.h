#pragma once

#include <cstdint>

namespace corvale::launcher {

// How the game is installed (held as a 32-bit integer).
enum class InstallKind : int32_t {
  kCopy = 0,    // copied into a folder of the launcher's choosing
  kFolder = 1,  // played from the player's own folder of game files
  kImage = 2,   // played straight from the player's disc image
};

}  // namespace corvale::launcher
