/*
 * Checks the routine that rebinds a guest slot to a factory. SetUp lays two function tables in
 * guest memory whose filled entries point at fakes, and the delete, bound and create fakes append
 * to one shared log. A test builds factories and instances on those tables, sets the slot word,
 * calls Rebind and compares the log and the slot. next_instance carries the test's choice to the
 * create fake, so it must be set before Rebind; left at 0, the creator makes nothing.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {
namespace {

// Factories whose slot 18 gives their type; instances whose slot 9 deletes
// and slot 6 notes the binding. Every call is noted in order.
class InstanceSlotTest : public guest::testing::GuestTest {
 protected:
  static constexpr u32 kA = 0xAAAA0001;
  static constexpr u32 kB = 0xBBBB0002;
  static constexpr u32 kFactoryVtable = 0x82003000;
  static constexpr u32 kInstanceVtable = 0x82003100;

  void SetUp() override {
    // Adds nothing to the log. A factory whose word at +4 is 0 answers with a null type.
    auto& type_of = env.AddFake("type").Does([](PPCContext& c, u8* b) {
      c.r3.u64 = Guest(c, b).Read<u32>(c.r3.u32 + 4);  // the factory's type at +4
    });
    auto& deleting = env.AddFake("delete").Does([this](PPCContext& c, u8*) {
      log.push_back("delete " + Name(c.r3.u32) + " " + std::to_string(c.r4.u32));
    });
    auto& bound = env.AddFake("bound").Does([this](PPCContext& c, u8*) {
      // In "bound i0 11" the first 1 says that kA arrived in r4; the second is the plain value of
      // r5.
      log.push_back("bound " + Name(c.r3.u32) + " " + std::to_string(c.r4.u32 == kA) + std::to_string(c.r5.u32));
    });
    creator = &env.AddFake("create").Does([this](PPCContext& c, u8*) {
      // "create 1" means that kA and kB arrived in that order; swapped or changed arguments give
      // "create 0".
      log.push_back("create " + std::to_string(c.r3.u32 == kA && c.r4.u32 == kB));
      c.r3.u64 = next_instance;
      // Without the check, a creator that makes nothing would write the table address to guest
      // address 0.
      if (next_instance != 0) g.Write<u32>(next_instance, kInstanceVtable);
    });
    // Sized to end at the highest index in use: 19 words take 76 bytes, well short of the instance
    // table 0x100 further on.
    std::vector<u32> factory_table(19, 0);
    factory_table[18] = type_of.address();
    std::vector<u32> instance_table(10, 0);
    instance_table[6] = bound.address();
    instance_table[9] = deleting.address();
    PutVtable(kFactoryVtable, factory_table);
    PutVtable(kInstanceVtable, instance_table);
    slot = env.Alloc(4);
  }
  void PutVtable(u32 at, const std::vector<u32>& functions) {
    for (size_t i = 0; i < functions.size(); ++i) env.PutTitle<u32>(at + 4 * static_cast<u32>(i), functions[i]);
  }
  // A factory whose type has the given creator.
  u32 Factory(u32 creator_address) {
    const u32 type = env.Alloc(sizeof(core::TypeDescriptor));
    g.At<core::TypeDescriptor>(type).creator = creator_address;
    const u32 factory = env.Alloc(8);
    g.Write<u32>(factory, kFactoryVtable);
    g.Write<u32>(factory + 4, type);
    return factory;
  }
  u32 Instance(u32 factory) {
    const u32 instance = env.Alloc(256);
    g.Write<u32>(instance, kInstanceVtable);
    g.Write<u32>(instance + kInstanceFactoryOffset, factory);
    // The size is taken before the new entry goes in, so names follow creation order from i0.
    names[instance] = "i" + std::to_string(names.size());
    return instance;
  }
  // Looks before indexing, since operator[] would insert an unknown address and shift the numbers
  // of later instances.
  std::string Name(u32 instance) { return names.count(instance) ? names[instance] : "?"; }
  void Rebind(u32 factory) { env.Call(AddressOf(guest::objects::routine::InstanceSlotRebind), kA, kB, factory, slot); }

  guest::testing::FakeFunction* creator = nullptr;
  u32 next_instance = 0;
  u32 slot = 0;
  std::map<u32, std::string> names;
  std::vector<std::string> log;
};

TEST_F(InstanceSlotTest, TheSameFactoryKeepsItsInstanceAndOnlyNotifies) {
  const u32 factory = Factory(creator->address());
  const u32 instance = Instance(factory);
  g.Write<u32>(slot, instance);
  Rebind(factory);
  EXPECT_EQ(log, (std::vector<std::string>{"bound i0 11"}));
  EXPECT_EQ(g.Read<u32>(slot), instance);
}

TEST_F(InstanceSlotTest, NoFactoryDeletesTheInstanceWithoutNotifying) {
  Rebind(0);
  EXPECT_TRUE(log.empty()) << "an empty slot and no factory: nothing at all";
  const u32 instance = Instance(Factory(creator->address()));
  g.Write<u32>(slot, instance);
  Rebind(0);
  EXPECT_EQ(log, (std::vector<std::string>{"delete i0 1"}));
  EXPECT_EQ(g.Read<u32>(slot), 0u);
}

TEST_F(InstanceSlotTest, AnotherFactoryReplacesTheInstanceOldFirst) {
  const u32 old_factory = Factory(creator->address());
  const u32 factory = Factory(creator->address());
  g.Write<u32>(slot, Instance(old_factory));
  // Made with factory 0, so the factory word checked below must have been stored by the rebind
  // itself.
  next_instance = Instance(0);
  Rebind(factory);
  EXPECT_EQ(log, (std::vector<std::string>{"delete i0 1", "create 1", "bound i1 11"}));
  EXPECT_EQ(g.Read<u32>(slot), next_instance);
  EXPECT_EQ(g.Read<u32>(next_instance + kInstanceFactoryOffset), factory);

  // An empty slot gets a new instance the same way.
  log.clear();
  g.Write<u32>(slot, 0);
  next_instance = Instance(0);
  Rebind(factory);
  EXPECT_EQ(log, (std::vector<std::string>{"create 1", "bound i2 11"}));
  EXPECT_EQ(g.Read<u32>(slot), next_instance);
}

TEST_F(InstanceSlotTest, AFactoryThatMakesNothingLeavesTheSlotEmpty) {
  const u32 old_factory = Factory(creator->address());
  const u32 made_nothing = Factory(creator->address());  // its creator returns 0
  const u32 no_creator = Factory(0);
  const u32 no_type = Factory(0);
  // Clears the type word itself, so this case has no descriptor to read a creator from, unlike
  // no_creator, whose descriptor holds a 0 creator.
  g.Write<u32>(no_type + 4, 0);
  for (const u32 factory : {made_nothing, no_creator, no_type}) {
    SCOPED_TRACE(factory);
    log.clear();
    g.Write<u32>(slot, Instance(old_factory));
    Rebind(factory);
    EXPECT_EQ(log.front().substr(0, 6), "delete");
    // The creator that returns 0 still leaves "create 1" as the last entry; for the other two the
    // delete is the last.
    EXPECT_EQ(log.back().substr(0, 5), factory == made_nothing ? "creat" : "delet") << "no notification";
    EXPECT_EQ(g.Read<u32>(slot), 0u);
    // Storing the factory into a null instance would land at this low address.
    EXPECT_EQ(g.Read<u32>(kInstanceFactoryOffset), 0u) << "nothing written at guest 240";
  }
}

}  // namespace
}  // namespace corvale::guest::objects
