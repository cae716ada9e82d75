// Installing a game with the install job against `cp -r` and `xxhsum -H2`,
// and checking one against `xxhsum -H2` (see kAbout).
//   build/default/bench/corvale_bench_launcher_install [MiB] [folder] [trials]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "launcher/install/hash.h"
#include "launcher/install/install_job.h"
#include "launcher/install/manifest.h"
#include "launcher/sources/folder_source.h"

namespace {

namespace fs = std::filesystem;
using namespace corvale::launcher;

// Generates a game folder from fixed seeds, building the manifest of hashes while it writes, then
// times the install job and shell commands over that same folder. PlanGame decides paths and
// sizes, WriteGame puts them on disk and fills the manifest, and TimeJob and TimeCommand turn one
// run of either side into times or a failure. The folder and its manifest must be complete before
// the source is opened and must stay unchanged through the trials, since both comparisons read
// them. The work folder is removed before the results are judged.
constexpr char kAbout[] =
    "Installing a game: the install job copying and verifying a generated game folder (its data forced to\n"
    "the disk as it goes) against `cp -r` of the same folder, `sync -f` on the copy (the same file system)\n"
    "and `xxhsum -H2` over the copy; and a check (a verify-only job) against `xxhsum -H2` over the same\n"
    "files. The game has the shape of the real disc (thousands of small sound files, a few hundred of a\n"
    "few MiB, a handful of large movies); it is written to the work folder (default: the temporary\n"
    "folder), needs about three times its size there and is removed at the end. Both sides read the\n"
    "source from the page cache: before each install and each copy the source is read again and the disk\n"
    "synced, with no target there. The install, which waits on the disk, is held to its wall time; the\n"
    "check to the CPU time of the process and its children. Goal: at least 0.9 of the peer's speed for\n"
    "both.";

// Advances the caller's state and returns a scrambled copy of it. The sequence depends on nothing
// but the starting state, so fixed seeds give the same files and contents on each run with the
// same size.
uint64_t Mix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// One planned file: its path relative to the game folder, and its size in bytes.
struct GameFile {
  std::string path;
  uint64_t size;
};

// Sizes spread like the disc's: most files are sounds of tens to hundreds of
// KiB; some are a few MiB; a few are 50 to 160 MiB.
std::vector<GameFile> PlanGame(uint64_t total) {
  std::vector<GameFile> files;
  uint64_t state = 42;
  uint64_t planned = 0;
  for (int n = 0; planned < total; ++n) {
    // Out of 1000 picks, 0 to 2 make a movie (0.3 %), 3 to 99 a region file (9.7 %) and the rest a
    // sound (90 %).
    const uint64_t pick = Mix(state) % 1000;
    uint64_t size;
    std::string path;
    if (pick < 3) {
      // The remainder is 0 to 109, so a movie is 50 to 159 MiB before the cut below.
      size = (50 + Mix(state) % 110) << 20;
      path = fmt::format("Cinematics/c{:05}.bik", n);
    } else if (pick < 100) {
      size = (1 + Mix(state) % 8) << 20;
      path = fmt::format("Regions/r{:03}/f{:05}.bin", n % 300, n);
    } else {
      size = 8192 + Mix(state) % (400 << 10);
      // The folder number wraps but the file number doesn't, so files 7 and 507 share folder s007
      // and still have different paths.
      path = fmt::format("Sounds/s{:03}/f{:05}.xwb", n % 500, n);
    }
    // Cuts the last file so that the planned sizes add up to exactly the total: with 16 MiB left,
    // a 60 MiB movie becomes 16 MiB. The loop condition keeps the remainder above zero, so no
    // planned file is empty.
    size = std::min(size, total - planned);
    planned += size;
    files.push_back({std::move(path), size});
  }
  // Added on top of the requested total, so the game is this many bytes larger than the MiB given.
  files.push_back({"default.xex", 4857856});
  return files;
}

bool WriteGame(const fs::path& folder, const std::vector<GameFile>& files, DiscManifest& manifest) {
  std::vector<uint64_t> block(1 << 20);  // 8 MiB of noise, read at a different place for each file
  uint64_t state = 7;
  for (uint64_t& word : block) word = Mix(state);
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  const uint64_t block_bytes = block.size() * sizeof(uint64_t);
  manifest.id = "bench";
  manifest.title = 1;
  for (const GameFile& file : files) {
    fs::create_directories((folder / file.path).parent_path());
    std::FILE* out = std::fopen((folder / file.path).c_str(), "wb");
    if (out == nullptr) return false;
    Xxh128Stream hash = Xxh128Stream::Create();
    uint64_t start = Mix(state) % block_bytes;
    for (uint64_t left = file.size; left > 0;) {
      // The first piece runs from the random start to the end of the block and later ones begin at
      // 0. A 20 MiB file starting at 3 MiB is written as 5, 8 and 7 MiB. Hashing the same pieces
      // here saves reading the file back for the manifest.
      const uint64_t count = std::min(left, block_bytes - start);
      if (std::fwrite(bytes + start, 1, count, out) != count) return false;
      hash.Update(bytes + start, count);
      left -= count;
      start = 0;
    }
    // Closing flushes what stdio still buffers, so a full disk may show only here. The file enters
    // the manifest after that has succeeded.
    if (std::fclose(out) != 0) return false;
    manifest.AddFile({file.path, file.size, {hash.Digest()}});
  }
  return true;
}


// The times of one install job to its end; failed when it did not end Done.
corvale::bench::Times TimeJob(GameSource& source, const DiscManifest& manifest, const fs::path& target, bool verify_only) {
  InstallJobSpec spec;
  // The spec holds plain pointers, so the source and the manifest have to outlive the job.
  spec.source = &source;
  spec.manifest = &manifest;
  spec.target = target;
  spec.verify_only = verify_only ? 1 : 0;
  spec.source_identity = "folder";
  // Started before the job is constructed, so its set-up counts as part of the install.
  const corvale::bench::Stopwatch watch;
  InstallJob job(std::move(spec));
  job.Start();
  while (job.State() == InstallJobState::kRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Taken before the end state is examined and before the job is destroyed. The polling above can
  // add about a millisecond to the wall time.
  const corvale::bench::Times times = watch.Elapsed();
  if (job.State() != InstallJobState::kDone) {
    std::fprintf(stderr, "the job ended %u: %s\n", static_cast<unsigned>(job.State()), job.Snapshot().message.c_str());
    return corvale::bench::Times::Failed();
  }
  return times;
}

corvale::bench::Times TimeCommand(const std::string& command) {
  const corvale::bench::Stopwatch watch;
  // system returns after the shell has ended, so the whole command chain is timed. A nonzero
  // status makes the trial a failure, not a short time.
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return corvale::bench::Times::Failed();
  }
  return watch.Elapsed();
}

}  // namespace

int main(int argc, char** argv) {
  namespace bench = corvale::bench;
  bench::Argument arguments[] = {bench::Number("MiB", "total size of the generated game", 512, 16, 65536),
                                 bench::Text("folder", "the work folder", ""), bench::Trials(41)};
  if (!bench::ReadArguments(argc, argv, kAbout, arguments)) return bench::kUsageExit;
  const uint64_t mib = static_cast<uint64_t>(arguments[0].number);
  const fs::path base = arguments[1].text.empty() ? fs::temp_directory_path() : fs::path(arguments[1].text);
  const int trials = static_cast<int>(arguments[2].number);
  // The process id keeps two runs with the same base folder apart.
  const fs::path work = base / fmt::format("corvale-install-bench-{}", ::getpid());
  const fs::path source_folder = work / "source";
  const std::vector<GameFile> files = PlanGame(mib << 20);
  DiscManifest manifest;
  std::printf("writing a game of %zu files, %llu MiB, to %s\n", files.size(), static_cast<unsigned long long>(mib),
              work.c_str());
  if (!WriteGame(source_folder, files, manifest)) {
    std::fprintf(stderr, "can't write the game\n");
    fs::remove_all(work);
    return bench::kRunFailed;
  }
  auto source = FolderSource::Open(source_folder);
  if (!source) {
    std::fprintf(stderr, "%s\n", source.error().c_str());
    fs::remove_all(work);
    return bench::kRunFailed;
  }
  const std::string q_source = "'" + source_folder.string() + "'";
  const std::string q_copy = "'" + (work / "copy").string() + "'";
  // The + passes many files to each xxhsum, so the peer doesn't pay for a process per file. The
  // hashes are discarded; only a failing exit status is noticed.
  const std::string xxhsum_of = " -type f -exec xxhsum -H2 {} + >/dev/null 2>&1";

  // Each install and copy starts from the same page cache: no target (the
  // side's last one removed), the whole source read into the cache again
  // (so that neither side reads what other programs' memory use evicted in
  // between), and nothing waiting to be written (synced). The trials take
  // turns, so that each side runs first in half of them.
  const std::string warm = "find " + q_source + " -type f -exec cat {} + >/dev/null";
  // Called inside each trial but before its stopwatch starts, so the clean-up, the reading and the
  // sync aren't timed.
  const auto prepare = [&](const fs::path& target) {
    fs::remove_all(target);
    std::system(warm.c_str());
    std::system("sync");
  };
  // Side a is the peer and side b the launcher, because speed over the peer's speed is the peer's
  // time over the launcher's. With 10 s for the peer and 11 s for the launcher the ratio is 0.91,
  // which meets the goal of 0.9.
  const auto install = bench::MedianOfTrials(
      [&] {
        prepare(work / "copy");
        return TimeCommand("cp -r " + q_source + " " + q_copy + " && sync -f " + q_copy + " && find " + q_copy +
                           xxhsum_of);
      },
      [&] {
        prepare(work / "installed");
        return TimeJob(**source, manifest, work / "installed", false);
      },
      trials, bench::Clock::kWall);
  // No preparation here: neither side writes, and the installs before have just read the source.
  // The job gets an empty target, as it only checks the source.
  const auto verify = bench::MedianOfTrials([&] { return TimeCommand("find " + q_source + xxhsum_of); },
                                            [&] { return TimeJob(**source, manifest, {}, true); }, trials,
                                            bench::Clock::kProcessCpu);
  fs::remove_all(work);
  if (!install || !verify) return bench::kRunFailed;
  std::printf("install (copy and verify): launcher %7.2f s, cp -r, sync -f and xxhsum %7.2f s (wall)\n",
              install->b_ns * 1e-9, install->a_ns * 1e-9);
  std::printf("verify only:               launcher %7.2f s, xxhsum %7.2f s (CPU); %7.2f s, %7.2f s (wall)\n",
              verify->b_ns * 1e-9, verify->a_ns * 1e-9, verify->b_wall_ns * 1e-9, verify->a_wall_ns * 1e-9);
  // Both reports are made before they are combined, so a missed install goal doesn't hide the
  // verify result.
  const bool install_met = bench::Report("install speed / the peer's", *install, bench::AtLeast(0.9));
  const bool verify_met = bench::Report("verify speed / the peer's", *verify, bench::AtLeast(0.9));
  return install_met && verify_met ? bench::kGoalsMet : bench::kGoalMissed;
}
