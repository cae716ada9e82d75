/*
 * Pins the binary recipes format from both ends: handmade bytes go through ParseRecipes, and
 * recipes built in memory go through WriteRecipes and back through ParseRecipes. CheckRecipeDeltas
 * is tested without bytes, and two of its reasons show up again in parse errors behind the
 * recipe's id. Error texts are compared whole, so rewording one breaks a test. The layout relied
 * on is a 16-byte header, then the paths, each behind a two-byte length, then the recipes, each
 * followed by its deltas.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "launcher/shader_prep/recipes.h"
#include "launcher/shader_prep/tests/support.h"

namespace corvale::launcher {
namespace {

using namespace test;

// The type can be overridden despite the name: cases below pass 1 and 2 to reach the rule against
// deltas on such shaders.
ShaderRecipe VertexRecipe(uint32_t dword_count, std::vector<RecipeDelta> deltas, uint8_t type = 0) {
  ShaderRecipe recipe;
  recipe.id = 0xAB;
  recipe.type = type;
  recipe.dword_count = dword_count;
  recipe.file = "default.xex";
  recipe.deltas = std::move(deltas);
  return recipe;
}

struct ParseCase {
  const char* name;
  Blob bytes;
  std::string error;      // empty: parses
  size_t recipes = 0;     // when it parses
};

TEST(ParseRecipes, EveryDefectHasItsMessage) {
  const Blob one_file = Concat({RecipesHeader(1, 1), FileEntry("a.bin")});
  RecipeFields two_deltas{.delta_count = 2};
  Blob thirty_three;
  // The indices run from 0 to 32 and no value is zero, so with a dword count of 1000 the number of
  // deltas is the only rule broken.
  for (uint32_t i = 0; i < 33; ++i) thirty_three = Concat({thirty_three, DeltaBytes({{i, 1}})});
  // Where a case breaks two rules, the expected text shows which check comes first: file index 1
  // with one file listed is reported although the two announced deltas are missing as well. Path
  // bounds are tested on both sides, a stated length of 5 against four bytes and then against
  // five.
  const ParseCase cases[] = {
      {"empty list", RecipesHeader(0, 0), "", 0},
      {"15 bytes", Cut(RecipesHeader(0, 0), 1), "not a recipes file"},
      {"other magic", RecipesHeader(0, 0, 1, "CVSX"), "not a recipes file"},
      {"nothing", {}, "not a recipes file"},
      {"version 2", RecipesHeader(0, 0, 2), "an unknown recipes version"},
      {"version 0", RecipesHeader(0, 0, 0), "an unknown recipes version"},
      {"file length missing", Concat({RecipesHeader(1, 0), Blob{5}}), "truncated"},
      {"file path past the end", Concat({RecipesHeader(1, 0), FileEntry("abcd", 5)}), "truncated"},
      {"file path ends at the end", Concat({RecipesHeader(1, 0), FileEntry("abcde", 5)}), "", 0},
      {"recipe header cut", Concat({one_file, Cut(RecipeHeaderBytes({}), 1)}),
       "truncated"},
      {"delta list cut", Concat({one_file, RecipeHeaderBytes(two_deltas), DeltaBytes({{0, 1}}), Blob{0, 0, 0}}),
       "truncated"},
      {"file index = file count, deltas also cut",
       Concat({one_file, RecipeHeaderBytes({.delta_count = 2, .file_index = 1})}),
       "a recipe names a file that isn't listed"},
      {"33 deltas", Concat({one_file, RecipeHeaderBytes({.delta_count = 33, .dword_count = 1000}), thirty_three}),
       "recipe 00000000000000ab: 33 deltas, more than 32"},
      {"zero delta", Concat({one_file, RecipeHeaderBytes(two_deltas), DeltaBytes({{3, 1}, {7, 0}})}),
       "recipe 00000000000000ab: a zero delta at dword 7"},
      {"trailing bytes and a reserved word",
       Concat({one_file, RecipeHeaderBytes({.reserved = 0xDEADBEEF}), Blob{1, 2, 3}}), "", 1},
      // Huge counts end as "truncated" once the bytes run out, never as an
      // allocation of what the header claims.
      {"4 billion files", RecipesHeader(0xFFFFFFFF, 0), "truncated"},
      {"4 billion recipes", Concat({RecipesHeader(1, 0xFFFFFFFF), FileEntry("a")}), "truncated"},
      {"4 billion empty paths", Concat({RecipesHeader(0xFFFFFFFF, 0), Blob(4000, 0)}), "truncated"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    Result<std::vector<ShaderRecipe>> parsed = ParseRecipes(c.bytes);
    // Bounds the work done for headers that claim billions of entries, where a loop or allocation
    // sized by the count would be slow.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    if (c.error.empty()) {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(parsed->size(), c.recipes);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

TEST(ParseRecipes, ReadsEveryFieldInFileOrder) {
  // The values would expose narrowing or normalising: the offset 0x100000000 needs more than 32
  // bits, and a no_rebuild of 7 must come back as 7, not 1.
  const Blob bytes = Concat({RecipesHeader(2, 3), FileEntry("media/a.bin"), FileEntry("b.bin"),
                              RecipeHeaderBytes({.id = 0x1122334455667788, .type = 0, .no_rebuild = 0,
                                                 .delta_count = 2, .dword_count = 8, .file_index = 1,
                                                 .offset = 0x100000000}),
                              DeltaBytes({{1, 0x10}, {6, 0xFFFFFFFF}}),
                              RecipeHeaderBytes({.id = 2, .type = 1, .no_rebuild = 7, .dword_count = 3}),
                              RecipeHeaderBytes({.id = 2, .type = 9, .file_index = 1})});
  Result<std::vector<ShaderRecipe>> parsed = ParseRecipes(bytes);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 3u);
  const ShaderRecipe& first = (*parsed)[0];
  EXPECT_EQ(first.id, 0x1122334455667788u);
  EXPECT_EQ(first.dword_count, 8u);
  EXPECT_EQ(first.file, "b.bin");
  EXPECT_EQ(first.offset, 0x100000000u);
  EXPECT_EQ(first.deltas, (std::vector<RecipeDelta>{{1, 0x10}, {6, 0xFFFFFFFF}}));
  EXPECT_EQ((*parsed)[1].type, 1);
  EXPECT_EQ((*parsed)[1].no_rebuild, 7);
  EXPECT_EQ((*parsed)[1].file, "media/a.bin");
  EXPECT_EQ((*parsed)[2].type, 9);  // an unknown type parses; the rebuild skips it
  EXPECT_EQ((*parsed)[2].id, (*parsed)[1].id);  // duplicates are kept
}

// The quarter rule compares four times the delta count with the dword count: 32 deltas need 128
// dwords, so 127 fails and 128 passes. Deltas are judged first to last, so {9, 0}, {7, 0} reports
// the zero at 9 before the falling index. Within one delta the index order comes first, which is
// why {3, 1}, {3, 0} reports the order and not the zero.
TEST(CheckRecipeDeltas, RulesInOrder) {
  struct Case {
    ShaderRecipe recipe;
    std::string reason;
  } cases[] = {
      {VertexRecipe(0, {}), ""},
      {VertexRecipe(10, {}, 1), ""},
      {VertexRecipe(4, {{0, 1}}), ""},
      {VertexRecipe(1000, CountedDeltas(33)), "33 deltas, more than 32"},
      {VertexRecipe(127, CountedDeltas(32)), "32 deltas over 127 dwords, more than a quarter"},
      {VertexRecipe(128, CountedDeltas(32)), ""},
      {VertexRecipe(3, {{0, 1}}), "1 deltas over 3 dwords, more than a quarter"},
      // The pixel-shader text comes before any count check.
      {VertexRecipe(0, CountedDeltas(40), 1), "deltas on a pixel shader (only vertex fetch fields are patched)"},
      {VertexRecipe(100, {{0, 1}}, 2), "deltas on a pixel shader (only vertex fetch fields are patched)"},
      {VertexRecipe(100, {{5, 1}, {5, 1}}), "delta indices not strictly increasing"},
      {VertexRecipe(100, {{6, 1}, {5, 1}}), "delta indices not strictly increasing"},
      {VertexRecipe(100, {{3, 1}, {7, 0}}), "a zero delta at dword 7"},
      {VertexRecipe(100, {{9, 0}, {7, 0}}), "a zero delta at dword 9"},
      {VertexRecipe(100, {{3, 1}, {3, 0}}), "delta indices not strictly increasing"},
      // Indices past the microcode are the rebuild's to drop.
      {VertexRecipe(4, {{4, 1}}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckRecipeDeltas(c.recipe), c.reason) << c.recipe.deltas.size() << " deltas";
  }
}

TEST(WriteRecipes, RoundTripsWithSharedPathsInFirstUseOrder) {
  // Paths are shared only when they match exactly, case included, so four recipes need three
  // entries. The repeated id 1 must survive as well.
  std::vector<ShaderRecipe> recipes = {
      {.id = 1, .type = 0, .no_rebuild = 0, .dword_count = 8, .file = "Media/b.bin", .offset = 4,
       .deltas = {{1, 2}, {5, 0x80000000}}},
      {.id = 2, .type = 1, .no_rebuild = 1, .dword_count = 9, .file = "a.bin", .offset = 1ull << 40, .deltas = {}},
      {.id = 3, .type = 0, .no_rebuild = 0, .dword_count = 128, .file = "Media/b.bin", .offset = 0,
       .deltas = CountedDeltas(32)},
      {.id = 1, .type = 0, .no_rebuild = 0, .dword_count = 8, .file = "media/b.bin", .offset = 4, .deltas = {}},
  };
  const Blob bytes = WriteRecipes(recipes);
  EXPECT_EQ(LoadU32LE(bytes.data() + 8), 3u);  // "Media/b.bin", "a.bin", "media/b.bin"
  EXPECT_EQ(LoadU32LE(bytes.data() + 12), 4u);
  // Thirteen bytes after the header: a two-byte length and the 11 characters of the first path.
  EXPECT_EQ(Blob(bytes.begin() + 16, bytes.begin() + 29), Concat({FileEntry("Media/b.bin")}));
  Result<std::vector<ShaderRecipe>> parsed = ParseRecipes(bytes);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, recipes);

  EXPECT_EQ(*ParseRecipes(WriteRecipes({})), std::vector<ShaderRecipe>{});
}

TEST(WriteRecipes, AnOverlongPathIsCutSoTheFileStillParses) {
  ShaderRecipe recipe = VertexRecipe(8, {});
  // The stored length has 16 bits. A length of 70000 would wrap to 4464, and the reader would take
  // the rest of the path for recipe data.
  recipe.file = std::string(70000, 'x');
  Result<std::vector<ShaderRecipe>> parsed = ParseRecipes(WriteRecipes({recipe}));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)[0].file, std::string(65535, 'x'));
}

}  // namespace
}  // namespace corvale::launcher
