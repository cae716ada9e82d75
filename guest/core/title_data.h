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

inline constexpr u32 kThreadObjectBaseVtable = 0x82000C70;
inline constexpr u32 kWorkerThreadVtable = 0x82000CA0;
inline constexpr u32 kHeapStringVtable = 0x82000C88;

// Single-precision constants.
inline constexpr u32 kFloatZero = 0x82000A0C;
inline constexpr u32 kFloatOne = 0x82000A10;
inline constexpr u32 kRandomScale = 0x820019C8;   // scales the 32-bit range of a random word
inline constexpr u32 kSmoothStepC3 = 0x820019A8;  // 3 in the cubic smooth step
inline constexpr u32 kSmoothStepC2 = 0x820019AC;  // 2 in the cubic smooth step

// Single-precision capacity factors of the arena kinds.
inline constexpr u32 kLinearArenaFactor = kFloatOne;
inline constexpr u32 kBinnedArenaFactor = 0x82000E24;

// Texts.
inline constexpr u32 kScopeSourceFile = 0x82000E28;  // passed along with scope reservations
inline constexpr u32 kArraySourceFile = 0x82000E78;  // passed along with plain array requests
inline constexpr u32 kGlobalHeapName = 0x82000EF0;
inline constexpr u32 kLaunchOptionDefault = 0x82000E3C;  // what a launch option's value starts with
inline constexpr u32 kDataRootFormat = 0x82000E70;       // format of the data root text
inline constexpr u32 kLanguageUnknownText = 0x82000ACC;  // per-language text of an index above 11

// The four character entities of markup text, in the order of the characters
// they stand for: '"', '&', '<', '>'.
inline constexpr u32 kEntityQuote = 0x82000E58;
inline constexpr u32 kEntityAmpersand = 0x82000E60;
inline constexpr u32 kEntityLess = 0x82000E68;
inline constexpr u32 kEntityGreater = 0x82000E6C;

// Per-language texts, by title language index 0-11.
inline constexpr u32 kLanguageOptionNames[12] = {0x82000B2C, 0x82000B24, 0x82000B1C, 0x82000B14,
                                                 0x82000B0C, 0x82000B04, 0x82000AFC, 0x82000AF4,
                                                 0x82000AE8, 0x82000AE0, 0x82000AD8, 0x82000AD0};
inline constexpr u32 kLanguagePathTexts[12] = {0x82000B60, 0x82000B5C, 0x82000B58, 0x82000B54,
                                               0x82000B50, 0x82000B4C, 0x82000B48, 0x82000B44,
                                               0x82000B40, 0x82000B3C, 0x82000B38, 0x82000B34};
inline constexpr u32 kLanguageAltNames[12] = {0x82000B2C, 0x82000BA0, 0x82000B94, 0x82000B8C,
                                              0x82000B80, 0x82000B74, 0x82000B6C, 0x82000B64,
                                              0x82000AE8, 0x82000AE0, 0x82000AD8, 0x82000AD0};

// Words of the title data that hold text addresses of the build.
inline constexpr u32 kBuildTextAWord = 0x82410C90;
inline constexpr u32 kBuildTimeTextWord = 0x82410C94;  // "HH:MM:SS"
inline constexpr u32 kBuildTextBWord = 0x8241109C;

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

// Guest globals of the platform wrappers, the launch text and the request flags.
namespace corvale::guest::core::globals {

inline constexpr u32 kSessionSwitchRequest = 0x8243E449;  // u8
inline constexpr u32 kLastSessionSwitched = 0x8243E44A;   // u8
inline constexpr u32 kScriptRequest = 0x8243E44B;         // u8
inline constexpr u32 kLaunchText = 0x8243E44C;            // u32: the platform's command-line text
inline constexpr u32 kReadFailure = 0x8243E45B;           // u8: a file read failed
inline constexpr u32 kThreadObjectRing = 0x8243E470;      // u32: head of the thread-object ring
inline constexpr u32 kShutdownRequest = 0x8243E480;       // u8
inline constexpr u32 kReadFailureHandler = 0x8243E484;    // u32: guest function
inline constexpr u32 kSystemListener = 0x8243E48C;        // u32: notification listener handle
inline constexpr u32 kDataRoot = 0x8243EC08;              // 256 bytes
inline constexpr u32 kBuildTimeNumber = 0x8243ED58;       // u32: HHMMSS | 1
inline constexpr u32 kMainThreadId = 0x8243EEB0;          // u32
inline constexpr u32 kMainThreadGuard = 0x8243EEB4;       // u32: bit 0 once recorded

// Random generators.
inline constexpr u32 kSeededCounter = 0x8243E450;  // explicitly seeded generator
inline constexpr u32 kSeededSeed = 0x8243EC04;
inline constexpr u32 kTimeCounter = 0x8243EEB8;    // time-seeded generator
inline constexpr u32 kTimeSeed = 0x8243EEBC;
inline constexpr u32 kTimeGuard = 0x8243EEC0;      // u32: bit 0 once seeded

// Block streams.
inline constexpr u32 kStreamSlots = 0x8243E4C8;      // five 320-byte slots
inline constexpr u32 kStreamLock = 0x8243EF04;       // 28-byte critical section
inline constexpr u32 kStreamLockGuard = 0x8243EF20;  // u32: bit 0 once the lock exists

}  // namespace corvale::guest::core::globals
