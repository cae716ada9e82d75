/*
 * Feeds damaged input to the receiving side of a session and checks that memory outside its
 * buffers stays unchanged. One test queues random, shortened, bit-flipped and over-long datagrams
 * for a joiner connected to a real host; the other gives random bytes straight to the item reader,
 * between two guard areas. Both copy the stack above the stack pointer before a call and compare
 * it afterwards. The generators have fixed seeds, so the random draws repeat from run to run.
 */
#include <gtest/gtest.h>

#include <random>

#include "guest/app/tests/loopback.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"

namespace corvale::guest::app::net {
namespace {

class DamagedInputTest : public LoopbackTest {
 protected:
  void SetUp() override {
    LoopbackTest::SetUp();
    env.PutTitleVtable(0x82018510, {0x82267A60, 0x82265C68, 0x82266B80});
    env.PutTitleVtable(0x820184A8, {0x82267448, 0x82265CD8, 0x82267718});
  }

  std::vector<u8> Random(std::mt19937& random, size_t n) {
    std::vector<u8> bytes(n);
    for (u8& b : bytes) b = static_cast<u8>(random());
    return bytes;
  }

  // The bytes just above the stack pointer: everything a body writes lies
  // in frames below it.
  std::vector<u8> StackAbove() const { return {base + ctx.r1.u32, base + ctx.r1.u32 + 4096}; }
};

TEST_F(DamagedInputTest, RandomAndTruncatedDatagramsStayInsideTheirBuffers) {
  std::mt19937 random(0xC0FFEE);
  // Real traffic to cut short and to damage.
  std::vector<std::vector<u8>> real;
  // Each round opens and connects new sessions, while the captured traffic in real keeps growing
  // across rounds.
  for (int round = 0; round < 6; ++round) {
    sent_.clear();
    inbox_.clear();
    host_ = OpenSession(kHost, 4, "Arena", 0x1234, true);
    joiner_ = OpenSession(kJoiner, 2, "", 0x1234, false);
    ASSERT_NE(Connect("Arena"), 0u);
    for (int i = 0; i < 3; ++i) Step();
    Install(host_);
    for (u8 i = 0; i < 5; ++i) env.Call(AddressOf(guest::app::routine::PackMessage), PeerIn(host_, 0), i % 3u, Message(i), 0u, 0u);
    Step();
    for (const Datagram& d : sent_) real.push_back(d.bytes);

    for (int n = 0; n < 700; ++n) {
      Datagram d;
      d.to = kJoiner;
      // About a quarter of the datagrams come from senders 7 to 9 instead of the host.
      d.from = (random() % 4 == 0) ? 7 + random() % 3 : kHost;
      switch (random() % 4) {
        case 0: d.bytes = Random(random, random() % 1300); break;
        case 1: {
          d.bytes = real[random() % real.size()];
          // The remainder is below the old size, so the copy always loses at least one byte. The
          // test for empty avoids a division by zero.
          d.bytes.resize(d.bytes.empty() ? 0 : random() % d.bytes.size());
          break;
        }
        case 2: {
          d.bytes = real[random() % real.size()];
          for (int k = 0; k < 3 && !d.bytes.empty(); ++k) d.bytes[random() % d.bytes.size()] ^= static_cast<u8>(1u << (random() % 8));
          break;
        }
        default: {
          // A channel record whose length runs past the datagram.
          d.bytes = {static_cast<u8>(7 + random() % 3), static_cast<u8>(random()), static_cast<u8>(random()), 0xFF};
          const std::vector<u8> tail = Random(random, random() % 40);
          d.bytes.insert(d.bytes.end(), tail.begin(), tail.end());
          break;
        }
      }
      // One datagram in eight reports a random length that has no relation to the bytes it holds.
      d.length = random() % 8 == 0 ? static_cast<u32>(random()) : static_cast<u32>(d.bytes.size());
      inbox_[kJoiner].push_back(d);
      // Datagrams are handled in batches of 50, at n = 49, 99 and so on up to 699, so a failure
      // narrows down to one batch.
      if (n % 50 == 49) {
        const std::vector<u8> above = StackAbove();
        Update(joiner_, 50);
        ASSERT_EQ(StackAbove(), above) << "round " << round << " datagram " << n;
      }
    }
    Update(joiner_, 50);
    EXPECT_TRUE(inbox_[kJoiner].empty());
    EXPECT_EQ(world.Check(g.Read<u32>(guest::app::title::kPool + 40)), "") << "round " << round;
  }
}

TEST_F(DamagedInputTest, RandomItemRunsStayInsideTheirData) {
  std::mt19937 random(31);
  host_ = OpenSession(kHost, 4, "Arena", 0x1234, true);
  Install(host_);
  const u32 peer = PutPeer(host_, 0, Id(1, 0), kJoiner);
  constexpr u32 kGuard = 64;
  const u32 block = env.Alloc(kGuard + 1100 + kGuard);
  for (int n = 0; n < 4000; ++n) {
    // Refilled on each pass, so a changed guard byte belongs to the current run n.
    std::memset(g.Host(block), 0xA5, kGuard + 1100 + kGuard);
    const u32 length = static_cast<u32>(random() % 1100);
    const std::vector<u8> bytes = Random(random, length);
    std::memcpy(g.Host(block + kGuard), bytes.data(), length);
    const std::vector<u8> above = StackAbove();
    env.Call(AddressOf(guest::app::routine::ReadMessageItems), block + kGuard, static_cast<s32>(length), 0x100001u, peer + 8, Id(1, 0));
    ASSERT_EQ(StackAbove(), above) << n;
    for (u32 i = 0; i < kGuard; ++i) {
      ASSERT_EQ(g.Read<u8>(block + i), 0xA5) << n;
      ASSERT_EQ(g.Read<u8>(block + kGuard + 1100 + i), 0xA5) << n;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::app::net
