// The drive scan over the system's own drives. Under wine, scripts/test-windows
// maps a folder holding a default.xex as a CD drive and names its letter in
// CORVALE_TEST_DISC_DRIVE ("X:") and the label it gave it in
// CORVALE_TEST_DISC_LABEL.
#include "launcher/sources/drives.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

TEST(ScanOpticalVolumes, TakesCdDrivesWithTheirLabelsAndLeavesFixedDrives) {
  const char* drive = std::getenv("CORVALE_TEST_DISC_DRIVE");
  const char* label = std::getenv("CORVALE_TEST_DISC_LABEL");
  if (drive == nullptr || label == nullptr) GTEST_SKIP() << "no CD drive mapped for the test";
  const fs::path disc_root = std::string(drive) + "\\";
  ASSERT_EQ(::GetDriveTypeW(disc_root.c_str()), static_cast<unsigned>(DRIVE_CDROM)) << disc_root;
  ASSERT_EQ(::GetDriveTypeW(L"C:\\"), static_cast<unsigned>(DRIVE_FIXED));
  // A start file on the fixed drive too, when the drive's root may be written:
  // a fixed drive is no disc, whatever it holds.
  const fs::path fixed_start = "C:\\default.xex";
  std::error_code error;
  bool wrote_fixed_start = false;
  if (!fs::exists(fixed_start, error)) {
    std::ofstream out(fixed_start, std::ios::binary);
    wrote_fixed_start = out.is_open();
    out << "XEX2";
  }
  const std::vector<OpticalVolume> volumes = ScanOpticalVolumes();
  if (wrote_fixed_start) fs::remove(fixed_start, error);

  const OpticalVolume* disc = nullptr;
  for (const OpticalVolume& volume : volumes) {
    EXPECT_NE(volume.root, fs::path("C:\\"));
    if (volume.root == disc_root) disc = &volume;
  }
  ASSERT_NE(disc, nullptr) << disc_root << " is not among the " << volumes.size() << " volumes";
  EXPECT_EQ(disc->label, label);
  EXPECT_TRUE(disc->has_default_xex);
  EXPECT_FALSE(disc->has_video_ts);
  EXPECT_GT(disc->capacity, 0u);
  // A folder, not a mounted image: no image behind it.
  EXPECT_FALSE(disc->is_virtual);
  EXPECT_EQ(disc->image_path, fs::path());

  EXPECT_EQ(DriveDisplayName(disc_root / "default.xex"), disc_root.string());
  EXPECT_EQ(DriveDisplayName("C:\\Games\\my game.iso"), "C:\\");
}

}  // namespace
}  // namespace corvale::launcher
