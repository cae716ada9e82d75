// Class356's versioned load and the handle-and-flags record arrays over
// chunks written here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script {
namespace {

using testing::ScriptLoadTest;
using testing::Writer;

constexpr u32 kSentinel = 0x5E5E5E5E;

class MemberRecordLoadTest : public ScriptLoadTest {
 protected:
  // Records the member loads by name and offset from the object (those that
  // read the stream are faked: the chunk holds only the raw word and the
  // booleans).
  void Track(u32 address, const std::string& name, bool object_first = true) {
    env.FakeAt(address, name).Does([this, name, object_first](PPCContext& c, u8*) {
      const u32 field = object_first ? c.r3.u32 : c.r4.u32;
      calls.push_back(field >= object && field < object + 76 ? fmt::format("{}+{}", name, field - object) : name);
    });
  }
  // A stream holding one chunk of a record array: the count, two records'
  // chunks, then kSentinel; `reader` is begun over it.
  u32 RecordArrayStream(u32 count, u32& reader) {
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(1);
    w.Word(count);
    for (u32 i = 0; i < 2; ++i) {
      const size_t record = w.Begin(2);
      w.Word(0);
      w.Word(0);
      w.End(record);
    }
    w.End(chunk);
    w.Word(kSentinel);
    const u32 stream = Open(w);
    reader = env.Alloc(sizeof(core::ChunkReader));
    env.Call(AddressOf(guest::core::routine::ChunkReaderBegin), reader, stream, 1u, u8{1});
    return stream;
  }
  std::vector<std::string> calls;
  u32 object = 0;
};

TEST_F(MemberRecordLoadTest, Class356LoadsVersionsFiveToNine) {
  Track(AddressOf(guest::render::routine::LoadByteArray), "bytes");
  Track(AddressOf(guest::core::routine::ReadObjectFromHeap), "dropped", false);
  Track(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), "object");
  Track(AddressOf(guest::script::routine::ReadObjectRefAndU32), "pair", false);
  Track(AddressOf(guest::world::routine::ObjectHandleLoad), "handle");
  Track(AddressOf(guest::script::routine::LoadVersionedMemberChunk), "member");
  const u32 record_load = 0x823FE000;
  Track(record_load, "record");
  const u32 record_vtable = env.Alloc(64);
  g.Write<u32>(record_vtable + 4 * kSlotLoad, record_load);
  const std::vector<std::string> older = {"bytes+8", "record+16", "dropped", "pair+48", "object+56", "handle+60", "member+68"};
  const std::vector<std::string> newer = {"bytes+8", "record+16", "object+44", "pair+48", "object+56", "handle+60", "member+68"};
  for (u32 version = 4; version <= 10; ++version) {
    SCOPED_TRACE(version);
    const bool taken = version >= 5 && version <= 9;
    const u32 bools = version >= 9 ? 3 : version == 8 ? 2 : 1;
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(version);
    w.Word(0xAB12CD34);
    for (u32 i = 0; i < bools; ++i) w.Byte(1);
    if (version == 5) w.Word(0x77777777);  // the rest of a version-5 chunk
    w.End(chunk);
    w.Word(kSentinel);
    const u32 stream = Open(w);
    object = world.Alloc(world.ArenaOf(heap), 76);
    for (u32 b = 0; b < 76; b += 4) g.Write<u32>(object + b, 0);
    g.Write<u32>(object + 16, record_vtable);
    calls.clear();
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::Class356Load), object, stream, heap), taken ? 1u : 0u);
    EXPECT_EQ(calls, taken ? (version < 7 ? older : newer) : std::vector<std::string>{});
    EXPECT_EQ(g.Read<u32>(object + 12), taken ? 0xAB12CD34u : 0u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u8>(object + 72 + i), taken && i < bools ? 1u : 0u) << i;
    EXPECT_EQ(NextWord(stream), kSentinel);
    g.Call(guest::core::routine::StreamHandleClose, Ptr<core::StreamHandle>(stream), false);
  }
}

// A count the rest of the chunk cannot hold leaves the array as it was and
// passes the chunk over; a sound one sizes the array with default records
// and reads each record's chunk.
TEST_F(MemberRecordLoadTest, HandleFlagsRecordArrayRefusesADamagedCount) {
  std::vector<u32> records;
  env.FakeAt(AddressOf(guest::script::model::routine::ReadByteTripleRecord), "record").Does([&](PPCContext& c, u8*) {
    records.push_back(c.r3.u32);
  });
  for (const u32 count : {2u, 0x10000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    u32 reader = 0;
    const u32 stream = RecordArrayStream(count, reader);
    const u32 holder = world.Alloc(world.ArenaOf(heap), 8);
    g.Write<u32>(holder, 0);
    records.clear();
    env.Call(AddressOf(guest::script::routine::HandleFlagsRecordArrayLoad), holder, reader);
    if (count == 2) {
      const u32 data = g.Read<u32>(holder);
      ASSERT_NE(data, 0u);
      EXPECT_EQ(g.Read<u32>(data - 4) & 0x3FFFFFFF, 2u);
      EXPECT_EQ(records, (std::vector<u32>{data, data + 8}));
      EXPECT_EQ(g.Read<u8>(data), 1u) << "new records start as the default {1, 0, 0, 0}";
    } else {
      EXPECT_EQ(g.Read<u32>(holder), 0u);
      EXPECT_TRUE(records.empty());
      EXPECT_EQ(NextWord(stream), kSentinel);
    }
  }
}

// The room left is measured from the position the stream's own tell routine
// gives, asked of the reader's stream: a tell at the chunk's end leaves no
// room for even two records.
TEST_F(MemberRecordLoadTest, HandleFlagsRecordArrayMeasuresTheRoomFromTheStreamsTell) {
  std::vector<u32> records;
  env.FakeAt(AddressOf(guest::script::model::routine::ReadByteTripleRecord), "record").Does([&](PPCContext& c, u8*) {
    records.push_back(c.r3.u32);
  });
  u32 reader = 0;
  RecordArrayStream(2, reader);
  const u32 end = g.At(Ptr<core::ChunkReader>(reader)).end;
  std::vector<u32> told;
  env.FakeAt(AddressOf(guest::core::routine::Stream_Tell), "tell").Does([&](PPCContext& c, u8*) {
    told.push_back(c.r3.u32);
    c.r3.u64 = end;
  });
  const u32 holder = world.Alloc(world.ArenaOf(heap), 8);
  g.Write<u32>(holder, 0);
  env.Call(AddressOf(guest::script::routine::HandleFlagsRecordArrayLoad), holder, reader);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front(), g.Read<u32>(g.At(Ptr<core::ChunkReader>(reader)).handle));
  EXPECT_EQ(g.Read<u32>(holder), 0u);
  EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace corvale::guest::script
