/*
 * Converts shader recipes between the in-memory list and the little-endian "CVSR" layout. Reading
 * moves one cursor through header, file table and recipes, and gives up at the first defect, so a
 * caller gets the whole list or none of it. Writing collects the distinct paths first, because the
 * file table precedes the recipes that refer to it by index.
 */
#include "launcher/shader_prep/recipes.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "launcher/shader_prep/bytes.h"

namespace corvale::launcher {

namespace {

constexpr uint32_t kRecipesVersion = 1;
constexpr uint64_t kHeaderBytes = 16;
// The fields add up as 8 + 1 + 1 + 2 + 4 + 4 + 8 + 4; the reader steps over the reserved last word
// without loading it.
constexpr uint64_t kRecipeHeaderBytes = 32;
constexpr uint64_t kDeltaBytes = 8;

}  // namespace

Result<std::vector<ShaderRecipe>> ParseRecipes(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderBytes || !HasMagic(bytes, "CVSR")) return Fail("not a recipes file");
  const uint8_t* data = bytes.data();
  if (LoadU32LE(data + 4) != kRecipesVersion) return Fail("an unknown recipes version");
  const uint32_t file_count = LoadU32LE(data + 8);
  const uint32_t recipe_count = LoadU32LE(data + 12);

  // Every bound is taken in 64 bits against what is left, so no count or length
  // can wrap; nothing is reserved from the counts.
  const uint64_t size = bytes.size();
  uint64_t at = kHeaderBytes;
  std::vector<std::string_view> files;
  for (uint32_t i = 0; i < file_count; ++i) {
    // The cursor moves only over bytes already shown to be there, so `at` stays at or below `size`
    // and the subtraction can't wrap.
    if (size - at < 2) return Fail("truncated");
    const uint64_t length = LoadU16LE(data + at);
    at += 2;
    if (size - at < length) return Fail("truncated");
    // A view into `bytes`, not a copy; each recipe later makes its own string, so the result
    // doesn't depend on the input buffer.
    files.emplace_back(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }

  std::vector<ShaderRecipe> recipes;
  for (uint32_t i = 0; i < recipe_count; ++i) {
    if (size - at < kRecipeHeaderBytes) return Fail("truncated");
    const uint8_t* header = data + at;
    at += kRecipeHeaderBytes;
    const uint32_t file_index = LoadU32LE(header + 16);
    // With an empty file table this refuses any recipe, since even index 0 is out of range.
    if (file_index >= file_count) return Fail("a recipe names a file that isn't listed");
    const uint64_t delta_count = LoadU16LE(header + 10);
    if (size - at < delta_count * kDeltaBytes) return Fail("truncated");

    ShaderRecipe recipe;
    recipe.id = LoadU64LE(header);
    recipe.type = header[8];
    recipe.no_rebuild = header[9];
    recipe.dword_count = LoadU32LE(header + 12);
    recipe.file = std::string(files[file_index]);
    recipe.offset = LoadU64LE(header + 20);
    recipe.deltas.reserve(delta_count);  // at most 65,535, and the bytes are there
    for (uint64_t d = 0; d < delta_count; ++d, at += kDeltaBytes) {
      recipe.deltas.push_back({LoadU32LE(data + at), LoadU32LE(data + at + 4)});
    }
    // One bad recipe discards those already parsed too.
    if (std::string reason = CheckRecipeDeltas(recipe); !reason.empty()) {
      return Fail(fmt::format("recipe {:016x}: {}", recipe.id, reason));
    }
    recipes.push_back(std::move(recipe));
  }
  return recipes;
}

std::vector<uint8_t> WriteRecipes(const std::vector<ShaderRecipe>& recipes) {
  std::vector<std::string_view> paths;
  std::unordered_map<std::string_view, uint32_t> index_of;
  std::vector<uint32_t> file_index;
  file_index.reserve(recipes.size());
  for (const ShaderRecipe& recipe : recipes) {
    // Cut before the lookup, so two paths that agree in their first 65,535 bytes share one table
    // entry. The views point into `recipes`, which stays unchanged for the whole call.
    const std::string_view path = std::string_view(recipe.file).substr(0, UINT16_MAX);
    // Recipes naming a, b, a give the table {a, b} and the indices {0, 1, 0}.
    auto [it, added] = index_of.try_emplace(path, static_cast<uint32_t>(paths.size()));
    if (added) paths.push_back(path);
    file_index.push_back(it->second);
  }

  std::vector<uint8_t> out;
  AppendBytes(out, std::string_view("CVSR"));
  AppendU32LE(out, kRecipesVersion);
  AppendU32LE(out, static_cast<uint32_t>(paths.size()));
  AppendU32LE(out, static_cast<uint32_t>(recipes.size()));
  for (std::string_view path : paths) {
    AppendU16LE(out, static_cast<uint16_t>(path.size()));
    AppendBytes(out, path);
  }
  for (size_t i = 0; i < recipes.size(); ++i) {
    const ShaderRecipe& recipe = recipes[i];
    // The same clamped count goes into the header and bounds the loop below; if they differed, a
    // reader would lose its place at the next recipe.
    const size_t delta_count = std::min<size_t>(recipe.deltas.size(), UINT16_MAX);
    AppendU64LE(out, recipe.id);
    out.push_back(recipe.type);
    out.push_back(recipe.no_rebuild);
    AppendU16LE(out, static_cast<uint16_t>(delta_count));
    AppendU32LE(out, recipe.dword_count);
    AppendU32LE(out, file_index[i]);
    AppendU64LE(out, recipe.offset);
    AppendU32LE(out, 0);
    for (size_t d = 0; d < delta_count; ++d) {
      AppendU32LE(out, recipe.deltas[d].index);
      AppendU32LE(out, recipe.deltas[d].value);
    }
  }
  return out;
}

std::string CheckRecipeDeltas(const ShaderRecipe& recipe) {
  const std::vector<RecipeDelta>& deltas = recipe.deltas;
  if (deltas.empty()) return {};
  if (recipe.type != 0) return "deltas on a pixel shader (only vertex fetch fields are patched)";
  if (deltas.size() > kMaxRecipeDeltas) return fmt::format("{} deltas, more than {}", deltas.size(), kMaxRecipeDeltas);
  if (4 * static_cast<uint64_t>(deltas.size()) > recipe.dword_count) {
    return fmt::format("{} deltas over {} dwords, more than a quarter", deltas.size(), recipe.dword_count);
  }
  // The first delta has no predecessor, so it is tested outside the loop. A zero value would alter
  // nothing when XORed.
  if (deltas[0].value == 0) return fmt::format("a zero delta at dword {}", deltas[0].index);
  for (size_t i = 1; i < deltas.size(); ++i) {
    // Equal indices are refused too, so no word is patched twice.
    if (deltas[i].index <= deltas[i - 1].index) return "delta indices not strictly increasing";
    if (deltas[i].value == 0) return fmt::format("a zero delta at dword {}", deltas[i].index);
  }
  return {};
}

}  // namespace corvale::launcher
