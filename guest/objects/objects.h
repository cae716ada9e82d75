#pragma once

#include <cstddef>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

// The engine's object base: record layouts, virtual slots, guest addresses,
// title data and globals of the memory pools and striped locks, object
// release and owner links, the class-family roots, serial numbers and the
// small process-wide globals, the global callback ring, instance slots, the
// coded class bodies, the intrusive rings, spatial-node links and
// attachments, timed nodes and flagged entries. Later code of this area
// names them from here.
namespace corvale::guest::objects {

// ---------------------------------------------------------------------------
// Memory pools and striped locks

// A named heap with its binned arena inside the record.
struct MemoryPool {
  core::Heap heap;
  core::BinnedArena arena;

  // MemoryPool::MemoryPool (pool, name, size, flags).
  static void Construct(Guest& g, Ptr<MemoryPool> pool, u32 name, u32 size, u32 flags);
  // The deleting destructor (pool, flags): bit 0 frees the pool's own block.
  static u32 DeletingDestructor(Guest& g, Ptr<MemoryPool> pool, u32 flags);
};
GUEST_SIZE(MemoryPool, 624);
GUEST_OFFSET(MemoryPool, arena, 156);

// The title's parameter record; only the fields that size pools are named.
struct TitleParams {
  be<u32> unknown_0[24];
  be<u32> counted_pool_small;  // entries of 56 bytes in the counted pool
  be<u32> counted_pool_large;  // entries of 992 bytes in the counted pool
};
GUEST_OFFSET(TitleParams, counted_pool_small, 96);
GUEST_OFFSET(TitleParams, counted_pool_large, 100);

inline constexpr u32 kCountedPoolSmallEntry = 56;
inline constexpr u32 kCountedPoolLargeEntry = 992;
inline constexpr u32 kCountedPoolReserve = 4096;

u32 CreateCountedPool(Guest& g);
void ReleaseCountedPool(Guest& g);

// A lock on one object through one of eight shared critical sections; the
// record lives on the holder's stack. Leaving is the holder's own leave of
// the stripe's section (StripeSection).
struct StripedLock {
  be<u32> key;     // address of the guarded object
  be<u32> stripe;  // 0..7

  static void Enter(Guest& g, Ptr<StripedLock> lock, u32 key);
};
GUEST_SIZE(StripedLock, 8);

inline constexpr u32 kStripeCount = 8;

// ---------------------------------------------------------------------------
// Object release and owner links

void ObjectFree(Guest& g, u32 object);
void ObjectFreeFrom(Guest& g, u32 context, u32 object);

// A class that owns a counted array of objects; it derives from the
// data-less interface, not from the managed-object base.
struct OwnedArrayHolder {
  be<u32> vtable;
  be<u32> unknown_4;
  be<u32> array;  // counted array of owned objects, 0 = none

  static void DestroyBody(Guest& g, Ptr<OwnedArrayHolder> holder);
};
GUEST_OFFSET(OwnedArrayHolder, array, 8);

// A small record that joins a near owner and a far owner: it sits in a ring
// of each.
struct OwnerLink {
  be<u32> unknown_0;
  be<u32> far_owner;
  be<u32> far_previous;
  be<u32> far_next;
  be<u32> near_previous;
  be<u32> near_next;
};
GUEST_SIZE(OwnerLink, 24);
GUEST_OFFSET(OwnerLink, far_owner, 4);
GUEST_OFFSET(OwnerLink, far_previous, 8);
GUEST_OFFSET(OwnerLink, near_previous, 16);

// Ring heads of the two kinds of near owner and of their far owners.
inline constexpr u32 kOwnerRingHead = 128;       // OwnerList::DetachAll
inline constexpr u32 kOwnerFarRingHead = 308;
inline constexpr u32 kFlaggedOwnerRingHead = 120;  // OwnerList::DetachAllByFlag
inline constexpr u32 kFlaggedOwnerFlags = 104;     // u16
inline constexpr u16 kFlaggedOwnerAlternateRing = 0x0100;
inline constexpr u32 kFlaggedOwnerFarRingHead = 300;
inline constexpr u32 kFlaggedOwnerAlternateFarRingHead = 304;

void DetachAllOwnerLinks(Guest& g, u32 far_owner, u32 owner);
void DetachAllOwnerLinksByFlag(Guest& g, u32 context, u32 owner);

// A managed object that owns one member object.
struct OwnedMemberHolder {
  core::ManagedObject base;
  be<u32> unknown_88[2];
  be<u32> member;

  static void DestroyBody(Guest& g, Ptr<OwnedMemberHolder> holder);
};
GUEST_OFFSET(OwnedMemberHolder, member, 96);

// ---------------------------------------------------------------------------
// Root class and class-family roots

u32 RootObjectLoad(Guest& g, u32 object, u32 handle);

// (index, text): copies the 48-byte name `index` of the slot-name table into
// `text` and answers 1 when the index is below 16 and its bit of the name
// mask is set; otherwise copies nothing and answers 0.
u32 CopyNameByIndex(Guest& g, u32 index, u32 text);

// ---------------------------------------------------------------------------
// Serial numbers, the registered thread and small globals

u32 NextSerialNumber(Guest& g);
void ResetSessionCounters(Guest& g, u32 amount);
void SetRegisteredThreadId(Guest& g, u32 id);
bool IsRegisteredThread(Guest& g);
u32 GetGlobalContext(Guest& g);
bool GetSlotName(Guest& g, u32 slot, u32 buffer);
void SetBit16(Guest& g, u32 bit, bool value, u32 mask);

inline constexpr u32 kSlotNameCount = 16;
inline constexpr u32 kSlotNameSize = 48;
inline constexpr u32 kSessionRecordCount = 3;
inline constexpr u32 kSessionRecordSize = 24;
inline constexpr u32 kSessionCounterCount = 7;

// A managed object that owns two object arrays and one object.
struct SingletonHolder {
  core::ManagedObject base;
  be<u32> first;  // counted array of owned objects
  be<u32> unknown_92;
  be<u32> owned;  // OwnedPtr
  be<u32> second;  // counted array of owned objects

  static void Destroy(Guest& g, Ptr<SingletonHolder> holder);
};
GUEST_OFFSET(SingletonHolder, first, 88);
GUEST_OFFSET(SingletonHolder, owned, 96);
GUEST_OFFSET(SingletonHolder, second, 100);

// ---------------------------------------------------------------------------
// The global callback ring

// A node offers one function per walker; 0 = none. The functions take no
// arguments; the consent function answers with a byte.
struct CallbackNode {
  be<u32> consent;
  be<u32> notify1;
  be<u32> notify2;
  be<u32> next;
  be<u32> previous;
};
GUEST_SIZE(CallbackNode, 20);
GUEST_OFFSET(CallbackNode, next, 12);

u32 CallbackRingAskAll(Guest& g);
void CallbackRingNotifyAll1(Guest& g);
void CallbackRingNotifyAll2(Guest& g);

// ---------------------------------------------------------------------------
// Instance slots

// An instance records the factory that made it.
inline constexpr u32 kInstanceFactoryOffset = 240;
// Virtual slots of instances and factories.
inline constexpr u32 kSlotInstanceBound = 6;    // (context A, 1)
inline constexpr u32 kSlotFactoryType = 18;     // -> TypeDescriptor of the instances

void InstanceSlotRebind(Guest& g, u32 context_a, u32 context_b, u32 factory, u32 slot);

// ---------------------------------------------------------------------------
// Intrusive rings
//
// The owner holds the head (0 when the ring is empty); each member carries a
// next and a previous link; a member in no ring has both links 0. The ring
// kinds differ only in where the head and the links lie and in a few
// particulars.

// Appends put the member at the tail; pops take the head.
struct ObjectRing3 {
  static constexpr u32 kHead = 12, kNext = 100, kPrevious = 104;
  static void Append(Guest& g, u32 owner, u32 member);
  static u32 PopHead(Guest& g, u32 owner);
};
// Appending also clears the member's byte +0.
struct ObjectRing4 {
  static constexpr u32 kHead = 4, kNext = 136, kPrevious = 132;
  static void Append(Guest& g, u32 owner, u32 member);
  static u32 PopHead(Guest& g, u32 owner);
};
struct EntryRing {
  static constexpr u32 kHead = 20, kNext = 144, kPrevious = 148;
  static void Append(Guest& g, u32 owner, u32 member);
  static u32 PopHead(Guest& g, u32 owner);
};
// The owner counts its members; a removed member is freed.
struct CountedEntryRing {
  static constexpr u32 kHead = 92, kNext = 80, kPrevious = 76, kCount = 100;
  static void RemoveAndFree(Guest& g, u32 owner, u32 member);
};

// Conditional appends need the member enabled and the parameter record's
// float +12 not below the threshold (NaN passes).
inline constexpr u32 kRingParameterValue = 12;
struct ObjectRing5 {
  static constexpr u32 kHead = 8, kNext = 124, kPrevious = 120, kEnabled = 116;  // u8, bit 0
  static void AppendIfEnabled(Guest& g, u32 owner, u32 member, u32 parameter);
  static void Remove(Guest& g, u32 owner, u32 member);
};
// Two heads (+0, +4); the member's flags choose one. The members are the
// world's pair links, whose placement files them with 0x0800 for the second
// (inactive) list, so that is the bit the removal reads.
struct ObjectRing6 {
  static constexpr u32 kNext = 32, kPrevious = 36, kFlags = 64;  // u16
  static constexpr u16 kSecondHead = 0x0800;
  static void Remove(Guest& g, u32 owner, u32 member);
};
// Two heads (+0, +4) chosen by the member's flags; a busy owner changes
// nothing.
struct ObjectRing7 {
  static constexpr u32 kNext = 112, kPrevious = 108, kFlags = 104, kBusy = 56;  // u16 flags, u32 busy
  static constexpr u16 kEnabled = 0x0001, kSecondHead = 0x0100;
  static void AppendIfEnabled(Guest& g, u32 owner, u32 member, u32 parameter);
  static void Remove(Guest& g, u32 owner, u32 member);
};
// Two heads (+0, +4) chosen by the caller.
struct ObjectRing8 {
  static constexpr u32 kNext = 204, kPrevious = 200;
  static void Append(Guest& g, u32 owner, u32 member, bool second);
};

// The ring that RemoveFromRing56 leaves: the child ring of timed group nodes.
inline constexpr u32 kRing56Head = 56, kRing56Previous = 44, kRing56Next = 48;
void RemoveFromRing56(Guest& g, u32 owner, u32 member);

// An edge joins two end nodes and sits in the edge ring of each; the ring of
// a node uses the A pair of an edge whose end A is that node, else the B pair.
struct EdgeRecord {
  be<u32> unknown_0[4];
  be<u32> end_a;
  be<u32> end_b;
  be<u32> unknown_24[4];
  be<u32> next_a;
  be<u32> previous_a;
  be<u32> next_b;
  be<u32> previous_b;
};
GUEST_OFFSET(EdgeRecord, end_a, 16);
GUEST_OFFSET(EdgeRecord, next_a, 40);
GUEST_OFFSET(EdgeRecord, next_b, 48);
GUEST_SIZE(EdgeRecord, 56);
inline constexpr u32 kEdgeRingHead = 256;  // in the node

struct EdgeRing {
  static u32 Insert(Guest& g, u32 node, u32 edge);
  static void Remove(Guest& g, u32 node, u32 edge);
};

// ---------------------------------------------------------------------------
// Spatial nodes: owner rings, links to a link node, attachments

struct SpatialNode {
  be<u32> vtable;
  u8 unknown_4[124];
  be<float> matrix[16];  // rows; row 3 is the translation
  u8 unknown_192[8];
  be<u16> flags;
  be<u16> mode;
  u8 unknown_204[20];
  be<u32> owner_previous;
  be<u32> owner_next;
  be<u32> second_previous;
  be<u32> second_next;
  be<u32> attachment;  // NodeAttachment
  be<u32> owner;       // owner node
  u8 unknown_248[28];
  be<float> scale;
  u8 unknown_280[24];
  be<float> link_matrix[16];  // placement relative to the link node's attachment point
  be<s16> attachment_index;   // -1: none
  be<u16> second_flags;
  be<u32> link;             // link node
  be<u32> linked_head;      // ring of the nodes linked to this one
  be<u32> linked_previous;  // in the link node's ring
  be<u32> linked_next;
  u8 unknown_388[48];
  be<u32> extra_word;
  be<s32> state;
  u8 state_bits;
  u8 unknown_445[3];
  be<float> local_target[4];
  be<float> rate;

  static constexpr u32 kOwnerRingHead = 12;   // in the owner
  static constexpr u32 kSecondRingHead = 16;  // in the owner

  static void AddToOwnerRing(Guest& g, u32 owner, u32 node);
  static void RemoveFromOwnerRing(Guest& g, u32 owner, u32 node);
  static void AddToSecondRing(Guest& g, u32 owner, u32 node);
  static void RemoveFromSecondRing(Guest& g, u32 owner, u32 node);

  static void SyncFromLink(Guest& g, u32 node);
  static void AttachToOwner(Guest& g, u32 node);
  static void UpdateLinkedTree(Guest& g, u32 node);
  static void StoreLinkMatrix(Guest& g, u32 node, u32 matrix);
  static float GetLinkedScale(Guest& g, u32 node);
  static void GetLinkVector(Guest& g, u32 node, u32 out);
  static void UpdateIfPending(Guest& g, u32 node);
  static void MarkAndUpdate(Guest& g, u32 node, bool on);
  static void ChangeSecondFlags(Guest& g, u32 node, u16 set, u16 clear);
  static u32 GetExtraWord(Guest& g, u32 node);
  static void SetModeA(Guest& g, u32 node);
  static void SetModeB(Guest& g, u32 node);

  static void SetSignedState(Guest& g, u32 node, s32 value);
  static void SetRateValue(Guest& g, u32 node, float value);
  static void SetLocalTarget(Guest& g, u32 node, u32 point);
  static u32 GetAttachmentByte(Guest& g, u32 node);
  static u32 GetAttachmentEntry(Guest& g, u32 node, u32 index);
  static u32 GetAttachmentWord(Guest& g, u32 node);
};
GUEST_OFFSET(SpatialNode, matrix, 128);
GUEST_OFFSET(SpatialNode, flags, 200);
GUEST_OFFSET(SpatialNode, mode, 202);
GUEST_OFFSET(SpatialNode, owner_previous, 224);
GUEST_OFFSET(SpatialNode, second_previous, 232);
GUEST_OFFSET(SpatialNode, attachment, 240);
GUEST_OFFSET(SpatialNode, owner, 244);
GUEST_OFFSET(SpatialNode, scale, 276);
GUEST_OFFSET(SpatialNode, link_matrix, 304);
GUEST_OFFSET(SpatialNode, attachment_index, 368);
GUEST_OFFSET(SpatialNode, second_flags, 370);
GUEST_OFFSET(SpatialNode, link, 372);
GUEST_OFFSET(SpatialNode, linked_head, 376);
GUEST_OFFSET(SpatialNode, linked_previous, 380);
GUEST_OFFSET(SpatialNode, linked_next, 384);
GUEST_OFFSET(SpatialNode, extra_word, 436);
GUEST_OFFSET(SpatialNode, state, 440);
GUEST_OFFSET(SpatialNode, state_bits, 444);
GUEST_OFFSET(SpatialNode, local_target, 448);
GUEST_OFFSET(SpatialNode, rate, 464);

inline constexpr u16 kNodeUpdatePending = 0x0004;  // flags: bring up to date before reading the matrix
inline constexpr u16 kNodeMarked = 0x0040;         // second flags
inline constexpr u16 kNodeModeA = 25;
inline constexpr u16 kNodeModeB = 1;
inline constexpr u32 kDirtyLinkMatrix = 4;  // SetDirty mask after the link matrix changes
inline constexpr u8 kStateNotNegative = 0x01;
inline constexpr u8 kStateNotPositive = 0x02;
// Walks of link chains and linked trees stop (and log) after this many steps:
// far above any real chain, so only a chain that loops reaches it.
inline constexpr u32 kLinkWalkLimit = 1024;

u32 IsInLinkChain(Guest& g, u32 node, u32 candidate);
s32 QueryThroughVirtuals(Guest& g, u32 node, s32 argument);

struct NodeAttachment {
  be<u32> vtable;
  u8 unknown_4[88];
  be<u16> flags;
  u8 unknown_94[6];
  be<u32> word;
  be<u32> stop_word;  // its first byte is the attachment byte
  u8 unknown_108[4];
  u8 table[464];
  be<float> point[4];

  static void Stop(Guest& g, u32 attachment);
};
GUEST_OFFSET(NodeAttachment, flags, 92);
GUEST_OFFSET(NodeAttachment, word, 100);
GUEST_OFFSET(NodeAttachment, stop_word, 104);
GUEST_OFFSET(NodeAttachment, table, 112);
GUEST_OFFSET(NodeAttachment, point, 576);

inline constexpr u16 kAttachmentHold = 0x0001;  // the node's driven values stay as they are
inline constexpr u16 kAttachmentStopped = 0x0002;

// Virtual slots of spatial nodes and their attachments.
inline constexpr u32 kSlotSetDirty = 13;            // (mask, 0)
inline constexpr u32 kSlotBringUpToDate = 26;       // ()
inline constexpr u32 kSlotLinkScale = 33;           // () -> f32
inline constexpr u32 kSlotLinkVector = 34;          // (16-byte out)
inline constexpr u32 kSlotAttachmentMatrix = 37;    // (s32 index, 64-byte out)
inline constexpr u32 kSlotCapabilityCount = 51;     // () -> s32
inline constexpr u32 kSlotAttachmentClassify = 20;  // (argument) -> s32; 2 asks for the detailed value
inline constexpr u32 kSlotAttachmentDetail = 21;    // (argument) -> s32

// ---------------------------------------------------------------------------
// Timed nodes

struct TimedNode {
  be<u32> vtable;
  be<u32> flags;
  be<u32> argument_a;
  be<u32> parent;
  be<u32> timer_state;
  be<u32> source_word;  // +8 of the source record
  be<u32> unknown_24;
  be<u32> duration;     // time units
  be<u32> unknown_32;
  be<u32> argument_c;
  be<float> value;      // in a group node: the maximum of its children's values
  be<u32> previous;     // in the parent's ring of children
  be<u32> next;

  static void Construct(Guest& g, u32 node, u32 a, u32 parent, u32 c, u32 source);
  static void RandomizeTriple(Guest& g, u32 node, u32 settings);
  static void RecomputeMax(Guest& g, u32 node);
  static void UpdateTree(Guest& g, u32 node, u32 argument);
  static void SuspendChildren(Guest& g, u32 node, s32 category);
  static void ResumeChildren(Guest& g, u32 node, s32 category);
  static void StartTimer(Guest& g, u32 node, float seconds);
};
GUEST_SIZE(TimedNode, 52);
GUEST_OFFSET(TimedNode, timer_state, 16);
GUEST_OFFSET(TimedNode, duration, 28);
GUEST_OFFSET(TimedNode, value, 40);
GUEST_OFFSET(TimedNode, previous, 44);

// A node that has children; some kinds carry three random values.
struct TimedGroupNode {
  TimedNode base;
  be<u32> unknown_52;
  be<u32> children;  // head of the ring of children
  be<float> triple[3];
};
GUEST_OFFSET(TimedGroupNode, children, kRing56Head);
GUEST_OFFSET(TimedGroupNode, triple, 60);
static_assert(offsetof(TimedNode, previous) == kRing56Previous && offsetof(TimedNode, next) == kRing56Next);

inline constexpr u32 kTimedNodeDirty = 0x2;
inline constexpr u32 kRandomizeSettingsWord = 88;  // u32 of the settings record; the top bit asks
inline constexpr u32 kRandomizeRequested = 0x80000000;
inline constexpr u32 kSourceWordA = 8;   // of the constructor's source record
inline constexpr u32 kSourceWordB = 12;

struct TimedNodeB {
  TimedNode base;
  be<u32> source_word_b;  // +12 of the source record
  be<s32> index;          // -1
  be<u32> unknown_60;
  be<s32> period;         // time units
  be<float> value_a;
  be<float> value_b;

  static void Construct(Guest& g, u32 node, u32 a, u32 parent, u32 c, u32 source);
};
GUEST_SIZE(TimedNodeB, 76);
GUEST_OFFSET(TimedNodeB, period, 64);

// Virtual slots of timed nodes (and of the controllers of flagged entries).
inline constexpr u32 kSlotTimedUpdate = 2;     // (argument)
inline constexpr u32 kSlotApply = 4;           // (integer)
inline constexpr u32 kSlotSuspend = 6;         // (category or -1)
inline constexpr u32 kSlotResume = 7;          // (category or -1)
inline constexpr u32 kSlotTimedRecompute = 11;  // ()

// ---------------------------------------------------------------------------
// Flagged entries and suspension by category

struct FlaggedEntry {
  be<u32> vtable;
  u8 unknown_4[4];
  be<u16> flags;
  u8 unknown_10[6];
  be<float> matrix[16];   // world matrix: three axis rows, then the translation row
  be<float> values[10];   // the ten channels
  be<float> rates[10];    // per second of game time
  be<float> targets[10];
  be<u32> controller;     // the embedded root node's vtable word
  u8 root_rest[48];       // the rest of the 52-byte root node
  be<u32> owner;          // handle of the owning object
  u8 unknown_256[20];
  be<s32> counter_index;  // into the usage counters, -1 for none
  be<u16> id;             // 0xFFFF for none
  u8 unknown_282[2];
  be<u32> callback;       // guest function, 0 for none
  be<u32> user_a;         // the callback's two user words
  be<u32> user_b;
  u8 unknown_296[4];
  be<u32> previous;       // on the pending ring
  be<u32> next;
  u8 unknown_308[12];

  static void Apply(Guest& g, u32 entry, u32 value);
};
GUEST_SIZE(FlaggedEntry, 320);
GUEST_OFFSET(FlaggedEntry, flags, 8);
GUEST_OFFSET(FlaggedEntry, matrix, 16);
GUEST_OFFSET(FlaggedEntry, values, 80);
GUEST_OFFSET(FlaggedEntry, rates, 120);
GUEST_OFFSET(FlaggedEntry, targets, 160);
GUEST_OFFSET(FlaggedEntry, controller, 200);
GUEST_OFFSET(FlaggedEntry, owner, 252);
GUEST_OFFSET(FlaggedEntry, counter_index, 276);
GUEST_OFFSET(FlaggedEntry, id, 280);
GUEST_OFFSET(FlaggedEntry, callback, 284);
GUEST_OFFSET(FlaggedEntry, user_a, 288);
GUEST_OFFSET(FlaggedEntry, user_b, 292);
GUEST_OFFSET(FlaggedEntry, previous, 300);
GUEST_OFFSET(FlaggedEntry, next, 304);

inline constexpr u16 kEntryPending = 0x0001;
inline constexpr u16 kEntryReserved = 0x0004;  // skipped by SuspendAll and ResumeAll

inline constexpr u32 kCategoryCount = 32;
inline constexpr s32 kAllCategories = -1;
inline constexpr s32 kNoCategoryCount = 0x7FFFFFFF;  // calls the entries, counts nothing
inline constexpr u32 kSuspensionSlotSize = 60;
inline constexpr u32 kSuspensionCount = 56;  // u32 in a slot

struct FlaggedEntryTable {
  static u32 GetCount(Guest& g);
  static u32 GetEntry(Guest& g, s32 index);
  static void ApplyEntry(Guest& g, s32 index);
  static void SuspendEntry(Guest& g, s32 index);
  static void ResumeEntry(Guest& g, s32 index);
  static void SuspendAll(Guest& g);
  static void ResumeAll(Guest& g);
  static void SuspendCategory(Guest& g, s32 category);
  static void ResumeCategory(Guest& g, s32 category);
};

// ---------------------------------------------------------------------------
// Container loads and sized-level skips; Class782 and Class783

// Twelve raw floats after the managed-object base.
struct Class782 {
  core::ManagedObject base;
  be<float> values[12];
};
GUEST_SIZE(Class782, 136);

struct Class783 {
  core::ManagedObject base;
  be<float> a;
  be<u32> b;
  be<float> c;
  be<float> d;
};
GUEST_SIZE(Class783, 104);

// ---------------------------------------------------------------------------
// Small loadable records: each loads from a chunk reader, older versions
// included, and traces its fields.

struct IndexTriple {
  be<u16> first;
  be<u16> second;  // 0xFFFF and 0xFFFE are marks
  be<u16> third;
};
GUEST_SIZE(IndexTriple, 6);

struct BytePairFloat {
  u8 first;
  u8 second;
  u8 pad[2];
  be<float> value;
};
GUEST_SIZE(BytePairFloat, 8);

struct PackedEntry {
  be<u16> value;
  be<u16> packed_a;  // bits 4-15 a 12-bit value; bits 0-3 kept by loads
  be<u16> packed_b;
  u8 bytes[7];
  u8 pad;
};
GUEST_SIZE(PackedEntry, 14);

// Plain serialised records (ByteQuad, ByteTriple, TriIndexRecord,
// FiveWordRecord, WordPair) load field by field from a stream handle with no
// framing; their describe routines trace the same fields in the same order.

// Owns one polymorphic object; derives from the data-less interface.
struct OwnedObjectHolder {
  be<u32> vtable;
  be<u32> unknown_4;
  be<u32> object;  // 0 = none
  be<float> a;
  be<float> b;
};
GUEST_SIZE(OwnedObjectHolder, 20);

// A (pointer, count) view onto the array embedded in the object at +12.
struct EmbeddedArrayView {
  be<u32> unknown_0[3];
  be<u32> source;
  be<u32> unknown_16;
  be<u32> data;
  be<u32> count;
};
GUEST_OFFSET(EmbeddedArrayView, data, 20);
inline constexpr u32 kEmbeddedArrayData = 468;   // in the source
inline constexpr u32 kEmbeddedArrayCount = 472;  // u32 in the source

// ---------------------------------------------------------------------------
// SmallRecordA (bindable to one source at a time, counting its users) and
// SmallRecordB (five words and two flags), with the SmallRecordA subclass
// levels

struct SmallRecordA {
  core::ManagedObject base;
  u8 first;
  u8 second;
  u8 bind_flags;
  u8 unknown_91;
  be<u32> users;
  be<u16> release_stamp;  // low 16 bits of the generation counter - 1 when the last user left
  be<u16> unknown_98;
  be<u32> source_key;  // the bound source's word +12; 0 when unbound
  be<u16> size_a;
  be<u16> size_b;
};
GUEST_SIZE(SmallRecordA, 108);
GUEST_OFFSET(SmallRecordA, bind_flags, 90);
GUEST_OFFSET(SmallRecordA, users, 92);
GUEST_OFFSET(SmallRecordA, source_key, 100);
GUEST_OFFSET(SmallRecordA, size_a, 104);

inline constexpr u8 kRecordSurface = 0x02;    // set by the surface subclasses
inline constexpr u8 kRecordBound = 0x04;
inline constexpr u8 kRecordRebindable = 0x08;  // may move to another source while bound
inline constexpr u32 kSourceKey = 12;          // u32 of a source
// Virtual slots of SmallRecordA.
inline constexpr u32 kSlotRecordUnbind = 20;  // ()
inline constexpr u32 kSlotRecordBind = 21;    // (source, context)
// Words of the extent context and the title parameter byte that asks for
// the wide format code.
inline constexpr u32 kExtentContextWidth = 18192;
inline constexpr u32 kExtentContextHeight = 18196;
inline constexpr u32 kTitleParamsWideFormat = 48;  // u8

struct SmallRecordB {
  core::ManagedObject base;
  be<u32> words[5];
  u8 flag_a;
  u8 flag_b;
  u8 pad[2];
};
GUEST_SIZE(SmallRecordB, 112);
GUEST_OFFSET(SmallRecordB, flag_a, 108);

struct SizedSurfaceRecord {
  SmallRecordA base;
  be<u32> size;
};
GUEST_SIZE(SizedSurfaceRecord, 112);

struct TintedSurfaceRecord {
  SmallRecordA base;
  be<u32> unknown_108;
  be<float> tint[4];
  be<float> level;
  be<u32> word;
};
GUEST_OFFSET(TintedSurfaceRecord, tint, 112);
GUEST_SIZE(TintedSurfaceRecord, 136);

// ---------------------------------------------------------------------------
// Small value classes: constructors, copies, destroy bodies and loads

// A fader inside a larger object.
inline constexpr u32 kFaderCurrent = 532;   // f32
inline constexpr u32 kFaderTarget = 536;    // f32
inline constexpr u32 kFaderDuration = 540;  // u32
inline constexpr u32 kFaderObject = 172;    // u32: the object UpdateFaderAndTest updates
inline constexpr u32 kSlotFaderUpdate = 30;
inline constexpr u32 kSlotOwnerForward18 = 18;
inline constexpr u32 kSlotOwnerForward20 = 20;
inline constexpr u32 kNameTextOffset = 32;  // CopyNameText's source text
inline constexpr u32 kSmallRecordGOwned = 116;  // u32: owned object

inline constexpr u32 kMatrixBlockRecordSize = 280;

// ---------------------------------------------------------------------------
// Ramp values and their bit-stream record forms

// A value that moves towards its target by `rate` per step while active.
struct RampValue {
  u8 active;
  u8 pad[3];
  be<float> value;
  be<float> target;
  be<float> rate;
};
GUEST_SIZE(RampValue, 16);

// The stream forms leave the fourth lane alone.
struct Vec3AndScalar {
  be<float> v[4];
  be<float> scalar;
};
GUEST_SIZE(Vec3AndScalar, 20);

// Two references into the global entry table (travelling as indexes, -1 for
// none), a ramp and a word.
struct TableRefRecord {
  be<u32> first;
  be<u32> second;
  RampValue ramp;
  be<u32> value;
};
GUEST_SIZE(TableRefRecord, 28);
GUEST_OFFSET(TableRefRecord, ramp, 8);

inline constexpr u32 kTableEntrySize = 32;
inline constexpr u32 kNoTableEntry = 0xFFFFFFFF;
inline constexpr u32 kSnapshotSourceLevel = 12;  // f32 of the snapshot's source
inline constexpr u32 kSnapshotSecondKind = 24;   // u32 of the second record; 1 takes part

// ---------------------------------------------------------------------------
// Small managed classes and member forwarding

// A plain record with two size limits.
struct LimitPairRecord {
  be<u32> kind;
  be<u32> value;
  be<float> scale;
  be<u32> low_limit;
  be<u32> high_limit;
};
GUEST_SIZE(LimitPairRecord, 20);
inline constexpr u32 kLowLimit = 2048;
inline constexpr u32 kHighLimit = 4096;

inline constexpr u32 kSlotNotify = 13;         // RenameAndNotify: (object)
inline constexpr u32 kSlotForward17 = 17;      // (member, ..., 64, 0xFFFF; f1 the unit value)
inline constexpr u32 kForwardLevel = 64;
inline constexpr u32 kForwardMask = 0xFFFF;
inline constexpr u32 kRenamedFlag = 0x10;      // flag word +56
inline constexpr u32 kModeObjectMode = 264;    // u32
inline constexpr u32 kModeObjectFlags = 160;   // u32; bit 0x1 forwards mode changes
inline constexpr u32 kModeObjectMember = 208;  // u32
inline constexpr u32 kForwardMember = 96;      // u32: ForwardToMemberSlot17's member

// ---------------------------------------------------------------------------
// Guest addresses
namespace address {

inline constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);
inline constexpr u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);

inline constexpr u32 kRandomInt = AddressOf(guest::core::routine::RandomInt);

}  // namespace address

// ---------------------------------------------------------------------------
// Title data
namespace title {

// The data-less interface every destructor chain ends with.
inline constexpr u32 kInterfaceVtable = guest::core::title::kRootVtable;

inline constexpr u32 kTimedNodeValue = guest::core::title::kFloatZero;  // a new node's value, the start of maxima
inline constexpr u32 kRingThreshold = guest::core::title::kFloatZero;   // conditional appends
inline constexpr u32 kUnscaledLink = guest::core::title::kFloatOne;     // scale of an unlinked node's link

}  // namespace title

// ---------------------------------------------------------------------------
// Guest globals

}  // namespace corvale::guest::objects
