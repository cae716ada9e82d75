// The network layer's own messages: welcome (type 1), user data (type 3) and
// state (type 4), with their factories, writes and reads.
#include "guest/app/net/net.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"

namespace corvale::guest::app::net {

namespace {

// Puts message objects into a caller's arena and moves their fields through a bit stream, with the
// same order and bit widths on the write and read sides. The user-data and state reads check the
// session id and the peer first, and return with stream and object untouched when either fails. A
// state message is also acted on as it is read: it goes to the listener held in this global, or a
// fresh copy naming the sender is packed for one peer or broadcast to the session.
u32 g_state_listener = 0;

// Called with (number, flag); the variant 1 slot takes (number, a, b).
constexpr u32 kListenerSlotVariant0 = 127;
constexpr u32 kListenerSlotVariant1 = 128;

// Places an object of `size` bytes in a reader's arena (its used count at
// +1200 grows by the size; the object sits at arena + the new count).
u32 PlaceInArena(Guest& g, u32 arena, u32 size, u32 vtable) {
  // With a count of 0, a 12-byte message moves the count to 12 and starts at arena + 12. Only the
  // vtable word is written, so the other fields hold whatever the arena held.
  const u32 used = g.Read<u32>(arena + kArenaUsed) + size;
  g.Write<u32>(arena + kArenaUsed, used);
  const u32 object = arena + used;
  if (object == 0) return 0;
  g.Write<u32>(object, vtable);
  return object;
}

void WriteSigned(Guest& g, u32 stream, s32 value, s32 bits, bool compact) {
  g.Call(guest::core::routine::BitStreamWriteS32, stream, value, bits, compact ? 1u : 0u);
}
void WriteUnsigned(Guest& g, u32 stream, u32 value, s32 bits, bool compact) {
  g.Call(guest::core::routine::BitStreamWriteU32, stream, value, bits, compact ? 1u : 0u);
}
void WriteFlag(Guest& g, u32 stream, u8 flag) { g.Call(guest::core::routine::BitStreamPutBit, stream, flag); }

s32 ReadSigned(Guest& g, u32 stream, s32 bits, bool compact) {
  // Sign extension gives a 4-bit field the range -8 to 7, which lets a target of -1 survive the
  // trip.
  return static_cast<s32>(ReadStreamBits(g, stream, bits, compact, true));
}
u32 ReadUnsigned(Guest& g, u32 stream, s32 bits, bool compact) { return ReadStreamBits(g, stream, bits, compact); }
u8 ReadFlag(Guest& g, u32 stream) {
  GuestFrame frame(g, 8);
  g.Write<u8>(frame.Locals(), 0);
  g.Call(guest::core::routine::BitStreamReadBits, stream, frame.Locals(), 1);
  // The byte starts at 0 and the mask drops all but its low bit, so the result is 0 or 1.
  return g.Read<u8>(frame.Locals()) & 1;
}

// A message for the current session from a known peer; others are ignored
// before anything is read.
bool FromKnownPeer(Guest& g, u32 session_id, u32 peer_id) {
  const u32 table = g.Read<u32>(guest::core::title::kRegistryTable);
  if (table == 0 || g.At(Ptr<NetSession>(table)).id != session_id) return false;
  return g.Call(guest::app::routine::Lookup, peer_id) != 0;
}

}  // namespace

void SetStateListener(u32 listener) { g_state_listener = listener; }

u32 CreateWelcomeMessage(Guest& g, u32 arena) { return PlaceInArena(g, arena, sizeof(WelcomeMessage), guest::app::title::kWelcomeVtable); }
GUEST_FUNCTION(0x82266278, CreateWelcomeMessage);

u32 CreateUserDataMessage(Guest& g, u32 arena) {
  const u32 object = PlaceInArena(g, arena, sizeof(UserDataMessage), guest::app::title::kUserDataVtable);
  if (object != 0) {
    // The factory helper leaves these unset; length 0 marks the data area as holding nothing yet.
    g.At(Ptr<UserDataMessage>(object)).kind = 0;
    g.At(Ptr<UserDataMessage>(object)).length = 0;
  }
  return object;
}
GUEST_FUNCTION(0x822667D0, CreateUserDataMessage);

u32 CreateStateMessage(Guest& g, u32 arena) { return PlaceInArena(g, arena, sizeof(StateMessage), guest::app::title::kStateVtable); }
GUEST_FUNCTION(0x82265EA8, CreateStateMessage);

void EmptyMessageBody(Guest&) {}
GUEST_FUNCTION(0x82266440, EmptyMessageBody);  // the welcome's write
GUEST_FUNCTION(0x82267F8C, EmptyMessageBody);

// The body is empty, so arrival alone carries the news: the peer becomes connected and its pong
// time starts at its current clock.
void ReadWelcome(Guest& g, u32, u32, u32, u32, u32 peer_id) {
  const u32 peer = g.Call(guest::app::routine::Lookup, peer_id);
  if (peer == 0) return;
  NetPeer& p = g.At(Ptr<NetPeer>(peer));
  p.state = 2;
  p.pong_received = p.clock.value();
}
GUEST_FUNCTION(0x82266C40, ReadWelcome);

void WriteUserData(Guest& g, u32 self, u32 stream) {
  const UserDataMessage& m = g.At(Ptr<UserDataMessage>(self));
  // The byte is stored unsigned, so 0xFF must be cast to go out as -1.
  WriteSigned(g, stream, static_cast<s8>(m.kind), 4, true);
  WriteUnsigned(g, stream, m.length, 10, true);
  g.Call(guest::core::routine::BitStreamWriteBytes, stream, static_cast<s32>(m.length.value()), self + offsetof(UserDataMessage, data));
}
GUEST_FUNCTION(0x82265C68, WriteUserData);

// A length above the 512-byte data area reads 512 bytes and skips the rest.
void ReadUserData(Guest& g, u32 self, u32 stream, u32 session_id, u32, u32 peer_id) {
  if (!FromKnownPeer(g, session_id, peer_id)) return;
  UserDataMessage& m = g.At(Ptr<UserDataMessage>(self));
  m.kind = static_cast<u8>(ReadSigned(g, stream, 4, true));
  const u32 length = ReadUnsigned(g, stream, 10, true);
  const u32 kept = std::min<u32>(length, kUserDataBytes);
  g.At(Ptr<UserDataMessage>(self)).length = static_cast<u16>(kept);
  g.Call(guest::core::routine::BitStreamReadBytes, stream, static_cast<s32>(kept), self + offsetof(UserDataMessage, data));
  if (length > kept) {
    BitStream& s = g.At(Ptr<BitStream>(stream));
    // The cursor counts bits. A length of 600 keeps 512 bytes and skips 88, or 704 bits, so that
    // whatever follows is read from its proper start.
    s.cursor = s.cursor + static_cast<s32>(8 * (length - kept));
  }
}
GUEST_FUNCTION(0x82266B80, ReadUserData);

void WriteState(Guest& g, u32 self, u32 stream) {
  const StateMessage m = g.At(Ptr<StateMessage>(self));
  WriteSigned(g, stream, m.target, 4, true);
  // The variant goes before the body because the reader chooses the fields to expect from it.
  WriteUnsigned(g, stream, m.variant, 2, true);
  switch (m.variant) {
    case 0:
      WriteSigned(g, stream, m.value0, 4, true);
      WriteFlag(g, stream, m.flag0);
      break;
    case 1:
      WriteFlag(g, stream, m.flag_a);
      WriteFlag(g, stream, m.flag_b);
      break;
    case 2: WriteSigned(g, stream, m.value2, 4, true); break;
    case 3: WriteFlag(g, stream, m.flag3); break;
    default: break;
  }
}
GUEST_FUNCTION(0x82265CD8, WriteState);

void ReadState(Guest& g, u32 self, u32 stream, u32 session_id, u32, u32 peer_id) {
  if (!FromKnownPeer(g, session_id, peer_id)) return;
  const s8 target = static_cast<s8>(ReadSigned(g, stream, 4, true));
  const u8 variant = static_cast<u8>(ReadUnsigned(g, stream, 2, true));
  {
    StateMessage& m = g.At(Ptr<StateMessage>(self));
    m.target = target;
    m.variant = variant;
  }
  // Numbers are one above the low byte of the peer id: an id ending in 0x02 gives 3.
  const s8 sender = static_cast<s8>((peer_id & 0xFF) + 1);
  const u32 session = g.Read<u32>(guest::core::title::kRegistryTable);
  GuestFrame frame(g, 16);
  const u32 relay = frame.Locals();
  // The relay copy lives in this frame and is valid only until return. Clearing must come before
  // the vtable is set, and leaves the fields of other variants at 0.
  std::memset(g.Host(relay), 0, sizeof(StateMessage));
  g.Write<u32>(relay, guest::app::title::kStateVtable);
  StateMessage& out = g.At(Ptr<StateMessage>(relay));
  switch (variant) {
    case 0: {
      const s8 value = static_cast<s8>(ReadSigned(g, stream, 4, true));
      const u8 flag = ReadFlag(g, stream);
      g.At(Ptr<StateMessage>(self)).value0 = value;
      g.At(Ptr<StateMessage>(self)).flag0 = flag;
      // Target 3 tells the listener 3; target -1 with value 0 tells it the sender's number. Target
      // -1 with value 2 is instead forwarded to the peer in slot 1, without telling the listener.
      // A target below -1 is stored and goes no further.
      if (target >= 0 || (target == -1 && value == 0)) {
        if (g_state_listener != 0) {
          g.CallVirtual(g_state_listener, kListenerSlotVariant0, static_cast<s32>(target >= 0 ? target : sender), flag);
        }
      } else if (target == -1) {
        const s32 slot = value - 1;
        const NetSession& s = g.At(Ptr<NetSession>(session));
        // The value comes from the stream and may be negative or past the table: -3 gives slot -4
        // and is dropped.
        if (slot >= 0 && slot < s.capacity) {
          const u32 peer = g.Read<u32>(s.peers + 4 * static_cast<u32>(slot));
          if (peer != 0) {
            // Naming the sender replaces the -1, so a receiver running this code takes the
            // listener branch and does not forward again.
            out.target = sender;
            out.variant = 0;
            out.value0 = value;
            out.flag0 = flag;
            g.Call(guest::app::routine::PackMessage, peer, 2u, relay, 0u, 0u);
          }
        }
      }
      break;
    }
    case 1: {
      const u8 a = ReadFlag(g, stream);
      const u8 b = ReadFlag(g, stream);
      g.At(Ptr<StateMessage>(self)).flag_a = a;
      g.At(Ptr<StateMessage>(self)).flag_b = b;
      // A negative target is broadcast under the sender's number; the test fails for a copy with a
      // non-negative target, which ends the relaying there.
      if (target < 0) {
        out.target = sender;
        out.variant = 1;
        out.flag_a = a;
        out.flag_b = b;
        g.Call(guest::app::routine::Broadcast, session, 2u, relay, 0u, peer_id);
      }
      // Unlike variant 0, the listener is told whether or not the message was relayed.
      if (g_state_listener != 0) {
        g.CallVirtual(g_state_listener, kListenerSlotVariant1, static_cast<s32>(target < 0 ? sender : target), a, b);
      }
      break;
    }
    // Variants 2 and 3 are only stored in the message, with no notice and no relay.
    case 2: g.At(Ptr<StateMessage>(self)).value2 = static_cast<s8>(ReadSigned(g, stream, 4, true)); break;
    case 3: g.At(Ptr<StateMessage>(self)).flag3 = ReadFlag(g, stream); break;
    default: break;
  }
}
GUEST_FUNCTION(0x82267718, ReadState);

}  // namespace corvale::guest::app::net
