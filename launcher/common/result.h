#pragma once

#include <expected>
#include <string>

namespace corvale::launcher {

// What a launcher operation that can fail gives back: its value, or a message
// for people (lower case, no final full stop, file paths in single quotes).
template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> Fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace corvale::launcher
