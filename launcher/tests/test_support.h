#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "runtime/base/testing/files.h"

namespace corvale::launcher::test {

namespace fs = std::filesystem;

using qel::testing::ReadFile;
using qel::testing::ScopedEnvironment;
using qel::testing::TempFolder;
using qel::testing::WriteFile;

inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace corvale::launcher::test
