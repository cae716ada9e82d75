// The type getters the platform front end names, over the core runtime's real
// type registry, and Class622's creator.
#include <gtest/gtest.h>

#include <array>

#include "guest/render/tests/render_test_fixture.h"
#include "guest/core/routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT
using RenderContextServicesTest = RenderTest;

TEST_F(RenderContextServicesTest, GettersRegisterOnceUnderTheirParents) {
  // Resolved before any row is measured, so registering the shared base cannot add to a row's type
  // count.
  const u32 shared = env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
  struct Case {
    u32 getter;
    u32 id;
    u32 parent_getter;  // 0: SharedBase
    u32 creator;
    u32 name, sort, word_a, word_b;
    u32 cache;
  };
  // Row 781 stands before row 782, whose parent it is: the parent is already registered when 782
  // is measured, so the count may grow by one only.
  const Case cases[] = {
      {0x820B3DB8, 10, 0, 0, 0x82003324, 0x82003310, 0x82003318, 0x8200330C, 0x8244EA08},
      {0x820B4E80, 622, 0, 0x820B4E18, 0x82003640, 0x82003620, 0x82003630, 0x8200361C, 0x824B4BD8},
      {0x820B5650, 781, 0, 0, 0x82003724, 0x8200370C, 0x82003718, 0x82003708, 0x824B4BE0},
      {0x820B5730, 782, 0x820B5650, 0x820B56C8, 0x82003744, 0x82003730, 0x82003718, 0x82003708, 0x824BD330},
  };
  for (const Case& c : cases) {
    const u32 count = TypeCount();
    const u32 type = env.Call<u32>(c.getter);
    // The count is read after both calls, so the second call must answer the type from the cache
    // word and register nothing.
    EXPECT_EQ(env.Call<u32>(c.getter), type) << Hex(c.getter);
    EXPECT_EQ(TypeCount(), count + 1) << Hex(c.getter);
    EXPECT_EQ(g.Read<u32>(c.cache), type);
    const u32 parent = c.parent_getter != 0 ? env.Call<u32>(c.parent_getter) : shared;
    const TypeDescriptor& t = Type(type);
    EXPECT_EQ((std::array<u32, 8>{t.id, t.name, t.sort_text, t.creator, t.parent, t.word_a, t.word_b, t.flags}),
              (std::array<u32, 8>{c.id, c.name, c.sort, c.creator, parent, c.word_a, c.word_b, 5}))
        << Hex(c.getter);
  }
}

// The journal holds allocation and construction in one list, which fixes their order: 112 bytes
// come first, from the heap object at context + 40, then the constructor gets that block and the
// creator's second argument unchanged.
TEST_F(RenderContextServicesTest, Class622CreatorBuildsASmallRecordB) {
  constexpr u32 kSmallRecordB = 0x820ABDC8;
  auto& constructor = Track(kSmallRecordB, 2);
  const u32 block = env.Alloc(112);
  const u32 context = Context(block);
  EXPECT_EQ(env.Call<u32>(0x820B4E18, context, 0x40F00000u), block);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(0x82380000, {g.Read<u32>(context + 40), 112, 4, 0, 0}),
                                               Line(kSmallRecordB, {block, 0x40F00000})}));
  journal.clear();
  EXPECT_EQ(env.Call<u32>(0x820B4E18, Context(0), 0x40F00000u), 0u);
  // Clearing the journal leaves the tracker's own call list alone, so the one call counted here is
  // still the successful one above.
  EXPECT_EQ(constructor.calls().size(), 1u) << "a refused block constructs nothing";
}

}  // namespace
}  // namespace corvale::guest::render
