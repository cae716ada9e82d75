#include "launcher/install/record_file.h"

#include <sstream>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/text.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

std::string RecordFileText(std::initializer_list<std::string_view> comments, const toml::table& document) {
  std::ostringstream text;
  for (std::string_view line : comments) text << line << '\n';
  text << document << '\n';
  return std::move(text).str();
}

Result<void> WriteRecordFile(const fs::path& path, std::initializer_list<std::string_view> comments,
                             const toml::table& document) {
  return WriteFileAtomic(path, RecordFileText(comments, document));
}

Result<toml::table> ReadRecordFile(const fs::path& path, uint64_t max_bytes, std::string_view record,
                                   int64_t version) {
  Result<std::string> text = ReadTextFileLimited(path, max_bytes);
  if (!text) return Fail(std::move(text.error()));
  toml::table document;
  try {
    document = toml::parse(*text, WideToUtf8(path));
  } catch (const toml::parse_error& error) {
    return Fail(fmt::format("{} is damaged: {}", WideToUtf8(path), error.description()));
  }
  const toml::table* table = document[record].as_table();
  if (table == nullptr || (*table)["version"].value<int64_t>() != version) {
    return Fail(fmt::format("{} has an unknown version", WideToUtf8(path)));
  }
  return *table;
}

int64_t RecordInt(const toml::table& table, std::string_view key) { return table[key].value<int64_t>().value_or(0); }

std::string RecordText(const toml::table& table, std::string_view key) {
  const toml::value<std::string>* text = table[key].as_string();
  return text ? text->get() : std::string();
}

std::vector<std::string> RecordTextList(const toml::table& table, std::string_view key) {
  std::vector<std::string> texts;
  if (const toml::array* list = table[key].as_array()) {
    for (const toml::node& item : *list) {
      if (const toml::value<std::string>* text = item.as_string()) texts.push_back(text->get());
    }
  }
  return texts;
}

}  // namespace corvale::launcher
