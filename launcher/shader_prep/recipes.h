#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "launcher/common/result.h"

namespace corvale::launcher {

// One alteration of a shader's microcode: `value` is XORed into the word at
// `index`, the word read little-endian from the raw bytes.
struct RecipeDelta {
  uint32_t index = 0;
  uint32_t value = 0;

  friend bool operator==(const RecipeDelta&, const RecipeDelta&) = default;
};

// How to rebuild one title shader from the player's game files.
struct ShaderRecipe {
  uint64_t id = 0;          // XXH3-64 of the finished microcode: the shader's storage id
  uint8_t type = 0;         // 0 vertex, 1 pixel; other values parse but never rebuild
  uint8_t no_rebuild = 0;   // nonzero: never rebuilt, only counted when already stored
  uint32_t dword_count = 0; // microcode length in 32-bit words
  std::string file;         // the game file, as the game source lists it (case ignored)
  uint64_t offset = 0;      // byte offset of the microcode in that file
  std::vector<RecipeDelta> deltas;

  friend bool operator==(const ShaderRecipe&, const ShaderRecipe&) = default;
};

// The most deltas one recipe may carry.
inline constexpr uint32_t kMaxRecipeDeltas = 32;

// Reads "recipes.bin" (all little-endian): "CVSR", version 1, the file count and
// the recipe count; the file table (u16 length + UTF-8 path each); then each
// recipe as a 32-byte header (id, type, no_rebuild, u16 delta count,
// dword_count, u32 file index, u64 offset, reserved u32) and its deltas (u32
// index, u32 value). Bytes after the last recipe are ignored. Every defect is
// one message and no recipes: "not a recipes file", "an unknown recipes
// version", "truncated", "a recipe names a file that isn't listed", or
// "recipe {:016x}: {}" with the reason of CheckRecipeDeltas. The counts of the
// header reserve nothing: a list grows only by what the bytes really hold.
Result<std::vector<ShaderRecipe>> ParseRecipes(std::span<const uint8_t> bytes);

// The bytes of a recipes file: the distinct paths (byte for byte) in the order
// of first use, then the recipes in list order. A path longer than 65,535 bytes
// is cut to that length and a recipe keeps at most its first 65,535 deltas, so
// that the file always parses back; such a recipe does not round-trip.
std::vector<uint8_t> WriteRecipes(const std::vector<ShaderRecipe>& recipes);

// Empty when the recipe's deltas are acceptable, else the reason: only vertex
// shaders take deltas, at most 32 of them and at most a quarter of the words,
// indices strictly increasing, no zero value. An index at or past dword_count
// is not judged here (the rebuild drops such a recipe).
std::string CheckRecipeDeltas(const ShaderRecipe& recipe);

}  // namespace corvale::launcher
