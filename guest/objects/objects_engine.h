#pragma once

#include "guest/core/text.h"
#include "guest/objects/frame_rate.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"

// The engine services of the object base: the frame stopwatch and frame
// callback, the frame view record lists and draw batch records, camera view
// copies, small tables and lookups, control option records and pad record
// copies, the matrix chain, the small engine services (value arrays, frame
// tracks, the countdown, request slots, the object heap) and the render,
// audio and job-worker helpers.
namespace corvale::guest::objects {

// The bytes [begin, end) of a record that a copy moves.
struct ByteSpan {
  u32 begin, end;
};

// ---------------------------------------------------------------------------
// Frame stopwatch and frame callback

// A 12-byte record that measures whole time units since its first reading
// and hands out the units since the previous one. The record may lie at any
// word boundary, so its u64 is read and written as one value at an address.
struct FrameStopwatch {
  static constexpr u32 kStart = 0;    // u64: performance counter at the first reading, 0 = not started
  static constexpr u32 kElapsed = 8;  // u32: units at the previous reading
  static constexpr u32 kSize = 12;

  static u32 Install(Guest& g, u32 stopwatch);
  static void TakeDelta(Guest& g, u32 out, u32 stopwatch);
  static void Mark(Guest& g, u32 stopwatch);
};

void SetFrameCallback(Guest& g, u32 function, u32 context);

namespace title {
inline constexpr u32 kTimeUnitsPerSecond = guest::core::title::kTimebaseFrequency;  // s32: the stopwatch's units a second
}  // namespace title

// ---------------------------------------------------------------------------
// Frame view record lists and draw batch records

// One draw item of a frame view record; items of one kind are linked in a
// ring whose head the scene object (kinds 0-6) or the record (kind 7) holds.
struct DrawItem {
  be<u32> object;    // passed to the default draw
  be<u32> words_a[2];
  be<u32> zero;      // 0 when added; passed to the default draw
  be<u32> function;  // the item's own draw, 0 = the default draw
  be<u32> words_b[2];
  be<u32> previous;
  be<u32> next;
  be<u32> word_c;
};
GUEST_SIZE(DrawItem, 40);
GUEST_OFFSET(DrawItem, function, 16);
GUEST_OFFSET(DrawItem, previous, 28);

struct ViewEntry {
  be<u32> a;
  be<u32> b;
  be<float> f;
  be<u32> c;
  be<u32> d;
};
GUEST_SIZE(ViewEntry, 20);

// The fields of the scene renderer's per-view record that the lists use.
struct FrameViewRecord {
  static constexpr u32 kMaxItems = 256;
  static constexpr u32 kMaxRingEntries = 8;
  static constexpr u32 kMaxEntries = 64;
  static constexpr u32 kMaxInterned = 256;
  static constexpr u32 kDrawKinds = 8;   // 0-6 in the scene object, 7 in the record
  static constexpr u32 kRecordKind = 7;
  static constexpr u32 kSceneRingHeads = 944;  // in the scene object, one word a kind

  be<u32> unknown_0;
  be<u16> view_kind;
  be<u16> unknown_6;
  be<u32> view_parameter;
  be<u32> scene;
  u8 unknown_16[16];
  be<u32> cleared_32;
  be<u32> unknown_36;
  be<u32> item_count;
  DrawItem items[kMaxItems];
  be<u32> ring_entry_count;
  be<u32> ring_entries[kMaxRingEntries];
  be<u32> record_ring;  // head of the kind-7 ring
  be<u32> cleared_10324;
  be<u32> unknown_10328;
  be<u32> interned_full;  // index answered when the interned table is full
  be<u32> interned_count;
  be<u32> interned[kMaxInterned][4];
  be<u32> entry_count;
  ViewEntry entries[kMaxEntries];
  be<u32> cleared_15720;
  u8 unknown_15724[2436];
  u8 cleared_18160[16];
  u8 cleared_18176[4];
  u8 unknown_18180[1172];
  be<u32> cleared_19352[2];
  be<u32> unset_19360[2];
  u8 unknown_19368[8];
  be<u32> settings_19376[3];
  u8 setting_19388;
  u8 unknown_19389[6];
  u8 setting_19395;
  u8 setting_19396;
  u8 unknown_19397[3];
  be<u32> setting_19400;

  static void Init(Guest& g, u32 record, u16 view_kind, u32 view_parameter);
  static u32 CaptureGlobalSettings(Guest& g, u32 record);
  static void AddDrawItem(Guest& g, u32 record, u32 kind, u32 w0, u32 w1, u32 w2, u32 function, u32 w3, u32 w4);
  static s32 AddEntry(Guest& g, u32 record, u32 a, u32 b, float f, u32 c, u32 d);
  static u32 Intern16(Guest& g, u32 record, u32 key);
};
GUEST_OFFSET(FrameViewRecord, scene, 12);
GUEST_OFFSET(FrameViewRecord, item_count, 40);
GUEST_OFFSET(FrameViewRecord, items, 44);
GUEST_OFFSET(FrameViewRecord, ring_entry_count, 10284);
GUEST_OFFSET(FrameViewRecord, record_ring, 10320);
GUEST_OFFSET(FrameViewRecord, interned_full, 10332);
GUEST_OFFSET(FrameViewRecord, interned, 10340);
GUEST_OFFSET(FrameViewRecord, entry_count, 14436);
GUEST_OFFSET(FrameViewRecord, cleared_15720, 15720);
GUEST_OFFSET(FrameViewRecord, cleared_18160, 18160);
GUEST_OFFSET(FrameViewRecord, cleared_19352, 19352);
GUEST_OFFSET(FrameViewRecord, settings_19376, 19376);
GUEST_OFFSET(FrameViewRecord, setting_19388, 19388);
GUEST_OFFSET(FrameViewRecord, setting_19395, 19395);
GUEST_OFFSET(FrameViewRecord, setting_19400, 19400);
GUEST_SIZE(FrameViewRecord, 19404);

void ForEachLinkedCall(Guest& g, u32 context, u32 first);

// Filled by object code, sorted by the platform front end.
struct DrawBatchRecord {
  be<u32> word0;      // sort key 5
  be<u32> source;     // its +88 enters the sort word; 0 = none
  be<u32> resource;   // its +240 is sort key 6, the address key 7
  be<u32> flags;
  be<u32> sort;       // bits 2 and up the primary key; bits 0-1 key 3
  be<float> weight;
  be<float> depth;
  be<u32> last_key;
  be<u16> indexes[4];  // 0xFFFF each when none were given
  be<u16> zero_40;
  u8 bytes[4];         // [1] is sort key 4
  be<u32> batch_word;
  be<u32> zero_52;

  static constexpr u32 kSourceSortWord = 88;
  static constexpr u32 kResourceSortKey = 240;
  static constexpr u32 kHasIndexes = 0x1;
  static constexpr u32 kSortByDepth = 0x1000;
  static constexpr u32 kOrdered = 0x800;
  static constexpr u32 kHeavy = 0x400;

  static void Set(Guest& g, u32 record, u32 word0, u32 source, u32 resource, u32 flags, u32 sort, float weight,
                  float depth);
};
GUEST_SIZE(DrawBatchRecord, 56);
GUEST_OFFSET(DrawBatchRecord, last_key, 28);
GUEST_OFFSET(DrawBatchRecord, bytes, 42);
GUEST_OFFSET(DrawBatchRecord, batch_word, 48);

u32 DrawBatchLess(Guest& g, u32 comparator, u32 a, u32 b);

// ---------------------------------------------------------------------------
// Camera view copies and view parameters

// The scene renderer's 812-byte camera view; a copy moves these byte spans
// and leaves the rest of the destination as it is.
struct CameraView {
  static constexpr u32 kSize = 812;
  static constexpr ByteSpan kCopied[] = {{0, 24}, {32, 228}, {240, 288}, {304, 524}, {528, 812}};
  static constexpr u32 kBoundsX = 76, kBoundsWidth = 92, kBoundsHeight = 108, kBoundsY = 124;  // f32

  static u32 CopyFrom(Guest& g, u32 destination, u32 source);
};

// A 988-byte camera state that embeds a camera view at +16.
struct CameraState {
  static constexpr u32 kView = 16;
  static constexpr ByteSpan kCopied[] = {{0, 16}, {832, 977}, {980, 988}};

  static u32 CopyFrom(Guest& g, u32 destination, u32 source);
};

// The view block of the scene renderer's per-view record.
struct ViewBlock {
  be<u32> view_word;
  be<u32> unused_4;
  be<u32> cleared[2];
  u8 unused_16[23244];
  be<float> scalars45[2];  // s4, s5
  u8 unused_23268[12];
  be<float> first_matrix[16];
  be<float> second_matrix[16];
  u8 unused_23408[64];
  be<float> third_matrix[16];
  be<float> view_vector[4];
  be<float> scalars123[3];  // s1, s2, s3
};
GUEST_OFFSET(ViewBlock, cleared, 8);
GUEST_OFFSET(ViewBlock, scalars45, 23260);
GUEST_OFFSET(ViewBlock, first_matrix, 23280);
GUEST_OFFSET(ViewBlock, second_matrix, 23344);
GUEST_OFFSET(ViewBlock, third_matrix, 23472);
GUEST_OFFSET(ViewBlock, view_vector, 23536);
GUEST_OFFSET(ViewBlock, scalars123, 23552);

void SetViewBlock(Guest& g, u32 record, u32 first, u32 second, u32 third, u32 vector, float s1, float s2, float s3);
void GetViewExtent(Guest& g, u32 camera, u32 out);

// The fields of the title's parameter record that give the view extent; all
// three flags must be set for its size to count.
inline constexpr u32 kTitleParamsExtentFlags = 64;  // three u8
inline constexpr u32 kTitleParamsHeight = 68;       // s32
inline constexpr u32 kTitleParamsWidth = 72;        // s32

// ---------------------------------------------------------------------------
// Small tables, slots and lookups

s32 FindFreeTableSlot(Guest& g);
s32 AllocSlot80(Guest& g);
u32 FindKeyPairIndex(Guest& g, u32 first, u32 second);
s32 WrapOrClampIndex(Guest& g, u32 out, u32 sequence, s32 index);
u32 FiveKeyLess(Guest& g, u32 a, u32 b);
u32 ElementSizeForKind(Guest& g, u32 kind, u32 flags);
void ClearFlagBit3(Guest& g, u32 word);
void ClearWords12To20(Guest& g, u32 object);
void GetControllerCounter(Guest& g, u32 out, s32 index);

inline constexpr u32 kTitleParamsFirstFreeSlot = 116;  // s32
inline constexpr s32 kDefaultFirstFreeSlot = 4;
inline constexpr u32 kSlot80Count = 10, kSlot80Size = 80, kFirstSlot80 = 2;
inline constexpr u32 kKeyPairCount = 11;
// A frame sequence: its length and whether indexes wrap or clamp.
inline constexpr u32 kSequenceLength = 88;  // u32
inline constexpr u32 kSequenceWraps = 100;  // u8
inline constexpr u16 kElementSizeFlag = 0x0800;

// Two bounded tables of 20-byte records.
struct RecordTables {
  static constexpr u32 kCapacityA = 2000, kCapacityB = 500, kRecordSize = 20;
  u8 a[kCapacityA][kRecordSize];
  u8 b[kCapacityB][kRecordSize];
  be<u32> count_a;
  be<u32> count_b;

  static void Append(Guest& g, u32 tables, u32 source, u8 use_a);
};
GUEST_OFFSET(RecordTables, b, 40000);
GUEST_OFFSET(RecordTables, count_a, 50000);
GUEST_SIZE(RecordTables, 50008);

// Entries that name an object, directly or through its chain of link nodes.
struct BindingEntry {
  be<u32> object;
  be<u32> value;  // 0xFFFFFFFF = none
  u8 direct;      // 0: only the node itself matches
  u8 unknown_9[3];
};
GUEST_SIZE(BindingEntry, 12);
struct BindingTable {
  static constexpr u32 kCount = 96;  // u32
  static constexpr u32 kNoValue = 0xFFFFFFFF;
  static u32 Find(Guest& g, u32 table, u32 node, u32 out);
};

// A state word under its own critical section.
struct LockedState {
  u8 unused_0[80];
  be<u32> state;
  u8 section[28];  // critical section

  static constexpr u32 kDone = 6;
  static void SetDone(Guest& g, u32 object);
  static void Reset(Guest& g, u32 object);
  static u32 Get(Guest& g, u32 object);
};
GUEST_OFFSET(LockedState, state, 80);
GUEST_OFFSET(LockedState, section, 84);

// Four 48-byte entries from +36, each with its word and a critical section;
// the current entry's index at +228. The request slots of the engine
// services share the layout.
struct SlotRingEntry {
  be<u32> word;
  be<u32> unused_4;
  be<u32> id;  // of the request slots
  u8 unused_12[8];
  u8 section[28];
};
GUEST_SIZE(SlotRingEntry, 48);
GUEST_OFFSET(SlotRingEntry, id, 8);
GUEST_OFFSET(SlotRingEntry, section, 20);

struct SlotRing {
  static constexpr u32 kEntryCount = 4;
  be<u32> vtable;
  be<u32> flags;  // of the request slots
  u8 unused_8[28];
  SlotRingEntry entries[kEntryCount];
  be<u32> current;

  // The address of entry `i` of the ring at `object`.
  static u32 Entry(u32 object, u32 i) {
    return object + static_cast<u32>(offsetof(SlotRing, entries) + sizeof(SlotRingEntry) * i);
  }
  static u32 EntrySection(u32 entry) { return entry + static_cast<u32>(offsetof(SlotRingEntry, section)); }
  static u32 CurrentIsEmpty(Guest& g, u32 object);
};
GUEST_OFFSET(SlotRing, flags, 4);
GUEST_OFFSET(SlotRing, entries, 36);
GUEST_OFFSET(SlotRing, current, 228);

// ---------------------------------------------------------------------------
// Control option records, the control-code map and pad record copies

// The per-pad state block: a 2064-byte block and fields after it.
struct PadStateBlock {
  static constexpr u32 kCount = 4;  // records in each of the two arrays

  u8 block[2064];
  be<u32> word_2064;
  u8 byte_2068;
  u8 byte_2069;
  u8 byte_2070;
  u8 unused_2071;  // alignment, never copied
  be<u32> word_2072;
  be<u32> word_2076;
  u8 byte_2080;
  u8 byte_2081;
  u8 byte_2082;
  u8 unused_2083;  // alignment, never copied
  be<u32> word_2084;
  be<u32> value_2088;  // set to the title's zero
  be<u32> value_2092;  // set to the title's zero
  be<s32> counter;
  be<u32> value_2100;  // set to the title's zero
  be<u32> word_2104;
  be<u32> word_2108;
  be<u32> word_2112;

  static void Init(Guest& g, u32 record);
  static u32 CopyFrom(Guest& g, u32 destination, u32 source);
};
GUEST_SIZE(PadStateBlock, 2116);
GUEST_OFFSET(PadStateBlock, word_2064, 2064);
GUEST_OFFSET(PadStateBlock, byte_2068, 2068);
GUEST_OFFSET(PadStateBlock, word_2072, 2072);
GUEST_OFFSET(PadStateBlock, byte_2080, 2080);
GUEST_OFFSET(PadStateBlock, word_2084, 2084);
GUEST_OFFSET(PadStateBlock, value_2088, 2088);
GUEST_OFFSET(PadStateBlock, counter, 2096);
GUEST_OFFSET(PadStateBlock, word_2112, 2112);

struct ControlSnapshot {
  static constexpr u32 kSize = 184;
  static constexpr u32 kBlock = 120;
  static u32 CopyFrom(Guest& g, u32 destination, u32 source);
};

// The option bytes (cleared by a reset) and the words after them.
struct ControlOptionRecord {
  u8 unused_0[1396];
  u8 option_b;  // flips the column of codes 24 to 49
  u8 unused_1397[95];
  u8 option_a;  // selects the map's second column
  u8 unused_1493[623];
  u8 option_c;  // enables codes 88 to 104
  u8 unused_2117[451];
  u8 byte_2568;
  u8 byte_2569;
  u8 byte_2570;
  u8 unused_2571;  // alignment
  be<u32> word_2572;
};
GUEST_SIZE(ControlOptionRecord, 2576);
GUEST_OFFSET(ControlOptionRecord, option_b, 1396);
GUEST_OFFSET(ControlOptionRecord, option_a, 1492);
GUEST_OFFSET(ControlOptionRecord, option_c, 2116);
GUEST_OFFSET(ControlOptionRecord, byte_2568, 2568);
GUEST_OFFSET(ControlOptionRecord, word_2572, 2572);

void ResetControlOptionRecords(Guest& g);
u32 MapControlCode(Guest& g, s32 code);

namespace globals {
// The word that counts the flagged entries also bounds the slot table.
inline constexpr u32 kSlotTableCount = guest::core::title::kVoiceCount;
}  // namespace globals

// ---------------------------------------------------------------------------
// Matrix chain and its blend into pose records

// Up to 50 entries, each a world matrix with its matrix relative to the entry
// before it (the base matrix for entry 0), and the per-entry data of the
// scene renderer.
struct MatrixChain {
  static constexpr u32 kMaxEntries = 50;
  static constexpr u32 kCount = 16;  // s32
  static constexpr u32 kEntries = 32, kEntrySize = 464;
  static constexpr u32 kFirstSum = 23232, kSecondSum = 23236;  // f32
  static constexpr u32 kShareTotal = 23240, kDistanceTotal = 23244;
  static constexpr u32 kBaseMatrix = 23280;
  static constexpr u32 kChainPoint = 23456;
  static constexpr u32 kShareFactors = 23552;  // three f32
  static constexpr u32 kDistanceGate = 23584;  // f32
  static constexpr u32 kLastIndex = 23588;     // u32

  // Entry fields.
  static constexpr u32 kWorld = 0, kRelative = 64;
  static constexpr u32 kShareInput = 168, kCleared = 172, kShareWeight = 176, kFirstValue = 180;
  static constexpr u32 kAxis = 192, kSecondShareInput = 216, kAxisDistance = 220, kSecondShareWeight = 224;
  static constexpr u32 kSecondValue = 228;
  static constexpr u32 kJointA = 288, kJointB = 352, kJointVectorA = 416, kJointVectorB = 432;
  static constexpr u32 kIndexWord = 448, kJointMode = 452;
  static constexpr u32 kPoseIndexMask = 0x03FFFFFF;
  static constexpr u32 kPoseSize = 64, kPoseRotation = 16;

  static u32 Entry(u32 chain, u32 k) { return chain + kEntries + kEntrySize * k; }

  static void AddEntry(Guest& g, u32 chain, u32 matrix, u32 index);
  static void SetLastJoint(Guest& g, u32 chain, u32 joint_a, u32 joint_b, u32 mode, u32 vector_a, u32 vector_b);
  static void SetEntryValues(Guest& g, u32 chain, u32 first, u32 second, s32 n);
  static void BlendToPose(Guest& g, u32 chain, u32 pose, u32 out, float weight);
  static void MeasureAxisDistance(Guest& g, u32 chain, u32 index);
  static void ComputeShare(Guest& g, u32 chain, u32 index);
};

// ---------------------------------------------------------------------------
// Small engine services

void CopyValueArrays(Guest& g, u32 context, s32 count, u32 array, u32 watch, u32 expected);
float RandomizeAround(Guest& g, float base, float spread, u32 clamp);
s32 StartCountdown(Guest& g, s32 value);
s32 TickCountdown(Guest& g, s32 elapsed);
u32 CompareBySlot3(Guest& g, u32 a, u32 b);
u32 CreateObjectHeap(Guest& g);
void ReleaseObjectHeap(Guest& g);
void FreeThreeObjects(Guest& g, u32 record);
void ClearWord(Guest& g, u32 word);

// A track of frames over time; the length and looping byte are those of the
// frame sequences that WrapOrClampIndex reads.
struct FrameTrack {
  static constexpr u32 kLength = kSequenceLength;  // u32, 0 = empty
  static constexpr u32 kDuration = 92;             // s32: one frame
  static constexpr u32 kFrameCount = 96;           // s16
  static void Locate(Guest& g, u32 track, s32 time, u32 frame_out, u32 next_out, u32 fraction_out);
};

// Four request slots in a slot ring's layout: a state (0 idle, 1 posted,
// 2 running, 3 done, 4 acknowledged) and a request id under each slot's
// critical section.
struct RequestSlots {
  static constexpr u32 kSignalled = 0x1000;
  enum State : u32 { kIdle = 0, kPosted = 1, kRunning = 2, kDone = 3, kAcknowledged = 4 };
  static u32 Slot(u32 object, u32 i) { return SlotRing::Entry(object, i); }
  static void Advance(Guest& g, u32 object);
  static void Acknowledge(Guest& g, u32 object, u32 id);
};
inline constexpr u32 kSlotRequestFinished = 2;  // virtual slot of the request slots' object, while signalled
inline constexpr u32 kSlotExecute = 13;          // (context)
inline constexpr u32 kSlotOrderKey = 3;          // () -> u32

inline constexpr u32 kObjectHeapSizeField = 272;  // u32 of the title's parameter record

namespace address {
inline constexpr u32 kSignalObject = AddressOf(guest::core::routine::WorkerThreadSignal);  // (object)
}  // namespace address

// ---------------------------------------------------------------------------
// Render, audio and job-worker helpers

u32 EdramTileCount(Guest& g, u32 width, u32 height, u32 format, s32 mode);
void FindSegment(Guest& g, u32 value, u32 table, u32 count, u32 index_out, u32 offset_out);
void ReleaseBindingSlots(Guest& g, u32 k);
void UploadScaledColumns(Guest& g, u32 object, u32 source, u32 slot, float scale);
void FinishPendingJob(Guest& g, u32 holder);
void DestroyJobWorkerPool(Guest& g, u32 pool);
void CreateReverbSubmix(Guest& g, u32 object);
void BuildNativeReverbParameters(Guest& g, u32 settings, u32 native);
void ConvertI3dl2ToNativeReverb(Guest& g, u32 i3dl2, u32 native);

// The render binding table: records of 44 bytes.
struct RenderBinding {
  static constexpr u32 kSize = 44;
  static constexpr u32 kBoundCount = 8;
  u8 unused_0[8];
  be<u32> owner;               // device-like object; slot 4 (index, 0) unbinds
  be<u32> bound[kBoundCount];  // slot 2 releases
};
GUEST_SIZE(RenderBinding, RenderBinding::kSize);
GUEST_OFFSET(RenderBinding, owner, 8);
GUEST_OFFSET(RenderBinding, bound, 12);
inline constexpr u32 kUploadRows = 12;        // u16 of the uploading object: rows, at most 6
inline constexpr u32 kUploadDevice = 4;       // u32 of the uploading object
inline constexpr u32 kUploadColumns = 6;
inline constexpr u32 kUploadSourceRows = 12;  // first f32 of the source, rows of 24 bytes
inline constexpr u32 kUploadSourceBindings = 156;  // u32 binding record index per slot
inline constexpr u32 kSlotUploadConstants = 14;    // device: (word, rows, columns, buffer, 0)
inline constexpr u32 kSlotUnbind = 4;
inline constexpr u32 kSlotRelease = 2;

// A job worker of the pool, built on the core's worker thread.
struct JobWorker {
  static constexpr u32 kSize = 896;
  static constexpr u32 kParametersSize = 184;
  u8 unused_0[36];
  char text[256];
  u8 first_byte;
  u8 unused_293[3];
  be<u32> start;
  u8 second_byte;
  u8 unused_301[3];
  u8 parameters[kParametersSize];
  u8 unused_488[73];
  u8 busy;
  u8 done;
  u8 unused_563[273];
  be<u32> job;
  u8 unused_840[56];

  static u32 Start(Guest& g, u32 worker, u32 format, u32 start, u32 definition, u32 parameters);
};
GUEST_SIZE(JobWorker, JobWorker::kSize);
GUEST_OFFSET(JobWorker, text, 36);
GUEST_OFFSET(JobWorker, first_byte, 292);
GUEST_OFFSET(JobWorker, start, 296);
GUEST_OFFSET(JobWorker, second_byte, 300);
GUEST_OFFSET(JobWorker, parameters, 304);
GUEST_OFFSET(JobWorker, busy, 561);
GUEST_OFFSET(JobWorker, done, 562);
GUEST_OFFSET(JobWorker, job, 836);

// The two bytes of a job's definition that its worker keeps.
struct JobDefinition {
  u8 unused_0[104];
  u8 first_byte;
  u8 second_byte;
};
GUEST_OFFSET(JobDefinition, first_byte, 104);
GUEST_OFFSET(JobDefinition, second_byte, 105);
struct JobRecord {
  be<u32> unused_0;
  be<u32> target;  // slot 16 completes it
  be<u32> flags;
  static constexpr u32 kHanded = 0x01000000;
};
GUEST_OFFSET(JobRecord, target, 4);
GUEST_OFFSET(JobRecord, flags, 8);
inline constexpr u32 kSlotJobComplete = 16;
inline constexpr u32 kJobWorkerCount = 4;
inline constexpr u32 kJobPoolHeap = 3584, kJobPoolAllocator = 3740;

// The audio engine's slots used by the reverb submix.
inline constexpr u32 kSlotCreateSubmixVoice = 9;  // engine: (out, channels, rate, flags, stage, sends, effects)
inline constexpr u32 kSlotSetOutputVoices = 1;    // voice: (sends)
inline constexpr u32 kSlotSetOutputMatrix = 14;   // voice: (destination, source channels, destination channels, levels, 0)
inline constexpr u32 kSubmixSampleRate = 48000;
inline constexpr u32 kSubmixStage = 2;

// The reverb record in I3DL2 order (13 fields), and the audio engine's native
// reverb parameters.
struct I3dl2Reverb {
  be<float> wet_dry_mix;
  be<s32> room;
  be<s32> room_hf;
  be<float> room_rolloff;
  be<float> decay_time;
  be<float> decay_hf_ratio;
  be<s32> reflections;
  be<float> reflections_delay;
  be<s32> reverb;
  be<float> reverb_delay;
  be<float> diffusion;
  be<float> density;
  be<float> hf_reference;
};
GUEST_SIZE(I3dl2Reverb, 52);
struct NativeReverb {
  be<float> wet_dry_mix;
  be<u32> reflections_delay;
  u8 reverb_delay;
  u8 rear_delay;
  u8 position_left;
  u8 position_right;
  u8 position_matrix_left;
  u8 position_matrix_right;
  u8 early_diffusion;
  u8 late_diffusion;
  u8 low_eq_gain;
  u8 low_eq_cutoff;
  u8 high_eq_gain;
  u8 high_eq_cutoff;
  be<float> room_filter_freq;
  be<float> room_filter_main;
  be<float> room_filter_hf;
  be<float> reflections_gain;
  be<float> reverb_gain;
  be<float> decay_time;
  be<float> density;
  be<float> room_size;
};
GUEST_SIZE(NativeReverb, 52);
GUEST_OFFSET(NativeReverb, room_filter_freq, 20);
// Fields of the reverb settings (f32).
inline constexpr u32 kReverbRoom = 92, kReverbRoomHf = 96, kReverbDecayTime = 100, kReverbDecayHfRatio = 104;
inline constexpr u32 kReverbReflections = 108, kReverbReflectionsDelay = 112, kReverbLevel = 116;
inline constexpr u32 kReverbDelay = 120, kReverbDiffusion = 124, kReverbDensity = 128, kReverbHfReference = 132;

// ---------------------------------------------------------------------------
// Level and gain, text tags, segment shapes, mesh incidence, layout and pixel
// kernels.

// A text tag read out of a UTF-16 text: "{name argument}".
struct TextTag {
  be<u32> number;  // 1-based index in the tag-name table; 0 = none
  be<s32> value;
  be<u16> text[256];  // text argument, terminated
  be<u32> colour;     // 0xAARRGGBB
};
GUEST_SIZE(TextTag, 524);
GUEST_OFFSET(TextTag, text, 8);
GUEST_OFFSET(TextTag, colour, 520);

// The playing cursor of a keyed float track (fields used by AdvanceKey).
inline constexpr u32 kTrackDefinition = 8;  // u32; its f32 +100 is the length
inline constexpr u32 kTrackLengthOffset = 100;
inline constexpr u32 kTrackScaleRemainder = 80, kTrackAddRemainder = 81;  // u8
inline constexpr u32 kTrackCopySource = 84, kTrackCopyTarget = 88;        // u32
inline constexpr u32 kTrackTimeLeft = 96;                                 // f32
inline constexpr u32 kTrackKeys = 120;  // 8 bytes per key: value, start time
inline constexpr u32 kTrackKeyIndex = 1144, kTrackPending = 5264;
inline constexpr u32 kTrackBaseValue = 5300, kTrackCurrentValue = 5308, kTrackKeyTime = 5312;

// Mesh incidence records (guest addresses in each link).
struct MeshVertex {
  be<u32> triangles;     // head of the triangle list
  be<u32> position_a;    // 16-byte vector
  be<u32> position_b;
  be<u32> unused;
  be<u32> edges;         // head of the edge list
};
GUEST_OFFSET(MeshVertex, edges, 16);
struct MeshEdge {
  be<u32> unused;
  be<u32> ends[2];
  be<u32> previous[2];  // per side
  be<u32> next[2];
  be<u32> unused2;
  be<u32> twin;
};
GUEST_OFFSET(MeshEdge, previous, 12);
GUEST_OFFSET(MeshEdge, next, 20);
GUEST_OFFSET(MeshEdge, twin, 32);
struct MeshTriangle {
  be<u32> corners[3];
  be<u32> previous[3];
  be<u32> next[3];
  u8 position_bits;  // bit s: corner s uses position B
  u8 pad[15];
  be<u32> match;
};
GUEST_OFFSET(MeshTriangle, previous, 12);
GUEST_OFFSET(MeshTriangle, next, 24);
GUEST_OFFSET(MeshTriangle, position_bits, 36);
GUEST_OFFSET(MeshTriangle, match, 52);
inline constexpr u32 kMeshPointMatch = 32;  // the point record's matched position

// Fields of the two-dimensional layout elements.
inline constexpr u32 kCellWidth = 88, kCellHeight = 92;                  // f32
inline constexpr u32 kRectX0 = 108, kRectY0 = 112, kRectX1 = 116, kRectY1 = 120;  // f32
inline constexpr u32 kRectOrientation = 124;                             // u32
// The screen rectangle's fields in the global state record.
inline constexpr u32 kScreenRectActive = 127, kScreenRectFirst = 160, kScreenRectSecond = 168;
inline constexpr u32 kScreenRectValues = 176;

}  // namespace corvale::guest::objects
