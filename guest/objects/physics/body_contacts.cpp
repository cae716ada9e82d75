// Body contacts: their two point lists, the drop of marked points, point
// lookup, the rest notification of the bodies' entities and the test whether
// a contact still needs processing.
#include "guest/core/memory.h"
#include "guest/objects/physics/physics_internal.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"

namespace corvale::guest::objects::physics {

namespace {

// One of the contact's two point lists: where its head and count live and
// where its nodes keep their next link and flags.
struct PointList {
  // Head and count are offsets from the contact, while next and flags are offsets from a node.
  u32 head, count, next, flags;
};
// The lists keep link and flags at different places in a node, so a node must be walked with the
// descriptor of the list it hangs in.
constexpr PointList kFirstList{offsetof(BodyContact, first_head), offsetof(BodyContact, first_count), 12, 16};
constexpr PointList kSecondList{offsetof(BodyContact, second_head), offsetof(BodyContact, second_count), 20, 24};

void FreeNode(Guest& g, u32 node) { g.Call(guest::core::routine::FreeToOwningHeap, node); }

// The count has 16 bits and would wrap from 0 to 65535, so this runs exactly once for each node
// freed.
void LowerCount(Guest& g, u32 contact, const PointList& list) {
  g.Write<u16>(contact + list.count, static_cast<u16>(g.Read<u16>(contact + list.count) - 1));
}

void FreeList(Guest& g, u32 contact, const PointList& list) {
  for (u32 node = g.Read<u32>(contact + list.head); node != 0; node = g.Read<u32>(contact + list.head)) {
    // The head moves on before the node is freed, because the node's link must not be read
    // afterwards.
    g.Write<u32>(contact + list.head, g.Read<u32>(node + list.next));
    FreeNode(g, node);
    LowerCount(g, contact, list);
  }
}

// Relinks the kept nodes in place and in their old order. With A marked, B kept, C marked and D
// kept, the head becomes B, B links to D and the count falls by 2.
void DropMarked(Guest& g, u32 contact, const PointList& list) {
  u32 node = g.Read<u32>(contact + list.head);
  g.Write<u32>(contact + list.head, 0);
  u32 previous = 0;
  while (node != 0) {
    const u32 next = g.Read<u32>(node + list.next);
    if ((g.Read<u16>(node + list.flags) & BodyContact::kPointMarked) != 0) {
      FreeNode(g, node);
      LowerCount(g, contact, list);
      // Before the first kept node there is no link to mend: the head stays 0 until one is kept,
      // so a fully marked list ends empty.
      if (previous != 0) g.Write<u32>(previous + list.next, next);
    } else {
      if (g.Read<u32>(contact + list.head) == 0) g.Write<u32>(contact + list.head, node);
      previous = node;
    }
    node = next;
  }
}

u32 BodyFlags(Guest& g, u32 body) { return g.Read<u32>(body + offsetof(RigidBody, flags)); }

}  // namespace

void BodyContact::FreeAllPoints(Guest& g, u32 contact) {
  FreeList(g, contact, kFirstList);
  FreeList(g, contact, kSecondList);
}
GUEST_FUNCTION(0x820A5D18, BodyContact::FreeAllPoints);

void BodyContact::DropMarkedPoints(Guest& g, u32 contact) {
  DropMarked(g, contact, kFirstList);
  DropMarked(g, contact, kSecondList);
}
GUEST_FUNCTION(0x820A5EA8, BodyContact::DropMarkedPoints);

// Searches the first list alone and returns 0 when nothing matches. The keys are ordered: a point
// with keys 3 and 7 is not found by 7 and 3.
u32 BodyContact::FindPoint(Guest& g, u32 contact, u32 key_first, u32 key_second) {
  for (u32 node = g.At<BodyContact>(contact).first_head; node != 0; node = g.Read<u32>(node + kFirstList.next)) {
    if ((g.Read<u16>(node + kFirstList.flags) & kPointInactive) != 0) continue;
    if (g.Read<u32>(node + 4) == key_first && g.Read<u32>(node + 8) == key_second) return node;
  }
  return 0;
}
GUEST_FUNCTION(0x820A5E50, BodyContact::FindPoint);

void BodyContact::NotifyEntities(Guest& g, u32 contact, u32 value) {
  if (g.At<BodyContact>(contact).first_count == 0) return;
  for (const u32 body : {u32{g.At<BodyContact>(contact).first_body}, u32{g.At<BodyContact>(contact).second_body}}) {
    if (body == 0) continue;
    const u32 both = RigidBodyFlag::kMoves | RigidBodyFlag::kRestExempt;
    // Both bits must be set; a body with just one of them is passed over, and the other body is
    // still looked at.
    if ((BodyFlags(g, body) & both) != both) continue;
    g.CallVirtual(g.Read<u32>(body + offsetof(RigidBody, entity)), PhysicsEntitySlot::kRest, 0u, value);
  }
}
GUEST_FUNCTION(0x820A5DA8, BodyContact::NotifyEntities);

bool BodyContact::IsActive(Guest& g, u32 contact) {
  const u32 first = g.At<BodyContact>(contact).first_body, second = g.At<BodyContact>(contact).second_body;
  if ((BodyFlags(g, first) & RigidBodyFlag::kRestExempt) != 0 &&
      (second == 0 || (BodyFlags(g, second) & RigidBodyFlag::kRestExempt) != 0)) {
    return true;
  }
  // Without the flag or a second body the answer is false, and neither shape is called.
  if ((g.At<BodyContact>(contact).flags & kAskShapes) == 0 || second == 0) return false;
  GuestFrame frame(g, 16);
  const u32 out = frame.Locals();
  g.CallVirtual(g.Read<u32>(first + offsetof(RigidBody, shape)), kReachSlot, contact, first, out, out + 4);
  const float a1 = F(g, out), a2 = F(g, out + 4);
  g.CallVirtual(g.Read<u32>(second + offsetof(RigidBody, shape)), kReachSlot, contact, second, out + 8, out + 12);
  const float b1 = F(g, out + 8), b2 = F(g, out + 12);
  const float k = F(g, guest::core::title::kFloatHalf), z = F(g, title::kNeutral);
  const float lo = a2 - a1, hi = a2 + a1;
  const float klo = k * lo, khi = k * hi;
  // The sum klo + khi is 2k times a2, and khi - klo is 2k times a1. With k at one half the two
  // tests therefore weigh b1 against a2 and b2 against a1.
  if ((b1 - klo) - khi < z) return true;
  return (b2 + klo) - khi < z;
}
GUEST_FUNCTION(0x820A5C08, BodyContact::IsActive);

}  // namespace corvale::guest::objects::physics
