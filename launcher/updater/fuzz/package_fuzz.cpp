// Fuzzes the unpacking of update packages: any package that passes the
// package proof (size and SHA-256 are taken from the input itself) is staged
// or refused with a message, and nothing is ever written outside the files
// the feed lists.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "launcher/updater/staging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::launcher;
  namespace fs = std::filesystem;
  static const fs::path folder = [] {
    const fs::path made = fs::temp_directory_path() / ("updater-package-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(made / "site");
    return made;
  }();
  std::ofstream(folder / "site" / "package.zip", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  // The files the seeds hold: "a" is "alpha", "dir/b" is "bravo".
  const auto listed = [](std::string path, std::string_view bytes) {
    return FeedFile{std::move(path), bytes.size(), Sha256Digest({reinterpret_cast<const uint8_t*>(bytes.data()),
                                                                 bytes.size()})};
  };
  CheckResult check;
  check.status = CheckStatus::kAvailable;
  check.feed.emplace();
  check.feed->version = *Version::Parse("1.1.0");
  check.feed->package = {"package.zip", size, Sha256Digest({data, size})};
  check.feed->files = {listed("a", "alpha"), listed("dir/b", "bravo")};
  check.feed_location = "file://" + (folder / "site").string() + "/";
  DefaultTransport transport;
  UpdaterContext ctx;
  ctx.root = folder / "program";
  ctx.transport = &transport;
  ctx.version = *Version::Parse("1.0.0");

  const WriteResult<void> staged = DownloadAndStage(ctx, check, {});
  if (!staged && staged.error().message.empty()) __builtin_trap();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(StagedFolder(ctx), ec); !ec && it != fs::end(it); it.increment(ec)) {
    const std::string relative = fs::relative(it->path(), StagedFolder(ctx)).generic_string();
    if (relative != "a" && relative != "dir" && relative != "dir/b") __builtin_trap();
  }
  return 0;
}
