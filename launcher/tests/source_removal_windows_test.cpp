// The Recycle Bin side of removing the source image, on the system's own
// drives.
#include "launcher/removal/source_removal.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

using namespace test;
namespace fs = std::filesystem;

bool UnderWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

unsigned DriveTypeOf(const fs::path& path) {
  wchar_t root[MAX_PATH + 1] = {};
  if (::GetVolumePathNameW(path.c_str(), root, MAX_PATH) == 0) return DRIVE_UNKNOWN;
  return ::GetDriveTypeW(root);
}

TEST(RecycleBin, AFileOnAFixedDriveGoesIntoTheBin) {
  TempFolder temp;
  ASSERT_EQ(DriveTypeOf(temp.path()), static_cast<unsigned>(DRIVE_FIXED)) << temp.path();
  const fs::path image = temp.path() / fs::path(u8"my game ü.iso");
  WriteFile(image, "image bytes");
  const RecycleResult result = RecycleSourceImage(image);
  EXPECT_TRUE(result.attempted);
  if (UnderWine() && result.outcome == RecycleOutcome::Failed &&
      result.detail == std::system_category().message(static_cast<int>(E_NOTIMPL))) {
    // Nothing may have been done to the file when the operation could not run.
    EXPECT_EQ(ReadFile(image), "image bytes");
    GTEST_SKIP() << "this wine's shell file operation carries out no deletion (E_NOTIMPL)";
  }
  EXPECT_EQ(result.outcome, RecycleOutcome::Recycled) << result.detail;
  EXPECT_EQ(result.detail, "");
  EXPECT_FALSE(fs::exists(image));
}

// What is not the image, or is on a drive whose bin would not keep it, is
// left alone without asking the shell.
TEST(RecycleBin, FoldersMissingFilesAndFilesOnACdDriveAreLeftAlone) {
  TempFolder temp;
  fs::create_directory(temp / "folder.iso");
  WriteFile(temp / "folder.iso" / "inside", "x");
  struct Row {
    const char* what;
    fs::path path;
  };
  std::vector<Row> rows = {{"a folder", temp / "folder.iso"}, {"a missing file", temp / "gone.iso"}};
  // The test run maps a folder as a CD drive (scripts/test-windows under wine).
  const char* drive = std::getenv("CORVALE_TEST_DISC_DRIVE");
  const fs::path on_cd = drive != nullptr ? fs::path(std::string(drive) + "\\default.xex") : fs::path();
  if (!on_cd.empty()) rows.push_back({"a file on a CD drive", on_cd});
  for (const Row& row : rows) {
    const RecycleResult result = RecycleSourceImage(row.path);
    EXPECT_EQ(result.outcome, RecycleOutcome::NotRecyclable) << row.what;
    EXPECT_EQ(result.detail, "") << row.what;
  }
  EXPECT_EQ(ReadFile(temp / "folder.iso" / "inside"), "x");
  if (on_cd.empty()) GTEST_SKIP() << "no CD drive mapped for the test: the CD drive's row did not run";
  EXPECT_TRUE(fs::exists(on_cd));
}

TEST(DeleteSourceImageForGood, RemovesTheFileSaysWhenItWasNotThereAndLeavesAFolder) {
  TempFolder temp;
  WriteFile(temp / "game.iso", "x");
  EXPECT_EQ(DeleteSourceImageForGood(temp / "game.iso"), "");
  EXPECT_FALSE(fs::exists(temp / "game.iso"));
  EXPECT_EQ(DeleteSourceImageForGood(temp / "game.iso"), "it wasn't there");
  fs::create_directory(temp / "folder.iso");
  EXPECT_NE(DeleteSourceImageForGood(temp / "folder.iso"), "");
  EXPECT_TRUE(fs::is_directory(temp / "folder.iso"));
  EXPECT_EQ(SystemIsoRemover().delete_for_good(temp / "game.iso"), "it wasn't there");
}

}  // namespace
}  // namespace corvale::launcher
