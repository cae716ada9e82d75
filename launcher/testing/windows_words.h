#pragma once

#include <string>
#include <string_view>

namespace corvale::launcher::testing {

// The first word of `text` that names a thing only Windows has (its bin, its
// file manager, its archive commands, its drive letters, "PC" as the computer
// itself); empty when there is none. Texts shown on other systems must give
// empty.
inline std::string WindowsWordIn(std::string_view text) {
  static constexpr std::string_view kWords[] = {"Recycle Bin", "File Explorer", "Explorer window", "Extract All",
                                                "Right-click",  "7-Zip",         "C:\\",            "Windows",
                                                "restart the PC"};
  for (const std::string_view word : kWords) {
    if (text.find(word) != std::string_view::npos) return std::string(word);
  }
  return {};
}

}  // namespace corvale::launcher::testing
