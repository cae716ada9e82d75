#pragma once

// The wizard pages' text styles; every text is drawn as it is, never read as
// an ImGui format, so names holding "%" show unchanged.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvale::launcher {

// ImGui's disabled text colour.
void DrawDimmedText(std::string_view text);
// Wrapped, in the success colour.
void DrawSuccessText(std::string_view text);
// The last component of a path, UTF-8.
std::string FileNameOf(const std::filesystem::path& path);

}  // namespace corvale::launcher
