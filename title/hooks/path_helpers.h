#pragma once

#include <filesystem>

namespace corvale {

// Joins a name to a folder: the folder when `right` is empty; `right` alone when
// it is rooted; otherwise the folder, one separator (left out when the folder is
// empty or already ends in one), then `right`. No file-system access.
std::filesystem::path JoinWidePath(const std::filesystem::path& left, const std::filesystem::path& right);

}  // namespace corvale
