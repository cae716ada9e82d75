#pragma once

#include <string>
#include <string_view>

namespace corvale::launcher::testing {

// The first word of `text` that names a thing of Windows (its bin, its file
// manager, its archive commands, its drive letters, "PC" for the computer;
// the game's own "PC Settings" menu aside); empty when there is none. Texts
// shown on other systems must give empty.
inline std::string WindowsWordIn(std::string_view text) {
  static constexpr std::string_view kWords[] = {"Recycle Bin", "File Explorer", "Explorer window", "Extract All",
                                                "Right-click",  "7-Zip",         "C:\\",            "Windows"};
  for (const std::string_view word : kWords) {
    if (text.find(word) != std::string_view::npos) return std::string(word);
  }
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  for (size_t at = text.find("PC"); at != std::string_view::npos; at = text.find("PC", at + 2)) {
    const bool alone = (at == 0 || !letter(text[at - 1])) && (at + 2 == text.size() || !letter(text[at + 2]));
    if (alone && !text.substr(at).starts_with("PC Settings")) return "PC";
  }
  return {};
}

// The first word of `text` that names a thing of the Linux desktop (its
// Trash, its file manager, its archive commands, a terminal, a home folder);
// empty when there is none. Texts shown on Windows must give empty.
inline std::string LinuxWordIn(std::string_view text) {
  static constexpr std::string_view kWords[] = {"Trash", "file manager", "Extract Here", "unzip", "terminal", "/home/"};
  for (const std::string_view word : kWords) {
    if (text.find(word) != std::string_view::npos) return std::string(word);
  }
  return {};
}

}  // namespace corvale::launcher::testing
