#pragma once

// Removing the disc image the game was installed from: into the player's
// Trash (the freedesktop Trash; on Windows the Recycle Bin), only where the
// Trash would really keep it, or for good when the player agrees.

#if !defined(_WIN32)
#include <sys/types.h>
#endif

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace corvale::launcher {

enum class RecycleOutcome : uint32_t {
  Recycled = 0,       // the image is in the Trash
  NotRecyclable = 1,  // the Trash can't take it; nothing was done
  Failed = 2,         // the removal failed or was refused; detail says why
};

struct RecycleResult {
  RecycleOutcome outcome = RecycleOutcome::NotRecyclable;
  std::string detail;            // empty unless Failed
  bool attempted = false;        // the remover was called for the file
  bool install_unsaved = false;  // the installed copy couldn't be flushed; the remover was not called
};

// The two ways of removing the image, copied by value into the wizard.
struct IsoRemover {
  std::function<RecycleResult(const std::filesystem::path&)> recycle;
  // Empty when the file is gone, otherwise why it isn't.
  std::function<std::string(const std::filesystem::path&)> delete_for_good;
};

IsoRemover SystemIsoRemover();

// Moves the image into the Trash (on Windows the Recycle Bin of its drive,
// through the shell's file operation, which asks nothing and shows nothing).
// NotRecyclable, with the file untouched, where the Trash would not keep it.
RecycleResult RecycleSourceImage(const std::filesystem::path& path);

#if !defined(_WIN32)

// Where the Trash is looked for. The defaults are the system's; tests point
// them at their own folders.
struct TrashPlaces {
  // The home trash; nothing: $XDG_DATA_HOME/Trash (default
  // ~/.local/share/Trash); an empty path: no home trash.
  std::optional<std::filesystem::path> home_trash;
  // The top folder of the file system that holds a path; empty: the highest
  // folder above it on the same device.
  std::function<std::filesystem::path(const std::filesystem::path&)> top_folder;
  std::filesystem::path sysfs = "/sys";  // where block devices tell whether they are removable
  uid_t uid = static_cast<uid_t>(-1);    // -1: the current user
  std::function<int(const char*, const char*)> rename;  // empty: ::rename
};

// Moves the image into a trash folder on its own file system (a rename, never
// a copy): the home trash when it is there, else the top folder's
// .Trash/$uid (.Trash sticky and not a link) or .Trash-$uid. NotRecyclable,
// with the file untouched, on a network, removable or memory file system, or
// when no trash folder can be used.
RecycleResult RecycleSourceImage(const std::filesystem::path& path, const TrashPlaces& places);
#endif

// Deletes the image: empty when it was removed, "it wasn't there" when there
// was nothing to remove, otherwise the system's message.
std::string DeleteSourceImageForGood(const std::filesystem::path& path);

}  // namespace corvale::launcher
