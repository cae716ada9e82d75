#pragma once

// BaseClassA trees in guest memory for the element-tree tests: nodes whose
// virtual slots are fakes, child rings, a parent chain that ends at an
// object outside the family, and the family's checked cast faked to know
// exactly the nodes made here.
#include <set>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script::testing {

class ElementTreeTest : public ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.FakeAt(AddressOf(guest::script::routine::BaseClassADynamicCast), "BaseClassA cast").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = family_.count(c.r3.u32) != 0 ? c.r3.u32 : 0;
    });
  }
  // A BaseClassA node with the given flags and fake slots.
  u32 Node(u32 flags = 0, std::initializer_list<std::pair<u32, FakeFunction*>> slots = {}) {
    const u32 n = Object(slots, 512);
    g.Write<u32>(n + 24, flags);
    family_.insert(n);
    return n;
  }
  // Links `list` as the ring of `parent`'s children.
  void Children(u32 parent, const std::vector<u32>& list) {
    g.Write<u32>(parent + 28, list.empty() ? 0 : list[0]);
    for (size_t i = 0; i < list.size(); ++i) {
      g.Write<u32>(list[i] + 4, parent);
      g.Write<u32>(list[i] + 36, list[(i + 1) % list.size()]);
      g.Write<u32>(list[i] + 32, list[(i + list.size() - 1) % list.size()]);
    }
  }
  u32 Flags(u32 node) { return g.Read<u32>(node + 24); }
  // A bit stream over `bytes` bytes of zeros.
  u32 Stream(u32 bytes) {
    const u32 stream = env.Alloc(24);
    g.Write<u32>(stream, env.Alloc(bytes));
    g.Write<s32>(stream + 4, static_cast<s32>(bytes));
    return stream;
  }

  std::set<u32> family_;
};

}  // namespace corvale::guest::script::testing
