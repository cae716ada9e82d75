#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/shader_prep/recipes.h"
#include "launcher/shaders.h"
#include "launcher/sources/game_source.h"

namespace corvale::launcher {

// The title shader storage file of the GPU plug-ins: "XESH", the shader
// storage version big-endian, then records: u64 id (XXH3-64 of the microcode),
// u32 word (bit 31 the type, 0 vertex and 1 pixel; bits 0-30 the length in
// 32-bit words), the microcode bytes in the game file's byte order; all
// little-endian. A record whose id does not verify ends the file.

// The title's id, which names its storage file.
inline constexpr uint32_t kTitleId = 0x51A0C3E9;

// The back end's shader storage version (gpu/core/storage_files.h).
uint32_t ShaderStorageVersionFor(ShaderBackend backend);

// The cache folder's "shareable"/51A0C3E9.xsh; the same file for both back
// ends, told apart by the version in its header.
std::filesystem::path ShaderStoragePath(const ShaderPaths& paths);

// Where a storage file of `version` waits while another version is in use:
// the path's name followed by ".{:08x}.old" (51A0C3E9.xsh.20201219.old).
std::filesystem::path SetAsidePath(const std::filesystem::path& path, uint32_t version);

// Appends to `out` each record of a storage file (`bytes`, header included)
// whose id is not yet in `ids`, and adds the id. Stops at the first record
// that is cut short or does not verify. Record lengths are taken in 64 bits,
// so no length word can wrap to a record that never moves on.
void LoadShaderRecords(std::span<const uint8_t> bytes, std::vector<uint8_t>& out, std::set<uint64_t>& ids);

struct ShaderRebuildResult {
  bool set_aside = false;  // the file at the path (another version, or not a storage file) was moved aside
  bool restored = false;   // the records of a set-aside file of this version were taken back
  bool written = false;
  uint64_t present = 0;  // recipes whose shader is in the resulting file
  uint64_t dropped = 0;  // recipes whose shader is not
  std::set<uint64_t> ids;  // every shader in the resulting file
  std::string error;       // empty unless the rebuild failed or was cancelled
  std::error_code write_error;  // the system's, when the file's write failed
};

// Makes the storage file at `path` hold the recipes' shaders for `backend`:
// keeps the records of a file of this version (or takes back those of its
// set-aside copy), rebuilds each missing one from the game source when it
// can, and writes the file through CommitFile only when that changes it. A
// file of another version moves to its SetAsidePath, anything else to the
// path + ".old". `progress` is called once per recipe. Failures: the read's
// message for a file that can't be read, "cancelled", the commit's message.
ShaderRebuildResult RebuildShaderFile(const std::vector<ShaderRecipe>& recipes, GameSource* source,
                                      const std::filesystem::path& path, ShaderBackend backend, CancelToken* token,
                                      const std::function<void()>& progress);

}  // namespace corvale::launcher
