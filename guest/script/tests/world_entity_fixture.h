#pragma once

// A synthetic world for the world-entity, script-event and save-data object
// tests, over the record loading world (a binned heap, archive images, object
// records one word each): objects in the heap entered in the handle table,
// counted arrays in the heap, world entities built by their constructor
// with test tables, and the neighbours' least forms journalled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/flow/world_entity_neighbours.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/record_fixture.h"

namespace corvale::guest::script::testing {

inline constexpr float kDefault = 0.25f;  // the title's default float constant here
inline constexpr u32 kWorldHandle = 0xAAAA0001;

class WorldEntityWorld : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    // The managed objects' and the root's tables answer no type (their
    // class tests fail) and take a name quietly.
    const u32 no_type = env.AddFake("no type").Returns(0).address();
    const u32 named = env.AddFake("named").address();
    env.PutTitleVtable(guest::core::title::kManagedObjectVtable, {no_type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, named});
    env.PutTitleVtable(guest::core::title::kRootVtable, {no_type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, named});
    hooks.calls = &calls;
    flow::world_entity_neighbours = &hooks;
    // The world's primary object's key for an event code: {kWorldHandle, code}.
    env.FakeAt(AddressOf(guest::script::routine::AttachWorldPrimaryObject)).Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, kWorldHandle);
      g.Write<u32>(c.r3.u32 + 4, c.r5.u32);
      c.r3.u64 = c.r3.u32;
    });
    // The node's bound-object mode step (the spatial node's own routine).
    env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetLinkedObject), "apply flag mode").Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("ApplyFlagMode {:08X} {:08X} {}", c.r3.u32, c.r4.u32, c.r5.u32));
    });
  }
  void TearDown() override {
    flow::world_entity_neighbours = nullptr;
    RecordTest::TearDown();
  }

  // A zeroed block of the heap.
  u32 Zeroed(u32 size, u32 alignment = 16) {
    const u32 block = world.Alloc(world.ArenaOf(heap), size, static_cast<s32>(alignment));
    std::memset(g.Host(block), 0, size);
    return block;
  }
  // A counted array of words in the heap (so the routines may free it);
  // returns its first element.
  u32 Counted(const std::vector<u32>& words) {
    const u32 block = world.Alloc(world.ArenaOf(heap), 4 + 4 * static_cast<u32>(words.size()) + 4);
    g.Write<u32>(block, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), words[i]);
    return block + 4;
  }
  std::vector<u32> Words(u32 data) {
    std::vector<u32> out;
    for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  }
  // An object entered in handle table slot `index`; returns its handle.
  u32 Live(u32 object, u32 index, u32 generation = 1) { return EnterLive(g, object, index, generation); }
  // A test table whose slots are the given addresses (0 elsewhere).
  u32 Table(std::initializer_list<std::pair<u32, u32>> slots) {
    const u32 table = env.Alloc(4 * 40);
    for (const auto& [slot, address] : slots) g.Write<u32>(table + 4 * slot, address);
    return table;
  }
  // A fake that journals `name` and its first argument's offset from
  // `relative` (or the argument itself).
  u32 Journalled(const std::string& name, const u32* relative = nullptr, int args = 1) {
    return env.AddFake(name).Does([this, name, relative, args](PPCContext& c, u8*) {
      std::string line = name;
      for (int i = 0; i < args; ++i) {
        const u32 v = static_cast<u32>(c.Gpr(3 + i).u64);
        line += relative != nullptr && v >= *relative && v < *relative + 1024 ? fmt::format(" +{}", v - *relative)
                                                                               : fmt::format(" {:X}", v);
      }
      calls.push_back(line);
    }).address();
  }

  std::vector<std::string> calls;
  flow::WorldEntityNeighbourHooks hooks;
};

}  // namespace corvale::guest::script::testing
