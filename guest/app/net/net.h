// The game application's network layer: the typed registry of the current
// session and its peers, the message-type table, message packing and the
// records they work on.
#pragma once

#include <cstring>

#include "guest/core/objects.h"
#include "guest/kit/kit.h"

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

inline constexpr u32 kWelcomeVtable = 0x820184F8;

// The bit-stream byte that a message clears during its write to cancel it.
inline constexpr u32 kStreamSendFlag = 17;

// A local stream's room and an item's limits.
inline constexpr s32 kLocalStreamBytes = 1200;
inline constexpr s32 kMaxPayload = 1021;
inline constexpr s32 kMaxChannelFill = 1023;
inline constexpr u32 kArenaUsed = 1200;  // the factories' arena: its used count after the room

// ---------------------------------------------------------------------------
// Globals and title data

namespace globals {
inline constexpr u32 kTable = 0x825E6520;  // u32: table slot 0, the current NetSession
inline constexpr u32 kMode = 0x825E6524;
inline constexpr u32 kStatus = 0x825E6530;
inline constexpr u32 kLiveNetConfig = 0x825E6534;
inline constexpr u32 kTypesZeroed = 0x825E6538;  // u8
inline constexpr u32 kFlagA = 0x825E6539;        // u8
inline constexpr u32 kFlagB = 0x825E653A;        // u8
inline constexpr u32 kTypeArrayPointer = 0x825E653C;
inline constexpr u32 kPingInterval = 0x825E6544;
inline constexpr u32 kStateType = 0x825E654C;
inline constexpr u32 kUnusedRecords = 0x825E6550;  // eight {0xFFFFFFFF, 0}
inline constexpr u32 kAckInterval = 0x825E6590;
inline constexpr u32 kResendInterval = 0x825E6594;
inline constexpr u32 kUserDataType = 0x825E659C;
inline constexpr u32 kSessionId = 0x825E65A0;
inline constexpr u32 kSilenceTimeout = 0x825E65A4;
inline constexpr u32 kWelcomeType = 0x825E65A8;
inline constexpr u32 kTypeArray = 0x825E65B0;  // 64 records of 12 bytes
inline constexpr u32 kPool = 0x825E68B0;
inline constexpr u32 kPoolBuilt = 0x825E6B20;  // bit 0
}  // namespace globals

namespace title {
inline constexpr u32 kTimeBase = 0x82000980;       // s32 T
inline constexpr u32 kZeroFloat = 0x82000A0C;      // f32
inline constexpr u32 kOne = 0x82000A10;            // f32
inline constexpr u32 kClockScale = 0x82000984;     // f32
inline constexpr u32 kWeightLate = 0x82018504;     // f32
inline constexpr u32 kWeightOnTime = 0x82004174;   // f32
inline constexpr u32 kWeightRise = 0x8201850C;     // f32
inline constexpr u32 kWeightFall = 0x82001DE0;     // f32
inline constexpr u32 kQualityBase = 0x82001C9C;    // f32
inline constexpr u32 kQualityScale = 0x82018508;   // f32
inline constexpr u32 kLaunchText = 0x82000E3C;
inline constexpr u32 kPoolName = 0x8201851C;
inline constexpr u32 kStateTypeName = 0x82018528;
inline constexpr u32 kWelcomeTypeName = 0x82018540;
inline constexpr u32 kUserDataTypeName = 0x82018558;
}  // namespace title

// ---------------------------------------------------------------------------
// Guest addresses

namespace address {
inline constexpr u32 kPeerKeysEqual = 0x82264C68;
inline constexpr u32 kInstance = 0x82264D40;
inline constexpr u32 kLookupInTable = 0x82265020;
inline constexpr u32 kLookup = 0x82265050;
inline constexpr u32 kCount = 0x822650D0;
inline constexpr u32 kGetByIndex = 0x822650D8;
inline constexpr u32 kFindIdByKey = 0x82265118;
inline constexpr u32 kGetRegistryPool = 0x82265ED8;
inline constexpr u32 kDefineTypeSlot = 0x822666A0;
inline constexpr u32 kDestroyNetSession = 0x82267450;
inline constexpr u32 kShutdown = 0x82267A68;
inline constexpr u32 kGetWelcomeMessageType = 0x82266E30;
inline constexpr u32 kGetUserDataMessageType = 0x822673F0;
inline constexpr u32 kGetStateMessageType = 0x82266C88;
inline constexpr u32 kWelcomeFactory = 0x82266278;
inline constexpr u32 kUserDataFactory = 0x822667D0;
inline constexpr u32 kStateFactory = 0x82265EA8;

inline constexpr u32 kReadMessageItem = 0x82265908;
inline constexpr u32 kReadMessageItems = 0x82265A00;
inline constexpr u32 kPackMessage = 0x82267060;
inline constexpr u32 kBroadcast = 0x82267528;

inline constexpr u32 kInvokeHeldSlot1 = 0x822650B8;
inline constexpr u32 kNetPeerConstruct = 0x82265298;
inline constexpr u32 kSendRefusal = 0x822661F8;
inline constexpr u32 kNetSessionAddPeer = 0x82265FA8;
inline constexpr u32 kNetSessionRemovePeer = 0x822660A0;
inline constexpr u32 kSendJoinRequest = 0x82266170;
inline constexpr u32 kWriteJoinToken = 0x822651A0;
inline constexpr u32 kCheckJoinToken = 0x82265218;
inline constexpr u32 kNetPeerReleaseBuffers = 0x82265370;
inline constexpr u32 kReceiveDatagram = 0x82265BF8;
inline constexpr u32 kHandleOutOfBandItem = 0x82266108;
inline constexpr u32 kNetPeerSendLeave = 0x82266850;
inline constexpr u32 kNetSessionDestroy = 0x82266CE0;
inline constexpr u32 kNetPeerClose = 0x82266E88;
inline constexpr u32 kNetPeerAllocateBuffers = 0x82266ED0;
inline constexpr u32 kNetPeerConnect = 0x82267000;
inline constexpr u32 kNetPeerHandleRecord = 0x82267238;
inline constexpr u32 kNetSessionConnect = 0x82267490;
inline constexpr u32 kHandleRefusal = 0x82267620;
inline constexpr u32 kNetPeerAccept = 0x822676A0;
inline constexpr u32 kHandleJoinRequest = 0x82267C70;
inline constexpr u32 kNetSessionReceive = 0x82267DA0;

inline constexpr u32 kWriteChannelRecord = 0x82265400;
inline constexpr u32 kNetPeerWriteControl = 0x82265470;
inline constexpr u32 kNetPeerEnqueueReliable = 0x82265570;
inline constexpr u32 kNetPeerResendReliable = 0x82265620;
inline constexpr u32 kNetPeerHandleAck = 0x822656D0;
inline constexpr u32 kNetPeerHandlePing = 0x822657B0;
inline constexpr u32 kNetPeerHandlePong = 0x822657F8;
inline constexpr u32 kNetPeerStoreOutOfOrder = 0x82265850;
inline constexpr u32 kNetPeerUpdateLatency = 0x82265A70;
inline constexpr u32 kNetPeerGetLinkQuality = 0x82265B28;
inline constexpr u32 kNetPeerUpdateSendRate = 0x82265B78;
inline constexpr u32 kNetPeerSendPacket = 0x822662A8;
inline constexpr u32 kNetPeerWriteChannel = 0x82266330;
inline constexpr u32 kNetPeerReceiveSequenced = 0x822663D8;
inline constexpr u32 kNetPeerReceiveReliable = 0x82266448;
inline constexpr u32 kNetPeerHandleChannelData = 0x82266588;
inline constexpr u32 kNetPeerRetryJoin = 0x82266640;
inline constexpr u32 kNetPeerBuildPacket = 0x822668C8;
inline constexpr u32 kNetPeerFlush = 0x82266AC0;
inline constexpr u32 kNetSessionFlushAll = 0x82266DD8;
inline constexpr u32 kNetPeerUpdate = 0x82267328;
inline constexpr u32 kNetSessionUpdate = 0x82267EE0;
inline constexpr u32 kOutPacketConstruct = 0x82264CC8;

inline constexpr u32 kNetConfigConstruct = 0x82264D50;
inline constexpr u32 kNetConfigCopyFrom = 0x82264DF0;
inline constexpr u32 kNetConfigCast = 0x82266738;

inline constexpr u32 kPoolDestructor = 0x823B3940;
}  // namespace address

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
  g.Call(is_signed ? core::address::kBitStreamReadS32 : core::address::kBitStreamReadU32, stream, frame.Locals(), bits,
         compact ? 1u : 0u);
  return g.Read<u32>(frame.Locals());
}

}  // namespace corvale::guest::app::net
