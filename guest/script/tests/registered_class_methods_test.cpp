// Class105's member visit, Class181's name query over chains of name
// references (ending at a dead reference or cut when they loop) and Class710's
// deleting destructor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/managed/registered_class_methods.h"
#include "guest/script/managed/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script::managed {
namespace {

using script::testing::EnterLive;

// These tests run guest methods on hand-filled objects in guest memory and check what they call,
// in what order, and which bytes they leave behind. Guest routines and callbacks are faked so that
// each call adds a line with its register arguments to a shared journal, which is compared with
// the expected lines. A test that calls a method repeatedly clears the journal before each run, or
// lines of the previous run would fail the comparison. Handles come from entering an object at a
// chosen index, so a target must exist before the object that refers to it.
class RegisteredClassMethodsTest : public script::testing::ManagedObjectsTest {
 protected:
  // A 68-byte Class181 object named `name` whose reference +52 holds `handle`.
  u32 Named(const std::string& name, u32 handle = 0) {
    const u32 object = New(68);
    // Only the characters are written here, no terminator, so a name may fill its block to the
    // last byte.
    for (size_t i = 0; i < name.size(); ++i) g.Write<u8>(object + 8 + static_cast<u32>(i), static_cast<u8>(name[i]));
    g.Write<u32>(object + 52, handle);
    return object;
  }
  // The limit equals the 64 bytes that Buffer allocates. Text without a zero byte comes back with
  // a marker appended, so the comparison fails instead of the read running on.
  std::string Text(u32 at, u32 max = 64) {
    std::string s;
    for (u32 i = 0; i < max; ++i) {
      const char c = static_cast<char>(g.Read<u8>(at + i));
      if (c == 0) return s;
      s += c;
    }
    return s + "<no terminator>";
  }
  u32 Buffer() {
    const u32 buffer = env.Alloc(64);
    // A nonzero fill makes a missing terminator or a stray write visible.
    for (u32 i = 0; i < 64; ++i) g.Write<u8>(buffer + i, 'x');
    return buffer;
  }
};

TEST_F(RegisteredClassMethodsTest, Class105ReportsItselfToAGivenCallbackThenWalksItsListAsParent) {
  Journal("list", AddressOf(script::routine::VisitObjectList), 6);
  const u32 callback = env.AddFake().Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("callback {:X} {:X} {:X}", c.r3.u32, c.r4.u32, c.r5.u32));
  }).address();
  const u32 object = New(28);
  // With a null callback the report is skipped, but the list is still walked and receives the zero
  // in its fifth argument.
  for (const u32 cb : {callback, 0u}) {
    SCOPED_TRACE(cb);
    journal.clear();
    Class105VisitMembers(g, object, 0x300000, 0xAAA0, cb, 0xBBB0, 0xCCC0);
    std::vector<std::string> want;
    if (cb != 0) want.push_back(fmt::format("callback AAA0 {:X} BBB0", object));
    want.push_back(fmt::format("list {:X} 300000 {:X} {:X} BBB0 CCC0", object + 8, object, cb));
    EXPECT_EQ(journal, want);
  }
}

TEST_F(RegisteredClassMethodsTest, Class181NamesTheLastLiveObjectOfItsReferenceChain) {
  const u32 last = Named("last");
  const u32 middle = Named("middle", EnterLive(g, last, 21));
  const u32 first = Named("first", EnterLive(g, middle, 22));
  // Adding 0x20000 leaves the index at 23 but no longer matches the generation entered there, so
  // the walk must stop at "stale" itself and not reach "gone".
  const u32 stale = Named("stale", EnterLive(g, Named("gone"), 23) + 0x20000);  // a later generation's handle
  const u32 alone = Named("alone");
  const u32 buffer = Buffer();
  for (const auto& [object, name] : {std::pair{first, "last"}, std::pair{middle, "last"}, std::pair{last, "last"},
                                     std::pair{stale, "stale"}, std::pair{alone, "alone"}}) {
    Class181GetNameText(g, object, buffer);
    EXPECT_EQ(Text(buffer), name) << "the buffer is overwritten, not appended to";
  }
  // The longest expected names, "stale" and "alone", have five letters and end with a zero at +5.
  // Had "middle" been copied on the way along the chain, its own terminator would have landed on
  // +6.
  EXPECT_EQ(g.Read<u8>(buffer + 6), 'x') << "nothing past the terminator is written";
}

TEST_F(RegisteredClassMethodsTest, Class181CutsALoopingChainAndAFullNameBlock) {
  const u32 a = Named("a"), b = Named("b");
  // Both objects have to exist before either handle can be made, so the loop is closed after
  // construction.
  g.Write<u32>(a + 52, EnterLive(g, b, 31));
  g.Write<u32>(b + 52, EnterLive(g, a, 32));
  const u32 buffer = Buffer();
  Class181GetNameText(g, a, buffer);
  const std::string name = Text(buffer);
  // Where the loop is cut is left open: the call has to return, with one of the two names whole.
  EXPECT_TRUE(name == "a" || name == "b") << name;

  // The 36 letters occupy +8 to +43 with no terminator among them. The expected text is 35
  // letters, leaving the 36th place for the zero.
  const u32 full = Named(std::string(36, 'n'));
  Class181GetNameText(g, full, buffer);
  EXPECT_EQ(Text(buffer), std::string(35, 'n'));
}

TEST_F(RegisteredClassMethodsTest, Class710DestroysItsBaseAndFreesItselfOnlyWhenAsked) {
  const u32 object = New(100);
  Journal("free", AddressOf(guest::objects::routine::ObjectFree), 1);
  // The vtable is read at the moment the base destructor is called, which proves that the class's
  // own vtable was stored before that call and not after it.
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([this, object](PPCContext& c, u8*) {
    journal.push_back(fmt::format("base {:X} vtable {:X}", c.r3.u32, g.Read<u32>(object)));
  });
  // The value 2 shows that only bit 0 asks for the free; other set bits do not.
  for (const u32 flags : {1u, 0u, 2u}) {
    SCOPED_TRACE(flags);
    journal.clear();
    g.Write<u32>(object, 0x12345678);
    EXPECT_EQ(Class710Delete(g, object, flags), object);
    std::vector<std::string> want{fmt::format("base {:X} vtable {:X}", object, title::kClass710Vtable)};
    if (flags & 1) want.push_back(fmt::format("free {:X}", object));
    EXPECT_EQ(journal, want);
  }
}

// Class161 and Class670 visit their handle members' head, then each live
// handle's target: one with a category bit of the mask (a shared base) is
// reported to the callback, any other entered with the object as parent.
TEST_F(RegisteredClassMethodsTest, Class161AndClass670VisitTheirHandlesTargetsInTheirOrder) {
  Journal("head", AddressOf(script::routine::VisitHandleMembers), 6);
  const u32 callback = env.AddFake().Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("report {:X} {:X} {:X}", c.r3.u32, c.r4.u32, c.r5.u32));
  }).address();
  const u32 enter = env.AddFake().Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("enter {:X} parent {:X}", c.r3.u32, c.r5.u32));
  }).address();
  // The empty body leaves r3 as it was, so the cast answers with its own first argument.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});  // every target is one
  const u32 vtable = env.Alloc(4 * 12);
  // Offset 44 is slot 11 of the twelve four-byte slots, the one called to enter a target that is
  // not reported.
  g.Write<u32>(vtable + 44, enter);
  const auto target = [&](u32 index, u32 category) {
    const u32 t = New(128);
    g.Write<u32>(t, vtable);
    g.Write<u32>(t + 56, category);
    return std::pair{t, EnterLive(g, t, index)};
  };
  const auto [a, ha] = target(41, 0);
  const auto [b, hb] = target(42, 0x00400000);  // a category bit of the mask
  const auto [c, hc] = target(43, 0x00800000);  // another category
  // One object serves both classes, so it is large enough for the handles Class670 reads at +184
  // to +195.
  const u32 object = New(208);
  const auto visit = [&](auto fn) {
    journal.clear();
    // The mask 0x00500000 shares a bit with category 0x00400000, so b is reported. It shares none
    // with 0x00800000 or 0, so c and a are entered.
    fn(g, object, 0x00500000, 0xAAA0, callback, 0xBBB0, 0xCCC0);
    return journal;
  };
  const std::string head = fmt::format("head {:X} 500000 AAA0 {:X} BBB0 CCC0", object, callback);
  g.Write<u32>(object + 52, hb);
  EXPECT_EQ(visit(Class161VisitMembers), (std::vector<std::string>{head, fmt::format("report {:X} {:X} BBB0", object, b)}));
  g.Write<u32>(object + 52, hc);
  EXPECT_EQ(visit(Class161VisitMembers), (std::vector<std::string>{head, fmt::format("enter {:X} parent {:X}", c, object)}));
  g.Write<u32>(object + 52, hc ^ 0x20000);  // a later generation's handle
  EXPECT_EQ(visit(Class161VisitMembers), (std::vector<std::string>{head}));

  g.Write<u32>(object + 184, ha);
  g.Write<u32>(object + 188, hb);
  g.Write<u32>(object + 192, hc);
  EXPECT_EQ(visit(Class670VisitMembers),
            (std::vector<std::string>{head, fmt::format("enter {:X} parent {:X}", a, object),
                                      fmt::format("enter {:X} parent {:X}", c, object),
                                      fmt::format("report {:X} {:X} BBB0", object, b)}))
      << "+184, then +192, then +188";
  // A zero handle and a stale one are both passed over without ending the visit, so +188, the last
  // in order, is still reported.
  g.Write<u32>(object + 184, 0);
  g.Write<u32>(object + 192, ha ^ 0x20000);
  EXPECT_EQ(visit(Class670VisitMembers), (std::vector<std::string>{head, fmt::format("report {:X} {:X} BBB0", object, b)}));
}

TEST_F(RegisteredClassMethodsTest, TheNamedRecordBaseClearsItsHandleAndFreesItselfOnlyWhenAsked) {
  const u32 object = New(128);
  Journal("free", AddressOf(guest::objects::routine::ObjectFree), 1);
  for (const u32 flags : {1u, 0u, 2u}) {
    SCOPED_TRACE(flags);
    journal.clear();
    g.Write<u32>(object, 0x8200BF58);
    // The handle at +8 must become zero, while the marker values at +12 and +52 must survive,
    // which catches a clear that is too wide.
    g.Write<u32>(object + 8, 0x12030007);
    g.Write<u32>(object + 12, 0x0C0C0C0C);
    g.Write<u32>(object + 52, 0x52);
    EXPECT_EQ(FamilyF11BaseDelete(g, object, flags), object);
    // The object is refilled every round because the call replaces its vtable and handle; both
    // changes are expected even when no free is asked for.
    EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(object + 8), 0u);
    EXPECT_EQ(g.Read<u32>(object + 12), 0x0C0C0C0Cu);
    EXPECT_EQ(g.Read<u32>(object + 52), 0x52u);
    EXPECT_EQ(journal, flags & 1 ? std::vector<std::string>{fmt::format("free {:X}", object)} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace corvale::guest::script::managed
