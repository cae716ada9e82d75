/*
 * Runs the type getters, the creators and the ball copy routine for three joint definition kinds
 * in emulated guest memory and checks the registers and bytes they leave behind. The table of
 * kinds drives the getter, creator and allocation failure tests, so one loop body covers ball,
 * hinge and weld. Creators get their storage through a heap whose arena points at a faked
 * allocator, which records its arguments and can be told to fail. The title constants must be in
 * place before a creator runs, because the default field values are read from them.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/world/articulated_body.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

namespace routine = guest::world::routine;

// The two limits differ from each other, from zero and from one, so a default field's value shows
// which title constant it was loaded from.
constexpr float kFirstLimit = 0.75f, kSecondLimit = -0.5f, kOne = 1.0f;

class JointDefinitionTest : public guest::testing::GuestTest {
 protected:
  JointDefinitionTest() {
    env.PutTitle<float>(0x820025D8, kFirstLimit);
    env.PutTitle<float>(0x820025D4, kSecondLimit);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, kOne);
    env.FakeAt(AddressOf(guest::objects::routine::Class730GetType)).Returns(0x730);
    // A creator reaches the allocator by following heap + 40 to the arena, the arena's first word
    // to this table, and the table's fifth slot to the fake.
    const u32 arena_vtable = env.Alloc(4 * 8);
    g.Write<u32>(arena_vtable + 4 * 4, allocate.address());
    // The requested size arrives in r4, and 64 spare bytes are added to it. The fake reads fail at
    // call time, so a test can switch it on after the fixture has been built.
    allocate.Does([this](PPCContext& c, u8*) { c.r3.u64 = fail ? 0 : env.Alloc(c.r4.u32 + 64); });
    const u32 arena = env.Alloc(16);
    g.Write<u32>(arena, arena_vtable);
    heap = env.Alloc(64);
    g.Write<u32>(heap + 40, arena);
  }
  u32 Create(u32 creator) { return env.Call<u32>(creator, heap, kOwner); }
  float F(u32 def, u32 offset) { return g.Read<float>(def + offset); }

  static constexpr u32 kOwner = 0x7700;
  u32 heap = 0;
  bool fail = false;
  // This initializer runs before the constructor body, which already needs the fake's address for
  // the arena table.
  guest::testing::FakeFunction& allocate = env.AddFake("allocate");
};

struct Kind {
  const char* name;
  u32 getter, creator, id, cache, text, second_text, size, vtable, kind;
};
constexpr Kind kKinds[] = {
    {"ball", AddressOf(routine::BallJointDefGetType), AddressOf(routine::BallJointDefCreate), 731, 0x824B8D48,
     0x8200418C, 0x8200417C, 384, 0x820025E0, 0},
    {"hinge", AddressOf(routine::HingeJointDefGetType), AddressOf(routine::HingeJointDefCreate), 732, 0x8244E9E4,
     0x820041AC, 0x820041A0, 256, 0x82002628, 1},
    {"weld", AddressOf(routine::WeldJointDefGetType), AddressOf(routine::WeldJointDefCreate), 740, 0x824BD2C4,
     0x820041C4, 0x820041B8, 208, 0x82002670, 2},
};

TEST_F(JointDefinitionTest, EachGetterRegistersOnceUnderTheJointDefinitionBase) {
  auto& registry = env.FakeAt(AddressOf(guest::core::routine::RegisterType), "register");
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    // Each kind gets its own descriptor, for example 0x9000 + 731 for the ball, so an answer taken
    // from another kind's cache word would not match.
    registry.Returns(0x9000 + k.id);
    const size_t before = registry.calls().size();
    EXPECT_EQ(env.Call<u32>(k.getter), 0x9000 + k.id);
    EXPECT_EQ(env.Call<u32>(k.getter), 0x9000 + k.id);
    ASSERT_EQ(registry.calls().size(), before + 1) << "the second call answers the cached descriptor";
    const auto& r = registry.calls().back().r;
    // The fourth argument must be what the faked base getter returned, which ties each kind to its
    // parent type. The final three registers must be zero.
    EXPECT_EQ((std::array<u32, 8>{u32(r[0]), u32(r[1]), u32(r[2]), u32(r[3]), u32(r[4]), u32(r[5]), u32(r[6]), u32(r[7])}),
              (std::array<u32, 8>{k.text, k.second_text, k.id, 0x730, k.creator, 0, 0, 0}));
    EXPECT_EQ(g.Read<u32>(k.cache), 0x9000 + k.id);
  }
}

TEST_F(JointDefinitionTest, CreatorsBuildEachKindWithItsDefaultsHungOnTheWorld) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const u32 def = Create(k.creator);
    ASSERT_NE(def, 0u);
    const auto& r = allocate.calls().back().r;
    // The first register is left unchecked. The size is the kind's full definition size, so the
    // ball must ask for 384 bytes.
    EXPECT_EQ((std::array<u32, 3>{u32(r[1]), u32(r[2]), u32(r[3])}), (std::array<u32, 3>{k.size, 16, 0}));
    const JointDef& d = g.At(Ptr<JointDef>(def));
    EXPECT_EQ(u32{d.vtable}, k.vtable);
    EXPECT_EQ(u32{d.owner}, kOwner);
    EXPECT_EQ(g.Read<u8>(def + 8), 0);
    EXPECT_EQ(g.Read<u16>(def + 44), 0);
    EXPECT_EQ(g.Read<u16>(def + 46), 0);
    EXPECT_EQ(g.Read<s32>(def + 48), -1);
    EXPECT_EQ(g.Read<s32>(def + 52), JointField::kOnWorld);
    EXPECT_EQ(u32{d.flags}, 0u);
    EXPECT_EQ(u32{d.kind}, k.kind);
  }
  const u32 ball = Create(kKinds[0].creator), hinge = Create(kKinds[1].creator);
  // The ball keeps three floats per group, one for each axis, so axis 2 of the group at 208 is
  // read at 216.
  for (u32 axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(F(ball, 208 + 4 * axis), kFirstLimit);
    EXPECT_EQ(F(ball, 224 + 4 * axis), kSecondLimit);
    EXPECT_EQ(F(ball, 272 + 4 * axis), kFirstLimit);
    EXPECT_EQ(F(ball, 288 + 4 * axis), kSecondLimit);
  }
  for (const u32 at : {240u, 256u, 304u, 320u, 336u, 352u}) EXPECT_EQ(F(ball, at), 0.0f) << at;
  EXPECT_EQ(F(ball, 368), kOne);
  // These are eleven consecutive floats, from 208 up to 208 + 4 * 10 = 248.
  const std::array<std::pair<u32, float>, 11> hinge_fields = {{{208, kFirstLimit}, {212, kSecondLimit}, {216, 0}, {220, 0},
                                                              {224, kFirstLimit}, {228, kSecondLimit}, {232, 0}, {236, 0},
                                                              {240, 0}, {244, 0}, {248, kOne}}};
  for (const auto& [at, want] : hinge_fields) EXPECT_EQ(F(hinge, at), want) << at;
}

TEST_F(JointDefinitionTest, AFailingAllocatorAnswersNoDefinitionAndConstructsNothing) {
  fail = true;
  // Faking the two constructors records a call made on a null block. The weld has no such fake
  // here, so only its null answer is checked.
  auto& ball = env.FakeAt(AddressOf(guest::objects::routine::CollisionShapeAConstruct), "ball constructor");
  auto& hinge = env.FakeAt(AddressOf(guest::objects::routine::CollisionShapeBConstruct), "hinge constructor");
  for (const Kind& k : kKinds) EXPECT_EQ(Create(k.creator), 0u) << k.name;
  // One request per kind means that a creator does not retry after a failure.
  EXPECT_EQ(allocate.calls().size(), 3u);
  EXPECT_TRUE(ball.calls().empty());
  EXPECT_TRUE(hinge.calls().empty());
}

TEST_F(JointDefinitionTest, TheBallCopyTakesTheBaseAndItsOwnFieldsOnly) {
  const u32 to = env.Alloc(384), from = env.Alloc(384);
  for (u32 at = 0; at < 384; at += 4) {
    // Every word carries its side in the top digit and its offset below, so a word copied from the
    // wrong place is noticed. The source word at 64 is 0x50000040.
    g.Write<u32>(to + at, 0xD0000000 | at);
    g.Write<u32>(from + at, 0x50000000 | at);
  }
  g.Call(routine::BallJointDefCopyFrom, to, from);
  for (u32 at = 0; at < 384; at += 4) {
    // The first eight bytes and the gaps at 56, 200 and 376, each eight bytes long, must keep the
    // destination's pattern.
    const bool copied = (at >= 8 && at < 56) || (at >= 64 && at < 200) || (at >= 208 && at < 376);
    EXPECT_EQ(g.Read<u32>(to + at), (copied ? 0x50000000u : 0xD0000000u) | at) << at;
  }
}

}  // namespace
}  // namespace corvale::guest::world
