// Game-state snapshots: the sync of the whole game state through a stream
// context, and the save and restore that a script requests through the
// session's save block.
#include <algorithm>
#include <cstring>

#include "guest/app/snapshots.h"
#include "guest/app/world_internal.h"
#include "guest/core/objects.h"
#include "runtime/base/log.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

namespace {

qel::log::LogCategory g_log("guest.app.snapshot", "Game-state snapshots");

constexpr u32 kSessionSaveRefusal = 464;    // element holder asked before a save
constexpr u32 kSessionSaveDoneWord = 472;   // non-zero: ask the element above
constexpr u32 kSessionSaved = 492;          // element holder told after a save
constexpr u32 kSessionRestored = 520;       // element holder told after a restore
// Offset of the word that a save copies into the header from the object in kPlayerSlotTable, and
// that a restore puts back.
constexpr u32 kHeldObjectWord = 44;
// Counts restores in progress: raised at the start of a restore and lowered at its end.
constexpr u32 kContextOperations = 98368;   // word of the global context
constexpr u32 kContextEffects = 28;
constexpr u32 kRenderObjectsWord = 524;
constexpr u32 kWorldWord356 = 356;
constexpr u32 kWorldMarkWord = 912;
// Either bit makes MarkWorld do nothing. One of them is the bit it sets itself, so a second call
// changes nothing while that bit stays set.
constexpr u32 kMarkBlockers = world_flag::kTransition100000 | world_flag::kTransition80000;
// Bit of the net mode word that turns the whole state sync off.
constexpr u32 kSlotSyncOff = 0x02;
constexpr u32 kRegistryChannel = 2;
constexpr u32 kServiceWaitCount = 36;
// During a mode change a save goes ahead only from this wait count on: a count of 1 skips it, a
// count of 2 lets it through.
constexpr s32 kModeChangeSaveWaits = 2;
constexpr u32 kObjectSlotSync = 20;
constexpr u32 kNoticeRecordSize = 32;
constexpr u32 kRestoreRecordSize = 64;
constexpr u32 kPairRecordSize = 16;

// The checks that both directions share: the current slot and the entry
// object exist. Gives the entry, 0 when a check fails.
u32 SlotAndEntry(const Guest& g, const SaveBlock& block) {
  // The two arrays get their lengths from different helpers. A negative index or one equal to the
  // length fails. The entry word can itself be 0, which callers treat like a failed check.
  const s32 slot = block.current_slot;
  if (slot < 0 || static_cast<u32>(slot) >= core::CountedArrayCount(g, block.slots.value())) return 0;
  const s32 entry = block.entry_index;
  if (entry < 0 || static_cast<u32>(entry) >= core::CountedArrayWord(g, block.entries.value())) return 0;
  return g.Read<u32>(block.entries.value() + 4 * static_cast<u32>(entry));
}

// Makes no range check of its own; call it only after SlotAndEntry has returned a non-zero entry
// for the same block.
u32 CurrentSlot(const Guest& g, const SaveBlock& block) {
  return g.Read<u32>(block.slots.value() + 4 * static_cast<u32>(block.current_slot.value()));
}

// Zeroing the whole structure also resets the overflow field that a save tests at the end. The
// stream only points at the buffer, so the buffer has to outlive it.
void InitBitStream(Guest& g, u32 stream, u32 buffer, u32 capacity) {
  std::memset(g.Host(stream), 0, sizeof(core::BitStream));
  auto& s = g.At<core::BitStream>(stream);
  s.buffer = buffer;
  s.capacity = static_cast<s32>(capacity);
}

// Returns the address of the word, not its value, and asks for the global context anew on each
// call.
u32 ContextWord(Guest& g, u32 offset) { return g.Call(guest::objects::routine::GetGlobalContext) + offset; }

// Marks the world as in transition and sets the session heap slot to -1, unless one of the
// blocking bits is already set.
void MarkWorld(Guest& g, u32 world_address) {
  if (world::Has(g, world_address, kMarkBlockers)) return;
  g.Write<u32>(world_address + kWorldMarkWord, 0);
  world::Set(g, world_address, world_flag::kTransition80000);
  g.Write<s32>(guest::core::title::kSessionHeapSlot, -1);
}

// Fills the caller's record and returns its address, so that it can stand as an argument of
// another call. A restore uses one record for both notices, the second overwriting the first.
u32 Notice(Guest& g, u32 record, u32 block, u8 flag) {
  g.Call(guest::script::routine::InitKeyPairMessage, record, block, static_cast<u32>(flag));
  return record;
}

}  // namespace

// Writing and reading share this one sequence, which keeps both directions in step. A step added
// or moved here changes the order in which slots are read back, so slots written before the change
// no longer match. Scripts stay paused until the function returns.
void SyncGameStateWithStream(Guest& g, u32 object, u32 context) {
  if (g.Read<u32>(guest::core::title::kNetModeWord) & kSlotSyncOff) return;
  world::ScriptsPaused paused(g);
  if (const u32 current = g.Read<u32>(guest::core::title::kGlobalStateObject)) g.Call(guest::app::routine::ResetForStreamRead, current, context);
  const auto& c = g.At<StreamContext>(context);
  // Write is tested first and wins if both flags are set. With neither flag, only the playback
  // state is skipped.
  if (c.flags & kStreamWrite) {
    g.Call(guest::render::routine::WritePlaybackState, c.write_stream.value());
  } else if (c.flags & kStreamRead) {
    g.Call(guest::render::routine::ReadPlaybackState, c.read_stream.value());
  }
  if (object != 0) g.CallVirtual(object, kObjectSlotSync, context);
  g.Call(guest::script::routine::SyncChildSlots, context);
  g.Call(guest::script::routine::SyncScriptOpsWithStream, context);
  g.Call(guest::script::routine::SyncElementsWithStream, context);
  g.Call(guest::app::routine::SyncCueSequencesWithStream, context);
}
GUEST_FUNCTION(0x8225DE00, SyncGameStateWithStream);

// Builds the snapshot in a stack buffer and copies it to the slot at the very end, so a save that
// stops halfway leaves the slot's former contents in place.
void SaveGameStateSnapshot(Guest& g, u32 block_address) {
  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
  const u32 current = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (session == 0 || current == 0) return;
  if (world::Has(g, current, world_flag::kModeChange) &&
      g.Read<s32>(world::Service(g) + kServiceWaitCount) < kModeChangeSaveWaits) {
    return;
  }
  auto& block = g.At<SaveBlock>(block_address);
  const u32 entry = SlotAndEntry(g, block);
  if (entry == 0) return;
  // The request is cleared only now: the exits above leave it set, while a refusal, an oversized
  // slot or an overflow below uses it up.
  block.mode = block.mode & ~kSnapshotSave;

  // The element is asked only when its word is non-zero, and a result of exactly 0 refuses the
  // save. Without the element the save goes ahead.
  if (g.Read<u32>(session + kSessionSaveDoneWord) != 0 &&
      world::EvaluateElement(g, session + kSessionSaveRefusal) == g.Read<float>(guest::core::title::kFloatZero)) {
    return;
  }

  // Two limits apply: the capacity bounds what the stream may write, and the slot's own size
  // decides how much is copied out. Both are checked against the buffer.
  const u32 capacity = g.Call(guest::script::routine::GetSnapshotCapacity, block_address);
  const u32 slot = CurrentSlot(g, block);
  const u32 slot_size = core::CountedArrayCount(g, slot);
  // The state is written into a buffer of fixed size and then copied out by
  // the slot's size: a larger slot (or capacity) would run past the buffer.
  if (capacity > kSnapshotBufferSize || slot_size > kSnapshotBufferSize) {
    QEL_LOG(g_log, qel::log::kWarning, "guest.app: a snapshot slot of {} bytes (capacity {}) exceeds the {}-byte buffer; not saved",
                    slot_size, capacity, kSnapshotBufferSize);
    return;
  }

  // One block on the guest stack, divided in this order: buffer, bit stream, stream context,
  // header. The frame size must cover every part placed below.
  GuestFrame frame(g, kSnapshotBufferSize + sizeof(core::BitStream) + sizeof(StreamContext) + sizeof(SnapshotHeader));
  const u32 buffer = frame.Locals();
  const u32 stream = buffer + kSnapshotBufferSize;
  const u32 context = stream + sizeof(core::BitStream);
  const u32 header = context + sizeof(StreamContext);
  InitBitStream(g, stream, buffer, capacity);
  g.At<StreamContext>(context) = StreamContext{kSnapshotWriteFlags, stream, 0};

  g.Call(guest::script::routine::ClearRecordWords, header);
  auto& h = g.At<SnapshotHeader>(header);
  const u32 held = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  // The word is 0 when there is no held object, so the header field always has a defined value.
  h.held_word = held != 0 ? g.Read<u32>(held + kHeldObjectWord) : 0;
  h.world_key = g.At<GlobalStateObject>(current).key;
  h.second_key = g.At<GameSession>(session).second_key;
  g.Call(guest::script::routine::CopyEntryKeys, current, header + offsetof(SnapshotHeader, block_a));
  g.Call(guest::script::routine::FillKeysBySlot, current, header + offsetof(SnapshotHeader, block_b));
  // The header goes first because a restore has to read the world key before it can decide what to
  // do with the rest.
  g.Call(guest::core::routine::BitStreamWriteBytes, stream, static_cast<u32>(sizeof(SnapshotHeader)), header);

  // The restore reads in this same order: carry-over, pending records, game state, and the records
  // for the object last. Change both sides together.
  g.Call(guest::script::routine::SettingsSaveRecordWriteCarryOver, entry, stream);
  g.Call(guest::script::routine::WriteObjectPresence, current, stream);
  g.Call(guest::app::routine::SyncGameStateWithStream, session, context);
  g.Call(guest::script::routine::FinishWrite, current, stream);

  // An overflow drops the snapshot; neither the slot nor its valid byte has been touched yet.
  if (g.At<core::BitStream>(stream).overflow != 0) return;
  std::memmove(g.Host(slot), g.Host(buffer), slot_size);
  // Set only after the copy, because a restore relies on this byte to know that the slot holds a
  // snapshot.
  g.Write<u8>(block.valid.value() + static_cast<u32>(block.current_slot.value()), 1);
  world::EvaluateElement(g, session + kSessionSaved);
}
GUEST_FUNCTION(0x8225EAF0, SaveGameStateSnapshot);

void RestoreGameStateSnapshot(Guest& g, u32 block_address) {
  // Runs before any check, so it takes effect even when the restore then stops for lack of a valid
  // slot.
  g.Call(guest::effects::routine::EffectsRestoreStep, g.Read<u32>(ContextWord(g, kContextEffects)));
  // Lowered again only by a restore that passes the checks below: one that
  // stops at them leaves the count raised by one more, as the title does.
  {
    const u32 operations = ContextWord(g, kContextOperations);
    g.Write<u32>(operations, g.Read<u32>(operations) + 1);
  }

  auto& block = g.At<SaveBlock>(block_address);
  // The range is checked here, ahead of the same check in SlotAndEntry, because the index is used
  // on the valid bytes first.
  const s32 index = block.current_slot;
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, block.slots.value())) return;
  if (g.Read<u8>(block.valid.value() + static_cast<u32>(index)) == 0) return;
  const u32 entry = SlotAndEntry(g, block);
  if (entry == 0) return;
  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
  const u32 current = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (session == 0 || current == 0) return;

  // Swaps the request bit for the in-progress bit, which stays set until the last statement,
  // whichever branch is taken.
  block.mode = (block.mode & ~kSnapshotRestore) | kSnapshotRestoring;

  GuestFrame frame(g, sizeof(core::BitStream) + sizeof(StreamContext) + sizeof(SnapshotHeader) + kNoticeRecordSize +
                          kRestoreRecordSize + kPairRecordSize);
  const u32 stream = frame.Locals();
  const u32 context = stream + sizeof(core::BitStream);
  const u32 header = context + sizeof(StreamContext);
  const u32 notice = header + sizeof(SnapshotHeader);
  const u32 record = notice + kNoticeRecordSize;
  const u32 pairs = record + kRestoreRecordSize;
  const u32 slot = CurrentSlot(g, block);
  // Reads straight from the slot, with no copy in between; the slot's full size is the limit.
  InitBitStream(g, stream, slot, core::CountedArrayCount(g, slot));
  g.At<StreamContext>(context) = StreamContext{kSnapshotReadFlags, 0, stream};

  g.Call(guest::script::routine::ClearRecordWords, header);
  g.Call(guest::core::routine::BitStreamReadBytes, stream, static_cast<u32>(sizeof(SnapshotHeader)), header);
  const auto& h = g.At<SnapshotHeader>(header);
  if (const u32 held = g.Read<u32>(guest::core::title::kPlayerSlotTable)) g.Write<u32>(held + kHeldObjectWord, h.held_word);
  g.Call(guest::script::routine::SettingsSaveRecordReadCarryOver, entry, stream);
  g.Call(guest::script::routine::ReadPendingRecords, current, stream);

  // A snapshot of another world cannot be applied to the current one. The session gets the saved
  // keys, the current world is marked as ended, and kSnapshotNeedsWorld stays set until a restore
  // finds a matching key. The game-state sync is not run here.
  if (!(h.world_key == g.At<GlobalStateObject>(current).key)) {
    std::memset(g.Host(pairs), 0, kPairRecordSize);
    g.CallAt(AddressOf(guest::script::routine::SetSessionIdentity), session, header + offsetof(SnapshotHeader, world_key),
           header + offsetof(SnapshotHeader, second_key), pairs);
    world::Set(g, current, world_flag::kEnded);
    block.mode = block.mode | kSnapshotNeedsWorld;
  } else {
    if (world::SendsNetworkNotices(g)) {
      // Called by address so that the result can be read as a u32; the next statement hands it on.
      // The notice after the restore ignores the result and uses the plain call.
      const u32 sent = g.CallAt<u32>(AddressOf(guest::script::routine::LookupRegisteredAndCall), kRegistryChannel,
                                   Notice(g, notice, header + offsetof(SnapshotHeader, block_a), 1), 0u, 0u);
      g.Call(guest::script::routine::CallRegistryIfSet, sent);
    }
    {
      // Keeps scripts paused across the transition and the sync, and ends with this block, before
      // the restored element is evaluated.
      world::ScriptsPaused paused(g);
      g.CallVirtual(world::Service(g), kServiceSlotKick);
      const bool prepared = (g.Call(guest::script::routine::ObjectPresenceChanged, current) & 0xFF) != 0;
      if (g.Read<u32>(current + kWorldWord356) == 1) {
        std::memset(g.Host(record), 0, kRestoreRecordSize);
        // The order of the operands matters: the elements step runs even when prepared is false,
        // and only the marking and the mode change depend on both.
        if ((g.Call(guest::script::routine::ElementsRestoreStep, current, record) & 0xFF) != 0 && prepared) {
          MarkWorld(g, current);
          g.Call(guest::app::routine::FinishModeChange, current, 1u);
        }
      } else if (prepared) {
        MarkWorld(g, current);
        g.Call(guest::script::routine::RunPendingTransition, current);
      }
      // Applied after the transition work above; the sync opens its own script pause inside this
      // one.
      g.Call(guest::app::routine::SyncGameStateWithStream, session, context);
      g.Call(guest::script::routine::ReadPendingRecordsForObject, current, stream);
      block.mode = block.mode & ~kSnapshotNeedsWorld;
    }
    world::EvaluateElement(g, session + kSessionRestored);
    if (world::SendsNetworkNotices(g)) {
      g.Call(guest::script::routine::LookupRegisteredAndCall, kRegistryChannel,
             Notice(g, notice, header + offsetof(SnapshotHeader, block_b), 0), 1u, 0u);
    }
    // Cleared again because the earlier step may have used the same record. This second pass runs
    // whatever word 356 holds, and its result is ignored.
    std::memset(g.Host(record), 0, kRestoreRecordSize);
    g.Call(guest::script::routine::ElementsRestoreStep, current, record);
  }

  if (const u32 holder = g.Read<u32>(guest::core::title::kSceneServices)) {
    g.Call(guest::render::routine::RenderObjectsRestoreStep, g.Read<u32>(holder + kRenderObjectsWord));
  }
  // Balances the increment at the top, for a restore of the current world and for one that asked
  // for another world.
  const u32 operations = ContextWord(g, kContextOperations);
  g.Write<u32>(operations, g.Read<u32>(operations) - 1);
  block.mode = block.mode & ~kSnapshotRestoring;
}
GUEST_FUNCTION(0x8225EE08, RestoreGameStateSnapshot);

}  // namespace corvale::guest::app
