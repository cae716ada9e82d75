#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "launcher/common/text.h"
#include "launcher/install/hash.h"
#include "launcher/tests/test_support.h"
#include "launcher/updater/check.h"
#include "launcher/updater/feed.h"
#include "launcher/updater/transport.h"

namespace corvale::launcher::test {

// One file of a package: its path in the zip and its bytes.
struct PackageEntry {
  std::string name;
  std::string bytes;
  bool store = false;  // stored without compression
};

// Writes a zip with libzip; false when it fails.
inline bool WriteZip(const fs::path& file, const std::vector<PackageEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const PackageEntry& entry : entries) {
    if (!entry.name.empty() && entry.name.back() == '/') {
      if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) break;
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      return false;
    }
    if (entry.store) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  return zip_close(archive) == 0;
}

inline Sha256Bytes ShaOf(std::string_view bytes) {
  return Sha256Digest({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

inline FeedFile Listed(const std::string& path, std::string_view bytes) {
  return FeedFile{path, bytes.size(), ShaOf(bytes)};
}

// A program folder, a release site folder and an updater context running
// version 1.0.0 over the default transport.
class UpdaterFolders : public ::testing::Test {
 public:
  void SetUp() override {
    ctx_.root = dir_ / "program";
    ctx_.transport = &transport_;
    ctx_.version = *Version::Parse("1.0.0");
    fs::create_directories(ctx_.root);
    fs::create_directories(dir_ / "site");
  }

  // Writes files into the program folder.
  void Install(const std::map<std::string, std::string>& files) {
    for (const auto& [path, bytes] : files) WriteFile(ctx_.root / path, bytes);
  }

  // Every regular file under the program folder, outside ".update".
  std::map<std::string, std::string> ProgramFiles() const {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(ctx_.root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string relative = fs::relative(it->path(), ctx_.root).generic_string();
      if (relative == ".update") {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) files[relative] = ReadFile(it->path());
    }
    return files;
  }

  // A feed for version `version` whose package "package.zip" (written to the
  // site folder) holds `entries`; `listed` are the files it names.
  UpdateFeed Publish(const std::string& version, const std::vector<PackageEntry>& entries,
                     std::vector<FeedFile> listed, std::vector<std::string> remove = {}) {
    const fs::path zip = dir_ / "site" / "package.zip";
    EXPECT_TRUE(WriteZip(zip, entries));
    const std::string package = ReadFile(zip);
    UpdateFeed feed;
    feed.version = *Version::Parse(version);
    feed.package = {"package.zip", package.size(), ShaOf(package)};
    feed.files = std::move(listed);
    feed.remove = std::move(remove);
    return feed;
  }

  // An available update of `feed` from the site folder.
  CheckResult Offer(const UpdateFeed& feed) const {
    CheckResult check;
    check.status = CheckStatus::kAvailable;
    check.feed = feed;
    check.feed_location = "file://" + (dir_ / "site").string() + "/";
    return check;
  }

  TempFolder dir_;
  DefaultTransport transport_;
  UpdaterContext ctx_;
};

}  // namespace corvale::launcher::test
