/*
 * Holds the player's texts and the path limit in two constant rows, one for Windows and one for
 * Linux, and hands out references to them. Both rows are compiled into every build:
 * PlatformTextsOf picks one by its argument, ThisPlatformTexts the one fixed by the build. The
 * texts are literals, some with placeholders to be filled in later, so nothing here allocates or
 * can fail.
 */
#include "launcher/common/platform_text.h"

namespace corvale::launcher {

namespace {

// Members have to be named in the order PlatformTexts declares them, and one left out would become
// an empty text or a limit of 0. A text split over several lines is joined as it stands, so the
// pieces carry their own space at the break. This row's no_space_to_install uses {needed} and
// {free}, while kLinux's uses {game}, {reserve} and {free}; code that fills it for either row has
// to offer all four. With a game of 6 GB and a reserve of 1 GB, {needed} is 7 GB.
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
    // The game's own size apart from the space kept free beside it: "Needs
    // 1.1 GB" for a game of 0.6 MB named the reserve as the game.
    .space_line = "The game takes {game}, and {reserve} more must stay free beside it. This drive has {free} free.",
    .space_line_partly_there = "The game takes {game}, and {write} of it isn't in this folder yet; {reserve} more "
                               "must stay free beside it. This drive has {free} free.",
    .space_line_all_there = "The game takes {game}, and its files are in this folder already; {reserve} must stay "
                            "free beside them while they are copied again. This drive has {free} free.",
    .no_space_to_install = "There isn't enough free space. The game needs {needed} more and the drive has {free} "
                           "free. Free up some space, or choose another place to install.",
    .attention_heading = "This PC needs attention first",
    .game_file_needed = "You'll need a copy of your own Xbox 360 disc of Corvale: The Return of Tobin Crask, saved on "
                        "this PC as a file ending in .iso.",
    .video_partition_only = "That happens when a 360 disc is copied in a normal PC DVD drive: PC drives can't read the "
                            "game part.",
    .disc_is_game_disc = "The disc in drive {} is an Xbox 360 game disc. A PC can't read it.",
    .disc_may_be_game_disc = "If the disc in drive {} is your Xbox 360 game disc, a PC can't read it.",
    .disc_drive_advice = "Ordinary PC disc drives can only see the short \"play this disc on Xbox 360\" video on it, "
                         "not the game.",
    .backup_not_cleared =
        "the previous version's backup couldn't be cleared. Close other programs (or restart the PC) and try again",
    .no_file_window = "No file window can open here: Windows' file dialog couldn't start.",
    .link_not_opened = "No web browser opened this page. Its address is below: copy it into a web browser on this PC "
                       "or on another device.",
    .max_install_path_bytes = 200,
};

// A member with {} in one row has it in the other too, so the same code can fill both. The words
// around it differ: "in drive {}" there, "in {}" here, so the drive's name has to read well
// straight after "in". In both rows backup_not_cleared starts in lower case and has no full stop,
// the form of the messages a Result carries. The limit counts bytes, not letters: 100 times "é"
// can take 200 bytes, all that kWindows allows for a whole path.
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
    .space_line_partly_there = "The game takes {game}, and {write} of it isn't in this folder yet; {reserve} more "
                               "must stay free beside it. This drive has {free} free.",
    .space_line_all_there = "The game takes {game}, and its files are in this folder already; {reserve} must stay "
                            "free beside them while they are copied again. This drive has {free} free.",
    .no_space_to_install = "There isn't enough free space. The game takes {game}, and {reserve} more must stay "
                           "free beside it, but the drive has {free} free. Free up some space, or choose another "
                           "place to install.",
    .attention_heading = "This computer needs attention first",
    .game_file_needed = "You'll need a copy of your own Xbox 360 disc of Corvale: The Return of Tobin Crask, saved on "
                        "this computer as a file ending in .iso.",
    .video_partition_only = "That happens when a 360 disc is copied in a computer's ordinary DVD drive: those drives "
                            "can't read the game part.",
    .disc_is_game_disc = "The disc in {} is an Xbox 360 game disc. A computer can't read it.",
    .disc_may_be_game_disc = "If the disc in {} is your Xbox 360 game disc, a computer can't read it.",
    .disc_drive_advice = "A computer's ordinary disc drive can only see the short \"play this disc on Xbox 360\" "
                         "video on it, not the game.",
    .backup_not_cleared = "the previous version's backup couldn't be cleared. Close other programs (or restart the "
                          "computer) and try again",
    .no_file_window = "No file window can open here: this system has no desktop file chooser, zenity or kdialog.",
    .link_not_opened = "No web browser opened this page. Its address is below: copy it into a web browser on this "
                       "computer or on another device.",
    .max_install_path_bytes = 4096,
};

}  // namespace

// The reference is to a constant that lives as long as the program, so callers may keep it. The
// argument alone decides, so a build for one system can read the other's texts too.
const PlatformTexts& PlatformTextsOf(TextPlatform platform) {
  // Any value other than kWindows gets the Linux row, so a further system in TextPlatform would
  // need its own case here.
  return platform == TextPlatform::kWindows ? kWindows : kLinux;
}

const PlatformTexts& ThisPlatformTexts() {
#ifdef _WIN32
  return kWindows;
#else
  // Taken by every build without _WIN32, whichever system it is for.
  return kLinux;
#endif
}

}  // namespace corvale::launcher
