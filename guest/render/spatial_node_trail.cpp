// Trail nodes: the history of segments a node passed through, pushed when it
// moves and shrunk while it rests, the box around it and the node's size as
// the distance to the box's farthest corner; and the advance that runs the
// update under the node's stripe of the striped lock.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/stripe_scope.h"

namespace corvale::guest::render {

namespace {

namespace title = guest::core::title;

using Point = std::array<float, 4>;

struct Box {
  Point min, max;
  void Extend(const Point& p) {
    for (u32 i = 0; i < 4; ++i) {
      min[i] = std::min(min[i], p[i]);
      max[i] = std::max(max[i], p[i]);
    }
  }
  bool Empty() const { return min[0] > max[0] && min[1] > max[1] && min[2] > max[2]; }
};

Point Read(const Guest& g, u32 at) {
  Point p;
  for (u32 i = 0; i < 4; ++i) p[i] = g.Read<float>(at + 4 * i);
  return p;
}

void Write(Guest& g, u32 at, const Point& p) {
  for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, p[i]);
}

// The two rows of the local matrix a trail reads: the segment axis and the
// position.
inline constexpr u32 kAxisRow = kTransformBlockB + 32;
inline constexpr u32 kPositionRow = kTransformBlockB + 48;

void Refresh(Guest& g, u32 node) {
  if ((g.At<SpatialNode>(node).flags & kNodeInSecondRing) != 0) g.CallVirtual(node, kNodeSlotJoinedSecond);
}

// |a - b| reaches the threshold in some lane (the sign masked off, as the
// title's mask does; a NaN lane reaches nothing).
bool Moved(const Guest& g, const Point& a, const Point& b) {
  for (u32 i = 0; i < 4; ++i) {
    const u32 difference = std::bit_cast<u32>(a[i] - b[i]) & ~g.Read<u32>(title::kSignMask + 4 * i);
    if (std::bit_cast<float>(difference) >= g.Read<float>(guest::objects::title::kDuplicateTolerance + 4 * i)) return true;
  }
  return false;
}

}  // namespace

// (node): one update of the history and the size from its box.
void TrailNodeUpdate(Guest& g, u32 node) {
  g.At<TrailNode>(node).updates = g.At<TrailNode>(node).updates + 1;
  Refresh(g, node);
  const u32 linked = g.At<SpatialNode>(node).linked_object;
  if (linked == 0) {
    // Nothing says how long the trail is or how wide: the node keeps its
    // history and its size.
    GUEST_LOG_ONCE(kWarning, "corvale: a trail node without settings is not updated");
    return;
  }
  const float c0 = g.Read<float>(title::kFloatZero);
  const float low = g.Read<float>(title::kBoxEmptyMin), high = g.Read<float>(title::kBoxHigh);
  Box box{{low, low, low, 0.0f}, {high, high, high, 0.0f}};
  const TrailSettings& settings = g.At<TrailSettings>(linked);
  const bool point_trail = settings.mode == 0;
  const s32 length = settings.length;
  const float r = settings.radius;
  const Point position = Read(g, node + kPositionRow);
  Point p0 = position, p1 = position;
  if (!point_trail) {
    const Point axis = Read(g, node + kAxisRow);
    const float f0 = g.Read<float>(title::kFloatHalf) * r, f1 = g.Read<float>(title::kDepthBias1) * r;
    for (u32 i = 0; i < 4; ++i) {
      p0[i] = position[i] + axis[i] * f0;
      p1[i] = position[i] + axis[i] * f1;
    }
  }
  const u32 history = g.At<TrailNode>(node).history;
  const auto entry = [&](s32 k) { return history + static_cast<u32>(k) * sizeof(TrailEntry); };
  const auto store = [&](s32 k) {
    Write(g, entry(k), p0);
    Write(g, entry(k) + offsetof(TrailEntry, p1), p1);
  };
  s32 count = g.At<TrailNode>(node).count;
  if (count == 0) {
    box.Extend(p0);
    box.Extend(p1);
    for (s32 k = 0; k <= length; ++k) store(k);
    count = 1;
  } else if (Moved(g, p0, Read(g, entry(0))) || Moved(g, p1, Read(g, entry(0) + offsetof(TrailEntry, p1)))) {
    for (s32 k = length - 1; k >= 0; --k) {
      for (u32 i = 0; i < sizeof(TrailEntry); i += 4) g.Write<u32>(entry(k + 1) + i, g.Read<u32>(entry(k) + i));
    }
    store(0);
    if (count < length) ++count;
  } else if (count >= 1 && static_cast<s64>(g.At<TrailNode>(node).updates) >= length) {
    --count;
  }
  g.At<TrailNode>(node).count = count;
  for (s32 k = 0; k < count; ++k) {
    box.Extend(Read(g, entry(k)));
    box.Extend(Read(g, entry(k) + offsetof(TrailEntry, p1)));
  }
  if (point_trail) {
    for (u32 i = 0; i < 3; ++i) {
      box.min[i] -= r;
      box.max[i] += r;
    }
  }
  float radius = g.Read<float>(title::kFloatMinusOne);
  if (!box.Empty()) {
    float largest = c0;
    for (u32 corner = 0; corner < 8; ++corner) {
      Refresh(g, node);
      float d2 = 0.0f;
      for (u32 i = 0; i < 3; ++i) {
        const float d = ((corner >> i) & 1 ? box.max[i] : box.min[i]) - position[i];
        d2 = i == 0 ? d * d : d2 + d * d;
      }
      if (d2 > largest) largest = d2;
    }
    if (largest != c0) radius = std::sqrt(largest);
  }
  g.Call(guest::render::routine::SetFloatProperty, node, radius);
  Refresh(g, node);
}
GUEST_FUNCTION(0x820D67B8, TrailNodeUpdate);

// (node, delta): nothing for 0; else the cached values, then the counter and
// the update inside the node's stripe.
void TrailNodeAdvance(Guest& g, u32 node, s32 delta) {
  if (delta == 0) return;
  g.Call(guest::render::routine::SpatialNodeEvaluateScalar, node, delta);
  StripeScope stripe(g, node);
  g.At<TrailNode>(node).advances = g.At<TrailNode>(node).advances + static_cast<u32>(delta);
  g.CallBody<&TrailNodeUpdate>(guest::render::routine::TrailNodeUpdate, node);
}
GUEST_FUNCTION(0x820D6BD0, TrailNodeAdvance);

}  // namespace corvale::guest::render
