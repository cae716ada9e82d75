// Hashing the shipped shader sources: ComputeListHash over a folder of
// pipeline lists against `xxhsum -H3` (XXH3-64, the hash ComputeListHash
// computes) over the same files (see kAbout).
//   build/default/bench/corvale_bench_shader_list_hash [MiB] [trials]
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_files.h"
#include "bench/bench_timing.h"
#include "launcher/shader_prep/preparation_record.h"

namespace {

namespace fs = std::filesystem;
namespace bench = corvale::bench;

// Builds a folder of random pipeline lists and compares the CPU time of hashing it in process with
// that of an xxhsum child process. Before any timing, SameHashAsXxhsum rebuilds by hand the byte
// stream that ComputeListHash feeds its hash and has xxhsum hash it, so the speeds are compared
// only if the two hashes agree. Everything lies in one scratch folder, with the check's files
// removed before the timed lists are written. A failed step ends the program with kRunFailed,
// apart from a missed goal.
constexpr char kAbout[] =
    "ComputeListHash over a folder of pipeline lists (128 MiB each, the last one takes the rest, written to\n"
    "the temporary folder and removed at the end) against `xxhsum -H3` over the same files: both XXH3-64\n"
    "over the same bytes, both from the page cache. First checks that xxhsum -H3 gives ComputeListHash's\n"
    "value for a folder of one list. Both are timed on the CPU time of the process and its children.\n"
    "Goal: at least 0.9 of xxhsum's speed.";

// The hash that `xxhsum -H3` prints for one file ("XXH3 (name) = hex"), or
// empty.
std::string XxhsumHash(const fs::path& file) {
  std::FILE* pipe = popen(("xxhsum -H3 '" + file.string() + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {};
  char line[4096] = {};
  const bool got = std::fgets(line, sizeof(line), pipe) != nullptr;
  // pclose stands first so that the pipe is closed and the child reaped even when no line was
  // read. A nonzero exit also gives the empty result.
  if (pclose(pipe) != 0 || !got) return {};
  const std::string text(line, std::strcspn(line, "\n"));
  // Searches from the end, so a file name that itself holds " = " doesn't split the line too
  // early.
  const size_t equals = text.rfind(" = ");
  // Without " = " the line is taken as the hash followed by a space and the name, and the part
  // before the first space is returned.
  return equals == std::string::npos ? text.substr(0, text.find(' ')) : text.substr(equals + 3);
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// ComputeListHash of a folder holding one list is XXH3-64 of its name with
// a zero byte, its size as eight little-endian bytes and its bytes.
bool SameHashAsXxhsum(const fs::path& folder) {
  // The stream file lies beside the list's folder, not in it, so the folder that ComputeListHash
  // reads holds the one list.
  const fs::path lists = folder / "one", list = lists / "list.xpso", stream = folder / "stream.bin";
  fs::create_directories(lists);
  constexpr uint64_t kSize = 3 << 20;
  if (!bench::WriteRandomFile(list, kSize, 99)) return false;
  std::FILE* out = std::fopen(stream.c_str(), "wb");
  if (out == nullptr) return false;
  std::string head = "list.xpso";
  // Added by hand, since assigning the literal leaves out its terminating zero.
  head.push_back('\0');
  // Lowest byte first: 3 MiB is 0x300000, which gives 00 00 30 and five more zero bytes.
  for (int i = 0; i < 8; ++i) head.push_back(static_cast<char>((kSize >> (8 * i)) & 0xFF));
  std::fwrite(head.data(), 1, head.size(), out);
  std::FILE* in = std::fopen(list.c_str(), "rb");
  std::vector<char> bytes(kSize);
  const bool copied = in != nullptr && std::fread(bytes.data(), 1, kSize, in) == kSize &&
                      std::fwrite(bytes.data(), 1, kSize, out) == kSize;
  if (in != nullptr) std::fclose(in);
  // fclose writes out what is still buffered and reports a failure there, so it is checked before
  // xxhsum reads the file. It stands first so that the file is closed even after a failed copy.
  if (std::fclose(out) != 0 || !copied) return false;
  const std::string ours = corvale::launcher::ComputeListHash(lists);
  const std::string theirs = XxhsumHash(stream);
  fs::remove_all(lists);
  fs::remove(stream);
  if (ours != theirs) {
    std::fprintf(stderr, "ComputeListHash gives %s, xxhsum -H3 of the same stream %s\n", ours.c_str(), theirs.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Argument arguments[] = {bench::Number("MiB", "total size of the lists", 1024, 1, 16384), bench::Trials(15)};
  if (!bench::ReadArguments(argc, argv, kAbout, arguments)) return bench::kUsageExit;
  // The values are picked by position, so these indexes must follow the order of the array above.
  const uint64_t mib = static_cast<uint64_t>(arguments[0].number);
  const int trials = static_cast<int>(arguments[1].number);
  bench::ScratchFolder folder("corvale-list-hash-bench");
  if (folder.path().empty()) return bench::kRunFailed;
  if (!SameHashAsXxhsum(folder.path())) {
    std::fprintf(stderr, "xxhsum -H3 does not compute ComputeListHash's hash (is xxhsum 0.8 or later installed?)\n");
    return bench::kRunFailed;
  }
  const fs::path lists = folder.path() / "lists";
  fs::create_directories(lists);
  std::vector<fs::path> files;
  constexpr uint64_t kListMiB = 128;
  // Each file takes 128 MiB or what is left: 300 MiB gives files of 128, 128 and 44 MiB. The index
  // keeps the names apart and gives each file its own last argument.
  for (uint64_t done = 0, index = 0; done < mib; done += kListMiB, ++index) {
    const fs::path file = lists / ("list" + std::to_string(index) + ".xpso");
    if (!bench::WriteRandomFile(file, std::min(kListMiB, mib - done) << 20, index + 1)) {
      std::fprintf(stderr, "can't write %s\n", file.c_str());
      return bench::kRunFailed;
    }
    files.push_back(file);
  }
  std::printf("%zu lists, %llu MiB in %s\n", files.size(), static_cast<unsigned long long>(mib), lists.c_str());

  // One command names all the files, so the cost of starting the process is paid once per trial
  // and not once per list.
  std::string command = "xxhsum -H3";
  for (const fs::path& file : files) command += " " + Quoted(file);
  command += " >/dev/null 2>&1";
  std::string hash;
  // xxhsum is timed first and ComputeListHash second. The first time over the second is then the
  // speed of ComputeListHash relative to xxhsum's, which is why the goal is a lower bound.
  const auto r = bench::MedianOfTrials(
      [&] { return bench::TimedRun([&] { return std::system(command.c_str()) == 0; }); },
      [&] {
        return bench::TimedRun([&] {
          hash = corvale::launcher::ComputeListHash(lists);
          // A 64-bit hash is 16 hex digits; any other length makes the trial fail.
          return hash.size() == 16;
        });
      },
      trials, bench::Clock::kProcessCpu);
  if (!r) {
    std::fprintf(stderr, "a run failed\n");
    return bench::kRunFailed;
  }
  const double gib = static_cast<double>(mib) / 1024;
  std::printf("xxhsum -H3:       %.3f s (%.2f GiB/s)\n", r->a_ns * 1e-9, gib / (r->a_ns * 1e-9));
  std::printf("ComputeListHash:  %.3f s (%.2f GiB/s) %s\n", r->b_ns * 1e-9, gib / (r->b_ns * 1e-9), hash.c_str());
  return bench::Report("speed of ComputeListHash / xxhsum's", *r, bench::AtLeast(0.9)) ? bench::kGoalsMet
                                                                                         : bench::kGoalMissed;
}
