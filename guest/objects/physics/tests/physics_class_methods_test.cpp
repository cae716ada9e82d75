/*
 * Checks a mixed set of guest routines from the physics classes: a field copy, a factory-bound
 * instance slot, a walk over a body's contacts, a small fixed list and several forwarders. Each
 * test lays out just the fields its routine reads, at raw offsets in guest memory. Fakes take the
 * place of callees and virtual slots, so the tests check which calls are made, with which
 * arguments, and what is stored afterwards.
 */
#include <gtest/gtest.h>

#include "guest/core/objects.h"
#include "guest/objects/physics/tests/physics_fixture.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects::physics {
namespace {

using PhysicsClassMethodsTest = testing::PhysicsTest;

TEST_F(PhysicsClassMethodsTest, DualMatrixObjectCopiesItsFieldsAfterTheBase) {
  // With the base copy faked, bytes below 96 keep their sentinel, so the range check sees just
  // what the derived routine copies itself.
  auto& base_copy = env.FakeAt(AddressOf(guest::core::routine::ManagedObjectCopyFrom), "ManagedObject::CopyFrom");
  // The range ends at 257 because the flag byte at 256 is the last one copied.
  ExpectCopiesExactly(AddressOf(guest::objects::routine::DualMatrixObjectCopyFrom), 264, {{96, 257}});
  ASSERT_EQ(base_copy.calls().size(), 1u);
  const u32 self = env.Alloc(264);
  // The full argument comes back, but just its low byte is stored: 0x1A5 leaves 0xA5.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::DualMatrixObjectSetFlagByte), self, 0x1A5u), 0x1A5u);
  EXPECT_EQ(g.Read<u8>(self + 256), 0xA5);
}

// An instance remembers its factory at + 8 and its key at + 12. Rebinding compares the factory
// alone: a match keeps the instance, while a mismatch deletes it through slot 9 and asks the new
// factory's creator for another. A surviving or new instance is then told through slot 6.
TEST_F(PhysicsClassMethodsTest, RebindWithKeyKeepsTheSameFactorysInstance) {
  auto& create = env.AddFake("creator");
  auto& bound = env.AddFake("bound");
  auto& destroy = env.AddFake("delete");
  const u32 instance_table = env.Alloc(64);
  g.Write<u32>(instance_table + 4 * 6, bound.address());
  g.Write<u32>(instance_table + 4 * 9, destroy.address());
  const u32 made = env.Alloc(16), old = env.Alloc(16);
  g.Write<u32>(made, instance_table);
  g.Write<u32>(old, instance_table);
  create.Returns(made);
  const u32 descriptor = env.Alloc(32);
  // The creator is found indirectly: slot 13 of the factory returns this descriptor, and the
  // function pointer sits at + 16.
  g.Write<u32>(descriptor + 16, create.address());
  auto& type = env.AddFake("type").Returns(descriptor);
  const u32 factory_table = env.Alloc(64), factory = env.Alloc(16);
  g.Write<u32>(factory_table + 4 * 13, type.address());
  g.Write<u32>(factory, factory_table);
  const u32 slot = env.Alloc(4);

  g.Write<u32>(slot, old);
  g.Write<u32>(old + 8, 0x999);  // made by another factory
  env.Call(AddressOf(guest::objects::routine::InstanceSlotRebindWithKey), 0xA0u, 0xB0u, factory, slot);
  EXPECT_EQ(destroy.calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(slot), made);
  EXPECT_EQ(g.Read<u32>(made + 8), factory);
  EXPECT_EQ(g.Read<u32>(made + 12), 0xB0u);
  EXPECT_EQ(create.calls().back().r[0], 0xA0u);
  EXPECT_EQ(create.calls().back().r[1], 0xB0u);
  ASSERT_EQ(bound.calls().size(), 1u);
  EXPECT_EQ(bound.calls()[0].r[1], 0xA0u);
  EXPECT_EQ(bound.calls()[0].r[2], 1u);

  env.Call(AddressOf(guest::objects::routine::InstanceSlotRebindWithKey), 0xA1u, 0xB1u, factory, slot);
  // The stored key stays 0xB0 although 0xB1 was passed, yet the bound call is still made.
  EXPECT_EQ(create.calls().size(), 1u) << "same factory, new key: kept";
  EXPECT_EQ(g.Read<u32>(made + 12), 0xB0u);
  EXPECT_EQ(bound.calls().size(), 2u);

  // A foreign factory word makes the slot's instance count as a mismatch again, which forces the
  // path through the creator.
  g.Write<u32>(made + 8, 0x999);
  create.Returns(0);
  env.Call(AddressOf(guest::objects::routine::InstanceSlotRebindWithKey), 0xA2u, 0xB2u, factory, slot);
  EXPECT_EQ(g.Read<u32>(slot), 0u) << "a creator that makes nothing leaves the slot empty";
  EXPECT_EQ(bound.calls().size(), 2u);
  // With a null instance, storing the factory and key would land at guest addresses 8 and 12, so
  // both must still be zero.
  EXPECT_EQ(g.Read<u32>(8), 0u);
  EXPECT_EQ(g.Read<u32>(12), 0u);

  g.Write<u32>(descriptor + 16, 0);
  env.Call(AddressOf(guest::objects::routine::InstanceSlotRebindWithKey), 0xA2u, 0xB2u, factory, slot);
  EXPECT_EQ(g.Read<u32>(slot), 0u) << "no creator";
  // The slot is filled again so that there is something to delete when the factory is 0.
  g.Write<u32>(slot, old);
  env.Call(AddressOf(guest::objects::routine::InstanceSlotRebindWithKey), 0xA2u, 0xB2u, 0u, slot);
  EXPECT_EQ(g.Read<u32>(slot), 0u) << "factory 0 deletes";
  EXPECT_EQ(bound.calls().size(), 2u);
}

// A contact sits in the rings of two bodies. It names them at + 16 and + 20, and the matching next
// links are at + 40 and + 48, so the walk must choose the link by which side the body is on.
TEST_F(PhysicsClassMethodsTest, NotifyAllContactsWalksTheBodysRing) {
  auto& notify = env.FakeAt(AddressOf(guest::objects::routine::BodyContactNotifyEntities), "NotifyEntities");
  const u32 body = env.Alloc(272), other = env.Alloc(272);
  env.Call(AddressOf(guest::objects::routine::RigidBodyNotifyAllContacts), body, 5u);
  EXPECT_TRUE(notify.calls().empty());
  const u32 c1 = env.Alloc(96), c2 = env.Alloc(96);
  g.Write<u32>(body + 256, c1);
  g.Write<u32>(c1 + 16, body);
  // A contact linked to itself is a ring of one, and the walk must stop on returning to the first
  // contact.
  g.Write<u32>(c1 + 40, c1);
  env.Call(AddressOf(guest::objects::routine::RigidBodyNotifyAllContacts), body, 5u);
  ASSERT_EQ(notify.calls().size(), 1u) << "one contact, once";
  EXPECT_EQ(notify.calls()[0].r[0], c1);
  EXPECT_EQ(notify.calls()[0].r[1], 5u);
  g.Write<u32>(c1 + 40, c2);  // c2: body is its second body
  g.Write<u32>(c2 + 16, other);
  g.Write<u32>(c2 + 20, body);
  // The link for the other side is deliberately bad, so following it instead of + 48 would leave
  // the ring.
  g.Write<u32>(c2 + 40, 0xBAD0);
  g.Write<u32>(c2 + 48, c1);
  env.Call(AddressOf(guest::objects::routine::RigidBodyNotifyAllContacts), body, 6u);
  // One call from the earlier walk plus two from this one, with c1 visited before c2.
  ASSERT_EQ(notify.calls().size(), 3u);
  EXPECT_EQ(notify.calls()[2].r[0], c2);
}

TEST_F(PhysicsClassMethodsTest, FixedIdListHoldsEight) {
  const u32 list = env.Alloc(48);
  for (s32 i = 1; i <= 8; ++i) EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::FixedIdList8Add), list, 100u + i), i);
  // Add returns the count after the call. The ninth id is dropped and the count stays 8, as the
  // stored ids 101 to 108 confirm.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::FixedIdList8Add), list, 7u), 8);
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(g.Read<u32>(list + 12 + 4 * i), 101u + i);
  EXPECT_EQ(g.Read<s32>(list + 8), 8);
}

TEST_F(PhysicsClassMethodsTest, ParentMatrixForwardersAndDefaults) {
  auto& product = env.FakeAt(AddressOf(guest::objects::routine::ToLocalFrame), "product");
  const u32 record = env.Alloc(352), parent = env.Alloc(64);
  for (u32 i = 0; i < 16; ++i) g.Write<float>(parent + 4 * i, 1.5f + i);
  // The product is faked, so its output at record + 176 is not examined, just the operands and the
  // copy of the parent matrix kept at record + 288.
  env.Call(AddressOf(guest::objects::routine::PlacedRecordSetParentMatrix), record, parent);
  ASSERT_EQ(product.calls().size(), 1u);
  EXPECT_EQ(product.calls()[0].r[0], record + 176);
  EXPECT_EQ(product.calls()[0].r[1], record + 112);
  EXPECT_EQ(product.calls()[0].r[2], parent);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<float>(record + 288 + 4 * i), 1.5f + i);

  auto& held = env.AddFake("held").Returns(77);
  const u32 table = env.Alloc(80), object = env.Alloc(16), word = env.Alloc(4), self = env.Alloc(19024);
  // Offset 64 is slot 16 of the held object's table.
  g.Write<u32>(table + 64, held.address());
  g.Write<u32>(object, table);
  g.Write<u32>(word, object);
  g.Write<u32>(self + 18816, 0x55);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ForwardToHeldObjectA), self, word), 77u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ForwardToHeldObjectB), self, word), 77u);
  ASSERT_EQ(held.calls().size(), 2u);
  // Both forwarders load the object from the word and pass the word's address along as well. They
  // differ in the third argument, a constant 1 for A and the value at self + 18816 for B, and in
  // two of the addresses inside self.
  const std::array<u64, 6> a{object, word, 1, self + 18832, self + 176, self + 256};
  const std::array<u64, 6> b{object, word, 0x55, self + 18944, self + 19008, self + 256};
  for (u32 i = 0; i < 6; ++i) {
    EXPECT_EQ(held.calls()[0].r[i], a[i]) << "A argument " << i;
    EXPECT_EQ(held.calls()[1].r[i], b[i]) << "B argument " << i;
  }

  const u32 out = env.Alloc(4);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::DefaultIndexQuery), self, out), 0u);
  EXPECT_EQ(g.Read<s32>(out), -1);
  g.Write<u32>(self + 44, 9);
  g.Write<u8>(self + 19, 9);
  // Byte 18 is filled as a neighbour, to show that the reset clears one byte and not a wider
  // field.
  g.Write<u8>(self + 18, 9);
  env.Call(AddressOf(guest::objects::routine::ResetByte19Word44), self);
  EXPECT_EQ(g.Read<u32>(self + 44), 0u);
  EXPECT_EQ(g.Read<u8>(self + 19), 0);
  EXPECT_EQ(g.Read<u8>(self + 18), 9);
}

}  // namespace
}  // namespace corvale::guest::objects::physics
