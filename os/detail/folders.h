#pragma once

// What the shared folder code (common/folders.cpp) and each system's folder
// code share. Not for use outside os/.

#include <filesystem>
#include <optional>

#include "os/folders.h"

namespace corvale::os::detail {

// Where the system says a known folder is (GetKnownFolder without the test
// seam).
std::optional<std::filesystem::path> SystemKnownFolder(KnownFolder folder);

}  // namespace corvale::os::detail
