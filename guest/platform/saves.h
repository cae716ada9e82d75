#pragma once

#include <algorithm>

#include "guest/console/system_services.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/platform/title_data.h"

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
// No device chosen and no save error. Inline: the script's save op resets
// the state too, without the rest of the save code.
inline u32 StorageStateReset(Guest& g) {
  g.Write<u32>(guest::platform::title::kStorageDeviceId, 0);
  g.Write<u8>(guest::platform::title::kStorageSelected, 0);
  g.Write<u8>(guest::platform::title::kStorageDeviceChosen, 0);
  g.Write<u32>(guest::core::title::kPlatformBusyWord, save_error::kNone);
  return 1;
}
u8 GetPlatformFlagByte(Guest& g);
u8 StorageWasSelected(Guest& g);
// The free bytes of the chosen device, at most 0x7FFFFFFF; 0 without a
// chosen device or when the platform does not report it. Inline: the script
// nodes read it too, without the rest of the save code.
inline constexpr u32 kDeviceDataSize = 80;
inline u32 StorageFreeBytes(Guest& g) {
  if (g.Read<u8>(guest::platform::title::kStorageDeviceChosen) == 0) return 0;
  GuestFrame frame(g, kDeviceDataSize);
  if (console::XamContentGetDeviceData(g, g.Read<u32>(guest::platform::title::kStorageDeviceId), frame.Locals()) != 0) {
    return 0;
  }
  return static_cast<u32>(std::min<u64>(g.Read<u64>(frame.Locals() + 16), 0x7FFFFFFF));
}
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

// The notification handlers that have no address of their own in the title
// image (CheckStorageDevice and the profile's two) are bound in the stand-in
// range, so that the notification pump, which calls its handlers by guest
// address, reaches them; the set-up routines register these entries.
inline constexpr u32 kCheckStorageDeviceEntry = StandInAddress(100);
inline constexpr u32 kProfileReadEntry = StandInAddress(101);
inline constexpr u32 kProfileSettingsChangedEntry = StandInAddress(102);

}  // namespace corvale::guest::platform
