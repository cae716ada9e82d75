/*
 * Checks how version texts are parsed, printed and ordered, and that the built-in version is one
 * shared object. The parse tests run over tables of accepted and refused texts, the ordering test
 * compares each pair from a sorted list, and the last test asks for the built-in version from
 * several threads at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "launcher/updater/version.h"

namespace corvale::launcher {
namespace {

TEST(Version, ParsesAndPrintsTheAcceptedForms) {
  struct Case {
    const char* text;
    int32_t major, minor, patch;
    std::vector<std::string> prerelease;
    const char* printed;
  };
  // A leading "v" and the build part after '+' are accepted but not printed: "v1.2.3+build.5"
  // prints as "1.2.3". Only dots split the prerelease, so "alpha-1" stays one identifier.
  const Case cases[] = {
      {"0.1.0", 0, 1, 0, {}, "0.1.0"},
      {"v0.1.0", 0, 1, 0, {}, "0.1.0"},
      {"0.0.0", 0, 0, 0, {}, "0.0.0"},
      {"v1.2.3+build.5", 1, 2, 3, {}, "1.2.3"},
      {"1.0.0-alpha-1", 1, 0, 0, {"alpha-1"}, "1.0.0-alpha-1"},
      {"1.0.0-01", 1, 0, 0, {"01"}, "1.0.0-01"},
      {"0.1.0-playtest.2", 0, 1, 0, {"playtest", "2"}, "0.1.0-playtest.2"},
      {"1.0.0-rc.1+exp.sha.5114f85", 1, 0, 0, {"rc", "1"}, "1.0.0-rc.1"},
      {"2147483647.0.10", 2147483647, 0, 10, {}, "2147483647.0.10"},
      {"1.0.0-a+", 1, 0, 0, {"a"}, "1.0.0-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Version> version = Version::Parse(c.text);
    // Ends the test at a refused text, since the lines below dereference the optional.
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major, c.major);
    EXPECT_EQ(version->minor, c.minor);
    EXPECT_EQ(version->patch, c.patch);
    EXPECT_EQ(version->prerelease, c.prerelease);
    EXPECT_EQ(version->ToString(), c.printed);
  }
}

TEST(Version, RefusesEverythingElse) {
  // 2147483648 is one past the int32_t range. Leading zeros are refused in the three numbers,
  // though the prerelease "01" is accepted above.
  for (const char* text : {"", "v", "V0.1.0", "vv1.0.0", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1..3",
                           "1.2.", ".1.2", "1.0.0-", "-1.0.0", "1.0.0-a..b", "1.0.0-.a", "1.0.0-a.", "1.0.0-a_b",
                           "1.0.0-ä", "2147483648.0.0", "0.0.99999999999", "+build", "1.2.3 ", " 1.2.3", "1.2.-3",
                           "1.2.+3", "a.b.c"}) {
    EXPECT_FALSE(Version::Parse(text)) << text;
  }
}

TEST(Version, OrdersBySemanticVersionPrecedence) {
  // Keep this strictly ascending without equal entries: the expected result comes from the indices
  // alone.
  const char* ascending[] = {"0.9.99",       "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",   "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",        "1.0.1",        "1.1.0",         "2.0.0-1",
                             "2.0.0-01",     "2.0.0-0a",     "2.0.0",         "10.0.0"};
  for (size_t i = 0; i < std::size(ascending); ++i) {
    for (size_t j = 0; j < std::size(ascending); ++j) {
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(Version::Parse(ascending[i])->Compare(*Version::Parse(ascending[j])), expected)
          << ascending[i] << " vs " << ascending[j];
    }
  }
  // Build metadata plays no part; numeric identifiers compare by length first.
  EXPECT_EQ(Version::Parse("1.0.0+a")->Compare(*Version::Parse("1.0.0+b")), 0);
  // Both identifiers have the value 1, but "01" has more digits and so ranks higher.
  EXPECT_EQ(Version::Parse("1.0.0-01")->Compare(*Version::Parse("1.0.0-1")), 1);
  EXPECT_EQ(Version::Parse("1.0.0-a.b")->Compare(*Version::Parse("1.0.0-a.b")), 0);
}

TEST(Version, TheBuiltInVersionAndItsMarker) {
  std::vector<std::thread> threads;
  std::vector<const Version*> seen(4);
  // Each thread writes only its own element of a vector that already has its full size, so no lock
  // is needed.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &BuiltInVersion(); });
  for (std::thread& thread : threads) thread.join();
  for (const Version* version : seen) EXPECT_EQ(version, &BuiltInVersion());

  EXPECT_EQ(BuiltInVersion().ToString(), "0.1.0-playtest.2");
  EXPECT_TRUE(BuiltInVersion().IsPrerelease());
  EXPECT_EQ(VersionMarker(), "CORVALE_VERSION=0.1.0-playtest.2");
}

}  // namespace
}  // namespace corvale::launcher
