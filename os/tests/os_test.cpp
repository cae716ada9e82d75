#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "os/windows/detail.h"
// FolderHandle::CreateFile is the class's own, not the system's macro.
#undef CreateFile
#endif

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>
#include <iterator>
#include <string_view>
#include <optional>
#include <string>
#include <tuple>

#include "os/detail/files.h"
#include "os/files.h"
#include "os/folder_handle.h"
#include "os/folders.h"
#include "os/system.h"
#include "runtime/base/testing/files.h"

namespace corvale::os {
namespace {

namespace fs = std::filesystem;

fs::path MakeTempFolder(const fs::path& under = fs::temp_directory_path()) {
  fs::path made = qel::testing::MakeUniqueFolder(under, "corvale-os-");
  EXPECT_FALSE(made.empty());
  return made;
}

// A path from UTF-8 text.
fs::path U8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

using qel::testing::ReadFile;
using qel::testing::ScopedEnvironment;

#ifndef _WIN32
class KnownFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = MakeTempFolder();
    env_.Set("HOME", home_.string());
    env_.Set("XDG_CONFIG_HOME", std::nullopt);
    env_.Set("XDG_DATA_HOME", std::nullopt);
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path home_;
  ScopedEnvironment env_;
};

TEST_F(KnownFolders, DefaultsUnderTheHomeFolder) {
  EXPECT_EQ(GetKnownFolder(KnownFolder::kRoamingAppData), home_ / ".config");
  EXPECT_EQ(GetKnownFolder(KnownFolder::kLocalAppData), home_ / ".local/share");
  EXPECT_EQ(GetKnownFolder(KnownFolder::kDownloads), home_ / "Downloads");
  EXPECT_EQ(GetKnownFolder(KnownFolder::kDesktop), home_ / "Desktop");
  EXPECT_EQ(GetKnownFolder(KnownFolder::kDocuments), home_ / "Documents");
}

TEST_F(KnownFolders, BaseFoldersFollowTheEnvironmentWhenAbsolute) {
  env_.Set("XDG_CONFIG_HOME", "/srv/config");
  env_.Set("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(GetKnownFolder(KnownFolder::kRoamingAppData), fs::path("/srv/config"));
  EXPECT_EQ(GetKnownFolder(KnownFolder::kLocalAppData), fs::path("/srv/data"));

  // Relative or empty values are not folders: the defaults hold.
  env_.Set("XDG_CONFIG_HOME", "relative/config");
  env_.Set("XDG_DATA_HOME", "");
  EXPECT_EQ(GetKnownFolder(KnownFolder::kRoamingAppData), home_ / ".config");
  EXPECT_EQ(GetKnownFolder(KnownFolder::kLocalAppData), home_ / ".local/share");
}

TEST_F(KnownFolders, UserFoldersComeFromUserDirsInTheConfigFolder) {
  fs::path config = home_ / "cfg";
  fs::create_directories(config);
  env_.Set("XDG_CONFIG_HOME", config.string());
  qel::testing::WriteFile(config / "user-dirs.dirs",
           "# written by xdg-user-dirs-update\n"
           "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
           "XDG_DOWNLOAD_DIR=\"/data/downloads with \\\"quotes\\\"\"\n"
           "XDG_DOCUMENTS_DIR=\"relative/ignored\"\n"
           "XDG_DOCUMENTS_DIR_EXTRA=\"/not/this/one\"\n");
  EXPECT_EQ(GetKnownFolder(KnownFolder::kDesktop), home_ / "Schreibtisch");
  EXPECT_EQ(GetKnownFolder(KnownFolder::kDownloads), fs::path("/data/downloads with \"quotes\""));
  EXPECT_EQ(GetKnownFolder(KnownFolder::kDocuments), home_ / "Documents");

  qel::testing::WriteFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\"\n");
  EXPECT_EQ(GetKnownFolder(KnownFolder::kDesktop), home_);
}

#endif  // !_WIN32

TEST(ExecutableFolder, IsTheFolderOfThisTestProgram) {
  fs::path folder = GetExecutableFolder();
  ASSERT_FALSE(folder.empty());
#ifdef _WIN32
  EXPECT_TRUE(fs::exists(folder / "os_tests.exe"));
#else
  EXPECT_TRUE(fs::exists(folder / "os_tests"));
#endif
}

// The running file is known by its identity, not its name: a copy is not it,
// and once it is moved away, neither is a file put in its place.
TEST(RunningExecutable, IsTheFileThisProcessRunsFrom) {
  const fs::path self = GetExecutablePath();
  EXPECT_TRUE(IsRunningExecutable(self));
  const fs::path folder = MakeTempFolder();
  fs::copy_file(self, folder / "copy");
  EXPECT_FALSE(IsRunningExecutable(folder / "copy"));
  EXPECT_FALSE(IsRunningExecutable(folder / "missing"));
  fs::remove_all(folder);
}

#ifndef _WIN32
// The new program runs in the same process, in its working folder, with the
// arguments as given; one that cannot start leaves the process as it was.
TEST(ReplaceProcess, RunsTheProgramInThisProcess) {
  const fs::path folder = MakeTempFolder();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::error_code error =
        ReplaceProcess("/bin/sh", {"-c", "pwd > out.txt; echo \"$1\" >> out.txt; exit 7", "sh", "a b"}, folder);
    ::_exit(error ? 90 : 91);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(qel::testing::ReadFile(folder / "out.txt"), fs::canonical(folder).string() + "\na b\n");

  const fs::path before = fs::current_path();
  const std::error_code missing = ReplaceProcess(folder / "no-such-program", {}, fs::temp_directory_path());
  EXPECT_EQ(missing, std::errc::no_such_file_or_directory);
  EXPECT_EQ(fs::current_path(), before) << "the working folder is back";
  fs::remove_all(folder);
}
#endif

TEST(MoveFileReplacing, ReplacesTheTargetAndMissingSourcesFail) {
  fs::path dir = MakeTempFolder();
  qel::testing::WriteFile(dir / "new", "new bytes");
  qel::testing::WriteFile(dir / "old", "old bytes");
  EXPECT_FALSE(MoveFileReplacing(dir / "new", dir / "old"));
  EXPECT_EQ(ReadFile(dir / "old"), "new bytes");
  EXPECT_FALSE(fs::exists(dir / "new"));

  std::error_code error = MoveFileReplacing(dir / "missing", dir / "old");
  EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.message();
  EXPECT_EQ(ReadFile(dir / "old"), "new bytes");
  fs::remove_all(dir);
}

#ifndef _WIN32
TEST(MoveFileReplacing, CopiesAcrossFileSystems) {
  struct stat shm {}, tmp {};
  if (stat("/dev/shm", &shm) != 0 || stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
  }
  fs::path from_dir = MakeTempFolder("/dev/shm");
  fs::path to_dir = MakeTempFolder();
  std::string bytes(3 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 11));
  qel::testing::WriteFile(from_dir / "file", bytes);
  qel::testing::WriteFile(to_dir / "file", "old");
  EXPECT_FALSE(MoveFileReplacing(from_dir / "file", to_dir / "file"));
  EXPECT_EQ(ReadFile(to_dir / "file"), bytes);
  EXPECT_FALSE(fs::exists(from_dir / "file"));
  EXPECT_EQ(std::distance(fs::directory_iterator(to_dir), fs::directory_iterator()), 1)
      << "no temporary copy is left behind";
  fs::remove_all(from_dir);
  fs::remove_all(to_dir);
}

#endif  // !_WIN32

TEST(FileFault, FailsItsStepOnlyWhileItLives) {
  fs::path dir = MakeTempFolder();
  std::FILE* file = OpenFile(dir / "f", "wb");
  ASSERT_NE(file, nullptr);
  {
    ScopedFileFault fault(FileStep::kWrite, ENOSPC);
    errno = 0;
    EXPECT_FALSE(WriteFile(file, "abcdefgh", 8));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(FlushFileToDisk(file)) << "other steps are not affected";
    EXPECT_EQ(fault.Hits(), 1);
  }
  EXPECT_TRUE(WriteFile(file, "ijkl", 4));
  {
    // Half, rounded down: one of two bytes, none of one.
    ScopedFileFault fault(FileStep::kWrite, ENOSPC);
    EXPECT_FALSE(WriteFile(file, "mn", 2));
    EXPECT_FALSE(WriteFile(file, "o", 1));
    EXPECT_EQ(fault.Hits(), 2);
  }
  EXPECT_TRUE(CloseFile(file));
  EXPECT_EQ(ReadFile(dir / "f"), "abcdijklm") << "each failed write got half of its bytes out";
  fs::remove_all(dir);
}

TEST(OpenFile, RefusesFolders) {
  fs::path dir = MakeTempFolder();
  errno = 0;
  EXPECT_EQ(OpenFile(dir, "rb"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  fs::remove_all(dir);
}

// A file being read can be deleted meanwhile, on Windows too (a disc image
// the player deletes while the game is copied from it); the stream still
// reads it, and the file is gone once the stream is closed.
TEST(OpenFile, AFileBeingReadCanBeDeletedMeanwhile) {
  fs::path dir = MakeTempFolder();
  qel::testing::WriteFile(dir / "f", "abc");
  std::FILE* file = OpenFile(dir / "f", "rb");
  ASSERT_NE(file, nullptr) << LastErrorText();
  std::error_code error;
  EXPECT_TRUE(fs::remove(dir / "f", error)) << error.message();
  char read[4] = {};
  EXPECT_EQ(std::fread(read, 1, 3, file), 3u);
  EXPECT_STREQ(read, "abc");
  EXPECT_TRUE(CloseFile(file));
  EXPECT_FALSE(fs::exists(dir / "f"));
  fs::remove_all(dir);
}

TEST(FreeSpace, ReportsTheVolumeAndFailsForMissingPaths) {
  auto space = FreeSpace(fs::temp_directory_path());
  ASSERT_TRUE(space);
  EXPECT_GT(*space, 0u);
  EXPECT_FALSE(FreeSpace(fs::temp_directory_path() / "no" / "such" / "folder"));
}

TEST(ErrorText, NamesTheSystemReason) {
  EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
#ifdef _WIN32
  ::SetLastError(0);  // the system's own error would come first
#endif
  errno = ENOSPC;
  EXPECT_EQ(LastErrorText(), "No space left on device");
}

// A failed create's or write's error says whether the drive has no room
// left, or the user's quota of it none; the error of the call that failed
// is the one read.
TEST(NoRoomIn, TellsAFullDriveAndAUsedUpQuotaFromOtherErrors) {
  struct Case {
    std::error_code error;
    NoRoom said;
  };
  const Case cases[] = {
      {{ENOSPC, std::generic_category()}, NoRoom::kDriveFull},
      {{EIO, std::generic_category()}, NoRoom::kNone},
      {{ENOENT, std::generic_category()}, NoRoom::kNone},
      {{}, NoRoom::kNone},
      {{ENOSPC, std::iostream_category()}, NoRoom::kNone},
#ifdef _WIN32
      {{ERROR_DISK_FULL, std::system_category()}, NoRoom::kDriveFull},
      {{ERROR_HANDLE_DISK_FULL, std::system_category()}, NoRoom::kDriveFull},
      // Windows numbers its own errors otherwise: 28 is a printer's.
      {{ENOSPC, std::system_category()}, NoRoom::kNone},
      {{ERROR_DISK_FULL, std::generic_category()}, NoRoom::kNone},
      {{ERROR_ACCESS_DENIED, std::system_category()}, NoRoom::kNone},
#else
      {{EDQUOT, std::generic_category()}, NoRoom::kQuotaUsedUp},
      {{ENOSPC, std::system_category()}, NoRoom::kDriveFull},
      {{EDQUOT, std::system_category()}, NoRoom::kQuotaUsedUp},
      {{EDQUOT, std::iostream_category()}, NoRoom::kNone},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.category().name() + std::string(" ") + std::to_string(c.error.value()));
    EXPECT_EQ(NoRoomIn(c.error), c.said);
  }
#ifdef _WIN32
  ::SetLastError(0);
#endif
  errno = ENOSPC;
  EXPECT_EQ(LastFileError(), std::error_code(ENOSPC, std::generic_category()));
#ifdef _WIN32
  ::SetLastError(ERROR_HANDLE_DISK_FULL);
  EXPECT_EQ(LastFileError(), std::error_code(ERROR_HANDLE_DISK_FULL, std::system_category()))
      << "the system's own error comes first";
  ::SetLastError(0);
#endif
}

TEST(Files, NamesWithNonAsciiLettersRoundTrip) {
  fs::path dir = MakeTempFolder();
  const fs::path name = U8("Spielstände ĳ Ωmega 日本");
  std::FILE* file = OpenFile(dir / name, "wb");
  ASSERT_NE(file, nullptr) << LastErrorText();
  EXPECT_TRUE(WriteFile(file, "abc", 3));
  EXPECT_TRUE(FlushFileToDisk(file));
  EXPECT_TRUE(CloseFile(file));
  ASSERT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  const std::u8string listed = fs::directory_iterator(dir)->path().filename().u8string();
  EXPECT_EQ(std::string(listed.begin(), listed.end()), "Spielstände ĳ Ωmega 日本");
  EXPECT_FALSE(MoveFileReplacing(dir / name, dir / U8("déjà vu")));
  EXPECT_EQ(ReadFile(dir / U8("déjà vu")), "abc");
  fs::remove_all(dir);
}

// Each step an atomic write can be made to fail at, and how the failure
// names it.
constexpr std::pair<FileStep, AtomicWriteStep> kFailingSteps[] = {
    {FileStep::kWrite, AtomicWriteStep::kWrite},
    {FileStep::kFlush, AtomicWriteStep::kFlush},
    {FileStep::kClose, AtomicWriteStep::kClose},
    {FileStep::kMove, AtomicWriteStep::kReplace},
    {FileStep::kCreate, AtomicWriteStep::kCreateTemporary},
};

TEST(WriteFileAtomically, ReplacesTheFileAndAFailedStepKeepsTheOld) {
  fs::path dir = MakeTempFolder();
  const fs::path target = dir / "sub" / U8("größe.toml");
  EXPECT_FALSE(WriteFileAtomically(target, "first", MissingFolder::kMake));
  EXPECT_FALSE(WriteFileAtomically(target, "second", MissingFolder::kFail));
  EXPECT_EQ(ReadFile(target), "second");
#ifndef _WIN32
  const auto open_files = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto open_before = open_files();
#endif
  for (const auto& [step, named] : kFailingSteps) {
    ScopedFileFault fault(step, ENOSPC);
    // The error an earlier step left is no answer.
    errno = 0;
#ifdef _WIN32
    ::SetLastError(0);
#endif
    std::optional<AtomicWriteFailure> failed = WriteFileAtomically(target, "third", MissingFolder::kFail);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, named);
    EXPECT_EQ(failed->error, std::errc::no_space_on_device);
    EXPECT_EQ(ReadFile(target), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 1);
  }
#ifndef _WIN32
  EXPECT_EQ(open_files(), open_before) << "every failed write closes its temporary file";
#endif
  // Each temporary name ends in six letters or digits of its own.
  const std::string suffix = detail::TemporarySuffix();
  EXPECT_EQ(suffix.size(), 11u);
  EXPECT_TRUE(suffix.starts_with(".tmp-")) << suffix;
  EXPECT_EQ(suffix.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", 5), std::string::npos) << suffix;
  EXPECT_NE(detail::TemporarySuffix(), suffix);
  fs::remove_all(dir);
}

// An empty buffer, whose data is null, writes an empty file over the old one;
// a write fault fails it as it fails any write, and the old file stays.
TEST(WriteFileAtomically, AnEmptyBufferWritesAnEmptyFile) {
  const fs::path dir = MakeTempFolder();
  const fs::path target = dir / "empty.bin";
  qel::testing::WriteFile(target, "old");
  EXPECT_FALSE(WriteFileAtomically(target, std::string_view(), MissingFolder::kFail));
  ASSERT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  qel::testing::WriteFile(target, "old");
  {
    ScopedFileFault fault(FileStep::kWrite, ENOSPC);
    const std::optional<AtomicWriteFailure> failed = WriteFileAtomically(target, std::string_view(), MissingFolder::kFail);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, AtomicWriteStep::kWrite);
    EXPECT_EQ(fault.Hits(), 1);
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file is left";
  fs::remove_all(dir);
}

// The folder is made only where the caller asks for it: otherwise the write
// fails and makes nothing; a folder that can't be made is the failure, and a
// write that fails takes back the folders it made. Each temporary file has a
// name of its own, beside the file.
TEST(WriteFileAtomically, MakesTheFolderOnlyWhenAskedAndATemporaryFileOfItsOwn) {
  const fs::path dir = MakeTempFolder();
  const fs::path target = dir / "a" / "b" / "settings.toml";
  const std::optional<AtomicWriteFailure> unmade = WriteFileAtomically(target, "x", MissingFolder::kFail);
  ASSERT_TRUE(unmade);
  EXPECT_EQ(unmade->step, AtomicWriteStep::kCreateTemporary);
  EXPECT_EQ(unmade->error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(dir / "a"));
  qel::testing::WriteFile(dir / "file", "kept");
  const std::optional<AtomicWriteFailure> under_file =
      WriteFileAtomically(dir / "file" / "x" / "settings.toml", "x", MissingFolder::kMake);
  ASSERT_TRUE(under_file);
  EXPECT_EQ(under_file->step, AtomicWriteStep::kMakeFolder);
  EXPECT_EQ(ReadFile(dir / "file"), "kept");
  // A path that names a folder: refused before anything is made.
  for (const fs::path& folder : {dir / "c" / "d" / "", dir / "c" / "d" / ".", dir / "c" / "d" / ".."}) {
    SCOPED_TRACE(folder.string());
    const std::optional<AtomicWriteFailure> refused = WriteFileAtomically(folder, "x", MissingFolder::kMake);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->step, AtomicWriteStep::kCreateTemporary);
    EXPECT_EQ(refused->error, std::errc::is_a_directory);
    EXPECT_FALSE(fs::exists(dir / "c"));
  }
  // A write that fails after all takes back the folders it made, the
  // deepest first, and only those: past a link to nowhere further on the
  // way, at a file further on, at a later step.
  fs::create_directories(dir / "empty");
  for (const auto& [step, named] : kFailingSteps) {
    ScopedFileFault fault(step, EIO);
    const std::optional<AtomicWriteFailure> failed =
        WriteFileAtomically(dir / "empty" / "new" / "deeper" / "settings.toml", "x", MissingFolder::kMake);
    ASSERT_TRUE(failed);
    // A create fails at the first folder made.
    EXPECT_EQ(failed->step, step == FileStep::kCreate ? AtomicWriteStep::kMakeFolder : named);
    EXPECT_FALSE(fs::exists(dir / "empty" / "new"));
    EXPECT_TRUE(fs::is_directory(dir / "empty")) << "a folder that was there stays";
  }
  const std::optional<AtomicWriteFailure> at_a_file =
      WriteFileAtomically(dir / "e" / ".." / "file" / "x" / "settings.toml", "x", MissingFolder::kMake);
  ASSERT_TRUE(at_a_file);
  EXPECT_EQ(at_a_file->step, AtomicWriteStep::kMakeFolder);
  EXPECT_FALSE(fs::exists(dir / "e"));
#ifndef _WIN32
  fs::create_symlink(dir / "unplugged" / "config", dir / "dead");
  const std::optional<AtomicWriteFailure> past_dead =
      WriteFileAtomically(dir / "e" / ".." / "dead" / "settings.toml", "x", MissingFolder::kMake);
  ASSERT_TRUE(past_dead);
  EXPECT_FALSE(fs::exists(dir / "e"));
  EXPECT_FALSE(fs::exists(dir / "unplugged"));
  fs::remove(dir / "dead");
#endif
  EXPECT_FALSE(WriteFileAtomically(target, "x", MissingFolder::kMake));
  EXPECT_EQ(ReadFile(target), "x");

  // Two writers of one file, each with its temporary file beside it.
  const std::expected<fs::path, AtomicWriteFailure> first = WriteTemporaryBeside(target, "first", MissingFolder::kFail);
  const std::expected<fs::path, AtomicWriteFailure> second =
      WriteTemporaryBeside(target, "second", MissingFolder::kFail);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const fs::path& temporary : {*first, *second}) {
    EXPECT_EQ(temporary.parent_path(), target.parent_path());
    EXPECT_TRUE(temporary.filename().string().starts_with("settings.toml.tmp-")) << temporary;
  }
  EXPECT_EQ(ReadFile(*first), "first");
  EXPECT_EQ(ReadFile(*second), "second");
  EXPECT_EQ(ReadFile(target), "x");
  fs::remove_all(dir);
}

// A path is followed as the system follows it: a chain of links to its end,
// a relative link from its own folder, ".." from the folder a link led to
// (not as text), also of a path taken from the working folder, and up to the
// first name that isn't there, with the rest after it as given. A loop, and
// one link more than the system follows, are refused as the system refuses
// them; a name it can't look up is its error.
TEST(FollowLinks, GoesWhereTheSystemGoesAndRefusesLoops) {
#ifdef _WIN32
  GTEST_SKIP() << "the C++ library here reads no link";
#else
  const fs::path dir = fs::canonical(MakeTempFolder());
  fs::create_directories(dir / "real" / "inner");
  qel::testing::WriteFile(dir / "real" / "file", "x");
  qel::testing::WriteFile(dir / U8("été"), "x");
  fs::create_symlink("real/file", dir / "to-file");
  fs::create_symlink("to-file", dir / "chain");
  fs::create_symlink("b", dir / "a");
  fs::create_symlink("missing", dir / "b");
  fs::create_symlink("missing/..", dir / "through-missing");
  fs::create_directory_symlink("real/inner", dir / "linked");
  fs::create_symlink("../file", dir / "real" / "inner" / "up");
  fs::create_symlink(dir / "real", dir / "absolute");
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  // Through a file as if it were a folder: no loop, though the text leads
  // back to the link itself.
  fs::create_symlink("real/file/../../back/", dir / "back");
  fs::create_symlink(U8("été/."), dir / "settings");
  // Links 1 to 41, each leading to the next; the 41st to nowhere.
  for (int n = 1; n <= kMostLinksFollowed + 1; ++n) {
    fs::create_symlink("long-" + std::to_string(n + 1), dir / ("long-" + std::to_string(n)));
  }
  const std::string most = "long-" + std::to_string(2);  // followed from here: 40 links
  const auto refused = [](std::errc error) { return std::unexpected(std::make_error_code(error)); };
  const std::errc loop = std::errc::too_many_symbolic_link_levels;
  const std::errc no_folder = std::errc::not_a_directory;
  struct Row {
    fs::path path;
    std::expected<fs::path, std::error_code> leads_to;
  };
  const Row rows[] = {
      {dir / "real" / "file", dir / "real" / "file"},
      {dir / "real" / "." / "inner" / "", dir / "real" / "inner"},
      {dir / "chain", dir / "real" / "file"},
      {dir / "a", dir / "missing"},
      {dir / "a" / "Game" / "x", dir / "missing" / "Game" / "x"},
      {dir / "through-missing" / "Game", dir / "missing" / ".." / "Game"},
      {dir / "linked" / "up", dir / "real" / "file"},
      {dir / "linked" / ".." / "file", dir / "real" / "file"},
      {(dir / "linked" / "up").lexically_relative(fs::canonical(fs::current_path())), dir / "real" / "file"},
      {dir / "absolute" / "new", dir / "real" / "new"},
      {dir / "loop-a", refused(loop)},
      {dir / "loop-a" / "Game", refused(loop)},
      {dir / most, dir / ("long-" + std::to_string(kMostLinksFollowed + 2))},
      {dir / "long-1", refused(loop)},
      // A name with more of the path after it must be a folder.
      {dir / "real" / "file" / "..", refused(no_folder)},
      {dir / "real" / "file" / "", refused(no_folder)},
      {dir / "real" / "file" / ".", refused(no_folder)},
      {dir / "real" / "file" / "x", refused(no_folder)},
      {dir / "chain" / "", refused(no_folder)},
      {dir / "linked" / "up" / "x", refused(no_folder)},
      {dir / "back", refused(no_folder)},
      {dir / "settings", refused(no_folder)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.string());
    const std::expected<fs::path, std::error_code> followed = FollowLinks(row.path);
    std::error_code system;
    (void)fs::status(row.path, system);
    if (!row.leads_to) {
      ASSERT_FALSE(followed) << *followed;
      EXPECT_EQ(followed.error(), row.leads_to.error());
      EXPECT_EQ(system, row.leads_to.error()) << "as the system refuses it";
      continue;
    }
    ASSERT_TRUE(followed) << followed.error().message();
    EXPECT_EQ(*followed, *row.leads_to);
    EXPECT_NE(system, loop);
    EXPECT_NE(system, no_folder);
  }
  // The first name that isn't there, as written: a link to nowhere is there.
  const std::pair<fs::path, fs::path> missing[] = {
      {dir / "real" / "x" / "y", dir / "real" / "x"},
      {dir / "real" / "file", dir / "real" / "file"},
      {dir / "b" / "x", dir / "b" / "x"},
      {dir / "linked" / "x" / "y", dir / "linked" / "x"},
  };
  for (const auto& [path, first] : missing) EXPECT_EQ(FirstMissing(path), first) << path;
  const std::expected<fs::path, std::error_code> too_long = FollowLinks(dir / std::string(300, 'n') / "x");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), std::errc::filename_too_long);
  fs::remove_all(dir);
#endif
}

// The names on the way to a path, each with the ones before it; never the
// root alone, which on Windows would be a drive's name and so the working
// folder on that drive, not its root folder.
TEST(PathsOnTheWay, EachNameWithTheOnesBeforeItAndNeverTheRootAlone) {
  using Paths = std::vector<fs::path>;
#ifdef _WIN32
  EXPECT_EQ(PathsOnTheWay("C:\\a\\b"), (Paths{"C:\\a", "C:\\a\\b"}));
  EXPECT_EQ(PathsOnTheWay("C:\\"), Paths{});
  // A long path's, a device path's and a share's root is their whole
  // prefix, as the system reads them. Paths compare by their names, not
  // their separators: the text is compared.
  struct Case {
    std::wstring path;
    std::vector<std::wstring> on_the_way;
  };
  const Case cases[] = {
      {L"\\\\?\\C:\\a\\b", {L"\\\\?\\C:\\a", L"\\\\?\\C:\\a\\b"}},
      {L"\\\\?\\C:\\", {}},
      {L"\\\\?\\UNC\\server\\share\\a\\b", {L"\\\\?\\UNC\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a\\b"}},
      {L"\\\\?\\Volume{1}\\a", {L"\\\\?\\Volume{1}\\a"}},
      {L"\\\\.\\C:\\a", {L"\\\\.\\C:\\a"}},
      {L"\\\\server\\share\\a\\b", {L"\\\\server\\share\\a", L"\\\\server\\share\\a\\b"}},
      {L"\\\\server\\share", {}},
      {L"//server/share/a", {L"//server/share/a"}},
      // A doubled separator after the prefix is the root's: the prefix stays
      // on every path, none of them on the working folder's drive.
      {L"\\\\?\\C:\\\\a\\b", {L"\\\\?\\C:\\\\a", L"\\\\?\\C:\\\\a\\b"}},
      {L"\\\\?\\UNC\\server\\share\\/a", {L"\\\\?\\UNC\\server\\share\\/a"}},
      {L"\\\\server\\share\\\\\\a\\b", {L"\\\\server\\share\\\\\\a", L"\\\\server\\share\\\\\\a\\b"}},
      {L"\\\\?\\C:\\\\", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> texts;
    for (const fs::path& at : PathsOnTheWay(c.path)) texts.push_back(at.native());
    EXPECT_EQ(texts, c.on_the_way) << fs::path(c.path).string();
  }
#else
  EXPECT_EQ(PathsOnTheWay("/a/b"), (Paths{"/a", "/a/b"}));
  EXPECT_EQ(PathsOnTheWay("/"), Paths{});
#endif
  EXPECT_EQ(PathsOnTheWay(fs::path("a") / "b"), (Paths{"a", fs::path("a") / "b"}));
  // A folder named with its separator ends in it.
  EXPECT_EQ(PathsOnTheWay(fs::path("a") / "b" / "").back(), fs::path("a") / "b" / "");
}

// A path given from a folder: a full one from its own root, a share's and a
// long path's too, which the C++ library on Windows reads as relative (and
// would join to the folder's drive); any other joined to the folder.
// A path's root that isn't there is said without its last separators; one
// that is there, or none (a relative path), is nothing.
TEST(MissingRoot, IsTheRootOfAShareOrADriveThatIsntThere) {
  struct Case {
    fs::path path;
    std::optional<fs::path> missing;
  };
  const std::vector<Case> cases = {
      {fs::temp_directory_path() / "a", std::nullopt},
      {"relative/a", std::nullopt},
      {"", std::nullopt},
#ifdef _WIN32
      {L"\\\\corvale-no-server\\share\\Games\\Corvale", fs::path(L"\\\\corvale-no-server\\share")},
      {L"//corvale-no-server/share/", fs::path(L"//corvale-no-server/share")},
      {L"\\\\?\\UNC\\corvale-no-server\\share\\Games", fs::path(L"\\\\?\\UNC\\corvale-no-server\\share")},
      {L"Q:\\Games", fs::path(L"Q:")},
      {L"C:\\Games", std::nullopt},
      {L"\\\\?\\C:\\Games", std::nullopt},
#else
      {"/corvale-no-such-folder/Games", std::nullopt},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const std::optional<fs::path> missing = MissingRoot(c.path);
    ASSERT_EQ(missing.has_value(), c.missing.has_value());
    if (missing) {
      EXPECT_EQ(missing->native(), c.missing->native());
    }
  }
}

TEST(PathFromFolder, AFullPathKeepsItsRootAndAnyOtherIsJoined) {
  struct Case {
    fs::path path;
    fs::path from_folder;  // the text expected
    bool full;
  };
#ifdef _WIN32
  const fs::path folder = L"Z:\\program";
  const Case cases[] = {
      {L"\\\\server\\share\\cfg\\corvale.toml", L"\\\\server\\share\\cfg\\corvale.toml", true},
      {L"\\\\?\\C:\\longp\\deeper\\corvale.toml", L"\\\\?\\C:\\longp\\deeper\\corvale.toml", true},
      {L"\\\\?\\UNC\\server\\share\\Game", L"\\\\?\\UNC\\server\\share\\Game", true},
      {L"\\\\server\\share", L"\\\\server\\share", true},
      {L"//server/share/a/./b/../c", L"//server/share/a\\c", true},
      {L"\\\\server\\share\\..\\..\\a\\", L"\\\\server\\share\\a\\", true},
      {L"\\\\server\\share\\a\\..", L"\\\\server\\share\\", true},
      {L"C:\\a\\.\\b", L"C:\\a\\b", true},
      {L"cfg\\corvale.toml", L"Z:\\program\\cfg\\corvale.toml", false},
      {L"..\\cfg", L"Z:\\cfg", false},
  };
#else
  const fs::path folder = "/program";
  const Case cases[] = {
      // A backslash is a letter of a name here.
      {"\\\\server\\share\\cfg", "/program/\\\\server\\share\\cfg", false},
      {"/a/./b/../c", "/a/c", true},
      {"cfg/corvale.toml", "/program/cfg/corvale.toml", false},
      {"../cfg", "/cfg", false},
  };
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(IsFullPath(c.path), c.full) << c.path.string();
    EXPECT_EQ(PathFromFolder(folder, c.path).native(), c.from_folder.native()) << c.path.string();
  }
  EXPECT_EQ(PathFromFolder(folder, {}), fs::path());
  EXPECT_EQ(PathFromFolder({}, fs::path("a") / "." / "b"), fs::path("a") / "b");
}

// Windows' roots that the C++ library there doesn't read, whatever system
// this runs on (the rules are text alone), and on Windows also as the path
// functions take them. A share's root is its server and name, also with a
// third separator (a server whose name is empty, as the system reads it);
// "\\\\.\\" and "\\\\?\\" start the device and the long namespace, where "UNC"
// names a share; a server named ".x" is a share's.
TEST(WindowsPathRoots, AShareALongAndADevicePathKeepTheirRoot) {
  const std::pair<std::wstring, std::wstring> roots[] = {
      {L"\\\\server\\share\\a", L"\\\\server\\share\\"},
      {L"\\\\\\a\\b", L"\\\\\\a\\"},
      {L"\\\\.\\UNC\\server\\share\\a", L"\\\\.\\UNC\\server\\share\\"},
      {L"\\\\.\\C:\\a", L"\\\\.\\C:\\"},
      {L"\\\\?\\unc\\server\\share\\a", L"\\\\?\\unc\\server\\share\\"},
      {L"\\\\?\\UNCx\\a", L"\\\\?\\UNCx\\"},
      {L"\\\\?\\TNC\\a\\b", L"\\\\?\\TNC\\"},
      {L"\\\\?\\UNB\\a\\b", L"\\\\?\\UNB\\"},
      {L"\\\\.\\UNC", L"\\\\.\\UNC"},
      {L"\\\\.x\\share\\a", L"\\\\.x\\share\\"},
      {L"\\\\?\\", L"\\\\?\\"},
      {L"//server/share//a", L"//server/share//"},
      {L"\\\\server", L"\\\\server"},
      {L"\\\\a", L"\\\\a"},
      {L"\\\\server\\share\\\\", L"\\\\server\\share\\\\"},
      {L"\\\\", L""},
      {L"\\a\\b", L""},
      {L"C:\\a", L""},
  };
  for (const auto& [path, root] : roots) {
    SCOPED_TRACE(fs::path(path).string());
    EXPECT_EQ(detail::WindowsPrefixRootEnd(path), root.size());
#ifdef _WIN32
    if (!root.empty()) {
      EXPECT_EQ(SplitRoot(path).root.native(), root);
      EXPECT_EQ(SplitRoot(path).rest.native(), path.substr(root.size()));
      EXPECT_TRUE(IsFullPath(path));
    }
#endif
  }

  // A path from a folder on a share or in the long or the device namespace
  // keeps the folder's root as it is written; one from the root folder
  // starts at that root; a full path keeps its own. Nothing goes above a
  // root. A path that names its own drive, or one from a folder of a drive,
  // is the C++ library's to read (`library`: the rules give none).
  struct Joined {
    std::wstring folder;
    std::wstring path;
    std::wstring joined;
    bool library = false;
  };
  const Joined joins[] = {
      {L"\\\\srv\\sh\\prog", L"corvale.toml", L"\\\\srv\\sh\\prog\\corvale.toml"},
      {L"\\\\.\\C:\\prog", L"a", L"\\\\.\\C:\\prog\\a"},
      {L"\\\\?\\C:\\prog", L"..\\..\\a\\.\\b", L"\\\\?\\C:\\a\\b"},
      {L"\\\\?\\UNC\\srv\\sh\\prog", L"\\cfg\\", L"\\\\?\\UNC\\srv\\sh\\cfg\\"},
      {L"\\\\.\\UNC\\srv\\sh\\prog", L"..\\..\\x", L"\\\\.\\UNC\\srv\\sh\\x"},
      {L"\\\\srv\\sh", L"a", L"\\\\srv\\sh\\a"},
      {L"\\\\srv\\sh", L"..", L"\\\\srv\\sh"},
      {L"//srv/sh//prog/", L"a//b/.", L"//srv/sh//prog\\a\\b\\"},
      {L"\\\\\\a\\b", L"c\\..", L"\\\\\\a\\b\\"},
      {L"\\\\srv\\sh\\prog", L"\\\\other\\s\\a\\..\\..", L"\\\\other\\s\\"},
      {L"", L"\\\\server\\share\\..\\..\\a\\", L"\\\\server\\share\\a\\"},
      {L"\\\\srv\\sh\\prog", L"C:\\a\\.\\b", L"C:\\a\\b", true},
      {L"\\\\srv\\sh\\prog", L"C:", L"C:", true},
      {L"Z:\\program", L"..\\cfg", L"Z:\\cfg", true},
  };
  for (const Joined& c : joins) {
    SCOPED_TRACE(fs::path(c.folder).string() + " + " + fs::path(c.path).string());
    const std::optional<std::wstring> joined = detail::WindowsPrefixPathFromFolder(c.folder, c.path);
    if (c.library) {
      EXPECT_EQ(joined, std::nullopt);
    } else {
      EXPECT_EQ(joined, c.joined);
    }
#ifdef _WIN32
    EXPECT_EQ(PathFromFolder(c.folder, c.path).native(), c.joined);
#endif
  }
  // No path is the folder itself (PathFromFolder gives an empty path for
  // it before these rules are asked).
  EXPECT_EQ(detail::WindowsPrefixPathFromFolder(L"\\\\srv\\sh\\prog", L""), std::wstring(L"\\\\srv\\sh\\prog"));
}

TEST(MoveFileNoReplace, NeverReplacesAFile) {
  fs::path dir = MakeTempFolder();
  qel::testing::WriteFile(dir / "a", "a");
  qel::testing::WriteFile(dir / "b", "b");
  EXPECT_EQ(MoveFileNoReplace(dir / "a", dir / "b"), std::errc::file_exists);
  EXPECT_EQ(ReadFile(dir / "b"), "b");
  EXPECT_FALSE(MoveFileNoReplace(dir / "a", dir / "c"));
  EXPECT_EQ(ReadFile(dir / "c"), "a");
  fs::remove_all(dir);
}

TEST(OpenRegularFile, RefusesFoldersAndDevices) {
  fs::path dir = MakeTempFolder();
  qel::testing::WriteFile(dir / "f", "x");
  std::FILE* file = OpenRegularFile(dir / "f");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(CloseFile(file));
  errno = 0;
  EXPECT_EQ(OpenRegularFile(dir), nullptr);
  EXPECT_EQ(errno, EISDIR);
  errno = 0;
#ifdef _WIN32
  EXPECT_EQ(OpenRegularFile("NUL"), nullptr);
#else
  EXPECT_EQ(OpenRegularFile("/dev/null"), nullptr);
#endif
  EXPECT_EQ(errno, EINVAL);
  fs::remove_all(dir);
}

#ifndef _WIN32
// What only the user may read, in a place the machine's users share: a new
// file or folder is the user's alone, one of the user's own that others could
// read is made so, and a folder of the name that another user owns (or a
// link, or a file) is refused, never used.
TEST(OwnFilesAndFolders, AreTheUsersAloneAndAnotherUsersAreRefused) {
  fs::path dir = MakeTempFolder();
  const auto mode = [](const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
  };
  std::FILE* file = OpenOwnFile(dir / "new.log");
  ASSERT_NE(file, nullptr) << LastErrorText();
  EXPECT_TRUE(WriteFile(file, "x", 1));
  EXPECT_TRUE(CloseFile(file));
  EXPECT_EQ(mode(dir / "new.log"), 0600u);
  qel::testing::WriteFile(dir / "old.log", "old");
  ASSERT_EQ(::chmod((dir / "old.log").c_str(), 0644), 0);
  file = OpenOwnFile(dir / "old.log");
  ASSERT_NE(file, nullptr) << LastErrorText();
  EXPECT_TRUE(CloseFile(file));
  EXPECT_EQ(mode(dir / "old.log"), 0600u);
  EXPECT_EQ(ReadFile(dir / "old.log"), "") << "emptied";
  errno = 0;
  EXPECT_EQ(OpenOwnFile(dir), nullptr);
  EXPECT_EQ(errno, EISDIR);

  EXPECT_FALSE(MakeOwnFolder(dir / "mine"));
  EXPECT_EQ(mode(dir / "mine"), 0700u);
  for (const mode_t was : {0755, 0500}) {
    ASSERT_EQ(::chmod((dir / "mine").c_str(), was), 0);
    EXPECT_FALSE(MakeOwnFolder(dir / "mine")) << "one of the user's own, again";
    EXPECT_EQ(mode(dir / "mine"), 0700u) << "the user's alone, and the user's to write in";
  }
  fs::create_directory_symlink(dir / "mine", dir / "link");
  EXPECT_EQ(MakeOwnFolder(dir / "link"), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(MakeOwnFolder(dir / "old.log"), std::errc::not_a_directory);
  EXPECT_EQ(MakeOwnFolder(dir / "no" / "parent"), std::errc::no_such_file_or_directory);
  if (::geteuid() == 0) {
    fs::create_directory(dir / "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod((dir / "theirs").c_str(), 0755), 0);
    EXPECT_EQ(MakeOwnFolder(dir / "theirs"), std::errc::permission_denied);
    EXPECT_EQ(mode(dir / "theirs"), 0755u) << "left as it is";
    // Another user, in folders and files of root's: one that can't be made
    // says why; a file the user may write but not own is refused.
    qel::testing::WriteFile(dir / "shared.log", "theirs");
    ASSERT_EQ(::chmod((dir / "shared.log").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      if (MakeOwnFolder(dir / "made") != std::errc::permission_denied) ::_exit(3);
      errno = 0;
      const auto open_files = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
      };
      const auto before = open_files();
      if (OpenOwnFile(dir / "shared.log") != nullptr || errno != EPERM) ::_exit(4);
      if (open_files() != before) ::_exit(5);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no unprivileged user; 3: the folder; 4: the file; 5: left open";
    EXPECT_EQ(mode(dir / "shared.log"), 0666u) << "left as it is";
    EXPECT_EQ(ReadFile(dir / "shared.log"), "theirs") << "not emptied";
  }
  fs::remove_all(dir);
}
#endif

TEST(SharedReadFile, ReadsAtOffsetsFromSeveralThreadsAndRefusesFolders) {
  fs::path dir = MakeTempFolder();
  std::string bytes(1 << 16, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 8));
  qel::testing::WriteFile(dir / "f", bytes);
  auto file = SharedReadFile::Open(dir / "f");
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->Size(), bytes.size());
  std::vector<std::thread> readers;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      char got[100];
      for (uint64_t offset = static_cast<uint64_t>(t) * 13; offset + 100 <= bytes.size(); offset += 997) {
        if (file->ReadAt(offset, got, 100) != 100 || std::string_view(got, 100) != bytes.substr(offset, 100)) {
          ++mismatches;
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(mismatches.load(), 0);
  char tail[10];
  EXPECT_EQ(file->ReadAt(bytes.size() - 4, tail, 10), 4) << "fewer bytes at the end";
  EXPECT_EQ(file->ReadAt(bytes.size() + 5, tail, 10), 0);
  *file = SharedReadFile();  // closed: Windows removes no folder with an open file in it
  EXPECT_EQ(file->ReadAt(0, tail, 1), -1);

  EXPECT_EQ(SharedReadFile::Open(dir).error(), std::errc::is_a_directory);
  EXPECT_EQ(SharedReadFile::Open(dir / "missing").error(), std::errc::no_such_file_or_directory);
  fs::remove_all(dir);
}

TEST(QueryFile, SaysFolderReadOnlySizeAndStamp) {
  fs::path dir = MakeTempFolder();
  qel::testing::WriteFile(dir / "f", "12345");
  auto info = QueryFile(dir / "f");
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->folder);
  EXPECT_FALSE(info->read_only);
  EXPECT_EQ(info->size, 5u);
  // Written just now: within a day of the clock, counted from 1601.
  const int64_t now_ticks = (std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count() +
                             11644473600) *
                            10'000'000;
  EXPECT_LT(std::abs(info->last_write_ticks - now_ticks), int64_t{864'000'000'000});
  fs::permissions(dir / "f", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_TRUE(QueryFile(dir / "f")->read_only);
  auto folder = QueryFile(dir);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->folder);
  EXPECT_FALSE(QueryFile(dir / "missing"));
  fs::permissions(dir / "f", fs::perms::owner_write, fs::perm_options::add);
  fs::remove_all(dir);
}

#ifdef _WIN32
TEST(WindowsKnownFolders, AreAbsoluteFoldersWithDriveLetters) {
  for (KnownFolder folder : {KnownFolder::kRoamingAppData, KnownFolder::kLocalAppData, KnownFolder::kDownloads,
                             KnownFolder::kDesktop, KnownFolder::kDocuments}) {
    std::optional<fs::path> path = GetKnownFolder(folder);
    ASSERT_TRUE(path) << static_cast<int>(folder);
    EXPECT_TRUE(path->is_absolute()) << path->string();
    EXPECT_TRUE(path->has_root_name()) << path->string();
  }
  EXPECT_NE(GetKnownFolder(KnownFolder::kRoamingAppData), GetKnownFolder(KnownFolder::kLocalAppData));
}

TEST(WindowsMoves, AMoveOverAFileThatIsOpenFailsAndKeepsBoth) {
  fs::path dir = MakeTempFolder();
  qel::testing::WriteFile(dir / "new", "new bytes");
  qel::testing::WriteFile(dir / "old", "old bytes");
  {
    // Another program holds the target open without sharing deletion.
    HANDLE held = ::CreateFileW((dir / "old").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::error_code error = MoveFileReplacing(dir / "new", dir / "old");
    ::CloseHandle(held);
    EXPECT_TRUE(error);
    EXPECT_FALSE(LastErrorText().empty());
    EXPECT_EQ(ReadFile(dir / "old"), "old bytes");
    EXPECT_EQ(ReadFile(dir / "new"), "new bytes");
  }
  EXPECT_FALSE(MoveFileReplacing(dir / "new", dir / "old")) << "once it is closed the move goes through";
  EXPECT_EQ(ReadFile(dir / "old"), "new bytes");
  fs::remove_all(dir);
}

// The system's own splitter is the oracle: every argument comes back as it was.
// The entry's failure report goes to a message box only where the error
// output reaches no one; a pipe (as under ctest) is seen.
TEST(WindowsErrorOutput, APipeIsSeenAndNoOutputIsNot) {
  EXPECT_TRUE(ErrorOutputIsSeen());
  const HANDLE output = ::GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_TRUE(::SetStdHandle(STD_ERROR_HANDLE, nullptr));
  const bool seen = ErrorOutputIsSeen();
  ::SetStdHandle(STD_ERROR_HANDLE, output);
  EXPECT_FALSE(seen);
}

TEST(WindowsCommandLine, SplitsBackIntoTheSameArguments) {
  const std::vector<std::wstring> arguments = {
      L"plain", L"", L"two words", L"quote\"inside", L"trailing\\", L"\\\\server\\share\\",
      L"back\\\"quote", L"tab\there", L"--paths.settings_file=C:\\Program Files\\Corvale\\a b.toml",
      L"\u00e9t\u00e9 \u65e5\u672c"};
  const std::wstring program = L"C:\\Program Files\\Corvale\\corvale.exe";
  const std::wstring line = detail::CommandLine(program, arguments);
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(count, static_cast<int>(arguments.size() + 1)) << std::string(line.begin(), line.end());
  EXPECT_EQ(std::wstring(split[0]), program);
  for (size_t i = 0; i < arguments.size(); ++i) EXPECT_TRUE(std::wstring(split[i + 1]) == arguments[i]) << i;
  ::LocalFree(split);
}

TEST(WindowsMoves, AMoveAcrossDrivesCopies) {
  // Under wine, Z: is the host's root and C: the prefix's drive: two volumes.
  fs::path temp = fs::temp_directory_path();
  fs::path other = fs::path(L"Z:\\tmp");
  if (!temp.has_root_name() || !fs::is_directory(other) || temp.root_name() == other.root_name()) {
    GTEST_SKIP() << "needs a second drive (Z:\\tmp)";
  }
  fs::path from_dir = MakeTempFolder(other);
  fs::path to_dir = MakeTempFolder();
  qel::testing::WriteFile(from_dir / "file", std::string(3 << 20, 'q'));
  qel::testing::WriteFile(to_dir / "file", "old");
  EXPECT_FALSE(MoveFileReplacing(from_dir / "file", to_dir / "file"));
  EXPECT_EQ(ReadFile(to_dir / "file"), std::string(3 << 20, 'q'));
  EXPECT_FALSE(fs::exists(from_dir / "file"));
  fs::remove_all(from_dir);
  fs::remove_all(to_dir);
}

// A write asked to make its folders makes them below the root of a long path
// as of any other, and takes a share's server and name as its root: nothing
// is made for it on the local drive, and the missing folder named is one
// below the share.
TEST(WindowsPaths, FoldersAreMadeBelowALongPathsAndASharesRoot) {
  const fs::path dir = fs::absolute(MakeTempFolder()).make_preferred();
  const std::wstring long_dir = L"\\\\?\\" + dir.native();
  EXPECT_EQ(FirstMissing(long_dir + L"\\new\\x").native(), long_dir + L"\\new");
  // Links are followed below the whole prefix, which stays as it is.
  for (const std::wstring& below : {std::wstring(), std::wstring(L"\\new\\x")}) {
    const std::expected<fs::path, std::error_code> followed = FollowLinks(long_dir + below);
    ASSERT_TRUE(followed) << followed.error().message();
    EXPECT_EQ(followed->native(), long_dir + below);
  }
  EXPECT_FALSE(WriteFileAtomically(long_dir + L"\\new\\deeper\\f.txt", "x", MissingFolder::kMake));
  EXPECT_EQ(ReadFile(dir / "new" / "deeper" / "f.txt"), "x");
  // So with a doubled separator after the prefix, which stays on each path.
  const std::wstring doubled = L"\\\\?\\" + dir.root_name().native() + L"\\\\" + dir.relative_path().native();
  const std::expected<fs::path, std::error_code> followed = FollowLinks(doubled + L"\\other\\x");
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(followed->native(), doubled + L"\\other\\x");
  EXPECT_EQ(FirstMissing(doubled + L"\\other\\x").native(), doubled + L"\\other");
  EXPECT_FALSE(WriteFileAtomically(doubled + L"\\other\\deeper\\f.txt", "y", MissingFolder::kMake));
  EXPECT_EQ(ReadFile(dir / "other" / "deeper" / "f.txt"), "y");
  // A share of no server, written from a working folder on the local drive.
  const fs::path working = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(FirstMissing(L"\\\\corvale-no-server\\share\\a\\b").native(), L"\\\\corvale-no-server\\share\\a");
  const std::expected<fs::path, std::error_code> on_the_share = FollowLinks(L"\\\\corvale-no-server\\share\\\\a\\b");
  ASSERT_TRUE(on_the_share) << on_the_share.error().message();
  EXPECT_EQ(on_the_share->native(), L"\\\\corvale-no-server\\share\\\\a\\b");
  // The folder below the share can't be made; no folder is made for it
  // elsewhere on the way.
  const std::optional<AtomicWriteFailure> unmade =
      WriteFileAtomically(L"\\\\corvale-no-server\\share\\a\\f.txt", "x", MissingFolder::kMake);
  ASSERT_TRUE(unmade);
  EXPECT_EQ(unmade->step, AtomicWriteStep::kMakeFolder) << unmade->error.message();
  fs::current_path(working);
  EXPECT_FALSE(fs::exists(dir.root_name() / L"\\corvale-no-server"));
  fs::remove_all(dir);
}
#endif  // _WIN32

#ifndef _WIN32
// Folder handles are Linux-only for now.
TEST(FolderHandle, NamesBelowTheFolderNeverGoThroughALink) {
  const std::filesystem::path root = MakeTempFolder();
  const std::filesystem::path outside = root / "outside";
  std::filesystem::create_directories(outside);
  qel::testing::WriteFile(outside / "target", "kept");
  std::filesystem::create_directories(root / "top");
  std::filesystem::create_symlink(outside, root / "top" / "linked");
  auto top = FolderHandle::Open(root / "top");
  ASSERT_TRUE(top);

  auto made = top->OpenFolder("a/b", true);
  ASSERT_TRUE(made);
  EXPECT_TRUE(std::filesystem::is_directory(root / "top/a/b"));
  for (const char* through : {"linked", "linked/x", "a/../linked"}) {
    SCOPED_TRACE(through);
    auto opened = top->OpenFolder(through, true);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().value() == ELOOP || opened.error().value() == EINVAL) << opened.error().message();
  }
  EXPECT_FALSE(std::filesystem::exists(outside / "x"));
  EXPECT_EQ(top->OpenFolder("missing", false).error().value(), ENOENT);

  // A file name that is a link, or a second name of another file, is replaced,
  // never written through.
  std::filesystem::create_symlink(outside / "target", root / "top/a/b/link");
  std::filesystem::create_hard_link(outside / "target", root / "top/a/b/hard");
  EXPECT_TRUE(made->Status("link")->is_link);
  for (const char* name : {"link", "hard"}) {
    std::FILE* file = made->CreateFile(name);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_TRUE(WriteFile(file, "new", 3));
    EXPECT_TRUE(CloseFile(file));
  }
  EXPECT_EQ(ReadFile(outside / "target"), "kept");
  EXPECT_EQ(ReadFile(root / "top/a/b/hard"), "new");
  EXPECT_EQ(made->Status("hard")->size, 3u);
  std::filesystem::create_symlink(outside / "target", root / "top/a/b/link2");
  EXPECT_EQ(made->AppendFile("link2"), nullptr);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(made->SyncFile("link2").value() == 0);
  EXPECT_FALSE(made->Rename("hard", "link2"));
  EXPECT_EQ(ReadFile(outside / "target"), "kept");
  EXPECT_FALSE(made->RemoveFile("link2"));
  EXPECT_FALSE(top->RemoveFolder("linked").value() == 0) << "a link is no folder";
  EXPECT_TRUE(std::filesystem::exists(outside / "target"));
  EXPECT_FALSE(top->SyncFileSystem());
  std::filesystem::remove_all(root);
}

// A file replaced inside a folder held open: through a temporary file of its
// own name (another writer's stays as it is), never through a link under the
// name, whose target's permissions it doesn't take; a failed step keeps the
// old file and leaves no temporary file.
TEST(FolderHandle, AFileIsReplacedWholeThroughATemporaryFileOfItsOwn) {
  const fs::path root = MakeTempFolder();
  qel::testing::WriteFile(root / "outside", "kept");
  ASSERT_EQ(::chmod((root / "outside").c_str(), 0700), 0);  // a mode no mask leaves of 666
  fs::create_symlink(root / "outside", root / "marker");
  qel::testing::WriteFile(root / "marker.tmp", "another writer's");
  auto folder = FolderHandle::Open(root);
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder->WriteFileAtomically("marker", "first"));
  EXPECT_FALSE(fs::is_symlink(root / "marker"));
  EXPECT_EQ(ReadFile(root / "marker"), "first");
  EXPECT_EQ(ReadFile(root / "outside"), "kept");
  EXPECT_EQ(ReadFile(root / "marker.tmp"), "another writer's");
  for (const auto& [step, named] : kFailingSteps) {
    ScopedFileFault fault(step, EIO);
    const std::optional<AtomicWriteFailure> failed = folder->WriteFileAtomically("marker", "second");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, named);
    EXPECT_EQ(failed->error, std::errc::io_error);
    EXPECT_EQ(ReadFile(root / "marker"), "first");
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 3);
  }
  // A name the system can't take: no file.
  const std::optional<AtomicWriteFailure> bad_name = folder->WriteFileAtomically(std::string_view("a\0b", 3), "x");
  ASSERT_TRUE(bad_name);
  EXPECT_EQ(bad_name->step, AtomicWriteStep::kCreateTemporary);
  EXPECT_EQ(bad_name->error, std::errc::invalid_argument);
  // A file whose temporary file's name is too long for the system: the
  // system's reason, and the file as it was.
  const std::string long_name(250, 'n');
  qel::testing::WriteFile(root / long_name, "old");
  const std::optional<AtomicWriteFailure> too_long = folder->WriteFileAtomically(long_name, "new");
  ASSERT_TRUE(too_long);
  EXPECT_EQ(too_long->step, AtomicWriteStep::kCreateTemporary);
  EXPECT_EQ(too_long->error, std::errc::filename_too_long) << too_long->error.message();
  EXPECT_EQ(ReadFile(root / long_name), "old");
  // A new file as any the program makes, the one in place of the link too:
  // what the user's mask leaves of 666.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat status {};
  ASSERT_EQ(::stat((root / "marker").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask) << "not the link target's 700";
  // The file a write replaces keeps its permissions.
  for (const mode_t mode : {0600u, 0640u, 0444u}) {
    ASSERT_EQ(::chmod((root / "marker").c_str(), mode), 0);
    EXPECT_FALSE(folder->WriteFileAtomically("marker", "kept mode"));
    ASSERT_EQ(::stat((root / "marker").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(ReadFile(root / "marker"), "kept mode");
  }
  fs::remove_all(root);
}

// A file system that keeps permissions of its own (FAT and exFAT refuse a
// chmod with EPERM, some shares and FUSE file systems have none to change)
// takes a file written whole, by its path and in a folder held open, with
// the permissions it gives the new file, never those asked for; any other
// failure to set them fails the write, which keeps the old file.
TEST(FolderHandle, AFileSystemThatKeepsItsOwnPermissionsTakesTheWrite) {
  const fs::path root = MakeTempFolder();
  auto folder = FolderHandle::Open(root);
  ASSERT_TRUE(folder);
  struct Case {
    int error;
    bool written;
  };
  const Case cases[] = {{EPERM, true}, {EOPNOTSUPP, true}, {ENOSYS, true}, {EIO, false}, {EACCES, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ErrorText(c.error));
    qel::testing::WriteFile(root / "by-path.toml", "old");
    qel::testing::WriteFile(root / "held.toml", "old");
    ASSERT_EQ(::chmod((root / "by-path.toml").c_str(), 0640), 0);
    ASSERT_EQ(::chmod((root / "held.toml").c_str(), 0640), 0);
    ScopedFileFault fault(FileStep::kPermissions, c.error);
    const std::optional<AtomicWriteFailure> by_path =
        WriteFileAtomically(root / "by-path.toml", "new", MissingFolder::kFail);
    const std::optional<AtomicWriteFailure> held = folder->WriteFileAtomically("held.toml", "new");
    EXPECT_EQ(fault.Hits(), 2);
    // What the file system gives a new file: a temporary one's 600, and
    // what the user's mask leaves of 666 in a held folder.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    for (const auto& [name, failed, given] : {std::tuple{"by-path.toml", by_path, 0600u},
                                              std::tuple{"held.toml", held, 0666u & ~mask}}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ReadFile(root / name), c.written ? "new" : "old");
      EXPECT_EQ(!failed, c.written);
      struct stat status {};
      ASSERT_EQ(::stat((root / name).c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, c.written ? given : 0640u) << "never the old file's 640 asked for";
      if (failed) {
        EXPECT_EQ(failed->step, AtomicWriteStep::kCreateTemporary);
        EXPECT_EQ(failed->error, std::error_code(c.error, std::generic_category()));
      }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2) << "no temporary file is left";
  }
  fs::remove_all(root);
}
#endif  // !_WIN32

// A folder made while creates fail goes again, on the way to a file in a
// held folder or alone, and so does a file, also one opened by its path to
// be written or added to (one opened to be read is no create): a folder that
// was there stays. A failing link makes no second name.
TEST(FolderHandle, AFailedCreateMakesNoFolderOrFile) {
  const fs::path root = MakeTempFolder();
  fs::create_directories(root / "there");
  auto folder = FolderHandle::Open(root);
  ASSERT_TRUE(folder);
  {
    ScopedFileFault fault(FileStep::kCreate, ENOSPC);
    EXPECT_TRUE(folder->OpenFolder("there", true)) << "a folder that is there is made by no one";
    EXPECT_EQ(fault.Hits(), 0);
    const auto made = folder->OpenFolder("there/new/deeper", true);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), std::errc::no_space_on_device);
    EXPECT_EQ(fault.Hits(), 1);
    errno = 0;
    EXPECT_EQ(folder->CreateFile("file"), nullptr);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(fault.Hits(), 2);
    std::error_code error;
    EXPECT_FALSE(MakeFolder(root / "there", error)) << "a folder that is there is made by no one";
    EXPECT_FALSE(error);
    EXPECT_FALSE(MakeFolder(root / "made", error));
    EXPECT_EQ(error, std::errc::no_space_on_device);
    EXPECT_EQ(fault.Hits(), 3);
    for (const char* mode : {"wb", "ab"}) {
      SCOPED_TRACE(mode);
      errno = 0;
      EXPECT_EQ(OpenFile(root / "opened", mode), nullptr);
      EXPECT_EQ(LastFileError(), std::errc::no_space_on_device);
    }
    EXPECT_EQ(fault.Hits(), 5);
  }
  qel::testing::WriteFile(root / "read", "x");
  {
    ScopedFileFault fault(FileStep::kCreate, ENOSPC);
    std::FILE* read = OpenFile(root / "read", "rb");
    EXPECT_NE(read, nullptr);
    if (read != nullptr) std::fclose(read);
    EXPECT_EQ(fault.Hits(), 0);
  }
  {
    ScopedFileFault fault(FileStep::kLink, EPERM);
    EXPECT_EQ(MakeHardLink(root / "read", root / "second"), std::errc::operation_not_permitted);
    EXPECT_EQ(fault.Hits(), 1);
  }
  EXPECT_FALSE(fs::exists(root / "second"));
  EXPECT_FALSE(MakeHardLink(root / "read", root / "second"));
  EXPECT_TRUE(fs::equivalent(root / "read", root / "second"));
  EXPECT_FALSE(fs::exists(root / "opened"));
  fs::remove(root / "read");
  fs::remove(root / "second");
  EXPECT_FALSE(fs::exists(root / "there" / "new"));
  EXPECT_FALSE(fs::exists(root / "file"));
  EXPECT_FALSE(fs::exists(root / "made"));
  EXPECT_TRUE(fs::is_directory(root / "there"));
  EXPECT_TRUE(folder->OpenFolder("there/new/deeper", true));
  std::error_code error;
  EXPECT_TRUE(MakeFolder(root / "made", error)) << error.message();
  EXPECT_TRUE(fs::is_directory(root / "made"));
  *folder = FolderHandle();  // on Windows a folder held open can't be removed
  fs::remove_all(root);
}

// A held folder's write goes to one name of that folder: a name that would
// lead elsewhere (through the names before a separator and a link among
// them, to the folder itself or the one above) is refused before anything
// is written.
TEST(FolderHandle, AWriteGoesToOneNameOfTheFolder) {
  const fs::path root = MakeTempFolder();
  fs::create_directories(root / "r" / "s" / "sub");
  // An absolute name leads into the test's own folder, where a write through
  // it would show.
  std::vector<std::string> names = {"a/a", "sub/x", "", ".", "..", "x/", (root / "x").string()};
#ifdef _WIN32
  names.insert(names.end(), {"a\\a", "sub\\x", "..\\x", "C:x", "x:stream"});
#else
  // A link in the held folder to the one above it.
  fs::create_directory_symlink(fs::path("..") / ".", root / "r" / "s" / "a");
#endif
  {
    // Held while it writes: a held folder can't be removed on Windows.
    auto held = FolderHandle::Open(root / "r" / "s");
    ASSERT_TRUE(held);
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::optional<AtomicWriteFailure> refused = held->WriteFileAtomically(name, "x");
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->step, AtomicWriteStep::kCreateTemporary);
      EXPECT_EQ(refused->error, std::errc::invalid_argument);
      for (std::FILE* (FolderHandle::*open)(std::string_view) const : {&FolderHandle::CreateFile, &FolderHandle::AppendFile}) {
        errno = 0;
        EXPECT_EQ(((*held).*open)(name), nullptr);
        EXPECT_EQ(errno, EINVAL);
      }
    }
    // A path of names below it: never to the folder itself or above it.
    for (const char* path : {"..", "sub/..", "sub/../..", "sub//x", "."}) {
      SCOPED_TRACE(path);
      const std::expected<FolderHandle, std::error_code> opened = held->OpenFolder(path, true);
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), std::errc::invalid_argument);
    }
    EXPECT_FALSE(held->WriteFileAtomically("one name", "x"));
  }
  const auto count = [](const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  };
  EXPECT_EQ(count(root), 1);
  EXPECT_EQ(count(root / "r"), 1);
#ifdef _WIN32
  EXPECT_EQ(count(root / "r" / "s"), 2);
#else
  EXPECT_EQ(count(root / "r" / "s"), 3);
#endif
  EXPECT_EQ(count(root / "r" / "s" / "sub"), 0);
  EXPECT_EQ(ReadFile(root / "r" / "s" / "one name"), "x");
  fs::remove_all(root);
}

}  // namespace
}  // namespace corvale::os
