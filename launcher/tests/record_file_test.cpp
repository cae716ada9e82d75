/*
 * Drives the TOML record writer and reader against real files in a temporary folder. A record is a
 * named table, here "install", holding a version and values. WriteRecordFile puts comment lines
 * and the document on disk, and ReadRecordFile checks size, syntax and version before it hands
 * back the inner table or an error text. RecordText, RecordInt and RecordTextList then pull values
 * from that table and answer with an empty or zero value where nothing fits. Tests that need
 * hand-edited or damaged input bypass the writer and put raw text in place with WriteFile.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>

#include "launcher/install/record_file.h"
#include "launcher/tests/test_support.h"
#include "os/files.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Carries its own "# ", since the writer adds only the line feed after it.
constexpr std::string_view kComment = "# Written by the CorvalePC install wizard. Run the wizard again to change it.";

// The outer key and the version must match the "install" and 1 that the tests pass to
// ReadRecordFile, or the read fails with "has an unknown version".
toml::table InstallDocument(std::string_view kind) {
  return toml::table{{"install", toml::table{{"version", 1},
                                             {"kind", kind},
                                             {"game_path", "/games/Corvale Ünïcode"},
                                             {"files", int64_t{11265}},
                                             {"missing", toml::array{"a/b.bin", "c.bin"}}}}};
}

TEST(RecordFile, WritesCommentsDocumentAndALineFeedThenReadsItBack) {
  TempFolder dir;
  // Nothing here creates "config", so the write has to make the parent folder itself.
  const fs::path path = dir / "config" / "install.toml";
  ASSERT_TRUE(WriteRecordFile(path, {kComment}, InstallDocument("copy")));
  const std::string text = ReadFile(path);
  EXPECT_TRUE(text.starts_with(std::string(kComment) + "\n[install]\n")) << text;
  // toml::table keeps its keys sorted, so version comes last in the text although it is inserted
  // first. The match also proves the final line feed.
  EXPECT_TRUE(text.ends_with("version = 1\n")) << text;
  // The non-ASCII letters must appear as they are, not as escape sequences.
  EXPECT_NE(text.find("\ngame_path = '/games/Corvale Ünïcode'\n"), std::string::npos) << text;

  // 4 << 20 is 4194304, the size limit; the last two arguments name the table and the version it
  // must have.
  auto table = ReadRecordFile(path, 4 << 20, "install", 1);
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(RecordText(*table, "kind"), "copy");
  EXPECT_EQ(RecordText(*table, "game_path"), "/games/Corvale Ünïcode");
  EXPECT_EQ(RecordInt(*table, "files"), 11265);
  EXPECT_EQ(RecordTextList(*table, "missing"), (std::vector<std::string>{"a/b.bin", "c.bin"}));
}

TEST(RecordFile, HandEditsAreReadAndReplacedAtTheNextWrite) {
  TempFolder dir;
  const fs::path path = dir / "install.toml";
  WriteFile(path,
           "# my own note\n\n# another\n[install]\n\nversion = 1 # still one\nkind = \"folder\"\n"
           "unknown_key = 3\n");
  auto table = ReadRecordFile(path, 4 << 20, "install", 1);
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(RecordText(*table, "kind"), "folder");

  // The document replaces the whole file. Nothing is merged, so notes and unknown keys from the
  // hand edit disappear.
  ASSERT_TRUE(WriteRecordFile(path, {kComment}, InstallDocument("folder")));
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.find("my own note"), std::string::npos);
  EXPECT_EQ(text.find("unknown_key"), std::string::npos);
  EXPECT_TRUE(text.starts_with(kComment));
}

TEST(RecordFile, UnusableFilesGiveTheirMessages) {
  TempFolder dir;
  const fs::path path = dir / "install.toml";
  const std::string p = path.string();
  struct Case {
    const char* text;
    std::string error_start;
  };
  // The first two rows fail in parsing. The others are valid TOML but lack the integer version 1
  // inside an install table: it stands outside the table, is absent, is 2, is a string, or install
  // is no table at all.
  const Case cases[] = {
      {"[install\nversion = 1\n", p + " is damaged: "},
      {"[install]\nversion = 1\nkind = \xC3\xA9\n",
       p + " is damaged: '\xC3\xA9' (U+00E9) stands outside quotes and comments, where TOML allows only ASCII: put the "
           "text in quotes"},
      {"version = 1\n", p + " has an unknown version"},
      {"[install]\nkind = 'copy'\n", p + " has an unknown version"},
      {"[install]\nversion = 2\n", p + " has an unknown version"},
      {"[install]\nversion = '1'\n", p + " has an unknown version"},
      {"install = 1\n", p + " has an unknown version"},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.text);
    auto table = ReadRecordFile(path, 4 << 20, "install", 1);
    ASSERT_FALSE(table) << c.text;
    EXPECT_TRUE(table.error().starts_with(c.error_start)) << table.error();
    // A bare prefix match would also pass with an empty reason, so the row that ends at the prefix
    // must have more text behind it.
    if (c.error_start.ends_with("damaged: ")) {
      EXPECT_GT(table.error().size(), c.error_start.size()) << "the parser says what is wrong";
    }
  }
  // The file still holds the last row, "install = 1" and a line feed, 12 characters against a
  // limit of 3. The size error wins over the version error that row gave above.
  EXPECT_EQ(ReadRecordFile(path, 3, "install", 1).error(), "'" + p + "' is too large");
  // The reason is the system's own text.
  const std::string missing = ReadRecordFile(dir / "none.toml", 100, "install", 1).error();
  EXPECT_TRUE(missing.starts_with("can't read '" + (dir / "none.toml").string() + "': ")) << missing;
#ifdef _WIN32
  EXPECT_TRUE(missing.ends_with("': File not found")) << missing;
#else
  EXPECT_TRUE(missing.ends_with("': No such file or directory")) << missing;
#endif
}

TEST(RecordFile, ValuesConvertOnlyAsTheRulesAllow) {
  // Parsed directly, so the accessors are tested on a plain table without a version check.
  auto table = toml::parse(
      "whole_float = 3.0\nfraction = 2.5\nyes = true\nno = false\nnumber_text = '12'\ntext = 'x'\n"
      "int = -7\nlist = ['a', 1, 'b']\n");
  EXPECT_EQ(RecordInt(table, "int"), -7);
  EXPECT_EQ(RecordInt(table, "whole_float"), 3);
  // A fraction is not rounded or cut to 2. It gives 0, the same answer as an absent key, so
  // callers can't tell a stored 0 from an unusable value.
  EXPECT_EQ(RecordInt(table, "fraction"), 0);
  EXPECT_EQ(RecordInt(table, "yes"), 1);
  EXPECT_EQ(RecordInt(table, "no"), 0);
  EXPECT_EQ(RecordInt(table, "number_text"), 0);
  EXPECT_EQ(RecordInt(table, "absent"), 0);
  EXPECT_EQ(RecordText(table, "text"), "x");
  EXPECT_EQ(RecordText(table, "int"), "");
  EXPECT_EQ(RecordText(table, "absent"), "");
  // The integer in the middle is skipped; the strings around it stay in order.
  EXPECT_EQ(RecordTextList(table, "list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(RecordTextList(table, "text").empty());
}

// Floats that are not whole numbers within 64 bits read as absent, and reach no
// float-to-integer conversion on the way (the UBSan run watches this test).
TEST(RecordFile, FloatsOutsideTheIntegerRangeReadAsAbsent) {
  struct Case {
    // TOML source text, pasted after "n = " and again after "version = ".
    const char* value;
    int64_t expected;
  };
  // The range is lopsided: -2^63 fits in int64_t, 2^63 does not. Doubles just below 2^63 lie 1024
  // apart, hence the value ending in 4784. INT64_MAX written as an integer must come back exact,
  // which a detour through double would round up to 2^63.
  const Case cases[] = {
      {"1e300", 0},
      {"-1e300", 0},
      {"nan", 0},
      {"-nan", 0},
      {"inf", 0},
      {"-inf", 0},
      {"1.5", 0},
      {"-0.5", 0},
      {"true", 1},
      {"'1'", 0},
      {"9223372036854775808.0", 0},  // 2^63, one past the largest integer
      {"-9223372036854775808.0", INT64_MIN},
      {"9223372036854774784.0", 9223372036854774784},  // the largest double below 2^63
      {"9223372036854775807", INT64_MAX},
      {"-0.0", 0},
      {"1e3", 1000},
  };
  TempFolder dir;
  const fs::path path = dir / "install.toml";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const toml::table table = toml::parse(std::string("n = ") + c.value + "\n");
    EXPECT_EQ(RecordInt(table, "n"), c.expected);
    // The same value as the record's version: only a value that reads as 1 is version 1.
    WriteFile(path, std::string("[install]\nversion = ") + c.value + "\n");
    // Of these rows only "true" reads as 1, so a boolean true is accepted as version 1.
    EXPECT_EQ(static_cast<bool>(ReadRecordFile(path, 4 << 20, "install", 1)), c.expected == 1);
  }
  // Without the ".0" this is an integer literal, so parsing itself fails and the message is "is
  // damaged", not "has an unknown version".
  WriteFile(path, "[install]\nversion = 9223372036854775808\n");
  auto too_large = ReadRecordFile(path, 4 << 20, "install", 1);
  ASSERT_FALSE(too_large) << "2^63 written as an integer is no TOML integer";
  EXPECT_TRUE(too_large.error().starts_with(path.string() + " is damaged: ")) << too_large.error();
}

TEST(RecordFile, AFailedWriteKeepsThePreviousRecord) {
  TempFolder dir;
  const fs::path path = dir / "install.toml";
  ASSERT_TRUE(WriteRecordFile(path, {kComment}, InstallDocument("copy")));
  const std::string before = ReadFile(path);
  {
    // The fault lasts until the end of this block, so the checks below run with normal file
    // access. It must come after the first write, which has to succeed.
    os::ScopedFileFault fault(os::FileStep::kWrite, ENOSPC);
    auto written = WriteRecordFile(path, {kComment}, InstallDocument("image"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "can't write '" + path.string() + "': No space left on device");
    EXPECT_EQ(written.error().error, std::errc::no_space_on_device) << "the system's error, beside its words";
  }
  EXPECT_EQ(ReadFile(path), before);
  // The one entry is install.toml itself; a leftover from the failed write would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary file left";
  EXPECT_EQ(RecordText(*ReadRecordFile(path, 4 << 20, "install", 1), "kind"), "copy");
}

}  // namespace
}  // namespace corvale::launcher
