// Class470, a FamilyF11Base class (192 bytes): the base record part
// +8..+112, then +128 byte, +132 word, +136 a 28-byte list holder (+144 the
// list, +152 a tag word), +164 tagged owned element, +168 word, +172 object
// handle, +176 word, +180 counted array of 8-byte pairs whose second word is
// an object handle. Its constructor, visit, copy, destructor body and
// versioned load.
#include "guest/app/title_data.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/nodes/node_frames.h"
#include "guest/script/nodes/nodes.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/flow/routines.h"

namespace corvale::guest::script::nodes {

namespace {

namespace mem = ::corvale::guest::members;
namespace title = ::corvale::guest::script::title;

inline constexpr u32 kListHolder = 136, kElement = 164, kHandle = 172, kPairs = 180;

// The list holder: its list and tag word copied by its own assignment.
constexpr mem::Member ListHolder(u32 at) {
  return {.offset = at, .kind = mem::Kind::kRecord, .width = 28,
          .record = {.assign = AddressOf(guest::script::routine::RefRecordDAssign),
                     .destroy = AddressOf(guest::script::routine::ListHolderDestroy)}};
}
constexpr mem::Member HandlePairs(u32 at) {
  return {.offset = at, .kind = mem::Kind::kHandlePairArray, .assign = AddressOf(guest::input::routine::PairArrayAssign),
          .handle_word = 1};
}

GUEST_MEMBER_TABLE(kClass470Table, {.size = 192, .alignment = 16, .vtable = title::kClass470Vtable, .head = 128,
                                    .members = {{NodeByte(128), NodeWord(132), ListHolder(kListHolder), NodeElement(kElement),
                                                 NodeWord(168), NodeHandle(kHandle), NodeWord(176), HandlePairs(kPairs)}}});

}  // namespace

u32 Class470Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, title::kClass470Vtable);
  g.Write<u32>(object + 4, owner);
  BuildFamilyF11RecordPart(g, object);
  g.Write<u8>(object + 128, 0);
  g.Write<u32>(object + 132, 1);
  const u32 holder = object + kListHolder;
  const u32 words[] = {guest::app::title::kListVtable, object, 0, holder, title::kClass470ListTag, 0, 0};
  for (u32 w = 0; w < 7; ++w) g.Write<u32>(holder + 4 * w, words[w]);
  g.Write<u32>(object + kElement, object | mem::kUnsetTag);
  g.Write<u32>(object + 168, 0xFFFFFFFF);
  for (const u32 at : {kHandle, 176u, kPairs}) g.Write<u32>(object + at, 0);
  return object;
}
GUEST_FUNCTION(0x821F5DE8, Class470Construct);

// The base record part's handles (with the self report), the list holder,
// the owned element, the handle, every pair's handle; a zero or stale handle
// is skipped, and every entered member counts in the visit nesting.
GUEST_MEMBER_VISIT(0x821F5EA8, kClass470Table, {.base = AddressOf(guest::script::routine::VisitHandleMembers)});

// The base record part (the vector record's assignment), then the members in
// table order; +0 and +4 stay.
GUEST_MEMBER_ASSIGN(0x821F6170, kClass470Table, {.base = AddressOf(guest::script::flow::routine::VectorRecordAssign)});

namespace {

namespace cls = ::corvale::guest::classes;
using cls::FieldKind;

// The version-4 chunk's handle, read into a cleared local and dropped.
void DropHandle(Guest& g, u32, u32, u32, u32 reader, u32) {
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), 0);
  g.Write<u32>(frame.Locals() + 4, 0);
  g.Call(guest::world::routine::ObjectHandleLoad, Ptr<core::HandleRef>(frame.Locals()), reader);
}

constexpr cls::LoadField kClass470Fields[] = {
    {.offset = 128, .kind = FieldKind::kBool},
    {.offset = 132, .kind = FieldKind::kRaw4},
    {.offset = kListHolder, .kind = FieldKind::kRecord},
    {.offset = kElement, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::core::routine::InstantiateOwnedRef)},
    {.offset = 168, .kind = FieldKind::kRaw4},
    {.kind = FieldKind::kDiscardBytes, .first = 4, .last = 4, .bytes = 1},
    {.kind = FieldKind::kStep, .first = 4, .last = 4, .step = DropHandle},
    {.offset = kHandle, .kind = FieldKind::kMemberReader, .first = 5, .routine = AddressOf(guest::script::routine::ReadObjectRefAndU32),
     .reader_first = true},
    {.offset = kPairs, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::render::routine::PairArrayLoad)},
};
constexpr cls::LoadTableRow kClass470Load{.version = 5, .first = 4, .last = 5,
                                          .base_load = AddressOf(guest::script::routine::FamilyF11BaseLoad),
                                          .fields = kClass470Fields};

}  // namespace

u32 Class470Load(Guest& g, u32 object, u32 stream, u32 heap) { return cls::VersionedLoad<kClass470Load>(g, object, stream, heap); }

// The pair array freed, the owned element deleted, the list holder's objects
// deleted, the root vtable; the class's deleting destructor frees the object.
void Class470DestroyBody(Guest& g, u32 object) {
  g.Call(guest::core::routine::FreeCountedArray, object + kPairs);
  g.Call(guest::core::routine::OwnedPtrReset, object + kElement);
  g.Call(guest::script::routine::ListHolderDestroy, object + kListHolder);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x821F61F8, Class470DestroyBody);

}  // namespace corvale::guest::script::nodes
