/*
 * Finds menu texts by key in the settings text table and falls back step by step: the wanted
 * language, then English, then the key itself. The key functions search or walk that same table,
 * and nothing here copies or changes its texts. Placeholder filling stands apart and works on any
 * string.
 */
#include "title/hooks/ui_text_lookup.h"

#include <array>

namespace corvale::ui_text {
namespace {

// Walks the table in order, so the first of two records with the same key wins.
const settings_menu::UiTextRecord* FindRecord(std::string_view key) {
  for (const settings_menu::UiTextRecord& record : settings_menu::SettingsTextTable()) {
    if (record.key == key) return &record;
  }
  return nullptr;
}

}  // namespace

UiLanguage LanguageFromConsole(uint32_t console_language) {
  // The console counts German before French while the table has French first, so the number cannot
  // simply be cast to UiLanguage.
  switch (console_language) {
    case 3: return UiLanguage::kGerman;
    case 4: return UiLanguage::kFrench;
    case 5: return UiLanguage::kSpanish;
    case 6: return UiLanguage::kItalian;
    default: return UiLanguage::kEnglish;
  }
}

std::string_view LanguageCode(UiLanguage language) {
  // Indexed by the value of UiLanguage, so the order must follow that enum.
  static constexpr std::array<std::string_view, settings_menu::kUiLanguageCount> kCodes = {"eng", "fre", "ger", "ita",
                                                                                           "spa"};
  const auto index = static_cast<size_t>(language);
  return index < kCodes.size() ? kCodes[index] : kCodes[0];
}

std::string_view LookupText(UiLanguage language, std::string_view key) {
  const settings_menu::UiTextRecord* record = FindRecord(key);
  if (!record) return key;
  const auto index = static_cast<size_t>(language);
  if (index < record->texts.size() && !record->texts[index].empty()) return record->texts[index];
  // Index 0 is English. It is returned even when it is empty itself.
  return record->texts[0];
}

bool HasText(std::string_view key) { return FindRecord(key) != nullptr; }

bool IsTranslated(std::string_view key) {
  const settings_menu::UiTextRecord* record = FindRecord(key);
  if (!record) return false;
  for (std::string_view text : record->texts) {
    if (text.empty()) return false;
  }
  return true;
}

std::vector<std::string_view> ListTextKeys() {
  std::vector<std::string_view> keys;
  keys.reserve(settings_menu::kUiTextCount);
  for (const settings_menu::UiTextRecord& record : settings_menu::SettingsTextTable()) keys.push_back(record.key);
  return keys;
}

std::string ReplacePlaceholder(std::string_view text, std::string_view name, std::string_view value) {
  std::string placeholder;
  placeholder.reserve(name.size() + 2);
  placeholder += '{';
  placeholder += name;
  placeholder += '}';
  std::string result(text);
  size_t from = 0;
  while (from < result.size()) {
    const size_t at = result.find(placeholder, from);
    if (at == std::string::npos) break;
    result.replace(at, placeholder.size(), value);
    // Goes on behind the inserted value. With "{n}{n}" and the value "x{n}", the first replacement
    // ends at 4, the search resumes there, and the result is "x{n}x{n}" instead of an endless
    // loop.
    from = at + value.size();
  }
  return result;
}

}  // namespace corvale::ui_text
