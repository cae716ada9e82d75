#pragma once

#include "guest/kit/types.h"

// Title data that the core runtime reads at fixed guest addresses, and the
// guest globals it keeps its state in. The values come with the player's
// title image; code names them only through these constants.
namespace corvale::guest::core::title {

// Virtual tables.
inline constexpr u32 kHeapArenaVtable = 0x82000BFC;
inline constexpr u32 kLinearArenaVtable = 0x82000DD4;
inline constexpr u32 kBinnedArenaVtable = 0x82000DFC;
inline constexpr u32 kHeapVtable = 0x82000E38;
inline constexpr u32 kLinearHeapVtable = 0x82000EC8;

// Single-precision capacity factors of the arena kinds.
inline constexpr u32 kLinearArenaFactor = 0x82000A10;
inline constexpr u32 kBinnedArenaFactor = 0x82000E24;

// Texts.
inline constexpr u32 kScopeSourceFile = 0x82000E28;  // passed along with scope reservations
inline constexpr u32 kArraySourceFile = 0x82000E78;  // passed along with plain array requests
inline constexpr u32 kGlobalHeapName = 0x82000EF0;

// The 256-entry u32 table of the heap-name checksum.
inline constexpr u32 kNameCrcTable = 0x82410C98;

}  // namespace corvale::guest::core::title

// Guest globals of the heap list and the global heap.
namespace corvale::guest::core::globals {

inline constexpr u32 kHeapListHead = 0x8243E46C;       // u32: first heap of the list, 0 = empty
inline constexpr u32 kGlobalHeapPointer = 0x8243ED64;  // u32: the global heap once created
inline constexpr u32 kHeapListLock = 0x8243EEE4;       // 28-byte critical section
inline constexpr u32 kHeapListLockGuard = 0x8243EF00;  // u32: bit 0 once the lock exists
inline constexpr u32 kGlobalHeap = 0x8243EF24;         // the global LinearHeap record
inline constexpr u32 kGlobalHeapArena = 0x8243EFC0;    // its embedded LinearArena
inline constexpr u32 kGlobalHeapGuard = 0x8243EFFC;    // u32: bit 0 once the global heap exists

}  // namespace corvale::guest::core::globals
