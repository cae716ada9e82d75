#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "launcher/common/result.h"

namespace corvale::launcher {

// Launcher record files: small TOML files of the launcher's own state, written
// only by the program, read back at later starts. Each opens with one or two
// comment lines ("# ..."), then the document (a versioned record keeps all its
// keys in one top-level table named after it, with an integer `version`), then
// a line feed. A record is always rewritten whole.

// The text of a record file: each comment line with a line feed, the document
// as the TOML writer gives it, one more line feed.
std::string RecordFileText(std::initializer_list<std::string_view> comments, const toml::table& document);

// Writes the record through WriteFileAtomic, its folder made when it isn't
// there: a reader never sees half a record, and a failed write leaves the
// previous one as it was.
WriteResult<void> WriteRecordFile(const std::filesystem::path& path, std::initializer_list<std::string_view> comments,
                                  const toml::table& document);

// Reads a record file of at most `max_bytes` and gives its table `record`,
// which must hold `version` equal to `version`. Messages: the read's own,
// "{} is damaged: {}" (path, the parser's description) for text that is not
// TOML, "{} has an unknown version" for a missing table or another version.
Result<toml::table> ReadRecordFile(const std::filesystem::path& path, uint64_t max_bytes, std::string_view record,
                                   int64_t version);

// Values of a record's table. A key that is absent or of another type gives 0
// or the empty text. Integers are also taken from exactly integral floating
// values within 64 bits and from booleans (any other float reads as absent);
// texts only from strings.
int64_t RecordInt(const toml::table& table, std::string_view key);
// The same reading of any node, with nothing for a node that is absent or
// gives no integer: an integer, a boolean, or a whole floating value within
// 64 bits, checked before it is converted.
std::optional<int64_t> RecordInteger(const toml::node* node);
std::string RecordText(const toml::table& table, std::string_view key);
// An array of strings; items that are not strings are left out.
std::vector<std::string> RecordTextList(const toml::table& table, std::string_view key);

}  // namespace corvale::launcher
