// Object bookkeeping of the attachable objects and member lists: switching
// an object's activation flag with the linking that goes with it, handing
// every member of a member list a handle while dropping the links to missing
// members, and the two serialised forms of an object that holds a list of
// object handles.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {

namespace {

struct AttachableObject {
  u8 head[32];
  be<u32> owner;
  be<u32> list;  // the list that holds the object
  u8 unknown_40[76];
  u8 state;
};
GUEST_OFFSET(AttachableObject, owner, 32);
GUEST_OFFSET(AttachableObject, list, 36);
GUEST_OFFSET(AttachableObject, state, 116);

inline constexpr u8 kActive = 0x01;

struct MemberList {
  u8 head[88];
  be<u32> members;  // counted array of object pointers
  u8 unknown_92[8];
  be<u32> links;  // owned-pointer array of links
};
GUEST_OFFSET(MemberList, members, 88);
GUEST_OFFSET(MemberList, links, 100);

inline constexpr u32 kMemberHandleOffset = 56;

// A link joins the members at two indexes; a link marked for removal names
// none.
struct MemberLink {
  u8 head[24];
  be<s32> first;
  be<s32> second;
};
GUEST_OFFSET(MemberLink, first, 24);
GUEST_OFFSET(MemberLink, second, 28);

inline constexpr s32 kNoMember = 0x7FFFFFFF;

}  // namespace

// (object, set, clear): the state byte becomes (old | set) & ~clear; an
// object that becomes active joins its owner, one that becomes inactive
// leaves the list that holds it, or its owner's ring when no list does.
void SetActivationFlags(Guest& g, u32 object, u32 set, u32 clear) {
  auto& o = g.At<AttachableObject>(object);
  const u8 old = o.state;
  const u8 now = static_cast<u8>((old | set) & ~clear);
  if (now == old) return;
  o.state = now;
  if ((now & kActive) != 0 && (old & kActive) == 0) {
    if (const u32 owner = o.owner; owner != 0) g.Call(guest::input::routine::UpdateRecordAttachment, owner, object);
  } else if ((now & kActive) == 0 && (old & kActive) != 0) {
    if (const u32 list = o.list; list != 0) {
      // The detach takes (list, object) and drains the object's ring.
      g.Call(guest::objects::routine::DetachAllOwnerLinks, list, object);
      g.At<AttachableObject>(object).list = 0;
    } else {
      g.Call(guest::objects::routine::ObjectRing5Remove, o.owner.value(), object);
    }
  }
}
GUEST_FUNCTION(0x8212B0A8, SetActivationFlags);

// Gives every present member a handle (index in the low 16 bits) and marks
// each link that names an absent member; the marked links are sorted to the
// end and cut off. A link joining two absent members is marked, and
// counted, once.
void AssignMemberHandles(Guest& g, u32 object) {
  const u32 members_at = object + offsetof(MemberList, members);
  const u32 links_at = object + offsetof(MemberList, links);
  u32 removed = 0;
  for (u32 i = 0; i < core::CountedArrayCount(g, g.Read<u32>(members_at)); ++i) {
    const u32 member = g.Read<u32>(g.Read<u32>(members_at) + 4 * i);
    if (member != 0) {
      if (g.Read<u32>(member + kMemberHandleOffset) == 0) {
        g.Call(guest::script::routine::MakeObjectHandle, member + kMemberHandleOffset, i, u8{0});
      }
      continue;
    }
    const u32 links = g.Read<u32>(links_at);
    for (u32 j = 0; j < core::CountedArrayCount(g, links); ++j) {
      auto& link = g.At<MemberLink>(g.Read<u32>(links + 4 * j));
      if (link.first == static_cast<s32>(i) || link.second == static_cast<s32>(i)) {
        link.first = kNoMember;
        link.second = kNoMember;
        ++removed;
      }
    }
  }
  if (removed == 0) return;
  g.Call(guest::input::routine::SortComponentList, object);
  const u32 count = core::CountedArrayCount(g, g.Read<u32>(links_at));
  g.Call(guest::core::routine::ResizeOwnedPtrArray, Ptr<core::OwnedPtrArray>(links_at), count - removed);
}
GUEST_FUNCTION(0x8212AEF0, AssignMemberHandles);

namespace {

void VisitHandleList(Guest& g, u32 object, u32, u32 reader) {
  g.Call(guest::script::routine::HandleArrayVisit, object + 88, reader);
}

constexpr classes::LoadField kHandleListFields[] = {
    {.offset = 88, .kind = classes::FieldKind::kMemberReader, .routine = AddressOf(guest::render::routine::ReadRawArrayA)},
};

}  // namespace

// The handle-list object: a managed object with a counted array of handles
// at +88. Its Load (version 1) reads the raw handles; its sized form visits
// each handle's target.
constexpr classes::LoadTableRow kHandleListLoad{.version = 1, .first = 1, .last = 1,
                                                .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                                .fields = kHandleListFields};
GUEST_VERSIONED_LOAD(0x8212BA28, kHandleListLoad);  // HandleListObject::Load
constexpr classes::LoadTableRow kHandleListSized{.version = 1,
                                                 .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                                 .after_sized = VisitHandleList};
GUEST_SIZED_LOAD(0x8212B048, kHandleListSized);  // HandleListObject::LoadSized

}  // namespace corvale::guest::effects
