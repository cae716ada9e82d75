/*
 * Packs guest messages into a peer's channel stream and checks what arrives there, in bits, and
 * what can be read back. MakeMessage builds an object whose table leads to fakes for type, write
 * and read; PackMessage or Broadcast runs the write fake and appends an item of a 6-bit type, a
 * 10-bit length and the payload. ReadBack passes the channel's bytes to ReadMessageItems, which
 * gets an object from the factory fake and calls its slot 2, and that call fills received_. SetUp
 * must attach the reading fakes before any item is read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/app/tests/net_fixture.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"

namespace corvale::guest::app::net {
namespace {

using guest::testing::FakeCall;
using guest::testing::FakeFunction;

class PackingTest : public NetTest {
 protected:
  // A message object of type `code` whose write appends `payload` bytes
  // (0, 1, 2, ...) and, when `cancel`, clears the send flag.
  u32 MakeMessage(u32 code, s32 payload, bool cancel = false) {
    // The record comes from the real type array, so the reader can later find the factory by the
    // code in an item's header. A code defined twice keeps its first record, which is harmless
    // here because each definition in a test names the same factory.
    const u32 record = g.Call(guest::app::routine::DefineTypeSlot, code, 0u, 0x82010000u, reader_factory_.address());
    FakeFunction& type = env.AddFake("type").Returns(record);
    // payload and cancel are captured by value because the write runs long after MakeMessage has
    // returned.
    FakeFunction& write = env.AddFake("write").Does([this, payload, cancel](PPCContext& c, u8* b) {
      Guest gg(c, b);
      const u32 stream = c.r4.u32;  // r3 is the message
      const u32 source = source_;
      // Byte i holds i modulo 256, so the last byte of a 1,021-byte payload, number 1020, is 252.
      for (s32 i = 0; i < payload; ++i) gg.Write<u8>(source + static_cast<u32>(i), static_cast<u8>(i));
      gg.Call(guest::core::routine::BitStreamWriteBytes, stream, payload, source);
      // The flag is cleared after the payload has been appended, so a cancelled message must be
      // dropped although its bytes are already written.
      if (cancel) gg.Write<u8>(stream + kStreamSendFlag, 0);
    });
    // Table slots by offset: 0 answers the type record, 4 writes the message, 8 reads it.
    const u32 vtable = env.Alloc(12);
    g.Write<u32>(vtable, type.address());
    g.Write<u32>(vtable + 4, write.address());
    g.Write<u32>(vtable + 8, read_.address());
    const u32 object = env.Alloc(4);
    g.Write<u32>(object, vtable);
    writes_.push_back(&write);
    return object;
  }

  // Reads the items of a peer's channel back; each message object's slot 2
  // records the payload bytes it was handed.
  std::vector<std::vector<u8>> ReadBack(u32 peer, u32 c) {
    received_.clear();
    const BitStream& s = Channel(peer, c);
    // The cursor counts bits and the reader takes bytes, so a partly used byte is rounded up: 17
    // bits give 3 bytes. The values 1, 2 and 3 only travel on to the read call.
    env.Call(AddressOf(guest::app::routine::ReadMessageItems), s.buffer.value(), (s.cursor + 7) / 8, 1u, 2u, 3u);
    return received_;
  }

  void SetUp() override {
    source_ = env.Alloc(2048);
    reader_object_ = env.Alloc(4);
    reader_factory_.Returns(0);
    reader_factory_.Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      // The arena's used count starts at 0.
      EXPECT_EQ(gg.Read<u32>(c.r3.u32 + kArenaUsed), 0u);
      // One object serves every item read, so items are told apart by their place in received_,
      // not by object.
      c.r3.u64 = reader_object_;
    });
    // Only slot 2 is filled, because the reader's object is read into and never packed.
    const u32 vtable = env.Alloc(12);
    g.Write<u32>(vtable + 8, read_.address());
    g.Write<u32>(reader_object_, vtable);
    read_.Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      const BitStream& payload = gg.At(Ptr<BitStream>(c.r4.u32));
      // The payload arrives as a stream of its own whose capacity is the item's length, so an item
      // of length 0 records an empty vector.
      std::vector<u8> bytes(static_cast<size_t>(payload.capacity));
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = gg.Read<u8>(payload.buffer + static_cast<u32>(i));
      received_.push_back(std::move(bytes));
    });
  }

  FakeFunction& reader_factory_ = env.AddFake("factory");
  FakeFunction& read_ = env.AddFake("read");
  FakeFunction& flush_ = env.FakeAt(AddressOf(guest::app::routine::NetPeerFlush));
  // Emptying the channel is the one effect of a sent packet that the packing tests depend on. r3
  // is the peer and r4 the channel index.
  FakeFunction& build_ = env.FakeAt(AddressOf(guest::app::routine::NetPeerBuildPacket)).Does([](PPCContext& c, u8* b) {
    Guest gg(c, b);
    const u32 stream = c.r3.u32 + offsetof(NetPeer, channels) + c.r4.u32 * sizeof(NetChannel) + offsetof(NetChannel, stream);
    gg.At(Ptr<BitStream>(stream)).cursor = 0;
  });
  u32 source_ = 0;
  u32 reader_object_ = 0;
  std::vector<FakeFunction*> writes_;
  std::vector<std::vector<u8>> received_;
};

// An item costs two header bytes plus its payload: 0 bytes give 16 bits, 1,021 give 8 * 1023 =
// 8184. One byte more closes the peer instead of writing a partial item.
TEST_F(PackingTest, ItemsCarryTheirLengthUpToTheLargestPayload) {
  const u32 session = MakeSession(4, 0x77);
  Install(session);
  for (const s32 n : {0, 1, 1021}) {
    // A new peer replaces the one in slot 0 each round, so each length starts on an empty channel.
    const u32 peer = PutPeer(session, 0, Id(1, 0));
    env.Call(AddressOf(guest::app::routine::PackMessage), peer, 2u, MakeMessage(5, n), 0u, 0u);
    EXPECT_EQ(Channel(peer, 2).cursor, 8 * (n + 2)) << n;
    EXPECT_EQ(Peer(peer).state, 2);
    const auto items = ReadBack(peer, 2);
    ASSERT_EQ(items.size(), 1u) << n;
    ASSERT_EQ(items[0].size(), static_cast<size_t>(n));
    for (s32 i = 0; i < n; ++i) ASSERT_EQ(items[0][static_cast<size_t>(i)], static_cast<u8>(i));
  }
  EXPECT_TRUE(build_.calls().empty()) << "1,023 bytes fit an empty channel";

  const u32 peer = PutPeer(session, 1, Id(1, 1));
  env.Call(AddressOf(guest::app::routine::PackMessage), peer, 2u, MakeMessage(5, 1022), 0u, 0u);
  EXPECT_EQ(Channel(peer, 2).cursor, 0);
  EXPECT_EQ(Peer(peer).close_reason, kTooLarge);
  EXPECT_EQ(Peer(peer).state, 0);
  EXPECT_EQ(flush_.calls().size(), 1u);
}

// Each item takes 502 bytes. Two make 1,004; a third would make 1,506, so the channel is built and
// emptied first and then holds that third item alone.
TEST_F(PackingTest, AFullChannelIsSentBeforeTheItemThatWouldOverfillIt) {
  const u32 session = MakeSession(2, 0x77);
  const u32 peer = PutPeer(session, 0, Id(1, 0));
  const u32 message = MakeMessage(6, 500);
  env.Call(AddressOf(guest::app::routine::PackMessage), peer, 1u, message, 0u, 0u);
  env.Call(AddressOf(guest::app::routine::PackMessage), peer, 1u, message, 0u, 0u);
  EXPECT_TRUE(build_.calls().empty()) << "1,004 bytes";
  env.Call(AddressOf(guest::app::routine::PackMessage), peer, 1u, message, 0u, 0u);
  ASSERT_EQ(build_.calls().size(), 1u);
  EXPECT_EQ(build_.calls()[0].r[1], 1u);
  EXPECT_EQ(Channel(peer, 1).cursor, 8 * 502);
}

// A mask of 0 skips the interest test; otherwise the masks must share a bit: 0x6 & 0x4 is 4, while
// 0x6 & 0x9 is 0. Only state 2 receives anything.
TEST_F(PackingTest, MasksStatesAndCancelledWritesSendNothing) {
  const u32 session = MakeSession(4, 0x77);
  const u32 peer = PutPeer(session, 0, Id(1, 0));
  Peer(peer).interest_mask = 0x6;
  struct Case {
    const char* what;
    u32 mask;
    s32 state;
    bool cancel;
    bool sent;
  } const cases[] = {
      {"mask 0", 0, 2, false, true},        {"shared bit", 0x4, 2, false, true},
      {"no shared bit", 0x9, 2, false, false}, {"joining", 0, 1, false, false},
      {"closed", 0, 0, false, false},        {"cancelled", 0, 2, true, false},
  };
  for (const Case& c : cases) {
    // A sent case leaves 40 bits behind, which would spoil the next case's expectation.
    Channel(peer, 0).cursor = 0;
    Peer(peer).state = c.state;
    env.Call(AddressOf(guest::app::routine::PackMessage), peer, 0u, MakeMessage(7, 3, c.cancel), c.mask, 0u);
    EXPECT_EQ(Channel(peer, 0).cursor, c.sent ? 8 * 5 : 0) << c.what;
  }
}

// A message built without its class table (the state query's, whose table
// the title data does not give) is sent to nobody: nothing is called through
// the missing table.
TEST_F(PackingTest, AMessageWithoutItsTableIsNotSent) {
  const u32 session = MakeSession(2, 0x77);
  Install(session);
  const u32 peer = PutPeer(session, 0, Id(1, 0));
  const u32 message = env.Alloc(40);
  g.Write<u32>(message, 0);
  env.Call(AddressOf(guest::app::routine::PackMessage), peer, 2u, message, 0u, 0u);
  EXPECT_EQ(Channel(peer, 2).cursor, 0);
  // The peer is in state 2 and the mask is 0, so only the null table keeps the broadcast away from
  // it.
  env.Call(AddressOf(guest::app::routine::Broadcast), session, 2u, message, 0u, 0u);
  EXPECT_EQ(Channel(peer, 2).cursor, 0);
  EXPECT_TRUE(env.traps().empty());
  env.Call(AddressOf(guest::app::routine::PackMessage), peer, 2u, MakeMessage(5, 1), 0u, 0u);
  EXPECT_EQ(Channel(peer, 2).cursor, 8 * 3) << "a message with its table still goes";
}

// Slot 2 stays empty, so the walk over the slots must pass a hole before it reaches p3 and p4.
TEST_F(PackingTest, BroadcastWritesOnceAndSkipsTheExceptedAndJoiningPeers) {
  const u32 session = MakeSession(5, 0x77);
  const u32 p0 = PutPeer(session, 0, Id(1, 0));
  const u32 p1 = PutPeer(session, 1, Id(1, 1));
  const u32 p3 = PutPeer(session, 3, Id(1, 3), 0, 1);
  const u32 p4 = PutPeer(session, 4, Id(1, 4));
  const u32 message = MakeMessage(8, 4);
  env.Call(AddressOf(guest::app::routine::Broadcast), session, 2u, message, 0u, Id(1, 1));
  ASSERT_EQ(writes_.back()->calls().size(), 1u);
  const FakeCall& call = writes_.back()->calls()[0];
  EXPECT_EQ(call.r[2], 0x77u);
  EXPECT_EQ(call.r[4], 0u);
  // The write gets the address of 20 zero bytes here, besides the session id.
  for (u32 i = 0; i < 20; ++i) EXPECT_EQ(g.Read<u8>(static_cast<u32>(call.r[3]) + i), 0);
  EXPECT_EQ(Channel(p0, 2).cursor, 8 * 6);
  EXPECT_EQ(Channel(p1, 2).cursor, 0);
  EXPECT_EQ(Channel(p3, 2).cursor, 0);
  EXPECT_EQ(Channel(p4, 2).cursor, 8 * 6);

  // The excepted id is 0, so no peer is left out by it and only the cancellation can stop the
  // message.
  env.Call(AddressOf(guest::app::routine::Broadcast), session, 2u, MakeMessage(8, 4, true), 0u, 0u);
  EXPECT_EQ(Channel(p0, 2).cursor, 8 * 6) << "a cancelled broadcast goes to nobody";
}

TEST_F(PackingTest, UndefinedAndOutOfRangeTypesAreSkippedByTheirLength) {
  MakeMessage(9, 0);  // defines type 9 with the reading factory
  const u32 stream = NewStream(64, 0xEE);
  const u32 data = g.At(Ptr<BitStream>(stream)).buffer;
  auto item = [&](u32 type, u32 length) {
    g.Call(guest::core::routine::BitStreamWriteU32, stream, type, 6, 0u);
    g.Call(guest::core::routine::BitStreamWriteU32, stream, length, 10, 0u);
    // The cursor steps over the payload without writing it, so the 0xEE fill becomes the payload.
    g.At(Ptr<BitStream>(stream)).cursor = g.At(Ptr<BitStream>(stream)).cursor + 8 * static_cast<s32>(length);
  };
  // The undefined item covers bytes 0 to 4 and the defined one bytes 5 to 8, so used is 9. The
  // second is found only if the first is skipped by its full length.
  item(33, 3);  // undefined
  item(9, 2);
  const s32 used = g.At(Ptr<BitStream>(stream)).cursor / 8;
  env.Call(AddressOf(guest::app::routine::ReadMessageItems), data, used, 1u, 2u, 3u);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0], (std::vector<u8>{0xEE, 0xEE}));
  ASSERT_EQ(read_.calls().size(), 1u);
  EXPECT_EQ(read_.calls()[0].r[2], 1u);
  EXPECT_EQ(read_.calls()[0].r[3], 2u);
  EXPECT_EQ(read_.calls()[0].r[4], 3u);

  // A payload running past the data ends the reading: nothing is handed on.
  g.At(Ptr<BitStream>(stream)).cursor = 0;
  // The header promises 100 bytes, but the reader is given 10 in all, 8 of them after the header.
  item(9, 100);
  env.Call(AddressOf(guest::app::routine::ReadMessageItems), data, 10, 1u, 2u, 3u);
  EXPECT_EQ(read_.calls().size(), 1u);
}

}  // namespace
}  // namespace corvale::guest::app::net
