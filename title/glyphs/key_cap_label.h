#pragma once

// The short upper-case label shown for a key wherever the player sees it (a
// binding's text, a key cap on the prompt sheet), made from the runtime's key
// name ("Space" -> "SPACE", "PageUp" -> "PGUP", "Numpad5" -> "NUM5").

#include <string>
#include <string_view>

namespace corvale::glyphs {

std::string KeyCapLabel(std::string_view name);

}  // namespace corvale::glyphs
