// Collision pairs on the renderer's side: a convex shape against the triangles
// of one collision-mesh part, the axis test of two convex shapes, the pair
// cache's touches and the contact list's append and transform.
#include "guest/render/collision_pairs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "guest/core/ring.h"
#include "guest/kit/varargs.h"
#include "guest/effects/routines.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render::collision {

namespace {

namespace cl = contact_list;
namespace m = mesh;

constexpr u32 kShapeBoxSlot = 23;
constexpr u32 kShapeDescribeSlot = 38;

bool IsSet(u32 byte_result) { return (byte_result & 0xFF) != 0; }

// Tags each contact of `local` with the triangle's place in its part and the
// part's index (low 8 bits each), then appends them in order to `list`.
void AppendTagged(Guest& g, u32 local, u32 list, u32 triangle, u32 part) {
  const u32 found = std::min(g.Read<u32>(local + offsetof(ContactList, count)), cl::kCapacity);
  for (u32 i = 0; i < found; ++i) {
    const u32 contact = local + offsetof(ContactList, contacts) + sizeof(ListedContact) * i;
    g.Write<u8>(contact + offsetof(ListedContact, tag_a), 0);
    g.Write<u8>(contact + offsetof(ListedContact, tag_b), static_cast<u8>(triangle));
    g.Write<u8>(contact + offsetof(ListedContact, tag_c), 0);
    g.Write<u8>(contact + offsetof(ListedContact, tag_d), static_cast<u8>(part));
    math::Call(g, guest::render::routine::ContactListAppend, list, contact);
  }
}

}  // namespace

// ---- Contact lists ----------------------------------------------------------

void ClearFeatureRecord(Guest& g, u32 feature) {
  g.Write<u32>(feature + 1352, 0);  // feature kind
  g.Write<u32>(feature + 1356, 0);
  g.Write<s32>(feature + 1364, -1);
}

void ContactListAppend(Guest& g, u32 list, u32 contact) {
  const u32 count = g.Read<u32>(list + offsetof(ContactList, count));
  if (count >= cl::kCapacity) return;
  std::memmove(g.Host(list + offsetof(ContactList, contacts) + sizeof(ListedContact) * count), g.Host(contact), cl::kAppendedBytes);
  g.Write<u32>(list + offsetof(ContactList, count), count + 1);
}
GUEST_FUNCTION(0x820B5BD0, ContactListAppend);

void ContactListTransformByMatrix(Guest& g, u32 list, u32 matrix) {
  const Vec128 r0 = math::Load(g, matrix), r1 = math::Load(g, matrix + 16), r2 = math::Load(g, matrix + 32),
               t = math::Load(g, matrix + 48);
  const auto turn = [&](Vec128 v) {
    const Vec128 x = math::Splat(math::Element(g, v, 0)), y = math::Splat(math::Element(g, v, 1)),
                 z = math::Splat(math::Element(g, v, 2));
    return math::MulAdd(g, z, r2, math::MulAdd(g, y, r1, math::Mul(g, x, r0)));
  };
  const u32 count = std::min(g.Read<u32>(list + offsetof(ContactList, count)), cl::kCapacity);
  for (u32 i = 0; i < count; ++i) {
    const u32 contact = list + offsetof(ContactList, contacts) + sizeof(ListedContact) * i;
    math::Store(g, contact, turn(math::Load(g, contact)));
    for (const u32 at : {16u, 32u}) math::Store(g, contact + at, math::Add(g, turn(math::Load(g, contact + at)), t));
  }
  math::Scalar(g);
}

// ---- A shape against one mesh part -----------------------------------------

u32 CollideShapeWithMeshPart(Guest& g, u32 shape, u32 mesh, u32 part_index, u32 shape_matrix, u32 mesh_matrix,
                             u32 list) {
  GuestFrame frame(g, 64 + 32 + 32 + 64 + sizeof(TriangleShape) + sizeof(ContactList) + 48);
  const u32 placed = frame.Locals(), box = placed + 64, triangle_box = box + 32, identity = triangle_box + 32,
            triangle = identity + 64, result = triangle + sizeof(TriangleShape), corners = result + sizeof(ContactList);

  math::Call(g, guest::math::routine::Mat44RelativeTransform, placed, shape_matrix, mesh_matrix);
  g.CallVirtual(shape, kShapeBoxSlot, box, placed);
  math::Scalar(g);

  // A part index the part array does not hold (or no part array) misses
  // like a box that misses.
  world::collision::MeshPartView view;
  if (!world::collision::ViewMeshPart(g, mesh, part_index, view)) return 0;
  if (!IsSet(math::Call(g, guest::math::routine::BoxesOverlap, view.box, box))) return 0;
  const float zero = g.Read<float>(guest::core::title::kFloatZero);

  for (u32 k = 0; k < view.count; ++k) {
    const u32 record = world::collision::LoadMeshTriangle(g, view, k, corners, triangle_box);
    if (!IsSet(math::Call(g, guest::math::routine::BoxesOverlap, triangle_box, box))) continue;

    const u32 plane = view.planes + 16 * g.Read<u16>(record + offsetof(MeshTriangle, plane));
    const Vec128 centre = math::Load(g, placed + 48);
    const float d = math::Dot3(g, math::Load(g, plane), centre) - g.Read<float>(plane + 12);
    math::Scalar(g);
    if (d < zero) continue;

    math::Call(g, guest::objects::routine::Class551Construct, triangle, 0u);
    g.Write<u32>(triangle, guest::render::title::kTriangleShapeTable);
    std::memmove(g.At(Ptr<TriangleShape>(triangle)).corners, g.Host(corners), 48);
    g.At(Ptr<TriangleShape>(triangle)).material = u32{g.Read<u16>(record + offsetof(MeshTriangle, material))} << 16;
    g.Write<u8>(result + offsetof(ContactList, separated), 0);
    g.Write<u8>(result + offsetof(ContactList, flag), 0);
    g.Write<u32>(result + offsetof(ContactList, count), 0);
    math::Call(g, guest::render::routine::GetVmxConstants, identity);
    if (IsSet(math::Call(g, guest::render::routine::ConvexPairTest, shape, triangle, placed, identity, result))) {
      if (g.Read<u8>(result + offsetof(ContactList, flag)) != 0) g.Write<u8>(list + offsetof(ContactList, flag), 1);
      ContactListTransformByMatrix(g, result, mesh_matrix);
      AppendTagged(g, result, list, k, part_index);
    }
    g.Write<u32>(triangle, guest::core::title::kRootVtable);
  }
  return g.Read<u32>(list + offsetof(ContactList, count)) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x821482E8, CollideShapeWithMeshPart);

// ---- The axis test of two convex shapes ------------------------------------

namespace {

constexpr u32 kNormals = 212, kEdges = 216;
constexpr u32 kAxisLimit = 24;

// The axis record handed to the interval routines.
struct AxisRecord {
  static constexpr u32 kAxis = 0, kOffset = 16, kMinA = 20, kMaxA = 24, kMinB = 28, kMaxB = 32, kFlag = 36,
                       kSize = 48;
};

}  // namespace

// ---- Intervals on an axis ----------------------------------------------------

void HullProjectInterval(Guest& g, u32 hull, u32 axis, u32 out_min, u32 out_max) {
  constexpr u32 kPoints = 208;
  const u32 points = g.Read<u32>(hull + kPoints);
  const u32 count = CountedArrayCount(g, points);
  const Vec128 direction = math::Load(g, axis);
  // An empty hull has the empty interval at zero.
  if (count == 0) {
    const float zero_level = g.Read<float>(guest::core::title::kFloatZero);
    math::Scalar(g);
    g.Write<float>(out_min, zero_level);
    g.Write<float>(out_max, zero_level);
    return;
  }
  float low = 0.0f, high = 0.0f;
  bool started = false, gathered = false;
  __m128 least = _mm_setzero_ps(), greatest = _mm_setzero_ps();
  const auto fold_gathered = [&] {
    if (!gathered) return;
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, 0x4E));
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, 0xB1));
    greatest = _mm_max_ps(greatest, _mm_shuffle_ps(greatest, greatest, 0x4E));
    greatest = _mm_max_ps(greatest, _mm_shuffle_ps(greatest, greatest, 0xB1));
    const float run_low = _mm_cvtss_f32(least), run_high = _mm_cvtss_f32(greatest);
    if (!started || run_low < low) low = run_low;
    if (!started || run_high > high) high = run_high;
    started = true;
    gathered = false;
  };
  // No call inside the loop changes the float mode: the vector unit's mode is
  // entered once, and its arithmetic is the host's in that mode.
  // x, y and z of the direction in every lane (host lanes 3, 2 and 1).
  Vec128 dx = _mm_shuffle_epi32(direction, 0xFF), dy = _mm_shuffle_epi32(direction, 0xAA),
         dz = _mm_shuffle_epi32(direction, 0x55), zero = math::Splat(0.0f);
  EnterVectorFloatMode(g.ctx);
  detail::FloatModeFence(dx, dy, dz, zero);
  const auto mul = [](Vec128 a, Vec128 b) {
    return _mm_castps_si128(_mm_mul_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b)));
  };
  const auto add = [](Vec128 a, Vec128 b) {
    return _mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b)));
  };
  // Four points at a time: their x, y and z side by side, then the three-lane
  // dot product in the vector unit's order, z + (x + y), each product rounded.
  // A short last block repeats its last point.
  for (u32 first = 0; first < count; first += 4) {
    const u32 last = std::min(3u, count - first - 1), at = points + 16 * first;
    __m128 p0 = _mm_castsi128_ps(math::Load(g, at)),
           p1 = _mm_castsi128_ps(math::Load(g, at + 16 * std::min(1u, last))),
           p2 = _mm_castsi128_ps(math::Load(g, at + 16 * std::min(2u, last))),
           p3 = _mm_castsi128_ps(math::Load(g, at + 16 * last));
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);  // host lanes hold w, z, y, x: rows 3, 2, 1 are x, y, z
    const Vec128 xs = _mm_castps_si128(p3), ys = _mm_castps_si128(p2), zs = _mm_castps_si128(p1);
    const Vec128 sum_xy = add(mul(xs, dx), mul(ys, dy));
    const __m128 dots = _mm_castsi128_ps(add(add(mul(zs, dz), zero), sum_xy));
    // Compared where they are: results of the vector unit hold no denormals
    // when it flushes them, so the scalar unit's comparison gives the same.
    // Without NaNs and zeros the least and greatest of a run of values do not
    // depend on the order they are met in (equal values have equal bits), so
    // such groups gather lane by lane and fold into the interval as one value
    // each; a group with a NaN or a zero goes in value by value, in order.
    const __m128 special = _mm_or_ps(_mm_cmpunord_ps(dots, dots), _mm_cmpeq_ps(dots, _mm_setzero_ps()));
    if (_mm_movemask_ps(special) == 0) {
      least = gathered ? _mm_min_ps(dots, least) : dots;
      greatest = gathered ? _mm_max_ps(dots, greatest) : dots;
      gathered = true;
      continue;
    }
    fold_gathered();
    float d[4];
    _mm_storeu_ps(d, dots);
    for (u32 i = 0; i <= last; ++i) {
      if (!started || d[i] < low) low = d[i];
      if (!started || d[i] > high) high = d[i];
      started = true;
    }
  }
  fold_gathered();
  // Left in the vector mode: storing the ends computes nothing, and callers
  // switch before their own scalar work.
  detail::FloatModeFence(low, high);
  g.Write<float>(out_min, low);
  g.Write<float>(out_max, high);
}
GUEST_FUNCTION(0x820C2420, HullProjectInterval);

namespace {

constexpr u32 kStackArguments = 64;

// Calls the overlap test for the intervals at `ends` (min A, max A, min B, max
// B), with its three stacked arguments in the calling frame.
u32 AxisOverlapCall(Guest& g, const GuestFrame& frame, float c, u32 ends, u32 axis, u32 best_overlap, u32 best_axis,
                    u32 result) {
  return world::collision::CallIntervalOverlap(g, frame, c, g.Read<float>(ends), g.Read<float>(ends + 4),
                                               g.Read<float>(ends + 8), g.Read<float>(ends + 12), axis, best_overlap,
                                               best_axis, result);
}

}  // namespace

u32 ConvexPairTestAxes(Guest& g, u32 a, u32 b, u32 frame_a, u32 frame_b, u32 output) {
  const u32 normals_a = g.Read<u32>(a + kNormals), normals_b = g.Read<u32>(b + kNormals);
  const u32 edges_a = g.Read<u32>(a + kEdges), edges_b = g.Read<u32>(b + kEdges);
  const u32 na = CountedArrayCount(g, normals_a), nb = CountedArrayCount(g, normals_b);
  const u32 ea = CountedArrayCount(g, edges_a), eb = CountedArrayCount(g, edges_b);
  if (static_cast<s32>(ea * eb + nb + na) > static_cast<s32>(kAxisLimit)) {
    return math::Call(g, guest::render::routine::ConvexPairTest, a, b, frame_a, frame_b, output);
  }

  constexpr u32 kDescriptionSize = 256, kWorkSize = 64;
  GuestFrame frame(g, kStackArguments + 64 + AxisRecord::kSize + kWorkSize + 2 * kDescriptionSize + 32);
  const u32 rows = frame.Locals() + kStackArguments, record = rows + 64, work = record + AxisRecord::kSize,
            first = work + kWorkSize, second = first + kDescriptionSize, best_axis = second + kDescriptionSize,
            best_overlap = best_axis + 16;
  g.Write<float>(best_overlap, g.Read<float>(guest::core::title::kBoxEmptyMin));
  math::Call(g, guest::math::routine::Mat44RelativeTransform, rows, frame_a, frame_b);
  const Vec128 r0 = math::Load(g, rows), r1 = math::Load(g, rows + 16), r2 = math::Load(g, rows + 32),
               offset_row = math::Load(g, rows + 48);
  const Vec128 splat_x = math::Load(g, math::SplatControlA[0]), splat_y = math::Load(g, math::SplatControlA[1]),
               splat_z = math::Load(g, math::SplatControlA[2]);
  const auto into_b = [&](Vec128 d) {
    const Vec128 x = VectorPermute(d, d, splat_x), y = VectorPermute(d, d, splat_y),
                 z = VectorPermute(d, d, splat_z);
    return math::MulAdd(g, z, r2, math::MulAdd(g, y, r1, math::Mul(g, x, r0)));
  };

  // One axis already stored in the record: both intervals, then the overlap
  // test (which keeps a best overlap and axis this test has no use for).
  // The offset's dot product and both intervals are vector work: the interval
  // calls take only addresses, and the overlap test takes its floats in
  // either mode, so an axis is tested without a switch.
  const auto separates = [&]() {
    const float offset =
        FloatElement(VectorDotProduct3(g.ctx, math::Load(g, record + AxisRecord::kAxis), offset_row), 0);
    g.Write<float>(record + AxisRecord::kOffset, offset);
    g.Write<u8>(record + AxisRecord::kFlag, 1);
    std::memset(g.Host(record + AxisRecord::kMinA), 0, 16);
    g.Call(guest::world::routine::ProjectHullOntoAxis, a, record, rows, record + AxisRecord::kMinA, record + AxisRecord::kMaxA);
    g.Call(guest::render::routine::HullProjectInterval, b, record, record + AxisRecord::kMinB, record + AxisRecord::kMaxB);
    return !IsSet(AxisOverlapCall(g, frame, offset, record + AxisRecord::kMinA, record, best_overlap, best_axis,
                                  output));
  };

  for (u32 i = 0; i < na; ++i) {
    math::Store(g, record, into_b(math::Load(g, normals_a + 16 * i)));
    if (separates()) return 0;
  }
  for (u32 i = 0; i < nb; ++i) {
    std::memmove(g.Host(record), g.Host(normals_b + 16 * i), 16);
    if (separates()) return 0;
  }
  const math::CrossProduct cross(g);
  const float parallel = g.Read<float>(guest::core::title::kFloatZero);
  for (u32 i = 0; i < ea; ++i) {
    const Vec128 edge_a = into_b(math::Load(g, edges_a + 16 * i));
    for (u32 j = 0; j < eb; ++j) {
      math::Store(g, record, cross(edge_a, math::Load(g, edges_b + 16 * j)));
      // The length is compared in the mode the normalising left, for the
      // vector work of the axis after it.
      float length = g.CallLeavingMode(guest::math::routine::Vec3Normalize, record), zero = parallel;
      EnterScalarModeToCompare(g.ctx, length, zero);
      if (length == zero) continue;
      if (separates()) return 0;
    }
  }

  for (u32 w = 0; w < 4; ++w) g.Write<u32>(work + 4 * w, 0);
  for (u32 w = 4; w < 6; ++w) g.Write<s32>(work + 4 * w, -1);
  g.CallVirtual(a, kShapeDescribeSlot, first);
  math::Call(g, guest::world::routine::HullGetLocalContactFeature, b, first, second);
  math::Call(g, guest::world::routine::CollideShapePair, work, second, output, first, 0u, 1u, frame_b,
             g.Read<float>(guest::core::title::kBoxEmptyMin));
  return 1;
}
GUEST_FUNCTION(0x821533B8, ConvexPairTestAxes);

// ---- The pair cache ---------------------------------------------------------

namespace {

namespace p = pair;

// A node's links in the ring of one of its objects: the pair after its first
// object's next/previous words or after its second's, by which object the
// ring belongs to.
struct PairRingLinks {
  u32 object;
  u32 At(Guest& g, u32 node) const {
    return node + (g.Read<u32>(node + offsetof(PairNode, first)) == object ? offsetof(PairNode, first_ring) : offsetof(PairNode, second_ring));
  }
  u32 Next(Guest& g, u32 node) const { return g.Read<u32>(At(g, node)); }
  u32 Prev(Guest& g, u32 node) const { return g.Read<u32>(At(g, node) + 4); }
  void SetNext(Guest& g, u32 node, u32 v) const { g.Write<u32>(At(g, node), v); }
  void SetPrev(Guest& g, u32 node, u32 v) const { g.Write<u32>(At(g, node) + 4, v); }
};

struct KeyWords {
  u32 first = 0, second = 0, word24 = 0, word28 = 0, word_a = 0, word_b = 0;
};

// Fills a pair key: the given words, everything else zero.
void BuildKey(Guest& g, u32 key, const KeyWords& w) {
  std::memset(g.Host(key), 0, p::kKeySize);
  g.Write<u32>(key + offsetof(PairNode, first), w.first);
  g.Write<u32>(key + offsetof(PairNode, second), w.second);
  g.Write<u32>(key + offsetof(PairNode, key_word24), w.word24);
  g.Write<u32>(key + offsetof(PairNode, key_word28), w.word28);
  g.Write<u32>(key + offsetof(PairNode, word_a), w.word_a);
  g.Write<u32>(key + offsetof(PairNode, word_b), w.word_b);
}

// Finds the key's node and marks it refreshed, or inserts a new one and links
// it into its objects' rings and a cache list. 0 when the tree takes no node.
u32 RefreshOrInsert(Guest& g, u32 cache, u32 key, bool copy_filter_bit) {
  u32 node = math::Call(g, guest::world::routine::SortedTreeFind, cache + offsetof(PairCache, tree), key);
  if (node != 0) {
    u16 flags = g.Read<u16>(node + offsetof(PairNode, flags));
    if (copy_filter_bit) flags = (flags & ~p::kFiltered) | (g.Read<u16>(key + offsetof(PairNode, flags)) & p::kFiltered);
    g.Write<u16>(node + offsetof(PairNode, flags), flags & ~p::kUnrefreshed);
    return node;
  }
  node = math::Call(g, guest::effects::routine::SortedTreeInsert, cache + offsetof(PairCache, tree), key, 0u, 0u);
  if (node == 0) return 0;  // the tree could not take it: nothing is cached
  PairRingLink(g, g.Read<u32>(node + offsetof(PairNode, first)), node);
  if (const u32 second = g.Read<u32>(node + offsetof(PairNode, second)); second != 0) PairRingLink(g, second, node);
  PairCachePlaceNode(g, cache, node);
  return node;
}

// Whether the key's two objects may pair: the contact pair acceptance test
// (it may mark the key with bit 0x4).
bool Accepted(Guest& g, u32 key) { return g.Call(guest::render::routine::CollisionPairShouldCollide, key); }

}  // namespace

void PairRingLink(Guest& g, u32 object, u32 node) {
  core::RingInsertTail(g, object + offsetof(PairObject, ring), node, PairRingLinks{object});
}

void PairCachePlaceNode(Guest& g, u32 cache, u32 node) {
  const u32 first = g.Read<u32>(node + offsetof(PairNode, first)), second = g.Read<u32>(node + offsetof(PairNode, second));
  const auto has = [&](u32 object) { return (g.Read<u32>(object + offsetof(PairObject, flags)) & p::kSecondListFlag) != 0; };
  const bool second_list = has(first) && (second == 0 || has(second));
  u16 flags = g.Read<u16>(node + offsetof(PairNode, flags));
  flags = second_list ? (flags | p::kSecondList) : (flags & ~p::kSecondList);
  g.Write<u16>(node + offsetof(PairNode, flags), flags);
  core::RingInsertTail(g, cache + (second_list ? 4 : 0), node, core::OffsetLinks<offsetof(PairNode, list_next), offsetof(PairNode, list_prev)>{});
}

void TouchMeshPair(Guest& g, u32 cache, u32 a, u32 b, u32 word_a, u32 word_b) {
  const auto is_mesh = [&](u32 object) { return (g.Read<u32>(object + offsetof(PairObject, flags)) & p::kMeshFlag) != 0; };
  u32 mesh_object = 0, other = 0, word = 0;
  if (is_mesh(a)) {
    mesh_object = a, other = b, word = word_b;
  } else if (is_mesh(b)) {
    mesh_object = b, other = a, word = word_a;
  } else {
    return;
  }
  GuestFrame frame(g, p::kKeySize);
  const u32 key = frame.Locals();
  BuildKey(g, key, {.first = other, .second = mesh_object, .word_a = word});
  const u32 mesh_record = g.Read<u32>(mesh_object + offsetof(PairObject, mesh));
  const u32 parts = mesh_record == 0 ? 0 : g.Read<u32>(mesh_record + offsetof(CollisionMesh, parts));
  const u32 count = CountedArrayCount(g, parts);
  bool passed = false;
  for (u32 part = 0; part < count && !passed; ++part) {
    g.Write<u32>(key + offsetof(PairNode, word_b), part);
    passed = Accepted(g, key);
  }
  if (!passed) return;
  g.Write<u32>(key + offsetof(PairNode, word_b), 0);
  RefreshOrInsert(g, cache, key, false);
}

u32 TouchPair(Guest& g, u32 cache, u32 a, u32 b, u32 word_a, u32 word_b) {
  if (b < a) {
    std::swap(a, b);
    std::swap(word_a, word_b);
  }
  const u32 flags = g.Read<u32>(a + offsetof(PairObject, flags)) | g.Read<u32>(b + offsetof(PairObject, flags));
  if ((flags & p::kMeshPathFlag) != 0 && (flags & p::kMeshFlag) != 0) {
    TouchMeshPair(g, cache, a, b, word_a, word_b);
    return 0;
  }
  GuestFrame frame(g, p::kKeySize);
  const u32 key = frame.Locals();
  BuildKey(g, key, {.first = a, .second = b, .word_a = word_a, .word_b = word_b});
  if (!Accepted(g, key)) return 0;
  return RefreshOrInsert(g, cache, key, true);
}

void TouchSinglePair(Guest& g, u32 cache, u32 object, u32 word, u32 key24, u32 key28, u32 key60) {
  GuestFrame frame(g, p::kKeySize);
  const u32 key = frame.Locals();
  BuildKey(g, key, {.first = object, .word24 = key24, .word28 = key28, .word_a = word, .word_b = key60});
  if (Accepted(g, key)) RefreshOrInsert(g, cache, key, false);
}

GUEST_FUNCTION(0x82147640, TouchPair);
GUEST_FUNCTION(0x821474A0, TouchMeshPair);
GUEST_FUNCTION(0x82147790, TouchSinglePair);

}  // namespace corvale::guest::render::collision

namespace corvale::guest::render::collision {

// ---- A box or a segment shape against a convex hull ---------------------------

namespace {

constexpr u32 kHullPoints = 208, kHullNormals = 212, kHullEdges = 216, kHullEdgeCount = 232, kHullEdgeRecords = 236;
constexpr u32 kHullAxisBudget = 24;

// The separating-axis test of a simple shape A against a hull B in B's frame:
// the relative rows, the candidate axis, the least-overlap axis and depth, and
// the two feature records the contacts are taken from.
class HullAxisTest {
 public:
  HullAxisTest(Guest& g, u32 a, u32 b, u32 transform_a, u32 transform_b, u32 result, u32 interval_a)
      : g_(g),
        frame_(g, 64 + 64 + 16 + 16 + 16 + 16 + 64 + 2 * kFeatureRecordSize),
        a_(a),
        b_(b),
        transform_b_(transform_b),
        result_(result),
        interval_a_(interval_a) {
    rows = frame_.Locals() + 64;
    axis = rows + 64;
    best_axis_ = axis + 16;
    ends_ = best_axis_ + 16;
    best_overlap_ = ends_ + 16;
    scratch = best_overlap_ + 16;
    feature_a_ = scratch + 64;
    feature_b_ = feature_a_ + kFeatureRecordSize;
    math::Call(g, guest::math::routine::Mat44RelativeTransform, rows, transform_a, transform_b);
    g.Write<float>(best_overlap_, g.Read<float>(guest::core::title::kBoxEmptyMin));
    std::memset(g.Host(best_axis_), 0, 16);
    degenerate = g.Read<float>(guest::core::title::kFloatZero);
  }

  // The axis at `axis`: both intervals, then the overlap test; true when it separates.
  bool Separates() {
    const float c = math::Dot3(g_, math::Load(g_, axis), math::Load(g_, rows + 48));
    math::Scalar(g_);
    math::Call(g_, interval_a_, a_, axis, rows, ends_, ends_ + 4);
    math::Call(g_, guest::render::routine::HullProjectInterval, b_, axis, ends_ + 8, ends_ + 12);
    return !IsSet(AxisOverlapCall(g_, frame_, c, ends_, axis, best_overlap_, best_axis_, result_));
  }
  // Normalises the candidate at `axis`: false for a degenerate one (skipped).
  bool Usable() { return math::Normalize(g_, axis) != degenerate; }
  bool SeparatesAlong(u32 vector) {
    std::memmove(g_.Host(axis), g_.Host(vector), 16);
    return Separates();
  }

  // Both shapes' features along the least-overlap axis, then their contacts.
  u32 Contacts() {
    ClearFeatureRecord(g_, feature_a_);
    ClearFeatureRecord(g_, feature_b_);
    math::Store(g_, axis, math::Xor(math::Load(g_, best_axis_), math::Load(g_, guest::core::title::kSignMask)));
    g_.CallVirtual(a_, kShapeDescribeSlot, axis, rows, feature_a_);
    math::Call(g_, guest::world::routine::HullGetLocalContactFeature, b_, best_axis_, feature_b_);
    math::Call(g_, guest::world::routine::CollideShapePair, feature_a_, feature_b_, result_, best_axis_, 0u, 1u, transform_b_,
               g_.Read<float>(best_overlap_));
    return 1;
  }

  u32 rows = 0, axis = 0;
  u32 scratch = 0;  // 64 bytes for the caller's own vectors
  float degenerate = 0;

 private:
  Guest& g_;
  GuestFrame frame_;
  u32 a_, b_, transform_b_, result_, interval_a_;
  u32 best_axis_ = 0, ends_ = 0, best_overlap_ = 0, feature_a_ = 0, feature_b_ = 0;
};

}  // namespace

u32 BoxHullPairTest(Guest& g, u32 a, u32 b, u32 transform_a, u32 transform_b, u32 result) {
  const u32 normals = g.Read<u32>(b + kHullNormals), edges = g.Read<u32>(b + kHullEdges);
  const u32 nf = CountedArrayCount(g, normals), ne = CountedArrayCount(g, edges);
  if (3 + nf + 3 * ne > kHullAxisBudget) {
    return math::Call(g, guest::render::routine::ConvexPairTest, a, b, transform_a, transform_b, result);
  }
  HullAxisTest test(g, a, b, transform_a, transform_b, result, AddressOf(guest::objects::routine::BoxProjectOntoAxis));
  for (u32 i = 0; i < 3; ++i) {
    if (test.SeparatesAlong(test.rows + 16 * i)) return 0;
  }
  for (u32 i = 0; i < nf; ++i) {
    if (test.SeparatesAlong(normals + 16 * i)) return 0;
  }
  const math::CrossProduct cross(g);
  for (u32 i = 0; i < 3; ++i) {
    const Vec128 row = math::Load(g, test.rows + 16 * i);
    for (u32 j = 0; j < ne; ++j) {
      math::Store(g, test.axis, cross(math::Load(g, edges + 16 * j), row));
      if (!test.Usable()) continue;
      if (test.Separates()) return 0;
    }
  }
  return test.Contacts();
}
GUEST_FUNCTION(0x82152998, BoxHullPairTest);

u32 SegmentHullPairTest(Guest& g, u32 a, u32 b, u32 transform_a, u32 transform_b, u32 result) {
  constexpr u32 kHalfLength = 212;
  const u32 points = g.Read<u32>(b + kHullPoints), normals = g.Read<u32>(b + kHullNormals),
            edges = g.Read<u32>(b + kHullEdges);
  const u32 np = CountedArrayCount(g, points), nf = CountedArrayCount(g, normals), ne = CountedArrayCount(g, edges);
  if (np + nf + 3 * ne > kHullAxisBudget) {
    return math::Call(g, guest::render::routine::ConvexPairTest, a, b, transform_a, transform_b, result);
  }
  HullAxisTest test(g, a, b, transform_a, transform_b, result, AddressOf(guest::render::routine::SegmentProjectInterval));
  for (u32 i = 0; i < nf; ++i) {
    if (test.SeparatesAlong(normals + 16 * i)) return 0;
  }
  const math::CrossProduct cross(g);
  const Vec128 direction = math::Load(g, test.rows + 32);
  for (u32 j = 0; j < ne; ++j) {
    math::Store(g, test.axis, cross(direction, math::Load(g, edges + 16 * j)));
    if (!test.Usable()) continue;
    if (test.Separates()) return 0;
  }

  const u32 ends = test.scratch, closest = ends + 32, normal = ends + 48;
  const Vec128 centre = math::Load(g, test.rows + 48), h = math::Splat(g.Read<float>(a + kHalfLength));
  math::Store(g, ends, math::MulAdd(g, h, direction, centre));
  math::Store(g, ends + 16, math::Sub(g, centre, math::Mul(g, h, direction)));
  math::Scalar(g);
  // The closest-point routine clamps against the length it is given: the
  // segment's own, so that the point is held between the two ends.
  const float length = 2.0f * g.Read<float>(a + kHalfLength);
  for (u32 i = 0; i < np; ++i) {
    const u32 point = points + 16 * i;
    math::Call(g, guest::math::routine::ClosestPointOnSegment, ends, ends + 16, point, closest, length);
    math::Store(g, test.axis, math::Sub(g, math::Load(g, point), math::Load(g, closest)));
    if (!test.Usable()) continue;
    if (test.Separates()) return 0;
  }
  const s32 records = g.Read<s32>(b + kHullEdgeCount);
  const u32 record_base = g.Read<u32>(b + kHullEdgeRecords);
  for (const u32 end : {ends, ends + 16}) {
    for (s32 k = 0; k < records; ++k) {
      const u32 record = record_base + 3 * u32(k);
      const u32 i0 = g.Read<u8>(record), i1 = g.Read<u8>(record + 1);
      if (i0 >= np || i1 >= np) continue;  // an edge naming no point of the hull
      const u32 q0 = points + 16 * i0, q1 = points + 16 * i1;
      math::Call(g, guest::math::routine::TriangleNormal, normal, end, q0, q1);
      math::Store(g, test.axis, cross(math::Sub(g, math::Load(g, q1), math::Load(g, q0)), math::Load(g, normal)));
      if (!test.Usable()) continue;
      if (test.Separates()) return 0;
    }
  }
  return test.Contacts();
}
GUEST_FUNCTION(0x82152D98, SegmentHullPairTest);

// The segment shape's interval along an axis of B's frame: its centre's value
// widened by the half-length along its direction (the third row) and by its
// radius (+208).
void SegmentProjectInterval(Guest& g, u32 shape, u32 axis, u32 rows, u32 out_min, u32 out_max) {
  constexpr u32 kRadius = 208, kHalfLength = 212;
  const Vec128 a = math::Load(g, axis);
  const float c = math::Dot3(g, a, math::Load(g, rows + 48)), along = math::Dot3(g, a, math::Load(g, rows + 32));
  math::Scalar(g);
  const float reach = g.Read<float>(shape + kHalfLength) * std::fabs(along) + g.Read<float>(shape + kRadius);
  g.Write<float>(out_min, c - reach);
  g.Write<float>(out_max, c + reach);
}
GUEST_FUNCTION(0x820C0920, SegmentProjectInterval);

}  // namespace corvale::guest::render::collision

namespace corvale::guest::render::collision {

// ---- A small hull against the triangles of one mesh node -----------------------

namespace {
}  // namespace

u32 HullMeshNodePairTest(Guest& g, u32 hull, u32 mesh, u32 node_index, u32 transform_a, u32 transform_b, u32 list) {
  const auto finish = [&]() -> u32 { return g.Read<u32>(list + offsetof(ContactList, count)) != 0 ? 1 : 0; };
  const u32 normals = g.Read<u32>(hull + kHullNormals), edges = g.Read<u32>(hull + kHullEdges);
  const u32 nf = CountedArrayCount(g, normals), ne = CountedArrayCount(g, edges);
  if (3 * u64{ne} + nf > 23) {
    math::Call(g, guest::render::routine::CollideShapeWithMeshPart, hull, mesh, node_index, transform_a, transform_b, list);
    if (g.Read<u8>(list + offsetof(ContactList, flag)) == 0) return finish();
    g.Write<u8>(list + offsetof(ContactList, flag), 0);
  }
  if (u64{nf} + ne > world::collision::kMaxRotatedHullVectors) return finish();

  constexpr u32 kArgs = 0, kRows = 64, kBox = kRows + 64, kTriangleBox = kBox + 32, kCorners = kTriangleBox + 32,
                kConstants = kCorners + 48, kDepth = kConstants + 64, kAxis = kDepth + 16, kNegated = kAxis + 16,
                kFeatureA = kNegated + 16, kFeatureB = kFeatureA + kFeatureRecordSize,
                kLocal = kFeatureB + kFeatureRecordSize, kRotated = kLocal + sizeof(ContactList);
  GuestFrame frame(g, kRotated + 16 * (nf + ne));
  const u32 at = frame.Locals() + kArgs, rotated_normals = at + kRotated, rotated_edges = rotated_normals + 16 * nf;
  math::Call(g, guest::math::routine::Mat44RelativeTransform, at + kRows, transform_a, transform_b);
  g.CallVirtual(hull, kShapeBoxSlot, at + kBox, at + kRows);
  math::Scalar(g);

  // A node the node array does not hold misses like a box that misses.
  const u32 nodes = g.Read<u32>(mesh + offsetof(CollisionMesh, parts));
  if (nodes == 0 || node_index >= CountedArrayCount(g, nodes)) return finish();
  const u32 node = nodes + sizeof(MeshPart) * node_index;
  const u32 node_box = g.Read<u32>(mesh + offsetof(CollisionMesh, part_boxes)) + m::kBoxSize * g.Read<u32>(node + offsetof(MeshPart, box));
  if (!IsSet(math::Call(g, guest::math::routine::BoxesOverlap, node_box, at + kBox))) return finish();

  world::collision::RotateIntoRows(g, at + kRows, normals, rotated_normals, nf);
  world::collision::RotateIntoRows(g, at + kRows, edges, rotated_edges, ne);
  math::Call(g, guest::render::routine::GetVmxConstants, at + kConstants);

  // This node's triangles: the first index in the low 28 bits, the count in the low 15.
  world::collision::MeshPartView view;
  world::collision::ViewMeshPart(g, mesh, node_index, view);
  view.first_triangle = g.Read<u32>(mesh + offsetof(CollisionMesh, triangles)) +
                        sizeof(MeshTriangle) * (g.Read<u32>(node + offsetof(MeshPart, first_triangle)) & 0x0FFFFFFF);
  view.count = g.Read<u16>(node + offsetof(MeshPart, count)) & 0x7FFFu;
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const Vec128 centre = math::Load(g, at + kRows + 48);
  for (u32 t = 0; t < view.count; ++t) {
    const u32 triangle = world::collision::LoadMeshTriangle(g, view, t, at + kCorners, at + kTriangleBox);
    if (!IsSet(math::Call(g, guest::math::routine::BoxesOverlap, at + kTriangleBox, at + kBox))) continue;
    const u32 plane = view.planes + 16 * g.Read<u16>(triangle + offsetof(MeshTriangle, plane));
    const float distance = math::Dot3(g, math::Load(g, plane), centre) - g.Read<float>(plane + 12);
    math::Scalar(g);
    if (distance < zero) continue;

    const u32 tag = g.Read<u16>(triangle + offsetof(MeshTriangle, material));
    g.Write<float>(at + kDepth, g.Read<float>(guest::core::title::kBoxEmptyMin));
    const u32 stacked[5] = {rotated_normals, rotated_edges, at + kDepth, at + kAxis, list};
    for (u32 i = 0; i < 5; ++i) g.Write<u32>(frame.StackPointer() + kParameterSaveOffset + 8 * (8 + i) + 4, stacked[i]);
    if (!IsSet(math::Call(g, guest::world::routine::TriangleHullSeparation, at + kCorners, at + kConstants, tag, plane, hull,
                               at + kRows, nf, ne))) {
      continue;
    }

    ClearFeatureRecord(g, at + kFeatureA);
    ClearFeatureRecord(g, at + kFeatureB);
    math::Store(g, at + kNegated, math::Xor(math::Load(g, at + kAxis), math::Load(g, guest::core::title::kSignMask)));
    g.CallVirtual(hull, kShapeDescribeSlot, at + kNegated, at + kRows, at + kFeatureA);
    math::Call(g, guest::world::routine::BuildTriangleContactFeature, at + kCorners, at + kConstants, plane, tag, at + kAxis, at + kFeatureB);
    if (g.Read<u32>(at + kFeatureB + 1356) == 0) continue;

    g.Write<u8>(at + kLocal + offsetof(ContactList, separated), 0);
    g.Write<u8>(at + kLocal + offsetof(ContactList, flag), 0);
    g.Write<u32>(at + kLocal + offsetof(ContactList, count), 0);
    math::Call(g, guest::world::routine::CollideShapePair, at + kFeatureA, at + kFeatureB, at + kLocal, at + kAxis, 0u, 1u,
               transform_b, g.Read<float>(at + kDepth));
    AppendTagged(g, at + kLocal, list, t, node_index);
  }
  return finish();
}
GUEST_FUNCTION(0x821538D0, HullMeshNodePairTest);

// ---- Pair-table adapters -----------------------------------------------------------

namespace {

// Runs a five-argument pair test for (B, A) and turns the contacts round on a hit.
u32 SwappedPair(Guest& g, u32 test, u32 a, u32 b, u32 transform_a, u32 transform_b, u32 list) {
  if (!IsSet(math::Call<u32>(g, test, b, a, transform_b, transform_a, list))) return 0;
  world::collision::NegateContactNormals(g, list);
  return 1;
}

}  // namespace

u32 HullMeshNodePairEntry(Guest& g, u32 a, u32 b, u32, u32 part_b, u32 transform_a, u32 transform_b, u32 list) {
  return g.CallBody<&HullMeshNodePairTest>(guest::render::routine::HullMeshNodePairTest, a, b, part_b, transform_a, transform_b, list);
}
GUEST_FUNCTION(0x82153F58, HullMeshNodePairEntry);

u32 MeshHullNodePairEntry(Guest& g, u32 a, u32 b, u32 part_a, u32, u32 transform_a, u32 transform_b, u32 list) {
  if (!IsSet(g.CallBody<&HullMeshNodePairTest>(guest::render::routine::HullMeshNodePairTest, b, a, part_a, transform_b, transform_a, list))) return 0;
  world::collision::NegateContactNormals(g, list);
  return 1;
}
GUEST_FUNCTION(0x82153F70, MeshHullNodePairEntry);

u32 HullBoxPairEntry(Guest& g, u32 a, u32 b, u32, u32, u32 transform_a, u32 transform_b, u32 list) {
  return SwappedPair(g, AddressOf(guest::render::routine::BoxHullPairTest), a, b, transform_a, transform_b, list);
}
GUEST_FUNCTION(0x82153D90, HullBoxPairEntry);

u32 HullSegmentPairEntry(Guest& g, u32 a, u32 b, u32, u32, u32 transform_a, u32 transform_b, u32 list) {
  return SwappedPair(g, AddressOf(guest::render::routine::SegmentHullPairTest), a, b, transform_a, transform_b, list);
}
GUEST_FUNCTION(0x82153E28, HullSegmentPairEntry);

u32 SwappedPairEntryC(Guest& g, u32 a, u32 b, u32, u32, u32 transform_a, u32 transform_b, u32 list) {
  return SwappedPair(g, AddressOf(guest::render::routine::ConvexPairTestAxes), a, b, transform_a, transform_b, list);
}
GUEST_FUNCTION(0x82153EC0, SwappedPairEntryC);

}  // namespace corvale::guest::render::collision
