/*
 * Runs the collision drivers on shapes, meshes and contact lists laid out in guest memory, with
 * the routines beneath them replaced by fakes that record their registers and append known
 * contacts. The fixtures build the object, the frames and an empty list; a test then calls a
 * driver directly or by its guest address and reads back the answer, the contact count, the tags
 * and the normals. Fakes and tests share the fixture's fields, so a value that a driver keeps in a
 * temporary is copied out while the call is still running.
 */
#include <functional>
#include <tuple>
#include <string>
#include <set>
#include <vector>

#include "guest/kit/varargs.h"
#include "guest/world/collision_volumes.h"
#include "guest/world/tests/collision_fixture.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"
#include "guest/input/routines.h"

namespace corvale::guest::world::testing {
namespace {

namespace cl = contact_list;
namespace sr = shape_record;
using guest::testing::FakeCall;
using guest::testing::FakeFunction;

// Marker values for the part arguments. Where an entry should drop an argument, a marker that
// turned up in a register would fail the comparison, and one taken as a block index would lie far
// past the 301 blocks. One entry, CollideCompoundPartShape, is expected to hand its first part
// argument on, so there kPoisonA must arrive unchanged.
constexpr u32 kPoisonA = 0xBAD0BAD0, kPoisonB = 0xBAD1BAD1;

// Maps an argument index from 0 to 7 to registers r3 to r10 and takes the low 32 bits. An index
// above 7 also reads r10, so arguments on the stack can't be fetched this way; the fakes that need
// them read guest memory from r1.
u32 Argument(const PPCContext& c, unsigned k) {
  switch (k) {
    case 0: return c.r3.u32;
    case 1: return c.r4.u32;
    case 2: return c.r5.u32;
    case 3: return c.r6.u32;
    case 4: return c.r7.u32;
    case 5: return c.r8.u32;
    case 6: return c.r9.u32;
    default: return c.r10.u32;
  }
}

// Appends a contact with the given normal to the list in register r(3+k).
void AppendTo(PPCContext& c, u8* base, unsigned k, const V4& normal) {
  // Runs inside a fake, so it builds its own Guest from the call's context and memory base instead
  // of using the fixture's.
  Guest guest(c, base);
  const u32 list = Argument(c, k);
  const u32 count = guest.Read<u32>(list + offsetof(ContactList, count));
  // A full list drops the contact without a sign to the caller, so the fake can still answer a
  // hit. The full-list cases rely on this: the answer is 1 while the count stays at 32.
  if (count >= cl::kCapacity) return;
  const u32 contact = list + offsetof(ContactList, contacts) + sizeof(ListedContact) * count;
  for (u32 i = 0; i < 4; ++i) guest.Write<float>(contact + 4 * i, normal[i]);
  // Fills all four tag bytes with 0x77, so a test can tell a byte that the driver wrote from one
  // it left alone. The sphere chain against a shape, for example, sets tag_a and must leave 0x77
  // in tag_b.
  guest.Write<u32>(contact + offsetof(ListedContact, tag_a), 0x77777777);
  guest.Write<u32>(list + offsetof(ContactList, count), count + 1);
}

// Adds to the list and vector helpers of CollisionTest a ready-made fake for inner tests that
// report contacts, and shape objects whose table leads to fakes.
class CollisionRoutineTest : public CollisionTest {
 protected:
  // A fake bound at `address` that appends `contacts` contacts with normal
  // (0, 0, 1) to the list in r(3+list_register) and answers `hit`.
  FakeFunction& Appending(u32 address, const std::string& name, unsigned list_register, u32 hit, u32 contacts = 1) {
    // The lambda runs long after Appending has returned, so it captures the register index, the
    // answer and the contact count by value. The answer and the number of contacts are
    // independent, which lets a test report a hit that adds nothing.
    return env.FakeAt(address, name).Does([=](PPCContext& c, u8* base) {
      for (u32 i = 0; i < contacts; ++i) AppendTo(c, base, list_register, {0, 0, 1, 0});
      c.r3.u64 = hit;
    });
  }
  // A shape object whose table holds the given fakes at their slots.
  u32 ShapeWith(std::vector<std::pair<u32, u32>> slots, u32 size = 288) { return ObjectWithSlots(slots, size); }
  float Float(u32 at) { return g.Read<float>(at); }
};

// ---- Mesh blocks --------------------------------------------------------------

class MeshBlockTest : public CollisionRoutineTest {
 protected:
  // Builds one mesh with hand-placed fields and binds a fake for each routine that a block driver
  // reaches. The base SetUp comes first because it stores the title constants, among them the
  // 1.0e30 that the tests expect as the starting depth.
  void SetUp() override {
    CollisionRoutineTest::SetUp();
    // Writes the minimum at r4 and the maximum 16 bytes on, the same numbers whatever frame is
    // passed. The range of -10 to 10 lies well inside the mesh box of -100 to 100, so the box
    // overlap does not remove triangles in these tests.
    bounds = &env.AddFake("bounds").Does([this](PPCContext& c, u8*) {
      PutVec(u32(c.r4.u64), {-10, -10, -10, 0});
      PutVec(u32(c.r4.u64) + 16, {10, 10, 10, 0});
    });
    record = &env.AddFake("shape record");
    object = ShapeWith({{shape::kBoundsSlot, bounds->address()}, {shape::kRecordSlot, record->address()}});
    // The extents 1, 2 and 3 differ per axis, so a mixed-up lane or a wrong sign shows in the
    // intervals that the box driver passes down.
    for (u32 j = 0; j < 3; ++j) g.Write<float>(object + offsetof(BoxShape, extents) + 4 * j, float(j + 1));
    object_frame = Frame();
    mesh_frame = Frame();
    list = List();

    // Two triangles in the plane z = 0 of one block, one box around them.
    mesh = env.Alloc(256);
    // Both triangles share the three vertices and the one plane. Moving that plane therefore
    // affects both at once, which the culling cases use.
    const u32 vertices = env.Alloc(64), planes = env.Alloc(32), triangles = env.Alloc(64), boxes = env.Alloc(32);
    PutVec(vertices, {-1, -1, 0, 1});
    PutVec(vertices + 16, {1, -1, 0, 1});
    PutVec(vertices + 32, {0, 1, 0, 1});
    PutVec(planes, {0, 0, 1, 0});
    // A triangle record takes 16 bytes: three 16-bit vertex indices at its start and a 16-bit word
    // at +14. The words 0x1230 and 0x1231 are what tells the two triangles apart in the recorded
    // calls.
    for (u32 t = 0; t < 2; ++t) {
      for (u32 c = 0; c < 3; ++c) g.Write<u16>(triangles + 16 * t + 2 * c, u16(c));
      g.Write<u16>(triangles + 16 * t + 14, u16(0x1230 + t));
    }
    PutVec(boxes, {-100, -100, -100, 0});
    PutVec(boxes + 16, {100, 100, 100, 0});
    g.Write<u32>(mesh + 208, vertices);
    g.Write<u32>(mesh + 216, planes);
    g.Write<u32>(mesh + 220, triangles);
    g.Write<u32>(mesh + 224, boxes);
    // Six words make one 24-byte block. With 301 blocks, index 300 is the last valid one and no
    // longer fits a byte, so the tests can see that a contact's tag keeps just the low eight bits.
    blocks = CountedWords(6 * 301);  // 301 blocks of 24 bytes, all alike
    // CountedWords has put the number of words, 6 * 301 = 1806, in the header. The array is
    // counted in blocks, so the header must be overwritten; with 1806 left there, block 301 would
    // still seem to be inside.
    g.Write<u32>(blocks - 4, 301);
    for (u32 b = 0; b < 301; ++b) g.Write<u16>(blocks + 24 * b + 20, 2);
    g.Write<u32>(mesh + 232, blocks);

    // The triangle tests at their addresses: the box's takes &depth, &axis
    // and the list on the stack, the capsule's &depth in its eighth argument
    // and &axis and the list on the stack.
    triangle_test = &env.FakeAt(AddressOf(guest::world::routine::CollideTriangleBox), "box triangle test")
                         .Does([this](PPCContext& c, u8* base) {
                           Guest guest(c, base);
                           // The first eight arguments travel in registers, and the rest take
                           // stack slots eight bytes apart from r1 + 80. A 32-bit value sits in
                           // the second half of its slot, hence the offsets 84, 92 and 100 for the
                           // ninth, tenth and eleventh.
                           const u32 sp = c.r1.u32;
                           Saw(guest, guest.Read<u32>(sp + 84), guest.Read<u32>(sp + 92), guest.Read<u32>(sp + 100));
                           c.r3.u64 = 1;
                         });
    capsule_test = &env.FakeAt(AddressOf(guest::world::routine::CollideTriangleCapsule), "capsule triangle test")
                        .Does([this](PPCContext& c, u8* base) {
                          Guest guest(c, base);
                          const u32 sp = c.r1.u32;
                          // The capsule's test has one register argument fewer before the depth,
                          // so the depth pointer is still in r10, and the axis and the list move
                          // up to the first two stack slots.
                          Saw(guest, c.r10.u32, guest.Read<u32>(sp + 84), guest.Read<u32>(sp + 92));
                          c.r3.u64 = 1;
                        });
    // Writes a count of 3 into the shape record given in r8. A count other than zero is needed for
    // the driver to go on to the pair test.
    builder = &env.FakeAt(AddressOf(guest::world::routine::BuildTriangleContactFeature), "triangle shape").Does([](PPCContext& c, u8* base) {
      Guest(c, base).Write<u32>(u32(c.r8.u64) + offsetof(ShapeRecord, count), 3);
    });
    // The sphere's triangle test: &depth and &axis in its last two
    // register arguments, the list on the stack.
    sphere_test = &env.FakeAt(AddressOf(guest::world::routine::CollideTriangleSphere), "sphere triangle test")
                       .Does([this](PPCContext& c, u8* base) {
                         Guest guest(c, base);
                         Saw(guest, c.r9.u32, c.r10.u32, guest.Read<u32>(c.r1.u32 + 84));
                         // The call is already in the record when this body runs, so the first
                         // triangle sees a size of 1 and gets index 0. An index in sphere_overlaps
                         // answers 1, which means overlapping; an empty set finds each triangle
                         // apart.
                         c.r3.u64 = sphere_overlaps.count(u32(sphere_test->calls().size() - 1)) ? 1 : 0;
                       });
    // The shape pair takes its list as third argument, in r5, and each call adds one contact. A
    // block whose two triangles both reach it therefore ends with two new contacts, if the list
    // has room.
    pair = &env.FakeAt(AddressOf(guest::world::routine::CollideShapePair), "shape pair").Does([](PPCContext& c, u8* base) {
      AppendTo(c, base, 2, {0, 0, 1, 0});
      c.r3.u64 = 1;
    });
  }
  // A triangle test's depth cell, axis out and list.
  void Saw(Guest& guest, u32 depth, u32 axis, u32 seen_list) {
    // The depth cell is read during the call and left unchanged. The axis must be written because
    // the driver goes on to use it: it negates the vector and hands it to the object's record
    // routine.
    depth_seen.push_back(guest.Read<float>(depth));
    PutVec(axis, {0, 0, 1, 0});
    list_seen.push_back(seen_list);
  }
  FakeFunction *bounds, *record, *triangle_test, *capsule_test, *sphere_test, *builder, *pair;
  std::set<u32> sphere_overlaps;  // the sphere tests (in order) that find no separating axis
  u32 object = 0, object_frame = 0, mesh_frame = 0, list = 0, mesh = 0, blocks = 0;
  std::vector<float> depth_seen;
  std::vector<u32> list_seen;
};

// Follows one block through the whole box path: triangle test, contact feature, the object's
// record, pair test, then the tags on the new contacts.
TEST_F(MeshBlockTest, BoxPassesItsIntervalsAndTagsEachContact) {
  EXPECT_EQ(CollideBoxMeshBlock(g, object, mesh, 300, object_frame, mesh_frame, list), 1u);
  ASSERT_EQ(triangle_test->calls().size(), 2u);
  const FakeCall& call = triangle_test->calls()[0];
  EXPECT_EQ(u32(call.r[2]), 0x1230u);  // material word
  EXPECT_EQ(u32(call.r[4]), object);
  for (u32 j = 0; j < 3; ++j) {
    // The recorded call holds pointers, so these values are read from guest memory after the
    // driver has returned. That works because no other guest code has run in between; a further
    // call placed before these lines could overwrite them.
    EXPECT_FLOAT_EQ(Float(u32(call.r[6]) + 4 * j), -float(j + 1));
    EXPECT_FLOAT_EQ(Float(u32(call.r[7]) + 4 * j), float(j + 1));
  }
  EXPECT_EQ(depth_seen, (std::vector<float>{1.0e30f, 1.0e30f}));
  EXPECT_EQ(list_seen, (std::vector<u32>{list, list}));
  // The object's record along the negated axis; the pair ran with flag 1 and the mesh frame.
  ASSERT_EQ(record->calls().size(), 2u);
  // The fake test wrote (0, 0, 1) as the axis, so the record routine must be given (0, 0, -1).
  ExpectNear(GetVec(u32(record->calls()[0].r[1])), {0, 0, -1});
  ASSERT_EQ(pair->calls().size(), 2u);
  EXPECT_EQ(u32(pair->calls()[0].r[5]), 1u);
  EXPECT_EQ(u32(pair->calls()[0].r[6]), mesh_frame);
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 2u);
  for (u32 i = 0; i < 2; ++i) {
    // The tags are compared as one word: tag_a in the top byte, the triangle's index in tag_b
    // below it, the block in the lowest byte. Block 300 is 0x12C and keeps 0x2C, so the second
    // contact reads 0x0001002C. The 0x77 bytes from AppendTo must be gone.
    EXPECT_EQ(g.Read<u32>(Contact(list, i) + offsetof(ListedContact, tag_a)), 0x00000000u | (i << 16) | 0x2Cu) << i;  // 300 & 0xFF
  }
}

TEST_F(MeshBlockTest, CapsulePassesItsEndPointsInOrder) {
  g.Write<float>(object + offsetof(CapsuleShape, half_height), 2.0f);
  EXPECT_EQ(CollideCapsuleMeshBlock(g, object, mesh, 0, object_frame, mesh_frame, list), 1u);
  ASSERT_EQ(capsule_test->calls().size(), 2u);
  EXPECT_TRUE(triangle_test->calls().empty());
  // The two ends one vector after the other, the +h end first.
  const FakeCall& call = capsule_test->calls()[0];
  ExpectNear(GetVec(u32(call.r[6])), {0, 0, 2});
  ExpectNear(GetVec(u32(call.r[6]) + 16), {0, 0, -2});
  EXPECT_EQ(depth_seen, (std::vector<float>{1.0e30f, 1.0e30f}));
  EXPECT_EQ(list_seen, (std::vector<u32>{list, list}));
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 2u);
  ExpectNear(GetVec(u32(record->calls()[0].r[1])), {0, 0, -1});  // along the axis the test wrote, negated
}

// The player input's two mesh-block tests, object first, bound at their
// addresses: each runs the test of the object's class (a box's intervals or
// a capsule's end points against the block's triangles), whichever address
// it is, and an object of another class meets no test there.
TEST_F(MeshBlockTest, BothObjectFirstAddressesRunTheTestOfTheObjectsClass) {
  // The object's own table is saved before the cases overwrite the object's first word, and it
  // later serves as the table of a class that the entries don't know.
  const u32 own_table = g.Read<u32>(object), lifted = Frame({0, 0, 2, 1});
  for (const u32 table : {guest::core::title::kBoxVtable, guest::world::title::kCapsuleVtable}) {
    // The entries choose by the address of the object's table, so the box and capsule tables must
    // exist in guest memory. Copying the 40 slots keeps the bounds and record fakes reachable
    // after the switch.
    for (u32 slot = 0; slot < 4 * 40; slot += 4) env.PutTitle<u32>(table + slot, g.Read<u32>(own_table + slot));
  }
  struct Case {
    const char* name;
    u32 table;
    size_t box_tests, capsule_tests;
    u32 result;
  };
  const Case cases[] = {
      {"box", guest::core::title::kBoxVtable, 2, 0, 1},
      {"capsule", guest::world::title::kCapsuleVtable, 0, 2, 1},
      {"another class", own_table, 0, 0, 0},
  };
  for (const u32 entry : {AddressOf(guest::input::routine::ShapePairTestD), AddressOf(guest::input::routine::ShapePairTestE)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::hex << entry << " " << c.name);
      // Changing the first word is enough to turn the same object into a box, a capsule or
      // something else; the rest of its memory stays the same from case to case.
      g.Write<u32>(object, c.table);
      const u32 fresh = List();
      // The fakes keep their calls over the whole loop, so each case compares the growth of the
      // counts, not the totals.
      const size_t boxes = triangle_test->calls().size(), capsules = capsule_test->calls().size();
      EXPECT_EQ(env.Call<u32>(entry, object, mesh, 300u, lifted, mesh_frame, fresh), c.result);
      EXPECT_EQ(triangle_test->calls().size() - boxes, c.box_tests);
      EXPECT_EQ(capsule_test->calls().size() - capsules, c.capsule_tests);
      // Each of the two triangles gives one contact on a match, and none is added for another
      // class, so the expected count is twice the answer.
      ASSERT_EQ(g.Read<u32>(fresh + offsetof(ContactList, count)), 2 * c.result);
      if (c.result != 0) {
        EXPECT_EQ(g.Read<u8>(Contact(fresh, 1) + offsetof(ListedContact, tag_d)), 300u & 0xFF) << "the block's tag";
      }
      if (c.capsule_tests != 0) {
        // The half-height at +212 about the object's origin, two above the mesh's.
        ExpectNear(GetVec(u32(capsule_test->calls().back().r[6])), {0, 0, 4});
      }
    }
  }
}

TEST_F(MeshBlockTest, CullingCases) {
  struct Case {
    const char* name;
    u16 count_word;
    float plane_offset;
    u32 block;
    u32 earlier;  // contacts already in the list
    u32 tests, result;
  };
  // The answer tells whether the list holds contacts at the end, not whether this block added one:
  // an empty block answers 1 if a contact was there before. A block index past the array is the
  // exception and answers 0 even then. For the plane, the origin is at z = 0, so an offset of 0
  // gives level 0, which is still tested, while 0.001 gives -0.001 and skips both triangles.
  const std::vector<Case> cases = {
      {"count word 0x0080 holds no triangles", 0x0080, 0, 0, 0, 0, 0},
      {"no triangles, but earlier contacts", 0x0080, 0, 0, 1, 0, 1},
      {"origin exactly at the zero level is tested", 2, 0, 0, 0, 2, 1},
      {"origin just behind the plane is skipped", 2, 0.001f, 0, 0, 0, 0},
      {"a block past the array misses", 2, 0, 301, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 fresh = List();
    for (u32 i = 0; i < c.earlier; ++i) AddContact(fresh, {1, 0, 0, 0});
    // Both values stay in the mesh after a case, so each case writes both, even where it needs
    // just the default. The plane's offset is the fourth lane of its vector, at +12.
    g.Write<u16>(blocks + 20, c.count_word);
    g.Write<float>(g.Read<u32>(mesh + 216) + 12, c.plane_offset);
    const size_t before = triangle_test->calls().size();
    EXPECT_EQ(CollideBoxMeshBlock(g, object, mesh, c.block, object_frame, mesh_frame, fresh), c.result);
    EXPECT_EQ(triangle_test->calls().size() - before, c.tests);
  }
}

// A triangle whose contact feature comes out empty makes no pair test and
// no contact; the next triangle goes on.
TEST_F(MeshBlockTest, ATriangleWithAnEmptyFeatureIsSkipped) {
  u32 built = 0;
  // Replaces the body that SetUp gave the builder. The counter is captured by reference and makes
  // the first triangle's feature empty and later ones hold three points.
  builder->Does([&built](PPCContext& c, u8* base) {
    Guest(c, base).Write<u32>(u32(c.r8.u64) + offsetof(ShapeRecord, count), built++ == 0 ? 0 : 3);
  });
  EXPECT_EQ(CollideBoxMeshBlock(g, object, mesh, 0, object_frame, mesh_frame, list), 1u);
  EXPECT_EQ(builder->calls().size(), 2u);
  EXPECT_EQ(pair->calls().size(), 1u);
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 1u);
  // tag_b is the triangle's index in the block, not the contact's place in the list: the contact
  // at place 0 carries 1 because triangle 0 added nothing.
  EXPECT_EQ(g.Read<u8>(Contact(list, 0) + offsetof(ListedContact, tag_b)), 1u) << "the second triangle's contact";
}

TEST_F(MeshBlockTest, ThirtyThirdContactIsDropped) {
  // With 31 contacts held, the first triangle's contact takes the last place, index 31. The second
  // is dropped when appended, and its index must not end up in the tag of the contact before it.
  for (u32 i = 0; i < 31; ++i) AddContact(list, {1, 0, 0, 0});
  EXPECT_EQ(CollideBoxMeshBlock(g, object, mesh, 0, object_frame, mesh_frame, list), 1u);
  EXPECT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 32u);
  EXPECT_EQ(g.Read<u8>(Contact(list, 31) + offsetof(ListedContact, tag_b)), 0u);  // the first triangle's contact
}

// A sphere against a block: each triangle's test gets the triangle, its
// material word and plane, the sphere with its frame in the mesh's, and the
// depth, the axis and the list; a triangle it finds apart adds nothing, one
// it finds overlapping the pair's contacts.
TEST_F(MeshBlockTest, ASphereTestsEachTriangleInTheMeshsFrame) {
  // The sphere a quarter turn about z, one unit above the mesh.
  const u32 turned = env.Alloc(64);
  // The mesh's frame is the identity, so the sphere's frame in the mesh's equals this one. The
  // quarter turn makes a transposed or inverted matrix visible: its first axis would be (0, -1, 0)
  // instead of (0, 1, 0).
  PutVec(turned, {0, 1, 0, 0});
  PutVec(turned + 16, {-1, 0, 0, 0});
  PutVec(turned + 32, {0, 0, 1, 0});
  PutVec(turned + 48, {0, 0, 1, 1});
  sphere_overlaps = {1};  // the second triangle
  EXPECT_EQ(CollideConvexMeshBlock(g, object, mesh, 300, turned, mesh_frame, list), 1u);
  ASSERT_EQ(sphere_test->calls().size(), 2u);
  for (u32 t = 0; t < 2; ++t) {
    const FakeCall& call = sphere_test->calls()[t];
    EXPECT_EQ(u32(call.r[2]), 0x1230u + t) << "the material word";
    EXPECT_EQ(u32(call.r[3]), g.Read<u32>(mesh + 216)) << "the triangle's plane";
    EXPECT_EQ(u32(call.r[4]), object);
    ExpectNear(GetVec(u32(call.r[0])), {-1, -1, 0});
    ExpectNear(GetVec(u32(call.r[5])), {0, 1, 0});
    ExpectNear(GetVec(u32(call.r[5]) + 48), {0, 0, 1});
  }
  EXPECT_EQ(list_seen, (std::vector<u32>{list, list}));
  EXPECT_EQ(depth_seen, (std::vector<float>{1.0e30f, 1.0e30f})) << "each test starts from the depth bound";
  // Both triangles are tested, but the first is found apart, so just the second goes on to the
  // pair test.
  EXPECT_EQ(pair->calls().size(), 1u);
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 1u);
  EXPECT_EQ(g.Read<u8>(Contact(list, 0) + offsetof(ListedContact, tag_b)), 1u) << "the second triangle's";
  EXPECT_TRUE(triangle_test->calls().empty());
}

// Every triangle apart: the block adds nothing, and the pair-table entries
// answer what the list held before.
TEST_F(MeshBlockTest, ConvexShapeMeetsNoTriangleAndTheEntriesPassTheBlock) {
  // sphere_overlaps is empty, so both triangles are tested and found apart. The list was empty as
  // well, which makes the answer 0.
  EXPECT_EQ(CollideConvexMeshBlock(g, object, mesh, 300, object_frame, mesh_frame, list), 0u);
  EXPECT_EQ(sphere_test->calls().size(), 2u);
  EXPECT_TRUE(triangle_test->calls().empty());
  EXPECT_TRUE(pair->calls().empty());
  EXPECT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 0u);

  // The pair-table entries pass the mesh's part as the block (one past the
  // array misses even with contacts held), the sphere's frame and the mesh's
  // in their places (the sphere two units above the mesh meets both
  // triangles) and the caller's list; the swapped one turns the list's
  // contacts round.
  struct Case {
    const char* name;
    bool swapped;
    u32 block, answer;
  };
  const u32 lifted = Frame({0, 0, 2, 1});
  for (const Case& c : {Case{"shift", false, 5, 1}, Case{"swapped", true, 5, 1}, Case{"shift, no block", false, 301, 0},
                        Case{"swapped, no block", true, 301, 0}}) {
    SCOPED_TRACE(c.name);
    const u32 fresh = List();
    // This contact decides the answer below. The fake still finds both triangles apart, so nothing
    // is added and the count stays at 1; an answer of 1 reflects the contact held before the call.
    // It also shows whether an entry turns the list round.
    AddContact(fresh, {0, 1, 0, 0});
    const size_t tests = sphere_test->calls().size();
    list_seen.clear();
    // The swapped entry takes the mesh first and its block as third argument; the other takes the
    // mesh second and the block as fourth. The marker fills the remaining part argument, so an
    // entry that read the wrong one would miss the block and run no test.
    const u32 answer = c.swapped ? env.Call<u32>(0x820F8EE0, mesh, object, c.block, kPoisonA, mesh_frame,
                                                 lifted, fresh)
                                 : env.Call<u32>(0x820FA9B8, object, mesh, kPoisonA, c.block, lifted,
                                                 mesh_frame, fresh);
    EXPECT_EQ(answer, c.answer);
    ASSERT_EQ(sphere_test->calls().size() - tests, c.answer != 0 ? 2u : 0u);
    if (c.answer != 0) {
      ExpectNear(GetVec(u32(sphere_test->calls().back().r[5]) + 48), {0, 0, 2});
      EXPECT_EQ(list_seen, (std::vector<u32>{fresh, fresh}));
    }
    ASSERT_EQ(g.Read<u32>(fresh + offsetof(ContactList, count)), 1u);
    // The swapped entry negates the contact held before, from (0, 1, 0) to (0, -1, 0), but leaves
    // it alone when the answer is 0.
    ExpectNear(GetVec(Contact(fresh, 0)), {0, c.swapped && c.answer ? -1.0f : 1.0f, 0});
  }
}

// ---- Sphere chains ------------------------------------------------------------

class SphereChainTest : public CollisionRoutineTest {
 protected:
  void SetUp() override {
    CollisionRoutineTest::SetUp();
    // Takes the sphere in r4, its frame in r8 and the list in r9. The sphere's values are copied
    // here because the driver reuses or retires the temporary after the call. The hit and contacts
    // fields are read on each call, so a test can change them between runs.
    pair_test = &env.AddFake("pair test").Does([this](PPCContext& c, u8* base) {
      Guest guest(c, base);
      const u32 sphere = u32(c.r4.u64), frame = u32(c.r8.u64);
      seen.push_back({guest.Read<u32>(sphere), guest.Read<float>(sphere + offsetof(CollisionShape, radius)),
                      guest.Read<float>(frame + 56), sphere});
      if (contacts) AppendTo(c, base, 6, {1, 0, 0, 0});
      c.r3.u64 = hit;
    });
    object = ShapeWith({{shape::kPairTestSlot, pair_test->address()}});
    chain = Chain({{0, 0.5f}, {1, 0.25f}, {2.5f, 0.75f}, {4, 1.25f}});
    // A chain position with z = 3 separates the frame's part of a sphere's height from its own
    // offset: the sphere at offset 2.5 must be seen at 5.5.
    chain_frame = Frame({1, 2, 3, 1});
    object_frame = Frame();
    list = List();
  }
  // Builds a chain from pairs of offset and radius. A negative count means the number of pairs, so
  // a chain with a truly negative count has to be made by writing the field afterwards.
  u32 Chain(const std::vector<std::pair<float, float>>& spheres, s32 count = -1) {
    const u32 c = env.Alloc(288);
    Class475Construct(g, c, 0);
    // The records start at +224 and take 16 bytes each, so four of them fill the 288 bytes
    // exactly. A fifth would be written past the allocation, which is why the loop stops at four
    // whatever the count says.
    for (u32 i = 0; i < spheres.size() && i < 4; ++i) {  // offset along the third axis in lane 2, radius in lane 3
      g.Write<float>(c + 232 + 16 * i, spheres[i].first);
      g.Write<float>(c + 236 + 16 * i, spheres[i].second);
    }
    g.Write<s32>(c + offsetof(SphereChainShape, count), count < 0 ? s32(spheres.size()) : count);
    return c;
  }
  // What one pair test saw of its sphere, copied during the call. The address is kept too, so a
  // test can look at the same memory again after the driver has returned.
  struct Seen {
    u32 vtable;
    float radius, z;
    u32 sphere;
  };
  FakeFunction* pair_test;
  std::vector<Seen> seen;
  u32 hit = 1;
  bool contacts = true;
  u32 object = 0, chain = 0, chain_frame = 0, object_frame = 0, list = 0;
};

TEST_F(SphereChainTest, EachSphereAtItsOffsetTaggedAndTurnedBack) {
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::world::routine::CollideSphereChain), object, chain, object_frame,
                          chain_frame, list),
            1u);
  ASSERT_EQ(seen.size(), 4u);
  const float radii[4] = {0.5f, 0.25f, 0.75f, 1.25f}, z[4] = {3, 4, 5.5f, 7};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].vtable, guest::core::title::kSphereVtable);
    EXPECT_FLOAT_EQ(seen[i].radius, radii[i]);
    EXPECT_FLOAT_EQ(seen[i].z, z[i]);
    // During the call this address held the sphere's table, as checked above; afterwards the same
    // word must hold the root table.
    EXPECT_EQ(g.Read<u32>(seen[i].sphere), guest::core::title::kRootVtable) << "temporary retired";
  }
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 4u);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(g.Read<u8>(Contact(list, i) + offsetof(ListedContact, tag_a)), 0u);
    // tag_b names the sphere within the chain and tag_a is 0, so both replace the 0x77 bytes that
    // the fake wrote.
    EXPECT_EQ(g.Read<u8>(Contact(list, i) + offsetof(ListedContact, tag_b)), i);
    ExpectNear(GetVec(Contact(list, i)), {1, 0, 0});  // the object's own view of the pair
  }
}

TEST_F(SphereChainTest, CountsAndFullLists) {
  struct Case {
    const char* name;
    s32 count;
    u32 earlier;
    u32 hit;
    bool contacts;
    size_t tests;
    u32 result, final_count;
  };
  // Here the answer reports whether a sphere hit, unlike the mesh blocks, where the list's content
  // decides. A hit without contacts thus gives 1 with a count of 0, and a full list gives 1 with
  // the count still 32. A count above 4 is cut to the four records, and zero or less runs no test.
  const std::vector<Case> cases = {
      {"no spheres", 0, 0, 1, true, 0, 0, 0},
      {"negative count", -2, 0, 1, true, 0, 0, 0},
      {"one sphere", 1, 0, 1, true, 1, 1, 1},
      {"two spheres", 2, 0, 1, true, 2, 1, 2},
      {"three spheres", 3, 0, 1, true, 3, 1, 3},
      {"four spheres", 4, 0, 1, true, 4, 1, 4},
      {"count 5 uses the 4 records", 5, 0, 1, true, 4, 1, 4},
      {"a hit without contacts", 3, 0, 1, false, 3, 1, 0},
      {"a full list: hit, nothing added", 3, 32, 1, true, 3, 1, 32},
      {"no hit", 3, 0, 0, false, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    hit = c.hit;
    contacts = c.contacts;
    // Written straight to the field, because the Chain helper would replace a negative count by
    // the number of pairs.
    g.Write<s32>(chain + offsetof(SphereChainShape, count), c.count);
    const u32 fresh = List();
    for (u32 i = 0; i < c.earlier; ++i) AddContact(fresh, {0, 1, 0, 0});
    EXPECT_EQ(CollideSphereChain(g, object, chain, object_frame, chain_frame, fresh), c.result);
    EXPECT_EQ(seen.size(), c.tests);
    EXPECT_EQ(g.Read<u32>(fresh + offsetof(ContactList, count)), c.final_count);
  }
}

TEST_F(SphereChainTest, FirstSphereAtOffsetZeroSitsAtTheFramePosition) {
  const u32 single = Chain({{0, 1}});
  CollideSphereChain(g, object, single, object_frame, chain_frame, list);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FLOAT_EQ(seen[0].z, 3.0f);
}

TEST_F(SphereChainTest, ChainAgainstShapeTagsOnlyTheFirstByte) {
  // The list is the fifth argument, in r7, after the sphere, the other shape and their two frames.
  FakeFunction& test = Appending(AddressOf(guest::world::routine::CollideSphereCapsule), "sphere-capsule", 4, 1);
  const u32 other = env.Alloc(224), other_frame = Frame();
  EXPECT_EQ(CollideSphereChainShape(g, chain, other, chain_frame, other_frame, list), 1u);
  ASSERT_EQ(test.calls().size(), 4u);
  EXPECT_EQ(u32(test.calls()[3].r[1]), other);
  EXPECT_EQ(u32(test.calls()[3].r[3]), other_frame);
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 4u);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(g.Read<u8>(Contact(list, i) + offsetof(ListedContact, tag_a)), i);
    EXPECT_EQ(g.Read<u8>(Contact(list, i) + offsetof(ListedContact, tag_b)), 0x77u);
  }
}

TEST_F(SphereChainTest, ChainPairTestsEverySpherePair) {
  // The sphere-sphere driver takes (A, B, A's frame, B's frame, list): the
  // heights of the two frames as each call saw them.
  std::vector<std::pair<float, float>> heights;
  FakeFunction& test = env.FakeAt(AddressOf(guest::world::routine::CollideSphereSphere), "sphere-sphere")
                           .Does([&](PPCContext& c, u8* base) {
                             Guest guest(c, base);
                             // The heights are taken during the call, at +56, the third lane of
                             // each frame's position. The drivers may reuse one frame for several
                             // spheres, so reading through the recorded pointers later could show
                             // the last sphere's height for all of them.
                             heights.push_back({guest.Read<float>(c.r5.u32 + 56), guest.Read<float>(c.r6.u32 + 56)});
                             AppendTo(c, base, 4, {0, 0, 1, 0});
                             c.r3.u64 = 1;
                           });
  const u32 other = Chain({{0, 1}, {1, 1}});
  EXPECT_EQ(CollideSphereChainPair(g, chain, other, chain_frame, object_frame, list), 1u);
  ASSERT_EQ(test.calls().size(), 8u);
  const float offsets[4] = {0, 1, 2.5f, 4};
  ASSERT_EQ(heights.size(), 8u);
  for (u32 k = 0; k < 8; ++k) {
    // The first chain is the outer loop and the second the inner one. Call 5, for example, pairs
    // sphere 5 / 2 = 2 at height 3 + 2.5 = 5.5 with sphere 5 % 2 = 1 at height 1, and its contact
    // is tagged 2 and 1.
    EXPECT_FLOAT_EQ(heights[k].first, 3.0f + offsets[k / 2]) << k;
    EXPECT_FLOAT_EQ(heights[k].second, float(k % 2)) << k;
  }
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 8u);
  for (u32 k = 0; k < 8; ++k) {
    EXPECT_EQ(g.Read<u8>(Contact(list, k) + offsetof(ListedContact, tag_a)), k / 2);
    EXPECT_EQ(g.Read<u8>(Contact(list, k) + offsetof(ListedContact, tag_b)), k % 2);
  }
  const u32 empty = Chain({}), fresh = List();
  EXPECT_EQ(CollideSphereChainPair(g, chain, empty, chain_frame, object_frame, fresh), 0u);
  EXPECT_EQ(g.Read<u32>(fresh + offsetof(ContactList, count)), 0u);
}

// Puts the object of SphereChainTest into a compound as its one part, so hit and contacts still
// steer what each sphere finds. When no sphere hits, the driver goes on to the separation query
// faked here.
class CompoundPartTest : public SphereChainTest {
 protected:
  void SetUp() override {
    SphereChainTest::SetUp();
    sub = object;
    PutVec(sub + offsetof(CollisionShape, frame), {1, 0, 0, 0});
    PutVec(sub + offsetof(CollisionShape, frame) + 16, {0, 1, 0, 0});
    PutVec(sub + offsetof(CollisionShape, frame) + 32, {0, 0, 1, 0});
    PutVec(sub + offsetof(CollisionShape, frame) + 48, {0, 0, 0, 1});
    compound = env.Alloc(256);
    parts = CountedWords(1);
    g.Write<u32>(parts, sub);
    g.Write<u32>(compound + offsetof(CompoundShape, parts), parts);
    env.FakeAt(AddressOf(guest::objects::routine::ApplyShapeOffset), "copy vectors");
    // The intersection query under the separation vector, out of its
    // distance mode: its vector out is its ninth argument, on the stack.
    separation = &env.FakeAt(AddressOf(guest::world::routine::GjkIntersect), "closest points")
                      .Does([this](PPCContext& c, u8* base) {
                        Guest guest(c, base);
                        // Copies the radius and half-height of the capsule in r3 while the call
                        // runs, so the test can check that they came from the chain's own two
                        // fields.
                        capsule_seen = {guest.Read<float>(u32(c.r3.u64) + 208), guest.Read<float>(u32(c.r3.u64) + 212)};
                        // The vector has length 3 on purpose: a driver that stored it without
                        // normalising would leave (0, 3, 0) instead of (0, 1, 0) as the axis.
                        PutVec(guest.Read<u32>(c.r1.u32 + kParameterSaveOffset + 64 + 4), {0, 3, 0, 0});
                        c.r3.u64 = apart ? 0 : 1;
                      });
    g.Write<float>(chain + offsetof(SphereChainShape, radius), 0.5f);
    g.Write<float>(chain + offsetof(SphereChainShape, half_height), 4.0f);
  }
  FakeFunction* separation;
  u32 sub = 0, compound = 0, parts = 0, apart = 1;
  std::pair<float, float> capsule_seen;
};

TEST_F(CompoundPartTest, HitsTagSphereAndPart) {
  // The array holds one part, yet part number 0x40000000 must reach it, so the high bit has no say
  // in the lookup. As a byte offset the number wraps: four times 0x40000000 is 0 in 32 bits.
  EXPECT_EQ(CollideSphereChainCompoundPart(g, chain, compound, 0x40000000, chain_frame, object_frame, list), 1u);
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 4u);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(g.Read<u8>(Contact(list, i) + offsetof(ListedContact, tag_a)), i);
    EXPECT_EQ(g.Read<u8>(Contact(list, i) + offsetof(ListedContact, tag_b)), 0u);  // part 0x40000000, low 8 bits
  }
  EXPECT_TRUE(separation->calls().empty());
}

TEST_F(CompoundPartTest, NoHitRecordsTheSeparatingAxis) {
  // Both fields are cleared, so the spheres report no hit and leave the list empty, which is the
  // condition for the separation query.
  hit = 0;
  contacts = false;
  EXPECT_EQ(CollideSphereChainCompoundPart(g, chain, compound, 0, chain_frame, object_frame, list), 0u);
  ASSERT_EQ(separation->calls().size(), 1u);
  EXPECT_EQ(capsule_seen, (std::pair<float, float>{0.5f, 4.0f}));
  EXPECT_EQ(u32(separation->calls()[0].r[5]), 0u);    // no distance mode
  EXPECT_EQ(u32(separation->calls()[0].r[6]), 100u);  // passes
  EXPECT_NE(u32(separation->calls()[0].r[7]), 0u);    // the simplex's room
  EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, separated)), 1u);
  ExpectNear(GetVec(list + offsetof(ContactList, axis)), {0, 1, 0});
  // The fake now answers 1, which means the shapes meet. The query still writes its vector, but
  // the driver must not mark the list as separated.
  apart = 0;
  const u32 fresh = List();
  CollideSphereChainCompoundPart(g, chain, compound, 0, chain_frame, object_frame, fresh);
  EXPECT_EQ(g.Read<u8>(fresh + offsetof(ContactList, separated)), 0u);
}

TEST_F(CompoundPartTest, PartsTheCompoundDoesNotHoldGiveNothing) {
  // The single entry is left unwritten, so this case counts on new guest memory being zero, as the
  // empty lists do for their count.
  const u32 null_sub = CountedWords(1);
  for (const auto& [name, array, part] : std::vector<std::tuple<const char*, u32, u32>>{
           {"index past the array", parts, 1}, {"no array", 0u, 0}, {"empty entry", null_sub, 0}}) {
    SCOPED_TRACE(name);
    g.Write<u32>(compound + offsetof(CompoundShape, parts), array);
    const u32 fresh = List();
    EXPECT_EQ(CollideSphereChainCompoundPart(g, chain, compound, part, chain_frame, object_frame, fresh), 0u);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(separation->calls().empty());
    EXPECT_EQ(g.Read<u8>(fresh + offsetof(ContactList, separated)), 0u);
  }
}

// ---- Pair-table entries and adapters --------------------------------------------

using Entry = std::function<u32(guest::testing::GuestEnvironment&, u32, u32, u32, u32, u32, u32, u32)>;

// Wraps a routine that takes a Guest so that it has the same form as Entry, which starts from the
// environment. The routine is called directly, not through its guest address, and the pointer is
// copied into the lambda because the parameter is gone by then.
Entry Host(u32 (*fn)(Guest&, u32, u32, u32, u32, u32, u32, u32)) {
  return [fn](guest::testing::GuestEnvironment& t, u32 a, u32 b, u32 pa, u32 pb, u32 ta, u32 tb, u32 list) {
    return fn(t.g(), a, b, pa, pb, ta, tb, list);
  };
}

class PairEntryTest : public CollisionRoutineTest {};

TEST_F(PairEntryTest, ObjectPairEntriesPassOnAndTurnContacts) {
  namespace wr = guest::world::routine;
  // Names the positions in the args array. A case's list says which argument each register must
  // receive: {B, A, TB, TA, L} means that r3 holds args[1], or 0x1000B000, and r5 holds args[5],
  // or 0x1000D000.
  enum Arg { A, B, PA, PB, TA, TB, L };
  struct Case {
    const char* name;
    Entry entry;
    u32 target;  // the routine's address
    std::vector<Arg> passed;
    bool swapped;
  };
  const std::vector<Case> cases = {
      {"ShiftToBoxBoxTest", Host(ShiftToBoxBoxTest), AddressOf(wr::CollideBoxBox), {A, B, TA, TB, L}, false},
      {"ShiftToPairTestB", Host(ShiftToPairTestB), AddressOf(wr::CollideBoxSphere), {A, B, TA, TB, L}, false},
      {"ShiftToBoxCapsuleTest", Host(ShiftToBoxCapsuleTest), AddressOf(wr::CollideBoxCapsule), {A, B, TA, TB, L}, false},
      {"SwappedCapsuleBoxTest", Host(SwappedCapsuleBoxTest), AddressOf(wr::CollideBoxCapsule), {B, A, TB, TA, L}, true},
      {"SwappedPairTestD", Host(SwappedPairTestD), AddressOf(wr::CollideSphereCapsule), {B, A, TB, TA, L}, true},
      {"SwappedPairTestE", Host(SwappedPairTestE), AddressOf(wr::CollideCapsuleCapsule), {B, A, TB, TA, L}, true},
      {"CollideCompoundPartShape", Host(CollideCompoundPartShape),
       AddressOf(guest::input::routine::CollideCompoundElement), {B, A, PA, TB, TA, L}, true},
  };
  for (const Case& c : cases) {
    for (const u32 hit : {1u, 0u}) {
      SCOPED_TRACE(std::string(c.name) + (hit ? ", hit" : ", no hit"));
      const u32 list = env.Alloc(sizeof(ContactList) + 64);
      AddContact(list, {0, 1, 0, 0});  // held before the call
      // The shape and frame addresses are just numbers to compare; the fakes don't read through
      // them. The list is the one real address, since contacts are appended to it.
      const u32 args[7] = {0x1000A000, 0x1000B000, kPoisonA, kPoisonB, 0x1000C000, 0x1000D000, list};
      // Bound again for each run, because cases share target addresses and the check below expects
      // a single call. The list comes last in each case, so its register follows from the length
      // of the list of passed arguments.
      FakeFunction& test = Appending(c.target, c.name, unsigned(c.passed.size() - 1), hit, hit);
      EXPECT_EQ(c.entry(env, args[0], args[1], args[2], args[3], args[4], args[5], args[6]), hit);
      ASSERT_EQ(test.calls().size(), 1u);
      for (u32 k = 0; k < c.passed.size(); ++k) EXPECT_EQ(u32(test.calls()[0].r[k]), args[c.passed[k]]) << k;
      ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 1 + hit);
      // After a hit, a swapped entry turns the whole list, the contact held before included.
      // Without a hit the list is left as it was.
      const float sign = c.swapped && hit ? -1.0f : 1.0f;
      ExpectNear(GetVec(Contact(list, 0)), {0, sign, 0});
      if (hit) ExpectNear(GetVec(Contact(list, 1)), {0, 0, sign});
    }
  }
}

TEST_F(PairEntryTest, NegationWalksAtMostTheListsContacts) {
  struct Case {
    const char* name;
    s32 count;
    u32 contacts;
    u32 negated;
  };
  // A negative count negates nothing, although a contact lies in the first place. A count of 40 is
  // limited to the 32 places, so the contact written at index 32 must keep its sign.
  const std::vector<Case> cases = {
      {"a hit without contacts", 0, 0, 0}, {"negative count", -1, 1, 0}, {"count 40", 40, 33, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The additional 64 bytes give room for the contact just past the list's last place, which
    // shows whether the walk stops in time.
    const u32 list = env.Alloc(sizeof(ContactList) + 64);
    for (u32 i = 0; i < c.contacts; ++i) PutVec(Contact(list, i), {1, 0, 0, 0});
    g.Write<s32>(list + offsetof(ContactList, count), c.count);
    // Reports a hit without touching the list. The hit is needed because a swapped entry turns
    // contacts just after one, and the count prepared above has to stay as it is.
    env.FakeAt(AddressOf(guest::world::routine::CollideCapsuleCapsule)).Returns(1);
    EXPECT_EQ(SwappedPairTestE(g, 1, 2, 3, 4, 5, 6, list), 1u);
    for (u32 i = 0; i < c.contacts; ++i) {
      EXPECT_FLOAT_EQ(Float(Contact(list, i)), i < c.negated ? -1.0f : 1.0f) << i;
    }
  }
}

TEST_F(PairEntryTest, ChainEntriesReachTheChainRoutines) {
  FakeFunction& pair = env.AddFake("pair test").Does([](PPCContext& c, u8* base) {
    AppendTo(c, base, 6, {1, 0, 0, 0});
    c.r3.u64 = 1;
  });
  const u32 object = ShapeWith({{shape::kPairTestSlot, pair.address()}});
  const u32 chain = env.Alloc(288);
  Class475Construct(g, chain, 0);
  // One sphere keeps each entry to a single inner test, so the new contact is the one right after
  // those already held.
  g.Write<s32>(chain + offsetof(SphereChainShape, count), 1);
  const u32 frame_a = Frame(), frame_b = Frame();

  // Object first: the chain routine's own view.
  u32 list = List();
  AddContact(list, {0, 1, 0, 0});
  // The object comes first here, so its frame is frame_a and the chain's is frame_b; in the next
  // call the order of the shapes, and with it the meaning of the frames, is reversed.
  EXPECT_EQ(env.Call<u32>(0x820F9A00, object, chain, kPoisonA, kPoisonB, frame_a, frame_b, list), 1u);
  ExpectNear(GetVec(Contact(list, 0)), {0, 1, 0});
  ExpectNear(GetVec(Contact(list, 1)), {1, 0, 0});
  // Chain first: every contact turned round, the earlier one too.
  list = List();
  AddContact(list, {0, 1, 0, 0});
  EXPECT_EQ(env.Call<u32>(0x820F9338, chain, object, kPoisonA, kPoisonB, frame_a, frame_b, list), 1u);
  ExpectNear(GetVec(Contact(list, 0)), {0, -1, 0});
  ExpectNear(GetVec(Contact(list, 1)), {-1, 0, 0});
  EXPECT_EQ(u32(pair.calls().back().r[4]), frame_b);  // the object's transform

  // Chain against a shape: the part arguments dropped.
  FakeFunction& capsule = Appending(AddressOf(guest::world::routine::CollideSphereCapsule), "sphere-capsule", 4, 1);
  list = List();
  EXPECT_EQ(env.Call<u32>(0x820F9328, chain, object, kPoisonA, kPoisonB, frame_a, frame_b, list), 1u);
  ASSERT_EQ(capsule.calls().size(), 1u);
  EXPECT_EQ(u32(capsule.calls()[0].r[1]), object);
  EXPECT_EQ(u32(capsule.calls()[0].r[3]), frame_b);

  // Chain pair, swapped: the chains exchanged, contacts turned.
  Appending(AddressOf(guest::world::routine::CollideSphereSphere), "sphere-sphere", 4, 1);
  list = List();
  EXPECT_EQ(env.Call<u32>(0x820F9290, chain, chain, kPoisonA, kPoisonB, frame_a, frame_b, list), 1u);
  ExpectNear(GetVec(Contact(list, 0)), {0, 0, -1});

  // Chain against a compound's part: the second part argument is the part.
  const u32 compound = env.Alloc(256), parts = CountedWords(3);
  // The part sits at index 2, byte offset 8, and the two before it are left unset. An entry that
  // took another index would find no part and report no hit.
  g.Write<u32>(parts + 8, object);
  g.Write<u32>(compound + offsetof(CompoundShape, parts), parts);
  list = List();
  EXPECT_EQ(env.Call<u32>(0x820F93D0, chain, compound, kPoisonA, 2u, frame_a, frame_b, list), 1u);
  EXPECT_EQ(g.Read<u8>(Contact(list, 0) + offsetof(ListedContact, tag_b)), 2u);
  list = List();
  // With the compound first, the part number moves to the third argument and the marker to the
  // fourth. The frames are exchanged as well, so the chain keeps frame_a.
  EXPECT_EQ(CollideCompoundPartSphereChain(g, compound, chain, 2, kPoisonB, frame_b, frame_a, list), 1u);
  EXPECT_EQ(g.Read<u8>(Contact(list, 0) + offsetof(ListedContact, tag_b)), 2u);
  ExpectNear(GetVec(Contact(list, 0)), {1, 0, 0});  // the part's own view, as its test wrote it
}

TEST_F(MeshBlockTest, SwappedEntriesPassTheFirstPartAsTheBlock) {
  for (const u32 entry : {0x820F8E48u, 0x820F8F78u}) {
    SCOPED_TRACE(entry);
    const u32 fresh = List();
    // The mesh comes first, so the block is the third argument and the marker the fourth.
    // sphere_overlaps is empty, so the two contacts can't come from the sphere's driver. The pair
    // fake wrote (0, 0, 1), which must arrive turned round.
    EXPECT_EQ(env.Call<u32>(entry, mesh, object, 300u, kPoisonB, mesh_frame, object_frame, fresh), 1u);
    ASSERT_EQ(g.Read<u32>(fresh + offsetof(ContactList, count)), 2u);
    EXPECT_EQ(g.Read<u8>(Contact(fresh, 0) + offsetof(ListedContact, tag_d)), 300u & 0xFF);
    ExpectNear(GetVec(Contact(fresh, 0)), {0, 0, -1});
  }
}

// The touch owner's frame forwarder reaches a least form that answers 0.
// The owned-array walk is the clip selection over the Class406 object's
// first array: with no clips it clears bit 0x01 of the byte +152 and no
// other, and stores no index (0xFF) in +153; every register reaches it as
// the forwarder received it.
TEST_F(PairEntryTest, ForwardersContinueInTheirRoutines) {
  EXPECT_EQ(env.Call<u32>(0x820F9BF8u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u), 0u);
  const u32 object = env.Alloc(156);
  // The three start values separate clearing one bit from storing a fixed byte: 0xFF must become
  // 0xFE, 0x01 must become 0, and 0xFE must stay. The 0x05 at +153 makes the store of 0xFF
  // visible.
  for (const u8 flags : {u8{0xFF}, u8{0x01}, u8{0xFE}}) {
    g.Write<u8>(object + 152, flags);
    g.Write<u8>(object + 153, 0x05);
    env.Call(0x820FB3F0u, object, 2u, 3u, 4u, 5u, 6u, 7u, 8u);
    EXPECT_EQ(g.Read<u8>(object + 152), flags & 0xFE) << int{flags};
    EXPECT_EQ(g.Read<u8>(object + 153), 0xFFu);
  }
  // Bound after the loop because the loop needs the real routine's effect on the object. From here
  // on the fake takes its place and just records the registers, which are compared at their full
  // 64 bits.
  guest::testing::FakeFunction& select = env.FakeAt(AddressOf(guest::world::routine::SelectLongestClip));
  env.Call(0x820FB3F0u, object, 2u, 3u, 4u, 5u, 6u, 7u, 8u);
  ASSERT_EQ(select.calls().size(), 1u);
  const auto& r = select.calls()[0].r;
  EXPECT_EQ((std::vector<u64>(r.begin(), r.end())), (std::vector<u64>{object, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace corvale::guest::world::testing
