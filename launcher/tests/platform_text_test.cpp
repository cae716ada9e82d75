#include "launcher/common/platform_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/testing/windows_words.h"

namespace corvale::launcher {
namespace {

std::vector<std::string_view> TextsOf(const PlatformTexts& row) {
  return {row.drag_hint,         row.removal_note,          row.removing,          row.ask_delete_for_good,
          row.gone_not_to_bin,   row.archive_advice,        row.path_too_long,     row.attention_heading,
          row.game_file_needed,  row.video_partition_only,  row.disc_is_game_disc, row.disc_may_be_game_disc,
          row.disc_drive_advice, row.backup_not_cleared, row.link_not_opened};
}

size_t Count(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(PlatformTexts, EachSystemHasItsOwnWordsAndTheSamePlaceholders) {
  const PlatformTexts& windows = PlatformTextsOf(TextPlatform::kWindows);
  const PlatformTexts& on_linux_row = PlatformTextsOf(TextPlatform::kLinux);
#ifdef _WIN32
  EXPECT_EQ(&ThisPlatformTexts(), &windows);
#else
  EXPECT_EQ(&ThisPlatformTexts(), &on_linux_row);
#endif

  // Windows: the system's own names, the 200-byte install path.
  EXPECT_EQ(windows.removal_note, "It goes to the Recycle Bin when you press Play.");
  EXPECT_EQ(windows.drag_hint, "Or drag your .iso file from a File Explorer window and drop it anywhere on this window.");
  EXPECT_EQ(windows.archive_advice,
            "Right-click it and choose \"Extract All\" (or use 7-Zip), then choose the .iso file that comes out of it.");
  EXPECT_EQ(windows.path_too_long,
            "That folder's location is too long. Choose a folder closer to the top of the drive, for example C:\\Games.");
  EXPECT_NE(windows.backup_not_cleared.find("(or restart the PC)"), std::string_view::npos);
  // The game's size apart from the space kept free beside it on Windows too
  // ("Needs 1.1 GB" for a game of 0.6 MB named the reserve as the game), and
  // sizes with their own units, not numbers of gigabytes.
  EXPECT_EQ(windows.space_line,
            "The game takes {game}, and {reserve} more must stay free beside it. This drive has {free} free.");
  EXPECT_EQ(windows.no_space_to_install,
            "There isn't enough free space. The game needs {needed} more and the drive has {free} free. Free up some "
            "space, or choose another place to install.");
  EXPECT_EQ(windows.max_install_path_bytes, 200u);

  // Linux: the Trash, the file manager, Linux archive tools, a folder under
  // home, the computer restarted, the system's 4,096-byte path.
  EXPECT_EQ(on_linux_row.removal_note, "It goes to the Trash when you press Play.");
  EXPECT_EQ(on_linux_row.drag_hint, "Or drag your .iso file from your file manager and drop it anywhere on this window.");
  EXPECT_NE(on_linux_row.removing.find("to the Trash..."), std::string_view::npos);
  EXPECT_NE(on_linux_row.ask_delete_for_good.find("can't go to the Trash"), std::string_view::npos);
  EXPECT_NE(on_linux_row.gone_not_to_bin.find("not to the Trash"), std::string_view::npos);
  EXPECT_NE(on_linux_row.archive_advice.find("unzip, 7z x or unrar x"), std::string_view::npos);
  EXPECT_NE(on_linux_row.path_too_long.find("for example /home/you/Games."), std::string_view::npos);
  EXPECT_NE(on_linux_row.backup_not_cleared.find("(or restart the computer)"), std::string_view::npos);
  EXPECT_EQ(on_linux_row.max_install_path_bytes, 4096u);
  // The reserve apart from the game's size.
  EXPECT_NE(on_linux_row.space_line.find("{game}"), std::string_view::npos);
  EXPECT_NE(on_linux_row.space_line.find("{reserve}"), std::string_view::npos);
  EXPECT_NE(on_linux_row.space_line.find("{free}"), std::string_view::npos);
  EXPECT_EQ(testing::WindowsWordIn(on_linux_row.space_line), "");
  // A folder that holds the game's files, or some of them: the game's size,
  // and what it lacks of it where some are there.
  for (const PlatformTexts* row : {&windows, &on_linux_row}) {
    for (const std::string_view line : {row->space_line_partly_there, row->space_line_all_there}) {
      EXPECT_EQ(Count(line, "{game}") + Count(line, "{reserve}") + Count(line, "{free}"), 3u) << line;
      EXPECT_EQ(Count(line, "{write}"), line == row->space_line_partly_there ? 1u : 0u) << line;
      EXPECT_EQ(testing::WindowsWordIn(line), "") << line;
    }
  }
  // The computer is a PC on Windows only; the game's own menu keeps its name.
  EXPECT_EQ(windows.attention_heading, "This PC needs attention first");
  EXPECT_EQ(on_linux_row.attention_heading, "This computer needs attention first");
  EXPECT_EQ(testing::WindowsWordIn("use \"Open the install wizard\" in PC Settings"), "");
  EXPECT_EQ(testing::WindowsWordIn("CorvalePC and PCM"), "");
  EXPECT_EQ(testing::WindowsWordIn("A PC can't read it."), "PC");
  EXPECT_EQ(testing::LinuxWordIn(on_linux_row.removal_note), "Trash");
  EXPECT_EQ(testing::LinuxWordIn(on_linux_row.path_too_long), "/home/");

  const std::vector<std::string_view> on_windows = TextsOf(windows);
  const std::vector<std::string_view> on_linux = TextsOf(on_linux_row);
  for (size_t i = 0; i < on_linux.size(); ++i) {
    EXPECT_EQ(testing::WindowsWordIn(on_linux[i]), "") << on_linux[i];
    EXPECT_EQ(testing::LinuxWordIn(on_windows[i]), "") << on_windows[i];
    // Both are formatted with the same arguments.
    EXPECT_EQ(Count(on_linux[i], "{}"), Count(on_windows[i], "{}")) << on_linux[i];
    EXPECT_EQ(Count(on_linux[i], "{"), Count(on_linux[i], "{}")) << on_linux[i];
  }
}

}  // namespace
}  // namespace corvale::launcher
