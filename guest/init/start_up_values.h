#pragma once

// The start-up values, cleared tables, rings, locks and exit-only
// registrations, as the host sees them. Values whose place in the title image
// is known are set there; the others live in a block of the platform's heap
// whose addresses are kept here.

#include <array>

#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/input/title_data.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::init {

inline constexpr u32 kHookRecordCount = 13;
inline constexpr u32 kHookRecordSize = 24;  // three hooks, next, previous, a further word
inline constexpr u32 kHookNext = 12;
inline constexpr u32 kHookPrevious = 16;
inline constexpr u32 kNotificationListCount = 12;
inline constexpr u32 kNotificationListSize = 12;  // first node, last node, count
inline constexpr std::array<u32, kNotificationListCount> kNotificationIds = {
    9, 10, 11, 14, 17, 18, 0x10013, 0x2000001, 0x2000002, 0x2000003, 0x2000009, 0xA000003,
};
inline constexpr u32 kTitleTextSize = 32;
inline constexpr u32 kSlotContainerCEntries = 107;
inline constexpr u32 kSlotContainerCSize = kSlotContainerCEntries * 24 + 8;
inline constexpr u32 kSlotListEEntries = 5;
inline constexpr u32 kSlotListESize = kSlotListEEntries * 24 + 64;
// The cleared tables whose places the title gives: the two control option
// records (107 slot entries and their tail), the two pointer state records
// (5 slot entries and their tail) and the ten submix entries (eleven words).
inline constexpr u32 kSlotContainerC = guest::core::title::kControlOptionsA;
inline constexpr u32 kSlotContainerD = guest::core::title::kControlOptionsB;
inline constexpr u32 kSlotListE = guest::core::title::kGlobalStateRecord;
inline constexpr u32 kSlotListF = guest::input::title::kSecondPointerState;
inline constexpr u32 kRecordTable10 = guest::core::title::kSubmixEntries;
inline constexpr u32 kRecordTable10EntrySize = 44;
// The eight zone slots (eight words each), the 512 render buffer slots (197
// words each) and the ten environment cube-map slots: the owner slots, whose
// sixteen leading words (the cube texture record) are left as they are.
inline constexpr u32 kWordQuadTable = guest::objects::title::kEntryTable;
inline constexpr u32 kWordQuadEntrySize = 32;
inline constexpr u32 kByteFlagRecordTable = guest::effects::title::kRenderBufferSlots;
inline constexpr u32 kOwnerSlotTable = guest::core::title::kRecords;
inline constexpr u32 kOwnerSlots = 10;
inline constexpr u32 kByteFlagRecords = 512;
inline constexpr u32 kByteFlagRecordSize = 197 * 4;
inline constexpr u32 kPolymorphicEntries = 144;

// The durations in game-clock ticks and the other values without a known
// place: each member is the guest address of its value.
struct StartUpValues {
  u32 block = 0;
  u32 frame_ticks_a = 0;
  u32 four_frame_ticks_a = 0;
  u32 four_frame_ticks_b = 0;
  u32 inverse_five_frames_a = 0;  // f32
  u32 inverse_five_frames_b = 0;  // f32
  u32 quarter_second_ticks = 0;
  u32 sixteenth_second_ticks = 0;
  u32 half_second_ticks_a = 0;
  u32 half_second_ticks_b = 0;
  u32 fifteenth_second_ticks = 0;
  u32 four_tenths_second_ticks = 0;
  u32 ten_second_ticks = 0;
  u32 startup_thread_id = 0;
  u32 started_on_startup_thread = 0;  // byte
  u32 axis_matrix = 0;                // four rows of four floats
  u32 title_text_a = 0;
  u32 title_text_b = 0;
  u32 title_sources = 0;  // the texts the fields are copied from
  u32 cleared_entry_table = 0;
  u32 polymorphic_table = 0;
  u32 word_pair_table_2 = 0;
  u32 word_pair_table_100 = 0;
  u32 marker_pair_table = 0;
  u32 standalone_lock = 0;
  u32 hook_records = 0;
  u32 notification_lists = 0;
  u32 dynamic_buffer = 0;
};
const StartUpValues& StartUpValueAddresses();

// The title constants the values are formed from (the title's own are not
// known here).
inline constexpr float kInverseScale = 1.0f;  // K1 of the inverse durations and of the matrix
inline constexpr float kMatrixZero = 0.0f;    // K2
inline constexpr float kMatrixMinusOne = -1.0f;  // K3

// The values, tables, rings, locks and exit-only registrations.
void InitStartUpValues(Guest& g);

// The tick durations from the tick rate (32-bit signed, products wrap).
struct TickDurations {
  s32 frame, four_frames, quarter, sixteenth, half, fifteenth, four_tenths, ten_seconds;
  float inverse_five_frames;
};
TickDurations ComputeTickDurations(s32 ticks_per_second);

// The static initialisers of the effect runtime's lock and of its two
// triangle tables' exit-time destruction, and the two exit routines.
void InitEffectRuntimeLock(Guest& g);
void RegisterNavMeshAExit(Guest& g);
void RegisterNavMeshBExit(Guest& g);
void DestroyNavMeshAAtExit(Guest& g);
void DestroyNavMeshBAtExit(Guest& g);

}  // namespace corvale::guest::init
