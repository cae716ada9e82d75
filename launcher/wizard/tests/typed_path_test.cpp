/*
 * Checks how ReadTypedPath turns typed or pasted text into a full path or an error. Outside
 * Windows, table rows pair a text and a home folder with the expected result, and one loop checks
 * them; on Windows, two drive-letter paths are read with an empty home.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/wizard/typed_path.h"

namespace corvale::launcher {
namespace {

#if !defined(_WIN32)
TEST(TypedPath, TheHomeFolderIsExpandedAndAPathThatIsNotFullIsRefused) {
  struct Case {
    const char* text;
    const char* home;
    const char* path;  // null: refused
  };
  // "~" means home only when alone or before "/", so "~Games" is refused; an empty or relative
  // home can't give a full path either.
  const Case cases[] = {
      {"/srv/games/Corvale", "/home/ann", "/srv/games/Corvale"},
      {"~", "/home/ann", "/home/ann"},
      {"~/", "/home/ann", "/home/ann"},
      {"~/Games/Corvale", "/home/ann", "/home/ann/Games/Corvale"},
      {"~/Games/Corvale", "/home/ann/", "/home/ann/Games/Corvale"},
      {"/home/ann/~/x", "/home/ann", "/home/ann/~/x"},
      {"Games/Corvale", "/home/ann", nullptr},
      {"./Corvale", "/home/ann", nullptr},
      {"../Corvale", "/home/ann", nullptr},
      {"~ann/Games", "/home/ann", nullptr},
      {"~Games", "/home/ann", nullptr},
      {"~/Games", "", nullptr},
      {"~/Games", "relative/home", nullptr},
      // What a paste brings around a path is not part of it.
      {"'/srv/games/Corvale.iso'", "/home/ann", "/srv/games/Corvale.iso"},
      {"\"/srv/my games/Corvale.iso\"\n", "/home/ann", "/srv/my games/Corvale.iso"},
      {"  /srv/games/Corvale.iso \t", "/home/ann", "/srv/games/Corvale.iso"},
      {"'~/Games'", "/home/ann", "/home/ann/Games"},
      {"/srv/it's/Corvale.iso", "/home/ann", "/srv/it's/Corvale.iso"},
      {"'/srv/games/Corvale.iso\"", "/home/ann", nullptr},
      {"'Games/Corvale'", "/home/ann", nullptr},
  };
  for (const Case& c : cases) {
    // Names the failing row, as all rows share these assertions; text and home must not be null
    // here.
    SCOPED_TRACE(std::string(c.text) + " with HOME " + c.home);
    const TypedPath typed = ReadTypedPath(c.text, c.home);
    if (c.path == nullptr) {
      EXPECT_EQ(typed.error, "Type a full path, such as /home/you/Games/Corvale");
      EXPECT_TRUE(typed.path.empty());
    } else {
      EXPECT_EQ(typed.error, "");
      // Paths compare by element: a doubled separator would pass, but "/home/ann/" for "~/" would
      // fail, its trailing slash adding an empty element.
      EXPECT_EQ(typed.path, std::filesystem::path(c.path));
    }
  }
}
#else
TEST(TypedPath, APastedPathLosesTheQuotesOfCopyAsPath) {
  // The line end follows the closing quote, so both must go.
  EXPECT_EQ(ReadTypedPath("\"C:\\Games\\Corvale.iso\"\r\n", "").path, std::filesystem::path(L"C:\\Games\\Corvale.iso"));
  EXPECT_EQ(ReadTypedPath("D:\\My Games\\Corvale", "").path, std::filesystem::path(L"D:\\My Games\\Corvale"));
}
#endif

}  // namespace
}  // namespace corvale::launcher
