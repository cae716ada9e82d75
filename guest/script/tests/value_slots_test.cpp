// Value slots: their constructors' flag, their copies, and the array holders'
// resizes, count, destructor and versioned loads over chunks written here.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script {
namespace {

using testing::ScriptLoadTest;
using testing::Writer;

// Written over the title's zero constant, so floats filled from title data can be told from
// cleared memory.
constexpr float kDefaultFloat = -7.5f;
// Follows a chunk in the stream; reading it next shows that a load left the stream exactly at the
// chunk's end, whether accepted or refused.
constexpr u32 kSentinel = 0x5E5E5E5E;

class ValueSlotTest : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefaultFloat);
  }
  // The holder starts without an array, and the marker at +8 shows whether a load replaced the
  // object word.
  u32 Holder() {
    const u32 h = world.Alloc(world.ArenaOf(heap), 16);
    g.Write<u32>(h, after_vtable);
    g.Write<u32>(h + 8, 0x0B0B0B0B);
    g.Write<u32>(h + 12, 0);
    return h;
  }
  std::vector<float> Floats(u32 holder) {
    std::vector<float> out;
    const u32 data = g.Read<u32>(holder + 12);
    for (u32 i = 0; i < g.Call(guest::script::routine::ValueSlotCount, holder); ++i) out.push_back(g.Read<float>(data + 4 * i));
    return out;
  }

  guest::testing::FakeFunction& after_load = env.AddFake("after load");
  // Must stay declared after after_load, since members are initialized in declaration order and
  // this takes the fake's address. Offset 24 is the slot an accepted load calls.
  u32 after_vtable = [this] {
    const u32 v = env.Alloc(64);
    g.Write<u32>(v + 24, after_load.address());
    return v;
  }();
};

TEST_F(ValueSlotTest, CountResizeAndDelete) {
  const u32 holder = Holder();
  EXPECT_EQ(g.Call(guest::script::routine::ValueSlotCount, holder), 0u);
  EXPECT_EQ(g.Call(guest::script::routine::ValueSlotResizeFloats, holder, 3), 1u);
  EXPECT_EQ(Floats(holder), (std::vector<float>(3, kDefaultFloat)));
  const u32 data = g.Read<u32>(holder + 12);
  // The count word lies just before the data and its two top bits are flags, so 0xC0000003 must
  // still count as 3. The plain count is put back before the holder is deleted.
  g.Write<u32>(data - 4, 0xC0000003);  // flag bits above the count
  EXPECT_EQ(g.Call(guest::script::routine::ValueSlotCount, holder), 3u);
  g.Write<u32>(data - 4, 3);
  const u32 bytes = Holder();
  EXPECT_EQ(g.Call(guest::script::routine::ValueSlotResizeBytes, bytes, 5), 1u);
  EXPECT_EQ(g.Call(guest::script::routine::ValueSlotCount, bytes), 5u);
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u8>(g.Read<u32>(bytes + 12) + i), 0u);
  // Flags 0 keeps the object (its array freed); its vtable is the root's.
  EXPECT_EQ(g.Call(guest::script::routine::ValueSlotDelete, holder, 0u), holder);
  EXPECT_EQ(g.Read<u32>(holder), u32{guest::core::title::kRootVtable});
  EXPECT_EQ(g.Read<u32>(holder + 12), 0u);
}

TEST_F(ValueSlotTest, LoadFloatsAndBoolsTakeVersionOneOverTheirParentLevel) {
  // Writes a known word through the address it is given, which the check of +8 below shows to be
  // the holder's object word.
  auto& base = env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), "object").Does([this](PPCContext& c, u8*) {
    g.Write<u32>(c.r3.u32, 0x0B1EC700);
  });
  for (const u32 version : {1u, 2u, 0u}) {
    Writer w;
    w.Header();
    // The outer chunk has the version under test and holds an empty parent level of version 1, the
    // count 2 and two floats. Only outer version 1 is accepted.
    const size_t chunk = w.Begin(version);
    const size_t parent = w.Begin(1);
    w.End(parent);
    w.Word(2);
    w.Word(std::bit_cast<u32>(1.5f));
    w.Word(std::bit_cast<u32>(-2.0f));
    w.End(chunk);
    w.Word(kSentinel);
    const u32 stream = Open(w);
    const u32 holder = Holder();
    EXPECT_EQ(g.Call(guest::script::routine::ValueSlotLoadFloats, holder, stream), version == 1 ? 1u : 0u) << version;
    EXPECT_EQ(Floats(holder), version == 1 ? (std::vector<float>{1.5f, -2.0f}) : std::vector<float>{}) << version;
    EXPECT_EQ(g.Read<u32>(holder + 8), version == 1 ? 0x0B1EC700u : 0x0B0B0B0Bu);
    EXPECT_EQ(NextWord(stream), kSentinel) << version;
  }
  // Three loads but one call each: a refused version reaches neither the hook nor the object read.
  EXPECT_EQ(after_load.calls().size(), 1u);
  EXPECT_EQ(base.calls().size(), 1u);

  // A parent level of another version refuses the whole chunk.
  Writer w;
  w.Header();
  const size_t chunk = w.Begin(1);
  // Here the outer version is right and only the parent's differs; the one bool behind it must not
  // be stored.
  const size_t parent = w.Begin(2);
  w.End(parent);
  w.Word(1);
  w.Byte(1);
  w.End(chunk);
  w.Word(kSentinel);
  const u32 stream = Open(w);
  const u32 holder = Holder();
  EXPECT_EQ(g.Call(guest::script::routine::ValueSlotLoadBools, holder, stream), 0u);
  EXPECT_EQ(g.Read<u32>(holder + 12), 0u);
  EXPECT_EQ(NextWord(stream), kSentinel);
}

TEST_F(ValueSlotTest, AssignCopiesFlagAndValueFromTheCastSource) {
  const u32 source = env.Alloc(16), object = env.Alloc(16);
  g.Write<u8>(source + 8, 1);
  g.Write<u32>(source + 12, 0x12345678);
  // While the cast answers 0, the assign returns 0 and stores no value. Once it answers the
  // source, the byte at +8 and the word at +12 are copied and the source address is returned.
  u32 cast = 0;
  env.FakeAt(0x82200838, "Class122 cast").Does([&](PPCContext& c, u8*) { c.r3.u64 = cast; });
  EXPECT_EQ(g.Call(guest::script::routine::Class122AssignFrom, object, source), 0u);
  EXPECT_EQ(g.Read<u32>(object + 12), 0u);
  cast = source;
  EXPECT_EQ(g.Call(guest::script::routine::Class122AssignFrom, object, source), source);
  EXPECT_EQ(g.Read<u8>(object + 8), 1u);
  EXPECT_EQ(g.Read<u32>(object + 12), 0x12345678u);
}

}  // namespace
}  // namespace corvale::guest::script
