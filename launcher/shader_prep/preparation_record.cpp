/*
 * Tells whether a shader cache still matches what it was prepared from. ComputeListHash boils the
 * source files of a folder, in a fixed order, down to one hash, which is kept in a
 * PreparationRecord beside the versions and the back end. ToToml turns the record into text and
 * ReadPreparationRecord reads it back; SameSource then compares the stored record with one made
 * for the present state. The order of the files and the bytes fed to the hash are part of its
 * value: a change to either makes stored hashes differ.
 */
#include "launcher/shader_prep/preparation_record.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "launcher/common/files.h"
#include "launcher/install/hash.h"
#include "launcher/install/record_file.h"
#include "launcher/shader_prep/bytes.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

// 256 MiB for one source; a larger one is hashed as unreadable.
constexpr uint64_t kMaxSourceBytes = 0x10000000;
constexpr uint64_t kMaxRecordBytes = 0x100000;
constexpr uint64_t kReadChunkBytes = 1 << 20;

constexpr std::string_view kComment1 =
    "# What the shader cache was prepared from. Written by CorvalePC's preparation only;";
constexpr std::string_view kComment2 = "# deleting it means the shaders are prepared again at the next start.";

// A name as UTF-16 code units. Bytes that are not well-formed UTF-8 stand for
// themselves as lone low surrogates (0xDC00 + byte), so every name has a key.
std::u16string Utf16Key(std::string_view name) {
  std::u16string key;
  for (size_t i = 0; i < name.size();) {
    const auto byte = static_cast<uint8_t>(name[i]);
    // The lead byte's high bits give the length; 0 marks a byte that can't start a character, such
    // as a stray continuation byte.
    const int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    char32_t code = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
    bool valid = length != 0 && i + length <= name.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(name[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    // The least code each length may encode, which refuses overlong forms: C0 AF decodes to 0x2F,
    // below 0x80, so its two bytes become 0xDCC0 and 0xDCAF.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (!valid) {
      // Steps over this one byte and tries again at the next, so a good character after a bad byte
      // is still decoded.
      key.push_back(static_cast<char16_t>(0xDC00 + byte));
      ++i;
      continue;
    }
    // U+1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00. Such names therefore sort
    // before those starting at U+E000 to U+FFFF, unlike in the order of their UTF-8 bytes.
    if (code >= 0x10000) {
      key.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      key.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      key.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return key;
}

// Hashes one source's size and bytes; false, with nothing of the file hashed,
// when it can't be read whole.
bool HashSourceContents(const fs::path& path, Xxh64Stream& hash, Xxh64Stream& before, std::vector<uint8_t>& buffer) {
  FileReader reader;
  if (!reader.Open(path) || static_cast<uint64_t>(reader.Size()) > kMaxSourceBytes) return false;
  const uint64_t size = static_cast<uint64_t>(reader.Size());
  // The state before the file, to go back to when a read fails part-way.
  before.CopyFrom(hash);
  std::vector<uint8_t> size_bytes;
  // The size goes in ahead of the bytes, so that where one file ends and the next name begins
  // can't be mistaken.
  AppendU64LE(size_bytes, size);
  hash.Update(size_bytes.data(), size_bytes.size());
  for (uint64_t at = 0; at < size; at += kReadChunkBytes) {
    const uint64_t count = std::min(kReadChunkBytes, size - at);
    // `buffer` must hold kReadChunkBytes. A file of 2.5 MiB takes three reads, the last of 0.5
    // MiB.
    if (!reader.ReadAt(at, buffer.data(), count)) {
      hash.CopyFrom(before);
      return false;
    }
    hash.Update(buffer.data(), count);
  }
  return true;
}

uint64_t Count(const toml::table& table, std::string_view key) {
  // Zero and negative numbers, as a hand edit may leave, both count as 0.
  const int64_t value = RecordInt(table, key);
  return value < 1 ? 0 : static_cast<uint64_t>(value);
}

int64_t TomlInteger(uint64_t value) {
  // TOML integers are signed 64-bit, so a count of 2^63 or more is stored as the largest of them
  // instead of turning negative.
  return static_cast<int64_t>(std::min<uint64_t>(value, std::numeric_limits<int64_t>::max()));
}

}  // namespace

std::vector<fs::path> ListShaderSources(const fs::path& folder) {
  std::vector<fs::path> sources;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    std::error_code type_error;
    if (!it->is_regular_file(type_error)) continue;
    if (path.extension() == ".xpso" || path.filename() == "recipes.bin") sources.push_back(path);
  }
  // An error part-way drops the names found so far, so a partial list is never returned. A folder
  // that can't be opened gives the same result as one without sources.
  if (error) return {};
  std::vector<std::pair<std::u16string, fs::path>> keyed;
  // std::move is just a cast here: the key is made before the pair takes the path, whichever
  // argument is evaluated first.
  for (fs::path& path : sources) keyed.emplace_back(Utf16Key(path.filename().string()), std::move(path));
  // Directory iteration has no set order; without the sort the same files could give different
  // hashes.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  sources.clear();
  for (auto& [key, path] : keyed) sources.push_back(std::move(path));
  return sources;
}

std::string ComputeListHash(const fs::path& folder) {
  Xxh64Stream hash = Xxh64Stream::Create(), before = Xxh64Stream::Create();
  std::vector<uint8_t> buffer(kReadChunkBytes);
  for (const fs::path& path : ListShaderSources(folder)) {
    const std::string name = path.filename().string();
    hash.Update(name.data(), name.size() + 1);  // with its terminating zero byte
    if (!HashSourceContents(path, hash, before, buffer)) {
      // Stands where the size would be. A source that is read is at most kMaxSourceBytes long, so
      // no real size looks like this, and a file that turns readable changes the hash.
      const uint8_t unreadable[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      hash.Update(unreadable, sizeof(unreadable));
    }
  }
  return fmt::format("{:016x}", hash.Digest());
}

std::string PreparationRecord::ToToml() const {
  toml::table by_path;
  for (const auto& [name, count] : pipelines_usable_by_path) by_path.insert(name, TomlInteger(count));
  toml::table prepared{
      {"version", 1},
      {"exe_version", exe_version},
      {"backend", backend},
      {"storage_version", int64_t{storage_version}},
      {"list_hash", list_hash},
      {"game_manifest", game_manifest},
      {"shaders_rebuilt", TomlInteger(shaders_rebuilt)},
      {"shaders_dropped", TomlInteger(shaders_dropped)},
      {"pipelines_usable", TomlInteger(pipelines_usable)},
      {"pipelines_usable_by_path", std::move(by_path)},
      {"at", at},
  };
  // The table's name and its version 1 are what ReadPreparationRecord asks for; change them
  // together.
  return RecordFileText({kComment1, kComment2}, toml::table{{"prepared", std::move(prepared)}});
}

std::optional<PreparationRecord> ReadPreparationRecord(const fs::path& path) {
  Result<toml::table> table = ReadRecordFile(path, kMaxRecordBytes, "prepared", 1);
  // The reason is dropped: to SameSource, a record that can't be read is the same as none.
  if (!table) return std::nullopt;
  PreparationRecord record;
  record.exe_version = RecordText(*table, "exe_version");
  record.backend = RecordText(*table, "backend");
  record.storage_version = static_cast<uint32_t>(Count(*table, "storage_version"));
  record.list_hash = RecordText(*table, "list_hash");
  record.game_manifest = RecordText(*table, "game_manifest");
  record.shaders_rebuilt = Count(*table, "shaders_rebuilt");
  record.shaders_dropped = Count(*table, "shaders_dropped");
  record.pipelines_usable = Count(*table, "pipelines_usable");
  // as_table() gives null when the key is absent or isn't a table, which leaves the map empty.
  if (const toml::table* by_path = (*table)["pipelines_usable_by_path"].as_table()) {
    for (const auto& [key, value] : *by_path) {
      record.pipelines_usable_by_path[std::string(key.str())] = Count(*by_path, key.str());
    }
  }
  record.at = RecordText(*table, "at");
  return record;
}

bool SameSource(const std::optional<PreparationRecord>& stored, const PreparationRecord& expected) {
  // `stored` is tested first because the comparisons dereference it. The shader and pipeline
  // counts and `at` are results of a run, not its sources, and take no part.
  return stored && stored->exe_version == expected.exe_version && stored->backend == expected.backend &&
         stored->storage_version == expected.storage_version && stored->list_hash == expected.list_hash &&
         stored->game_manifest == expected.game_manifest;
}

}  // namespace corvale::launcher
