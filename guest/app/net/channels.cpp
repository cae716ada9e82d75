// Peer channels: packets built from the three channels and the control
// records, the reliable queue with acknowledgement and resend, sequenced
// and reliable reception with the out-of-order buffer, the per-frame
// updates with their timers, and the latency and send-rate statistics.
#include <cmath>

#include "guest/app/net/net.h"
#include "guest/kit/fp.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::app::net {

namespace {

// Packs three message channels and the control records into datagrams for one peer and unpacks
// them again. Game code fills a channel's bit stream; NetPeerBuildPacket numbers its contents and
// sends them, and for channel 2 a copy stays in the reliable queue until NetPeerHandleAck drops
// it. On the receiving side, channel 2 is delivered in sequence through a sorted buffer, while the
// other channels skip over losses. The timers compare against the peer's own clock, which
// NetPeerUpdate advances, and sequence numbers run modulo 1024.
constexpr u32 kRecordPing = 3;
constexpr u32 kRecordPong = 4;
constexpr u32 kRecordAck = 6;
// The three channels use record types 7, 8 and 9.
constexpr u32 kRecordChannel = 7;  // + channel

constexpr u32 kQueueHeader = 12;  // sequence, length, resends, clock sent
constexpr u32 kStoredHeader = 8;  // sequence, length

// Rounds up to a multiple of 4 so that the next record's header stays aligned: 5 becomes 8, and 8
// stays 8. Writers and walkers of both buffers must use the same rounding, or a walk lands inside
// a record.
constexpr s32 Padded(s32 length) { return (length + 3) & ~3; }
// A partly used byte counts as a whole one: 17 bits take 3 bytes.
s32 WholeBytes(s32 bits) { return (bits + 7) / 8; }

u32 ChannelStream(u32 peer, u32 c) {
  return peer + static_cast<u32>(offsetof(NetPeer, channels)) + c * sizeof(NetChannel) +
         static_cast<u32>(offsetof(NetChannel, stream));
}

NetPeer& PeerAt(Guest& g, u32 peer) { return g.At(Ptr<NetPeer>(peer)); }
NetChannel& ChannelAt(Guest& g, u32 peer, u32 c) { return PeerAt(g, peer).channels[c]; }

void Write(Guest& g, u32 stream, u32 value, s32 bits) {
  g.Call(guest::core::routine::BitStreamWriteU32, stream, value, bits, 0u);
}

s32 Interval(Guest& g, u32 global) { return g.Read<s32>(global); }

float TitleFloat(Guest& g, u32 address) { return g.Read<float>(address); }

// (ONE - w)·x + w·previous, the final sum fused with the first product.
float Smooth(Guest& g, float w, float x, float previous) {
  const float one = TitleFloat(g, guest::core::title::kFloatOne);
  // The weight belongs to the old value, so a larger w reacts more slowly. With w = 0.75, x = 10
  // and previous = 20 the result is 2.5 + 15 = 17.5.
  return qel::FusedMultiplyAdd(one - w, x, w * previous);
}

void ReadItems(Guest& g, u32 peer, u32 data, s32 length) {
  const NetPeer& p = PeerAt(g, peer);
  const u32 session_id = g.At(Ptr<NetSession>(p.session.value())).id;
  g.Call(guest::app::routine::ReadMessageItems, data, length, session_id, peer + 8, p.id.value());
}

// Builds an OutPacket in `frame` for the peer's session.
u32 OpenPacket(Guest& g, const GuestFrame& frame, u32 peer) {
  const u32 packet = frame.Locals();
  const u32 session = PeerAt(g, peer).session;
  g.Call(guest::app::routine::OutPacketConstruct, packet, g.At(Ptr<NetSession>(session)).transport.value());
  return packet;
}

s32 PacketBytes(Guest& g, u32 packet) { return WholeBytes(g.At(Ptr<BitStream>(packet)).cursor); }

}  // namespace

void OutPacketConstruct(Guest& g, u32 packet, u32 transport) {
  // The bit stream sits at the very start of the packet, which is why the packet's address can be
  // passed wherever a stream is expected.
  InitStream(g, packet, packet + kOutPacketData, kDatagramBytes);
  g.Write<u32>(packet + kOutPacketTransport, transport);
  // Comes after the stream and transport are set up, since the transport receives the finished
  // packet and may write to it. The builders take their starting cursor after this call for that
  // reason.
  g.CallVirtual(transport, kTransportSlotStart, packet);
}
GUEST_FUNCTION(0x82264CC8, OutPacketConstruct);

// The header is 4 + 10 + 10 = 24 bits, the 3 bytes that the room sums elsewhere add to a length.
// Ten bits hold lengths up to 1023.
void WriteChannelRecord(Guest& g, u32, u32 c, u32 packet, u32 sequence, s32 length, u32 data) {
  Write(g, packet, kRecordChannel + c, 4);
  Write(g, packet, sequence, 10);
  Write(g, packet, static_cast<u32>(length), 10);
  g.Call(guest::core::routine::BitStreamWriteBytes, packet, length, data);
}
GUEST_FUNCTION(0x82265400, WriteChannelRecord);

void NetPeerWriteControl(Guest& g, u32 peer, u32 packet) {
  const s32 clock = PeerAt(g, peer).clock;
  // Acknowledges the last reliable record delivered in order; records waiting in the out-of-order
  // buffer are not covered. The sender therefore keeps them and goes on resending.
  if (clock - PeerAt(g, peer).ack_sent >= Interval(g, guest::app::title::kAckInterval)) {
    Write(g, packet, kRecordAck, 4);
    Write(g, packet, static_cast<u32>(ChannelAt(g, peer, 2).last_received.value()), 10);
    PeerAt(g, peer).ack_sent = clock;
  }
  if (clock - PeerAt(g, peer).ping_sent > Interval(g, guest::app::title::kPingInterval)) {
    Write(g, packet, kRecordPing, 4);
    // The ping carries the clock in steps of 10, cut to 12 bits: a clock of 50000 goes out as 5000
    // & 0xFFF = 904.
    Write(g, packet, static_cast<u32>(clock / 10) & 0xFFF, 12);
    PeerAt(g, peer).ping_sent = clock;
  }
  // A value of -1 means that no ping is waiting for its answer. Resetting it after the write gives
  // one pong for a received ping; if two pings arrive before a packet is built, the later one is
  // answered.
  if (const s32 echo = PeerAt(g, peer).echo_ping; echo >= 0) {
    Write(g, packet, kRecordPong, 4);
    Write(g, packet, static_cast<u32>(echo / 10), 12);
    PeerAt(g, peer).echo_ping = -1;
  }
}
GUEST_FUNCTION(0x82265470, NetPeerWriteControl);

// The padded record must fit: appending checks the whole record it writes.
void NetPeerEnqueueReliable(Guest& g, u32 peer, u32 sequence, s32 length, u32 data) {
  const NetPeer& p = PeerAt(g, peer);
  const s32 used = p.reliable_used;
  // The sum counts header and padding, so 5 bytes of data need 12 + 8 = 20 bytes of room. A full
  // queue closes the peer, since dropping a reliable record silently would stall the receiver at
  // the gap.
  if (length < 0 || used + static_cast<s32>(kQueueHeader) + Padded(length) > p.buffer_size) {
    g.Call(guest::app::routine::NetPeerClose, peer, static_cast<s32>(kQueueFull));
    return;
  }
  const u32 record = p.reliable_queue + static_cast<u32>(used);
  g.Write<u32>(record, sequence);
  g.Write<u16>(record + 4, static_cast<u16>(length));
  g.Write<u16>(record + 6, 0);
  // Stamped with the present clock because NetPeerWriteChannel writes the record into the packet
  // right afterwards. The first resend is due one full interval later.
  g.Write<s32>(record + 8, p.clock);
  std::memmove(g.Host(record + kQueueHeader), g.Host(data), static_cast<u32>(length));
  PeerAt(g, peer).reliable_used = used + static_cast<s32>(kQueueHeader) + Padded(length);
}
GUEST_FUNCTION(0x82265570, NetPeerEnqueueReliable);

void NetPeerResendReliable(Guest& g, u32 peer, u32 packet, s32 room) {
  const s32 resend = Interval(g, guest::app::title::kResendInterval);
  for (s32 at = 0; at < PeerAt(g, peer).reliable_used;) {
    const u32 record = PeerAt(g, peer).reliable_queue + static_cast<u32>(at);
    const s32 length = g.Read<u16>(record + 4);
    const s32 clock = PeerAt(g, peer).clock;
    // A record that is due but too large for the room is passed over, and smaller ones behind it
    // may still go out. It keeps its old stamp and so stays due for the next packet.
    if (clock - g.Read<s32>(record + 8) >= resend && length + 3 <= room) {
      g.Call(guest::app::routine::WriteChannelRecord, peer, 2u, packet, g.Read<u32>(record), length, record + kQueueHeader);
      g.Write<u16>(record + 6, static_cast<u16>(g.Read<u16>(record + 6) + 1));
      // The new stamp stops the same record from being due again at once, and the loop in
      // NetPeerFlush relies on that to end.
      g.Write<s32>(record + 8, clock);
      room -= length + 3;
    }
    at += static_cast<s32>(kQueueHeader) + Padded(length);
  }
}
GUEST_FUNCTION(0x82265620, NetPeerResendReliable);

// Drops every queued record that the acknowledged sequence covers (modulo
// 1024, against the last sequence sent).
void NetPeerHandleAck(Guest& g, u32 peer, u32 stream) {
  const u32 a = ReadStreamBits(g, stream, 10);
  const u32 last = static_cast<u32>(ChannelAt(g, peer, 2).last_sent.value());
  s32 at = 0;
  while (at < PeerAt(g, peer).reliable_used) {
    const u32 queue = PeerAt(g, peer).reliable_queue;
    const u32 record = queue + static_cast<u32>(at);
    const u32 s = g.Read<u32>(record);
    const s32 size = static_cast<s32>(kQueueHeader) + Padded(g.Read<u16>(record + 4));
    // Keeps the sequences after a, up to the last one sent. With a = 3 and last = 10 that is 4 to
    // 10. After a wrap, with a = 1020 and last = 5, it is 1021 to 1023 and 0 to 5.
    const bool keep = last >= a ? (a < s && s <= last) : (s <= last || s > a);
    if (keep) {
      at += size;
      continue;
    }
    // Closing the gap brings the next record to the same offset, so at does not move on here.
    const s32 used = PeerAt(g, peer).reliable_used;
    std::memmove(g.Host(record), g.Host(record + static_cast<u32>(size)), static_cast<u32>(used - at - size));
    PeerAt(g, peer).reliable_used = used - size;
  }
}
GUEST_FUNCTION(0x822656D0, NetPeerHandleAck);

void NetPeerHandlePing(Guest& g, u32 peer, u32 stream) {
  PeerAt(g, peer).echo_ping = static_cast<s32>(ReadStreamBits(g, stream, 12)) * 10;
}
GUEST_FUNCTION(0x822657B0, NetPeerHandlePing);

void NetPeerHandlePong(Guest& g, u32 peer, u32 stream) {
  const s32 v = static_cast<s32>(ReadStreamBits(g, stream, 12));
  NetPeer& p = PeerAt(g, peer);
  p.pong_received = p.clock.value();
  // Undoes the cut made in the ping. For the ping value 904 and a clock of 50120, 50120 - 9040 =
  // 41080, and the mask leaves 120. This works because 40960, the span lost by the 12-bit cut, is
  // a multiple of 4096; a round trip of 4096 or more wraps.
  p.round_trip = (p.clock - v * 10) & 0xFFF;
}
GUEST_FUNCTION(0x822657F8, NetPeerHandlePong);

void NetPeerStoreOutOfOrder(Guest& g, u32 peer, u32 sequence, u32 data, s32 length) {
  const NetPeer& p = PeerAt(g, peer);
  const s32 size = static_cast<s32>(kStoredHeader) + Padded(length);
  const s32 used = p.out_of_order_used;
  // Dropping the record loses nothing for good: it was not acknowledged, so the sender will send
  // it again.
  if (used + size > p.buffer_size) return;
  const u32 buffer = p.out_of_order;
  s32 at = 0;
  while (at < used) {
    const u32 s = g.Read<u32>(buffer + static_cast<u32>(at));
    // A resent copy of a stored record is ignored. The buffer holds a sequence once, sorted by its
    // plain number without regard to wrapping.
    if (s == sequence) return;
    if (s > sequence) break;
    at += static_cast<s32>(kStoredHeader) + Padded(g.Read<u16>(buffer + static_cast<u32>(at) + 4));
  }
  const u32 record = buffer + static_cast<u32>(at);
  // Opens a gap of one record at the insert position; at the end of the buffer this moves 0 bytes.
  std::memmove(g.Host(record + static_cast<u32>(size)), g.Host(record), static_cast<u32>(used - at));
  g.Write<u32>(record, sequence);
  g.Write<u16>(record + 4, static_cast<u16>(length));
  std::memmove(g.Host(record + kStoredHeader), g.Host(data), static_cast<u32>(length));
  PeerAt(g, peer).out_of_order_used = used + size;
}
GUEST_FUNCTION(0x82265850, NetPeerStoreOutOfOrder);

void NetPeerUpdateLatency(Guest& g, u32 peer, s32) {
  EnterScalarFloatMode(g.ctx);
  const NetPeer& p = PeerAt(g, peer);
  // Positive once the last pong is older than the ping interval. The excess is added to the
  // sample, so latency rises while answers are missing: a round trip of 80 that is 500 overdue
  // counts as 580.
  const s32 overdue = (p.clock - p.pong_received) - Interval(g, guest::app::title::kPingInterval);
  s32 sample = p.round_trip;
  if (overdue > 0) sample += overdue;
  // The cap keeps a long silence from pushing the average up without limit.
  sample = std::min(sample, g.Read<s32>(guest::core::title::kTimebaseFrequency));
  const float w = TitleFloat(g, overdue > 0 ? guest::app::title::kWeightLate : guest::core::title::kFarPlaneFactor);
  const float scaled = TitleFloat(g, guest::core::title::kTickScale) * static_cast<float>(sample);
  PeerAt(g, peer).latency = Smooth(g, w, scaled, p.latency);
}
GUEST_FUNCTION(0x82265A70, NetPeerUpdateLatency);

float NetPeerGetLinkQuality(Guest& g, u32 peer) {
  EnterScalarFloatMode(g.ctx);
  const float one = TitleFloat(g, guest::core::title::kFloatOne);
  // Latency up to the kLevelStep constant costs nothing and gives quality 1. Beyond it the quality
  // falls in a straight line by the scale factor and stops at 0, because y is held at one.
  float x = PeerAt(g, peer).latency - TitleFloat(g, guest::core::title::kLevelStep);
  if (x < 0.0f) x = TitleFloat(g, guest::core::title::kFloatZero);
  const float y = std::min(one, x * TitleFloat(g, guest::app::title::kQualityScale));
  return one - y;
}
GUEST_FUNCTION(0x82265B28, NetPeerGetLinkQuality);

void NetPeerUpdateSendRate(Guest& g, u32 peer, s32 elapsed) {
  EnterScalarFloatMode(g.ctx);
  const NetPeer& p = PeerAt(g, peer);
  // Divides by the elapsed time, so elapsed must not be 0; NetPeerUpdate calls this only when it
  // is positive.
  const float rate =
      static_cast<float>(p.bytes_sent.value()) / (TitleFloat(g, guest::core::title::kTickScale) * static_cast<float>(elapsed));
  const float previous = p.send_rate;
  // Rising and falling rates have weights of their own, so the average can follow one direction
  // faster than the other.
  const float w = TitleFloat(g, rate > previous ? guest::app::title::kWeightRise : guest::core::title::kFacingThreshold);
  PeerAt(g, peer).send_rate = Smooth(g, w, rate, previous);
  // The byte count covers one update step and restarts here, after the rate has been taken from
  // it.
  PeerAt(g, peer).bytes_sent = 0;
}
GUEST_FUNCTION(0x82265B78, NetPeerUpdateSendRate);

void NetPeerSendPacket(Guest& g, u32 peer, u32 key, u32 packet) {
  const s32 cursor = g.At(Ptr<BitStream>(packet)).cursor;
  PeerAt(g, peer).bytes_sent = PeerAt(g, peer).bytes_sent + WholeBytes(cursor);
  if (cursor == 0) return;
  const u32 transport = g.Read<u32>(packet + kOutPacketTransport);
  // A failed send closes the peer at once; there is no second try at this level.
  if ((g.CallVirtual<u32>(transport, kTransportSlotSend, key, packet) & 0xFF) == 0) {
    g.Call(guest::app::routine::NetPeerClose, peer, static_cast<s32>(kLeft));
  }
}
GUEST_FUNCTION(0x822662A8, NetPeerSendPacket);

void NetPeerWriteChannel(Guest& g, u32 peer, u32 c, u32 packet) {
  const u32 stream = ChannelStream(peer, c);
  const s32 cursor = g.At(Ptr<BitStream>(stream)).cursor;
  // An empty channel uses up no sequence number. Otherwise the receiver would count a loss, or on
  // channel 2 wait for a record that never comes.
  if (cursor <= 0) return;
  // Sequence 1023 is followed by 0.
  const u32 sequence = static_cast<u32>(ChannelAt(g, peer, c).last_sent + 1) & 0x3FF;
  ChannelAt(g, peer, c).last_sent = static_cast<s32>(sequence);
  const s32 length = WholeBytes(cursor);
  const u32 data = g.At(Ptr<BitStream>(stream)).buffer;
  // The copy has to be queued before the stream's cursor is reset below, since resends are made
  // from the queue.
  if (c == 2) g.Call(guest::app::routine::NetPeerEnqueueReliable, peer, sequence, length, data);
  g.Call(guest::app::routine::WriteChannelRecord, peer, c, packet, sequence, length, data);
  BitStream& s = g.At(Ptr<BitStream>(stream));
  s.cursor = 0;
  s.checksum_position = 0;
}
GUEST_FUNCTION(0x82266330, NetPeerWriteChannel);

void NetPeerReceiveSequenced(Guest& g, u32 peer, u32 c, u32 sequence, u32 data, s32 length) {
  NetChannel& channel = ChannelAt(g, peer, c);
  const u32 d = (sequence - static_cast<u32>(channel.last_received.value())) & 0x3FF;
  // A distance of 0 is a duplicate, and 256 or more is taken as an old record that arrived late.
  // With 1022 received last, sequence 1 gives d = 3: it is accepted, and 2 records count as lost.
  if (d == 0 || d >= 256) return;
  channel.last_received = static_cast<s32>(sequence);
  channel.lost = channel.lost + static_cast<s32>(d - 1);
  ReadItems(g, peer, data, length);
}
GUEST_FUNCTION(0x822663D8, NetPeerReceiveSequenced);

void NetPeerReceiveReliable(Guest& g, u32 peer, u32 sequence, u32 data, s32 length) {
  const u32 last = static_cast<u32>(ChannelAt(g, peer, 2).last_received.value());
  if (sequence != ((last + 1) & 0x3FF)) {
    const u32 d = (sequence - last) & 0x3FF;
    // A record up to 255 ahead is kept for later. Duplicates and older ones are dropped without a
    // trace, as they were delivered before.
    if (d != 0 && d < 256) g.Call(guest::app::routine::NetPeerStoreOutOfOrder, peer, sequence, data, length);
    return;
  }
  ChannelAt(g, peer, 2).last_received = static_cast<s32>(sequence);
  ReadItems(g, peer, data, length);
  // Drains the stored records that now follow in sequence, walking again
  // from the start after every walk that delivered something.
  for (bool delivered = true; delivered;) {
    // A fresh walk is needed when sequences wrap. With 0 and 1023 stored and 1023 expected, the
    // first walk passes over 0 and delivers 1023; the second then finds 0 as the expected one.
    delivered = false;
    s32 at = 0;
    while (at < PeerAt(g, peer).out_of_order_used) {
      const u32 record = PeerAt(g, peer).out_of_order + static_cast<u32>(at);
      const u32 s = g.Read<u32>(record);
      const s32 stored = g.Read<u16>(record + 4);
      const s32 size = static_cast<s32>(kStoredHeader) + Padded(stored);
      const u32 expected = static_cast<u32>(ChannelAt(g, peer, 2).last_received + 1) & 0x3FF;
      // The records are sorted, so once one lies above the expected number, nothing behind it can
      // match in this walk.
      if (s > expected) break;
      if (s < expected) {
        at += size;
        continue;
      }
      ChannelAt(g, peer, 2).last_received = static_cast<s32>(s);
      ReadItems(g, peer, record + kStoredHeader, stored);
      // Buffer address and fill are read again because the messages just delivered ran other code.
      // The offset at stays put, as the next record slides into its place.
      const u32 record_now = PeerAt(g, peer).out_of_order + static_cast<u32>(at);
      const s32 used = PeerAt(g, peer).out_of_order_used;
      std::memmove(g.Host(record_now), g.Host(record_now + static_cast<u32>(size)), static_cast<u32>(used - at - size));
      PeerAt(g, peer).out_of_order_used = used - size;
      delivered = true;
    }
  }
}
GUEST_FUNCTION(0x82266448, NetPeerReceiveReliable);

// A record whose length runs past the datagram is dropped and ends it.
void NetPeerHandleChannelData(Guest& g, u32 peer, u32 c, u32 stream) {
  const u32 sequence = ReadStreamBits(g, stream, 10);
  const s32 length = static_cast<s32>(ReadStreamBits(g, stream, 10));
  BitStream& s = g.At(Ptr<BitStream>(stream));
  // The data starts at the next whole byte after the header, wherever in a byte the header ended.
  const s32 start = WholeBytes(s.cursor);
  if (start + length > s.capacity) {
    s.cursor = 8 * s.capacity;
    return;
  }
  const u32 data = s.buffer + static_cast<u32>(start);
  if (c == 2) {
    g.Call(guest::app::routine::NetPeerReceiveReliable, peer, sequence, data, length);
  } else {
    g.Call(guest::app::routine::NetPeerReceiveSequenced, peer, c, sequence, data, length);
  }
  // The cursor is set from the record's length, not from what the handlers did with it, so a
  // dropped or duplicate record does not disturb the one after it.
  g.At(Ptr<BitStream>(stream)).cursor = 8 * (start + length);
}
GUEST_FUNCTION(0x82266588, NetPeerHandleChannelData);

void NetPeerRetryJoin(Guest& g, u32 peer) {
  NetPeer& p = PeerAt(g, peer);
  // Runs on the same interval as the reliable resends. The stamp is renewed after the request,
  // which spaces the tries out by more than that interval.
  if (p.clock - p.join_sent <= Interval(g, guest::app::title::kResendInterval)) return;
  g.Call(guest::app::routine::SendJoinRequest, p.session.value(), peer + 8, peer + offsetof(NetPeer, name));
  PeerAt(g, peer).join_sent = PeerAt(g, peer).clock.value();
}
GUEST_FUNCTION(0x82266640, NetPeerRetryJoin);

void NetPeerBuildPacket(Guest& g, u32 peer, u32 c) {
  GuestFrame frame(g, kOutPacketBytes);
  const u32 packet = OpenPacket(g, frame, peer);
  // Whatever the transport wrote at the start does not count as content; the test before sending
  // compares against this mark.
  const s32 c0 = g.At(Ptr<BitStream>(packet)).cursor;
  g.Call(guest::app::routine::NetPeerWriteControl, peer, packet);
  auto need = [&](u32 x) {
    const s32 cursor = g.At(Ptr<BitStream>(ChannelStream(peer, x))).cursor;
    return cursor == 0 ? 0 : WholeBytes(cursor) + 3;
  };
  // Resends get the room that is left after the bytes channel c still needs, so old records cannot
  // crowd out the channel this packet is built for.
  g.Call(guest::app::routine::NetPeerResendReliable, peer, packet, kDatagramBytes - PacketBytes(g, packet) - need(c));
  auto write = [&](u32 x) {
    // Channel c is written without a test, while another channel must leave room for it. With 40
    // bytes free, 30 needed by c and 12 by x, x stays in its stream for a later packet. Once c is
    // written its need is 0 and the full rest is open.
    if (x == c || PacketBytes(g, packet) + need(x) + need(c) <= kDatagramBytes) {
      g.Call(guest::app::routine::NetPeerWriteChannel, peer, x, packet);
    }
  };
  write(2);
  write(0);
  // The transport gets its turn before channel 1, which then has to fit into what remains unless
  // it is channel c.
  g.CallVirtual(g.Read<u32>(packet + kOutPacketTransport), kTransportSlotFill, packet);
  write(1);
  const BitStream& s = g.At(Ptr<BitStream>(packet));
  // The state is read again here because a full reliable queue calls NetPeerClose during the
  // building.
  if (s.overflow == 0 && s.cursor > c0 && PeerAt(g, peer).state == 2) {
    g.Call(guest::app::routine::NetPeerSendPacket, peer, peer + 8, packet);
  }
}
GUEST_FUNCTION(0x822668C8, NetPeerBuildPacket);

void NetPeerFlush(Guest& g, u32 peer) {
  if (PeerAt(g, peer).state != 2) return;
  // One packet is built for the sake of each channel, so data that did not fit beside another
  // channel gets a packet in which it has priority.
  for (u32 c = 0; c < kChannelCount; ++c) g.Call(guest::app::routine::NetPeerBuildPacket, peer, c);
  // Sends the due resends that the packets above had no room for, one packet at a time. A written
  // record is stamped with the current clock, so a pass that finds nothing due adds nothing and
  // ends the loop.
  for (;;) {
    GuestFrame frame(g, kOutPacketBytes);
    const u32 packet = OpenPacket(g, frame, peer);
    const s32 c0 = g.At(Ptr<BitStream>(packet)).cursor;
    g.Call(guest::app::routine::NetPeerResendReliable, peer, packet, kDatagramBytes - WholeBytes(c0));
    const BitStream& s = g.At(Ptr<BitStream>(packet));
    if (s.overflow != 0 || s.cursor <= c0 || PeerAt(g, peer).state != 2) break;
    g.Call(guest::app::routine::NetPeerSendPacket, peer, peer + 8, packet);
  }
}
GUEST_FUNCTION(0x82266AC0, NetPeerFlush);

void NetSessionFlushAll(Guest& g, u32 session) {
  for (s32 i = 0; i < g.At(Ptr<NetSession>(session)).capacity; ++i) {
    // The table has capacity entries of 4 bytes, and an entry of 0 is a free place.
    const u32 peer = g.Read<u32>(g.At(Ptr<NetSession>(session)).peers + 4 * static_cast<u32>(i));
    if (peer != 0) g.Call(guest::app::routine::NetPeerFlush, peer);
  }
}
GUEST_FUNCTION(0x82266DD8, NetSessionFlushAll);

void NetPeerUpdate(Guest& g, u32 peer, s32 elapsed) {
  // The clock moves first, so the timers below already see the time of this step.
  PeerAt(g, peer).clock = PeerAt(g, peer).clock + elapsed;
  const s32 state = PeerAt(g, peer).state;
  if (state == 1) g.Call(guest::app::routine::NetPeerRetryJoin, peer);
  if (state == 2 && elapsed > 0) {
    g.Call(guest::app::routine::NetPeerUpdateLatency, peer, elapsed);
    g.Call(guest::app::routine::NetPeerUpdateSendRate, peer, elapsed);
  }
  const NetPeer& p = PeerAt(g, peer);
  // The test on close_reason keeps a peer that is already closing from being closed again with the
  // reason kSilent.
  if (p.clock - p.last_received > Interval(g, guest::app::title::kSilenceTimeout) && p.close_reason == 0) {
    g.Call(guest::app::routine::NetPeerClose, peer, static_cast<s32>(kSilent));
  }
  // Read after the silence test, so a peer closed in this same update has its notice called right
  // away.
  if (PeerAt(g, peer).close_reason != 0) {
    if (const u32 notice = PeerAt(g, peer).close_notice) g.CallAt(notice, PeerAt(g, peer).id.value());
  }
}
GUEST_FUNCTION(0x82267328, NetPeerUpdate);

void NetSessionUpdate(Guest& g, u32 session, s32 elapsed) {
  // Receiving comes first, so what has arrived is handled before the peers' timers are checked.
  g.Call(guest::app::routine::NetSessionReceive, session);
  for (s32 i = 0; i < g.At(Ptr<NetSession>(session)).capacity; ++i) {
    const u32 peer = g.Read<u32>(g.At(Ptr<NetSession>(session)).peers + 4 * static_cast<u32>(i));
    if (peer == 0) continue;
    g.Call(guest::app::routine::NetPeerUpdate, peer, elapsed);
    // Removal follows the update, so the peer's close notice has had its call before the peer
    // goes. The id is read while the peer is still there.
    if (PeerAt(g, peer).state == 0) g.Call(guest::app::routine::NetSessionRemovePeer, session, PeerAt(g, peer).id.value());
  }
}
GUEST_FUNCTION(0x82267EE0, NetSessionUpdate);

}  // namespace corvale::guest::app::net
