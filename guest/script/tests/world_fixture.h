#pragma once

// A synthetic world for the world-update tests: world objects with their
// embedded parts, child rings, the world object table, the global object
// ring and the player slots, with recording fakes for the routines the
// update reaches and one log of the calls in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/world.h"
#include "guest/script/tests/object_world.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::testing {

inline constexpr float kDefault = 7.5f;  // the title's default float
inline constexpr float kTrue = 1.0f;

class WorldTest : public ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    env.PutTitle<float>(guest::core::title::kFloatOne, kTrue);
    part_setup = &Logged(0, "part set-up");
    part_table = env.Alloc(4 * 40);
    g.Write<u32>(part_table + 4 * flow::kSlotPartSetUp, part_setup->address());
  }

  // A fake at `address` (or a spare one for 0) whose calls join the log as
  // "<name>" followed by the names of its first `arguments` arguments (0
  // for a routine without arguments); it answers `r3` (and `f1`).
  FakeFunction& Logged(u32 address, const std::string& name, u64 r3 = 0, double f1 = 0, unsigned arguments = 1) {
    FakeFunction& fake = address == 0 ? env.AddFake(name) : env.FakeAt(address, name);
    fake.Does([this, name, r3, f1, arguments](PPCContext& c, u8*) {
      std::string line = name;
      for (unsigned i = 0; i < arguments; ++i) line += " " + NameOf(c.Gpr(3 + i).u32);
      log.push_back(line);
      c.r3.u64 = r3;
      c.f[1] = f1;
    });
    fakes[address == 0 ? fake.address() : address] = &fake;
    return fake;
  }
  FakeFunction& Fake(u32 address) { return *fakes.at(address); }
  // Whether `bytes` at `address` lie in the guest stack above the callee's
  // entry, that is in a caller's frame.
  static bool InCallersFrame(const PPCContext& c, u32 address, u32 bytes) {
    using guest::testing::GuestEnvironment;
    return address >= c.r1.u32 && address + bytes <= GuestEnvironment::kStackBase + GuestEnvironment::kStackSize;
  }

  // A named world object with the given flags, time scale 1 and its part's
  // table; its own vtable holds no slots.
  u32 NewObject(const std::string& name, u32 flags = 0, float scale = 1.0f) {
    const u32 object = Object({}, 1024);
    g.Write<u32>(object + offsetof(flow::WorldObject, flags), flags);
    g.Write<float>(object + offsetof(flow::WorldObject, time_scale), scale);
    g.Write<u32>(object + offsetof(flow::WorldObject, part), part_table);
    g.Write<s8>(object + offsetof(flow::WorldObject, selected_child), -1);
    names[object] = name;
    names[object + offsetof(flow::WorldObject, part)] = name + ".part";
    return object;
  }
  std::string NameOf(u32 address) const {
    const auto it = names.find(address);
    return it == names.end() ? std::to_string(address) : it->second;
  }
  u32 Flags(u32 object) const { return g.Read<u32>(object + offsetof(flow::WorldObject, flags)); }

  // Links `children` into the parent's child ring, in order.
  void LinkChildren(u32 parent, const std::vector<u32>& children) {
    g.Write<u32>(parent + offsetof(flow::WorldObject, first_child), children.empty() ? 0 : children.front());
    for (size_t i = 0; i < children.size(); ++i) {
      g.Write<u32>(children[i] + offsetof(flow::WorldObject, parent), parent);
      g.Write<u32>(children[i] + offsetof(flow::WorldObject, next_sibling), children[(i + 1) % children.size()]);
    }
  }
  // The world object table and its count.
  void SetTable(const std::vector<u32>& objects) {
    for (size_t i = 0; i < objects.size(); ++i) {
      g.Write<u32>(guest::script::title::kWorldObjectTable + 4 * static_cast<u32>(i), objects[i]);
    }
    g.Write<s32>(guest::script::title::kWorldObjectCount, static_cast<s32>(objects.size()));
  }
  // The global object ring through +796, headed by the first object.
  void SetRing(const std::vector<u32>& objects) {
    g.Write<u32>(guest::script::title::kObjectRing, objects.empty() ? 0 : objects.front());
    for (size_t i = 0; i < objects.size(); ++i) {
      g.Write<u32>(objects[i] + offsetof(flow::WorldObject, next_in_ring), objects[(i + 1) % objects.size()]);
    }
  }

  // The log's entries that start with `prefix`, and how often `entry` is
  // logged.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : log) {
      if (e.starts_with(prefix)) out.push_back(e);
    }
    return out;
  }
  size_t Count(const std::string& entry) const { return std::count(log.begin(), log.end(), entry); }

  std::vector<std::string> log;
  std::map<u32, std::string> names;
  std::map<u32, FakeFunction*> fakes;
  FakeFunction* part_setup = nullptr;
  u32 part_table = 0;
};

}  // namespace corvale::guest::script::testing
