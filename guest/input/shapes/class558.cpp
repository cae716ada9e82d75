// Class558: construction, member copy, destruction and the polyhedron and
// cylinder builders.
#include "guest/input/shapes/class558.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/varargs.h"
#include "guest/math/vector_unit.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::shapes {

namespace {

namespace c = class558;

constexpr u32 kAllocatorInHeap = 40;
constexpr u32 kAllocatorFreeSlot = 5;

// The allocator (arena) of the heap that holds `pointer`, or 0.
u32 AllocatorOf(Guest& g, u32 pointer) {
  // Two lookups find the allocator: the heap that holds the pointer, then the word at
  // kAllocatorInHeap inside it. Zero means that no heap holds the pointer or that the heap's word
  // is zero, and both callers' paths test for it before using the result.
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, pointer);
  return heap == 0 ? 0 : g.Read<u32>(heap + kAllocatorInHeap);
}

// Frees a record block through the heap that holds it and clears the field.
void FreeRecordBlock(Guest& g, u32 field) {
  // The field parameter is the guest address of the pointer field, not the block itself. A zero
  // field returns at once, so a second call on the same field does nothing. The record count
  // beside the field is left alone; Class558Assign and the builder follow up with
  // AllocRecordBlock, which rewrites it.
  const u32 block = g.Read<u32>(field);
  if (block == 0) return;
  if (const u32 allocator = AllocatorOf(g, block); allocator != 0)
    g.CallVirtual(allocator, kAllocatorFreeSlot, block);
  // Cleared even when no allocator was found, so the field never keeps naming a block that was
  // handed back.
  g.Write<u32>(field, 0);
}

// A zero-filled block of count x size bytes from `allocator` for the record
// field; a missing allocator or block leaves the count at 0 so that no one
// reads records through a null block.
u32 AllocRecordBlock(Guest& g, u32 object, u32 allocator, u32 count, u32 size, u32 count_field, u32 field) {
  // Testing the allocator and the count first keeps a zero allocator or an empty request from
  // reaching the guest allocation routine.
  const u32 block = allocator == 0 || count == 0
                        ? 0
                        : math::Call(g, guest::core::routine::AllocZeroedArray, allocator, count, size, 0u, 0u, 0u);
  g.Write<u32>(object + field, block);
  g.Write<u32>(object + count_field, block != 0 || count == 0 ? count : 0);
  return block;
}

// A vector kept in a host list.
struct Lanes {
  Vec128 v;
};

// Index of the first entry of `list` parallel or anti-parallel to `v` within
// the tolerance; the entry is appended when none is.
struct Match {
  // The position in the list, and whether the entry was there before this call. The builder stores
  // both for a face normal.
  u32 index;
  bool found;
};
// Both vectors are expected at unit length, so their dot product is near 1 when parallel and near
// -1 when opposite. Taking the absolute value folds the two cases: (0, 0, 1) against (0, 0, -1)
// gives -1, then 1, and matches. The first entry within tolerance wins, so the indices depend on
// the order in which vectors arrive.
Match FindOrAdd(Guest& g, std::vector<Lanes>& list, Vec128 v) {
  const float one = g.Read<float>(guest::core::title::kFloatOne), tolerance = g.Read<float>(guest::core::title::kFloatEpsilon);
  for (u32 u = 0; u < list.size(); ++u) {
    const float d = std::fabs(math::Dot3(g, v, list[u].v));
    math::Scalar(g);
    if (std::fabs(d - one) <= tolerance) return {u, true};
  }
  list.push_back({v});
  return {static_cast<u32>(list.size() - 1), false};
}

// Copies a host list into a guest counted array of 16-byte vectors, where member is the offset of
// the array's field within the object.
void StoreList(Guest& g, u32 object, u32 member, const std::vector<Lanes>& list, u32 fill) {
  math::Call(g, guest::input::routine::Array16Resize, object + member, static_cast<u32>(list.size()), fill);
  // The data pointer is read after the resize because the resize may replace the block. The copy
  // then stops at the count the array really holds, so an array that came out shorter than the
  // list is not written past its end.
  const u32 data = g.Read<u32>(object + member);
  const u32 held = core::CountedArrayCount(g, data);
  for (u32 i = 0; i < list.size() && i < held; ++i) math::Store(g, data + 16 * i, list[i].v);
}

}  // namespace

u32 Class558Construct(Guest& g, u32 object, u32 owner) {
  // The base constructor runs first; the table written next then replaces whatever table it left
  // in the object's first word.
  math::Call(g, guest::objects::routine::Class551Construct, object, owner);
  g.Write<u32>(object, guest::input::title::kVtable_82005D58);
  // Zeroes each word from vertices through edges. The later resize and free steps read these words
  // as existing blocks, so leftover memory here would be taken for a block to give back.
  for (u32 at = offsetof(Class558, vertices); at <= offsetof(Class558, edges); at += 4) g.Write<u32>(object + at, 0);
  g.Write<float>(object + offsetof(Class558, float240), g.Read<float>(guest::core::title::kFloatZero));
  return object;
}
GUEST_FUNCTION(0x82114EF0, Class558Construct);

u32 Class558Assign(Guest& g, u32 destination, u32 source) {
  // Needed for more than speed: the record loop frees the destination's blocks before reading the
  // source's, so assigning an object to itself would lose its records.
  if (destination == source) return destination;
  math::Call(g, guest::objects::routine::Class551CopyFrom, destination, source);
  for (const u32 member : {offsetof(Class558, vertices), offsetof(Class558, normals), offsetof(Class558, directions)})
    math::Call(g, guest::input::routine::Array16Assign, destination + member, source + member);
  math::Call(g, guest::render::routine::ByteArrayAssign, destination + u32{offsetof(Class558, face_indices)}, source + u32{offsetof(Class558, face_indices)});
  // The destination owns copies of the record blocks in its own heap, so that
  // each object frees only its own.
  const u32 allocator = AllocatorOf(g, destination);
  const struct {
    u32 count_field, field, size;
  } records[] = {{offsetof(Class558, face_count), offsetof(Class558, faces), c::kFaceRecordSize}, {offsetof(Class558, edge_count), offsetof(Class558, edges), c::kEdgeRecordSize}};
  for (const auto& r : records) {
    FreeRecordBlock(g, destination + r.field);
    const u32 from = g.Read<u32>(source + r.field);
    // A source without a block counts as having no records, whatever its count field says, and the
    // destination then ends with count 0 and a null field.
    const u32 count = from == 0 ? 0 : g.Read<u32>(source + r.count_field);
    const u32 block = AllocRecordBlock(g, destination, allocator, count, r.size, r.count_field, r.field);
    if (block != 0) std::memmove(g.Host(block), g.Host(from), count * r.size);
  }
  // Moved as a raw word, which keeps the exact bit pattern of the float.
  g.Write<u32>(destination + offsetof(Class558, float240), g.Read<u32>(source + offsetof(Class558, float240)));
  return destination;
}
GUEST_FUNCTION(0x82114F58, Class558Assign);

// Releases what the object owns but not the object's own memory, which stays with the caller.
void Class558Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::input::title::kVtable_82005D58);
  FreeRecordBlock(g, object + offsetof(Class558, faces));
  FreeRecordBlock(g, object + offsetof(Class558, edges));
  math::Call(g, guest::core::routine::FreeCountedArray, object + u32{offsetof(Class558, face_indices)});
  for (const u32 member : {offsetof(Class558, directions), offsetof(Class558, normals), offsetof(Class558, vertices)})
    math::Call(g, guest::world::routine::FreeAlignedCountedArray, object + member);
  // Written last, once the members are gone, so the object no longer carries this class's table.
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x82114FF0, Class558Destroy);

namespace {

// Reads the polyhedron and works out its tables before anything is written,
// so that a polyhedron the byte records cannot describe leaves the object as
// it was.
struct Polyhedron {
  std::vector<Lanes> directions;
  // One entry per input edge, an index into directions. A byte is enough because Plan refuses a
  // list longer than 256.
  std::vector<u8> edge_direction;
  std::vector<Lanes> normals;
  // One entry per face. The whole Match is kept, since the face record stores the found flag as
  // well as the index.
  std::vector<Match> face_normal;
  // One entry per face: the position of its first corner in the face index list.
  std::vector<u32> face_start;
};

// Returns the finished tables, or nothing at the first fault. Edges are pairs of vertex bytes,
// vertices are 16 bytes apart, and sizes holds one corner count byte per face. Only host lists and
// this function's own scratch frame are written, so the caller can give up without having touched
// the object.
std::optional<Polyhedron> Plan(Guest& g, u32 vertex_count, u32 edge_count, u32 index_count, u32 face_count,
                               u32 vertices, u32 edges, u32 indices, u32 sizes) {
  // One message a kind of fault (a vertex index out of range, a face list
  // overrun, too many distinct directions), whichever place meets it first.
  const auto refuse_index = [](const char* what) {
    GUEST_LOG_ONCE(kWarning, "corvale: a convex shape was not built: {}", what);
  };
  const auto refuse_face = [](const char* what) {
    GUEST_LOG_ONCE(kWarning, "corvale: a convex shape was not built: {}", what);
  };
  const auto refuse_distinct = [](const char* what) {
    GUEST_LOG_ONCE(kWarning, "corvale: a convex shape was not built: {}", what);
  };
  Polyhedron p;
  GuestFrame frame(g, 16 * 4);
  const u32 scratch = frame.Locals();
  for (u32 e = 0; e < edge_count; ++e) {
    const u8 a = g.Read<u8>(edges + 2 * e), b = g.Read<u8>(edges + 2 * e + 1);
    if (a >= vertex_count || b >= vertex_count) {
      refuse_index("an edge names a vertex it does not have");
      return std::nullopt;
    }
    // The direction runs from a to b, but its sign does not matter: FindOrAdd treats an edge
    // walked the other way as the same direction.
    math::Store(g, scratch, math::Sub(g, math::Load(g, vertices + 16 * b), math::Load(g, vertices + 16 * a)));
    math::Normalize(g, scratch);
    const Match m = FindOrAdd(g, p.directions, math::Load(g, scratch));
    // Checked after the append and before the cast to a byte. Entry 256 would be the 257th, and
    // its index would wrap to 0 and name the wrong direction.
    if (p.directions.size() > c::kMaxDistinct) {
      refuse_distinct("more than 256 distinct edge directions");
      return std::nullopt;
    }
    p.edge_direction.push_back(static_cast<u8>(m.index));
  }
  u32 start = 0;
  for (u32 f = 0; f < face_count; ++f) {
    const u32 n = g.Read<u8>(sizes + f);
    // A face starts within the first 256 indices (its record keeps a byte),
    // and its indices, and the three corners its normal is taken from, lie
    // inside the index list.
    const u32 reach = n < 3 ? 3 : n;
    // For example, with 10 indices, a two-corner face starting at 8 has a reach of 3 and is
    // refused, since 8 + 3 is past 10 although its own corners would fit. A start of 256 would be
    // stored as 0.
    if (start >= 256 || start + reach > index_count) {
      refuse_face("a face runs past the face index list");
      return std::nullopt;
    }
    u32 corner[3];
    for (u32 k = 0; k < 3; ++k) {
      corner[k] = g.Read<u8>(indices + start + k);
      if (corner[k] >= vertex_count) {
        refuse_index("a face names a vertex it does not have");
        return std::nullopt;
      }
    }
    // The first three corners were checked above, so this covers the rest. A face of three corners
    // or fewer skips the loop.
    for (u32 k = n > 3 ? 3 : n; k < n; ++k) {
      if (g.Read<u8>(indices + start + k) >= vertex_count) {
        refuse_index("a face names a vertex it does not have");
        return std::nullopt;
      }
    }
    // Three corners give the normal for the whole face, so the face is taken to be flat and its
    // first three corners not to lie on one line.
    math::Call(g, guest::math::routine::TriangleNormal, scratch, vertices + 16 * corner[0], vertices + 16 * corner[1],
               vertices + 16 * corner[2]);
    const Match m = FindOrAdd(g, p.normals, math::Load(g, scratch));
    if (p.normals.size() > c::kMaxDistinct) {
      refuse_distinct("more than 256 distinct face normals");
      return std::nullopt;
    }
    p.face_normal.push_back(m);
    p.face_start.push_back(start);
    // Advances by the face's real size, not by reach, so faces lie back to back in the index list.
    start += n;
  }
  return p;
}

}  // namespace

// Rebuilds the object's tables from a polyhedron. Plan does the checking first; after it succeeds
// the vertices, edge records, directions, face indices, face records and normals are replaced in
// turn.
void Class558BuildFromPolyhedron(Guest& g, u32 object, s32 vertex_count, s32 edge_count, s32 index_count,
                                 s32 face_count, u32 vertices, u32 edges, u32 indices) {
  // The face sizes are the ninth argument. Eight go in registers, so this one lies on the caller's
  // stack past eight 8-byte slots, and the extra 4 selects the low half of its big-endian slot. It
  // is read before this function opens its own frame, while r1 is still the caller's.
  const u32 sizes = g.Read<u32>(g.ctx.r1.u32 + kParameterSaveOffset + 64 + 4);
  // The counts are signed, and a negative one would turn into a huge unsigned count in the casts
  // below.
  if (vertex_count < 0 || edge_count < 0 || index_count < 0 || face_count < 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a convex shape was not built: {}", "a negative count");
    return;
  }
  const u32 nv = static_cast<u32>(vertex_count), ne = static_cast<u32>(edge_count),
            ni = static_cast<u32>(index_count), nf = static_cast<u32>(face_count);
  const std::optional<Polyhedron> plan = Plan(g, nv, ne, ni, nf, vertices, edges, indices, sizes);
  if (!plan) return;

  GuestFrame frame(g, 16);
  const u32 fill = frame.Locals();
  const u32 allocator = AllocatorOf(g, object);
  math::Call(g, guest::input::routine::Array16Resize, object + u32{offsetof(Class558, vertices)}, nv, fill);

  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  g.Write<float>(object + offsetof(Class558, radius), zero);
  const u32 vertex_array = g.Read<u32>(object + offsetof(Class558, vertices));
  const u32 held = core::CountedArrayCount(g, vertex_array);
  for (u32 i = 0; i < nv; ++i) {
    const Vec128 v = math::Load(g, vertices + 16 * i);
    const float length = static_cast<float>(std::sqrt(static_cast<double>(math::Dot3(g, v, v))));
    math::Scalar(g);
    // Keeps the largest distance of a vertex from the origin: lengths 2, 5 and 3 take the radius
    // from 0 to 2, then 5, where it stays. It is worked out from the input, so it covers vertices
    // that the array had no room for.
    if (!(g.Read<float>(object + offsetof(Class558, radius)) > length)) g.Write<float>(object + offsetof(Class558, radius), length);
    if (i < held) math::Store(g, vertex_array + 16 * i, v);
  }

  // A rebuild replaces the record blocks; the old ones are given back.
  FreeRecordBlock(g, object + offsetof(Class558, edges));
  if (const u32 block = AllocRecordBlock(g, object, allocator, ne, c::kEdgeRecordSize, offsetof(Class558, edge_count), offsetof(Class558, edges));
      block != 0) {
    // An edge record is three bytes: its two vertex indices, then the index of its direction in
    // the directions array.
    for (u32 e = 0; e < ne; ++e) {
      g.Write<u8>(block + 3 * e, g.Read<u8>(edges + 2 * e));
      g.Write<u8>(block + 3 * e + 1, g.Read<u8>(edges + 2 * e + 1));
      g.Write<u8>(block + 3 * e + 2, plan->edge_direction[e]);
    }
  }
  StoreList(g, object, offsetof(Class558, directions), plan->directions, fill);

  math::Call(g, guest::render::routine::ByteArrayResize, object + u32{offsetof(Class558, face_indices)}, ni, 0u);
  const u32 index_array = g.Read<u32>(object + offsetof(Class558, face_indices));
  const u32 bytes = core::CountedArrayCount(g, index_array);
  // The copy is cut to what the resized array holds, and skipped when there is no array.
  if (index_array != 0) std::memmove(g.Host(index_array), g.Host(indices), bytes < ni ? bytes : ni);

  FreeRecordBlock(g, object + offsetof(Class558, faces));
  if (const u32 block = AllocRecordBlock(g, object, allocator, nf, c::kFaceRecordSize, offsetof(Class558, face_count), offsetof(Class558, faces));
      block != 0) {
    // A face record is four bytes: start in the index list, corner count, normal index, and 1 when
    // that normal was already listed by an earlier face. The flag does not tell a parallel normal
    // from an opposite one.
    for (u32 f = 0; f < nf; ++f) {
      g.Write<u8>(block + 4 * f, static_cast<u8>(plan->face_start[f]));
      g.Write<u8>(block + 4 * f + 1, g.Read<u8>(sizes + f));
      g.Write<u8>(block + 4 * f + 2, static_cast<u8>(plan->face_normal[f].index));
      g.Write<u8>(block + 4 * f + 3, plan->face_normal[f].found ? 1 : 0);
    }
  }
  StoreList(g, object, offsetof(Class558, normals), plan->normals, fill);
}
GUEST_FUNCTION(0x82115150, Class558BuildFromPolyhedron);

namespace {

// Guest addresses of floats, not the floats themselves; the values are read on each build. Index k
// in both tables gives point k of a ten-point ring. Point 2 is (1, 0) and point 7 is (-1, 0), so
// these lie at exactly the radius on the x axis.
constexpr u32 kRingX[10] = {0x82005E18, 0x82005E14, guest::core::title::kFloatOne, 0x82005E14, 0x82005E18,
                            0x82005E00, 0x82005DFC, guest::core::title::kFloatMinusOne, 0x82005DFC, 0x82005E00};
constexpr u32 kRingY[10] = {0x82005E0C, 0x82005E10, guest::core::title::kFloatZero, 0x82005E08, 0x82005E04,
                            0x82005E04, 0x82005E08, guest::core::title::kFloatZero, 0x82005E10, 0x82005E0C};

}  // namespace

void Class558BuildCylinder(Guest& g, u32 object, float radius, float height) {
  // Two rings of 10 points; 20 ring edges and 10 uprights; 10 sides of 4 indices and 2 caps of 10;
  // 10 sides and 2 caps. A change to the ring size has to change all four, along with the loops
  // below.
  constexpr u32 kPoints = 20, kEdgeCount = 30, kIndexCount = 60, kFaceCount = 12;
  // The first 16 bytes of the locals hold the callee's stacked ninth argument.
  constexpr u32 kStackedArguments = 16;
  // One block holds 320 bytes of points, 60 of edges, 60 of indices and 16 for the 12 face sizes,
  // after the argument space. The points come first so that they keep 16-byte steps from the start
  // of the locals.
  GuestFrame frame(g, kStackedArguments + 16 * kPoints + 2 * kEdgeCount + kIndexCount + 16);
  const u32 points = frame.Locals() + kStackedArguments, edges = points + 16 * kPoints, indices = edges + 2 * kEdgeCount,
            sizes = indices + kIndexCount;
  // The rings sit at z = 1 and z = -1 before scaling, so height is half of the full length: a
  // height of 3 gives a cylinder from -3 to 3 along z.
  const Vec128 scale = math::Floats(radius, radius, height, g.Read<float>(guest::core::title::kFloatZero));
  for (u32 k = 0; k < kPoints; ++k) {
    const u32 at = k % 10;
    const Vec128 p = math::Floats(g.Read<float>(kRingX[at]), g.Read<float>(kRingY[at]),
                                  g.Read<float>(k < 10 ? guest::core::title::kFloatOne : guest::core::title::kFloatMinusOne), 0.0f);
    math::Store(g, points + 16 * k, math::Mul(g, p, scale));
  }
  math::Scalar(g);
  u32 e = 0;
  const auto edge = [&](u32 a, u32 b) {
    g.Write<u8>(edges + 2 * e, static_cast<u8>(a));
    g.Write<u8>(edges + 2 * e + 1, static_cast<u8>(b));
    ++e;
  };
  // The remainder closes each ring: its last edge is (9, 0) in the first ring and (19, 10) in the
  // second.
  for (u32 ring = 0; ring < 2; ++ring)
    for (u32 k = 0; k < 10; ++k) edge(10 * ring + k, 10 * ring + (k + 1) % 10);
  for (u32 k = 0; k < 10; ++k) edge(k, 10 + k);

  u32 i = 0;
  const auto index = [&](u32 v) { g.Write<u8>(indices + i++, static_cast<u8>(v)); };
  for (u32 k = 0; k < 10; ++k) {
    const u32 next = (k + 1) % 10;
    // Goes along the first ring and back along the second, so the four corners follow the outline
    // of the side. The last side is 9, 0, 10, 19.
    index(k), index(next), index(10 + next), index(10 + k);
    g.Write<u8>(sizes + k, 4);
  }
  // The first cap is listed backwards and the second forwards, which gives them opposite windings.
  // Their normals are opposite too, so both share one entry in normals and the second cap's record
  // has its found flag set. The caps start at 40 and 50, within the range that Plan accepts.
  for (u32 k = 0; k < 10; ++k) index(9 - k);
  for (u32 k = 0; k < 10; ++k) index(10 + k);
  g.Write<u8>(sizes + 10, 10);
  g.Write<u8>(sizes + 11, 10);

  // Puts the sizes pointer in the stack slot where Class558BuildFromPolyhedron looks for it. The
  // offset here and the one there must stay equal, and the write has to come before the call.
  g.Write<u32>(frame.StackPointer() + kParameterSaveOffset + 64 + 4, sizes);
  math::Call(g, guest::input::routine::Class558BuildFromPolyhedron, object, kPoints, kEdgeCount, kIndexCount, kFaceCount,
             points, edges, indices);
}
GUEST_FUNCTION(0x82115580, Class558BuildCylinder);

}  // namespace corvale::guest::input::shapes
