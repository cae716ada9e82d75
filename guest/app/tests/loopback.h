// Two sessions (host and joiner) in one guest memory over a host-side
// loopback transport, with scripted loss and reordering. Only one session
// can be current, so each step installs one, updates and flushes it, then
// the other.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "guest/app/tests/net_fixture.h"
#include "guest/core/testing/heap_world.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::app::net {

using guest::testing::FakeCall;
using guest::testing::FakeFunction;

// The bytes and the length word are separate, so a test can queue a datagram whose stated length
// differs from its content.
struct Datagram {
  u32 from = 0;
  u32 to = 0;
  std::vector<u8> bytes;
  u32 length = 0;  // the length word handed to the receiver
};

// The transports of both sessions share one vtable and differ only in the endpoint stored after
// it. Sending puts a datagram into the inbox of its destination; receiving takes the oldest one
// from the session's own inbox.
class LoopbackTest : public NetTest {
 protected:
  static constexpr u32 kHost = 1;
  static constexpr u32 kJoiner = 2;
  static constexpr u32 kTestType = 40;
  static constexpr s32 kTimeBase = 1000;  // ping 500, ack 66, resend 400, silence 10000

  void SetUp() override {
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, kTimeBase);
    InitNetworkGlobals(g);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kTickScale, 0.001f);
    env.PutTitle<float>(guest::app::title::kWeightLate, 0.75f);
    env.PutTitle<float>(guest::core::title::kFarPlaneFactor, 0.9f);
    env.PutTitle<float>(guest::app::title::kWeightRise, 0.3f);
    env.PutTitle<float>(guest::core::title::kFacingThreshold, 0.95f);
    env.PutTitleVtable(guest::app::title::kWelcomeVtable, {0x82267698, 0x82266440, 0x82266C40});
    const u32 config = env.Alloc(sizeof(NetConfig));
    g.Write<u32>(config + 16, 0x4000);
    g.Write<u32>(guest::core::title::kLiveNetConfig, config);

    send_.Does([this](PPCContext& c, u8* b) { OnSend(c, b); });
    receive_.Does([this](PPCContext& c, u8* b) { OnReceive(c, b); });
    transport_vtable_ = env.Alloc(32);
    // Every slot first points at the idle fake, so a call through a slot other than send or
    // receive still lands on a callable function.
    for (u32 slot = 0; slot < 8; ++slot) g.Write<u32>(transport_vtable_ + 4 * slot, idle_.address());
    g.Write<u32>(transport_vtable_ + 4 * kTransportSlotSend, send_.address());
    g.Write<u32>(transport_vtable_ + 4 * kTransportSlotReceive, receive_.address());

    // The test message type: one byte of payload, recorded on reading.
    read_.Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      const BitStream& payload = gg.At(Ptr<BitStream>(c.r4.u32));
      // 0xFFFF stands for an empty payload; no one-byte value can equal it.
      delivered_.push_back(payload.capacity > 0 ? gg.Read<u8>(payload.buffer) : 0xFFFF);
    });
    test_vtable_ = env.Alloc(12);
    factory_.Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      // The object goes 4 bytes past the address passed in, and its own address is returned in r3.
      // No used count is advanced, so a second object built from the same base replaces the first.
      gg.Write<u32>(c.r3.u32 + 4, test_vtable_);
      c.r3.u64 = c.r3.u32 + 4;
    });
    const u32 record = g.Call(guest::app::routine::DefineTypeSlot, kTestType, 0u, 0x82010000u, factory_.address());
    type_.Returns(record);
    write_.Does([](PPCContext& c, u8* b) {
      Guest gg(c, b);
      gg.Call(guest::core::routine::BitStreamWriteBytes, c.r4.u32, 1, c.r3.u32 + 4);
    });
    g.Write<u32>(test_vtable_, type_.address());
    g.Write<u32>(test_vtable_ + 4, write_.address());
    g.Write<u32>(test_vtable_ + 8, read_.address());
  }

  u32 Key(u32 endpoint) {
    const u32 key = env.Alloc(kPeerKeyBytes);
    // OnSend takes the destination from the first word. All five hold the endpoint, just as in the
    // keys OnReceive writes, so both kinds of key agree in these words.
    for (u32 i = 0; i < 5; ++i) g.Write<u32>(key + 4 * i, endpoint);
    return key;
  }

  u32 OpenSession(u32 endpoint, s32 capacity, const char* name, u32 token_key, bool accepting) {
    // The multiplier gives each endpoint its own session number: 0x100001 for the host and
    // 0x200002 for the joiner.
    const u32 session = MakeSession(capacity, 0x100001 * endpoint, 512);
    NetSession& s = g.At(Ptr<NetSession>(session));
    const u32 transport = env.Alloc(8);
    g.Write<u32>(transport, transport_vtable_);
    g.Write<u32>(transport + 4, endpoint);
    s.transport = transport;
    s.token_key = token_key;
    // At most seven characters are copied. A shorter name such as "Arena" is padded with zeros up
    // to seven; strncpy adds no terminator to a longer one.
    std::strncpy(s.name, name, 7);
    s.accepting = accepting ? 1 : 0;
    return session;
  }

  // A message of the test type carrying `value`.
  u32 Message(u8 value) {
    const u32 object = env.Alloc(8);
    g.Write<u32>(object, test_vtable_);
    g.Write<u8>(object + 4, value);
    return object;
  }

  void Update(u32 session, s32 elapsed) {
    Install(session);
    env.Call(AddressOf(guest::app::routine::NetSessionUpdate), session, elapsed);
    // Flushing after the update lets replies queued while reading go out in the same call.
    env.Call(AddressOf(guest::app::routine::NetSessionFlushAll), session);
  }
  void Step(s32 elapsed = 50) {
    // The host goes first: what it sends can be read by the joiner in the same step, while what
    // the joiner sends waits for the next one. The joiner is left installed afterwards.
    Update(host_, elapsed);
    Update(joiner_, elapsed);
  }

  // The peer in a session's slot, or 0.
  u32 PeerIn(u32 session, u32 slot) { return g.Read<u32>(g.At(Ptr<NetSession>(session)).peers + 4 * slot); }

  // Joins the joiner to the host; the joiner's id for its host peer.
  u32 Connect(const char* name, u32 notice = 0) {
    Install(joiner_);
    const u32 result = env.Alloc(4);
    env.Call(AddressOf(guest::app::routine::NetSessionConnect), result, joiner_, Key(kHost), env.AddText(name), 0u, notice);
    return g.Read<u32>(result);
  }

  void OnSend(PPCContext& c, u8* b) {
    Guest gg(c, b);
    Datagram d;
    d.from = gg.Read<u32>(c.r3.u32 + 4);
    d.to = gg.Read<u32>(c.r4.u32);
    const BitStream& s = gg.At(Ptr<BitStream>(c.r5.u32));
    // The cursor counts bits, so a partly used byte is included: 9 bits give (9 + 7) / 8 = 2
    // bytes.
    const s32 n = (s.cursor + 7) / 8;
    d.bytes.assign(gg.Host(s.buffer), gg.Host(s.buffer) + n);
    d.length = static_cast<u32>(n);
    // Recorded before the drop test, so SentFrom counts lost datagrams too. The sender gets
    // send_result_ either way and cannot tell that one was lost.
    sent_.push_back(d);
    c.r3.u64 = send_result_;
    if (drop_ && drop_(d)) return;
    auto& box = inbox_[d.to];
    box.push_back(std::move(d));
    // The hook sees the datagram just queued; if it answers true, that one moves ahead of the one
    // before it. With a single waiting datagram the hook is not asked.
    if (reorder_ && box.size() >= 2 && reorder_(box.back())) std::swap(box[box.size() - 1], box[box.size() - 2]);
  }

  void OnReceive(PPCContext& c, u8* b) {
    Guest gg(c, b);
    auto& box = inbox_[gg.Read<u32>(c.r3.u32 + 4)];
    // r3 carries the transport on entry and the result on return, so the endpoint is read before
    // the 0 for an empty inbox is stored.
    c.r3.u64 = 0;
    if (box.empty()) return;
    const Datagram d = std::move(box.front());
    box.pop_front();
    const BitStream& s = gg.At(Ptr<BitStream>(c.r4.u32));
    // The copy is limited by the receiver's buffer, while the length word below is passed on as
    // stored in the datagram.
    const size_t n = std::min<size_t>(d.bytes.size(), static_cast<size_t>(s.capacity));
    std::memcpy(gg.Host(s.buffer), d.bytes.data(), n);
    for (u32 i = 0; i < 5; ++i) gg.Write<u32>(c.r5.u32 + 4 * i, d.from);
    gg.Write<u32>(c.r6.u32, d.length);
    c.r3.u64 = 1;
  }

  size_t SentFrom(u32 endpoint) const {
    size_t n = 0;
    for (const Datagram& d : sent_) n += d.from == endpoint ? 1 : 0;
    return n;
  }

  core::testing::HeapWorld world{env};
  FakeFunction& send_ = env.AddFake("transport send");
  FakeFunction& receive_ = env.AddFake("transport receive");
  FakeFunction& idle_ = env.AddFake("transport idle");
  FakeFunction& factory_ = env.AddFake("test factory");
  FakeFunction& type_ = env.AddFake("test type");
  FakeFunction& write_ = env.AddFake("test write");
  FakeFunction& read_ = env.AddFake("test read");
  u32 transport_vtable_ = 0;
  u32 test_vtable_ = 0;
  u32 host_ = 0;
  u32 joiner_ = 0;
  u64 send_result_ = 1;
  std::map<u32, std::deque<Datagram>> inbox_;
  std::vector<Datagram> sent_;
  std::function<bool(const Datagram&)> drop_;
  std::function<bool(const Datagram&)> reorder_;
  std::vector<u32> delivered_;
};

}  // namespace corvale::guest::app::net
