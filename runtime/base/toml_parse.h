#pragma once

// Reading a TOML text that comes from outside the program (a player's file,
// a record the program keeps, a download): toml::parse behind the guard of
// toml_guard.h, so that no such text reaches the reader's undefined path.

#include <memory>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "runtime/base/toml_guard.h"

namespace qel {

// toml::parse (text, source_path), with what the guard refuses thrown as the
// toml::parse_error that toml::parse throws for a damaged text, at the line
// and column where it stands: a caller reports both alike.
inline toml::table ParseToml(std::string_view text, std::string_view source_path = {}) {
  std::string rewritten;
  std::expected<std::string_view, TomlTextFault> guarded = GuardTomlText(text, rewritten);
  if (!guarded) {
    const toml::source_position at{guarded.error().line, guarded.error().column};
    toml::source_path_ptr path;
    if (!source_path.empty()) path = std::make_shared<const std::string>(source_path);
    throw toml::parse_error(guarded.error().description.c_str(), at, path);
  }
  return toml::parse(*guarded, source_path);
}

}  // namespace qel
