#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace corvale::launcher {

// Little- and big-endian fields of the shader preparation's binary files. The
// writers build every header with the Append functions; the readers take a
// span that the caller has already checked to hold the field.

// Grows `out` by `count` bytes and gives the first new one.
inline uint8_t* GrowBy(std::vector<uint8_t>& out, size_t count) {
  const size_t at = out.size();
  out.resize(at + count);
  return out.data() + at;
}

inline void AppendU16LE(std::vector<uint8_t>& out, uint16_t value) {
  uint8_t* p = GrowBy(out, 2);
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void AppendU32LE(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t* p = GrowBy(out, 4);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void AppendU32BE(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t* p = GrowBy(out, 4);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline void AppendU64LE(std::vector<uint8_t>& out, uint64_t value) {
  uint8_t* p = GrowBy(out, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void AppendBytes(std::vector<uint8_t>& out, const void* data, size_t count) {
  if (count != 0) std::memcpy(GrowBy(out, count), data, count);
}

inline void AppendBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  AppendBytes(out, bytes.data(), bytes.size());
}

inline void AppendBytes(std::vector<uint8_t>& out, std::string_view text) { AppendBytes(out, text.data(), text.size()); }

inline uint16_t LoadU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t LoadU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline uint32_t LoadU32BE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

inline uint64_t LoadU64LE(const uint8_t* p) {
  return static_cast<uint64_t>(LoadU32LE(p)) | static_cast<uint64_t>(LoadU32LE(p + 4)) << 32;
}

inline void StoreU32LE(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The bytes as a text view, for the writers that take one.
inline std::string_view AsChars(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Whether `bytes` starts with the four-letter magic.
inline bool HasMagic(std::span<const uint8_t> bytes, const char (&magic)[5]) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), magic, 4) == 0;
}

}  // namespace corvale::launcher
