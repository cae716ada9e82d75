/*
 * Finds mounted CD/DVD-type volumes, picks one that looks like the video part of a game disc, and
 * words the message about it. Outside Windows, ScanOpticalVolumes filters the mount table by file
 * system and device, then fills in each volume from its root folder, the label links and the loop
 * device's backing file. FindDiscInDrive turns the first match into the DiscInDrive that the
 * headline and advice functions describe. A label, capacity or image that can't be found leaves
 * its field empty or 0 and doesn't stop the scan.
 */
#include "launcher/sources/drives.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "launcher/common/platform_text.h"
#include "launcher/common/text.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxVideoPartBytes = 0x40000000;

#if !defined(_WIN32)
// The kernel adds this to a loop device's backing file name once that file has been deleted.
constexpr std::string_view kDeletedSuffix = " (deleted)";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev names label links with \xNN for bytes it does not keep as they are.
std::string DecodeHexEscapes(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // An escape needs all four characters; a cut-off or malformed one is copied as it stands.
    // "\x20" gives (2 << 4) | 0 = 32, a space.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      const int high = HexDigit(name[i + 2]);
      const int low = HexDigit(name[i + 3]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>((high << 4) | low);
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

// Gives an empty text when the file can't be opened, so callers treat a missing sysfs entry as one
// without a value.
std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The kernel's name of the device that a mount table names ("sr0", "loop3").
std::string DeviceName(const std::string& device) {
  // Follows links such as "/dev/cdrom" to the real device, whose name is the one sysfs uses. If
  // that fails, the last element of the given path has to do.
  std::error_code error;
  fs::path resolved = fs::canonical(device, error);
  if (error) resolved = device;
  return resolved.filename().string();
}

bool IsOpticalDevice(const std::string& name, const fs::path& sysfs) {
  // SCSI peripheral type 5 is a CD/DVD device.
  if (FirstLine(sysfs / "block" / name / "device" / "type") == "5") return true;
  // Used when sysfs gives no matching type. "sr0" passes; "sr" alone fails because AllDigits
  // refuses an empty text.
  return name.starts_with("sr") && AllDigits(std::string_view(name).substr(2));
}

// "loop3" passes, while "loop-control" and a partition such as "loop3p1" don't.
bool IsLoopDevice(const std::string& name) { return name.starts_with("loop") && AllDigits(std::string_view(name).substr(4)); }

std::string LabelOf(const std::string& device_name, const fs::path& labels) {
  std::error_code error;
  for (fs::directory_iterator it(labels, error), end; !error && it != end; it.increment(error)) {
    std::error_code link_error;
    // The link's own name is the label and its target names the device. Comparing just the
    // target's last element lets a relative target such as "../../sr0" match "sr0".
    const fs::path target = fs::read_symlink(it->path(), link_error);
    if (!link_error && target.filename() == device_name) return DecodeHexEscapes(it->path().filename().string());
  }
  return {};
}

fs::path BackingImage(const std::string& loop_name, const fs::path& sysfs) {
  std::string backing = FirstLine(sysfs / "block" / loop_name / "loop" / "backing_file");
  if (backing.empty() || backing.ends_with(kDeletedSuffix)) return {};
  std::error_code error;
  const fs::file_status status = fs::status(backing, error);
  if (error || !fs::exists(status) || fs::is_directory(status)) return {};
  return backing;
}

// How many leading elements of `path` a mount point covers; 0 when it does
// not hold the path.
size_t Covers(const fs::path& mount_point, const fs::path& path) {
  // Whole elements are compared, so "/media/disc" doesn't hold "/media/disc2/a.iso". For
  // "/media/disc/a.iso" it covers "/", "media" and "disc", which gives 3.
  auto m = mount_point.begin();
  auto p = path.begin();
  size_t depth = 0;
  for (; m != mount_point.end(); ++m, ++p, ++depth) {
    if (m->empty()) continue;  // a trailing separator
    if (p == path.end() || *m != *p) return 0;
  }
  return depth;
}

#endif  // !_WIN32

}  // namespace

OpticalVolume InspectVolumeRoot(const fs::path& root) {
  OpticalVolume volume;
  volume.root = root;
  std::error_code error;
  // Goes through the listing instead of testing fixed paths, so that "video_ts" is found on a
  // case-sensitive mount too.
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code status_error;
    const fs::file_status status = fs::status(it->path(), status_error);
    // Without this, a default.xex whose status can't be read would count as present, because it
    // isn't known to be a folder.
    if (status_error) continue;
    if (StringEquals(name, "VIDEO_TS") && fs::is_directory(status)) volume.has_video_ts = true;
    if (StringEquals(name, "default.xex") && !fs::is_directory(status)) volume.has_default_xex = true;
  }
  std::error_code space_error;
  const fs::space_info space = fs::space(root, space_error);
  // On failure the capacity stays 0, which FindDiscInDrive refuses.
  if (!space_error) volume.capacity = space.capacity;
  return volume;
}

// The Windows sides of these two are in drives_windows.cpp.
#if !defined(_WIN32)
std::vector<OpticalVolume> ScanOpticalVolumes(const SystemViews& views) {
  std::map<fs::path, OpticalVolume> by_root;  // a later mount on the same point hides the earlier one
  for (const MountEntry& mount : ReadMountTable(views.mount_table)) {
    if (mount.type != "iso9660" && mount.type != "udf") {
      // A mount of another type also hides what was mounted at this point before, so the earlier
      // volume must go.
      by_root.erase(mount.mount_point);
      continue;
    }
    const std::string name = DeviceName(mount.device);
    const bool is_loop = IsLoopDevice(name);
    if (!is_loop && !IsOpticalDevice(name, views.sysfs)) {
      // A UDF volume on a USB stick, for example, isn't listed but still hides an earlier mount.
      by_root.erase(mount.mount_point);
      continue;
    }
    OpticalVolume volume = InspectVolumeRoot(mount.mount_point);
    volume.label = LabelOf(name, views.labels);
    volume.is_virtual = is_loop;
    // The volume stays marked as virtual even when its image can't be found and this path is
    // empty.
    if (is_loop) volume.image_path = BackingImage(name, views.sysfs);
    by_root[mount.mount_point] = std::move(volume);
  }
  std::vector<OpticalVolume> volumes;
  for (auto& [root, volume] : by_root) volumes.push_back(std::move(volume));
  return volumes;
}
#endif

std::optional<DiscInDrive> FindDiscInDrive(const std::vector<OpticalVolume>& volumes) {
  for (const OpticalVolume& volume : volumes) {
    // The upper limit is inclusive: exactly 0x40000000 bytes (1 GiB) still passes.
    if (volume.has_default_xex || !volume.has_video_ts || volume.capacity < 1 || volume.capacity > kMaxVideoPartBytes) {
      continue;
    }
    return DiscInDrive{volume.root, volume.is_virtual ? DiscKind::MountedImage : DiscKind::XboxDiscInDrive, volume.label,
                       volume.image_path};
  }
  return std::nullopt;
}

#if !defined(_WIN32)
std::string DriveDisplayName(const fs::path& path, const fs::path& mount_table) {
  const fs::path* best = nullptr;
  size_t best_depth = 0;
  // Held in a local because `best` points into it until the return.
  const std::vector<MountEntry> mounts = ReadMountTable(mount_table);
  for (const MountEntry& mount : mounts) {
    const size_t depth = Covers(mount.mount_point, path);
    // With "/" (depth 1) and "/media/disc" (depth 3) both holding the path, the second wins
    // whatever their order. A depth of 0 never replaces `best`.
    if (depth > best_depth) {
      best = &mount.mount_point;
      best_depth = depth;
    }
  }
  return WideToUtf8(best != nullptr ? *best : path);
}
#endif

std::string DiscInDriveHeadline(const DiscInDrive& disc, const fs::path& mount_table) {
  const std::string drive = DriveDisplayName(disc.root, mount_table);
  if (disc.disc_kind == DiscKind::MountedImage) return fmt::format("Your game file is open as drive {}. That's fine.", drive);
  // The label decides which of the platform's two wordings is used. These texts are format strings
  // chosen at run time, so fmt checks them only here and throws if one asks for more than the
  // drive name.
  if (HasXgdLabel(disc.label)) return fmt::format(fmt::runtime(ThisPlatformTexts().disc_is_game_disc), drive);
  return fmt::format(fmt::runtime(ThisPlatformTexts().disc_may_be_game_disc), drive);
}

std::string DiscInDriveAdvice(const DiscInDrive& disc) {
  if (disc.disc_kind == DiscKind::MountedImage) {
    return "Choose the .iso file itself, or drop it here. You don't need to open it first.";
  }
  return std::string(ThisPlatformTexts().disc_drive_advice) +
         " You need a copy of your disc saved as an .iso file instead. \"How do I get my game file?\" below explains how "
         "people make one.";
}

// "xgd3" matches by its first three characters; the length test refuses "XG" and an empty label.
bool HasXgdLabel(std::string_view label) { return label.size() >= 3 && StringEquals(label.substr(0, 3), "XGD"); }

}  // namespace corvale::launcher
