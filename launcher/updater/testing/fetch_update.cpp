// Fetches a feed and downloads a package through the updater's transport
// (WinHTTP on Windows, libcurl elsewhere), trusting a test certificate for
// this run only, and prints what arrived, so that runs on two systems can be
// compared:
//   fetch_update <address of a folder, ending in "/"> <certificate file> <work folder>
// Asks for "update.toml" (fetched), "package.zip" (downloaded) and
// "missing.toml" (which the server does not have).
#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/common/files.h"
#include "launcher/install/hash.h"
#include "launcher/updater/transport.h"

namespace fs = std::filesystem;
using namespace corvale::launcher;

namespace {

constexpr uint64_t kLimit = 64u << 20;

std::string Hashes(std::string_view bytes) {
  return std::to_string(bytes.size()) + " " +
         HexEncode(Sha256Digest({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fetch_update <folder address> <certificate file> <work folder>\n");
    return 2;
  }
  const std::string base = argv[1];
  testing::SetExtraCaFile(argv[2]);
  std::error_code error;
  fs::create_directories(argv[3], error);
  DefaultTransport transport;
  int failed = 0;

  Result<std::string> feed = transport.Fetch(base + "update.toml", kLimit);
  std::printf("update.toml %s\n", feed ? Hashes(*feed).c_str() : ("failed: " + feed.error()).c_str());
  failed += feed ? 0 : 1;

  const fs::path package = fs::path(argv[3]) / "package.zip";
  uint64_t reported = 0;
  WriteResult<void> downloaded = transport.Download(base + "package.zip", package, kLimit, [&](uint64_t written) {
    reported = written;
    return true;
  });
  Result<std::vector<uint8_t>> bytes = ReadFileCapped(package, kLimit);
  if (downloaded && bytes) {
    std::printf("package.zip %s, progress up to %llu\n",
                Hashes({reinterpret_cast<const char*>(bytes->data()), bytes->size()}).c_str(),
                static_cast<unsigned long long>(reported));
  } else {
    std::printf("package.zip failed: %s\n", downloaded ? bytes.error().c_str() : downloaded.error().message.c_str());
    ++failed;
  }

  Result<std::string> missing = transport.Fetch(base + "missing.toml", kLimit);
  std::printf("missing.toml %s\n", missing ? "answered" : ("failed: " + missing.error()).c_str());
  failed += missing ? 1 : 0;
  testing::SetExtraCaFile({});
  return failed == 0 ? 0 : 1;
}
