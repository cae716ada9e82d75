// Deferred events over the core's bit streams: queued into the write stream,
// replayed a pass later from it while the other stream of the pair takes new
// events, delivered to the targets and keys that still live.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/deferred_events.h"
#include "guest/script/flow/flow.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/tests/element_stream_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {
namespace {

// What a delivery got: the object, the flag, the key, the float parameters,
// and the event arguments as the replay prepared them.
struct Delivery {
  u32 object, flag, key_handle, key_code;
  float params[4];
  u32 value_a[2];
  u32 args_marked;
  // The transform's first translation value and the text's first unit, each
  // read where the arguments point only when that is the replay's own room
  // on the guest stack (the transform's 64 bytes before the text's 256);
  // -1 and 0xDEAD otherwise.
  float args_moved;
  u32 args_text;
  bool operator==(const Delivery& o) const {
    return object == o.object && flag == o.flag && key_handle == o.key_handle && key_code == o.key_code &&
           std::memcmp(params, o.params, sizeof(params)) == 0 && value_a[0] == o.value_a[0] && value_a[1] == o.value_a[1] &&
           args_marked == o.args_marked && args_moved == o.args_moved && args_text == o.args_text;
  }
};

std::ostream& operator<<(std::ostream& out, const Delivery& d) {
  return out << std::hex << "{object " << d.object << " flag " << d.flag << " key " << d.key_handle << "/" << d.key_code
             << " params " << d.params[0] << "," << d.params[1] << "," << d.params[2] << "," << d.params[3] << " value_a "
             << d.value_a[0] << "/" << d.value_a[1] << " args " << d.args_marked << "," << d.args_moved << "," << d.args_text
             << "}";
}

class DeferredEventTest : public testing::ElementStreamTest {
 protected:
  void SetUp() override {
    ElementStreamTest::SetUp();
    // A key's handle names a live object; the object takes any non-zero key.
    F(AddressOf(guest::core::routine::PartHostHasPart)).Does([](PPCContext& c, u8*) { c.r3.u64 = 1; });
    F(AddressOf(guest::script::routine::ResolveHandleAt88)).Does([this](PPCContext& c, u8*) {
      const u32 key = c.r5.u32, args = c.r6.u32, floats = c.r7.u32;
      const FloatParamRecord& f = g.At<FloatParamRecord>(floats);
      const u32 transform = g.Read<u32>(args + 16), text = g.Read<u32>(args + 20);
      const u32 top = guest::testing::GuestEnvironment::kStackBase + guest::testing::GuestEnvironment::kStackSize;
      const bool rooms = transform >= c.r1.u32 && text == transform + 64 && text + 256 <= top;
      Delivery d{c.r3.u32, c.r4.u32 & 0xFF, g.Read<u32>(key), g.Read<u32>(key + 4), {}, {f.value_a[0], f.value_a[1]},
                 g.Read<u8>(args + 24), rooms ? g.Read<float>(transform + 48) : -1.0f,
                 rooms ? u32{g.Read<u16>(text)} : 0xDEADu};
      for (u32 i = 0; i < 4; ++i) d.params[i] = f.params[i];
      delivered.push_back(d);
      if (on_delivery) on_delivery();
    });
    pair = env.Alloc(2 * sizeof(core::BitStream));
    ResetQueue();
    keyed = Live(40, 0x4040);
    param = Live(41, 0x4141);
  }
  // Both streams empty over buffers of their own, A the write stream, no
  // event counted, nothing delivered.
  void ResetQueue() {
    for (const u32 s : {A(), B()}) testing::ResetStream(g, s, Buffer(kStreamBytes), kStreamBytes);
    g.Write<u32>(title::kDeferredEventWriteStream, A());
    g.Write<u32>(title::kDeferredEventCount, 0);
    delivered.clear();
  }

  u32 A() const { return pair; }
  u32 B() const { return pair + sizeof(core::BitStream); }
  u32 Buffer(u32 bytes) {
    const u32 b = env.Alloc(bytes);
    std::memset(g.Host(b), 0, bytes);
    return b;
  }
  core::BitStream& At(u32 s) { return g.At<core::BitStream>(s); }
  u32 WriteStream() { return g.Read<u32>(title::kDeferredEventWriteStream); }
  u32 Count() { return g.Read<u32>(title::kDeferredEventCount); }

  // A target of handle index `index` and persistent id `id` whose definition
  // (its +88 handle) lives.
  u32 Target(u32 index, u32 id) {
    const u32 target = Live(index, id);
    g.Write<u32>(target + 88, Handle(Live(index + 100)));
    return target;
  }
  u32 Key(u32 object, u32 code) {
    const u32 key = env.Alloc(8);
    g.Write<u32>(key, object != 0 ? Handle(object) : 0);
    g.Write<u32>(key + 4, code);
    return key;
  }
  u32 Floats(float base) {
    const u32 record = env.Alloc(sizeof(FloatParamRecord) + 16);
    std::memset(g.Host(record), 0, sizeof(FloatParamRecord) + 16);
    const u32 zero = record + sizeof(FloatParamRecord);
    g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(record), base, base + 1, base + 2, base + 3, zero,
           zero + 8);
    g.At<FloatParamRecord>(record).value_a[0] = Handle(param);
    g.At<FloatParamRecord>(record).value_a[1] = static_cast<u32>(base);
    return record;
  }
  // Queues an event; `flag` and `base` make each one's fields its own.
  void Queue(u32 target, u8 flag, u32 key, float base) {
    // The arguments: no objects, a transform moved by `base` along x (its
    // rotation rows zero), a text of one unit.
    const u32 args = env.Alloc(28 + 4 + 64);
    std::memset(g.Host(args), 0, 28 + 4 + 64);
    g.Write<u32>(args + 16, args + 32);
    g.Write<float>(args + 32 + 48, base);
    g.Write<u32>(args + 20, args + 28);
    g.Write<u16>(args + 28, static_cast<u16>(0x100 + static_cast<u32>(base)));
    g.Call(guest::script::routine::QueueDeferredEvent, target, flag, key, args, Floats(base));
  }
  Delivery Expected(u32 target, u32 flag, u32 code, float base) {
    return {target, flag, Handle(keyed), code, {base, base + 1, base + 2, base + 3}, {Handle(param), static_cast<u32>(base)}, 1,
            base, 0x100 + static_cast<u32>(base)};
  }

  static constexpr s32 kStreamBytes = 512;
  u32 pair = 0, keyed = 0, param = 0;
  std::vector<Delivery> delivered;
  std::function<void()> on_delivery;
};

// One record as the queue leaves it, read with the core's readers in the
// replay's order: the target's reference, the flag bit, the key, the float
// arguments, the float parameters, then the padding to a byte.
TEST_F(DeferredEventTest, ARecordHoldsTheTargetTheFlagTheKeyAndTheFloatsUpToAByte) {
  const u32 target = Target(10, 0x1010);
  Queue(target, 1, Key(keyed, 0x2A), 8.0f);
  const s32 end = At(A()).cursor;
  EXPECT_EQ(end % 8, 0);
  EXPECT_EQ(At(A()).checksum_position, end);
  EXPECT_EQ(Count(), 1u);

  g.Write<u32>(stream, At(A()).buffer);
  At(stream).capacity = kStreamBytes;
  Rewind();
  const u32 ref = env.Alloc(4), key = env.Alloc(8), floats = env.Alloc(sizeof(FloatParamRecord));
  g.Call(guest::core::routine::BitStreamReadObjectRef, ref, S());
  EXPECT_EQ(g.Read<u32>(ref), Handle(target));
  EXPECT_EQ(Bit(), 1u) << "the flag";
  g.Call(guest::script::routine::HandleRefReadBits, S(), key);
  EXPECT_EQ(g.Read<u32>(key), Handle(keyed));
  EXPECT_EQ(g.Read<u32>(key + 4), 0x2Au);
  const u32 args = env.Alloc(28), text = env.Alloc(8);
  std::memset(g.Host(args), 0, 28);
  g.Write<u32>(args + 20, text);
  g.Call(guest::script::routine::ReadRefTransformRecord, args, S());
  EXPECT_EQ(g.Read<u16>(text), 0x108u) << "the arguments' text";
  EXPECT_EQ(g.Read<u16>(text + 2), 0u);
  g.Call(guest::script::routine::FloatParamRecordReadBits, Ptr<FloatParamRecord>(floats), S());
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(float{g.At<FloatParamRecord>(floats).params[i]}, 8.0f + static_cast<float>(i));
  EXPECT_GT(Cursor(), end - 8);
  EXPECT_LE(Cursor(), end);
}

// The event arguments as the queue writes them, pinned field by field with
// the core's readers, then read back by the replay's record reader: each
// object as its handle (0 for one that is not a shared object), whether a
// transform follows, its translation at 14.11 bits and its angles at 9.2
// bits, then the wide text.
TEST_F(DeferredEventTest, TheArgumentsAreAReferenceAndTransformRecordPinnedBitForBit) {
  const u32 target = Target(10, 0x1010);
  const u32 a = Live(50, 0x5050), b = Live(51, 0x5151), plain = Live(52, 0x5252);
  const std::set<u32> shared = {a, b};
  F(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = shared.count(c.r3.u32) != 0 ? c.r3.u32 : 0;
  });
  // A transform's angles are its first row's three floats here; the
  // rotation rebuilt from them is noted.
  F(AddressOf(guest::render::routine::MatrixToAngleVector)).Does([this](PPCContext& c, u8*) {
    for (u32 i = 0; i < 3; ++i) g.Write<u32>(c.r4.u32 + 4 * i, g.Read<u32>(c.r3.u32 + 4 * i));
  });
  std::vector<std::vector<u32>> rebuilt;
  F(AddressOf(guest::math::routine::MatrixFromThreeAngles)).Does([&](PPCContext& c, u8*) {
    rebuilt.push_back({std::bit_cast<u32>(static_cast<float>(c.f[1])), std::bit_cast<u32>(static_cast<float>(c.f[2])),
                       std::bit_cast<u32>(static_cast<float>(c.f[3]))});
  });
  const u32 transform = Buffer(64), text = Buffer(6);
  const float rows[] = {0.0f, 1.0f, -1.4f};
  for (u32 i = 0; i < 3; ++i) g.Write<float>(transform + 4 * i, rows[i]);
  const float translation[] = {1.5f, -2.0003f, 4095.9998f};
  for (u32 i = 0; i < 3; ++i) g.Write<float>(transform + 48 + 4 * i, translation[i]);
  g.Write<u16>(text, 0x0041);
  g.Write<u16>(text + 2, 0xFFFF);
  const auto s32_of = [&](s32 bits) {
    const u32 out = env.Alloc(4);
    g.Call(guest::core::routine::BitStreamReadS32, S(), out, bits, u8{0});
    return g.Read<s32>(out);
  };
  const auto raw_u16 = [&] {
    const u32 out = env.Alloc(4);
    g.Call(guest::core::routine::BitStreamReadU32, S(), out, 16, u8{0});
    return g.Read<u32>(out);
  };
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    ResetQueue();
    rebuilt.clear();
    const u32 args = Buffer(28);
    for (const auto& [at, o] : {std::pair{0u, a}, {4u, 0u}, {8u, plain}, {12u, b}}) g.Write<u32>(args + at, o);
    g.Write<u32>(args + 16, whole ? transform : 0u);
    g.Write<u32>(args + 20, whole ? text : 0u);
    g.Call(guest::script::routine::QueueDeferredEvent, target, u8{1}, Key(keyed, 0x2A), args, Floats(8.0f));

    g.Write<u32>(stream, At(A()).buffer);
    At(stream).capacity = kStreamBytes;
    const u32 ref = env.Alloc(4), key = env.Alloc(8);
    const auto up_to_the_arguments = [&] {
      Rewind();
      g.Call(guest::core::routine::BitStreamReadObjectRef, ref, S());
      EXPECT_EQ(Bit(), 1u);
      g.Call(guest::script::routine::HandleRefReadBits, S(), key);
    };
    up_to_the_arguments();
    for (const u32 id : {0x5050u, 0u, 0u, 0x5151u}) EXPECT_EQ(U32(), id);
    EXPECT_EQ(Bit(), whole ? 1u : 0u);
    if (whole) {
      // v x 2048 in single precision, the half added away from 0, then
      // truncated: 3072; -4096.61 gives -4097; 8388607.59 is the single
      // 8388608.
      EXPECT_EQ(s32_of(25), 3072);
      EXPECT_EQ(s32_of(25), -4097);
      EXPECT_EQ(s32_of(25), 8388608);
      // The angles, compact: 0 as 1 1, 1 (the scale) as 1 0, -1.4 as a 0
      // and -6 (-5.6 less the half) in 11 bits.
      EXPECT_EQ(Bits(5), (std::vector<u32>{1, 1, 1, 0, 0}));
      EXPECT_EQ(s32_of(11), -6);
      EXPECT_EQ(U32(16), 2u) << "the text's length";
      EXPECT_EQ(raw_u16(), 0x0041u);
      EXPECT_EQ(raw_u16(), 0xFFFFu);
    } else {
      EXPECT_EQ(U32(16), 0u) << "an empty text";
    }
    const s32 args_end = Cursor();

    // Read back as the replay reads them.
    up_to_the_arguments();
    const u32 back = Buffer(28), into = Buffer(64), letters = Buffer(2 * 128);
    g.Write<u32>(back + 16, into);
    g.Write<u32>(back + 20, letters);
    g.Call(guest::script::routine::ReadRefTransformRecord, back, u32{stream});
    EXPECT_EQ(Cursor(), args_end);
    EXPECT_EQ(g.Read<u32>(back), a);
    EXPECT_EQ(g.Read<u32>(back + 4), 0u);
    EXPECT_EQ(g.Read<u32>(back + 8), 0u) << "not a shared object";
    EXPECT_EQ(g.Read<u32>(back + 12), b);
    if (whole) {
      EXPECT_EQ(g.Read<u32>(into + 48), 0x3FC00000u);  // 3072 / 2048 = 1.5
      EXPECT_EQ(g.Read<u32>(into + 52), 0xC0000800u);  // -4097 / 2048 = -2.00048828125
      EXPECT_EQ(g.Read<u32>(into + 56), 0x45800000u);  // 8388608 / 2048 = 4096
      EXPECT_EQ(rebuilt, (std::vector<std::vector<u32>>{{0x00000000u, 0x3F800000u, 0xBFC00000u}}));  // 0, 1, -1.5
      EXPECT_EQ(g.Read<u16>(letters), 0x0041u);
      EXPECT_EQ(g.Read<u16>(letters + 2), 0xFFFFu);
      EXPECT_EQ(g.Read<u16>(letters + 4), 0u);
    } else {
      EXPECT_EQ(g.Read<u32>(back + 16), 0u);
      EXPECT_TRUE(rebuilt.empty());
      EXPECT_EQ(g.Read<u16>(letters), 0u) << "an empty text";
    }
  }
}

// A target whose definition is gone, or that is not active, queues nothing.
TEST_F(DeferredEventTest, AnEventForATargetWithoutDefinitionOrNotActiveIsNotQueued) {
  const struct Case {
    const char* name;
    std::function<void(u32)> spoil;
  } cases[] = {
      {"no definition", [this](u32 t) { g.Write<u32>(t + 88, 0); }},
      {"a stale definition", [this](u32 t) { g.Write<u32>(t + 88, g.Read<u32>(t + 88) + 0x10000); }},
      {"not active", [this](u32 t) {
         g.Write<u32>(guest::core::title::kNetModeWord, 1);
         g.Write<s8>(t + offsetof(WorldObject, participant), 5);
         g.Write<s32>(title::kLocalParticipant, 3);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g.Write<u32>(guest::core::title::kNetModeWord, 0);
    const u32 target = Target(10, 0x1010);
    k.spoil(target);
    Queue(target, 1, Key(keyed, 3), 1.0f);
    EXPECT_EQ(At(A()).cursor, 0);
    EXPECT_EQ(Count(), 0u);
  }
}

// The replay delivers the records of the stream it takes in order; a record
// whose target or key no longer lives is skipped and the record after it
// still reads right.
TEST_F(DeferredEventTest, TheReplayDeliversLiveRecordsInOrderAndSkipsStaleOnesInStep) {
  const struct Case {
    const char* name;
    // Spoils the middle record's target or key object between queue and
    // replay; answers whether it is delivered.
    std::function<bool(u32 target, u32 key_object)> spoil;
  } cases[] = {
      {"all live", [](u32, u32) { return true; }},
      {"the target deleted", [this](u32 t, u32) {
         g.Write<u32>(guest::core::title::kHandleTable + 4 * (Handle(t) & 0xFFFF), 0);
         return false;
       }},
      {"the target's slot taken by a newer object", [this](u32 t, u32) {
         const u32 newer = env.Alloc(512);
         std::memset(g.Host(newer), 0, 512);
         g.At<core::ManagedObject>(newer).handle = Handle(t) + 0x10000;
         g.Write<u32>(guest::core::title::kHandleTable + 4 * (Handle(t) & 0xFFFF), newer);
         return false;
       }},
      {"the target no longer found by its id", [this](u32, u32) {
         by_id.erase(0x1111);
         return false;
       }},
      {"the key's object deleted", [this](u32, u32 k) {
         g.Write<u32>(guest::core::title::kHandleTable + 4 * (Handle(k) & 0xFFFF), 0);
         return false;
       }},
      {"the key's object no longer found by its id", [this](u32, u32) {
         by_id.erase(0x4242);
         return false;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ResetQueue();
    const u32 first = Target(10, 0x1010), middle = Target(11, 0x1111), last = Target(12, 0x1212);
    const u32 middle_key = Live(42, 0x4242);
    Queue(first, 1, Key(keyed, 0x21), 1.0f);
    Queue(middle, 0, Key(middle_key, 0x22), 2.0f);
    Queue(last, 1, Key(keyed, 0x23), 3.0f);
    ASSERT_EQ(Count(), 3u);
    const bool kept = k.spoil(middle, middle_key);

    flow::ReplayDeferredEventsOver(g, pair);
    std::vector<Delivery> expected = {Expected(first, 1, 0x21, 1.0f)};
    if (kept) {
      Delivery d = Expected(middle, 0, 0x22, 2.0f);
      d.key_handle = Handle(middle_key);
      expected.push_back(d);
    }
    expected.push_back(Expected(last, 1, 0x23, 3.0f));
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(Count(), 0u);
  }
}

// A key whose event code is 0 names no part: its record is skipped.
TEST_F(DeferredEventTest, ARecordWhoseKeyNamesNoPartIsSkipped) {
  Queue(Target(10, 0x1010), 1, Key(keyed, 0), 1.0f);
  Queue(Target(11, 0x1111), 1, Key(0, 5), 2.0f);
  const u32 last = Target(12, 0x1212);
  Queue(last, 0, Key(keyed, 9), 3.0f);
  flow::ReplayDeferredEventsOver(g, pair);
  EXPECT_EQ(delivered, (std::vector<Delivery>{Expected(last, 0, 9, 3.0f)}));
}

// Each replay makes the other stream of the pair the write stream and
// empties it; with nothing queued it delivers nothing, and two replays come
// back to the first stream.
TEST_F(DeferredEventTest, EmptyReplaysSwapTheStreamsAndEmptyTheNewOne) {
  At(B()).cursor = 77;
  At(B()).checksum_position = 70;
  flow::ReplayDeferredEventsOver(g, pair);
  EXPECT_EQ(WriteStream(), B());
  EXPECT_EQ(At(B()).cursor, 0);
  EXPECT_EQ(At(B()).checksum_position, 0);
  EXPECT_EQ(Count(), 0u);

  At(A()).cursor = 40;
  flow::ReplayDeferredEventsOver(g, pair);
  EXPECT_EQ(WriteStream(), A());
  EXPECT_EQ(At(A()).cursor, 0);
  EXPECT_EQ(Count(), 0u);
  EXPECT_TRUE(delivered.empty());

  // The count decides how many records are read: records on the stream
  // that were not counted are not delivered.
  const u32 target = Target(10, 0x1010);
  Queue(target, 1, Key(keyed, 1), 1.0f);
  g.Write<u32>(title::kDeferredEventCount, 0);
  flow::ReplayDeferredEventsOver(g, pair);
  EXPECT_TRUE(delivered.empty());
}

// Events queued while the replay delivers go to the new write stream and are
// delivered by the next replay, never by the running one.
TEST_F(DeferredEventTest, EventsQueuedDuringAReplayWaitForTheNextOne) {
  const u32 first = Target(10, 0x1010), second = Target(11, 0x1111);
  Queue(first, 1, Key(keyed, 1), 1.0f);
  bool queued = false;
  on_delivery = [&] {
    if (queued) return;
    queued = true;
    Queue(second, 0, Key(keyed, 2), 2.0f);
  };
  flow::ReplayDeferredEventsOver(g, pair);
  EXPECT_EQ(delivered, (std::vector<Delivery>{Expected(first, 1, 1, 1.0f)}));
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(WriteStream(), B());
  EXPECT_GT(At(B()).cursor, 0);

  delivered.clear();
  flow::ReplayDeferredEventsOver(g, pair);
  EXPECT_EQ(delivered, (std::vector<Delivery>{Expected(second, 0, 2, 2.0f)}));
  EXPECT_EQ(WriteStream(), A());
}

// An event that does not fit is dropped whole: the cursor goes back to where
// it began, the count stays, the overflow mark stays (so later events of the
// pass are dropped as well, each starting where the first dropped one began).
// Once the replay has emptied the stream it takes events again.
TEST_F(DeferredEventTest, AnOverflowingEventIsDroppedWholeAndTheEmptiedStreamTakesEventsAgain) {
  const u32 first = Target(10, 0x1010), second = Target(11, 0x1111), third = Target(12, 0x1212);
  Queue(first, 1, Key(keyed, 0x31), 1.0f);
  const s32 one = At(A()).cursor;
  ASSERT_EQ(one % 8, 0);
  // Room for the first event and half of another.
  At(A()).capacity = one / 8 + one / 16;
  Queue(second, 1, Key(keyed, 0x32), 2.0f);
  EXPECT_EQ(At(A()).cursor, one);
  EXPECT_EQ(At(A()).overflow, 1);
  // The saved position keeps the dropped event's end, rounded to a byte.
  EXPECT_EQ(At(A()).checksum_position % 8, 0);
  EXPECT_GT(At(A()).checksum_position, 8 * At(A()).capacity);
  EXPECT_EQ(Count(), 1u);
  Queue(third, 0, Key(keyed, 0x33), 3.0f);
  EXPECT_EQ(At(A()).cursor, one);
  EXPECT_EQ(Count(), 1u);

  flow::ReplayDeferredEventsOver(g, pair);
  EXPECT_EQ(delivered, (std::vector<Delivery>{Expected(first, 1, 0x31, 1.0f)}));
  flow::ReplayDeferredEventsOver(g, pair);
  EXPECT_EQ(WriteStream(), A());
  EXPECT_EQ(At(A()).overflow, 0);

  delivered.clear();
  Queue(third, 0, Key(keyed, 0x33), 3.0f);
  EXPECT_GT(At(A()).cursor, 0);
  EXPECT_EQ(At(A()).overflow, 0);
  EXPECT_EQ(Count(), 1u);
  flow::ReplayDeferredEventsOver(g, pair);
  flow::ReplayDeferredEventsOver(g, pair);
  EXPECT_EQ(delivered, (std::vector<Delivery>{Expected(third, 0, 0x33, 3.0f)}));
}

}  // namespace
}  // namespace corvale::guest::script::flow
