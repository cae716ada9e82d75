// The mechanical members of the service-area, evaluator-group and save-block
// classes: lazy type getters, creators, deleting destructors, chunk loaders,
// type and value virtuals, the two arena placements and two describers.
#include <atomic>
#include <bit>
#include <cstring>

#include "guest/core/archive.h"
#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/kit/log_once.h"
#include "guest/kit/classes.h"
#include "guest/objects/objects.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/script/services/services.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/app/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/model/deleting_destructor.h"

namespace corvale::guest::script {

namespace {

namespace ca = core::address;

// Arena placements.
constexpr u32 kArenaCursor = 0x4B0;  // u32 byte offset of the next free place

}  // namespace

// ===========================================================================
// Type getters.

GUEST_TYPE_GETTER(0x82173740, {.cache = 0x824FE244, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 123, .flags = 5,
                               .creator = 0x821736D8, .name = 0x8200A4B0, .sort = 0x8200A498,
                               .word_a = 0x8200A4A4, .word_b = 0x8200A494});  // Class123
// The creator address is the Class357 creator registered further down. The two literals have to
// stay equal, because nothing else in this file ties them together.
GUEST_TYPE_GETTER(0x82175080, {.cache = 0x824FE49C, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 357, .flags = 1,
                               .creator = 0x82175018, .name = 0x8200A67C, .sort = 0x8200A654,
                               .word_a = 0x8200A668, .word_b = 0x8200A650});  // Class357
GUEST_TYPE_GETTER(0x82177228, {.cache = 0x824FE2B4, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 121, .flags = 4,
                               .creator = 0x821771C0, .name = 0x8200A710, .sort = 0x8200A6F8,
                               .word_a = 0x8200A704, .word_b = 0x8200A6F4});  // Class121
// This getter names no creator, flags or extra words, so those fields keep their defaults.
GUEST_TYPE_GETTER(0x82170810, {.cache = 0x824FE734, .parent = AddressOf(guest::core::routine::CoreObjectGetType), .id = 132,
                               .name = 0x8200A1E8, .sort = 0x8200A1DC});  // Class132
GUEST_TYPE_GETTER(0x82170B50, {.cache = 0x824FE4BC, .parent = AddressOf(guest::core::routine::CoreClassBGetType), .id = 179,
                               .name = 0x8200A358, .sort = 0x8200A34C});  // Class179
GUEST_TYPE_GETTER(0x82171850, {.cache = 0x824FE640, .parent = AddressOf(guest::core::routine::CoreObjectGetType), .id = 153,
                               .name = 0x8200A418, .sort = 0x8200A404});  // FamilyF12Base
// The two extra words are given although there is no creator: the descriptor-word entries at
// offsets 20 and 24 that name 0x821718C0 go through this getter.
GUEST_TYPE_GETTER(0x821718C0, {.cache = 0x824FDA4C, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 710, .flags = 5,
                               .name = 0x8200A450, .sort = 0x8200A430, .word_a = 0x8200A440,
                               .word_b = 0x8200A42C});  // Class710
// 0x82173968 is the address CreateClass325 is registered under, so moving one means moving the
// other.
GUEST_TYPE_GETTER(0x821739F8, {.cache = 0x824FA7B4, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 325,
                               .creator = 0x82173968, .name = 0x8200A4D4, .sort = 0x8200A4BC});  // Class325
GUEST_TYPE_GETTER(0x82173B08, {.cache = 0x824FE3D8, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 162,
                               .creator = 0x82173A68, .name = 0x8200A504, .sort = 0x8200A4EC});  // Class162
GUEST_TYPE_GETTER(0x82174A20, {.cache = 0x824FE408, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 114,
                               .creator = AddressOf(guest::script::routine::Class114Create), .name = 0x8200A624, .sort = 0x8200A61C});  // Class114
// The creator is the 8-byte form of CreateKeyed, which stores a vtable and a key and nothing more.
GUEST_TYPE_GETTER(0x82174DC0, {.cache = 0x824FE738, .parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 587,
                               .creator = 0x82174D50, .name = 0x8200A640, .sort = 0x8200A630});  // Class587
// The sort text is an address taken from a shared title constant, so a change to that constant
// changes this descriptor too. The creator is one of the 12-byte CreateKeyed forms.
GUEST_TYPE_GETTER(0x82177150, {.cache = 0x824FE4C4, .parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 460,
                               .creator = 0x821770D8, .name = 0x8200A6E4, .sort = guest::app::title::kSessionNameFormat});  // Class460

// Type virtuals and descriptor words.
GUEST_TYPE_VIRTUAL(0x821737B8, 0x82173740);  // Class123
// A type virtual stands at its own address and names the getter that answers for it, here one that
// belongs to the render routines.
GUEST_TYPE_VIRTUAL(0x82174010, AddressOf(guest::render::routine::Class8GetType));  // Class8
GUEST_TYPE_VIRTUAL(0x82174098, AddressOf(guest::script::routine::MultiBaseElementGetType));  // MultiBaseElement
// The last argument picks the descriptor word: 20 for the first extra text and 24 for the second,
// as the Class357 pair below spells out. This pair goes through the Class123 getter.
GUEST_TYPE_WORD(0x821737C0, 0x82173740, 20);
GUEST_TYPE_WORD(0x821737E8, 0x82173740, 24);
GUEST_TYPE_WORD(0x82177488, 0x821718C0, 20);
GUEST_TYPE_WORD(0x821774B0, 0x821718C0, 24);
GUEST_TYPE_WORD(0x821750F8, AddressOf(guest::script::routine::Class357GetType), 20);  // Class357: first extra text
GUEST_TYPE_WORD(0x82175120, AddressOf(guest::script::routine::Class357GetType), 24);  // second extra text

// ===========================================================================
// Creators: (heap, owner).

GUEST_CREATOR(0x821736D8, {.size = 92, .alignment = 4, .constructor = 0x82168900});  // Class123
// The constructor is named by address and does the field setup, unlike the hand-written creators
// below, which store each field themselves.
GUEST_CREATOR(0x82175018, {.size = 92, .alignment = 4, .constructor = 0x82169730});  // Class357
GUEST_CREATOR(0x821771C0, {.size = 92, .alignment = 4, .constructor = 0x8216C148});  // Class121
namespace {

// Fixes the alignment at 4 for the creators below. A result of 0 means the heap refused, and each
// caller tests for it before its first write.
u32 AllocateIn(Guest& g, u32 heap, u32 size) { return classes::AllocateInHeap(g, heap, size, 4); }

// {vtable, key} and, for 12 bytes, a zero word: nothing written when the
// heap refuses.
template <u32 Size, u32 Vtable>
u32 CreateKeyed(Guest& g, u32 heap, u32 key) {
  const u32 object = AllocateIn(g, heap, Size);
  if (object == 0) return 0;
  g.Write<u32>(object, Vtable);
  g.Write<u32>(object + 4, key);
  // The third word exists only in the 12-byte form. In an 8-byte object a write at +8 would land
  // just past its end, so the test is made at compile time on Size.
  if constexpr (Size == 12) g.Write<u32>(object + 8, 0);
  return object;
}

}  // namespace

// The inner parentheses keep the comma between the template arguments from splitting the macro
// argument in two.
GUEST_FUNCTION(0x821782F0, (CreateKeyed<12, 0x820091C0>));
GUEST_FUNCTION(0x821770D8, (CreateKeyed<12, 0x82009120>));
GUEST_FUNCTION(0x82174D50, (CreateKeyed<8, 0x82009014>));  // Class587

// 12 bytes: vtable, key, the neutral float.
u32 CreateNeutralKeyed(Guest& g, u32 heap, u32 key) {
  const u32 object = AllocateIn(g, heap, 12);
  if (object == 0) return 0;
  g.Write<u32>(object, 0x82009FE8);
  g.Write<u32>(object + 4, key);
  // The float is copied as a raw 32-bit word, so its bits arrive unchanged. It is read from guest
  // memory at each creation, not fixed at build time.
  g.Write<u32>(object + 8, g.Read<u32>(guest::core::title::kFloatZero));
  return object;
}
GUEST_FUNCTION(0x821749A8, CreateNeutralKeyed);

u32 CreateClass325(Guest& g, u32 heap, u32 owner) {
  // Of the 56 bytes, offsets 9 to 43 and 53 to 55 are not written here. They hold whatever the
  // allocation leaves, so code that reads them must not count on a value set by this creator.
  const u32 object = AllocateIn(g, heap, 56);
  if (object == 0) return 0;
  g.Write<u32>(object, 0x82008E48);
  g.Write<u32>(object + 4, owner);
  g.Write<u8>(object + 8, 0);
  g.Write<u16>(object + 44, 0);
  g.Write<u16>(object + 46, 0);
  g.Write<u32>(object + 48, g.Read<u32>(guest::core::title::kDepthOffsetScale1));
  g.Write<u8>(object + 52, 0);
  return object;
}
GUEST_FUNCTION(0x82173968, CreateClass325);

u32 CreateClass162(Guest& g, u32 heap, u32 owner) {
  // The seven word writes below cover all 28 bytes, so no field is left to the allocation. The
  // last three are float constants copied as raw bits.
  const u32 object = AllocateIn(g, heap, 28);
  if (object == 0) return 0;
  g.Write<u32>(object, 0x820097A4);
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, 0);
  g.Write<u32>(object + 16, g.Read<u32>(guest::core::title::kLogScale));
  g.Write<u32>(object + 20, g.Read<u32>(guest::core::title::kFloatOne));
  g.Write<u32>(object + 24, g.Read<u32>(guest::core::title::kFloatZero));
  return object;
}
GUEST_FUNCTION(0x82173A68, CreateClass162);

// ===========================================================================
// Arena placements. The places run from the arena's first place up to its
// cursor word at +0x4B0; a place that would reach the cursor word is refused
// (0, logged once) rather than written over it.

u32 PlaceInArena(Guest& g, u32 arena, u32 first, u32 size, u32 vtable) {
  const u32 cursor = g.Read<u32>(arena + kArenaCursor);
  // The cursor is tested alone first, so a wild value cannot wrap the sum and pass. With first 4
  // and size 4, cursor 0x4A8 gives 0x4B0 and is accepted, as the place ends right at the cursor
  // word; cursor 0x4AC gives 0x4B4 and is refused.
  if (cursor > kArenaCursor || first + cursor + size > kArenaCursor) {
    GUEST_LOG_ONCE(kWarning, "corvale: an object arena at {:08X} is full; nothing placed", arena);
    return 0;
  }
  // The cursor counts from the first place, not from the arena's start. An arena must therefore
  // keep to one value of first: after an 8-byte object at +8 the cursor is 8, and a place with
  // first 4 would fall at +12, inside that object.
  const u32 object = arena + first + cursor;
  // The cursor moves only once the place is known to fit, so a refusal leaves the arena as it was.
  g.Write<u32>(arena + kArenaCursor, cursor + size);
  g.Write<u32>(object, vtable);
  return object;
}

// The word written by PlaceInArena fills the whole 4-byte place, so there is nothing further to
// set up.
u32 PlaceArenaWord(Guest& g, u32 arena) { return PlaceInArena(g, arena, 4, 4, guest::script::title::kPhaseEndMessage); }
GUEST_FUNCTION(0x821734A8, PlaceArenaWord);

u32 ArenaPlaceObject(Guest& g, u32 arena) {
  const u32 object = PlaceInArena(g, arena, 8, 8, guest::script::title::kFirstNotice);
  // The test matters because a full arena returns 0, and the write would then go to guest address
  // 4. Only the byte at +4 is cleared; the three after it are left alone.
  if (object != 0) g.Write<u8>(object + 4, 0);
  return object;
}
GUEST_FUNCTION(0x821772A0, ArenaPlaceObject);

// ===========================================================================
// Deleting destructors: (object, flags) -> object.

GUEST_BODY_DESTRUCTOR(0x82175148, {.vtable = guest::script::title::kFloatMemberObjectBVtable, .bodies = {AddressOf(guest::core::routine::ManagedObjectDestroy)}});
GUEST_BODY_DESTRUCTOR(0x82173810, {.vtable = guest::script::title::kFloatMemberObjectAVtable, .bodies = {AddressOf(guest::core::routine::ManagedObjectDestroy)}});
// No vtable is given here, only the body to run, whereas the entries above name both.
GUEST_BODY_DESTRUCTOR(0x82175C38, {.bodies = {AddressOf(guest::script::routine::DestroySessionMembers)}});  // the session members
GUEST_BODY_DESTRUCTOR(0x82173EF0, {.bodies = {AddressOf(guest::script::routine::ElementArrayHolderDestroy)}});
GUEST_BODY_DESTRUCTOR(0x821774D8, {.vtable = guest::script::managed::title::kClass710Vtable, .bodies = {AddressOf(guest::core::routine::ManagedObjectDestroy)}});

// The single step resets the member at +12, the same offset DescribeReferenceNode reads its child
// from.
constexpr ReleaseSteps kReferenceNodeMembers{{{Release::kReset, 12}}};
GUEST_FUNCTION(0x82178290, DeleteReleasing<kReferenceNodeMembers>);  // the reference node's deleting destructor

// ===========================================================================
// Chunk loaders: (object, handle).

namespace {

// A member loaded only when it is not a borrowed (tagged) reference.
void LoadUntagged(Guest& g, u32 reader, u32 member) {
  // The low bit of the member word is the borrowed tag. A zero word has that bit clear, so it is
  // passed on to the loader as well.
  if ((member & 1) == 0) g.Call(guest::core::routine::LoadPolymorphicObject, reader, member);
}

}  // namespace

void LoadSizedChildMember(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 1);
  // The word stored at +8 is passed, not the address of the slot, so the load works on the child
  // the object already points to.
  LoadUntagged(g, block.reader(), g.Read<u32>(object + 8));
}
GUEST_FUNCTION(0x82174108, LoadSizedChildMember);

u32 LoadVersionedChildMember(Guest& g, u32 object, u32 handle) {
  Chunk chunk(g, handle, 1);
  // Only version 1 is taken. The test comes before the load, so a refused chunk leaves the member
  // at +8 untouched.
  if (chunk.version() != 1) return chunk.Refuse();
  // Here the slot's own address goes to the callee, unlike in LoadSizedChildMember, which passes
  // the slot's content.
  g.Call(guest::core::routine::InstantiateOwnedRef, object + 8, chunk.reader());
  return chunk.Accept();
}
GUEST_FUNCTION(0x82174160, LoadVersionedChildMember);

void SizedLoadA(Guest& g, u32 object, u32 handle) {
  SizedBlock outer(g, handle, 1);
  { SizedBlock base(g, handle, 1); }
  // The inner block on the same handle has already ended at its closing brace, so the member is
  // read from the outer block after the base part. Without those braces the inner block would
  // still be open during this load.
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 8, outer.reader());
}
GUEST_FUNCTION(0x82177C98, SizedLoadA);

void SizedLoadB(Guest& g, u32 object, u32 handle) {
  SizedBlock outer(g, handle, 1);
  { SizedBlock base(g, handle, 1); }
  // The words at +8 and +16 are handed over by value, while the member at +12 is loaded through
  // its slot address. Keep the order +8, +12, +16, since all three go through the same outer
  // block.
  outer.Trace(g.Read<u32>(object + 8));
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 12, outer.reader());
  outer.Trace(g.Read<u32>(object + 16));
}
GUEST_FUNCTION(0x82177FD0, SizedLoadB);

void SizedLoadC(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 1);
  // Both arrays and the single member draw on one reader, so the order of the three loads is part
  // of the stored layout. The last is skipped when its pointer is tagged as borrowed.
  g.Call(guest::core::routine::LoadPolymorphicArray, object + 8, block.reader());
  g.Call(guest::core::routine::LoadPolymorphicArray, object + 0x10, block.reader());
  LoadUntagged(g, block.reader(), g.Read<u32>(object + 0x18));
}
GUEST_FUNCTION(0x82173F40, SizedLoadC);

u32 VersionedLoadD(Guest& g, u32 object, u32 handle, u32 context) {
  Chunk chunk(g, handle, 2);
  // The callback passes the original handle, not this chunk's reader, to the version 1 loader. A
  // false result from Takes ends the load before the list or the member at +100 is read.
  if (!chunk.Takes(1, 2, [&] { return g.CallAt<u32>(AddressOf(guest::core::routine::LoadVersion1Container), object, handle, context); })) {
    return chunk.Refuse();
  }
  // The object list is read here for version 2 only, while the object at +100 is read for every
  // version that Takes lets through.
  if (chunk.version() == 2) g.Call(guest::core::routine::LoadObjectList, object, chunk.reader(), context);
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, object + 100, chunk.reader());
  return chunk.Accept();
}
GUEST_FUNCTION(0x82177F20, VersionedLoadD);

// ===========================================================================
// Small virtuals.

void DescribeThunk(Guest& g, u32 object, u32 buffer) { g.Call(guest::script::routine::DescribeWithPrefix, object, buffer, 1u); }
GUEST_FUNCTION(0x821740A0, DescribeThunk);

void DescribeFloat(Guest& g, u32 object, u32 buffer) {
  // The value is widened to double because a printf-style formatter expects floating arguments in
  // that form. Its 64 bits then travel as an integer: 1.0 is passed as 0x3FF0000000000000.
  const double value = g.Read<float>(object + 16);
  g.CallAt(AddressOf(guest::core::routine::StrFormatAlt), buffer, guest::script::title::kFloatFormat, std::bit_cast<u64>(value));
}
GUEST_FUNCTION(0x821709E8, DescribeFloat);

// Copies the word at +16 without reading it as a float, so even a NaN keeps its exact bits.
// DescribeFloat prints this same word.
void GetRawValue(Guest& g, u32 object, u32 out) { g.Write<u32>(out, g.Read<u32>(object + 16)); }
GUEST_FUNCTION(0x82170A98, GetRawValue);

float GetNeutralValue(Guest& g, u32, u32 out) {
  const float value = g.Read<float>(guest::core::title::kFloatZero);
  // The value goes out both ways, through the pointer and as the return value. The pointer is not
  // tested, so it must name writable guest memory.
  g.Write<float>(out, value);
  return value;
}
GUEST_FUNCTION(0x821709C8, GetNeutralValue);

u32 CopyNamedList(Guest& g, u32 destination, u32 source) {
  // The 40 bytes run from +8 up to +0x30, exactly where the array begins. The first two words of
  // the destination stay its own.
  std::memmove(g.Host(destination + 8), g.Host(source + 8), 40);
  // The array goes through a clone call because a byte copy would leave both objects holding the
  // same pointers.
  g.Call(guest::core::routine::CloneOwnedPtrArray, destination + 0x30, source + 0x30);
  return destination;
}
GUEST_FUNCTION(0x82170CA8, CopyNamedList);

// ReturnZero names no current object in this system, so nothing is done.
void ForCurrentObject(Guest& g, u32, u32, u32) { g.Call(guest::objects::routine::ReturnZero); }
// The three arguments are ignored and the result of the call is dropped.
GUEST_FUNCTION(0x82178110, ForCurrentObject);

// ===========================================================================
// Describers: (object, buffer).

namespace {

constexpr u32 kDescribeSlot = 25;

// A child of 0 or a borrowed one (low bit set) prints the placeholder.
void DescribeChild(Guest& g, u32 child, u32 buffer) {
  // Zero is tested as well as the tag, because a virtual call needs a real object to find its
  // table. A tagged pointer is odd and is not followed either.
  if (child == 0 || (child & 1) != 0) {
    g.Call(guest::core::routine::StrCat, buffer, guest::script::title::kPlaceholderText);
  } else {
    g.CallVirtual(child, kDescribeSlot, buffer);
  }
}

}  // namespace

void DescribeUnaryChild(Guest& g, u32 object, u32 buffer) {
  // A plain copy starts the text afresh and discards what the buffer held. The child's text and
  // the closing text come after it, so the child's describer has to append rather than overwrite.
  g.Call(guest::core::routine::StrCpy, buffer, 0x8200A758u);
  DescribeChild(g, g.Read<u32>(object + 8), buffer);
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x82177E20, DescribeUnaryChild);

void DescribeReferenceNode(Guest& g, u32 object, u32 buffer) {
  // This describer appends from its first call, so the buffer must already hold a terminated
  // string, if only an empty one.
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, 0x8200A7B4u);
  // The word at +8 decides whether the reference counts as null, but the child printed is the one
  // at +12. With +8 set and +12 zero, DescribeChild prints the placeholder instead of the null
  // text.
  if (g.Read<u32>(object + 8) == 0) {
    g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, guest::script::title::kNullReferenceText);
  } else {
    DescribeChild(g, g.Read<u32>(object + 12), buffer);
  }
  // The closing text is added on both paths, so the opening text is matched for a null reference
  // too.
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, guest::script::title::kClosingArgumentFormat, guest::core::title::kLanguageUnknownText);
}
GUEST_FUNCTION(0x821781D8, DescribeReferenceNode);

}  // namespace corvale::guest::script
