#pragma once

// The guest world of the component command tests: on top of the object
// fixture, keys that element references evaluate to, objects that are active
// unless marked otherwise, component classes told apart by a tag that the
// class test compares, keyed components in an object's component list with
// the list owner that bounds their index, and spatial nodes whose attach
// point lookup answers a number made from the name.
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/script/commands/tests/object_fixture.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands::testing {

using Key = std::pair<u32, u32>;

class ComponentTest : public ObjectCommandTest {
 protected:
  static constexpr u32 kComponentList = 732;
  static constexpr u32 kNodeAttachPoint = 36;
  static constexpr u32 kNameLength = 36;

  void SetUp() override {
    ObjectCommandTest::SetUp();
    active = &env.FakeAt(AddressOf(guest::script::routine::IsObjectActive), "active").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = inactive.count(c.r3.u32) != 0 ? 0 : 1;
    });
    key_refs = &env.FakeAt(AddressOf(guest::script::routine::ElementRefEvaluate), "key").Does([this](PPCContext& c, u8*) {
      const auto it = keys.find(c.r3.u32);
      if (it == keys.end()) return;
      g.Write<u32>(c.r4.u32, it->second.first);
      g.Write<u32>(c.r4.u32 + 4, it->second.second);
    });
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "kind of").Does([this](PPCContext& c, u8*) {
      const auto it = kinds.find(c.r3.u32);
      c.r3.u64 = it != kinds.end() && it->second == c.r4.u32 ? 1 : 0;
    });
    auto& point = env.AddFake("attach point").Does([this](PPCContext& c, u8*) {
      // (node, name, 0): 0x5000 plus the name's first character, in the low
      // 16 bits of a word whose high bits are set; -1 for an empty name.
      const u32 name = c.r4.u32;
      c.r3.u64 = g.Read<u16>(name + kNameLength) == 0 ? 0xFFFFFFFFu : 0xABCD5000u + g.Read<u8>(name);
      points.push_back({c.r3.u32, name});
    });
    node_vtable = Vtable({{kNodeAttachPoint, point.address()}});
  }

  // A live object (handle `handle`) with a spatial node.
  u32 World(u32 handle) {
    const u32 object = LiveObject(handle, 1024);
    g.Write<u32>(object + 176, node_vtable);
    return object;
  }
  // A list owner whose constraint list (+136) and node-entry list (+128)
  // hold `count` entries each.
  u32 ListOwner(u32 handle, u32 count) {
    const u32 owner = LiveObject(handle, 256);
    const std::vector<u32> words(count, 1);
    g.Write<u32>(owner + 136, Array(words));
    g.Write<u32>(owner + 128, Array(words));
    return owner;
  }
  // A component of class `type` owned by `owner`, carrying `key`, at index
  // `index` of the list of the list owner `list_handle`, appended to the
  // owner's component list.
  u32 Component(u32 owner, u32 type, Key key, s8 index, u32 list_handle, u32 size = 256) {
    const u32 component = env.Alloc(size);
    const u32 definition = env.Alloc(32);
    const u32 record = env.Alloc(128);
    g.Write<u32>(component + 4, owner);
    g.Write<u32>(component + 8, definition);
    g.Write<u32>(definition + 4, record);
    g.Write<u32>(definition + 8, key.first);
    g.Write<u32>(definition + 12, key.second);
    g.Write<s8>(definition + 20, index);
    g.Write<u32>(record + 96, list_handle);
    kinds[component] = type;
    auto& list = components[owner];
    list.push_back(component);
    g.Write<u32>(owner + kComponentList, Array(list));
    return component;
  }
  // An inline name record.
  void Name(u32 at, const char* text) {
    u16 length = 0;
    for (; text[length] != 0; ++length) g.Write<u8>(at + length, static_cast<u8>(text[length]));
    g.Write<u8>(at + length, 0);
    g.Write<u16>(at + kNameLength, length);
  }
  // The attach-point index the node fake answers for a name starting `c`.
  static s16 PointOf(char c) { return static_cast<s16>(0x5000 + c); }

  guest::testing::FakeFunction* active = nullptr;
  guest::testing::FakeFunction* key_refs = nullptr;
  std::set<u32> inactive;
  std::map<u32, Key> keys;
  std::map<u32, u32> kinds;
  std::map<u32, std::vector<u32>> components;
  std::vector<std::pair<u32, u32>> points;  // (answer, name) per lookup
  u32 node_vtable = 0;
};

}  // namespace corvale::guest::script::commands::testing
