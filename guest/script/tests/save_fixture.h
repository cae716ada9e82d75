#pragma once

// A save manager that the test owns: the manager's instance answers it, and
// its hand-over slot is a fake.
#include "guest/script/save/save.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::save::testing {

using script::testing::ObjectWorldTest;

inline constexpr u32 kManagerEnd = 852768;  // the manager's size

class OwnedManagerTest : public ObjectWorldTest {
 protected:
  void SetUp() override {
    manager = env.Alloc(kManagerEnd);
    hand_over = &env.AddFake("hand over");
    const u32 table = env.Alloc(16);
    g.Write<u32>(table + 4 * kSlotHandOver, hand_over->address());
    g.Write<u32>(manager, table);
    env.FakeAt(AddressOf(guest::script::routine::SaveManagerInstance)).Returns(manager);
  }

  u32 manager = 0;
  guest::testing::FakeFunction* hand_over = nullptr;
};

}  // namespace corvale::guest::script::save::testing
