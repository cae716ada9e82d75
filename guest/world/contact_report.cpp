// A contact report of one colliding pair: impact events to the bodies that ask
// for them, and the game object of a sub-part of the first body.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/vector_unit.h"
#include "guest/world/collision_bodies.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

using guest::Vec128;

// The report's fields.
struct Report {
  static constexpr u32 kBodyA = 16, kBodyB = 20, kPartnerWord = 24, kDefaultPart = 56, kFlags = 64;
  static constexpr u16 kPassedFlag = 0x0004;
};
// A contact entry: a contact (normal, the two points, depth, tag) and the
// flags of its two sides.
struct ContactEntry {
  static constexpr u32 kSize = 192, kNormal = 0, kPointA = 16, kPointB = 32, kDepth = 48, kTag = 56, kSides = 189;
};
// The owning object's point velocity (index, point, out) and impact event.
constexpr u32 kPointVelocitySlot = 26, kImpactSlot = 60;
// The holder object's handle query (out handle, id).
constexpr u32 kHandleQuerySlot = 22;
// The body's shape: sub-part entries (24 bytes, the id's u16 at +22) when the
// body's flags have kSubPartArray, else slot 14 (index) and its slot 16.
constexpr u32 kSubPartArray = 0x400;
constexpr u32 kSubParts = 232, kSubPartSize = 24, kSubPartId = 22, kSubPartSlot = 14, kSubPartIdSlot = 16;

// Locals of the event call: the stacked arguments up to position 13 first.
constexpr u32 kArguments = (StackArgumentFrameLocals(13) + 15) & ~15u;
constexpr u32 kMidpoint = kArguments, kVelocityA = kMidpoint + 16, kVelocityB = kVelocityA + 16,
              kReversed = kVelocityB + 16, kFirstCopy = kReversed + 16, kSecondCopy = kFirstCopy + 8,
              kLocals = kSecondCopy + 8;

const CollisionBody& BodyAt(Guest& g, u32 body) { return g.At(Ptr<CollisionBody>(body)); }

// Bits 0 and 1 exchanged, the others kept.
u8 SwapSides(u8 sides) { return u8((sides & ~3u) | ((sides & 1u) << 1) | ((sides >> 1) & 1u)); }

// What one impact event carries besides the receiving body.
struct Impact {
  u32 midpoint, normal;
  float approach, ratio;
  u32 partner, first, second;  // the addresses of the 8-byte values to copy
  u32 other;
  float depth;
  u32 tag;
  u8 passed, sides;
};

// Slot 60's fourteen arguments by the argument position rule: the floats in
// f1..f3 at positions 3, 4 and 10 (their slots unused), positions 8 to 13 on
// the stack. Each event gets fresh copies of the two 8-byte values.
void DeliverImpact(Guest& g, const GuestFrame& frame, u32 body, const Impact& e) {
  const u32 at = frame.Locals();
  std::memcpy(g.Host(at + kFirstCopy), g.Host(e.first), 8);
  std::memcpy(g.Host(at + kSecondCopy), g.Host(e.second), 8);
  WriteStackArgument(g, frame, 8, body);
  WriteStackArgument(g, frame, 9, e.other);
  WriteStackArgument(g, frame, 11, e.tag);
  WriteStackArgument(g, frame, 12, u32{e.passed});
  WriteStackArgument(g, frame, 13, u32{e.sides});
  g.ctx.f[3] = e.depth;
  g.CallVirtual(BodyAt(g, body).entity, kImpactSlot, e.midpoint, e.normal, e.approach, e.ratio, e.partner,
                at + kFirstCopy, at + kSecondCopy);
}

// The velocity of the body's point, (K0, K0, K0) when the body has no owning
// object to ask.
void PointVelocity(Guest& g, u32 body, u32 point, u32 out) {
  math::Store(g, out, math::Splat(g.Read<float>(guest::core::title::kFloatZero)));
  const CollisionBody& b = BodyAt(g, body);
  if (b.entity == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a contact report's body has no owning object; it moves at zero speed and gets no impact");
    return;
  }
  g.CallVirtual(b.entity, kPointVelocitySlot, u32{b.attachment_index}, point, out);
}

bool ReceivesImpacts(Guest& g, u32 body) {
  const CollisionBody& b = BodyAt(g, body);
  return (b.flags & BodyFlags::kMovable) != 0 && b.entity != 0;
}

}  // namespace

// For each contact: the speed at which the two bodies approach at its
// midpoint, and an impact event to each movable body (A's first).
void ContactReportDispatchImpacts(Guest& g, u32 report, u32 entries, s32 count, u32 u, u32 v) {
  const u32 a = g.Read<u32>(report + Report::kBodyA), b = g.Read<u32>(report + Report::kBodyB);
  const u8 passed = (g.Read<u16>(report + Report::kFlags) & Report::kPassedFlag) != 0 ? 1 : 0;
  GuestFrame frame = g.Frame(kLocals);
  const u32 at = frame.Locals();
  for (s32 i = 0; i < count; ++i) {
    const u32 entry = entries + u32(i) * ContactEntry::kSize;
    const Vec128 sum = math::Add(g, math::Load(g, entry + ContactEntry::kPointA), math::Load(g, entry + ContactEntry::kPointB));
    math::Store(g, at + kMidpoint, math::Mul(g, sum, math::Splat(g.Read<float>(guest::core::title::kFloatHalf))));
    PointVelocity(g, a, at + kMidpoint, at + kVelocityA);
    math::Store(g, at + kVelocityB, math::Splat(g.Read<float>(guest::core::title::kFloatZero)));
    if (b != 0) PointVelocity(g, b, at + kMidpoint, at + kVelocityB);
    const Vec128 rel = math::Sub(g, math::Load(g, at + kVelocityA), math::Load(g, at + kVelocityB));
    const float speed = std::sqrt(math::Dot3(g, rel, rel));
    const float approach = math::Dot3(g, rel, math::Load(g, entry + ContactEntry::kNormal));
    const float ratio = speed > g.Read<float>(guest::core::title::kFloatEpsilon) ? std::fabs(approach / speed)
                                                                                   : g.Read<float>(guest::core::title::kFloatOne);
    Impact e{.midpoint = at + kMidpoint,
             .normal = entry + ContactEntry::kNormal,
             .approach = approach,
             .ratio = ratio,
             .partner = b != 0 ? u32{BodyAt(g, b).model} : g.Read<u32>(report + Report::kPartnerWord),
             .first = u,
             .second = v,
             .other = b,
             .depth = g.Read<float>(entry + ContactEntry::kDepth),
             .tag = g.Read<u32>(entry + ContactEntry::kTag),
             .passed = passed,
             .sides = g.Read<u8>(entry + ContactEntry::kSides)};
    if (ReceivesImpacts(g, a)) DeliverImpact(g, frame, a, e);
    if (b == 0 || !ReceivesImpacts(g, b)) continue;
    math::Store(g, at + kReversed,
                math::Xor(math::Load(g, entry + ContactEntry::kNormal), math::Load(g, guest::core::title::kSignMask)));
    e.normal = at + kReversed;
    e.partner = BodyAt(g, a).model;
    e.first = v;
    e.second = u;
    e.other = a;
    e.sides = SwapSides(e.sides);
    DeliverImpact(g, frame, b, e);
  }
}
GUEST_FUNCTION(0x820C54B0, ContactReportDispatchImpacts);

// (report, sub-part index; negative: the report's own) -> the game object of
// that sub-part of body A through its holder's handle, or 0. A shape without
// sub-part entries, or one that answers no sub-part, has no object.
u32 ContactReportResolveObject(Guest& g, u32 report, s32 index) {
  const u32 a = g.Read<u32>(report + Report::kBodyA);
  const CollisionBody& body = BodyAt(g, a);
  const u32 shape = body.shape;
  const s32 fallback = g.Read<s32>(report + Report::kDefaultPart);
  u32 id = 0;
  if ((body.flags & kSubPartArray) != 0) {
    const u32 parts = g.Read<u32>(shape + kSubParts);
    if (parts == 0) return 0;
    id = g.Read<u16>(parts + u32(index < 0 ? fallback : index) * kSubPartSize + kSubPartId);
  } else {
    const u32 part = g.CallVirtual<u32>(shape, kSubPartSlot, fallback);
    if (part == 0) return 0;
    id = g.CallVirtual<u32>(part, kSubPartIdSlot);
  }
  GuestFrame frame = g.Frame(16);
  g.Write<u32>(frame.Locals(), 0);
  g.CallVirtual(u32{body.model}, kHandleQuerySlot, frame.Locals(), id);
  return core::ResolveHandle(g, g.Read<u32>(frame.Locals()));
}
GUEST_FUNCTION(0x820C53A8, ContactReportResolveObject);

}  // namespace corvale::guest::world
