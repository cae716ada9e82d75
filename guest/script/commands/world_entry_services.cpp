// The world entry services of the game loop: entry requests and their
// settling, the world's two record slots, activation, the world's own load
// and teardown, and the two services over the cinematic managers.
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/classes.h"
#include "guest/kit/instructions.h"
#include "runtime/base/log.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/nodes/title_data.h"
#include "guest/script/elements/camera_stack_array.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::commands {

namespace {

// Entry requests run down one path: a request either makes its entry the current one at once or,
// while the world is busy, parks its 64-bit key, which the settling call later resolves. Both work
// on the same three pieces of world state: current entry, pending key and flag word. The current
// cinematic manager can make a request redundant or hold back its settling. World records are
// built slot by slot from the world's own two heaps, and teardown releases them before the object
// whose address they carry. Objects here are guest addresses plus byte offsets, so the offsets
// below must match the guest layout exactly.
qel::log::LogCategory g_log("guest.script.world", "World entry services");

// The world's fields.
constexpr u32 kActivation = 100;     // bit 0: the world can be activated
// The world owns this object; records receive only a copy of the address, so it has to outlive
// them.
constexpr u32 kOwnedObject = 104;    // freed by the destructor, copied into records
constexpr u32 kLoadedA = 108, kOptionalObject = 112, kLoadedB = 116;
constexpr u32 kEntryArray = 120;     // owned pointer array
// Seven holders of 28 bytes cover +160 to +355. The activation element at +188 is the second of
// them (160 + 28 * 1), so it is destroyed along with the holders and needs no teardown of its own.
constexpr u32 kListHolders = 160, kListHolderSize = 28, kListHolderCount = 7;
constexpr u32 kActivationElement = 188;
constexpr u32 kFlags = 360;
constexpr u32 kCountedA = 376, kCountedB = 380;
constexpr u32 kRecordSlots = 392;
// Two heaps of 216 bytes lie back to back, at +400 and +616, and end at +832, where the owned
// array begins. The last two offsets are relative to a heap, not to the world.
constexpr u32 kHeaps = 400, kHeapSize = 216, kHeapAllocator = 40, kHeapOwnAllocator = 156;
constexpr u32 kOwnedArray = 832;
constexpr u32 kCurrentEntry = 896;
constexpr u32 kPendingKey = 900;

// The masks overlap: 0x1600 is 0x1000 + 0x400 + 0x200, so marking an entry as become current also
// sets the busy and taken bits. That is what makes the next request park instead of replacing the
// entry.
constexpr u32 kTaken = 0x200, kBecameCurrent = 0x1600, kBusy = 0x1000, kParkedTakes = 0x2000,
              kEntryFlagMirror = 0x4000, kPendingOutstanding = 0x200000;

// Entries.
constexpr u32 kEntryKey = 8, kEntryHandle = 24, kEntryFlag = 28, kEntryCineTakes = 29;
constexpr u32 kSlotBecomeCurrent = 7;
// The GameScriptObject's gate (its element word at +640) and notification.
constexpr u32 kGate = 632, kGateElement = 640, kNotification = 660;
// Cinematic managers.
constexpr u32 kManagerKey = 48, kManagerHeap = 4, kManagerTakes = 252, kManagerStep = 253, kManagerRelease = 254;
// Records.
constexpr u32 kRecordSize = 216, kRecordAlignment = 4, kRecordKey = 48, kRecordMask = 92, kRecordOwned = 104;
constexpr u32 kSlotValidate = 15, kSlotDelete = 9, kSlotActivate = 21;
constexpr u32 kSlotAllocate = 4, kSlotDropHeap = 10, kSlotLoad = 5, kSlotAfterLoad = 6, kSlotNamed = 13;
// The global context's nesting counter.
constexpr u32 kNesting = 98368;
// The camera-stack record's two words cleared on activation.
constexpr u32 kCameraWordA = 5152, kCameraWordB = 5156;
// The old layout's entry.
constexpr u32 kOldEntrySize = 56, kOldEntryName = 8, kOldEntryHalves = 44, kOldEntryList = 48;

// Chunk versions.
constexpr u32 kLoadedFirst = 3, kLoadedLast = 11;

// The address passed is that of the key, not the key itself; the same holds for the `key`
// parameters below. A key of 0 stands for no key.
u64 KeyAt(const Guest& g, u32 address) { return g.Read<u64>(address); }

// The index is unsigned and the table has two places, so an index above 1, including a stored -1,
// means there is no current manager. Callers test for 0.
u32 CurrentCineManager(const Guest& g) {
  const u32 index = g.Read<u32>(guest::core::title::kCineManagerIndex);
  return index > 1 ? 0 : g.Read<u32>(guest::core::title::kCineManagers + 4 * index);
}

// Reads the flag word afresh each time, so a copy a caller took earlier does not show the change.
// Writing such a copy back later would undo it.
void SetFlags(Guest& g, u32 world, u32 mask, bool on) {
  const u32 flags = g.Read<u32>(world + kFlags);
  g.Write<u32>(world + kFlags, on ? flags | mask : flags & ~mask);
}

// The key and its outstanding bit are dropped together, so that the bit never outlives the key it
// belongs to.
void ClearPending(Guest& g, u32 world) {
  g.Write<u64>(world + kPendingKey, 0);
  SetFlags(g, world, kPendingOutstanding, false);
}

// An entry's virtual slot 7, with the address of a cleared stack byte.
void BecomeCurrent(Guest& g, u32 entry) {
  GuestFrame frame(g, 8);
  g.Write<u8>(frame.Locals(), 0);
  g.CallVirtual(entry, kSlotBecomeCurrent, frame.Locals());
}

// Evaluates a float element holder with a fresh parameter record whose first
// float is `first` and the others K0, and a context whose subject is
// `subject` and whose flag byte is 1.
float EvaluateHolder(Guest& g, u32 holder, float first, u32 subject) {
  // The scratch block is laid out by hand: parameters from 0, the 28-byte context at 96 to 123,
  // the zeroed pair at 128 to 135. The assertion stops the build if a larger parameter record
  // would run into the context.
  constexpr u32 kContextAt = 96, kPairAt = 128, kContextSize = 28, kContextFlag = 24;
  static_assert(sizeof(FloatParamRecord) <= kContextAt && kContextAt + kContextSize <= kPairAt);
  GuestFrame frame(g, kPairAt + 8);
  const u32 params = frame.Locals(), context = params + kContextAt, pair = params + kPairAt;
  g.Write<u64>(pair, 0);
  const float k0 = K0(g);
  g.Call(guest::script::routine::FloatParamRecordInit, params, first, k0, k0, k0, pair, pair);
  for (u32 i = 0; i < kContextSize; i += 4) g.Write<u32>(context + i, 0);
  g.Write<u32>(context, subject);
  g.Write<u8>(context + kContextFlag, 1);
  return g.Call(guest::script::routine::EvaluateFloatElement, holder, context, params);
}

// The gate and the notification take K1 for an entry whose flag is set.
float EntryConstant(Guest& g, u32 entry) { return g.Read<u8>(entry + kEntryFlag) != 0 ? K1(g) : K0(g); }
u32 EntrySubject(const Guest& g, u32 entry) { return core::ResolveHandle(g, g.Read<u32>(entry + kEntryHandle)); }

// Both sides are reduced to bool first, because the bit is worth 0x4000 while the entry holds a
// byte. Flags 0x4000 with byte 1 agree, and so do flags 0 with byte 0; flags 0x4000 with byte 0
// differ.
bool FlagMirrors(const Guest& g, u32 flags, u32 entry) {
  return ((flags & kEntryFlagMirror) != 0) == (g.Read<u8>(entry + kEntryFlag) != 0);
}

}  // namespace

// Makes the entry current or parks its key, and returns nothing either way: a caller learns the
// outcome from the world's fields. A key that is already pending, current or held by the current
// manager is ignored, so repeating a request does no further work. With nothing pending, a key of
// 0 equals the pending key and ends here as well.
void RequestWorldEntry(Guest& g, u32 world, u32 key) {
  const u64 wanted = KeyAt(g, key);
  if (wanted == KeyAt(g, world + kPendingKey)) return;
  if (const u32 current = g.Read<u32>(world + kCurrentEntry); current != 0 && KeyAt(g, current + kEntryKey) == wanted) return;
  if (const u32 manager = CurrentCineManager(g); manager != 0 && KeyAt(g, manager + kManagerKey) == wanted) return;

  g.Call(guest::script::routine::StepCineSwitch, world);  // PrepareWorldRequest
  const u32 entry = g.Call(guest::script::routine::ForEachWorldEntry, key);
  if (entry == 0) return;
  // Slot 7 runs before the gate is asked, so an entry the gate then refuses has still had this
  // call.
  BecomeCurrent(g, entry);

  const u32 script = g.Read<u32>(guest::core::title::kCurrentSession);  // the GameScriptObject
  if (script != 0 && g.Read<u32>(script + kGateElement) != 0) {
    const float answer = EvaluateHolder(g, script + kGate, EntryConstant(g, entry), EntrySubject(g, entry));
    // An answer equal to K0 refuses the request, and the world's current entry, pending key and
    // flags are not written after that. A NaN answer compares unequal and lets the request
    // through.
    if (static_cast<double>(answer) == static_cast<double>(K0(g))) return;
  }

  // An older parked request is dealt with first. If its entry still resolves and has its flag byte
  // set, it wins and the new request is dropped; otherwise it is cleared to make room for the new
  // one.
  if (KeyAt(g, world + kPendingKey) != 0) {
    const u32 pending = g.Call(guest::script::routine::ForEachWorldEntry, world + kPendingKey);
    if (pending != 0) {
      BecomeCurrent(g, pending);
      if (g.Read<u8>(pending + kEntryFlag) != 0) return;
    }
    ClearPending(g, world);
  }

  // Read only now, after the guest calls above, which may have changed the word. The branches
  // below rely on this copy.
  const u32 flags = g.Read<u32>(world + kFlags);
  if ((flags & kBusy) == 0) {
    g.Write<u32>(world + kCurrentEntry, entry);
    g.Write<u32>(world + kFlags, flags | kBecameCurrent);
    SetFlags(g, world, kEntryFlagMirror, g.Read<u8>(entry + kEntryFlag) != 0);
  } else {
    // The key is parked rather than the entry's address, so settling looks the entry up again and
    // notices if it no longer resolves.
    g.Write<u64>(world + kPendingKey, wanted);
    if (g.Read<u8>(entry + kEntryFlag) != 0) SetFlags(g, world, kParkedTakes, true);
    // A parked entry is announced only when its flag differs from the mirrored bit. With the bit
    // clear, an entry with flag 0 returns here, while one with flag 1 goes on to the notification.
    if (FlagMirrors(g, flags, entry)) return;
  }

  if (script != 0) EvaluateHolder(g, script + kNotification, EntryConstant(g, entry), EntrySubject(g, entry));
}
GUEST_FUNCTION(0x822518D8, RequestWorldEntry);

// Acts only while there is no current entry and a key is parked, so it can be called repeatedly. A
// key whose entry no longer resolves is discarded.
void SettlePendingWorldEntry(Guest& g, u32 world) {
  if (g.Read<u32>(world + kCurrentEntry) != 0 || KeyAt(g, world + kPendingKey) == 0) return;
  const u32 entry = g.Call(guest::script::routine::ForEachWorldEntry, world + kPendingKey);
  if (entry == 0) {
    ClearPending(g, world);
    return;
  }
  const u32 flags = g.Read<u32>(world + kFlags);
  // With a manager present, the parked entry is taken only if the manager and the entry both allow
  // it and the entry's flag agrees with the mirrored bit. Otherwise the key stays parked for a
  // later call.
  if (const u32 manager = CurrentCineManager(g)) {
    const bool takes = g.Read<u8>(manager + kManagerTakes) != 0 && g.Read<u8>(entry + kEntryCineTakes) != 0 &&
                       FlagMirrors(g, flags, entry);
    if (!takes) return;
  } else if ((flags & kBusy) == 0) {
    // The key is copied out and the pending state cleared before the new request.
    // RequestWorldEntry returns at once for a key equal to the pending one, and passing the
    // world's own field would hand it a key that has just been zeroed.
    GuestFrame frame(g, 8);
    g.Write<u64>(frame.Locals(), KeyAt(g, world + kPendingKey));
    ClearPending(g, world);
    g.Call(guest::script::routine::RequestWorldEntry, world, frame.Locals());
    return;
  }
  // Reached when the manager takes the entry, or when there is no manager but the world is busy.
  // The gate and the notification of RequestWorldEntry are not run on this path.
  SetFlags(g, world, kTaken, true);
  g.Write<u32>(world + kCurrentEntry, entry);
  BecomeCurrent(g, entry);
  ClearPending(g, world);
}
GUEST_FUNCTION(0x82251D00, SettlePendingWorldEntry);

// Builds a record for slot k (0 or 1) in heap k, after releasing what the slot held. Only the low
// byte of `flag` counts: zero stores the record in the slot, anything else leaves that store out
// and just returns the address.
u32 CreateWorldRecord(Guest& g, u32 world, u32 key, u32 k, u32 flag) {
  g.Call(guest::script::routine::UnloadChild, world, k);  // ReleaseWorldRecordSlot
  // For k = 1 the allocator is read at 400 + 216 + 40 = +656. A null allocator is handled like a
  // failed allocation.
  const u32 allocator = g.Read<u32>(world + kHeaps + kHeapSize * k + kHeapAllocator);
  const u32 block = allocator != 0 ? g.CallVirtual<u32>(allocator, kSlotAllocate, kRecordSize, kRecordAlignment, 0u, 0u) : 0;
  // Without a block there is no record to fill in.
  if (block == 0) return 0;
  const u32 record = g.Call(guest::script::routine::Class102Construct, block, world);  // WorldRecord::WorldRecord
  g.Write<u64>(record + kRecordKey, KeyAt(g, key));
  // Gives each slot a bit of its own: 0x400000 for k = 0 and 0x800000 for k = 1.
  g.Write<u32>(record + kRecordMask, static_cast<u32>(ShiftLeftWord(0x100000, k + 2)));
  g.Write<u32>(record + kRecordOwned, g.Read<u32>(world + kOwnedObject));
  if ((flag & 0xFF) == 0) g.Write<u32>(world + kRecordSlots + 4 * k, record);
  return record;
}
GUEST_FUNCTION(0x82250CD0, CreateWorldRecord);

// Returns 0 for a zero key, a failed allocation or a record that fails validation. A record
// already listed under the key is returned as it is, whatever k was asked for, and the slot is
// then not released.
u32 FindOrCreateWorldRecord(Guest& g, u32 world, u32 key, u32 k, u32 flag) {
  if (KeyAt(g, key) == 0) return 0;
  if (const u32 found = g.Call(guest::script::routine::FindListEntryByKey, world, key)) return found;
  const u32 record = g.Call(routine::CreateWorldRecord, world, key, k, flag);
  if (record == 0) return 0;
  if ((g.CallVirtual<u32>(record, kSlotValidate) & 0xFF) != 0) return record;
  g.CallVirtual(record, kSlotDelete, 1u);
  // The slot never keeps a record that was deleted.
  if (g.Read<u32>(world + kRecordSlots + 4 * k) == record) g.Write<u32>(world + kRecordSlots + 4 * k, 0);
  return 0;
}
GUEST_FUNCTION(0x82250D80, FindOrCreateWorldRecord);

// `keys` points at two adjacent 64-bit keys, the second 8 bytes on. Both slots are released before
// either key is looked up, and a zero key creates no record for its slot.
void CreateWorldRecordPair(Guest& g, u32 world, u32 keys) {
  g.Call(guest::script::routine::UnloadBothChildren, world);  // ReleaseWorldRecordSlots
  g.Call(guest::script::routine::FindOrCreateWorldRecord, world, keys, 0u, 1u);
  g.Call(guest::script::routine::FindOrCreateWorldRecord, world, keys + 8, 1u, 1u);
}
GUEST_FUNCTION(0x82250E60, CreateWorldRecordPair);

namespace {

// The activation core answers whether it activated the world, which it can
// only do while bit 0 of +100 is set: its body clears that bit as it acts
// and gives no answer of its own, so the bit read before the call is the
// answer.
bool ActivateWorldCore(Guest& g, u32 world) {
  // Must be read before the call; afterwards the bit is already cleared and the answer would be
  // false even for a world that was activated.
  const bool can = (g.Read<u32>(world + kActivation) & 1) != 0;
  g.Call(guest::script::routine::DeactivateObjectGroup, world);  // ActivateWorldCore
  return can;
}

}  // namespace

u32 ActivateWorld(Guest& g, u32 world) {
  const u32 context = g.Call(guest::objects::routine::GetGlobalContext);
  g.Write<u32>(context + kNesting, g.Read<u32>(context + kNesting) + 1);
  g.Call(guest::script::routine::KillMarkedObjects);  // PrepareGlobalContext
  // This and the camera clearing come before the activation bit is looked at, so they take effect
  // even when the answer is 0. ActivateWorldWithFloat differs: it tests the bit first and does
  // nothing without it.
  for (u32 k = 0; k < 2; ++k) {
    if (const u32 record = g.Read<u32>(world + kRecordSlots + 4 * k)) g.CallVirtual(record, kSlotActivate);
  }
  if (const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks)) {
    for (u32 i = 0; i < elements::kCameraStackCount; ++i) {
      const u32 record = stacks + elements::kCameraStackSize * i + elements::kCameraStackRecord;
      g.Write<u32>(record + kCameraWordA, 0);
      g.Write<u32>(record + kCameraWordB, 0);
    }
  }
  g.Write<u32>(guest::script::title::kCameraOwnerWord, 0);
  if (!ActivateWorldCore(g, world)) return 0;
  g.Write<u32>(context + kNesting, g.Read<u32>(context + kNesting) - 1);
  return 1;
}
GUEST_FUNCTION(0x82250EA8, ActivateWorld);

u32 ActivateWorldWithFloat(Guest& g, u32 world) {
  if ((g.Read<u32>(world + kActivation) & 1) == 0) return 0;
  // The float result is dropped; the element is evaluated for its effects. ActivateWorldCore reads
  // the bit again, so an evaluation that clears it turns the answer into 0.
  EvaluateHolder(g, world + kActivationElement, K0(g), 0);
  return ActivateWorldCore(g, world) ? 1 : 0;
}
GUEST_FUNCTION(0x82250F80, ActivateWorldWithFloat);

namespace {

// Leaves the stream at the chunk's end and closes it.
u32 SkipChunk(Guest& g, u32 reader, u32 handle) {
  // The end offset comes from the reader, so it has to be used before the reader is closed. The 0
  // returned lets the loader pass it straight on as its own failure result.
  g.Call(guest::core::routine::StreamHandleSeek, handle, g.At<core::ChunkReader>(reader).end.value());
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 0;
}

// Advances the reader by one word. Where a layout has words that are no longer kept, the loader
// calls this just for that and ignores the value.
u32 ReadWord(Guest& g, u32 reader) {
  GuestFrame frame(g, 8);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, frame.Locals());
  return g.Read<u32>(frame.Locals());
}

// The old layout keeps the entry array inside one 56-byte Class276 entry:
// the array at +120 becomes that one entry. Returns the entry, or 0 when it cannot be
// allocated.
u32 MakeOldLayoutEntry(Guest& g, u32 world, u32 context) {
  const u32 array = world + kEntryArray;
  g.Call(guest::core::routine::ResizeOwnedPtrArray, array, 1u);
  const u32 data = g.Read<u32>(array);
  if (data == 0) return 0;
  // The element left in the array is deleted and its place zeroed before anything is allocated, so
  // a failed allocation leaves a null there and not the address of a deleted object.
  if (const u32 previous = g.Read<u32>(data)) g.CallVirtual(previous, kSlotDelete, 1u);
  g.Write<u32>(data, 0);
  const u32 allocator = context != 0 ? g.Read<u32>(context + classes::kHeapArenaOffset) : 0;
  const u32 entry = allocator != 0 ? g.CallVirtual<u32>(allocator, kSlotAllocate, kOldEntrySize, 4u, 0u, 0u) : 0;
  if (entry == 0) return 0;
  g.Write<u32>(entry, guest::script::nodes::title::kClass276Vtable);
  g.Write<u32>(entry + 4, world);
  g.Write<u16>(entry + kOldEntryHalves, 0);
  g.Write<u16>(entry + kOldEntryHalves + 2, 0);
  g.Write<u8>(entry + kOldEntryName, 0);
  // Its entry array starts empty, with the entry as its elements' context
  // (the class's own construction of that array).
  g.Write<u32>(entry + kOldEntryList, 0);
  g.Write<u32>(entry + kOldEntryList + 4, entry);
  g.Write<u32>(data, entry);
  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), entry + kOldEntryName, guest::app::title::kNestedEntryNameFormat);
  g.CallVirtual(entry, kSlotNamed);
  return entry;
}

}  // namespace

// Reads chunk versions 3 to 11 and returns 1, or returns 0 with the stream at the chunk's end. The
// reads have to keep the order of the data in the stream, so a version test cannot be moved past a
// neighbouring read. A refusal at the optional object count comes after other parts have loaded,
// so 0 does not mean the world is unchanged, and the after-load slot is not called then.
u32 GlobalStateObjectLoad(Guest& g, u32 world, u32 handle, u32 context) {
  GuestFrame frame(g, sizeof(core::ChunkReader) + 8);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 11u, u8{1});
  const u32 version = g.At<core::ChunkReader>(reader).version;
  if (version < kLoadedFirst || version > kLoadedLast ||
      (g.Call(guest::core::routine::LoadVersion1Container, world, handle) & 0xFF) == 0) {
    return SkipChunk(g, reader, handle);
  }
  g.Call(guest::script::routine::DestroyCineManager, world);  // WorldReleaseStep
  if (version > 7) g.Call(guest::core::routine::ReadObjectInOwnerHeap, world + kLoadedB, reader);
  // Versions up to 7 do not read the object at +116, so whatever that field already holds is
  // passed here.
  g.Call(guest::render::routine::HandleSet3Add, g.Read<u32>(world + kOwnedObject), g.Read<u32>(world + kLoadedB));  // AttachWorldObjects
  g.Call(guest::core::routine::LoadObjectList, world, reader, context);
  if (version < 4) {
    // Every optional object takes at least its id word: a count the chunk
    // cannot hold is damage, and the chunk is refused.
    const u32 count = ReadWord(g, reader);
    // The division gives the largest count that could fit: with 40 bytes left, 10 is accepted and
    // 11 refused. It also keeps a damaged count from driving the loop below billions of times.
    if (count > core::ChunkBytesLeft(g, reader) / 4) {
      QEL_LOG(g_log, qel::log::kError, "guest.script: a world chunk counts {} optional objects, more than it holds; it is skipped", count);
      return SkipChunk(g, reader, handle);
    }
    for (u32 i = 0; i < count; ++i) g.Call(guest::core::routine::SkipOptionalObject, reader);  // ChunkReader::ReadOptionalObject
  } else {
    g.Call(guest::core::routine::ReadObjectInOwnerHeap, world + kLoadedA, reader);
    if (version >= 5 && version <= 9) g.Call(guest::core::routine::ReadObjectFromHeap, reader, context);
  }
  // From version 6 on the entries load straight into the world's array. Older versions load them
  // into the list inside the single entry that the array then holds.
  u32 array = world + kEntryArray;
  if (version < 6) {
    const u32 entry = MakeOldLayoutEntry(g, world, context);
    if (entry == 0) {
      // Nothing holds the entries then: their data is stepped over, which
      // leaves the stream at the chunk's end (nothing follows them below
      // version 6).
      QEL_LOG(g_log, qel::log::kError, "guest.script: no room for the entry of a version-{} world; its entries are skipped", version);
      g.Call(guest::core::routine::StreamHandleSeek, handle, g.At<core::ChunkReader>(reader).end.value());
      array = 0;
    } else {
      array = entry + kOldEntryList;
    }
  }
  if (array != 0) g.Call(guest::core::routine::LoadOwnedPtrArray, array, reader);
  if (version == 7 || version == 8) {
    ReadWord(g, reader);
    ReadWord(g, reader);
  }
  if (version == 11) {
    // The flag byte uses the 8 spare bytes the frame reserves behind the reader.
    const u32 flag = reader + sizeof(core::ChunkReader);
    g.Write<u8>(flag, 0);
    g.Call(guest::core::routine::ChunkReaderReadBool, reader, flag);
    if (g.Read<u8>(flag) != 0) {
      if (const u32 object = g.Read<u32>(world + kOptionalObject)) {
        g.CallVirtual(object, kSlotLoad, handle, g.Call(guest::core::routine::FindHeapForPointer, object));
      }
    }
  }
  g.CallVirtual(world, kSlotAfterLoad, context, 0u);
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x82251030, GlobalStateObjectLoad);

// Goes from dependents to what they depend on: records and children first, then the object whose
// address the records copied, then arrays and heaps, and the base part last.
void GlobalStateObjectDestructor(Guest& g, u32 world) {
  // Sets the vtable back to this class, so virtual calls made during teardown do not reach
  // overrides of a derived class that is already destroyed.
  g.Write<u32>(world, guest::script::title::kClass101Vtable);
  g.Call(guest::script::routine::UnloadBothChildren, world);  // ReleaseWorldRecordSlots
  g.Call(guest::core::routine::DeleteChildObjects, world);    // CallOnEachChild
  g.Call(guest::objects::routine::ObjectFree, g.Read<u32>(world + kOwnedObject));
  g.Write<u32>(world + kOwnedObject, 0);
  // StepCurrentCineManager tests this global before calling through it, so clearing it keeps that
  // service off a world in teardown.
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, world + kOwnedArray);
  // Heap 1 goes before heap 0, and within each the inner allocator at +156 goes before the heap
  // that contains it.
  for (u32 k : {1u, 0u}) {
    const u32 heap = world + kHeaps + kHeapSize * k;
    g.Call(guest::core::routine::HeapArenaDestroy, heap + kHeapOwnAllocator);  // AllocatorBase::~AllocatorBase
    g.Call(guest::core::routine::HeapDestroy, heap);
  }
  g.Call(guest::core::routine::FreeCountedArray, world + kCountedB);
  g.Call(guest::core::routine::FreeCountedArray, world + kCountedA);
  // The test decrements before the body runs, so the unsigned index goes from 6 down to 0 and the
  // loop ends without wrapping inside the body.
  for (u32 i = kListHolderCount; i-- > 0;) {
    g.Call(guest::script::routine::ListHolderDestroy, world + kListHolders + kListHolderSize * i);
  }
  g.Call(guest::script::routine::Class179DestroyMembers, world);  // WorldBaseDestroy
}
GUEST_FUNCTION(0x82250B58, GlobalStateObjectDestructor);

// Looks at both places in the manager table, not just the current one, and passes over empty ones.
void ReleaseCineManagerHeapsFor(Guest& g, u32 world, u32 heap, u32 mask) {
  for (u32 i = 0; i < 2; ++i) {
    const u32 manager = g.Read<u32>(guest::core::title::kCineManagers + 4 * i);
    if (manager == 0) continue;
    const u32 manager_heap = g.Read<u32>(manager + kManagerHeap);
    if ((static_cast<u32>(g.Call(guest::core::routine::HeapOwnsPointer, manager_heap, heap, mask)) & 0xFF) == 0) continue;
    // The world is told to drop the heap before the release step runs, the same order
    // StepCurrentCineManager keeps.
    g.CallVirtual(world, kSlotDropHeap, g.Call(guest::core::routine::FindHeapForPointer, manager), 0u);
    g.Call(guest::script::routine::DestroyCineManager, manager_heap);  // WorldReleaseStep
  }
}
GUEST_FUNCTION(0x82251308, ReleaseCineManagerHeapsFor);

// Does at most one kind of work per call and returns 1 only after a release. With both bytes set,
// the first call runs the three heap steps and returns 0; the next finds +253 cleared, releases
// and returns 1.
u32 StepCurrentCineManager(Guest& g) {
  const u32 manager = CurrentCineManager(g);
  if (manager == 0) return 0;
  if (g.Read<u8>(manager + kManagerStep) != 0) {
    // Cleared before the steps run, so one request gives one pass.
    g.Write<u8>(manager + kManagerStep, 0);
    const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, manager);
    g.Call(guest::script::routine::KillContainerObjects, heap);  // CineManagerHeapStepA
    g.Call(guest::script::routine::ReleaseHeapElements, heap);   // CineManagerHeapStepB
    g.Call(guest::world::routine::ReleaseHeapObjectsC, heap);    // CineManagerHeapStepC
    return 0;
  }
  if (g.Read<u8>(manager + kManagerRelease) == 0) return 0;
  if (const u32 world = g.Read<u32>(guest::core::title::kGlobalStateObject)) {
    g.CallVirtual(world, kSlotDropHeap, g.Call(guest::core::routine::FindHeapForPointer, manager), 0u);
  }
  g.Call(guest::script::routine::DestroyCineManager, 0u);  // WorldReleaseStep
  return 1;
}
GUEST_FUNCTION(0x82251810, StepCurrentCineManager);

}  // namespace corvale::guest::script::commands
