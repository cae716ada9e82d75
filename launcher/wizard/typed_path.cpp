#include "launcher/wizard/typed_path.h"

#include <cstdlib>

#include "launcher/common/text.h"

namespace corvale::launcher {

TypedPath ReadTypedPath(std::string_view text, [[maybe_unused]] std::string_view home) {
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
