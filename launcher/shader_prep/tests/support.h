/*
 * Builds the files the preparation reads as bytes in memory, together with a game source that
 * needs no disk. Small builders make one entry each, Concat joins them, and the list and file
 * builders put a header in front of finished records. Counts, lengths and versions are written as
 * given and not checked against what follows, so a test can make a damaged file on purpose. Shader
 * ids and record checksums are XXH3 hashes of the bytes, worked out here so that intact input
 * matches.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <xxhash.h>

#include "launcher/shader_prep/bytes.h"
#include "launcher/shader_prep/recipes.h"
#include "launcher/sources/game_source.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher::test {

using Blob = std::vector<uint8_t>;

inline uint64_t Xxh3(std::span<const uint8_t> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

inline Blob Concat(std::initializer_list<Blob> parts) {
  Blob out;
  for (const Blob& part : parts) AppendBytes(out, part);
  return out;
}

// The bytes without their last `count`.
inline Blob Cut(Blob bytes, size_t count) {
  // `count` must not exceed the size; the subtraction would wrap and resize would throw.
  bytes.resize(bytes.size() - count);
  return bytes;
}

// Pieces of a recipes file, written field by field so that tests can damage any.
inline Blob RecipesHeader(uint32_t file_count, uint32_t recipe_count, uint32_t version = 1,
                           std::string_view magic = "CVSR") {
  Blob out;
  AppendBytes(out, magic);
  AppendU32LE(out, version);
  AppendU32LE(out, file_count);
  AppendU32LE(out, recipe_count);
  return out;
}

// The length is passed apart from the path, so the two can disagree.
inline Blob FileEntry(std::string_view path, uint16_t length) {
  Blob out;
  AppendU16LE(out, length);
  AppendBytes(out, path);
  return out;
}
inline Blob FileEntry(std::string_view path) { return FileEntry(path, static_cast<uint16_t>(path.size())); }

struct RecipeFields {
  uint64_t id = 0xAB;
  uint8_t type = 0;
  uint8_t no_rebuild = 0;
  uint16_t delta_count = 0;
  uint32_t dword_count = 64;
  uint32_t file_index = 0;
  uint64_t offset = 0;
  uint32_t reserved = 0;
};

// Comes to 32 bytes without padding. The struct itself can't be copied out whole: `offset` belongs
// at byte 20, where a compiler that aligns it to 8 would leave a gap before it.
inline Blob RecipeHeaderBytes(const RecipeFields& f) {
  Blob out;
  AppendU64LE(out, f.id);
  out.push_back(f.type);
  out.push_back(f.no_rebuild);
  AppendU16LE(out, f.delta_count);
  AppendU32LE(out, f.dword_count);
  AppendU32LE(out, f.file_index);
  AppendU64LE(out, f.offset);
  AppendU32LE(out, f.reserved);
  return out;
}

// Eight bytes for each delta and no count in front; the count goes into the recipe header's
// delta_count.
inline Blob DeltaBytes(std::initializer_list<RecipeDelta> deltas) {
  Blob out;
  for (const RecipeDelta& delta : deltas) {
    AppendU32LE(out, delta.index);
    AppendU32LE(out, delta.value);
  }
  return out;
}

// `count` deltas at indices 0, 1, 2... with value 1.
inline std::vector<RecipeDelta> CountedDeltas(uint32_t count) {
  std::vector<RecipeDelta> deltas;
  for (uint32_t i = 0; i < count; ++i) deltas.push_back({i, 1});
  return deltas;
}

// A pipeline description record of `size` bytes with its checksum, shader ids
// and the plug-in's bytes filled from `seed`.
inline Blob PipelineRecordBytes(uint32_t size, uint64_t vertex, uint64_t pixel, uint8_t seed = 1) {
  // `size` must be at least 32, as the pixel id fills bytes 24 to 31.
  Blob record(size);
  // Fills everything after the checksum; the ids then overwrite their own bytes. With seed 1, byte
  // 32 becomes 31 + 32 = 63. Records with the same ids but different seeds still differ.
  for (uint32_t i = 8; i < size; ++i) record[i] = static_cast<uint8_t>(seed * 31 + i);
  for (int i = 0; i < 8; ++i) {
    // Low byte first: id 0x1234 puts 0x34 in byte 8 and 0x12 in byte 9.
    record[8 + i] = static_cast<uint8_t>(vertex >> (8 * i));
    record[24 + i] = static_cast<uint8_t>(pixel >> (8 * i));
  }
  // Has to come last, since it covers every byte from 8 on.
  const uint64_t checksum = Xxh3(std::span(record).subspan(8));
  for (int i = 0; i < 8; ++i) record[i] = static_cast<uint8_t>(checksum >> (8 * i));
  return record;
}

inline Blob PipelineListBytes(uint32_t kind, uint32_t version, std::initializer_list<Blob> records) {
  Blob out;
  AppendBytes(out, std::string_view("XEPS"));
  AppendU32LE(out, kind);
  // The version is big-endian although the kind before it is little-endian: 0x20260228 is stored
  // as 20 26 02 28.
  AppendU32BE(out, version);
  for (const Blob& record : records) AppendBytes(out, record);
  return out;
}

inline std::string Text(const Blob& bytes) { return std::string(AsChars(bytes)); }
inline Blob FileBlob(const std::filesystem::path& path) {
  const std::string text = ReadFile(path);
  return Blob(text.begin(), text.end());
}
inline void WriteBlob(const std::filesystem::path& path, const Blob& bytes) { WriteFile(path, AsChars(bytes)); }

// One shader storage record: id, (type << 31) | words, the microcode.
inline Blob ShaderRecordBytes(const Blob& microcode, uint32_t type = 0) {
  Blob out;
  AppendU64LE(out, Xxh3(microcode));
  // The type takes the top bit: type 1 with 64 bytes of microcode gives 0x80000010. The size
  // should be a multiple of 4, as the division drops the rest.
  AppendU32LE(out, type << 31 | static_cast<uint32_t>(microcode.size() / 4));
  AppendBytes(out, microcode);
  return out;
}

inline Blob ShaderFileBytes(uint32_t version, std::initializer_list<Blob> records) {
  Blob out;
  AppendBytes(out, std::string_view("XESH"));
  AppendU32BE(out, version);
  for (const Blob& record : records) AppendBytes(out, record);
  return out;
}

// Microcode of `words` words filled from `seed`.
inline Blob Microcode(uint32_t words, uint8_t seed) {
  Blob out(4 * static_cast<size_t>(words));
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

// A game source over files held in memory.
class MemorySource final : public GameSource {
 public:
  void Add(std::string path, Blob bytes) {
    // The file's order is its index in contents_, so both vectors must grow together. The size is
    // read here because the next line moves the bytes away.
    files_.push_back({std::move(path), bytes.size(), 0, files_.size()});
    contents_.push_back(std::move(bytes));
  }
  const std::vector<SourceFile>& Files() const override { return files_; }
  bool ReadAt(const SourceFile& file, uint64_t offset, void* buffer, uint64_t length) override {
    // Refused reads count too.
    ++reads;
    const Blob& bytes = contents_[file.order];
    // Compared by subtraction, so a huge offset plus length can't wrap round. In a 10-byte file, 3
    // bytes at offset 8 are refused, as only 2 are left.
    if (offset > bytes.size() || bytes.size() - offset < length) return false;
    std::memcpy(buffer, bytes.data() + offset, length);
    return true;
  }
  bool IsDiscImage() const override { return false; }

  int reads = 0;

 private:
  std::vector<SourceFile> files_;
  std::vector<Blob> contents_;
};

}  // namespace corvale::launcher::test
