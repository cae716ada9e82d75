// The frame view record's views: the array made on first use, the view
// built from the arguments, and five entries per view in the inline area and
// in the view's own circular lists.
#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/frame_view_record.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

namespace fv = frame_view_record;
using guest::testing::FakeFunction;

// Calls the routine that adds a view with its allocator, constructor, builder and copy faked, then
// checks the arguments they received and the links written to guest memory. Because the copy is a
// fake, a view slot holds just what the test or the routine under test put there. The last test
// runs the real builder alone and checks where each argument lands in the record.
inline constexpr u32 kAddView = 0x82150E70;
inline constexpr u32 kBuildViewRecord = 0x8210D6F0;
inline constexpr u32 kCopyViewRecord = 0x820A0A50;

class FrameViewRecordTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    settings = env.Alloc(128);
    g.Write<u32>(guest::core::title::kCameraSettings, settings);
    const u32 allocator = env.Alloc(16), table = env.Alloc(32);
    g.Write<u32>(0x82451EC8, allocator);
    g.Write<u32>(allocator, table);
    alloc = &env.AddFake("alloc");
    // The block is read when the call happens, so a test can set or clear it after SetUp has
    // installed the fake.
    alloc->Does([this](PPCContext& c, u8*) { c.r3.u64 = block; });
    g.Write<u32>(table + 16, alloc->address());
    construct = &env.FakeAt(AddressOf(guest::render::routine::CameraViewHolderInit));
    // The ninth and tenth arguments are read during the call, since those stack words may be
    // reused once it returns. The destination in r3 is handed back as the result, which the copy
    // is then expected to take as its source.
    build = &env.FakeAt(kBuildViewRecord).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      built_stack.push_back({guest.Read<u32>(c.r1.u32 + 84), guest.Read<u32>(c.r1.u32 + 92)});
      c.r3.u64 = c.r3.u32;
    });
    copy = &env.FakeAt(kCopyViewRecord);
    record = env.Alloc(sizeof(RenderContext));
  }
  // Call this before AddView: it sets the capacity the routine reads and reserves a block of
  // matching size, with the header in front of the views.
  void SetCapacity(u32 capacity) {
    g.Write<u32>(settings + 100, capacity);
    block = env.Alloc(capacity * fv::kViewSize + fv::kArrayHeader);
  }
  // The first eight arguments travel in registers. The last two go to the stack words at 84 and
  // 92, which must be written before the call.
  void AddView(u32 first = 0) {
    g.Write<u32>(ctx.r1.u32 + 84, 0x5555);
    g.Write<u32>(ctx.r1.u32 + 92, 0x6666);
    env.Call(kAddView, record, first, 2u, 3u, 4u, 5u, 6u, 7u);
  }
  u32 Entry(u32 i) const { return record + fv::kEntries + fv::kEntrySize * i; }
  u32 Word(u32 at) const { return g.Read<u32>(at); }

  u32 settings = 0, block = 0, record = 0;
  FakeFunction *alloc = nullptr, *construct = nullptr, *build = nullptr, *copy = nullptr;
  std::vector<std::vector<u32>> built_stack;
};

TEST_F(FrameViewRecordTest, TheFirstViewMakesTheArrayAndEachViewListsItsFiveEntries) {
  SetCapacity(3);
  AddView(1);
  ASSERT_EQ(alloc->calls().size(), 1u);
  const auto& a = alloc->calls()[0].r;
  // These are the arguments after the allocator itself: 3 * 992 + 16 = 2992 bytes, then an
  // alignment of 16.
  EXPECT_EQ(std::vector<u64>(a.begin() + 1, a.begin() + 5), (std::vector<u64>{3 * 992 + 16, 16, 0, 0}));
  EXPECT_EQ(Word(block), 3u) << "capacity in the header";
  ASSERT_EQ(construct->calls().size(), 3u) << "every slot constructed at once";
  for (u32 k = 0; k < 3; ++k) EXPECT_EQ(construct->calls()[k].r[0], block + 16 + 992 * k);
  const u32 views = block + 16;
  EXPECT_EQ(Word(record + fv::kViews), views);
  ASSERT_EQ(build->calls().size(), 1u);
  const auto& b = build->calls()[0].r;
  // The builder takes the arguments in another order: the caller's second and third change places,
  // the two stack words move into registers ahead of 5, and 6 and 7 go to the stack.
  EXPECT_EQ(std::vector<u64>(b.begin() + 1, b.end()), (std::vector<u64>{2, 1, 3, 4, 0x5555, 0x6666, 5}));
  EXPECT_EQ(built_stack[0], (std::vector<u32>{6, 7}));
  EXPECT_EQ(copy->calls()[0].r[0], views);
  EXPECT_EQ(copy->calls()[0].r[1], b[0]) << "the built record copied into the slot";

  // The array exists now, so this view takes the next slot, 992 bytes on, with no new allocation
  // or construction.
  AddView();
  EXPECT_EQ(alloc->calls().size(), 1u);
  EXPECT_EQ(construct->calls().size(), 3u);
  EXPECT_EQ(copy->calls()[1].r[0], views + 992);
  EXPECT_EQ(Word(record + fv::kViewCount), 2u);
  EXPECT_EQ(Word(record + fv::kEntryCount), 10u);
  const u32 groups[5] = {1, 2, 2, 2, 2}, codes[5] = {0x303, 5, 9, 17, 33};
  for (u32 v = 0; v < 2; ++v) {
    const u32 view = views + 992 * v;
    for (u32 i = 0; i < 5; ++i) {
      SCOPED_TRACE(v * 5 + i);
      const u32 e = Entry(5 * v + i);
      // The five list heads start at 948 in the view. A lone entry is its own previous and next,
      // so the circle is closed from the start.
      EXPECT_EQ(Word(view + 948 + 4 * i), e) << "each list holds its one entry";
      EXPECT_EQ(Word(e + fv::kEntryPrevious), e);
      EXPECT_EQ(Word(e + fv::kEntryNext), e);
      EXPECT_EQ(Word(e), view + 16);
      EXPECT_EQ(Word(e + fv::kEntryGroup), groups[i]);
      EXPECT_EQ(Word(e + fv::kEntryCode), codes[i]);
      EXPECT_EQ(Word(e + fv::kEntryCallback), 0u);
    }
  }
}

TEST_F(FrameViewRecordTest, AnEntryJoinsAListAtTheTailOfItsCircle) {
  SetCapacity(2);
  // The view's own entries therefore start at index 2 and take 2 to 6.
  g.Write<u32>(record + fv::kEntryCount, 2);  // two entries that other callers added
  const u32 views = block + 16;
  const u32 head = Entry(0), other = Entry(1);
  g.Write<u32>(record + fv::kViews, views);
  // 956 is the third list head, 948 + 4 * 2. With the array pointer already set nothing is
  // constructed, so this two-entry circle is still there when the view is added.
  g.Write<u32>(views + 956, head);
  g.Write<u32>(head + fv::kEntryPrevious, other);
  g.Write<u32>(head + fv::kEntryNext, other);
  g.Write<u32>(other + fv::kEntryPrevious, head);
  g.Write<u32>(other + fv::kEntryNext, head);
  AddView();
  const u32 added = Entry(4);  // the third of the view's five
  EXPECT_EQ(Word(views + 956), head) << "the head stays";
  // The circle goes from head, other to head, other, added: the new entry sits just before the
  // head, which takes four link writes.
  EXPECT_EQ(Word(head + fv::kEntryPrevious), added);
  EXPECT_EQ(Word(other + fv::kEntryNext), added);
  EXPECT_EQ(Word(added + fv::kEntryPrevious), other);
  EXPECT_EQ(Word(added + fv::kEntryNext), head);
}

TEST_F(FrameViewRecordTest, AFullArrayAFailedAllocationOrAFullEntryAreaAddNothing) {
  struct Case {
    const char* name;
    u32 capacity, views, entries;
    bool allocation_fails;
  };
  // Each case stops the add at a different check. The area holds 257 entries, so with 253 used the
  // five a view needs don't fit, and the view is refused whole instead of getting four.
  const Case cases[] = {
      {"capacity 0", 0, 0, 0, false},
      {"all views used", 2, 2, 10, false},
      {"no block", 2, 0, 0, true},
      {"four entries free", 4, 0, 253, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCapacity(c.capacity);
    if (c.allocation_fails) block = 0;
    // Cases with views in use get an array pointer, as if an earlier call had made it. The others
    // start with null, and after a failed allocation it must still be null, so that a later add
    // can try again.
    g.Write<u32>(record + fv::kViews, c.views != 0 ? block + 16 : 0);
    g.Write<u32>(record + fv::kViewCount, c.views);
    g.Write<u32>(record + fv::kEntryCount, c.entries);
    AddView();
    EXPECT_EQ(Word(record + fv::kViewCount), c.views);
    EXPECT_EQ(Word(record + fv::kEntryCount), c.entries);
    EXPECT_TRUE(build->calls().empty());
    EXPECT_EQ(Word(record + fv::kViews), c.views != 0 ? block + 16 : 0);
  }
  // The count runs over all the cases. The last one has no array and room for 4 views, yet asks
  // for no memory, so entry space is checked before allocating.
  EXPECT_EQ(alloc->calls().size(), 1u) << "only the failing allocation was asked";
  SetCapacity(4);
  // 252 + 5 = 257 fills the area exactly. The array pointer is still null from the last case, so
  // this add also allocates.
  g.Write<u32>(record + fv::kEntryCount, 252);
  AddView();
  EXPECT_EQ(Word(record + fv::kEntryCount), 257u) << "five free entries are enough";
}

// A separate fixture, because the other one puts a fake at the builder's address and here the real
// builder has to run.
class ViewRecordBuildTest : public guest::testing::GuestTest {};

TEST_F(ViewRecordBuildTest, TheRecordTakesEachArgumentAtItsField) {
  std::vector<std::pair<u32, u32>> bodies;
  env.FakeAt(0x820E9480).Does([&](PPCContext& c, u8*) { bodies.push_back({c.r3.u32, c.r4.u32}); });
  const u32 out = env.Alloc(992), viewport = env.Alloc(16), source = env.Alloc(16), planes = env.Alloc(96),
            position = env.Alloc(16);
  // The fill pattern shows which bytes the builder leaves alone. The sources below count upwards
  // from different bases, so a shifted or swapped field shows up as a wrong word.
  for (u32 i = 0; i < 992; i += 4) g.Write<u32>(out + i, 0xA5A5A5A5);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(viewport + i, 0x100 + i);
  for (u32 i = 0; i < 96; i += 4) g.Write<u32>(planes + i, 0x200 + i);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(position + i, 0x300 + i);
  g.Write<u32>(ctx.r1.u32 + 84, 0x9999);
  g.Write<u32>(ctx.r1.u32 + 92, 0xAAAA);
  EXPECT_EQ(env.Call<u32>(0x8210D6F0u, out, viewport, source, planes, position, 0x6666u, 0x7777u, 0x1288u), out);
  EXPECT_EQ(bodies, (std::vector<std::pair<u32, u32>>{{out + 16, source}}));
  for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<u32>(out + i), 0x100 + i);
  for (u32 i = 0; i < 96; i += 4) EXPECT_EQ(g.Read<u32>(out + 832 + i), 0x200 + i);
  for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<u32>(out + 928 + i), 0x300 + i);
  // The five list heads, 948 to 964, lie in this range, so a newly built view starts with empty
  // lists.
  for (u32 i = 944; i < 968; i += 4) EXPECT_EQ(g.Read<u32>(out + i), 0u) << i;
  EXPECT_EQ(g.Read<u32>(out + 968), 0x6666u);
  EXPECT_EQ(g.Read<u32>(out + 972), 0x7777u);
  // Guest memory is big-endian, so the byte 0x88 stored at 976 is the top byte of the word, and
  // the other three keep the fill.
  EXPECT_EQ(g.Read<u32>(out + 976), 0x88A5A5A5u) << "the low byte only";
  EXPECT_EQ(g.Read<u32>(out + 980), 0x9999u);
  EXPECT_EQ(g.Read<u32>(out + 984), 0xAAAAu);
  EXPECT_EQ(g.Read<u32>(out + 988), 0xA5A5A5A5u) << "past the record";
  EXPECT_EQ(g.Read<u32>(out + 16), 0xA5A5A5A5u) << "the body is the copy routine's";
}

}  // namespace
}  // namespace corvale::guest::render
