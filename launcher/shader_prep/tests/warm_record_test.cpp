/*
 * Checks the warm record and the short summary of the preparation record through real files in a
 * temporary folder. One test writes a record and reads it back; the others write hand-made TOML
 * over the same path, case by case, and read each text. The two readers are held to different
 * rules: ReadWarmRecord refuses a version it doesn't know and names the file in its error, while
 * ReadPreparedSummary ignores the version and falls back to empty values.
 */
#include <gtest/gtest.h>

#include "launcher/shader_prep/preparation_record.h"
#include "launcher/shader_prep/tests/support.h"
#include "launcher/shader_prep/warm_record.h"

namespace corvale::launcher {
namespace {

using namespace test;

// Several values sit at an edge. 0xFFFFFFFF and 0x80000000 don't fit a signed 32-bit number, and
// native_2x_msaa is false because a missing key reads as true, so a lost key would show.
WarmRecord Sample() {
  return WarmRecord{.adapter = "llvmpipe (LLVM 15.0.6, 256 bits)",
                    .vendor_id = 0x10005,
                    .device_id = 0xFFFFFFFF,
                    .driver_version = "0.0.1",
                    .render_path = "fbo",
                    .resolution_scale = "2x2",
                    .native_2x_msaa = false,
                    .exe_version = "0.1.0-playtest.2",
                    .list_hash = "0123456789abcdef",
                    .pipelines = 4242,
                    .failed = 1,
                    .compile_ms = 0x80000000,
                    .at = "2026-12-17T22:00:00Z"};
}

TEST(WarmRecord, WritesItsFileAndReadsItBack) {
  TempFolder folder;
  const fs::path path = folder / "shaders" / "warm.toml";
  // The "shaders" folder doesn't exist yet, so the write has to make it.
  ASSERT_TRUE(WriteWarmRecord(Sample(), path));
  const std::string text = ReadFile(path);
  // Searching backwards from position 0 can only match at the very start, so the two comment lines
  // must open the file.
  EXPECT_EQ(text.rfind("# What the graphics driver compiled at the last launch. Delete it to see the\n"
                       "# \"Optimising shaders\" screen again.\n[warm]\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("compile_ms = 2147483648\n"), std::string::npos) << text;
  EXPECT_NE(text.find("version = 1\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n"));
  Result<WarmRecord> read = ReadWarmRecord(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, Sample());
}

TEST(WarmRecord, ReadsTolerantlyAndNamesWhatItRefuses) {
  TempFolder folder;
  const fs::path path = folder / "warm.toml";
  // An empty error means the text must read. A version written as a float passes when it equals 1;
  // 1.5 and nan don't. Without a usable [warm] table the version counts as unknown. The last text
  // is 1 + 1,048,576 + 1 bytes, just over the limit.
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // "{}" stands for the path
  } cases[] = {
      {"empty", "", "{} has an unknown version"},
      {"version 1.0", "[warm]\nversion = 1.0\n", ""},
      {"version 1.5", "[warm]\nversion = 1.5\n", "{} has an unknown version"},
      {"version 2", "[warm]\nversion = 2\n", "{} has an unknown version"},
      {"version nan", "[warm]\nversion = nan\n", "{} has an unknown version"},
      {"warm not a table", "warm = 1\n", "{} has an unknown version"},
      {"not TOML", "[warm\n", "{} is damaged: "},
      {"over 1 MiB", "#" + std::string(1 << 20, 'x') + "\n", "'{}' is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.text);
    Result<WarmRecord> read = ReadWarmRecord(path);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << read.error();
      continue;
    }
    ASSERT_FALSE(read);
    std::string expected = c.error;
    expected.replace(expected.find("{}"), 2, path.string());
    // Only the beginning is compared, because the error for a damaged file goes on with details
    // after the colon.
    EXPECT_EQ(read.error().substr(0, expected.size()), expected) << read.error();
  }
  Result<WarmRecord> missing = ReadWarmRecord(folder / "absent.toml");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("absent.toml"), std::string::npos);

  WriteFile(path,
            "[warm]\nversion = 1\nvendor_id = -2\ndevice_id = 4.0\npipelines = true\nfailed = 'x'\n"
            "compile_ms = 0x1_0000_0005\nadapter = 3\n");
  Result<WarmRecord> odd = ReadWarmRecord(path);
  ASSERT_TRUE(odd) << odd.error();
  // Whole numbers keep their low 32 bits: -2 becomes 0xFFFFFFFE, and 0x100000005 below becomes 5.
  // A float with a whole value and a boolean are converted; text where a number belongs gives 0.
  EXPECT_EQ(odd->vendor_id, 0xFFFFFFFEu);
  EXPECT_EQ(odd->device_id, 4u);
  EXPECT_EQ(odd->pipelines, 1u);
  EXPECT_EQ(odd->failed, 0u);
  EXPECT_EQ(odd->compile_ms, 5u);
  EXPECT_EQ(odd->adapter, "");
  EXPECT_TRUE(odd->native_2x_msaa);  // missing reads as true

  // Only a boolean or an integer decides this flag. Text and floats count as missing, so even 0.0
  // reads as true.
  for (auto [value, expected] : {std::pair{"false", false}, {"0", false}, {"2", true}, {"'no'", true}, {"0.0", true}}) {
    WriteFile(path, std::string("[warm]\nversion = 1\nnative_2x_msaa = ") + value + "\n");
    EXPECT_EQ(ReadWarmRecord(path)->native_2x_msaa, expected) << value;
  }
}

TEST(PreparedSummary, TakesTheTwoValuesWhateverTheVersion) {
  TempFolder folder;
  const fs::path path = folder / "prepared.toml";
  PreparationRecord record;
  record.list_hash = "00ff00ff00ff00ff";
  record.pipelines_usable = 77;
  // Written by the record's own ToToml, so the summary's key names are checked against the real
  // writer.
  WriteFile(path, record.ToToml());
  EXPECT_EQ(ReadPreparedSummary(path), (PreparedSummary{"00ff00ff00ff00ff", 77}));

  // Version 9 and no version at all are both read. A negative count becomes 0, true becomes 1, and
  // a hash that isn't text is left empty, as is everything when the table is missing or the TOML
  // is broken.
  struct Case {
    std::string text;
    PreparedSummary summary;
  } cases[] = {
      {"[prepared]\nversion = 9\nlist_hash = 'ab'\npipelines_usable = 5.0\n", {"ab", 5}},
      {"[prepared]\npipelines_usable = -3\n", {"", 0}},
      {"[prepared]\npipelines_usable = true\nlist_hash = 1\n", {"", 1}},
      {"[other]\nlist_hash = 'ab'\npipelines_usable = 5\n", {"", 0}},
      {"prepared = 'x'\n", {"", 0}},
      {"[prepared\n", {"", 0}},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.text);
    EXPECT_EQ(ReadPreparedSummary(path), c.summary) << c.text;
  }
  EXPECT_EQ(ReadPreparedSummary(folder / "absent.toml"), PreparedSummary{});
}

}  // namespace
}  // namespace corvale::launcher
