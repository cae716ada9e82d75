// The widget tree: ring order on attach, bring to front (ancestors
// outermost first), detach, the two counters, widgets without a screen, and
// subtrees read from bit streams (new and existing ids, failed creations,
// no template, nesting past the bound, streams cut short).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tests/widget_fixture.h"

namespace corvale::guest::script {
namespace {

namespace ui = guest::script::ui;
using Members = std::vector<u32>;

// Flag bits handed to Widget() when a test builds one. The first makes an attached widget count at
// the screen's +212, the second in the word at kFrontElementGate, and a widget may carry both.
constexpr u32 kCountsOnScreen = 0x2, kCountsGlobally = 0x400;
// Offset of the link Ring() follows from one sibling to the next. The opposite link is at +480: in
// a ring a, b, c, the +480 of a holds c.
constexpr u32 kNext = 484;

// The layout the tests read directly: +472 is a widget's parent, +476 the first child of its ring,
// +480 and +484 the links between siblings. Top-level widgets hang on a ring of their own that
// starts at the screen's +200.
class WidgetTreeTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    screen = env.Alloc(256);
    // The handler counts on the screen by its bit 0x2 here.
    env.FakeAt(AddressOf(guest::script::routine::SlotFlagTest), "counted").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = (g.Read<u32>(c.r3.u32 + 352) & kCountsOnScreen) != 0 ? 1 : 0;
    });
    env.FakeAt(AddressOf(elements::routine::HasFlaggedActiveChild), "qualifies").Does([this](PPCContext& c, u8*) {
      // The routine asks about the parent, not about its children, so a test inserts the parent to
      // say that it has a qualifying child.
      c.r3.u64 = qualifying.count(c.r3.u32) != 0 ? 1 : 0;
    });
  }
  u32 Counted() { return g.Read<u32>(screen + 212); }
  u32 Global() { return g.Read<u32>(guest::script::title::kFrontElementGate); }
  void Attach(u32 w, u32 parent) { env.Call(AddressOf(ui::routine::WidgetAttachToParent), w, parent); }

  // Guest address of a zero-based block the tests treat as the screen; SetUp allocates a new one
  // for each test.
  u32 screen = 0;
  std::set<u32> qualifying;
};

TEST_F(WidgetTreeTest, AttachAppendsCountsOnceAndBringToFrontMovesToTheEnd) {
  const u32 parent = Widget(screen);
  // A value other than zero, so that a child which inherits +512 can be told from one whose word
  // was never written.
  g.Write<u32>(parent + 512, 77);
  const u32 a = Widget(screen, kCountsOnScreen | kCountsGlobally), b = Widget(screen, kCountsOnScreen),
            c = Widget(screen, kCountsGlobally);
  Attach(a, parent);
  EXPECT_EQ(g.Read<u32>(a + 480), a);
  EXPECT_EQ(g.Read<u32>(a + 484), a) << "an only child links to itself";
  qualifying.insert(parent);
  Attach(b, parent);
  Attach(c, parent);
  // The head stays a while b and c go in behind it, so the link back from a has to reach c, the
  // last one.
  EXPECT_EQ(Ring(parent + 476, kNext), (Members{a, b, c}));
  EXPECT_EQ(g.Read<u32>(a + 480), c);
  for (const u32 w : {a, b, c}) {
    EXPECT_EQ(g.Read<u32>(w + 472), parent);
    EXPECT_EQ(g.Read<u32>(w + 512), 77u);
    EXPECT_EQ(g.Read<u32>(w + 464), 0x8u) << "the screen's bit 31 is clear";
  }
  // a and b carry 0x2, a and c carry 0x400, so each counter reaches 2 from a different pair.
  EXPECT_EQ(Counted(), 2u);
  EXPECT_EQ(Global(), 2u);
  EXPECT_EQ(messages, (std::vector<Message>{{1, a, parent}, {3, parent, 0}, {1, b, parent}, {3, parent, 0}, {1, c, parent}}));

  messages.clear();
  env.Call(AddressOf(ui::routine::WidgetBringToFront), a);
  // a was the head, so moving it to the end also has to advance the parent's +476 to b.
  EXPECT_EQ(Ring(parent + 476, kNext), (Members{b, c, a}));
  // The parent is top-level but not on the screen's ring: it is not moved.
  EXPECT_EQ(messages, (std::vector<Message>{{1, a, c}}));
  messages.clear();
  env.Call(AddressOf(ui::routine::WidgetBringToFront), a);
  EXPECT_TRUE(messages.empty()) << "already last";

  // Detaching each once uncounts it once; a second detach does nothing.
  for (const u32 w : {a, b, c, a}) env.Call(AddressOf(ui::routine::WidgetDetach), w);
  // The list above names a twice. Both counters are unsigned, so a second subtraction for a would
  // show here as 0xFFFFFFFF and not as 0.
  EXPECT_EQ(Counted(), 0u);
  EXPECT_EQ(Global(), 0u);
  EXPECT_EQ(g.Read<u32>(parent + 476), 0u);
  EXPECT_EQ(g.Read<u32>(a + 472), 0u);
  EXPECT_EQ(g.Read<u32>(a + 480) | g.Read<u32>(a + 484), 0u);
}

TEST_F(WidgetTreeTest, TheScreenFlagKeepsBit8AndAnAttachWithoutAHandlerIsNotCounted) {
  // With the top bit of the screen's +112 set, +464 of the widget stays 0 below; with the bit
  // clear, the test above gets 0x8.
  g.Write<u32>(screen + 112, 0x80000000);
  const u32 w = Widget(screen, kCountsOnScreen | kCountsGlobally);
  // Clearing +92 takes the handler away. The widget still asks for both counts, yet it is linked
  // and announced without touching either.
  g.Write<u32>(w + 92, 0);
  Attach(w, 0);
  EXPECT_EQ(g.Read<u32>(w + 464), 0u);
  EXPECT_EQ(g.Read<u32>(screen + 200), w);
  EXPECT_EQ(g.Read<u32>(w + 512), 0u) << "no parent: nothing inherited";
  EXPECT_EQ(Counted() + Global(), 0u);
  EXPECT_EQ(messages, (std::vector<Message>{{1, w, 0}}));
}

// The tree is t1 { x { y, y2 }, x2 } beside t2, so y, its parent and its grandparent each have a
// later sibling to move past.
TEST_F(WidgetTreeTest, BringToFrontMovesTheAncestorsOutermostFirst) {
  const u32 t1 = Widget(screen), t2 = Widget(screen);
  Attach(t1, 0);
  Attach(t2, 0);
  const u32 x = Widget(screen), x2 = Widget(screen), y = Widget(screen), y2 = Widget(screen);
  Attach(x, t1);
  Attach(x2, t1);
  Attach(y, x);
  Attach(y2, x);
  messages.clear();
  env.Call(AddressOf(ui::routine::WidgetBringToFront), y);
  // The third word of a message is the sibling that was last before the move: t1 goes behind t2,
  // then x behind x2, then y behind y2.
  EXPECT_EQ(messages, (std::vector<Message>{{1, t1, t2}, {1, x, x2}, {1, y, y2}}));
  EXPECT_EQ(Ring(screen + 200, kNext), (Members{t2, t1}));
  EXPECT_EQ(Ring(t1 + 476, kNext), (Members{x2, x}));
  EXPECT_EQ(Ring(x + 476, kNext), (Members{y2, y}));
  messages.clear();
  env.Call(AddressOf(ui::routine::WidgetBringToFront), y);
  EXPECT_TRUE(messages.empty()) << "the last child of the last top-level widget";
}

TEST_F(WidgetTreeTest, DetachingTheOnlyChildEmptiesTheRingAndTellsTheScreen) {
  const u32 parent = Widget(screen), child = Widget(screen);
  Attach(child, parent);
  messages.clear();
  env.Call(AddressOf(ui::routine::WidgetDetach), child);
  EXPECT_EQ(g.Read<u32>(parent + 476), 0u);
  // The fake finds no qualifying child for the parent, so the detach queues message 2 for it.
  EXPECT_EQ(messages, (std::vector<Message>{{2, parent, 0}}));
  // With a qualifying child left, nothing is queued.
  const u32 other = Widget(screen);
  Attach(child, parent);
  Attach(other, parent);
  qualifying.insert(parent);
  messages.clear();
  env.Call(AddressOf(ui::routine::WidgetDetach), child);
  // The ring head was child; the detach hands it on to other, which then links to itself.
  EXPECT_EQ(Ring(parent + 476, kNext), Members{other});
  EXPECT_TRUE(messages.empty());
}

TEST_F(WidgetTreeTest, AWidgetWithoutAScreenIsLinkedButNotCountedOnAScreenNorAnnounced) {
  const u32 parent = Widget(0), w = Widget(0, kCountsOnScreen | kCountsGlobally);
  Attach(w, parent);
  EXPECT_EQ(g.Read<u32>(parent + 476), w);
  EXPECT_EQ(g.Read<u32>(w + 472), parent);
  // The global count needs no screen, whereas the 0x2 flag has no screen counter to raise.
  EXPECT_EQ(Global(), 1u);
  EXPECT_EQ(g.Read<u32>(w + 464), 0u);
  env.Call(AddressOf(ui::routine::WidgetDetach), w);
  EXPECT_EQ(Global(), 0u);
  EXPECT_TRUE(messages.empty());
  // A top-level widget without a screen has no ring to join.
  Attach(w, 0);
  // Neither a parent nor a screen offers a ring head, so both links stay 0.
  EXPECT_EQ(g.Read<u32>(w + 480) | g.Read<u32>(w + 484), 0u);
}

// Subtrees read from bit streams written here: a record is the template's
// object id and the widget's id (32 bits each), then a 1 bit before each
// child's record and a 0 bit after the last.
class ReadTreeTest : public WidgetTreeTest {
 protected:
  // The two fakes share by_id: a widget made by the clone fake is found by later lookups of its
  // id.
  void SetUp() override {
    WidgetTreeTest::SetUp();
    env.FakeAt(AddressOf(guest::core::routine::LookupObjectById), "lookup").Does([this](PPCContext& c, u8*) {
      ++lookups;
      // The routine is handed the address of an id, not the id itself.
      const auto it = by_id.find(g.Read<u32>(c.r3.u32));
      c.r3.u64 = it == by_id.end() ? 0 : it->second;
    });
    env.FakeAt(AddressOf(guest::script::routine::InstantiateKeyedTemplate), "clone").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, templ) << "created only from the named template";
      const u32 id = g.Read<u32>(c.r4.u32);
      EXPECT_EQ(g.Read<u32>(c.r4.u32 + 4), 0u);
      // Noted before the failure check, so an id whose creation fails is still listed in created.
      created.push_back(id);
      c.r3.u64 = 0;
      if (failing.count(id) != 0) return;
      const u32 w = Widget();
      by_id[id] = w;
      c.r3.u64 = w;
    });
    templ = env.Alloc(128);
    g.Write<u32>(templ + 56, 0x10);
    Live(templ, 12);
    by_id[kTemplateId] = templ;
    // The stream's words are the data address at +0, the length in bytes at +4 and the position in
    // bits at +8.
    stream = env.Alloc(24);
    g.Write<u32>(stream, env.Alloc(4096));
    g.Write<s32>(stream + 4, 4096);
  }
  void Record(u32 templ_id, u32 id) {
    g.Call(guest::core::routine::BitStreamWriteU32, Ptr<guest::core::BitStream>(stream), templ_id, 32, u8{1});
    g.Call(guest::core::routine::BitStreamWriteU32, Ptr<guest::core::BitStream>(stream), id, 32, u8{1});
  }
  void Bit(bool b) { g.Call(guest::core::routine::BitStreamPutBit, Ptr<guest::core::BitStream>(stream), u8{b}); }
  // Reads back what was written, through the first `bytes` bytes.
  void Read(s32 bytes) {
    // The byte length is what cuts the stream short; the position goes back to the first bit.
    // Written() must therefore be asked before this call.
    g.Write<s32>(stream + 4, bytes);
    g.Write<s32>(stream + 8, 0);
    env.Call(AddressOf(ui::routine::WidgetReadTree), stream, screen, 0u);
  }
  // Rounds the bit position up to whole bytes: one record and its closing bit are 65 bits, which
  // gives 9 bytes.
  s32 Written() { return (g.Read<s32>(stream + 8) + 7) / 8; }

  static constexpr u32 kTemplateId = 900;
  std::map<u32, u32> by_id;
  std::set<u32> failing;
  std::vector<u32> created;
  u32 templ = 0, stream = 0, lookups = 0;
};

TEST_F(ReadTreeTest, NewIdsAreCreatedAndAttachedExistingOnesKeptAndAFailureLeavesLaterChildrenTopLevel) {
  const u32 existing = Widget(screen);
  by_id[102] = existing;
  failing.insert(103);
  // 100 { 101, 102, 103 { 104 } }, 105 without a template { 106 }.
  Record(kTemplateId, 100);
  // The 1 announces a child of 100, and the 0 after the record closes that child's own empty list.
  Bit(1), Record(kTemplateId, 101), Bit(0);
  Bit(1), Record(kTemplateId, 102), Bit(0);
  Bit(1), Record(kTemplateId, 103), Bit(1), Record(kTemplateId, 104), Bit(0), Bit(0);
  Bit(1), Record(0, 105), Bit(1), Record(kTemplateId, 106), Bit(0), Bit(0);
  Bit(0);
  // Seven records of 64 bits and 13 single bits make 461 bits, so the length is 58 bytes.
  const s32 length = Written();
  Read(length);
  EXPECT_EQ(created, (std::vector<u32>{100, 101, 103, 104, 106})) << "none for 102 (present) nor 105 (no template)";
  const u32 root = by_id[100];
  EXPECT_EQ(g.Read<u32>(root + 468), screen);
  // 104 and 106 were read under 103 and 105, which gave no widget, so they join the screen's ring
  // in reading order.
  EXPECT_EQ(Ring(screen + 200, kNext), (Members{root, by_id[104], by_id[106]}));
  EXPECT_EQ(Ring(root + 476, kNext), Members{by_id[101]});
  EXPECT_EQ(g.Read<u32>(existing + 472), 0u) << "an existing widget keeps its place";

  // Cut at every length: nothing past the data is read and no more is made;
  // only the last id read may be a cut one.
  for (s32 bytes = 0; bytes < length; ++bytes) {
    SCOPED_TRACE(bytes);
    // Forgetting these ids makes the next read create them again; 102 stays known throughout.
    for (const u32 id : {100u, 101u, 103u, 104u, 106u}) by_id.erase(id);
    created.clear();
    // Empties the top-level ring, so widgets left by the previous cut are not linked to the new
    // ones.
    g.Write<u32>(screen + 200, 0);
    Read(bytes);
    EXPECT_LE(created.size(), 5u);
    // The last entry is left out of the comparison because a cut inside an id can yield a
    // different number.
    for (size_t i = 0; i + 1 < created.size(); ++i) EXPECT_EQ(created[i], (std::vector<u32>{100, 101, 103, 104, 106})[i]);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ReadTreeTest, NestingPastTheBoundStopsTheRead) {
  // The same existing widget answers on each level, so nothing is created and lookups alone
  // measures the depth.
  by_id[1] = Widget(screen);
  // 300 levels of 65 bits take 2438 bytes, which fit the 4096-byte buffer, so the bound ends the
  // read before the data does.
  for (int level = 0; level < 300; ++level) {
    Record(kTemplateId, 1);
    Bit(1);
  }
  Read(Written());
  EXPECT_EQ(lookups, 256u * 2) << "a template and a widget looked up on each of 256 levels";
}

}  // namespace
}  // namespace corvale::guest::script
