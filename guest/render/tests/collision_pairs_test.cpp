// Collision pairs: a shape against one mesh part, the convex axis test and
// the pair cache, over shapes, meshes and caches in guest memory.
#include "guest/render/collision_pairs.h"
#include "guest/render/tests/collision_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/kit/varargs.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render::collision {
namespace {

namespace cl = contact_list;
namespace m = mesh;
using guest::testing::FakeFunction;

// Guest address of the method table that MeshPartTest lays out. HullNodeTest later overwrites slot
// 38 of this same table, at 0x82003000 + 4 * 38 = 0x82003098. That lies past the 24 slots filled
// first and still below 0x82003100, where AxisTest puts its own table.
constexpr u32 kShapeVtable = 0x82003000;

// Writes all sixteen bytes, so a caller that passes only x, y and z still sets the fourth word to
// zero. Set neighbouring fields within those sixteen bytes after this call, not before it.
void PutVec(Guest& g, u32 at, float x, float y, float z, float w = 0.0f) {
  const float v[4] = {x, y, z, w};
  for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
}
// The matrix is four rows of 16 bytes, with the translation in the fourth row and its w set to 1.
// A point is transformed as a row vector, so row 0 is where the x axis goes. Tests that need a
// turn call this first and then overwrite rows 0 and 1 or the whole matrix.
void PutIdentity(Guest& g, u32 at, float tx = 0, float ty = 0, float tz = 0) {
  PutVec(g, at, 1, 0, 0);
  PutVec(g, at + 16, 0, 1, 0);
  PutVec(g, at + 32, 0, 0, 1);
  PutVec(g, at + 48, tx, ty, tz, 1);
}
// The element count lives in the word just before the first element, and the returned address
// points past it. Three 16-byte elements take 16 + 48 + 16 bytes, with the count at block + 12 and
// the data at block + 16. A count of zero still gives a non-null address. Elements are not written
// here: tests that leave them alone depend on fresh guest memory reading as zero.
u32 CountedArray(guest::testing::GuestEnvironment& env, u32 count, u32 element) {
  const u32 block = env.Alloc(16 + count * element + 16);
  env.g().Write<u32>(block + 12, count);
  return block + 16;
}

// ---- A shape against one mesh part -----------------------------------------

class MeshPartTest : public guest::testing::GuestTest {
 protected:
  // The title data goes in first, then the table and shape, then the fake for the convex pair
  // test. Fixtures derived from this one must call it before adding their own slots, since it is
  // what creates the shape, the matrices and the contact list they use.
  void SetUp() override {
    testing::PutCollisionTitleData(env);
    // The shape's box in the mesh frame: slot 23 writes a unit box about the
    // placed centre (the fourth row of the rows it is handed).
    box_fake = &env.AddFake("shape box").Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 box = c.r4.u32, rows = c.r5.u32;
      const float x = guest.Read<float>(rows + 48), y = guest.Read<float>(rows + 52), z = guest.Read<float>(rows + 56);
      PutVec(guest, box, x - 1, y - 1, z - 1);
      PutVec(guest, box + 16, x + 1, y + 1, z + 1);
    });
    env.PutTitleVtable(kShapeVtable, {});
    // Slots 0 to 23 all lead to the same fake, so slot 23 is the last one filled. The fake's call
    // record therefore does not tell which slot was used.
    for (u32 s = 0; s < 24; ++s) env.PutTitle<u32>(kShapeVtable + 4 * s, box_fake->address());
    shape = env.Alloc(256);
    g.Write<u32>(shape, kShapeVtable);
    shape_matrix = env.Alloc(64);
    mesh_matrix = env.Alloc(64);
    PutIdentity(g, mesh_matrix);
    list = env.Alloc(sizeof(ContactList));
    // Stands in for the pair test run on a triangle. The fifth argument, in r7, is the contact
    // list, and contacts are appended at whatever count the list already holds. The lambda reads
    // contacts_per_test through the fixture when it is called, so a test can change it between
    // calls without installing the fake again.
    general = &env.FakeAt(AddressOf(guest::render::routine::ConvexPairTest)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 result = c.r7.u32;
      // The count is read again on each pass because the slot address depends on it: with a count
      // of 2, the contact goes in the third slot. The contact and its tag word are written before
      // the count is raised. There is no limit check here, so the cap of 32 that the tests look
      // for has to come from the routine under test.
      for (u32 i = 0; i < contacts_per_test; ++i) {
        const u32 at = result + offsetof(ContactList, contacts) + sizeof(ListedContact) * guest.Read<u32>(result + offsetof(ContactList, count));
        PutVec(guest, at, 0, 0, 1);
        guest.Write<u32>(at + 56, 0xFFFFFFFF);
        guest.Write<u32>(result + offsetof(ContactList, count), guest.Read<u32>(result + offsetof(ContactList, count)) + 1);
      }
      if (flag_result) guest.Write<u8>(result + offsetof(ContactList, flag), 1);
      c.r3.u64 = contacts_per_test != 0 ? 1 : 0;
    });
  }

  // A mesh of `triangles` triangles in one part (of `parts` parts), all on the
  // plane z = 0 facing +z, spread along x; the part count word is `count_word`.
  void BuildMesh(u32 triangles, u16 count_word, u32 parts = 1) {
    // Everything is allocated anew on each call, so a case never sees the triangles or parts of an
    // earlier one. Only the `mesh` member is replaced; the shape, the matrices and the list stay
    // as they are.
    mesh = env.Alloc(256);
    const u32 vertices = env.Alloc(16 * 3 * triangles + 16);
    const u32 planes = env.Alloc(16);
    const u32 records = env.Alloc(16 * triangles + 16);
    // Each triangle owns three vertices, 48 bytes, and is shifted 0.001 along x from the one
    // before. Triangle 300 is therefore centred at x = 0.3, and even then all the triangles lie
    // well inside a unit box placed near the origin. The corners run anticlockwise seen from +z,
    // which agrees with the plane normal.
    for (u32 k = 0; k < triangles; ++k) {
      const float x = static_cast<float>(k) * 0.001f;
      PutVec(g, vertices + 48 * k, x - 1, -1, 0);
      PutVec(g, vertices + 48 * k + 16, x + 1, -1, 0);
      PutVec(g, vertices + 48 * k + 32, x, 1, 0);
      // Vertex indices are 16 bits wide and run 3k, 3k + 1, 3k + 2. For 301 triangles the largest
      // is 902; more than 21845 triangles would no longer fit.
      for (u32 c = 0; c < 3; ++c) g.Write<u16>(records + 16 * k + 2 * c, static_cast<u16>(3 * k + c));
      g.Write<u16>(records + 16 * k + offsetof(MeshTriangle, plane), 0);
      g.Write<u16>(records + 16 * k + offsetof(MeshTriangle, material), 7);
    }
    PutVec(g, planes, 0, 0, 1, 0);
    // One box serves the mesh, reaching 10 along x and y and 1 along z. A shape at x = 50 has a
    // box from 49 to 51 and misses it, while one at height -0.25 reaches from -1.25 to 0.75 and
    // still hits it. That lets the cases tell a box miss from a plane skip.
    const u32 boxes = env.Alloc(32);
    PutVec(g, boxes, -10, -10, -1);
    PutVec(g, boxes + 16, 10, 10, 1);
    // Only part 0 gets a count word; any further part keeps the contents of fresh memory until the
    // test fills it in. The count word is stored as given, flag bits included, because its masking
    // is one of the things under test.
    const u32 part_array = CountedArray(env, parts, sizeof(MeshPart));
    g.Write<u16>(part_array + offsetof(MeshPart, count), count_word);
    g.Write<u32>(mesh + offsetof(CollisionMesh, vertices), vertices);
    g.Write<u32>(mesh + offsetof(CollisionMesh, planes), planes);
    g.Write<u32>(mesh + offsetof(CollisionMesh, triangles), records);
    g.Write<u32>(mesh + offsetof(CollisionMesh, part_boxes), boxes);
    g.Write<u32>(mesh + offsetof(CollisionMesh, parts), part_array);
  }
  // The order is shape, mesh record, part index, shape matrix, mesh matrix, list. The mesh member
  // points at the collision record itself, so BuildMesh has to run before this.
  u32 Run(u32 part = 0) {
    return env.Call<u32>(AddressOf(guest::render::routine::CollideShapeWithMeshPart), shape, mesh, part, shape_matrix, mesh_matrix, list);
  }

  FakeFunction* box_fake = nullptr;
  FakeFunction* general = nullptr;
  u32 shape = 0, mesh = 0, shape_matrix = 0, mesh_matrix = 0, list = 0;
  u32 contacts_per_test = 1;
  bool flag_result = false;
};

// Each case is checked by three results: the answer, the number of pair tests run and the final
// contact count. They are needed together, because an answer of 1 can come from contacts already
// in the list, and a full list does not stop the remaining triangles from being tested.
TEST_F(MeshPartTest, CasesOverOneMeshPart) {
  struct Case {
    const char* name;
    u32 triangles;
    // This routine leaves bit 7 out of the count: 0x0080 means no triangles and 0x0082 means two.
    // The 301 used in a later test is 0x012D, whose bit 7 is clear, so all of it counts. The hull
    // routine tested further down masks the same word differently.
    u16 count_word;
    float centre_z;     // the shape's height over the plane
    float centre_x;     // far off misses the part box
    u32 earlier;        // contacts in the list before the call
    u32 per_test;       // contacts each pair test finds
    u32 part;           // part index asked for
    u32 answer;
    u32 tests;          // pair tests run
    u32 final_count;
  };
  // The plane is z = 0, so centre_z is the shape's signed distance from it. Zero is tested and
  // -0.25 is skipped before the pair test. With 33 triangles giving one contact each, all 33 tests
  // run, but the list stops at 32.
  const Case cases[] = {
      {"missed part box", 1, 1, 0.5f, 50.0f, 0, 1, 0, 0, 0, 0},
      {"count word 0x0080 holds none", 1, 0x0080, 0.5f, 0, 0, 1, 0, 0, 0, 0},
      {"flag bit is not counted", 2, 0x0082, 0.5f, 0, 0, 1, 0, 1, 2, 2},
      {"centre on the plane is tested", 1, 1, 0.0f, 0, 0, 1, 0, 1, 1, 1},
      {"centre behind the plane skips", 1, 1, -0.25f, 0, 0, 1, 0, 0, 0, 0},
      {"earlier contacts answer 1", 1, 1, -0.25f, 0, 3, 1, 0, 1, 0, 3},
      {"33rd contact dropped", 33, 33, 0.5f, 0, 0, 1, 0, 1, 33, 32},
      {"part index past the count", 1, 1, 0.5f, 0, 0, 1, 1, 0, 0, 0},
      {"pair test finds nothing", 2, 2, 0.5f, 0, 0, 0, 0, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildMesh(c.triangles, c.count_word);
    PutIdentity(g, shape_matrix, c.centre_x, 0, c.centre_z);
    // The list is shared by all the cases, so its contacts, count and flags must be cleared before
    // the earlier count is written. Without this, one case's contacts would turn the next case's
    // answer into 1.
    std::memset(g.Host(list), 0, sizeof(ContactList));
    g.Write<u32>(list + offsetof(ContactList, count), c.earlier);
    contacts_per_test = c.per_test;
    // The fake's call record keeps growing over the whole loop, so each case compares the
    // difference rather than the total.
    const size_t before = general->calls().size();
    EXPECT_EQ(Run(c.part), c.answer);
    EXPECT_EQ(general->calls().size() - before, c.tests);
    EXPECT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), c.final_count);
  }
}

// ---- A small hull against one mesh node ------------------------------------------

class HullNodeTest : public MeshPartTest {
 protected:
  // The base SetUp runs first because it makes the shape and its table. Two routines are then
  // faked one level higher: the mesh part routine, which the base fixture's tests call directly,
  // is here only a fallback that the node routine may call.
  void SetUp() override {
    MeshPartTest::SetUp();
    feature = &env.AddFake("hull feature");
    env.PutTitle<u32>(kShapeVtable + 4 * 38, feature->address());
    // The face and edge counts arrive in r9 and r10, while the array pointers come on the stack.
    // The eight register arguments take 64 bytes of save area, and the extra 4 picks the low word
    // of an eight-byte slot. Later arguments are 8 bytes apart, so +8 is the tenth and +24 the
    // twelfth.
    separation = &env.FakeAt(AddressOf(guest::world::routine::TriangleHullSeparation)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 stacked = c.r1.u32 + kParameterSaveOffset + 64 + 4;
      const u32 normals = guest.Read<u32>(stacked), edges = guest.Read<u32>(stacked + 8),
                axis = guest.Read<u32>(stacked + 24);
      counts.push_back({c.r9.u32, c.r10.u32});
      // Reads the last vector of each array, which proves the rotated copies were filled to the
      // end. HullCounts gives face k the z value k + 1, so 300 faces must show 300 here. An empty
      // array has no last element and is skipped.
      if (c.r9.u32 != 0) last_normal_z = guest.Read<float>(normals + 16 * (c.r9.u32 - 1) + 8);
      if (c.r10.u32 != 0) last_edge_x = guest.Read<float>(edges + 16 * (c.r10.u32 - 1));
      PutVec(guest, axis, 0, 0, 1);
      const u32 call = separation_calls++;
      // With a negative only_call, each test reports an overlap; otherwise only the call with that
      // zero-based number does. The counter runs on for the whole test and is not reset with
      // `counts`, so a non-negative value counts from the test's first call.
      c.r3.u64 = only_call < 0 || s32(call) == only_call ? 1 : 0;
    });
    triangle_feature = &env.FakeAt(AddressOf(guest::world::routine::BuildTriangleContactFeature)).Does([](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r8.u32 + 1356, 3);
    });
    // Appends one contact along +z to the list passed as the third argument and reports success.
    // Each triangle that gets past the separation test therefore yields exactly one contact, which
    // makes the final counts in the cases easy to predict.
    pair = &env.FakeAt(AddressOf(guest::world::routine::CollideShapePair)).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 local = c.r5.u32, count = guest.Read<u32>(local + offsetof(ContactList, count));
      PutVec(guest, local + offsetof(ContactList, contacts) + sizeof(ListedContact) * count, 0, 0, 1);
      guest.Write<u32>(local + offsetof(ContactList, count), count + 1);
      c.r3.u64 = 1;
    });
    // Answers 0 and adds no contact, and may set the flag byte in the list, its sixth argument.
    // The flag is what decides the next step: if it stays clear the node routine returns, and if
    // it is set the node routine runs its own tests after all.
    general_mesh = &env.FakeAt(AddressOf(guest::render::routine::CollideShapeWithMeshPart)).Does([this](PPCContext& c, u8* b) {
      if (general_sets_flag) Guest(c, b).Write<u8>(c.r8.u32 + offsetof(ContactList, flag), 1);
      c.r3.u64 = 0;
    });
  }
  // The hull's face normals and edge directions: F normals (0, 0, k + 1), E edges (k + 1, 0, 0).
  void HullCounts(u32 faces, u32 edges) {
    const u32 normals = CountedArray(env, faces, 16), directions = CountedArray(env, edges, 16);
    for (u32 k = 0; k < faces; ++k) PutVec(g, normals + 16 * k, 0, 0, float(k + 1));
    for (u32 k = 0; k < edges; ++k) PutVec(g, directions + 16 * k, float(k + 1), 0, 0);
    // The hull keeps its face normals at +212 and its edge directions at +216, both as counted
    // arrays. The routine takes F and E from the words before them, and 3E + F is the budget the
    // cases check.
    g.Write<u32>(shape + 212, normals);
    g.Write<u32>(shape + 216, directions);
  }
  u32 RunNode(u32 node = 0) {
    return env.Call<u32>(AddressOf(guest::render::routine::HullMeshNodePairTest), shape, mesh, node, shape_matrix, mesh_matrix, list);
  }
  FakeFunction *feature{}, *separation{}, *triangle_feature{}, *pair{}, *general_mesh{};
  std::vector<std::pair<u32, u32>> counts;
  u32 separation_calls = 0;
  s32 only_call = -1;
  bool general_sets_flag = false;
  float last_normal_z = 0, last_edge_x = 0;
};

TEST_F(HullNodeTest, CasesOverOneMeshNode) {
  struct Case {
    const char* name;
    u32 triangles;
    u16 count_word;
    float centre_z, centre_x;
    u32 earlier;
    u32 node;
    u32 faces, edges;
    bool general_sets_flag;
    u32 answer, tests, final_count, general_calls;
  };
  // Here bit 15 is the flag and bit 7 belongs to the count, so 0x0080 means 128 triangles and
  // 0x8002 means two. The budget is 3E + F: 7 edges and 2 faces give 23 and stay, 7 and 3 give 24
  // and go to the general routine first. Earlier contacts make the answer 1 even when the box is
  // missed or the node index is past the end.
  const Case cases[] = {
      {"missed node box", 1, 1, 0.5f, 50.0f, 0, 0, 2, 1, false, 0, 0, 0, 0},
      {"missed box, earlier contacts answer 1", 1, 1, 0.5f, 50.0f, 2, 0, 2, 1, false, 1, 0, 2, 0},
      {"count word 0x0080: 128 triangles here", 128, 0x0080, 0.5f, 0, 0, 0, 2, 1, false, 1, 128, 32, 0},
      {"bit 15 of the count word is a flag", 2, 0x8002, 0.5f, 0, 0, 0, 2, 1, false, 1, 2, 2, 0},
      {"centre on the plane is tested", 1, 1, 0.0f, 0, 0, 0, 2, 1, false, 1, 1, 1, 0},
      {"centre behind the plane skips", 1, 1, -0.25f, 0, 0, 0, 2, 1, false, 0, 0, 0, 0},
      {"33rd contact dropped", 2, 2, 0.5f, 0, 31, 0, 2, 1, false, 1, 2, 32, 0},
      {"node index past the count", 1, 1, 0.5f, 0, 1, 1, 2, 1, false, 1, 0, 1, 0},
      {"3E + F of 23 stays here", 1, 1, 0.5f, 0, 0, 0, 2, 7, false, 1, 1, 1, 0},
      {"3E + F of 24: general test, no +17: done", 1, 1, 0.5f, 0, 0, 0, 3, 7, false, 0, 0, 0, 1},
      {"3E + F of 24: general test set +17: on here", 1, 1, 0.5f, 0, 0, 0, 3, 7, true, 1, 1, 1, 1},
      {"a large hull with +17: rotated arrays in the frame", 1, 1, 0.5f, 0, 0, 0, 300, 200, true, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildMesh(c.triangles, c.count_word);
    HullCounts(c.faces, c.edges);
    PutIdentity(g, shape_matrix, c.centre_x, 0, c.centre_z);
    std::memset(g.Host(list), 0, sizeof(ContactList));
    // Earlier contacts face +x, unlike the +z contacts the fake adds. Only the count is compared
    // afterwards, so 31 earlier contacts plus two new ones must end at 32.
    for (u32 i = 0; i < c.earlier; ++i) PutVec(g, list + offsetof(ContactList, contacts) + sizeof(ListedContact) * i, 1, 0, 0);
    g.Write<u32>(list + offsetof(ContactList, count), c.earlier);
    general_sets_flag = c.general_sets_flag;
    counts.clear();
    const size_t general_before = general_mesh->calls().size();
    // Guard words in the caller's frame, just above the routine's own.
    GuestFrame caller(g, 64);
    const u32 guard = caller.Locals() + 32;
    // The eight words fill the upper half of the caller's 64 bytes of locals. The large hull needs
    // room for 300 + 200 rotated vectors, 8000 bytes, in the routine's frame; if that space were
    // reserved too small, writing the vectors could run into these words.
    for (u32 i = 0; i < 8; ++i) g.Write<u32>(guard + 4 * i, 0x6A6A6A6A);
    EXPECT_EQ(RunNode(c.node), c.answer);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(g.Read<u32>(guard + 4 * i), 0x6A6A6A6Au) << i;
    EXPECT_EQ(counts.size(), c.tests);
    EXPECT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), c.final_count);
    EXPECT_EQ(general_mesh->calls().size() - general_before, c.general_calls);
    if (c.general_sets_flag) {
      EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, flag)), 0) << "the flag is cleared";
    }
    // Cases that test no triangle leave `counts` empty, and last_normal_z and last_edge_x then
    // still hold values from an earlier case, so they must not be compared.
    if (!counts.empty()) {
      EXPECT_EQ(counts[0], (std::pair<u32, u32>{c.faces, c.edges}));
      // The shape is not turned: the rotated arrays hold the vectors as they were.
      EXPECT_EQ(last_normal_z, float(c.faces));
      EXPECT_EQ(last_edge_x, float(c.edges));
    }
  }
}

// The first half looks at the tag bytes using a triangle number too large for one byte. The second
// half goes through the two entry points that take extra words, and checks what changes when mesh
// and hull trade places.
TEST_F(HullNodeTest, TagsTriangleAndNodeAndTurnsEntriesRound) {
  BuildMesh(301, 301, 2);
  HullCounts(2, 1);
  PutIdentity(g, shape_matrix, 0.3f, 0, 0.5f);
  only_call = 300;
  EXPECT_EQ(RunNode(0), 1u);
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 1u);
  // Byte 57 holds the triangle number cut to 8 bits, 300 - 256 = 44, and byte 59 holds the node.
  // Two triangles 256 apart in the same node therefore get the same values in these two bytes.
  EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, contacts) + 57), 44u) << "triangle 300, low 8 bits";
  EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, contacts) + 59), 0u);

  // The two mesh-node entries: (A, B, -, node) as it is; (B, A, node, -) swapped
  // and every contact turned, earlier ones too.
  only_call = -1;
  BuildMesh(1, 1, 2);
  // BuildMesh fills only the first part, so the second one gets its triangle count and box index
  // here. It shares box 0 and triangle 0 with the first part; what tells the two apart in the
  // result is the node byte of the tag.
  g.Write<u16>(g.Read<u32>(mesh + offsetof(CollisionMesh, parts)) + sizeof(MeshPart) + offsetof(MeshPart, count), 1);
  g.Write<u32>(g.Read<u32>(mesh + offsetof(CollisionMesh, parts)) + sizeof(MeshPart) + offsetof(MeshPart, box), 0);
  struct Case {
    const char* name;
    u32 entry;
    bool swapped;
  };
  for (const Case& k : {Case{"hull-mesh", 0x82153F58, false}, Case{"mesh-hull", 0x82153F70, true}}) {
    SCOPED_TRACE(k.name);
    std::memset(g.Host(list), 0, sizeof(ContactList));
    // This contact is in the list before the call and faces +y, while the new one faces +z.
    // Checking y of the first and z of the second shows that the swapped entry turns the whole
    // list and not just what it added.
    PutVec(g, list + offsetof(ContactList, contacts), 0, 1, 0);
    g.Write<u32>(list + offsetof(ContactList, count), 1);
    // Both entries take two objects, a word for each, two matrices and the list. The word that
    // belongs to the hull is 0xBAD0, so a routine that picked the wrong word would look for a node
    // that does not exist. For the swapped entry the objects, words and matrices all change
    // places.
    const u32 answer = k.swapped
                           ? env.Call<u32>(k.entry, mesh, shape, 1u, 0xBAD0u, mesh_matrix, shape_matrix, list)
                           : env.Call<u32>(k.entry, shape, mesh, 0xBAD0u, 1u, shape_matrix, mesh_matrix, list);
    EXPECT_EQ(answer, 1u);
    ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 2u);
    const float sign = k.swapped ? -1.0f : 1.0f;
    EXPECT_EQ(g.Read<float>(list + offsetof(ContactList, contacts) + 4), sign);
    EXPECT_EQ(g.Read<float>(list + offsetof(ContactList, contacts) + sizeof(ListedContact) + 8), sign);
    EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, contacts) + sizeof(ListedContact) + 59), 1u) << "node 1";
  }
}

// Three entries share one behaviour: each calls its pair test with the two shapes and the two
// frames exchanged, then turns the contacts. The addresses such as 0xA000 are only passed along,
// since the fake reads nothing but the list.
TEST(HullPairEntries, SwapTheShapesAndTurnEveryContact) {
  guest::testing::GuestEnvironment env;
  testing::PutCollisionTitleData(env);
  Guest& g = env.g();
  struct Case {
    u32 entry, test;
  };
  for (const Case& k : {Case{0x82153D90, AddressOf(guest::render::routine::BoxHullPairTest)}, Case{0x82153E28, AddressOf(guest::render::routine::SegmentHullPairTest)},
                        Case{0x82153EC0, AddressOf(guest::render::routine::ConvexPairTestAxes)}}) {
    SCOPED_TRACE(k.entry);
    // The fake appends a contact in both rounds and only its answer differs. On a hit both
    // contacts are negated; on a miss both keep their sign, so the turning depends on the answer
    // and not on the list having grown.
    for (const u32 hit : {1u, 0u}) {
      FakeFunction& test = env.FakeAt(k.test).Does([hit](PPCContext& c, u8* b) {
        Guest guest(c, b);
        const u32 list = c.r7.u32, count = guest.Read<u32>(list + offsetof(ContactList, count));
        PutVec(guest, list + offsetof(ContactList, contacts) + sizeof(ListedContact) * count, 0, 0, 1);
        guest.Write<u32>(list + offsetof(ContactList, count), count + 1);
        c.r3.u64 = hit;
      });
      const u32 list = env.Alloc(sizeof(ContactList));
      PutVec(g, list + offsetof(ContactList, contacts), 0, 1, 0);
      g.Write<u32>(list + offsetof(ContactList, count), 1);
      EXPECT_EQ(env.Call<u32>(k.entry, 0xA000u, 0xB000u, 1u, 2u, 0xC000u, 0xD000u, list), hit);
      ASSERT_EQ(test.calls().size(), 1u);
      const auto& r = test.calls()[0].r;
      // Given (A, B, 1, 2, frame A, frame B, list), the pair test must receive (B, A, frame B,
      // frame A, list). The two words are dropped, and the list moves from the seventh place to
      // the fifth.
      EXPECT_EQ((std::array<u32, 5>{u32(r[0]), u32(r[1]), u32(r[2]), u32(r[3]), u32(r[4])}),
                (std::array<u32, 5>{0xB000u, 0xA000u, 0xD000u, 0xC000u, list}));
      const float sign = hit ? -1.0f : 1.0f;
      EXPECT_EQ(g.Read<float>(list + offsetof(ContactList, contacts) + 4), sign);
      EXPECT_EQ(g.Read<float>(list + offsetof(ContactList, contacts) + sizeof(ListedContact) + 8), sign);
    }
  }
}

TEST_F(MeshPartTest, TagsContactsAndPassesTheTriangleShape) {
  BuildMesh(301, 301);
  PutIdentity(g, shape_matrix, 0, 0, 0.5f);
  // Only triangle 300 is near enough: move the shape along x to it.
  PutIdentity(g, shape_matrix, 0.3f, 0, 0.5f);
  // Every triangle overlaps; keep the list from filling by answering once.
  u32 seen = 0;
  // Replaces the behaviour set in SetUp for this test only. The result list must be empty at each
  // call, which shows that a pair test does not see contacts from earlier triangles. The material
  // 7 fills the upper half of its word, so reading 32 bits there gives 7 << 16.
  general->Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 triangle = c.r4.u32, result = c.r7.u32;
    EXPECT_EQ(guest.Read<u32>(triangle), guest::render::title::kTriangleShapeTable);
    EXPECT_EQ(guest.Read<u32>(triangle + offsetof(TriangleShape, material)), 7u << 16);
    EXPECT_EQ(guest.Read<u32>(result + offsetof(ContactList, count)), 0u);
    c.r3.u64 = 0;
    // Only the 301st call reports a contact, so the one contact left in the list must carry
    // triangle 300's tag. The flag set here goes into the list handed to the pair test and is
    // expected in the caller's list at the end, so it has to be carried over.
    if (seen++ == 300) {
      PutVec(guest, result + offsetof(ContactList, contacts), 0, 0, 1);
      guest.Write<u32>(result + offsetof(ContactList, count), 1);
      guest.Write<u8>(result + offsetof(ContactList, flag), 1);
      c.r3.u64 = 1;
    }
  });
  EXPECT_EQ(Run(), 1u);
  EXPECT_EQ(seen, 301u);
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 1u);
  const u32 contact = list + offsetof(ContactList, contacts);
  EXPECT_EQ(g.Read<u8>(contact + 56), 0);
  EXPECT_EQ(g.Read<u8>(contact + 57), 300 & 0xFF);
  EXPECT_EQ(g.Read<u8>(contact + 58), 0);
  EXPECT_EQ(g.Read<u8>(contact + 59), 0);
  EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, flag)), 1);
}

TEST_F(MeshPartTest, ContactsAreMovedIntoTheMeshFrame) {
  BuildMesh(1, 1);
  // Over the mesh's origin, which lies at (5, 0, 0).
  PutIdentity(g, shape_matrix, 5, 0, 0.5f);
  // The mesh matrix turns a quarter about z and moves by (5, 0, 0).
  PutVec(g, mesh_matrix, 0, 1, 0);
  PutVec(g, mesh_matrix + 16, -1, 0, 0);
  PutVec(g, mesh_matrix + 32, 0, 0, 1);
  PutVec(g, mesh_matrix + 48, 5, 0, 0, 1);
  // The contact has direction (1, 0, 0) at +0 and position (1, 0, 0) at +16. The quarter turn
  // sends both to (0, 1, 0), and only the position is then moved by (5, 0, 0) to (5, 1, 0). Moving
  // the direction as well would give it an x of 5 and fail the first check.
  general->Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 at = c.r7.u32 + offsetof(ContactList, contacts);
    PutVec(guest, at, 1, 0, 0);
    PutVec(guest, at + 16, 1, 0, 0);
    guest.Write<u32>(c.r7.u32 + offsetof(ContactList, count), 1);
    c.r3.u64 = 1;
  });
  EXPECT_EQ(Run(), 1u);
  const u32 at = list + offsetof(ContactList, contacts);
  EXPECT_FLOAT_EQ(g.Read<float>(at + 0), 0.0f);
  EXPECT_FLOAT_EQ(g.Read<float>(at + 4), 1.0f);
  EXPECT_FLOAT_EQ(g.Read<float>(at + 16), 5.0f);
  EXPECT_FLOAT_EQ(g.Read<float>(at + 20), 1.0f);
}

// ---- The convex axis test ---------------------------------------------------

class AxisTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    testing::PutCollisionTitleData(env);
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 0.125f);
    interval_a = &env.FakeAt(AddressOf(guest::world::routine::ProjectHullOntoAxis));
    interval_b = &env.FakeAt(AddressOf(guest::render::routine::HullProjectInterval));
    // Notes each axis while the routine is still running, as the record in guest memory may be
    // reused for the next one. It takes the address from the latest projection of B, so it depends
    // on B being projected before the intervals are compared.
    compare = &env.FakeAt(AddressOf(guest::render::routine::TestAxisIntervals)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // The axis record is the second argument of the interval calls.
      const u32 record = interval_b->calls().back().r[1];
      axes.push_back({guest.Read<float>(record), guest.Read<float>(record + 4), guest.Read<float>(record + 8)});
      // The axis has already been pushed, so the size is its 1-based number. It is at least 1
      // here, and a separating_at of zero can never match.
      c.r3.u64 = separating_at == axes.size() ? 0 : 1;
    });
    // The answer 7 is neither 0 nor 1, so a test can see from the result alone that the pair was
    // handed on.
    general = &env.FakeAt(AddressOf(guest::render::routine::ConvexPairTest)).Returns(7);
    describe = &env.FakeAt(AddressOf(guest::world::routine::HullGetLocalContactFeature));
    collide = &env.FakeAt(AddressOf(guest::world::routine::CollideShapePair));
    slot38 = &env.AddFake("describe A");
    vtable = 0x82003100;
    for (u32 s = 0; s < 40; ++s) env.PutTitle<u32>(vtable + 4 * s, slot38->address());
    frame_a = env.Alloc(64);
    frame_b = env.Alloc(64);
    PutIdentity(g, frame_a);
    PutIdentity(g, frame_b);
    output = env.Alloc(sizeof(ContactList));
  }
  // Builds a hull with only the arrays the axis test counts. An empty list leaves its pointer
  // unset instead of pointing at an array with count zero, so the routine also has to accept a
  // hull that has no array at all.
  u32 Shape(std::vector<std::array<float, 3>> normals, std::vector<std::array<float, 3>> edges) {
    const u32 shape = env.Alloc(256);
    g.Write<u32>(shape, vtable);
    const auto put = [&](u32 at, const std::vector<std::array<float, 3>>& list) {
      if (list.empty()) return;
      const u32 array = CountedArray(env, static_cast<u32>(list.size()), 16);
      for (size_t i = 0; i < list.size(); ++i) PutVec(g, array + 16 * static_cast<u32>(i), list[i][0], list[i][1], list[i][2]);
      g.Write<u32>(shape + at, array);
    };
    put(212, normals);
    put(216, edges);
    return shape;
  }
  u32 Run(u32 a, u32 b) { return env.Call<u32>(AddressOf(guest::render::routine::ConvexPairTestAxes), a, b, frame_a, frame_b, output); }

  FakeFunction *interval_a{}, *interval_b{}, *compare{}, *general{}, *describe{}, *collide{}, *slot38{};
  std::vector<std::array<float, 3>> axes;
  size_t separating_at = 0;  // 1-based axis that separates; 0 none
  u32 vtable = 0, frame_a = 0, frame_b = 0, output = 0;
};

TEST_F(AxisTest, AxesInOrderWithParallelEdgesSkipped) {
  // A brings two normals and B one, and the four edge pairs bring three more axes. A's edges x and
  // z become y and z after the turn. Crossed with B's x and y they give z, nothing, y and x, apart
  // from sign, so six axes remain.
  const u32 a = Shape({{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}});
  const u32 b = Shape({{0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}});
  // A is turned a quarter about z relative to B: A's x becomes B's y.
  PutVec(g, frame_a, 0, 1, 0);
  PutVec(g, frame_a + 16, -1, 0, 0);
  EXPECT_EQ(Run(a, b), 1u);
  // A's normals (turned), B's normal, then the edge crosses (either sign); A's
  // x edge is B's y, parallel to B's second edge, so that pair adds no axis.
  const std::vector<std::array<float, 3>> expected = {
      {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}};
  ASSERT_EQ(axes.size(), expected.size());
  for (size_t i = 0; i < axes.size(); ++i) {
    // The first three axes are normals and must match with their sign. A cross product may point
    // either way, so from the fourth axis on the sign is taken from the dot product with the
    // expected vector.
    const float sign = i < 3 ? 1.0f : (axes[i][0] * expected[i][0] + axes[i][1] * expected[i][1] +
                                       axes[i][2] * expected[i][2] < 0 ? -1.0f : 1.0f);
    for (int l = 0; l < 3; ++l) EXPECT_NEAR(sign * axes[i][l], expected[i][l], 1e-6) << i;
  }
  EXPECT_EQ(collide->calls().size(), 1u);
  EXPECT_EQ(slot38->calls().size(), 1u);
  EXPECT_EQ(general->calls().size(), 0u);
}

// The third axis is never tried once the second one separates, and no contacts are asked for. The
// order of the axes therefore decides how much work a separated pair costs.
TEST_F(AxisTest, FirstSeparatingAxisEnds) {
  const u32 a = Shape({{1, 0, 0}, {0, 1, 0}}, {});
  const u32 b = Shape({{0, 0, 1}}, {});
  separating_at = 2;
  EXPECT_EQ(Run(a, b), 0u);
  EXPECT_EQ(axes.size(), 2u);
  EXPECT_EQ(collide->calls().size(), 0u);
}

TEST_F(AxisTest, TwentyFourAxesHereTwentyFiveHandedOn) {
  struct Case {
    u32 na, ea, eb;
    bool general;
  };
  // 4 + 4 x 5 = 24 stays; 5 + 4 x 5 = 25 goes to the general test.
  for (const Case c : {Case{4, 4, 5, false}, Case{5, 4, 5, true}, Case{0, 0, 0, false}}) {
    axes.clear();
    std::vector<std::array<float, 3>> normals(c.na, {1, 0, 0}), edges_a, edges_b;
    // A's edges lie in the xy plane and B's all run along z, so no cross product vanishes and 4 x
    // 5 pairs give 20 axes. The normals and B's edges repeat the same directions, and the count
    // still comes out in full, so equal axes are not merged. With no axes at all, the pair counts
    // as overlapping.
    for (u32 i = 0; i < c.ea; ++i) edges_a.push_back({1, static_cast<float>(i), 0});
    for (u32 i = 0; i < c.eb; ++i) edges_b.push_back({0, 0, 1 + static_cast<float>(i)});
    const u32 a = Shape(normals, edges_a), b = Shape({}, edges_b);
    const size_t before = general->calls().size();
    EXPECT_EQ(Run(a, b), c.general ? 7u : 1u);
    EXPECT_EQ(general->calls().size() - before, c.general ? 1u : 0u);
    EXPECT_EQ(axes.size(), c.general ? 0u : c.na + c.ea * c.eb);
  }
}

// ---- The pair cache ---------------------------------------------------------

class PairCacheTest : public guest::testing::GuestTest {
 protected:
  using Key = std::tuple<u32, u32, u32, u32, u32, u32>;
  // A std::map takes the place of the guest's sorted tree, so these tests cover what the cache
  // does around find and insert and not the tree itself. The acceptance test is faked too, and it
  // records each key it is shown before deciding, refused ones included.
  void SetUp() override {
    cache = env.Alloc(64);
    env.FakeAt(AddressOf(guest::world::routine::SortedTreeFind)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const auto it = nodes.find(KeyOf(guest, c.r4.u32));
      c.r3.u64 = it == nodes.end() ? 0 : it->second;
    });
    env.FakeAt(AddressOf(guest::effects::routine::SortedTreeInsert)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      if (refuse_insert) {
        c.r3.u64 = 0;
        return;
      }
      const u32 node = env.Alloc(112);
      // Only the key part is copied into the new node. The bytes after it stay as allocated, so
      // the routine under test must write whatever else the node needs.
      std::memcpy(guest.Host(node), guest.Host(c.r4.u32), pair::kKeySize);
      nodes[KeyOf(guest, node)] = node;
      c.r3.u64 = node;
    });
    env.FakeAt(AddressOf(guest::render::routine::CollisionPairShouldCollide)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 key = c.r3.u32;
      const u32 word_b = guest.Read<u32>(key + offsetof(PairNode, word_b));
      filtered_parts.push_back(word_b);
      const bool taken = accept && word_b >= accept_from;
      if (taken) guest.Write<u16>(key + offsetof(PairNode, flags), pair::kFiltered);
      c.r3.u64 = taken ? 1 : 0;
    });
  }
  // Six words identify a pair: those at 16 to 28 and those at 56 and 60. Flags and ring links are
  // left out, so the same function works on a search key and on a stored node, and later changes
  // to those fields do not alter the identity.
  static Key KeyOf(Guest& g, u32 key) {
    return {g.Read<u32>(key + 16), g.Read<u32>(key + 20), g.Read<u32>(key + 24),
            g.Read<u32>(key + 28), g.Read<u32>(key + 56), g.Read<u32>(key + 60)};
  }
  // Only the flags word is set. In the tests below, 0x400 goes with objects that carry a mesh, and
  // 0x40 on both objects sends the pair to the cache's second list.
  u32 Object(u32 flags) {
    const u32 object = env.Alloc(288);
    g.Write<u32>(object + offsetof(PairObject, flags), flags);
    return object;
  }

  u32 cache = 0;
  bool refuse_insert = false;
  std::map<Key, u32> nodes;
  // The acceptance test: takes every key while `accept` whose second word
  // (a mesh pair's part) is at least `accept_from`, marking it, and notes the
  // part each key names.
  bool accept = true;
  u32 accept_from = 0;
  std::vector<u32> filtered_parts;
};

TEST_F(PairCacheTest, EitherOrderReachesOneNodeAndRingsLink) {
  accept = true;
  const u32 a = Object(0x40), b = Object(0x40);
  // The pair is given as (b, a) with words 22 and 11. The node stores the lower address first and
  // each word stays with its object, so word_a is 11 if a is the lower one and 22 if b is.
  const u32 node = TouchPair(g, cache, b, a, 22, 11);
  ASSERT_NE(node, 0u);
  EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, first)), std::min(a, b));
  EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, word_a)), a < b ? 11u : 22u);
  // Sets the bit by hand so the next touch has something to clear. That touch gives the objects in
  // the other order and must find the same node, not insert a second one.
  g.Write<u16>(node + offsetof(PairNode, flags), g.Read<u16>(node + offsetof(PairNode, flags)) | pair::kUnrefreshed);
  EXPECT_EQ(TouchPair(g, cache, a, b, 11, 22), node);
  EXPECT_EQ(g.Read<u16>(node + offsetof(PairNode, flags)) & pair::kUnrefreshed, 0);
  EXPECT_EQ(nodes.size(), 1u);
  // Both objects' rings hold it, and the cache's second list (both have 0x40).
  EXPECT_EQ(g.Read<u32>(a + offsetof(PairObject, ring)), node);
  EXPECT_EQ(g.Read<u32>(b + offsetof(PairObject, ring)), node);
  EXPECT_EQ(g.Read<u32>(cache + 4), node);
  EXPECT_EQ(g.Read<u32>(cache + 0), 0u);
  EXPECT_NE(g.Read<u16>(node + offsetof(PairNode, flags)) & pair::kSecondList, 0);
  EXPECT_NE(g.Read<u16>(node + offsetof(PairNode, flags)) & pair::kFiltered, 0);

  // A second pair of `a` joins a's ring at the tail, circularly.
  const u32 c = Object(0);
  const u32 node2 = TouchPair(g, cache, a, c, 1, 2);
  // A node holds two sets of ring links, one for each of its objects. Which set belongs to a's
  // ring depends on whether a was stored first or second, and that follows from the addresses.
  // With two members, both links of each must point at the other.
  const u32 ring2 = node2 + (g.Read<u32>(node2 + offsetof(PairNode, first)) == a ? offsetof(PairNode, first_ring) : offsetof(PairNode, second_ring));
  const u32 ring1 = node + (g.Read<u32>(node + offsetof(PairNode, first)) == a ? offsetof(PairNode, first_ring) : offsetof(PairNode, second_ring));
  EXPECT_EQ(g.Read<u32>(ring1), node2);
  EXPECT_EQ(g.Read<u32>(ring1 + 4), node2);
  EXPECT_EQ(g.Read<u32>(ring2), node);
  EXPECT_EQ(g.Read<u32>(ring2 + 4), node);
  // c lacks 0x40: first list, flag clear.
  EXPECT_EQ(g.Read<u32>(cache + 0), node2);
  EXPECT_EQ(g.Read<u16>(node2 + offsetof(PairNode, flags)) & pair::kSecondList, 0);
}

TEST_F(PairCacheTest, RefusedPairLeavesFlagsAndFailedInsertCachesNothing) {
  accept = true;
  const u32 a = Object(0), b = Object(0);
  const u32 node = TouchPair(g, cache, a, b, 0, 0);
  // The flag value is written after the pair is cached. The refused touch must answer 0 even
  // though the node exists, and must leave the flags exactly as they were.
  g.Write<u16>(node + offsetof(PairNode, flags), 0x0005);
  accept = false;
  EXPECT_EQ(TouchPair(g, cache, a, b, 0, 0), 0u);
  EXPECT_EQ(g.Read<u16>(node + offsetof(PairNode, flags)), 0x0005);

  accept = true;
  // When the tree returns no node, the touch must answer 0 and leave the object's ring empty;
  // otherwise the ring would lead to a node that was never made.
  refuse_insert = true;
  const u32 c = Object(0);
  EXPECT_EQ(TouchPair(g, cache, a, c, 0, 0), 0u);
  EXPECT_EQ(g.Read<u32>(c + offsetof(PairObject, ring)), 0u);
}

TEST_F(PairCacheTest, MeshPairsScanPartsForOneNode) {
  const u32 other = Object(0x2);
  const u32 with_parts = Object(0x400), without_array = Object(0x400);
  const u32 mesh_record = env.Alloc(256), empty_record = env.Alloc(256);
  g.Write<u32>(mesh_record + offsetof(CollisionMesh, parts), CountedArray(env, 3, sizeof(MeshPart)));
  g.Write<u32>(with_parts + offsetof(PairObject, mesh), mesh_record);
  g.Write<u32>(without_array + offsetof(PairObject, mesh), empty_record);

  accept = false;
  filtered_parts.clear();
  // With three parts and nothing accepted, each part is offered once in order and no node is made.
  // The other mesh object has no part array, which must count as no parts even though acceptance
  // is not the reason for its empty result.
  EXPECT_EQ(TouchPair(g, cache, other, with_parts, 5, 6), 0u);
  EXPECT_EQ(filtered_parts, (std::vector<u32>{0, 1, 2}));
  EXPECT_TRUE(nodes.empty());
  TouchMeshPair(g, cache, other, without_array, 5, 6);
  EXPECT_TRUE(nodes.empty());

  accept = true;
  filtered_parts.clear();
  // The two calls name the same objects in opposite orders, each with its own word. Both must
  // reach a single node that has the non-mesh object first, its word 5 in word_a, and 0 in word_b.
  TouchMeshPair(g, cache, with_parts, other, 6, 5);
  TouchMeshPair(g, cache, other, with_parts, 5, 6);
  ASSERT_EQ(nodes.size(), 1u);
  const u32 node = nodes.begin()->second;
  EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, first)), other);
  EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, second)), with_parts);
  EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, word_a)), 5u);
  EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, word_b)), 0u);
}

// A pair with a mesh, through the pair touch: the key names the other
// object first with its own word, whichever order and addresses the two
// come in, and part 0 whichever part was taken.
TEST_F(PairCacheTest, AMeshPairThroughThePairTouchIsKeyedByTheOtherObjectsWordAndPartZero) {
  accept = true;
  // Parts 0 and 1 are refused and part 2 is taken. The stored word_b must still be 0, so the key
  // says that some part passed but not which one.
  accept_from = 2;
  for (const bool mesh_first : {true, false}) {
    for (const bool given_mesh_first : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "mesh at the " << (mesh_first ? "lower" : "higher") << " address, given "
                                        << (given_mesh_first ? "first" : "second"));
      nodes.clear();
      filtered_parts.clear();
      // The four rounds cover both address orders and both argument orders. Unlike a plain pair, a
      // mesh pair is not sorted by address: the non-mesh object comes first each time. TouchPair
      // answers 0 for it even though a node has been cached.
      const u32 first = Object(mesh_first ? 0x400 : 0x2), second = Object(mesh_first ? 0x2 : 0x400);
      const u32 mesh = mesh_first ? first : second, other = mesh_first ? second : first;
      const u32 mesh_record = env.Alloc(256);
      g.Write<u32>(mesh_record + offsetof(CollisionMesh, parts), CountedArray(env, 3, sizeof(MeshPart)));
      g.Write<u32>(mesh + offsetof(PairObject, mesh), mesh_record);
      const u32 word_of_mesh = 6, word_of_other = 5;
      EXPECT_EQ(given_mesh_first ? TouchPair(g, cache, mesh, other, word_of_mesh, word_of_other)
                                 : TouchPair(g, cache, other, mesh, word_of_other, word_of_mesh),
                0u);
      EXPECT_EQ(filtered_parts, (std::vector<u32>{0, 1, 2})) << "taken at the last part";
      ASSERT_EQ(nodes.size(), 1u);
      const u32 node = nodes.begin()->second;
      EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, first)), other);
      EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, second)), mesh);
      EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, word_a)), word_of_other);
      EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, word_b)), 0u);
    }
  }
}

TEST_F(PairCacheTest, SinglePairLinksOneRing) {
  accept = true;
  const u32 object = Object(0x40);
  // The three words given after the object's own end up in key_word24, key_word28 and word_b, all
  // of which take part in the lookup. With one object there is one ring to join.
  TouchSinglePair(g, cache, object, 9, 0x24, 0x28, 0x60);
  ASSERT_EQ(nodes.size(), 1u);
  const u32 node = nodes.begin()->second;
  EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, key_word24)), 0x24u);
  EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, key_word28)), 0x28u);
  EXPECT_EQ(g.Read<u32>(node + offsetof(PairNode, word_b)), 0x60u);
  EXPECT_EQ(g.Read<u32>(object + offsetof(PairObject, ring)), node);
  EXPECT_EQ(g.Read<u32>(cache + 4), node);  // no second object: the first's bit decides
}

}  // namespace
}  // namespace corvale::guest::render::collision

namespace corvale::guest::render::collision {
namespace {

// ---- Intervals and the overlap test ------------------------------------------

class IntervalTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    testing::PutCollisionTitleData(env);
  }
};

TEST_F(IntervalTest, HullIntervalOverItsPoints) {
  const u32 hull = env.Alloc(256), axis = env.Alloc(16), ends = env.Alloc(16);
  PutVec(g, axis, 0, 1, 0);
  env.Call(AddressOf(guest::render::routine::HullProjectInterval), hull, axis, ends, ends + 4);  // no points: zero
  EXPECT_EQ(g.Read<float>(ends), 0.0f);
  EXPECT_EQ(g.Read<float>(ends + 4), 0.0f);
  // Along the y axis the points give 2, -3 and 0.5, so the interval is -3 to 2. The other
  // coordinates, such as 5 and 9, are there to show that they do not leak into the result.
  const u32 points = CountedArray(env, 3, 16);
  PutVec(g, points, 0, 2, 0);
  PutVec(g, points + 16, 5, -3, 1);
  PutVec(g, points + 32, 0, 0.5f, 9);
  g.Write<u32>(hull + 208, points);
  env.Call(AddressOf(guest::render::routine::HullProjectInterval), hull, axis, ends, ends + 4);
  EXPECT_EQ(g.Read<float>(ends), -3.0f);
  EXPECT_EQ(g.Read<float>(ends + 4), 2.0f);
}

TEST_F(IntervalTest, HullIntervalRoundsEachProductThenSumsXYThenZ) {
  // Nine points (two full groups of four and one left over) with wide-ranging
  // coordinates, so that the order of the sum shows in the last bits.
  std::mt19937 rng(2420);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  std::uniform_int_distribution<int> exponent(-8, 8), sign(0, 1);
  const auto value = [&] { return std::ldexp(mantissa(rng), exponent(rng)) * (sign(rng) ? -1.0f : 1.0f); };
  bool other_order = false, rounded_once = false;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const u32 count = 9, points = CountedArray(env, count, 16), hull = env.Alloc(256), axis = env.Alloc(16),
              ends = env.Alloc(8);
    g.Write<u32>(hull + 208, points);
    const float dx = value(), dy = value(), dz = value();
    // The fourth component of the axis and of each point is random as well. The expected values
    // use only x, y and z, so a dot product over four components would fail.
    PutVec(g, axis, dx, dy, dz, value());
    float low = 0, high = 0;
    for (u32 i = 0; i < count; ++i) {
      const float x = value(), y = value(), z = value();
      PutVec(g, points + 16 * i, x, y, z, value());
      const float px = x * dx, py = y * dy, pz = z * dz;  // each product rounded once
      const float d = (px + py) + pz;
      // Without these two flags the test could pass on inputs where every way of summing gives the
      // same bits. They record that at least one point differs under another order, and one under
      // a single final rounding.
      other_order |= d != px + (py + pz);
      rounded_once |= d != static_cast<float>(double(x) * dx + double(y) * dy + double(z) * dz);
      if (i == 0 || d < low) low = d;
      if (i == 0 || d > high) high = d;
    }
    env.Call(AddressOf(guest::render::routine::HullProjectInterval), hull, axis, ends, ends + 4);
    // Compares bit patterns, so a difference in the last bit or in the sign of zero is caught.
    EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(ends)), std::bit_cast<u32>(low));
    EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(ends + 4)), std::bit_cast<u32>(high));
  }
  EXPECT_TRUE(other_order) << "the inputs tell the two sum orders apart";
  EXPECT_TRUE(rounded_once) << "the inputs tell rounded products from one rounding";
}

// The points are met in order: a NaN value is taken only as the first one and
// passed by after it, and the least and greatest values of a group of four
// hold wherever they sit in the group.
TEST_F(IntervalTest, HullIntervalTakesItsPointsInOrderAroundNaNs) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> values;  // each point's value on the axis; NaN from inf * 0
    float low, high;            // NaN: the interval is NaN
  };
  const Case cases[] = {
      {"NaN inside a group", {1, kNaN, 2, 0.5f}, 0.5f, 2},
      {"NaN first", {kNaN, 1, 2}, kNaN, kNaN},
      {"NaN in the second group", {1, 2, 3, 4, kNaN, -1}, -1, 4},
      {"extremes at every place of a group", {3, -5, 7, 2, 1, 8, -6, 0}, -6, 8},
      {"a short last group", {1, 2, 3, 4, 5}, 1, 5},
      {"NaN first, whole groups after", {kNaN, 1, 2, 3, -4, 5, 6, 7}, kNaN, kNaN},
      {"NaN between whole groups", {3, 1, 4, 1.5f, 5, kNaN, 9, 2, -7, 8, 6, 0.5f}, -7, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 count = static_cast<u32>(c.values.size()), points = CountedArray(env, count, 16),
              hull = env.Alloc(256), axis = env.Alloc(16), ends = env.Alloc(8);
    g.Write<u32>(hull + 208, points);
    PutVec(g, axis, 1, 0, 0);
    for (u32 i = 0; i < count; ++i) {
      const bool nan = std::isnan(c.values[i]);
      // The axis is (1, 0, 0), so a point's value is normally its x. For a NaN the point is (0,
      // infinity, 0), and infinity times the axis's zero y makes the sum NaN. The routine thus
      // meets the NaN as a result of its own arithmetic.
      PutVec(g, points + 16 * i, nan ? 0.0f : c.values[i], nan ? std::numeric_limits<float>::infinity() : 0.0f, 0);
    }
    env.Call(AddressOf(guest::render::routine::HullProjectInterval), hull, axis, ends, ends + 4);
    // The first value starts both ends, and a later one replaces an end only if it compares lower
    // or higher. Comparisons with NaN are false, so a NaN in first place stays and a later one
    // changes nothing. NaN is not equal to itself, hence the separate check.
    for (const auto& [at, expected] : {std::pair{ends, c.low}, std::pair{ends + 4, c.high}}) {
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(g.Read<float>(at)));
      } else {
        EXPECT_EQ(g.Read<float>(at), expected);
      }
    }
  }
}

TEST_F(IntervalTest, OverlapTestKeepsTheLeastOverlapAndStopsOnAGap) {
  struct Case {
    const char* name;
    float c, min_a, max_a, min_b, max_b;
    u32 answer;
    float best_after;  // best overlap after the call (starts at 10)
    float axis_x;      // best axis x after the call (starts 0), or the separating axis x
  };
  // The overlap is the smaller of max_a - min_b and max_b - min_a. For [0, 3] and [2, 6] these are
  // 1 and 6, so 1 becomes the best. For [0, 30] and [-20, 60] they are 50 and 60, which do not
  // beat the starting 10. A gap leaves the best as it was, and an overlap of exactly 0 still
  // counts as touching.
  const Case cases[] = {
      {"gap below A", 1, 0, 1, 2, 3, 0, 10, 1},
      {"gap above A", 1, 4, 5, 2, 3, 0, 10, 1},
      {"touching is no gap", 1, 0, 2, 2, 3, 1, 0, -1},
      {"least overlap, c above zero negates", 1, 0, 3, 2, 6, 1, 1, -1},
      {"least overlap, c below zero keeps", -1, 0, 3, 2, 6, 1, 1, 1},
      {"overlap not below the best", 1, 0, 30, -20, 60, 1, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 axis = env.Alloc(16), best = env.Alloc(16), best_axis = env.Alloc(16), result = env.Alloc(sizeof(ContactList));
    PutVec(g, axis, 2, 0, 0);
    g.Write<float>(best, 10.0f);
    GuestFrame frame(g, 64);
    // Arguments past the eighth are placed by hand: the first stack slot follows 64 bytes of
    // register save area, and the 4 selects the low word of the eight-byte slot. The best axis,
    // the result list and a flag of 1 go into three slots in turn.
    const u32 stacked = frame.StackPointer() + kParameterSaveOffset + 64 + 4;
    g.Write<u32>(stacked, best_axis);
    g.Write<u32>(stacked + 8, result);
    g.Write<u32>(stacked + 16, 1);
    EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::render::routine::TestAxisIntervals), c.c, c.min_a, c.max_a, 0.0f, c.min_b, c.max_b, axis, best) &
                  0xFF,
              c.answer);
    EXPECT_EQ(g.Read<float>(best), c.best_after);
    if (c.answer == 0) {
      EXPECT_EQ(g.Read<u8>(result + offsetof(ContactList, separated)), 1);
      // A separating axis is stored at unit length, so (2, 0, 0) becomes (1, 0, 0). The best axis
      // is stored unscaled and only changes sign, which is why the other branch expects twice
      // axis_x.
      EXPECT_FLOAT_EQ(g.Read<float>(result), c.axis_x);  // normalised
    } else {
      EXPECT_EQ(g.Read<float>(best_axis), 2.0f * c.axis_x);
    }
  }
}

TEST_F(IntervalTest, IntervalTestOrientsByBsCentreAgainstTheTitleZeroOrTakesTheFixedNormal) {
  // The title's zero at a distinct value: overlaps below it separate.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.25f);
  struct Case {
    const char* name;
    float centre_a, min_a, max_a, centre_b, min_b, max_b;
    u32 flag;
    u32 answer;
    float best_after;  // starts at 10
    float normal_x;    // best normal x after the call (starts 0; the fixed normal's x is 7)
  };
  const float nan = std::nanf("");
  // With the title zero at 0.25, [0, 1] against [0.8, 3] overlaps by about 0.2 and separates,
  // while a start of 0.75 gives exactly 0.25 and does not. The axis is kept only if B's centre is
  // greater; equal centres negate it. With NaN in both overlaps each comparison is false, so the
  // best stays 10 and the normal is not written.
  const Case cases[] = {
      {"overlap below the zero separates", 0, 0, 1, 5, 0.8f, 3, 1, 0, 10, 0},
      {"overlap at the zero is no gap", 0, 0, 1, 5, 0.75f, 3, 1, 1, 0.25f, 2},
      {"B's centre beyond A's keeps the axis", 0, 0, 2, 5, 1, 3, 1, 1, 1, 2},
      {"B's centre below A's negates", 5, 0, 2, 0, 1, 3, 1, 1, 1, -2},
      {"equal centres negate", 1, 0, 2, 1, 1, 3, 1, 1, 1, -2},
      {"the second overlap when it is smaller", 0, 0, 5, 5, -1, 2, 1, 1, 2, 2},
      {"flag 0 takes the fixed normal", 0, 0, 2, 5, 1, 3, 0, 1, 1, 7},
      {"NaN overlaps neither separate nor lower", 0, 0, nan, 5, 1, nan, 1, 1, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 axis = env.Alloc(16), best = env.Alloc(16), normal = env.Alloc(16), fixed = env.Alloc(16),
              list = env.Alloc(sizeof(ContactList));
    PutVec(g, axis, 2, 0, 0);
    PutVec(g, fixed, 7, 8, 9);
    g.Write<float>(best, 10.0f);
    GuestFrame frame(g, 0);
    WriteStackArgument<u32>(g, frame, 8, normal);
    WriteStackArgument<u32>(g, frame, 9, list);
    WriteStackArgument<u32>(g, frame, 10, c.flag);
    WriteStackArgument<u32>(g, frame, 11, fixed);
    EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::render::routine::TestAxisIntervals), c.centre_a, c.min_a, c.max_a,
                            c.centre_b, c.min_b, c.max_b, axis, best) &
                  0xFF,
              c.answer);
    EXPECT_EQ(g.Read<float>(best), c.best_after);
    EXPECT_EQ(g.Read<float>(normal), c.normal_x);
    EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, separated)), c.answer == 0 ? 1 : 0);
  }
}

// The interval test runs in whichever mode its caller's projections left,
// with the scalar mode's answers: a denormal depth or centre is taken as it
// stands in both modes, and without one the vector mode stays in force; the
// separating axis's normalising leaves the mode as it finds it.
TEST_F(IntervalTest, IntervalTestGivesTheScalarAnswersInEitherMode) {
  struct Case {
    const char* name;
    u32 centre_a, min_a, max_a, min_b, max_b;  // bit patterns; B's centre is 0
    u32 answer;
    u32 best_after;  // bits (starts at 10)
    float normal_x;  // best normal x after the call (starts 0, the axis is 2, 0, 0)
    bool denormal;   // a denormal operand or result: compared in the scalar mode
  };
  const u32 one = std::bit_cast<u32>(1.0f), two = std::bit_cast<u32>(2.0f), three = std::bit_cast<u32>(3.0f);
  const u32 ten = std::bit_cast<u32>(10.0f), minus_one = std::bit_cast<u32>(-1.0f);
  // 0x00C00000 and 0x00C00001 are normal floats one step apart, and their difference is the
  // smallest denormal, with bits 0x00000001. Flushed to zero, that gap would look like touching.
  // Likewise, a centre of 0x80000001 flushed to zero would equal B's centre and negate the axis.
  const Case cases[] = {
      {"normal values", one, 0, three, two, three, 1, one, -2, false},
      {"a gap of one denormal separates", one, 0, 0x00C00000, 0x00C00001, three, 0, ten, 0, true},
      {"an overlap of one denormal is the least", one, 0, 0x00C00001, 0x00C00000, three, 1, 0x00000001, -2, true},
      {"a denormal centre below B's keeps the axis", 0x80000001, minus_one, one, 0, three, 1, one, 2, true},
  };
  for (const Case& c : cases) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", vscr_nj " << int{nj});
      const u32 axis = env.Alloc(16), best = env.Alloc(16), normal = env.Alloc(16), fixed = env.Alloc(16),
                list = env.Alloc(sizeof(ContactList));
      PutVec(g, axis, 2, 0, 0);
      g.Write<float>(best, 10.0f);
      GuestFrame frame(g, 0);
      WriteStackArgument<u32>(g, frame, 8, normal);
      WriteStackArgument<u32>(g, frame, 9, list);
      WriteStackArgument<u32>(g, frame, 10, 1);
      WriteStackArgument<u32>(g, frame, 11, fixed);
      g.ctx.vscr_nj = nj;
      EnterVectorFloatMode(g.ctx);
      const auto f = [](u32 bits) { return std::bit_cast<float>(bits); };
      // Calls the routine's body in the mode set just above, without switching to scalar first.
      // That is how it runs when projections come before it, and the usual call helper would not
      // show the difference.
      const u32 answer = g.CallBodyInEitherMode<&world::collision::TestAxisIntervals>(
          guest::render::routine::TestAxisIntervals, f(c.centre_a), f(c.min_a), f(c.max_a), 0.0f, f(c.min_b),
          f(c.max_b), axis, best);
      EXPECT_EQ(answer & 0xFF, c.answer);
      EXPECT_EQ(g.Read<u32>(best), c.best_after);
      EXPECT_EQ(g.Read<float>(normal), c.normal_x);
      if (c.answer == 0) {
        EXPECT_EQ(g.Read<float>(list), 1.0f);  // the axis normalised
      }
      // A separating axis is normalised in the mode the test left.
      const bool flushing = nj != 0 && !c.denormal;
      // The flush bits survive only if vector mode was on and no denormal was met; otherwise the
      // routine must have left scalar mode behind. The next check compares the host's control
      // register with the guest's copy, since the two have to agree.
      EXPECT_EQ(g.ctx.fpscr & kDenormalFlushBits, flushing ? kDenormalFlushBits : 0u);
      EXPECT_EQ(_mm_getcsr() & kDenormalFlushBits, g.ctx.fpscr & kDenormalFlushBits);
    }
  }
  // The host's floating-point control register outlives this test, so the scalar mode is put back
  // to keep denormal handling from changing in whatever runs next.
  g.ctx.vscr_nj = 0;
  EnterScalarFloatMode(g.ctx);
}

}  // namespace
}  // namespace corvale::guest::render::collision

#include <algorithm>
#include <array>
#include <random>

namespace corvale::guest::render::collision {
namespace {

// ---- A box against a hull, against a plain host separating-axis test ----------

class BoxHullTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    testing::PutCollisionTitleData(env);
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1e30f);
    // The contacts are asked for along the axis of least overlap.
    collide = &env.FakeAt(AddressOf(guest::world::routine::CollideShapePair)).Does([this](PPCContext& c, u8* base) {
      Guest guest(c, base);
      for (u32 i = 0; i < 3; ++i) best_axis[i] = guest.Read<float>(u32(c.r6.u64) + 4 * i);
      c.r3.u64 = 1;
    });
    general = &env.FakeAt(AddressOf(guest::render::routine::ConvexPairTest)).Returns(5);
    env.FakeAt(AddressOf(guest::world::routine::HullGetLocalContactFeature));
    const u32 feature = env.AddFake("box feature").address();
    for (u32 s = 0; s < 40; ++s) env.PutTitle<u32>(0x82003500 + 4 * s, feature);
  }
  // Runs the pair test and checks it against the reference's answer and least
  // overlap; true when both found the pair overlapping.
  bool CompareWithReference(u32 routine, u32 a, u32 b, u32 ta, u32 tb, u32 result, bool separated, double least,
                            int& apart, int& overlaps) {
    // For a separated pair the routine must answer 0, set the separated byte and ask for no
    // contacts. For an overlapping pair it must ask exactly once, and the first float of that call
    // is the least overlap. If no call was made, reading the last record would be invalid, hence
    // the early return.
    const size_t before = collide->calls().size();
    const u32 answer = env.Call<u32>(routine, a, b, ta, tb, result);
    if (separated) {
      ++apart;
      EXPECT_EQ(answer, 0u);
      EXPECT_EQ(g.Read<u8>(result + offsetof(ContactList, separated)), 1);
      EXPECT_EQ(collide->calls().size(), before);
      return false;
    }
    ++overlaps;
    EXPECT_EQ(answer, 1u);
    if (collide->calls().size() != before + 1) {
      ADD_FAILURE() << "contacts asked for " << collide->calls().size() - before << " times";
      return false;
    }
    EXPECT_NEAR(collide->calls().back().f[0], least, 1e-4);
    return answer == 1;
  }
  FakeFunction *collide{}, *general{};
  std::array<float, 3> best_axis{};
};

struct Frame3 {
  double r[3][3];
  double t[3];
};
// The rows are where the box's own axes point, built as a turn about z followed by one about x, so
// they stay at unit length and at right angles. Positions reach 2.5 each way while half extents
// run from 0.3 to 1.5, which gives both separated and overlapping pairs.
Frame3 RandomFrame(std::mt19937& rng) {
  std::uniform_real_distribution<double> angle(-3.14159, 3.14159), place(-2.5, 2.5);
  const double a = angle(rng), b = angle(rng);
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  // Rows: a turn about z by a, then about x by b.
  const double rz[3][3] = {{ca, sa, 0}, {-sa, ca, 0}, {0, 0, 1}};
  const double rx[3][3] = {{1, 0, 0}, {0, cb, sb}, {0, -sb, cb}};
  Frame3 f{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) f.r[i][j] += rz[i][k] * rx[k][j];
    }
  }
  for (double& t : f.t) t = place(rng);
  return f;
}

TEST_F(BoxHullTest, AgreesWithAHostSeparatingAxisTestOverRandomPairs) {
  std::mt19937 rng(92);
  std::uniform_real_distribution<double> extent(0.3, 1.5);
  int overlaps = 0, apart = 0, axes_checked = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    // A: a box placed by a random frame in B's (identity) frame.
    const Frame3 fa = RandomFrame(rng);
    const double ha[3] = {extent(rng), extent(rng), extent(rng)};
    // B: an axis-aligned box given as a hull: 8 points, 3 normals, 3 edges.
    const double hb[3] = {extent(rng), extent(rng), extent(rng)};
    const u32 a = env.Alloc(256), b = env.Alloc(256), ta = env.Alloc(64), tb = env.Alloc(64),
              result = env.Alloc(sizeof(ContactList));
    g.Write<u32>(a, 0x82003500);
    PutVec(g, a + 208, static_cast<float>(ha[0]), static_cast<float>(ha[1]), static_cast<float>(ha[2]));
    for (u32 i = 0; i < 3; ++i) {
      PutVec(g, ta + 16 * i, static_cast<float>(fa.r[i][0]), static_cast<float>(fa.r[i][1]),
             static_cast<float>(fa.r[i][2]));
    }
    PutVec(g, ta + 48, static_cast<float>(fa.t[0]), static_cast<float>(fa.t[1]), static_cast<float>(fa.t[2]), 1);
    PutIdentity(g, tb);
    const u32 points = CountedArray(env, 8, 16), normals = CountedArray(env, 3, 16), edges = CountedArray(env, 3, 16);
    for (u32 p = 0; p < 8; ++p) {
      // The low three bits of p choose the sign of x, y and z, so p = 5 is the corner (+, -, +).
      // Together the eight values give each corner once.
      PutVec(g, points + 16 * p, static_cast<float>(p & 1 ? hb[0] : -hb[0]), static_cast<float>(p & 2 ? hb[1] : -hb[1]),
             static_cast<float>(p & 4 ? hb[2] : -hb[2]));
    }
    for (u32 i = 0; i < 3; ++i) {
      PutVec(g, normals + 16 * i, i == 0, i == 1, i == 2);
      PutVec(g, edges + 16 * i, i == 0, i == 1, i == 2);
    }
    g.Write<u32>(b + 208, points);
    g.Write<u32>(b + 212, normals);
    g.Write<u32>(b + 216, edges);

    // The host reference, in doubles over the rounded inputs: 15 axes.
    double ra[3][3], ca[3], eb[3];
    for (int i = 0; i < 3; ++i) {
      // Rounding to float before widening gives the reference the same numbers that were written
      // to guest memory. Otherwise the two sides would test slightly different boxes.
      for (int j = 0; j < 3; ++j) ra[i][j] = static_cast<float>(fa.r[i][j]);
      ca[i] = static_cast<float>(fa.t[i]);
      eb[i] = static_cast<float>(hb[i]);
    }
    std::vector<std::array<double, 3>> axes;
    for (int i = 0; i < 3; ++i) axes.push_back({ra[i][0], ra[i][1], ra[i][2]});
    for (int i = 0; i < 3; ++i) axes.push_back({double(i == 0), double(i == 1), double(i == 2)});
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const double e[3] = {double(j == 0), double(j == 1), double(j == 2)};
        std::array<double, 3> x = {e[1] * ra[i][2] - e[2] * ra[i][1], e[2] * ra[i][0] - e[0] * ra[i][2],
                                   e[0] * ra[i][1] - e[1] * ra[i][0]};
        const double len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        // Nearly parallel edges give a cross product close to zero, which cannot be scaled to unit
        // length reliably. The remaining axes are enough to decide such a pair.
        if (len < 1e-6) continue;
        for (double& v : x) v /= len;
        axes.push_back(x);
      }
    }
    // The least overlap's axis points from A's centre value towards B's.
    bool separated = false;
    double least = 1e30, second = 1e30;
    std::array<double, 3> kept{};
    for (const auto& ax : axes) {
      const double c = ax[0] * ca[0] + ax[1] * ca[1] + ax[2] * ca[2];
      double r = 0;
      for (int i = 0; i < 3; ++i) r += static_cast<float>(ha[i]) * std::fabs(ax[0] * ra[i][0] + ax[1] * ra[i][1] + ax[2] * ra[i][2]);
      const double rb = eb[0] * std::fabs(ax[0]) + eb[1] * std::fabs(ax[1]) + eb[2] * std::fabs(ax[2]);
      // B sits at the origin, so its interval is -rb to rb and A's is c - r to c + r. With c = 2,
      // r = 1 and rb = 0.5 the overlaps are 3.5 and -0.5; the negative one means a gap.
      const double o1 = (c + r) + rb, o2 = rb - (c - r);
      if (o1 < 0 || o2 < 0) {
        separated = true;
        break;
      }
      const double o = std::min(o1, o2);
      if (o < least) {
        // The runner-up is kept so that the direction is compared only when the best axis wins
        // clearly. If two axes are almost equal, rounding may pick either; the depth is still
        // checked, but the axis is not.
        second = least;
        least = o;
        kept = c < 0 ? ax : std::array<double, 3>{-ax[0], -ax[1], -ax[2]};
      } else {
        second = std::min(second, o);
      }
    }
    // Skip the knife-edge pairs where float rounding may decide either way.
    if (!separated && least < 1e-3) continue;
    // The comparison stands first in the condition so that it runs for each pair that reaches this
    // point, even when the margin is too small for the axis check. Changing the order would
    // silently drop pairs from the test.
    if (CompareWithReference(AddressOf(guest::render::routine::BoxHullPairTest), a, b, ta, tb, result, separated, least, apart, overlaps) &&
        second - least > 1e-3) {
      ++axes_checked;
      for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(best_axis[i], kept[i], 1e-4) << i;
    }
  }
  // Guards against a run that checks almost nothing: if the skips or the random ranges left too
  // few pairs of one kind, the loop would pass without proving much.
  EXPECT_GT(axes_checked, 20);
  EXPECT_GT(overlaps, 20);
  EXPECT_GT(apart, 20);
}

TEST_F(BoxHullTest, TwentyFourAxesHereTwentyFiveHandedOn) {
  for (const auto& [faces, handed_on] : {std::pair{3u, false}, std::pair{4u, true}}) {
    // 3 + F + 3 x 6: F = 3 gives 24, F = 4 gives 25. Zero-length edges are all skipped.
    const u32 a = env.Alloc(256), b = env.Alloc(256), ta = env.Alloc(64), tb = env.Alloc(64),
              result = env.Alloc(sizeof(ContactList));
    g.Write<u32>(a, 0x82003500);
    PutVec(g, a + 208, 1, 1, 1);
    PutIdentity(g, ta);
    PutIdentity(g, tb);
    // The edges all have zero length and add no axis, yet 25 is still handed on. The budget is
    // thus worked out from the array counts before any axis is built or skipped.
    g.Write<u32>(b + 212, CountedArray(env, faces, 16));
    g.Write<u32>(b + 216, CountedArray(env, 6, 16));
    const size_t before = general->calls().size();
    const u32 answer = env.Call<u32>(AddressOf(guest::render::routine::BoxHullPairTest), a, b, ta, tb, result);
    EXPECT_EQ(general->calls().size() - before, handed_on ? 1u : 0u);
    EXPECT_EQ(answer, handed_on ? 5u : 1u);
  }
}

// ---- A segment shape against a hull ------------------------------------------

class SegmentHullTest : public BoxHullTest {
 protected:
  // An axis-aligned box of half extents e as a hull: 8 points, 3 face normals,
  // 3 edge directions and the 12 edge records.
  u32 BoxHull(const double e[3]) {
    // On top of the points, normals and edge directions, the hull gets edge records: three bytes
    // each, of which the first two are point indices and the third is not written. The record
    // count is at +232 and their address at +236.
    const u32 b = env.Alloc(256);
    const u32 points = CountedArray(env, 8, 16), normals = CountedArray(env, 3, 16), edges = CountedArray(env, 3, 16),
              records = env.Alloc(36);
    for (u32 p = 0; p < 8; ++p) {
      PutVec(g, points + 16 * p, float(p & 1 ? e[0] : -e[0]), float(p & 2 ? e[1] : -e[1]),
             float(p & 4 ? e[2] : -e[2]));
    }
    for (u32 i = 0; i < 3; ++i) {
      PutVec(g, normals + 16 * i, i == 0, i == 1, i == 2);
      PutVec(g, edges + 16 * i, i == 0, i == 1, i == 2);
    }
    u32 k = 0;
    for (u32 p = 0; p < 8; ++p) {
      for (u32 bit : {1u, 2u, 4u}) {
        // An edge joins two corners that differ in one bit, and taking only bits that are clear in
        // p lists it once, from the lower index. Eight corners with three bits each, halved, give
        // 12 records, which fill the 36 bytes.
        if (p & bit) continue;
        g.Write<u8>(records + 3 * k, u8(p));
        g.Write<u8>(records + 3 * k + 1, u8(p | bit));
        ++k;
      }
    }
    g.Write<u32>(b + 208, points);
    g.Write<u32>(b + 212, normals);
    g.Write<u32>(b + 216, edges);
    g.Write<s32>(b + 232, 12);
    g.Write<u32>(b + 236, records);
    return b;
  }
};

TEST_F(SegmentHullTest, AgreesWithAHostSeparatingAxisTestOverRandomPairs) {
  using D3 = std::array<double, 3>;
  const auto dot = [](const D3& x, const D3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  const auto unit = [&](D3 x) {
    const double l = std::sqrt(dot(x, x));
    for (double& v : x) v /= l;
    return x;
  };
  std::mt19937 rng(235);
  std::uniform_real_distribution<double> extent(0.3, 1.5), radius(0.1, 0.6);
  int overlaps = 0, apart = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const Frame3 fa = RandomFrame(rng);
    const double h = float(extent(rng)), r = float(radius(rng));
    const double eb[3] = {float(extent(rng)), float(extent(rng)), float(extent(rng))};
    const u32 a = env.Alloc(256), b = BoxHull(eb), ta = env.Alloc(64), tb = env.Alloc(64),
              result = env.Alloc(sizeof(ContactList));
    g.Write<u32>(a, 0x82003500);
    // The segment shape keeps its radius at +208 and its half length at +212, and lies along the
    // third row of its frame. The reference below takes its direction from the same row.
    g.Write<float>(a + 208, float(r));
    g.Write<float>(a + 212, float(h));
    for (u32 i = 0; i < 3; ++i) {
      PutVec(g, ta + 16 * i, float(fa.r[i][0]), float(fa.r[i][1]), float(fa.r[i][2]));
    }
    PutVec(g, ta + 48, float(fa.t[0]), float(fa.t[1]), float(fa.t[2]), 1);
    PutIdentity(g, tb);

    // The reference in doubles over the rounded inputs.
    const D3 d{float(fa.r[2][0]), float(fa.r[2][1]), float(fa.r[2][2])};
    const D3 centre{float(fa.t[0]), float(fa.t[1]), float(fa.t[2])};
    const D3 s0{centre[0] + h * d[0], centre[1] + h * d[1], centre[2] + h * d[2]},
        s1{centre[0] - h * d[0], centre[1] - h * d[1], centre[2] - h * d[2]};
    std::vector<D3> points;
    for (u32 p = 0; p < 8; ++p) points.push_back({p & 1 ? eb[0] : -eb[0], p & 2 ? eb[1] : -eb[1], p & 4 ? eb[2] : -eb[2]});
    // The list grows to 38 axes: 3 box normals, 3 crosses of the segment with the box edges, 8
    // from the corners, and 2 x 12 from the segment's ends to the edges. The last two groups are
    // needed because the shape is rounded, so the best axis can run from a point to a point or an
    // edge.
    std::vector<D3> axes;
    for (u32 i = 0; i < 3; ++i) axes.push_back({double(i == 0), double(i == 1), double(i == 2)});
    for (u32 i = 0; i < 3; ++i) {
      const D3 e{double(i == 0), double(i == 1), double(i == 2)};
      axes.push_back(unit({d[1] * e[2] - d[2] * e[1], d[2] * e[0] - d[0] * e[2], d[0] * e[1] - d[1] * e[0]}));
    }
    // Square to the segment from each point, square to each edge towards each end.
    for (const D3& p : points) {
      const D3 w{p[0] - s0[0], p[1] - s0[1], p[2] - s0[2]};
      const D3 seg{s1[0] - s0[0], s1[1] - s0[1], s1[2] - s0[2]};
      // Clamping to 0..1 picks the nearest point on the segment and not on its endless line. A
      // corner beyond an end then gives the direction from that end to the corner.
      const double t = std::clamp(dot(w, seg) / dot(seg, seg), 0.0, 1.0);
      axes.push_back(unit({w[0] - t * seg[0], w[1] - t * seg[1], w[2] - t * seg[2]}));
    }
    for (const D3& end : {s0, s1}) {
      for (u32 p = 0; p < 8; ++p) {
        for (u32 bit : {1u, 2u, 4u}) {
          if (p & bit) continue;
          const D3 q0 = points[p], e = unit({points[p | bit][0] - q0[0], points[p | bit][1] - q0[1],
                                             points[p | bit][2] - q0[2]});
          const D3 w{end[0] - q0[0], end[1] - q0[1], end[2] - q0[2]};
          const double along = dot(w, e);
          axes.push_back(unit({w[0] - along * e[0], w[1] - along * e[1], w[2] - along * e[2]}));
        }
      }
    }
    bool separated = false;
    double least = 1e30, second = 1e30;
    D3 kept{};
    for (const D3& ax : axes) {
      // The shape's reach along an axis is the half length scaled by how far the segment leans
      // that way, plus the full radius. An axis square to the segment leaves only the radius.
      const double c = dot(ax, centre), reach = h * std::fabs(dot(ax, d)) + r;
      const double rb = eb[0] * std::fabs(ax[0]) + eb[1] * std::fabs(ax[1]) + eb[2] * std::fabs(ax[2]);
      const double o1 = (c + reach) + rb, o2 = rb - (c - reach);
      if (o1 < 0 || o2 < 0) {
        separated = true;
        break;
      }
      const double o = std::min(o1, o2);
      if (o < least) {
        second = least;
        least = o;
        kept = c < 0 ? ax : D3{-ax[0], -ax[1], -ax[2]};
      } else {
        second = std::min(second, o);
      }
    }
    if (!separated && least < 1e-3) continue;
    if (CompareWithReference(AddressOf(guest::render::routine::SegmentHullPairTest), a, b, ta, tb, result, separated, least, apart,
                             overlaps)) {
      // The depth was already checked in CompareWithReference; the direction is compared only if
      // the runner-up is at least 1e-3 behind, since otherwise either axis would be a fair answer.
      if (second - least > 1e-3) {
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(best_axis[i], kept[i], 1e-4) << i;
      }
    }
  }
  EXPECT_GT(overlaps, 20);
  EXPECT_GT(apart, 20);
}

TEST_F(SegmentHullTest, BudgetAndEdgeRecordsNamingNoPoint) {
  struct Case {
    const char* name;
    u32 points, faces, edges;
    bool handed_on;
  };
  // P + F + 3E: 24 stays here, 25 goes to the general test.
  for (const Case& k : {Case{"24 axes", 6, 3, 5, false}, Case{"25 axes", 7, 3, 5, true}}) {
    SCOPED_TRACE(k.name);
    const u32 a = env.Alloc(256), b = env.Alloc(256), ta = env.Alloc(64), tb = env.Alloc(64),
              result = env.Alloc(sizeof(ContactList));
    g.Write<u32>(a, 0x82003500);
    PutIdentity(g, ta);
    PutIdentity(g, tb);
    g.Write<u32>(b + 208, CountedArray(env, k.points, 16));  // all at the origin: every point axis degenerate
    g.Write<u32>(b + 212, CountedArray(env, k.faces, 16));
    g.Write<u32>(b + 216, CountedArray(env, k.edges, 16));
    // Edge records naming points 0 and 200: skipped.
    const u32 records = env.Alloc(8);
    // The record pairs point 0 with point 200, far past the 6 or 7 points of this hull. Reading
    // that point would leave the array, so the routine must check the index against the point
    // count. The other bytes stay zero.
    g.Write<u8>(records + 1, 200);
    g.Write<s32>(b + 232, 2);
    g.Write<u32>(b + 236, records);
    const size_t before = general->calls().size();
    const u32 answer = env.Call<u32>(0x82152D98, a, b, ta, tb, result);
    EXPECT_EQ(general->calls().size() - before, k.handed_on ? 1u : 0u);
    EXPECT_EQ(answer, k.handed_on ? 5u : 1u);
  }
}
}  // namespace
}  // namespace corvale::guest::render::collision
