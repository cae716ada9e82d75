#pragma once

// The save manager: one worker thread that runs one save step at a time, the
// requests that hand it work, the save-message hold and the session helpers
// around the save records.
#include <atomic>

#include "guest/kit/kit.h"

namespace corvale::guest::script::save {

// The manager and its fields (big-endian, offsets from the manager).
inline constexpr u32 kManager = 0x824FE830;
inline constexpr u32 kManagerGuard = 0x825CEB50;  // bit 0 of the word: constructed
inline constexpr u32 kManagerVtable = 0x8200A3EC;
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

// Globals.
inline constexpr u32 kHookHolder = 0x824FA3B0;    // the hook holder (the session)
inline constexpr u32 kMemoryConfig = 0x824FA3B8;  // its +116 is the main file's size
inline constexpr u32 kCounterFactor = 0x8243E4B0;  // f64 seconds per counter tick
inline constexpr u32 kIdentityPair = 0x824FA45C;   // two 8-byte values
inline constexpr u32 kIdentityWords = 0x8241934C;  // two u32
inline constexpr u32 kPlatformBusyWord = 0x8244DDA4;

namespace address {
inline constexpr u32 kSaveManagerConstruct = 0x82171658;  // (manager) -> manager
inline constexpr u32 kSaveManagerInstance = 0x82171778;   // () -> manager
inline constexpr u32 kSaveManagerExit = 0x823B3820;       // () at exit
inline constexpr u32 kSaveMessageHold = 0x821672B0;       // (hold record)
inline constexpr u32 kRequestNewestSaveScan = 0x82176430;  // (session)
inline constexpr u32 kRequestSaveDelete = 0x82176DC0;      // (session, index, flag)
inline constexpr u32 kApplyLoadedNameRecords = 0x82176D18;  // (session)
inline constexpr u32 kCountUsedSaveRecords = 0x82176748;    // (object) -> count
inline constexpr u32 kGetNameRecordFlag = 0x82176F60;       // (session, element) -> u8
inline constexpr u32 kGetNameRecordValue = 0x82177020;      // (out, session, element)
inline constexpr u32 kProbeSaveContentByName = 0x82175FF8;  // (session, element) -> u32
inline constexpr u32 kSetSessionIdentity = 0x821753B8;      // (session, a, b, pair or 0, number)
inline constexpr u32 kResetSessionIdentity = 0x82175470;    // (session, a, b, word, word)
inline constexpr u32 kClearRecordWords = 0x821711C0;        // (record)
inline constexpr u32 kFindNameRecord = 0x82176ED8;          // (directory, object) -> index or -1
inline constexpr u32 kGetMinimumWaitTime = 0x8216C8C0;      // () -> f32
inline constexpr u32 kGetLoadHoldSeconds = 0x821690F8;      // () -> f32
inline constexpr u32 kQueryPerformanceCounter = 0x822684E0;  // (u64 out)
inline constexpr u32 kYieldAtLowPriority = 0x82090000;
inline constexpr u32 kProbeSaveContent = 0x820E1FC8;
inline constexpr u32 kContentSizeNeeded = 0x820AF6D8;  // (base, count, size)
inline constexpr u32 kGetPlatformFlagByte = 0x820AF650;
inline constexpr u32 kFindTableIndexByKey = 0x821752C0;
inline constexpr u32 kRandomInt = 0x82094078;
inline constexpr u32 kGetSessionSaveSize = 0x82171268;
inline constexpr u32 kSlotFileFormat = 0x8200A6C4;  // title text: one 1-based slot number
// The worker side.
inline constexpr u32 kDispatch = 0x82203900;           // (manager): the work method
inline constexpr u32 kWriteOwnerEntry = 0x821CFE38;    // code 1 (owner entry)
inline constexpr u32 kReadDescriptorFile = 0x8217B738;  // code 2 (owner entry)
inline constexpr u32 kDeleteContent = 0x82176E88;      // code 3 (directory)
inline constexpr u32 kEnumerateContents = 0x82176A40;  // code 4
inline constexpr u32 kWriteSlot = 0x821760F8;          // code 5
inline constexpr u32 kReadSlot = 0x82176380;           // code 6
inline constexpr u32 kScanSlots = 0x82176510;          // code 7
inline constexpr u32 kCheckSlotSpace = 0x82176080;     // (directory, root) -> s32
inline constexpr u32 kRequestSlotRead = 0x821761E8;    // (directory, slot, owner index)
inline constexpr u32 kRequestEnumerate = 0x821769E0;   // (directory)
inline constexpr u32 kRequestWordWrite = 0x821767E0;   // (value pointer)
inline constexpr u32 kRequestIdleStep = 0x82177088;    // ()
// The directory.
inline constexpr u32 kAddListener = 0x82176890;             // (directory, kind, listener)
inline constexpr u32 kMarkBufferPending = 0x82175E48;       // (directory, index)
inline constexpr u32 kMarkLoadedBufferPending = 0x82175EF8;  // (directory, index)
inline constexpr u32 kRunStorageElement = 0x82175820;       // (holder)
inline constexpr u32 kRunSecondaryElement = 0x821756E0;     // (-)
inline constexpr u32 kGetSpaceNeeded = 0x82175F98;          // (directory) -> u32
inline constexpr u32 kGetContentValue = 0x82176FA8;         // (directory, object, which) -> f32
}  // namespace address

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
inline u32 CountOf(Guest& g, u32 elements) { return elements == 0 ? 0 : g.Read<u32>(elements - 4) & 0x3FFFFFFF; }
// The main file's size from the memory configuration, 0 without one.
inline u32 MainSize(Guest& g) {
  const u32 limits = g.Read<u32>(kMemoryConfig);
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
