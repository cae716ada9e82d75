// Session records in bit streams: the states of a handle array's targets,
// written and read back.
#include <gtest/gtest.h>

#include <cstring>

#include "guest/app/net/net.h"
#include "guest/script/services/session_messages.h"
#include "guest/script/tests/object_world.h"
#include "guest/core/routines.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

class SessionRecordsTest : public testing::ObjectWorldTest {
 protected:
  u32 NewStream(s32 capacity) {
    const u32 data = env.Alloc(static_cast<u32>(capacity));
    std::memset(g.Host(data), 0, static_cast<u32>(capacity));
    const u32 stream = env.Alloc(sizeof(core::BitStream));
    app::net::InitStream(g, stream, data, capacity);
    return stream;
  }
  core::BitStream& S(u32 stream) { return g.At(Ptr<core::BitStream>(stream)); }
  u32 Slot(u32 array) {
    const u32 slot = env.Alloc(4);
    g.Write<u32>(slot, array);
    return slot;
  }
  // A live object with the given child handles at +92.
  u32 Parent(u32 index, const std::vector<u32>& children = {}, std::initializer_list<std::pair<u32, FakeFunction*>> slots = {}) {
    const u32 object = Object(slots);
    g.Write<u32>(object + 92, Counted(children));
    return Live(object, index);
  }
  // Bits as written: the compact count, then the presence bits and what follows.
  s32 CountBits(u32 n) {
    const u32 stream = NewStream(16);
    g.Call(guest::core::routine::BitStreamWriteU32, stream, n, 32, u8{1});
    return S(stream).cursor;
  }
};

TEST_F(SessionRecordsTest, HandleArrayStatesRoundTrip) {
  // Missing and empty arrays write the count 0 alone.
  for (const u32 array : {0u, Counted({})}) {
    const u32 stream = NewStream(16);
    WriteHandleArrayStates(g, stream, Slot(array));
    EXPECT_EQ(S(stream).cursor, CountBits(0));
  }

  // Live targets without children, a zero and a dead handle (one 0 bit each).
  const u32 a = Parent(10);
  const u32 b = Parent(11);
  const u32 dead = a + (1u << 17);
  const u32 array = Counted({a, 0, dead, b});
  const u32 stream = NewStream(64);
  WriteHandleArrayStates(g, stream, Slot(array));
  const s32 written = S(stream).cursor;
  EXPECT_EQ(written, CountBits(4) + 4 + 2 * CountBits(0));
  struct Case {
    const char* what;
    std::vector<u32> local;
    s32 end;  // -1: the capacity
  };
  const Case cases[] = {
      {"the same array", {a, 0, dead, b}, written},
      {"a present element with a zero local handle reads nothing more", {a, 0, dead, 0}, written - CountBits(0)},
      {"a present element past the local count ends the read", {a, 0}, -1},
  };
  for (const Case& c : cases) {
    S(stream).cursor = 0;
    ReadHandleArrayStates(g, stream, Slot(Counted(c.local)));
    EXPECT_EQ(S(stream).cursor, c.end < 0 ? S(stream).capacity * 8 : c.end) << c.what;
  }
  // Absent elements past the local count cost their bit alone.
  const u32 short_stream = NewStream(64);
  WriteHandleArrayStates(g, short_stream, Slot(Counted({a, 0, 0})));
  const s32 short_written = S(short_stream).cursor;
  S(short_stream).cursor = 0;
  ReadHandleArrayStates(g, short_stream, Slot(Counted({a})));
  EXPECT_EQ(S(short_stream).cursor, short_written);
  S(short_stream).cursor = 0;
  ReadHandleArrayStates(g, short_stream, Slot(0));
  EXPECT_EQ(S(short_stream).cursor, S(short_stream).capacity * 8) << "no local array: a's set bit ends the read";
}

TEST_F(SessionRecordsTest, ChildStatesAreWrittenByTheChildrenAndAMismatchEndsTheRead) {
  FakeFunction& writer = env.AddFake("child write").Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.Call(guest::core::routine::BitStreamWriteU32, c.r4.u32, 0x2Au, 8, u8{0});
  });
  const u32 child = Object({{13, &writer}});
  const u32 live_child = Live(child, 20);
  const u32 parent = Parent(21, {live_child, 0});
  const u32 stream = NewStream(64);
  WriteHandleArrayStates(g, stream, Slot(Counted({parent})));
  ASSERT_EQ(writer.calls().size(), 1u);
  EXPECT_EQ(writer.calls()[0].r[0], child);
  EXPECT_EQ(S(stream).cursor, CountBits(1) + 1 + CountBits(2) + 1 + 8 + 1);

  // The child's state read is a least form: a present child ends the read.
  S(stream).cursor = 0;
  ReadHandleArrayStates(g, stream, Slot(Counted({parent})));
  EXPECT_EQ(S(stream).cursor, S(stream).capacity * 8);
  // A child count that differs from the object's own ends it as well.
  const u32 other = Parent(22, {0, 0, 0});
  S(stream).cursor = 0;
  ReadHandleArrayStates(g, stream, Slot(Counted({other})));
  EXPECT_EQ(S(stream).cursor, S(stream).capacity * 8);
}

}  // namespace
}  // namespace corvale::guest::script
