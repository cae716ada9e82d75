/*
 * Checks the disc manifest's text format, its lookups and the copy built into the program. Most
 * tests feed short texts through ParseDiscManifest and compare the parsed fields, the error
 * message or the text WriteDiscManifest gives back; a large generated manifest goes the other way,
 * from object to text and back. The merging rules are tried both through parsed lines and through
 * direct AddFile calls. The last two tests tie the embedded manifest to its configured file, and
 * the repository's manifest to the test game's files on disk.
 */
#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/install/embedded_manifest.h"
#include "launcher/install/manifest.h"
#include "launcher/testing/test_game.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;

// The two hashes differ in letter case as well as in value: the parser takes both spellings, and
// the writer puts out lowercase.
constexpr const char* kHashA = "0123456789abcdef0123456789abcdef";
constexpr const char* kHashB = "FEDCBA9876543210FEDCBA9876543210";

// A valid manifest with the given lines added after its header.
std::string Manifest(std::string_view lines) {
  return fmt::format("manifest 1\nid T-1\ntitle 51A0C3E9\nname Test\nfile 4 {} default.xex\n{}", kHashA, lines);
}

// A manifest like the game's, made up: `count` files in folders up to two deep,
// some listed with several hashes, some paths with spaces and capitals.
DiscManifest GenerateManifest(size_t count) {
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937_64 random(11000);
  DiscManifest manifest;
  manifest.id = "51A0C3E9-r1";
  manifest.title = 0x51A0C3E9;
  manifest.name = "Corvale: a generated manifest";
  // The second skip ends in a space, which has to survive being written and read back.
  manifest.skips = {"$SystemUpdate/", "Extras/Trailer "};
  const char* folders[] = {"Sounds", "Cinematics", "Regions/Region 7", "Maps", "Movies", "LoadingScreens"};
  manifest.AddFile({"default.xex", 4857856, {{random(), random()}}});
  // Starts at 1 because default.xex is already the first of the `count` files.
  for (size_t i = 1; i < count; ++i) {
    ManifestFile file;
    // The 6 must match the length of `folders`. The index in the name keeps the paths distinct, so
    // AddFile merges none of them; i = 7 gives "File00007 EN.bin" in some folder.
    file.path = fmt::format("{}/File{:05} {}.bin", folders[random() % 6], i, (i % 7 == 0) ? "EN" : "x");
    // Every thousandth file gets a size just under the 64-bit limit, so a narrower type anywhere
    // on the way through the text would show up as a difference.
    file.size = (i % 1000 == 0) ? UINT64_MAX - i : random() % 200'000'000;
    file.hashes.push_back({random(), random()});
    // Files 13, 26, 39 and so on carry two hashes, which exercises the comma-separated form.
    if (i % 13 == 0) file.hashes.push_back({random(), random()});
    manifest.AddFile(std::move(file));
  }
  return manifest;
}

TEST(DiscManifest, WriteThenParseGivesTheSameManifest) {
  const DiscManifest manifest = GenerateManifest(11000);
  ASSERT_EQ(manifest.Files().size(), 11000u);
  const std::string text = WriteDiscManifest(manifest);
  auto parsed = ParseDiscManifest(text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, manifest);
  // Writing the parsed manifest again must give identical text, so the written form is stable as
  // well as readable.
  EXPECT_EQ(WriteDiscManifest(*parsed), text);

  // The same text with carriage-return-line-feed lines reads the same.
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto from_crlf = ParseDiscManifest(crlf);
  ASSERT_TRUE(from_crlf) << from_crlf.error();
  EXPECT_EQ(*from_crlf, manifest);
}

TEST(DiscManifest, WritesTheCanonicalText) {
  // The input is untidy on purpose: title before the manifest line, a comment, a blank line, an
  // uppercase hash and a trailing comma. The output has a fixed line order, lowercase hashes and
  // an entry line the input never gave, while the two hashes stay in their listed order.
  auto manifest = ParseDiscManifest(fmt::format(
      "title 00C0FFEE\nmanifest 1\n# comment\n\nid X\nname N\nskip $SystemUpdate/\nfile 7 {},{}, default.xex\n",
      kHashB, kHashA));
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(WriteDiscManifest(*manifest),
            "# CorvalePC disc manifest: file names, sizes and XXH3-128 hashes. No game data.\n"
            "manifest 1\n"
            "id X\n"
            "title 00C0FFEE\n"
            "name N\n"
            "entry default.xex\n"
            "skip $SystemUpdate/\n"
            "file 7 fedcba9876543210fedcba9876543210,0123456789abcdef0123456789abcdef default.xex\n");
}

TEST(DiscManifest, OneCasePerParseError) {
  // The error is compared whole, so the wording and the line number are both part of what callers
  // can rely on.
  struct Case {
    std::string text;
    std::string error;
  };
  // Size and hash are valid here, so only the path added after them can cause the error.
  const std::string file_line = fmt::format("file 4 {} ", kHashA);
  const Case cases[] = {
      {Manifest("manifest 2\n"), "manifest line 6: unsupported manifest version"},
      {Manifest("manifest 1 \n"), "manifest line 6: unsupported manifest version"},
      {Manifest("title 1FFFFFFFF\n"), "manifest line 6: bad title id"},
      {Manifest("title 51A0C3EG\n"), "manifest line 6: bad title id"},
      {Manifest("title\n"), "manifest line 6: bad title id"},
      {Manifest(fmt::format("file 18446744073709551616 {} a.bin\n", kHashA)), "manifest line 6: bad size"},
      {Manifest(fmt::format("file 12k {} a.bin\n", kHashA)), "manifest line 6: bad size"},
      {Manifest("file\n"), "manifest line 6: bad size"},
      {Manifest(fmt::format("file 4 {},,{} a.bin\n", kHashA, kHashB)), "manifest line 6: bad hash"},
      {Manifest(fmt::format("file 4 ,{} a.bin\n", kHashA)), "manifest line 6: bad hash"},
      {Manifest("file 4 0123456789abcdef a.bin\n"), "manifest line 6: bad hash"},
      {Manifest(fmt::format("file 4 {}\n", kHashA)), "manifest line 6: missing hash or path"},
      {Manifest("file 4\n"), "manifest line 6: missing hash or path"},
      {Manifest(file_line + "../escape.bin\n"), "manifest line 6: path must be a plain relative path"},
      {Manifest(file_line + "/rooted.bin\n"), "manifest line 6: path must be a plain relative path"},
      {Manifest(file_line + "Maps\\x.map\n"), "manifest line 6: path must be a plain relative path"},
      {Manifest(file_line + "Sounds/CON.xwb\n"), "manifest line 6: path must be a plain relative path"},
      {Manifest("files 4\n"), "manifest line 6: unknown keyword 'files'"},
      {Manifest("   \n"), "manifest line 6: unknown keyword ''"},
      {Manifest("\n\r\n# comment\nID x\n"), "manifest line 9: unknown keyword 'ID'"},
      {fmt::format("id T-1\ntitle 1\nfile 4 {} default.xex\n", kHashA), "not a disc manifest"},
      {fmt::format("manifest 1\ntitle 1\nfile 4 {} default.xex\n", kHashA), "manifest has no id or title"},
      {fmt::format("manifest 1\nid T\ntitle 00000000\nfile 4 {} default.xex\n", kHashA), "manifest has no id or title"},
      {Manifest("entry game.xex\n"), "manifest does not list its entry 'game.xex'"},
      // A value's own carriage return would be lost when the written text
      // is read back.
      {Manifest("name Test\r\r\n"), "manifest line 6: value ends in a carriage return"},
      {Manifest("id T-1\r\n\r\nskip Extras/\r\r\n"), "manifest line 8: value ends in a carriage return"},
      {Manifest("id T-1\r\r"), "manifest line 6: value ends in a carriage return"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseDiscManifest(c.text);
    // An unexpected success ends the test here, before error() is asked of a result that holds a
    // manifest.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(DiscManifest, AcceptsTheLooseFormsOfTheFormat) {
  auto parsed = ParseDiscManifest(Manifest(fmt::format(
      "title 051A0C3E9\n"
      "file   18446744073709551615   {},   Movies/Intro  Movie.wmv\n",
      kHashB)));
  ASSERT_TRUE(parsed) << parsed.error();
  // The title has nine digits but a leading zero, so its value still fits 32 bits. The limit is on
  // the value: 1FFFFFFFF, also nine digits, is refused above.
  EXPECT_EQ(parsed->title, 0x51A0C3E9u);
  const ManifestFile* movie = parsed->Find("Movies/Intro  Movie.wmv");
  ASSERT_NE(movie, nullptr) << "the path keeps its inner spaces";
  // The largest size that parses; one more is the "bad size" case above.
  EXPECT_EQ(movie->size, UINT64_MAX);
  // The comma after the only hash adds no empty second one.
  ASSERT_EQ(movie->hashes.size(), 1u);
  EXPECT_EQ(movie->hashes[0], *ParseHash128(kHashB));
  // Repeating a supported version line is allowed, and without an entry line the entry is
  // default.xex.
  EXPECT_EQ(ParseDiscManifest(Manifest("manifest 1\nmanifest 1\n"))->entry, "default.xex");
}

TEST(DiscManifest, LooksUpPathsAndSkipsWithoutAsciiCase) {
  auto parsed = ParseDiscManifest(Manifest(fmt::format(
      "skip $SystemUpdate/\nfile 3 {} Sounds/Music.XWB\nfile 5 {} Sounds/\xC3\x89t\xC3\xA9.xwb\n", kHashA, kHashB)));
  ASSERT_TRUE(parsed) << parsed.error();
  const DiscManifest& m = *parsed;
  ASSERT_NE(m.Find("sounds/music.xwb"), nullptr);
  EXPECT_EQ(m.Find("SOUNDS/MUSIC.xwb")->path, "Sounds/Music.XWB");
  EXPECT_EQ(m.Find("Sounds\\Music.XWB"), nullptr) << "a backslash is not a slash";
  EXPECT_EQ(m.Find("Sounds/Music.XWB "), nullptr);
  // The bytes C3 89 and C3 A9 are the UTF-8 forms of É and é. The listed spelling is found, but
  // swapping the capital for the small letter, as the next check does, finds nothing.
  EXPECT_NE(m.Find("Sounds/\xC3\x89t\xC3\xA9.xwb"), nullptr);
  EXPECT_EQ(m.Find("Sounds/\xC3\xA9t\xC3\xA9.xwb"), nullptr) << "only ASCII letters fold";
  // A skip matches as a prefix of the path, its slash included: "$SYSTEMUPDATE/" matches, while
  // "$SystemUpdate" is too short to.
  EXPECT_TRUE(m.IsSkipped("$systemupdate/su.bin"));
  EXPECT_TRUE(m.IsSkipped("$SYSTEMUPDATE/"));
  EXPECT_FALSE(m.IsSkipped("$SystemUpdate"));
  EXPECT_FALSE(m.IsSkipped("Sounds/Music.XWB"));

  DiscManifest everything;
  everything.skips = {""};
  EXPECT_TRUE(everything.IsSkipped("anything"));
}

// A path listed twice at one size is one listing of both lines' hashes; at
// another size the two can't both be the file's, and the manifest is refused
// (one made in code keeps its first listing whole).
TEST(DiscManifest, APathListedTwiceAtItsSizeMergesItsHashesAndAtAnotherIsRefused) {
  auto parsed = ParseDiscManifest(
      Manifest(fmt::format("file 100 {} Maps/A.map\nfile 100 {},{} maps/a.MAP\n", kHashA, kHashB, kHashA)));
  ASSERT_TRUE(parsed) << parsed.error();
  // Two files are the header's default.xex and the one merged map.
  ASSERT_EQ(parsed->Files().size(), 2u);
  const ManifestFile* map = parsed->Find("MAPS/A.MAP");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->path, "Maps/A.map") << "the first line's spelling is kept";
  EXPECT_EQ(map->size, 100u);
  // The second line lists B and then A. A is already there, so only B is appended and the order is
  // A, B.
  EXPECT_EQ(map->hashes, (std::vector<Hash128>{*ParseHash128(kHashA), *ParseHash128(kHashB)}));
  EXPECT_TRUE(map->Accepts(*ParseHash128(kHashB)));
  // Half of a listed hash is not enough; Accepts compares the full 128 bits.
  EXPECT_FALSE(map->Accepts(Hash128{ParseHash128(kHashA)->high, 0}));
  EXPECT_EQ(parsed->TotalBytes(), 4u + 100u) << "counted once";

  // The executable listed again at another size, with the hashes of that one.
  const Result<DiscManifest> resized =
      ParseDiscManifest(Manifest(fmt::format("\nfile 5 {} DEFAULT.xex\n", kHashB)));
  ASSERT_FALSE(resized);
  EXPECT_EQ(resized.error(), "manifest line 7: DEFAULT.xex is listed before at another size");
  DiscManifest made = *ParseDiscManifest(Manifest(""));
  const DiscManifest before = made;
  // In code the refusal is a false return. The comparison with `before` shows that neither the
  // size nor the hashes of the first listing were touched.
  EXPECT_FALSE(made.AddFile({"default.XEX", 5, {*ParseHash128(kHashB)}}));
  EXPECT_EQ(made, before);
  EXPECT_FALSE(made.Find("default.xex")->Accepts(*ParseHash128(kHashB)));
  // At the same size, 4, the call succeeds and the new hash joins the existing listing, despite
  // the different letter case.
  EXPECT_TRUE(made.AddFile({"default.XEX", 4, {*ParseHash128(kHashB)}}));
  EXPECT_TRUE(made.Find("default.xex")->Accepts(*ParseHash128(kHashB)));
}

// The manifest built into this program is the configured file, parsed once.
TEST(EmbeddedDiscManifest, IsTheConfiguredFileParsedOnce) {
  auto text = ReadTextFileLimited(CORVALE_CONFIGURED_MANIFEST, 64 << 20);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(EmbeddedDiscManifestText(), *text);
  auto parsed = ParseDiscManifest(*text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(EmbeddedDiscManifest(), *parsed);
  // Equal addresses show that both calls return the same object, not a fresh parse.
  EXPECT_EQ(&EmbeddedDiscManifest(), &EmbeddedDiscManifest());
}

// The repository's manifest is the test game's, written by
// tools/write_test_manifest; if the test game changes, run that tool.
TEST(EmbeddedDiscManifest, RepositoryManifestMatchesTheTestGame) {
  auto text = ReadTextFileLimited(CORVALE_REPOSITORY_MANIFEST, 1 << 20);
  ASSERT_TRUE(text) << text.error();
  // The comparison is of exact text, so a change to the writer's format makes the stored file out
  // of date just as a change to the test game does.
  EXPECT_EQ(*text, WriteDiscManifest(testing::TestGameManifest()))
      << "regenerate it: build/default/launcher/launcher_write_test_manifest " << CORVALE_REPOSITORY_MANIFEST;

  // Every game file of the test disc, written out and read back, is accepted.
  auto manifest = ParseDiscManifest(*text);
  ASSERT_TRUE(manifest) << manifest.error();
  TempFolder dir;
  testing::WriteTestGameFolder(dir.path());
  // Counts the disc files found in the manifest. Matching it against the manifest's size at the
  // end also catches listings for files the disc doesn't have.
  size_t listed = 0;
  for (const testing::TestGameFile& file : testing::TestGameFiles()) {
    const ManifestFile* entry = manifest->Find(file.path);
    // A skipped file must have no listing, so it is checked for absence and left out of the count.
    if (manifest->IsSkipped(file.path)) {
      EXPECT_EQ(entry, nullptr) << file.path;
      continue;
    }
    ASSERT_NE(entry, nullptr) << file.path;
    ++listed;
    // The listed size is the read's limit, so `entry` must be known to be non-null by now.
    auto bytes = ReadFileCapped(dir / file.path, entry->size);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_TRUE(entry->Accepts(Xxh128(*bytes))) << file.path;
  }
  EXPECT_EQ(listed, manifest->Files().size());
  EXPECT_NE(manifest->Find(manifest->entry), nullptr);
}

}  // namespace
}  // namespace corvale::launcher
