#pragma once

// The guest fixture of the spatial-node tests: the title's float constants,
// a node table whose slots 6, 13, 25 and 26 are recording fakes, recording
// fakes in place of the owner-ring routines and the heap lookup, and objects
// entered in the handle table.
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"

namespace corvale::guest::render::testing {

using guest::testing::FakeCall;
using guest::testing::FakeFunction;

inline constexpr float kMinusOne = -1.0f;

class SpatialNodeFixture : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, kMinusOne);
    notify = &env.AddFake("slot 6");
    change = &env.AddFake("slot 13");
    store = &env.AddFake("slot 25");
    joined = &env.AddFake("slot 26");
    node_table = env.Alloc(4 * 40);
    for (u32 slot = 0; slot < 40; ++slot) g.Write<u32>(node_table + 4 * slot, 0);
    g.Write<u32>(node_table + 4 * kNodeSlotNotifyHeap, notify->address());
    g.Write<u32>(node_table + 4 * kNodeSlotChangeFlags, change->address());
    g.Write<u32>(node_table + 4 * kNodeSlotStoreMatrix, store->address());
    g.Write<u32>(node_table + 4 * kNodeSlotJoinedSecond, joined->address());
    add_owner = &env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAddToOwnerRing), "first ring");
    add_second = &env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAddToSecondRing), "second ring");
    remove_second = &env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeRemoveFromSecondRing), "leave second");
    heap = &env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer), "heap").Returns(0x5EA90000);
  }

  // A zeroed node of `size` bytes with the recording table.
  u32 NewNode(u32 size = 520) {
    const u32 node = env.Alloc(size);
    g.Write<u32>(node, node_table);
    return node;
  }
  // An object of 320 bytes entered in the handle table under index | 0x10000.
  u32 Live(u32 index) {
    const u32 object = env.Alloc(320);
    g.Write<u32>(object + 68, HandleOf(index));
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    return object;
  }
  static u32 HandleOf(u32 index) { return 0x00010000 | index; }
  // Names compare equal when their first words do.
  void FakeNameEquals() {
    env.FakeAt(AddressOf(guest::core::routine::ObjectNameEquals)).Does([](PPCContext& c, u8* b) {
      Guest x(c, b);
      c.r3.u64 = x.Read<u32>(c.r3.u32) == x.Read<u32>(c.r4.u32) ? 1 : 0;
    });
  }

  // The (r3, r4, r5) words of every call a fake received.
  static std::vector<std::array<u32, 3>> Words(const FakeFunction& f) {
    std::vector<std::array<u32, 3>> out;
    for (const FakeCall& c : f.calls()) out.push_back({static_cast<u32>(c.r[0]), static_cast<u32>(c.r[1]), static_cast<u32>(c.r[2])});
    return out;
  }

  u32 node_table = 0;
  FakeFunction* notify = nullptr;
  FakeFunction* change = nullptr;
  FakeFunction* store = nullptr;
  FakeFunction* joined = nullptr;
  FakeFunction* add_owner = nullptr;
  FakeFunction* add_second = nullptr;
  FakeFunction* remove_second = nullptr;
  FakeFunction* heap = nullptr;
};

}  // namespace corvale::guest::render::testing
