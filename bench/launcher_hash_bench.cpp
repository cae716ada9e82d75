// Hashing a large game file: XXH3-128 through the launcher's file reader and
// incremental hash, against `xxhsum -H2` on the same file. The goal is to be
// within 10% of xxhsum's time.
//
//   build/default/bench/corvale_bench_launcher_hash [size in MiB, default 1024]
//
// The launcher side is timed with reads of 4 MiB (the install job's transfer
// size), 1 MiB and 256 KiB.
//
// Writes its file in the temporary folder and removes it at the end. Both sides
// hash from the page cache: the file is read once before timing, and each side
// is timed three times, keeping the best.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "launcher/common/files.h"
#include "launcher/install/hash.h"

namespace {

namespace fs = std::filesystem;
using corvale::launcher::FileReader;
using corvale::launcher::Hash128;
using corvale::launcher::Xxh128Stream;

// The launcher's way: FileReader::ReadAt in pieces of `chunk` bytes into one
// buffer, fed to an Xxh128Stream.
bool HashWithLauncher(const fs::path& path, size_t chunk, Hash128& hash) {
  FileReader reader;
  if (!reader.Open(path)) return false;
  Xxh128Stream stream = Xxh128Stream::Create();
  std::vector<uint8_t> buffer(chunk);
  const uint64_t size = static_cast<uint64_t>(reader.Size());
  for (uint64_t offset = 0; offset < size; offset += chunk) {
    const uint64_t count = std::min<uint64_t>(chunk, size - offset);
    if (!reader.ReadAt(offset, buffer.data(), count)) return false;
    stream.Update(buffer.data(), count);
  }
  hash = stream.Digest();
  return true;
}

bool HashWithXxhsum(const fs::path& path, std::string& hex) {
  const std::string command = "xxhsum -H2 '" + path.string() + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char line[512] = {};
  const bool got = std::fgets(line, sizeof(line), pipe) != nullptr;
  const int status = pclose(pipe);
  if (!got || status != 0) return false;
  hex.assign(line, strcspn(line, " \n"));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const uint64_t size = mib << 20;
  corvale::bench::ScratchFolder scratch("corvale-hash-bench");
  if (scratch.path().empty()) return 1;
  const fs::path file = scratch.path() / "game.bin";

  std::printf("writing %llu MiB to %s\n", static_cast<unsigned long long>(mib), file.c_str());
  if (!corvale::bench::WriteRandomFile(file, size)) {
    std::fprintf(stderr, "can't write the test file\n");
    return 1;
  }

  Hash128 ours{};
  std::string theirs;
  if (!HashWithLauncher(file, 1 << 20, ours) || !HashWithXxhsum(file, theirs)) {  // also warms the page cache
    std::fprintf(stderr, "hashing failed (is xxhsum installed?)\n");
    return 1;
  }
  const double gib = static_cast<double>(size) / (1 << 30);
  const double xxhsum_seconds = corvale::bench::BestOfThree([&] { return HashWithXxhsum(file, theirs); });
  std::printf("xxhsum -H2:                %.3f s (%.2f GiB/s) %s\n", xxhsum_seconds, gib / xxhsum_seconds,
              theirs.c_str());

  bool same = true;
  for (size_t chunk : {size_t{4} << 20, size_t{1} << 20, size_t{256} << 10}) {
    const double seconds = corvale::bench::BestOfThree([&] { return HashWithLauncher(file, chunk, ours); });
    const double ratio = seconds / xxhsum_seconds;
    std::printf("launcher, %4zu KiB reads:  %.3f s (%.2f GiB/s) %s  %.3f of xxhsum's time (goal 1.10: %s)\n",
                chunk >> 10, seconds, gib / seconds, ours.ToHex().c_str(), ratio, ratio <= 1.10 ? "met" : "not met");
    same = same && ours.ToHex() == theirs;
  }
  if (!same) {
    std::fprintf(stderr, "the hashes differ\n");
    return 1;
  }
  return 0;
}
