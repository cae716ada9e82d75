#pragma once

// What the sync tests and the sync benchmark set up alike: the title
// constants of the bit-stream coding, a stream over a buffer and a sync
// context in a given mode.
#include <algorithm>
#include <cstring>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/services/sync.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::script::testing {

// 0.0 and 1.0 for the compact forms, the rounding half of the fixed-point
// coding and the checksum table that the commit's hash reads.
inline void PutSyncTitleData(guest::testing::GuestEnvironment& env) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  const std::vector<u32> crc = core::testing::Crc32Table();
  for (u32 i = 0; i < 256; ++i) env.PutTitle<u32>(guest::core::title::kNameCrcTable + 4 * i, crc[i]);
}

// The stream over `buffer` with `capacity` bytes, its cursor at 0.
inline void ResetStream(Guest& g, u32 stream, u32 buffer, s32 capacity) {
  std::memset(g.Host(stream), 0, sizeof(core::BitStream));
  g.At<core::BitStream>(stream).buffer = buffer;
  g.At<core::BitStream>(stream).capacity = capacity;
}

// A new stream over a zeroed buffer of `bytes`, its cursor at 0.
inline u32 NewStream(guest::testing::GuestEnvironment& env, Guest& g, u32 bytes) {
  const u32 buffer = env.Alloc(bytes);
  std::memset(g.Host(buffer), 0, bytes);
  const u32 stream = env.Alloc(sizeof(core::BitStream));
  ResetStream(g, stream, buffer, static_cast<s32>(bytes));
  return stream;
}

// Reads the first `cut` bytes of `data` twice, once with the bytes past the
// cut 0x00 and once 0xFF (the stream's capacity is the cut both times), each
// time into `out` reset to `fill` first, and answers whether both reads left
// the same `size` bytes there: a reader that looks past its stream's data
// sees the difference.
template <typename Read>
bool ReadsStayInside(guest::testing::GuestEnvironment& env, Guest& g, const std::vector<u8>& data, u32 cut, u32 out,
                     u32 size, const std::vector<u8>& fill, Read read) {
  std::vector<u8> seen[2];
  for (int pass = 0; pass < 2; ++pass) {
    const u32 bytes = static_cast<u32>(data.size()) + 64;
    const u32 stream = NewStream(env, g, bytes);
    const u32 buffer = g.Read<u32>(stream);
    std::memset(g.Host(buffer), pass == 0 ? 0x00 : 0xFF, bytes);
    std::memcpy(g.Host(buffer), data.data(), std::min<size_t>(cut, data.size()));
    g.Write<s32>(stream + 4, static_cast<s32>(cut));
    std::memcpy(g.Host(out), fill.data(), size);
    read(stream);
    seen[pass].assign(g.Host(out), g.Host(out) + size);
  }
  return seen[0] == seen[1];
}

// A context whose write and read streams are both `stream`; no open value.
inline void ResetContext(Guest& g, u32 context, u32 stream, u32 mode, s32 slot = 0, u8 force = 0) {
  std::memset(g.Host(context), 0, sizeof(BitSyncContext));
  BitSyncContext& x = g.At<BitSyncContext>(context);
  x.mode = mode;
  x.write_stream = stream;
  x.read_stream = stream;
  x.cursor = -1;
  x.slot = slot;
  x.force = force;
}

}  // namespace corvale::guest::script::testing
