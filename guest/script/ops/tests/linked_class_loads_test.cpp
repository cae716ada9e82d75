// The versioned loads of Class113, ClassB85311E8, Class345 and Class550 on
// archives written here, the sized forms' calls, the two deleting
// destructors, and the handle record and state block of Class263's fields.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/script/ops/linked_class_loads.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kMarker;
using testing::Writer;

constexpr u32 kClass113Create = 0x822131C0, kClass113Load = 0x82213298;
constexpr u32 kClassB85311E8Load = 0x82215278, kClassB85311E8Sized = 0x82215208;
constexpr u32 kClass345Load = 0x822228C8, kClass345Sized = 0x82222868;
constexpr u32 kClass550Load = 0x82223B90, kClass550Sized = 0x82223B38;
constexpr u32 kClass771Sized = 0x82214BE0, kClass771Load = 0x82214C38, kPlacedSized = 0x82214D00, kClass470Sized = 0x82223DA0;
constexpr u32 kDeleteB85311E8 = 0x822150B8, kDeleteClass263 = 0x82215358;
constexpr u32 kBindHandleRecord = 0x822153A8, kSyncStateBlock = 0x82223FB8;

// Neighbours: the base levels, the sized steps and the handle record.
constexpr u32 kClass261Load = 0x821F6910, kClass261Sized = 0x821F68B0, kClass343Load = 0x82210AF0,
              kClass343Sized = 0x82210A30, kClass550Parent = 0x82214C38, kClass771Base = 0x821F53F0,
              kHandleElementLoad = 0x821F5448,
              kFamilySized = 0x821B9BC8, kSerializeHandle = 0x82097D68, kLoadObject = 0x82094E68,
              kLoadArray = 0x82097568, kRecordArray = 0x82202640, kHandleArray = 0x821C5608,
              kSetPosition = 0x820E8270, kSkipTwo = 0x8209A948, kEmptyHook = 0x8216C140,
              kClass470Body = 0x821F61F8, kClass263Body = 0x821F6858, kObjectFree = 0x820A8D70,
              kInitHandleRecord = 0x822084B0, kSerializeHandleArray = 0x8210C0D0, kWidgetHandlerSized = 0x8220C170;

class LinkedClassLoadsTest : public testing::OpLoadTest {
 protected:
  // A fake noting its name and the first `args` arguments (offsets from
  // `base` when they lie in the object) and answering `answer`.
  void Note(u32 address, std::string name, int args = 1, u32 answer = 1) {
    env.FakeAt(address, name).Does([this, name, args, answer](PPCContext& c, u8*) {
      std::string line = name;
      for (int i = 0; i < args; ++i) {
        const u32 v = static_cast<u32>(c.Gpr(3 + i).u64);
        line += (v >= base && v < base + 1024) ? fmt::format(" +{}", v - base) : fmt::format(" {:X}", v);
      }
      calls.push_back(line);
      c.r3.u64 = answer;
    });
  }
  // Runs a load over one chunk of `version` whose body `body` writes, then a
  // marker that the load must leave next.
  u32 LoadChunk(u32 at, u32 object, u32 version, const std::function<void(Writer&, u32)>& body) {
    Writer w;
    w.Header();
    const size_t c = w.Begin(version);
    body(w, version);
    w.End(c);
    w.Word(kMarker);
    const u32 handle = Open(w);
    last_handle = handle;
    const u32 result = env.Call<u32>(at, object, handle, heap);
    EXPECT_EQ(NextWord(handle), kMarker) << "the stream ends at the chunk's end";
    Close(handle);
    return result;
  }
  void Sized(u32 at, u32 object) {
    Writer w;
    w.Header();
    w.Word(kMarker);
    const u32 handle = Open(w);
    calls.clear();
    env.Call(at, object, handle);
    EXPECT_EQ(NextWord(handle), kMarker) << "a sized form reads nothing of its own";
    Close(handle);
  }
  u32 Zeroed(u32 size) {
    base = world.Alloc(world.ArenaOf(heap), size);
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(base + b, 0);
    return base;
  }

  std::vector<std::string> calls;
  u32 base = 0, last_handle = 0;
};

TEST_F(LinkedClassLoadsTest, Class113LoadsVersionOneIntoTheSlotsItHas) {
  const auto body = [](Writer& w, u32) {
    w.Word(3);
    for (const u8 b : {7, 8, 9}) w.Byte(b);
    w.Word(0x12345678);
    for (const u32 v : {10u, 11u, 12u}) LeafObject(w, v);
  };
  // Versions 0 and 2 are refused and leave the op as it was.
  for (const u32 version : {0u, 2u}) {
    const u32 op = env.Call<u32>(kClass113Create, heap, 0x5555u);
    EXPECT_EQ(Load(kClass113Load, op, version, body), 0u) << version;
    EXPECT_EQ(g.Read<u32>(op + 12), 0u);
    EXPECT_EQ(g.Read<u32>(op + 16), 0u);
    EXPECT_TRUE(log.events.empty());
  }
  // A three-slot array, and one a copy left with two slots: the third object
  // is still read (the marker follows) and then deleted.
  for (const u32 slots : {3u, 2u}) {
    SCOPED_TRACE(slots);
    const u32 op = env.Call<u32>(kClass113Create, heap, 0x5555u);
    const u32 data = g.Read<u32>(op + 20);
    g.Write<u32>(data - 4, (g.Read<u32>(data - 4) & ~kArrayCountMask) | slots);
    if (slots == 2) g.Write<u32>(data + 8, kMarker);
    log.events.clear();
    EXPECT_EQ(Load(kClass113Load, op, 1, body), 1u);
    EXPECT_EQ(g.Read<u32>(op + 12), 0x12345678u);
    const u32 bytes = g.Read<u32>(op + 16);
    ASSERT_NE(bytes, 0u);
    EXPECT_EQ(core::CountedArrayCount(g, bytes), 3u);
    EXPECT_EQ(g.Read<u8>(bytes) * 100 + g.Read<u8>(bytes + 1) * 10 + g.Read<u8>(bytes + 2), 789);
    for (u32 i = 0; i < 2; ++i) EXPECT_EQ(g.Read<u32>(g.Read<u32>(data + 4 * i) + testing::kLeafValue), 10 + i);
    if (slots == 3) {
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(data + 8) + testing::kLeafValue), 12u);
      EXPECT_TRUE(Deletions().empty());
    } else {
      EXPECT_EQ(g.Read<u32>(data + 8), kMarker) << "nothing is stored past the array";
      EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 12 deleted"}));
    }
  }
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
}

TEST_F(LinkedClassLoadsTest, VersionedLoadsAcceptTheirVersionsOverTheirBaseLevel) {
  // Class771 (Class550's parent level): version 2 only, over the handle
  // element's level, which gets the object and the caller's heap.
  u32 element_heap = 0;
  for (const u32 answer : {1u, 0u}) {
    env.FakeAt(kHandleElementLoad, "element level").Does([&](PPCContext& c, u8*) {
      calls.push_back(c.r3.u32 == base ? "element +0" : "element elsewhere");
      element_heap = c.r5.u32;
      c.r3.u64 = answer;
    });
    for (const u32 version : {1u, 2u, 3u}) {
      SCOPED_TRACE(fmt::format("version {}, element level answers {}", version, answer));
      const u32 object = Zeroed(40);
      calls.clear();
      element_heap = 0;
      EXPECT_EQ(LoadChunk(kClass771Load, object, version, [](Writer&, u32) {}), version == 2 ? answer : 0u);
      EXPECT_EQ(calls, version == 2 ? std::vector<std::string>{"element +0"} : std::vector<std::string>{});
      EXPECT_EQ(element_heap, version == 2 ? heap : 0u);
    }
  }
  Note(kClass261Load, "class261", 3);
  Note(kClass343Load, "class343", 3);
  Note(kClass550Parent, "parent550", 3);
  // The base level takes the object, the stream handle and the heap.
  const auto base_call = [this](const char* name) { return fmt::format("{} +0 {:X} {:X}", name, last_handle, heap); };
  // ClassB85311E8: version 3 steps over two legacy object lists around the
  // half-word and keeps +20; version 4 reads the flag and the half-word.
  const auto b85_body = [this](Writer& w, u32 version) {
    if (version == 4) w.Byte(1);
    if (version == 3) {
      w.Word(2);
      LeafObject(w, 1);
      LeafObject(w, 2);
    }
    w.Half(0xBEEF);
    if (version == 3) {
      w.Word(1);
      LeafObject(w, 3);
    }
  };
  // Class550: only version 4 holds the dropped bool.
  const auto c550_body = [](Writer& w, u32 version) {
    if (version == 4) w.Byte(1);
  };
  struct Case {
    u32 load, version, result;
    u32 flag, half;  // ClassB85311E8's +20 and +22 afterwards
  };
  for (const Case& c : std::vector<Case>{{kClassB85311E8Load, 2, 0, 0x55, 0x6666},
                                         {kClassB85311E8Load, 3, 1, 0x55, 0xBEEF},
                                         {kClassB85311E8Load, 4, 1, 1, 0xBEEF},
                                         {kClassB85311E8Load, 5, 0, 0x55, 0x6666}}) {
    SCOPED_TRACE(c.version);
    const u32 object = Zeroed(256);
    g.Write<u8>(object + 20, 0x55);
    g.Write<u16>(object + 22, 0x6666);
    calls.clear();
    EXPECT_EQ(LoadChunk(c.load, object, c.version, b85_body), c.result);
    EXPECT_EQ(g.Read<u8>(object + 20), c.flag);
    EXPECT_EQ(g.Read<u16>(object + 22), c.half);
    EXPECT_EQ(calls, c.result == 1 ? std::vector<std::string>{base_call("class261")} : std::vector<std::string>{})
        << "the base level runs for an accepted version only";
  }
  for (const u32 version : {0u, 1u, 2u}) {
    const u32 object = Zeroed(104);
    g.Write<u32>(object + 100, 0x77);
    calls.clear();
    EXPECT_EQ(LoadChunk(kClass345Load, object, version, [](Writer& w, u32) { w.Word(0xC0FFEE); }), version == 1 ? 1u : 0u);
    EXPECT_EQ(g.Read<u32>(object + 100), version == 1 ? 0xC0FFEEu : 0x77u);
    EXPECT_EQ(calls, version == 1 ? std::vector<std::string>{base_call("class343")} : std::vector<std::string>{}) << version;
  }
  for (const u32 version : {2u, 3u, 4u, 5u, 6u}) {
    const u32 object = Zeroed(36);
    const bool taken = version >= 3 && version <= 5;
    calls.clear();
    EXPECT_EQ(LoadChunk(kClass550Load, object, version, c550_body), taken ? 1u : 0u) << version;
    EXPECT_EQ(calls, taken ? std::vector<std::string>{base_call("parent550")} : std::vector<std::string>{}) << version;
  }
  // A base level that fails refuses the chunk: nothing of the class's own is read.
  Note(kClass261Load, "class261", 3, 0);
  Note(kClass343Load, "class343", 3, 0);
  Note(kClass550Parent, "parent550", 3, 0);
  const u32 b85 = Zeroed(256);
  EXPECT_EQ(LoadChunk(kClassB85311E8Load, b85, 4, b85_body), 0u);
  EXPECT_EQ(g.Read<u16>(b85 + 22), 0u);
  const u32 c345 = Zeroed(104);
  EXPECT_EQ(LoadChunk(kClass345Load, c345, 1, [](Writer& w, u32) { w.Word(0xC0FFEE); }), 0u);
  EXPECT_EQ(g.Read<u32>(c345 + 100), 0u);
  EXPECT_EQ(LoadChunk(kClass550Load, Zeroed(36), 4, c550_body), 0u);
}

TEST_F(LinkedClassLoadsTest, SizedFormsPassTheirMembersInOrder) {
  for (const auto& [at, name] : std::vector<std::pair<u32, std::string>>{
           {kClass261Sized, "class261"}, {kClass343Sized, "class343"}, {kClass771Base, "class771 base"},
           {kFamilySized, "family"}, {kSkipTwo, "skip two"}}) {
    Note(at, name);
  }
  for (const auto& [at, name] : std::vector<std::pair<u32, std::string>>{
           {kSerializeHandle, "handle"}, {kLoadArray, "array"}, {kRecordArray, "records"},
           {kHandleArray, "handles"}, {kSetPosition, "position"}}) {
    Note(at, name);
  }
  Note(kEmptyHook, "hook");
  env.FakeAt(kLoadObject).Does([this](PPCContext& c, u8*) { calls.push_back(fmt::format("object {:X}", c.r4.u32)); });

  const u32 b85 = Zeroed(256);
  Sized(kClassB85311E8Sized, b85);
  EXPECT_EQ(calls, (std::vector<std::string>{"class261 +0", "hook +20", "hook +22"}));
  const u32 c345 = Zeroed(104);
  Sized(kClass345Sized, c345);
  EXPECT_EQ(calls, (std::vector<std::string>{"class343 +0", "hook +100"}));
  const u32 c550 = Zeroed(36);
  Sized(kClass550Sized, c550);
  EXPECT_EQ(calls, (std::vector<std::string>{"class771 base +0"}));
  Sized(kClass771Sized, c550);
  EXPECT_EQ(calls, (std::vector<std::string>{"class771 base +0"}));

  // Class470: its embedded list holder answers its own sized form; a tagged
  // element word loads nothing.
  const u32 c470 = Zeroed(192);
  auto& holder = env.AddFake("holder sized");
  const u32 vtable = env.Alloc(64);
  g.Write<u32>(vtable + 16, holder.address());
  g.Write<u32>(c470 + 136, vtable);
  for (const u32 element : {c470 | 1, 0x82400000u}) {
    SCOPED_TRACE(element);
    g.Write<u32>(c470 + 164, element);
    Sized(kClass470Sized, c470);
    const std::string loaded = element & 1 ? "object 0" : "object 82400000";
    EXPECT_EQ(calls, (std::vector<std::string>{"family +0", "hook +128", "hook +132", loaded,
                                               "hook +168", "handle +172", "hook +176", "records +180"}));
  }
  EXPECT_EQ(holder.calls().size(), 2u);

  // The placed object: the extra pass of its +176 member only with bit 0x0004 of +376.
  const u32 placed = Zeroed(776);
  auto& extra = env.AddFake("extra");
  auto& member = env.AddFake("member sized");
  const u32 member_vtable = env.Alloc(128);
  g.Write<u32>(member_vtable + 104, extra.address());
  g.Write<u32>(member_vtable + 16, member.address());
  g.Write<u32>(placed + 176, member_vtable);
  for (const u16 flags : {u16{0x0004}, u16{0xFFFB}}) {
    g.Write<u16>(placed + 376, flags);
    Sized(kPlacedSized, placed);
    EXPECT_EQ(calls, (std::vector<std::string>{"skip two +0", "handle +88", "handle +136", "hook +144", "hook +145",
                                               "hook +146", "hook +147", "hook +156", "position +304", "array +772",
                                               "handle +128", "hook +132", "handles +764"}));
  }
  EXPECT_EQ(extra.calls().size(), 1u);
  ASSERT_EQ(member.calls().size(), 2u);
  EXPECT_EQ(member.calls()[0].r[0], placed + 176);
}

// The node's target-holder level is the handler objects' sized form at its
// address: the two base levels, two trace words, the handle +96's target,
// the arrays +100 and +108, the handle arrays +116 and +124 around the handle
// array +120, the array +128, the count of +136 and the member +144; then the
// node's own words and handles.
TEST_F(LinkedClassLoadsTest, HandlePairNodePassesTheHandlerLevelThenItsHandles) {
  for (const auto& [at, name] : std::vector<std::pair<u32, std::string>>{{kSerializeHandle, "handle"}, {kLoadArray, "array"},
                                                                          {kSkipTwo, "skip two"}, {kHandleArray, "handles"},
                                                                          {kSerializeHandleArray, "handle array"}}) {
    Note(at, name);
  }
  // The handler level traces values, the node's block members.
  env.FakeAt(kEmptyHook, "hook").Does([this](PPCContext& c, u8*) {
    const u32 first = c.r3.u32;
    calls.push_back(first >= base && first < base + 1024 ? fmt::format("hook +{}", first - base)
                                                          : fmt::format("trace {:X}", c.r4.u32));
  });
  auto& member = env.AddFake("member sized");
  const u32 member_vtable = env.Alloc(64);
  g.Write<u32>(member_vtable + 16, member.address());
  const u32 node = Zeroed(368);
  g.Write<u32>(node + 88, 0x11);
  g.Write<u32>(node + 92, 0x22);
  const u32 counted = world.Alloc(world.ArenaOf(heap), 16) + 4;
  g.Write<u32>(counted - 4, 0xC0000003);  // three elements; the top bits are flags
  g.Write<u32>(node + 136, counted);
  g.Write<u32>(node + 144, member_vtable);
  Writer w;
  w.Header();
  w.Word(kMarker);
  const u32 handle = Open(w);
  ops::HandlePairNodeLoadSized(g, node, handle);
  EXPECT_EQ(NextWord(handle), kMarker) << "a sized form reads nothing of its own";
  Close(handle);
  EXPECT_EQ(calls, (std::vector<std::string>{"skip two +0", "trace 11", "trace 22", "handle +96", "array +100", "array +108",
                                             "handle array +116", "handles +120", "handle array +124", "array +128",
                                             "trace 3", "hook +352", "hook +356", "handle +360", "handle +364"}));
  ASSERT_EQ(member.calls().size(), 1u);
  EXPECT_EQ(member.calls()[0].r[0], node + 144);

  // The level is what the address holds.
  calls.clear();
  Note(kWidgetHandlerSized, "handler level");
  const u32 again = Open(w);
  ops::HandlePairNodeLoadSized(g, node, again);
  Close(again);
  EXPECT_EQ(calls, (std::vector<std::string>{"handler level +0", "hook +352", "hook +356", "handle +360", "handle +364"}));
}

TEST_F(LinkedClassLoadsTest, DeletingDestructorsFreeOnlyWithBitZero) {
  Note(kClass470Body, "body 61F8");
  Note(kClass263Body, "body 6858");
  Note(kObjectFree, "free");
  for (const auto& [at, body] : std::vector<std::pair<u32, std::string>>{{kDeleteB85311E8, "body 61F8"},
                                                                         {kDeleteClass263, "body 6858"}}) {
    for (const u32 flags : {0u, 1u, 2u, 3u}) {
      const u32 object = Zeroed(72);
      calls.clear();
      EXPECT_EQ(env.Call<u32>(at, object, flags), object);
      std::vector<std::string> expected{body + " +0"};
      if (flags & 1) expected.push_back("free +0");
      EXPECT_EQ(calls, expected) << flags;
    }
  }
}

TEST_F(LinkedClassLoadsTest, HandleRecordAndStateBlockFollowTheSourceObject) {
  std::vector<std::pair<u32, u32>> keys;
  env.FakeAt(kInitHandleRecord, "init").Does([this, &keys](PPCContext& c, u8*) {
    calls.push_back(fmt::format("init +{} {:X}", c.r3.u32 - base, c.r4.u32));
    keys.emplace_back(g.Read<u32>(c.r5.u32), g.Read<u32>(c.r5.u32 + 4));
  });
  const u32 source = env.Alloc(32);
  g.Write<u32>(source + 16, 0x00010007);
  g.Write<u8>(source + 20, 0);
  const u32 object = Zeroed(72);
  g.Write<u16>(object + 48, 0x8000);
  g.Write<u32>(object + 8, source);

  // The binding: bit 0 of +48 set, the record over the source's handle and an empty key.
  env.Call(kBindHandleRecord, object);
  EXPECT_EQ(g.Read<u16>(object + 48), 0x8001);
  EXPECT_EQ(calls, (std::vector<std::string>{"init +12 10007"}));
  EXPECT_EQ(keys, (std::vector<std::pair<u32, u32>>{{0, 0}}));

  // The state block: made while the source asks for it, kept, freed when it
  // no longer does; the reset flag rebinds the record first.
  const u32 arena = world.ArenaOf(heap);
  calls.clear();
  g.Write<u8>(source + 20, 1);
  env.Call(kSyncStateBlock, object, heap, u8{0});
  const u32 block = g.Read<u32>(object + 56);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(block % 16, 0u);
  for (u32 w = 0; w < 5; ++w) EXPECT_EQ(g.Read<u32>(block + 4 * w), 0u);
  EXPECT_TRUE(calls.empty()) << "no rebinding without the flag";
  g.Write<u32>(block, 0xABCD);
  env.Call(kSyncStateBlock, object, heap, u8{1});
  EXPECT_EQ(g.Read<u32>(object + 56), block) << "a held block is kept";
  EXPECT_EQ(g.Read<u32>(block), 0xABCDu);
  EXPECT_EQ(calls, (std::vector<std::string>{"init +12 10007"}));
  g.Write<u8>(source + 20, 0);
  env.Call(kSyncStateBlock, object, heap, u8{0});
  EXPECT_EQ(g.Read<u32>(object + 56), 0u);
  EXPECT_EQ(world.Check(arena), "");

  // An allocator that has nothing: +56 stays 0 and the next call tries again.
  auto& none = env.AddFake("no memory").Returns(0);
  const u32 empty_arena = env.Alloc(16), empty_vtable = env.Alloc(32), empty_heap = env.Alloc(64);
  g.Write<u32>(empty_vtable + 16, none.address());
  g.Write<u32>(empty_arena, empty_vtable);
  g.Write<u32>(empty_heap + 40, empty_arena);
  g.Write<u8>(source + 20, 1);
  for (int i = 0; i < 2; ++i) env.Call(kSyncStateBlock, object, empty_heap, u8{0});
  EXPECT_EQ(g.Read<u32>(object + 56), 0u);
  ASSERT_EQ(none.calls().size(), 2u);
  EXPECT_EQ(none.calls()[0].r[1], 160u);
  EXPECT_EQ(none.calls()[0].r[2], 16u);

  // A fresh object with no source: handle 0 for the record, no block.
  const u32 fresh = Zeroed(72);
  calls.clear();
  env.Call(kSyncStateBlock, fresh, heap, u8{1});
  EXPECT_EQ(calls, (std::vector<std::string>{"init +12 0"}));
  EXPECT_EQ(g.Read<u32>(fresh + 56), 0u);
}

}  // namespace
}  // namespace corvale::guest::script::ops
