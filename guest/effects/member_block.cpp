// The optional member block of an effect record (16 bytes: a counted pointer
// array, a 92-byte record array, an owned-object array and the holding
// record): its load from its own chunk behind a presence flag, and deletion;
// Class758, the record that holds one: its versioned load and the release.
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

// (block, open reader): the three arrays, each in its own format.
void MemberBlockLoad(Guest& g, u32 block, u32 reader) {
  g.Call(guest::render::routine::LoadCountedArrayD, block + offsetof(MemberBlock, pointers), reader);
  g.Call(guest::render::routine::LoadArray92, block + offsetof(MemberBlock, entries), reader);
  g.Call(guest::core::routine::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(block + offsetof(MemberBlock, owned)), reader);
}
GUEST_FUNCTION(0x8215A830, MemberBlockLoad);

// (holding record, stream handle, heap): version 0 reads nothing; from
// version 1 a presence flag, then a fresh block at the record's +28 loaded
// from the chunk. The allocations run inside the heap's scope.
void MemberBlockLoadOptional(Guest& g, u32 record, u32 handle, u32 heap) {
  GuestFrame frame(g, classes::kChunkReaderSize + 8);
  const u32 reader = frame.Locals(), guard = reader + classes::kChunkReaderSize, present = guard + 4;
  g.Call(guest::core::routine::ScopeSuspendGuardConstruct, Ptr<core::ScopeSuspendGuard>(guard), Ptr<core::Heap>(heap));
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 1u, u8{1});
  if (g.Read<u32>(reader + classes::kChunkReaderVersionOffset) < 1) {
    classes::SeekToChunkEnd(g, reader);
  } else {
    g.Write<u8>(present, 0);
    g.Call(guest::core::routine::ChunkReaderReadBool, reader, present);
    if (g.Read<u8>(present) != 0) {
      const u32 arena = g.Read<u32>(heap + classes::kHeapArenaOffset);
      const u32 block = g.CallVirtual<u32>(arena, classes::kArenaAllocSlot, u32{sizeof(MemberBlock)}, 0u, 0u, 0xFFFFFFFFu);
      if (block != 0) {
        for (const u32 at : {0u, 4u, 8u}) g.Write<u32>(block + at, 0);
        g.Write<u32>(block + offsetof(MemberBlock, holder), record);
      }
      g.Write<u32>(record + kMemberBlockHolderOffset, block);
      if (block != 0) {
        MemberBlockLoad(g, block, reader);
      } else {
        // The title would load the members through address 0: the chunk's
        // members are passed over instead and the record keeps no block.
        GUEST_LOG_ONCE(kWarning, "corvale: no memory for the member block of record {:08X}; its members are skipped", record);
        classes::SeekToChunkEnd(g, reader);
      }
    }
  }
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  g.Call(guest::core::routine::ScopeSuspendGuardDestroy, Ptr<core::ScopeSuspendGuard>(guard));
}
GUEST_FUNCTION(0x8215A8E0, MemberBlockLoadOptional);

// (block, flags) -> block: the three arrays released, last first; the block
// freed to its heap on flag bit 0.
u32 MemberBlockDeletingDestructor(Guest& g, u32 block, u32 flags) {
  g.Call(guest::core::routine::DeleteOwnedPtrArray, Ptr<core::OwnedPtrArray>(block + offsetof(MemberBlock, owned)));
  g.Call(guest::world::routine::ReleaseListMember, block + offsetof(MemberBlock, entries));
  g.Call(guest::effects::routine::ReleasePointerArray, block + offsetof(MemberBlock, pointers));
  if (flags & 1) g.Call(guest::core::routine::FreeToOwningHeap, block);
  return block;
}
GUEST_FUNCTION(0x8215A880, MemberBlockDeletingDestructor);

// Class758::ReleaseRecord (object): the member block at +28 deleted with its
// storage, and +28 cleared.
void Class758ReleaseRecord(Guest& g, u32 object) {
  const u32 block = g.Read<u32>(object + kMemberBlockHolderOffset);
  if (block == 0) return;
  MemberBlockDeletingDestructor(g, block, 1);
  g.Write<u32>(object + kMemberBlockHolderOffset, 0);
}
GUEST_FUNCTION(0x8215C230, Class758ReleaseRecord);

namespace {

// After the words: the old member block released and the block loaded again
// from its own chunk. The Load's third argument, the load heap, reaches the
// block's load (which allocates from it) unchanged.
void ReloadMemberBlock(Guest& g, u32 object, u32 handle, u32 context, u32, u32) {
  Class758ReleaseRecord(g, object);
  MemberBlockLoadOptional(g, object, handle, context);
}

constexpr classes::LoadField kClass758Fields[] = {
    {.offset = offsetof(Class758, pair_a), .kind = classes::FieldKind::kRaw8},
    {.offset = offsetof(Class758, raw), .first = 2},
    {.offset = offsetof(Class758, pair_b), .kind = classes::FieldKind::kRaw8, .first = 3},
};
constexpr classes::LoadTableRow kClass758Level{
    .version = 3, .first = 1, .last = 3, .fields = kClass758Fields, .after_load = ReloadMemberBlock};

}  // namespace

// Class758::Load (object, stream handle, load heap) -> 1 loaded, 0 skipped
// (versions 0 and above 3 pass over the chunk and leave the object as it is).
GUEST_VERSIONED_LOAD(0x8215FEA8, kClass758Level);

}  // namespace corvale::guest::effects
