#pragma once

// PM4 streams that every host back end must run to the same guest memory:
// draws into each colour and depth format, multisampling, blending, depth
// and stencil tests, textures of each format, resolves into each
// destination format, memory export, occlusion queries and a swap. Each
// case is a stream of big-endian words run as an indirect buffer, the data
// it reads placed in guest memory first, and the ranges of guest memory it
// writes, which are compared between back ends.

#include <cstdint>
#include <string>
#include <vector>

namespace qel::gpu::testing {

// Bytes placed in guest memory before a case runs.
struct GuestData {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};

// A range of guest memory the case writes. It is filled with kResultFill
// before the stream runs; `written` ranges must not keep that fill
// throughout.
struct ResultRange {
  std::string name;
  uint32_t address = 0;
  uint32_t length = 0;
  bool written = true;
};

struct ConformanceCase {
  std::string name;
  std::vector<GuestData> data;
  // The packets as guest memory holds them (big-endian words).
  std::vector<uint8_t> stream;
  std::vector<ResultRange> results;
  // Frames the stream swaps.
  uint32_t swaps = 0;
};

// Where the streams keep things in guest memory (all below 16 MiB).
struct ConformanceLayout {
  // The ring that calls each case's stream, and the word the ring sets when
  // a case has run.
  static constexpr uint32_t kRing = 0x00100000;
  static constexpr uint32_t kRingSizeExponent = 13;  // 64 KiB
  static constexpr uint32_t kFence = 0x000F0000;
  // A case's stream, up to 256 KiB.
  static constexpr uint32_t kStream = 0x00140000;
};

inline constexpr uint8_t kResultFill = 0xCD;

// The cases, or an empty list with `error` set when a shader does not
// assemble.
std::vector<ConformanceCase> BuildConformanceCases(std::string& error);

}  // namespace qel::gpu::testing
