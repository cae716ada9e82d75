#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "launcher/common/file_lock.h"
#include "launcher/common/text.h"
#include "launcher/install/hash.h"
#include "launcher/install/install_folder.h"
#include "launcher/install/install_job.h"
#include "launcher/install/installed_files.h"
#include "launcher/install/journal.h"
#include "launcher/sources/disc_image_source.h"
#include "launcher/sources/folder_source.h"
#include "launcher/testing/memory_source.h"
#include "launcher/testing/test_game.h"
#include "launcher/tests/test_support.h"
#include "os/files.h"

namespace corvale::launcher {
namespace {

using namespace test;
using testing::MemorySource;

constexpr uint64_t kMiB = 1u << 20;

void WaitUntilEnded(const InstallJob& job) {
  while (job.State() == InstallJobState::kRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs a job to its end on its own thread and gives its result.
InstallResult RunJob(InstallJobSpec spec) {
  InstallJob job(std::move(spec));
  job.Start();
  WaitUntilEnded(job);
  return job.Snapshot();
}

// The same, giving the paths the run copied or checked (on_file_done), in order.
std::vector<std::string> RunRecording(InstallJobSpec spec, InstallResult* result = nullptr) {
  std::vector<std::string> copied;
  InstallJob* running = nullptr;
  spec.on_file_done = [&] { copied.push_back(running->CurrentFile()); };
  InstallJob job(std::move(spec));
  running = &job;
  job.Start();
  WaitUntilEnded(job);
  if (result) *result = job.Snapshot();
  return copied;
}

InstallJobSpec CopySpec(GameSource& source, const DiscManifest& manifest, const fs::path& target,
                        std::string identity = "folder") {
  InstallJobSpec spec;
  spec.source = &source;
  spec.manifest = &manifest;
  spec.target = target;
  spec.source_identity = std::move(identity);
  spec.free_space = [](const fs::path&) { return std::optional<uint64_t>(); };
  return spec;
}

// The XXH3-128 of every regular file below a folder, by relative path (the
// hash's own values are held to xxhsum's by the hash tests).
std::map<std::string, std::string> HashesOfFolder(const fs::path& folder) {
  std::map<std::string, std::string> hashes;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = ReadFile(entry.path());
    hashes[fs::relative(entry.path(), folder).generic_string()] =
        Xxh128({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}).ToHex();
  }
  return hashes;
}

std::map<std::string, std::string> HashesOf(const DiscManifest& manifest) {
  std::map<std::string, std::string> hashes;
  for (const ManifestFile& file : manifest.Files()) hashes[file.path] = file.hashes.front().ToHex();
  return hashes;
}

std::string JournalText(const fs::path& target) { return ReadFile(target / std::string(kInstallJournalName)); }
std::string MarkerText(const fs::path& target) { return ReadFile(target / std::string(kInstallMarkerName)); }
bool HasPartial(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().string().ends_with(".partial")) return true;
  }
  return false;
}

TEST(InstallJob, InstallsTheTestGameFromItsImageAndFromItsFolder) {
  const DiscManifest manifest = testing::TestGameManifest();
  for (const bool image : {true, false}) {
    SCOPED_TRACE(image ? "disc image" : "folder");
    TempFolder temp;
    std::unique_ptr<GameSource> source;
    if (image) {
      ASSERT_TRUE(testing::WriteTestGameImage(temp / "game.iso"));
      auto opened = DiscImageSource::Open(temp / "game.iso");
      ASSERT_TRUE(opened) << opened.error();
      source = std::move(*opened);
    } else {
      testing::WriteTestGameFolder(temp / "files");
      auto opened = FolderSource::Open(temp / "files");
      ASSERT_TRUE(opened) << opened.error();
      source = std::move(*opened);
    }
    const fs::path target = temp / "installed" / "game";
    InstallJobSpec spec = CopySpec(*source, manifest, target, image ? "image:game.iso" : "folder");
    spec.reserve_bytes = 1u << 30;
    spec.free_space = {};  // the real drive: the test game is small
    std::vector<std::string> processed;
    InstallJob* running = nullptr;
    spec.on_file_done = [&] { processed.push_back(running->CurrentFile()); };
    InstallJob job(std::move(spec));
    running = &job;
    job.Start();
    uint64_t last_bytes = 0;
    uint64_t last_files = 0;
    bool grew = true;
    while (job.State() == InstallJobState::kRunning) {
      const uint64_t bytes = job.BytesDone();
      const uint64_t files = job.FilesDone();
      grew = grew && bytes >= last_bytes && files >= last_files;
      last_bytes = bytes;
      last_files = files;
    }
    const InstallResult result = job.Snapshot();
    ASSERT_EQ(result.state, InstallJobState::kDone) << result.message;
    EXPECT_TRUE(grew) << "the counters only grow";
    EXPECT_EQ(job.FilesDone(), job.FilesTotal());
    EXPECT_EQ(job.BytesDone(), job.BytesTotal());
    EXPECT_EQ(job.FilesTotal(), manifest.Files().size());
    EXPECT_EQ(job.BytesTotal(), manifest.TotalBytes());
    EXPECT_EQ(result.files, manifest.Files().size());
    EXPECT_EQ(result.extra_files, 0u) << "the $SystemUpdate file is skipped, not extra";
    ASSERT_FALSE(processed.empty());
    EXPECT_EQ(processed.back(), "default.xex") << "the entry file comes last";
    EXPECT_EQ(processed.size(), manifest.Files().size());

    std::map<std::string, std::string> installed = HashesOfFolder(target);
    EXPECT_EQ(installed.erase(std::string(kInstallMarkerName)), 1u);
    EXPECT_EQ(installed.erase(std::string(kInstallLockName)), 1u);
    EXPECT_EQ(installed, HashesOf(manifest)) << "every file as the manifest lists it, and nothing else";
    EXPECT_EQ(MarkerText(target), fmt::format("manifest 51A0C3E9-test1\nfiles {}\nbytes {}\noverride 0\n",
                                              manifest.Files().size(), manifest.TotalBytes()));
    EXPECT_FALSE(fs::exists(target / std::string(kInstallJournalName)));
    std::string id;
    EXPECT_TRUE(HasInstallMarker(target, &id));
    EXPECT_EQ(id, manifest.id);
  }
}

// The test game as an image, with one file changed or left out.
struct DamageCase {
  const char* name;
  const char* path;
  bool drop;
  InstallJobState state;
  std::vector<std::string> mismatched;
  std::vector<std::string> missing;
  const char* message;
};

TEST(InstallJob, ADamagedImageIsDamagedOrFailsOnItsEntry) {
  const DiscManifest manifest = testing::TestGameManifest();
  const DamageCase cases[] = {
      {"a changed byte", "Movies/Intro.wmv", false, InstallJobState::kDamaged, {"Movies/Intro.wmv"}, {}, ""},
      {"a missing file", "Sounds/Music.xwb", true, InstallJobState::kDamaged, {}, {"Sounds/Music.xwb"}, ""},
      {"a changed entry", "default.xex", false, InstallJobState::kFailed, {}, {},
       "default.xex changed while installing. Check the disc image or folder."},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    testing::XdvdfsWriter writer;
    for (const testing::TestGameFile& file : testing::TestGameFiles()) {
      if (file.path != c.path) {
        writer.AddFile(file.path, file.bytes);
      } else if (!c.drop) {
        std::vector<uint8_t> bytes = file.bytes;
        bytes[bytes.size() / 2] ^= 0x20;
        writer.AddFile(file.path, std::move(bytes));
      }
    }
    ASSERT_TRUE(writer.Write(temp / "game.iso"));
    auto image = DiscImageSource::Open(temp / "game.iso");
    ASSERT_TRUE(image) << image.error();
    const fs::path target = temp / "game";
    InstallJob job(CopySpec(**image, manifest, target, "image:game.iso"));
    job.Start();
    WaitUntilEnded(job);
    InstallResult result = job.Snapshot();
    EXPECT_EQ(result.state, c.state) << result.message;
    EXPECT_EQ(result.mismatched, c.mismatched);
    EXPECT_EQ(result.missing, c.missing);
    EXPECT_EQ(result.message, c.message);
    EXPECT_FALSE(fs::exists(target / std::string(kInstallMarkerName)));
    if (c.state == InstallJobState::kFailed) {
      EXPECT_TRUE(fs::exists(target / "default.xex")) << "the changed entry is in place, recorded as such";
      EXPECT_TRUE(JournalText(target).ends_with("M default.xex\n")) << JournalText(target);
      continue;
    }
    job.AcceptWithProblems();
    EXPECT_EQ(job.State(), InstallJobState::kDone);
    EXPECT_EQ(job.Snapshot().override_accepted, 1);
    EXPECT_TRUE(MarkerText(target).ends_with("override 1\n")) << MarkerText(target);
    EXPECT_FALSE(fs::exists(target / std::string(kInstallJournalName)));
  }
}

// A child process whose writes stop at `limit` bytes per file, as a full disk
// would stop them; the free-space seam answers `free` after the first query
// (the check before the run).
struct FullDiskCase {
  const char* name;
  std::optional<uint64_t> free;
  const char* said;  // what the message says after the install folder
};

TEST(InstallJob, AFullDiskFailsTheFileKeepsTheRestAndTheNextJobResumes) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the job in a forked child (with a file-size or process limit, as another user, or killed mid-copy); Windows has no fork";
#else
  const DiscManifest manifest = testing::TestGameManifest();
  const FullDiskCase cases[] = {
      {"nearly no space left", 4096,
       ": the drive is full. Free up some space on it (or choose another place to install), then press Try again."},
      {"space left", uint64_t{1} << 40, " (File too large). Check that the drive is connected, then press Try again."},
      {"space unknown", std::nullopt, " (File too large). Check that the drive is connected, then press Try again."},
  };
  for (const FullDiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    testing::WriteTestGameFolder(temp / "files");
    const fs::path target = temp / "game";
    const fs::path message_file = temp / "message.txt";
    const int end = RunInChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{64 * 1024, 64 * 1024};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      auto source = FolderSource::Open(temp / "files");
      if (!source) return 3;
      InstallJobSpec spec = CopySpec(**source, manifest, target);
      int queries = 0;
      spec.free_space = [&](const fs::path&) { return queries++ == 0 ? std::optional<uint64_t>() : c.free; };
      const InstallResult result = RunJob(std::move(spec));
      WriteFile(message_file, result.message);
      return result.state == InstallJobState::kFailed ? 0 : 4;
    });
    ASSERT_EQ(end, 0);
    const std::string message = ReadFile(message_file);
    EXPECT_EQ(message, "The game files couldn't be saved to " + target.string() + c.said);
    // Files are processed in path order: the two before Movies/Intro.wmv (100 KiB) made it.
    EXPECT_TRUE(fs::exists(target / "Configurations/Empty.cfg"));
    EXPECT_TRUE(fs::exists(target / "Maps/ce314ea5f3f1f99e.map"));
    EXPECT_FALSE(fs::exists(target / "Movies/Intro.wmv"));
    EXPECT_FALSE(HasPartial(target));
    EXPECT_EQ(JournalText(target), "corvale-install 1 51A0C3E9-test1 folder\nD Configurations/Empty.cfg\n"
                                   "D Maps/ce314ea5f3f1f99e.map\n");

    auto source = FolderSource::Open(temp / "files");
    ASSERT_TRUE(source);
    InstallResult resumed;
    EXPECT_EQ(RunRecording(CopySpec(**source, manifest, target), &resumed),
              (std::vector<std::string>{"Movies/Intro.wmv", "Regions/Region01/Terrain.bin",
                                        "Sounds/English/Speech01.xwb", "Sounds/Music.xwb", "nxeart", "default.xex"}))
        << "each remaining file once";
    EXPECT_EQ(resumed.state, InstallJobState::kDone) << resumed.message;
    EXPECT_EQ(resumed.resumed, 1);
    std::map<std::string, std::string> installed = HashesOfFolder(target);
    installed.erase(std::string(kInstallMarkerName));
    installed.erase(std::string(kInstallLockName));
    EXPECT_EQ(installed, HashesOf(manifest));
  }
#endif
}

TEST(InstallJob, ASmallFileSystemRunsOutOfSpace) {
  TempFolder temp;
  const fs::path mount = temp / "small";
  fs::create_directories(mount);
  ScopedMount small("-t tmpfs -o size=256k tmpfs '" + mount.string() + "'", mount);
  if (!small.mounted) GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
  const DiscManifest manifest = testing::TestGameManifest();
  testing::WriteTestGameFolder(temp / "files");
  auto source = FolderSource::Open(temp / "files");
  ASSERT_TRUE(source);
  InstallJobSpec spec = CopySpec(**source, manifest, mount / "game");
  spec.free_space = {};
  spec.reserve_bytes = 0;
  // The check before the run would refuse the small drive; let it pass once.
  int queries = 0;
  spec.free_space = [&](const fs::path& path) -> std::optional<uint64_t> {
    if (queries++ == 0) return std::nullopt;
    auto free = os::FreeSpace(path);
    return free ? std::optional<uint64_t>(*free) : std::nullopt;
  };
  const InstallResult result = RunJob(std::move(spec));
  EXPECT_EQ(result.state, InstallJobState::kFailed);
  EXPECT_EQ(result.message,
            "The game files couldn't be saved to " + (mount / "game").string() +
                ": the drive is full. Free up some space on it (or choose another place to install), then press Try "
                "again.");
  EXPECT_FALSE(HasPartial(mount / "game"));
  EXPECT_TRUE(fs::exists(mount / "game" / std::string(kInstallJournalName)));
}

// The free space of a folder still to be made is that of the nearest folder
// on its way that is there, and never of one above its root: on Windows a
// share that isn't there has none known, never the working folder's drive's.
TEST(InstallJob, FreeSpaceIsAskedOfTheNearestFolderThereWithinTheRoot) {
  TempFolder temp;
  struct Case {
    fs::path path;
    fs::path asked;  // the text expected
  };
  std::vector<Case> cases = {
      {temp / "new" / "deeper", temp.path()},
      {temp.path(), temp.path()},
#ifdef _WIN32
      {L"\\\\corvale-no-server\\share\\Games\\Corvale", L"\\\\corvale-no-server\\share\\"},
      {L"\\\\?\\UNC\\corvale-no-server\\share\\Games", L"\\\\?\\UNC\\corvale-no-server\\share\\"},
#else
      {"/corvale-no-such-folder/Games", "/"},
#endif
  };
  for (const Case& c : cases) {
    std::vector<fs::path> asked;
    const auto query = [&](const fs::path& path) -> std::optional<uint64_t> {
      asked.push_back(path);
      return 7;
    };
    EXPECT_EQ(InstallJob::FreeSpaceAt(c.path, query), std::optional<uint64_t>(7));
    ASSERT_EQ(asked.size(), 1u) << c.path.string();
    EXPECT_EQ(asked[0].native(), c.asked.native()) << c.path.string();
  }
#ifdef _WIN32
  EXPECT_EQ(InstallJob::FreeSpaceAt(L"\\\\corvale-no-server\\share\\Games", {}), std::nullopt);
#endif
}

// Edge cases over a source in memory.
class InstallJobEdges : public ::testing::Test {
 protected:
  InstallJobEdges() {
    AddFiles(source);
    manifest = source.Manifest();
  }
  // The fixture's four files.
  static void AddFiles(MemorySource& into) {
    into.AddGenerated("Maps/a.map", 3000, 1);
    into.AddGenerated("Sounds/b.xwb", 5000, 2);
    into.AddGenerated("default.xex", 700, 3);
    into.AddGenerated("Sounds/c.xwb", 0, 4);
  }
  InstallResult Run(InstallJobSpec spec) { return RunJob(std::move(spec)); }
  InstallJobSpec Spec() { return CopySpec(source, manifest, target); }

  TempFolder temp;
  MemorySource source;
  DiscManifest manifest;
  fs::path target = temp / "game";
};

TEST_F(InstallJobEdges, ASourceWithoutGameFilesIsDamagedWithOnlyAJournalHeader) {
  MemorySource empty;
  empty.AddGenerated("other.bin", 10, 0);
  const InstallResult result = Run(CopySpec(empty, manifest, target));
  EXPECT_EQ(result.state, InstallJobState::kDamaged);
  EXPECT_EQ(result.missing, (std::vector<std::string>{"Maps/a.map", "Sounds/b.xwb", "default.xex", "Sounds/c.xwb"}));
  EXPECT_EQ(result.extra_files, 1u);
  EXPECT_EQ(JournalText(target), "corvale-install 1 test-manifest folder\n");
}

TEST_F(InstallJobEdges, VerifyOnlyWritesNothingAndIgnoresTheReserve) {
  InstallJobSpec spec = Spec();
  spec.verify_only = 1;
  spec.target.clear();
  spec.reserve_bytes = ~uint64_t{0};
  spec.free_space = [](const fs::path&) { return std::optional<uint64_t>(0); };
  const InstallResult result = Run(std::move(spec));
  EXPECT_EQ(result.state, InstallJobState::kDone) << result.message;
  EXPECT_EQ(result.files, 4u);
  EXPECT_EQ(result.bytes, 8700u);
  EXPECT_TRUE(temp.List().empty());

  // An entry that changed fails a check as well.
  source.Damage("default.xex", 5);
  InstallJobSpec again = Spec();
  again.verify_only = 1;
  EXPECT_EQ(Run(std::move(again)).message, "default.xex changed while installing. Check the disc image or folder.");
  EXPECT_TRUE(temp.List().empty());
}

TEST_F(InstallJobEdges, SkippedFilesCountNowhereAndExtraFilesOnlyCount) {
  MemorySource more;
  more.AddGenerated("$SystemUpdate/su.bin", 100, 0);
  more.AddGenerated("default.xex", 700, 3);
  more.AddGenerated("Extra/x.bin", 50, 9);
  const DiscManifest listed = more.Manifest("$SYSTEMUPDATE/");
  MemorySource source_with_extra;
  source_with_extra.AddGenerated("$SystemUpdate/su.bin", 100, 0);
  source_with_extra.AddGenerated("Extra/x.bin", 50, 9);
  source_with_extra.AddGenerated("Extra/y.bin", 50, 9);
  source_with_extra.AddGenerated("default.xex", 700, 3);
  const InstallResult result = Run(CopySpec(source_with_extra, listed, target));
  EXPECT_EQ(result.state, InstallJobState::kDone) << result.message;
  EXPECT_EQ(result.extra_files, 1u);
  EXPECT_EQ(result.files, 2u);
  EXPECT_FALSE(fs::exists(target / "$SystemUpdate"));
  EXPECT_FALSE(fs::exists(target / "Extra/y.bin"));
}

// Two copies of the program never install into one folder at once: the job
// holds the folder's lock for its whole life, and a job that finds it held
// fails before it changes anything, saying what to do.
TEST_F(InstallJobEdges, OneJobAtATimeInstallsIntoAFolder) {
  const fs::path lock_path = target / std::string(kInstallLockName);
  FileLock other;  // another copy's job
  ASSERT_FALSE(other.TryTake(lock_path));
  WriteFile(target / std::string(kInstallMarkerName), "an earlier install's marker");
  const InstallResult refused = Run(Spec());
  EXPECT_EQ(refused.state, InstallJobState::kFailed);
  EXPECT_EQ(refused.message, fmt::format("Another copy of the game's installer is installing into {} right now. Let "
                                         "it finish, or close it, then press Try again here.",
                                         WideToUtf8(target)));
  EXPECT_EQ(ReadFile(target / std::string(kInstallMarkerName)), "an earlier install's marker");
  EXPECT_FALSE(fs::exists(target / std::string(kInstallJournalName)));

  other.Release();
  {
    InstallJobSpec spec = Spec();
    InstallJob job(std::move(spec));
    job.Start();
    WaitUntilEnded(job);
    ASSERT_EQ(job.State(), InstallJobState::kDone) << job.Snapshot().message;
    // Held until the job goes, past the end of its run.
    EXPECT_TRUE(IsLockHeldElsewhere(other.TryTake(lock_path)));
  }
  EXPECT_FALSE(other.TryTake(lock_path));
  other.Release();
  // The game's files going take the lock file along, unless it is held.
  EXPECT_EQ(RemoveInstalledFiles(target, manifest), 0u);
  EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(InstallJobEdges, ACancelAfterTheLastFileEndsCancelledWithoutAMarker) {
  InstallJobSpec spec = Spec();
  InstallJob* running = nullptr;
  spec.on_file_done = [&] {
    if (running->FilesDone() == running->FilesTotal()) running->RequestCancel();
  };
  InstallJob job(std::move(spec));
  running = &job;
  job.Start();
  WaitUntilEnded(job);
  EXPECT_EQ(job.State(), InstallJobState::kCancelled);
  EXPECT_TRUE(job.IsFinished());
  EXPECT_EQ(job.Snapshot().files, 0u);
  EXPECT_EQ(job.Snapshot().message, "");
  EXPECT_FALSE(fs::exists(target / std::string(kInstallMarkerName)));
  EXPECT_TRUE(job.RequestCancel()) << "already set";
}

TEST_F(InstallJobEdges, AResumeTrustsOnlyDoneRecordsWhoseFileHasItsSize) {
  struct ResumeCase {
    const char* name;
    std::string journal;
    std::function<void()> prepare;
    std::vector<std::string> copied;
    bool resumed;
  };
  const std::string header = "corvale-install 1 test-manifest folder\n";
  const auto install_all = [&] {
    fs::remove_all(target);
    ASSERT_EQ(Run(Spec()).state, InstallJobState::kDone);
  };
  const std::vector<ResumeCase> cases = {
      {"done records and files in place", header + "D Maps/a.map\nD sounds/B.XWB\nD Sounds/c.xwb\n", [] {},
       {"default.xex"}, true},
      {"a done file that is gone", header + "D Maps/a.map\nD Sounds/b.xwb\nD Sounds/c.xwb\n",
       [&] { fs::remove(target / "Sounds/b.xwb"); }, {"Sounds/b.xwb", "default.xex"}, true},
      {"a done file of another size", header + "D Maps/a.map\nD Sounds/b.xwb\nD Sounds/c.xwb\n",
       [&] { WriteFile(target / "Maps/a.map", "short"); }, {"Maps/a.map", "default.xex"}, true},
      {"a mismatch record last", header + "D Maps/a.map\nM Maps/a.map\nD Sounds/b.xwb\nD Sounds/c.xwb\n", [] {},
       {"Maps/a.map", "default.xex"}, true},
      {"a record cut off", header + "D Maps/a.map\nD Sounds/b.xwb\nD Sounds/c.xwb", [] {},
       {"Sounds/c.xwb", "default.xex"}, true},
      {"another manifest", "corvale-install 1 other folder\nD Maps/a.map\n", [] {},
       {"Maps/a.map", "Sounds/b.xwb", "Sounds/c.xwb", "default.xex"}, false},
      {"another source", "corvale-install 1 test-manifest image:x.iso\nD Maps/a.map\n", [] {},
       {"Maps/a.map", "Sounds/b.xwb", "Sounds/c.xwb", "default.xex"}, false},
  };
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    install_all();
    WriteFile(target / std::string(kInstallJournalName), c.journal);
    c.prepare();
    InstallResult result;
    EXPECT_EQ(RunRecording(Spec(), &result), c.copied);
    EXPECT_EQ(result.state, InstallJobState::kDone) << result.message;
    EXPECT_EQ(result.resumed, c.resumed ? 1 : 0);
    EXPECT_EQ(result.files, 4u) << "files taken from the journal count";
    EXPECT_EQ(result.bytes, 8700u);
    EXPECT_EQ(ReadFile(target / "Maps/a.map").size(), 3000u);
  }
}

// A repair after a check of the installed copy: the files the check found
// matching are taken as done when they are in place with their size, and
// only the rest is copied (and checked) again; the marker counts them all.
TEST_F(InstallJobEdges, ARepairCopiesOnlyWhatTheCheckDidNotFindInPlace) {
  struct RepairCase {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> checked_in_place;
    std::vector<std::string> copied;
  };
  const std::vector<RepairCase> cases = {
      {"one file damaged", [&] { WriteFile(target / "Maps/a.map", std::string(3000, 'x')); },
       {"sounds/B.XWB", "Sounds/c.xwb", "default.xex"}, {"Maps/a.map"}},
      {"one damaged and one gone since the check",
       [&] {
         WriteFile(target / "Maps/a.map", std::string(3000, 'x'));
         fs::remove(target / "Sounds/b.xwb");
       },
       {"Sounds/b.xwb", "Sounds/c.xwb", "default.xex"}, {"Maps/a.map", "Sounds/b.xwb"}},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target);
    ASSERT_EQ(Run(Spec()).state, InstallJobState::kDone);
    c.damage();
    InstallJobSpec spec = Spec();
    spec.checked_in_place = c.checked_in_place;
    InstallResult result;
    EXPECT_EQ(RunRecording(std::move(spec), &result), c.copied);
    ASSERT_EQ(result.state, InstallJobState::kDone) << result.message;
    EXPECT_EQ(result.files, 4u);
    EXPECT_EQ(result.bytes, 8700u);
    EXPECT_EQ(HashesOfFolder(target).at("Maps/a.map"), HashesOf(manifest).at("Maps/a.map"));
    EXPECT_EQ(MarkerText(target), InstallMarkerText(manifest.id, 4, 8700, false));
  }
  // A check's findings never reach a copy that only checks.
  InstallJobSpec check = CopySpec(source, manifest, {});
  check.verify_only = 1;
  check.checked_in_place = {"Maps/a.map", "Sounds/b.xwb", "Sounds/c.xwb", "default.xex"};
  EXPECT_EQ(RunRecording(std::move(check)).size(), 4u);
}

// A repair from a source whose own copy of a file is damaged, or whose run
// stops: the copy keeps what it had (a file the source holds damaged never
// replaces one in place, nor fills a gap) and the marker it took away goes
// back as it was. An install that is no repair puts such a file in.
TEST_F(InstallJobEdges, ARepairNeverLeavesTheCopyWorseThanItFoundIt) {
  struct Case {
    const char* name;
    bool repair;
    const char* source_damage;  // the source's file whose byte 10 is changed
    InstallJobState state;
    bool gone_before = false;  // the copy's own file was removed before the run
  };
  const Case cases[] = {
      {"repair, a damaged file", true, "Maps/a.map", InstallJobState::kDamaged},
      {"repair, a damaged file missing from the copy", true, "Maps/a.map", InstallJobState::kDamaged, true},
      {"repair, a damaged executable", true, "default.xex", InstallJobState::kFailed},
      {"install, a damaged file", false, "Maps/a.map", InstallJobState::kDamaged},
  };
  // A repair asked to stop after its first file: the marker goes back too.
  {
    fs::remove_all(target);
    ASSERT_EQ(Run(Spec()).state, InstallJobState::kDone);
    const std::string marker = MarkerText(target);
    InstallJobSpec spec = Spec();
    spec.repair = true;
    InstallJob* running = nullptr;
    spec.on_file_done = [&running] { running->RequestCancel(); };
    InstallJob job(std::move(spec));
    running = &job;
    job.Start();
    WaitUntilEnded(job);
    EXPECT_EQ(job.State(), InstallJobState::kCancelled);
    EXPECT_EQ(MarkerText(target), marker);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource damaged;
    AddFiles(damaged);
    fs::remove_all(target);
    ASSERT_EQ(Run(Spec()).state, InstallJobState::kDone);
    const std::string marker = MarkerText(target);
    const std::string own = c.source_damage;
    const std::string before(own == "default.xex" ? 700 : 3000, 'x');
    if (c.gone_before) {
      fs::remove(target / own);
    } else {
      WriteFile(target / own, before);
    }
    damaged.Damage(c.source_damage, 10);
    InstallJobSpec spec = CopySpec(damaged, manifest, target);
    spec.repair = c.repair;
    const InstallResult result = Run(std::move(spec));
    EXPECT_EQ(result.state, c.state) << result.message;
    if (c.repair) {
      if (c.gone_before) {
        EXPECT_FALSE(fs::exists(target / own));
      } else {
        EXPECT_EQ(ReadFile(target / own), before);
      }
      EXPECT_FALSE(fs::exists(target / (own + std::string(kPartialSuffix))));
      EXPECT_EQ(MarkerText(target), marker);
    } else {
      EXPECT_NE(ReadFile(target / own), before);
      EXPECT_FALSE(fs::exists(target / std::string(kInstallMarkerName)));
    }
  }
}

// The disc's file system holds names without regard to letter case: a file
// the source spells otherwise ("DEFAULT.XEX", "MAPS/A.MAP") goes in under the
// manifest's name, and one in place under it needs nothing written.
TEST_F(InstallJobEdges, AFileTheSourceSpellsOtherwiseGoesInUnderTheManifestsName) {
  MemorySource capitals;
  capitals.AddGenerated("MAPS/A.MAP", 3000, 1);
  capitals.AddGenerated("Sounds/B.XWB", 5000, 2);
  capitals.AddGenerated("DEFAULT.XEX", 700, 3);
  capitals.AddGenerated("sounds/C.xwb", 0, 4);
  const InstallResult result = Run(CopySpec(capitals, manifest, target));
  ASSERT_EQ(result.state, InstallJobState::kDone) << result.message;
  std::map<std::string, std::string> installed = HashesOfFolder(target);
  installed.erase(std::string(kInstallMarkerName));
  installed.erase(std::string(kInstallLockName));
  EXPECT_EQ(installed, HashesOf(manifest));
  InstallJob again(CopySpec(capitals, manifest, target));
  EXPECT_EQ(again.NeededSpace().to_write, 0u);
}

#ifndef _WIN32
// An earlier install that kept the disc's spellings (DEFAULT.XEX, MAPS/A.MAP)
// left copies that nothing reads beside the manifest's names: the install
// removes them, and a folder spelled otherwise once nothing else is in it,
// but never a file that is no other spelling of a game file. (Windows tells no
// letter cases apart: the two names are one file there.)
TEST_F(InstallJobEdges, AnInstallRemovesTheCopiesOtherSpellingsOfItsFilesLeft) {
  fs::create_directories(target);
  WriteFile(target / "DEFAULT.XEX", std::string(700, 'o'));
  WriteFile(target / "MAPS" / "A.MAP", std::string(3000, 'o'));
  WriteFile(target / "SOUNDS" / "B.XWB", std::string(5000, 'o'));
  WriteFile(target / "SOUNDS" / "mine.txt", "the player's own");
  WriteFile(target / "default.xex.txt", "the player's own");
  fs::create_directories(target / "Default.xex");  // a folder, not a file
  const InstallResult result = Run(Spec());
  ASSERT_EQ(result.state, InstallJobState::kDone) << result.message;
  for (const char* gone : {"DEFAULT.XEX", "MAPS/A.MAP", "MAPS", "SOUNDS/B.XWB"}) {
    EXPECT_FALSE(fs::exists(target / gone)) << gone;
  }
  for (const char* kept : {"SOUNDS/mine.txt", "default.xex.txt", "Default.xex"}) {
    EXPECT_TRUE(fs::exists(target / kept)) << kept;
  }
  std::map<std::string, std::string> installed = HashesOfFolder(target);
  for (const char* other : {".corvale-installed", ".corvale-install.lock", "SOUNDS/mine.txt", "default.xex.txt"}) {
    installed.erase(other);
  }
  EXPECT_EQ(installed, HashesOf(manifest));

  // A file the source lacks is not in place under the manifest's name: its
  // copy under another spelling is all there is of it, and stays.
  fs::remove_all(target);
  fs::create_directories(target);
  WriteFile(target / "SOUNDS" / "C.XWB", "");
  MemorySource without;
  without.AddGenerated("Maps/a.map", 3000, 1);
  without.AddGenerated("Sounds/b.xwb", 5000, 2);
  without.AddGenerated("default.xex", 700, 3);
  EXPECT_EQ(Run(CopySpec(without, manifest, target)).state, InstallJobState::kDamaged);
  EXPECT_TRUE(fs::exists(target / "SOUNDS" / "C.XWB"));
}
#endif

// Where the file system tells no letter cases apart (Windows), an earlier
// install's DEFAULT.XEX is the file the install writes as default.xex: the
// other spelling is one name of it, and it stays, with the game's bytes.
TEST_F(InstallJobEdges, WhereCasesAreOneTheOtherSpellingIsTheInstalledFile) {
  fs::create_directories(target);
  WriteFile(target / "probe", "");
  if (!fs::exists(target / "PROBE")) GTEST_SKIP() << "this file system tells letter cases apart";
  fs::remove(target / "probe");
  WriteFile(target / "DEFAULT.XEX", std::string(700, 'o'));
  WriteFile(target / "MAPS" / "A.MAP", std::string(3000, 'o'));
  ASSERT_EQ(Run(Spec()).state, InstallJobState::kDone);
  std::map<std::string, std::string> installed;
  for (const auto& [path, hash] : HashesOfFolder(target)) installed[ToLowerAscii(path)] = hash;
  for (const auto& [path, hash] : HashesOf(manifest)) EXPECT_EQ(installed[ToLowerAscii(path)], hash) << path;
}

// A source that lists the executable twice, the disc's own first: the second
// copy fails its check in place of the first. The retry must not take the
// first copy's done record for the file now there.
TEST_F(InstallJobEdges, ARetryChecksAnExecutableWhoseCheckFailedAgain) {
  source.AddGenerated("default.xex", 700, 9);
  for (const bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "the retry" : "the first run");
    InstallResult result = Run(Spec());
    EXPECT_EQ(result.state, InstallJobState::kFailed);
    EXPECT_EQ(result.message, "default.xex changed while installing. Check the disc image or folder.");
    EXPECT_EQ(result.resumed, retry ? 1 : 0);
    EXPECT_FALSE(fs::exists(target / std::string(kInstallMarkerName)));
    const std::string installed = ReadFile(target / "default.xex");
    EXPECT_FALSE(manifest.Find("default.xex")->Accepts(
        Xxh128({reinterpret_cast<const uint8_t*>(installed.data()), installed.size()})));
  }
}

TEST_F(InstallJobEdges, FreeSpaceMustCoverWhatIsMissingPlusTheLargestFileAndTheReserve) {
  const uint64_t reserve = 1000;
  const uint64_t need = 8700 + 5000 + reserve;
  struct SpaceCase {
    std::optional<uint64_t> free;
    bool passes;
  };
  for (const SpaceCase& c : {SpaceCase{std::nullopt, true}, SpaceCase{need, true}, SpaceCase{need - 1, false}}) {
    SCOPED_TRACE(c.free ? std::to_string(*c.free) : "unknown");
    fs::remove_all(target);
    InstallJobSpec spec = Spec();
    spec.reserve_bytes = reserve;
    std::vector<fs::path> asked;
    spec.free_space = [&](const fs::path& path) {
      asked.push_back(path);
      return c.free;
    };
    const InstallResult result = Run(std::move(spec));
    EXPECT_EQ(result.state, c.passes ? InstallJobState::kDone : InstallJobState::kFailed);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), temp.path()) << "the nearest folder that exists";
    if (!c.passes) {
      // The game's 8,700 bytes apart from the 6,000 that stay free (the
      // largest file's room and the reserve); the drive's 14,699.
      // In kilobytes the need and the free space would both read 15 KB: the
      // sizes are in bytes, which show the one missing.
#ifdef _WIN32
      EXPECT_EQ(result.message,
                "There isn't enough free space. The game needs 14,700 bytes more and the drive has 14,699 bytes free. "
                "Free up some space, or choose another place to install.");
#else
      EXPECT_EQ(result.message,
                "There isn't enough free space. The game takes 8,700 bytes, and 6,000 bytes more must stay free "
                "beside it, but the drive has 14,699 bytes free. Free up some space, or choose another place to "
                "install.");
#endif
      EXPECT_FALSE(fs::exists(target)) << "nothing was touched";
    }
  }
  // Everything in place: the largest file and the reserve are still needed.
  ASSERT_EQ(Run(Spec()).state, InstallJobState::kDone);
  InstallJobSpec spec = Spec();
  spec.reserve_bytes = reserve;
  InstallJob job(std::move(spec));
  const InstallJob::SpaceNeed space = job.NeededSpace();
  EXPECT_EQ(space.Needed(), 5000u);
  EXPECT_EQ(space.to_write, 0u);
  EXPECT_EQ(space.game, 8700u) << "the game's size, all of it in place";
}

TEST_F(InstallJobEdges, OneFileSizesHashesAndOldCopies) {
  // The zero-byte file is created and matches; a manifest with two hashes
  // takes either; a size the manifest does not list is copied but mismatches.
  DiscManifest changed;
  changed.id = manifest.id;
  changed.title = 1;
  changed.AddFile({"Maps/a.map", 3000, {Hash128{1, 2}, manifest.Find("Maps/a.map")->hashes.front()}});
  changed.AddFile({"Sounds/b.xwb", 4999, manifest.Find("Sounds/b.xwb")->hashes});
  changed.AddFile({"Sounds/c.xwb", 0, {Xxh128({})}});
  changed.AddFile(*manifest.Find("default.xex"));
  WriteFile(target / "Maps/a.map", "an older copy");
  const InstallResult result = Run(CopySpec(source, changed, target));
  EXPECT_EQ(result.state, InstallJobState::kDamaged);
  EXPECT_EQ(result.mismatched, std::vector<std::string>{"Sounds/b.xwb"});
  EXPECT_EQ(fs::file_size(target / "Sounds/b.xwb"), 5000u) << "copied and in place though it mismatched";
  EXPECT_EQ(fs::file_size(target / "Sounds/c.xwb"), 0u);
  EXPECT_EQ(fs::file_size(target / "Maps/a.map"), 3000u);
  EXPECT_EQ(JournalText(target), "corvale-install 1 test-manifest folder\nD Maps/a.map\nM Sounds/b.xwb\n"
                                 "D Sounds/c.xwb\nD default.xex\n");
}

TEST_F(InstallJobEdges, EveryExitOfAFileLeavesTheFinishedFileOrNoTrace) {
  struct ExitCase {
    const char* name;
    std::function<void(InstallJobSpec&, InstallJob*&)> arrange;
    std::optional<os::FileStep> fault;
    InstallJobState state;
    const char* message_start;
  };
  MemorySource big(true);
  big.AddGenerated("Movies/big.wmv", 10 * kMiB + 123, 7);
  big.AddGenerated("default.xex", 700, 3);
  const DiscManifest big_manifest = big.Manifest();
  const std::vector<ExitCase> cases = {
      {"a cancel in the middle",
       [&](InstallJobSpec&, InstallJob*& job) {
         big.before_read = [&](const SourceFile&, uint64_t offset) {
           if (offset >= 4 * kMiB) job->RequestCancel();
           return true;
         };
       },
       std::nullopt, InstallJobState::kCancelled, ""},
      {"a read that fails",
       [&](InstallJobSpec&, InstallJob*&) {
         big.before_read = [](const SourceFile&, uint64_t offset) { return offset < 4 * kMiB; };
       },
       std::nullopt, InstallJobState::kFailed, "Part of your game file couldn't be read. If it's on a USB drive"},
      {"a close that fails", [&](InstallJobSpec&, InstallJob*&) { big.before_read = {}; }, os::FileStep::kClose,
       InstallJobState::kFailed, "Couldn't write '"},
      {"a move that fails", [&](InstallJobSpec&, InstallJob*&) { big.before_read = {}; }, os::FileStep::kMove,
       InstallJobState::kFailed, "Couldn't finish '"},
      {"a write that fails", [&](InstallJobSpec&, InstallJob*&) { big.before_read = {}; }, os::FileStep::kWrite,
       InstallJobState::kFailed, "The game files couldn't be saved to "},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target);
    WriteFile(target / "Movies/big.wmv", "the old copy");
    InstallJobSpec spec = CopySpec(big, big_manifest, target, "image:big");
    InstallJob* job_pointer = nullptr;
    c.arrange(spec, job_pointer);
    std::optional<os::ScopedFileFault> fault;
    if (c.fault) fault.emplace(*c.fault, EIO);
    InstallJob job(std::move(spec));
    job_pointer = &job;
    job.Start();
    WaitUntilEnded(job);
    fault.reset();
    const InstallResult result = job.Snapshot();
    EXPECT_EQ(result.state, c.state);
    EXPECT_TRUE(result.message.starts_with(c.message_start)) << result.message;
    EXPECT_EQ(ReadFile(target / "Movies/big.wmv"), "the old copy");
    EXPECT_FALSE(HasPartial(target));
    EXPECT_FALSE(fs::exists(target / std::string(kInstallMarkerName)));
  }
  big.before_read = {};
}

TEST_F(InstallJobEdges, NoRecordOrMarkerIsWrittenBeforeItsFilesAreOnDisk) {
  // Forcing data to disk fails throughout: the records wait, and the marker
  // is refused.
  os::ScopedFileFault fault(os::FileStep::kFlush, EIO);
  const InstallResult result = Run(Spec());
  EXPECT_EQ(result.state, InstallJobState::kFailed);
  EXPECT_EQ(result.message, fmt::format("The game files couldn't be saved to {} (Input/output error). Check that the "
                                        "drive is connected, then press Try again.",
                                        target.string()));
  EXPECT_EQ(JournalText(target), "corvale-install 1 test-manifest folder\n");
  EXPECT_FALSE(fs::exists(target / std::string(kInstallMarkerName)));
  EXPECT_GE(fault.Hits(), 2);
}

// A create, write, close, move or flush of the install that fails for want
// of room says so in the player's words, whatever free space the drive
// reports (a quota, the drive's files used up, some file systems); with the
// drive all but full, any failed write is its room too, unless the error
// names a quota. Any other error keeps its step's words. Each where it
// fails: the install folder, the journal, a folder of the game, a file's
// copy, its write, close and move, the flush before the marker, the marker.
TEST_F(InstallJobEdges, AFailureForWantOfRoomSaysSoInThePlayersWords) {
  const std::string full = fmt::format(
      "The game files couldn't be saved to {}: the drive is full. Free up some space on it (or choose another place "
      "to install), then press Try again.",
      WideToUtf8(target));
  const std::string quota = fmt::format(
      "The game files couldn't be saved to {}: you've used up your quota of space on the drive: it takes no more of "
      "your files. Delete some of your files there (or choose another place to install), then press Try again.",
      WideToUtf8(target));
  const std::string io = std::error_code(EIO, std::generic_category()).message();
  const std::string header = "corvale-install 1 test-manifest folder\n";
  const auto folders = [&] {
    fs::create_directories(target / "Maps");
    fs::create_directories(target / "Sounds");
    WriteFile(target / std::string(kInstallJournalName), header);
  };
  const auto installed = [&] {
    ASSERT_EQ(Run(Spec()).state, InstallJobState::kDone);
    WriteFile(target / std::string(kInstallJournalName),
              header + "D Maps/a.map\nD Sounds/b.xwb\nD Sounds/c.xwb\nD default.xex\n");
    fs::remove(target / std::string(kInstallMarkerName));
  };
  const std::string partial = WideToUtf8(target / "Maps" / "a.map.partial");
  const std::string copied = WideToUtf8(target / "Maps" / "a.map");
  struct Row {
    const char* name;
    std::function<void()> prepare;
    os::FileStep step;
    std::optional<uint64_t> free;  // after the check before the run
    std::string other;             // what an error that says nothing of room gives
  };
  const std::vector<Row> rows = {
      {"the install folder", [] {}, os::FileStep::kCreate, std::nullopt,
       fmt::format("Couldn't create '{}': {}", WideToUtf8(target), io)},
      {"the journal", [&] { fs::create_directories(target); }, os::FileStep::kCreate, std::nullopt,
       fmt::format("can't create '{}': {}", WideToUtf8(target / std::string(kInstallJournalName)), io)},
      {"a folder of the game", [&] { WriteFile(target / std::string(kInstallJournalName), header); },
       os::FileStep::kCreate, std::nullopt, fmt::format("can't create '{}': {}", partial, io)},
      {"a file's copy", folders, os::FileStep::kCreate, std::nullopt,
       fmt::format("can't create '{}': {}", partial, io)},
      {"a write with 64 MiB left", [] {}, os::FileStep::kWrite, uint64_t{64} << 20,
       fmt::format("The game files couldn't be saved to {} ({}). Check that the drive is connected, then press Try "
                   "again.",
                   WideToUtf8(target), io)},
      {"a write with a byte less left", [] {}, os::FileStep::kWrite, (uint64_t{64} << 20) - 1, full},
      {"a close", [] {}, os::FileStep::kClose, std::nullopt, fmt::format("Couldn't write '{}': {}", copied, io)},
      {"a move", [] {}, os::FileStep::kMove, std::nullopt, fmt::format("Couldn't finish '{}': {}", copied, io)},
      {"the flush before the marker", [] {}, os::FileStep::kFlush, std::nullopt,
       fmt::format("The game files couldn't be saved to {} ({}). Check that the drive is connected, then press Try "
                   "again.",
                   WideToUtf8(target), io)},
      {"the marker", installed, os::FileStep::kCreate, std::nullopt,
       fmt::format("can't create a temporary file for '{}': {}", WideToUtf8(target / std::string(kInstallMarkerName)),
                   io)},
  };
  struct Error {
    int number;
    std::optional<std::string> said;  // the row's own words when none
  };
  const std::vector<Error> errors = {
      {ENOSPC, full},
#ifndef _WIN32
      {EDQUOT, quota},
#endif
      {EIO, std::nullopt},
  };
  for (const Row& row : rows) {
    for (const Error& error : errors) {
      SCOPED_TRACE(fmt::format("{}, {}", row.name, std::error_code(error.number, std::generic_category()).message()));
      fs::remove_all(target);
      row.prepare();
      InstallJobSpec spec = Spec();
      int queries = 0;
      spec.free_space = [&](const fs::path&) { return queries++ == 0 ? std::nullopt : row.free; };
      os::ScopedFileFault fault(row.step, error.number);
      const InstallResult result = Run(std::move(spec));
      EXPECT_GE(fault.Hits(), 1);
      EXPECT_EQ(result.state, InstallJobState::kFailed);
      EXPECT_EQ(result.message, error.said.value_or(row.other));
      EXPECT_FALSE(fs::exists(target / std::string(kInstallMarkerName)));
    }
  }
}

// A lock that can't be taken for another reason than another copy's job
// holding it, or a journal to go on with that can't be opened, says what
// failed and what to check.
TEST_F(InstallJobEdges, ALockOrAJournalThatCantBeOpenedSaysWhy) {
#ifdef _WIN32
  const std::string folder_refused = test::SystemErrorText(EISDIR, ERROR_ACCESS_DENIED);
#else
  const std::string folder_refused = test::SystemErrorText(EISDIR, 0);
#endif
  fs::create_directories(target / std::string(kInstallLockName));
  const InstallResult locked = Run(Spec());
  EXPECT_EQ(locked.state, InstallJobState::kFailed);
  EXPECT_EQ(locked.message,
            fmt::format("The game files couldn't be saved to {} ({}). Check that the drive is connected, then press "
                        "Try again.",
                        WideToUtf8(target), folder_refused));
#ifdef _WIN32
  GTEST_SKIP() << "a journal that is a link is refused as one on Linux alone: here the reparse point's own error stands";
#else
  fs::remove_all(target);
  WriteFile(temp / "elsewhere.log", "corvale-install 1 test-manifest folder\n");
  fs::create_directories(target);
  ASSERT_EQ(MakeFileLink(temp / "elsewhere.log", target / std::string(kInstallJournalName)), "");
  const InstallResult linked = Run(Spec());
  EXPECT_EQ(linked.state, InstallJobState::kFailed);
  EXPECT_EQ(linked.message, fmt::format("can't open '{}': Too many levels of symbolic links",
                                        (target / std::string(kInstallJournalName)).string()));
#endif
}

TEST_F(InstallJobEdges, UnusableNamesFailACopyButNotACheck) {
  MemorySource odd;
  odd.AddGenerated("Maps/../../escape.bin", 10, 1);
  odd.AddGenerated("default.xex", 700, 3);
  const DiscManifest odd_manifest = odd.Manifest();
  const InstallResult copied = Run(CopySpec(odd, odd_manifest, target));
  EXPECT_EQ(copied.state, InstallJobState::kFailed);
  EXPECT_EQ(copied.message,
            "A file in your game copy has an unusable name (Maps/../../escape.bin). Make a new copy of the disc.");
  EXPECT_FALSE(fs::exists(temp / "escape.bin"));
  InstallJobSpec check = CopySpec(odd, odd_manifest, {});
  check.verify_only = 1;
  EXPECT_EQ(Run(std::move(check)).state, InstallJobState::kDone);
}

TEST_F(InstallJobEdges, AFolderThatIsALinkIsNeverWrittenThrough) {
  const fs::path outside = temp / "outside";
  fs::create_directories(outside);
  fs::create_directories(target);
  if (const std::string why = test::MakeFolderLink(outside, target / "Sounds"); !why.empty()) GTEST_SKIP() << why;
  const InstallResult result = Run(Spec());
  EXPECT_EQ(result.state, InstallJobState::kFailed);
  EXPECT_EQ(result.message,
            "A file in your game copy has an unusable name (Sounds/b.xwb). Make a new copy of the disc.");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(test::IsLink(target / "Sounds"));

  // A done record whose file lies behind a link is not trusted either.
  ASSERT_EQ(test::RemoveFolderLink(target / "Sounds"), "");
  const InstallResult again = Run(Spec());
  ASSERT_EQ(again.state, InstallJobState::kDone) << again.message;
  fs::rename(target / "Sounds", outside / "Sounds");
  ASSERT_EQ(test::MakeFolderLink(outside / "Sounds", target / "Sounds"), "");
  WriteFile(target / std::string(kInstallJournalName),
            "corvale-install 1 test-manifest folder\nD Maps/a.map\nD Sounds/b.xwb\n");
  EXPECT_EQ(Run(Spec()).state, InstallJobState::kFailed);
  EXPECT_EQ(fs::file_size(outside / "Sounds/b.xwb"), 5000u);
}

// An install folder that is a link to nowhere leads where it says: the
// copy goes there when the folder that is to hold it is there; else the job
// says what is there and what to do, and makes nothing.
TEST_F(InstallJobEdges, AnInstallFolderThatIsALinkToNowhereInstallsWhereItLeads) {
#ifdef _WIN32
  GTEST_SKIP() << "a junction's destination can't be read here: the note names none";
#endif
  fs::create_directories(temp / "drive");
  if (const std::string why = test::MakeFolderLink(temp / "drive" / "Corvale", target); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const InstallResult result = Run(Spec());
  ASSERT_EQ(result.state, InstallJobState::kDone) << result.message;
  EXPECT_EQ(fs::file_size(temp / "drive" / "Corvale" / "Sounds/b.xwb"), 5000u);
  EXPECT_TRUE(test::IsLink(target));

  ASSERT_EQ(test::RemoveFolderLink(target), "");
  ASSERT_EQ(test::MakeFolderLink(temp / "unplugged" / "Corvale", target), "");
  const InstallResult refused = Run(Spec());
  EXPECT_EQ(refused.state, InstallJobState::kFailed);
  EXPECT_EQ(refused.message,
            fmt::format("{} is a link to {}, which isn't there, and neither is {}: the drive it is on may not be "
                        "connected. Connect it, or delete the link, or choose another folder. Then press Try again.",
                        WideToUtf8(target), WideToUtf8(temp / "unplugged" / "Corvale"),
                        WideToUtf8(temp / "unplugged")));
  EXPECT_FALSE(fs::exists(temp / "unplugged"));
  EXPECT_TRUE(test::IsLink(target)) << "the player's link stays";
}

// Every link to nowhere on the way is named before the install makes
// anything, a second one past a ".." beyond the first too; when each can be
// made, the copy goes through all of them.
TEST_F(InstallJobEdges, EveryLinkToNowhereOnTheWayIsNamedBeforeAnythingIsMade) {
#ifdef _WIN32
  GTEST_SKIP() << "a junction's destination can't be read here: the note names none";
#endif
  fs::create_directories(temp / "drive");
  if (const std::string why = test::MakeFolderLink(temp / "drive" / "first", temp / "first"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ASSERT_EQ(test::MakeFolderLink(temp / "unplugged" / "Corvale", temp / "drive" / "second"), "");
  target = temp / "first" / ".." / "second" / "Game";
  const InstallResult refused = Run(Spec());
  EXPECT_EQ(refused.state, InstallJobState::kFailed);
  EXPECT_EQ(refused.message,
            fmt::format("{} is a link to {}, which isn't there, and neither is {}: the drive it is on may not be "
                        "connected. Connect it, or delete the link, or choose another folder. Then press Try again.",
                        WideToUtf8(temp / "drive" / "second"), WideToUtf8(temp / "unplugged" / "Corvale"),
                        WideToUtf8(temp / "unplugged")));
  EXPECT_FALSE(fs::exists(temp / "drive" / "first")) << "nothing made";

  ASSERT_EQ(test::RemoveFolderLink(temp / "drive" / "second"), "");
  ASSERT_EQ(test::MakeFolderLink(temp / "drive" / "Corvale", temp / "drive" / "second"), "");
  const InstallResult result = Run(Spec());
  ASSERT_EQ(result.state, InstallJobState::kDone) << result.message;
  EXPECT_EQ(fs::file_size(temp / "drive" / "Corvale" / "Game" / "Sounds/b.xwb"), 5000u);
  EXPECT_TRUE(fs::is_directory(temp / "drive" / "first"));
}

// The way is made as the system goes through it: past a file it goes
// nowhere, and the install makes nothing for it (nor keeps what it made for
// a link before the file); a link that leads into a folder the install makes
// on the way leads somewhere, or to a folder made there.
TEST_F(InstallJobEdges, TheWayIsMadeAsTheSystemGoesThroughIt) {
#ifdef _WIN32
  GTEST_SKIP() << "a junction's destination can't be read here: the note names none";
#else
  fs::create_directories(temp / "drive");
  WriteFile(temp / "file", "x");
  fs::create_directory_symlink(temp / "drive" / "gone", temp / "dead");
  for (const fs::path& way : {temp / "file" / ".." / "dead" / "Game", temp / "dead" / ".." / ".." / "file" / ".." / "Game"}) {
    SCOPED_TRACE(way.string());
    target = way;
    const InstallResult refused = Run(Spec());
    EXPECT_EQ(refused.state, InstallJobState::kFailed);
    EXPECT_EQ(refused.message, fmt::format("Couldn't create '{}': Not a directory", way.string()));
    EXPECT_FALSE(fs::exists(temp / "drive" / "gone")) << "nothing made";
  }
  fs::create_directory_symlink(fs::path("missing") / "a", temp / "back");
  fs::create_directory_symlink(fs::path("made") / "inner", temp / "into");
  struct Row {
    fs::path target;
    fs::path installed;
  };
  const Row rows[] = {
      {temp / "missing" / "a" / ".." / ".." / "back" / "Game", temp / "missing" / "a" / "Game"},
      {temp / "made" / ".." / "into" / "Game", temp / "made" / "inner" / "Game"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target.string());
    target = row.target;
    const InstallResult result = Run(Spec());
    EXPECT_EQ(result.state, InstallJobState::kDone) << result.message;
    std::error_code error;
    EXPECT_EQ(fs::file_size(row.installed / "Sounds/b.xwb", error), 5000u) << error.message();
  }
#endif
}

TEST_F(InstallJobEdges, AFolderTheUserCannotWriteFailsTheCopy) {
#ifdef _WIN32
  fs::create_directories(target / "Sounds");
  InstallResult result;
  {
    const qel::testing::ScopedUnwritableFolder unwritable(target / "Sounds");
    if (!unwritable.why_not.empty()) GTEST_SKIP() << unwritable.why_not;
    result = Run(Spec());
  }
  EXPECT_EQ(result.state, InstallJobState::kFailed);
  EXPECT_EQ(result.message, fmt::format("can't create '{}': {}", WideToUtf8(target / "Sounds" / "b.xwb.partial"),
                                        test::SystemErrorText(EACCES, ERROR_ACCESS_DENIED)));
  EXPECT_TRUE(fs::exists(target / "Maps/a.map")) << "earlier files stay";
#else
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directories(target / "Sounds");
  fs::permissions(target, fs::perms::all);
  fs::permissions(target / "Sounds", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path message_file = target / "message.txt";
  const int end = RunInChild(
      [&] {
        const InstallResult result = Run(Spec());
        WriteFile(message_file, result.message);
        return result.state == InstallJobState::kFailed ? 0 : 4;
      },
      kUnprivilegedUid);
  ASSERT_EQ(end, 0);
  EXPECT_EQ(ReadFile(message_file), fmt::format("can't create '{}': Permission denied",
                                                (target / "Sounds/b.xwb.partial").string()));
  EXPECT_TRUE(fs::exists(target / "Maps/a.map")) << "earlier files stay";

  // A folder of the game that the user can't make in an install folder it
  // can go on with (its journal and lock the user's to write): that reason,
  // never the missing folder's that would follow.
  fs::remove_all(target);
  const fs::path said = temp / "said.txt";
  for (const fs::path& open_to_all : {target / std::string(kInstallJournalName), target / std::string(kInstallLockName), said}) {
    WriteFile(open_to_all, open_to_all == said ? "" : "corvale-install 1 test-manifest folder\n");
    fs::permissions(open_to_all, fs::perms::all);
  }
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  ASSERT_EQ(RunInChild(
                [&] {
                  const InstallResult result = Run(Spec());
                  WriteFile(said, result.message);
                  return result.state == InstallJobState::kFailed ? 0 : 4;
                },
                kUnprivilegedUid),
            0);
  EXPECT_EQ(ReadFile(said), fmt::format("can't create '{}': Permission denied", (target / "Maps/a.map.partial").string()));
#endif
}

TEST_F(InstallJobEdges, DestroyingAJobOnItsOwnThreadEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        InstallJobSpec spec = Spec();
        InstallJob* job = nullptr;
        spec.on_file_done = [&] { delete job; };
        job = new InstallJob(std::move(spec));
        job->Start();
        std::this_thread::sleep_for(std::chrono::seconds(10));
      },
      "destroyed on its own thread");
}

TEST_F(InstallJobEdges, AJobWithoutAThreadEndsFailed) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the job in a forked child (with a file-size or process limit, as another user, or killed mid-copy); Windows has no fork";
#else
  fs::permissions(temp.path(), fs::perms::all);
  const int end = RunInChild(
      [&] {
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) return 2;
        InstallJob job(Spec());
        job.Start();
        if (job.State() != InstallJobState::kFailed) return 3;
        return job.Snapshot().message.starts_with("The install couldn't start (") ? 0 : 4;
      },
      kUnprivilegedUid);
  EXPECT_EQ(end, 0);
#endif
}

// The job's process killed at points through a run; the next job resumes and
// ends with every file in place.
// On Windows the job that is killed runs in this program again, running this
// test with the target and the kill point's number in
// CORVALE_TEST_INSTALL_TARGET and CORVALE_TEST_KILL_POINT.
TEST(InstallJobKilled, TheNextJobResumesAndEndsDoneByteForByte) {
  MemorySource source;
  source.AddGenerated("Cinematics/one.bik", 9 * kMiB, 1);
  source.AddGenerated("Maps/m.map", 1000, 2);
  source.AddGenerated("Sounds/s1.xwb", 5 * kMiB, 3);
  source.AddGenerated("Sounds/s2.xwb", 0, 4);
  source.AddGenerated("default.xex", 2 * kMiB, 5);
  const DiscManifest manifest = source.Manifest();
  struct KillPoint {
    const char* name;
    std::string file;
    uint64_t offset;  // killed when this offset of the file is about to be read
  };
  const KillPoint points[] = {
      {"at the first read", "Cinematics/one.bik", 0},
      {"in the middle of a file", "Cinematics/one.bik", 8 * kMiB},
      {"between files", "Sounds/s1.xwb", 0},
      {"inside the entry file", "default.xex", 0},
  };
  // Runs the job into `target` and dies at `point`.
  const auto run_killed = [&](const KillPoint& point, const fs::path& target) {
    source.before_read = [&](const SourceFile& file, uint64_t offset) {
#ifdef _WIN32
      if (file.path == point.file && offset == point.offset) ::TerminateProcess(::GetCurrentProcess(), 9);
#else
      if (file.path == point.file && offset == point.offset) ::kill(::getpid(), SIGKILL);
#endif
      return true;
    };
    RunJob(CopySpec(source, manifest, target));
  };
#ifdef _WIN32
  if (const wchar_t* target = ::_wgetenv(L"CORVALE_TEST_INSTALL_TARGET")) {
    run_killed(points[std::stoi(::_wgetenv(L"CORVALE_TEST_KILL_POINT"))], target);
    ::TerminateProcess(::GetCurrentProcess(), 3);  // not killed: the point is never reached
  }
#endif
  for (size_t i = 0; i < std::size(points); ++i) {
    const KillPoint& point = points[i];
    SCOPED_TRACE(point.name);
    TempFolder temp;
    const fs::path target = temp / "game";
#ifdef _WIN32
    ASSERT_EQ(qel::testing::RunThisProgramAgain("InstallJobKilled.TheNextJobResumesAndEndsDoneByteForByte",
                                                {{L"CORVALE_TEST_INSTALL_TARGET", target.wstring()},
                                                 {L"CORVALE_TEST_KILL_POINT", std::to_wstring(i)}}),
              9);
#else
    const int end = RunInChild([&] {
      run_killed(point, target);
      return 0;
    });
    ASSERT_EQ(end, 128 + SIGKILL);
#endif
    EXPECT_FALSE(fs::exists(target / std::string(kInstallMarkerName)));
    const InstallResult result = RunJob(CopySpec(source, manifest, target));
    EXPECT_EQ(result.state, InstallJobState::kDone) << result.message;
    EXPECT_EQ(result.resumed, 1);
    for (const SourceFile& file : source.Files()) {
      const std::vector<uint8_t> bytes = source.BytesOf(file);
      EXPECT_TRUE(ReadFile(target / file.path) == std::string(bytes.begin(), bytes.end())) << file.path;
    }
    EXPECT_FALSE(HasPartial(target));
  }
}

}  // namespace
}  // namespace corvale::launcher
