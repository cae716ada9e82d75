// Element state over the core's real bit stream: attached-element rings and
// host trees written and read back, a damaged stream, the box commit and
// update of host trees, and the cine manager's identity key kept in step.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

namespace routine = guest::script::routine;
using guest::testing::FakeFunction;

constexpr u32 kFront = 208, kPrevious = 488, kNext = 492;

class ElementStreamsTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    g.Write<s32>(guest::core::title::kScriptRunMode, 3);
    // References travel as object ids; the look-up answers the objects this
    // test registered.
    env.FakeAt(AddressOf(guest::core::routine::LookupObjectById)).Does([this](PPCContext& c, u8*) {
      const auto it = by_id.find(g.Read<u32>(c.r3.u32));
      c.r3.u64 = it != by_id.end() ? it->second : 0;
    });
  }
  // An object entered in the handle table with an id, made from a record.
  u32 Registered(u32 object) {
    Live(object, next_index++);
    g.Write<u32>(object + 48, object);
    g.Write<u32>(object + 52, 0x5A5A0000);
    g.Write<u32>(object + 56, g.Read<u32>(object + 56) | core::kObjectFromRecord);
    by_id[object ^ 0x5A5A0000] = object;
    return g.Read<u32>(object + 68);
  }
  u32 Stream(u32 bytes = 128) {
    const u32 stream = env.Alloc(24), buffer = env.Alloc(bytes);
    g.Write<u32>(stream, buffer);
    g.Write<s32>(stream + 4, static_cast<s32>(bytes));
    return stream;
  }
  void Rewind(u32 stream) { g.Write<s32>(stream + 8, 0); }
  s32 Cursor(u32 stream) { return g.Read<s32>(stream + 8); }
  // An element entered in the handle table, with a live target unless told otherwise.
  u32 Element(bool live_target = true, u32 flags_b = 0) {
    const u32 e = Object();
    Registered(e);
    if (live_target) g.Write<u32>(e + 92, Registered(Object()));
    g.Write<u32>(e + 464, flags_b);
    return e;
  }
  void Attach(u32 manager, const std::vector<u32>& ring) {
    g.Write<u32>(manager + kFront, ring.empty() ? 0 : ring[0]);
    for (size_t i = 0; i < ring.size(); ++i) {
      g.Write<u32>(ring[i] + kNext, ring[(i + 1) % ring.size()]);
      g.Write<u32>(ring[i] + kPrevious, ring[(i + ring.size() - 1) % ring.size()]);
    }
  }
  // The ring in both directions, checked to agree.
  std::vector<u32> Ring(u32 manager) {
    std::vector<u32> ring;
    const u32 front = g.Read<u32>(manager + kFront);
    for (u32 e = front; e != 0 && ring.size() < 16;) {
      ring.push_back(e);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(e + kNext) + kPrevious), e);
      e = g.Read<u32>(e + kNext);
      if (e == front) break;
    }
    return ring;
  }
  u32 Bit(u32 stream) { return core::ReadRawBit(g, Ptr<core::BitStream>(stream)); }
  u32 Word(u32 stream, u32 reader) {
    const u32 word = env.Alloc(8);
    env.Call(reader, word, stream);
    return g.Read<u32>(word);
  }
  u32 Ref(u32 stream) { return Word(stream, AddressOf(guest::core::routine::BitStreamReadObjectRef)); }
  void Write(u32 manager, u32 stream) { env.Call(AddressOf(routine::WriteAttachedElements), manager, stream); }
  void Read(u32 manager, u32 stream) {
    env.Call(AddressOf(routine::ReadAttachedElements), manager, stream);
    EXPECT_EQ(g.Read<s32>(guest::core::title::kScriptRunMode), 3) << "float evaluation is resumed";
  }
  u32 next_index = 20;
  std::map<u32, u32> by_id;
};

TEST_F(ElementStreamsTest, AttachedRingsRoundTripWithoutGoneTargetsAndElementsLeftOut) {
  const u32 source = env.Alloc(12688), copy = env.Alloc(12688), stream = Stream();
  Write(source, stream);
  EXPECT_EQ(Cursor(stream), 1) << "an empty ring is one 0 bit";
  Rewind(stream);
  Read(copy, stream);
  EXPECT_EQ(Ring(copy), std::vector<u32>{});

  const u32 a = Element(), gone = Element(false), left_out = Element(true, 0x20), d = Element();
  Attach(source, {a, gone, left_out, d});
  Rewind(stream);
  Write(source, stream);
  EXPECT_EQ(Ring(source), (std::vector<u32>{a, gone, left_out, d})) << "the written ring is unchanged";
  Rewind(stream);
  Read(copy, stream);
  EXPECT_EQ(Ring(copy), (std::vector<u32>{a, d}));
}

TEST_F(ElementStreamsTest, ADamagedRingStreamSkipsUnknownAndRepeatedElementsAndEndsAtItsData) {
  const u32 a = Element(), b = Element(), manager = env.Alloc(12688), stream = Stream(32);
  const u32 unknown = Object();
  g.Write<u32>(unknown + 68, 0x00010000 | 29999);  // never entered in the table
  for (const u32 e : {a, unknown, a, b}) {
    env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, 1u);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteObjectRef), e + 68, stream);
  }
  // The rest of the data is a run of 1 bits, up to the end of the buffer.
  const u32 buffer = g.Read<u32>(stream), at = static_cast<u32>(Cursor(stream));
  g.Write<u8>(buffer + at / 8, static_cast<u8>(g.Read<u8>(buffer + at / 8) | (0xFF << (at % 8))));
  for (u32 i = at / 8 + 1; i < 32; ++i) g.Write<u8>(buffer + i, 0xFF);
  Rewind(stream);
  Read(manager, stream);
  EXPECT_EQ(Ring(manager), (std::vector<u32>{a, b}));
}

TEST_F(ElementStreamsTest, TreesAreWrittenDepthFirstWithTheirKeysAndAClosingBitPerElement) {
  const u32 root = Element(), first = Element(), second = Element(), leaf = Element();
  for (const u32 e : {root, first, second, leaf}) {
    g.Write<u32>(e + 48, 0xF0F0F0F0 ^ e);
    g.Write<u32>(e + 52, 0x0F0F0F0F);
  }
  g.Write<u32>(root + 476, first);
  g.Write<u32>(first + 484, second);
  g.Write<u32>(second + 484, first);
  g.Write<u32>(first + 476, leaf);
  g.Write<u32>(leaf + 484, leaf);
  const u32 stream = Stream();
  env.Call(AddressOf(routine::HostElementWriteTree), root, stream);
  Rewind(stream);
  // Read back as the format says: reference, key word, then 1 bit + child
  // per child and a closing 0 bit.
  std::vector<u32> order;
  auto read = [&](auto&& self, u32 expect) -> void {
    EXPECT_EQ(Ref(stream), g.Read<u32>(expect + 92));
    EXPECT_EQ(Word(stream, AddressOf(guest::core::routine::ReadBitU32)), g.Read<u32>(expect + 48) ^ g.Read<u32>(expect + 52));
    order.push_back(expect);
    const u32 children_head = g.Read<u32>(expect + 476);
    u32 child = children_head;
    while (Bit(stream) == 1) {
      ASSERT_NE(child, 0u);
      self(self, child);
      child = g.Read<u32>(child + 484);
    }
  };
  read(read, root);
  EXPECT_EQ(order, (std::vector<u32>{root, first, leaf, second}));
  const s32 written = Cursor(stream);

  // A host that is its own child is written to a bounded depth.
  const u32 looped = Element(), damaged = Stream(4096);
  g.Write<u32>(looped + 476, looped);
  g.Write<u32>(looped + 484, looped);
  env.Call(AddressOf(routine::HostElementWriteTree), looped, damaged);
  EXPECT_GT(Cursor(damaged), written);
}

TEST_F(ElementStreamsTest, PropagationCommitsTheBoxRefreshesTheRootWhenAskedAndUpdatesEachChild) {
  FakeFunction& refresh = env.AddFake("refresh");
  FakeFunction& update = env.AddFake("update");
  const u32 root_table = env.Alloc(4 * 40);
  g.Write<u32>(root_table + 4 * 33, refresh.address());
  const u32 host = Object(), a = Object({{18, &update}}), b = Object({{18, &update}});
  g.Write<u32>(host + 112, root_table);
  g.Write<u32>(host + 476, a);
  g.Write<u32>(a + 484, b);
  g.Write<u32>(b + 484, a);
  for (u32 i = 0; i < 32; i += 4) g.Write<u32>(host + 160 + i, 0x1000 + i);
  for (const u32 flags : {0x0u, 0x400u, 0x2000u, 0x1800u}) {
    const size_t refreshed = refresh.calls().size(), updated = update.calls().size();
    g.Write<u32>(host + 136, flags);
    env.Call(AddressOf(routine::HostElementPropagateUpdate), host);
    EXPECT_EQ(refresh.calls().size(), refreshed + ((flags & 0x2400) != 0 ? 1 : 0)) << flags;
    if ((flags & 0x2400) != 0) {
      EXPECT_EQ(refresh.calls().back().r[0], host + 112);
    }
    ASSERT_EQ(update.calls().size(), updated + 2);
    EXPECT_EQ(update.calls()[updated].r[0], a);
    EXPECT_EQ(update.calls()[updated + 1].r[0], b);
  }
  for (u32 i = 0; i < 32; i += 4) EXPECT_EQ(g.Read<u32>(host + 544 + i), 0x1000 + i);
}

// The root's refresh is the propagation's own step: the refresh routine at
// its own address is not run, and the root still refreshes when asked.
TEST_F(ElementStreamsTest, PropagationRefreshesTheRootByItsOwnStep) {
  FakeFunction& other = env.FakeAt(AddressOf(routine::HostElementRefreshRootIfChanged), "refresh routine");
  FakeFunction& refresh = env.AddFake("refresh");
  const u32 root_table = env.Alloc(4 * 40);
  g.Write<u32>(root_table + 4 * 33, refresh.address());
  const u32 host = Object();
  g.Write<u32>(host + 112, root_table);
  g.Write<u32>(host + 136, 0x400);
  env.Call(AddressOf(routine::HostElementPropagateUpdate), host);
  EXPECT_TRUE(other.calls().empty());
  ASSERT_EQ(refresh.calls().size(), 1u);
  EXPECT_EQ(refresh.calls()[0].r[0], host + 112);
}

TEST_F(ElementStreamsTest, TheCineManagerKeyIsWrittenAndAChangedKeyReadAsksForTheOtherManager) {
  FakeFunction& hold = env.AddFake("hold");
  const u32 service = Object({{2, &hold}}, 2120);
  env.FakeAt(AddressOf(routine::ThreadedServiceInstance)).Returns(service);
  std::vector<std::pair<u32, u32>> requested;
  env.FakeAt(AddressOf(routine::RequestPair)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, service);
    requested.push_back({g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4)});
    EXPECT_EQ(hold.calls().size() % 2, 1u) << "inside the service's hold";
  });
  const u32 manager = Object(), other = Object();
  g.Write<u32>(manager + 48, 0xAAAA0001);
  g.Write<u32>(manager + 52, 0xBBBB0002);
  g.Write<u32>(guest::core::title::kCineManagers, manager);
  g.Write<u32>(guest::core::title::kCineManagers + 4, 0);

  const u32 stream = Stream(), record = env.Alloc(12);
  g.Write<u32>(record + 4, stream);
  g.Write<u32>(record + 8, stream);
  auto sync = [&](u32 flags, u32 index) {
    g.Write<u32>(record, flags);
    env.Call(AddressOf(routine::SyncCineManagerKey), 0u, record, index);
  };
  // Written: manager 0's key, then (0, 0) for the empty entry 1.
  sync(0x1, 0);
  sync(0x1, 1);
  Rewind(stream);
  // Read back: the same key for entry 0 changes nothing; (0, 0) neither.
  g.Write<u32>(guest::core::title::kCineManagerIndex, 0);
  sync(0x2, 0);
  sync(0x2, 1);
  EXPECT_TRUE(requested.empty());
  EXPECT_EQ(hold.calls().size(), 0u);

  // The key of manager 0 read against entry 1 (another key) switches to
  // entry 0's index and asks for that key.
  Rewind(stream);
  g.Write<u32>(guest::core::title::kCineManagers + 4, other);
  g.Write<u32>(guest::core::title::kCineManagerIndex, 1);
  g.Write<u32>(service + 2096, 0x1234);
  g.Write<u32>(service + 36, 7);
  g.Write<u8>(service + 40, 1);
  sync(0x2, 1);
  EXPECT_EQ(requested, (std::vector<std::pair<u32, u32>>{{0xAAAA0001, 0xBBBB0002}}));
  EXPECT_EQ(hold.calls().size(), 2u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCineManagerIndex), 0u);
  EXPECT_EQ(g.Read<u32>(service + 2096), 0u);
  EXPECT_EQ(g.Read<u32>(service + 36), 0u);
  EXPECT_EQ(g.Read<u8>(service + 40), 0u);

  // Neither flag: nothing read or written.
  const s32 cursor = Cursor(stream);
  sync(0x4, 0);
  EXPECT_EQ(Cursor(stream), cursor);
}

}  // namespace
}  // namespace corvale::guest::script
