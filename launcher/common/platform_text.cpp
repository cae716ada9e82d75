#include "launcher/common/platform_text.h"

namespace corvale::launcher {

namespace {

constexpr PlatformTexts kWindows{
    .drag_hint = "Or drag your .iso file from a File Explorer window and drop it anywhere on this window.",
    .removal_note = "It goes to the Recycle Bin when you press Play.",
    .removing = "Making sure the game is saved to the disk, then moving {} to the Recycle Bin...",
    .ask_delete_for_good = "{} can't go to the Recycle Bin: it's too big for it, or it's on a USB or network drive. "
                           "Delete it for good instead? This can't be undone.",
    .gone_not_to_bin = "Your game file is gone, but not to the Recycle Bin as it should have ({}). The game is "
                       "installed.",
    .archive_advice =
        "Right-click it and choose \"Extract All\" (or use 7-Zip), then choose the .iso file that comes out of it.",
    .path_too_long =
        "That folder's location is too long. Choose a folder closer to the top of the drive, for example C:\\Games.",
    .space_line = "Needs {needed}. This drive has {free} free.",
    .no_space_to_install = "There isn't enough free space. The game needs {needed_gb} GB more and the drive has "
                           "{free_gb} GB free. Free up some space, or choose another place to install.",
    .search_found_nothing = "",
    .search_had_no_folder = "",
    .backup_not_cleared =
        "the previous version's backup couldn't be cleared. Close other programs (or restart the PC) and try again",
    .max_install_path_bytes = 200,
};

constexpr PlatformTexts kLinux{
    .drag_hint = "Or drag your .iso file from your file manager and drop it anywhere on this window.",
    .removal_note = "It goes to the Trash when you press Play.",
    .removing = "Making sure the game is saved to the disk, then moving {} to the Trash...",
    .ask_delete_for_good = "{} can't go to the Trash: it's on a USB or network drive, or on a drive without a Trash "
                           "folder. Delete it for good instead? This can't be undone.",
    .gone_not_to_bin = "Your game file is gone, but not to the Trash as it should have ({}). The game is installed.",
    .archive_advice = "Extract it with your file manager's \"Extract Here\" (or with unzip, 7z x or unrar x in a "
                      "terminal), then choose the .iso file that comes out of it.",
    .path_too_long = "That folder's location is too long. Choose a folder closer to your home folder, for example "
                     "/home/you/Games.",
    .space_line = "The game takes {game}, and {reserve} more must stay free beside it. This drive has {free} free.",
    .no_space_to_install = "There isn't enough free space. The game takes {game}, and {reserve} more must stay "
                           "free beside it, but the drive has {free} free. Free up some space, or choose another "
                           "place to install.",
    .search_found_nothing = "No game file turned up in {}. Choose it yourself below.",
    .search_had_no_folder = "There was no Downloads, Desktop or Documents folder to look in for your game file. "
                            "Choose it yourself below.",
    .backup_not_cleared = "the previous version's backup couldn't be cleared. Close other programs (or restart the "
                          "computer) and try again",
    .max_install_path_bytes = 4096,
};

}  // namespace

const PlatformTexts& PlatformTextsOf(TextPlatform platform) {
  return platform == TextPlatform::kWindows ? kWindows : kLinux;
}

const PlatformTexts& ThisPlatformTexts() {
#ifdef _WIN32
  return kWindows;
#else
  return kLinux;
#endif
}

}  // namespace corvale::launcher
