// The pending-record list readers over streams written through the core's bit
// streams (counts 0, 100, above the list's 100 records and negative), and the
// two tests of the threaded service's state.
#include <cstring>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/routines.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script::testing {
namespace {

using core::BitStream;
using guest::testing::FakeFunction;

// In bytes, while the stream's cursor counts bits: the buffer ends at bit 512.
constexpr s32 kCapacity = 64;
constexpr u32 kCount = guest::core::title::kPendingBatchCount;
constexpr u32 kList = guest::core::title::kPendingEventBatch;

// Runs the list readers over a real bit stream, with fakes for the reader of one record and for
// the object reference. The count, the stride and the bounds are thus tested apart from a record's
// own format.
class PendingRecordsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    buffer = env.Alloc(kCapacity);
    stream = env.Alloc(sizeof(BitStream));
    // Each record reads one 8-bit value and stores it at +16 of its record.
    record = &env.FakeAt(AddressOf(routine::ReadRefCounterRecord), "record").Does([this](PPCContext& c, u8*) {
      const u32 at = c.r3.u32;
      const u32 s = c.r4.u32;
      destinations.push_back(at);
      const u32 local = env.Alloc(4);
      env.Call(AddressOf(guest::core::routine::BitStreamReadU32), s, local, 8u, 0u);
      // +16 is the last word of a 20-byte record, so a wrong stride shows up as a value in the
      // wrong place.
      g.Write<u32>(at + 16, g.Read<u32>(local));
    });
    // Takes no bits from the stream. That is why Write can put the count first even for the object
    // form, which reads its reference before the list.
    ref = &env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef), "ref").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, 0xABCD);
    });
  }
  // A stream holding a count and `records` 8-bit values.
  void Write(s32 count, u32 records) {
    std::memset(g.Host(buffer), 0, kCapacity);
    std::memset(g.Host(stream), 0, sizeof(BitStream));
    g.At<BitStream>(stream).buffer = buffer;
    g.At<BitStream>(stream).capacity = kCapacity;
    env.Call(AddressOf(guest::core::routine::BitStreamWriteS32), stream, static_cast<u32>(count), 32u, 1u);
    // Record i carries 0x40 + i, which lets a test tell which record landed where.
    for (u32 i = 0; i < records; ++i) env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0x40u + i, 8u, 0u);
    // Writing and reading share one cursor, so it has to go back to the start before the reader
    // runs.
    g.At<BitStream>(stream).cursor = 0;
  }
  s32 Cursor() { return g.At<BitStream>(stream).cursor; }

  u32 buffer = 0, stream = 0;
  std::vector<u32> destinations;
  FakeFunction *record = nullptr, *ref = nullptr;
};

// A positive count is cut to 100, and only a count above that moves the stream to its end. A
// negative count is stored as it came and reads nothing.
TEST_F(PendingRecordsTest, TheListHoldsAtMostItsHundredRecordsAndALongerCountEndsTheMessage) {
  struct Case {
    s32 count;
    s32 stored;
    u32 reads;
    bool ends;
  };
  for (const Case c : {Case{0, 0, 0, false}, Case{3, 3, 3, false}, Case{100, 100, 100, false},
                       Case{101, 100, 100, true}, Case{0x7FFFFFFF, 100, 100, true}, Case{-5, -5, 0, false}}) {
    SCOPED_TRACE(c.count);
    destinations.clear();
    // Three records are present whatever the count says. For a count of 100 the later reads run
    // past the data: 32 + 100 * 8 = 832 bits against the buffer's 512.
    Write(c.count, 3);
    // A leftover that no case expects, so that a count of 0 must really be stored to pass.
    g.Write<s32>(kCount, 77);
    env.Call(AddressOf(routine::ReadPendingRecords), 0u, stream);
    EXPECT_EQ(g.Read<s32>(kCount), c.stored);
    ASSERT_EQ(destinations.size(), c.reads);
    for (u32 i = 0; i < destinations.size(); ++i) EXPECT_EQ(destinations[i], kList + 20 * i);
    if (c.reads >= 3) {
      EXPECT_EQ(g.Read<u32>(kList + 16), 0x40u);
      EXPECT_EQ(g.Read<u32>(kList + 20 * 2 + 16), 0x42u);
    }
    if (c.ends) {
      EXPECT_EQ(Cursor(), kCapacity * 8);
    } else if (c.reads <= 3) {
      EXPECT_LT(Cursor(), kCapacity * 8);
    }
  }
}

TEST_F(PendingRecordsTest, TheObjectFormReadsItsReferenceThenTheListThenMarksTheObject) {
  const u32 object = env.Alloc(1024);
  // Bits already set must survive the marking: 0x5 becomes 0x00040005, with only 0x00040000 added.
  g.Write<u32>(object + 360, 0x5);
  Write(2, 2);
  env.Call(AddressOf(routine::ReadPendingRecordsForObject), object, stream);
  EXPECT_EQ(g.Read<u32>(object + 908), 0xABCDu);
  EXPECT_EQ(g.Read<s32>(kCount), 2);
  EXPECT_EQ(destinations.size(), 2u);
  EXPECT_EQ(g.Read<u32>(object + 360), 0x00040005u);
}

// The snapshot's closing data: the object's reference, the list's count and
// each record, which the object form's reader takes back; a count past the
// list's hundred records writes the hundred.
TEST_F(PendingRecordsTest, TheObjectFormsWriterWritesWhatItsReaderReads) {
  std::vector<u32> written, refs;
  env.FakeAt(AddressOf(routine::KeyedPairRecordWrite), "write record").Does([&](PPCContext& c, u8*) {
    written.push_back(c.r3.u32);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), c.r4.u32, g.Read<u32>(c.r3.u32 + 16), 8u, 0u);
  });
  env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteObjectRef), "write ref").Does([&](PPCContext& c, u8*) {
    refs.push_back(c.r3.u32);
  });
  // The full list takes 32 + 100 * 8 = 832 bits, or 104 bytes, which the fixture's 64-byte buffer
  // can't hold.
  constexpr s32 kLarge = 512;
  const u32 large = env.Alloc(kLarge), object = env.Alloc(1024), other = env.Alloc(1024);
  for (const auto& [count, kept] : {std::pair{0, 0}, std::pair{3, 3}, std::pair{150, 100}}) {
    SCOPED_TRACE(count);
    written.clear();
    refs.clear();
    destinations.clear();
    std::memset(g.Host(large), 0, kLarge);
    std::memset(g.Host(stream), 0, sizeof(BitStream));
    g.At<BitStream>(stream).buffer = large;
    g.At<BitStream>(stream).capacity = kLarge;
    g.Write<s32>(kCount, count);
    // The highest value is 0x40 + 99 = 0xA3, which still fits the 8 bits a record is written with.
    for (u32 i = 0; i < 100; ++i) g.Write<u32>(kList + 20 * i + 16, 0x40 + i);
    env.Call(AddressOf(routine::FinishWrite), object, stream);
    EXPECT_EQ(refs, std::vector<u32>{object + 908});
    ASSERT_EQ(written.size(), static_cast<size_t>(kept));
    for (u32 i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], kList + 20 * i);

    // Wiped so that the values checked below can only have come back through the stream.
    for (u32 i = 0; i < 100; ++i) g.Write<u32>(kList + 20 * i + 16, 0);
    g.At<BitStream>(stream).cursor = 0;
    env.Call(AddressOf(routine::ReadPendingRecordsForObject), other, stream);
    // For 150 this also shows that the count on the stream is the cut one: the reader finds 100,
    // and reads exactly that many records.
    EXPECT_EQ(g.Read<s32>(kCount), kept);
    ASSERT_EQ(destinations.size(), static_cast<size_t>(kept));
    if (kept > 0) {
      // The last record kept is checked, since a slip anywhere in the sequence would shift it: for
      // 100 records it holds 0xA3.
      EXPECT_EQ(g.Read<u32>(kList + 20 * static_cast<u32>(kept - 1) + 16), 0x40u + static_cast<u32>(kept - 1));
    }
  }
}

TEST_F(PendingRecordsTest, TheServiceStateTests) {
  u32 service = 0;
  // Captured by reference, so assigning `service` or `match` later in the test changes what the
  // fakes answer.
  env.FakeAt(AddressOf(routine::ThreadedServiceInstance)).Does([&](PPCContext& c, u8*) { c.r3.u64 = service; });
  u32 match = 0;
  auto& matches = env.FakeAt(AddressOf(routine::MatchesWorldKey), "match").Does([&](PPCContext& c, u8*) { c.r3.u64 = match; });
  // No service: both tests answer 0 unless pending records wait.
  g.Write<s32>(kCount, 0);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::ThreadedServiceTestState), 1u), 0u);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::IsServiceBusy)), 0u);
  g.Write<s32>(kCount, 2);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::IsServiceBusy)), 1u);
  // Only a count above zero means waiting records. It stays at -1 for the rest of the test, so the
  // busy answers below come from the service alone.
  g.Write<s32>(kCount, -1);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::IsServiceBusy)), 0u);

  service = env.Alloc(sizeof(app_services::ThreadedService));
  // 0x100 has a zero low byte: the match's answer counts as true by its whole word, and comes out
  // as exactly 1.
  for (const u32 answer : {0u, 1u, 0x100u}) {
    match = answer;
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::ThreadedServiceTestState), 1u), answer != 0 ? 1u : 0u);
  }
  EXPECT_EQ(matches.calls().back().r[0], service);
  EXPECT_EQ(matches.calls().back().r[1] & 0xFF, 1u);
  struct Case {
    u32 flags;
    u8 held;
    u32 busy;
  };
  // The busy flag counts unless the held byte has its top bit set: 0x80 cancels it, while 0x7F,
  // with every other bit set, does not.
  for (const Case c : {Case{app_services::kServiceBusy, 0x00, 1}, Case{app_services::kServiceBusy, 0x80, 0},
                       Case{app_services::kServiceBusy, 0x7F, 1}, Case{0, 0x00, 0}}) {
    g.Write<u32>(service + 4, c.flags);
    g.Write<u8>(service + 2104, c.held);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::IsServiceBusy)), c.busy) << c.flags << " " << int{c.held};
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing

namespace corvale::guest::script::testing {
namespace {

TEST(ArenaPlacementTest, TheTypeCallbackPlacesItsObjectUntilTheArenaIsFull) {
  guest::testing::GuestEnvironment env;
  Guest& g = env.g();
  // 1200 bytes of arena followed by the used count at +1200.
  const u32 context = env.Alloc(1204);
  auto& init = env.FakeAt(AddressOf(routine::InitParamObject), "init").Does([](PPCContext&, u8*) {});
  // Used counts 0, 944 and 945: the third would end past the arena.
  struct Case {
    u32 used;
    u32 placed_at;
  };
  // The object goes to used + 128 and needs 128 bytes there. From 944 it sits at 1072 and ends
  // exactly at 1200; from 945 it would end at 1201. 0xFFFFFF80 + 128 wraps to 0 in 32 bits, so a
  // check on the sum alone would wrongly accept it.
  for (const Case c : {Case{0, 128}, Case{944, 1072}, Case{945, 0}, Case{1200, 0}, Case{0xFFFFFF80, 0}}) {
    g.Write<u32>(context + 1200, c.used);
    const size_t before = init.calls().size();
    const u32 result = env.Call<u32>(AddressOf(routine::AdvanceBlockAndRun), context);
    if (c.placed_at == 0) {
      // A refusal must leave no trace: the count stays and the object's initialiser isn't called.
      EXPECT_EQ(result, 0u) << c.used;
      EXPECT_EQ(g.Read<u32>(context + 1200), c.used);
      EXPECT_EQ(init.calls().size(), before);
    } else {
      EXPECT_EQ(g.Read<u32>(context + 1200), c.placed_at) << c.used;
      ASSERT_EQ(init.calls().size(), before + 1);
      EXPECT_EQ(init.calls().back().r[0], context + c.placed_at);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing

namespace corvale::guest::script::testing {
namespace {

// The packers checked bit for bit against the same fields written here.
class MessagePackersTest : public guest::testing::GuestTest {
 protected:
  // Tests also call this at the start of each round, because ExpectSame compares whole streams
  // from their first bit. It replaces `linked` and `other` too, so anything a test wrote into them
  // has to be written again.
  void SetUp() override {
    for (u32* s : {&actual, &expected}) {
      *s = env.Alloc(sizeof(BitStream));
      g.At<BitStream>(*s).buffer = env.Alloc(kCapacity);
      g.At<BitStream>(*s).capacity = kCapacity;
    }
    linked = env.Alloc(256);
    // The id sent for an object is its +48 word XOR its +52 word, here 0x1234 ^ 0x0F0F = 0x1D3B.
    // Two nonzero words make sure neither is sent alone.
    g.Write<u32>(linked + 48, 0x1234);
    g.Write<u32>(linked + 52, 0x0F0F);
    linked_handle = EnterLive(g, linked, 7);
    other = env.Alloc(256);
    g.Write<u32>(other + 48, 0x55);
    // `linked` refers to `other` by handle at +88; the packers that send a linked id follow it to
    // reach 0x55.
    g.Write<u32>(linked + 88, EnterLive(g, other, 9));
  }
  void Signed(s32 v, u32 w) { env.Call(AddressOf(guest::core::routine::BitStreamWriteS32), expected, static_cast<u32>(v), w, 1u); }
  void Word(u32 v) { env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), expected, v, 32u, 1u); }
  void Bit(u32 b) { env.Call(AddressOf(guest::core::routine::BitStreamPutBit), expected, b); }
  // Lengths are compared in bits first, then the bytes with the last one rounded up: 587 bits
  // compare 74 bytes.
  void ExpectSame() {
    const s32 bits = g.At<BitStream>(expected).cursor;
    ASSERT_EQ(g.At<BitStream>(actual).cursor, bits);
    EXPECT_EQ(std::memcmp(g.Host(g.At<BitStream>(actual).buffer), g.Host(g.At<BitStream>(expected).buffer),
                          static_cast<size_t>(bits + 7) / 8),
              0);
  }
  // Hides the 64 of the enclosing namespace: the 64-byte block of one message would fill that
  // buffer before its other fields are counted.
  static constexpr s32 kCapacity = 256;
  u32 actual = 0, expected = 0, linked = 0, linked_handle = 0, other = 0;
};

TEST_F(MessagePackersTest, RefPairAndBlockWritesTheBlockOnlyWhenItsByteIsClear) {
  for (const u8 no_block : {u8{0}, u8{1}}) {
    SCOPED_TRACE(int{no_block});
    SetUp();
    const u32 m = env.Alloc(96);
    g.Write<u32>(m + 4, linked_handle);
    g.Write<u32>(m + 12, 0xDEAD);  // does not resolve
    g.Write<s16>(m + 16, -200);
    g.Write<u8>(m + 18, 1);
    g.Write<u8>(m + 19, no_block);
    for (u32 i = 0; i < 64; ++i) g.Write<u8>(m + 32 + i, static_cast<u8>(i * 7));
    env.Call(AddressOf(routine::PackRefPairAndBlock), m, actual);
    Word(0x1234 ^ 0x0F0F);
    Word(0);
    Signed(-200, 9);
    Bit(1);
    // The byte at +19 goes out before the block, so a receiver can tell from this bit whether the
    // block follows: 0 means it does.
    Bit(no_block);
    if (no_block == 0) env.Call(AddressOf(guest::core::routine::BitStreamWriteBytes), expected, 64u, m + 32);
    ExpectSame();
  }
}

// The linked object's id comes before the object's own. A dead handle still sends both words, as
// zeros, so the message keeps its length.
TEST_F(MessagePackersTest, LinkedIdsSendZerosForAnUnresolvedHandle) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live);
    SetUp();
    const u32 m = env.Alloc(16);
    g.Write<u32>(m + 4, live ? linked_handle : 0x77);
    env.Call(AddressOf(routine::PackLinkedObjectIds), m, actual);
    Word(live ? 0x55 : 0);
    Word(live ? (0x1234 ^ 0x0F0F) : 0);
    ExpectSame();
  }
  // The unresolved handle must not be followed into memory on the way to its zeros.
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(MessagePackersTest, RefAndTextAndNameAndRefsWriteTheirFieldsInOrder) {
  const u32 m = env.Alloc(64);
  g.Write<u32>(m + 4, 3);
  g.Write<u32>(m + 8, static_cast<u32>(-9));
  g.Write<u32>(m + 12, linked_handle);
  std::memcpy(g.Host(m + 16), "abc", 4);
  env.Call(AddressOf(routine::PackRefAndText), m, actual);
  Signed(3, 5);
  Signed(-9, 5);
  Word(0x1234 ^ 0x0F0F);
  // Neither stream is restarted before the second message, which therefore starts at whatever bit
  // the text ended on.
  env.Call(AddressOf(guest::core::routine::BitStreamWriteString), expected, m + 16);
  ExpectSame();

  const u32 n = env.Alloc(64);
  std::memcpy(g.Host(n + 4), "name", 5);
  g.Write<u8>(n + 44, 1);
  g.Write<u32>(n + 48, linked_handle);
  g.Write<u32>(n + 52, 0);
  g.Write<float>(n + 56, 2.5f);
  env.Call(AddressOf(routine::PackNameAndRefs), n, actual);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteString), expected, n + 4);
  Bit(1);
  Word(0x1234 ^ 0x0F0F);
  Word(0);
  env.Call(AddressOf(guest::core::routine::BitStreamWriteFloat), expected, 2.5f, 1u);
  ExpectSame();
}

// Kind 0 carries a position and angles, kind 1 a reference with its values, and kinds 2 and 3
// nothing beyond the id and the kind itself.
TEST_F(MessagePackersTest, TransformOrRefWritesWhatItsKindCarries) {
  // The matrix's angles, as the frame builder leaves them in lanes 0-2.
  auto& angles = env.FakeAt(AddressOf(guest::render::routine::MatrixToAngleVector), "angles").Does([this](PPCContext& c, u8*) {
    g.Write<float>(c.r4.u32, 0.75f);
    g.Write<float>(c.r4.u32 + 4, -1.5f);
    g.Write<float>(c.r4.u32 + 8, 3.25f);
    // The fourth lane is given a value that would show up in the stream if the packer sent more
    // than three angles.
    g.Write<float>(c.r4.u32 + 12, 99.0f);
  });
  for (const u32 kind : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(kind);
    SetUp();
    const u32 m = env.Alloc(96);
    g.Write<u32>(m + 4, kind);
    g.Write<u32>(m + 8, linked_handle);
    // The position lies at +64, which is 48 bytes into the matrix that starts at +16.
    for (u32 i = 0; i < 3; ++i) g.Write<float>(m + 64 + 4 * i, 10.5f * static_cast<float>(i + 1));
    g.Write<u32>(m + 80, EnterLive(g, other, 9));
    g.Write<u32>(m + 84, 513);
    g.Write<u32>(m + 88, 0xCAFEF00D);
    g.Write<u8>(m + 92, 1);
    const size_t before = angles.calls().size();
    env.Call(AddressOf(routine::PackTransformOrRef), m, actual);
    Word(0x1234 ^ 0x0F0F);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), expected, kind, 2u, 1u);
    const auto fixed = [&](float v, u32 a, u32 b, u32 c) {
      env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), expected, v, a, b, c);
    };
    if (kind == 0) {
      ASSERT_EQ(angles.calls().size(), before + 1);
      EXPECT_EQ(angles.calls().back().r[0], m + 16);
      for (const float v : {10.5f, 21.0f, 31.5f}) fixed(v, 14, 11, 0);
      for (const float v : {0.75f, -1.5f, 3.25f}) fixed(v, 9, 2, 1);
    } else if (kind == 1) {
      Word(0x55);
      Signed(513, 10);
      Signed(static_cast<s32>(0xCAFEF00D), 32);
      Bit(1);
    } else {
      EXPECT_EQ(angles.calls().size(), before);
    }
    ExpectSame();
  }
}

TEST_F(MessagePackersTest, IdAndNotifySendsTheObjectsBitsAndNotifiesItOnlyWhenItResolves) {
  env.FakeAt(AddressOf(guest::core::routine::RandomInt), "random").Returns(0x2B);
  FakeFunction& notify = env.AddFake("slot 18");
  std::vector<std::vector<u8>> events;
  // The 28 bytes are copied during the call, so the checks don't depend on the event's memory once
  // the packer has returned.
  notify.Does([&](PPCContext& c, u8*) {
    events.emplace_back(g.Host(c.r4.u32), g.Host(c.r4.u32) + 28);
    EXPECT_EQ(c.r3.u32, linked);
  });
  const u32 table = env.Alloc(4 * 32);
  g.Write<u32>(table + 4 * 18, notify.address());
  g.Write<u32>(linked, table);
  struct Case {
    bool live;
    u32 flags;
  };
  // 0x7F sets every low bit except 0x80, which shows that this one bit decides whether the linked
  // id is sent.
  for (const Case c : {Case{true, 0x80}, Case{true, 0x7F}, Case{false, 0x80}}) {
    SCOPED_TRACE(::testing::Message() << c.live << " " << c.flags);
    SetUp();
    // SetUp has just made a new `linked`, so the table set before the loop is gone from it.
    g.Write<u32>(linked, table);
    g.Write<u32>(linked + 140, c.flags);
    events.clear();
    const u32 m = env.Alloc(16);
    g.Write<u32>(m + 4, c.live ? linked_handle : 0x77);
    env.Call(AddressOf(routine::PackIdAndNotifyObject), m, actual, 0u, 0u, 0x0203u);
    const bool linked_bit = c.live && (c.flags & 0x80) != 0;
    Word(c.live ? (0x1234 ^ 0x0F0F) : 0);
    Bit(1);  // the random draw's lowest bit
    Bit(linked_bit ? 1 : 0);
    if (linked_bit) Word(0x55);
    ExpectSame();
    // The message is still complete for a dead handle: a zero id, the random bit and a 0 bit. Only
    // the notification is left out.
    if (!c.live) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    // The copy holds raw guest bytes, which are big-endian, so words are put together by hand: 01
    // 02 00 00 gives 0x01020000.
    const auto word = [&](u32 at) { return u32{events[0][at]} << 24 | u32{events[0][at + 1]} << 16 | u32{events[0][at + 2]} << 8 | events[0][at + 3]; };
    EXPECT_EQ(word(0), 0x01020000u);
    // The event hands the object the very stream being written, at a point where the message's own
    // fields are known from the checks above.
    EXPECT_EQ(word(4), actual);
    EXPECT_EQ(word(8), 0u);
    EXPECT_EQ(word(12), 0xFFFFFFFFu);
    EXPECT_EQ(word(16), 0xFFFFFFFFu) << "no registry entry has the id";
    EXPECT_EQ(word(20), 0u);
    EXPECT_EQ(events[0][24], 0);
    EXPECT_EQ(events[0][25], 1);
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::testing
