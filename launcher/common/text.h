#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// JoinWidePath is the title's.
#include "title/hooks/path_helpers.h"

namespace corvale::launcher {

// A size in units of 10^9 bytes, as drives are sold: "1.1 GB", below a
// gigabyte "4.2 MB", below a megabyte "9 KB" (rounded up), so that a small
// size never reads as nothing.
std::string DriveSizeText(uint64_t bytes);

// The units of DriveSizeText, and bytes ("7,300,000,001 bytes").
enum class SizeUnit : uint32_t { kBytes, kKilobytes, kMegabytes, kGigabytes };
std::string DriveSizeTextIn(SizeUnit unit, uint64_t bytes);

// For two sizes the player compares: nothing when DriveSizeText tells them
// apart already (or they are equal), else the coarsest finer unit in which
// they read differently, bytes at the last.
std::optional<SizeUnit> UnitToTellApart(uint64_t a, uint64_t b);

// The two sizes as texts that show their difference: each in its own unit
// when those differ, else both in the unit of UnitToTellApart. A truncated
// image of 12,000 bytes that needs 70,000 reads "12 KB" and "70 KB", never
// "0.0 GB" twice.
std::pair<std::string, std::string> DriveSizeTexts(uint64_t a, uint64_t b);

// A path as UTF-8 text (for messages and record files).
std::string WideToUtf8(const std::filesystem::path& path);

// UTF-8 text as a path.
std::filesystem::path Utf8ToWide(std::string_view text);

// Equal lengths and equal bytes once ASCII capitals are made small; no other
// case folding, so .ISO equals .iso while non-ASCII letters must match exactly.
bool StringEquals(std::string_view a, std::string_view b);

// A copy with ASCII capitals made small; other bytes unchanged.
std::string ToLowerAscii(std::string_view text);

// The system's reason for the last failed call on this thread. Call it right
// after the call that failed.
std::string LastSystemErrorText();

// Opens an https link in the player's browser. Anything shorter than 8 bytes or
// not starting with "https://" (exact case) is refused without asking the system.
bool OpenHttpsUrl(std::string_view url);

}  // namespace corvale::launcher
