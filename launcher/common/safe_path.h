#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvale::launcher {

// Checks for names that come from data the launcher did not make (the disc
// manifest, the update feed, a disc image's directory) before they reach the
// file system. All are pure functions.

// One usable file or folder name on every system the game runs on: 1 to 255
// bytes, not "." or "..", not ending in a space or a dot, no control byte and
// none of / \ : < > " | ? *, and not a reserved device name (CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, COM0-9, LPT0-9, with any extension, any ASCII case).
// Bytes 0x80 and above are allowed, so UTF-8 names pass.
bool IsSafePathComponent(std::string_view name);

// A relative path of 1 to 1,024 bytes whose slash-separated pieces all pass
// IsSafePathComponent. A leading, trailing or doubled slash fails.
bool IsSafeRelativePath(std::string_view path);

// `root` joined with `relative` when `relative` is a safe relative path and the
// joined path, in lexical normal form, stays under the root's lexical normal
// form; nothing otherwise. No file-system access.
std::optional<std::filesystem::path> ResolveUnderRoot(const std::filesystem::path& root, std::string_view relative);

// The weaker test for entry names read from a disc image: not empty, not "."
// or "..", no control byte, no slash and no backslash.
bool IsPlainEntryName(std::string_view name);

}  // namespace corvale::launcher
