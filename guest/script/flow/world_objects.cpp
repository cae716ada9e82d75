// The title's top-level objects and the world's managers: the start-up step
// that makes the application object and the game root object (Class99), the
// global managers Class399 and Class363, the Class179 base with the Class102
// members, Class155, the per-world object Class101 and the world's manager
// creation and lookup.
#include "guest/script/save/title_data.h"
#include "guest/app/title_data.h"
#include "guest/script/flow/world_objects.h"

#include <cstring>
#include <iterator>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/guest.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/effects/title_data.h"
#include "guest/script/managed/member_steps.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/render/routines.h"
#include "guest/platform/routines.h"
#include "guest/kit/fp.h"
#include "guest/objects/routines.h"
#include "guest/script/managed/routines.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

namespace cr = guest::core::routine;
namespace sr = guest::script::routine;
namespace ct = guest::core::title;
namespace st = guest::script::title;

constexpr u32 kSlotDelete = 9;
constexpr u32 kSlotAttach = 13;
constexpr u32 kSlotEvaluate = 13;  // of a script element: its value
constexpr u32 kSlotStartUp = 15;

// The heap that holds the object, with the object stored as its owner; 0
// when no heap holds it (nothing is stored then).
u32 ClaimHoldingHeap(Guest& g, u32 object) {
  const u32 heap = g.Call(cr::FindHeapForPointer, object);
  if (heap != 0) g.Write<u32>(heap + offsetof(core::Heap, root), object);
  return heap;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up and the game root object

// () -> 1 when the application object exists and its start-up (slot 15)
// answered a non-zero low byte; the game root object is then made too.
u32 InitTopLevelObjects(Guest& g) {
  const u32 app = g.Call(sr::CreateGameServices);
  if (app == 0) return 0;
  if ((g.CallVirtual<u32>(app, kSlotStartUp) & 0xFF) == 0) return 0;
  g.Call(sr::CreateGameRoot);
  return 1;
}
GUEST_FUNCTION(0x82206BD8, InitTopLevelObjects);

// () -> a new game root object in place of the old one (deleted first), or 0
// without memory.
u32 CreateGameRoot(Guest& g) {
  if (const u32 old = g.Read<u32>(ct::kGameObject)) g.CallVirtual(old, kSlotDelete, 1u);
  u32 heap = g.Read<u32>(ct::kGlobalHeapPointer);
  if (heap == 0) heap = g.Call(cr::InitGlobalHeapOnce);
  const u32 block = heap != 0 ? classes::AllocateInHeap(g, heap, kClass99Size, 4) : 0;
  if (block == 0) return 0;
  return g.Call(sr::Class99Construct, block, 0u);
}
GUEST_FUNCTION(0x82206B48, CreateGameRoot);

// (memory, owner) -> the game root object, published in GameRootInstance,
// with one link record as its child and its two slot containers.
u32 Class99Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::effects::routine::SessionBaseConstruct, object, owner);
  g.Write<u32>(object, managed::title::kClass99Vtable);
  g.Write<u32>(object + offsetof(GameRoot, first_container), 0);
  g.Write<u32>(object + offsetof(GameRoot, second_container), 0);
  g.Write<u32>(ct::kGameObject, object);
  g.CallAt(AddressOf(cr::ObjectNameFormat), object + offsetof(core::ManagedObject, name), st::kGameRootName);
  g.CallVirtual(object, kSlotAttach);
  g.Write<u32>(object + offsetof(core::ManagedObject, id_a), 1);
  g.Write<u32>(object + offsetof(core::ManagedObject, id_a) + 4, 1);
  g.Write<u32>(object + offsetof(GameRoot, base_word), g.Read<u32>(object + offsetof(GameRoot, base_word)) & ~1u);

  GuestFrame frame(g, 32);
  const u32 element = frame.Locals(), out = element + 4, record = element + 8;
  // An object that no heap holds has no arena for its link record: the
  // child slot then holds 0, as after a failed allocation.
  const u32 heap = ClaimHoldingHeap(g, object);
  u32 link = heap != 0 ? classes::AllocateInHeap(g, heap, kLinkRecordSize, 4) : 0;
  if (link != 0) link = g.Call(cr::Class172Construct, Ptr<core::Manager>(link), object, u8{0});
  g.Write<u32>(element, link);
  const u32 children = object + offsetof(GameRoot, children);
  g.Call(cr::PointerArraySetCountB, children, CountedArrayCount(g, g.Read<u32>(children)) + 1, element);

  struct Container {
    u32 slots, name, kind, field;
  };
  for (const Container& c : {Container{53, st::kGameRootFirstContainerName, 2, offsetof(GameRoot, first_container)},
                             Container{11, st::kGameRootSecondContainerName, 3, offsetof(GameRoot, second_container)}}) {
    g.Write<u32>(record, 1);
    g.Write<u32>(record + 4, c.kind);
    g.Call(sr::CreateSlotContainer, out, object, c.slots, c.name, record);
    g.Write<u32>(object + c.field, g.Read<u32>(out));
  }
  g.Write<u32>(object + offsetof(core::ManagedObject, flags), g.Read<u32>(object + offsetof(core::ManagedObject, flags)) | 0x10);
  return object;
}
GUEST_FUNCTION(0x82206988, Class99Construct);

GUEST_DELETING_DESTRUCTOR(0x82206AF8, {.destructor = AddressOf(managed::routine::Class99Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});


// ---------------------------------------------------------------------------
// The global managers Class399 and Class363

namespace {

// The manager makes itself the owner of the heap that holds it and of that
// heap's entry {0x812D2B72, 0xB1E8A1F9}. A heap without the entry has no
// owner word to take: that store is skipped and logged.
void ClaimManagerHeap(Guest& g, u32 manager) {
  const u32 heap = ClaimHoldingHeap(g, manager);
  if (heap == 0) return;
  GuestFrame frame(g, 16);
  const u32 id = frame.Locals(), found = id + 8;
  g.Write<u64>(id, kManagerEntryId);
  g.Write<u32>(found, 0);
  g.Call(cr::FindTableEntryById, Ptr<core::Heap>(heap), id, found);
  if (const u32 entry = g.Read<u32>(found); entry != 0) {
    g.Write<u32>(entry + offsetof(core::Heap, root), manager);
  } else {
    GUEST_LOG_ONCE(kWarning, "corvale: the heap {:08X} of manager {:08X} has no manager entry; its owner is not set", heap, manager);
  }
}

}  // namespace

// (memory, owner) -> the Class399 manager, published in Class399Instance.
u32 Class399Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::effects::routine::SessionBaseConstruct, object, owner);
  g.Write<u32>(object, managed::title::kClass399Vtable);
  g.Write<u32>(object + 100, 0);
  g.Write<u32>(ct::kHeldManagerObject, object);
  ClaimManagerHeap(g, object);
  g.Call(cr::CreateManagers, object, u8{0}, u8{1});
  return object;
}
GUEST_FUNCTION(0x822074A8, Class399Construct);

GUEST_DELETING_DESTRUCTOR(0x82207558, {.destructor = AddressOf(managed::routine::Class399Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// (memory, owner, kept flag) -> the Class363 manager in the CineManagers
// entry that the selector leaves free: entry 1 when it is 0, else entry 0.
u32 Class363Construct(Guest& g, u32 object, u32 owner, u8 kept) {
  g.Call(guest::effects::routine::SessionBaseConstruct, object, owner);
  g.Write<u32>(object, st::kCineManagerVtable);
  g.Call(managed::routine::Class355Construct, object + offsetof(CineManager, embedded), object);
  g.Write<u8>(object + offsetof(CineManager, kept), kept);
  g.Write<float>(object + offsetof(CineManager, value), 0.0f);
  g.Write<u8>(object + offsetof(CineManager, flag_a), 0);
  g.Write<u8>(object + offsetof(CineManager, flag_b), 0);
  const u32 index = g.Read<u32>(ct::kCineManagerIndex) == 0 ? 1 : 0;
  g.Write<u32>(object + offsetof(CineManager, entry), index);
  g.Write<u32>(ct::kCineManagers + 4 * index, object);
  ClaimManagerHeap(g, object);
  g.Call(cr::CreateManagers, object, u8{1}, u8{1});
  return object;
}
GUEST_FUNCTION(0x82208CD0, Class363Construct);

// The destructor body is the cine manager's (CineManagerDestroyBody).

GUEST_DELETING_DESTRUCTOR(0x82208DB8, {.destructor = AddressOf(sr::CineManagerDestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// ---------------------------------------------------------------------------
// The Class179 base and the Class102 members

// (memory, owner) -> the base part of Class101 and Class102, with its
// settings record (0 when there was no room for it).
u32 Class179Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::effects::routine::SessionBaseConstruct, object, owner);
  g.Write<u32>(object + 100, 0);
  g.Write<u32>(object, st::kManagedArrayOwnerVtable);
  for (const u32 at : {104u, 108u, 112u, 116u, 120u}) g.Write<u32>(object + at, 0);
  g.Write<u32>(object + 124, object);
  for (u32 r = 128; r < 152; r += 6) {
    g.Write<u8>(object + r, 0);
    g.Write<u8>(object + r + 1, 0);
    g.Write<u8>(object + r + 2, 0);
    g.Write<u16>(object + r + 4, 0);
  }
  g.Write<u32>(object + 152, 0);
  const u32 heap = ClaimHoldingHeap(g, object);
  u32 settings = heap != 0 ? classes::AllocateInHeap(g, heap, kSettingsRecordSize, 4) : 0;
  if (settings != 0) settings = g.Call(guest::objects::routine::LimitPairRecordConstruct, settings, object);
  g.Write<u32>(object + offsetof(Class179Object, settings), settings);
  return object;
}
GUEST_FUNCTION(0x82207F40, Class179Construct);

GUEST_DELETING_DESTRUCTOR(0x82208020, {.destructor = AddressOf(sr::Class179DestroyMembers),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// The destructor body of Class102: it leaves both slots of the current
// Class101 that hold it (none to leave without a Class101), then its
// children, its two element holders and the base.
void Class102DestroyMembers(Guest& g, u32 object) {
  g.Write<u32>(object, st::kClass102Vtable);
  if (const u32 world_object = g.Read<u32>(ct::kGlobalStateObject); world_object != 0) {
    for (const u32 at : {offsetof(WorldObject, slot_object), offsetof(WorldObject, slot_object) + 4}) {
      if (g.Read<u32>(world_object + at) == object) g.Write<u32>(world_object + at, 0);
    }
  }
  g.Call(cr::DeleteChildObjects, object);
  g.Call(sr::ListHolderDestroy, object + 188);
  g.Call(sr::ListHolderDestroy, object + 160);
  g.Call(sr::Class179DestroyMembers, object);
}
GUEST_FUNCTION(0x82207D58, Class102DestroyMembers);

// Slot 11: the base's members, then the two element holders, each reported
// by its category or entered.
void Class102VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.Call(sr::Class179VisitMembers, object, mask, parent, callback, user, extra);
  const members::VisitCall call{mask, callback, user, extra};
  for (const u32 at : {160u, 188u}) members::VisitTarget(g, object, object + at, call);
}
GUEST_FUNCTION(0x82207DE0, Class102VisitMembers);

u32 Class102Assign(Guest& g, u32 object, u32 source) {
  g.Call(sr::RefRecordDAssign, object + 160, source + 160);
  g.Call(sr::RefRecordDAssign, object + 188, source + 188);
  return object;
}
GUEST_FUNCTION(0x82207EF0, Class102Assign);

// ---------------------------------------------------------------------------
// The per-world object Class101

// (memory, owner, mode) -> the world's Class101: seven element holders, two
// private heaps (given memory in mode 1 only), the world's two heaps named
// in and owned from the heap that holds it.
u32 Class101Construct(Guest& g, u32 object, u32 owner, u32 mode) {
  g.Call(sr::Class179Construct, object, owner);
  g.Write<u32>(object, st::kClass101Vtable);
  const u32 descriptors[] = {guest::app::title::kSecondListTag, st::kClass101HolderB, st::kClass101HolderC, st::kClass101HolderD,
                             st::kClass101HolderE, st::kClass101HolderF, guest::app::title::kLastListTag};
  for (u32 i = 0; i < std::size(descriptors); ++i) managed::ConstructListHolder28(g, object + 160 + 28 * i, object, descriptors[i]);
  WorldObject& w = g.At<WorldObject>(object);
  w.mode = mode;
  w.flags = 256;
  for (u32 at = 364; at <= 388; at += 4) g.Write<u32>(object + at, 0);
  for (const u32 at : {offsetof(WorldObject, heaps), offsetof(WorldObject, heaps) + kEmbeddedHeapSize}) {
    g.Call(cr::HeapConstructDefault, Ptr<core::Heap>(object + at), ct::kEmptyText, 0u, 0u);
  }
  g.Write<u32>(object + 832, 0);
  g.Write<u32>(object + 836, object);
  for (u32 at = 840; at <= 876; at += 4) g.Write<u32>(object + at, 0);
  g.Write<u32>(object + 880, 0xFFFFFFFF);
  g.Write<u32>(object + 884, 0xFFFFFFFF);
  for (u32 at = 888; at <= 912; at += 4) g.Write<u32>(object + at, 0);
  for (const u32 r : {916u, 922u}) {
    g.Write<u8>(object + r, 0);
    g.Write<u8>(object + r + 1, 0);
    g.Write<u8>(object + r + 2, 0);
    g.Write<u16>(object + r + 4, 0);
  }
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  g.Write<float>(object + 928, zero);
  g.Write<float>(object + 932, zero);
  g.Write<u32>(ct::kGlobalStateObject, object);
  g.Write<float>(object + 936, g.Read<float>(guest::effects::title::kSpawnAxisZ));

  const u32 world = g.Read<u32>(ct::kCurrentSession);
  const u32 holding = g.Call(cr::FindHeapForPointer, object);
  GuestFrame frame(g, 384);
  const u32 ids = frame.Locals(), name = ids + 16;
  if (holding != 0) {
    g.Write<u64>(ids, kManagerEntryId);
    g.Write<u64>(ids + 8, kSecondManagerEntryId);
    // A full table refuses a new id (the table routine logs it).
    g.Call(cr::SetTableEntryById, Ptr<core::Heap>(holding), ids, world + kWorldSecondHeap);
    g.Call(cr::SetTableEntryById, Ptr<core::Heap>(holding), ids + 8, world + kWorldFirstHeap);
  }
  g.Write<u32>(world + kWorldSecondHeap + offsetof(core::Heap, root), object);
  g.Write<u32>(world + kWorldFirstHeap + offsetof(core::Heap, root), object);

  for (u32 n = 1; n <= 2; ++n) {
    const u32 heap = object + offsetof(WorldObject, heaps) + kEmbeddedHeapSize * (n - 1);
    g.CallAt(AddressOf(cr::StrFormat), name, st::kClass101HeapNameFormat, n);
    g.Call(cr::HeapSetName, Ptr<core::Heap>(heap), name);
    const u32 arena = g.Read<u32>(heap + offsetof(core::Heap, arena));
    if (w.mode == 1) {
      g.Call(cr::HeapArenaCreateRegion, Ptr<core::HeapArena>(arena),
             g.Read<u32>(g.Read<u32>(ct::kMemoryConfig) + kMemoryConfigHeapSize), 0u);
    } else {
      g.Write<u32>(arena + offsetof(core::HeapArena, flags), g.Read<u32>(arena + offsetof(core::HeapArena, flags)) | 0x20);
    }
  }
  g.Write<u64>(object + offsetof(WorldObject, slot_object), 0);
  g.Write<u64>(object + 864, 0);
  u32 record = holding != 0 ? classes::AllocateInHeap(g, holding, kClass101RecordSize, 4) : 0;
  if (record != 0) {
    for (u32 at = 0; at < kClass101RecordSize; at += 4) g.Write<u32>(record + at, 0);
  }
  g.Write<u32>(object + 104, record);
  g.Call(cr::CreateManagers, object, u8{1}, u8{1});
  return object;
}
GUEST_FUNCTION(0x8221D990, Class101Construct);

u32 Class101GetMode(Guest& g, u32 object) { return g.At<WorldObject>(object).mode; }
GUEST_FUNCTION(0x8221DD20, Class101GetMode);

// ---------------------------------------------------------------------------
// The world's managers

// (world, key) -> a new Class399 for the key, the old managers deleted
// first; 0 without memory.
u32 CreateClass399(Guest& g, u32 world, u32 key) {
  g.Call(sr::DestroyGlobalManagers, world);
  const u32 arena = g.Read<u32>(world + kWorldManagerArena);
  const u32 block = arena != 0 ? g.CallVirtual<u32>(arena, classes::kArenaAllocSlot, 104u, 4u, 0u, 0u) : 0;
  if (block == 0) return 0;
  const u32 manager = g.Call(sr::Class399Construct, block, g.Read<u32>(ct::kGameObject));
  g.Write<u32>(manager + offsetof(core::ManagedObject, id_a), g.Read<u32>(key));
  g.Write<u32>(manager + offsetof(core::ManagedObject, id_a) + 4, g.Read<u32>(key + 4));
  return manager;
}
GUEST_FUNCTION(0x8221D1D8, CreateClass399);

namespace {

bool HasCineKey(Guest& g, u32 reference) {
  return reference != 0 && (g.Read<u32>(reference + kCineKey) != 0 || g.Read<u32>(reference + kCineKey + 4) != 0);
}

bool HoldsCineKey(Guest& g, u32 manager, u32 reference) {
  return manager != 0 && g.Read<u64>(manager + offsetof(core::ManagedObject, id_a)) == g.Read<u64>(reference + kCineKey);
}

}  // namespace

// (world, reference) -> a new cinematic manager for the reference's key, in
// the heap that the kept flag chooses; 0 for no key or without memory.
u32 CreateCineManager(Guest& g, u32 world, u32 reference) {
  if (!HasCineKey(g, reference)) return 0;
  const u8 kept = g.Read<u8>(reference + kCineKept);
  const u32 heap = kept != 0 ? g.Call(sr::StepSessionManagers, world) : g.Call(sr::DestroyGlobalManagers, world);
  const u32 block = heap != 0 ? classes::AllocateInHeap(g, heap, kClass363Size, 4) : 0;
  if (block == 0) return 0;
  const u32 manager = g.Call(sr::Class363Construct, block, reference, kept);
  const u32 shift = (g.Read<u32>(manager + offsetof(CineManager, entry)) + 4) & 63;
  g.Write<u32>(manager + offsetof(GameRoot, category), shift < 32 ? 0x00100000u << shift : 0);
  g.Write<u64>(manager + offsetof(core::ManagedObject, id_a), g.Read<u64>(reference + kCineKey));
  return manager;
}
GUEST_FUNCTION(0x8221D338, CreateCineManager);

// (world, reference) -> the selected cinematic manager when it holds the
// reference's key, else a new one that its start-up (slot 15) accepted.
u32 FindOrCreateCineManager(Guest& g, u32 world, u32 reference) {
  if (!HasCineKey(g, reference)) return 0;
  // The selector names entry 0 or 1; any other value names no manager.
  const u32 selector = g.Read<u32>(ct::kCineManagerIndex);
  const u32 current = selector <= 1 ? g.Read<u32>(ct::kCineManagers + 4 * selector) : 0;
  if (HoldsCineKey(g, current, reference)) return current;
  const u32 manager = g.Call(sr::CreateCineManager, world, reference);
  if (manager == 0) return 0;
  if ((g.CallVirtual<u32>(manager, kSlotStartUp) & 0xFF) != 0) return manager;
  g.CallVirtual(manager, kSlotDelete, 1u);
  return 0;
}
GUEST_FUNCTION(0x8221D418, FindOrCreateCineManager);

// (reference, text): the name of the manager that holds the reference's key
// (entry 1 over entry 0), else one formed from the key.
void CineReferenceGetName(Guest& g, u32 reference, u32 text) {
  GuestFrame frame(g, 48);
  const u32 name = frame.Locals();
  std::memset(g.Host(name), 0, sizeof(core::ObjectName));
  for (u32 i = 0; i < 2; ++i) {
    const u32 manager = g.Read<u32>(ct::kCineManagers + 4 * i);
    if (HoldsCineKey(g, manager, reference)) {
      std::memcpy(g.Host(name), g.Host(manager + offsetof(core::ManagedObject, name)), sizeof(core::ObjectName));
    }
  }
  if (g.Read<u16>(name + offsetof(core::ObjectName, length)) == 0) {
    g.Call(cr::ObjectNameFormatFromPair, reference + kCineKey, Ptr<core::ObjectName>(name));
  }
  g.Call(cr::StrCpy, text, name);
}
GUEST_FUNCTION(0x8221E9A0, CineReferenceGetName);

// (result, object): the key of the object that the object's target record
// names, else the world's default pair for its kind.
void GetObjectWorldKey(Guest& g, u32 result, u32 object) {
  if (const u32 target = g.Call(sr::HandleRefResolveTableA, Ptr<core::HandleRef>(object + 100), s32{0}); target != 0) {
    g.Write<u64>(result, g.Read<u64>(target));
    return;
  }
  const u32 world = g.Read<u32>(ct::kCurrentSession);
  const u32 at = (g.Call(sr::OwnerIsClass363, object) & 0xFF) != 0 ? kWorldCineKey : kWorldKey;
  g.Write<u64>(result, g.Read<u64>(world + at));
}
GUEST_FUNCTION(0x8221C058, GetObjectWorldKey);

// ---------------------------------------------------------------------------
// Class155

namespace {

constexpr u32 kClass155Holders[] = {88, 116, 144};
constexpr u32 kClass155Volume = 208;
constexpr u32 kSlotLoadSized = 4;
constexpr u32 kSlotLoad = 5;

}  // namespace

// (memory, owner) -> a Class155: three element holders, the handle list,
// its settings and its embedded transform object.
u32 Class155Construct(Guest& g, u32 object, u32 owner) {
  g.Call(cr::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), owner);
  g.Write<u32>(object, st::kClass155Vtable);
  const u32 descriptors[] = {st::kClass155HolderA, st::kClass155HolderB, st::kClass155HolderC};
  for (u32 i = 0; i < 3; ++i) managed::ConstructListHolder28(g, object + kClass155Holders[i], object, descriptors[i]);
  g.Write<u32>(object + 172, 0);
  g.Write<u32>(object + 176, 0xFFFFFFFF);
  g.Write<u32>(object + 180, 0);
  g.Write<u8>(object + 184, 1);
  g.Write<u32>(object + 188, 4);
  g.Write<u32>(object + 192, 0);
  g.Call(guest::render::routine::ZoneVolumeConstruct, object + kClass155Volume, object);
  return object;
}
GUEST_FUNCTION(0x82209618, Class155Construct);

u32 Class155DestroyMembers(Guest& g, u32 object) {
  g.Write<u32>(object, st::kClass155Vtable);
  g.Call(guest::render::routine::ZoneVolumeDestruct, object + kClass155Volume);
  g.Call(cr::FreeCountedArray, object + 172);
  for (const u32 at : {144u, 116u, 88u}) g.Call(sr::ListHolderDestroy, object + at);
  g.Call(cr::ManagedObjectDestroy, Ptr<core::ManagedObject>(object));
  return object;
}
GUEST_FUNCTION(0x821D2720, Class155DestroyMembers);

GUEST_DELETING_DESTRUCTOR(0x82209708, {.destructor = AddressOf(sr::Class155DestroyMembers),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// Slot 4: the sized pass.
void Class155LoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 5);
  g.Call(cr::ChunkReaderSkipTwoSized, object, Ptr<core::StreamHandle>(handle));
  block.Trace(g.Read<u8>(object + 184));
  for (const u32 at : {88u, 116u, 144u, kClass155Volume}) g.CallVirtual(object + at, kSlotLoadSized, handle);
  block.Trace(g.Read<u32>(object + 188));
  g.Call(cr::SerializeHandleTarget, object + 192, block.reader());
  g.Call(sr::HandleArrayVisit, object + 172, block.reader());
  block.Trace(g.Read<u32>(object + 176));
  block.Trace(g.Read<u32>(object + 180));
}
GUEST_FUNCTION(0x82209758, Class155LoadSized);

// Slot 5: versions 3 to 5; +176 comes with version 4, +180 with version 5.
u32 Class155Load(Guest& g, u32 object, u32 handle, u32) {
  Chunk chunk(g, handle, 5);
  if (!chunk.Takes(3, 5, [&] { return g.Call(cr::LoadNameAndFlags, object, handle); })) return chunk.Refuse();
  const u32 version = chunk.version();
  chunk.Bool(object + 184);
  for (const u32 at : {88u, 116u, 144u, kClass155Volume}) {
    g.CallVirtual(object + at, kSlotLoad, handle, g.Call(cr::FindHeapForPointer, object + at));
  }
  chunk.Raw(object + 188);
  g.Call(cr::ReadObjectInOwnerHeap, object + 192, chunk.reader());
  g.Call(guest::effects::routine::ReadRawArrayB, object + 172, chunk.reader());
  if (version >= 4) chunk.Raw(object + 176);
  if (version >= 5) chunk.Raw(object + 180);
  return chunk.Accept();
}
GUEST_FUNCTION(0x82209858, Class155Load);

// ---------------------------------------------------------------------------
// Entries of the world record

s32 SelectedEntryIndex(Guest& g, u32 record, u32 element, bool use_current) {
  if (element == 0 || (element & 1) != 0 || use_current) return g.Read<s32>(record + kRecordCurrentEntry);
  return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(g.CallVirtual<double>(element, kSlotEvaluate))));
}

u32 EntryAt(Guest& g, u32 record, s32 index) {
  const u32 entries = g.Read<u32>(record + kRecordEntries);
  if (index < 0 || static_cast<u32>(index) >= CountedArrayWord(g, entries)) return 0;
  return g.Read<u32>(entries + 4 * static_cast<u32>(index));
}

// ---------------------------------------------------------------------------
// The setting node's value write (Class436)

namespace {

constexpr u32 kPadRecordSize = 2116;
constexpr u32 kPadVibrationEnabled = 2080;
constexpr u32 kPadCount = 4;

void SetPadVibrationEnabled(Guest& g, s32 pad, bool on) {
  g.Write<u8>(ct::kControllerStates + kPadRecordSize * static_cast<u32>(pad) + kPadVibrationEnabled, on ? 1 : 0);
  if (!on) g.Call(guest::platform::routine::StopPadVibration, pad);
}

}  // namespace

// (node, amount): writes the amount to the target that the node's mode
// names, for the player entry that its index element (or the world's
// current index) selects. Without a world object there is no entry.
void Class436SetValue(Guest& g, u32 node, double amount) {
  const u32 world = g.Read<u32>(ct::kCurrentSession);
  if (world == 0) return;
  const u32 record = world + kWorldRecord;
  const double off = g.Read<float>(guest::core::title::kFloatZero);
  const bool filtered = (g.Read<u32>(ct::kNetModeWord) & 1) != 0;
  const u32 entry = EntryAt(g, record, SelectedEntryIndex(g, record, g.Read<u32>(node + 12), filtered));
  if (entry == 0) return;
  // A NaN amount is not the off amount: vibration stays on.
  const bool on = !(amount == off);
  switch (g.Read<u32>(node + 8)) {
    case 0: {
      GuestFrame frame(g, 16);
      const u32 value = frame.Locals();
      g.Write<u64>(value, 0);
      g.Call(sr::ElementRefEvaluate, node + 16, value);
      g.Call(sr::ApplyFloatToHandleSlot, entry, value, static_cast<float>(amount));
      break;
    }
    case 4:
      if (static_cast<s32>(g.Call(sr::GetCurrentSlotEntry, entry)) < 0) return;
      SetPadVibrationEnabled(g, static_cast<s32>(g.Call(sr::GetCurrentSlotEntry, entry)), on);
      break;
    case 6:
      g.CallVirtual(entry, 2);
      break;
    case 8:
      g.Call(sr::SetTimeStep, static_cast<float>(amount));
      break;
    case 9:
      g.Write<float>(guest::script::save::title::kSettingsLevel, static_cast<float>(amount));
      break;
    case 10:
      for (s32 pad = 0; pad < static_cast<s32>(kPadCount); ++pad) SetPadVibrationEnabled(g, pad, on);
      break;
    default:
      break;
  }
}
GUEST_FUNCTION(0x82216F60, Class436SetValue);

}  // namespace corvale::guest::script::flow
