// The game application's network layer: the typed registry of the current
// session and its peers, the message-type table, message packing and the
// records they work on.
#pragma once

#include <cstring>

#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/core/routines.h"

namespace corvale::guest::app::net {

using core::BitStream;

// ---------------------------------------------------------------------------
// Records

struct NetSession {
  be<u32> transport;
  be<s32> buffer_size;  // bytes of each peer's reliable queue and out-of-order buffer
  be<s32> capacity;     // peer slots
  be<u32> peers;        // capacity pointers to NetPeer, 0 = free
  be<u32> id;
  be<u32> token_key;
  char name[8];
  u8 accepting;
  u8 pad[3];
  be<u32> accept_check;   // () -> byte, 0 refuses; 0 for none
  be<u32> joined_notice;  // (peer id), or 0
  be<u32> close_notice;   // handed to every accepted peer
};
GUEST_SIZE(NetSession, 48);
GUEST_OFFSET(NetSession, name, 24);
GUEST_OFFSET(NetSession, accepting, 32);
GUEST_OFFSET(NetSession, close_notice, 44);

inline constexpr u32 kChannelCount = 3;
inline constexpr s32 kChannelBytes = 1024;

struct NetChannel {
  u8 buffer[1024];
  BitStream stream;
  be<s32> last_sent;
  be<s32> last_received;
  be<s32> lost;
  be<u32> unused;
};
GUEST_SIZE(NetChannel, 1064);
GUEST_OFFSET(NetChannel, stream, 1024);
GUEST_OFFSET(NetChannel, last_sent, 1048);

struct NetPeer {
  be<u32> session;
  be<u32> id;
  be<u32> key[5];
  be<s32> close_reason;
  be<s32> state;  // 0 idle or closed, 1 joining, 2 connected
  be<u32> unused36;
  be<u32> interest_mask;
  be<s32> clock;
  be<s32> join_sent;
  be<s32> last_received;
  be<s32> ack_sent;
  be<s32> ping_sent;
  be<s32> pong_received;
  be<s32> echo_ping;
  be<s32> round_trip;
  be<float> latency;
  char name[8];
  be<u32> close_notice;
  NetChannel channels[kChannelCount];
  be<s32> buffer_size;
  be<u32> out_of_order;
  be<s32> out_of_order_used;
  be<u32> reliable_queue;
  be<s32> reliable_used;
  be<s32> bytes_sent;
  be<float> send_rate;
};
GUEST_SIZE(NetPeer, 3312);
GUEST_OFFSET(NetPeer, key, 8);
GUEST_OFFSET(NetPeer, close_reason, 28);
GUEST_OFFSET(NetPeer, interest_mask, 40);
GUEST_OFFSET(NetPeer, latency, 76);
GUEST_OFFSET(NetPeer, close_notice, 88);
GUEST_OFFSET(NetPeer, channels, 92);
GUEST_OFFSET(NetPeer, buffer_size, 3284);
GUEST_OFFSET(NetPeer, send_rate, 3308);

inline constexpr u32 kPeerKeyBytes = 20;

enum CloseReason : s32 {
  kBadToken = 1,
  kWrongName = 2,
  kNoBuffers = 3,
  kSessionFull = 4,
  kRefused = 5,
  kLeft = 6,
  kSilent = 7,
  kTooLarge = 8,
  kQueueFull = 9,
};

struct MessageTypeRecord {
  u8 code;  // 0 = not defined
  u8 flags;
  u8 pad[2];
  be<u32> name;
  be<u32> factory;
};
GUEST_SIZE(MessageTypeRecord, 12);

inline constexpr u32 kMessageTypeCount = 64;

// The network layer's own messages.
struct WelcomeMessage {
  be<u32> vtable;
};
GUEST_SIZE(WelcomeMessage, 4);

inline constexpr u32 kUserDataBytes = 512;

struct UserDataMessage {
  be<u32> vtable;
  u8 kind;  // signed
  u8 pad5;
  be<u16> length;
  u8 data[kUserDataBytes];
};
GUEST_SIZE(UserDataMessage, 520);
GUEST_OFFSET(UserDataMessage, data, 8);

struct StateMessage {
  be<u32> vtable;
  s8 target;  // -1 addresses the receiver, which relays as needed
  u8 variant;  // 0-3
  s8 value0;
  u8 flag0;
  u8 flag_a;
  u8 flag_b;
  s8 value2;
  u8 flag3;
};
GUEST_SIZE(StateMessage, 12);

// Run once before the title's main function (a static initialiser): the
// ping, acknowledgement, resend and silence intervals from the time base,
// and the message types of this layer defined.
void InitNetworkGlobals(Guest& g);

// The object that receives state notices (virtual slots 127 and 128), 0 for
// none. Nothing in the title installs one; notices go only to a set one.
void SetStateListener(u32 listener);

// The network settings record; the live one is published at
// globals::kLiveNetConfig.
inline constexpr u32 kNetConfigTextBytes = 32;

struct NetConfig {
  be<u32> vtable;
  be<u32> owner;
  be<u32> number_a;
  be<u16> number_b;
  u8 pad14[2];
  be<u32> buffer_size;  // sizes the registry pool
  u8 flag;
  u8 pad21[3];
  be<u32> word_c;
  be<u32> word_d;
  char text1[kNetConfigTextBytes];  // raw fields: not always terminated
  char text2[kNetConfigTextBytes];
};
GUEST_SIZE(NetConfig, 96);
GUEST_OFFSET(NetConfig, buffer_size, 16);
GUEST_OFFSET(NetConfig, flag, 20);
GUEST_OFFSET(NetConfig, word_d, 28);
GUEST_OFFSET(NetConfig, text2, 64);

// Message object virtual slots.
inline constexpr u32 kMessageSlotType = 0;
inline constexpr u32 kMessageSlotWrite = 1;
inline constexpr u32 kMessageSlotRead = 2;

// Transport virtual slots.
inline constexpr u32 kTransportSlotSend = 3;     // (key, packet) -> byte, non-zero when sent
inline constexpr u32 kTransportSlotReceive = 4;  // (stream, key buffer, length word) -> byte
inline constexpr u32 kTransportSlotStart = 5;    // (packet)
inline constexpr u32 kTransportSlotFill = 6;     // (packet)
inline constexpr u32 kTransportSlotDelete = 7;   // (flags)

// A datagram being built: a stream over the 1,200-byte buffer at +24, and
// the transport at +1224.
inline constexpr u32 kOutPacketBytes = 1228;
inline constexpr u32 kOutPacketData = 24;
inline constexpr u32 kOutPacketTransport = 1224;
inline constexpr s32 kDatagramBytes = 1200;

// The bit-stream byte that a message clears during its write to cancel it.
inline constexpr u32 kStreamSendFlag = 17;

// A local stream's room and an item's limits.
inline constexpr s32 kLocalStreamBytes = 1200;
inline constexpr s32 kMaxPayload = 1021;
inline constexpr s32 kMaxChannelFill = 1023;
inline constexpr u32 kArenaUsed = 1200;  // the factories' arena: its used count after the room

// ---------------------------------------------------------------------------
// Globals and title data

// ---------------------------------------------------------------------------
// Guest addresses

// ---------------------------------------------------------------------------
// Stream helpers of the layer's bodies

// A stream over `capacity` bytes at `data`, cursor and flags 0.
inline void InitStream(Guest& g, u32 stream, u32 data, s32 capacity) {
  std::memset(g.Host(stream), 0, sizeof(BitStream));
  BitStream& s = g.At(Ptr<BitStream>(stream));
  s.buffer = data;
  s.capacity = capacity;
}

// An integer of `bits` read through the stream's readers (sign-extended
// when `is_signed`).
inline u32 ReadStreamBits(Guest& g, u32 stream, s32 bits, bool compact = false, bool is_signed = false) {
  GuestFrame frame(g, 8);
  g.CallAt(is_signed ? AddressOf(guest::core::routine::BitStreamReadS32) : AddressOf(guest::core::routine::BitStreamReadU32), stream, frame.Locals(), bits,
         compact ? 1u : 0u);
  return g.Read<u32>(frame.Locals());
}

}  // namespace corvale::guest::app::net
