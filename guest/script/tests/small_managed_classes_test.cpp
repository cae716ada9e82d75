// Class135's destructor body and text, and the deleting destructors of
// Class217 and of the timed element (Class221), on objects in guest memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/elements/element_creators.h"
#include "guest/script/elements/small_managed_classes.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {
namespace {

using script::testing::ScriptLoadTest;

// The table and default text addresses are template arguments, so each instantiation below is
// bound to its own guest address before env.Call can reach it.
constexpr u32 kTable = 0x82007B80;
constexpr u32 kDefaultText = 0x82007BA0;
constexpr u32 kDestroy135 = 0x823F4700;
constexpr u32 kText135 = 0x823F4704;
constexpr u32 kDelete217 = 0x823F4708;
GUEST_FUNCTION(0x823F4700, Class135Destroy<kTable>);
GUEST_FUNCTION(0x823F4704, Class135GetText<kDefaultText>);
GUEST_FUNCTION(0x823F4708, Class217DeletingDestructor<kTable>);

class SmallManagedClassesTest : public ScriptLoadTest {
 protected:
  // Builds a counted text in the heap's arena, where the destructor can free it. The count word
  // sits 4 bytes before the returned address and includes the terminator: "ab" takes 14 bytes,
  // stores count 3 and has its zero at +4.
  u32 WideText(const std::u16string& text) {
    const u32 at = world.Alloc(world.ArenaOf(heap), 8 + 2 * static_cast<u32>(text.size() + 1)) + 4;
    g.Write<u32>(at - 4, static_cast<u32>(text.size() + 1));
    for (size_t i = 0; i <= text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), i < text.size() ? text[i] : 0);
    return at;
  }
  std::string Text(u32 at) const {
    std::string s;
    for (u32 i = 0; i < 200 && g.Read<u8>(at + i) != 0; ++i) s += static_cast<char>(g.Read<u8>(at + i));
    return s;
  }
};

TEST_F(SmallManagedClassesTest, Class135WritesItsTextOrTheDefaultCutAt79AndFreesBothArrays) {
  // Eight units are copied because the seven letters need their terminating zero as well.
  for (size_t i = 0; i < 8; ++i) env.PutTitle<u16>(kDefaultText + 2 * static_cast<u32>(i), u"default"[i]);
  const u32 object = world.Alloc(world.ArenaOf(heap), 36);
  // Zeroing the object leaves +24 null, which is what selects the default text in the first call.
  for (u32 b = 0; b < 36; b += 4) g.Write<u32>(object + b, 0);
  const u32 out = env.Alloc(128);
  env.Call(kText135, object, out);
  EXPECT_EQ(Text(out), "default");
  g.Write<u32>(object + 24, WideText(std::u16string(100, u'x')));
  env.Call(kText135, object, out);
  EXPECT_EQ(Text(out), std::string(79, 'x'));

  g.Write<u32>(object + 28, WideText(u"ab"));
  // Sampled after both arrays exist, so a lower figure afterwards can come only from the
  // destructor. The zeroed words at +24 and +28 then show that both were handled.
  const u32 in_use = world.Binned(world.ArenaOf(heap)).in_use;
  env.Call(kDestroy135, object);
  EXPECT_LT(world.Binned(world.ArenaOf(heap)).in_use, in_use);
  EXPECT_EQ(g.Read<u32>(object + 24), 0u);
  EXPECT_EQ(g.Read<u32>(object + 28), 0u);
  EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
}

TEST_F(SmallManagedClassesTest, TheDeletingDestructorsReleaseTheirMembersAndFreeForFlagOne) {
  for (const u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    log.events.clear();
    const u32 a = world.Alloc(world.ArenaOf(heap), 48);
    // A marker outside the two member words. It is read back only for flag 0, because flag 1 gives
    // the block back to the arena.
    g.Write<u32>(a + 4, 0x4444);
    g.Write<u32>(a + 28, NewLeaf(28, heap, a));
    g.Write<u32>(a + 40, NewLeaf(40, heap, a));
    EXPECT_EQ(env.Call<u32>(kDelete217, a, flags), a);
    // The members go in reverse order of their offsets, +40 before +28.
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 40 deleted", "leaf 28 deleted"}));
    if (flags == 0) {
      EXPECT_EQ(g.Read<u32>(a + 4), 0x4444u) << "the memory is kept";
    }

    log.events.clear();
    std::vector<std::string> base;
    env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext& c, u8* b) {
      Guest guest(c, b);
      base.push_back(fmt::format("base with table {:X}", guest.Read<u32>(c.r3.u32)));
    });
    const u32 c = world.Alloc(world.ArenaOf(heap), 212);
    // Four holders 28 bytes apart, each with its leaf at +8 and its own address at +12. For 88
    // these are the words at 96 and 100.
    for (const u32 h : {88u, 116u, 144u, 172u}) {
      g.Write<u32>(c + h + 8, NewLeaf(h, heap, c));
      g.Write<u32>(c + h + 12, c + h);
    }
    EXPECT_EQ(DeleteTimedElement(g, c, flags), c);
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 172 deleted", "leaf 144 deleted", "leaf 116 deleted",
                                                    "leaf 88 deleted"}));
    EXPECT_EQ(base, (std::vector<std::string>{fmt::format("base with table {:X}", guest::script::title::kTimedElementVtable)}));
    env.RestoreLinked(AddressOf(guest::core::routine::ManagedObjectDestroy));
  }
}

TEST_F(SmallManagedClassesTest, Class221sAccessorsReadTheTwoWordsOfItsDescriptorOrGiveZero) {
  const u32 descriptor = env.Alloc(32);
  g.Write<u32>(descriptor + 20, 0xA20);
  g.Write<u32>(descriptor + 24, 0xB24);
  env.FakeAt(0x821CBD58).Returns(descriptor);
  EXPECT_EQ(Class221GetExtraWordA(g), 0xA20u);
  EXPECT_EQ(Class221GetExtraWordB(g), 0xB24u);
  // A null descriptor must give zero without a read at +20 or +24.
  env.FakeAt(0x821CBD58).Returns(0);
  EXPECT_EQ(Class221GetExtraWordA(g), 0u);
  EXPECT_EQ(Class221GetExtraWordB(g), 0u);
}

}  // namespace
}  // namespace corvale::guest::script::elements
