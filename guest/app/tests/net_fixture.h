// A guest fixture for the network layer: sessions and peers laid out in
// scratch memory, as an implementation that opens sessions installs them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "guest/app/net/net.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"

namespace corvale::guest::app::net {

class NetTest : public guest::testing::GuestTest {
 protected:
  // A session record with `capacity` empty slots, not installed.
  u32 MakeSession(s32 capacity, u32 id, s32 buffer_size = 256) {
    const u32 session = env.Alloc(sizeof(NetSession));
    std::memset(g.Host(session), 0, sizeof(NetSession));
    NetSession& s = g.At(Ptr<NetSession>(session));
    s.capacity = capacity;
    s.buffer_size = buffer_size;
    s.id = id;
    if (capacity > 0) {
      s.peers = env.Alloc(4 * static_cast<u32>(capacity));
      std::memset(g.Host(s.peers), 0, 4 * static_cast<u32>(capacity));
    }
    return session;
  }

  // Installs a session in table slot 0 as the current one.
  void Install(u32 session) {
    g.Write<u32>(guest::core::title::kRegistryTable, session);
    g.Write<u32>(guest::core::title::kCurrentSessionId, g.At(Ptr<NetSession>(session)).id);
  }

  // A zeroed peer record in a slot, with its key words all `key`.
  u32 PutPeer(u32 session, u32 slot, u32 id, u32 key = 0, s32 state = 2) {
    const u32 peer = env.Alloc(sizeof(NetPeer));
    std::memset(g.Host(peer), 0, sizeof(NetPeer));
    NetPeer& p = g.At(Ptr<NetPeer>(peer));
    p.session = session;
    p.id = id;
    for (auto& word : p.key) word = key;
    p.state = state;
    for (u32 c = 0; c < kChannelCount; ++c) {
      const u32 buffer = peer + offsetof(NetPeer, channels) + c * sizeof(NetChannel);
      p.channels[c].stream.buffer = buffer;
      p.channels[c].stream.capacity = kChannelBytes;
    }
    g.Write<u32>(g.At(Ptr<NetSession>(session)).peers + 4 * slot, peer);
    return peer;
  }

  // A fresh stream over `capacity` bytes of `fill` bytes.
  u32 NewStream(s32 capacity, u8 fill = 0) {
    const u32 data = env.Alloc(static_cast<u32>(capacity));
    std::memset(g.Host(data), fill, static_cast<u32>(capacity));
    const u32 stream = env.Alloc(sizeof(BitStream));
    InitStream(g, stream, data, capacity);
    return stream;
  }

  static u32 Id(u32 generation, u32 slot) { return (generation << 17) | 0x10000 | slot; }

  NetPeer& Peer(u32 peer) { return g.At(Ptr<NetPeer>(peer)); }
  BitStream& Channel(u32 peer, u32 c) { return Peer(peer).channels[c].stream; }
};

}  // namespace corvale::guest::app::net
