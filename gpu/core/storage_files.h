#pragma once

// The two storage files the GPU plug-ins keep per title, and that the
// launcher's shader preparation rebuilds and merges: every reader and writer
// of their bytes goes through here, and their versions stand only here.
//
// Shader file "{title id:08X}.xsh": "XESH", the version big-endian, then
// records: u64 id (XXH3-64 of the microcode bytes), u32 word (bit 31 the type,
// 0 vertex and 1 pixel; bits 0-30 the length in 32-bit words), the microcode
// bytes as the guest holds them; the fields little-endian. A record cut short
// or whose id does not verify ends the file.
//
// Pipeline file "{title id:08X}.{path}.{back end}.xpso": "XEPS", the path kind
// code little-endian, the version big-endian, then records of the kind's size:
// u64 XXH3-64 of the rest of the record, then the back end's description.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::gpu {

inline constexpr uint32_t kVulkanShaderStorageVersion = 0x20261017;
inline constexpr uint32_t kD3d12ShaderStorageVersion = 0x20201219;
inline constexpr uint32_t kVulkanPipelineStorageVersion = 0x20260228;
inline constexpr uint32_t kD3d12PipelineStorageVersion = 0x20261127;

inline constexpr size_t kShaderStorageHeaderSize = 8;
inline constexpr size_t kShaderRecordHeaderSize = 12;
inline constexpr size_t kPipelineStorageHeaderSize = 12;
// The checksum that starts every pipeline record.
inline constexpr size_t kPipelineRecordChecksumSize = 8;

// One kind of pipeline file: a back end's render target path. The code is the
// u32 of the header; the letter codes are the u32 whose little-endian bytes are
// the four letters.
struct PipelineStorageKind {
  uint32_t code;
  std::string_view path_name;     // "rtv", "rov", "fbo", "fsi"
  std::string_view backend_name;  // "d3d12", "vk"
  uint32_t storage_version;
  uint32_t record_size;  // bytes of one record, checksum included
};

// "DXRT", "DXRO", then the Vulkan kinds 0 (fbo) and 1 (fsi).
std::span<const PipelineStorageKind> PipelineStorageKinds();
// The kind of a code; null for a code the table does not hold.
const PipelineStorageKind* FindPipelineStorageKind(uint32_t code);

std::string ShaderStorageFileName(uint32_t title_id);
// Where a shader file of `version` waits while a back end of another version
// uses the title's shader file: its path followed by ".{version:08x}.old"
// (51A0C3E9.xsh.20201219.old). The GPU plug-ins and the launcher's shader
// preparation set files aside and bring them back under these names.
std::filesystem::path SetAsideShaderStoragePath(const std::filesystem::path& path, uint32_t version);
std::string PipelineStorageFileName(uint32_t title_id, const PipelineStorageKind& kind);

// The shader file.

std::array<uint8_t, kShaderStorageHeaderSize> ShaderStorageHeader(uint32_t version);
// The version of a shader file's header; nothing for anything else.
std::optional<uint32_t> ShaderStorageVersion(std::span<const uint8_t> bytes);

struct StoredShaderRecord {
  uint64_t id = 0;
  bool pixel = false;
  std::span<const uint8_t> microcode;
  std::span<const uint8_t> record;  // the whole record, its header included
};
struct ShaderRecords {
  std::vector<StoredShaderRecord> records;
  // The header and the records read: where the file's good part ends.
  uint64_t valid_bytes = kShaderStorageHeaderSize;
};
// The records after the header (which the caller has checked), up to the
// first that is cut short or does not verify. Lengths are taken in 64 bits:
// no length word wraps to a record that never moves on.
ShaderRecords ReadShaderRecords(std::span<const uint8_t> bytes);
void AppendShaderRecord(std::vector<uint8_t>& out, uint64_t id, bool pixel, std::span<const uint8_t> microcode);

// The pipeline file.

std::array<uint8_t, kPipelineStorageHeaderSize> PipelineStorageHeader(uint32_t kind_code, uint32_t version);

struct PipelineRecords {
  // "XEPS" and a kind the table holds.
  bool recognised = false;
  uint32_t kind_code = 0;
  uint32_t version = 0;  // in host order
  const PipelineStorageKind* kind = nullptr;
  // Whole records before the first that fails its checksum.
  std::vector<std::span<const uint8_t>> records;
  // Whole records from the first that fails its checksum on.
  uint32_t unverified = 0;
};
// Never fails: anything shorter than a header, with another magic or an
// unknown kind is not recognised; bytes short of a whole record are left out.
PipelineRecords ReadPipelineRecords(std::span<const uint8_t> bytes);
// The checksum, then the description.
void AppendPipelineRecord(std::vector<uint8_t>& out, std::span<const uint8_t> description);

}  // namespace qel::gpu
