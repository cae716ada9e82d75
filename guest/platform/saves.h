#pragma once

#include "guest/kit/kit.h"

// The title's saves: the storage device selection and the save content, one
// content package on the chosen device holding the save files, with one save
// error code that the save code reads after each operation.
namespace corvale::guest::platform {

// The save error codes.
namespace save_error {
inline constexpr u32 kNone = 0;
inline constexpr u32 kAccessDenied = 1;
inline constexpr u32 kNoDevice = 2;
inline constexpr u32 kDiskCorrupt = 3;
inline constexpr u32 kDiskFull = 4;
inline constexpr u32 kNotFound = 6;
inline constexpr u32 kFileCorrupt = 7;
inline constexpr u32 kAlreadyExists = 10;
inline constexpr u32 kOther = 11;
inline constexpr u32 kNotSignedIn = 12;
}  // namespace save_error

namespace globals {
inline constexpr u32 kSaveError = 0x8244DDA4;            // u32
inline constexpr u32 kActiveUserIndex = 0x8244DDE4;      // u16
inline constexpr u32 kAwardsEnabled = 0x8244DDE7;        // u8
inline constexpr u32 kSignedInMask = 0x8244DDE8;         // u16
inline constexpr u32 kEnumerationActive = 0x8244DDEA;    // u8
inline constexpr u32 kStorageSelected = 0x8244DDEB;      // u8
inline constexpr u32 kStorageDeviceChosen = 0x8244DDEE;  // u8
inline constexpr u32 kContentOpen = 0x8244DDEF;          // u8
inline constexpr u32 kContentForWriting = 0x8244DDF2;    // u8
inline constexpr u32 kStorageDeviceId = 0x8244DEE0;      // u32
inline constexpr u32 kDescriptor = 0x82447C08;           // 308-byte content descriptor
inline constexpr u32 kLastTransfer = 0x8244B9F0;         // 308-byte copy
inline constexpr u32 kFindHandle = 0x824192B4;           // u32, 0xFFFFFFFF when none
}  // namespace globals

namespace title {
inline constexpr u32 kContentRoot = 0x820032B8;
inline constexpr u32 kSaveFileName = 0x82000CC4;
inline constexpr u32 kDisplayNameFormat = 0x82004AA8;  // wide result, one argument
inline constexpr u32 kDirectoryFormat = 0x82004ABC;    // (directory)
inline constexpr u32 kFilePathFormat = 0x82004AB0;     // (directory, file)
inline constexpr u32 kPatternWithName = 0x82004AC8;    // (name)
inline constexpr u32 kPattern = 0x82004AD8;
inline constexpr u32 kSkipName1 = 0x82000EFC;
inline constexpr u32 kSkipName2 = 0x82004AE0;
}  // namespace title

namespace address {
inline constexpr u32 kGetPlatformFlagByte = 0x820AF650;
inline constexpr u32 kStorageSpaceForSave = 0x820AF6D8;
inline constexpr u32 kSaveWrite = 0x820E1A70;
inline constexpr u32 kSaveRead = 0x820E1C38;
inline constexpr u32 kSaveDelete = 0x820E1E08;
inline constexpr u32 kSaveFileExists = 0x820E1F40;
inline constexpr u32 kSaveQuerySpaceNeeded = 0x820E1FC8;
inline constexpr u32 kSaveEnumerateNext = 0x820E20E8;
inline constexpr u32 kStrFormat = 0x82092AE0;         // (buffer, format, ...) 256 bytes
inline constexpr u32 kStrFormat256 = 0x82092B60;      // (buffer, format, ...)
inline constexpr u32 kWStrFormat256 = 0x82092BE0;     // (wide buffer, wide format, ...)
inline constexpr u32 kStrLen = 0x82092D88;            // (text)
inline constexpr u32 kStrCompare = 0x82093038;        // (a, b, fold case)
inline constexpr u32 kPathBaseNameNoExt = 0x82093FB0;  // (path, destination)
}  // namespace address

// A save request of the save code, big-endian.
struct SaveRequest {
  be<u32> directory;  // narrow text
  be<u32> file;       // narrow text
  be<u32> unused[3];
  be<u32> header;
  be<u32> data;
  be<u32> length;
  u8 overwrite;
  u8 pad[3];
};
GUEST_SIZE(SaveRequest, 36);
GUEST_OFFSET(SaveRequest, header, 20);
GUEST_OFFSET(SaveRequest, length, 28);
GUEST_OFFSET(SaveRequest, overwrite, 32);

inline constexpr u32 kSystemNotifyStorageChanged = 11;

// The record a file search fills (the system library's layout): the last
// write time (low word, high word) and the name.
inline constexpr u32 kFindDataSize = 320;
inline constexpr u32 kFindDataLastWrite = 20;
inline constexpr u32 kFindDataName = 44;

// Storage device selection.
u32 SelectStorageDevice(Guest& g, u32 bytes_needed, u8 force, u8 allow);
void CheckStorageDevice(Guest& g);
u32 StorageStateReset(Guest& g);
u8 GetPlatformFlagByte(Guest& g);
u8 StorageWasSelected(Guest& g);
u32 StorageFreeBytes(Guest& g);
u32 StorageSpaceForSave(Guest& g, u32 base_bytes, u32 unit, u32 count);
u32 MapPlatformError(u32 code);

// Save content.
u8 SaveContentCreate(Guest& g, u32 mode, u8 overwrite, s32 size_bytes);
void SaveContentWrite(Guest& g, Ptr<SaveRequest> request);
void SaveContentRead(Guest& g, Ptr<SaveRequest> request);
void SaveContentDelete(Guest& g, Ptr<SaveRequest> request);
u8 SaveContentFileExists(Guest& g, u32 directory, u32 file);
u32 SaveContentQuerySpaceNeeded(Guest& g, u32 name, u32 file, u32 base_bytes, u32 count, u32 element_bytes);
u8 SaveContentEnumerateNext(Guest& g, u32 name, u32 out_name, u32 out_time);
u32 SaveContentSelectDevice(Guest& g);
u32 SaveContentInit(Guest& g);

// The guest addresses of the handlers that have no address of their own in
// the title image (CheckStorageDevice and the profile's two), under which the
// set-up routines register them for their notifications. 0 (the default)
// registers nothing; the host sets them once it binds the handlers.
struct NotificationHandlers {
  u32 check_storage_device = 0;
  u32 profile_read = 0;
  u32 profile_settings_changed = 0;
};
void SetNotificationHandlers(const NotificationHandlers& handlers);
NotificationHandlers GetNotificationHandlers();

}  // namespace corvale::guest::platform
