#pragma once
// Guest objects for the model-node tests: counted arrays, objects with live
// handles, a heap whose allocator hands out scratch memory, and a recording
// double of the draw submission.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/input/nodes/model.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/kit/varargs.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::input::nodes::testing {


struct Submission {
  u32 object, kind, flag, mask, draw_flags, node, key, stacked;
  float distance, weight;
  bool operator==(const Submission&) const = default;
};

inline void PrintTo(const Submission& s, std::ostream* os) {
  *os << std::hex << "{object 0x" << s.object << " kind " << s.kind << " flag " << s.flag << " mask 0x" << s.mask
      << " flags 0x" << s.draw_flags << " node 0x" << s.node << " key 0x" << s.key << " stacked 0x" << s.stacked
      << std::dec << " d " << s.distance << " w " << s.weight << "}";
}

class ModelTest : public guest::testing::GuestTest {
 protected:
  ModelTest() {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.FakeAt(AddressOf(guest::input::routine::SubmitModelDraw)).Does([this](PPCContext& c, u8*) {
      const u32 stacked = g.Read<u32>(c.r1.u32 + kParameterSaveOffset + 8 * 8 + 4);
      submit_contexts.push_back(c.r3.u32);
      submissions.push_back({c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32, c.r10.u32, stacked,
                             static_cast<float>(c.f[1]), static_cast<float>(c.f[2])});
      if (stacked != 0) {
        stacked_values.clear();
        for (u32 i = 0; i < 4; ++i) stacked_values.push_back(g.Read<u16>(stacked + 2 * i));
      }
      c.r3.u64 = submit_answer;
    });
    // The heap's allocator (+40) hands out zeroed scratch memory.
    auto& alloc = env.AddFake("alloc");
    alloc.Does([this](PPCContext& c, u8*) {
      allocations.push_back(c.r4.u32);
      c.r3.u64 = fail_allocations ? 0 : env.Alloc(c.r4.u32);
    });
    const u32 allocator_table = env.Alloc(64);
    g.Write<u32>(allocator_table + 16, alloc.address());
    const u32 allocator = env.Alloc(16);
    g.Write<u32>(allocator, allocator_table);
    heap = env.Alloc(64);
    g.Write<u32>(heap + 40, allocator);
  }

  // A counted array of `count` elements of `size` bytes; returns the data.
  u32 Array(u32 count, u32 size) {
    const u32 block = env.Alloc(16 + count * size + 16);
    g.Write<u32>(block + 12, count);
    return block + 16;
  }
  u32 Words(const std::vector<u32>& words) {
    const u32 data = Array(static_cast<u32>(words.size()), 4);
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(data + 4 * static_cast<u32>(i), words[i]);
    return data;
  }
  u32 Count(u32 data) const { return data == 0 ? 0 : g.Read<u32>(data - 4) & 0x3FFFFFFF; }

  // An object of `size` bytes whose handle is live.
  u32 Live(u32 size, u32 handle) {
    const u32 object = env.Alloc(size);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    return object;
  }
  // A virtual table whose slots are the given fakes (index: slot).
  u32 Table(const std::vector<std::pair<u32, u32>>& slots) {
    const u32 table = env.Alloc(4 * 64);
    for (const auto& [slot, fn] : slots) g.Write<u32>(table + 4 * slot, fn);
    return table;
  }
  std::string Text(u32 at) const { return reinterpret_cast<const char*>(g.Host(at)); }

  std::vector<Submission> submissions;
  std::vector<u32> submit_contexts;  // the first argument of each submission
  std::vector<u16> stacked_values;
  std::vector<u32> allocations;
  u32 submit_answer = 1;
  bool fail_allocations = false;
  u32 heap = 0;
};

}  // namespace corvale::guest::input::nodes::testing
