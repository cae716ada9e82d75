#pragma once

// The save manager: one worker thread that runs one save step at a time, the
// requests that hand it work, the save-message hold and the session helpers
// around the save records.
#include <atomic>

#include "guest/core/memory.h"
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/script/services/services.h"

namespace corvale::guest::script::save {

struct SaveManager {
  u8 pad0[36];
  u8 data_buffer[425984];
  u8 descriptor[36];  // 36-byte content descriptor
  be<u32> code;  // request code
  u8 root_name[36];  // text; its 40-byte buffer runs into the file name's
  u8 file_name[40];  // 40-byte text
  u8 pad426136[600];
  be<s32> owner_index;  // the scan's request value
  u8 pad426740[4];
  be<s32> slot_index;  // the loaded record count
  be<u32> header_values[3];  // slot header +12, +4, +8
  be<u32> second_buffer;
};
GUEST_OFFSET(SaveManager, data_buffer, 36);
GUEST_OFFSET(SaveManager, descriptor, 426020);
GUEST_OFFSET(SaveManager, code, 426056);
GUEST_OFFSET(SaveManager, root_name, 426060);
GUEST_OFFSET(SaveManager, file_name, 426096);
GUEST_OFFSET(SaveManager, owner_index, 426736);
GUEST_OFFSET(SaveManager, slot_index, 426744);
GUEST_OFFSET(SaveManager, header_values, 426748);
GUEST_OFFSET(SaveManager, second_buffer, 426760);
inline constexpr u32 kDataBufferSize = 0x68000;
// Fields of a save request beyond the struct above (offsets from the manager).
namespace request {
inline constexpr u32 kTitleText = 426352;   // 64 wide characters
inline constexpr u32 kFirstText = 426480;   // 128 wide characters
inline constexpr u32 kSecondText = 426608;  // 128 wide characters
inline constexpr u32 kWriteFlag = 426740;   // the byte the game save is written with
inline constexpr u32 kPrecheck = 426741;    // non-zero: the content precheck runs first
inline constexpr u32 kKey = 426752;         // 8 bytes
// The single parked request.
inline constexpr u32 kParkedClear = 852744;
inline constexpr u32 kParked = 852745;
inline constexpr u32 kParkedSlot = 852748;
inline constexpr u32 kParkedFlag = 852754;
inline constexpr u32 kParkedLength = 852756;
inline constexpr u32 kParkedKey = 852760;
inline constexpr u32 kSlotNameSize = 256;
inline constexpr s32 kTitleTextSize = 64;
inline constexpr s32 kWideTextSize = 128;
inline constexpr u32 kStateWriteSlot = 5;
}  // namespace request
inline constexpr u32 kDescriptorSize = 36;
inline constexpr u32 kNameBufferSize = 40;
inline constexpr u32 kSlotHandOver = 1;

// Content descriptor fields.
struct ContentDescriptor {
  be<u32> root;
  be<u32> file;
  u8 pad8[12];
  be<u32> version;
  be<u32> data;
  be<u32> length;
  be<u32> create;
};
GUEST_SIZE(ContentDescriptor, 36);
GUEST_OFFSET(ContentDescriptor, root, 0);
GUEST_OFFSET(ContentDescriptor, file, 4);
GUEST_OFFSET(ContentDescriptor, version, 20);
GUEST_OFFSET(ContentDescriptor, data, 24);
GUEST_OFFSET(ContentDescriptor, length, 28);
GUEST_OFFSET(ContentDescriptor, create, 32);

// Session (save directory) fields used by the request helpers.
struct SaveSession {
  u8 pad0[52];
  be<u32> scan_value;
  be<s32> name_count;
  u8 pad60[4];
  be<u32> name_records;  // counted array, 24-byte records
  u8 pad68[24];
  be<u32> save_records;  // counted array, 56-byte records
  be<s32> selected;
  u8 pad100[32];
  be<u32> listener_ring;
  u8 pad136[6116];
  be<u32> identity_number;
  be<u32> identity_keys[4];  // key A, then key B
};
GUEST_OFFSET(SaveSession, scan_value, 52);
GUEST_OFFSET(SaveSession, name_count, 56);
GUEST_OFFSET(SaveSession, name_records, 64);
GUEST_OFFSET(SaveSession, save_records, 92);
GUEST_OFFSET(SaveSession, selected, 96);
GUEST_OFFSET(SaveSession, listener_ring, 132);
GUEST_OFFSET(SaveSession, identity_number, 6252);
GUEST_OFFSET(SaveSession, identity_keys, 6256);
inline constexpr u32 kNameRecordSize = 24;
inline constexpr u32 kSaveRecordSize = 56;

// The save-slot directory inside the hook holder (offsets from the directory).
struct SaveHolder {
  u8 pad0[6272];
  u8 directory[4];
};
GUEST_OFFSET(SaveHolder, directory, 6272);
struct SaveDirectory {
  u8 pad0[48];
  be<u32> pending;
  be<s32> current_owner;
  be<u32> listed;
  be<u32> newest_content;
  be<u32> contents;
  u8 pad68[16];
  be<u32> owners;
  u8 pad88[4];
  be<u32> slot_headers;
  u8 pad96[4];
  be<u32> loaded_flags;
  be<u32> buffers;
  be<u32> pending_buffer;
  u8 pad112[16];
  be<u32> listeners;
};
GUEST_OFFSET(SaveDirectory, pending, 48);
GUEST_OFFSET(SaveDirectory, current_owner, 52);
GUEST_OFFSET(SaveDirectory, listed, 56);
GUEST_OFFSET(SaveDirectory, newest_content, 60);
GUEST_OFFSET(SaveDirectory, contents, 64);
GUEST_OFFSET(SaveDirectory, owners, 84);
GUEST_OFFSET(SaveDirectory, slot_headers, 92);
GUEST_OFFSET(SaveDirectory, loaded_flags, 100);
GUEST_OFFSET(SaveDirectory, buffers, 104);
GUEST_OFFSET(SaveDirectory, pending_buffer, 108);
GUEST_OFFSET(SaveDirectory, listeners, 128);

// The request code is the one hand-over between the requesting thread and
// the worker: the requester stores it after every other request field
// (release), the worker reads it before it reads them (acquire), and the
// worker's completion code is published the same way.
inline void StoreCode(Guest& g, u32 manager, u32 code) {
  std::atomic_ref<u32> word(*reinterpret_cast<u32*>(g.Host(manager + offsetof(SaveManager, code))));
  word.store(ByteSwap(code), std::memory_order_release);
}
inline u32 LoadCode(Guest& g, u32 manager) {
  std::atomic_ref<u32> word(*reinterpret_cast<u32*>(g.Host(manager + offsetof(SaveManager, code))));
  return ByteSwap(word.load(std::memory_order_acquire));
}

// Counted arrays: the count is the low 30 bits of the word before the data.
// The main file's size from the memory configuration, 0 without one.
inline u32 MainSize(Guest& g) {
  const u32 limits = g.Read<u32>(guest::core::title::kMemoryConfig);
  return limits == 0 ? 0 : u32{g.At<MemoryConfig>(limits).main_file_size};
}
// Publishes a request's code and wakes the worker.
inline void HandOver(Guest& g, u32 manager, u32 code) {
  StoreCode(g, manager, code);
  g.CallVirtual(manager, kSlotHandOver);
}

// The world's player-slot block: the save directory at +6272 of the world
// object, 0 when there is no world object.
inline u32 WorldSaveDirectory(Guest& g) {
  const u32 holder = g.Read<u32>(guest::core::title::kCurrentSession);
  return holder == 0 ? 0 : holder + offsetof(SaveHolder, directory);
}

u32 SaveManagerInstance(Guest& g);
u32 ConstructSaveManager(Guest& g, u32 manager);
void SaveMessageHold(Guest& g, u32 record);
void ClearRecordWords(Guest& g, u32 record);

}  // namespace corvale::guest::script::save
