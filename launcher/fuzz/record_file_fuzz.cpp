// Fuzzes record files: any file is read or refused with a message, and the
// values of a record that is read come out as their types allow.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "launcher/install/record_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::launcher;
  namespace fs = std::filesystem;
  static const fs::path file = [] {
    const fs::path folder = fs::temp_directory_path() / ("launcher-record-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder / "record.toml";
  }();
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const auto record = ReadRecordFile(file, 1 << 16, "install", 1);
  if (!record) {
    if (record.error().empty()) __builtin_trap();
    return 0;
  }
  (void)RecordInt(*record, "version");
  (void)RecordInt(*record, "size");
  (void)RecordText(*record, "kind");
  (void)RecordTextList(*record, "files");
  return 0;
}
