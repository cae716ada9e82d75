#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace qel {

// Error codes that cross module boundaries. A module may use any other 8-bit
// value for errors of its own; these are the ones shared between modules.
enum ErrorCode : uint8_t {
  kErrorNone = 0,
  kErrorFailed = 1,
  kErrorInvalidArgument = 2,
  kErrorNotFound = 3,
  kErrorIo = 4,
  kErrorUnsupported = 5,
  kErrorBackendUnavailable = 6,
  kErrorLibrary = 7,
  // A file of the program's own install is missing or can't be used.
  kErrorProgramFile = 9,
  kErrorPadDisconnected = 10,
};

// A failure carried as a value: an 8-bit code, a message for people and a
// 32-bit detail code (a system error number, for example; 0 when there is none).
struct Error {
  uint8_t code = kErrorFailed;
  std::string message;
  uint32_t detail = 0;

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T = void>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> MakeError(uint8_t code, std::string message, uint32_t detail = 0) {
  return std::unexpected<Error>(Error{code, std::move(message), detail});
}

}  // namespace qel
