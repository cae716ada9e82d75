/*
 * Checks how the welcome, user data and state messages are created, packed, read and relayed
 * within one installed session of eight slots. Tests either call a reader directly or pack a
 * message into a peer's channel and unpack it again. For state messages, Deliver packs into a peer
 * of a separate session and feeds the bytes to the item reader, so whatever then appears in the
 * installed session's channels was put there by the relay. EachItem reads those channels back
 * without moving their cursors.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/app/tests/net_fixture.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"

namespace corvale::guest::app::net {
namespace {

using guest::testing::FakeFunction;

class MessagesTest : public NetTest {
 protected:
  void SetUp() override {
    // Each table holds three routine addresses at the fixed place where the title expects it. The
    // third entry is the reader: the tests below call 0x82266C40 and 0x82266B80 directly.
    env.PutTitleVtable(0x820184F8, {0x82267698, 0x82266440, 0x82266C40});
    env.PutTitleVtable(0x82018510, {0x82267A60, 0x82265C68, 0x82266B80});
    env.PutTitleVtable(0x820184A8, {0x82267448, 0x82265CD8, 0x82267718});
    for (const u32 getter : {AddressOf(guest::app::routine::GetWelcomeMessageType), AddressOf(guest::app::routine::GetUserDataMessageType),
                             AddressOf(guest::app::routine::GetStateMessageType)}) {
      env.Call(getter);
    }
    session_ = MakeSession(8, 0x4242);
    Install(session_);
  }
  // Clears the listener that a test may have set, so that it does not stay registered after its
  // test; 0 means none.
  void TearDown() override { SetStateListener(0); }

  // The fields of the items in a peer's channel: type, then the rest of the
  // payload read by `read`.
  template <class Read>
  void EachItem(u32 peer, u32 c, Read read) {
    const BitStream& channel = Channel(peer, c);
    const u32 stream = env.Alloc(sizeof(BitStream));
    // A second stream is laid over the channel's buffer, so reading leaves the channel's own
    // cursor alone. That cursor is the write position in bits, and rounded up to bytes it gives
    // the size to read.
    InitStream(g, stream, channel.buffer.value(), (channel.cursor + 7) / 8);
    const u32 word = env.Alloc(4);
    while ((g.At(Ptr<BitStream>(stream)).cursor + 7) / 8 < g.At(Ptr<BitStream>(stream)).capacity) {
      g.Call(guest::core::routine::BitStreamReadU32, stream, word, 6, 0u);
      const u32 type = g.Read<u32>(word);
      g.Call(guest::core::routine::BitStreamReadU32, stream, word, 10, 0u);
      const s32 length = g.Read<s32>(word);
      BitStream& s = g.At(Ptr<BitStream>(stream));
      // The payload starts on a whole byte and its length is in bytes. With the cursor at 16 the
      // start is byte 2, and a length of 2 then ends the item at bit 32.
      const s32 start = (s.cursor + 7) / 8;
      s.cursor = 8 * start;
      read(type, stream);
      // Set from the length and not from what the callback consumed, so a callback may read only
      // part of the payload and the next item is still found.
      g.At(Ptr<BitStream>(stream)).cursor = 8 * (start + length);
    }
  }
  s32 Signed(u32 stream, s32 bits) {
    const u32 word = env.Alloc(4);
    g.Call(guest::core::routine::BitStreamReadS32, stream, word, bits, 1u);
    return g.Read<s32>(word);
  }
  u32 Unsigned(u32 stream, s32 bits) {
    const u32 word = env.Alloc(4);
    g.Call(guest::core::routine::BitStreamReadU32, stream, word, bits, 1u);
    return g.Read<u32>(word);
  }
  u32 Bit(u32 stream) {
    const u32 word = env.Alloc(4);
    // Cleared first and masked afterwards, so only the bit just read can affect the result.
    g.Write<u8>(word, 0);
    g.Call(guest::core::routine::BitStreamReadBits, stream, word, 1);
    return g.Read<u8>(word) & 1;
  }

  // Sends a state message from `from` to `to` over channel 2 and reads it at
  // the receiving side as coming from `from`'s id.
  struct State {
    // -1 leaves the message without a target; the receiving side then puts in the sender's slot
    // plus one.
    s8 target = 0;
    // Selects the fields that count: value0 and flag0 for 0, flag_a and flag_b for 1.
    u8 variant = 0;
    s8 value0 = 0;
    u8 flag0 = 0;
    u8 flag_a = 0;
    u8 flag_b = 0;
  };
  void Deliver(u32 from, const State& m) {
    const u32 object = env.Alloc(sizeof(StateMessage));
    std::memset(g.Host(object), 0, sizeof(StateMessage));
    StateMessage& o = g.At(Ptr<StateMessage>(object));
    o.vtable = 0x820184A8;
    o.target = m.target;
    o.variant = m.variant;
    o.value0 = m.value0;
    o.flag0 = m.flag0;
    o.flag_a = m.flag_a;
    o.flag_b = m.flag_b;
    // The carrier sits in a new session with the same number, which is not installed. Its channel
    // therefore holds just this message, and packing leaves the channels under test untouched.
    const u32 carrier = PutPeer(MakeSession(1, 0x4242), 0, Id(3, 0));
    env.Call(AddressOf(guest::app::routine::PackMessage), carrier, 2u, object, 0u, 0u);
    const BitStream& c = Channel(carrier, 2);
    env.Call(AddressOf(guest::app::routine::ReadMessageItems), c.buffer.value(), (c.cursor + 7) / 8, 0x4242u, from + 8, Peer(from).id.value());
  }

  u32 session_ = 0;
};

TEST_F(MessagesTest, FactoriesPlaceTheirObjectsInTheArena) {
  const u32 arena = env.Alloc(kArenaUsed + 4);
  g.Write<u32>(arena + kArenaUsed, 0);
  const u32 state = env.Call<u32>(0x82265EA8, arena);
  // The returned address is the arena plus the used count after the object's size is added: 0 + 12
  // gives 12, then 12 + 520 gives 532. With the count reset, the last factory answers arena + 4.
  EXPECT_EQ(state, arena + 12);
  EXPECT_EQ(g.Read<u32>(state), 0x820184A8u);
  const u32 user = env.Call<u32>(0x822667D0, arena);
  EXPECT_EQ(user, arena + 12 + 520);
  EXPECT_EQ(g.Read<u32>(user), 0x82018510u);
  EXPECT_EQ(g.Read<u32>(arena + kArenaUsed), 532u);
  g.Write<u32>(arena + kArenaUsed, 0);
  EXPECT_EQ(env.Call<u32>(0x82266278, arena), arena + 4);
}

TEST_F(MessagesTest, WelcomeConnectsOnlyAPeerThatStillExists) {
  const u32 peer = PutPeer(session_, 1, Id(2, 1), 0, 1);
  Peer(peer).clock = 900;
  // Same slot but a different first id part, as when a peer was replaced, so the peer now in slot
  // 1 must stay in state 1. The object and payload addresses are 0, so this relies on the reader
  // using neither.
  env.Call(0x82266C40, 0u, 0u, 0x4242u, 0u, Id(5, 1));
  EXPECT_EQ(Peer(peer).state, 1);
  env.Call(0x82266C40, 0u, 0u, 0x4242u, 0u, Id(2, 1));
  EXPECT_EQ(Peer(peer).state, 2);
  // The welcome also stamps pong_received with the peer's clock, set to 900 above.
  EXPECT_EQ(Peer(peer).pong_received, 900);
}

TEST_F(MessagesTest, UserDataTravelsAndALongLengthKeepsTheDataArea) {
  const u32 from = PutPeer(session_, 0, Id(1, 0));
  const u32 message = env.Alloc(sizeof(UserDataMessage));
  UserDataMessage& m = g.At(Ptr<UserDataMessage>(message));
  m.vtable = 0x82018510;
  m.kind = static_cast<u8>(-3);
  m.length = 5;
  for (u8 i = 0; i < 5; ++i) m.data[i] = static_cast<u8>(10 + i);
  env.Call(AddressOf(guest::app::routine::PackMessage), from, 2u, message, 0u, 0u);
  std::vector<u32> kinds;
  EachItem(from, 2, [&](u32 type, u32 stream) {
    EXPECT_EQ(type, 3u);
    kinds.push_back(static_cast<u32>(Signed(stream, 4)));
    EXPECT_EQ(Unsigned(stream, 10), 5u);
  });
  EXPECT_EQ(kinds, (std::vector<u32>{static_cast<u32>(-3)}));

  // A hand-made payload claiming 700 bytes: 512 are kept, the rest skipped,
  // and the guard after the object stays.
  const u32 payload = NewStream(1024, 0x77);
  g.Call(guest::core::routine::BitStreamWriteS32, payload, 2, 4, 1u);
  g.Call(guest::core::routine::BitStreamWriteU32, payload, 700u, 10, 1u);
  // Remembers where the data begins, rounded up to a whole byte, before the cursor is rewound for
  // the reader.
  const s32 header = (g.At(Ptr<BitStream>(payload)).cursor + 7) / 8;
  g.At(Ptr<BitStream>(payload)).cursor = 0;
  const u32 object = env.Alloc(sizeof(UserDataMessage) + 16);
  // The 16 extra bytes are the guard: a copy running past the data area would overwrite their 0xCC
  // with the payload's 0x77.
  std::memset(g.Host(object), 0xCC, sizeof(UserDataMessage) + 16);
  env.Call(0x82266B80, object, payload, 0x4242u, from + 8, Id(1, 0));
  EXPECT_EQ(g.At(Ptr<UserDataMessage>(object)).length, 512);
  EXPECT_EQ(g.At(Ptr<UserDataMessage>(object)).data[511], 0x77);
  EXPECT_EQ(g.Read<u8>(object + sizeof(UserDataMessage)), 0xCC);
  // The cursor moves by the claimed 700 bytes, not the 512 kept, so the other 188 are passed over
  // and a following item would still be read from its proper start.
  EXPECT_EQ(g.At(Ptr<BitStream>(payload)).cursor, 8 * (header + 700));

  // Another session's message is not read at all.
  g.At(Ptr<BitStream>(payload)).cursor = 0;
  env.Call(0x82266B80, object, payload, 0x4243u, from + 8, Id(1, 0));
  EXPECT_EQ(g.At(Ptr<BitStream>(payload)).cursor, 0);
}

TEST_F(MessagesTest, StateVariantZeroIsRelayedToTheSlotItNames) {
  const u32 s0 = PutPeer(session_, 0, Id(1, 0));
  const u32 s2 = PutPeer(session_, 2, Id(1, 2));
  Deliver(s0, {.target = -1, .variant = 0, .value0 = 3, .flag0 = 1});
  std::vector<std::vector<u32>> seen;
  EachItem(s2, 2, [&](u32 type, u32 stream) {
    const s32 target = Signed(stream, 4);
    const u32 variant = Unsigned(stream, 2);
    const s32 value = Signed(stream, 4);
    seen.push_back({type, static_cast<u32>(target), variant, static_cast<u32>(value), Bit(stream)});
  });
  // Slots are counted from one in the message: value 3 selects slot 2, and the missing target
  // became 1 for the sender in slot 0.
  EXPECT_EQ(seen, (std::vector<std::vector<u32>>{{4, 1, 0, 3, 1}}));
  EXPECT_EQ(Channel(s0, 2).cursor, 0);

  // A value naming no peer's slot relays nowhere; no listener is called
  // while none is set.
  Deliver(s0, {.target = -1, .variant = 0, .value0 = 5, .flag0 = 0});
  // Neither value reaches a peer: 5 means slot 4, which is empty here, and -4 is no slot at all.
  Deliver(s0, {.target = -1, .variant = 0, .value0 = -4, .flag0 = 0});
  Deliver(s0, {.target = 2, .variant = 0, .value0 = 0, .flag0 = 1});
  // Still the single four-byte item from the first delivery, 32 bits; the three later messages
  // added nothing.
  EXPECT_EQ(Channel(s2, 2).cursor, 8 * 4);
}

TEST_F(MessagesTest, StateVariantOneIsBroadcastToTheOthersAndNotified) {
  FakeFunction& notice0 = env.AddFake("notice 0");
  FakeFunction& notice1 = env.AddFake("notice 1");
  // Only the last two of the 129 entries are filled: 127 is called for variant 0 and 128 for
  // variant 1.
  const u32 vtable = env.Alloc(4 * 129);
  g.Write<u32>(vtable + 4 * 127, notice0.address());
  g.Write<u32>(vtable + 4 * 128, notice1.address());
  const u32 listener = env.Alloc(4);
  g.Write<u32>(listener, vtable);
  SetStateListener(listener);

  std::vector<u32> peers;
  // Slot 1 stays in state 1 while the others are in state 2, so the broadcast can be seen to skip
  // a peer that is not connected yet.
  for (u32 slot = 0; slot < 6; ++slot) peers.push_back(PutPeer(session_, slot, Id(1, slot), 0, slot == 1 ? 1 : 2));
  Deliver(peers[4], {.target = -1, .variant = 1, .flag_a = 1, .flag_b = 0});
  for (u32 slot = 0; slot < 6; ++slot) {
    std::vector<u32> targets;
    EachItem(peers[slot], 2, [&](u32 type, u32 stream) {
      EXPECT_EQ(type, 4u);
      targets.push_back(static_cast<u32>(Signed(stream, 4)));
      EXPECT_EQ(Unsigned(stream, 2), 1u);
      EXPECT_EQ(Bit(stream), 1u);
      EXPECT_EQ(Bit(stream), 0u);
    });
    // Slot 4 is the sender and slot 1 is not connected; the other four each get one copy, with
    // target 5 for slot 4.
    const bool gets = slot != 4 && slot != 1;
    EXPECT_EQ(targets, gets ? std::vector<u32>{5} : std::vector<u32>{}) << "slot " << slot;
  }
  ASSERT_EQ(notice1.calls().size(), 1u);
  EXPECT_EQ(notice1.calls()[0].r[0], listener);
  EXPECT_EQ(notice1.calls()[0].r[1], 5u);
  EXPECT_EQ(notice1.calls()[0].r[2], 1u);
  EXPECT_EQ(notice1.calls()[0].r[3], 0u);

  // A target already present is kept: the listener gets 3, not the sender's 1.
  Deliver(peers[0], {.target = 3, .variant = 1, .flag_a = 0, .flag_b = 1});
  ASSERT_EQ(notice1.calls().size(), 2u);
  EXPECT_EQ(notice1.calls()[1].r[1], 3u);
  EXPECT_EQ(Channel(peers[2], 2).cursor, 8 * 4) << "a targeted one is not broadcast";

  // Value 0 names no slot, so the message goes to the listener, with target 1 filled in for the
  // sender in slot 0.
  Deliver(peers[0], {.target = -1, .variant = 0, .value0 = 0, .flag0 = 1});
  Deliver(peers[0], {.target = 6, .variant = 0, .value0 = 0, .flag0 = 0});
  ASSERT_EQ(notice0.calls().size(), 2u);
  EXPECT_EQ(notice0.calls()[0].r[1], 1u);
  EXPECT_EQ(notice0.calls()[0].r[2], 1u);
  EXPECT_EQ(notice0.calls()[1].r[1], 6u);
}

}  // namespace
}  // namespace corvale::guest::app::net
