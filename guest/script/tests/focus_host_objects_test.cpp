// The focus host object: the base constructor, the destructor body (out of
// the screen's three rings, a ring of one, a half-linked pair, no screen),
// the deleting destructors, and both assignment levels field by field with a
// copy onto itself and a source of another class.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/focus_host_fixture.h"
#include "guest/script/title_data.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script {
namespace {

namespace ui = guest::script::ui;
using Log = std::vector<std::string>;

// Sorts the calls into two journals: what the routines under test do themselves goes to `log`, the
// calls to their neighbours to `neighbours`. Order can be checked within each journal but not
// between the two.
class FocusHostObjectTest : public testing::FocusHostTest {
 protected:
  void SetUp() override {
    FocusHostTest::SetUp();
    JournalAt(AddressOf(elements::routine::TrackedElementDestroy), "tracked", 1);
    JournalAt(AddressOf(guest::effects::routine::ReleasePointerArray), "release", 1);
    JournalAt(AddressOf(guest::objects::routine::ObjectFree), "free", 1);
    // The destructor's neighbours: the detach, the screen's messages, the
    // pending entries.
    NeighbourAt(AddressOf(ui::routine::WidgetDetach), "detach", 1);
    NeighbourAt(AddressOf(ui::routine::WidgetScreenRemoveMessagesFor), "messages", 2);
    // Shares the label "entries" with the base fixture's fake for RunPendingPass. That one notes
    // two words and this one a single word, so the lines can still be told apart.
    NeighbourAt(AddressOf(guest::script::routine::ClearPendingChain), "entries", 1);
  }
  // Gives each word in [from, to) the value seed + offset, so a word shows both its object and its
  // place. With seed 0xEE000000 the word at +100 is 0xEE000064.
  void Fill(u32 object, u32 from, u32 to, u32 seed) {
    for (u32 at = from; at < to; at += 4) g.Write<u32>(object + at, seed + at);
  }
};

TEST_F(FocusHostObjectTest, TheBaseConstructorClearsItsWordsAndBuildsItsElement) {
  JournalAt(AddressOf(model::routine::TrackedElementBConstruct), "element", 2);
  const u32 o = env.Alloc(512), owner = env.Alloc(64);
  names.emplace_back(o, "o");
  names.emplace_back(o + 112, "o element");
  // Non-zero contents beforehand make the zeros below proof that the constructor wrote them.
  Fill(o, 88, 464, 0xEE000000);
  EXPECT_EQ(env.Call<u32>(AddressOf(ui::routine::Class7ABC85D2Construct), o, owner), o);
  EXPECT_EQ(g.Read<u32>(o), guest::script::title::kClass7ABC85D2Vtable);
  EXPECT_EQ(g.Read<u32>(o + 4), owner);
  for (const u32 at : {88u, 92u, 96u, 432u, 436u, 440u, 444u, 452u, 456u, 460u}) EXPECT_EQ(g.Read<u32>(o + at), 0u) << at;
  EXPECT_EQ(g.Read<u16>(o + 448), 0u);
  EXPECT_EQ(g.Read<u32>(o + 100), 0xEE000000u + 100) << "left as it was";
  EXPECT_EQ(log, Log{"element o element o"});
}

// Each ring has its head in the screen and a pair of links in the host. Removal joins the
// neighbours, moves the head on if it named this host, and clears the host's links.
TEST_F(FocusHostObjectTest, DestructionTakesTheHostOutOfItsScreensRingsInOrder) {
  const u32 screen = env.Alloc(512);
  const u32 a = Host("a", screen), b = Host("b", screen), lone = Host("lone", screen);
  // The focus ring at +208 (+488/+492): a, b.
  g.Write<u32>(screen + 208, a);
  // In a ring of two, both links of each host name the other. Once `a` leaves, `b` must link to
  // itself and become the head.
  g.Write<u32>(a + 492, b), g.Write<u32>(a + 488, b), g.Write<u32>(b + 492, a), g.Write<u32>(b + 488, a);
  // The ring at +336 (+504/+508): a alone.
  g.Write<u32>(screen + 336, a);
  // A host alone links to itself, so the head has no successor and becomes 0.
  g.Write<u32>(a + 504, a), g.Write<u32>(a + 508, a);
  // The ring at +204 (+496/+500): a half-linked pair leaves it untouched.
  g.Write<u32>(screen + 204, lone);
  // One zero link is enough to count as not being in the ring. The head and the remaining link
  // both stay.
  g.Write<u32>(a + 496, lone), g.Write<u32>(a + 500, 0);
  ui::FocusHostDestroy(g, a);
  EXPECT_EQ(g.Read<u32>(screen + 208), b);
  EXPECT_EQ(g.Read<u32>(b + 492), b);
  EXPECT_EQ(g.Read<u32>(b + 488), b);
  // The OR is 0 only if both links were cleared.
  EXPECT_EQ(g.Read<u32>(a + 488) | g.Read<u32>(a + 492), 0u);
  EXPECT_EQ(g.Read<u32>(screen + 336), 0u) << "the only host of its ring";
  EXPECT_EQ(g.Read<u32>(a + 504) | g.Read<u32>(a + 508), 0u);
  EXPECT_EQ(g.Read<u32>(screen + 204), lone);
  EXPECT_EQ(g.Read<u32>(a + 496), lone) << "a pair with a zero link is not touched";
  // The detach comes first, then the screen drops the messages for the host, and the chain at +524
  // is cleared last.
  EXPECT_EQ(neighbours, (Log{"detach a", "messages" + Word(screen) + " a", "entries" + Word(a + 524)}));
  // The arrays are released from the highest offset down, and the embedded element goes after
  // them.
  EXPECT_EQ(log, (Log{"release" + Word(a + 440), "release" + Word(a + 436), "release" + Word(a + 432), "tracked a root"}));
  EXPECT_EQ(g.Read<u32>(a), guest::core::title::kRootVtable) << "the base body ends it";
}

// Without a screen there are no messages to remove and no rings to leave, so "messages" is missing
// from the journal.
TEST_F(FocusHostObjectTest, WithoutAScreenOnlyTheActivationPassTheEntriesAndTheBaseRun) {
  const u32 h = Host("h");
  ui::FocusHostDestroy(g, h);
  EXPECT_EQ(neighbours, (Log{"detach h", "entries" + Word(h + 524)}));
  log.clear();
  const u32 k = Host("k");
  // The flag decides only whether the memory is freed. The destructor body runs either way and the
  // object's address is returned.
  EXPECT_EQ(ui::FocusHostDeletingDestructor(g, k, 0), k);
  EXPECT_EQ(log.back(), "tracked k root") << "kept for flag 0";
  EXPECT_EQ(ui::Class7ABC85D2DeletingDestructor(g, k, 1), k);
  EXPECT_EQ(log.back(), "free k");
}

// Prepares two hosts whose words differ at each offset that is checked, so a copied word cannot be
// mistaken for one left alone.
class FocusHostCopyTest : public FocusHostObjectTest {
 protected:
  void SetUp() override {
    FocusHostObjectTest::SetUp();
    env.FakeAt(AddressOf(guest::script::routine::Class4FFA0C5BDynamicCast)).Does([this](PPCContext& c, u8*) {
      // Only members of `widgets` pass the cast. The set is read at call time, so it can be filled
      // after the fake is installed.
      c.r3.u64 = widgets.count(c.r3.u32) != 0 ? c.r3.u32 : 0;
    });
    JournalAt(AddressOf(elements::routine::ClassC3E82354Assign), "element copy", 2);
    src = Host("src");
    dst = Host("dst");
    widgets = {src, dst};
    Fill(src, 88, 720, 0x51515151);
    Fill(dst, 88, 720, 0xD1D1D1D1);
    // No arrays: the base level's array copies have nothing to do.
    for (const u32 at : {96u, 432u, 436u, 440u}) g.Write<u32>(src + at, 0), g.Write<u32>(dst + at, 0);
    for (u32 i = 0; i < 36; ++i) g.Write<u8>(src + 8 + i, static_cast<u8>('a' + i % 26));
  }
  std::set<u32> widgets;
  u32 src = 0, dst = 0;
};

// Maps the copied ranges word by word. The gaps at 100 to 111, 532 to 543, 580 to 591 and 708 to
// 719 must keep the target's values, so widening a copy fails here just as dropping a field does.
TEST_F(FocusHostCopyTest, BothLevelsCopyTheirFieldsAndNothingElse) {
  EXPECT_EQ(env.Call<u32>(AddressOf(classes::routine::FocusHostAssign), dst, src), dst);
  EXPECT_EQ(log, Log{"element copy dst root src root"});
  const auto copied = [&](u32 at) { return g.Read<u32>(dst + at) == 0x51515151u + at; };
  for (const u32 at : {88u, 92u, 444u, 448u, 452u, 456u, 460u}) EXPECT_TRUE(copied(at)) << "base " << at;
  for (u32 at = 100; at < 112; at += 4) EXPECT_FALSE(copied(at)) << "base " << at;
  EXPECT_EQ(g.Read<u8>(dst + 8), 'a') << "the name block";
  for (u32 at = 464; at <= 528; at += 4) EXPECT_TRUE(copied(at)) << at;
  for (u32 at = 532; at < 544; at += 4) EXPECT_FALSE(copied(at)) << at;
  for (u32 at = 544; at < 576; at += 4) EXPECT_TRUE(copied(at)) << at;
  EXPECT_EQ(g.Read<u8>(dst + 576), g.Read<u8>(src + 576));
  // Only the single byte at +576 is copied; its neighbour in the same word keeps the target's
  // value.
  EXPECT_NE(g.Read<u8>(dst + 577), g.Read<u8>(src + 577));
  for (u32 at = 580; at < 592; at += 4) EXPECT_FALSE(copied(at)) << at;
  for (u32 at = 592; at < 708; at += 4) EXPECT_TRUE(copied(at)) << at;
  for (u32 at = 708; at < 720; at += 4) EXPECT_FALSE(copied(at)) << at;
}

// Both refusals still return the target. The empty journal shows that the embedded element is not
// copied either.
TEST_F(FocusHostCopyTest, OntoItselfOrFromAnotherClassNothingIsCopied) {
  // Taken before any call and compared over the same range, with `i` advancing one entry per word.
  std::vector<u32> before;
  for (u32 at = 88; at < 720; at += 4) before.push_back(g.Read<u32>(dst + at));
  const auto unchanged = [&] {
    for (u32 at = 88, i = 0; at < 720; at += 4, ++i)
      if (g.Read<u32>(dst + at) != before[i]) return false;
    return true;
  };
  EXPECT_EQ(env.Call<u32>(AddressOf(classes::routine::FocusHostAssign), dst, dst), dst);
  EXPECT_EQ(env.Call<u32>(AddressOf(classes::routine::Class7ABC85D2CopyFrom), dst, dst), dst);
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(log.empty());
  // Not in `widgets`, so the cast answers 0 for it.
  const u32 other = Host("other");
  EXPECT_EQ(env.Call<u32>(AddressOf(classes::routine::FocusHostAssign), dst, other), dst);
  EXPECT_TRUE(unchanged()) << "the cast refuses it";
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace corvale::guest::script
