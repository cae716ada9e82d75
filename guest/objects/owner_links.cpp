// Owner links: small records that sit in a ring of their near owner and in a
// ring of their far owner. A near owner that goes away drains its ring: each
// link leaves both rings and is freed. Also the destructor body of the class
// that owns one member object.
#include "guest/core/ring.h"
#include "guest/objects/objects_internal.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

namespace {

// Takes every link out of the ring at near_head and out of its far owner's
// ring at +far_offset of the far owner, and frees it. A link whose near-ring
// links are damaged (0) cannot leave the head: the drain stops there rather
// than go round for ever, and leaves that link as it is.
void DrainOwnerLinks(Guest& g, u32 near_head, u32 far_offset) {
  for (u32 link = g.Read<u32>(near_head); link != 0; link = g.Read<u32>(near_head)) {
    core::RingRemove<&OwnerLink::near_next, &OwnerLink::near_previous>(g, near_head, link);
    if (g.Read<u32>(near_head) == link) {
      QEL_LOG(g_objects_log, qel::log::kError,
              "guest.objects: owner link {:08X} is not linked in its owner's ring; the drain stops", link);
      return;
    }
    const u32 far = g.At<OwnerLink>(link).far_owner;
    core::RingRemove<&OwnerLink::far_next, &OwnerLink::far_previous>(g, far + far_offset, link);
    g.Call(guest::objects::routine::ObjectFree, link);
  }
}

}  // namespace

// (far owner, owner), as DetachAllOwnerLinksByFlag takes (context, owner).
// Its own description gives it one argument, the owner whose +128 ring is
// drained; but every caller passes (far owner, owner), so the first argument
// would drain the ring of the room or list the caller's object is in and
// keep the object's own links. The ring drained is the second argument's;
// the first is not read, since every link names its own far owner.
void DetachAllOwnerLinks(Guest& g, u32, u32 owner) { DrainOwnerLinks(g, owner + kOwnerRingHead, kOwnerFarRingHead); }
GUEST_FUNCTION(0x820A3C68, DetachAllOwnerLinks);

void DetachAllOwnerLinksByFlag(Guest& g, u32, u32 owner) {
  const bool alternate = (g.Read<u16>(owner + kFlaggedOwnerFlags) & kFlaggedOwnerAlternateRing) != 0;
  DrainOwnerLinks(g, owner + kFlaggedOwnerRingHead,
                  alternate ? kFlaggedOwnerAlternateFarRingHead : kFlaggedOwnerFarRingHead);
}
GUEST_FUNCTION(0x820A3B50, DetachAllOwnerLinksByFlag);

void OwnedMemberHolder::DestroyBody(Guest& g, Ptr<OwnedMemberHolder> holder) {
  g[holder].base.vtable = guest::objects::title::kOwnedMemberHolderVtable;
  if (const u32 member = g[holder].member) {
    g.CallVirtual(member, core::kSlotDeletingDestructor, 1u);
    g[holder].member = 0;
  }
  g.Call(guest::core::routine::ManagedObjectDestroy, holder);
}
GUEST_FUNCTION(0x820A3D68, OwnedMemberHolder::DestroyBody);

}  // namespace corvale::guest::objects
