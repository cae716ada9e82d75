/*
 * Turns a TOML table into the text of a record file and back, and reads single values out of a
 * table without failing. Writing builds the whole text in memory before the file is touched.
 * Reading goes through the size limit, the parser and the version check in that order, so a caller
 * gets a table only when all three pass. The version check and the integer lookup share one
 * conversion, so both accept the same spellings of a number.
 */
#include "launcher/install/record_file.h"

#include <cmath>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "runtime/base/toml_parse.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

// The range is checked before the conversion: a float outside it (1e300,
// inf, nan) must never reach the cast, whose result would be undefined.
std::optional<int64_t> RecordInteger(const toml::node* node) {
  if (node == nullptr) return std::nullopt;
  if (const toml::value<int64_t>* value = node->as_integer()) return value->get();
  if (const toml::value<bool>* value = node->as_boolean()) return value->get() ? 1 : 0;
  if (const toml::value<double>* value = node->as_floating_point()) {
    // 3.0 gives 3, while 2.5 differs from its truncation and ends as nullopt. The upper bound is
    // exclusive because 2^63 is one more than the largest int64_t.
    const double d = value->get();
    // -2^63 and 2^63 are exact doubles; every whole double in between fits.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -0x1p63 && d < 0x1p63) return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::string RecordFileText(std::initializer_list<std::string_view> comments, const toml::table& document) {
  std::ostringstream text;
  for (std::string_view line : comments) text << line << '\n';
  text << document << '\n';
  return std::move(text).str();
}

WriteResult<void> WriteRecordFile(const fs::path& path, std::initializer_list<std::string_view> comments,
                                  const toml::table& document) {
  return WriteFileAtomic(path, RecordFileText(comments, document), os::MissingFolder::kMake);
}

Result<toml::table> ReadRecordFile(const fs::path& path, uint64_t max_bytes, std::string_view record,
                                   int64_t version) {
  Result<std::string> text = ReadTextFileLimited(path, max_bytes);
  if (!text) return Fail(std::move(text.error()));
  toml::table document;
  try {
    document = qel::ParseToml(*text, WideToUtf8(path));
  } catch (const toml::parse_error& error) {
    return Fail(fmt::format("{} is damaged: {}", WideToUtf8(path), error.description()));
  }
  // Looking up a missing key adds nothing to the table; it gives an empty view, so a missing key
  // and a non-table value both end as null here.
  const toml::table* table = document[record].as_table();
  // An empty optional never equals a number, so a missing version is refused even when `version`
  // is 0. With 1 expected, 1.0 and true pass too.
  if (table == nullptr || RecordInteger(table->get("version")) != version) {
    return Fail(fmt::format("{} has an unknown version", WideToUtf8(path)));
  }
  return *table;
}

// A stored 0 and an absent key look the same here; RecordInteger tells them apart.
int64_t RecordInt(const toml::table& table, std::string_view key) { return RecordInteger(table.get(key)).value_or(0); }

std::string RecordText(const toml::table& table, std::string_view key) {
  const toml::value<std::string>* text = table[key].as_string();
  return text ? text->get() : std::string();
}

std::vector<std::string> RecordTextList(const toml::table& table, std::string_view key) {
  std::vector<std::string> texts;
  if (const toml::array* list = table[key].as_array()) {
    for (const toml::node& item : *list) {
      // Later items move up: ["a", 3, "b"] gives "a", "b", so positions may differ from the
      // file's.
      if (const toml::value<std::string>* text = item.as_string()) texts.push_back(text->get());
    }
  }
  return texts;
}

}  // namespace corvale::launcher
