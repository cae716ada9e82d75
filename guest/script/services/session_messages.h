#pragma once

// The session messages that members of a game session exchange through the
// typed registry (their receives and writes), the record that hands a
// received flag to a listener, the state query and the records placed by
// byte counter in a block (messages, arena records, block-placed records).
//
// None of these routines is known by its title address, nor are the title's
// vtables of these records and messages or its slot-entry global: they are
// host routines, and the caller hands in the vtable (or the table) that the
// title would take from its image. The state query at its known address
// stays unbound for that reason: its vtable is not known.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

// Handed by address to a listener of a received flag.
struct MessageEvent {
  be<u32> code;    // kEventKeyedFlag or kEventSlotFlag
  be<u32> zero;
  be<u32> stream;  // the stream the message was read from
  be<s32> minus_one;
  be<s32> sender;  // the sender's index (low byte of its id), -1 when not registered
  be<u32> zero2;
  u8 bit24;
  u8 bit25;
  u8 pad[2];
};
GUEST_OFFSET(MessageEvent, sender, 16);
GUEST_OFFSET(MessageEvent, bit24, 24);
GUEST_OFFSET(MessageEvent, bit25, 25);

inline constexpr u32 kEventKeyedFlag = 2050;
inline constexpr u32 kEventSlotFlag = 4098;
inline constexpr u32 kListenerSlot = 22;      // of the state object and of a member entry
inline constexpr u32 kSlotListenerSlot = 13;  // of a slot entry
inline constexpr u32 kSlotEntrySize = 68;
inline constexpr u32 kSlotEntries = 8;
inline constexpr u32 kEntryPending = 42;  // a registry entry's 16-bit word cleared on a key table

struct StateQueryMessage {
  be<u32> vtable;
  u8 flag;
  u8 pad5[3];
  be<u32> query_word;  // +8
  be<u32> key[2];      // +12
  be<u32> members[4];  // +20: two member keys
  u8 member_flag;      // +36
  u8 pad37[3];
};
GUEST_SIZE(StateQueryMessage, 40);
GUEST_OFFSET(StateQueryMessage, members, 20);
GUEST_OFFSET(StateQueryMessage, member_flag, 36);

struct NamedMessage {
  be<u32> vtable;
  u8 name[40];  // an empty ObjectName
  u8 flag;      // +44
  u8 pad45[3];
  be<u32> word48;
  be<u32> word52;
  be<u32> word56;  // not set
  be<u32> word60;
};
GUEST_SIZE(NamedMessage, 64);
GUEST_OFFSET(NamedMessage, flag, 44);
GUEST_OFFSET(NamedMessage, word60, 60);

// Ends a message that is not read: the stream's cursor moves to its end, so
// that nothing more is read from it.
void SkipRest(Guest& g, u32 stream);
// Hands a received event to slot `slot` of the listener: the stream, the
// sender's index when the registry knows it (else -1, which does not stop the
// event) and the two bytes.
void PostMessageEvent(Guest& g, u32 listener, u32 slot, u32 code, u32 stream, u32 sender, u8 bit24, u8 bit25);

// Receives: (message, stream, session id, key, sender id).
void KeyTableMessageReceive(Guest& g, u32 message, u32 stream, u32, u32, u32 sender);
void StateRequestMessageReceive(Guest& g, u32 message, u32 stream, u32, u32, u32 sender);
void KeyedFlagMessageReceive(Guest& g, u32 message, u32 stream, u32, u32, u32 sender);
// `slot_entries` is the pointer the title's slot-entry global holds.
void SlotFlagMessageReceive(Guest& g, u32 message, u32 stream, u32, u32, u32 sender, u32 slot_entries);
void EntryFlagMessageReceive(Guest& g, u32 message, u32 stream, u32, u32, u32 sender);
// Write: (message, stream, session id, key, receiver id).
void StateReportMessageWrite(Guest& g, u32 message, u32 stream, u32, u32, u32 receiver);

// (out, flag): fills a state query at `out` (byte +4 the flag's low byte)
// and returns out.
u32 BuildStateQuery(Guest& g, u32 out, u32 flag);
// The two member entries' keys (16 bytes; an absent entry gives zeros).
void CollectMemberKeys(Guest& g, u32 state, u32 out);

// Places a record of `size` bytes at block + (counter + size), the counter
// at +1200 grown by the size; 0 (logged, counter unchanged) when the record
// would end past +1200, and 0 for a null block.
u32 PlaceCountedRecord(Guest& g, u32 block, u32 size);
inline constexpr u32 kPlacementCounter = 1200;

// The typed registry's factories (bound at their addresses, reached through
// the registry's message-type records): (arena or block) -> the placed
// record, or 0.
u32 NamedMessageCreate(Guest& g, u32 arena);
u32 PlaceRecordA(Guest& g, u32 block);
u32 PlaceRecordB(Guest& g, u32 block);
u32 PlaceRecordC(Guest& g, u32 block);
u32 PlaceRecordD(Guest& g, u32 block);
u32 CreateArenaRecordA(Guest& g, u32 arena);
u32 CreateArenaRecordB(Guest& g, u32 arena);

// The arena record B (type code 26) is the link message: its writer
// (0x821A1C78) sends the two handles, the slot and the two flags, and the
// matrix only when +19 is 0, and the link message's receiver (0x82242548)
// reads the same fields back and attaches the first object under the
// second, with the identity matrix when +19 is 1.
struct AttachMessage {
  be<u32> vtable;
  be<u32> entity;  // +4 the handle of the entity attached
  u8 byte8;
  u8 pad9[3];
  be<u32> parent;  // +12 the handle of its new parent
  be<s16> slot;    // +16
  u8 enable_after;  // +18
  u8 no_matrix;     // +19 1: the receiver takes the identity matrix
  u8 pad20[12];
  be<u32> matrix[16];  // +32 the matrix handed to the node, when +19 is 0
};
GUEST_SIZE(AttachMessage, 96);
GUEST_OFFSET(AttachMessage, parent, 12);
GUEST_OFFSET(AttachMessage, slot, 16);
GUEST_OFFSET(AttachMessage, no_matrix, 19);
GUEST_OFFSET(AttachMessage, matrix, 32);

// (out, entity handle, parent handle, slot, enable after, matrix or 0) ->
// out: the link message of a re-parenting across groups, built in the room
// at `out` (96 bytes) with the arena record B's starting fields; a matrix
// is copied into the message, and without one the receiver takes the
// identity.
u32 BuildAttachMessage(Guest& g, u32 out, u32 entity_handle, u32 parent_handle, s32 slot, u8 enable_after, u32 matrix);

}  // namespace corvale::guest::script

namespace corvale::guest::script {

// The states of the targets of a counted array of handles (the address of
// the array pointer; none: 0): each target's element array, written and
// read by the element array's own coders.
void WriteHandleArrayStates(Guest& g, u32 stream, u32 array_slot);
void ReadHandleArrayStates(Guest& g, u32 stream, u32 array_slot);

}  // namespace corvale::guest::script

namespace corvale::guest::script {

void PackObjectGroup(Guest& g, u32 record, u32 stream);
// (record, stream, -, -, registry argument).
void PackObjectState(Guest& g, u32 record, u32 stream, u32, u32, u32 registry_argument);
void UnpackNamedValue(Guest& g, u32 record, u32 stream, u32, u32, u32 registry_id);
// `slot_table` is the pointer the title's named-slot global holds.
void UnpackSlotRecord(Guest& g, u32 record, u32 stream, u32 slot_table);
u32 IsSendAllowed(Guest& g);
u32 IsRefTargetMissing(Guest& g, u32 element);
// The query record of kind kQueryRecordKind handed to the object's slot 22
// (none for a null object), then the query's follow-up, the world event
// broadcast of the value.
void SendQueryRecord(Guest& g, u32 object, u32 value);
// The object's own step, then (flags bit 0) its memory freed.
void RunThenFree(Guest& g, u32 object, u32 flags);

// The 28-byte registry and query records.
struct RegistryRecord {
  be<u32> kind;
  be<u32> zero[2];
  be<u32> minus_one;
  be<u32> value;  // -1 in a registry record
  be<u32> zero2;
  u8 one;
  u8 pad[3];
};
GUEST_SIZE(RegistryRecord, 28);
GUEST_OFFSET(RegistryRecord, value, 16);
GUEST_OFFSET(RegistryRecord, one, 24);
inline constexpr u32 kObjectStateRecordKind = 0x0101;
inline constexpr u32 kQueryRecordKind = 0x0401;
inline constexpr u32 kObjectStateSlot = 18;
inline constexpr u32 kQuerySlot = 22;

}  // namespace corvale::guest::script
