// Storage device selection and the save content: one content package on the
// chosen device, opened and closed around every operation, holding the
// save files.
#include "guest/platform/saves.h"

#include <algorithm>
#include <cstring>

#include "guest/console/system_services.h"
#include "guest/platform/pads.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {

namespace xam = console;

constexpr u32 kPathRoom = 256;
constexpr u32 kDisplayNameRoom = 128;  // wide characters

// One word carries the result of every operation in this file; 0 means no error. Several steps
// write it only while it is 0, so that the first cause survives the cleanup.
u32 Error(const Guest& g) { return g.Read<u32>(guest::core::title::kPlatformBusyWord); }
void SetError(const Guest& g, u32 code) { g.Write<u32>(guest::core::title::kPlatformBusyWord, code); }
u32 ActiveUser(const Guest& g) { return g.Read<u16>(guest::core::title::kActiveUserIndex); }
// A shift by 32 or more is undefined for a u32, so such an index yields 0, which matches no bit
// and reads as not signed in. User 2 gives 4.
u32 UserBit(u32 user) { return user < 32 ? 1u << user : 0; }

// Runs even when no package is open, since callers use it on their failure paths too. Clearing the
// flag is what makes the next SaveContentCreate open the package again.
void CloseContent(Guest& g) {
  xam::XamContentClose(g, guest::platform::title::kContentRoot, 0);
  g.Write<u8>(guest::platform::title::kContentOpen, 0);
}

// The mapped last error, unless an earlier step of the operation recorded one.
void RecordLastError(Guest& g) {
  // A short transfer may leave no platform code behind; code 0 then falls into the default case of
  // MapPlatformError and is still recorded as a failure.
  if (Error(g) == 0) SetError(g, MapPlatformError(g.Call(guest::console::routine::GetLastError)));
}

void FormatFilePath(Guest& g, u32 buffer, u32 directory, u32 file) {
  g.CallAt(AddressOf(guest::core::routine::StrFormat), buffer, guest::platform::title::kFilePathFormat, directory, file);
}

// The file name of a descriptor: the title's save file name, cut to fit.
void PutSaveFileName(Guest& g, u32 descriptor) {
  const char* name = reinterpret_cast<const char*>(g.Host(guest::core::title::kLanguageSecondFormat));
  // One byte is kept back and no terminator is copied, so the descriptor must already be zeroed,
  // as both callers do.
  const size_t length = strnlen(name, xam::kDescriptorFileNameRoom - 1);
  std::memcpy(g.Host(descriptor + xam::kDescriptorFileName), name, length);
}

// Doubles the size computed for the data, in 32 bits, so that size must stay below 2147483648.
u32 ContentSize(Guest& g, u32 bytes) { return 2 * xam::ContentSizeForData(g, bytes, 1); }

}  // namespace

// Folds Win32 error codes into the few save errors. Codes 2, 3 and 123 all become kNotFound, which
// SaveContentQuerySpaceNeeded takes as no save yet and not as a failure.
u32 MapPlatformError(u32 code) {
  switch (code) {
    case 2:
    case 3:
    case 123:
      return save_error::kNotFound;
    case 5:
      return save_error::kAccessDenied;
    case 112:
      return save_error::kDiskFull;
    case 183:
      return save_error::kAlreadyExists;
    case 1167:
      return save_error::kNoDevice;
    case 1392:
      return save_error::kFileCorrupt;
    case 1393:
      return save_error::kDiskCorrupt;
    default:
      return save_error::kOther;
  }
}

// Returns the device id to use, or 0, and shows the system's picker only when the remembered
// device will not do. The call blocks until the user has finished with the picker.
u32 SelectStorageDevice(Guest& g, u32 bytes_needed, u8 force, u8 allow) {
  u32 previous = g.Read<u32>(guest::platform::title::kStorageDeviceId);
  // A full or missing device is forgotten here, so the shortcuts below cannot hand it out again
  // and the picker comes up.
  if (Error(g) == save_error::kDiskFull || Error(g) == save_error::kNoDevice) {
    g.Write<u32>(guest::platform::title::kStorageDeviceId, 0);
    previous = 0;
  }
  if (force == 0 && previous != 0) {
    if (g.Read<u8>(guest::platform::title::kStorageDeviceChosen) == 1) {
      SetError(g, save_error::kNone);
      return previous;
    }
    // Without a confirmed device, the remembered one is still accepted if it answers and its free
    // byte count, the 64-bit value at +16, covers the request. With bytes_needed 0 there is
    // nothing to compare, so the picker is shown.
    if (bytes_needed != 0) {
      GuestFrame frame(g, kDeviceDataSize);
      if (xam::XamContentGetDeviceData(g, previous, frame.Locals()) == 0 &&
          g.Read<u64>(frame.Locals() + 16) >= bytes_needed) {
        SetError(g, save_error::kNone);
        return g.Read<u32>(guest::platform::title::kStorageDeviceId);
      }
    }
  }
  const u32 user = ActiveUser(g);
  if ((g.Read<u16>(guest::core::title::kSlotNameMask) & UserBit(user)) == 0) {
    SetError(g, save_error::kNotSignedIn);
    return 0;
  }
  const u32 flags = (force != 0 ? 0x200u : 0u) | (allow != 0 ? 0x100u : 0u);
  GuestFrame frame(g, xam::kCompletionSize);
  const u32 completion = frame.Locals();
  const u32 event = g.Call(guest::console::routine::CreateEvent, 0u, 0u, 0u, 0u);
  // The block is cleared before the event goes in; the other order would wipe the handle. Both
  // must outlive the picker, so the event is closed only once the operation has ended or failed to
  // start.
  std::memset(g.Host(completion), 0, xam::kCompletionSize);
  g.Write<u32>(completion + xam::kCompletionEvent, event);
  if (xam::XamShowDeviceSelectorUI(g, user, 1, flags, bytes_needed, guest::platform::title::kStorageDeviceId, completion) !=
      xam::kResultPending) {
    g.Call(guest::console::routine::CloseHandle, event);
    return 0;
  }
  const u32 result = xam::XGetOverlappedResult(g, completion, 0, 1);
  g.Call(guest::console::routine::CloseHandle, event);
  if (result != 0) {
    // The picker was given the global id as its output, so a cancelled or failed choice puts the
    // earlier id back. With an earlier device the error word is left as it was; with none,
    // kNoDevice is recorded.
    g.Write<u32>(guest::platform::title::kStorageDeviceId, previous);
    if (previous == 0) SetError(g, save_error::kNoDevice);
    return previous;
  }
  g.Write<u8>(guest::platform::title::kStorageDeviceChosen, 1);
  g.Write<u8>(guest::platform::title::kStorageSelected, 1);
  SetError(g, save_error::kNone);
  return g.Read<u32>(guest::platform::title::kStorageDeviceId);
}

// Answers the storage notification by refreshing the confirmed flag. The id of a removed device is
// kept; SelectStorageDevice drops it when it sees kNoDevice.
void CheckStorageDevice(Guest& g) {
  if (const u32 device = g.Read<u32>(guest::platform::title::kStorageDeviceId)) {
    const bool present = xam::XamContentGetDeviceState(g, device, 0) != xam::kResultDeviceNotConnected;
    g.Write<u8>(guest::platform::title::kStorageDeviceChosen, present ? 1 : 0);
    if (Error(g) == 0 && !present) SetError(g, save_error::kNoDevice);
  } else {
    g.Write<u8>(guest::platform::title::kStorageDeviceChosen, 0);
    SetError(g, save_error::kNoDevice);
  }
}

u8 GetPlatformFlagByte(Guest& g) { return g.Read<u8>(guest::platform::title::kStorageDeviceChosen); }
GUEST_FUNCTION(0x820AF650, GetPlatformFlagByte);

// Tells whether the picker has succeeded since SaveContentInit. Unlike the confirmed flag, it
// stays 1 when the device is pulled out.
u8 StorageWasSelected(Guest& g) { return g.Read<u8>(guest::platform::title::kStorageSelected); }

u32 StorageSpaceForSave(Guest& g, u32 base_bytes, u32 unit, u32 count) {
  return ContentSize(g, base_bytes + unit * count);
}
GUEST_FUNCTION(0x820AF6D8, StorageSpaceForSave);

// Opens the package on the chosen device: mode 0 for writing, mode 1 for reading with a check of
// the creator, mode 2 for access without that check. Returns 1 when the package is open. On 0 the
// reason is in the error word, except when a package is already open for the other direction.
u8 SaveContentCreate(Guest& g, u32 mode, u8 overwrite, s32 size_bytes) {
  if (g.Read<u8>(guest::platform::title::kContentOpen) != 0) {
    // An open package is reused only if its direction fits. Opened for writing, it serves mode 0
    // and refuses modes 1 and 2; opened for reading, it is the reverse.
    return (g.Read<u8>(guest::platform::title::kContentForWriting) != 0) == (mode == 0) ? 1 : 0;
  }
  const u32 device = SelectStorageDevice(g, 0, 0, 0);
  // The error is tested before the id, because a cancelled picker can return the earlier device
  // while an error still stands.
  if (Error(g) != 0) return 0;
  if (device == 0) {
    SetError(g, save_error::kNoDevice);
    return 0;
  }
  const u32 user = ActiveUser(g);
  if ((g.Read<u16>(guest::core::title::kSlotNameMask) & UserBit(user & 63)) == 0) {
    SetError(g, save_error::kNotSignedIn);
    return 0;
  }
  const u32 descriptor = guest::platform::title::kDescriptor;
  std::memset(g.Host(descriptor), 0, xam::kDescriptorSize);
  PutSaveFileName(g, descriptor);
  {
    // Formatted into a buffer of its own and cut to the descriptor's 128
    // characters, so that a long name cannot run into the file name.
    GuestFrame frame(g, 2 * 256);
    g.CallAt(AddressOf(guest::core::routine::WStrFormat256), frame.Locals(), guest::platform::title::kDisplayNameFormat, guest::core::title::kLanguageSecondFormat);
    // Copies 127 wide characters, 254 bytes, so the 128th keeps the zero from the memset and ends
    // the name.
    std::memcpy(g.Host(descriptor + 8), g.Host(frame.Locals()), 2 * (kDisplayNameRoom - 1));
  }
  g.Write<u32>(descriptor, device);
  g.Write<u32>(descriptor + 4, 1);
  g.Write<u8>(guest::platform::title::kContentForWriting, mode == 0 ? 1 : 0);
  // Mode 0 gives 4 with overwrite and 1 without; modes 1 and 2 give 3.
  const u32 disposition = mode == 0 ? (overwrite != 0 ? 4 : 1) : 3;
  if (mode == 1) {
    GuestFrame frame(g, 8);
    // Cleared first because the call's result is ignored: if the call writes nothing, the word
    // stays 0 and the package is refused.
    g.Write<u32>(frame.Locals(), 0);
    xam::XamContentGetCreator(g, user, descriptor, frame.Locals(), 0, 0);  // the result is not looked at
    if (g.Read<u32>(frame.Locals()) == 0) {
      SetError(g, save_error::kAccessDenied);
      return 0;
    }
  }
  const u64 content_size = size_bytes > 0 && mode == 0 ? static_cast<u64>(size_bytes) : 0;
  const u32 result =
      xam::XamContentCreateEx(g, user, guest::platform::title::kContentRoot, descriptor, disposition, 0, 0, 0, content_size, 0);
  if (result != 0) {
    SetError(g, MapPlatformError(result));
    return 0;
  }
  // Set only after success, so a failed open never looks reusable to the next call.
  g.Write<u8>(guest::platform::title::kContentOpen, 1);
  return 1;
}

void SaveContentWrite(Guest& g, Ptr<SaveRequest> request_ptr) {
  // Works on a copy, so changes to the guest's request during the operation have no effect.
  const SaveRequest request = g[request_ptr];
  if (SaveContentCreate(g, 0, request.overwrite, 0) == 0) {
    // Failure without an error means the package was open for reading. It is closed, so that a
    // later write can open it afresh.
    if (Error(g) == 0) {
      CloseContent(g);
      SetError(g, save_error::kOther);
    }
    return;
  }
  if (Error(g) != 0) return;
  // The frame holds the path in its first 256 bytes, the header word at +256 and the transfer
  // count at +260.
  GuestFrame frame(g, kPathRoom + 16);
  const u32 path = frame.Locals();
  const u32 word = path + kPathRoom;
  const u32 count = word + 4;
  g.CallAt(AddressOf(guest::core::routine::StrFormat), path, guest::platform::title::kDirectoryFormat, request.directory.value());
  // The result is ignored, since the directory may already exist; if it is really missing,
  // creating the file below fails.
  xam::CreateDirectory(g, path, 0);
  FormatFilePath(g, path, request.directory, request.file);
  const u32 file = g.Call(guest::console::routine::CreateFile, path, 0x40000000u, 0u, 0u, 2u, 0x80u, 0u);
  if (file == kInvalidHandle) {
    CloseContent(g);
    RecordLastError(g);
    return;
  }
  g.Write<u32>(word, request.header);
  // Both the return value and the byte count are checked, so a partial write counts as a failure.
  // The data is not attempted when the header word fails.
  bool written = xam::WriteFile(g, file, word, 4, count, 0) != 0 && g.Read<u32>(count) >= 4;
  written = written && xam::WriteFile(g, file, request.data, request.length, count, 0) != 0 &&
            g.Read<u32>(count) >= request.length;
  if (!written) {
    g.Call(guest::console::routine::CloseHandle, file);
    CloseContent(g);
    RecordLastError(g);
    return;
  }
  // Closing the file puts its new bytes in place of the old; when that
  // fails the old save is kept and the write counts as failed.
  if (g.Call(guest::console::routine::CloseHandle, file) == 0) {
    // Fetched before the package is closed, because that call could replace the last error.
    const u32 reason = g.Call(guest::console::routine::GetLastError);
    CloseContent(g);
    if (Error(g) == 0) SetError(g, MapPlatformError(reason));
    return;
  }
  std::memcpy(g.Host(guest::platform::title::kLastTransfer), g.Host(guest::platform::title::kDescriptor), xam::kDescriptorSize);
  g.Write<u8>(guest::platform::title::kAwardsEnabled, 1);
  CloseContent(g);
  SetError(g, save_error::kNone);
}
GUEST_FUNCTION(0x820E1A70, SaveContentWrite);

void SaveContentRead(Guest& g, Ptr<SaveRequest> request_ptr) {
  const SaveRequest request = g[request_ptr];
  if (SaveContentCreate(g, 1, 0, 0) == 0) {
    // Also closes a package that was open for writing; the error word keeps whatever
    // SaveContentCreate left.
    CloseContent(g);
    return;
  }
  GuestFrame frame(g, kPathRoom + 16);
  const u32 path = frame.Locals();
  const u32 word = path + kPathRoom;
  const u32 count = word + 4;
  FormatFilePath(g, path, request.directory, request.file);
  const u32 file = g.Call(guest::console::routine::CreateFile, path, 0x80000000u, 0u, 0u, 3u, 0x80u, 0u);
  if (file == kInvalidHandle) {
    CloseContent(g);
    RecordLastError(g);
    return;
  }
  const auto fail = [&] {
    g.Call(guest::console::routine::CloseHandle, file);
    CloseContent(g);
    RecordLastError(g);
  };
  if (g.Call(guest::console::routine::ReadFile, file, word, 4u, count, 0u) == 0 || g.Read<u32>(count) < 4) return fail();
  if (g.Read<u32>(word) != request.header) {
    // The read itself succeeded, so there is no platform error to map and the code is set
    // directly.
    SetError(g, save_error::kFileCorrupt);
    g.Call(guest::console::routine::CloseHandle, file);
    CloseContent(g);
    return;
  }
  if (g.Call(guest::console::routine::ReadFile, file, request.data.value(), request.length.value(), count, 0u) == 0 ||
      g.Read<u32>(count) < request.length) {
    return fail();
  }
  g.Call(guest::console::routine::CloseHandle, file);
  // Reads made while files are being listed do not count as the last transfer, so browsing saves
  // leaves that descriptor alone.
  if (g.Read<u8>(guest::platform::title::kEnumerationActive) == 0) {
    std::memcpy(g.Host(guest::platform::title::kLastTransfer), g.Host(guest::platform::title::kDescriptor), xam::kDescriptorSize);
    g.Write<u8>(guest::platform::title::kAwardsEnabled, 1);
  }
  CloseContent(g);
  SetError(g, save_error::kNone);
}
GUEST_FUNCTION(0x820E1C38, SaveContentRead);

void SaveContentDelete(Guest& g, Ptr<SaveRequest> request_ptr) {
  const SaveRequest request = g[request_ptr];
  // Different directory and file names delete one file inside the package. Equal names skip this
  // branch and delete the whole package, which therefore must not be opened first.
  if (g.Call(guest::core::routine::StrCompare, request.directory.value(), request.file.value(), 0u) != 0) {
    if (SaveContentCreate(g, 2, 0, 0) != 0) {
      GuestFrame frame(g, kPathRoom);
      FormatFilePath(g, frame.Locals(), request.directory, request.file);
      xam::DeleteFile(g, frame.Locals());
    }
    CloseContent(g);
    // Cleared whatever happened above, so deleting a file that is not there ends as success.
    SetError(g, save_error::kNone);
    g.Write<u8>(guest::platform::title::kAwardsEnabled, 0);
    return;
  }
  const u32 device = SelectStorageDevice(g, 0, 0, 0);
  if (device == 0) return;
  GuestFrame frame(g, xam::kDescriptorSize);
  const u32 descriptor = frame.Locals();
  std::memset(g.Host(descriptor), 0, xam::kDescriptorSize);
  g.Write<u32>(descriptor, device);
  g.Write<u32>(descriptor + 4, 1);
  PutSaveFileName(g, descriptor);
  const u32 result = xam::XamContentDelete(g, ActiveUser(g), descriptor, 0);
  if (result == 0) {
    SetError(g, save_error::kNone);
    g.Write<u8>(guest::platform::title::kAwardsEnabled, 0);
  } else if (Error(g) == 0) {
    SetError(g, MapPlatformError(result));
  }
}
GUEST_FUNCTION(0x820E1E08, SaveContentDelete);

u8 SaveContentFileExists(Guest& g, u32 directory, u32 file) {
  u8 exists = 0;
  if (SaveContentCreate(g, 2, 0, 0) != 0) {
    GuestFrame frame(g, kPathRoom);
    FormatFilePath(g, frame.Locals(), directory, file);
    exists = g.Call(guest::console::routine::GetFileAttributes, frame.Locals()) != kNoAttributes ? 1 : 0;
  }
  CloseContent(g);
  return exists;
}
GUEST_FUNCTION(0x820E1F40, SaveContentFileExists);

u32 SaveContentQuerySpaceNeeded(Guest& g, u32 name, u32, u32 base_bytes, u32 count, u32 element_bytes) {
  // Opening is the first test. A missing package is an expected answer, so kNotFound is cleared
  // before the general error check.
  const bool opened = SaveContentCreate(g, 2, 0, 0) != 0;
  if (Error(g) == save_error::kNotFound) SetError(g, save_error::kNone);
  if (Error(g) != 0 || g.Read<u8>(guest::platform::title::kStorageDeviceChosen) == 0) {
    // This 0 means that the question could not be answered, not that there is room. The error word
    // or the confirmed flag tells the two apart.
    CloseContent(g);
    return 0;
  }
  const u32 need = ContentSize(g, base_bytes + count * element_bytes);
  u32 result;
  if (opened) {
    // The save's directory and file share one name, so the name is passed twice. An existing file
    // needs no further space.
    result = SaveContentFileExists(g, name, name) == 1 ? 0 : need;
  } else {
    // Creating the package at the required size is itself the space test: success returns 0 and
    // leaves the new package on the device, failure returns the size needed.
    SaveContentCreate(g, 0, 1, static_cast<s32>(need));
    result = Error(g) == 0 ? 0 : need;
  }
  CloseContent(g);
  return result;
}
GUEST_FUNCTION(0x820E1FC8, SaveContentQuerySpaceNeeded);

u8 SaveContentEnumerateNext(Guest& g, u32 name, u32 out_name, u32 out_time) {
  GuestFrame frame(g, kPathRoom + kFindDataSize);
  const u32 pattern = frame.Locals();
  const u32 data = pattern + kPathRoom;
  const u32 found_name = data + kFindDataName;
  // The shared way out when the search is exhausted: it resets the handle so that the next call
  // starts a new search, and clears the error because running out of files is not a failure.
  const auto end = [&] {
    CloseContent(g);
    g.Write<u32>(guest::platform::title::kFindHandle, kInvalidHandle);
    SetError(g, save_error::kNone);
    g.Write<u8>(guest::platform::title::kEnumerationActive, 0);
    return u8{0};
  };
  bool have = false;
  // An invalid handle marks the start of a listing. Later calls skip this block and continue with
  // the stored handle.
  if (g.Read<u32>(guest::platform::title::kFindHandle) == kInvalidHandle) {
    if (SaveContentCreate(g, 2, 0, 0) == 0) {
      CloseContent(g);
      return 0;
    }
    if (g.Call(guest::core::routine::StrLen, name) > 0) {
      g.CallAt(AddressOf(guest::core::routine::StrFormat256), pattern, guest::platform::title::kPatternWithName, name);
    } else {
      g.CallAt(AddressOf(guest::core::routine::StrFormat256), pattern, guest::platform::title::kPattern);
    }
    const u32 find = xam::FindFirstFile(g, pattern, data);
    g.Write<u32>(guest::platform::title::kFindHandle, find);
    if (find == kInvalidHandle) return end();
    have = true;
  }
  for (;;) {
    if (!have) {
      const u32 find = g.Read<u32>(guest::platform::title::kFindHandle);
      if (xam::FindNextFile(g, find, data) == 0) {
        g.Call(guest::console::routine::CloseHandle, find);
        return end();
      }
    }
    // Without this reset, a skipped name would be compared again forever instead of moving on to
    // the next file.
    have = false;
    if (g.Call(guest::core::routine::StrCompare, found_name, guest::core::title::kPathSeparators, 0u) == 0 ||
        g.Call(guest::core::routine::StrCompare, found_name, guest::platform::title::kSkipName2, 0u) == 0) {
      continue;
    }
    break;
  }
  g.Call(guest::core::routine::GetFileBaseName, found_name, out_name);
  // The find data stores the low half of the time first. Swapping the halves lets the big-endian
  // guest read out_time as one 64-bit value.
  g.Write<u32>(out_time, g.Read<u32>(data + kFindDataLastWrite + 4));
  g.Write<u32>(out_time + 4, g.Read<u32>(data + kFindDataLastWrite));
  g.Write<u8>(guest::platform::title::kEnumerationActive, 1);
  return 1;
}
GUEST_FUNCTION(0x820E20E8, SaveContentEnumerateNext);

u32 SaveContentSelectDevice(Guest& g) { return SelectStorageDevice(g, 0, 0, 0); }

u32 SaveContentInit(Guest& g) {
  // The handler is passed as a guest address, not a host function pointer, because it is
  // registered with a guest routine.
  g.Call(guest::core::routine::AddNotificationHandler, kSystemNotifyStorageChanged, kCheckStorageDeviceEntry);
  g.Write<u32>(guest::platform::title::kStorageDeviceId, 0);
  g.Write<u8>(guest::platform::title::kStorageSelected, 0);
  g.Write<u8>(guest::platform::title::kStorageDeviceChosen, 0);
  SetError(g, save_error::kNone);
  return 1;
}

// The storage devices' notification reaches its handler at its entry.
GUEST_STAND_IN(100, CheckStorageDevice);
static_assert(kCheckStorageDeviceEntry == StandInAddress(100));

}  // namespace corvale::guest::platform
