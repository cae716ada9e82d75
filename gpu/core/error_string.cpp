/*
 * Turns an Error into text; the code decides success before the message is looked at.
 */
#include "gpu/core/error_string.h"

#include <fmt/format.h>

namespace qel::gpu {

std::string ErrorToString(const Error& error) {
  if (error.code == kErrorNone) return "Success";
  if (!error.detail) return error.message;
  return fmt::format("{} (code {})", error.message, error.detail);
}

}  // namespace qel::gpu
