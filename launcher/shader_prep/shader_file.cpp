/*
 * Rebuilds the title's shader storage file in memory and commits it in one go. Records that can be
 * kept come first, from the current file or from a set-aside copy of the wanted version; recipes
 * not covered by them are then rebuilt from the game's files. The set of ids ties the steps
 * together: it stops duplicates, decides which recipes still need work and is returned to the
 * caller for counting usable pipelines. An unchanged file is not written again.
 */
#include "launcher/shader_prep/shader_file.h"

#include <optional>


#include "gpu/core/storage_files.h"
#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "launcher/install/hash.h"
#include "launcher/shader_prep/bytes.h"
#include "launcher/shader_prep/commit.h"
#include "launcher/sources/game_lookup.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxStorageFileBytes = 0x10000000;

using qel::gpu::ShaderStorageVersion;

// The microcode of a recipe from the game source with its deltas applied, when
// every check holds; nothing otherwise.
std::optional<std::vector<uint8_t>> RebuildShader(const ShaderRecipe& recipe, GameSource& source) {
  if (recipe.no_rebuild != 0) return std::nullopt;
  const SourceFile* file = FindGameFile(source, recipe.file);
  if (file == nullptr) return std::nullopt;
  // The signed cast refuses a count of 0 and also any count from 0x80000000 up, which turns
  // negative. The stored record has 31 bits for the length, since bit 31 holds the type.
  if (static_cast<int32_t>(recipe.dword_count) < 1 || recipe.type > 1) return std::nullopt;
  // Widened before use, so that four times a large count can't wrap in 32 bits.
  const uint64_t length = 4 * static_cast<uint64_t>(recipe.dword_count);
  // Subtracting after the first test avoids an overflow that offset plus length could have. With a
  // file of 100 bytes, an offset of 96 and 2 words, 4 bytes remain where 8 are needed, so the
  // recipe is refused.
  if (file->size < recipe.offset || file->size - recipe.offset < length) return std::nullopt;
  std::vector<uint8_t> microcode(length);
  if (!source.ReadAt(*file, recipe.offset, microcode.data(), length)) return std::nullopt;
  for (const RecipeDelta& delta : recipe.deltas) {
    if (delta.index >= recipe.dword_count) return std::nullopt;
    uint8_t* word = microcode.data() + 4 * static_cast<uint64_t>(delta.index);
    // Deltas are XORed into the word, so two deltas for one index combine and their order doesn't
    // matter.
    StoreU32LE(word, LoadU32LE(word) ^ delta.value);
  }
  // The hash is taken after the deltas, so game data of another release, or a wrong delta, drops
  // the recipe instead of storing a wrong shader under its id.
  if (Xxh64(microcode) != recipe.id) return std::nullopt;
  return microcode;
}

}  // namespace

uint32_t ShaderStorageVersionFor(ShaderBackend backend) {
  return backend == ShaderBackend::kVulkan ? qel::gpu::kVulkanShaderStorageVersion : qel::gpu::kD3d12ShaderStorageVersion;
}

fs::path ShaderStoragePath(const ShaderPaths& paths) {
  return JoinWidePath(JoinWidePath(paths.cache, "shareable"), qel::gpu::ShaderStorageFileName(kTitleId));
}

fs::path SetAsidePath(const fs::path& path, uint32_t version) { return qel::gpu::SetAsideShaderStoragePath(path, version); }

void LoadShaderRecords(std::span<const uint8_t> bytes, std::vector<uint8_t>& out, std::set<uint64_t>& ids) {
  for (const qel::gpu::StoredShaderRecord& record : qel::gpu::ReadShaderRecords(bytes).records) {
    // The first record with an id wins; insert reports false for a later one, which is left out.
    if (ids.insert(record.id).second) AppendBytes(out, record.record);
  }
}

ShaderRebuildResult RebuildShaderFile(const std::vector<ShaderRecipe>& recipes, GameSource* source,
                                      const fs::path& path, ShaderBackend backend, CancelToken* token,
                                      const std::function<void()>& progress) {
  ShaderRebuildResult result;
  const uint32_t version = ShaderStorageVersionFor(backend);
  std::vector<uint8_t> output;
  AppendBytes(output, qel::gpu::ShaderStorageHeader(version));

  bool needs_writing = false;
  bool loaded = false;
  fs::path aside;
  // An empty file falls through with nothing loaded and nothing to set aside, so it counts as
  // missing.
  if (MayExist(path)) {
    Result<std::vector<uint8_t>> bytes = ReadFileCapped(path, kMaxStorageFileBytes);
    if (!bytes) {
      result.error = std::move(bytes.error());
      return result;
    }
    if (!bytes->empty()) {
      const std::optional<uint32_t> stored = ShaderStorageVersion(*bytes);
      if (stored == version) {
        LoadShaderRecords(*bytes, output, result.ids);
        loaded = true;
        // The output so far is the header and the kept records. It is shorter than the file when a
        // duplicate or an unverified tail was left out, and the file is then rewritten without
        // them.
        needs_writing = output.size() != bytes->size();
      } else if (stored) {
        aside = SetAsidePath(path, *stored);
        needs_writing = true;
      } else {
        aside = path;
        aside += ".old";
        needs_writing = true;
      }
    }
  }

  // A set-aside copy of this version, left by a switch to the other back end,
  // gives its records back; any trouble with it only means it is not used.
  bool restoring = false;
  const fs::path sibling = SetAsidePath(path, version);
  // Looked at only when the main file gave no records of this version, so a current file takes
  // precedence over its older copy.
  if (!loaded && MayExist(sibling)) {
    Result<std::vector<uint8_t>> bytes = ReadFileCapped(sibling, kMaxStorageFileBytes);
    if (bytes && ShaderStorageVersion(*bytes) == version) {
      LoadShaderRecords(*bytes, output, result.ids);
      restoring = true;
      needs_writing = true;
    }
  }

  for (const ShaderRecipe& recipe : recipes) {
    if (token != nullptr && token->IsCancelled()) {
      result.error = "cancelled";
      // Returning here leaves the files on disk as they were, because the output exists only in
      // memory until the commit.
      return result;
    }
    // Ids of rebuilt shaders are added to the set too, so a second recipe with the same id counts
    // as present without another rebuild.
    if (result.ids.contains(recipe.id)) {
      ++result.present;
    } else if (std::optional<std::vector<uint8_t>> microcode =
                   source != nullptr ? RebuildShader(recipe, *source) : std::nullopt) {
      qel::gpu::AppendShaderRecord(output, recipe.id, recipe.type != 0, *microcode);
      result.ids.insert(recipe.id);
      ++result.present;
      needs_writing = true;
    } else {
      // A recipe is also dropped when there is no game source; that isn't an error, and the loop
      // goes on.
      ++result.dropped;
    }
    if (progress) progress();
  }

  if (!needs_writing) return result;
  if (token != nullptr && token->IsCancelled()) {
    result.error = "cancelled";
    return result;
  }
  WriteResult<void> committed = CommitFile(
      token, path, AsChars(output),
      [&]() -> Result<void> { return aside.empty() ? Result<void>() : SetAside(path, aside); },
      [&] {
        // The copy may go, as its verified records are now part of the output; while it exists it
        // is the one place that holds them.
        if (restoring) {
          std::error_code ignored;
          fs::remove(sibling, ignored);
        }
      });
  if (!committed) {
    result.error = std::move(committed.error().message);
    result.write_error = committed.error().error;
    return result;
  }
  // These flags are set after the commit succeeded, so a failed or cancelled run never reports a
  // move or a restore.
  result.set_aside = !aside.empty();
  result.restored = restoring;
  result.written = true;
  return result;
}

}  // namespace corvale::launcher
