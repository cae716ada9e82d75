#pragma once

#include <string>

#include "runtime/base/error.h"

namespace qel::gpu {

// "Success" for code 0; otherwise the message, followed by " (code N)" when
// the error carries a system error number.
std::string ErrorToString(const Error& error);

}  // namespace qel::gpu
