// Hashing the shipped shader sources: ComputeListHash over a folder of
// pipeline lists, against `xxhsum -H1` over the same files. The goal is at
// least 0.9 of xxhsum's speed.
//
//   build/default/bench/corvale_bench_shader_list_hash [total size in MiB, default 1024]
//
// The lists are 128 MiB each (the last one takes the rest), written into the
// temporary folder and removed at the end. Both sides hash from the page cache:
// every file is read once before timing, and each side is timed three times,
// keeping the best.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "launcher/shader_prep/preparation_record.h"

namespace {

namespace fs = std::filesystem;

bool HashWithXxhsum(const std::vector<fs::path>& files) {
  std::string command = "xxhsum -H1";
  for (const fs::path& file : files) command += " '" + file.string() + "'";
  command += " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  corvale::bench::ScratchFolder folder("corvale-list-hash-bench");
  if (folder.path().empty()) return 1;

  std::vector<fs::path> files;
  constexpr uint64_t kListMiB = 128;
  for (uint64_t done = 0, index = 0; done < mib; done += kListMiB, ++index) {
    const fs::path file = folder.path() / ("list" + std::to_string(index) + ".xpso");
    if (!corvale::bench::WriteRandomFile(file, std::min(kListMiB, mib - done) << 20, index + 1)) {
      std::fprintf(stderr, "can't write %s\n", file.c_str());
      return 1;
    }
    files.push_back(file);
  }
  std::printf("%zu lists, %llu MiB in %s\n", files.size(), static_cast<unsigned long long>(mib),
              folder.path().c_str());

  std::string hash = corvale::launcher::ComputeListHash(folder.path());  // also warms the page cache
  if (!HashWithXxhsum(files)) {
    std::fprintf(stderr, "xxhsum failed (is it installed?)\n");
    return 1;
  }
  const double gib = static_cast<double>(mib) / 1024;
  const double xxhsum_seconds = corvale::bench::BestOfThree([&] { return HashWithXxhsum(files); });
  const double ours_seconds = corvale::bench::BestOfThree([&] {
    hash = corvale::launcher::ComputeListHash(folder.path());
    return hash.size() == 16;
  });
  const double speed = xxhsum_seconds / ours_seconds;
  std::printf("xxhsum -H1:       %.3f s (%.2f GiB/s)\n", xxhsum_seconds, gib / xxhsum_seconds);
  std::printf("ComputeListHash:  %.3f s (%.2f GiB/s) %s\n", ours_seconds, gib / ours_seconds, hash.c_str());
  std::printf("speed: %.3f of xxhsum's (goal 0.90: %s)\n", speed, speed >= 0.9 ? "met" : "not met");
  return 0;
}
