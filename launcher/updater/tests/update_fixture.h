#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "launcher/common/text.h"
#include "launcher/install/hash.h"
#include "launcher/tests/test_support.h"
#include "launcher/updater/check.h"
#include "launcher/updater/feed.h"
#include "launcher/updater/testing/https_server.h"
#include "launcher/updater/transport.h"
#include "os/folders.h"

#include <fmt/format.h>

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
  zip_t* archive = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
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

// A program for restart tests: a script that writes `version`, its working
// folder and each argument in brackets to "started.txt" in that folder.
#ifdef _WIN32
// On Windows a copy of our own recording program beside the tests, with the
// version appended for it to find.
inline std::string RecordingProgram(std::string_view version) {
  return ReadFile(os::GetExecutableFolder() / "launcher_record_args.exe") + "\nCORVALE-TEST-VERSION=" +
         std::string(version) + "\n";
}
#else
inline std::string RecordingProgram(std::string_view version) {
  return fmt::format("#!/bin/sh\n{{ echo {}; pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; }} > started.txt\n",
                     version);
}
#endif

// The file's text once it holds `until` (any text when empty), waiting up to
// `wait` (a minute, which a correct run never nears); what it holds by then
// otherwise.
inline std::string WaitForText(const fs::path& path, std::string_view until = {},
                               std::chrono::milliseconds wait = std::chrono::seconds(60)) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    std::error_code ec;
    text = fs::exists(path, ec) ? ReadFile(path) : std::string();
    if (!text.empty() && text.find(until) != std::string::npos) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

// Collects the programs that the tests started and that have ended.
inline void ReapChildren() {
#ifndef _WIN32
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
#endif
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

  // Starts the loopback HTTPS server and makes the release keys; the context
  // trusts them.
  void StartRelease() {
    fs::create_directories(dir_ / "server");
    auto started = testing::TestHttpsServer::Start(dir_ / "server");
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    auto keys = testing::MakeMinisignKeyPair(dir_.path(), "release");
    ASSERT_TRUE(keys) << keys.error();
    keys_ = *keys;
    ctx_.release_key = ReleaseKeyFromText(keys_.public_key_text);
  }

  // Serves the feed, signed with the release keys, and the package last made
  // by Publish under "/rel/" of the server.
  void ServeRelease(const UpdateFeed& feed) {
    testing::TestHttpsServer& server = *server_;
    const testing::MinisignKeyPair& keys = keys_;
    const std::string text = WriteUpdateFeed(feed);
    WriteFile(dir_ / "sign/update.toml", text);
    const Result<std::string> signature =
        testing::SignWithMinisign(keys, dir_ / "sign/update.toml", "corvale " + feed.version.ToString(), false);
    ASSERT_TRUE(signature) << signature.error();
    server.Set("/rel/update.toml", text);
    server.Set("/rel/update.toml.minisig", *signature);
    server.Set("/rel/package.zip", ReadFile(dir_ / "site/package.zip"));
  }

  TempFolder dir_;
  std::unique_ptr<testing::TestHttpsServer> server_;
  testing::MinisignKeyPair keys_;
  DefaultTransport transport_;
  UpdaterContext ctx_;
};

}  // namespace corvale::launcher::test
