// The fixed global record tables: the per-frame step of the shared records
// and the 80-byte records, their reset with the ramp channels and the view
// zone entries, the release of the title's suspension, and the set-up of the
// slot tables at audio start-up.
#include "guest/kit/kit.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/objects/objects.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

namespace {
inline constexpr u32 kSharedRecords = 4;
inline constexpr u32 kSharedRecordSize = 896;
inline constexpr u32 kRecords80 = 10;
inline constexpr u32 kRecord80Size = 80;
inline constexpr u32 kRampChannelSize = 60;
inline constexpr u32 kViewEntries = 4;
inline constexpr u32 kViewEntrySize = 28;

// The shared record's fields that its step reads.
struct SharedRecord {
  u8 pad0[4];
  be<u32> flags;
  u8 pad8[480];
  be<u32> stream;  // released when the record stops; 0 = none
  u8 pad492[70];
  u8 stop_requested;
  u8 pad563[269];
  u8 stopped;
  u8 pad833[3];
  be<u32> voice_holder;  // a holder whose +4 is the playing object
};
GUEST_OFFSET(SharedRecord, flags, 4);
GUEST_OFFSET(SharedRecord, stream, 488);
GUEST_OFFSET(SharedRecord, stop_requested, 562);
GUEST_OFFSET(SharedRecord, stopped, 832);
GUEST_OFFSET(SharedRecord, voice_holder, 836);
inline constexpr u32 kSharedNotStepped = 0x1000;
inline constexpr u32 kHolderObject = 4;
inline constexpr u32 kSlotStopPlaying = 16;

// The settings object's two slot counts, and the counts without one.
inline constexpr u32 kSettingsSlotsA = 0x74;
inline constexpr u32 kSettingsSlotsB = 0x78;
inline constexpr u32 kDefaultSlotsA = 4;
inline constexpr u32 kDefaultSlotsB = 120;
inline constexpr u32 kSlotEntrySize = 8;
inline constexpr u32 kSlotCountLimit = 0x1FFFFFFF;
inline constexpr u32 kSlotTableAlignment = 4;
}  // namespace

// (shared record) a record that is stepped first stops when asked to (its
// stream released, its playing object told to stop), then runs its platform
// step and its playback step.
void StepSharedRecord(Guest& g, u32 record) {
  SharedRecord& r = g.At(Ptr<SharedRecord>(record));
  if ((r.flags & kSharedNotStepped) != 0) return;
  if (r.stop_requested != 0) {
    if (const u32 stream = r.stream; stream != 0) {
      g.Call(guest::core::routine::BlockStreamCloseLocked, Ptr<core::BlockStream>(stream));
      g.At(Ptr<SharedRecord>(record)).stream = 0;
    }
    const u32 holder = g.At(Ptr<SharedRecord>(record)).voice_holder;
    if (holder != 0) {
      if (const u32 playing = g.Read<u32>(holder + kHolderObject); playing != 0) {
        g.CallVirtual(playing, kSlotStopPlaying);
        g.Write<u32>(holder + kHolderObject, 0);
      }
    }
    SharedRecord& after = g.At(Ptr<SharedRecord>(record));
    after.stop_requested = 0;
    after.stopped = 1;
  }
  g.Call(guest::platform::routine::StreamWorkerStart, record);
  g.Call(guest::render::routine::VideoTextureUpdate, record);
}
GUEST_FUNCTION(0x821212A8, StepSharedRecord);

// (elapsed) the four shared records, then the ten 80-byte records.
void StepSharedTables(Guest& g, s32 elapsed) {
  for (u32 i = 0; i < kSharedRecords; ++i) {
    g.Call(guest::effects::routine::StepSharedRecord, guest::core::title::kStreamSet + kSharedRecordSize * i);
  }
  for (u32 i = 0; i < kRecords80; ++i) {
    g.Call(guest::world::routine::StepRecord80, guest::core::title::kSubmixChannelRecords + kRecord80Size * i, elapsed);
  }
}
GUEST_FUNCTION(0x821213B8, StepSharedTables);

// () the ramp channels, the 80-byte records and the view zone entries back
// to their starting state, each table in address order.
void EndWorldEffects(Guest& g) {
  for (u32 i = 0; i < objects::kCategoryCount; ++i) {
    g.Call(guest::world::routine::RampChannelReset, guest::core::title::kSuspensionTable + kRampChannelSize * i);
  }
  for (u32 i = 0; i < kRecords80; ++i) {
    g.Call(guest::world::routine::SoundChannelReset, guest::core::title::kSubmixChannelRecords + kRecord80Size * i);
  }
  for (u32 i = 0; i < kViewEntries; ++i) {
    g.Call(guest::input::routine::ReleaseLink, guest::input::title::kRecordSlotTable + kViewEntrySize * i);
  }
}
GUEST_FUNCTION(0x821258E0, EndWorldEffects);

// () one suspension level out; leaving the last one resets the third ramp of
// every ramp channel at once (the listener ring hears of it first).
void LeaveTitleSuspension(Guest& g) {
  const s32 count = g.Read<s32>(guest::effects::title::kSuspensionNesting) - 1;
  g.Write<s32>(guest::effects::title::kSuspensionNesting, count);
  if (count == 0) g.Call(guest::render::routine::PlaybackCategoryResume, objects::kAllCategories, 0u);
}
GUEST_FUNCTION(0x82125898, LeaveTitleSuspension);

// (value) -> whether the slot tables were set up: the value kept, a table of
// 8-byte entries for the settings' two slot counts (4 and 120 without
// settings) cleared and stored, and the timed records' pool made over it.
// Without a table the answer is 0.
u8 InitSlotTables(Guest& g, u32 value) {
  g.Write<u32>(guest::effects::title::kSlotTablesValue, value);
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  const u32 count = settings != 0 ? g.Read<u32>(settings + kSettingsSlotsA) + g.Read<u32>(settings + kSettingsSlotsB)
                                  : kDefaultSlotsA + kDefaultSlotsB;
  g.Write<u32>(guest::core::title::kVoiceCount, count);
  const u32 heap = g.Call(guest::core::routine::InitGlobalHeapOnce);
  // A count whose size does not fit 32 bits asks for every byte, which no
  // heap gives.
  const u32 size = count > kSlotCountLimit ? 0xFFFFFFFFu : count * kSlotEntrySize;
  const u32 arena = g.Read<u32>(heap + classes::kHeapArenaOffset);
  const u32 table = g.CallVirtual<u32>(arena, classes::kArenaAllocSlot, size, kSlotTableAlignment, 0u, 0u);
  if (table != 0) {
    for (u32 i = 0; i < count; ++i) {
      g.Write<u32>(table + kSlotEntrySize * i, 0);
      g.Write<u32>(table + kSlotEntrySize * i + 4, 0);
    }
  }
  g.Write<u32>(guest::core::title::kSlotTable, table);
  if (table == 0) return 0;
  return g.Call(guest::input::routine::InitVectorNodePool) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x82125720, InitSlotTables);

}  // namespace corvale::guest::effects
