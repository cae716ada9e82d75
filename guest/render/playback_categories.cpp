// The 32 playback categories (suspended as a whole or faded one by one),
// the ten effect groups with their effect chains, and the global playback
// state written to and read from a bit stream.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/objects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kCategorySize = 60;
inline constexpr u32 kCategoryFade = 32;        // the fade ramp handed to the level ramp
inline constexpr u32 kCategoryFadeActive = 48;  // u8

struct EffectGroup {
  u8 flag;
  u8 pad1[3];
  be<u32> count;
  u8 first_level[16];   // float parameter, evaluated at +12
  u8 second_level[16];  // float parameter, evaluated at +28
  u8 pad40[8];
  be<u32> handles[8];
};
GUEST_SIZE(EffectGroup, 80);
GUEST_OFFSET(EffectGroup, count, 4);
GUEST_OFFSET(EffectGroup, first_level, 8);
GUEST_OFFSET(EffectGroup, second_level, 24);
GUEST_OFFSET(EffectGroup, handles, 48);
inline constexpr u32 kEffectGroups = 10;
inline constexpr u32 kGroupHandles = 8;
inline constexpr u32 kLevelValue = 4;  // the evaluated f32 of a float parameter

inline constexpr u32 kPresetRecords = guest::input::title::kRecordSlotTable, kPresetCount = 4, kPresetSize = 28;
inline constexpr u32 kControllerRecordCount = 8, kControllerRecordSize = 32;

u32 Category(u32 index) { return guest::core::title::kSuspensionTable + kCategorySize * index; }

// The categories an index names: all 32 for -1, else the one; any other
// index names none (logged).
bool CategoryRange(s32 index, u32& first, u32& end) {
  if (index == -1) {
    first = 0;
    end = objects::kCategoryCount;
    return true;
  }
  if (index < 0 || static_cast<u32>(index) >= objects::kCategoryCount) {
    GUEST_LOG_ONCE(kWarning, "corvale: playback category {} is outside the 32", index);
    return false;
  }
  first = static_cast<u32>(index);
  end = first + 1;
  return true;
}

// A caller's or a stream's handle count, at most the group's eight.
u32 GroupCount(u32 count) {
  if (count <= kGroupHandles) return count;
  GUEST_LOG_ONCE(kWarning, "corvale: an effect group of {} handles keeps {}", count, kGroupHandles);
  return kGroupHandles;
}

u32 GroupIndex(u32 group) { return (group - guest::core::title::kSubmixChannelRecords) / u32{sizeof(EffectGroup)}; }

}  // namespace

// (category or -1, key): without a key the categories are suspended (their
// records told, their counts raised); with one they fade out over the key's
// steps instead.
void PlaybackCategorySuspend(Guest& g, s32 index, u32 key) {
  if (key == 0) {
    g.Call(guest::objects::routine::FlaggedEntryTableSuspendCategory, index);
    return;
  }
  u32 first = 0, end = 0;
  if (!CategoryRange(index, first, end)) return;
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  for (u32 i = first; i < end; ++i) {
    g.Call(guest::render::routine::InterpolateTransform, Category(i) + kCategoryFade, zero, key, u8{0});
    g.Write<u8>(Category(i) + kCategoryFadeActive, 1);
  }
}
GUEST_FUNCTION(0x8210DBA0, PlaybackCategorySuspend);

// (category or -1, key): the categories are resumed and faded back in over
// the key's steps (at once without a key, which also ends the fade).
void PlaybackCategoryResume(Guest& g, s32 index, u32 key) {
  g.Call(guest::objects::routine::FlaggedEntryTableResumeCategory, index);
  u32 first = 0, end = 0;
  if (!CategoryRange(index, first, end)) return;
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  for (u32 i = first; i < end; ++i) {
    g.Call(guest::render::routine::InterpolateTransform, Category(i) + kCategoryFade, one, key, u8{0});
    if (key == 0) g.Write<u8>(Category(i) + kCategoryFadeActive, 0);
  }
}
GUEST_FUNCTION(0x8210DC40, PlaybackCategoryResume);

// (group index, count, handles): the live objects, in order, make the
// group's effect chain.
void EffectGroupBuildChain(Guest& g, s32 index, u32 count, u32 handles) {
  GuestFrame frame(g, 4 * kGroupHandles);
  const u32 objects = frame.Locals();
  u32 live = 0;
  for (u32 i = 0; i < GroupCount(count); ++i) {
    if (const u32 object = core::ResolveHandle(g, g.Read<u32>(handles + 4 * i))) g.Write<u32>(objects + 4 * live++, object);
  }
  g.Call(guest::platform::routine::BuildEffectChain, index, live, objects);
}
GUEST_FUNCTION(0x8210DDA0, EffectGroupBuildChain);

// (group, count, handles): keeps the live handles in order; a group whose
// handles or count changed releases its chain and builds the new one with
// its two levels.
void EffectGroupSetEffects(Guest& g, u32 group, u32 count, u32 handles) {
  bool changed = false;
  u32 kept = 0;
  for (u32 i = 0; i < GroupCount(count); ++i) {
    const u32 handle = g.Read<u32>(handles + 4 * i);
    if (handle == 0 || core::ResolveHandle(g, handle) == 0) continue;
    EffectGroup& r = g.At(Ptr<EffectGroup>(group));
    if (r.handles[kept] != handle) {
      r.handles[kept] = handle;
      changed = true;
    }
    ++kept;
  }
  if (!changed && kept == g.At(Ptr<EffectGroup>(group)).count) return;
  const s32 index = static_cast<s32>(GroupIndex(group));
  if (g.At(Ptr<EffectGroup>(group)).count != 0) g.Call(guest::objects::routine::ReleaseBindingSlots, static_cast<u32>(index));
  g.At(Ptr<EffectGroup>(group)).count = kept;
  if (kept == 0) return;
  const u32 stored = group + u32{offsetof(EffectGroup, handles)};
  g.Call(guest::render::routine::EffectGroupBuildChain, index, kept, stored);
  const float first = g.Call(guest::objects::routine::EvalFloatWithCrtMath, group + u32{offsetof(EffectGroup, first_level)} + kLevelValue);
  const float second = g.Call(guest::objects::routine::EvalFloatWithCrtMath, group + u32{offsetof(EffectGroup, second_level)} + kLevelValue);
  g.Call(guest::world::routine::EffectGroupApplyLevels, index, kept, stored, second, first);
}
GUEST_FUNCTION(0x8210DE48, EffectGroupSetEffects);

// (group, stream): the flag bit, the count, the two levels and at most
// eight references, then the group set from them.
void EffectGroupReadFromBitStream(Guest& g, u32 group, u32 stream) {
  const Ptr<core::BitStream> bits(stream);
  g.At(Ptr<EffectGroup>(group)).flag = static_cast<u8>(core::ReadRawBit(g, bits));
  GuestFrame frame(g, 4 + 4 * kGroupHandles);
  const u32 count_word = frame.Locals();
  const u32 handles = count_word + 4;
  g.Write<u32>(count_word, 0);
  g.Call(guest::core::routine::BitStreamReadS32, bits, count_word, s32{32}, u8{1});
  g.Call(guest::objects::routine::RampValueRead, group + u32{offsetof(EffectGroup, second_level)}, stream);
  g.Call(guest::objects::routine::RampValueRead, group + u32{offsetof(EffectGroup, first_level)}, stream);
  for (u32 i = 0; i < kGroupHandles; ++i) g.Write<u32>(handles + 4 * i, 0);
  const u32 count = GroupCount(g.Read<u32>(count_word));
  for (u32 i = 0; i < count; ++i) g.Call(guest::core::routine::BitStreamReadObjectRef, handles + 4 * i, bits);
  g.Call(guest::render::routine::EffectGroupSetEffects, group, count, handles);
}
GUEST_FUNCTION(0x8210DF68, EffectGroupReadFromBitStream);

// (stream): the pool's state, the categories, the effect groups, the preset
// records and the controller records, in that order.
void WritePlaybackState(Guest& g, u32 stream) {
  g.Call(guest::input::routine::WritePlaybackPoolState, stream);
  for (u32 i = 0; i < objects::kCategoryCount; ++i) g.Call(guest::render::routine::BitStreamRecordWriteBits, Category(i), stream);
  for (u32 i = 0; i < kEffectGroups; ++i) {
    g.Call(guest::world::routine::WriteLinkRecord, guest::core::title::kSubmixChannelRecords + u32{sizeof(EffectGroup)} * i, stream);
  }
  for (u32 i = 0; i < kPresetCount; ++i) g.Call(guest::objects::routine::TableRefRecordWrite, kPresetRecords + kPresetSize * i, stream);
  for (u32 i = 0; i < kControllerRecordCount; ++i) {
    g.Call(guest::input::routine::ControllerRecordWrite, guest::objects::title::kEntryTable + kControllerRecordSize * i, stream);
  }
}
GUEST_FUNCTION(0x8210DCE0, WritePlaybackState);

// (stream): the reader of WritePlaybackState. The pending list is emptied
// and the frame tables stepped with nothing first.
void ReadPlaybackState(Guest& g, u32 stream) {
  g.Call(guest::render::routine::ClearPendingFlagList);
  g.Call(guest::render::routine::UpdateFrameTables, 0u, 0u, 0u);
  g.Call(guest::input::routine::ControllerPlaybackStateRead, stream);
  for (u32 i = 0; i < objects::kCategoryCount; ++i) g.Call(guest::render::routine::BitStreamRecordReadBits, Category(i), stream);
  for (u32 i = 0; i < kEffectGroups; ++i) {
    g.Call(guest::render::routine::EffectGroupReadFromBitStream,
           guest::core::title::kSubmixChannelRecords + u32{sizeof(EffectGroup)} * i, stream);
  }
  for (u32 i = 0; i < kPresetCount; ++i) g.Call(guest::objects::routine::TableRefRecordRead, kPresetRecords + kPresetSize * i, stream);
  for (u32 i = 0; i < kControllerRecordCount; ++i) {
    g.Call(guest::input::routine::ControllerRecordRead, guest::objects::title::kEntryTable + kControllerRecordSize * i, stream);
  }
}
GUEST_FUNCTION(0x82135CB0, ReadPlaybackState);

}  // namespace corvale::guest::render
