#pragma once

// The save manager: one worker thread that runs one save step at a time, the
// requests that hand it work, the save-message hold and the session helpers
// around the save records.
#include <atomic>

#include "guest/core/memory.h"
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"

namespace corvale::guest::script::save {

inline constexpr u32 kDataBuffer = 36;
inline constexpr u32 kDataBufferSize = 0x68000;
inline constexpr u32 kDescriptor = 426020;  // 36-byte content descriptor
inline constexpr u32 kDescriptorSize = 36;
inline constexpr u32 kCode = 426056;         // u32 request code
inline constexpr u32 kRootName = 426060;     // 40-byte text
inline constexpr u32 kFileName = 426096;     // 40-byte text
inline constexpr u32 kNameBufferSize = 40;
inline constexpr u32 kOwnerIndex = 426736;   // s32; the scan's request value
inline constexpr u32 kSlotIndex = 426744;    // s32; the loaded record count
inline constexpr u32 kHeaderValues = 426748;  // three u32: slot header +12, +4, +8
inline constexpr u32 kSecondBuffer = 426760;
inline constexpr u32 kSlotHandOver = 1;

// Content descriptor fields.
inline constexpr u32 kDescRoot = 0;
inline constexpr u32 kDescFile = 4;
inline constexpr u32 kDescVersion = 20;
inline constexpr u32 kDescData = 24;
inline constexpr u32 kDescLength = 28;
inline constexpr u32 kDescCreate = 32;

// Session (save directory) fields used by the request helpers.
inline constexpr u32 kScanValue = 52;
inline constexpr u32 kNameCount = 56;      // s32
inline constexpr u32 kNameRecords = 64;    // counted array, 24-byte records
inline constexpr u32 kSaveRecords = 92;    // counted array, 56-byte records
inline constexpr u32 kSelected = 96;       // s32
inline constexpr u32 kListenerRing = 132;
inline constexpr u32 kIdentityNumber = 0x186C;
inline constexpr u32 kIdentityKeys = 0x1870;  // key A, then key B
inline constexpr u32 kNameRecordSize = 24;
inline constexpr u32 kSaveRecordSize = 56;

// The save-slot directory inside the hook holder (offsets from the directory).
inline constexpr u32 kHolderDirectory = 6272;
inline constexpr u32 kDirPending = 48;
inline constexpr u32 kDirCurrentOwner = 52;
inline constexpr u32 kDirListed = 56;
inline constexpr u32 kDirNewestContent = 60;
inline constexpr u32 kDirContents = 64;
inline constexpr u32 kDirOwners = 84;
inline constexpr u32 kDirSlotHeaders = 92;
inline constexpr u32 kDirLoadedFlags = 100;
inline constexpr u32 kDirBuffers = 104;
inline constexpr u32 kDirPendingBuffer = 108;
inline constexpr u32 kDirListeners = 128;

// The request code is the one hand-over between the requesting thread and
// the worker: the requester stores it after every other request field
// (release), the worker reads it before it reads them (acquire), and the
// worker's completion code is published the same way.
inline void StoreCode(Guest& g, u32 manager, u32 code) {
  std::atomic_ref<u32> word(*reinterpret_cast<u32*>(g.Host(manager + kCode)));
  word.store(ByteSwap(code), std::memory_order_release);
}
inline u32 LoadCode(Guest& g, u32 manager) {
  std::atomic_ref<u32> word(*reinterpret_cast<u32*>(g.Host(manager + kCode)));
  return ByteSwap(word.load(std::memory_order_acquire));
}

// Counted arrays: the count is the low 30 bits of the word before the data.
// The main file's size from the memory configuration, 0 without one.
inline u32 MainSize(Guest& g) {
  const u32 limits = g.Read<u32>(guest::core::title::kMemoryConfig);
  return limits == 0 ? 0 : g.Read<u32>(limits + 116);
}
// Publishes a request's code and wakes the worker.
inline void HandOver(Guest& g, u32 manager, u32 code) {
  StoreCode(g, manager, code);
  g.CallVirtual(manager, kSlotHandOver);
}

u32 SaveManagerInstance(Guest& g);
u32 ConstructSaveManager(Guest& g, u32 manager);
void SaveMessageHold(Guest& g, u32 record);
void ClearRecordWords(Guest& g, u32 record);

}  // namespace corvale::guest::script::save
