#pragma once

// The read-and-apply methods of three registry message classes: the key-pair
// flag message, the global state message (with its reply to the sender) and
// the object sync message (a transform or an attachment, relayed on). Each
// reads its fields from the incoming bit stream into the message object,
// then applies them. The classes' virtual tables have no known guest
// address, so these are named host functions.
#include "guest/kit/kit.h"
#include "guest/script/services/session_messages.h"

namespace corvale::guest::script {

struct KeyPairFlagMessage {
  be<u32> vtable;
  be<u32> first[2];   // +4
  be<u32> second[2];  // +12
  u8 flag;            // +20
  u8 pad21[3];
};
GUEST_SIZE(KeyPairFlagMessage, 24);
GUEST_OFFSET(KeyPairFlagMessage, second, 12);
GUEST_OFFSET(KeyPairFlagMessage, flag, 20);

// The global state message has the layout of the state query
// (`StateQueryMessage`, session_messages.h): +4 request flag, +8 state word,
// +12 key pair, +20 two slot key pairs, +36 bit-0 flag.
using GlobalStateMessage = StateQueryMessage;

struct ObjectSyncMessage {
  be<u32> vtable;
  be<u32> kind;         // +4: 0 transform, 1 attachment
  be<u32> object;       // +8: handle
  u8 pad12[4];
  be<float> matrix[16]; // +16; the position is its fourth row (+64)
  be<u32> target;       // +80: handle
  be<u32> index;        // +84: used as a signed 16-bit value
  be<u32> parameter;    // +88
  u8 flag;              // +92
  u8 pad93[3];
};
GUEST_SIZE(ObjectSyncMessage, 96);
GUEST_OFFSET(ObjectSyncMessage, object, 8);
GUEST_OFFSET(ObjectSyncMessage, matrix, 16);
GUEST_OFFSET(ObjectSyncMessage, target, 80);
GUEST_OFFSET(ObjectSyncMessage, parameter, 88);
GUEST_OFFSET(ObjectSyncMessage, flag, 92);

// (message, bit stream, two ignored words, sender's registry id).
void KeyPairFlagMessageReadAndApply(Guest& g, u32 message, u32 stream, u32, u32, u32 sender);
void GlobalStateMessageReadAndApply(Guest& g, u32 message, u32 stream, u32, u32, u32 sender);
void ObjectSyncMessageReadAndApply(Guest& g, u32 message, u32 stream, u32, u32, u32 sender);

// Attaches `object` to `target` through the object's link record (+748,
// when present): flags 0x160 of its +96 word cleared, the target's own
// handle at +104 (0 without target), the index as a signed 16-bit value at
// +102, the parameter at +176, then 0x20 (and 0x40 with the flag) set.
void SetObjectAttachment(Guest& g, u32 object, u32 target, s32 index, u32 parameter, u8 flag);

}  // namespace corvale::guest::script
