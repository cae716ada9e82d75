// A touch owner's list of touched surfaces: lookup by identity and normal,
// the purge of nodes not touched again, freeing the chain, the choice of the
// resting contact, and the owner's forget, end-of-step, clear and reset.
#include <algorithm>
#include <cstring>
#include <vector>

#include "guest/math/vector_unit.h"
#include "guest/world/contact_solving.h"
#include "guest/world/world.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/least_forms.h"
#include "guest/math/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

namespace {

using N = TouchNode;
using T = TouchOwnerLayout;

// A node needs both bits to count: ClearTouchedBits removes one at the end of each step, and
// TouchOwnerForgetObject removes the other.
constexpr u8 kSurvives = N::kPresent | N::kTouched;

// Both arguments are guest addresses of two-word identities; the words are compared, not the
// addresses.
bool PairEquals(Guest& g, u32 at, u32 pair) {
  return g.Read<u32>(at) == g.Read<u32>(pair) && g.Read<u32>(at + 4) == g.Read<u32>(pair + 4);
}

// Runs `visit` over the list's nodes in order, at most the list's count of
// them (so a cycle ends); `visit` answers false to stop.
template <class Visit>
void WalkList(Guest& g, u32 list, Visit&& visit) {
  // Read once, before the first visit, so a visitor may lower the list's count while it removes
  // nodes without cutting the walk short.
  const u32 count = g.Read<u32>(list + 4);
  u32 node = g.Read<u32>(list);
  for (u32 n = 0; node != 0 && n < count; ++n) {
    // Fetched before the visit because `visit` may free the node.
    const u32 next = g.Read<u32>(node + offsetof(N, next));
    if (!visit(node)) return;
    node = next;
  }
}

// Frees a node unless this walk freed it already (a cyclic list).
void FreeOnce(Guest& g, std::vector<u32>& freed, u32 node) {
  // `freed` belongs to a single walk; an address handed out again later is not held back by it.
  if (std::find(freed.begin(), freed.end(), node) != freed.end()) return;
  freed.push_back(node);
  g.CallAt(address::kObjectFree, node);
}

// The base class's implementations of the two slots, which the touch owner's
// run first: no address or body is given for either, so each does nothing.
void TouchOwnerBaseEndStep(Guest&, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the touch owner base class's end of step is a least form; nothing done");
}
GUEST_HOST_LEAST_FORM(TouchOwnerBaseEndStep, "asked for by the touch owner's end of step 0x820F9C90 (guest/world); the touch list description says the owner runs its base class's implementation of the same slot first and names it as the engine base classes', with no address and no slot number; the touch owner is the scene renderer's Class1363F5B0 (2096 bytes, parent Class563: +1888, the resting contact from +2000, the +2072 chain its reset 0x8212C9A8 empties), and Class563 is the engine base classes' physics entity (+1856 record count, +1888, +1904 flags); searched those classes' own routines by name and by these fields, and compared the one-argument routines they give (Class563's reset 0x82116BB0, the physics entity's ResetValues 0x820A8678, ResetPartValues 0x820A8CB8 and ApplyCurrentSet 0x820A83A8, the world passes' slot 47, the one step called with no float) and Class563's constructor 0x82116880, copy 0x82116AC0 and destructor body 0x8212CAC8: none is named as this slot's base, and no description gives the touch owner's slot numbers that would pair one with it");

void TouchOwnerBaseClearTouches(Guest&, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the touch owner base class's touch clearing is a least form; nothing done");
}
GUEST_HOST_LEAST_FORM(TouchOwnerBaseClearTouches, "asked for by the touch owner's touch clearing 0x820F9A10 (guest/world); the touch list description says the owner runs its base class's implementation of the same slot first and names it as the engine base classes', with no address and no slot number; the touch owner is the scene renderer's Class1363F5B0 (parent Class563, the engine base classes' physics entity); searched those classes' own routines by name and by their fields (+48 object list, +1856 record count, +1888, +1904 flags), and compared the one-argument routines they give (Class563's reset 0x82116BB0, which rebuilds the pairing state, the physics entity's ResetValues 0x820A8678, ResetPartValues 0x820A8CB8 and ApplyCurrentSet 0x820A83A8) and Class563's constructor 0x82116880, copy 0x82116AC0 and destructor body 0x8212CAC8: none is named as this slot's base, and no description gives the touch owner's slot numbers that would pair one with it");

// Leaves the other state bits alone. A node must be touched again before the next purge to stay in
// the list.
void ClearTouchedBits(Guest& g, u32 list) {
  WalkList(g, list, [&](u32 node) {
    g.Write<u8>(node + offsetof(N, state), g.Read<u8>(node + offsetof(N, state)) & ~N::kTouched);
    return true;
  });
}

}  // namespace

// Returns the first node with the same object, the same two identities and a normal close enough
// to the given one, or 0. The pairs and the normal are passed as guest addresses.
u32 TouchListFind(Guest& g, u32 list, u32 object, u32 pair_a, u32 pair_b, u32 normal) {
  const float tolerance = g.Read<float>(guest::core::title::kFacingThreshold);
  u32 found = 0;
  WalkList(g, list, [&](u32 node) {
    if (g.Read<u32>(node + offsetof(N, object)) != object || !PairEquals(g, node + offsetof(N, pair_a), pair_a) ||
        !PairEquals(g, node + offsetof(N, member), pair_b)) {
      return true;
    }
    // The negated comparison also rejects a dot product equal to the tolerance and one that is not
    // a number.
    if (!(math::Dot3(g, math::Load(g, node + offsetof(N, normal)), math::Load(g, normal)) > tolerance)) return true;
    found = node;
    return false;
  });
  return found;
}
GUEST_FUNCTION(0x820F9630, TouchListFind);

// `survivor` is the last node kept, and each dropped node is unlinked by pointing the survivor
// past it. With A kept, B and C dropped and D kept, A's next becomes C, then D, and the count
// falls from 4 to 2.
void TouchListPurge(Guest& g, u32 list) {
  std::vector<u32> freed;
  u32 survivor = 0;
  WalkList(g, list, [&](u32 node) {
    if ((g.Read<u8>(node + offsetof(N, state)) & kSurvives) == kSurvives) {
      survivor = node;
      return true;
    }
    const u32 next = g.Read<u32>(node + offsetof(N, next));
    // Until a node has been kept, the list's head is the link to rewrite.
    g.Write<u32>(survivor != 0 ? survivor + offsetof(N, next) : list, next);
    // Tested before FreeOnce, which records the node; the count must fall once per freed node, not
    // once per visit.
    if (std::find(freed.begin(), freed.end(), node) == freed.end()) {
      FreeOnce(g, freed, node);
      g.Write<u32>(list + 4, g.Read<u32>(list + 4) - 1);
    }
    return true;
  });
}
GUEST_FUNCTION(0x820F95C0, TouchListPurge);

// With `free` zero the nodes are only detached: the head and count are cleared and the memory is
// left alone.
void FreeNodeChain(Guest& g, u32 list, u32 free) {
  if (free != 0) {
    std::vector<u32> freed;
    WalkList(g, list, [&](u32 node) {
      // The head moves on before the node is freed, so the list does not start at freed memory
      // while the walk runs.
      g.Write<u32>(list, g.Read<u32>(node + offsetof(N, next)));
      FreeOnce(g, freed, node);
      g.Write<u32>(list + 4, g.Read<u32>(list + 4) - 1);
      return true;
    });
  }
  // Also covers a count that disagreed with the chain's real length, where the walk ends with a
  // leftover head or count.
  g.Write<u32>(list, 0);
  g.Write<u32>(list + 4, 0);
}
GUEST_FUNCTION(0x820F9550, FreeNodeChain);

// Among the surviving nodes, picks the one whose normal lies nearest to the owner's `up` and
// copies its contact into the owner. At most one of kResting and kNoCarrier is set afterwards;
// with an empty list, or with every node skipped, neither is.
void SelectRestingContact(Guest& g, u32 owner) {
  constexpr u32 kMemberFlags = 52, kNoRest = 0x1;
  u16 flags = g.Read<u16>(owner + offsetof(T, flags)) & ~(T::kResting | T::kNoCarrier);
  g.Write<u16>(owner + offsetof(T, flags), flags);
  const u32 list = owner + offsetof(T, list);
  if (g.Read<u32>(list) == 0) return;
  float best = g.Read<float>(guest::core::title::kFloatZero);
  // A larger slope limit lowers the least angle, so steeper surfaces are accepted.
  const float least = static_cast<float>(
      SubtractSingle(g.Read<float>(guest::core::title::kCubeAngle), g.Read<float>(owner + offsetof(T, slope_limit))));
  WalkList(g, list, [&](u32 node) {
    if ((g.Read<u8>(node + offsetof(N, state)) & kSurvives) != kSurvives) return true;
    const u32 member = g.Call(guest::world::routine::ObjectHandleFindMember, node + offsetof(N, member), 0u);
    // Only a member that was found and carries the no-rest bit rules a node out, and the node's
    // own `carries` bit overrides that. Such a node does not set kNoCarrier either.
    if (member != 0 && (g.Read<u32>(member + kMemberFlags) & kNoRest) != 0 && (g.Read<u8>(node + offsetof(N, carries)) & 0x1) == 0) {
      return true;
    }
    const float dot = math::Dot3(g, math::Load(g, owner + offsetof(T, up)), math::Load(g, node + offsetof(N, normal)));
    // For unit vectors a dot product of 1 gives 90 degrees and 0.5 gives 30, so flatter ground
    // scores higher.
    const float angle = math::Call(g, guest::math::routine::ClampedArcSine, dot);
    // An angle equal to the least is accepted, while a tie with the best keeps the earlier node.
    // An angle that is not a number fails the second test.
    if (!(angle < least) && angle > best) {
      best = angle;
      // Withdraws the kNoCarrier that an earlier, too steep node may have set.
      flags = (flags | T::kResting) & ~T::kNoCarrier;
      // Two raw block copies, 32 bytes from `point` and 24 from `pair_a`; the fields that follow
      // these in the node and the owner must keep the same order and sizes.
      std::memmove(g.Host(owner + offsetof(T, rest_point)), g.Host(node + offsetof(N, point)), 32);
      std::memmove(g.Host(owner + offsetof(T, rest_pair_a)), g.Host(node + offsetof(N, pair_a)), 24);
    } else if ((flags & T::kResting) == 0) {
      flags |= T::kNoCarrier;
    }
    g.Write<u16>(owner + offsetof(T, flags), flags);
    return true;
  });
}
GUEST_FUNCTION(0x820F9AA8, SelectRestingContact);

// An object of zero forgets everything and frees the chain at once. Otherwise matching nodes only
// lose kPresent and stay linked until the next purge.
void TouchOwnerForgetObject(Guest& g, u32 owner, u32 object) {
  if (object == 0) {
    g.Call(guest::world::routine::FreeNodeChain, owner + offsetof(T, list), 1u);
  } else {
    WalkList(g, owner + offsetof(T, list), [&](u32 node) {
      if (g.Read<u32>(node + offsetof(N, object)) == object) {
        g.Write<u8>(node + offsetof(N, state), g.Read<u8>(node + offsetof(N, state)) & ~N::kPresent);
      }
      return true;
    });
    // Resting on some other object is left as it is.
    if (g.Read<u32>(owner + offsetof(T, rest_object)) != object) return;
  }
  g.Write<u32>(owner + offsetof(T, rest_object), 0);
  g.Write<u16>(owner + offsetof(T, flags), g.Read<u16>(owner + offsetof(T, flags)) & ~T::kResting);
}
GUEST_FUNCTION(0x820F9C00, TouchOwnerForgetObject);

// The order matters: the purge keeps only nodes with kTouched set, so clearing those bits first
// would empty the list every step.
void TouchOwnerEndStep(Guest& g, u32 owner) {
  TouchOwnerBaseEndStep(g, owner);
  g.Call(guest::world::routine::TouchListPurge, owner + offsetof(T, list));
  ClearTouchedBits(g, owner + offsetof(T, list));
}
GUEST_FUNCTION(0x820F9C90, TouchOwnerEndStep);

// Drops the nodes only; the resting contact and the flags keep their values.
void TouchOwnerClearTouches(Guest& g, u32 owner) {
  TouchOwnerBaseClearTouches(g, owner);
  g.Call(guest::world::routine::FreeNodeChain, owner + offsetof(T, list), 1u);
}
GUEST_FUNCTION(0x820F9A10, TouchOwnerClearTouches);

void TouchOwnerReset(Guest& g, u32 owner, u32, u32, u32 a4, u32 a5, u32 a6) {
  constexpr u32 kResetSlot = 42;
  g.Write<u16>(owner + offsetof(T, flags), 0);
  g.Write<u32>(owner + offsetof(T, reset_value), g.Read<u32>(guest::core::title::kFloatZero));
  // The virtual call runs while the touch list still holds its nodes; the chain is freed only
  // after it returns.
  g.CallVirtual(owner, kResetSlot, 0u, 1u, a4, a5, a6, 0u);
  g.Call(guest::world::routine::FreeNodeChain, owner + offsetof(T, list), 1u);
}
GUEST_FUNCTION(0x820F9A48, TouchOwnerReset);

}  // namespace corvale::guest::world
