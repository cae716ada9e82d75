// Sessions and peers: adding, connecting, accepting, closing and removing
// peers, the join protocol and the reception loop.
#include "guest/app/net/net.h"

namespace corvale::guest::app::net {

// A peer already closed keeps its first reason.
void NetPeerClose(Guest& g, u32 peer, s32 reason) {
  NetPeer& p = g.At(Ptr<NetPeer>(peer));
  if (p.close_reason != 0) return;
  p.close_reason = reason;
  g.Call(address::kNetPeerFlush, peer);
  g.At(Ptr<NetPeer>(peer)).state = 0;
}
GUEST_FUNCTION(0x82266E88, NetPeerClose);

}  // namespace corvale::guest::app::net
