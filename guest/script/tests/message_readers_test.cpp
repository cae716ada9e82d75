// The key-pair flag, global state and object sync message readers over streams
// written through the core's bit-stream writers, in a world with a global state
// object, a sender's registry entry and live objects; the same streams cut at
// every bit length and with flipped bytes are never read past. Also the
// message-type getters: each slot is defined once.
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/message_readers.h"
#include "guest/script/services/session_state.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script::testing {
namespace {

using core::BitStream;
using guest::testing::FakeFunction;

// The id that Run passes as the reader's last argument. The faked Lookup answers the registry
// entry for this id while known is true, and 0 otherwise.
constexpr u32 kSender = 0x0702;
constexpr u32 kRoom = 256;  // stream bytes
// Spare bytes on both sides of the message and after the stream buffer, so that a stray write or
// read lands in memory a test can watch.
constexpr u32 kGuard = 32;
// SetUp stores this pair as the state object's key and StateFields sends it by default, so a
// message passes the key comparison unless a test changes a word of it.
constexpr u32 kStateKeyA = 0x11112222, kStateKeyB = 0x33334444;

using Reader = void (*)(Guest&, u32, u32, u32, u32, u32);

// A message stream as the peer writes it.
class Writer {
 public:
  // The cursor starts at 0 because the whole stream object is cleared. Capacity counts bytes,
  // while the cursor that bits() reads counts bits.
  Writer(guest::testing::GuestEnvironment& env, Guest& g) : env_(env), g_(g) {
    buffer_ = env.Alloc(kRoom);
    stream_ = env.Alloc(sizeof(BitStream));
    std::memset(g.Host(buffer_), 0, kRoom);
    std::memset(g.Host(stream_), 0, sizeof(BitStream));
    g.At<BitStream>(stream_).buffer = buffer_;
    g.At<BitStream>(stream_).capacity = static_cast<s32>(kRoom);
  }
  Writer& Bit(u32 bit) {
    env_.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream_, bit);
    return *this;
  }
  Writer& U32(u32 value, u32 width, u32 compact) {
    env_.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream_, value, width, compact);
    return *this;
  }
  Writer& Pair(u32 a, u32 b) { return U32(a, 32, 1).U32(b, 32, 1); }
  // Width 32 without the compact form has to match the read in the faked BitStreamReadObjectRef.
  // If the two differed, every field after the handle would be misread.
  Writer& Ref(u32 handle) { return U32(handle, 32, 0); }  // the fake reference coding
  Writer& Fixed(float value, u32 int_bits, u32 frac_bits, u32 escape) {
    env_.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), stream_, value, int_bits, frac_bits, escape);
    return *this;
  }
  u32 bits() const { return static_cast<u32>(g_.At<BitStream>(stream_).cursor); }
  // Rounds the cursor up to whole bytes, so 13 bits give 2 bytes. The buffer began as zeros, which
  // leaves the unused bits of the last byte 0.
  std::vector<u8> bytes() const {
    const u8* p = g_.Host(buffer_);
    return std::vector<u8>(p, p + (bits() + 7) / 8);
  }

 private:
  guest::testing::GuestEnvironment& env_;
  Guest& g_;
  // Guest addresses rather than host data: a Writer returned by value or copied still refers to
  // the same guest stream.
  u32 buffer_ = 0, stream_ = 0;
};

// A world in which the readers' gates are fakes that answer from the fixture's fields. A test
// opens or closes a gate by assigning query, held, active or known between runs, without
// installing the fake again.
class MessageReadersTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    state = env.Alloc(1024);
    // Large enough for the word at +6252, which the global state tests set as the value the
    // message's state word is compared with.
    world = env.Alloc(6400);
    entry = env.Alloc(64);
    g.Write<u32>(guest::core::title::kGlobalStateObject, state);
    g.Write<u32>(guest::core::title::kCurrentSession, world);
    g.Write<u32>(state + offsetof(SessionState, key), kStateKeyA);
    g.Write<u32>(state + offsetof(SessionState, key) + 4, kStateKeyB);
    g.Write<u32>(state + offsetof(SessionState, flags), 0x1);
    g.Write<u32>(guest::core::title::kNetModeWord, 0);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.FakeAt(AddressOf(routine::QueryGlobalStateObject)).Does([this](PPCContext& c, u8*) { c.r3.u64 = query; });
    env.FakeAt(AddressOf(routine::IsGlobalStateFlagSet)).Does([this](PPCContext& c, u8*) { c.r3.u64 = held; });
    env.FakeAt(AddressOf(guest::app::routine::Lookup)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = (c.r3.u32 == kSender && known) ? entry : 0;
    });
    // Does nothing but record its calls. The tests tell a reply from an answer by the fourth
    // argument: 0 for the reply, 1 for the answer.
    pack = &env.FakeAt(AddressOf(guest::app::routine::PackMessage), "pack");
    // The query fills the request flag and answers its buffer.
    env.FakeAt(AddressOf(routine::BuildStateQuery)).Does([this](PPCContext& c, u8*) {
      // r3 is left as it came, so the buffer's address is also the result. Keeping that address in
      // queries lets a test check that the packed message is the one built here.
      g.Write<u8>(c.r3.u32 + 4, static_cast<u8>(c.r4.u32));
      queries.push_back(c.r3.u32);
    });
    global_pack = &env.FakeAt(AddressOf(routine::PackMessageForGlobalEntry), "global pack");
    env.FakeAt(AddressOf(routine::IsObjectActive)).Does([this](PPCContext& c, u8*) { c.r3.u64 = active; });
    refresh = &env.FakeAt(AddressOf(routine::RefreshLinkedObjects), "refresh").Does([this](PPCContext& c, u8*) {
      // The matrix is copied during the call because the next Run reuses the message memory. An
      // empty vector therefore means that no refresh took place since the last clear.
      placed.assign(16, 0.0f);
      for (u32 i = 0; i < 16; ++i) placed[i] = g.Read<float>(c.r4.u32 + 4 * i);
    });
    // Object references travel as raw 32-bit handles in these streams.
    env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef)).Does([this](PPCContext& c, u8*) {
      // The arguments change places: the reference reader gets the destination first and the
      // stream second, while BitStreamReadU32 takes the stream first.
      env.Call(AddressOf(guest::core::routine::BitStreamReadU32), c.r4.u32, c.r3.u32, 32u, 0u);
    });
    // Points past the leading guard, so message - kGuard is the start of the allocation. The same
    // memory serves all three message types.
    message = env.Alloc(sizeof(ObjectSyncMessage) + 2 * kGuard) + kGuard;
    buffer = env.Alloc(kRoom + kGuard);
    stream = env.Alloc(sizeof(BitStream));
  }

  // Runs the reader over `bytes`, of which the first `bits` count (the rest
  // of the last byte is cleared); the bytes past the data hold `fill`.
  void Run(Reader reader, const std::vector<u8>& bytes, u32 bits, u8 fill = 0) {
    // A partly used byte still counts as a whole one. For bits = 13 the size is 2, and the mask
    // below keeps the low 5 bits (0x1F) of the second byte.
    const u32 size = (bits + 7) / 8;
    std::memset(g.Host(buffer), fill, kRoom + kGuard);
    // With a cut at 0 bits there is nothing to copy, and the stream is opened with capacity 0.
    if (size != 0) std::memcpy(g.Host(buffer), bytes.data(), size);
    if (bits % 8 != 0) g.Write<u8>(buffer + size - 1, static_cast<u8>(g.Read<u8>(buffer + size - 1) & ((1u << (bits % 8)) - 1)));
    std::memset(g.Host(stream), 0, sizeof(BitStream));
    g.At<BitStream>(stream).buffer = buffer;
    // The capacity is the cut size, not kRoom. Everything from that byte on is outside the stream
    // and holds `fill`, so a reader that used it would give results that vary with `fill`.
    g.At<BitStream>(stream).capacity = static_cast<s32>(size);
    // No key-pair request left pending from an earlier run.
    g.Write<u32>(state + offsetof(SessionState, pair_count), 0);
    reader(g, message, stream, 0, 0, kSender);
  }
  void Run(Reader reader, const Writer& w) { Run(reader, w.bytes(), w.bits()); }
  s32 Cursor() { return g.At<BitStream>(stream).cursor; }
  u32 StateFlags() { return g.Read<u32>(state + offsetof(SessionState, flags)); }
  // The global state object took a key-pair request (its slot list rebuilt).
  bool Applied() { return g.Read<u32>(state + offsetof(SessionState, slot_count)) == 2; }
  void ClearApplied() { g.Write<u32>(state + offsetof(SessionState, slot_count), 77); }

  u32 state = 0, world = 0, entry = 0, message = 0, buffer = 0, stream = 0;
  // By default the gates are open: the state object accepts, is not held, and objects count as
  // active.
  u32 query = 1, held = 0, active = 1;
  bool known = true;
  std::vector<u32> queries;
  std::vector<float> placed;
  // Set in SetUp to the fakes owned by the environment. Their call lists grow over a whole test,
  // so loops compare against a count taken before the run or look at the last call.
  FakeFunction *pack = nullptr, *global_pack = nullptr, *refresh = nullptr;
};

// ---------------------------------------------------------------------------
// Key-pair flag message.

TEST_F(MessageReadersTest, KeyPairFlagMessageReadsBothPairsAndTheFlagAndAppliesThemWhileTheStateIsOn) {
  // Bit 0 of the state flags is the on switch. The fields and the cursor must come out the same in
  // both passes; just the applying depends on it.
  for (const u32 on : {1u, 0u}) {
    SCOPED_TRACE(on);
    g.Write<u32>(state + offsetof(SessionState, flags), on);
    ClearApplied();
    Writer w(env, g);
    w.Pair(0xA1, 0xA2).Pair(0xB1, 0xB2).Bit(1);
    Run(KeyPairFlagMessageReadAndApply, w);
    const KeyPairFlagMessage& m = g.At<KeyPairFlagMessage>(message);
    EXPECT_EQ(m.first[0], 0xA1u);
    EXPECT_EQ(m.first[1], 0xA2u);
    EXPECT_EQ(m.second[0], 0xB1u);
    EXPECT_EQ(m.second[1], 0xB2u);
    EXPECT_EQ(m.flag, 1);
    EXPECT_EQ(Cursor(), static_cast<s32>(w.bits()));
    EXPECT_EQ(Applied(), on == 1);
  }
  // No global state object: read, nothing applied.
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
  Writer w(env, g);
  w.Pair(1, 2).Pair(3, 4).Bit(0);
  Run(KeyPairFlagMessageReadAndApply, w);
  // The last word of the second pair shows that the message was still read to that point without a
  // state object, and the empty trap list shows that the missing object did no harm.
  EXPECT_EQ(g.At<KeyPairFlagMessage>(message).second[1], 4u);
  EXPECT_TRUE(env.traps().empty());
}

// ---------------------------------------------------------------------------
// Global state message.

struct StateFields {
  u32 request = 1;
  u32 key_a = kStateKeyA, key_b = kStateKeyB;
  // Equal to the word the tests store at world + 6252, so by default the message does not take the
  // reply path.
  u32 state_word = 5;
  u32 slot_a[2] = {0, 0};
  u32 slot_b[2] = {0, 0};
  u32 bit0 = 1;
};

// The order of these writes is the message's layout: request bit, key pair, state word, two slot
// pairs, last bit. It must stay in step with the order in which the reader takes the fields.
Writer StateStream(guest::testing::GuestEnvironment& env, Guest& g, const StateFields& f) {
  Writer w(env, g);
  w.Bit(f.request).Pair(f.key_a, f.key_b).U32(f.state_word, 32, 1);
  w.Pair(f.slot_a[0], f.slot_a[1]).Pair(f.slot_b[0], f.slot_b[1]).Bit(f.bit0);
  return w;
}

TEST_F(MessageReadersTest, GlobalStateMessageReadsItsSixFieldsInOrder) {
  g.Write<u32>(guest::core::title::kNetModeWord, 0x1);  // no reply path, no key test
  query = 0;                                            // and no apply
  StateFields f;
  f.request = 1, f.key_a = 0x10, f.key_b = 0x20, f.state_word = 0x7FFF0001;
  f.slot_a[0] = 0x31, f.slot_a[1] = 0x32, f.slot_b[0] = 0x41, f.slot_b[1] = 0x42, f.bit0 = 1;
  const Writer w = StateStream(env, g, f);
  Run(GlobalStateMessageReadAndApply, w);
  const GlobalStateMessage& m = g.At<GlobalStateMessage>(message);
  EXPECT_EQ(m.flag, 1);
  EXPECT_EQ(m.key[0], 0x10u);
  EXPECT_EQ(m.key[1], 0x20u);
  EXPECT_EQ(m.query_word, 0x7FFF0001u);
  EXPECT_EQ((std::vector<u32>{m.members[0], m.members[1], m.members[2], m.members[3]}),
            (std::vector<u32>{0x31, 0x32, 0x41, 0x42}));
  EXPECT_EQ(m.member_flag, 1);
  EXPECT_EQ(Cursor(), static_cast<s32>(w.bits()));
}

TEST_F(MessageReadersTest, GlobalStateMessageRepliesOnlyWhenAskedWithAnotherStateWordAndRelayAllowed) {
  // This side's state word. A message that carries 5 matches it, and one that carries 6 counts as
  // another state.
  g.Write<u32>(world + 6252, 5);
  struct Case {
    const char* what;
    u32 mode;
    u32 request;
    u32 state_word;
    bool entry;
    bool replies;
  };
  g.Write<u32>(state + offsetof(SessionState, flags), 0x1);
  // Together the cases fix the relay rule: modes 0x0 and 0x5 reply and mode 0x1 does not, so relay
  // is allowed when bit 0 is clear or bit 2 is set.
  for (const Case c : {Case{"asked, other word", 0x0, 1, 6, true, true}, Case{"relay bit 2", 0x5, 1, 6, true, true},
                       Case{"same word", 0x0, 1, 5, true, false}, Case{"not asked", 0x0, 0, 6, true, false},
                       Case{"serial without relay", 0x1, 1, 6, true, false}, Case{"unknown sender", 0x0, 1, 6, false, false}}) {
    SCOPED_TRACE(c.what);
    g.Write<u32>(guest::core::title::kNetModeWord, c.mode);
    known = c.entry;
    // Both halves are non-zero so that the result shows which was touched. Clearing the low half
    // and setting mask 1 gives 0xAAAA0001, while an untouched entry keeps 0xAAAA5555.
    g.Write<u32>(entry + kEntryStatus, 0xAAAA5555);
    const size_t packs = pack->calls().size();
    StateFields f;
    f.request = c.request, f.state_word = c.state_word;
    const size_t built = queries.size();
    Run(GlobalStateMessageReadAndApply, StateStream(env, g, f));
    // The reply hands this side's state message (asking nothing back) to the
    // entry with flag 0, and none of the message's other steps runs after it.
    // Without the reply the entry's word +42 is cleared and the slot mask (1)
    // set.
    const bool marked = c.entry && !c.replies;
    EXPECT_EQ(g.Read<u32>(entry + kEntryStatus), marked ? 0xAAAA0001u : 0xAAAA5555u);
    if (c.replies) {
      ASSERT_EQ(pack->calls().size(), packs + 1);
      ASSERT_EQ(queries.size(), built + 1);
      EXPECT_EQ(pack->calls()[packs].r[0], entry);
      EXPECT_EQ(pack->calls()[packs].r[2], queries.back());
      EXPECT_EQ(pack->calls()[packs].r[3], 0u) << "the reply";
      EXPECT_EQ(g.Read<u8>(queries.back() + 4), 0) << "the reply asks nothing back";
    } else {
      for (size_t i = packs; i < pack->calls().size(); ++i) EXPECT_EQ(pack->calls()[i].r[3], 1u) << "only the answer";
      // "same word" and "serial without relay" carry a request and get one answer each. "not
      // asked" and "unknown sender" add no call.
      EXPECT_EQ(pack->calls().size(), packs + (marked && c.request != 0 ? 1 : 0));
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(MessageReadersTest, GlobalStateMessageMarksTheEntryAppliesTheSlotPairsAndAnswersTheRequest) {
  g.Write<u32>(world + 6252, 5);
  g.Write<u32>(guest::core::title::kNetModeWord, 0x2);  // apply; relay allowed (bit 0 clear)
  g.Write<u32>(entry + kEntryStatus, 0x00F00000);
  ClearApplied();
  StateFields f;
  f.state_word = 5, f.bit0 = 1;  // the same word: no reply path
  Run(GlobalStateMessageReadAndApply, StateStream(env, g, f));
  // Word +42 cleared, then mask 1 (the slot pairs are unknown: -1 adds nothing).
  EXPECT_EQ(g.Read<u32>(entry + kEntryStatus), 0x00F00001u);
  EXPECT_TRUE(Applied());
  EXPECT_EQ(StateFlags() & 0x800, 0x800u);
  ASSERT_EQ(pack->calls().size(), 1u);
  EXPECT_EQ(pack->calls()[0].r[0], entry);
  EXPECT_EQ(pack->calls()[0].r[1], 2u);
  EXPECT_EQ(pack->calls()[0].r[3], 1u);
  ASSERT_FALSE(queries.empty());
  EXPECT_EQ(pack->calls()[0].r[2], queries.back());
  EXPECT_EQ(g.Read<u8>(queries.back() + 4), 0) << "the answer asks nothing back";

  // Bit-0 flag clear clears 0x800; without a request no answer.
  f.bit0 = 0, f.request = 0;
  // Run does not reset the state flags, so the 0x800 set by the first message is still there and
  // this run has to clear it.
  Run(GlobalStateMessageReadAndApply, StateStream(env, g, f));
  EXPECT_EQ(StateFlags() & 0x800, 0u);
  EXPECT_EQ(pack->calls().size(), 1u);
}

// With relay allowed, each slot pair's index is the packed entry search's at
// its own address, handed (state object, the pair); each index's bit joins
// the entry's mask.
TEST_F(MessageReadersTest, GlobalStateMessageFindsTheSlotPairsByThePackedEntrySearch) {
  g.Write<u32>(world + 6252, 5);
  g.Write<u32>(guest::core::title::kNetModeWord, 0x0);  // relay allowed, nothing applied
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(guest::script::routine::FindPackedEntry), "find").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4)});
    // The size is taken after the push, so the first pair searched gets index 2 and the second
    // gets 4. Different indexes reveal a swap of the two pairs.
    c.r3.u64 = heard.size() == 1 ? 2u : 4u;
  });
  g.Write<u32>(entry + kEntryStatus, 0x00F00000);
  StateFields f;
  f.slot_a[0] = 0x11, f.slot_a[1] = 0x12, f.slot_b[0] = 0x21, f.slot_b[1] = 0x22;
  Run(GlobalStateMessageReadAndApply, StateStream(env, g, f));
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{state, 0x11, 0x12}, {state, 0x21, 0x22}}));
  // Index 2 gives 2 << 2 = 0x08 and index 4 gives 2 << 4 = 0x20. With the base mask 1 the low half
  // becomes 0x29, and the high half is kept.
  EXPECT_EQ(g.Read<u32>(entry + kEntryStatus), 0x00F00000u | 1u | (2u << 2) | (2u << 4));
}

TEST_F(MessageReadersTest, GlobalStateMessageGatesAndTheKeyComparison) {
  g.Write<u32>(world + 6252, 5);
  struct Case {
    const char* what;
    u32 mode;
    u32 state_flags;
    u32 key_a;
    u32 query, held;
    u32 status;  // the entry's word +40 after
    // Applying and answering are separate results: in serial mode a foreign key stops the apply,
    // yet the request is still answered.
    bool applied;
    bool answered;
  };
  const Case cases[] = {
      // A key pair other than the global state object's, relay allowed: only +42 cleared.
      {"other key", 0x2, 0x1, 0x999, 1, 0, 0x12340000, false, false},
      // Serial mode without relay: no key test, the mask is 1; the apply still needs the key.
      {"serial, other key", 0x3, 0x1, 0x999, 1, 0, 0x12340001, false, true},
      {"serial, same key", 0x3, 0x1, kStateKeyA, 1, 0, 0x12340001, true, true},
      {"not accepting", 0x2, 0x1, kStateKeyA, 0, 0, 0x1234ABCD, false, false},
      {"held", 0x2, 0x1, kStateKeyA, 1, 1, 0x1234ABCD, false, false},
      // State off: answered only with mode bit 1 and flag bit 7.
      {"state off", 0x0, 0x0, kStateKeyA, 1, 0, 0x12340001, false, false},
      {"state off, held bit", 0x2, 0x80, kStateKeyA, 1, 0, 0x12340001, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.Write<u32>(guest::core::title::kNetModeWord, c.mode);
    g.Write<u32>(state + offsetof(SessionState, flags), c.state_flags);
    query = c.query, held = c.held;
    g.Write<u32>(entry + kEntryStatus, 0x1234ABCD);
    ClearApplied();
    const size_t packs = pack->calls().size();
    StateFields f;
    // One differing word is enough to make the key foreign, since key_b keeps its matching value.
    f.key_a = c.key_a, f.state_word = 5;
    Run(GlobalStateMessageReadAndApply, StateStream(env, g, f));
    EXPECT_EQ(g.Read<u32>(entry + kEntryStatus), c.status);
    EXPECT_EQ(Applied(), c.applied);
    EXPECT_EQ(pack->calls().size(), packs + (c.answered ? 1 : 0));
  }
}

TEST(MemberSlotBitTest, OnlyTheLowSixBitsCountAndShiftsOf32OrMoreGiveZero) {
  struct Case {
    s32 slot;
    u32 bit;
  };
  // The bit is 2 shifted left by the low six bits of the slot. Slot 30 reaches 0x80000000 and 31
  // pushes the bit out. Slot 64 wraps to 0 and gives 2, while -1 becomes a shift of 63 and gives
  // 0, which is why a pair that was not found adds nothing to a mask.
  for (const Case c : {Case{0, 2}, Case{1, 4}, Case{30, 0x80000000}, Case{31, 0}, Case{32, 0}, Case{63, 0},
                       Case{64, 2}, Case{65, 4}, Case{-1, 0}, Case{-64, 2}}) {
    EXPECT_EQ(MemberSlotBit(c.slot), c.bit) << c.slot;
  }
}

// ---------------------------------------------------------------------------
// Object sync message.

class ObjectSyncTest : public MessageReadersTest {
 protected:
  void SetUp() override {
    // The base set-up must come first, because it installs the fakes and the session that the
    // objects here rely on.
    MessageReadersTest::SetUp();
    object = env.Alloc(1024);
    target = env.Alloc(1024);
    link = env.Alloc(256);
    handle = EnterLive(g, object, 40);
    target_handle = EnterLive(g, target, 41);
    // The record an attachment is written to. The tests follow its words at +96, +102, +104 and
    // +176.
    g.Write<u32>(object + 748, link);
  }
  u32 object = 0, target = 0, link = 0, handle = 0, target_handle = 0;
};

Writer TransformStream(guest::testing::GuestEnvironment& env, Guest& g, u32 handle) {
  Writer w(env, g);
  w.Ref(handle).U32(0, 2, 1);
  // The coordinates are exact with 11 fraction bits (10.5 * 2048 = 21504, -3.25 * 2048 = -6656),
  // so the test can compare floats for equality.
  w.Fixed(10.5f, 14, 11, 0).Fixed(-3.25f, 14, 11, 0).Fixed(100.0f, 14, 11, 0);
  w.Fixed(0.0f, 9, 2, 1).Fixed(0.0f, 9, 2, 1).Fixed(0.0f, 9, 2, 1);
  return w;
}

Writer AttachStream(guest::testing::GuestEnvironment& env, Guest& g, u32 handle, u32 target, u32 index, u32 flag) {
  Writer w(env, g);
  // Kind 1 selects the attachment form. The index has ten bits, so 1023 is the largest value it
  // can carry.
  w.Ref(handle).U32(1, 2, 1).Ref(target).U32(index, 10, 1).U32(0xBEEF, 32, 1).Bit(flag);
  return w;
}

TEST_F(ObjectSyncTest, ATransformMovesAnActiveObjectToThePlacement) {
  for (const u32 on : {1u, 0u}) {
    SCOPED_TRACE(on);
    active = on;
    // Without this the matrix from the active pass would remain and the inactive pass could not
    // show that nothing was placed.
    placed.clear();
    const Writer w = TransformStream(env, g, handle);
    Run(ObjectSyncMessageReadAndApply, w);
    const ObjectSyncMessage& m = g.At<ObjectSyncMessage>(message);
    EXPECT_EQ(m.object, handle);
    EXPECT_EQ(m.kind, 0u);
    EXPECT_EQ(m.matrix[12], 10.5f);
    EXPECT_EQ(m.matrix[13], -3.25f);
    EXPECT_EQ(m.matrix[14], 100.0f);
    EXPECT_EQ(m.matrix[0], 1.0f);  // angles 0: the identity rows
    EXPECT_EQ(m.matrix[5], 1.0f);
    EXPECT_EQ(Cursor(), static_cast<s32>(w.bits()));
    if (on == 1) {
      ASSERT_FALSE(refresh->calls().empty());
      EXPECT_EQ(refresh->calls().back().r[0], object);
      // The matrix is handed over in place, at +16 of the message, not as a copy.
      EXPECT_EQ(refresh->calls().back().r[1], message + 16);
      EXPECT_EQ(refresh->calls().back().r[2], 1u);
      EXPECT_EQ(refresh->calls().back().r[3], 1u);
      EXPECT_EQ(placed[12], 10.5f);
    } else {
      EXPECT_TRUE(placed.empty());
    }
  }
}

TEST_F(ObjectSyncTest, AnAttachmentLinksAnActiveObjectToALiveTarget) {
  struct Case {
    const char* what;
    u32 index;
    u32 flag;
    bool live_target;
    u32 active;
    bool attached;
  };
  for (const Case c : {Case{"index 5, flag", 5, 1, true, 1, true}, Case{"index 1023", 1023, 0, true, 1, true},
                       Case{"dead target", 5, 1, false, 1, false}, Case{"inactive object", 5, 1, true, 0, false}}) {
    SCOPED_TRACE(c.what);
    active = c.active;
    // The starting value 0x1161 holds bits that must change and bits that must not. Attaching
    // keeps 0x1000 and 0x1, clears 0x100, sets 0x20 and makes 0x40 follow the flag: 0x1061 with
    // it, 0x1021 without.
    g.Write<u32>(link + 96, 0x161 | 0x1000);
    g.Write<u32>(link + 104, 0xDEAD);
    // Adding 0x20000 to a live handle yields one that names no live object.
    const Writer w = AttachStream(env, g, handle, c.live_target ? target_handle : target_handle + 0x20000, c.index, c.flag);
    Run(ObjectSyncMessageReadAndApply, w);
    const ObjectSyncMessage& m = g.At<ObjectSyncMessage>(message);
    EXPECT_EQ(m.kind, 1u);
    EXPECT_EQ(m.index, c.index);
    EXPECT_EQ(m.parameter, 0xBEEFu);
    EXPECT_EQ(m.flag, c.flag);
    // The fields are read in full even when the target is dead or the object inactive; those
    // conditions stop the linking, not the reading.
    EXPECT_EQ(Cursor(), static_cast<s32>(w.bits()));
    if (c.attached) {
      EXPECT_EQ(g.Read<u32>(link + 104), target_handle);
      EXPECT_EQ(g.Read<s16>(link + 102), static_cast<s16>(c.index));
      EXPECT_EQ(g.Read<u32>(link + 176), 0xBEEFu);
      EXPECT_EQ(g.Read<u32>(link + 96), 0x1001u | 0x20 | (c.flag != 0 ? 0x40u : 0u));
    } else {
      EXPECT_EQ(g.Read<u32>(link + 104), 0xDEADu);
      EXPECT_EQ(g.Read<u32>(link + 96), 0x1161u);
    }
  }
}

TEST_F(ObjectSyncTest, ADeadObjectOrAClosedGateConsumesTheWholeStreamAndChangesNothing) {
  struct Case {
    const char* what;
    bool dead;
    bool zero;
    u32 query, held;
  };
  for (const Case c : {Case{"dead object", true, false, 1, 0}, Case{"handle 0", false, true, 1, 0},
                       Case{"not accepting", false, false, 0, 0}, Case{"held", false, false, 1, 1}}) {
    SCOPED_TRACE(c.what);
    query = c.query, held = c.held;
    g.Write<u32>(link + 96, 0x7);
    const u32 h = c.zero ? 0 : c.dead ? handle + 0x20000 : handle;
    const Writer w = AttachStream(env, g, h, target_handle, 5, 1);
    Run(ObjectSyncMessageReadAndApply, w);
    // The cursor goes to the capacity, which is in whole bytes, and so may pass the last written
    // bit: a message of 13 bits would leave it at 16. A message that is read normally stops at
    // w.bits().
    EXPECT_EQ(Cursor(), static_cast<s32>(8 * ((w.bits() + 7) / 8)));
    EXPECT_EQ(g.Read<u32>(link + 96), 0x7u);
  }
  EXPECT_TRUE(refresh->calls().empty());
}

TEST_F(ObjectSyncTest, KindsTwoAndThreeReadNothingMore) {
  for (const u32 kind : {2u, 3u}) {
    Writer w(env, g);
    w.Ref(handle).U32(kind, 2, 1);
    // Taken before the extra 32 one-bits are written. The cursor must stop here although more data
    // lies within the capacity.
    const u32 end = w.bits();
    w.U32(0xFFFFFFFF, 32, 0);
    Run(ObjectSyncMessageReadAndApply, w);
    EXPECT_EQ(Cursor(), static_cast<s32>(end)) << kind;
  }
}

// ---------------------------------------------------------------------------
// Cut and damaged streams.

struct Stream {
  const char* what;
  Reader reader;
  // The two numbers are the object's and the target's handles. They are passed at the call, and
  // writers whose message has no references ignore them.
  std::function<Writer(guest::testing::GuestEnvironment&, Guest&, u32, u32)> write;
};

TEST_F(ObjectSyncTest, StreamsCutAtEveryBitLengthOrWithFlippedBytesAreNeverReadPast) {
  // Mode 0x2, with a state word equal to the message's 5, keeps the global state stream off the
  // reply path and lets its apply steps run, so these are exercised on damaged data too.
  g.Write<u32>(guest::core::title::kNetModeWord, 0x2);
  g.Write<u32>(world + 6252, 5);
  const Stream streams[] = {
      {"key pairs", KeyPairFlagMessageReadAndApply,
       [](auto& e, Guest& gg, u32, u32) {
         Writer w(e, gg);
         w.Pair(0xA1, 0xA2).Pair(0xB1, 0xB2).Bit(1);
         return w;
       }},
      {"global state", GlobalStateMessageReadAndApply,
       [](auto& e, Guest& gg, u32, u32) {
         StateFields f;
         f.state_word = 5;
         f.slot_a[0] = 0x7FFFFFFF;
         return StateStream(e, gg, f);
       }},
      {"transform", ObjectSyncMessageReadAndApply, [](auto& e, Guest& gg, u32 h, u32) { return TransformStream(e, gg, h); }},
      {"attachment", ObjectSyncMessageReadAndApply,
       [](auto& e, Guest& gg, u32 h, u32 t) { return AttachStream(e, gg, h, t, 700, 1); }},
  };
  // A fixed seed gives the same damage in each run, so a failing round can be repeated.
  std::mt19937 random(188);
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.what);
    const Writer w = s.write(env, g, handle, target_handle);
    std::vector<u8> bytes = w.bytes();
    // What a reader makes of the message must not depend on the bytes past
    // its data: read with zeros and with ones beyond the cut.
    auto outcome = [&](const std::vector<u8>& data, u32 bits, u8 fill) {
      std::memset(g.Host(message - kGuard), 0xC5, sizeof(ObjectSyncMessage) + 2 * kGuard);
      g.Write<u32>(link + 96, 0);
      g.Write<u32>(state + offsetof(SessionState, flags), 0x1);
      Run(s.reader, data, bits, fill);
      // The snapshot takes in the guards and the whole message. A field the reader leaves unset
      // shows as 0xC5 in both runs and compares equal.
      std::vector<u8> seen(g.Host(message - kGuard), g.Host(message - kGuard) + sizeof(ObjectSyncMessage) + 2 * kGuard);
      for (u32 i = 0; i < kGuard; ++i) {
        EXPECT_EQ(seen[i], 0xC5);
        EXPECT_EQ(seen[seen.size() - 1 - i], 0xC5);
      }
      seen.push_back(static_cast<u8>(g.Read<u32>(link + 96)));
      // Brings the flag 0x800 down to 0x08 so that it fits the byte. The link flags 0x20 and 0x40
      // already lie in the low byte stored before it.
      seen.push_back(static_cast<u8>(StateFlags() >> 8));
      return seen;
    };
    // The upper bound is included, so the uncut message is compared as well.
    for (u32 bits = 0; bits <= w.bits(); ++bits) {
      SCOPED_TRACE(bits);
      EXPECT_EQ(outcome(bytes, bits, 0x00), outcome(bytes, bits, 0xFF));
    }
    for (int round = 0; round < 64; ++round) {
      std::vector<u8> damaged = bytes;
      // The XOR value lies in 1 to 255, so a hit always changes its byte. Two or three hits may
      // fall on the same byte and combine.
      for (int k = 0; k < 3; ++k) damaged[random() % damaged.size()] ^= static_cast<u8>(1 + random() % 255);
      EXPECT_EQ(outcome(damaged, w.bits(), 0x00), outcome(damaged, w.bits(), 0xFF)) << round;
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

// ---------------------------------------------------------------------------
// The message-type getters.

struct TypeSlot {
  // A guest address that is called directly. The remaining members are what the record must hold
  // after that call.
  u32 getter;
  u32 code;
  u32 flag;
  u32 name;
  u32 factory;
};

constexpr TypeSlot kTypeSlots[] = {
    {0x821CF1E0, 6, 1, 0x82010EE0, 0x82179E50},  {0x821CF398, 7, 1, 0x82010F5C, 0x8217A020},
    {0x821CF820, 8, 1, 0x82010F88, 0x8217A4B8},  {0x821CF7C8, 9, 0, 0x82010F70, 0x8217A478},
    {0x821CEE50, 10, 0, 0x82010EA4, 0x82179C78}, {0x821CEEA8, 11, 0, 0x82010EBC, 0x82179CF8},
    {0x821CD6E8, 14, 0, 0x82010CC8, 0x821772A0}, {0x821CEC88, 15, 0, 0x82010E90, 0x82179A78},
    {0x821CF878, 16, 0, 0x82010F9C, 0x8217A698}, {0x821CF290, 17, 1, 0x82010F08, 0x82179EC0},
    {0x821CEF00, 19, 0, 0x82010ED0, 0x82179D70}, {0x821CF340, 20, 0, 0x82010F40, 0x82179F40},
    {0x821CF238, 22, 0, 0x82010EF4, 0x82179E88}, {0x821CF2E8, 23, 1, 0x82010F20, 0x82179F00},
    {0x821CF8D0, 34, 0, 0x82010FB4, 0x8217A788}, {0x821CF928, 35, 0, 0x82010FC8, 0x8217A7C8},
};

class MessageTypeGettersTest : public guest::testing::GuestTest {};

TEST_F(MessageTypeGettersTest, EachSlotIsDefinedOnceInItsOwnRecord) {
  const u32 table = guest::app::title::kTypeArray;
  for (const TypeSlot& s : kTypeSlots) {
    SCOPED_TRACE(s.code);
    const u32 first = env.Call<u32>(s.getter);
    // Records are 12 bytes and indexed by code, so code 6 lies at table + 72.
    EXPECT_EQ(first, table + 12 * s.code);
    // Another definition of the code in between does not replace the first.
    env.Call<u32>(AddressOf(guest::app::routine::DefineTypeSlot), s.code, 1u - s.flag, 0x82000000u, 0x82000004u);
    EXPECT_EQ(env.Call<u32>(s.getter), first);
    // The record's layout: code in byte 0, flag in byte 1, name address at +4 and factory address
    // at +8.
    EXPECT_EQ(g.Read<u8>(first), s.code);
    EXPECT_EQ(g.Read<u8>(first + 1), s.flag);
    EXPECT_EQ(g.Read<u32>(first + 4), s.name);
    EXPECT_EQ(g.Read<u32>(first + 8), s.factory);
  }
  // The slot of code 23 is the table's 24th record; no two codes share one,
  // and the codes between stay undefined.
  EXPECT_EQ(env.Call<u32>(0x821CF2E8), table + 12 * 23);
  // These codes have no row in kTypeSlots. A defined record starts with its own code, so a
  // different first byte shows that no getter wrote into its neighbour.
  for (u32 code : {18u, 21u, 33u}) EXPECT_NE(g.Read<u8>(table + 12 * code), code);
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::testing
