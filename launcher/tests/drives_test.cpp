/*
 * Runs the search for optical drives and mounted images over a make-believe Linux system, built
 * from plain files in a temporary folder and handed in as SystemViews. The volumes found there are
 * what FindDiscInDrive chooses from, and its choice decides the texts the player sees; both are
 * also tested with hand-made values. The last test calls the scan without views, on the real
 * system, with an image it mounts itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/sources/drives.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;
using test::WriteFile;

// The largest capacity still taken for a disc's video part; one byte more is refused.
constexpr uint64_t kGiB = 1ull << 30;

// A machine made of files: a mount table, a sysfs tree and udev's label links.
struct FakeSystem {
  // Must stay above views, whose paths are built from it.
  TempFolder temp;
  SystemViews views{temp / "mounts", temp / "sys", temp / "by-label"};
  std::string table;

  // The table grows with each call and is written out whole, so earlier mounts stay. The mount
  // point must already be escaped as the kernel does it, with a space as \040.
  void Mount(const std::string& device, const std::string& escaped_point, const std::string& type) {
    table += device + " " + escaped_point + " " + type + " ro,relatime 0 0\n";
    WriteFile(views.mount_table, table);
  }
  void Sys(const std::string& relative, const std::string& text) { WriteFile(views.sysfs / relative, text); }
  void Label(const std::string& link_name, const std::string& device) {
    fs::create_directories(views.labels);
    // A relative link like udev's own. Nothing exists at its target here, so the device name has
    // to come from the link's text.
    fs::create_symlink("../../" + device, views.labels / link_name);
  }
};

TEST(ScanOpticalVolumes, DiscsAndMountedImagesFromTheMountTable) {
  FakeSystem system;
  const fs::path disc = system.temp / "media/DISC ONE";
  // Lower case here and upper case in DEFAULT.XEX below: both must be recognised whatever their
  // case.
  WriteFile(disc / "video_ts/VTS_01_0.VOB", "video");
  const fs::path image_root = system.temp / "mnt/image";
  WriteFile(image_root / "DEFAULT.XEX", "XEX2");
  const fs::path gone_root = system.temp / "mnt/gone";
  fs::create_directories(gone_root);
  const fs::path usb = system.temp / "usb";
  fs::create_directories(usb);
  const fs::path image = system.temp / "images/my game.iso";
  WriteFile(image, "image");

  const std::string temp = system.temp.path().string();
  system.Mount("/dev/sda1", "/", "ext4");
  system.Mount("/dev/sr0", temp + "/media/DISC\\040ONE", "iso9660");
  system.Mount("/dev/loop3", temp + "/mnt/image", "udf");
  system.Mount("/dev/loop4", temp + "/mnt/gone", "iso9660");
  system.Mount("/dev/sdb1", temp + "/usb", "iso9660");  // not a CD/DVD device
  // Type 5 is SCSI's number for a CD/DVD drive and 0 that of an ordinary disk. An iso9660 file
  // system alone doesn't make sdb1 a disc.
  system.Sys("block/sr0/device/type", "5\n");
  system.Sys("block/sdb/device/type", "0\n");
  system.Sys("block/loop3/loop/backing_file", image.string() + "\n");
  // The kernel adds " (deleted)" when the image file is gone. The volume is still listed as
  // virtual, but without an image path.
  system.Sys("block/loop4/loop/backing_file", (system.temp / "images/old.iso").string() + " (deleted)\n");
  // udev writes a space in a label as \x20, which must be turned back.
  system.Label("XGD2DVD\\x20NTSC", "sr0");
  system.Label("CORVALE", "loop3");

  const std::vector<OpticalVolume> volumes = ScanOpticalVolumes(system.views);
  // The order is by root path, not by the table: media/DISC ONE, mnt/gone, mnt/image, although
  // loop3 was mounted before loop4.
  ASSERT_EQ(volumes.size(), 3u);
  const OpticalVolume& in_drive = volumes[0];
  EXPECT_EQ(in_drive.root, disc);
  EXPECT_EQ(in_drive.label, "XGD2DVD NTSC");
  EXPECT_TRUE(in_drive.has_video_ts);
  EXPECT_FALSE(in_drive.has_default_xex);
  EXPECT_FALSE(in_drive.is_virtual);
  // The size is that of the file system under the temporary folder, so no exact value can be
  // expected.
  EXPECT_GT(in_drive.capacity, 0u);
  EXPECT_EQ(in_drive.image_path, fs::path());

  const OpticalVolume& gone = volumes[1];
  EXPECT_EQ(gone.root, gone_root);
  EXPECT_TRUE(gone.is_virtual);
  EXPECT_EQ(gone.image_path, fs::path());
  EXPECT_EQ(gone.label, "");

  const OpticalVolume& mounted = volumes[2];
  EXPECT_EQ(mounted.root, image_root);
  EXPECT_EQ(mounted.label, "CORVALE");
  EXPECT_TRUE(mounted.is_virtual);
  EXPECT_TRUE(mounted.has_default_xex);
  EXPECT_FALSE(mounted.has_video_ts);
  EXPECT_EQ(mounted.image_path, image);

  // "/" is in the table and holds this path too, but the deeper mount point wins. The path itself
  // needn't exist.
  EXPECT_EQ(DriveDisplayName(disc / "VIDEO_TS/x", system.views.mount_table), disc.string());
  EXPECT_EQ(DriveDisplayName("relative/path", system.views.mount_table), "relative/path");
}

TEST(ScanOpticalVolumes, NothingMountedGivesNothing) {
  FakeSystem system;
  system.Mount("/dev/sda1", "/", "ext4");
  EXPECT_TRUE(ScanOpticalVolumes(system.views).empty());
  // Views that aren't there give an empty list, not an error.
  EXPECT_TRUE(ScanOpticalVolumes({system.temp / "no-table", system.temp / "no-sys", system.temp / "no-labels"}).empty());
}

TEST(FindDiscInDrive, OnlyTheVideoPartOfADiscIsReported) {
  // The defaults describe a disc that is accepted if its capacity fits, so each check below
  // changes one thing.
  auto volume = [](const char* root, uint64_t capacity, bool video_ts = true, bool xex = false) {
    OpticalVolume v;
    v.root = root;
    v.capacity = capacity;
    v.has_video_ts = video_ts;
    v.has_default_xex = xex;
    return v;
  };
  EXPECT_FALSE(FindDiscInDrive({}));
  // A capacity of 0 is refused, while 1 byte up to and including 1 GiB is taken.
  EXPECT_FALSE(FindDiscInDrive({volume("/media/a", 0)}));
  EXPECT_FALSE(FindDiscInDrive({volume("/media/a", kGiB + 1)}));
  EXPECT_FALSE(FindDiscInDrive({volume("/media/a", kGiB, true, true)}));
  EXPECT_FALSE(FindDiscInDrive({volume("/media/a", kGiB, false)}));
  ASSERT_TRUE(FindDiscInDrive({volume("/media/a", kGiB)}));
  ASSERT_TRUE(FindDiscInDrive({volume("/media/a", 1)}));

  OpticalVolume mounted = volume("/media/b", 7 << 20);
  mounted.is_virtual = true;
  mounted.label = "XGD3";
  // The first volume is too large. Both others would do, and the earlier one is chosen.
  const auto found = FindDiscInDrive({volume("/media/a", kGiB + 1), mounted, volume("/media/c", 1)});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->root, "/media/b");
  EXPECT_EQ(found->disc_kind, DiscKind::MountedImage);
  EXPECT_EQ(found->label, "XGD3");
  EXPECT_EQ(FindDiscInDrive({volume("/media/a", 5), volume("/media/b", 5)})->root, "/media/a");
}

TEST(DiscInDrive, TextsForTheDiscAndTheMountedImage) {
  TempFolder temp;
  WriteFile(temp / "mounts", "/dev/sr0 /media/disc iso9660 ro 0 0\n");
  const fs::path table = temp / "mounts";
  DiscInDrive disc{"/media/disc", DiscKind::XboxDiscInDrive, "xgd2dvd", {}};
  EXPECT_EQ(DiscInDriveHeadline(disc, table), "The disc in /media/disc is an Xbox 360 game disc. A computer can't read it.");
  EXPECT_TRUE(DiscInDriveAdvice(disc).starts_with("A computer's ordinary disc drive can only see the short \"play this disc"));
  // Without the full XGD prefix the disc can't be told for sure, so the headline changes to "If
  // the disc".
  disc.label = "XG";
  EXPECT_EQ(DiscInDriveHeadline(disc, table), "If the disc in /media/disc is your Xbox 360 game disc, a computer can't read it.");
  disc.disc_kind = DiscKind::MountedImage;
  EXPECT_EQ(DiscInDriveHeadline(disc, table), "Your game file is open as drive /media/disc. That's fine.");
  EXPECT_EQ(DiscInDriveAdvice(disc), "Choose the .iso file itself, or drop it here. You don't need to open it first.");

  EXPECT_TRUE(HasXgdLabel("XGD"));
  EXPECT_TRUE(HasXgdLabel("xGd3_game"));
  EXPECT_FALSE(HasXgdLabel("XG"));
  // The three letters count only at the start of the label.
  EXPECT_FALSE(HasXgdLabel("AXGD"));
}

TEST(ReadMountTable, DecodesTheTablesEscapes) {
  TempFolder temp;
  // The octal escapes stand for space, tab, backslash and newline. A line with too few fields is
  // skipped, and \04, one digit short, stays as it is written.
  WriteFile(temp / "mounts", "/dev/sr0 /media/a\\040b\\011c\\134d\\012e iso9660 ro 0 0\nshort line\n/dev/x /m\\04 udf ro 0 0\n");
  const auto entries = ReadMountTable(temp / "mounts");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].device, "/dev/sr0");
  EXPECT_EQ(entries[0].mount_point, "/media/a b\tc\\d\ne");
  EXPECT_EQ(entries[0].type, "iso9660");
  EXPECT_EQ(entries[1].mount_point, "/m\\04");
}

// A genisoimage image loop-mounted for real, when this machine lets the test
// mount.
TEST(ScanOpticalVolumes, ARealLoopMountedImage) {
  TempFolder temp;
  WriteFile(temp / "content/VIDEO_TS/VIDEO_TS.IFO", "video");
  const fs::path image = temp / "disc image.iso";
  ASSERT_TRUE(test::MakeIso9660(temp / "content", image, "XGD2DVD")) << "genisoimage failed";
  const fs::path mount_point = temp / "mnt";
  fs::create_directories(mount_point);
  // The quotes hold the space in the image's name together. Declared after temp, the mount is also
  // destroyed before the temporary folder.
  test::ScopedMount mount("-o loop,ro '" + image.string() + "' '" + mount_point.string() + "'", mount_point);
  if (!mount.mounted) GTEST_SKIP() << "this machine refused the loop mount (no privilege or no loop devices)";

  const std::vector<OpticalVolume> volumes = ScanOpticalVolumes();
  const OpticalVolume* ours = nullptr;
  for (const OpticalVolume& v : volumes) {
    // Other volumes may be mounted on this machine, so ours is found by its root. The pointer
    // stays good because the list isn't changed again.
    if (v.root == mount_point) ours = &v;
  }
  ASSERT_NE(ours, nullptr);
  EXPECT_TRUE(ours->is_virtual);
  EXPECT_EQ(ours->image_path, fs::canonical(image));
  EXPECT_TRUE(ours->has_video_ts);
  EXPECT_FALSE(ours->has_default_xex);
  EXPECT_GT(ours->capacity, 0u);
  EXPECT_LE(ours->capacity, kGiB);
  // udev names labels only where it runs; when it does, the label is the
  // volume id.
  if (!ours->label.empty()) {
    EXPECT_EQ(ours->label, "XGD2DVD");
  }
  // Only our volume is passed on, so a disc in a real drive can't be chosen instead.
  const auto found = FindDiscInDrive({*ours});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->disc_kind, DiscKind::MountedImage);
  EXPECT_EQ(DiscInDriveHeadline(*found), "Your game file is open as drive " + mount_point.string() + ". That's fine.");
}

}  // namespace
}  // namespace corvale::launcher
