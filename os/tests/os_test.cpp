#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "os/files.h"
#include "os/folder_handle.h"
#include "os/folders.h"
#include "os/system.h"
#include "runtime/base/testing/files.h"

namespace corvale::os {
namespace {

namespace fs = std::filesystem;

fs::path MakeTempFolder(const fs::path& under = fs::temp_directory_path()) {
  std::string pattern = (under / "corvale-os-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  return fs::path(pattern);
}

using qel::testing::ReadFile;
using qel::testing::ScopedEnvironment;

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

TEST(ExecutableFolder, IsTheFolderOfThisTestProgram) {
  fs::path folder = GetExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::exists(folder / "os_tests"));
}

TEST(MoveFileReplacing, ReplacesTheTargetAndMissingSourcesFail) {
  fs::path dir = MakeTempFolder();
  qel::testing::WriteFile(dir / "new", "new bytes");
  qel::testing::WriteFile(dir / "old", "old bytes");
  EXPECT_FALSE(MoveFileReplacing(dir / "new", dir / "old"));
  EXPECT_EQ(ReadFile(dir / "old"), "new bytes");
  EXPECT_FALSE(fs::exists(dir / "new"));

  std::error_code error = MoveFileReplacing(dir / "missing", dir / "old");
  EXPECT_EQ(error.value(), ENOENT);
  EXPECT_EQ(ReadFile(dir / "old"), "new bytes");
  fs::remove_all(dir);
}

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
  EXPECT_TRUE(CloseFile(file));
  EXPECT_EQ(ReadFile(dir / "f"), "abcdijkl") << "the failed write got half of its bytes out";
  fs::remove_all(dir);
}

TEST(OpenFile, RefusesFolders) {
  fs::path dir = MakeTempFolder();
  errno = 0;
  EXPECT_EQ(OpenFile(dir, "rb"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  fs::remove_all(dir);
}

TEST(FreeSpace, ReportsTheVolumeAndFailsForMissingPaths) {
  auto space = FreeSpace(fs::temp_directory_path());
  ASSERT_TRUE(space);
  EXPECT_GT(*space, 0u);
  EXPECT_FALSE(FreeSpace("/no/such/folder/anywhere"));
}

TEST(ErrorText, NamesTheSystemReason) {
  EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
  errno = ENOSPC;
  EXPECT_EQ(LastErrorText(), "No space left on device");
}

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

}  // namespace
}  // namespace corvale::os
