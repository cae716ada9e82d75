/*
 * Turns the shader and pipeline storage files into records and back, working on bytes in memory
 * and opening no file itself. The header functions build the leading bytes, the append functions
 * add records to a growing vector, and the read functions walk records in order, checking each
 * against its XXH3 hash. Reading stops at the first record that fails, so good records behind a
 * damaged one are not returned. The records returned are spans into the caller's bytes, which must
 * outlive them.
 */
#include "gpu/core/storage_files.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "runtime/base/hash.h"

namespace qel::gpu {

namespace {

// The array length of 5 counts the terminating null. "DXRT" becomes 0x54525844, which StoreU32LE
// writes back as the letters in reading order.
constexpr uint32_t LetterCode(const char (&letters)[5]) {
  return uint32_t(uint8_t(letters[0])) | uint32_t(uint8_t(letters[1])) << 8 | uint32_t(uint8_t(letters[2])) << 16 |
         uint32_t(uint8_t(letters[3])) << 24;
}

// Record sizes include the 8-byte checksum, so the descriptions take 64 and 60 bytes.
// ReadPipelineRecords subtracts the checksum size and divides by the record size, so a size must
// stay above 8.
constexpr PipelineStorageKind kKinds[] = {
    {LetterCode("DXRT"), "rtv", "d3d12", kD3d12PipelineStorageVersion, 72},
    {LetterCode("DXRO"), "rov", "d3d12", kD3d12PipelineStorageVersion, 72},
    {0, "fbo", "vk", kVulkanPipelineStorageVersion, 68},
    {1, "fsi", "vk", kVulkanPipelineStorageVersion, 68},
};

// Assembling from single bytes works at any alignment and host byte order. Pipeline records begin
// at offset 12, so their 64-bit checksums are often not aligned to 8.
uint32_t LoadU32LE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t LoadU32BE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint64_t LoadU64LE(const uint8_t* p) { return uint64_t(LoadU32LE(p)) | uint64_t(LoadU32LE(p + 4)) << 32; }
void StoreU32LE(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}
void StoreU32BE(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (24 - 8 * i));
}
void StoreU64LE(uint8_t* p, uint64_t value) {
  StoreU32LE(p, uint32_t(value));
  StoreU32LE(p + 4, uint32_t(value >> 32));
}
// The pointer is good only until the vector grows again, so callers finish writing through it
// before the next call.
uint8_t* GrowBy(std::vector<uint8_t>& out, size_t count) {
  const size_t at = out.size();
  out.resize(at + count);
  return out.data() + at;
}

}  // namespace

std::span<const PipelineStorageKind> PipelineStorageKinds() { return kKinds; }

const PipelineStorageKind* FindPipelineStorageKind(uint32_t code) {
  for (const PipelineStorageKind& kind : kKinds) {
    if (kind.code == code) return &kind;
  }
  return nullptr;
}

std::string ShaderStorageFileName(uint32_t title_id) { return fmt::format("{:08X}.xsh", title_id); }

std::filesystem::path SetAsideShaderStoragePath(const std::filesystem::path& path, uint32_t version) {
  std::filesystem::path aside = path;
  // Appending with += adds no separator, so the file set aside stays in the same directory.
  aside += fmt::format(".{:08x}.old", version);
  return aside;
}

std::string PipelineStorageFileName(uint32_t title_id, const PipelineStorageKind& kind) {
  return fmt::format("{:08X}.{}.{}.xpso", title_id, kind.path_name, kind.backend_name);
}

std::array<uint8_t, kShaderStorageHeaderSize> ShaderStorageHeader(uint32_t version) {
  std::array<uint8_t, kShaderStorageHeaderSize> header{'X', 'E', 'S', 'H'};
  StoreU32BE(header.data() + 4, version);
  return header;
}

std::optional<uint32_t> ShaderStorageVersion(std::span<const uint8_t> bytes) {
  if (bytes.size() < kShaderStorageHeaderSize || std::memcmp(bytes.data(), "XESH", 4) != 0) return std::nullopt;
  return LoadU32BE(bytes.data() + 4);
}

ShaderRecords ReadShaderRecords(std::span<const uint8_t> bytes) {
  ShaderRecords result;
  const uint64_t size = bytes.size();
  uint64_t at = kShaderStorageHeaderSize;
  // Testing `at <= size` first keeps the unsigned subtraction from wrapping when the input is
  // shorter than the header.
  while (at <= size && size - at >= kShaderRecordHeaderSize) {
    const uint8_t* record = bytes.data() + at;
    const uint32_t word = LoadU32LE(record + 8);
    // A word of 0x80000003 means a pixel shader with 12 bytes of microcode, a record of 24 bytes
    // in all. The largest length needs 33 bits.
    const uint64_t microcode_bytes = 4 * uint64_t(word & 0x7FFFFFFF);
    const uint64_t length = kShaderRecordHeaderSize + microcode_bytes;
    // This must come before the hash, which would otherwise read past the end of the input.
    if (size - at < length) break;
    const uint64_t id = LoadU64LE(record);
    if (HashXXH3(record + kShaderRecordHeaderSize, size_t(microcode_bytes)) != id) break;
    result.records.push_back({id, (word >> 31) != 0,
                              bytes.subspan(size_t(at + kShaderRecordHeaderSize), size_t(microcode_bytes)),
                              bytes.subspan(size_t(at), size_t(length))});
    at += length;
  }
  result.valid_bytes = at;
  return result;
}

// The id is stored as given and must be the hash of the microcode, or ReadShaderRecords stops
// here. The microcode size must be a multiple of 4, because the header counts whole words.
void AppendShaderRecord(std::vector<uint8_t>& out, uint64_t id, bool pixel, std::span<const uint8_t> microcode) {
  uint8_t* header = GrowBy(out, kShaderRecordHeaderSize);
  StoreU64LE(header, id);
  StoreU32LE(header + 8, (pixel ? 0x80000000u : 0) | (uint32_t(microcode.size() / 4) & 0x7FFFFFFF));
  if (!microcode.empty()) std::memcpy(GrowBy(out, microcode.size()), microcode.data(), microcode.size());
}

std::array<uint8_t, kPipelineStorageHeaderSize> PipelineStorageHeader(uint32_t kind_code, uint32_t version) {
  std::array<uint8_t, kPipelineStorageHeaderSize> header{'X', 'E', 'P', 'S'};
  StoreU32LE(header.data() + 4, kind_code);
  StoreU32BE(header.data() + 8, version);
  return header;
}

PipelineRecords ReadPipelineRecords(std::span<const uint8_t> bytes) {
  PipelineRecords result;
  if (bytes.size() < kPipelineStorageHeaderSize || std::memcmp(bytes.data(), "XEPS", 4) != 0) return result;
  result.kind_code = LoadU32LE(bytes.data() + 4);
  result.version = LoadU32BE(bytes.data() + 8);
  result.kind = FindPipelineStorageKind(result.kind_code);
  // For an unknown kind the code and version read are still returned, but no record size is known
  // to walk by.
  if (!result.kind) return result;
  result.recognised = true;
  const uint64_t record_size = result.kind->record_size;
  uint64_t at = kPipelineStorageHeaderSize;
  // The subtraction cannot wrap: the header's presence was checked, and `at` moves on only when a
  // whole record fits.
  for (; bytes.size() - at >= record_size; at += record_size) {
    const uint8_t* record = bytes.data() + at;
    if (HashXXH3(record + kPipelineRecordChecksumSize, size_t(record_size - kPipelineRecordChecksumSize)) !=
        LoadU64LE(record)) {
      break;
    }
    result.records.push_back(bytes.subspan(size_t(at), size_t(record_size)));
  }
  // With 72-byte records, a 382-byte file whose third record fails stops at 156 and counts (382 -
  // 156) / 72 = 3. If no record fails, less than one record is left and this is 0.
  result.unverified = uint32_t((bytes.size() - at) / record_size);
  return result;
}

// The description must be the kind's record size less 8 bytes; the length is not checked here, and
// a wrong one shifts each later record.
void AppendPipelineRecord(std::vector<uint8_t>& out, std::span<const uint8_t> description) {
  StoreU64LE(GrowBy(out, kPipelineRecordChecksumSize), HashXXH3(description.data(), description.size()));
  if (!description.empty()) std::memcpy(GrowBy(out, description.size()), description.data(), description.size());
}

}  // namespace qel::gpu
