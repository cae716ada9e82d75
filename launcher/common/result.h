#pragma once

#include <expected>
#include <string>
#include <system_error>

namespace corvale::launcher {

// What a launcher operation that can fail gives back: its value, or a message
// for people (lower case, no final full stop, file paths in single quotes).
template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> Fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

// The failure of an operation that writes files: a Result's message, and the
// system's error of the create, write or move that failed it (none when no
// call of the system failed), which tells a full drive (os::NoRoomIn). A
// Result's failure is taken as one without an error; the message alone is a
// Result's again (`.message`).
struct WriteFailure {
  WriteFailure(std::string text, std::error_code system = {}) : message(std::move(text)), error(system) {}
  std::string message;
  std::error_code error;
};

template <class T = void>
using WriteResult = std::expected<T, WriteFailure>;

inline std::unexpected<WriteFailure> Fail(std::string message, std::error_code error) {
  return std::unexpected<WriteFailure>(WriteFailure(std::move(message), error));
}

}  // namespace corvale::launcher
