// Class boilerplate of the service area, the evaluator group and the save
// block: getters, type words, creators, arena places, destructors, value
// virtuals and describers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/text.h"
#include "guest/script/model/model.h"
#include "guest/script/services/services.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Type getters run against the linked registration routine, wrapped so that each id passing
// through it is recorded. The getters therefore get real descriptors, and a test can still see
// which call registered what.
class ClassRowsTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    PPCFunc* body = env.LinkedBody(core::address::kRegisterType);
    register_type.Does([this, body](PPCContext& ctx, u8* b) {
      // The id is the third argument. It is noted before the real body runs, so the list keeps the
      // order in which the registrations were requested.
      ids.push_back(ctx.r5.u32);
      body(ctx, b);
    });
  }
  std::vector<u32> ids;
  FakeFunction& register_type = env.FakeAt(core::address::kRegisterType, "register type");
};

TEST_F(ClassRowsTest, GettersRegisterTheirParentChainOnce) {
  struct Case {
    u32 getter;
    u32 id;
    u32 parent_getter;
  };
  const Case cases[] = {
      {0x82173740, 123, AddressOf(guest::core::routine::SharedBaseGetType)}, {0x82175080, 357, AddressOf(guest::core::routine::SharedBaseGetType)},
      {0x82177228, 121, AddressOf(guest::core::routine::SharedBaseGetType)}, {0x82170810, 132, AddressOf(guest::core::routine::CoreObjectGetType)},
      {0x82170B50, 179, AddressOf(guest::core::routine::CoreClassBGetType)}, {0x82171850, 153, AddressOf(guest::core::routine::CoreObjectGetType)},
      {0x821718C0, 710, AddressOf(guest::core::routine::SharedBaseGetType)}, {0x821739F8, 325, AddressOf(guest::core::routine::RootObjectGetType)},
      {0x82173B08, 162, AddressOf(guest::core::routine::RootObjectGetType)}, {0x82174A20, 114, AddressOf(guest::script::routine::ScriptNodeGetType)},
      {0x82174DC0, 587, AddressOf(guest::script::routine::ScriptUnaryNodeGetType)}, {0x82177150, 460, AddressOf(guest::script::routine::ScriptUnaryNodeGetType)},
  };
  // Each row needs a class that no earlier row has registered, even as a parent. Otherwise its
  // first call would find the descriptor ready, record no id and fail the check for an empty list.
  for (const Case& c : cases) {
    ids.clear();
    const u32 type = env.Call<u32>(c.getter);
    ASSERT_NE(type, 0u) << c.id;
    ASSERT_FALSE(ids.empty());
    // A getter obtains its parent's descriptor before it registers itself, so its own id comes
    // last however many ancestors were registered on the way.
    EXPECT_EQ(ids.back(), c.id);
    EXPECT_EQ(u32{g.At<core::TypeDescriptor>(type).id}, c.id);
    EXPECT_EQ(u32{g.At<core::TypeDescriptor>(type).parent}, env.Call<u32>(c.parent_getter)) << c.id;
    // Cleared again because asking for the parent may have recorded ids. The second call must then
    // add none and return the same descriptor.
    ids.clear();
    EXPECT_EQ(env.Call<u32>(c.getter), type);
    EXPECT_TRUE(ids.empty()) << c.id << " registered twice";
  }
  // The creators the registrations record.
  EXPECT_EQ(g.Read<u32>(env.Call<u32>(0x82173740) + 16), 0x821736D8u);
  // This is the same creator that the creator test below runs directly, where it makes the 12-byte
  // object.
  EXPECT_EQ(g.Read<u32>(env.Call<u32>(0x82177150) + 16), 0x821770D8u);
}

TEST_F(ClassRowsTest, TypeWordsAndInheritedExtraWords) {
  const u32 class710 = env.Call<u32>(0x821718C0);
  EXPECT_EQ(env.Call<u32>(0x82177488), 0x8200A440u);
  EXPECT_EQ(env.Call<u32>(0x821774B0), 0x8200A42Cu);
  // A subclass registered with zero words carries Class710's.
  const u32 sub = env.Call<u32>(core::address::kRegisterType, 0u, 0u, 9711u, class710, 0u, 0u, 0u, 0u);
  // The two words were passed as 0 at registration, so the values found here can only have come
  // from the parent, and they equal what its two getters returned above.
  EXPECT_EQ(g.Read<u32>(sub + 20), 0x8200A440u);
  EXPECT_EQ(g.Read<u32>(sub + 24), 0x8200A42Cu);
  EXPECT_EQ(env.Call<u32>(0x821737C0), 0x8200A4A4u);  // Class123's own
  EXPECT_EQ(env.Call<u32>(0x821737E8), 0x8200A494u);
  EXPECT_EQ(env.Call<u32>(0x821750F8, 0xDEADu), 0x8200A668u);  // the object is not read
  EXPECT_EQ(env.Call<u32>(0x82175120, 0xDEADu), 0x8200A650u);
  EXPECT_EQ(env.Call<u32>(0x821737B8), env.Call<u32>(0x82173740));
}

// ---------------------------------------------------------------------------
// Creators over a heap whose allocator can refuse.

class CreatorTest : public guest::testing::GuestTest {
 protected:
  // Creators reach the allocator in steps: the heap's word at +40 gives the allocator, its first
  // word the table, and the table's word at +16 the routine. The fake sits at the end of that
  // path, so the creators run unchanged.
  void SetUp() override {
    FakeFunction& alloc = env.AddFake("alloc").Does([this](PPCContext& c, u8*) {
      sizes.push_back(c.r4.u32);
      if (refuse) {
        c.r3.u64 = 0;
        return;
      }
      const u32 block = env.Alloc(c.r4.u32);
      // The filler makes untouched bytes visible. The row that expects 0xEE at +9 relies on it to
      // show that the creator leaves that byte alone.
      std::memset(g.Host(block), 0xEE, c.r4.u32);
      c.r3.u64 = block;
    });
    const u32 table = env.Alloc(64);
    g.Write<u32>(table + 16, alloc.address());
    const u32 allocator = env.Alloc(16);
    g.Write<u32>(allocator, table);
    heap = env.Alloc(64);
    g.Write<u32>(heap + 40, allocator);
    // Each constant gets its own value, unlike what its name suggests, so an object shows which
    // one was loaded: 0.25 is 0x3E800000, 1.5 is 0x3FC00000, 2.5 is 0x40200000 and 3.5 is
    // 0x40600000.
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.25f);
    env.PutTitle<float>(0x82001A34, 1.5f);
    env.PutTitle<float>(0x82001D08, 2.5f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 3.5f);
  }
  u32 heap = 0;
  bool refuse = false;
  std::vector<u32> sizes;
};

TEST_F(CreatorTest, CreatorsFillTheirObjectsOrWriteNothing) {
  struct Word {
    u32 offset;
    u32 width;  // 1, 2 or 4
    u32 value;
  };
  struct Case {
    u32 creator;
    u32 size;
    std::vector<Word> words;
  };
  // Passed as the second argument, and expected at +4 of each created object.
  const u32 k = 0x4444;
  const Case cases[] = {
      {0x821782F0, 12, {{0, 4, 0x820091C0}, {4, 4, k}, {8, 4, 0}}},
      {0x821770D8, 12, {{0, 4, 0x82009120}, {4, 4, k}, {8, 4, 0}}},
      {0x821749A8, 12, {{0, 4, 0x82009FE8}, {4, 4, k}, {8, 4, 0x3E800000}}},
      {0x82174D50, 8, {{0, 4, 0x82009014}, {4, 4, k}}},
      {0x82173968, 56, {{0, 4, 0x82008E48}, {4, 4, k}, {8, 1, 0}, {9, 1, 0xEE}, {44, 2, 0}, {46, 2, 0},
                        {48, 4, 0x3FC00000}, {52, 1, 0}}},
      {0x82173A68, 28, {{0, 4, 0x820097A4}, {4, 4, k}, {8, 4, 0}, {12, 4, 0}, {16, 4, 0x40200000},
                        {20, 4, 0x40600000}, {24, 4, 0x3E800000}}},
  };
  // A creator that ignored a refused allocation would store its fields at 0 plus their offsets.
  // The largest object here has 56 bytes, so a snapshot of the first 256 covers such writes.
  std::vector<u8> low(g.Host(0), g.Host(0) + 256);
  for (const Case& c : cases) {
    refuse = false;
    sizes.clear();
    const u32 object = env.Call<u32>(c.creator, heap, k);
    ASSERT_NE(object, 0u) << std::hex << c.creator;
    // The fake logs a size on each request, so the comparison also proves that a creator allocates
    // exactly once.
    EXPECT_EQ(sizes, std::vector<u32>{c.size});
    for (const Word& w : c.words) {
      const u32 got = w.width == 1 ? g.Read<u8>(object + w.offset)
                      : w.width == 2 ? g.Read<u16>(object + w.offset)
                                     : g.Read<u32>(object + w.offset);
      EXPECT_EQ(got, w.value) << std::hex << c.creator << " +" << std::dec << w.offset;
    }
    refuse = true;
    EXPECT_EQ(env.Call<u32>(c.creator, heap, k), 0u) << std::hex << c.creator;
  }
  EXPECT_EQ(std::memcmp(low.data(), g.Host(0), low.size()), 0) << "a refused creator wrote through 0";
  EXPECT_TRUE(env.traps().empty());
}

// The word at +1200 counts the bytes handed out, and the first place is at +8. After 149 places it
// reads 149 * 8 = 1192, and the last place fills +1192 to +1199. A 150th would start at +1200, on
// the cursor itself.
TEST_F(CreatorTest, ArenaPlacesEndBeforeTheCursorWord) {
  const u32 arena = env.Alloc(1216);
  g.Write<u32>(arena + 1200, 0);
  // A guard behind the cursor: it would change if a place were written across the end of the
  // arena.
  g.Write<u32>(arena + 1204, 0x5A5A5A5A);
  for (u32 i = 1; i <= 149; ++i) {
    const u32 object = env.Call<u32>(AddressOf(guest::script::routine::ArenaPlaceObject), arena);
    ASSERT_EQ(object, arena + 8 * i) << i;
    EXPECT_EQ(g.Read<u32>(object), 0x82009164u);
    EXPECT_EQ(g.Read<u8>(object + 4), 0);
  }
  EXPECT_EQ(g.Read<u32>(arena + 1200), 1192u) << "after the 149th place";
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ArenaPlaceObject), arena), 0u) << "the 150th would cover the cursor word";
  EXPECT_EQ(g.Read<u32>(arena + 1200), 1192u);
  EXPECT_EQ(g.Read<u32>(arena + 1204), 0x5A5A5A5Au);

  // The four-byte places of the message arena: 299 of them.
  const u32 words = env.Alloc(1216);
  // Here the places are four bytes wide and start at +4. The last, i = 298, lies at 4 + 1192 =
  // 1196 and ends just before the cursor at 0x4B0, which then reads 299 * 4 = 1196.
  for (u32 i = 0; i < 299; ++i) ASSERT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::PlaceArenaWord), words), words + 4 + 4 * i) << i;
  EXPECT_EQ(g.Read<u32>(words + 4 + 4 * 298), 0x82008DDCu);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::PlaceArenaWord), words), 0u);
  EXPECT_EQ(g.Read<u32>(words + 0x4B0), 1196u);
  // A damaged cursor places nothing.
  g.Write<u32>(words + 0x4B0, 0xFFFFFFF8);
  // Near the top of the 32-bit range a sum wraps: 0xFFFFFFF8 + 8 is 0, which a bound check made on
  // the sum would accept. The refusal must hold for such a cursor too.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::PlaceArenaWord), words), 0u);
}

TEST_F(CreatorTest, DeletingDestructorsAndValueVirtuals) {
  FakeFunction& managed = env.FakeAt(0x8209CA70, "managed destructor");
  FakeFunction& free = env.FakeAt(0x820A8D70, "free");
  FakeFunction& reset = env.FakeAt(AddressOf(guest::core::routine::OwnedPtrReset), "owned reset");
  struct Case {
    u32 destructor;
    u32 vtable;  // 0: not written by the destructor itself
    bool managed;
  };
  for (const Case c : {Case{0x82175148, 0x82009088, true}, Case{0x82173810, 0x82008DF8, true},
                       Case{0x821774D8, 0x82009170, true}, Case{0x82178290, guest::core::title::kRootVtable, false}}) {
    // The low flag asks for the memory to be released as well. With 0 the object is only
    // destroyed, with 1 it is also freed once, and both calls return the object.
    for (const u32 flags : {0u, 1u}) {
      const u32 object = env.Alloc(32);
      // The fakes keep their calls across all rows, so counts are taken before each call and only
      // the difference is checked.
      const size_t freed = free.calls().size(), destroyed = managed.calls().size();
      EXPECT_EQ(env.Call<u32>(c.destructor, object, flags), object);
      EXPECT_EQ(g.Read<u32>(object), c.vtable) << std::hex << c.destructor;
      EXPECT_EQ(managed.calls().size() - destroyed, c.managed ? 1u : 0u);
      EXPECT_EQ(free.calls().size() - freed, flags) << std::hex << c.destructor;
    }
  }
  // Eight destructor calls leave two owned resets in total. They come from the destructors
  // themselves, since the managed destructor is faked and runs no body.
  ASSERT_EQ(reset.calls().size(), 2u);
  const u32 object = env.Alloc(32), out = env.Alloc(8);
  g.Write<u32>(object + 16, 0x12345678);
  env.Call(0x82170A98, object, out);
  EXPECT_EQ(g.Read<u32>(out), 0x12345678u);
  // The value is both returned and written through the second argument. It reads 0.25 because the
  // fixture put that in place of the zero constant.
  EXPECT_EQ(env.Call<float>(0x821709C8, object, out), 0.25f);
  EXPECT_EQ(g.Read<float>(out), 0.25f);
}

// ---------------------------------------------------------------------------
// Describers over real text routines.

class DescriberTest : public CreatorTest {
 protected:
  void SetUp() override {
    CreatorTest::SetUp();
    env.PutTitleText(0x8200A758, "unary(");
    env.PutTitleText(0x8200A348, "<none>");
    env.PutTitleText(0x8200907C, ")");
    env.PutTitleText(0x8200A7B4, "ref[");
    env.PutTitleText(0x8200A7AC, "no kind");
    // A format whose argument is the separate ";" text, which together give the "];" at the end of
    // the expected strings.
    env.PutTitleText(0x8200A7A4, "]%s");
    env.PutTitleText(0x82000ACC, ";");
    child_text = env.AddText("child");
    // The child's describer appends to the buffer it is handed instead of starting it afresh, so
    // the child's text lands between the opening and closing pieces written by the caller.
    describe = &env.AddFake("slot 25").Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      gg.Call(guest::core::routine::StrCat, c.r4.u32, child_text);
    });
    child = env.Alloc(16);
    const u32 table = env.Alloc(4 * 32);
    g.Write<u32>(table + 4 * 25, describe->address());
    g.Write<u32>(child, table);
  }
  std::string Text(u32 buffer) { return reinterpret_cast<const char*>(g.Host(buffer)); }
  FakeFunction* describe = nullptr;
  u32 child_text = 0;
  u32 child = 0;
};

// A child word is 0, an owned pointer, or a pointer with its low bit set for a borrowed object.
// Only the owned one is described; the other two print the same text for none.
TEST_F(DescriberTest, MissingBorrowedAndOwnedChildren) {
  struct Case {
    u32 child;
    std::string unary;
    std::string reference;
  };
  const Case cases[] = {
      {0, "unary(<none>)", "ref[<none>];"},
      {child | 1, "unary(<none>)", "ref[<none>];"},  // borrowed
      {child, "unary(child)", "ref[child];"},
  };
  for (const Case& c : cases) {
    const u32 node = env.Alloc(32), buffer = env.Alloc(128);
    g.Write<u32>(node + 8, c.child);
    // Old text in the buffer shows that the describer begins a new string. One that appended from
    // the start would give "staleunary(".
    std::strcpy(reinterpret_cast<char*>(g.Host(buffer)), "stale");
    env.Call(0x82177E20, node, buffer);
    EXPECT_EQ(Text(buffer), c.unary);

    const u32 reference = env.Alloc(32), text = env.Alloc(128);
    g.Write<u32>(reference + 8, 3);  // a kind
    g.Write<u32>(reference + 12, c.child);
    env.Call(0x821781D8, reference, text);
    EXPECT_EQ(Text(text), c.reference);
  }
  const u32 no_kind = env.Alloc(32), text = env.Alloc(128);
  g.Write<u32>(no_kind + 12, child);
  env.Call(0x821781D8, no_kind, text);
  EXPECT_EQ(Text(text), "ref[no kind];");
  // Two calls, both from the row with the owned child. The reference with kind 0 also has an owned
  // child, but the missing kind is reported first and the child is never asked.
  EXPECT_EQ(describe->calls().size(), 2u);
}

}  // namespace
}  // namespace corvale::guest::script
