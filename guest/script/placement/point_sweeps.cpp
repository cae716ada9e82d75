// Point sweeps: the tracked points of a source object move from their
// previous to their current positions, each movement is swept through the
// sphere query, and every object hit for the first time runs the source's hit
// element once with a description of the hit.

#include <cstring>

#include "guest/core/objects.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/flow/world.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::placement {

namespace {

// Sweep state fields.
constexpr u32 kStateSource = 0, kStateHits = 4, kStateHitSlots = 4, kStatePrevious = 32;
// Source object fields.
constexpr u32 kSourceSweepWord = 88, kSourceHitElement = 92, kSourceTwoSided = 120, kSourcePoints = 124,
              kSourcePairRef = 132;
constexpr u32 kPointRadius = 48;
// Sweep record fields (shared with the sphere query).
constexpr u32 kSweepOneSided = 44, kSweepPoint = 64, kSweepDirection = 80, kSweepHit = 108, kSweepHitKey = 112,
              kSweepT = 176;
constexpr u32 kHitRecordId = 4;
// The owner's slot object, the first node of its chain.
constexpr u32 kOwnerSlotObject = 176;
// The most points one call sweeps.
constexpr u32 kMaxSweepPoints = 256;

// The frame: sweep record, hit frame, description, parameter record, keys and
// pair scratch, then one current position per point.
constexpr u32 kSweepRecord = 0, kSweepRecordSize = 256;
constexpr u32 kHitFrame = kSweepRecord + kSweepRecordSize;  // 64 bytes
constexpr u32 kDescription = kHitFrame + 64;                // 28 bytes (32)
constexpr u32 kParams = kDescription + 32;                  // 84 bytes (96)
constexpr u32 kSourceKey = kParams + 96, kHitKey = kSourceKey + 8, kZeroPair = kHitKey + 8;
constexpr u32 kPair = kZeroPair + 16;  // also the copy of the hit direction (16-byte aligned)
constexpr u32 kPositions = kPair + 16;
static_assert(kPair % 16 == 0 && kPositions % 16 == 0 && kHitFrame % 16 == 0);

}  // namespace

// The current positions live in this routine's own guest frame, one 16-byte
// slot per point; a source with more than kMaxSweepPoints points is not
// swept (logged once). The loop also stops at the count the positions were
// computed for, should the hit element add points to the list.
void CollectBatchHits(Guest& g, u32 state, u32 owner, u32) {
  const u32 source = core::ResolveHandle(g, g.Read<u32>(state + kStateSource));
  if (source == 0) return;
  if (g.Call(routine::IsObjectActive, owner) == 0) return;
  const u32 count = CountedArrayCount(g, g.Read<u32>(source + kSourcePoints));
  if (count > kMaxSweepPoints) {
    GUEST_LOG_ONCE(kWarning, "corvale: a point sweep of {} points (more than {}) is not swept", count,
                   kMaxSweepPoints);
    return;
  }
  GuestFrame frame(g, kPositions + 16 * count);
  const u32 at = frame.Locals();
  const u32 record = at + kSweepRecord, positions = at + kPositions;
  g.Call(routine::ComputePointPositions, state, owner, positions);

  for (u32 i = 0; i < count && i < CountedArrayCount(g, g.Read<u32>(source + kSourcePoints)); ++i) {
    const u32 root = flow::NodeChainRoot(g, owner + kOwnerSlotObject);
    const u32 previous = state + kStatePrevious + 16 * i, current = positions + 16 * i;
    std::memset(g.Host(record), 0, kSweepRecordSize);
    const u32 point = g.Read<u32>(g.Read<u32>(source + kSourcePoints) + 4 * i);
    g.Call(routine::SphereQuerySetup, record, previous, current, g.Read<float>(point + kPointRadius),
           g.Read<u32>(source + kSourceSweepWord));
    g.Call(guest::objects::routine::FixedIdList8Add, record, root);
    StoreVector(g.base, previous, LoadVector(g.base, current));
    g.Write<u8>(record + kSweepOneSided, g.Read<u8>(source + kSourceTwoSided) == 0 ? 1 : 0);
    if (g.Call(guest::effects::routine::SphereQueryRun, record) == 0) continue;

    const u32 id = g.Read<u32>(g.Read<u32>(record + kSweepHit) + kHitRecordId);
    u32 slot = 0;
    while (slot < kStateHitSlots) {
      const u32 held = g.Read<u32>(state + kStateHits + 4 * slot);
      if (held == 0 || held == id) break;
      ++slot;
    }
    if (slot < kStateHitSlots && g.Read<u32>(state + kStateHits + 4 * slot) == id) continue;
    g.Write<u32>(state + kStateHits + 4 * (slot < kStateHitSlots ? slot : 0), id);

    // The hit frame: a basis whose second row is the hit direction V, and
    // the hit point P - t * V.
    const u32 hit_frame = at + kHitFrame;
    const Vec128 direction = LoadVector(g.base, record + kSweepDirection);
    StoreVector(g.base, at + kPair, direction);
    g.Call(guest::math::routine::FrameFromDirection, hit_frame, at + kPair);
    EnterScalarFloatMode(g.ctx);
    const float t = g.Read<float>(record + kSweepT);
    StoreVector(g.base, hit_frame + 48,
                VectorSubtractFloat(g.ctx, LoadVector(g.base, record + kSweepPoint),
                                    VectorMultiplyFloat(g.ctx, FloatsInGuestOrder(t, t, t, t), direction)));

    const u32 description = at + kDescription;
    std::memset(g.Host(description), 0, 32);
    g.Write<u32>(description, owner);
    g.Write<u32>(description + 4, id);
    g.Write<u32>(description + 16, hit_frame);
    g.Write<u8>(description + 24, 1);
    const u32 params = at + kParams;
    std::memset(g.Host(at + kZeroPair), 0, 8);
    const float c = g.Read<float>(guest::core::title::kFloatZero);
    g.Call(routine::FloatParamRecordInit, params, c, c, c, c, at + kZeroPair, at + kZeroPair);

    g.Call(routine::ElementRefEvaluateIndexed, source + kSourcePairRef, at + kSourceKey);
    g.Write<u32>(at + kHitKey, g.Read<u32>(record + kSweepHitKey));
    g.Write<u32>(at + kHitKey + 4, g.Read<u32>(record + kSweepHitKey + 4));
    if (const u32 pair = g.Call(guest::input::routine::LookupPairRecord, at + kSourceKey, at + kHitKey, 0u)) {
      g.Call(guest::input::routine::HandleLinkGetRangeB, at + kPair, pair);
      g.Write<u32>(params + 68, g.Read<u32>(at + kPair));
      g.Write<u32>(params + 72, g.Read<u32>(at + kPair + 4));
      g.Call(guest::input::routine::HandleLinkGetRangeA, at + kPair, pair);
      g.Write<u32>(params + 76, g.Read<u32>(at + kPair));
      g.Write<u32>(params + 80, g.Read<u32>(at + kPair + 4));
    }
    g.Call(routine::EvaluateFloatElement, source + kSourceHitElement, description, params);
    if (core::ResolveHandle(g, g.Read<u32>(state + kStateSource)) != source) return;
  }
}
GUEST_FUNCTION(0x821F50E0, CollectBatchHits);

}  // namespace corvale::guest::script::placement
