/*
 * Checks the base routines of a shape object: its constructor, field copy, accessors, default
 * queries and a virtual forwarder. Memory is filled with 0xEE before most calls, so the tests can
 * tell a field that was written from one that was left alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/objects/physics/tests/physics_fixture.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {
namespace {

class ShapeBaseTest : public testing::PhysicsTest {
 protected:
  // Returns raw memory, not a constructed shape, so a test must set whatever fields its routine
  // reads.
  u32 Shape() {
    const u32 shape = env.Alloc(224);
    std::memset(g.Host(shape), 0xEE, 224);
    return shape;
  }
};

TEST_F(ShapeBaseTest, ConstructionSetsTheDefaults) {
  const u32 shape = Shape();
  env.Call(AddressOf(guest::objects::routine::Class551Construct), shape, 0x1234u);
  EXPECT_EQ(g.Read<u32>(shape + 0), guest::objects::title::kVtable);
  EXPECT_EQ(g.Read<u32>(shape + 4), 0x1234u);
  EXPECT_EQ(g.Read<u8>(shape + 80), 0u);
  EXPECT_EQ(g.Read<u8>(shape + 84), 0u);
  // The byte after 84 keeps its filler, so the constructor clears a single byte there.
  EXPECT_EQ(g.Read<u8>(shape + 85), 0xEEu);
  EXPECT_EQ(g.Read<u16>(shape + 120), 0u);
  EXPECT_EQ(g.Read<u16>(shape + 122), 0u);
  EXPECT_EQ(g.Read<u32>(shape + 124), 0u);
  EXPECT_EQ(g.Read<u32>(shape + 128), 0u);
  // Several of these numbers repeat the title constants set up by the fixture, so a change there
  // has to be made here too.
  const std::pair<u32, float> floats[] = {{132, -1.0f}, {136, 0.0f},   {140, 2.5f},   {144, 3.25f},
                                          {160, 0.0f},  {164, 0.0f},   {168, 0.0f},   {176, 1.0f},
                                          {180, 1.0f},  {184, 4.125f}, {188, 5.5f},   {192, 6.0625f},
                                          {196, 7.75f}};
  for (const auto& [offset, value] : floats) EXPECT_EQ(g.Read<float>(shape + offset), value) << offset;
  EXPECT_EQ(g.Read<s32>(shape + 200), -1);
  EXPECT_EQ(g.Read<s32>(shape + 204), -1);
  // Untouched: the gaps, the transform, the inertia's fourth lane.
  for (u32 offset : {8u, 12u, 16u, 76u, 148u, 156u, 172u, 208u}) EXPECT_EQ(Bits(shape + offset), 0xEEEEEEEEu) << offset;
}

TEST_F(ShapeBaseTest, CopyFromCopiesExactlyTheBaseFields) {
  // The first 16 bytes stay as they were, so the destination keeps its own table pointer and the
  // word at + 4. Bytes 81 to 83 and 148 to 159 are skipped as well.
  ExpectCopiesExactly(AddressOf(guest::objects::routine::Class551CopyFrom), 224, {{16, 81}, {84, 148}, {160, 208}});
}

TEST_F(ShapeBaseTest, AccessorsAndDefaultQueries) {
  const u32 shape = Shape(), out = env.Alloc(16);
  g.Write<u8>(shape + 80, 1);
  g.Write<u32>(shape + 124, 0xCAFE);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::Class551IsEnabled), shape) & 0xFF, 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::Class551GetUserWord), shape), 0xCAFEu);

  // The fixture's neutral value is 0.0, so a different one is needed to show that the queries load
  // the constant rather than produce a plain zero.
  env.PutTitle<float>(title::kNeutral, 0.375f);
  std::memset(g.Host(out), 0xEE, 16);
  // The output sits in the middle of the filled buffer, so a store wider than one float would
  // damage a neighbour.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::Class551DefaultQueryA), shape, 1u, 2u, 3u, out + 4), 0.375f);
  EXPECT_EQ(g.Read<float>(out + 4), 0.375f);
  EXPECT_EQ(Bits(out), 0xEEEEEEEEu);
  EXPECT_EQ(Bits(out + 8), 0xEEEEEEEEu);

  std::memset(g.Host(out), 0xEE, 16);
  // B has two outputs, placed 8 bytes apart so that the untouched word between them can be
  // checked.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::Class551DefaultQueryB), shape, 1u, 2u, out, out + 8), 0.375f);
  EXPECT_EQ(g.Read<float>(out), 0.375f);
  EXPECT_EQ(g.Read<float>(out + 8), 0.375f);
  EXPECT_EQ(Bits(out + 4), 0xEEEEEEEEu);

  std::memset(g.Host(out), 0xEE, 16);
  // Here the return value is an integer 0, and the neutral float goes to the output alone.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::Class551DefaultQueryC), shape, out + 4), 0u);
  EXPECT_EQ(g.Read<float>(out + 4), 0.375f);
  EXPECT_EQ(Bits(out), 0xEEEEEEEEu);
  EXPECT_EQ(Bits(out + 8), 0xEEEEEEEEu);
}

TEST_F(ShapeBaseTest, ForwardToSlot37PassesEveryArgument) {
  auto& slot = env.AddFake("slot37").Returns(0x77).ReturnsFloat(2.5);
  const u32 vtable = env.Alloc(4 * 40), shape = Shape();
  // The forwarder must go through the object's own table, so a fake in slot 37 catches the call.
  g.Write<u32>(vtable + 4 * 37, slot.address());
  g.Write<u32>(shape, vtable);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ForwardToSlot37), shape, 1u, 2u, 3u, 4u, 5u, 6u), 0x77u);
  ASSERT_EQ(slot.calls().size(), 1u);
  const auto& r = slot.calls()[0].r;
  EXPECT_EQ(r[0], shape);
  // Each argument equals its register position, so a dropped or swapped one shows at once.
  for (u32 i = 1; i <= 6; ++i) EXPECT_EQ(r[i], i);
}

}  // namespace
}  // namespace corvale::guest::objects::physics
