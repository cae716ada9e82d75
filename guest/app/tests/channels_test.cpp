#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "guest/app/tests/loopback.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::app::net {
namespace {

class ChannelsTest : public LoopbackTest {
 protected:
  // Host and joiner connected.
  void Join() {
    host_ = OpenSession(kHost, 4, "Arena", 0x1234, true);
    joiner_ = OpenSession(kJoiner, 1, "", 0x1234, false);
    ASSERT_NE(Connect("Arena"), 0u);
    for (int i = 0; i < 3; ++i) Step();
    ASSERT_EQ(Peer(PeerIn(joiner_, 0)).state, 2);
  }

  // A stream over `bytes` written by `fill`, handed to a handler.
  u32 StreamOf(const std::function<void(u32)>& fill) {
    const u32 stream = NewStream(256);
    fill(stream);
    g.At(Ptr<BitStream>(stream)).capacity = (g.At(Ptr<BitStream>(stream)).cursor + 7) / 8;
    g.At(Ptr<BitStream>(stream)).cursor = 0;
    return stream;
  }
  void Bits(u32 stream, u32 value, s32 n) { g.Call(guest::core::routine::BitStreamWriteU32, stream, value, n, 0u); }

  // A peer of an installed session with its own buffers, connected.
  u32 LonePeer(s32 buffer_size = 512) {
    host_ = OpenSession(kHost, 2, "Arena", 0x1234, true);
    Install(host_);
    const u32 peer = PutPeer(host_, 0, Id(6, 0), kJoiner);
    Peer(peer).buffer_size = buffer_size;
    Peer(peer).reliable_queue = env.Alloc(static_cast<u32>(buffer_size));
    Peer(peer).out_of_order = env.Alloc(static_cast<u32>(buffer_size));
    return peer;
  }
};

TEST_F(ChannelsTest, ReliableMessagesArriveInOrderDespiteLossAndReordering) {
  Join();
  std::mt19937 random(56);
  drop_ = [&](const Datagram&) { return std::uniform_int_distribution<int>(0, 9)(random) < 3; };
  reorder_ = [&](const Datagram&) { return std::uniform_int_distribution<int>(0, 9)(random) < 3; };
  const u32 joiner_peer = PeerIn(joiner_, 0);
  s32 most_stored = 0;
  std::vector<u32> expected;
  for (u32 i = 0; i < 40; ++i) {
    Install(host_);
    env.Call(AddressOf(guest::app::routine::PackMessage), PeerIn(host_, 0), 2u, Message(static_cast<u8>(i)), 0u, 0u);
    expected.push_back(i);
    Step();
    most_stored = std::max<s32>(most_stored, Peer(joiner_peer).out_of_order_used);
  }
  for (int i = 0; i < 200 && delivered_.size() < expected.size(); ++i) {
    Step();
    most_stored = std::max<s32>(most_stored, Peer(joiner_peer).out_of_order_used);
  }
  EXPECT_EQ(delivered_, expected);
  EXPECT_GT(most_stored, 0) << "some records were stored out of order";
  size_t resent = 0;
  for (const Datagram& d : sent_) resent += d.from == kHost ? 1 : 0;
  EXPECT_GT(resent, 40u);
  EXPECT_EQ(Peer(joiner_peer).state, 2);
  EXPECT_EQ(Peer(PeerIn(host_, 0)).state, 2);
  // Acknowledged in the end: the host's queue empties once nothing is lost.
  drop_ = nullptr;
  reorder_ = nullptr;
  for (int i = 0; i < 20; ++i) Step();
  EXPECT_EQ(Peer(PeerIn(host_, 0)).reliable_used, 0);
}

TEST_F(ChannelsTest, SequencedChannelsWrapAndDropOldRecords) {
  const u32 peer = LonePeer();
  Peer(peer).channels[1].last_received = 1023;
  auto deliver = [&](u32 sequence) {
    const u32 item = StreamOf([&](u32 s) {
      Bits(s, kTestType, 6);
      Bits(s, 1, 10);
      Bits(s, sequence & 0xFF, 8);
    });
    env.Call(AddressOf(guest::app::routine::NetPeerReceiveSequenced), peer, 1u, sequence, g.At(Ptr<BitStream>(item)).buffer.value(), 3);
  };
  deliver(0);
  deliver(2);
  deliver((2 - 300) & 0x3FF);
  deliver(2);
  EXPECT_EQ(delivered_, (std::vector<u32>{0, 2}));
  EXPECT_EQ(Peer(peer).channels[1].last_received, 2);
  EXPECT_EQ(Peer(peer).channels[1].lost, 1);
}

TEST_F(ChannelsTest, AcknowledgementRemovesWhatItCoversModulo1024) {
  const u32 peer = LonePeer(1024);
  Peer(peer).channels[2].last_sent = 3;
  const u32 data = env.Alloc(4);
  for (u32 s = 1019; s < 1024 + 6; ++s) env.Call(AddressOf(guest::app::routine::NetPeerEnqueueReliable), peer, s & 0x3FF, 1, data);
  const u32 stream = StreamOf([&](u32 s) { Bits(s, 1020, 10); });
  env.Call(AddressOf(guest::app::routine::NetPeerHandleAck), peer, stream);
  std::vector<u32> kept;
  for (s32 at = 0; at < Peer(peer).reliable_used; at += 16) kept.push_back(g.Read<u32>(Peer(peer).reliable_queue + static_cast<u32>(at)));
  EXPECT_EQ(kept, (std::vector<u32>{1021, 1022, 1023, 0, 1, 2, 3}));
}

TEST_F(ChannelsTest, PingAfterMoreThanPAndAcknowledgementAtExactlyA) {
  const u32 peer = LonePeer();
  struct Case {
    s32 clock;
    bool ack;
    bool ping;
  } const cases[] = {{65, false, false}, {66, true, false}, {500, true, false}, {501, true, true}};
  for (const Case& c : cases) {
    Peer(peer).clock = c.clock;
    Peer(peer).ack_sent = 0;
    Peer(peer).ping_sent = 0;
    Peer(peer).echo_ping = -1;
    const u32 packet = env.Alloc(kOutPacketBytes);
    env.Call(AddressOf(guest::app::routine::OutPacketConstruct), packet, g.At(Ptr<NetSession>(host_)).transport.value());
    env.Call(AddressOf(guest::app::routine::NetPeerWriteControl), peer, packet);
    const s32 bits = g.At(Ptr<BitStream>(packet)).cursor;
    EXPECT_EQ(bits, (c.ack ? 14 : 0) + (c.ping ? 16 : 0)) << c.clock;
    EXPECT_EQ(Peer(peer).ack_sent, c.ack ? c.clock : 0);
    EXPECT_EQ(Peer(peer).ping_sent, c.ping ? c.clock : 0);
  }
}

TEST_F(ChannelsTest, SilenceClosesWithSevenAndAFullQueueWithNine) {
  Join();
  FakeFunction& notice = env.AddFake("close notice");
  const u32 mine = PeerIn(joiner_, 0);
  Peer(mine).close_notice = notice.address();
  drop_ = [](const Datagram& d) { return d.from == kHost; };
  s32 last = 0;
  notice.Does([&last](PPCContext& c, u8* b) {
    Guest gg(c, b);
    const u32 peer = gg.Call(guest::app::routine::Lookup, static_cast<u32>(c.r3.u32));
    EXPECT_EQ(gg.At(Ptr<NetPeer>(peer)).close_reason, kSilent);
    last = gg.At(Ptr<NetPeer>(peer)).last_received;
  });
  s32 before = 0;
  for (int i = 0; i < 400 && PeerIn(joiner_, 0) != 0; ++i) {
    before = Peer(mine).clock;
    Step();
  }
  EXPECT_EQ(PeerIn(joiner_, 0), 0u);
  ASSERT_EQ(notice.calls().size(), 1u);
  EXPECT_LE(before - last, kTimeBase * 10) << "open at exactly the timeout";
  EXPECT_GT(before + 50 - last, kTimeBase * 10);

  const u32 peer = LonePeer(64);
  const u32 data = env.Alloc(64);
  env.Call(AddressOf(guest::app::routine::NetPeerEnqueueReliable), peer, 1u, 40, data);
  EXPECT_EQ(Peer(peer).reliable_used, 52);
  env.Call(AddressOf(guest::app::routine::NetPeerEnqueueReliable), peer, 2u, 1, data);  // 13 bytes, 16 padded: past the 64
  EXPECT_EQ(Peer(peer).close_reason, kQueueFull);
  EXPECT_EQ(Peer(peer).state, 0);
  EXPECT_EQ(Peer(peer).reliable_used, 52);
}

// One fused multiply-add: (ONE - w)·x + w·previous with the first product
// unrounded.
}  // namespace
float Fused(float w, float x, float previous) { return qel::FusedMultiplyAdd(1.0f - w, x, w * previous); }
float Unfused(float w, float x, float previous) { return (1.0f - w) * x + w * previous; }
namespace {

TEST_F(ChannelsTest, LatencyAndSendRateUseOneFusedMultiplyAdd) {
  const u32 peer = LonePeer();
  size_t differs = 0;
  for (s32 round_trip = 1; round_trip < 400; round_trip += 7) {
    for (const s32 since_pong : {100, 700}) {
      const float previous = 0.01f + static_cast<float>(round_trip) * 0.00031f;
      Peer(peer).latency = previous;
      Peer(peer).round_trip = round_trip;
      Peer(peer).clock = 5000;
      Peer(peer).pong_received = 5000 - since_pong;
      env.Call(AddressOf(guest::app::routine::NetPeerUpdateLatency), peer, 50);
      const s32 overdue = since_pong - 500;
      const float w = overdue > 0 ? 0.75f : 0.9f;
      const float x = 0.001f * static_cast<float>(round_trip + std::max(overdue, 0));
      const float expected = Fused(w, x, previous);
      ASSERT_EQ(std::bit_cast<u32>(Peer(peer).latency.value()), std::bit_cast<u32>(expected)) << round_trip;
      differs += expected != Unfused(w, x, previous) ? 1 : 0;
    }
  }
  EXPECT_GT(differs, 0u) << "the inputs tell fused from unfused";

  differs = 0;
  for (s32 bytes = 1; bytes < 3000; bytes += 37) {
    const float previous = 100.0f + static_cast<float>(bytes % 500);
    Peer(peer).send_rate = previous;
    Peer(peer).bytes_sent = bytes;
    env.Call(AddressOf(guest::app::routine::NetPeerUpdateSendRate), peer, 33);
    const float rate = static_cast<float>(bytes) / (0.001f * 33.0f);
    const float w = rate > previous ? 0.3f : 0.95f;
    const float expected = Fused(w, rate, previous);
    ASSERT_EQ(std::bit_cast<u32>(Peer(peer).send_rate.value()), std::bit_cast<u32>(expected)) << bytes;
    EXPECT_EQ(Peer(peer).bytes_sent, 0);
    differs += expected != Unfused(w, rate, previous) ? 1 : 0;
  }
  EXPECT_GT(differs, 0u);

  // Elapsed 0 leaves both statistics alone.
  Peer(peer).latency = 0.5f;
  Peer(peer).last_received = Peer(peer).clock;
  env.Call(AddressOf(guest::app::routine::NetPeerUpdate), peer, 0);
  EXPECT_EQ(Peer(peer).latency, 0.5f);
}

TEST_F(ChannelsTest, LinkQualityFallsWithLatency) {
  const u32 peer = LonePeer();
  env.PutTitle<float>(0x82001C9C, 0.1f);
  env.PutTitle<float>(0x82018508, 2.0f);
  struct Case {
    float latency, quality;
  } const cases[] = {{0.05f, 1.0f}, {0.1f, 1.0f}, {0.35f, 0.5f}, {0.6f, 0.0f}, {3.0f, 0.0f}};
  for (const Case& c : cases) {
    Peer(peer).latency = c.latency;
    EXPECT_FLOAT_EQ(env.CallAt<float>(AddressOf(guest::app::routine::NetPeerGetLinkQuality), peer), c.quality) << c.latency;
  }
}

}  // namespace
}  // namespace corvale::guest::app::net
