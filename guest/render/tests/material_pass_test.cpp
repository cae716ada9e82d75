// A draw item's material pass: the cached draw state, the binding set of the
// item's queue and bucket, and both stage entries of the pass.
#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;

// These tests reach the routines by guest address. The first runs kSetApply for real and fakes
// kProgramRun beneath it; the second runs kApplyMaterialPass and fakes kSetApply.
constexpr u32 kApplyMaterialPass = 0x821356D8;
constexpr u32 kSetApply = 0x82124E38;
constexpr u32 kProgramRun = 0x8210EB78;

class MaterialPassTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // Large enough for the cached draw state, whose last word is at 19364.
    context = env.Alloc(20000);
    item = env.Alloc(32);
    queue = env.Alloc(160);
    set = env.Alloc(168);
    g.Write<u32>(queue + 148 + 4 * 3, set);  // bucket 3's binding set
  }
  // Rewrites the item in place, so one allocation serves successive draws. The cached state lives
  // in the context and survives these rewrites.
  void Item(u32 item_queue, u32 state_object, u32 bucket, u32 pass, u32 mask) {
    g.Write<u32>(item, item_queue);
    g.Write<u32>(item + 4, bucket);
    g.Write<u32>(item + 8, pass);
    g.Write<u32>(item + 16, state_object);
    g.Write<u32>(item + 20, 0xD0D0);  // the drawn object
    g.Write<u32>(item + 24, mask);
  }
  u32 context = 0, item = 0, queue = 0, set = 0;
};

TEST_F(MaterialPassTest, BothStageEntriesOfThePassRunInOrder) {
  FakeFunction& run = env.FakeAt(kProgramRun);
  for (u32 p = 0; p < 3; ++p) {
    // Tags the entry in both arrays, so the third argument of a run names its origin: pass 2 must
    // yield 0x12 first and 0x22 second.
    g.Write<u8>(set + 28 * p + 24, static_cast<u8>(0x10 + p));
    g.Write<u8>(set + 84 + 28 * p + 24, static_cast<u8>(0x20 + p));
  }
  env.Call(kSetApply, set, context, 0xD0D0u, 5u, 2u);
  ASSERT_EQ(run.calls().size(), 2u);
  const u32 entries[2] = {set + 56, set + 140};  // pass 2's two entries
  for (u32 i = 0; i < 2; ++i) {
    const auto& r = run.calls()[i].r;
    // The mask 5 passes through unchanged, and the last argument points 4 bytes into the entry.
    EXPECT_EQ(std::vector<u64>(r.begin(), r.begin() + 6),
              (std::vector<u64>{context, 0xD0D0, i == 0 ? 0x12u : 0x22u, 5, 3, entries[i] + 4}))
        << i;
  }
}

TEST_F(MaterialPassTest, AStateChangeRunsEveryListAndAMatchRunsTheItemsOwn) {
  FakeFunction& apply = env.FakeAt(kSetApply);
  g.Write<u16>(queue + 112, 0x0010);
  struct Case {
    const char* name;
    u32 queue, state_object, pass, mask;
    // A change asks for 7. A match asks for the item's mask with bit 4 added: 1 becomes 5, and 0
    // becomes 4.
    u32 want_mask;  // 0: no binding set runs
    u8 want_flag;
  };
  // The order of the rows matters, because each is judged against the cache left by the rows
  // before it.
  const Case cases[] = {
      {"no queue", 0, 0x51, 1, 1, 0, 0xEE},
      {"first item: the state changes", queue, 0x51, 1, 1, 7, 0},
      {"the same four: the item's mask and list 2", queue, 0x51, 1, 1, 5, 0},
      {"another state object", queue, 0x52, 1, 0, 7, 0},
      {"another pass", queue, 0x52, 2, 0, 7, 0},
      {"the same again with mask 0", queue, 0x52, 2, 0, 4, 0},
  };
  g.Write<u8>(context + 19312, 0xEE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake keeps its calls across rows, so a row is measured by how far the count grows.
    const size_t before = apply.calls().size();
    Item(c.queue, c.state_object, 3, c.pass, c.mask);
    env.Call(kApplyMaterialPass, context, item);
    EXPECT_EQ(g.Read<u8>(context + 19312), c.want_flag);
    if (c.want_mask == 0) {
      EXPECT_EQ(apply.calls().size(), before);
      EXPECT_EQ(g.Read<u32>(context + 19352), 0u) << "the cache is left alone";
      continue;
    }
    ASSERT_EQ(apply.calls().size(), before + 1);
    const auto& r = apply.calls().back().r;
    EXPECT_EQ(std::vector<u64>(r.begin(), r.begin() + 5), (std::vector<u64>{set, context, 0xD0D0, c.want_mask, c.pass}));
    EXPECT_EQ(g.Read<u32>(context + 19352), queue);
    EXPECT_EQ(g.Read<u32>(context + 19356), c.state_object);
    EXPECT_EQ(g.Read<u32>(context + 19360), 3u);
    EXPECT_EQ(g.Read<u32>(context + 19364), c.pass);
  }
  // A queue without the flag bit sets the context's byte on a change.
  g.Write<u16>(queue + 112, 0);
  // A new state object makes this draw a change, which is when the byte is expected to follow the
  // queue's flag.
  Item(queue, 0x53, 3, 0, 0);
  env.Call(kApplyMaterialPass, context, item);
  EXPECT_EQ(g.Read<u8>(context + 19312), 1u);
}

}  // namespace
}  // namespace corvale::guest::render
