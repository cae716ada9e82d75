// The world entity's script event entry point, copy, destruction, member
// visit, attachment to its owner's definition, construction, versioned load
// and descriptor words.
#include <cstddef>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/handles.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/flow/state_records.h"
#include "guest/script/flow/world_entity_neighbours.h"
#include "guest/script/keys/routines.h"
#include "guest/script/lists/array_lists.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/class142.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace cr = ::corvale::guest::core::routine;
namespace sr = ::corvale::guest::script::routine;
using W = WorldObject;
using Owner = ::corvale::guest::script::Class142;  // the owner definition

// Virtual slot that assign and load both go through once the copied or loaded members are in
// place. Assign passes a flag of 1 after the heap, load a flag of 0.
constexpr u32 kSlotAttach = 6;
constexpr u32 kNode = offsetof(W, part);
constexpr u32 kFlags = offsetof(W, flags);
constexpr u32 kArgsHandled = 24;
constexpr u32 kMotionReference = 200;  // the motion record's object reference
constexpr u32 kBlockSize = 160, kScanRecordSize = sizeof(SlotList), kMotionRecordSize = 224, kNodeEntrySize = 320;
constexpr u32 kNodeEntryIndex = 10;     // s16 of a node entry: its index in the entity's node
constexpr u32 kNodeDefinitionKey = 12;  // of a node-entry definition
constexpr u32 kFloatArrayHolder = 12;   // of an owner's +160 object
constexpr u32 kFactory = 8;             // of an owner's instance entry
constexpr u32 kEntryDefinitionFlags = 16;

u32 At(u32 object, size_t offset) { return object + static_cast<u32>(offset); }
u32 Word(const Guest& g, u32 object, size_t offset) { return g.Read<u32>(At(object, offset)); }
void SetWord(Guest& g, u32 object, size_t offset, u32 value) { g.Write<u32>(At(object, offset), value); }
// There is no bounds or null check here: callers test the index against CountedArrayCount first.
u32 Element(const Guest& g, u32 data, u32 i) { return g.Read<u32>(data + 4 * i); }

// An allocation in the heap's arena (its slot 4); 0 without a heap or memory.
u32 Allocate(Guest& g, u32 heap, u32 size, u32 alignment, u32 a, u32 b) {
  // A missing heap, a missing arena and a failed allocation all come back as 0, so callers store
  // the result as it is and test it before touching the memory.
  if (heap == 0) return 0;
  const u32 arena = g.Read<u32>(heap + guest::classes::kHeapArenaOffset);
  if (arena == 0) return 0;
  return g.CallVirtual<u32>(arena, guest::classes::kArenaAllocSlot, size, alignment, a, b);
}

// Takes the offset of the array member, not its data pointer. The member is two words in place,
// the data pointer and the owning entity at +4, as WorldEntityConstruct lays them down.
void DeleteArray(Guest& g, u32 entity, size_t offset) {
  g.Call(cr::DeleteOwnedPtrArray, Ptr<core::OwnedPtrArray>(At(entity, offset)));
}
void ResizeArray(Guest& g, u32 entity, size_t offset, u32 count) {
  g.Call(cr::ResizeOwnedPtrArray, Ptr<core::OwnedPtrArray>(At(entity, offset)), count);
}

// Every element of an owned array deleted (slot 9, flag 1), its slot cleared.
void DeleteElements(Guest& g, u32 entity, size_t offset) {
  // The data pointer and the count are read anew on each pass, so a change made by an element's
  // destructor is seen.
  for (u32 i = 0; i < CountedArrayCount(g, Word(g, entity, offset)); ++i) {
    const u32 slot = Word(g, entity, offset) + 4 * i;
    if (const u32 element = g.Read<u32>(slot)) {
      g.CallVirtual(element, kSlotDeletingDestructor, 1u);
      // The cleared slot keeps a later DeleteArray on the same member from meeting a pointer to a
      // deleted element.
      g.Write<u32>(slot, 0);
    }
  }
}

// The entity must have a motion record, since +200 is added to the pointer untested; callers check
// for 0 first.
void ReleaseMotionRecord(Guest& g, u32 entity) {
  const u32 record = Word(g, entity, offsetof(W, motion_record));
  // The reference lies inside the record, so it is dealt with before the record's memory is given
  // back.
  g.Call(guest::render::routine::ResolveHandleChecked, record + kMotionReference);
  g.Call(guest::objects::routine::ObjectFree, record);
  SetWord(g, entity, offsetof(W, motion_record), 0);
}

// The count of a counted-array member of the owner.
u32 OwnerCount(const Guest& g, u32 owner, size_t offset) { return CountedArrayCount(g, Word(g, owner, offset)); }

// The non-zero handles of the list at +764 gathered into +768, in list order.
void FlattenHandles(Guest& g, u32 entity) {
  const auto list = [&] { return Word(g, entity, offsetof(EntityLinks, grid)); };
  // The first pass only counts, so that the flat array is sized once. Lists of {5, 0, 7}, an empty
  // one and {0, 9} give a count of 3 and a flat array of {5, 7, 9}.
  u32 count = 0;
  for (u32 i = 0; i < CountedArrayCount(g, list()); ++i) {
    const u32 array = Element(g, list(), i);
    for (u32 j = 0; j < CountedArrayCount(g, array); ++j) count += Element(g, array, j) != 0 ? 1 : 0;
  }
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), 0);
  g.Call(guest::world::routine::PointerArraySetCountAt, At(entity, offsetof(W, flat_handles)), static_cast<s32>(count),
         frame.Locals());
  // Read after the resize, which may have put the array elsewhere. The copy below makes no guest
  // call, so the pointer holds for the whole loop.
  const u32 flat = Word(g, entity, offsetof(W, flat_handles));
  u32 n = 0;
  for (u32 i = 0; i < CountedArrayCount(g, list()); ++i) {
    const u32 array = Element(g, list(), i);
    // The bound on n is the count the flat array really has, which keeps the copy inside it should
    // the resize have yielded fewer elements than asked for.
    for (u32 j = 0; j < CountedArrayCount(g, array) && n < CountedArrayCount(g, flat); ++j) {
      if (const u32 handle = Element(g, array, j)) g.Write<u32>(flat + 4 * n++, handle);
    }
  }
}

// The member visit's table: the handles +88, +128 and +136, the handles of
// +768 and the handler entries of +772.
GUEST_MEMBER_TABLE(kWorldEntityMembers, {.size = kEntitySize, .alignment = kEntityAlignment, .head = 88, .members = {{
    {.offset = offsetof(W, attached), .kind = members::Kind::kHandle},
    {.offset = offsetof(W, target_ref), .kind = members::Kind::kHandle},
    {.offset = offsetof(W, tracked), .kind = members::Kind::kHandle},
    {.offset = offsetof(W, flat_handles), .kind = members::Kind::kCountedArray, .width = 4, .handles = true},
    {.offset = offsetof(W, handlers), .kind = members::Kind::kOwnedPtrArray},
}}});
// The nested handles of grid are not in the table. They reach the visit through flat_handles, so
// FlattenHandles has to run after grid changes, and a new handle member needs its own row above.
constexpr members::VisitRow kWorldEntityVisit{.flag_self = true};

// Places in the object ring, where 0 stands for no entity. Each host thread has its own pair, and
// WorldEntityDestroy moves those of the thread it runs on when they point at the dying entity.
thread_local u32 entity_cursor_a = 0, entity_cursor_b = 0;

}  // namespace

u32& EntityCursorA() { return entity_cursor_a; }
u32& EntityCursorB() { return entity_cursor_b; }

// ---------------------------------------------------------------------------
// The script event entry point

float ResolveHandleAt88(Guest& g, u32 entity, u8 use_handlers, u32 key, u32 args, u32 params) {
  // The neutral answer: it is returned when the owner's handle does not resolve or the entity is
  // not active, and it is also the preset result for a handler.
  const float standard = g.Read<float>(guest::core::title::kFloatZero);
  if (handles::Resolve(g, Word(g, entity, offsetof(W, attached))) == 0) return standard;
  // The guest routine answers in the low byte of the register, so the upper bits are masked off
  // before the test.
  if ((g.Call(sr::IsObjectActive, entity) & 0xFF) == 0) return standard;
  // The first argument word names the entity for whichever evaluator runs, so it is set ahead of
  // both paths.
  g.Write<u32>(args, entity);
  if (use_handlers != 0) {
    // The evaluator writes its float through a guest address, so the result needs a place on the
    // guest stack rather than in a host variable.
    GuestFrame frame(g, 8);
    const u32 result = frame.Locals();
    g.Write<float>(result, standard);
    // The byte is saved, held at 1 while a handler runs and put back on both ways out. Restoring
    // the old value instead of writing 0 lets an event raised from within another leave the outer
    // one's mark intact.
    const u8 handled = g.Read<u8>(args + kArgsHandled);
    g.Write<u8>(args + kArgsHandled, 1);
    // The first entry with the key is run; one that does not take the event
    // ends the search, which then goes on to the target record.
    const auto entries = [&] { return Word(g, entity, offsetof(W, handlers)); };
    for (u32 i = 0; i < CountedArrayCount(g, entries()); ++i) {
      const u32 entry = Element(g, entries(), i);
      if (entry == 0) continue;
      const HandlerEntry& e = g.At(Ptr<HandlerEntry>(entry));
      // A key is two words, the handle and the code after it, and both have to match. An entry
      // that agrees in only one of them is passed over.
      if (e.key_handle != g.Read<u32>(key) || e.key_code != g.Read<u32>(key + 4)) continue;
      if ((g.Call(sr::EvaluateFloatSource, entry, args, params, result) & 0xFF) != 0) {
        g.Write<u8>(args + kArgsHandled, handled);
        return g.Read<float>(result);
      }
      break;
    }
    g.Write<u8>(args + kArgsHandled, handled);
  }
  // The hook record handed over here is the one WorldEntityAttach fills from the owner's
  // definition. This path is taken directly when handlers are not wanted, and otherwise when none
  // took the event.
  return g.Call(sr::EvaluateInWorldContext, At(entity, offsetof(W, hook_slot)), key, args, params);
}
GUEST_FUNCTION(0x8222D858, ResolveHandleAt88);

// ---------------------------------------------------------------------------
// Copy, destruction, member visit

u32 WorldEntityAssign(Guest& g, u32 destination, u32 source) {
  // Copying onto itself would reset the flags and clone the handler array onto itself, so it ends
  // here.
  if (destination == source) return destination;
  g.Call(cr::ManagedObjectCopyFrom, Ptr<core::ManagedObject>(destination), Ptr<core::ManagedObject>(source));
  W& d = g.At(Ptr<W>(destination));
  const W& s = g.At(Ptr<W>(source));
  d.attached = s.attached.value();
  // Flags and selected child describe one entity's running state and are not taken from the
  // source. Starting from 0 also drops the destination's old bits that an attach would otherwise
  // carry over.
  d.flags = 0;
  d.tracked_index = s.tracked_index;
  d.tracked = s.tracked.value();
  d.tracked_params[0] = s.tracked_params[0];
  d.tracked_params[1] = s.tracked_params[1];
  d.selected_child = -1;
  d.category = s.category.value();
  // The handlers are cloned because each entity deletes its own array on destruction; a shared
  // data pointer would be freed twice.
  g.Call(cr::CloneOwnedPtrArray, Ptr<core::OwnedPtrArray>(At(destination, offsetof(W, handlers))),
         Ptr<core::OwnedPtrArray>(At(source, offsetof(W, handlers))));
  g.Call(sr::OwnedArrayAssign, At(destination, offsetof(EntityLinks, grid)), At(source, offsetof(EntityLinks, grid)));
  SetWord(g, destination, offsetof(W, target_ref), Word(g, source, offsetof(W, target_ref)));
  SetWord(g, destination, offsetof(W, target_ref_word), Word(g, source, offsetof(W, target_ref_word)));
  // The source's subobject is refreshed as the argument is evaluated, so the node receives the
  // current matrix and not one left from an earlier update.
  g.Call(guest::render::routine::SpatialNodeSetLocalMatrix, destination + kNode, g.Call(sr::GetRefreshedSubobject, source));
  // The heap is looked up from the destination's address, so what attach allocates lies in the
  // destination's heap even when the source lives in another. The call follows the copies because
  // attach works from the handles and lists set above.
  g.CallVirtual(destination, kSlotAttach, g.Call(cr::FindHeapForPointer, destination), 1u);
  // The name is made unique, starting from the source's, only when the copy has an owner
  // definition that resolves.
  if (handles::Resolve(g, Word(g, destination, offsetof(W, attached))) != 0) {
    g.Call(cr::ObjectNameMakeUnique, destination, At(source, offsetof(core::ManagedObject, name)));
  }
  return destination;
}
GUEST_FUNCTION(0x8222C3F0, WorldEntityAssign);

void WorldEntityDestroy(Guest& g, u32 entity) {
  // From here virtual calls on the entity reach this class, even when a derived object is being
  // torn down.
  g.Write<u32>(entity, guest::script::title::kClass140Vtable);
  // The successor is fetched before the unlink below rewrites the links.
  const u32 successor = Word(g, entity, offsetof(W, next_in_ring));
  for (u32* cursor : {&entity_cursor_b, &entity_cursor_a}) {
    // A walk that stands on this entity goes on with the next one. An entity alone in the ring is
    // its own successor, and the cursor then becomes 0 instead of pointing at freed memory.
    if (*cursor == entity) *cursor = successor == entity ? 0 : successor;
  }
  using PlacedLinks = core::OffsetLinks<offsetof(W, next_in_ring), offsetof(EntityLinks, ring_back)>;
  core::RingUnlink(g, guest::script::title::kObjectRing, entity, PlacedLinks{});
  // The child records go first, so their destructors still find the motion record, the block and
  // the timers in place.
  DeleteElements(g, entity, offsetof(W, child_records));
  if (Word(g, entity, offsetof(W, motion_record)) != 0) ReleaseMotionRecord(g, entity);
  if (const u32 block = Word(g, entity, offsetof(W, block160))) {
    g.Call(guest::objects::routine::ObjectFree, block);
    SetWord(g, entity, offsetof(W, block160), 0);
  }
  if (const u32 record = Word(g, entity, offsetof(W, timers))) {
    g.Call(cr::FreeToOwningHeap, record);
    SetWord(g, entity, offsetof(W, timers), 0);
  }
  DeleteElements(g, entity, offsetof(W, elements));
  DeleteArray(g, entity, offsetof(W, handlers));
  g.Call(cr::FreeCountedArray, At(entity, offsetof(W, flat_handles)));
  // The slots of these lists hold arrays of their own, unlike flat_handles, whose elements are
  // plain handle words copied out of grid.
  for (const size_t list : {offsetof(EntityLinks, grid), offsetof(W, counters), offsetof(W, float_lists)}) {
    g.Call(guest::effects::routine::ReleasePointerArray, At(entity, list));
  }
  // The elements of child_records and elements were deleted above and their slots are 0, so for
  // those two only the arrays themselves are left to give up.
  for (const size_t array : {offsetof(W, companions), offsetof(W, elements), offsetof(W, child_records),
                             offsetof(W, float_records), offsetof(W, node_links)}) {
    DeleteArray(g, entity, array);
  }
  // The node and then the base part are taken down last, in the reverse of the order in which
  // WorldEntityConstruct builds them.
  g.Call(guest::effects::routine::SlottedNodeDestroyBody, entity + kNode);
  g.Call(cr::ManagedObjectDestroy, Ptr<core::ManagedObject>(entity));
}

u32 WorldEntityDeletingDestructor(Guest& g, u32 entity, u32 flags) {
  return DeleteThroughHostBody<WorldEntityDestroy>(g, entity, flags);
}

void WorldEntityVisitMembers(Guest& g, u32 entity, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kWorldEntityMembers, kWorldEntityVisit>(g, entity, mask, parent, callback, user, extra);
}

// ---------------------------------------------------------------------------
// Attachment to the owner's definition

void WorldEntityAttach(Guest& g, u32 entity, u32 heap) {
  const u32 owner = handles::Resolve(g, Word(g, entity, offsetof(W, attached)));
  const u32 model = owner != 0 ? handles::Resolve(g, Word(g, owner, offsetof(Owner, model))) : 0;
  // Instances made for one model do not serve another, so the links are dropped when the resolved
  // model differs from the one recorded in the entity. On a repeated attach with the same model
  // they stay and are rebound below.
  if (owner == 0 || model != Word(g, entity, offsetof(W, uses_slots))) DeleteArray(g, entity, offsetof(W, node_links));
  g.Call(guest::render::routine::SpatialNodeSetLinkedObject, entity + kNode, owner != 0 ? Word(g, owner, offsetof(Owner, model)) : 0, 1);
  GuestFrame frame(g, 8);
  const u32 empty = frame.Locals();  // an empty fill array, and a zero fill word
  g.Write<u32>(empty, 0);

  // An owner handle that does not resolve is an ordinary case. What is listed here is given up,
  // the flat handles are rebuilt and none of the steps below run, since all of them read the
  // owner.
  if (owner == 0) {
    for (const size_t array : {offsetof(W, node_links), offsetof(W, float_records), offsetof(W, child_records),
                               offsetof(W, elements)}) {
      DeleteArray(g, entity, array);
    }
    g.Call(guest::effects::routine::ReleasePointerArray, At(entity, offsetof(W, float_lists)));
    g.Call(guest::objects::routine::ObjectFree, Word(g, entity, offsetof(W, block160)));
    SetWord(g, entity, offsetof(W, block160), 0);
    // The test is needed because the release adds its offset to the record's address without
    // looking at it.
    if (Word(g, entity, offsetof(W, motion_record)) != 0) ReleaseMotionRecord(g, entity);
    g.Call(cr::FreeToOwningHeap, Word(g, entity, offsetof(W, timers)));
    SetWord(g, entity, offsetof(W, timers), 0);
    FlattenHandles(g, entity);
    return;
  }

  const bool has_model = model != 0;
  g.Call(guest::script::tracks::routine::InitHandleRecord, At(entity, offsetof(W, hook_slot)),
         Word(g, owner, offsetof(Owner, word88)), At(entity, offsetof(W, target_ref)));
  W& e = g.At(Ptr<W>(entity));
  e.inherited_b = 0;
  e.selected_child = -1;
  e.inherited_a = 0;
  e.ticks = 0;
  // Only the bits of this mask survive an attach. The marked-entry, attached and mode bits are
  // worked out again further down.
  e.flags = e.flags & kEntityKeptOnAttach;
  const u8 features = g.Read<u8>(At(owner, offsetof(Owner, features)));

  // The 160-byte block: kept while the owner asks for it, else freed.
  if (has_model && (features & kOwnerNeedsBlock) != 0) {
    // An existing block keeps its contents over a repeated attach. If the allocation fails the
    // word stays 0, and the next attach tries again.
    if (Word(g, entity, offsetof(W, block160)) == 0) {
      const u32 block = Allocate(g, heap, kBlockSize, 16, 0, 0);
      // Only the first five words are cleared; the rest of the 160 bytes stays as the arena
      // returned it.
      for (u32 at = 0; block != 0 && at < 20; at += 4) g.Write<u32>(block + at, 0);
      SetWord(g, entity, offsetof(W, block160), block);
    }
  } else {
    g.Call(guest::objects::routine::ObjectFree, Word(g, entity, offsetof(W, block160)));
    SetWord(g, entity, offsetof(W, block160), 0);
  }
  // The entry scan record is made once and kept, like the block, on every
  // further attach while the owner asks for it; without the bit it is left
  // as it is.
  if ((features & kOwnerKeepsScanRecord) != 0 && Word(g, entity, offsetof(W, timers)) == 0) {
    const u32 record = Allocate(g, heap, kScanRecordSize, 0, 0, 0xFFFFFFFF);
    if (record != 0) EntryScanRecordInit(g, record);
    SetWord(g, entity, offsetof(W, timers), record);
  }

  if (has_model) {
    const W& t = g.At(Ptr<W>(entity));
    // A tracked object that resolves takes precedence; the stored index is used only when there is
    // none.
    if (handles::Resolve(g, t.tracked) != 0) {
      g.Call(guest::effects::routine::SetValueAndUpdateTracked, entity + kNode, t.tracked.value(), s32{t.tracked_params[0]},
             s32{t.tracked_params[1]}, s32{t.tracked_params[2]});
    } else {
      g.Call(guest::effects::routine::UpdateIndexedHandleObject, entity + kNode, s32{t.tracked_index}, s32{t.tracked_params[0]},
             s32{t.tracked_params[1]}, s32{t.tracked_params[2]});
    }
  }

  // Instances and their companions.
  const u32 instances = OwnerCount(g, owner, offsetof(Owner, instances));
  ResizeArray(g, entity, offsetof(W, node_links), instances);
  ResizeArray(g, entity, offsetof(W, companions), instances);
  // One index runs through three arrays: owner entry i belongs to node_links[i] and companions[i].
  // The owner's count is tested again on each pass because the calls in the loop run guest code.
  for (u32 i = 0; i < instances && i < OwnerCount(g, owner, offsetof(Owner, instances)); ++i) {
    const u32 entry = Element(g, Word(g, owner, offsetof(Owner, instances)), i);
    // An empty owner entry is skipped without closing the gap, so the later indices still line up.
    if (entry == 0 || i >= CountedArrayCount(g, Word(g, entity, offsetof(W, node_links)))) continue;
    const u32 factory = handles::Resolve(g, g.Read<u32>(entry + kFactory));
    const u32 slot = Word(g, entity, offsetof(W, node_links)) + 4 * i;
    g.Call(guest::objects::routine::InstanceSlotRebind, heap, entity, factory, slot);
    // The array pointer is read again after the rebind, and a companion is bound only if the slot
    // now holds an instance.
    const u32 instance = g.Read<u32>(Word(g, entity, offsetof(W, node_links)) + 4 * i);
    if (instance != 0 && i < CountedArrayCount(g, Word(g, entity, offsetof(W, companions)))) {
      g.Call(guest::script::routine::EnsureBoundInstance, heap, entity, entry, instance, Word(g, entity, offsetof(W, companions)) + 4 * i);
    }
  }

  // Node entries, each indexed in the entity's node by its definition's key.
  ResizeArray(g, entity, offsetof(W, float_records), OwnerCount(g, owner, offsetof(Owner, node_entries)));
  for (u32 i = 0; i < CountedArrayCount(g, Word(g, entity, offsetof(W, float_records))); ++i) {
    const u32 slot = Word(g, entity, offsetof(W, float_records)) + 4 * i;
    // Entries from an earlier attach are reused and only empty slots get a new one. Their index is
    // looked up again below either way, because the model may have changed.
    if (g.Read<u32>(slot) == 0) {
      const u32 memory = Allocate(g, heap, kNodeEntrySize, 16, 0, 0);
      g.Write<u32>(slot, memory != 0 ? g.Call(guest::input::routine::VectorNodeConstruct, memory, entity) : 0);
    }
    const u32 definition = i < OwnerCount(g, owner, offsetof(Owner, node_entries))
                               ? Element(g, Word(g, owner, offsetof(Owner, node_entries)), i)
                               : 0;
    if (definition == 0) continue;
    const u32 index = g.CallVirtual<u32>(entity + kNode, kSlotNodeFindBone, definition + kNodeDefinitionKey, 0u);
    if (const u32 node_entry = g.Read<u32>(Word(g, entity, offsetof(W, float_records)) + 4 * i)) {
      // The low 16 bits are stored for a signed reader: a lookup result of 0xFFFFFFFF is kept as
      // 0xFFFF and reads back as -1.
      g.Write<u16>(node_entry + kNodeEntryIndex, static_cast<u16>(index));
    }
  }

  // Float arrays, one per holder object of the owner's +160.
  g.Call(sr::FloatArrayAssignResized, At(entity, offsetof(W, float_lists)),
         static_cast<s32>(OwnerCount(g, owner, offsetof(Owner, array_g))), empty);
  // The same word serves as the fill for every resize below, so it has to hold 0 again after this
  // call.
  g.Call(cr::FreeCountedArray, empty);
  for (u32 i = 0; i < CountedArrayCount(g, Word(g, entity, offsetof(W, float_lists))) &&
                  i < OwnerCount(g, owner, offsetof(Owner, array_g));
       ++i) {
    if (const u32 holder = Element(g, Word(g, owner, offsetof(Owner, array_g)), i)) {
      g.Call(guest::input::routine::FloatArrayAssign, Word(g, entity, offsetof(W, float_lists)) + 4 * i,
             holder + kFloatArrayHolder);
    }
  }

  // Word arrays sized at the owner root of each handle of the owner's +168,
  // all cleared.
  g.Call(sr::PointerArrayAssignResized, At(entity, offsetof(W, counters)),
         static_cast<s32>(OwnerCount(g, owner, offsetof(Owner, handles168))), empty);
  for (u32 i = 0; i < CountedArrayCount(g, Word(g, entity, offsetof(W, counters))) &&
                  i < OwnerCount(g, owner, offsetof(Owner, handles168));
       ++i) {
    const u32 object = handles::Resolve(g, Element(g, Word(g, owner, offsetof(Owner, handles168)), i));
    // A handle that does not resolve yields a count of 0, which empties its array instead of
    // leaving the earlier one.
    const u32 n = object != 0 ? g.Call(guest::world::routine::CountAtOwnerRoot, object) : 0;
    const u32 slot = Word(g, entity, offsetof(W, counters)) + 4 * i;
    g.Call(guest::world::routine::PointerArraySetCountAt, slot, static_cast<s32>(n), empty);
    const u32 array = g.Read<u32>(slot);
    // Clearing each element here also resets those that survive from an earlier attach, so all
    // counters start over at 0.
    for (u32 j = 0; j < CountedArrayCount(g, array); ++j) g.Write<u32>(array + 4 * j, 0);
  }

  // Handle arrays, unless the owner keeps its handle tables to itself: a
  // handle equal to the owner's default for its place is stored as 0.
  if ((Word(g, owner, offsetof(core::ManagedObject, flags)) & kObjectNoHandleTables) == 0) {
    const size_t list = offsetof(EntityLinks, grid);
    g.Call(sr::PointerArrayAssignResized, At(entity, list), static_cast<s32>(OwnerCount(g, owner, offsetof(Owner, handles172))),
           empty);
    for (u32 i = 0; i < CountedArrayCount(g, Word(g, entity, list)) && i < OwnerCount(g, owner, offsetof(Owner, handles172)); ++i) {
      const u32 object = handles::Resolve(g, Element(g, Word(g, owner, offsetof(Owner, handles172)), i));
      // Unlike the counters above, an object that does not resolve or that bears the flag leaves
      // the entity's array as it was.
      if (object == 0 || (Word(g, object, offsetof(core::ManagedObject, flags)) & kObjectNoHandleTables) != 0) continue;
      const u32 slot = Word(g, entity, list) + 4 * i;
      g.Call(guest::world::routine::PointerArraySetCountAt, slot, static_cast<s32>(g.Call(guest::world::routine::CountAtOwnerRoot, object)),
             empty);
      for (u32 j = 0; j < CountedArrayCount(g, g.Read<u32>(slot)); ++j) {
        const u32 at = g.Read<u32>(slot) + 4 * j;
        const u32 standard = g.Call(guest::script::keys::routine::ResolveHandleInNestedTable, owner, static_cast<s32>(i),
                                    static_cast<s32>(j));
        // The stored handle is resolved before the comparison, so different handle words for the
        // same object count as equal. A stored handle that no longer resolves also becomes 0 where
        // the owner has no default. FlattenHandles skips zeros, so the flat list holds only what
        // differs from the owner.
        if (standard == handles::Resolve(g, g.Read<u32>(at))) g.Write<u32>(at, 0);
      }
    }
  }

  // The motion record, while the owner has entry definitions A.
  const u32 entries_a = OwnerCount(g, owner, offsetof(Owner, list_entries_a));
  // The record exists only while there is at least one definition: going from 0 to 2 allocates it,
  // from 2 to 0 releases it, and from 2 to 3 leaves it untouched with its state.
  if (Word(g, entity, offsetof(W, motion_record)) != 0 && entries_a == 0) {
    ReleaseMotionRecord(g, entity);
  } else if (Word(g, entity, offsetof(W, motion_record)) == 0 && entries_a > 0) {
    const u32 record = Allocate(g, heap, kMotionRecordSize, 16, 0, 0);
    if (record != 0) InitStateRecordDefaults(g, record);
    SetWord(g, entity, offsetof(W, motion_record), record);
  }

  // Entry objects A and B.
  ResizeArray(g, entity, offsetof(W, child_records), entries_a);
  for (u32 i = 0; i < CountedArrayCount(g, Word(g, entity, offsetof(W, child_records))) &&
                  i < OwnerCount(g, owner, offsetof(Owner, list_entries_a));
       ++i) {
    const u32 definition = Element(g, Word(g, owner, offsetof(Owner, list_entries_a)), i);
    // An empty definition is passed on as well, unlike in the instance loop, so the routine also
    // sees slots whose definition has gone.
    g.Call(guest::script::routine::ReplaceBoundInstance, heap, entity, definition, Word(g, entity, offsetof(W, child_records)) + 4 * i);
    if (definition != 0 && (g.Read<u32>(definition + kEntryDefinitionFlags) & 1) != 0) {
      // One definition with bit 0 is enough to mark the whole entity. The flags are read from
      // memory again because the call above may have changed them.
      g.Write<u32>(entity + kFlags, g.Read<u32>(entity + kFlags) | kEntityMarkedEntry);
    }
  }
  ResizeArray(g, entity, offsetof(W, elements), OwnerCount(g, owner, offsetof(Owner, list_entries_b)));
  for (u32 i = 0; i < CountedArrayCount(g, Word(g, entity, offsetof(W, elements))) &&
                  i < OwnerCount(g, owner, offsetof(Owner, list_entries_b));
       ++i) {
    g.Call(guest::script::routine::ReplaceBoundInstanceB, heap, entity, Element(g, Word(g, owner, offsetof(Owner, list_entries_b)), i),
           Word(g, entity, offsetof(W, elements)) + 4 * i);
  }

  // The final flags are put together after the guest calls that build the parts, so bits those
  // calls set are taken into account.
  u32 flags = (g.Read<u32>(entity + kFlags) & ~kEntityAttachCleared) | kEntityAttached;
  switch (Word(g, owner, offsetof(Owner, mode))) {
    case 0: flags |= 0x2000; break;
    case 1: flags |= 0x4000; break;
    case 2: flags |= 0x10000; break;
    // Mode 3 sets 0x8000 and 0x4000 together, so it shares a bit with mode 1: testing 0x4000 alone
    // does not tell the two apart. A mode above 3 sets none of these bits.
    case 3: flags |= 0xC000; break;
    default: break;
  }
  g.Write<u32>(entity + kFlags, flags);
  // Runs last, once handles equal to the owner's defaults have been zeroed in grid; earlier, those
  // defaults would still appear in the flat list.
  FlattenHandles(g, entity);
}

// ---------------------------------------------------------------------------
// Construction and load

u32 WorldEntityConstruct(Guest& g, u32 entity, u32 owner) {
  g.Call(cr::ManagedObjectConstruct, Ptr<core::ManagedObject>(entity), owner);
  // Written after the base construction, so that virtual calls on the entity reach this class from
  // here on.
  g.Write<u32>(entity, guest::script::title::kClass140Vtable);
  // The range is given by two member offsets, so a member placed between them is zeroed too. One
  // that needs another start value must be set after this loop.
  for (u32 at = offsetof(W, attached); at < offsetof(W, flags); at += 4) g.Write<u32>(entity + at, 0);
  const u32 record = At(entity, offsetof(W, hook_slot));
  g.Write<u32>(record + 24, 0xFFFFFFFF);
  g.Write<u32>(record + 28, 0xFFFFFFFF);
  W& e = g.At(Ptr<W>(entity));
  e.flags = 0;
  e.tracked_index = 0;
  e.tracked_params[0] = e.tracked_params[1] = e.tracked_params[2] = 0;
  e.selected_child = -1;
  e.state_byte = -1;
  constexpr u32 kGroupFromDefault = 0x08;
  // With the bit set in the net mode word the entity takes the current local participant,
  // otherwise 0. Only the low byte is kept, as a signed value: 0xFF becomes -1.
  e.participant = (g.Read<u32>(guest::core::title::kNetModeWord) & kGroupFromDefault) != 0
                      ? static_cast<s8>(g.Read<u32>(guest::script::title::kLocalParticipant) & 0xFF)
                      : s8{0};
  e.slot = 0xFFFF;
  e.category = 0;
  e.ticks = 0;
  e.inherited_a = 0;
  e.inherited_b = 0;
  e.time_scale = g.Read<float>(guest::core::title::kFloatOne);
  g.Call(guest::render::routine::Class45Construct, entity + kNode, entity);
  for (const size_t array : {offsetof(W, node_links), offsetof(W, float_records), offsetof(W, child_records),
                             offsetof(W, elements), offsetof(W, companions)}) {
    SetWord(g, entity, array, 0);
    // The second word of each array names the entity as its owner; it has to be there before the
    // first resize or delete.
    SetWord(g, entity, array + 4, entity);
  }
  SetWord(g, entity, offsetof(W, block160), 0);
  // The upper bound is inclusive, so the data word of handlers is the last one cleared; its owner
  // word follows separately because it must not be 0.
  for (u32 at = offsetof(W, motion_record); at <= offsetof(W, handlers); at += 4) g.Write<u32>(entity + at, 0);
  SetWord(g, entity, offsetof(W, handlers_owner), entity);
  for (u32 at = offsetof(W, parent); at <= offsetof(EntityLinks, delete_next); at += 4) g.Write<u32>(entity + at, 0);
  for (u32 r = 0; r < kEntitySlotRecords; ++r) {
    // Only bytes 0 to 2 and the halfword at 4 of each record are set; the others are not written
    // here.
    const u32 at = At(entity, offsetof(EntityLinks, slot_records)) + kEntitySlotRecordSize * r;
    g.Write<u8>(at, 0);
    g.Write<u8>(at + 1, 0);
    g.Write<u8>(at + 2, 0);
    g.Write<u16>(at + 4, 0);
  }
  SetWord(g, entity, offsetof(W, timers), 0);
  // The node's callback is SelectChildOfOwner, which has no known guest
  // address: the word keeps 0.
  SetWord(g, entity, offsetof(W, node_callback), 0);
  SpatialNodeChangeFlagsB(g, entity + kNode, 3, 0);
  return entity;
}

u32 WorldEntityLoad(Guest& g, u32 entity, u32 handle, u32 context) {
  Chunk chunk(g, handle, 17);
  // Versions 13 to 17 are taken, with the name and flags of the base part loaded first. On a
  // refusal none of the entity's own members are read.
  if (!chunk.Takes(13, 17, [&] { return g.CallAt<u32>(AddressOf(cr::LoadNameAndFlags), entity, handle, context); })) {
    return chunk.Refuse();
  }
  const u32 version = chunk.version(), reader = chunk.reader();
  const auto object_record = [&](size_t offset) { g.Call(cr::ReadObjectInOwnerHeap, At(entity, offset), reader); };
  // The frame holds the 64-byte matrix followed by 16 bytes of scratch for values that are read
  // and dropped.
  GuestFrame frame(g, 64 + 16);
  const u32 matrix = frame.Locals(), scratch = matrix + 64;
  object_record(offsetof(W, attached));
  // The members are stored by position, so a value that newer versions no longer have must still
  // be read for the next one to line up.
  if (version <= 15) chunk.Raw(scratch, 1);
  object_record(offsetof(W, tracked));
  chunk.Raw(At(entity, offsetof(W, tracked_index)), 1);
  chunk.Raw(At(entity, offsetof(W, tracked_params)), 1);
  chunk.Raw(At(entity, offsetof(W, tracked_params)) + 1, 1);
  if (version == 17) {
    chunk.Raw(At(entity, offsetof(W, tracked_params)) + 2, 1);
  } else {
    // Older archives keep in +146 what +147 holds now.
    W& e = g.At(Ptr<W>(entity));
    // The copy has to come before the clearing. Stored bytes 4 and 9 from a version 15 archive end
    // up as the parameters 4, 0, 9.
    e.tracked_params[2] = e.tracked_params[1];
    e.tracked_params[1] = 0;
  }
  chunk.Raw(At(entity, offsetof(W, category)));
  // Version 13 has two values to drop here and version 14 one; from version 15 on there are none.
  if (version == 13) chunk.Raw(scratch);
  if (version <= 14) chunk.Raw(scratch);
  // The placement's rows; their fourth lanes are not stored: 0, and 1 in
  // the position row.
  for (u32 at = 0; at < 64; at += 4) g.Write<u32>(matrix + at, 0);
  // Offset 60 is the fourth lane of the fourth row, 3 * 16 + 12.
  g.Write<u32>(matrix + 60, g.Read<u32>(guest::core::title::kFloatOne));
  g.Call(guest::world::routine::PlacementReadPosition, matrix, reader);
  g.Call(guest::render::routine::SpatialNodeSetLocalMatrix, entity + kNode, matrix);
  g.Call(cr::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(At(entity, offsetof(W, handlers))), reader);
  // From version 16 on the target reference and the word after it are read together. Older
  // archives hold two pairs of object and word instead, which are read and dropped, so the target
  // keeps the value it had before the load.
  if (version >= 16) {
    g.Call(sr::ReadObjectRefAndU32, reader, At(entity, offsetof(W, target_ref)));
  } else {
    for (int dropped = 0; dropped < 2; ++dropped) {
      g.Call(cr::ReadObjectFromHeap, reader, context);
      chunk.Raw(scratch);
    }
  }
  lists::RawArrayListLoad(g, At(entity, offsetof(EntityLinks, grid)), reader);
  // The node is linked to the owner before its own load runs in the next step.
  g.Call(guest::render::routine::SpatialNodeSetLinkedObject, entity + kNode, handles::Resolve(g, Word(g, entity, offsetof(W, attached))), 0);
  g.CallVirtual(entity + kNode, kSlotLoad, handle, context);
  // Attach comes last because it builds the arrays and records from the handles and lists read
  // above; the load context takes the place of the heap here.
  g.CallVirtual(entity, kSlotAttach, context, 0u);
  return chunk.Accept();
}

}  // namespace corvale::guest::script::flow
