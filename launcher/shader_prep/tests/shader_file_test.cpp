/*
 * Checks how recipes become a shader storage file: RebuildShaderFile reads microcode from a game
 * source, applies the deltas, accepts the result only if its hash equals the recipe's id, and
 * writes the records behind a versioned header. The expected records are worked out here from the
 * same game bytes and compared with what was written. Each RebuildFixture test gets its own folder
 * and in-memory source, but steps within one test often build on the file the step before left.
 * LoadShaderRecords is also called directly, on files with damaged lengths.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "launcher/shader_prep/shader_file.h"
#include "launcher/shader_prep/tests/support.h"
#include "launcher/sources/disc_image_source.h"
#include "launcher/sources/folder_source.h"
#include "launcher/testing/test_game.h"

namespace corvale::launcher {
namespace {

using namespace test;

// A version serves twice: big-endian in bytes 4 to 7 of the storage file, and as eight hex digits
// in the name of a file set aside.
constexpr uint32_t kVk = 0x20261017;
constexpr uint32_t kDx = 0x20201219;

// Applies deltas the way the format defines them, byte by byte: the value's
// little-endian bytes XORed into the word's four bytes.
Blob WithDeltas(Blob microcode, const std::vector<RecipeDelta>& deltas) {
  // The delta {3, 0x80000000} changes only byte 4 * 3 + 3 = 15, by XOR with 0x80. Shifting the
  // value out byte by byte keeps the result independent of the host's byte order.
  for (const RecipeDelta& delta : deltas) {
    for (int i = 0; i < 4; ++i) microcode[4 * size_t{delta.index} + i] ^= static_cast<uint8_t>(delta.value >> (8 * i));
  }
  return microcode;
}

// The id is the hash of the microcode after its deltas, which is what a rebuild has to arrive at.
// The range from offset to offset + 4 * words must lie inside file_bytes; offset needs no
// alignment, as bytes are copied.
ShaderRecipe RecipeFor(const Blob& file_bytes, std::string file, uint64_t offset, uint32_t words, uint8_t type = 0,
                       std::vector<RecipeDelta> deltas = {}) {
  Blob microcode(file_bytes.begin() + offset, file_bytes.begin() + offset + 4 * words);
  // Braced initialisers are evaluated left to right, so the id is hashed from deltas before they
  // are moved into the recipe.
  return ShaderRecipe{.id = Xxh3(WithDeltas(microcode, deltas)), .type = type, .no_rebuild = 0, .dword_count = words,
                      .file = std::move(file), .offset = offset, .deltas = std::move(deltas)};
}

// The records of a storage file as (id, word, microcode), each id checked
// against its microcode.
struct StoredShader {
  uint64_t id;
  // The top bit marks a pixel shader and the low 31 bits count dwords: 0x80000010 is a pixel
  // shader of 16 dwords.
  uint32_t word;
  Blob microcode;
  friend bool operator==(const StoredShader&, const StoredShader&) = default;
};
std::vector<StoredShader> ReadStorage(const Blob& file, uint32_t version) {
  EXPECT_GE(file.size(), 8u);
  EXPECT_EQ(Text(Cut(file, file.size() - 4)), "XESH");
  EXPECT_EQ(LoadU32BE(file.data() + 4), version);
  std::vector<StoredShader> shaders;
  // A record is an 8-byte id, a 4-byte word and the microcode, without padding, so a shader of 9
  // dwords takes 12 + 36 = 48 bytes.
  for (size_t at = 8; at < file.size();) {
    const uint32_t word = LoadU32LE(file.data() + at + 8);
    const size_t length = 4 * size_t{word & 0x7FFFFFFF};
    StoredShader shader{LoadU64LE(file.data() + at), word, Blob(file.begin() + at + 12, file.begin() + at + 12 + length)};
    EXPECT_EQ(Xxh3(shader.microcode), shader.id);
    shaders.push_back(std::move(shader));
    at += 12 + length;
  }
  return shaders;
}

TEST(ShaderStorageNames, PathsAndVersions) {
  EXPECT_EQ(ShaderStorageVersionFor(ShaderBackend::kVulkan), kVk);
  EXPECT_EQ(ShaderStorageVersionFor(ShaderBackend::kD3d12), kDx);
  // The result is built on the second of the two paths. generic_string gives forward slashes on
  // every platform, so one literal serves.
  EXPECT_EQ(ShaderStoragePath(ShaderPaths{"/x/data/shaders", "/c/shaders"}).generic_string(),
            "/c/shaders/shareable/51A0C3E9.xsh");
  EXPECT_EQ(SetAsidePath("/c/51A0C3E9.xsh", kDx).generic_string(), "/c/51A0C3E9.xsh.20201219.old");
  EXPECT_EQ(SetAsidePath("/c/a.xsh", 0xAB).generic_string(), "/c/a.xsh.000000ab.old");
}

// The test game's own bytes, read through both kinds of source.
TEST(RebuildShaderFile, FromTheTestGameThroughAFolderAndADiscImage) {
  TempFolder folder;
  testing::WriteTestGameFolder(folder / "game");
  ASSERT_TRUE(testing::WriteTestGameImage(folder / "game.iso", 0x20600));
  auto file = [](std::string_view path) -> const Blob& {
    for (const auto& f : testing::TestGameFiles()) {
      if (f.path == path) return f.bytes;
    }
    throw std::runtime_error("no such test game file");
  };
  const Blob& xex = file("default.xex");
  const Blob& music = file("Sounds/Music.xwb");
  const Blob& map = file("Maps/ce314ea5f3f1f99e.map");
  // The recipes cover a delta in the last dword (index 63 of 64), a pixel shader, microcode that
  // ends at the file's last byte, and one that starts at byte 3. The music path differs in case
  // from the game's own, so both kinds of source must find files without regard to case.
  const std::vector<ShaderRecipe> recipes = {
      RecipeFor(xex, "default.xex", 0x400, 64, 0, {{0, 0x00FF00FF}, {3, 0x80000000}, {63, 1}}),
      RecipeFor(xex, "default.xex", 0x800, 16, 1),
      RecipeFor(music, "SOUNDS/music.XWB", music.size() - 4 * 100, 100, 0, CountedDeltas(25)),
      RecipeFor(map, "Maps/ce314ea5f3f1f99e.map", 3, 9, 0, {{8, 0xFFFFFFFF}}),  // an unaligned offset
  };
  Result<std::unique_ptr<FolderSource>> folder_source = FolderSource::Open(folder / "game");
  Result<std::unique_ptr<DiscImageSource>> image_source = DiscImageSource::Open(folder / "game.iso");
  ASSERT_TRUE(folder_source) << folder_source.error();
  ASSERT_TRUE(image_source) << image_source.error();

  std::vector<StoredShader> expected;
  for (const ShaderRecipe& recipe : recipes) {
    const Blob& bytes = recipe.file == "default.xex" ? xex : recipe.file.starts_with("SOUNDS") ? music : map;
    Blob microcode = WithDeltas(Blob(bytes.begin() + recipe.offset, bytes.begin() + recipe.offset + 4 * recipe.dword_count),
                                recipe.deltas);
    // The shift binds tighter than the or. Records are expected in recipe order, so a rebuild that
    // sorted them would fail.
    expected.push_back({Xxh3(microcode), uint32_t{recipe.type} << 31 | recipe.dword_count, microcode});
  }
  for (GameSource* source : {static_cast<GameSource*>(folder_source->get()), static_cast<GameSource*>(image_source->get())}) {
    SCOPED_TRACE(source->IsDiscImage() ? "disc image" : "folder");
    const fs::path path = folder / (source->IsDiscImage() ? "image" : "folder") / "51A0C3E9.xsh";
    int progress = 0;
    ShaderRebuildResult result =
        RebuildShaderFile(recipes, source, path, ShaderBackend::kVulkan, nullptr, [&] { ++progress; });
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.present, 4u);
    EXPECT_EQ(result.dropped, 0u);
    EXPECT_EQ(progress, 4);
    EXPECT_EQ(ReadStorage(FileBlob(path), kVk), expected);
    EXPECT_EQ(result.ids, (std::set<uint64_t>{expected[0].id, expected[1].id, expected[2].id, expected[3].id}));
  }
  EXPECT_EQ(FileBlob(folder / "folder" / "51A0C3E9.xsh"), FileBlob(folder / "image" / "51A0C3E9.xsh"));
}

struct RebuildFixture : ::testing::Test {
  TempFolder folder;
  // Built from folder, so it has to stay declared after it: members are initialised in declaration
  // order.
  fs::path path = folder / "shareable" / "51A0C3E9.xsh";
  MemorySource source;
  Blob game = Microcode(1024, 3);  // 4 KiB

  void SetUp() override { source.Add("shaders.bin", game); }
  ShaderRecipe Recipe(uint64_t offset, uint32_t words, std::vector<RecipeDelta> deltas = {}) {
    return RecipeFor(game, "shaders.bin", offset, words, 0, std::move(deltas));
  }
  // A null from means the fixture's own source, not a missing one, so the test without a source
  // calls RebuildShaderFile itself.
  ShaderRebuildResult Rebuild(const std::vector<ShaderRecipe>& recipes, ShaderBackend backend = ShaderBackend::kVulkan,
                              GameSource* from = nullptr, CancelToken* token = nullptr,
                              std::function<void()> progress = {}) {
    return RebuildShaderFile(recipes, from != nullptr ? from : &source, path, backend, token, progress);
  }
  // Works from the game bytes and the deltas; recipe.id takes no part, so comparing with the
  // written file also tests the id stored there.
  Blob RecordOf(const ShaderRecipe& recipe) {
    Blob microcode(game.begin() + recipe.offset, game.begin() + recipe.offset + 4 * recipe.dword_count);
    return ShaderRecordBytes(WithDeltas(microcode, recipe.deltas), recipe.type);
  }
};

TEST_F(RebuildFixture, WhichRecipesAreRebuilt) {
  ShaderRecipe good = Recipe(16, 8);
  ShaderRecipe wrong_id = good;
  wrong_id.id ^= 1;
  ShaderRecipe no_rebuild = Recipe(32, 8);
  no_rebuild.no_rebuild = 1;
  ShaderRecipe other_type = Recipe(48, 8);
  other_type.type = 2;
  ShaderRecipe missing_file = Recipe(64, 8);
  missing_file.file = "shaders.bin2";
  ShaderRecipe delta_past_end = Recipe(80, 8);
  // Set after the id was computed. Were index 8 quietly ignored, the hash would match and the
  // recipe would be rebuilt, so this case shows that the index gets it dropped.
  delta_past_end.deltas = {{8, 1}};
  ShaderRecipe huge = Recipe(96, 8);
  // Four times 0x80000000 is 2^33 bytes, which is 0 in 32 bits, and the count would also occupy
  // the bit that marks a pixel shader.
  huge.dword_count = 0x80000000;
  ShaderRecipe zero_words = Recipe(96, 8);
  zero_words.dword_count = 0;
  ShaderRecipe offset_past_end = Recipe(0, 8);
  offset_past_end.offset = game.size() + 1;
  // The bounds cases use the 4096-byte game file: 32 bytes at 4064 end exactly at 4096, while 32
  // bytes at 4065 would need one byte more than there is.
  struct Case {
    const char* name;
    ShaderRecipe recipe;
    bool rebuilt;
  } cases[] = {
      {"good", good, true},
      {"with deltas", Recipe(128, 16, {{1, 5}, {15, 0xFFFF0000}}), true},
      {"ends at the file's end", Recipe(game.size() - 32, 8), true},
      {"one byte further", [&] { ShaderRecipe r = Recipe(game.size() - 32, 8); r.offset += 1; return r; }(), false},
      {"offset past the end", offset_past_end, false},
      {"wrong id", wrong_id, false},
      {"no_rebuild", no_rebuild, false},
      {"type 2", other_type, false},
      {"file not in the source", missing_file, false},
      {"delta index = dword_count", delta_past_end, false},
      {"dword_count 0x80000000", huge, false},
      {"dword_count 0", zero_words, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left by the case before would bring its record into this one's result.
    fs::remove(path);
    ShaderRebuildResult result = Rebuild({c.recipe});
    EXPECT_EQ(result.error, "");
    // A dropped recipe is counted but is no error, and with no record to store no file is written.
    EXPECT_EQ(result.present, c.rebuilt ? 1u : 0u);
    EXPECT_EQ(result.dropped, c.rebuilt ? 0u : 1u);
    EXPECT_EQ(result.written, c.rebuilt);
    if (c.rebuilt) {
      EXPECT_EQ(FileBlob(path), ShaderFileBytes(kVk, {RecordOf(c.recipe)}));
    }
  }
}

TEST_F(RebuildFixture, WithoutASourceEverythingIsDroppedAndNothingWritten) {
  ShaderRebuildResult result =
      RebuildShaderFile({Recipe(0, 4), Recipe(16, 4)}, nullptr, path, ShaderBackend::kVulkan, nullptr, {});
  EXPECT_EQ(result.dropped, 2u);
  EXPECT_FALSE(result.written);
  EXPECT_EQ(result.error, "");
  // The directory is made only once there is something to write.
  EXPECT_FALSE(fs::exists(folder / "shareable"));
}

TEST_F(RebuildFixture, KeepsWhatTheFileHoldsAndRewritesOnlyWhenNeeded) {
  const ShaderRecipe a = Recipe(0, 4), b = Recipe(16, 4), c = Recipe(32, 4);
  WriteBlob(path, ShaderFileBytes(kVk, {RecordOf(a), RecordOf(b)}));
  const int reads_before = source.reads;
  ShaderRebuildResult same = Rebuild({a, b, a});
  EXPECT_FALSE(same.written);
  // present counts recipes, not distinct shaders, and ids already in the file need no read from
  // the source.
  EXPECT_EQ(same.present, 3u);  // the second `a` too
  EXPECT_EQ(source.reads, reads_before);

  // A record that fails its checksum ends the file: what follows is dropped
  // and the file is rewritten even though no recipe adds anything.
  Blob bad = RecordOf(c);
  // Changes a microcode byte only, so the length still leads to the next record while the hash no
  // longer equals the id.
  bad.back() ^= 1;
  WriteBlob(path, ShaderFileBytes(kVk, {RecordOf(a), bad, RecordOf(b)}));
  ShaderRebuildResult damaged = Rebuild({a}, ShaderBackend::kVulkan, &source);
  EXPECT_TRUE(damaged.written);
  EXPECT_EQ(damaged.ids, std::set<uint64_t>{a.id});
  EXPECT_EQ(FileBlob(path), ShaderFileBytes(kVk, {RecordOf(a)}));

  // Duplicate records are written once.
  WriteBlob(path, ShaderFileBytes(kVk, {RecordOf(a), RecordOf(a)}));
  // An empty recipe list doesn't clear the file: valid records are kept whether or not a recipe
  // names them.
  EXPECT_TRUE(Rebuild({}).written);
  EXPECT_EQ(FileBlob(path), ShaderFileBytes(kVk, {RecordOf(a)}));

  // New ones are appended after the kept ones; a second recipe of an id just
  // rebuilt counts as present without another read.
  const int reads = source.reads;
  ShaderRebuildResult added = Rebuild({c, c, b});
  EXPECT_TRUE(added.written);
  EXPECT_EQ(added.present, 3u);
  EXPECT_EQ(source.reads, reads + 2);
  EXPECT_EQ(FileBlob(path), ShaderFileBytes(kVk, {RecordOf(a), RecordOf(c), RecordOf(b)}));
}

TEST_F(RebuildFixture, SwitchingBackEndsSetsTheOtherFileAsideAndTakesItBack) {
  const ShaderRecipe a = Recipe(0, 4), b = Recipe(64, 8);
  const fs::path vk_aside = path.string() + ".20261017.old";
  const fs::path dx_aside = path.string() + ".20201219.old";

  ASSERT_TRUE(Rebuild({a}, ShaderBackend::kD3d12).written);
  const Blob dx_file = FileBlob(path);

  ShaderRebuildResult to_vulkan = Rebuild({a, b}, ShaderBackend::kVulkan);
  EXPECT_TRUE(to_vulkan.written);
  EXPECT_TRUE(to_vulkan.set_aside);
  EXPECT_FALSE(to_vulkan.restored);
  EXPECT_EQ(FileBlob(dx_aside), dx_file);
  EXPECT_EQ(FileBlob(path), ShaderFileBytes(kVk, {RecordOf(a), RecordOf(b)}));
  const Blob vk_file = FileBlob(path);

  // Back to Direct3D 12: the Vulkan file waits under its name, the Direct3D 12
  // records come back without being rebuilt, and their copy goes.
  MemorySource empty;
  // The empty source can't supply microcode, so the one recipe present must come from the records
  // set aside earlier. b was never rebuilt for this back end and is dropped.
  ShaderRebuildResult to_d3d12 = Rebuild({a, b}, ShaderBackend::kD3d12, &empty);
  EXPECT_TRUE(to_d3d12.written);
  EXPECT_TRUE(to_d3d12.set_aside);
  EXPECT_TRUE(to_d3d12.restored);
  EXPECT_EQ(to_d3d12.present, 1u);
  EXPECT_EQ(to_d3d12.dropped, 1u);
  EXPECT_EQ(FileBlob(path), dx_file);
  EXPECT_EQ(FileBlob(vk_aside), vk_file);
  EXPECT_FALSE(fs::exists(dx_aside));

  // Both recipes are present this time, since the Vulkan file held a and b. The files trade places
  // again, and the copy that was taken back is gone.
  ShaderRebuildResult again = Rebuild({a, b}, ShaderBackend::kVulkan, &empty);
  EXPECT_TRUE(again.restored);
  EXPECT_EQ(again.present, 2u);
  EXPECT_EQ(FileBlob(path), vk_file);
  EXPECT_EQ(FileBlob(dx_aside), dx_file);
  EXPECT_FALSE(fs::exists(vk_aside));
}

TEST_F(RebuildFixture, ForeignFilesAndSiblings) {
  const ShaderRecipe a = Recipe(0, 4);
  // Not a storage file (3 bytes, or another magic): moved to ".old".
  for (const Blob& foreign : {Blob{1, 2, 3}, Concat({Blob{'X', 'E', 'S', 'X'}, Blob(20, 0)})}) {
    // The second round finds the first round's ".old" in place and must replace it. Without the
    // right magic there is no version to put in the name.
    WriteBlob(path, foreign);
    ShaderRebuildResult result = Rebuild({a});
    EXPECT_TRUE(result.set_aside);
    EXPECT_EQ(FileBlob(path.string() + ".old"), foreign);
    EXPECT_EQ(FileBlob(path), ShaderFileBytes(kVk, {RecordOf(a)}));
  }
  // An empty file counts as none: no set-aside.
  fs::remove(path.string() + ".old");
  WriteBlob(path, {});
  ShaderRebuildResult empty = Rebuild({a});
  EXPECT_TRUE(empty.written);
  EXPECT_FALSE(empty.set_aside);
  EXPECT_FALSE(fs::exists(path.string() + ".old"));

  // A sibling of another version or a damaged one is not used and stays.
  fs::remove(path);
  const fs::path sibling = path.string() + ".20261017.old";
  // The name carries the Vulkan version but the header the Direct3D 12 one, and the header
  // decides.
  WriteBlob(sibling, ShaderFileBytes(kDx, {RecordOf(a)}));
  ShaderRebuildResult foreign_sibling = Rebuild({a}, ShaderBackend::kVulkan, &source);
  EXPECT_FALSE(foreign_sibling.restored);
  EXPECT_TRUE(fs::exists(sibling));
}

TEST_F(RebuildFixture, FailuresAndCancelsKeepTheOldFile) {
  const ShaderRecipe a = Recipe(0, 4), b = Recipe(16, 4), c = Recipe(32, 4);
  WriteBlob(path, ShaderFileBytes(kVk, {RecordOf(a)}));
  const Blob old_file = FileBlob(path);

  // Cancelled on the last recipe: the loop has ended, the commit must not run.
  CancelToken token;
  int seen = 0;
  ShaderRebuildResult late = Rebuild({b, c}, ShaderBackend::kVulkan, &source, &token, [&] {
    if (++seen == 2) token.Cancel();
  });
  EXPECT_EQ(late.error, "cancelled");
  EXPECT_FALSE(late.written);
  EXPECT_EQ(FileBlob(path), old_file);
  EXPECT_EQ(folder.List(), std::vector<std::string>{"shareable"});
  EXPECT_EQ(fs::directory_iterator(path.parent_path())->path(), path);

  // Cancelled between recipes.
  CancelToken early;
  seen = 0;
  // Cancels on the first progress call; a count of 1 shows that the token is looked at again
  // before the second recipe reports.
  ShaderRebuildResult middle = Rebuild({b, c}, ShaderBackend::kVulkan, &source, &early, [&] { early.Cancel(); ++seen; });
  EXPECT_EQ(middle.error, "cancelled");
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(FileBlob(path), old_file);

  // A file that can't be read ends the rebuild with the read's message.
  fs::remove(path);
  // A directory takes the file's place, so something exists at the path but can't be read as a
  // file.
  fs::create_directories(path);
  ShaderRebuildResult unreadable = Rebuild({b});
  // rfind with position 0 matches only at the start, which leaves the rest of the message open.
  EXPECT_EQ(unreadable.error.rfind("can't open '" + path.string() + "'", 0), 0u) << unreadable.error;
  EXPECT_FALSE(unreadable.written);
}

TEST(LoadShaderRecords, DamagedLengthsEndTheFileInBoundedTime) {
  const Blob a = ShaderRecordBytes(Microcode(4, 1)), b = ShaderRecordBytes(Microcode(2, 9), 1);
  // Length words whose 12 + 4 × words wraps in 32 bits: to 0 (0x3FFFFFFD), to
  // 12 (0x40000000), to 8 (0x7FFFFFFF with the pixel bit).
  for (uint32_t word : {0x3FFFFFFDu, 0x40000000u, 0xFFFFFFFFu, 0x00000100u}) {
    SCOPED_TRACE(word);
    Blob damaged;
    AppendU64LE(damaged, Xxh3({}));  // would verify were the length read as 0
    AppendU32LE(damaged, word);
    AppendBytes(damaged, Blob(64, 0));
    const Blob file = ShaderFileBytes(kVk, {a, b, damaged, a});
    std::vector<uint8_t> out;
    std::set<uint64_t> ids;
    const auto start = std::chrono::steady_clock::now();
    LoadShaderRecords(file, out, ids);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(out, Concat({a, b}));
    EXPECT_EQ(ids.size(), 2u);
  }
  // Records already held are skipped; a short tail or header ends the file.
  std::vector<uint8_t> out;
  // A record starts with its id, so the first 8 bytes of a mark it as held.
  std::set<uint64_t> ids = {LoadU64LE(a.data())};
  // Eleven bytes are one short of a record's id and length word. The two bytes passed further down
  // are short of the 8-byte file header.
  LoadShaderRecords(Concat({ShaderFileBytes(kVk, {a, b, a}), Blob(11, 0)}), out, ids);
  EXPECT_EQ(out, b);
  out.clear();
  LoadShaderRecords(Blob{'X', 'E'}, out, ids);
  EXPECT_TRUE(out.empty());
}

// The shader file the Vulkan plug-in wrote for two draws
// (gpu/core/tests/data/storage): rebuilt from a game file holding the same
// microcode, the launcher writes the same bytes.
TEST(ShaderFileRebuild, WritesWhatThePluginWrites) {
  const Blob stored = FileBlob(fs::path(STORAGE_FIXTURES) / "4D5307E6.xsh");
  ASSERT_GT(stored.size(), 8u);
  MemorySource source;
  Blob game_file;
  std::vector<ShaderRecipe> recipes;
  for (size_t at = 8; at < stored.size();) {
    const uint32_t word = LoadU32LE(stored.data() + at + 8);
    const uint32_t words = word & 0x7FFFFFFF;
    // Taken before the append, because this shader's microcode starts where the game file ends so
    // far.
    const uint64_t offset = game_file.size();
    AppendBytes(game_file, std::span(stored).subspan(at + 12, 4 * size_t{words}));
    // word >> 31 turns the pixel bit into type 0 or 1. With no deltas, the stored id has to equal
    // the hash of the copied bytes as they are, or the recipe would be dropped.
    recipes.push_back(ShaderRecipe{.id = LoadU64LE(stored.data() + at), .type = static_cast<uint8_t>(word >> 31),
                                   .no_rebuild = 0, .dword_count = words, .file = "default.xex", .offset = offset,
                                   .deltas = {}});
    at += 12 + 4 * size_t{words};
  }
  source.Add("default.xex", game_file);
  TempFolder folder;
  const fs::path path = folder / "shareable" / "51A0C3E9.xsh";
  const ShaderRebuildResult result = RebuildShaderFile(recipes, &source, path, ShaderBackend::kVulkan, nullptr, {});
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.present, recipes.size());
  // Covers the header and the record order too. The two files have different names, so the name
  // can't be part of the contents.
  EXPECT_EQ(FileBlob(path), stored);
}

}  // namespace
}  // namespace corvale::launcher
