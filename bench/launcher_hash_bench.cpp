// Hashing a large game file through the launcher's reader and incremental
// hash against `xxhsum -H2` (see kAbout).
//   build/default/bench/corvale_bench_launcher_hash [MiB] [trials]
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_files.h"
#include "bench/bench_timing.h"
#include "launcher/common/files.h"
#include "launcher/install/hash.h"

namespace {

namespace fs = std::filesystem;

// Writes one file of random bytes, hashes it once by each route to show that both work, then times
// three read sizes against the external tool. The two hashing functions share a shape, success as
// the return value and the hash through a reference, so main can time either one and still compare
// what the last runs produced. A failed run or unequal hashes end as a run failure, while a missed
// time goal only changes the final exit code.
constexpr char kAbout[] =
    "Hashing a large game file: XXH3-128 through the launcher's file reader and incremental hash, with\n"
    "reads of 4 MiB (the install job's transfer size), 1 MiB and 256 KiB, against `xxhsum -H2` on the same\n"
    "file, both from the page cache (the file, written to the temporary folder and removed at the end, is\n"
    "read once before timing), timed on the CPU time of the process and its children. Goal: at most 1.1\n"
    "times xxhsum's time.";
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
  // The last piece is cut to what is left, so a 1 MiB file with 4 MiB pieces is one read of 1 MiB.
  // The pieces must be fed in file order, as the digest depends on it.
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
  // pclose waits for the child. Only a child that has been waited for counts in the CPU time of a
  // process's children, and the exit status also shows a missing tool, whose message the command
  // throws away.
  const int status = pclose(pipe);
  if (!got || status != 0) return false;
  hex.assign(line, strcspn(line, " \n"));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace bench = corvale::bench;
  bench::Argument arguments[] = {bench::Number("MiB", "size of the file", 1024, 1, 16384), bench::Trials(31)};
  if (!bench::ReadArguments(argc, argv, kAbout, arguments)) return bench::kUsageExit;
  const uint64_t mib = static_cast<uint64_t>(arguments[0].number);
  const int trials = static_cast<int>(arguments[1].number);
  const uint64_t size = mib << 20;
  bench::ScratchFolder scratch("corvale-hash-bench");
  if (scratch.path().empty()) return bench::kRunFailed;
  const fs::path file = scratch.path() / "game.bin";

  std::printf("writing %llu MiB to %s\n", static_cast<unsigned long long>(mib), file.c_str());
  if (!bench::WriteRandomFile(file, size)) {
    std::fprintf(stderr, "can't write the test file\n");
    return bench::kRunFailed;
  }

  Hash128 ours{};
  std::string theirs;
  if (!HashWithLauncher(file, 1 << 20, ours) || !HashWithXxhsum(file, theirs)) {  // also warms the page cache
    std::fprintf(stderr, "hashing failed (is xxhsum installed?)\n");
    return bench::kRunFailed;
  }
  const double gib = static_cast<double>(size) / (1 << 30);
  bool same = true, met = true;
  for (size_t chunk : {size_t{4} << 20, size_t{1} << 20, size_t{256} << 10}) {
    // Side a is the launcher and side b the tool, so the reported ratio is launcher time over tool
    // time and lower is better.
    const auto r = bench::MedianOfTrials(
        [&] { return bench::TimedRun([&] { return HashWithLauncher(file, chunk, ours); }); },
        [&] { return bench::TimedRun([&] { return HashWithXxhsum(file, theirs); }); },
        trials, bench::Clock::kProcessCpu);
    if (!r) {
      std::fprintf(stderr, "a run failed\n");
      return bench::kRunFailed;
    }
    std::printf("launcher, %4zu KiB reads: %.3f s (%.2f GiB/s) %s; xxhsum -H2 %.3f s (%.2f GiB/s) %s\n", chunk >> 10,
                r->a_ns * 1e-9, gib / (r->a_ns * 1e-9), ours.ToHex().c_str(), r->b_ns * 1e-9, gib / (r->b_ns * 1e-9),
                theirs.c_str());
    const std::string what = "launcher time / xxhsum's, " + std::to_string(chunk >> 10) + " KiB reads";
    // Report stands on the left of && so that it still runs, and prints, after an earlier read
    // size has missed its goal.
    met = bench::Report(what.c_str(), *r, bench::AtMost(1.10)) && met;
    // The trials overwrite both hashes, so this compares those of the last run of each side.
    same = same && ours.ToHex() == theirs;
  }
  if (!same) {
    std::fprintf(stderr, "the hashes differ\n");
    return bench::kRunFailed;
  }
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}
