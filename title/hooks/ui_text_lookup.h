#pragma once

// Lookups over the UI text table of the PC Settings menu: the table language
// of a console language, a text by key with English in place of a missing
// translation, key checks and placeholder filling. Each lookup has a second
// name, the one the menu's code uses beside the one the hooks use.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "title/settings_menu/ui_texts.h"

namespace corvale::ui_text {

using settings_menu::UiLanguage;

// The console's language number: 3 German, 4 French, 5 Spanish, 6 Italian;
// every other number (English, Japanese, unknown) gives English.
UiLanguage LanguageFromConsole(uint32_t console_language);
// "eng", "fre", "ger", "ita", "spa"; "eng" for an index above 4.
std::string_view LanguageCode(UiLanguage language);
// The text of `key` (compared exactly) in `language`; the English text when
// that one is empty or the language is unknown; `key` itself when the table
// has no such record. The view points into the table, or into `key`.
std::string_view LookupText(UiLanguage language, std::string_view key);
bool HasText(std::string_view key);
// The record exists and all five of its texts are there.
bool IsTranslated(std::string_view key);
// The keys in table order.
std::vector<std::string_view> ListTextKeys();
// Replaces every "{name}" in `text` by `value`, scanning on after each
// inserted value (a value holding the placeholder is not replaced again).
std::string ReplacePlaceholder(std::string_view text, std::string_view name, std::string_view value);

inline constexpr auto& UiLanguageFromXbox = LanguageFromConsole;
inline constexpr auto& LanguageCodeName = LanguageCode;
inline constexpr auto& Translate = LookupText;
inline constexpr auto& FillPlaceholder = ReplacePlaceholder;

}  // namespace corvale::ui_text
