#pragma once

// Game-state snapshots: the session's save block, the snapshot header and the
// stream context that carries the game state to or from a bit stream.

#include "guest/app/app.h"

namespace corvale::guest::app {

// The session's save block (GameSession::save_block), the fields that the
// snapshots use.
struct SaveBlock {
  u8 head[48];
  be<u32> mode;         // +48: kSnapshotSave, kSnapshotRestore, kSnapshotNeedsWorld, kSnapshotRestoring
  be<s32> entry_index;  // +52: into `entries`
  u8 words56[28];
  be<u32> entries;      // +84: counted array of entry objects (full 32-bit count)
  u8 words88[12];
  be<u32> valid;        // +100: byte per slot, non-zero when the slot holds a snapshot
  be<u32> slots;        // +104: counted array of counted byte arrays
  be<s32> current_slot; // +108
  u8 tail[24];
};
GUEST_SIZE(SaveBlock, 136);
GUEST_OFFSET(SaveBlock, mode, 48);
GUEST_OFFSET(SaveBlock, entry_index, 52);
GUEST_OFFSET(SaveBlock, entries, 84);
GUEST_OFFSET(SaveBlock, valid, 100);
GUEST_OFFSET(SaveBlock, slots, 104);
GUEST_OFFSET(SaveBlock, current_slot, 108);

inline constexpr u32 kSnapshotSave = 0x1;
inline constexpr u32 kSnapshotRestore = 0x2;
inline constexpr u32 kSnapshotNeedsWorld = 0x4;
inline constexpr u32 kSnapshotRestoring = 0x8;

// The first 56 bytes of every snapshot, written and read as one block.
struct SnapshotHeader {
  u8 zero;
  u8 pad[3];
  WorldKey world_key;     // +4
  be<u32> held_word;      // +12: word +44 of the object held at kSnapshotHeldObject
  WorldKey second_key;    // +16: the session's second pending key
  u8 block_a[16];         // +24
  u8 block_b[16];         // +40
};
GUEST_SIZE(SnapshotHeader, 56);
GUEST_OFFSET(SnapshotHeader, world_key, 4);
GUEST_OFFSET(SnapshotHeader, held_word, 12);
GUEST_OFFSET(SnapshotHeader, second_key, 16);
GUEST_OFFSET(SnapshotHeader, block_a, 24);
GUEST_OFFSET(SnapshotHeader, block_b, 40);

// The context that a game-state sync reads or writes through.
struct StreamContext {
  be<u32> flags;  // kStreamWrite or kStreamRead, with the caller's marks
  be<u32> write_stream;
  be<u32> read_stream;
};
GUEST_SIZE(StreamContext, 12);

inline constexpr u32 kStreamWrite = 0x1;
inline constexpr u32 kStreamRead = 0x2;
inline constexpr u32 kSnapshotWriteFlags = 0x2001;
inline constexpr u32 kSnapshotReadFlags = 0x4002;

// The working buffer that a save writes into before it copies the slot out.
inline constexpr u32 kSnapshotBufferSize = 425984;

void SyncGameStateWithStream(Guest& g, u32 object, u32 context);
void SaveGameStateSnapshot(Guest& g, u32 block);
void RestoreGameStateSnapshot(Guest& g, u32 block);

}  // namespace corvale::guest::app
