/*
 * Drives the join handshake between a host and a joiner session over the loopback transport, and
 * checks both ends. Connect leaves the joiner's peer in state 1; stepping both sessions carries
 * the request to the host and any answer back, which moves the peer to state 2 or closes it with a
 * reason. Tests set host_ and joiner_ before connecting, since Connect and Step work on those
 * members. The close notice collects into reasons_, so a test can check both the reason and how
 * often it was reported.
 */
#include <gtest/gtest.h>

#include "guest/app/tests/loopback.h"
#include "guest/app/routines.h"

namespace corvale::guest::app::net {
namespace {

class JoinTest : public LoopbackTest {
 protected:
  // The close notice: records the reason of the peer it names.
  FakeFunction& NoticeRecordingReasons() {
    // The notice gets a peer id, not an address, so it looks the peer up while it runs. An id that
    // no longer resolves is recorded as -1, which makes the comparison with the expected reason
    // fail.
    return env.AddFake("close notice").Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      const u32 peer = gg.Call(guest::app::routine::Lookup, static_cast<u32>(c.r3.u32));
      reasons_.push_back(peer != 0 ? gg.At(Ptr<NetPeer>(peer)).close_reason.value() : -1);
    });
  }
  std::vector<s32> reasons_;
};

TEST_F(JoinTest, AValidTokenWithTheNameInOtherLettersIsWelcomed) {
  FakeFunction& joined = env.AddFake("joined");
  host_ = OpenSession(kHost, 4, "Arena", 0x1234, true);
  joiner_ = OpenSession(kJoiner, 1, "", 0x1234, false);
  g.At(Ptr<NetSession>(host_)).joined_notice = joined.address();
  const u32 id = Connect("aRENA");
  ASSERT_NE(id, 0u);
  const u32 mine = PeerIn(joiner_, 0);
  EXPECT_EQ(Peer(mine).state, 1);
  EXPECT_STREQ(Peer(mine).name, "aRENA");
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(Peer(mine).state, 2);
  EXPECT_EQ(Peer(mine).close_reason, 0);
  const u32 theirs = PeerIn(host_, 0);
  ASSERT_NE(theirs, 0u);
  EXPECT_EQ(Peer(theirs).state, 2);
  // The loopback receiver fills the key with the sender's endpoint, so the first word shows whom
  // the host took the request from.
  EXPECT_EQ(Peer(theirs).key[0], kJoiner);
  ASSERT_EQ(joined.calls().size(), 1u);
  EXPECT_EQ(joined.calls()[0].r[0], Peer(theirs).id.value());

  // A further join request from the known sender gets no reply.
  Install(joiner_);
  env.Call(AddressOf(guest::app::routine::SendJoinRequest), joiner_, Key(kHost), env.AddText("Arena"));
  Update(host_, 0);
  EXPECT_EQ(PeerIn(host_, 1), 0u);
  Update(joiner_, 0);
  EXPECT_EQ(Peer(mine).state, 2);
  EXPECT_EQ(Peer(mine).close_reason, 0);
}

TEST_F(JoinTest, RefusalsReachTheJoinersCloseReason) {
  FakeFunction& refuse = env.AddFake("accept check").Returns(0);
  struct Case {
    const char* what;
    u32 host_token;
    const char* name;
    bool full;
    bool check;
    s32 reason;
  } const cases[] = {
      {"bad token", 0x9999, "Arena", false, false, kBadToken},
      {"wrong name", 0x1234, "Arenas", false, false, kWrongName},
      {"eleventh of ten", 0x1234, "Arena", true, false, kSessionFull},
      {"refused by the check", 0x1234, "Arena", false, true, kRefused},
  };
  for (const Case& c : cases) {
    reasons_.clear();
    // Every case reuses endpoints 1 and 2, so a datagram left from the previous case would
    // otherwise reach the new sessions.
    inbox_.clear();
    FakeFunction& notice = NoticeRecordingReasons();
    host_ = OpenSession(kHost, 10, "Arena", c.host_token, true);
    joiner_ = OpenSession(kJoiner, 1, "", 0x1234, false);
    if (c.full) {
      for (u32 slot = 0; slot < 10; ++slot) {
        const u32 peer = PutPeer(host_, slot, Id(4, slot), 0x90 + slot);
        Peer(peer).last_received = 0;
      }
    }
    if (c.check) g.At(Ptr<NetSession>(host_)).accept_check = refuse.address();
    ASSERT_NE(Connect(c.name, notice.address()), 0u) << c.what;
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(reasons_, (std::vector<s32>{c.reason})) << c.what;
    EXPECT_EQ(PeerIn(joiner_, 0), 0u) << c.what << ": removed";
    // In the full case slot 0 holds one of the ten peers placed by hand, so it is not expected to
    // be empty.
    if (!c.full) {
      EXPECT_EQ(PeerIn(host_, 0), 0u) << c.what;
    }
  }
}

TEST_F(JoinTest, NoReplyWhileNotAccepting) {
  host_ = OpenSession(kHost, 4, "Arena", 0x1234, false);
  joiner_ = OpenSession(kJoiner, 1, "", 0x1234, false);
  ASSERT_NE(Connect("Arena"), 0u);
  for (int i = 0; i < 20; ++i) Step();  // 1,000 clock units: two retries
  EXPECT_EQ(SentFrom(kHost), 0u);
  // With a resend interval of 400, 1,000 units allow retries near 400 and 800; a third would need
  // 1,200.
  EXPECT_EQ(SentFrom(kJoiner), 3u) << "the request and a retry every resend interval";
  EXPECT_EQ(Peer(PeerIn(joiner_, 0)).state, 1);
}

TEST_F(JoinTest, ALeaveClosesWithSixOnce) {
  host_ = OpenSession(kHost, 4, "Arena", 0x1234, true);
  joiner_ = OpenSession(kJoiner, 1, "", 0x1234, false);
  FakeFunction& notice = NoticeRecordingReasons();
  ASSERT_NE(Connect("Arena", notice.address()), 0u);
  for (int i = 0; i < 3; ++i) Step();
  ASSERT_EQ(Peer(PeerIn(joiner_, 0)).state, 2);
  // Step finishes with the joiner installed, so the host has to be made current before its peer
  // sends the leave.
  Install(host_);
  env.Call(AddressOf(guest::app::routine::NetPeerSendLeave), PeerIn(host_, 0));
  env.Call(AddressOf(guest::app::routine::NetPeerSendLeave), PeerIn(host_, 0));  // state 0 now: nothing more is sent
  Update(host_, 50);
  EXPECT_EQ(PeerIn(host_, 0), 0u);
  // A second leave from the same address, as a bare datagram.
  inbox_[kJoiner].push_back(Datagram{kHost, kJoiner, {0x05}, 1});
  Update(joiner_, 50);
  Update(joiner_, 50);
  EXPECT_EQ(reasons_, (std::vector<s32>{kLeft}));
  EXPECT_EQ(PeerIn(joiner_, 0), 0u);
}

}  // namespace
}  // namespace corvale::guest::app::net
