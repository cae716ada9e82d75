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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " with HOME " + c.home);
    const TypedPath typed = ReadTypedPath(c.text, c.home);
    if (c.path == nullptr) {
      EXPECT_EQ(typed.error, "Type a full path, such as /home/you/Games/Corvale");
      EXPECT_TRUE(typed.path.empty());
    } else {
      EXPECT_EQ(typed.error, "");
      EXPECT_EQ(typed.path, std::filesystem::path(c.path));
    }
  }
}
#endif

}  // namespace
}  // namespace corvale::launcher
