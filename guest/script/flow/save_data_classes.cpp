// Registration and boilerplate of the save-data classes (see
// save_data_classes.h): the seven getters bound at their declarations, their
// creators, the typed holders Class156 and Class713, Class361, three
// forwarding methods and the game session's deleting destructor.
#include "guest/script/flow/save_data_classes.h"

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/script/classes/routines.h"
#include "guest/script/flow/game_session_life.h"
#include "guest/script/flow/save_data_objects.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/model/entry_references.h"
#include "guest/script/registration_data.h"
#include "guest/script/routines.h"
#include "guest/script/save/session_save_context.h"
#include "guest/script/save/title_data.h"
#include "guest/script/title_data.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/focus_nodes.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace cr = ::corvale::guest::core::routine;
namespace sr = ::corvale::guest::script::routine;
namespace cls = ::corvale::guest::classes;

// A block of `size` bytes from the allocator at +40 of the context, or 0.
u32 Allocate(Guest& g, u32 context, u32 size, u32 alignment) {
  // The context is read straight away, so it must be a real address. A full heap shows only as a 0
  // answer, and each caller tests for it before writing to the block.
  const u32 allocator = g.Read<u32>(context + cls::kHeapArenaOffset);
  return g.CallVirtual<u32>(allocator, cls::kArenaAllocSlot, size, alignment, 0u, 0u);
}

// Only the low byte of the guest's answer counts as the boolean: 0x100 reads as no, 0x101 as yes.
bool IsKind(Guest& g, u32 object, u32 type) { return (g.Call(cr::IsKindOf, object, type) & 0xFF) != 0; }

// A holder class's registration: under CoreAux with its name text and no
// second text, flags 0x10 exactly when bit 0 of its target class's flags is
// set.
u32 RegisterHolder(Guest& g, u32 target_getter, u32 id, u32 creator, u32 name) {
  // The target's getter runs before the holder is registered, because the holder's flags depend on
  // the descriptor that it answers.
  const u32 target = g.CallAt<u32>(target_getter);
  // Target flags of 5 have bit 0 set, so the holder gets 0x10; target flags of 4 give 0. A getter
  // that answers 0 also gives 0, and its flags word is not read.
  const bool flagged = target != 0 && (g.Read<u32>(target + cls::kTypeFlagsOffset) & 1) != 0;
  return g.Call(cr::RegisterType, name, 0u, id, g.Call(cr::CoreAuxGetType), creator, 0u, 0u, flagged ? 0x10u : 0u);
}

// A null object answers 0 before the getter is called, so casting null registers nothing.
// Otherwise the answer is the object's own address, unchanged, which lets callers use the result
// directly as the checked object.
u32 Cast(Guest& g, u32 object, u32 (*getter)(Guest&)) {
  if (object == 0) return 0;
  return IsKind(g, object, getter(g)) ? object : 0;
}

// A holder's copy: the flag byte and the held word of a source of the class.
u32 CopyHolder(Guest& g, u32 object, u32 source, u32 (*cast)(Guest&, u32), const char* name) {
  // The cast answers 0 both for a null source and for one of another class, so this one test
  // covers the two cases and nothing is read from a null address.
  const u32 s = cast(g, source);
  if (s == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: {} copied from an object of another class; nothing is copied", name);
    return object;
  }
  // Only +8 and +12 are written: the destination keeps its first eight bytes and the bytes +9 to
  // +11. The held word is copied as it is, so afterwards both holders name the same thing.
  g.Write<u8>(object + 8, g.Read<u8>(s + 8));
  g.Write<u32>(object + 12, g.Read<u32>(s + 12));
  return object;
}

}  // namespace

// ---------------------------------------------------------------------------
// The seven getters. The extra words of ClassB48D79DF and of the world
// entity's class are title-image words whose address is not known (title
// data least forms): none, so that the registry gives them their parent's,
// as it does for the others.

GUEST_TYPE_GETTER_BY_ID(0x82237CA0, {.parent = AddressOf(cr::SharedBaseGetType), .id = 0xB48D79DF,
                                     .creator = guest::script::title::kClassB48D79DFCreator,
                                     .word_a = guest::script::title::kClassB48D79DFTypeWordA,
                                     .word_b = guest::script::title::kClassB48D79DFTypeWordB, .flags = 5,
                                     .name = guest::script::title::kClassB48D79DFName,
                                     .sort = guest::script::title::kClassB48D79DFSort});  // ClassB48D79DF
// No flags and no extra words are given, unlike the getter above with its flags of 5, so the row's
// defaults stand for them.
GUEST_TYPE_GETTER_BY_ID(0x82237D90, {.parent = AddressOf(cr::SharedBaseGetType), .id = 0x7ABC85D2,
                                     .creator = guest::script::title::kClass7ABC85D2Creator,
                                     .name = guest::script::title::kClass7ABC85D2Name,
                                     .sort = guest::script::title::kClass7ABC85D2Sort});      // Class7ABC85D2
GUEST_TYPE_GETTER_BY_ID(0x82237EF0, {.parent = AddressOf(cr::CoreObjectGetType), .id = 502,
                                     .creator = guest::script::title::kSaveDataElementCreator,
                                     .name = guest::script::title::kSaveDataElementName,
                                     .sort = guest::script::title::kSaveDataElementSort});             // SaveDataElement
GUEST_TYPE_GETTER_BY_ID(0x82237FC8, {.parent = AddressOf(cr::RootObjectGetType), .id = 435,
                                     .creator = guest::script::title::kSessionSaveContextCreator,
                                     .name = guest::script::title::kSessionSaveContextName,
                                     .sort = guest::script::title::kSessionSaveContextSort});             // SessionSaveContext
GUEST_TYPE_GETTER_BY_ID(0x822383B8, {.parent = AddressOf(cr::SharedBaseGetType), .id = 140,
                                     .creator = guest::script::title::kClass140Creator,
                                     .word_a = guest::script::title::kClass140TypeWordA,
                                     .word_b = guest::script::title::kClass140TypeWordB, .flags = 4,
                                     .name = guest::script::title::kClass140Name,
                                     .sort = guest::script::title::kClass140Sort});  // WorldEntity (Class140)
GUEST_TYPE_GETTER_BY_ID(0x822389B0, {.parent = AddressOf(sr::BaseClassAGetType), .id = 0x6B1A8F96,
                                     .creator = guest::script::title::kClass6B1A8F96Creator,
                                     .name = guest::script::title::kClass6B1A8F96Name,
                                     .sort = guest::script::title::kClass6B1A8F96Sort});      // Class6B1A8F96
GUEST_TYPE_GETTER_BY_ID(0x82238D70, {.parent = AddressOf(sr::FamilyF13BaseGetType), .id = 582,
                                     .creator = guest::script::title::kClass582Creator,
                                     .name = guest::script::title::kClass582Name,
                                     .sort = guest::script::title::kClass582Sort});  // Class582

// ---------------------------------------------------------------------------
// Creators

namespace {
// A block of the class's size from the context's allocator, constructed with
// (block, owner); 0 when there is no block.
template <u32 Size, u32 Alignment, u32 (*Construct)(Guest&, u32, u32)>
u32 CreateAndConstruct(Guest& g, u32 context, u32 owner) {
  // Size and constructor are fixed per creator at compile time and must agree, since a constructor
  // that writes more than Size bytes runs past the block. The constructor's result is the
  // creator's answer, so it has to return the address that it was given.
  const u32 memory = Allocate(g, context, Size, Alignment);
  return memory != 0 ? Construct(g, memory, owner) : 0;
}
// The same with a constructor bound at its guest address.
template <u32 Size, u32 Alignment, const auto& Construct>
u32 CreateAndConstructAt(Guest& g, u32 context, u32 owner) {
  // Construct is a bound routine passed by reference, not a host function, so it is run through
  // g.Call with the same two arguments.
  const u32 memory = Allocate(g, context, Size, Alignment);
  return memory != 0 ? g.Call(Construct, memory, owner) : 0;
}
u32 SessionSaveContextStart(Guest& g, u32 context, u32 owner) {
  // Here `context` is the newly allocated block, not the context that supplied the allocator. The
  // wrapper exists to answer that address, as CreateAndConstruct expects of its constructor.
  save::SessionSaveContextConstruct(g, context, owner);
  return context;
}
}  // namespace

u32 ClassB48D79DFCreateOver(Guest& g, u32 table, u32 record_table, u32 context, u32 owner) {
  // Two tables are tested because the object carries a second one in its embedded record. They
  // only decide whether to go on: ClassB48D79DFConstruct takes no table argument and writes the
  // title's constants, whichever tables were passed in.
  if (!cls::MakesObjects(table, "ClassB48D79DF") || !cls::MakesObjects(record_table, "ClassB48D79DF")) return 0;
  return CreateAndConstruct<sizeof(ClassB48D79DF), 16, ClassB48D79DFConstruct>(g, context, owner);
}
u32 ClassB48D79DFCreate(Guest& g, u32 context, u32 owner) {
  return ClassB48D79DFCreateOver(g, guest::script::title::kClassB48D79DFVtable, guest::script::title::kClassB48D79DFRecordVtable,
                                 context, owner);
}
u32 Class7ABC85D2Create(Guest& g, u32 context, u32 owner) {
  // There is no table test before this allocation, unlike in the `...Over` creators. The 464 bytes
  // and the alignment are literals, so they have to be kept in step with the bound constructor by
  // hand.
  return CreateAndConstructAt<464, 16, ui::routine::Class7ABC85D2Construct>(g, context, owner);
}
u32 SaveDataElementCreateOver(Guest& g, u32 table, u32 context, u32 owner) {
  if (!cls::MakesObjects(table, "SaveDataElement")) return 0;
  return CreateAndConstruct<sizeof(save::SaveDataElement), 4, save::SaveDataElementStart>(g, context, owner);
}
u32 SaveDataElementCreate(Guest& g, u32 context, u32 owner) {
  return SaveDataElementCreateOver(g, save::title::kSaveDataElementVtable, context, owner);
}
u32 SessionSaveContextCreate(Guest& g, u32 context, u32 owner) {
  // This creator also allocates without a table test; its size follows the struct, so a member
  // added there enlarges the block.
  return CreateAndConstruct<sizeof(save::SessionSaveContext), 4, SessionSaveContextStart>(g, context, owner);
}
u32 Class140CreateOver(Guest& g, u32 table, u32 context, u32 owner) {
  if (!cls::MakesObjects(table, "Class140")) return 0;
  // The table passed in is not handed on to WorldEntityConstruct; it has done its work once the
  // test above lets the call through.
  return CreateAndConstruct<kEntitySize, kEntityAlignment, WorldEntityConstruct>(g, context, owner);
}
u32 Class140Create(Guest& g, u32 context, u32 owner) {
  return Class140CreateOver(g, guest::script::title::kClass140Vtable, context, owner);
}
u32 Class6B1A8F96CreateOver(Guest& g, u32 table, u32 context, u32 owner) {
  if (!cls::MakesObjects(table, "Class6B1A8F96")) return 0;
  // The constructors of Class7F6A2594 and ClassD908849F run this same constructor on the front
  // part of their own objects, so a change to what it writes reaches those classes too.
  return CreateAndConstructAt<496, 16, ui::routine::Class6B1A8F96Construct>(g, context, owner);
}
u32 Class6B1A8F96Create(Guest& g, u32 context, u32 owner) {
  return Class6B1A8F96CreateOver(g, guest::script::title::kClass6B1A8F96Vtable, context, owner);
}

// Class582 (16 bytes): its table, the owner, two zero words.
void Class582Construct(Guest& g, u32 memory, u32 owner) {
  // The four writes cover all 16 bytes, so nothing left in the allocator's block survives. The
  // address must not be 0; Class582CreateOver tests it before calling.
  g.Write<u32>(memory, guest::script::title::kClass582Vtable);
  g.Write<u32>(memory + 4, owner);
  g.Write<u32>(memory + 8, 0);
  g.Write<u32>(memory + 12, 0);
}

u32 Class582CreateOver(Guest& g, u32 table, u32 context, u32 owner) {
  if (!cls::MakesObjects(table, "Class582")) return 0;
  const u32 memory = Allocate(g, context, kClass582Size, 4);
  // The constructor returns nothing, so the creator answers the block's address itself, and an
  // allocator's 0 passes through as the failure answer.
  if (memory != 0) Class582Construct(g, memory, owner);
  return memory;
}
u32 Class582Create(Guest& g, u32 context, u32 owner) {
  return Class582CreateOver(g, guest::script::title::kClass582Vtable, context, owner);
}

// ---------------------------------------------------------------------------
// The typed holders Class156 (of Class155) and Class713 (of Class712)

u32 Class156GetType(Guest& g) {
  // The holder's flags follow the descriptor that Class155's getter answers during this call;
  // nothing is kept here between calls.
  return RegisterHolder(g, AddressOf(sr::Class155GetType), 156, guest::script::title::kClass156Creator,
                        guest::script::title::kClass156Name);
}

u32 Class156Create(Guest& g, u32 context, u32 owner) {
  const u32 memory = Allocate(g, context, cls::kHolderSize, 4);
  // A created holder starts with flag 0. No table test comes before the allocation here, whereas
  // Class713's creator has one.
  return memory != 0 ? g.Call(guest::script::classes::routine::Class156Construct, memory, owner, u8{0}) : 0;
}

u32 Class156DynamicCast(Guest& g, u32 object) { return Cast(g, object, Class156GetType); }
// The second argument is ignored, since the answer depends on the class alone; it may be any
// value, 0 included.
u32 Class156GetTypeThunk(Guest& g, u32) { return Class156GetType(g); }
u32 Class156CopyFrom(Guest& g, u32 object, u32 source) { return CopyHolder(g, object, source, Class156DynamicCast, "Class156"); }

// Class713's constructor: the typed holder over its own table.
CLASS_ROUTINE(Class713HolderConstructor, HolderConstructor, HolderRow,
              {.vtable = guest::script::title::kClass713Vtable, .partner = AddressOf(guest::script::classes::routine::Class712GetType)});

u32 Class713GetType(Guest& g) {
  return RegisterHolder(g, AddressOf(guest::script::classes::routine::Class712GetType), 713, guest::script::title::kClass713Creator,
                        guest::script::title::kClass713Name);
}

// The row above fixes the table and the partner getter, so a caller chooses only the owner and the
// flag byte.
u32 Class713Construct(Guest& g, u32 memory, u32 owner, u8 flag) { return Class713HolderConstructor(g, memory, owner, flag); }

u32 Class713CreateOver(Guest& g, u32 table, u32 context, u32 owner) {
  if (!cls::MakesObjects(table, "Class713")) return 0;
  const u32 memory = Allocate(g, context, cls::kHolderSize, 4);
  return memory != 0 ? Class713Construct(g, memory, owner, 0) : 0;
}
u32 Class713Create(Guest& g, u32 context, u32 owner) {
  return Class713CreateOver(g, guest::script::title::kClass713Vtable, context, owner);
}

u32 Class713DynamicCast(Guest& g, u32 object) { return Cast(g, object, Class713GetType); }
u32 Class713GetTypeThunk(Guest& g, u32) { return Class713GetType(g); }
u32 Class713CopyFrom(Guest& g, u32 object, u32 source) { return CopyHolder(g, object, source, Class713DynamicCast, "Class713"); }

// ---------------------------------------------------------------------------
// Class361

namespace {
// This row is not bound to a guest address; Class361GetType is the one function here that calls
// it.
CLASS_ROUTINE(Class361GetTypeRow, GetTypeById, ByIdRow,
              {.parent = AddressOf(cr::RootObjectGetType), .id = 361, .creator = guest::script::title::kClass361Creator,
               .name = guest::script::title::kClass361Name, .sort = guest::script::title::kClass361Sort});
// Byte offset in a Class363 at which Class361Construct records the new object.
constexpr u32 kClass363Slot = 248;
// The second offset is the first plus 40: 5628 + 40 = 5668. That is the same +40 at which Allocate
// finds a context's allocator, so the session's large heap has the shape of a context.
constexpr u32 kSessionLargeHeap = 5628, kSessionLargeHeapAllocator = 5668;
constexpr u32 kSlotAttach = 6;
}  // namespace

u32 Class361GetType(Guest& g) { return Class361GetTypeRow(g); }

u32 Class361Construct(Guest& g, u32 object, u32 owner) {
  // The title's zero is read as a raw word, so its exact bits reach +12 and +68 with no float
  // conversion.
  const u32 standard = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(object, guest::script::title::kClass361Vtable);
  g.Write<u32>(object + 4, owner);
  // Clears the twenty words from +8 to +84. The loop has to come before the writes to +12, +24 and
  // +68, or it would wipe them out again.
  for (u32 at = 8; at < kClass361Size; at += 4) g.Write<u32>(object + at, 0);
  g.Write<u32>(object + 12, standard);
  g.Write<s32>(object + 24, -1);
  g.Write<u32>(object + 68, standard);
  // A null owner is not cast, and +4 of the owner is read as its parent only after the cast has
  // shown that the owner is a Class363. For an owner of another class the link is skipped and the
  // object is still built.
  const u32 manager = owner != 0 ? g.Call(guest::script::classes::routine::Class363DynamicCast, owner) : 0;
  const u32 parent = manager != 0 ? g.Read<u32>(manager + 4) : 0;
  if (parent != 0 && g.Call(guest::script::classes::routine::Class363DynamicCast, parent) != 0) {
    // The link goes to the owner's parent, not to the owner. If the owner's +4 holds 0x2000 and
    // both are Class363s, the object's address is written at 0x20F8 and replaces the word that was
    // there.
    g.Write<u32>(parent + kClass363Slot, object);
  }
  return object;
}

u32 Class361CreateOver(Guest& g, u32 table, u32 context, u32 owner) {
  if (!cls::MakesObjects(table, "Class361")) return 0;
  return CreateAndConstruct<kClass361Size, 4, Class361Construct>(g, context, owner);
}
u32 Class361Create(Guest& g, u32 context, u32 owner) {
  return Class361CreateOver(g, guest::script::title::kClass361Vtable, context, owner);
}

u32 CreateSessionClass361(Guest& g, u32 owner) {
  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
  if (session == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a Class361 was asked for without a current session; none is made");
    return 0;
  }
  // This test stands before the allocation, so an unknown table takes no memory from the session's
  // heap. It comes after the session test, so a missing session is logged whether the table is
  // known or not.
  if (!cls::MakesObjects(guest::script::title::kClass361Vtable, "Class361")) return 0;
  const u32 allocator = g.Read<u32>(session + kSessionLargeHeapAllocator);
  // Makes the same call as Allocate, with the allocator found through the session; the context
  // argument of the creators plays no part here.
  const u32 memory = g.CallVirtual<u32>(allocator, cls::kArenaAllocSlot, kClass361Size, 4u, 0u, 0u);
  if (memory == 0) return 0;
  const u32 object = Class361Construct(g, memory, owner);
  // Attaching has to follow construction, because the call goes through the table that the
  // constructor stores. By then the object may already be recorded at +248 of its owner's parent.
  if (object != 0) g.CallVirtual(object, kSlotAttach, session + kSessionLargeHeap, 1u);
  return object;
}

u32 Class361GetTypeThunk(Guest& g, u32) { return Class361GetType(g); }

u32 Class361DynamicCast(Guest& g, u32 object) { return Cast(g, object, Class361GetType); }
GUEST_FUNCTION(0x82237A68, Class361DynamicCast);

u32 Class361CopyFrom(Guest& g, u32 object, u32 source) {
  // The cast is made through the bound routine of the same name, which leads to the host function
  // bound at 0x82237A68 above. It answers 0 for a null source as well, so that case also ends in
  // the warning.
  const u32 s = g.Call(guest::script::classes::routine::Class361DynamicCast, source);
  if (s == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: Class361 copied from an object of another class; nothing is copied");
    return object;
  }
  // The cast answers its argument unchanged, so `s` is the source itself. This path returns what
  // the assignment answers, while the refused path returns the destination.
  return g.Call(guest::script::classes::routine::Class361Assign, object, s);
}
GUEST_FUNCTION(0x82237E08, Class361CopyFrom);

// ---------------------------------------------------------------------------
// Forwarders and the session's deleting destructor

u32 ForwardGetAsClass155(Guest& g, u32 object, u32 frame) { return ElementRefGetAsClass155(g, object, frame); }
u32 ForwardGetAsClass69(Guest& g, u32 object, u32 frame) { return ElementRefGetAsClass69(g, object, frame); }
u32 ForwardGetClass284Entry(Guest& g, u32 object, u32 frame) { return GetClass284Entry(g, object, frame); }

u32 GameSessionDeletingDestructor(Guest& g, u32 session, u32 flags) {
  // The destructor body has to run first, while the session's memory is still its own. Flags of 2
  // only destroy, flags of 3 destroy and free. After a free, the returned address is just a number
  // and must not be read through.
  GameSessionDestroy(g, session);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, session);
  return session;
}

}  // namespace corvale::guest::script::flow
