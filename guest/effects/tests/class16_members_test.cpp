// Class16's constructor, copy and member visit, called through their guest
// addresses over fakes of the base routines and of the visited objects.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/core/objects.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

// Runs four guest routines on a 176-byte object in guest memory and checks the object's bytes, the
// calls made to fakes and the registers those calls carry. The object is filled with a known
// pattern where untouched bytes matter, so a missing write and a stray one both show. The visit
// test builds arrays and handle-table entries with the fixture's helpers and collects names from
// the visited objects. The sized-visit test records the block's reader at its opening and then
// marks the calls that receive that same reader.
constexpr u32 kConstruct = 0x82132878, kCopyFrom = 0x82132F48, kVisit = 0x82132920;

// Array and Visited build the guest-side data that the visit walks. The fakes made by Visited
// append to order, which therefore shows both who was entered and when.
class Class16MembersTest : public guest::testing::GuestTest {
 protected:
  // A counted array of the given words.
  u32 Array(std::initializer_list<u32> words, u32 count_word) {
    // One extra word goes in front for the count: three elements take 4 + 4 * 3 = 16 bytes. The
    // count is a separate argument because a test may want flag bits in it, or elements wider than
    // one word.
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()));
    g.Write<u32>(block, count_word);
    u32 at = block + 4;
    for (const u32 w : words) {
      g.Write<u32>(at, w);
      at += 4;
    }
    // Members point at the first element, so the count is found four bytes below the stored
    // pointer.
    return block + 4;
  }
  // An object with a live handle whose slot 11 notes its visit.
  u32 Visited(u32 slot, const std::string& name, u32 flags = 0) {
    const u32 object = env.Alloc(96), table = env.Alloc(64);
    g.Write<u32>(object, table);
    g.Write<u32>(object + 56, flags);
    // A handle joins a table slot in its low half with a distinguishing value above it. Slot 3001
    // is 0xBB9, so this object's handle is 0x00010BB9. The handle counts as live while the object
    // in that table slot carries the same word at +68.
    g.Write<u32>(object + 68, 0x00010000 | slot);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    FakeFunction& visit = env.AddFake(name).Does([this, name](PPCContext&, u8*) { order.push_back(name); });
    // Slot 11 lies at byte 4 * 11 = 44 of the method table.
    g.Write<u32>(table + 44, visit.address());
    return object;
  }
  std::vector<std::string> order;
};

TEST_F(Class16MembersTest, TheConstructorSetsItsFieldsAfterTheManagedBase) {
  const u32 object = env.Alloc(176);
  // The fill tells a field set to zero from one that was left alone, and it leaves a marker at
  // +172 to catch a write beyond the constructed fields.
  for (u32 i = 0; i < 176; i += 4) g.Write<u32>(object + i, 0xEEEEEEEE);
  FakeFunction& base = env.FakeAt(AddressOf(guest::core::routine::ManagedObjectConstruct));
  EXPECT_EQ(env.Call<u32>(kConstruct, object, 0x0D0Du), object);
  ASSERT_EQ(base.calls().size(), 1u);
  EXPECT_EQ(base.calls()[0].r[1], 0x0D0Du);
  EXPECT_EQ(g.Read<u32>(object), 0x82006980u);
  for (const u32 offset : {88u, 92u, 96u, 100u, 108u, 120u, 124u, 136u, 140u, 144u}) {
    EXPECT_EQ(g.Read<u32>(object + offset), 0u) << offset;
  }
  EXPECT_EQ(g.Read<u32>(object + 104), 2u);
  // These three fields are halfwords and are read at that width; word reads would merge
  // neighbours, such as +112 and +114 into 0x00000009.
  EXPECT_EQ((std::vector<u32>{g.Read<u16>(object + 112), g.Read<u16>(object + 114), g.Read<u16>(object + 116)}),
            (std::vector<u32>{0, 9, 1}));
  EXPECT_EQ(g.Read<u8>(object + 118), 0x40u);
  EXPECT_EQ(g.Read<u8>(object + 119), 0u);
  // The object stores its own address here, so a bytewise copy of this word would name the wrong
  // object. The copy test below expects +128 to keep the destination's bytes.
  EXPECT_EQ(g.Read<u32>(object + 128), object);
  EXPECT_EQ(g.Read<u8>(object + 132), 0u);
  for (u32 i = 148; i < 172; i += 4) EXPECT_EQ(g.Read<u32>(object + i), 0u) << i;
  EXPECT_EQ(g.Read<u32>(object + 172), 0xEEEEEEEEu) << "past the object";
}

TEST_F(Class16MembersTest, TheCopyKeepsTheDestinationsOwnWordsAndAssignsTheArrays) {
  const u32 object = env.Alloc(176), source = env.Alloc(176);
  for (u32 i = 0; i < 176; ++i) {
    g.Write<u8>(object + i, 0xEE);
    // A source byte equals its own offset, so a copied byte also proves where it came from.
    // Offsets end at 175 and fit in a byte.
    g.Write<u8>(source + i, static_cast<u8>(i));
  }
  std::vector<std::string> calls;
  auto note = [&](const char* name, u32 at) {
    env.FakeAt(at).Does([&calls, name, object, source](PPCContext& c, u8*) {
      // Both pointers are logged as distances from their own object, so "pointers 88 88" means
      // destination +88 was assigned from source +88.
      calls.push_back(std::string(name) + " " + std::to_string(c.r3.u32 - object) + " " + std::to_string(c.r4.u32 - source));
    });
  };
  note("base", AddressOf(guest::core::routine::ManagedObjectCopyFrom));
  note("pointers", AddressOf(guest::script::routine::PointerArrayAssign));
  note("elements", AddressOf(guest::render::routine::Array48Assign));
  note("owned", AddressOf(guest::core::routine::CloneOwnedPtrArray));
  note("pairs", 0x821252A8);
  EXPECT_EQ(env.Call<u32>(kCopyFrom, object, source), object);
  EXPECT_EQ(calls, (std::vector<std::string>{"base 0 0", "pointers 88 88", "elements 120 120", "owned 124 124",
                                             "pointers 140 140", "pairs 144 144"}));
  for (u32 i = 88; i < 176; ++i) {
    // Plain copying covers +92 to +103, +108 to +117 and +119. The array slots keep 0xEE because
    // the fakes that receive them store nothing, while +104 and +118 are left as the destination
    // had them.
    const bool copied = (i >= 92 && i < 104) || (i >= 108 && i < 118) || i == 119;
    EXPECT_EQ(g.Read<u8>(object + i), copied ? static_cast<u8>(i) : 0xEEu) << "byte " << i;
  }
}

TEST_F(Class16MembersTest, TheVisitWalksItsArraysInOrderReportsMarkedTargetsAndSkipsStaleHandles) {
  const u32 object = env.Alloc(176);
  g.Write<u32>(object + 68, 0);
  const u32 a = Visited(3001, "a"), b = Visited(3002, "b"), c = Visited(3003, "c"), d = Visited(3004, "d");
  const u32 marked = Visited(3005, "marked", 0x00200000);
  const u32 stale = 0x00020000 | 3001;  // slot 3001 holds a different handle
  // The count word has its two top bits set besides the count of 3. A walk that took the whole
  // word as a length would run far beyond these elements. The stale handle and the zero must both
  // be passed over.
  g.Write<u32>(object + 88, Array({g.Read<u32>(a + 68), stale, 0}, 0xC0000003));
  g.Write<u32>(object + 140, Array({g.Read<u32>(b + 68), g.Read<u32>(marked + 68)}, 2));
  // The count is in pairs, not words: count 1 covers both words here, and the second word is no
  // handle to follow.
  g.Write<u32>(object + 144, Array({g.Read<u32>(c + 68), 0x5A5A5A5A}, 1));  // one 8-byte pair
  // This array holds object addresses directly, unlike the handle arrays above, and its null entry
  // has to be skipped.
  g.Write<u32>(object + 124, Array({0, d}, 2));
  std::vector<std::array<u32, 3>> reports;
  FakeFunction& callback = env.AddFake("callback").Does([&](PPCContext& ctx, u8*) {
    reports.push_back({ctx.r3.u32, ctx.r4.u32, ctx.r5.u32});
  });
  FakeFunction& self = env.FakeAt(AddressOf(guest::core::routine::InvokeCallbackAndFlag));
  // An empty fake leaves r3 as it was, and r3 is both first argument and result, so the cast hands
  // back the object it was given.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});

  env.Call(kVisit, object, 0x00300000u, 0x40500000u, callback.address(), 0x77u, 0x88u);
  ASSERT_EQ(self.calls().size(), 1u);
  EXPECT_EQ(self.calls()[0].r[2], 0x40500000u);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"})) << "+88, +140, +144, +124";
  EXPECT_EQ(reports, (std::vector<std::array<u32, 3>>{{object, marked, 0x77}})) << "a marked target is reported";

  // With no callback a marked target is neither reported nor entered.
  order.clear();
  env.Call(kVisit, object, 0x00300000u, 0x40500000u, 0u, 0x77u, 0x88u);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
  // The reports were not cleared, so a size of 1 means the second visit added nothing to the first
  // one's report.
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(Class16MembersTest, TheSizedVisitHandsEveryMemberToItsVisitInsideOneBlock) {
  // A bare number serves as the stream, since the routines that receive it are fakes that do not
  // read through it.
  const u32 object = env.Alloc(176), stream = 0x40600000;
  std::vector<std::string> calls;
  u32 reader = 0;
  auto note = [&](const char* name, u32 at, bool member_first) {
    env.FakeAt(at).Does([&calls, &reader, name, object, member_first](PPCContext& c, u8*) {
      // The opening call receives the reader's address in r3. Keeping it lets the later calls be
      // checked for the same reader.
      if (std::string(name) == "begin") reader = c.r3.u32;
      const u32 member = member_first ? c.r3.u32 : c.r4.u32;
      const u32 other = member_first ? c.r4.u32 : c.r3.u32;
      calls.push_back(std::string(name) + " " + std::to_string(member - object) + (other == reader ? " reader" : ""));
    });
  };
  note("begin", AddressOf(guest::core::routine::ChunkReaderBeginSized), false);
  note("base", AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), true);
  note("handles", AddressOf(guest::render::routine::SerializeHandleArray), true);
  note("handle", AddressOf(guest::core::routine::SerializeHandleTarget), true);
  note("trace", AddressOf(guest::script::routine::EmptyHook), true);
  note("pairs", AddressOf(guest::script::routine::HandleArrayVisit), true);
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized)).Does([&](PPCContext& c, u8*) {
    calls.push_back(c.r3.u32 == reader ? "end reader" : "end");
  });
  env.Call(0x82133000u, object, stream);
  ASSERT_FALSE(calls.empty());
  // The stream is logged as its distance from the object. Both sides subtract in u32, so they
  // agree even if the difference wraps.
  EXPECT_EQ(calls.front(), "begin " + std::to_string(stream - object) + " reader") << "the stream, into the block's reader";
  // The base call lacks the reader mark because its second argument is not the reader opened for
  // this block. The members that follow all get that reader, and the block closes after the last
  // of them.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
            (std::vector<std::string>{"base 0", "handles 88 reader", "handle 92 reader", "trace 96 reader",
                                      "trace 100 reader", "trace 104 reader", "trace 108 reader", "trace 112 reader",
                                      "trace 114 reader", "trace 116 reader", "trace 118 reader", "trace 119 reader",
                                      "handles 140 reader", "pairs 144 reader", "end reader"}));
}

}  // namespace
}  // namespace corvale::guest::effects
