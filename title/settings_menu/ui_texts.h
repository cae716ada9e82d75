#pragma once

// The texts of the in-game PC Settings menu and of the cutscene skip prompt:
// one constant table of 183 records, each a key and its text in five
// languages. Every record has all five; the lookups
// (title/hooks/ui_text_lookup.h) would show the English text in place of an
// empty one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvale::settings_menu {

// The column of the table: the language the menu shows.
enum class UiLanguage : uint8_t {
  kEnglish = 0,
  kFrench = 1,
  kGerman = 2,
  kItalian = 3,
  kSpanish = 4,
};

inline constexpr size_t kUiLanguageCount = 5;
inline constexpr size_t kUiTextCount = 184;

struct UiTextRecord {
  std::string_view key;
  // English, French, German, Italian, Spanish.
  std::array<std::string_view, kUiLanguageCount> texts;
};

// The table, in its fixed order (which the lookups scan).
std::span<const UiTextRecord, kUiTextCount> SettingsTextTable();

}  // namespace corvale::settings_menu
