#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::launcher {

// One mounted CD/DVD-type volume: a disc in a drive, or a disc image mounted
// through a loop device.
struct OpticalVolume {
  std::filesystem::path root;  // the mount point
  std::string label;           // as the system reports it; empty when none
  uint64_t capacity = 0;       // total bytes; 0 when unknown
  bool has_video_ts = false;     // a folder VIDEO_TS directly under the root
  bool has_default_xex = false;  // an entry default.xex directly under the root, not a folder
  bool is_virtual = false;       // a mounted image
  std::filesystem::path image_path;  // the image behind a mounted volume, when it can be found
};

enum class DiscKind : uint32_t {
  XboxDiscInDrive = 1,  // a disc, or a copy of its video part only, in a drive
  MountedImage = 3,     // a disc image mounted as a drive
};

struct DiscInDrive {
  std::filesystem::path root;
  DiscKind disc_kind = DiscKind::XboxDiscInDrive;
  std::string label;
  std::filesystem::path image_path;
};

// Where the system tells about its mounts and devices. Tests give fabricated
// ones.
struct SystemViews {
  std::filesystem::path mount_table = "/proc/self/mounts";
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path labels = "/dev/disk/by-label";  // links named after volume labels
};

// The mounted ISO 9660 and UDF volumes of CD/DVD devices and loop devices,
// ordered by mount point.
std::vector<OpticalVolume> ScanOpticalVolumes(const SystemViews& views = {});

// The root's VIDEO_TS and default.xex (ASCII letter case ignored, as the
// disc's own file system ignores it) and its capacity; nothing else is set.
OpticalVolume InspectVolumeRoot(const std::filesystem::path& root);

// The first volume that looks like the video part of a game disc: VIDEO_TS
// but no default.xex, and a capacity from 1 byte to 1 GiB.
std::optional<DiscInDrive> FindDiscInDrive(const std::vector<OpticalVolume>& volumes);

// The "drive part" of a path: the mount point that holds it (the longest one
// in the mount table); the whole path when no mount point does.
std::string DriveDisplayName(const std::filesystem::path& path, const std::filesystem::path& mount_table = "/proc/self/mounts");

std::string DiscInDriveHeadline(const DiscInDrive& disc, const std::filesystem::path& mount_table = "/proc/self/mounts");
std::string DiscInDriveAdvice(const DiscInDrive& disc);

// The label starts with XGD, ASCII letter case ignored.
bool HasXgdLabel(std::string_view label);

// One line of a mount table.
struct MountEntry {
  std::string device;
  std::filesystem::path mount_point;
  std::string type;
};

#if !defined(_WIN32)
// The lines of a mount table, with the table's octal escapes (\040 for a
// space, \011, \012, \134) decoded; a line that is not a mount is skipped.
// An unreadable table gives nothing.
std::vector<MountEntry> ReadMountTable(const std::filesystem::path& mount_table);
#endif

}  // namespace corvale::launcher
