// The UI text table and the lookups over it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "title/hooks/ui_text_lookup.h"
#include "title/settings_menu/menu_rows.h"
#include "title/settings_menu/ui_texts.h"

namespace corvale::settings_menu {
namespace {

using ui_text::HasText;
using ui_text::IsTranslated;
using ui_text::LanguageCode;
using ui_text::LanguageFromConsole;
using ui_text::ListTextKeys;
using ui_text::LookupText;
using ui_text::ReplacePlaceholder;

// Checks the table of UI texts as data, then the functions that look texts up in it. The table
// tests walk every record over its five language columns, English first, then French, German,
// Italian and Spanish, and look at keys, placeholders, punctuation and characters. The lookup
// tests cover what happens off the table: unknown keys, unknown languages and console codes
// without a column. Placeholders and CodePoints take a text apart for the table tests, and Lang
// turns any number into a language, including ones such as 7 or 255 that have no column.
UiLanguage Lang(int index) { return static_cast<UiLanguage>(index); }

// The placeholders of a text ("{n}"), in order.
std::vector<std::string_view> Placeholders(std::string_view text) {
  // The names are views into the given text and last only as long as it does. They keep their
  // braces: "{first}, then {second}" gives "{first}" and "{second}".
  std::vector<std::string_view> names;
  for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const size_t close = text.find('}', open);
    // An open brace that is never closed ends the search, as no later one can be closed either.
    if (close == std::string_view::npos) break;
    names.push_back(text.substr(open, close - open + 1));
  }
  return names;
}

// The code points of a UTF-8 text; 0xFFFD for a broken sequence.
std::vector<uint32_t> CodePoints(std::string_view text) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<uint8_t>(text[i]);
    // The lead byte's high bits give the length of the sequence. A continuation byte standing
    // alone matches none of them and gives 0.
    const size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      points.push_back(0xFFFD);
      // Only one byte is skipped, so reading picks up again at the next character that starts
      // properly.
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload, 0x1F for two bytes, 0x0F for three and 0x07 for
    // four. For é, C3 A9: C3 gives 3, shifted by six bits 0xC0, and with 0x29 from A9 that is
    // 0xE9.
    uint32_t point = length == 1 ? byte : byte & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) point = (point << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    points.push_back(point);
    i += length;
  }
  return points;
}

TEST(UiTextTableTest, HoldsUniqueKeysInTableOrderWithEveryTextInEveryLanguage) {
  const auto table = SettingsTextTable();
  std::set<std::string_view> keys;
  for (const UiTextRecord& record : table) {
    SCOPED_TRACE(record.key);
    // insert reports false when the key is already in the set, which is how a second record with
    // the same key shows.
    EXPECT_TRUE(keys.insert(record.key).second) << "duplicate key";
    for (size_t language = 0; language < kUiLanguageCount; ++language) {
      EXPECT_FALSE(record.texts[language].empty()) << LanguageCode(Lang(static_cast<int>(language)));
    }
    EXPECT_TRUE(IsTranslated(record.key));
  }
  // The count and the positions below are fixed on purpose: adding, removing or moving a text
  // means changing them here too.
  EXPECT_EQ(keys.size(), 184u);
  EXPECT_EQ(table.front().key, "title");
  EXPECT_EQ(table.back().key, "key.WheelDown");
  EXPECT_EQ(table[49].key, "val.unbound");
  // The list follows the table's order, so an index into one is an index into the other.
  const auto listed = ListTextKeys();
  ASSERT_EQ(listed.size(), 184u);
  EXPECT_EQ(listed[23], "banner.pending");
}

TEST(UiTextTableTest, TranslationsAreThoseGivenByteForByte) {
  struct Expected {
    std::string_view key;
    std::array<std::string_view, 4> texts;  // French, German, Italian, Spanish
  };
  // \u00A0: the no-break space French puts before ':' and '?'.
  const Expected expected[] = {
    {"title", {"Paramètres PC", "PC-Einstellungen", "Impostazioni PC", "Ajustes de PC"}},
    {"prompt.then", {"{first}, puis {second}", "{first}, dann {second}", "{first}, poi {second}", "{first}, luego {second}"}},
    {"tag.restart", {"Redémarrage", "Neustart", "Riavvio", "Reinicio"}},
    {"banner.pending", {"Modifications appliquées au redémarrage\u00A0: {n}", "Änderungen nach einem Neustart: {n}", "Modifiche attive dopo il riavvio: {n}", "Cambios que se aplican al reiniciar: {n}"}},
    {"confirm.reset_page", {"Rétablir les valeurs par défaut de cette page\u00A0?", "Alle Einstellungen dieser Seite auf Standard zurücksetzen?", "Ripristinare i valori predefiniti di questa pagina?", "¿Restablecer los valores predeterminados de esta página?"}},
    {"val.on", {"Activé", "An", "Attivo", "Sí"}},
    {"val.off", {"Désactivé", "Aus", "Disattivo", "No"}},
    // As speakers of each language read them.
    {"tag.next_start", {"Prochain lancement", "Beim nächsten Start", "Al prossimo avvio", "Próximo inicio"}},
    {"val.borderless", {"Plein écran fenêtré", "Randloses Vollbild", "Schermo intero senza bordi", "Pantalla completa sin bordes"}},
    {"row.letterbox", {"Conserver le ratio", "Seitenverhältnis beibehalten", "Mantieni proporzioni", "Mantener proporción"}},
    {"row.quit_items", {"«\u00A0Quitter\u00A0» dans les menus", "Beenden in Menüs", "Voci Esci nei menu", "Salir en los menús"}},
    {"row.interval", {"Intervalle de recherche", "Prüfintervall", "Intervallo tra i controlli", "Buscar cada"}},
    {"row.wizard", {"Ouvrir l'assistant", "Setup-Assistent öffnen", "Installazione guidata", "Abrir el asistente"}},
    {"action.a", {"Mise à couvert / Valider", "Deckung / OK", "Riparo / Conferma", "Cubrirse / Aceptar"}},
    {"action.x", {"Agir / Prendre / Mêlée", "Benutzen / Nahkampf", "Usa / Prendi / Attacca", "Usar / Recoger / Golpear"}},
    {"key.Backspace", {"Retour arrière", "Rücktaste", "Backspace", "Retroceso"}},
    {"key.WheelDown", {"Molette bas", "Mausrad runter", "Rotella giù", "Rueda abajo"}},
    {"val.unbound", {"(aucune)", "(keine)", "(nessuno)", "(ninguna)"}},
    {"capture.title", {"Appuyez sur une touche ou un bouton de souris pour\u00A0: {action}", "Taste oder Maustaste drücken für: {action}", "Premi un tasto o un pulsante del mouse per: {action}", "Pulsa una tecla o un botón del ratón para: {action}"}},
  };
  size_t translated = 0;
  for (const UiTextRecord& record : SettingsTextTable()) translated += IsTranslated(record.key) ? 1 : 0;
  EXPECT_EQ(translated, kUiTextCount);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.key);
    EXPECT_TRUE(IsTranslated(e.key));
    // The expected texts leave out English, which is language 0, so language 1 is found at index
    // 0.
    for (int language = 1; language <= 4; ++language) EXPECT_EQ(LookupText(Lang(language), e.key), e.texts[language - 1]);
  }
  // Spelled in bytes, so this check does not depend on how the source file is encoded. The literal
  // is split after \xA9 because a hex escape takes in every hex digit that follows, and the e of
  // "es" is one.
  EXPECT_EQ(LookupText(UiLanguage::kFrench, "banner.pending"), "Modifications appliqu\xC3\xA9" "es au red\xC3\xA9" "marrage\xC2\xA0: {n}");
}

TEST(UiTextTableTest, EveryTranslationHasTheEnglishPlaceholdersAndNoOther) {
  size_t with_placeholders = 0;
  for (const UiTextRecord& record : SettingsTextTable()) {
    SCOPED_TRACE(record.key);
    // Column 0 is English, the measure for the other four.
    const std::vector<std::string_view> english = Placeholders(record.texts[0]);
    with_placeholders += english.empty() ? 0 : 1;
    // Sorted copies are compared, so "{second}, {first}" matches "{first}, {second}", while a name
    // that is missing, misspelt or used twice does not.
    std::vector<std::string_view> sorted_english = english;
    std::sort(sorted_english.begin(), sorted_english.end());
    for (size_t language = 1; language < kUiLanguageCount; ++language) {
      // The same names, each as often; the order may differ between languages.
      std::vector<std::string_view> names = Placeholders(record.texts[language]);
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, sorted_english) << LanguageCode(Lang(static_cast<int>(language)));
    }
  }
  // Keeps the loop above from passing on nothing: if no placeholder were found at all, it would
  // only compare empty lists.
  EXPECT_EQ(with_placeholders, 3u) << "prompt.then, banner.pending, capture.title";
}

TEST(UiTextTableTest, FrenchTextsPutANoBreakSpaceBeforeTallPunctuationAndPercent) {
  for (const UiTextRecord& record : SettingsTextTable()) {
    const std::string_view french = record.texts[1];
    SCOPED_TRACE(record.key);
    // A marker of this kind would reach the screen as it stands, since the lookup fills in
    // nothing. The space itself has to be in the text.
    EXPECT_EQ(french.find("{nbsp}"), std::string_view::npos);
    EXPECT_EQ(french.find("\xE2\x80\xAF"), std::string_view::npos) << "the narrow no-break space is not in the menu font";
    for (size_t i = 0; i < french.size(); ++i) {
      // Going byte by byte is enough: in UTF-8 an ASCII byte is never part of a longer character.
      if (french[i] != ':' && french[i] != '?' && french[i] != '!' && french[i] != ';' && french[i] != '%') continue;
      // C2 A0 is the no-break space in UTF-8, so an ordinary space before the sign fails. The test
      // for i >= 2 comes first because i - 2 would wrap around at the start of a text.
      EXPECT_TRUE(i >= 2 && french.substr(i - 2, 2) == "\xC2\xA0") << "at byte " << i;
    }
  }
}

// The menu font is loaded with its default glyphs, Basic Latin and Latin-1:
// a character beyond them (a curly quote, the French oe ligature) would show
// as a box.
TEST(UiTextTableTest, EveryTextIsMadeOfTheMenuFontsCharacters) {
  for (const UiTextRecord& record : SettingsTextTable()) {
    for (size_t language = 0; language < kUiLanguageCount; ++language) {
      for (const uint32_t point : CodePoints(record.texts[language])) {
        // Leaves 0x20 to 0x7E and 0xA0 to 0xFF; the control characters between them and below
        // 0x20, a line break among them, are refused. A broken sequence comes as 0xFFFD and fails
        // as well, as does the oe ligature, 0x153.
        EXPECT_TRUE(point >= 0x20 && point <= 0xFF && (point < 0x7F || point > 0x9F))
            << record.key << " " << LanguageCode(Lang(static_cast<int>(language))) << " U+" << std::hex << point;
      }
    }
  }
}

// A missing key raises no error when it is looked up: the key itself would appear in the menu.
// This test is where such a gap is noticed.
TEST(UiTextTableTest, EveryKeyTheRowsAndThePanelNameExists) {
  for (const MenuRow& row : MenuRows()) {
    SCOPED_TRACE(row.label);
    EXPECT_TRUE(HasText(row.label));
    EXPECT_TRUE(HasText(row.help));
    for (const MenuChoice& choice : row.choices) {
      // A label that begins with '=' is not a key of the table, so it is not looked for there.
      if (!choice.label.starts_with('=')) {
        EXPECT_TRUE(HasText(choice.label)) << choice.label;
      }
    }
  }
  // The keys listed here do not come from the rows' own fields, so a new text used by the panel
  // has to be added by hand.
  for (std::string_view key :
       {"title", "page.display", "page.graphics", "page.controls", "page.keys", "page.gameplay", "page.updates",
        "prompt.select", "prompt.change", "prompt.back", "prompt.default", "prompt.page", "prompt.restart",
        "prompt.add_key", "prompt.remove_key", "prompt.yes", "prompt.no", "prompt.skip_cutscene", "prompt.skip",
        "prompt.then", "tag.restart", "tag.next_start", "tag.locked", "banner.pending", "confirm.restart_level",
        "confirm.reset_page", "confirm.reset_all", "confirm.rollback", "capture.title", "capture.hint", "val.on",
        "val.off", "val.scheduled", "val.show", "val.hide", "val.unbound", "help.locked"}) {
    EXPECT_TRUE(HasText(key)) << key;
  }
}

TEST(UiTextLookupTest, FindsKeysExactlyAndFallsBackToEnglish) {
  EXPECT_EQ(LookupText(UiLanguage::kEnglish, "title"), "PC Settings");
  EXPECT_EQ(LookupText(UiLanguage::kGerman, "title"), "PC-Einstellungen");
  // An unknown key shows as itself; keys are compared exactly.
  for (std::string_view key : {"key.A", "Title", "title ", ""}) {
    EXPECT_FALSE(HasText(key)) << key;
    EXPECT_FALSE(IsTranslated(key)) << key;
    EXPECT_EQ(LookupText(UiLanguage::kFrench, key), key);
  }
  // Every record has all five texts, so only an unknown language gives
  // English in place of its own.
  EXPECT_EQ(LookupText(UiLanguage::kItalian, "row.fps"), "Frequenza fotogrammi");
  // These numbers lie past the five columns, so the lookup must not use them as an index; it
  // answers in English.
  EXPECT_EQ(LookupText(Lang(7), "val.on"), "On");
  EXPECT_EQ(LookupText(Lang(255), "val.on"), "On");
  EXPECT_EQ(LookupText(UiLanguage::kSpanish, "val.on"), "S\xC3\xAD");
  // The table fills in nothing.
  EXPECT_NE(LookupText(UiLanguage::kFrench, "banner.pending").find("{n}"), std::string_view::npos);
  // The second names are the same functions.
  EXPECT_EQ(ui_text::Translate(UiLanguage::kGerman, "val.on"), "An");
  EXPECT_EQ(ui_text::UiLanguageFromXbox(4), UiLanguage::kFrench);
  EXPECT_EQ(ui_text::LanguageCodeName(UiLanguage::kSpanish), "spa");
  EXPECT_EQ(ui_text::FillPlaceholder("{n}", "n", "3"), "3");
}

TEST(UiTextLookupTest, LanguagesOfTheConsoleAndTheirCodes) {
  // 2 is Japanese, which has no column.
  const UiLanguage expected[] = {UiLanguage::kEnglish, UiLanguage::kEnglish, UiLanguage::kEnglish,
                                 UiLanguage::kGerman,  UiLanguage::kFrench,  UiLanguage::kSpanish,
                                 UiLanguage::kItalian, UiLanguage::kEnglish, UiLanguage::kEnglish};
  // The position in the list is the console's code: 3 is German, 4 French, 5 Spanish and 6
  // Italian. The codes without a column, 0 and 7 among them, give English.
  for (uint32_t code = 0; code < std::size(expected); ++code) EXPECT_EQ(LanguageFromConsole(code), expected[code]) << code;
  EXPECT_EQ(LanguageFromConsole(0xFFFFFFFFu), UiLanguage::kEnglish);
  // In the order of UiLanguage, which is not the console's: 3 is Italian here but German there, so
  // a console code must go through LanguageFromConsole and not be cast. The last entry is for 5,
  // one past Spanish.
  const std::string_view codes[] = {"eng", "fre", "ger", "ita", "spa", "eng"};
  for (int language = 0; language < 6; ++language) EXPECT_EQ(LanguageCode(Lang(language)), codes[language]);
  EXPECT_EQ(LanguageCode(Lang(255)), "eng");
}

TEST(UiTextLookupTest, ReplacesPlaceholders) {
  struct Case {
    std::string_view text, name, value, expected;
  };
  // The name is given without braces, and every occurrence is replaced. The search goes on behind
  // the inserted value: "{n} and {n}" with the value "{n}{n}" becomes "{n}{n} and {n}{n}" and
  // stops there, where searching the value again would never end. An unclosed brace stays as it
  // is.
  const Case cases[] = {
      {"{first}, then {second}", "first", "A", "A, then {second}"},
      {"{first}, then {second}", "second", "B", "{first}, then B"},
      // A value holding the placeholder is not replaced again.
      {"{first}, then {second}", "first", "{first}", "{first}, then {second}"},
      {"{n} and {n}", "n", "{n}{n}", "{n}{n} and {n}{n}"},
      {"{n} and {n}", "n", "", " and "},
      {"no placeholder", "n", "x", "no placeholder"},
      {"{n", "n", "x", "{n"},
      {"", "n", "x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplacePlaceholder(c.text, c.name, c.value), c.expected) << c.text;
}

}  // namespace
}  // namespace corvale::settings_menu
