#include "launcher/wizard/typed_path.h"

#include <cstdlib>

#include "launcher/common/text.h"

namespace corvale::launcher {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A pasted path often comes with what was around it: the line break or
// spaces of a selection, the quotes of a file manager's "copy as path" or of
// a shell. A path seldom begins and ends with them, so they are dropped.
std::string_view DropPasteWrapping(std::string_view text) {
  text = TrimBlanks(text);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    text = TrimBlanks(text.substr(1, text.size() - 2));
  }
  return text;
}

}  // namespace

TypedPath ReadTypedPath(std::string_view text, [[maybe_unused]] std::string_view home) {
  text = DropPasteWrapping(text);
#if defined(_WIN32)
  return {Utf8ToWide(text), {}};
#else
  TypedPath typed;
  if (text == "~" || text.starts_with("~/")) {
    // A home that is no full path gives nothing to stand on.
    if (home.empty() || home.front() != '/') return {{}, std::string(kTypeAFullPath)};
    typed.path = std::filesystem::path(home);
    if (text.size() > 2) typed.path /= text.substr(2);
  } else {
    typed.path = std::filesystem::path(text);
  }
  if (!typed.path.is_absolute()) return {{}, std::string(kTypeAFullPath)};
  return typed;
#endif
}

TypedPath ReadTypedPath(std::string_view text) {
  const char* home = std::getenv("HOME");
  return ReadTypedPath(text, home != nullptr ? std::string_view(home) : std::string_view());
}

}  // namespace corvale::launcher
