// The handle-list classes Class718 (the selector), Class712 and Class715:
// construction, deleting destructors, loads, copies and type words.
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/managed/member_steps.h"
#include "guest/script/managed/routines.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/selectors.h"

namespace corvale::guest::script::tracks {

namespace {

namespace cr = guest::core::routine;
namespace sr = guest::script::routine;
namespace mt = guest::script::managed::title;

// Class718's other members are reached through the kSelector offsets; of the routines here, only
// Class718Assign touches this byte.
constexpr u32 kClass718Flag = 88;
// The element record sits inside the object and spans 28 bytes, so the words' holder follows
// directly: 88 + 28 = 116.
constexpr u32 kClass712Element = 88, kClass712Words = 116;
// Two one-word handle arrays come first, then two 28-byte element records: 88 + 4 = 92, 92 + 4 =
// 96, 96 + 28 = 124.
constexpr u32 kClass715First = 88, kClass715Second = 92, kClass715FirstElement = 96, kClass715SecondElement = 124;

}  // namespace

// The vtable word is stored after the base constructor returns, so offset 0 ends up holding
// Class718's table whatever the base left there. The children array and the chosen word start at
// zero, and the element record is built in place inside the object. Returns the object it was
// given.
u32 Class718Construct(Guest& g, u32 object, u32 owner) {
  g.Call(cr::ManagedObjectConstruct, object, owner);
  g.Write<u8>(object + kSelectorFirstScored, 1);
  g.Write<u32>(object, mt::kClass718Vtable);
  g.Write<u32>(object + kSelectorChildren, 0);
  g.Write<u32>(object + kSelectorChosen, 0);
  managed::ConstructListHolder28(g, object + kSelectorElement, object, title::kClass718ElementDescriptor);
  return object;
}
GUEST_FUNCTION(0x82206FB0, Class718Construct);

u32 Class712Construct(Guest& g, u32 object, u32 owner) {
  g.Call(cr::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, mt::kClass712Vtable);
  managed::ConstructListHolder28(g, object + kClass712Element, object, title::kClass712ElementDescriptor);
  // A zero word is the empty state of this array; Class712Load and Class712Assign later fill it
  // through its address.
  g.Write<u32>(object + kClass712Words, 0);
  return object;
}
GUEST_FUNCTION(0x82207108, Class712Construct);

// The three deleting destructors differ in the destroy routine they name and share ObjectFree as
// the release step.
GUEST_DELETING_DESTRUCTOR(0x82207030, {.destructor = AddressOf(guest::script::managed::routine::Class718Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class718
GUEST_DELETING_DESTRUCTOR(0x82207180, {.destructor = AddressOf(guest::script::managed::routine::Class712Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class712
GUEST_DELETING_DESTRUCTOR(0x822073B8, {.destructor = AddressOf(guest::script::managed::routine::Class715Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class715

// The sized passes: the data-less base levels, the handle arrays' targets,
// then the element records' own sized passes.
void Class718LoadSized(Guest& g, u32 object, u32 stream) {
  // The block is opened before anything else because the handle array below is passed its reader,
  // while the base pass and the element record work on the stream itself.
  SizedBlock block(g, stream, 2);
  g.Call(guest::objects::routine::SkipThreeSized, object, stream);
  // The byte is passed by value, so this step cannot change the member.
  block.Trace(g.Read<u8>(object + kSelectorFirstScored));
  g.Call(guest::render::routine::SerializeHandleArray, object + kSelectorChildren, block.reader());
  g.CallVirtual(object + kSelectorElement, members::kSlotLoadSized, stream);
}
GUEST_FUNCTION(0x82207080, Class718LoadSized);

// Keeps Class718LoadSized's order with two of each member and no traced byte: both handle arrays
// go through the block's reader before either element record gets the stream.
void Class715LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 3);
  g.Call(cr::ChunkReaderSkipTwoSized, object, stream);
  g.Call(guest::render::routine::SerializeHandleArray, object + kClass715First, block.reader());
  g.Call(guest::render::routine::SerializeHandleArray, object + kClass715Second, block.reader());
  g.CallVirtual(object + kClass715FirstElement, members::kSlotLoadSized, stream);
  g.CallVirtual(object + kClass715SecondElement, members::kSlotLoadSized, stream);
}
GUEST_FUNCTION(0x82207408, Class715LoadSized);

// Version 1 only: the base part, the element record (in the heap that holds
// it), then the raw words.
u32 Class712Load(Guest& g, u32 object, u32 handle, u32) {
  Chunk chunk(g, handle, 1);
  // On refusal the method returns here, before the element record or the words are touched.
  if (!chunk.Takes(1, 1, [&] { return g.Call(cr::LoadNameAndFlags, object, handle); })) return chunk.Refuse();
  // The heap comes from the record's own address; the unnamed fourth argument, which Class182Load
  // and Class534Load receive as their heap, is ignored.
  const u32 heap = g.Call(cr::FindHeapForPointer, object + kClass712Element);
  g.CallVirtual(object + kClass712Element, members::kSlotLoad, handle, heap);
  g.Call(guest::render::routine::ReadRawArrayA, object + kClass712Words, chunk.reader());
  return chunk.Accept();
}
GUEST_FUNCTION(0x822071D0, Class712Load);

// The target must already be constructed, since this body writes no vtable. Plain bytes and words
// are copied directly, while the children array and the element record go through their own assign
// routines.
u32 Class718Assign(Guest& g, u32 object, u32 source) {
  g.Call(cr::ManagedObjectCopyFrom, object, source);
  g.Write<u8>(object + kClass718Flag, g.Read<u8>(source + kClass718Flag));
  g.Write<u8>(object + kSelectorFirstScored, g.Read<u8>(source + kSelectorFirstScored));
  g.Call(sr::PointerArrayAssign, object + kSelectorChildren, source + kSelectorChildren);
  g.Write<u32>(object + kSelectorChosen, g.Read<u32>(source + kSelectorChosen));
  g.Call(sr::RefRecordDAssign, object + kSelectorElement, source + kSelectorElement);
  return object;
}
GUEST_FUNCTION(0x82206F40, Class718Assign);

u32 Class712Assign(Guest& g, u32 object, u32 source) {
  g.Call(cr::ManagedObjectCopyFrom, object, source);
  g.Call(sr::RefRecordDAssign, object + kClass712Element, source + kClass712Element);
  // The raw words use the same array assign as Class718's children.
  g.Call(sr::PointerArrayAssign, object + kClass712Words, source + kClass712Words);
  return object;
}
GUEST_FUNCTION(0x82206EE8, Class712Assign);

// Both entries take the same getter address and differ in the last argument, 20 here and 24 below,
// as the Class182 and Class534 pairs do.
GUEST_TYPE_WORD(0x82207368, 0x822072F0, 20);  // Class715
GUEST_TYPE_WORD(0x82207390, 0x822072F0, 24);  // Class715

}  // namespace corvale::guest::script::tracks
