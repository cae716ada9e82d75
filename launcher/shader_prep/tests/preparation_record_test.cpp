/*
 * Checks how the shader cache's source files are listed and hashed, and how the record of a
 * preparation is written, read and compared. The listing's fixed order feeds the hash, the hash
 * goes into the record, and the record is kept as TOML. SameSource then compares a stored record
 * with the expected one to tell whether the cache still fits.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "launcher/common/text.h"
#include "launcher/shader_prep/preparation_record.h"
#include "launcher/shader_prep/tests/support.h"

namespace corvale::launcher {
namespace {

using namespace test;

std::vector<std::string> Names(const std::vector<fs::path>& paths) {
  std::vector<std::string> names;
  for (const fs::path& path : paths) names.push_back(WideToUtf8(path.filename()));
  return names;
}

TEST(ListShaderSources, KeepsListsAndRecipesInUtf16Order) {
  TempFolder folder;
  // What expected leaves out shows the rules: the suffix is lower case (x.XPSO), ends the name
  // (a.xpso.old), and subfolders aren't searched (sub/c.xpso).
  std::vector<std::string_view> names = {"recipes.bin", "b.xpso",     "0first.xpso",          "Z.xpso",
                                         "x.XPSO",      "notes.txt",  "a.xpso.old",           "\xEE\x80\x80.xpso",
                                         "\xF0\x90\x80\x80.xpso", "sub/c.xpso"};
  std::vector<std::string> expected = {"0first.xpso", "Z.xpso", "b.xpso", "recipes.bin", "\xF0\x90\x80\x80.xpso",
                                       "\xEE\x80\x80.xpso"};
#ifndef _WIN32
  // Names Windows has no room for: one that differs from another only in
  // case, and one that is not UTF-8 (a byte that stands for itself among the
  // low surrogates).
  names.insert(names.end(), {"Recipes.bin", "\xFF.xpso"});
  // The byte FF sorts within DC00 to DFFF, so after U+10000, which starts with D800, and before
  // E000: one place from the end.
  expected.insert(expected.end() - 1, "\xFF.xpso");
#endif
  for (std::string_view name : names) WriteFile(folder.path() / Utf8ToWide(name), "x");
  fs::create_directories(folder / "dir.xpso");
  if (const std::string why = MakeFileLink("missing", folder / "dangling.xpso"); !why.empty()) {
    NoteLeftOut("a link that leads nowhere", why);
  }
  // A digit before a capital before a small letter; U+10000 (surrogates
  // D800 DC00) before U+E000 although its UTF-8 bytes sort after.
  EXPECT_EQ(Names(ListShaderSources(folder.path())), expected);
  // A missing folder or a plain file gives an empty list, not an error.
  EXPECT_TRUE(ListShaderSources(folder / "absent").empty());
  EXPECT_TRUE(ListShaderSources(folder / "notes.txt").empty());
}

TEST(ComputeListHash, StreamsTheSameValueAsOneBuffer) {
  TempFolder folder;
  const Blob big = Microcode(700'000, 5);  // spans several read chunks
  WriteBlob(folder / "recipes.bin", Blob{1, 2, 3});
  WriteBlob(folder / "a.xpso", big);
  WriteBlob(folder / "empty.xpso", {});
  // Over 256 MiB: can't be read whole, so only its name and eight 0xFF bytes count.
  WriteFile(folder / "huge.xpso", "");
  fs::resize_file(folder / "huge.xpso", 0x10000001);
  WriteFile(folder / "ignored.txt", "x");

  Blob buffer;
  // Adds what the hash must cover for one file: name, zero byte, eight-byte length, contents.
  // empty.xpso gives 10 + 1 + 8 = 19 bytes. Null marks a file too large to read; its all-ones
  // length sets it apart from an empty one, whose length is 0.
  auto add = [&](std::string_view name, const Blob* bytes) {
    AppendBytes(buffer, name);
    buffer.push_back(0);
    AppendU64LE(buffer, bytes != nullptr ? bytes->size() : ~uint64_t{0});
    if (bytes != nullptr) AppendBytes(buffer, *bytes);
  };
  const Blob three = {1, 2, 3}, none = {};
  // These calls must follow the listing's order, since all files run into one stream.
  add("a.xpso", &big);
  add("empty.xpso", &none);
  add("huge.xpso", nullptr);
  add("recipes.bin", &three);
  EXPECT_EQ(ComputeListHash(folder.path()), fmt::format("{:016x}", Xxh3(buffer)));

  TempFolder empty;
  EXPECT_EQ(ComputeListHash(empty.path()), fmt::format("{:016x}", Xxh3({})));
  // The literal also notices a change in Xxh3 itself, which the expectations above would follow.
  EXPECT_EQ(ComputeListHash(empty / "absent"), "2d06800538d394c2");
}

PreparationRecord Sample() {
  return PreparationRecord{.exe_version = "0.1.0-playtest.2",
                           .backend = "vulkan",
                           .storage_version = 0x20260228,
                           .list_hash = "0123456789abcdef",
                           .game_manifest = "51A0C3E9-test1",
                           .shaders_rebuilt = 1200,
                           .shaders_dropped = 3,
                           .pipelines_usable = 5000,
                           .pipelines_usable_by_path = {{"fbo", 4000}, {"fsi", 1000}},
                           .at = "2026-12-17T22:00:00Z"};
}

TEST(PreparationRecord, WritesItsFileAndReadsItBack) {
  TempFolder folder;
  const PreparationRecord record = Sample();
  const std::string text = record.ToToml();
  EXPECT_EQ(text.rfind("# What the shader cache was prepared from. Written by CorvalePC's preparation only;\n"
                       "# deleting it means the shaders are prepared again at the next start.\n"
                       "[prepared]\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("version = 1\n"), std::string::npos);
  EXPECT_NE(text.find("storage_version = 539361832\n"), std::string::npos);
  // In TOML a key after a table header belongs to that table, so the nested counts must come after
  // the plain keys of [prepared].
  EXPECT_NE(text.find("    [prepared.pipelines_usable_by_path]\n    fbo = 4000\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("    fsi = 1000\n")) << text;

  WriteFile(folder / "prepared.toml", text);
  EXPECT_EQ(ReadPreparationRecord(folder / "prepared.toml"), record);
  EXPECT_EQ(ReadPreparationRecord(folder / "absent.toml"), std::nullopt);
}

TEST(PreparationRecord, ReadsTolerantlyAndRefusesWhatItCannotTrust) {
  TempFolder folder;
  const fs::path path = folder / "prepared.toml";
  // The version must equal 1, but 1.0 and true count as 1. For the size limit, the text before the
  // x's is 24 bytes and the last newline one more, so 0x100000 - 25 x's make exactly 1 MiB, which
  // is read; one x more is refused.
  struct Case {
    const char* name;
    std::string text;
    bool read;
  } cases[] = {
      {"version 2", "[prepared]\nversion = 2\n", false},
      {"version 1.5", "[prepared]\nversion = 1.5\n", false},
      {"version missing", "[prepared]\nbackend = 'vulkan'\n", false},
      {"no table", "version = 1\n", false},
      {"not a table", "prepared = 1\n", false},
      {"not TOML", "[prepared\n", false},
      {"version 1.0", "[prepared]\nversion = 1.0\n", true},
      {"version true", "[prepared]\nversion = true\n", true},
      {"1 MiB + 1 byte", "[prepared]\nversion = 1\n#" + std::string(0x100000 - 24, 'x') + "\n", false},
      {"1 MiB", "[prepared]\nversion = 1\n#" + std::string(0x100000 - 25, 'x') + "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.text);
    EXPECT_EQ(ReadPreparationRecord(path).has_value(), c.read);
  }

  // A bad field costs only itself, not the record: a negative number or text reads as 0, a number
  // in place of text as an empty string.
  WriteFile(path,
            "[prepared]\nversion = 1\nstorage_version = -5\nshaders_rebuilt = '3'\nshaders_dropped = 2.0\n"
            "pipelines_usable = true\nbackend = 5\nexe_version = '1.2'\n"
            "pipelines_usable_by_path = { fbo = 7, fsi = -1, rtv = 'x', rov = 3.5 }\n");
  std::optional<PreparationRecord> odd = ReadPreparationRecord(path);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->storage_version, 0u);
  EXPECT_EQ(odd->shaders_rebuilt, 0u);
  EXPECT_EQ(odd->shaders_dropped, 2u);
  EXPECT_EQ(odd->pipelines_usable, 1u);
  EXPECT_EQ(odd->backend, "");
  EXPECT_EQ(odd->exe_version, "1.2");
  // A bad count keeps its key with 0; 3.5 is not rounded.
  EXPECT_EQ(odd->pipelines_usable_by_path,
            (std::map<std::string, uint64_t>{{"fbo", 7}, {"fsi", 0}, {"rov", 0}, {"rtv", 0}}));

  WriteFile(path, "[prepared]\nversion = 1\nstorage_version = 0x1FFFFFFFF\npipelines_usable_by_path = 3\n");
  odd = ReadPreparationRecord(path);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->storage_version, 0xFFFFFFFFu);
  EXPECT_TRUE(odd->pipelines_usable_by_path.empty());
}

TEST(SameSource, ComparesWhatThePreparationWasMadeFrom) {
  const PreparationRecord expected = Sample();
  EXPECT_FALSE(SameSource(std::nullopt, expected));
  // Time and counts describe a run's result, not its input, so a difference in them must not cause
  // a new preparation.
  PreparationRecord stored = expected;
  stored.at = "2020-01-01T00:00:00Z";
  stored.shaders_rebuilt = 0;
  stored.pipelines_usable_by_path.clear();
  EXPECT_TRUE(SameSource(stored, expected));
  // Changes one field at a time on a fresh copy, so a field missing from the comparison can't hide
  // behind another.
  for (auto change : std::initializer_list<void (*)(PreparationRecord&)>{
           [](PreparationRecord& r) { r.exe_version += "x"; }, [](PreparationRecord& r) { r.backend = "d3d12"; },
           [](PreparationRecord& r) { r.storage_version ^= 1; }, [](PreparationRecord& r) { r.list_hash[0] = 'X'; },
           [](PreparationRecord& r) { r.game_manifest.clear(); }}) {
    PreparationRecord other = expected;
    change(other);
    EXPECT_FALSE(SameSource(other, expected));
  }
}

}  // namespace
}  // namespace corvale::launcher
