/*
 * Tests the update feed's text format in both directions, along with the rules for file paths and
 * package addresses. Small builders each return one TOML section, and the tests join them, usually
 * changing one part and leaving the rest valid so that a refusal can be traced to that part.
 * Accepted feeds are also written out and parsed again.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "launcher/common/text.h"
#include "launcher/updater/build_settings.h"
#include "launcher/updater/feed.h"

namespace corvale::launcher {
namespace {

const std::string kDigest(64, 'a');
// Also 64 hex digits, but in mixed case, to show that digests are read in either case.
const std::string kDigestUpper = "0123456789ABCDEFabcdef0123456789ABCDEFabcdef0123456789ABCDEFabcd";

// The extra lines are placed inside [update], so keys such as notes or channel land in that table.
std::string Update(std::string_view extra = "") {
  return fmt::format("[update]\nschema = 1\nversion = \"1.2.0\"\n{}\n", extra);
}
// The size is inserted without quotes, so a test can pass any TOML value, such as 1.0e3, inf or a
// negative number.
std::string Package(std::string_view url = "corvale-1.2.0.zip", std::string_view size = "1000") {
  return fmt::format("[package]\nurl = \"{}\"\nsize = {}\nsha256 = \"{}\"\n", url, size, kDigest);
}
// An empty digest stands for kDigest, so this builder cannot produce an entry with an empty
// sha256. As in Package, the size is raw TOML; a text value needs its own quotes.
std::string File(std::string_view path, std::string_view size = "10", std::string_view digest = {}) {
  return fmt::format("[[file]]\npath = \"{}\"\nsize = {}\nsha256 = \"{}\"\n", path, size,
                     digest.empty() ? std::string_view(kDigest) : digest);
}
// The smallest complete feed. The tail follows a [[file]] entry, so it needs a table header of its
// own, or its keys would belong to that entry.
std::string Feed(std::string_view update_extra = "", std::string_view tail = "") {
  return Update(update_extra) + Package() + File("corvale") + std::string(tail);
}

TEST(UpdateFeed, ReadsEveryFieldAndWritesTextThatReadsBackTheSame) {
  // The sizes sit on their bounds: 1073741824 bytes (2^30) is accepted for the package and for a
  // file, and a file, unlike the package, may be empty. The leading v of min_from is dropped on
  // reading. The doubled backslash puts a TOML \n escape into the feed, which is read as a line
  // break.
  const std::string text =
      Update("min_from = \"v1.0.0\"\nchannel = \"beta\"\nreleased = \"2026-12-01\"\nnotes = \"Fixes.\\nMore.\"") +
      Package(std::string(build::kReleasePrefix) + "v1.2.0/corvale.zip", "1073741824") +
      File("corvale", "0", kDigestUpper) + File("data/shaders/recipes.bin", "1073741824") +
      "[remove]\npaths = [\"old.dll\", \"data/old.bin\"]\n";
  const Result<UpdateFeed> feed = ParseUpdateFeed(text);
  ASSERT_TRUE(feed) << feed.error();
  EXPECT_EQ(feed->version.ToString(), "1.2.0");
  EXPECT_EQ(feed->min_from.ToString(), "1.0.0");
  EXPECT_EQ(feed->channel, "beta");
  EXPECT_EQ(feed->released, "2026-12-01");
  EXPECT_EQ(feed->notes, "Fixes.\nMore.");
  EXPECT_EQ(feed->package.size, 1073741824u);
  ASSERT_EQ(feed->files.size(), 2u);
  EXPECT_EQ(feed->files[0].path, "corvale");
  EXPECT_EQ(feed->files[0].size, 0u);
  EXPECT_EQ(HexEncode(feed->files[0].sha256), ToLowerAscii(kDigestUpper));
  EXPECT_EQ(feed->files[1].path, "data/shaders/recipes.bin");
  EXPECT_EQ(feed->remove, (std::vector<std::string>{"old.dll", "data/old.bin"}));

  const std::string written = WriteUpdateFeed(*feed);
  EXPECT_TRUE(written.ends_with("\n"));
  const Result<UpdateFeed> again = ParseUpdateFeed(written);
  ASSERT_TRUE(again) << again.error() << "\n" << written;
  // Equal text alone would not reveal a field that the writer leaves out, since it would be
  // missing both times. The address and a digest are therefore compared with the first parse as
  // well.
  EXPECT_EQ(WriteUpdateFeed(*again), written);
  EXPECT_EQ(again->package.url, feed->package.url);
  EXPECT_EQ(again->files[1].sha256, feed->files[1].sha256);

  // Notes in a multi-line text, their line-ending backslash trimming up to a
  // letter beyond ASCII.
  const Result<UpdateFeed> noted = ParseUpdateFeed(Feed("notes = \"\"\"\\\n  \xC3\x9C\x62\x65rarbeitet.\"\"\""));
  ASSERT_TRUE(noted) << noted.error();
  // The backslash has removed the line break and the two spaces before the first letter. The
  // letters b and e are written as escapes because a C++ hex escape takes in every hex digit that
  // follows it.
  EXPECT_EQ(noted->notes, "\xC3\x9C\x62\x65rarbeitet.");

  // Defaults: no min_from, channel, released, notes or remove.
  const Result<UpdateFeed> plain = ParseUpdateFeed(Feed());
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->min_from.ToString(), "0.0.0");
  EXPECT_EQ(plain->channel, "stable");
  EXPECT_TRUE(plain->notes.empty());
  EXPECT_TRUE(plain->remove.empty());
  // A feed without optional fields must survive writing too, with its empty remove list still
  // empty.
  const Result<UpdateFeed> empty_lists = ParseUpdateFeed(WriteUpdateFeed(*plain));
  ASSERT_TRUE(empty_lists) << empty_lists.error();
  EXPECT_TRUE(empty_lists->remove.empty());
}

TEST(UpdateFeed, AcceptsTheLenientForms) {
  // Whole-valued floats count as integers, so schema 1.0 is 1 and size 1.0e3 is 1000. The paths
  // come close to reserved names without matching: gamedata is not game, COM10 is not one of the
  // device names COM1 to COM9, and portable.txt and install.toml are reserved at the top level but
  // not in a subfolder.
  const std::string accepted[] = {
      Update() + Package() + File("corvale") + "remove = \"not a table\"\n",
      "[update]\nschema = 1.0\nversion = \"1.2.0\"\n" + Package() + File("corvale"),
      Feed("channel = 5"),  // not a string: the default
      Update() + Package("corvale.zip", "1.0e3") + File("corvale"),
      Update() + Package() + File("gamedata/x") + File("sub/portable.txt") + File("COM10") + File("x/install.toml"),
      Update() + Package() + File("corvale", "true"),
  };
  for (const std::string& text : accepted) {
    const Result<UpdateFeed> feed = ParseUpdateFeed(text);
    // error() is asked for only when parsing failed, as a successful result has none to show.
    EXPECT_TRUE(feed) << text << "\n" << (feed ? "" : feed.error());
  }
}

TEST(UpdateFeed, EveryRefusalHasItsMessage) {
  const std::string prefix(build::kReleasePrefix);
  // The expected text takes its host name from the build settings, so the test holds for whichever
  // host is configured.
  const std::string location =
      fmt::format("the package must be next to update.toml or on {}", build::kReleaseHostName);
  std::string many_files = Update() + Package();
  // Counts from 0 to 4096 inclusive, giving 4097 entries. Their names differ, so the refusal is
  // for the number of files and not for a duplicate.
  for (int i = 0; i <= 4096; ++i) many_files += File(fmt::format("f{}", i));
  // Matches the prefix in all but its last character and then goes on differently, so a comparison
  // that stopped short of the whole prefix would let it through.
  const std::string other_host = prefix.substr(0, prefix.size() - 1) + ".example.org/x.zip";

  // message is the part after "update.toml: ". An empty one leaves the wording open, as for the
  // first row, where the text is not valid TOML.
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"[update\n", ""},
      {Update("notes = \xC3\x9C\x62\x65r"),
       "'\xC3\x9C' (U+00DC) stands outside quotes and comments, where TOML allows only ASCII: put the text in quotes"},
      {"version = \"1.2.0\"\n", "unknown schema"},
      {"update = \"1.2.0\"\n", "unknown schema"},
      {"[update]\nschema = 2\nversion = \"1.2.0\"\n", "unknown schema"},
      {"[update]\nversion = \"1.2.0\"\n", "unknown schema"},
      {"[update]\nschema = \"1\"\nversion = \"1.2.0\"\n", "unknown schema"},
      // Floats that no integer holds are refused before any conversion.
      {"[update]\nschema = 1e300\nversion = \"1.2.0\"\n", "unknown schema"},
      {"[update]\nschema = -1e300\nversion = \"1.2.0\"\n", "unknown schema"},
      {"[update]\nschema = nan\nversion = \"1.2.0\"\n", "unknown schema"},
      {"[update]\nschema = 1.5\nversion = \"1.2.0\"\n", "unknown schema"},
      {Update() + Package("corvale.zip", "1e300"), "bad package"},
      {Update() + Package("corvale.zip", "inf"), "bad package"},
      {Update() + Package() + File("corvale", "9.3e18"), "bad entry for 'corvale'"},
      {Update() + Package() + File("corvale", "-1e300"), "bad entry for 'corvale'"},
      {"[update]\nschema = 1\nversion = \"1.2\"\n", "bad version"},
      {"[update]\nschema = 1\nversion = \"\"\n", "bad version"},
      {"[update]\nschema = 1\n", "bad version"},
      {Update("min_from = \"1.0\""), "bad version"},
      {Update("channel = \"Beta\""), "bad channel"},
      {Update(), "bad package"},
      {Update() + Package("corvale.zip", "0"), "bad package"},
      {Update() + Package("corvale.zip", "-1"), "bad package"},
      {Update() + Package("corvale.zip", "1073741825"), "bad package"},
      {Update() + Package("", "10"), "bad package"},
      {Update() + "[package]\nurl = \"a.zip\"\nsize = 10\nsha256 = \"" + std::string(63, 'a') + "\"\n", "bad package"},
      {Update() + Package("sub/a.zip"), location},
      {Update() + Package("."), location},
      {Update() + Package(".."), location},
      {Update() + Package("C:a.zip"), location},
      {Update() + Package("http://" + prefix.substr(8) + "a.zip"), location},
      {Update() + Package(other_host), location},
      {Update() + Package(), "no files"},
      {"file = [1]\n" + Update() + Package(), "bad file entry"},
      {Update() + Package() + File("corvale", "-1"), "bad entry for 'corvale'"},
      {Update() + Package() + File("corvale", "1073741825"), "bad entry for 'corvale'"},
      {Update() + Package() + File("corvale", "\"10\""), "bad entry for 'corvale'"},
      {Update() + Package() + "[[file]]\npath = \"corvale\"\nsha256 = \"" + kDigest + "\"\n",
       "bad entry for 'corvale'"},
      {Update() + Package() + File("corvale", "1", std::string(65, 'a')), "bad entry for 'corvale'"},
      {Update() + Package() + File("corvale", "1", std::string(63, 'a') + "g"), "bad entry for 'corvale'"},
      {Update() + Package() + File("a/B.dll") + File("A/b.DLL"), "'A/b.DLL' listed twice"},
      {many_files, "too many files"},
      {Feed("", "[remove]\npaths = [1]\n"), "remove path not allowed"},
      {Feed("", "[remove]\npaths = [\"cache/x\"]\n"), "remove path not allowed"},
  };
  for (const Case& c : cases) {
    const Result<UpdateFeed> feed = ParseUpdateFeed(c.text);
    // Stops at the first feed that is wrongly accepted, because the lines below read the error.
    ASSERT_FALSE(feed) << c.text;
    EXPECT_TRUE(feed.error().starts_with("update.toml: ")) << feed.error();
    if (!c.message.empty()) {
      EXPECT_EQ(feed.error(), "update.toml: " + c.message) << c.text;
    }
  }
  // A path that is not allowed is named in the message.
  EXPECT_EQ(ParseUpdateFeed(Update() + Package() + File("game/x")).error(), "update.toml: path not allowed: 'game/x'");
}

TEST(UpdateFeed, AllowedUpdatePaths) {
  // Near misses that must stay allowed: names that merely begin like a reserved folder, reserved
  // file names inside a subfolder, a leading dot, a tilde not followed by a digit, and UTF-8
  // letters.
  for (const char* path : {"corvale", "data/x.bin", "gamedata/x", "sub/portable.txt", "x/corvale.toml", "COM10",
                           "console.dll", ".hidden", "a~b", "\xc3\xa9t\xc3\xa9.txt", "updates.txt", "cache2/x"}) {
    EXPECT_TRUE(IsAllowedUpdatePath(path)) << path;
  }
  // Reserved folders are refused in any case, both as a whole path and as the first part of one.
  // Device names are refused with or without an extension and at any depth. The rest are empty,
  // absolute or dotted parts, backslashes, colons, short-name forms such as x~1, names ending in a
  // space or dot, and control characters.
  for (const char* path : {"", "/x", "x/", "a//b", "a\\b", "c:x", ".", "..", "a/./b", "a/../b", "x~1", "PROGRA~1/x",
                           "game/x", "GAME/x", "user/x", "mods/x", "cache/x", "logs/x", "updates/x", ".update/x",
                           ".UPDATE/journal.toml", "game", "Cache", ".update", "portable.txt", "Corvale.toml",
                           "INSTALL.TOML", "con.txt", "COM1", "lpt9.log", "a/nul", "name ", "name.", "a\x01"}) {
    EXPECT_FALSE(IsAllowedUpdatePath(path)) << path;
  }
  // Two limits meet here: a part of 255 bytes and a whole path of 255 + 1 + 4 = 260 bytes both
  // pass. The next line breaks only the limit on a part, with 256 bytes, and the last only the
  // limit on the whole.
  EXPECT_TRUE(IsAllowedUpdatePath(std::string(255, 'a') + "/" + std::string(4, 'b')));
  EXPECT_FALSE(IsAllowedUpdatePath(std::string(256, 'a')));
  EXPECT_FALSE(IsAllowedUpdatePath(std::string(200, 'a') + "/" + std::string(60, 'b')));  // 261 bytes
}

TEST(UpdateFeed, PackageAddressesLieUnderTheWholeReleasePrefix) {
  // The prefix is passed in, so these results do not depend on the build's own release address.
  const std::string_view prefix = "https://downloads.example.org/corvale/";
  // A bare file name needs no prefix: it means a package next to update.toml.
  EXPECT_TRUE(IsAllowedPackageUrl("corvale-1.2.0.zip", prefix));
  EXPECT_TRUE(IsAllowedPackageUrl("https://downloads.example.org/corvale/v1/a.zip", prefix));
  // This host and the folder in the next line both begin like the prefix but go on before its
  // slash. Comparing up to and including each slash is what keeps them out.
  EXPECT_FALSE(IsAllowedPackageUrl("https://downloads.example.org.evil.net/corvale/a.zip", prefix));
  EXPECT_FALSE(IsAllowedPackageUrl("https://downloads.example.org/corvale-evil/a.zip", prefix));
  EXPECT_FALSE(IsAllowedPackageUrl("https://downloads.example.org/corvale", prefix));
  // The comparison is exact, so even a scheme in capitals is refused.
  EXPECT_FALSE(IsAllowedPackageUrl("HTTPS://downloads.example.org/corvale/a.zip", prefix));
  EXPECT_FALSE(IsAllowedPackageUrl("file:///tmp/a.zip", prefix));
}

}  // namespace
}  // namespace corvale::launcher
