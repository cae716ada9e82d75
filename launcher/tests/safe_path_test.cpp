/*
 * Checks the rules that decide which names and relative paths may be used for files, with tables
 * of accepted and refused strings. IsSafePathComponent judges one name, IsSafeRelativePath a whole
 * path, and ResolveUnderRoot joins an accepted path to a root or gives nothing. IsPlainEntryName
 * is a looser check for names of disc entries. The tests create no files, and the roots are only
 * example paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/common/safe_path.h"

namespace corvale::launcher {
namespace {

TEST(SafePaths, ComponentNames) {
  struct Case {
    std::string name;
    bool safe;
  };
  // The length limit is 255. Windows device names are refused in any letter case and with any
  // extension, even with a space before the dot, as in "Con .log". COM and LPT count only with a
  // single digit, so COM10 and LPTX pass. Windows drops a trailing dot or space, so such a name
  // could land on a different file.
  const Case cases[] = {
      {"default.xex", true},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", true},
      {"name.", false},
      {"name ", false},
      {"con.txt", false},
      {"Con .log", false},
      {"LPT1", false},
      {"com0.bin", false},
      {"CONOUT$", false},
      {"conin$.x", false},
      {"console", true},
      {"COM10", true},
      {"LPTX", true},
      {"nul2", true},
      {"a:b", false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"a\\b", false},
      {"a/b", false},
      {"tab\there", false},
      {"\xC3\xA9t\xC3\xA9", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafePathComponent(c.name), c.safe) << '"' << c.name << '"';
}

TEST(SafePaths, RelativePaths) {
  struct Case {
    std::string path;
    bool safe;
  };
  const std::string long_name(200, 'n');
  // Five times 200 letters and a slash is 1005, plus 19 makes 1024. Each part stays below 255, so
  // only the total length can decide the next two rows.
  const std::string exactly_1024 = long_name + "/" + long_name + "/" + long_name + "/" + long_name + "/" +
                                   long_name + "/" + std::string(19, 'n');
  ASSERT_EQ(exactly_1024.size(), 1024u);
  // Every component has to pass, so a device name in a later part, as in "Sounds/AUX.xwb", spoils
  // the path.
  const Case cases[] = {
      {"game/data/file.bin", true},
      {"default.xex", true},
      {exactly_1024, true},
      {exactly_1024 + "n", false},
      {"", false},
      {"game//file", false},
      {"/game", false},
      {"game/", false},
      {"game\\file", false},
      {"../x", false},
      {"a/../../x", false},
      {"./x", false},
      {"c:/x", false},
      {"C:x", false},
      {"Sounds/AUX.xwb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << '"' << c.path << '"';
}

// Only plain relative paths made of safe names land under the root; every way
// out of it, or into a device, is refused.
TEST(SafePaths, ContainmentUnderARoot) {
  struct Case {
    const char* relative;
    const char* resolved;  // null: refused
  };
  // Dot components are refused, not folded away: "a/./b" fails although it would stay under the
  // root.
  const Case cases[] = {
      {"a/b", "/games/corvale/a/b"},
      {"default.xex", "/games/corvale/default.xex"},
      {"Sounds/English/Speech01.xwb", "/games/corvale/Sounds/English/Speech01.xwb"},
      {"..", nullptr},
      {"../x", nullptr},
      {"a/../../x", nullptr},
      {"a/./b", nullptr},
      {"/etc/passwd", nullptr},
      {"//server/share", nullptr},
      {"C:/Windows", nullptr},
      {"c:x", nullptr},
      {"a\\..\\..\\x", nullptr},
      {"CON", nullptr},
      {"Maps/nul.map", nullptr},
      {"COM1", nullptr},
      {"a//b", nullptr},
      {"a/", nullptr},
      {"", nullptr},
      {"a/b ", nullptr},
      {"a\nb", nullptr},
  };
  // A trailing slash or a ".." in the root itself is allowed and must be normalized, because path
  // equality compares element by element and all three roots share the same expected results.
  for (const char* root : {"/games/corvale", "/games/corvale/", "/games/x/../corvale"}) {
    for (const Case& c : cases) {
      auto resolved = ResolveUnderRoot(root, c.relative);
      if (c.resolved == nullptr) {
        // The message is built only when the check fails, which is when resolved holds a path to
        // print.
        EXPECT_FALSE(resolved) << root << " + " << c.relative << " gave " << resolved->string();
      } else {
        ASSERT_TRUE(resolved) << root << " + " << c.relative;
        EXPECT_EQ(*resolved, std::filesystem::path(c.resolved)) << root;
      }
    }
  }
}

#ifdef _WIN32
// Roots with drive letters, written either way, and a root that is a drive.
TEST(SafePaths, ResolveUnderDriveLetterRoots) {
  for (const wchar_t* root : {L"C:\\Games\\Corvale", L"C:/Games/Corvale/", L"c:\\Games\\x\\..\\Corvale"}) {
    const auto resolved = ResolveUnderRoot(root, "Sounds/English/Speech01.xwb");
    ASSERT_TRUE(resolved);
    // Skips the drive letter and colon, whose letter case differs between the roots.
    EXPECT_EQ(resolved->lexically_normal().wstring().substr(2), L"\\Games\\Corvale\\Sounds\\English\\Speech01.xwb");
    // "D:x" has no slash after the colon, which on Windows means the current folder of drive D.
    for (const char* escape : {"../x", "a\\..\\..\\x", "D:/x", "D:x", "//server/share/x", "\\\\?\\C:\\x"}) {
      EXPECT_FALSE(ResolveUnderRoot(root, escape)) << escape;
    }
  }
  // This root already ends in a separator, and the result must not double it.
  const auto under_drive = ResolveUnderRoot(L"D:\\", "game/default.xex");
  ASSERT_TRUE(under_drive);
  EXPECT_EQ(under_drive->wstring(), L"D:\\game\\default.xex");
}
#endif

TEST(SafePaths, DiscEntryNames) {
  // "CON", "a:b" and "name." pass here but fail IsSafePathComponent, so a plain entry name is not
  // necessarily usable as a file name.
  for (const char* plain : {"CON", "a:b", "name.", "x y", "$SystemUpdate"}) EXPECT_TRUE(IsPlainEntryName(plain)) << plain;
  // Empty names, dot names, both separators and control characters such as 0x1F are still refused.
  for (const char* odd : {"", ".", "..", "a/b", "a\\b", "a\x1f"}) EXPECT_FALSE(IsPlainEntryName(odd)) << odd;
}

}  // namespace
}  // namespace corvale::launcher
