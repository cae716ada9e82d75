// Sessions and peers: adding, connecting, accepting, closing and removing
// peers, the join protocol and the reception loop.
#include "guest/app/net/net.h"
#include "guest/core/memory.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::app::net {

namespace {

// Mixed into every join token; peers that talk to each other share it.
constexpr u32 kTokenMask = 0x6A09E667;

// These are the values of the 4-bit kind that opens each record. Kinds 0, 1 and 2 are handled by
// the session, so they also work for a sender that has no peer yet. Kind 5 and the kinds matched
// by number in NetPeerHandleRecord need an existing peer.
constexpr u32 kRecordJoin = 0;
constexpr u32 kRecordRefusal = 1;
constexpr u32 kRecordOutOfBand = 2;
constexpr u32 kRecordLeave = 5;

// The block of the registry pool's allocator (slot 4 of the arena at +40).
u32 PoolAllocate(Guest& g, s32 size, s32 last) {
  // The pool is built by the first request for it, so an allocation here needs no earlier set-up
  // call.
  const u32 pool = g.Call(guest::app::routine::GetRegistryPool);
  const u32 arena = g.Read<u32>(pool + 40);
  return g.CallVirtual<u32>(arena, 4, size, 0u, 0u, last);
}

// Hands a block back to the heap that owns it (its allocator's slot 5).
void GiveBack(Guest& g, u32 block) {
  // Zero is accepted so that callers can hand over both halves of a pair when only one was
  // allocated. A block that no heap claims is left alone.
  if (block == 0) return;
  if (const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, block)) {
    g.CallVirtual(g.Read<u32>(heap + 40), 5, block);
  }
}

// Sends a packet of one record built by `fill` to a key, ignoring a failed
// send (join requests and refusals).
template <class Fill>
void SendOneRecord(Guest& g, u32 session, u32 key, Fill fill) {
  GuestFrame frame(g, kOutPacketBytes);
  const u32 packet = frame.Locals();
  // The packet goes straight to the transport by key, without a peer, so a sender that was never
  // added can still be answered.
  const u32 transport = g.At(Ptr<NetSession>(session)).transport;
  g.Call(guest::app::routine::OutPacketConstruct, packet, transport);
  fill(packet);
  if (g.At(Ptr<BitStream>(packet)).cursor > 0) g.CallVirtual<u32>(transport, kTransportSlotSend, key, packet);
}

}  // namespace

// The block must hold a whole NetPeer, and the key must lie outside it, because the block is
// cleared before the key is copied. Clearing also gives state 0, no close reason and no buffers:
// the peer ignores records until NetPeerConnect or NetPeerAccept moves it on.
void NetPeerConstruct(Guest& g, u32 peer, u32 session, u32 id, s32 buffer_size, u32 key, u32 close_notice) {
  std::memset(g.Host(peer), 0, sizeof(NetPeer));
  NetPeer& p = g.At(Ptr<NetPeer>(peer));
  p.session = session;
  p.id = id;
  std::memmove(p.key, g.Host(key), kPeerKeyBytes);
  p.echo_ping = -1;
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  p.latency = zero;
  p.send_rate = zero;
  p.close_notice = close_notice;
  p.buffer_size = buffer_size;
  for (u32 c = 0; c < kChannelCount; ++c) {
    // Each channel's stream points at the start of its own NetChannel, inside the peer block. The
    // peer therefore cannot be copied to another address without setting these pointers again, and
    // NetPeerReleaseBuffers has nothing to free for them.
    p.channels[c].stream.buffer = peer + static_cast<u32>(offsetof(NetPeer, channels)) + c * sizeof(NetChannel);
    p.channels[c].stream.capacity = kChannelBytes;
  }
}
GUEST_FUNCTION(0x82265298, NetPeerConstruct);

// The token is a random word followed by that word mixed with the session's key and the mask, 64
// bits in all. With a token_key of 0 and a random word of 1, the second word is 0x6A09E666.
// CheckJoinToken repeats the mix, so the two must change together.
void WriteJoinToken(Guest& g, u32 session, u32 stream) {
  const u32 a = g.Call(guest::core::routine::RandomInt);
  const u32 b = a ^ g.At(Ptr<NetSession>(session)).token_key ^ kTokenMask;
  g.Call(guest::core::routine::BitStreamWriteU32, stream, a, 32, 1u);
  g.Call(guest::core::routine::BitStreamWriteU32, stream, b, 32, 1u);
}
GUEST_FUNCTION(0x822651A0, WriteJoinToken);

u32 CheckJoinToken(Guest& g, u32 session, u32 stream) {
  // Both words are taken before the comparison, so the stream stands just past the token whether
  // it matches or not. Callers rely on this to go on reading the record.
  const u32 a = ReadStreamBits(g, stream, 32, true);
  const u32 b = ReadStreamBits(g, stream, 32, true);
  return b == (a ^ g.At(Ptr<NetSession>(session)).token_key ^ kTokenMask) ? 1 : 0;
}
GUEST_FUNCTION(0x82265218, CheckJoinToken);

void NetPeerReleaseBuffers(Guest& g, u32 peer) {
  NetPeer& p = g.At(Ptr<NetPeer>(peer));
  // Each field is zeroed once its block is returned, so a second call does nothing. This has to
  // run before the peer block is freed, since the pointers are stored in it.
  for (be<u32>* field : {&p.out_of_order, &p.reliable_queue}) {
    if (*field != 0) {
      GiveBack(g, *field);
      *field = 0;
    }
  }
}
GUEST_FUNCTION(0x82265370, NetPeerReleaseBuffers);

u32 ReceiveDatagram(Guest& g, u32 transport, u32 stream, u32 key, u32 length) {
  // Key, length and cursor are reset for each datagram because the reception loop reuses the same
  // storage. PeerKeysEqual compares every byte of a key, so bytes left from the previous sender
  // could spoil a match.
  std::memset(g.Host(key), 0, kPeerKeyBytes);
  g.Write<u32>(length, 0);
  g.At(Ptr<BitStream>(stream)).cursor = 0;
  return g.CallVirtual<u32>(transport, kTransportSlotReceive, stream, key, length) & 0xFF;
}
GUEST_FUNCTION(0x82265BF8, ReceiveDatagram);

void NetSessionAddPeer(Guest& g, u32 result, u32 session, u32 key, u32 close_notice) {
  // The result stays 0 when the table is full or the allocation fails; callers see no difference
  // between the two.
  g.Write<u32>(result, 0);
  const NetSession& s = g.At(Ptr<NetSession>(session));
  s32 slot = 0;
  while (slot < s.capacity && g.Read<u32>(s.peers + 4 * static_cast<u32>(slot)) != 0) ++slot;
  if (slot >= s.capacity) return;
  const u32 r = g.Call(guest::core::routine::RandomInt);
  // The low byte is the slot, the next byte is the table number 0, and the upper half is random
  // with bit 16 forced on, so an id is never 0. A random value of 0x1234 and slot 3 give
  // 0x12350003. The slot has to fit in one byte, because Lookup takes it from there.
  const u32 id = (r << 16) | 0x10000 | static_cast<u32>(slot);
  const u32 block = PoolAllocate(g, sizeof(NetPeer), -1);
  if (block == 0) return;
  g.Call(guest::app::routine::NetPeerConstruct, block, session, id, g.At(Ptr<NetSession>(session)).buffer_size.value(), key,
         close_notice);
  // The slot is filled only after construction, so Lookup never returns a half-built peer.
  g.Write<u32>(g.At(Ptr<NetSession>(session)).peers + 4 * static_cast<u32>(slot), block);
  g.Write<u32>(result, id);
}
GUEST_FUNCTION(0x82265FA8, NetSessionAddPeer);

void NetSessionRemovePeer(Guest& g, u32 session, u32 id) {
  // Lookup compares the full id, so an old id whose slot now holds another peer removes nothing.
  // It searches the installed session, which must be the one passed here, as the slot is cleared
  // through that argument.
  const u32 peer = g.Call(guest::app::routine::Lookup, id);
  if (peer == 0) return;
  g.Call(guest::app::routine::NetPeerReleaseBuffers, peer);
  g.Call(guest::core::routine::FreeToOwningHeap, peer);
  g.Write<u32>(g.At(Ptr<NetSession>(session)).peers + 4 * (id & 0xFF), 0);
}
GUEST_FUNCTION(0x822660A0, NetSessionRemovePeer);

void HandleOutOfBandItem(Guest& g, u32 session, u32 stream, u32 key, u32 sender) {
  BitStream& s = g.At(Ptr<BitStream>(stream));
  if (g.Call(guest::app::routine::CheckJoinToken, session, stream) == 0) {
    // Without a valid token the item's length is not read, so the rest of the datagram is skipped
    // by moving the cursor to its end.
    s.cursor = 8 * s.capacity;
    return;
  }
  // The item starts on a byte boundary. For a record at the start of the datagram, 4 bits of kind
  // and 64 of token put the cursor at 68, which rounds up to 72.
  s.cursor = (s.cursor + 7) & ~7;
  g.Call(guest::app::routine::ReadMessageItem, stream, g.At(Ptr<NetSession>(session)).id.value(), key, sender);
}
GUEST_FUNCTION(0x82266108, HandleOutOfBandItem);

void SendJoinRequest(Guest& g, u32 session, u32 key, u32 name) {
  // HandleJoinRequest reads the fields in this same order, after the reception loop has taken the
  // kind.
  SendOneRecord(g, session, key, [&](u32 packet) {
    g.Call(guest::core::routine::BitStreamWriteU32, packet, kRecordJoin, 4, 0u);
    g.Call(guest::app::routine::WriteJoinToken, session, packet);
    g.Call(guest::core::routine::BitStreamWriteString, packet, name);
  });
}
GUEST_FUNCTION(0x82266170, SendJoinRequest);

void SendRefusal(Guest& g, u32 session, u32 key, s32 reason) {
  SendOneRecord(g, session, key, [&](u32 packet) {
    g.Call(guest::core::routine::BitStreamWriteU32, packet, kRecordRefusal, 4, 0u);
    g.Call(guest::core::routine::BitStreamWriteS32, packet, reason, 32, 1u);
  });
}
GUEST_FUNCTION(0x822661F8, SendRefusal);

void NetPeerSendLeave(Guest& g, u32 peer) {
  const s32 state = g.At(Ptr<NetPeer>(peer)).state;
  // Leaving sets the state to 0, so a second call sends nothing. The close reason is not touched.
  if (state != 1 && state != 2) return;
  GuestFrame frame(g, kOutPacketBytes);
  const u32 packet = frame.Locals();
  const u32 session = g.At(Ptr<NetPeer>(peer)).session;
  g.Call(guest::app::routine::OutPacketConstruct, packet, g.At(Ptr<NetSession>(session)).transport.value());
  g.Call(guest::core::routine::BitStreamWriteU32, packet, kRecordLeave, 4, 0u);
  g.Call(guest::app::routine::NetPeerSendPacket, peer, peer + 8, packet);
  g.At(Ptr<NetPeer>(peer)).state = 0;
}
GUEST_FUNCTION(0x82266850, NetPeerSendLeave);

void NetSessionDestroy(Guest& g, u32 session) {
  for (s32 i = 0; i < g.At(Ptr<NetSession>(session)).capacity; ++i) {
    const u32 slot = g.At(Ptr<NetSession>(session)).peers + 4 * static_cast<u32>(i);
    const u32 peer = g.Read<u32>(slot);
    if (peer == 0) continue;
    // The leave record goes out through the session's transport, so every peer is dealt with
    // before the transport is deleted. The peer's buffers go before the peer that points at them.
    g.Call(guest::app::routine::NetPeerSendLeave, peer);
    g.Call(guest::app::routine::NetPeerReleaseBuffers, peer);
    g.Call(guest::core::routine::FreeToOwningHeap, peer);
    g.Write<u32>(slot, 0);
  }
  NetSession& s = g.At(Ptr<NetSession>(session));
  GiveBack(g, s.peers);
  g.At(Ptr<NetSession>(session)).peers = 0;
  if (const u32 transport = g.At(Ptr<NetSession>(session)).transport) {
    g.CallVirtual(transport, kTransportSlotDelete, 1u);
  }
  // From here on Lookup finds no peer. The session's own block is still allocated;
  // DestroyNetSession frees it.
  g.Write<u32>(guest::core::title::kRegistryTable, 0);
}
GUEST_FUNCTION(0x82266CE0, NetSessionDestroy);

// A peer already closed keeps its first reason.
void NetPeerClose(Guest& g, u32 peer, s32 reason) {
  NetPeer& p = g.At(Ptr<NetPeer>(peer));
  if (p.close_reason != 0) return;
  // The reason is stored before the flush, so a close raised again during the flush returns at
  // once. State 0 comes last, and from then on NetPeerHandleRecord drops what arrives. The peer
  // keeps its slot until NetSessionRemovePeer or NetSessionDestroy frees it.
  p.close_reason = reason;
  g.Call(guest::app::routine::NetPeerFlush, peer);
  g.At(Ptr<NetPeer>(peer)).state = 0;
}
GUEST_FUNCTION(0x82266E88, NetPeerClose);

u32 NetPeerAllocateBuffers(Guest& g, u32 peer) {
  const s32 size = g.At(Ptr<NetPeer>(peer)).buffer_size;
  const u32 a = PoolAllocate(g, size, 0);
  g.At(Ptr<NetPeer>(peer)).out_of_order = a;
  const u32 b = PoolAllocate(g, size, 0);
  g.At(Ptr<NetPeer>(peer)).reliable_queue = b;
  // With a size of zero or less the peer counts as ready whatever the allocator returned.
  if (size <= 0) return 1;
  if (a != 0 && b != 0) return 1;
  GiveBack(g, a);
  GiveBack(g, b);
  NetPeer& p = g.At(Ptr<NetPeer>(peer));
  // The fields are cleared before the close because closing flushes the peer, which must not find
  // pointers to blocks already given back.
  p.out_of_order = 0;
  p.reliable_queue = 0;
  g.Call(guest::app::routine::NetPeerClose, peer, static_cast<s32>(kNoBuffers));
  return 0;
}
GUEST_FUNCTION(0x82266ED0, NetPeerAllocateBuffers);

u32 NetPeerConnect(Guest& g, u32 peer, u32 name) {
  if ((g.Call(guest::app::routine::NetPeerAllocateBuffers, peer) & 0xFF) == 0) return 0;
  g.Call(guest::core::routine::StrCopyBounded, peer + offsetof(NetPeer, name), name, 8);
  // A return of 1 means that the request was handed over, not that the other side agreed: the peer
  // waits in state 1, where PackMessage sends nothing.
  g.At(Ptr<NetPeer>(peer)).state = 1;
  g.Call(guest::app::routine::SendJoinRequest, g.At(Ptr<NetPeer>(peer)).session.value(), peer + 8, peer + offsetof(NetPeer, name));
  return 1;
}
GUEST_FUNCTION(0x82267000, NetPeerConnect);

u32 NetPeerHandleRecord(Guest& g, u32 peer, u32 kind, u32 stream) {
  if (g.At(Ptr<NetPeer>(peer)).state == 0) {
    BitStream& s = g.At(Ptr<BitStream>(stream));
    // A peer in state 0 takes no records, and moving the cursor to the end leaves the reception
    // loop nothing more to read from this datagram.
    s.cursor = 8 * s.capacity;
    return 0;
  }
  switch (kind) {
    case 3: g.Call(guest::app::routine::NetPeerHandlePing, peer, stream); break;
    case 4: g.Call(guest::app::routine::NetPeerHandlePong, peer, stream); break;
    case 5: g.Call(guest::app::routine::NetPeerClose, peer, static_cast<s32>(kLeft)); break;
    case 6: g.Call(guest::app::routine::NetPeerHandleAck, peer, stream); break;
    case 7:
    case 8:
    // Kinds 7, 8 and 9 carry channels 0, 1 and 2, so kind 9 brings data for the channel on which
    // the welcome is sent.
    case 9: g.Call(guest::app::routine::NetPeerHandleChannelData, peer, kind - 7, stream); break;
    // Returning 0 hands the kind back to the reception loop, which tries the session's own
    // records. It also skips the update below, so such a record does not count as a sign of life.
    default: return 0;
  }
  NetPeer& p = g.At(Ptr<NetPeer>(peer));
  p.last_received = p.clock.value();
  return 1;
}
GUEST_FUNCTION(0x82267238, NetPeerHandleRecord);

void NetSessionConnect(Guest& g, u32 result, u32 session, u32 key, u32 name, u32, u32 close_notice) {
  if (g.Read<u32>(guest::app::title::kStatus) != 0) g.Write<u32>(guest::app::title::kStatus, 0);
  GuestFrame frame(g, 8);
  // The new id goes to a local word first; the caller's result receives it only once the join
  // request is sent, and is 0 otherwise.
  g.Call(guest::app::routine::NetSessionAddPeer, frame.Locals(), session, key, close_notice);
  const u32 id = g.Read<u32>(frame.Locals());
  g.Write<u32>(result, 0);
  if (id == 0) return;
  const u32 peer = g.Call(guest::app::routine::Lookup, id);
  if (peer != 0 && (g.Call(guest::app::routine::NetPeerConnect, peer, name) & 0xFF) != 0) {
    g.Write<u32>(result, id);
    return;
  }
  // A peer that could not get its buffers is removed so that it does not keep a slot.
  g.Call(guest::app::routine::NetSessionRemovePeer, session, id);
}
GUEST_FUNCTION(0x82267490, NetSessionConnect);

void HandleRefusal(Guest& g, u32, u32 stream, u32 sender) {
  // The reason is read before the peer is looked up, so the stream moves past the record even for
  // an unknown sender.
  const s32 reason = static_cast<s32>(ReadStreamBits(g, stream, 32, true, true));
  const u32 peer = g.Call(guest::app::routine::Lookup, sender);
  if (peer != 0 && g.At(Ptr<NetPeer>(peer)).close_reason == 0) g.Call(guest::app::routine::NetPeerClose, peer, reason);
}
GUEST_FUNCTION(0x82267620, HandleRefusal);

u32 NetPeerAccept(Guest& g, u32 peer) {
  if ((g.Call(guest::app::routine::NetPeerAllocateBuffers, peer) & 0xFF) == 0) return 0;
  // State 2 has to be set first, since PackMessage returns at once in any other state.
  g.At(Ptr<NetPeer>(peer)).state = 2;
  GuestFrame frame(g, 8);
  // The welcome is built in the frame from its class table address alone. The two zeros passed
  // below mean no interest filter and no prepared stream, so the message writes itself.
  g.Write<u32>(frame.Locals(), guest::app::title::kWelcomeVtable);
  g.Call(guest::app::routine::PackMessage, peer, 2u, frame.Locals(), 0u, 0u);
  NetPeer& p = g.At(Ptr<NetPeer>(peer));
  // The peer starts as if a pong had just arrived.
  p.pong_received = p.clock.value();
  return 1;
}
GUEST_FUNCTION(0x822676A0, NetPeerAccept);

void HandleJoinRequest(Guest& g, u32 session, u32 stream, u32 key, u32 sender) {
  GuestFrame frame(g, 16);
  const u32 name = frame.Locals();
  const u32 result = name + 8;
  const bool valid = (g.Call(guest::app::routine::CheckJoinToken, session, stream) & 0xFF) != 0;
  // The name is read even after a bad token, which leaves the stream past the whole record on
  // every path.
  g.Call(guest::core::routine::BitStreamReadString, stream, name, 8);
  // A sender that already has a peer gets no answer, so a repeated join request neither adds a
  // second peer nor refuses the first.
  if (g.At(Ptr<NetSession>(session)).accepting == 0 || g.Call(guest::app::routine::Lookup, sender) != 0) return;
  s32 reason = 0;
  if (!valid) {
    reason = kBadToken;
  } else if (g.Call(guest::core::routine::StrCompare, name, session + offsetof(NetSession, name), 1u) != 0) {
    // The names compare ignoring letter case (the comparison's fold flag).
    reason = kWrongName;
  } else if (const u32 check = g.At(Ptr<NetSession>(session)).accept_check;
             check != 0 && (g.CallAt<u32>(check) & 0xFF) == 0) {
    // The check is optional: without one, a request with a good token and name goes on to the slot
    // search.
    reason = kRefused;
  } else {
    g.Call(guest::app::routine::NetSessionAddPeer, result, session, key, g.At(Ptr<NetSession>(session)).close_notice.value());
    const u32 id = g.Read<u32>(result);
    const u32 peer = id != 0 ? g.Call(guest::app::routine::Lookup, id) : 0;
    if (peer == 0) {
      // This also covers a failed allocation, as NetSessionAddPeer gives id 0 for both.
      reason = kSessionFull;
    } else if ((g.Call(guest::app::routine::NetPeerAccept, peer) & 0xFF) != 0) {
      // The notice runs after the peer reached state 2 and its welcome was packed, so the callback
      // can already look up the id.
      if (const u32 joined = g.At(Ptr<NetSession>(session)).joined_notice) g.CallAt(joined, id);
      return;
    } else {
      g.Call(guest::app::routine::SendRefusal, session, key, static_cast<s32>(kNoBuffers));
      // Removal matters here: a closed peer left in its slot would still match its key, and later
      // requests from that sender would be ignored.
      g.Call(guest::app::routine::NetSessionRemovePeer, session, id);
      return;
    }
  }
  g.Call(guest::app::routine::SendRefusal, session, key, reason);
}
GUEST_FUNCTION(0x82267C70, HandleJoinRequest);

// The reception loop. Records are read within the datagram: the stream's
// capacity is the datagram's length (a length word above the buffer is
// clamped to it), so no record is taken from outside it.
void NetSessionReceive(Guest& g, u32 session) {
  GuestFrame frame(g, sizeof(BitStream) + kLocalStreamBytes + kPeerKeyBytes + 8);
  const u32 stream = frame.Locals();
  const u32 data = stream + sizeof(BitStream);
  const u32 key = data + kLocalStreamBytes;
  const u32 length_word = key + kPeerKeyBytes;
  InitStream(g, stream, data, kLocalStreamBytes);
  const u32 transport = g.At(Ptr<NetSession>(session)).transport;
  for (;;) {
    // The previous round shrank the capacity to its datagram's length, so the full buffer is
    // offered again before each receive.
    g.At(Ptr<BitStream>(stream)).capacity = kLocalStreamBytes;
    g.At(Ptr<BitStream>(stream)).overflow = 0;
    if (g.Call(guest::app::routine::ReceiveDatagram, transport, stream, key, length_word) == 0) break;
    // The comparison is unsigned, so a length word with its top bit set becomes the buffer size,
    // not a negative length.
    const s32 length = static_cast<s32>(std::min<u32>(g.Read<u32>(length_word), kLocalStreamBytes));
    g.At(Ptr<BitStream>(stream)).capacity = length;
    // The length word is reused for the sender's id, which is why the length is taken out first.
    // The id is 0 when no peer has this key.
    g.Call(guest::app::routine::FindIdByKey, length_word, session, key);
    const u32 sender = g.Read<u32>(length_word);
    // A partly read last byte counts as finished: with 10 bytes and the cursor at bit 73, (73 + 7)
    // / 8 is 10 and the loop ends, so padding is not read as a record.
    while ((g.At(Ptr<BitStream>(stream)).cursor + 7) / 8 < length) {
      const u32 kind = ReadStreamBits(g, stream, 4, false);
      // The peer is looked up again for each record, so no pointer is held across handlers, which
      // can run callbacks.
      const u32 peer = g.Call(guest::app::routine::Lookup, sender);
      if (peer != 0 && (g.Call(guest::app::routine::NetPeerHandleRecord, peer, kind, stream) & 0xFF) != 0) continue;
      if (kind == kRecordJoin) {
        g.Call(guest::app::routine::HandleJoinRequest, session, stream, key, sender);
      } else if (kind == kRecordRefusal) {
        g.Call(guest::app::routine::HandleRefusal, session, stream, sender);
      } else if (kind == kRecordOutOfBand) {
        g.Call(guest::app::routine::HandleOutOfBandItem, session, stream, key, sender);
      } else {
        // An unknown kind has no known length, so the next record cannot be found. The rest of
        // this datagram is dropped and the next one is received.
        break;
      }
    }
  }
}
GUEST_FUNCTION(0x82267DA0, NetSessionReceive);

}  // namespace corvale::guest::app::net
