// Class142: registration, construction, copy, destruction, attach, the
// versioned load and the sized pass, the cast and the descriptor queries;
// and Class143's constructor.
#include "guest/script/model/class142.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/lists/array_lists.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/model/registration_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {

namespace {

namespace cr = ::corvale::guest::core::routine;
namespace cls = ::corvale::guest::classes;
using C = Class142;

// This size serves both the allocation and the clear in the constructor, so a member added at the
// end of the struct is allocated and zeroed with no edit here.
constexpr u32 kSize = sizeof(Class142), kAlignment = 4;
// AttachAfterLoad calls this slot through the object's own table, so the attach that runs is the
// one the table names.
constexpr u32 kSlotAttach = 6;
constexpr u32 kFlagSkipHandle = 0x08;  // of a +172 handle's object: no sub-array
constexpr u32 kFlag40 = 0x40;
// Both load passes use 18: the versioned load as the highest version it takes, the sized pass as
// the flag its block is opened with. Changing it affects both.
constexpr u32 kVersion = 18, kFirstVersion = 16;

u32 At(u32 object, size_t offset) { return object + static_cast<u32>(offset); }

// The owned arrays in the order of the layout.
constexpr size_t kOwnedArrays[] = {offsetof(C, instances),      offsetof(C, node_entries),   offsetof(C, timed_events),
                                   offsetof(C, list_entries_a), offsetof(C, list_entries_b), offsetof(C, array_f),
                                   offsetof(C, array_g)};

// Object and source use the same offset, and what is passed is the address of each array's header
// inside the object, not the element pointer held there.
void CloneArrays(Guest& g, u32 object, u32 source, std::initializer_list<size_t> arrays) {
  for (const size_t at : arrays) {
    g.Call(cr::CloneOwnedPtrArray, Ptr<core::OwnedPtrArray>(At(object, at)), Ptr<core::OwnedPtrArray>(At(source, at)));
  }
}

// A plain word copy: a handle copied this way names the same target in both objects, and nothing
// is cloned. Members that own storage must go through CloneArrays or an assign routine instead.
void CopyWords(Guest& g, u32 object, u32 source, std::initializer_list<size_t> words) {
  for (const size_t at : words) g.Write<u32>(At(object, at), g.Read<u32>(At(source, at)));
}

}  // namespace

// The getter's cache word, texts and extra words are not known: it registers
// by id on every call (the registry answers the descriptor it holds), with
// the creator's address, a title datum not known either (no creator until
// it is).
GUEST_TYPE_GETTER_BY_ID(0x8222FBF0, {.parent = AddressOf(cr::SharedBaseGetType), .id = 142,
                                     .creator = model::title::kClass142Creator,
                                     .word_a = model::title::kClass142TypeWordA,
                                     .word_b = model::title::kClass142TypeWordB, .flags = 5,
                                     .name = model::title::kClass142Name,
                                     .sort = model::title::kClass142Sort});

// Returns 0 before touching the arena when the class's table is not known, so no memory is taken
// for an object that could not be given a table. A failed allocation also gives 0, and the
// constructor is then not run.
u32 Class142Create(Guest& g, u32 heap, u32 owner) {
  if (!cls::MakesObjects(model::title::kClass142Vtable, "Class142")) return 0;
  const u32 arena = g.Read<u32>(heap + cls::kHeapArenaOffset);
  const u32 object = g.CallVirtual<u32>(arena, cls::kArenaAllocSlot, kSize, kAlignment, 0u, 0u);
  return object != 0 ? Class142Construct(g, object, owner) : 0;
}

u32 Class142Construct(Guest& g, u32 object, u32 owner) {
  g.Call(cr::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), owner);
  // Written after the base constructor, so that this class's table is the one the finished object
  // holds.
  g.Write<u32>(object, model::title::kClass142Vtable);
  // Clears +88 to +267, that is 268 - 88 = 180 bytes. The base part below +88 was filled by the
  // base constructor and must not be cleared.
  std::memset(g.Host(At(object, offsetof(C, word88))), 0, kSize - offsetof(C, word88));
  // Each owned array names this object as its context. This has to follow the clear, which would
  // wipe the word again.
  for (const size_t at : kOwnedArrays) g.Write<u32>(At(object, at) + offsetof(core::OwnedPtrArray, context), object);
  return object;
}

// Copies member by member, base part first and then in layout order. Nothing here covers the
// struct as a whole, so a new member is copied only once it is added to one of these lists.
void Class142CopyFrom(Guest& g, u32 object, u32 source) {
  if (object == source) return;
  g.Call(cr::ManagedObjectCopyFrom, Ptr<core::ManagedObject>(object), Ptr<core::ManagedObject>(source));
  CopyWords(g, object, source, {offsetof(C, word88), offsetof(C, word92), offsetof(C, model)});
  CloneArrays(g, object, source, {offsetof(C, instances), offsetof(C, node_entries), offsetof(C, timed_events)});
  CopyWords(g, object, source, {offsetof(C, handle124), offsetof(C, word128)});
  CloneArrays(g, object, source, {offsetof(C, list_entries_a), offsetof(C, list_entries_b)});
  // Copied as a single byte, because the three bytes after it are padding and a word copy would
  // carry them along.
  g.Write<u8>(At(object, offsetof(C, features)), g.Read<u8>(At(source, offsetof(C, features))));
  CloneArrays(g, object, source, {offsetof(C, array_f), offsetof(C, array_g)});
  for (const size_t at : {offsetof(C, handles168), offsetof(C, handles172)}) {
    g.Call(guest::script::routine::PointerArrayAssign, At(object, at), At(source, at));
  }
  g.Call(guest::effects::routine::PairArrayAssignB, At(object, offsetof(C, pairs)), At(source, offsetof(C, pairs)));
  g.Call(guest::script::routine::OwnedArrayAssign, At(object, offsetof(C, sub_arrays)), At(source, offsetof(C, sub_arrays)));
  // One move covers both name blocks: 2 * 40 = 80 bytes from +184 up to +264, where mode begins.
  // It relies on name_b directly following name_a.
  std::memmove(g.Host(At(object, offsetof(C, name_a))), g.Host(At(source, offsetof(C, name_a))), 2 * sizeof(C::name_a));
  CopyWords(g, object, source, {offsetof(C, mode)});
}

namespace {
void CopyClass142(Guest& g, u32 object, u32 source) { Class142CopyFrom(g, object, source); }
// The copy and the cast are given as host functions, since neither has a guest address that could
// be called.
constexpr cls::CopyRow kClass142Assign{.steps = {cls::CopyHost(CopyClass142)}, .host_cast = Class142DynamicCast};
}  // namespace

// An object assigned to itself is returned before the cast is made, so its type is not checked in
// that case.
u32 Class142Assign(Guest& g, u32 object, u32 other) {
  if (object == other) return object;
  return cls::CopyFrom<kClass142Assign>(g, object, other);
}

// Takes the object apart in the reverse of the layout: the list of sub-arrays, the plain arrays,
// the owned arrays from G back to A, and the base part last. The object's own memory is not freed
// here; that is left to the deleting destructor.
void Class142Destroy(Guest& g, u32 object) {
  // Puts this class's table back first, so that a virtual call made on the object during the
  // teardown finds this class's methods.
  g.Write<u32>(object, model::title::kClass142Vtable);
  // The elements of this list are counted arrays themselves, so it needs a different routine from
  // the flat arrays below.
  g.Call(guest::effects::routine::ReleasePointerArray, At(object, offsetof(C, sub_arrays)));
  for (const size_t at : {offsetof(C, pairs), offsetof(C, handles172), offsetof(C, handles168)}) {
    g.Call(cr::FreeCountedArray, At(object, at));
  }
  // The index is tested before it is decremented, so the unsigned counter visits 6 down to 0 and
  // the loop ends without using a wrapped value.
  for (size_t i = std::size(kOwnedArrays); i-- > 0;) {
    g.Call(cr::DeleteOwnedPtrArray, Ptr<core::OwnedPtrArray>(At(object, kOwnedArrays[i])));
  }
  g.Call(cr::ManagedObjectDestroy, Ptr<core::ManagedObject>(object));
}

u32 Class142DeletingDestructor(Guest& g, u32 object, u32 flags) { return DeleteThroughHostBody<Class142Destroy>(g, object, flags); }

void Class142Attach(Guest& g, u32 object, u32 context) {
  for (const size_t at : {offsetof(C, array_f), offsetof(C, array_g), offsetof(C, list_entries_a), offsetof(C, list_entries_b)}) {
    g.Call(cr::CallSlot6OnElements, At(object, at), context);
  }
  GuestFrame frame(g, 8);
  const u32 empty = frame.Locals();  // an empty array: the fill of every resize
  g.Write<u32>(empty, 0);
  const u32 list = At(object, offsetof(C, sub_arrays));
  const bool keep = (g.Read<u8>(At(object, offsetof(C, features))) & kClass142KeepSubArrays) != 0;
  // With the feature bit clear n is 0, so the resize below empties the list and the loop does not
  // run.
  const u32 n = keep ? CountedArrayCount(g, g.Read<u32>(At(object, offsetof(C, handles172)))) : 0;
  g.Call(guest::script::routine::PointerArrayAssignResized, list, static_cast<s32>(n), empty);
  g.Call(cr::FreeCountedArray, empty);
  for (u32 i = 0; i < n; ++i) {
    // The array is read again and its count checked on every pass, because the guest calls in the
    // loop body could replace or shorten it after n was taken.
    const u32 handles = g.Read<u32>(At(object, offsetof(C, handles172)));
    if (i >= CountedArrayCount(g, handles)) break;
    const u32 handle = g.Read<u32>(handles + 4 * i);
    const u32 target = handle != 0 ? core::ResolveHandle(g, handle) : 0;
    // A skipped handle still keeps its place, so entry i of the list belongs to handle i. With
    // three handles of which the second is dead, entries 0 and 2 are sized and entry 1 stays
    // empty.
    if (target == 0 || (g.At<core::ManagedObject>(target).flags & kFlagSkipHandle) != 0) continue;
    // The list may have been left as it was when no new one could be had.
    const u32 sub_arrays = g.Read<u32>(list);
    if (i >= CountedArrayCount(g, sub_arrays)) break;
    const u32 count = g.Call(guest::world::routine::CountAtOwnerRoot, target);
    // The address of entry i is passed, not its value, because setting the count can put a new
    // array pointer there.
    g.Call(guest::world::routine::PointerArraySetCountAt, sub_arrays + 4 * i, static_cast<s32>(count), empty);
  }
}

// The answer is exactly 1 or 0, not the raw bit value 0x40.
u32 Class142IsFlag40Set(Guest& g, u32 object) { return (g.At<core::ManagedObject>(object).flags & kFlag40) != 0 ? 1 : 0; }

namespace {

using cls::FieldKind;

void LoadSubArrays(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  lists::RawArrayListLoad(g, At(object, offsetof(C, sub_arrays)), reader);
}
// Runs once the fields are in, because Class142Attach needs features and the handles of +172
// already loaded. It also resizes the list that LoadSubArrays read: with bit 0x04 clear that list
// ends empty.
void AttachAfterLoad(Guest& g, u32 object, u32 handle, u32, u32, u32) { g.CallVirtual(object, kSlotAttach, handle, 0u); }

constexpr cls::LoadField OwnedArray(size_t at) {
  return {.offset = static_cast<u32>(at), .kind = FieldKind::kMemberReader, .routine = AddressOf(cr::LoadOwnedPtrArray)};
}
// The reader is a parameter because the element types differ: handle arrays and the array of
// 8-byte pairs each have their own.
constexpr cls::LoadField RawArray(size_t at, u32 reader) {
  return {.offset = static_cast<u32>(at), .kind = FieldKind::kMemberReader, .routine = reader};
}

// The rows stand in stream order, which is not the layout order, and must not be rearranged.
// Version 16 has a byte and a word that are read and dropped to keep later fields aligned, version
// 17 adds word88, and version 18 adds handle124. A member whose row does not apply keeps the value
// it had.
constexpr cls::LoadField kClass142Fields[] = {
    {.offset = offsetof(C, features), .kind = FieldKind::kRaw1},
    {.offset = offsetof(C, model), .kind = FieldKind::kObjectRef},
    OwnedArray(offsetof(C, instances)),
    OwnedArray(offsetof(C, list_entries_a)),
    OwnedArray(offsetof(C, list_entries_b)),
    OwnedArray(offsetof(C, array_f)),
    OwnedArray(offsetof(C, array_g)),
    RawArray(offsetof(C, handles168), AddressOf(guest::render::routine::ReadRawArrayA)),
    OwnedArray(offsetof(C, node_entries)),
    OwnedArray(offsetof(C, timed_events)),
    RawArray(offsetof(C, handles172), AddressOf(guest::render::routine::ReadRawArrayA)),
    RawArray(offsetof(C, pairs), AddressOf(guest::effects::routine::ReadRawArrayB)),
    {.offset = offsetof(C, word92), .kind = FieldKind::kRaw4},
    {.offset = offsetof(C, name_a), .kind = FieldKind::kName},
    {.offset = offsetof(C, name_b), .kind = FieldKind::kName},
    {.kind = FieldKind::kDiscardBytes, .first = 16, .last = 16, .bytes = 1},
    {.offset = offsetof(C, mode), .kind = FieldKind::kRaw4},
    {.kind = FieldKind::kDiscardWord, .first = 16, .last = 16},
    {.kind = FieldKind::kStep, .step = LoadSubArrays},
    {.offset = offsetof(C, word88), .kind = FieldKind::kObjectRef, .first = 17},
    {.offset = offsetof(C, handle124), .kind = FieldKind::kHandle, .first = 18},
};
constexpr cls::LoadTableRow kClass142Load{.version = kVersion, .first = kFirstVersion, .last = kVersion,
                                          .base_load = AddressOf(cr::LoadNameAndFlags), .fields = kClass142Fields,
                                          .after_load = AttachAfterLoad};

}  // namespace

u32 Class142Load(Guest& g, u32 object, u32 handle, u32 heap) { return cls::VersionedLoad<kClass142Load>(g, object, handle, heap); }

// Visits the members in the order of kClass142Fields without the two discarded version 16 items,
// and adds word128 at the end. The block is closed by its destructor on return.
void NodeLinkSetLoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, kVersion);
  const u32 reader = block.reader();
  const auto target = [&](size_t at) { g.Call(cr::SerializeHandleTarget, At(object, at), reader); };
  const auto objects = [&](size_t at) { g.Call(cr::LoadPolymorphicArray, At(object, at), reader); };
  // Takes a field address where the two above take an offset, because it also serves the elements
  // of the sub-array list, which lie outside the object.
  const auto handles = [&](u32 field) { g.Call(guest::render::routine::SerializeHandleArray, field, reader); };
  g.Call(cr::ChunkReaderSkipTwoSized, object, Ptr<core::StreamHandle>(handle));
  block.Trace(g.Read<u8>(At(object, offsetof(C, features))));
  target(offsetof(C, model));
  for (const size_t at : {offsetof(C, instances), offsetof(C, list_entries_a), offsetof(C, list_entries_b),
                          offsetof(C, array_f), offsetof(C, array_g)}) {
    objects(at);
  }
  handles(At(object, offsetof(C, handles168)));
  objects(offsetof(C, node_entries));
  objects(offsetof(C, timed_events));
  handles(At(object, offsetof(C, handles172)));
  g.Call(guest::script::routine::HandleArrayVisit, At(object, offsetof(C, pairs)), reader);
  block.Trace(g.Read<u32>(At(object, offsetof(C, word92))));
  // The name blocks are handed over by address, while the other traced members go by value.
  block.Trace(At(object, offsetof(C, name_a)));
  block.Trace(At(object, offsetof(C, name_b)));
  block.Trace(g.Read<u32>(At(object, offsetof(C, mode))));
  // Each element of the list is a handle array of its own.
  for (u32 i = 0;; ++i) {
    // List and count are read afresh for each element, since the call in the body may change them.
    const u32 list = g.Read<u32>(At(object, offsetof(C, sub_arrays)));
    if (i >= CountedArrayCount(g, list)) break;
    handles(list + 4 * i);
  }
  target(offsetof(C, word88));
  target(offsetof(C, handle124));
  block.Trace(g.Read<u32>(At(object, offsetof(C, word128))));
}

u32 Class142DynamicCast(Guest& g, u32 object) {
  return cls::DynamicCast<AddressOf(guest::script::routine::Class142GetType)>(g, object);
}

u32 Class142GetExtraWordA(Guest& g, u32) {
  return cls::TypeWord<AddressOf(guest::script::routine::Class142GetType), cls::kTypeWordA>(g);
}
u32 Class142GetExtraWordB(Guest& g, u32) {
  return cls::TypeWord<AddressOf(guest::script::routine::Class142GetType), cls::kTypeWordB>(g);
}
u32 Class142HasTypeFlag1(Guest& g, u32) { return cls::TypeFlag<AddressOf(guest::script::routine::Class142GetType)>(g); }

// Class143::Class143 (memory, owner, force flag): {table, owner, flag byte,
// 0}, the byte 1 when forced or when Class142's descriptor flags are even.
u32 Class143Construct(Guest& g, u32 memory, u32 owner, u8 flag) {
  // The partner getter supplies the descriptor flags for the unforced case. Class142 registers
  // with flags 5, which is odd, so its holder gets the byte 0 unless the caller forces it.
  static constexpr cls::HolderRow kRow{.vtable = model::title::kClass143Vtable,
                                       .partner = AddressOf(guest::script::routine::Class142GetType)};
  return cls::ConstructHolder(g, kRow, memory, owner, flag);
}
GUEST_FUNCTION(0x82237B08, Class143Construct);

}  // namespace corvale::guest::script
