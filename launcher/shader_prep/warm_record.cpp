/*
 * Stores what the graphics driver compiled as a small TOML file, reads it back, and takes two
 * values from the preparation record. WriteWarmRecord puts the fields into a [warm] table with a
 * version; ReadWarmRecord asks for the same table and version, then reads each key by itself, so
 * one value of the wrong type doesn't lose the others. The key names are spelt out in both
 * functions and must stay the same. ReadPreparedSummary reports no errors and checks no version.
 */
#include "launcher/shader_prep/warm_record.h"

#include <toml++/toml.h>

#include "launcher/common/files.h"
#include "launcher/install/record_file.h"
#include "runtime/base/toml_parse.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

// 1,048,576 bytes, the limit both readers pass on.
constexpr uint64_t kMaxRecordBytes = 1 << 20;

constexpr std::string_view kComment1 =
    "# What the graphics driver compiled at the last launch. Delete it to see the";
constexpr std::string_view kComment2 = "# \"Optimising shaders\" screen again.";

// Keeps the low 32 bits without a range check: -2 becomes 4294967294.
uint32_t Whole32(const toml::table& table, std::string_view key) {
  return static_cast<uint32_t>(RecordInt(table, key));
}

}  // namespace

Result<WarmRecord> ReadWarmRecord(const fs::path& path) {
  // The 1 must match the version WriteWarmRecord puts in, or the program would refuse its own
  // files.
  Result<toml::table> table = ReadRecordFile(path, kMaxRecordBytes, "warm", 1);
  if (!table) return Fail(std::move(table.error()));
  WarmRecord record;
  record.adapter = RecordText(*table, "adapter");
  record.vendor_id = Whole32(*table, "vendor_id");
  record.device_id = Whole32(*table, "device_id");
  record.driver_version = RecordText(*table, "driver_version");
  record.render_path = RecordText(*table, "render_path");
  record.resolution_scale = RecordText(*table, "resolution_scale");
  // Read by hand because this flag defaults to true, while RecordInt gives 0 for a value it can't
  // use. Both casts give null for a missing key or another type.
  const toml::node_view msaa = (*table)["native_2x_msaa"];
  if (const toml::value<bool>* flag = msaa.as_boolean()) {
    record.native_2x_msaa = flag->get();
  } else if (const toml::value<int64_t>* number = msaa.as_integer()) {
    record.native_2x_msaa = number->get() != 0;
  } else {
    record.native_2x_msaa = true;
  }
  record.exe_version = RecordText(*table, "exe_version");
  record.list_hash = RecordText(*table, "list_hash");
  record.pipelines = Whole32(*table, "pipelines");
  record.failed = Whole32(*table, "failed");
  record.compile_ms = Whole32(*table, "compile_ms");
  record.at = RecordText(*table, "at");
  return record;
}

WriteResult<void> WriteWarmRecord(const WarmRecord& record, const fs::path& path) {
  toml::table warm{
      {"version", 1},
      {"adapter", record.adapter},
      {"vendor_id", int64_t{record.vendor_id}},
      {"device_id", int64_t{record.device_id}},
      {"driver_version", record.driver_version},
      {"render_path", record.render_path},
      {"resolution_scale", record.resolution_scale},
      {"native_2x_msaa", record.native_2x_msaa},
      {"exe_version", record.exe_version},
      {"list_hash", record.list_hash},
      {"pipelines", int64_t{record.pipelines}},
      {"failed", int64_t{record.failed}},
      {"compile_ms", int64_t{record.compile_ms}},
      {"at", record.at},
  };
  return WriteRecordFile(path, {kComment1, kComment2}, toml::table{{"warm", std::move(warm)}});
}

PreparedSummary ReadPreparedSummary(const fs::path& path) {
  Result<std::string> text = ReadTextFileLimited(path, kMaxRecordBytes);
  // A file that can't be read gives the same empty summary as one without the two keys.
  if (!text) return {};
  toml::table document;
  try {
    document = qel::ParseToml(*text);
  } catch (const toml::parse_error&) {
    return {};
  }
  const toml::table* prepared = document["prepared"].as_table();
  if (prepared == nullptr) return {};
  const int64_t usable = RecordInt(*prepared, "pipelines_usable");
  // A negative count becomes 0 here; the cast alone would turn -3 into 4294967293.
  return {RecordText(*prepared, "list_hash"), usable > 0 ? static_cast<uint32_t>(usable) : 0};
}

}  // namespace corvale::launcher
