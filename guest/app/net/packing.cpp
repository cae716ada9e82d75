// Message packing: a message object becomes an item (6-bit type, 10-bit
// length, payload from the next byte) appended to one channel of a peer;
// received items become message objects again through the type table.
#include "guest/app/net/net.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::app::net {

namespace {

constexpr u32 kStreamBytes = sizeof(BitStream);

s32 WholeBytes(s32 bits) { return (bits + 7) / 8; }

// A local stream over a 1,200-byte buffer in the frame: the stream at
// locals, the buffer after it.
struct LocalStream {
  u32 stream;
  u32 data;
};

LocalStream OpenLocal(Guest& g, const GuestFrame& frame) {
  const LocalStream local{frame.Locals(), frame.Locals() + kStreamBytes};
  InitStream(g, local.stream, local.data, kLocalStreamBytes);
  return local;
}

constexpr u32 kLocalRoom = kStreamBytes + kLocalStreamBytes;

// A message writes itself through its class's table. One built without a
// table (a class whose table the title data does not give here, such as the
// state query's) cannot: it is not sent, logged once.
bool HasTable(Guest& g, u32 message) {
  if (g.Read<u32>(message) != 0) return true;
  GUEST_LOG_ONCE(kWarning, "corvale: a message without its class table is not sent");
  return false;
}

}  // namespace

void PackMessage(Guest& g, u32 peer, u32 channel, u32 message, u32 mask, u32 prepared) {
  NetPeer& p = g.At(Ptr<NetPeer>(peer));
  if (p.state != 2 || !HasTable(g, message)) return;
  if (mask != 0 && (mask & p.interest_mask) == 0) return;
  GuestFrame frame(g, kLocalRoom);
  const LocalStream local = OpenLocal(g, frame);
  if (prepared == 0) {
    g.Write<u8>(local.stream + kStreamSendFlag, 1);
    const u32 session_id = g.Read<u32>(g.Read<u32>(peer) + 16);
    g.CallVirtual(message, kMessageSlotWrite, local.stream, session_id, peer + 8, g.Read<u32>(peer + 4));
    if (g.Read<u8>(local.stream + kStreamSendFlag) == 0) return;
    prepared = local.stream;
  }
  const BitStream& source = g.At(Ptr<BitStream>(prepared));
  const s32 n = WholeBytes(source.cursor);
  if (n > kMaxPayload) {
    g.Call(guest::app::routine::NetPeerClose, peer, static_cast<s32>(kTooLarge));
    return;
  }
  const u32 stream = peer + offsetof(NetPeer, channels) + channel * sizeof(NetChannel) + offsetof(NetChannel, stream);
  if ((n + 2) + WholeBytes(g.At(Ptr<BitStream>(stream)).cursor) > kMaxChannelFill) {
    g.Call(guest::app::routine::NetPeerBuildPacket, peer, channel);
  }
  const u32 type = g.Read<u8>(g.CallVirtual<u32>(message, kMessageSlotType));
  g.Call(guest::core::routine::BitStreamWriteU32, stream, type, 6, 0u);
  g.Call(guest::core::routine::BitStreamWriteU32, stream, 0u, 10, 0u);
  BitStream& s = g.At(Ptr<BitStream>(stream));
  const s32 before = s.cursor;
  g.Call(guest::core::routine::BitStreamWriteBytes, stream, n, g.At(Ptr<BitStream>(prepared)).buffer.value());
  const s32 start = WholeBytes(before);
  const s32 length = WholeBytes(s.cursor) - start;
  s.cursor = before - 10;
  s.checksum_position = before - 10;
  g.Call(guest::core::routine::BitStreamWriteU32, stream, static_cast<u32>(length), 10, 0u);
  s.cursor = 8 * (start + length);
  s.checksum_position = 8 * (start + length);
}
GUEST_FUNCTION(0x82267060, PackMessage);

void Broadcast(Guest& g, u32 session, u32 channel, u32 message, u32 mask, u32 except) {
  if (!HasTable(g, message)) return;
  GuestFrame frame(g, kLocalRoom + kPeerKeyBytes);
  const LocalStream local = OpenLocal(g, frame);
  const u32 zero_key = local.data + kLocalStreamBytes;
  std::memset(g.Host(zero_key), 0, kPeerKeyBytes);
  g.Write<u8>(local.stream + kStreamSendFlag, 1);
  const NetSession& s = g.At(Ptr<NetSession>(session));
  g.CallVirtual(message, kMessageSlotWrite, local.stream, s.id.value(), zero_key, 0u);
  if (g.Read<u8>(local.stream + kStreamSendFlag) == 0) return;
  for (s32 i = 0; i < g.At(Ptr<NetSession>(session)).capacity; ++i) {
    const u32 peer = g.Read<u32>(g.At(Ptr<NetSession>(session)).peers + 4 * static_cast<u32>(i));
    if (peer == 0 || g.Read<u32>(peer + 4) == except) continue;
    g.Call(guest::app::routine::PackMessage, peer, channel, message, mask, local.stream);
  }
}
GUEST_FUNCTION(0x82267528, Broadcast);

void ReadMessageItem(Guest& g, u32 stream, u32 session_id, u32 key, u32 peer_id) {
  GuestFrame frame(g, kStreamBytes + kArenaUsed + 4);
  const u32 payload = frame.Locals();
  const u32 arena = payload + kStreamBytes;
  const u32 type = ReadStreamBits(g, stream, 6);
  const s32 length = static_cast<s32>(ReadStreamBits(g, stream, 10));
  BitStream& s = g.At(Ptr<BitStream>(stream));
  const s32 start = WholeBytes(s.cursor);
  // A payload that runs past the data ends the reading of the data: nothing
  // is read from beyond it.
  if (start + length > s.capacity) {
    s.cursor = 8 * s.capacity;
    return;
  }
  if (type < kMessageTypeCount) {
    const MessageTypeRecord& record = g.At(Ptr<MessageTypeRecord>(guest::app::title::kTypeArray + 12 * type));
    if (record.code != 0) {
      InitStream(g, payload, s.buffer + static_cast<u32>(start), length);
      g.Write<u32>(arena + kArenaUsed, 0);
      const u32 object = g.CallAt<u32>(record.factory, arena);
      if (object != 0) g.CallVirtual(object, kMessageSlotRead, payload, session_id, key, peer_id);
    }
  }
  g.At(Ptr<BitStream>(stream)).cursor = 8 * (start + length);
}
GUEST_FUNCTION(0x82265908, ReadMessageItem);

void ReadMessageItems(Guest& g, u32 data, s32 length, u32 session_id, u32 key, u32 peer_id) {
  GuestFrame frame(g, kStreamBytes);
  const u32 stream = frame.Locals();
  InitStream(g, stream, data, length);
  while (WholeBytes(g.At(Ptr<BitStream>(stream)).cursor) < length) {
    g.Call(guest::app::routine::ReadMessageItem, stream, session_id, key, peer_id);
  }
}
GUEST_FUNCTION(0x82265A00, ReadMessageItems);

}  // namespace corvale::guest::app::net
