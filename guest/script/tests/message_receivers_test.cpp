// The receivers of the small messages (their gates, the pad slots) and every
// reader of those messages over damaged streams: streams cut at every bit
// length and streams with flipped bytes are never read past their capacity.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/routines.h"
#include "guest/script/services/session_state.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script::testing {
namespace {

using core::BitStream;

constexpr u32 kCapacity = 96;

constexpr u32 kListBytes = 100 * 20;
constexpr u32 kListGuard = 64;

class MessageReceiversTest : public ObjectWorldTest {
 protected:
  void SetUp() override {
    buffer = env.Alloc(kCapacity + 64);
    stream = env.Alloc(sizeof(BitStream));
    message = env.Alloc(64);
    owner = env.Alloc(1024);
    env.FakeAt(AddressOf(routine::QueryGlobalStateObject), "query").Does([this](PPCContext& c, u8*) { c.r3.u64 = holds; });
    env.FakeAt(AddressOf(routine::IsGlobalStateFlagSet), "flag").Does([this](PPCContext& c, u8*) { c.r3.u64 = flag_set; });
    env.FakeAt(AddressOf(routine::SetFlagAndPackMessage), "set flag").Does([this](PPCContext& c, u8*) {
      log.push_back({0xF1A6, c.r3.u32, c.r4.u32, c.r5.u32});
    });
    state = env.Alloc(sizeof(SessionState));
    g.Write<u32>(guest::core::title::kGlobalStateObject, state);
    g.At(Ptr<SessionState>(state)).flags = 0x1;
    // Eight pad slot records whose slot 13 logs the event it gets.
    FakeFunction& slot13 = env.AddFake("pad slot");
    slot13.Does([this](PPCContext& c, u8*) {
      const u32 e = c.r4.u32;
      log.push_back({c.r3.u32, g.Read<u32>(e), g.Read<u32>(e + 8), g.Read<u32>(e + 16), g.Read<u8>(e + 24), g.Read<u8>(e + 25)});
    });
    const u32 table = env.Alloc(4 * 32);
    g.Write<u32>(table + 4 * 13, slot13.address());
    records = env.Alloc(8 * 68);
    for (u32 i = 0; i < 8; ++i) g.Write<u32>(records + 68 * i, table);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, records);
  }
  // A stream of `bytes` capacity over the buffer, cursor at the start.
  void Open(u32 bytes) {
    std::memset(g.Host(stream), 0, sizeof(BitStream));
    g.At<BitStream>(stream).buffer = buffer;
    g.At<BitStream>(stream).capacity = static_cast<s32>(bytes);
  }
  // Starts a stream to write: a clear buffer of full capacity.
  void Begin() {
    std::memset(g.Host(buffer), 0, kCapacity + 64);
    Open(kCapacity);
  }
  void Word(u32 v, u32 width = 32) { env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, v, width, 1u); }
  void Bit(u32 bit) { env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, bit); }
  s32 Cursor() { return g.At<BitStream>(stream).cursor; }
  void Rewind() { g.At<BitStream>(stream).cursor = 0; }
  std::vector<u8> Written() {
    const u32 bytes = static_cast<u32>(Cursor() + 7) / 8;
    return std::vector<u8>(g.Host(buffer), g.Host(buffer) + bytes);
  }

  u32 buffer = 0, stream = 0, message = 0, owner = 0, state = 0, records = 0;
  u32 holds = 1, flag_set = 0;
  std::vector<std::vector<u32>> log;
};

TEST_F(MessageReceiversTest, ObjectFlagByteAppliesOnlyThroughAnOpenGateAndAClosedOneEndsTheMessage) {
  const u32 object = env.Alloc(256);
  const u32 handle = Live(object, 12);
  // The reference reader: id 7 names the live object, another id none.
  env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef), "ref").Does([this, handle](PPCContext& c, u8*) {
    const u32 slot = c.r3.u32, from = c.r4.u32;  // the call below reuses the registers
    const u32 local = env.Alloc(4);
    env.Call(AddressOf(guest::core::routine::BitStreamReadU32), from, local, 32u, 1u);
    g.Write<u32>(slot, g.Read<u32>(local) == 7 ? handle : 0x77);
  });
  struct Case {
    u32 holds, state_flags, flag_set, id;
    bool applied;
  };
  for (const Case c : {Case{0, 1, 0, 7, false}, Case{1, 0, 0, 7, false}, Case{1, 2, 0, 7, false}, Case{1, 1, 1, 7, false},
                       Case{1, 1, 0, 7, true}, Case{1, 3, 0, 9, false}}) {
    SCOPED_TRACE(::testing::Message() << c.holds << c.state_flags << c.flag_set << c.id);
    holds = c.holds;
    flag_set = c.flag_set;
    g.At(Ptr<SessionState>(state)).flags = c.state_flags;
    log.clear();
    Begin();
    Word(c.id);
    Word(0x45, 8);
    Rewind();
    g.Write<u32>(message + 4, 0x5EED);
    env.Call(AddressOf(routine::ReceiveObjectFlagByte), message, stream);
    const bool open = c.holds != 0 && (c.state_flags & 1) != 0 && c.flag_set == 0;
    if (!open) {
      EXPECT_EQ(Cursor(), static_cast<s32>(kCapacity * 8));
      EXPECT_EQ(g.Read<u32>(message + 4), 0x5EEDu);
    } else {
      EXPECT_EQ(Cursor(), 33 + 9);
    }
    if (c.applied) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0], (std::vector<u32>{0xF1A6, object, 0x45, 0}));
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
}

TEST_F(MessageReceiversTest, PadSlotEventTakesItsBitLowestFirstAndNotifiesSlotsZeroToSeven) {
  struct Case {
    u32 holds, bit, index;
  };
  for (const Case c : {Case{1, 1, 0}, Case{1, 0, 5}, Case{1, 1, 7}, Case{1, 1, 9}, Case{1, 0, 15}, Case{0, 1, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.holds << " " << c.bit << " " << c.index);
    holds = c.holds;
    log.clear();
    Begin();
    // Three bits before the message: its bit is bit 3 of the first byte.
    for (const u32 b : {1u, 0u, 1u}) Bit(b);
    Bit(c.bit);
    Word(c.index, 4);
    g.At<BitStream>(stream).cursor = 3;
    g.Write<u32>(message + 4, 0x5EED);
    g.Write<u8>(message + 8, 0xEE);
    env.Call(AddressOf(routine::ReceivePadSlotEvent), message, stream, 0u, 0u, 0x0203u);
    if (c.holds == 0) {
      EXPECT_EQ(Cursor(), static_cast<s32>(kCapacity * 8));
      EXPECT_EQ(g.Read<u32>(message + 4), 0x5EEDu);
      EXPECT_EQ(g.Read<u8>(message + 8), 0xEE);
      EXPECT_TRUE(log.empty());
      continue;
    }
    EXPECT_EQ((g.Read<u8>(buffer) >> 3) & 1, c.bit) << "the stream holds the bit at bit 3";
    EXPECT_EQ(g.Read<u8>(message + 8), c.bit);
    EXPECT_EQ(g.Read<u32>(message + 4), c.index);
    if (c.index > 7) {
      EXPECT_TRUE(log.empty());
      continue;
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], (std::vector<u32>{records + 68 * c.index, 0x02080000, stream, 0xFFFFFFFF, c.bit, 1}));
  }
}

// Each reader, from a fresh world, over the stream as it stands; what it
// leaves behind (the list, the message, the object, the calls it made and the
// cursor) is the outcome.
class DamagedStreamsTest : public MessageReceiversTest {
 protected:
  void Run(const std::string& name) {
    log.clear();
    holds = 1;
    flag_set = 0;
    g.At(Ptr<SessionState>(state)).flags = 0x1;
    std::memset(g.Host(guest::core::title::kPendingEventBatch), 0xA5, kListBytes + kListGuard);
    g.Write<u32>(guest::core::title::kPendingBatchCount, 0x77777777);
    std::memset(g.Host(message), 0, 64);
    std::memset(g.Host(owner), 0, 1024);
    if (name == "list") env.Call(AddressOf(routine::ReadPendingRecords), 0u, stream);
    if (name == "object list") env.Call(AddressOf(routine::ReadPendingRecordsForObject), owner, stream);
    if (name == "flag byte") env.Call(AddressOf(routine::ReceiveObjectFlagByte), message, stream);
    if (name == "pad slot") env.Call(AddressOf(routine::ReceivePadSlotEvent), message, stream, 0u, 0u, 0u);
  }
  std::vector<u32> Outcome() {
    std::vector<u32> out{g.Read<u32>(guest::core::title::kPendingBatchCount), static_cast<u32>(Cursor()),
                         g.Read<u32>(owner + 908), g.Read<u32>(owner + 360)};
    for (u32 i = 0; i < kListBytes + kListGuard; i += 4) out.push_back(g.Read<u32>(guest::core::title::kPendingEventBatch + i));
    for (u32 i = 0; i < 64; i += 4) out.push_back(g.Read<u32>(message + i));
    for (const auto& entry : log) out.insert(out.end(), entry.begin(), entry.end());
    return out;
  }
  // The stream's first `bits` bits as the reader's data, with its capacity
  // the bytes they need; the bytes past the capacity are `tail`.
  std::vector<u32> ReadCut(const std::string& name, const std::vector<u8>& data, u32 bits, u8 tail) {
    const u32 bytes = (bits + 7) / 8;
    std::memset(g.Host(buffer), tail, kCapacity + 64);
    std::memcpy(g.Host(buffer), data.data(), std::min<size_t>(bytes, data.size()));
    if (bits % 8 != 0) g.Write<u8>(buffer + bytes - 1, g.Read<u8>(buffer + bytes - 1) & static_cast<u8>((1u << (bits % 8)) - 1));
    Open(bytes);
    Run(name);
    return Outcome();
  }
  // Full messages: a list of three records (count, then per record an id, a
  // pair of words and a word), the object form's reference before it, the flag
  // byte's reference and value, the pad slot's bit and index.
  std::vector<u8> FullStream(const std::string& name) {
    Begin();
    if (name == "list" || name == "object list") {
      if (name == "object list") Word(0x12345);
      Word(3);
      for (u32 i = 0; i < 3; ++i) {
        Word(i == 0 ? 1 : 0x40000000 + i);
        Word(i);
        Word(0xFFFFFFFF);
        Word(17 * i);
      }
    } else if (name == "flag byte") {
      Word(0x2345);
      Word(0x81, 8);
    } else {
      Bit(1);
      Word(6, 4);
    }
    return Written();
  }
  void ExpectGuardsKept() {
    for (u32 i = 0; i < kListGuard; ++i) ASSERT_EQ(g.Read<u8>(guest::core::title::kPendingEventBatch + kListBytes + i), 0xA5);
    const s32 count = g.Read<s32>(guest::core::title::kPendingBatchCount);
    if (count != 0x77777777) {
      ASSERT_LE(count, 100);
    }
  }
};

TEST_F(DamagedStreamsTest, StreamsCutAtEveryBitLengthAreNeverReadPast) {
  for (const std::string name : {"list", "object list", "flag byte", "pad slot"}) {
    SCOPED_TRACE(name);
    const std::vector<u8> data = FullStream(name);
    const u32 bits = static_cast<u32>(Cursor());
    for (u32 cut = 0; cut <= bits; ++cut) {
      SCOPED_TRACE(cut);
      const std::vector<u32> zeros = ReadCut(name, data, cut, 0x00);
      ExpectGuardsKept();
      const std::vector<u32> ones = ReadCut(name, data, cut, 0xFF);
      ExpectGuardsKept();
      ASSERT_EQ(zeros, ones) << "the bytes past the capacity changed what was read";
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(DamagedStreamsTest, StreamsWithFlippedBytesAreNeverReadPast) {
  std::mt19937 random(188);
  for (const std::string name : {"list", "object list", "flag byte", "pad slot"}) {
    SCOPED_TRACE(name);
    const std::vector<u8> data = FullStream(name);
    const u32 bits = static_cast<u32>(data.size() * 8);
    for (int round = 0; round < 200; ++round) {
      SCOPED_TRACE(round);
      std::vector<u8> damaged = data;
      const int flips = 1 + static_cast<int>(random() % 3);
      for (int f = 0; f < flips; ++f) damaged[random() % damaged.size()] ^= static_cast<u8>(1 + random() % 255);
      const std::vector<u32> zeros = ReadCut(name, damaged, bits, 0x00);
      ExpectGuardsKept();
      const std::vector<u32> ones = ReadCut(name, damaged, bits, 0xFF);
      ExpectGuardsKept();
      ASSERT_EQ(zeros, ones);
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::testing
