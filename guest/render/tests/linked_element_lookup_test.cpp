// The linked element lookup over fake type getters and the real handle table.
#include <gtest/gtest.h>

#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/tests/render_test_fixture.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT

constexpr u32 kType615 = 0x40501615, kType616 = 0x40501616, kSubclass = 0x40509999;

// Builds owners with element lists in guest memory, where each element answers its type through
// its own vtable and holds a handle to a target.
class LinkedElementLookupTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Answer(AddressOf(guest::world::routine::Class615GetType), kType615);
    Answer(AddressOf(guest::world::routine::Class616GetType), kType616);
  }
  // An element whose slot 0 answers `type`, holding `handle` at +8.
  u32 Element(u32 type, u32 handle) {
    const u32 e = env.Alloc(16), vtable = env.Alloc(8);
    // Every element gets its own routine address, so one element's type answer does not replace
    // another's.
    const u32 slot = 0x82380700 + 4 * next_slot++;
    Answer(slot, type);
    g.Write<u32>(vtable, slot);
    g.Write<u32>(e, vtable);
    g.Write<u32>(e + 8, handle);
    return e;
  }
  u32 Live(u32 index) {
    const u32 target = env.Alloc(128);
    // A handle is live when the table entry's object holds the same full value at +68, not just
    // the same index.
    const u32 handle = 0x00030000 | index;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, target);
    g.Write<u32>(target + 68, handle);
    return handle;
  }
  u32 Owner(std::initializer_list<u32> elements) {
    const u32 owner = env.Alloc(128);
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(elements.size()));
    g.Write<u32>(block, static_cast<u32>(elements.size()));
    u32 i = 0;
    for (u32 e : elements) g.Write<u32>(block + 4 + 4 * i++, e);
    // The owner points past the count, which sits 4 bytes before the first element; an empty list
    // is thus still a non-null pointer.
    g.Write<u32>(owner + 124, block + 4);
    return owner;
  }
  u32 Find(u32 owner) { return env.Call<u32>(AddressOf(guest::render::routine::FindLinkedObjectByElementClass), owner); }

  u32 next_slot = 0;
};

TEST_F(LinkedElementLookupTest, TheFirstExactMatchWithALiveHandleDecides) {
  const u32 a = Live(40), b = Live(41), c = Live(42);
  const u32 target_b = g.Read<u32>(guest::core::title::kHandleTable + 4 * 41);
  // Shares index 40 with a live handle but has a different upper half, so it must not resolve.
  const u32 stale = 0x00070000 | 40;
  // The stale match and the subclass are passed over, the third element decides, and the fourth is
  // never chosen.
  EXPECT_EQ(Find(Owner({Element(kType615, stale), Element(kSubclass, a), Element(kType616, b), Element(kType615, c)})),
            target_b);
  EXPECT_EQ(Find(Owner({Element(kSubclass, a), Element(kType615, 0)})), 0u);
  EXPECT_EQ(Find(Owner({})), 0u);
  EXPECT_EQ(Find(env.Alloc(128)), 0u) << "no list";
}

}  // namespace
}  // namespace corvale::guest::render
