#pragma once

// A path the player typed or pasted into the wizard.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvale::launcher {

// The text refusing a typed path that is not a full one.
#if defined(_WIN32)
inline constexpr std::string_view kTypeAFullPath = {};
#else
inline constexpr std::string_view kTypeAFullPath = "Type a full path, such as /home/you/Games/Corvale";
#endif

struct TypedPath {
  std::filesystem::path path;
  // Why the text can't be used, for the player; empty when it can.
  std::string error;
};

// Reads a typed path as a shell would (blanks around it, and one pair of
// quotes around it, are dropped first): on Linux "~" and "~/..." stand for the
// home folder (HOME), and a path that is still not a full one is refused,
// since the program's working folder is nothing the player chose. On Windows
// the text is taken as it is and the install folder's checks speak for it.
TypedPath ReadTypedPath(std::string_view text, std::string_view home);
// The same with the process's HOME.
TypedPath ReadTypedPath(std::string_view text);

}  // namespace corvale::launcher
