#pragma once

#include <cstddef>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"

// Records, globals and neighbour routines of the world area's small services:
// sound channel records, the loadable parameter classes, the registry pool's
// heap, the template attachment and its pending-attachment ring.
namespace corvale::guest::world {

// A sound channel record; ten of them stand in a table from the title's
// submix channel records on.
struct SoundChannelRecord {
  u8 state;
  u8 pad1[3];
  be<u32> voice_word;  // handed to the voice release
  u8 fader_a[16];
  u8 fader_b[16];
  be<float> start_a;
  be<float> start_b;
  be<u32> words[8];  // up to the record's end
};
GUEST_SIZE(SoundChannelRecord, 80);
GUEST_OFFSET(SoundChannelRecord, state, 0);
GUEST_OFFSET(SoundChannelRecord, voice_word, 4);
GUEST_OFFSET(SoundChannelRecord, fader_a, 8);
GUEST_OFFSET(SoundChannelRecord, fader_b, 24);
GUEST_OFFSET(SoundChannelRecord, start_a, 40);
GUEST_OFFSET(SoundChannelRecord, start_b, 44);
GUEST_OFFSET(SoundChannelRecord, words, 48);

namespace sound {
inline constexpr u32 kChannels = 10;
inline constexpr u32 kRecordSize = sizeof(SoundChannelRecord);
inline constexpr u32 kFaderA = offsetof(SoundChannelRecord, fader_a);
inline constexpr u32 kFaderB = offsetof(SoundChannelRecord, fader_b);
inline constexpr u32 kFaderValue = 4;  // a fader's current level (f32)
}  // namespace sound

// The template attachment: the fields its rebuild and loads read.
struct TemplateAttachment {
  u8 pad0[88];
  be<u32> template_handle;  // ObjectHandle
  u8 pad92[28];
  be<float> extent_a;
  be<float> extent_b;
  u8 pad128[44];
  be<u32> node;  // owned node, 0 = none
  be<u32> ring_previous;
  be<u32> ring_next;
  u8 pad184[8];
  u8 enabled;
};
GUEST_OFFSET(TemplateAttachment, template_handle, 88);
GUEST_OFFSET(TemplateAttachment, extent_a, 120);
GUEST_OFFSET(TemplateAttachment, extent_b, 124);
GUEST_OFFSET(TemplateAttachment, node, 172);
GUEST_OFFSET(TemplateAttachment, ring_previous, 176);
GUEST_OFFSET(TemplateAttachment, ring_next, 180);
GUEST_OFFSET(TemplateAttachment, enabled, 192);

// The attachment's node: the fields the rebuild reads and writes.
struct AttachedNode {
  u8 pad0[128];
  be<u32> local_matrix[16];
  u8 pad192[8];
  be<u16> flags;  // 0x0004: local matrix stale
  u8 pad202[38];
  be<u32> template_object;
  u8 pad244[301];
  u8 state;
};
GUEST_OFFSET(AttachedNode, local_matrix, 128);
GUEST_OFFSET(AttachedNode, flags, 200);
GUEST_OFFSET(AttachedNode, template_object, 240);
GUEST_OFFSET(AttachedNode, state, 545);

namespace attachment {
inline constexpr u32 kSettingsSize = 68;
inline constexpr u16 kNodeLocalMatrixStale = 0x0004;
// Node slots.
inline constexpr u32 kSlotLoad = 5;
inline constexpr u32 kSlotMarkChanged = 13;
inline constexpr u32 kSlotRecomputeLocal = 26;
inline constexpr u32 kSlotTakeMatrix = 35;
inline constexpr u32 kSlotTakeSettings = 49;
}  // namespace attachment

// A 112-byte transform record at rest: flags 0, the identity matrix from
// +16 and three zero floats at +80..+88.
inline void WriteRestingTransform(Guest& g, u32 record) {
  g.Write<u16>(record, 0);
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero), one = g.Read<u32>(guest::core::title::kFloatOne);
  for (u32 row = 0; row < 4; ++row) {
    for (u32 column = 0; column < 4; ++column) g.Write<u32>(record + 16 + 16 * row + 4 * column, row == column ? one : zero);
  }
  for (const u32 at : {80u, 84u, 88u}) g.Write<u32>(record + at, zero);
}
// A transform record built in place: at rest, with an empty list (+92..+100 = 0).
inline void TransformRecordConstruct(Guest& g, u32 record) {
  WriteRestingTransform(g, record);
  for (const u32 at : {92u, 96u, 100u}) g.Write<u32>(record + at, 0);
}

}  // namespace corvale::guest::world
