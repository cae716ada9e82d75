// Fuzzes the install journal and marker: any file reads as a journal (or as
// none), a journal counts as version 1 only when its header's version word is
// exactly 1, and no path is both done and mismatched.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "launcher/install/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::launcher;
  namespace fs = std::filesystem;
  static const fs::path folder = [] {
    const fs::path made = fs::temp_directory_path() / ("launcher-journal-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string_view name : {kInstallJournalName, kInstallMarkerName}) {
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const InstallJournal journal = ReadInstallJournal(folder);
  if (journal.header_ok && !text.starts_with("corvale-install 1\n") && !text.starts_with("corvale-install 1 ")) {
    __builtin_trap();
  }
  for (const std::string& path : journal.done) {
    if (journal.mismatched.contains(path)) __builtin_trap();
  }
  if (ReadInstallJournalSummary(folder).valid != journal.header_ok) __builtin_trap();
  std::string manifest_id;
  (void)HasInstallMarker(folder, &manifest_id);
  return 0;
}
