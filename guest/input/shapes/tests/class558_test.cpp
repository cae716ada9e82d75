// Class558 over real heaps: construction, the polyhedron and cylinder
// builders, refused polyhedra, member copy and destruction with a heap check.
#include "guest/input/shapes/class558.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <cstring>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/input/shapes/tests/array_doubles.h"
#include "guest/kit/varargs.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input::shapes {
namespace {

namespace c = class558;

// Each test builds a shape inside a real heap, reads its tables back as raw guest memory, and in
// most cases deletes it and checks that the heap holds no live block. The object's own address
// matters, because the counted arrays are allocated from the heap that contains the member slot.
// New, Delete and AllFree must therefore be given the same arena for one object.
class Class558Test : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(0x820019A4, -1.0f);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, 1e-4f);
    // The decagon of the cylinder: point 2 at angle 0, 36 degrees apart.
    const auto put = [&](u32 at, double degrees, bool sine) {
      const double r = degrees * std::numbers::pi / 180.0;
      env.PutTitle<float>(at, static_cast<float>(sine ? std::sin(r) : std::cos(r)));
    };
    // Eight values cover all ten points, since the rest follow by symmetry or are 0, 1 or -1:
    // cos(-36) equals cos(36) and sin(108) equals sin(72).
    put(0x82005E18, 72, false), put(0x82005E14, 36, false), put(0x82005E00, 108, false);
    put(0x82005DFC, 144, false), put(0x82005E0C, 72, true), put(0x82005E10, 36, true);
    put(0x82005E08, -36, true), put(0x82005E04, -72, true);
    // Two separate heaps let the assign test show that copied records belong to the destination's
    // heap and not to the source's.
    arena = world.ArenaOf(world.NewBinnedHeap(0x20000));
    other_arena = world.ArenaOf(world.NewBinnedHeap(0x20000));
    testing::FakeAlignedRelease(env);
    // Byte arrays by the same rules, in the slot's heap.
    env.FakeAt(AddressOf(guest::render::routine::ByteArrayResize)).Does([](PPCContext& ctx, u8* b) {
      Guest guest(ctx, b);
      const u32 slot = ctx.r3.u32;
      const s32 count = ctx.r4.s32;
      // The old array goes first, so a resize keeps no contents, and a count of zero or less
      // allocates nothing.
      core::FreeCountedArray(guest, slot);
      if (count > 0) guest.Write<u32>(slot, core::AllocateCountedArray(guest, slot, count, {1, false, 4, false}));
    });
    env.FakeAt(AddressOf(guest::render::routine::ByteArrayAssign)).Does([](PPCContext& ctx, u8* b) {
      Guest guest(ctx, b);
      // The source address and length are read before the destination's old array is released.
      const u32 slot = ctx.r3.u32, from = guest.Read<u32>(ctx.r4.u32), n = core::CountedArrayCount(guest, from);
      core::FreeCountedArray(guest, slot);
      if (n == 0) return;
      const u32 to = core::AllocateCountedArray(guest, slot, static_cast<s32>(n), {1, false, 4, false});
      guest.Write<u32>(slot, to);
      // A failed allocation still stores 0 in the slot, but the copy is skipped because there is
      // no block to write to.
      if (to != 0) std::memmove(guest.Host(to), guest.Host(from), n);
    });
  }

  u32 New(u32 in) {
    const u32 object = world.Alloc(in, sizeof(Class558), 16);
    env.Call(AddressOf(guest::input::routine::Class558Construct), object, 0u);
    return object;
  }
  // Destroy has to run before the object's memory is freed, because it reads the member slots to
  // release what they own.
  void Delete(u32 in, u32 object) {
    env.Call(AddressOf(guest::input::routine::Class558Destroy), object);
    world.Free(in, object);
  }
  // Both conditions are needed: the heap's own consistency check reports nothing, and no block is
  // still in use, which would mean a leaked table.
  bool AllFree(u32 in) {
    const auto blocks = world.Blocks(in);
    return world.Check(in).empty() &&
           std::all_of(blocks.begin(), blocks.end(), [](const core::testing::BlockInfo& b) { return b.free; });
  }
  // Works for counted arrays only. The edge and face blocks have their lengths in edge_count and
  // face_count instead.
  u32 Count(u32 object, u32 member) { return core::CountedArrayCount(g, g.Read<u32>(object + member)); }
  // Copies out record i of a packed block, so face 10 with 4-byte records is bytes 40 to 43. There
  // is no range check; the caller keeps i below the count.
  std::vector<u8> Record(u32 object, u32 field, u32 size, u32 i) {
    const u32 block = g.Read<u32>(object + field);
    std::vector<u8> out;
    for (u32 k = 0; k < size; ++k) out.push_back(g.Read<u8>(block + size * i + k));
    return out;
  }

  // Faces take their corners from indices one after another, each using as many as its entry in
  // sizes. Four sizes of 3 use up exactly 12 indices.
  struct Poly {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<u8, 2>> edges;
    std::vector<u8> indices;
    std::vector<u8> sizes;
  };
  void Build(u32 object, const Poly& p) {
    // Vertices are 16 bytes apart though only three floats are written. The edge buffer has room
    // for the 300 pairs of the largest case, and the extra 16 bytes keep the request above zero
    // for an empty Poly.
    const u32 v = env.Alloc(16 * static_cast<u32>(p.vertices.size()) + 16), e = env.Alloc(2 * 300 + 16),
              i = env.Alloc(300), s = env.Alloc(300);
    for (u32 k = 0; k < p.vertices.size(); ++k)
      for (u32 a = 0; a < 3; ++a) g.Write<float>(v + 16 * k + 4 * a, p.vertices[k][a]);
    for (u32 k = 0; k < p.edges.size(); ++k) g.Write<u8>(e + 2 * k, p.edges[k][0]), g.Write<u8>(e + 2 * k + 1, p.edges[k][1]);
    for (u32 k = 0; k < p.indices.size(); ++k) g.Write<u8>(i + k, p.indices[k]);
    for (u32 k = 0; k < p.sizes.size(); ++k) g.Write<u8>(s + k, p.sizes[k]);
    // The object, four counts and three pointers fill the eight argument registers, so the sizes
    // pointer is the ninth argument and goes on the stack. It lies past the 64 bytes reserved for
    // those eight, in the low word of its big-endian eight-byte slot.
    g.Write<u32>(ctx.r1.u32 + kParameterSaveOffset + 64 + 4, s);
    env.Call(AddressOf(guest::input::routine::Class558BuildFromPolyhedron), object, static_cast<s32>(p.vertices.size()),
             static_cast<s32>(p.edges.size()), static_cast<s32>(p.indices.size()), static_cast<s32>(p.sizes.size()),
             v, e, i);
  }
  // A tetrahedron: four vertices, six edges, four triangles.
  static Poly Tetrahedron() {
    // Corners run counter-clockwise seen from outside: face 0, 2, 1 has the normal (0, 0, -1). No
    // two edges are parallel, which gives six distinct directions and four normals.
    return {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
            {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}},
            {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3},
            {3, 3, 3, 3}};
  }

  u32 arena = 0, other_arena = 0;
};

TEST_F(Class558Test, CylinderTables) {
  const u32 cylinder = New(arena);
  EXPECT_EQ(g.Read<u32>(cylinder), guest::input::title::kVtable_82005D58);
  env.Call(AddressOf(guest::input::routine::Class558BuildCylinder), cylinder, 3.0f, 4.0f);
  // Two rings of ten points. The 30 edges are ten per ring plus ten uprights, and the 60 face
  // indices are ten sides of 4 corners plus two caps of 10.
  EXPECT_EQ(Count(cylinder, offsetof(Class558, vertices)), 20u);
  EXPECT_EQ(g.Read<u32>(cylinder + offsetof(Class558, edge_count)), 30u);
  EXPECT_EQ(g.Read<u32>(cylinder + offsetof(Class558, face_count)), 12u);
  EXPECT_EQ(Count(cylinder, offsetof(Class558, face_indices)), 60u);
  // Opposite sides of the decagon are parallel: five ring directions and the
  // axis; five side normals and the caps' one.
  EXPECT_EQ(Count(cylinder, offsetof(Class558, directions)), 6u);
  EXPECT_EQ(Count(cylinder, offsetof(Class558, normals)), 6u);
  // The height argument is measured from the centre, as the rings lie at +4 and -4, so the
  // farthest vertex is at sqrt(3*3 + 4*4) = 5.
  EXPECT_NEAR(g.Read<float>(cylinder + offsetof(Class558, radius)), 5.0f, 1e-5f);
  const u32 vertices = g.Read<u32>(cylinder + offsetof(Class558, vertices));
  EXPECT_EQ(g.Read<float>(vertices + 16 * 2), 3.0f);       // point 2: (radius, 0, height)
  EXPECT_EQ(g.Read<float>(vertices + 16 * 2 + 8), 4.0f);
  EXPECT_EQ(g.Read<float>(vertices + 16 * 17 + 8), -4.0f);  // the second ring
  // An edge record is two vertex numbers and a direction index. Edges 20 to 29 are the uprights,
  // joining point k to k + 10, and all share one direction.
  const u8 side = Record(cylinder, offsetof(Class558, edges), 3, 20)[2];
  for (u32 k = 0; k < 10; ++k) EXPECT_EQ(Record(cylinder, offsetof(Class558, edges), 3, 20 + k), (std::vector<u8>{u8(k), u8(10 + k), side}));
  // Edge 9 closes the ring back to point 0 and shares its direction with edge 4, half a turn away.
  EXPECT_EQ(Record(cylinder, offsetof(Class558, edges), 3, 9), (std::vector<u8>{9, 0, Record(cylinder, offsetof(Class558, edges), 3, 4)[2]}));
  // A face record is first index, corner count, normal index and a flag that is 1 when the face
  // uses the shared normal reversed. The caps start at 40 and 50, after the sides' 10 * 4 indices,
  // and share one normal.
  const auto first_cap = Record(cylinder, offsetof(Class558, faces), 4, 10), second_cap = Record(cylinder, offsetof(Class558, faces), 4, 11);
  EXPECT_EQ(first_cap, (std::vector<u8>{40, 10, first_cap[2], 0}));
  EXPECT_EQ(second_cap, (std::vector<u8>{50, 10, first_cap[2], 1}));
  EXPECT_EQ(Record(cylinder, offsetof(Class558, faces), 4, 9), (std::vector<u8>{36, 4, 4, 1}));  // opposite face 4
  EXPECT_EQ(Record(cylinder, offsetof(Class558, faces), 4, 5)[3], 1u);  // opposite face 0
  const u32 indices = g.Read<u32>(cylinder + offsetof(Class558, face_indices));
  EXPECT_EQ((std::vector<u8>{g.Read<u8>(indices + 36), g.Read<u8>(indices + 37), g.Read<u8>(indices + 38),
                             g.Read<u8>(indices + 39), g.Read<u8>(indices + 40), g.Read<u8>(indices + 50)}),
            (std::vector<u8>{9, 0, 10, 19, 9, 10}));
  // Rebuilt, then destroyed: nothing is left in the heap.
  env.Call(AddressOf(guest::input::routine::Class558BuildCylinder), cylinder, 1.0f, 1.0f);
  // The second build has to release the first one's tables, or the heap check below would find
  // them.
  EXPECT_NEAR(g.Read<float>(cylinder + offsetof(Class558, radius)), std::sqrt(2.0f), 1e-6f);
  Delete(arena, cylinder);
  EXPECT_TRUE(AllFree(arena)) << world.Check(arena);
}

TEST_F(Class558Test, RadiusIsTheLongestVertex) {
  const u32 shape = New(arena);
  // With no vertices the radius is just its starting value, so a changed title constant shows that
  // it is read from title data. It is put back before the real build.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.5f);
  Build(shape, Poly{});
  EXPECT_EQ(g.Read<float>(shape + offsetof(Class558, radius)), 0.5f);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  Poly p = Tetrahedron();
  p.vertices[3] = {0, 0, 2};
  Build(shape, p);
  EXPECT_EQ(g.Read<float>(shape + offsetof(Class558, radius)), 2.0f);
  EXPECT_EQ(Count(shape, offsetof(Class558, directions)), 6u);
  EXPECT_EQ(Count(shape, offsetof(Class558, normals)), 4u);
  // Face 2 starts at index 2 * 3 = 6, has three corners, and uses normal 2 unreversed.
  EXPECT_EQ(Record(shape, offsetof(Class558, faces), 4, 2), (std::vector<u8>{6, 3, 2, 0}));
  Delete(arena, shape);
  EXPECT_TRUE(AllFree(arena)) << world.Check(arena);
}

TEST_F(Class558Test, PolyhedraTheRecordsCannotHoldAreRefused) {
  Poly many;  // 25 scattered points joined pairwise: 300 edges, well over 256 directions
  u32 seed = 12345;
  const auto next = [&] {
    // The fixed seed and wrapping 32-bit arithmetic give the same points on each run; 16 bits of
    // the seed become a value from 0 up to but not including 1.
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f;
  };
  for (u32 k = 0; k < 25; ++k) many.vertices.push_back({next(), next(), next()});
  // 25 * 24 / 2 = 300 pairs, more directions than a one-byte index can number.
  for (u8 a = 0; a < 25; ++a)
    for (u8 b = a + 1; b < 25; ++b) many.edges.push_back({a, b});
  Poly edge = Tetrahedron(), corner = Tetrahedron(), later = Tetrahedron(), past = Tetrahedron();
  // Valid vertex numbers are 0 to 3, so 4 is the first one out of range.
  edge.edges[5] = {2, 4};
  corner.indices[1] = 4;
  // The bad number is the very last corner, so checking only the first face would not find it.
  later.indices[11] = 7;
  // The sizes now add up to 13 while the list holds 12 indices.
  past.sizes[3] = 4;
  struct Case {
    const char* name;
    Poly p;
  };
  for (const Case& k : {Case{"300 directions", many}, Case{"edge vertex", edge}, Case{"corner vertex", corner},
                        Case{"later index", later}, Case{"face past the list", past}}) {
    SCOPED_TRACE(k.name);
    const u32 shape = New(arena);
    Build(shape, k.p);
    // Walks every word from vertices through edges; a refused build must leave them all empty,
    // with no partly filled table.
    for (u32 at = offsetof(Class558, vertices); at <= offsetof(Class558, edges); at += 4) EXPECT_EQ(g.Read<u32>(shape + at), 0u) << at;
    Delete(arena, shape);
  }
  EXPECT_TRUE(AllFree(arena)) << world.Check(arena);
}

TEST_F(Class558Test, AFailedRecordBlockLeavesItsCountAtZero) {
  const u32 shape = New(arena);
  // Only the edge and face blocks fail here. The vertices come from another allocator and keep
  // their count of 4, while a zero count stops a reader from walking a null block.
  env.FakeAt(AddressOf(guest::core::routine::AllocZeroedArray)).Returns(0);
  Build(shape, Tetrahedron());
  EXPECT_EQ(g.Read<u32>(shape + offsetof(Class558, edges)), 0u);
  EXPECT_EQ(g.Read<u32>(shape + offsetof(Class558, edge_count)), 0u);
  EXPECT_EQ(g.Read<u32>(shape + offsetof(Class558, faces)), 0u);
  EXPECT_EQ(g.Read<u32>(shape + offsetof(Class558, face_count)), 0u);
  EXPECT_EQ(Count(shape, offsetof(Class558, vertices)), 4u);
}

TEST_F(Class558Test, AssignGivesTheDestinationItsOwnRecords) {
  const u32 source = New(arena), destination = New(other_arena);
  env.Call(AddressOf(guest::input::routine::Class558BuildCylinder), source, 2.0f, 1.0f);
  // Gives the assignment existing tables to release; the final check of other_arena would show
  // them if they stayed.
  Build(destination, Tetrahedron());  // records to be replaced
  g.Write<float>(source + offsetof(Class558, float240), 6.5f);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::Class558Assign), destination, source), destination);
  for (const auto& [count, field, size] : {std::tuple{offsetof(Class558, face_count), offsetof(Class558, faces), 4u}, {offsetof(Class558, edge_count), offsetof(Class558, edges), 3u}}) {
    const u32 n = g.Read<u32>(source + count);
    // Stops the test on a mismatch, because n sets how many bytes are compared below: 12 * 4 for
    // faces and 30 * 3 for edges.
    ASSERT_EQ(g.Read<u32>(destination + count), n);
    const u32 from = g.Read<u32>(source + field), to = g.Read<u32>(destination + field);
    // A shared block would be released twice, once by each object's destruction.
    EXPECT_NE(from, to);
    EXPECT_EQ(std::memcmp(g.Host(from), g.Host(to), n * size), 0);
  }
  EXPECT_EQ(Count(destination, offsetof(Class558, vertices)), 20u);
  EXPECT_EQ(Count(destination, offsetof(Class558, face_indices)), 60u);
  EXPECT_EQ(g.Read<float>(destination + offsetof(Class558, float240)), 6.5f);
  Delete(arena, source);
  Delete(other_arena, destination);
  EXPECT_TRUE(AllFree(arena)) << world.Check(arena);
  EXPECT_TRUE(AllFree(other_arena)) << world.Check(other_arena);
}

}  // namespace
}  // namespace corvale::guest::input::shapes
