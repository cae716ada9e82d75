#pragma once

#include <cstddef>
#include <string_view>

namespace corvale::launcher {

// The texts a player reads that name things of the desktop (the bin for
// deleted files, the file manager, archive tools, example folders) and the
// limits that differ between systems. One row per system; the launcher uses
// the row of the system it runs on.
struct PlatformTexts {
  // Under the disc image choice: where the player can drag the file from.
  std::string_view drag_hint;
  // Under the "delete my game file" choice when it is chosen.
  std::string_view removal_note;
  // While the image is removed; {} is the file's name.
  std::string_view removing;
  // When the bin can't take the image; {} is the file's name.
  std::string_view ask_delete_for_good;
  // When the image went, but not into the bin; {} is the system's reason.
  std::string_view gone_not_to_bin;
  // What to do with a compressed file chosen in place of the disc image.
  std::string_view archive_advice;
  // An install folder whose path is longer than `max_install_path_bytes`.
  std::string_view path_too_long;
  // The space an install needs and the space there is, with the named
  // arguments {game}, {reserve} and {free} (sizes with their unit).
  std::string_view space_line;
  // The same for a folder that holds some of the game's files already (an
  // install resumed, or made again where it was), with {write}, the size of
  // those not there yet; and for one that holds them all (each is copied
  // again over its old copy).
  std::string_view space_line_partly_there;
  std::string_view space_line_all_there;
  // The install job's stop for want of space, with the named arguments
  // {needed} (the game and the reserve), {game}, {reserve} and {free}
  // (sizes with their unit).
  std::string_view no_space_to_install;
  // The heading of findings that stop the game from starting.
  std::string_view attention_heading;
  // What the player needs, on the first page.
  std::string_view game_file_needed;
  // A disc copy holding only the video partition.
  std::string_view video_partition_only;
  // A disc in a drive; {} is the drive's name.
  std::string_view disc_is_game_disc;
  std::string_view disc_may_be_game_disc;
  std::string_view disc_drive_advice;
  // The updater's backup that can't be cleared.
  std::string_view backup_not_cleared;
  // Above the typed path when no file window can open.
  std::string_view no_file_window;
  // Above the address of a web page that no browser opened.
  std::string_view link_not_opened;
  // The longest install folder path taken, in bytes of UTF-8.
  size_t max_install_path_bytes;
};

enum class TextPlatform { kWindows, kLinux };

const PlatformTexts& PlatformTextsOf(TextPlatform platform);

// The row of the system this build runs on.
const PlatformTexts& ThisPlatformTexts();

}  // namespace corvale::launcher
