// Stand-ins of the platform's storage device, content packages and the
// system library's file writes: one device, the application's content
// folder, with a package as a folder below it, opened as a writable device
// of the kernel's file system under the root name the title passes.
#include <mutex>

#include "guest/console/kernel_access.h"
#include "guest/console/system_services.h"
#include "os/files.h"

namespace corvale::guest::console {
namespace {

namespace fs = std::filesystem;

// Guards g_script, which tests replace while guest threads may be reading it.
std::mutex g_script_lock;
StorageScript g_script;

// Hands out a copy, so a caller can use the script, and run its callback, without holding the
// lock. Two calls in a row may see different scripts.
StorageScript Script() {
  std::lock_guard lock(g_script_lock);
  return g_script;
}

// Three things must hold: the id is the one device offered here, the script says it is present,
// and the kernel has a content folder to put packages in.
bool DevicePresent(u32 device) {
  return device == kStorageDeviceId && Script().present && !TheKernel().content_folder().empty();
}

}  // namespace

// Finishes a request on the spot. A completion address of 0 means the caller gave no record and
// takes the result from the return value alone.
void CompleteRequest(Guest& g, u32 completion, u32 result) {
  if (completion == 0) return;
  // A failed request names its failure in the extended word too, which the
  // overlapped-result query hands out.
  g.Write<u32>(completion, result);
  g.Write<u32>(completion + 4, result);
  // The event is set last, after both result words are stored, so a thread it wakes finds the
  // finished result. A record without an event holds 0 here.
  if (const u32 event = g.Read<u32>(completion + kCompletionEvent)) TheKernel().SetEvent(event);
}

namespace {

// The host folder of a descriptor's package; nothing for a file name that
// is empty or could leave the content folder.
std::optional<fs::path> PackageFolder(Guest& g, u32 descriptor) {
  // The name may fill its field to the last byte with no terminator, so its length is bounded by
  // the room of the field.
  const char* raw = reinterpret_cast<const char*>(g.Host(descriptor + kDescriptorFileName));
  const std::string name(raw, strnlen(raw, kDescriptorFileNameRoom));
  // A package must be one folder directly below the content folder. Separators would name a deeper
  // or another path, a colon a drive or device, and ".." the parent.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos) {
    QEL_LOG(PlatformLog(), log::kWarning, "content: \"{}\" is not a content name", name);
    return std::nullopt;
  }
  return TheKernel().content_folder() / name;
}

// The root name of a package as a device name ("save" of "save:").
std::string RootName(Guest& g, u32 root) {
  std::string name = GuestText(g, root);
  // The colon and everything after it are dropped, so "save:" and "save" name the same device when
  // a package is mounted and when it is closed.
  if (const size_t colon = name.find(':'); colon != std::string::npos) name.resize(colon);
  return name;
}

// A count set by the script wins over the host's real one. If the host cannot tell, the answer is
// 0, which makes the creation of a package with any content size fail as disk full.
u64 FreeBytes() {
  if (const std::optional<u64> scripted = Script().free_bytes) return *scripted;
  // The content folder may not have been made yet, and free space is asked of an existing path, so
  // the walk goes up to the nearest existing parent. With only /a present, /a/b/content is
  // measured at /a.
  fs::path folder = TheKernel().content_folder();
  while (!folder.empty() && !fs::exists(folder)) folder = folder.parent_path();
  const auto free = os::FreeSpace(folder);
  return free ? *free : 0;
}

}  // namespace

void SetStorageScriptForTesting(const StorageScript& script) {
  std::lock_guard lock(g_script_lock);
  g_script = script;
}

u32 XamContentGetDeviceData(Guest& g, u32 device, u32 data) {
  if (!DevicePresent(device)) return kResultDeviceNotConnected;
  // Read once, so that the two 64-bit words stored below always agree.
  const u64 free = FreeBytes();
  g.Write<u32>(data, device);
  g.Write<u32>(data + 4, 1);
  g.Write<u64>(data + 8, free);
  g.Write<u64>(data + 16, free);
  return kResultSuccess;
}

// The result is both returned and stored in the completion record, if there is one.
u32 XamContentGetDeviceState(Guest& g, u32 device, u32 completion) {
  const u32 result = DevicePresent(device) ? kResultSuccess : kResultDeviceNotConnected;
  CompleteRequest(g, completion, result);
  return result;
}

u32 XamShowDeviceSelectorUI(Guest& g, u32 user, u32, u32 flags, u64 bytes, u32 device_out, u32 completion) {
  // One copy of the script serves the whole call, so a callback that replaces the script does not
  // change the result chosen here. DevicePresent reads the script anew and does see the
  // replacement.
  const StorageScript script = Script();
  // Any start value but pending means that the selector never opened: the callback is not run and
  // the completion record stays untouched.
  if (script.selector_start != kResultPending) return script.selector_start;
  if (script.on_selector) script.on_selector(user, flags, bytes);
  u32 result = script.selector_result;
  // A scripted success still needs the device to be there; without it the selection ends as
  // cancelled and no device id is written.
  if (result == kResultSuccess && !DevicePresent(kStorageDeviceId)) result = kResultCancelled;
  if (result == kResultSuccess) g.Write<u32>(device_out, kStorageDeviceId);
  CompleteRequest(g, completion, result);
  // The caller is told pending even though the record is already complete; the real result is read
  // from the record.
  return kResultPending;
}

u32 ContentSizeForData(Guest&, u64 bytes, u32 files) {
  // A package header, then each file's data in whole 4 KiB blocks plus a
  // block of its own for its entry.
  constexpr u64 kHeader = 0xB000;
  constexpr u64 kBlock = 0x1000;
  // For 5000 bytes in 2 files: 45056 for the header, 2 * 4096 for the entries and 8192 for the
  // data rounded up to two blocks, 61440 in all. The sum is made in 64 bits and held at the
  // largest u32, so a huge request does not wrap to a small size.
  const u64 size = kHeader + u64{files} * kBlock + (bytes + kBlock - 1) / kBlock * kBlock;
  return static_cast<u32>(std::min<u64>(size, 0xFFFFFFFF));
}

u32 XamContentCreateEx(Guest& g, u32, u32 root, u32 descriptor, u32 disposition, u32 disposition_out, u32,
                       u32, u64 content_size, u32 completion) {
  u32 result = kResultSuccess;
  u32 created = 0;
  const std::optional<fs::path> folder = PackageFolder(g, descriptor);
  const std::string device = RootName(g, root);
  std::error_code error;
  // The checks run from the device to the name to the folder, and the first that fails decides the
  // result. The device id is the first word of the descriptor.
  if (!DevicePresent(g.Read<u32>(descriptor))) {
    result = kResultDeviceNotConnected;
  } else if (!folder || device.empty()) {
    result = kResultInvalidName;
  } else if (fs::is_directory(*folder, error)) {
    // For a package that exists, disposition 1 is the one that refuses it. For a missing one,
    // disposition 3 refuses to create it; the other values open or create as needed.
    if (disposition == 1) result = kResultAlreadyExists;
  } else if (disposition == 3) {
    result = kResultPathNotFound;
  } else if (content_size > FreeBytes()) {
    // Space is checked only when a new folder is to be made; opening an existing package never
    // fails for lack of it.
    result = kResultDiskFull;
  } else if (!fs::create_directories(*folder, error) && error) {
    QEL_LOG(PlatformLog(), log::kError, "content: {} cannot be created: {}", folder->string(), error.message());
    result = error == std::errc::no_space_on_device ? kResultDiskFull : kResultPathNotFound;
  } else {
    created = 1;
  }
  if (result == kResultSuccess) {
    // Runs for new and existing packages alike: success means that the package can be reached
    // under the root name, and a failed mount turns the result into an error.
    if (auto mounted = TheKernel().file_system().Mount(device, *folder, true); !mounted) {
      QEL_LOG(PlatformLog(), log::kError, "content: {}", mounted.error().message);
      result = kResultPathNotFound;
    }
  }
  // 1 tells the title that the package is new, 2 that an existing one was opened. A failure leaves
  // the word alone.
  if (result == kResultSuccess && disposition_out != 0) g.Write<u32>(disposition_out, created != 0 ? 1 : 2);
  CompleteRequest(g, completion, result);
  // Pending is returned only when the request succeeded and has a record; a failure is returned
  // directly as well as stored in the record.
  return completion != 0 && result == kResultSuccess ? kResultPending : result;
}

u32 XamContentClose(Guest& g, u32 root, u32 completion) {
  const std::string device = RootName(g, root);
  // The mount state must be read before the unmount, which would otherwise make each close look
  // like one of an unknown root.
  const u32 result = TheKernel().file_system().IsMounted(device) ? kResultSuccess : kResultFileNotFound;
  TheKernel().file_system().Unmount(device);
  CompleteRequest(g, completion, result);
  return completion != 0 && result == kResultSuccess ? kResultPending : result;
}

u32 XamContentDelete(Guest& g, u32, u32 descriptor, u32 completion) {
  u32 result = kResultSuccess;
  const std::optional<fs::path> folder = PackageFolder(g, descriptor);
  std::error_code error;
  if (!DevicePresent(g.Read<u32>(descriptor))) {
    result = kResultDeviceNotConnected;
  } else if (!folder) {
    result = kResultInvalidName;
  } else if (!fs::is_directory(*folder, error)) {
    result = kResultFileNotFound;
  } else if (fs::remove_all(*folder, error); error) {
    QEL_LOG(PlatformLog(), log::kError, "content: {} cannot be deleted: {}", folder->string(), error.message());
    result = kResultFunctionFailed;
  }
  CompleteRequest(g, completion, result);
  return completion != 0 && result == kResultSuccess ? kResultPending : result;
}

u32 XamContentGetCreator(Guest& g, u32 user, u32 descriptor, u32 is_creator_out, u32 identity_out, u32) {
  // No owner is stored with a package: a signed-in user counts as its creator. Both outputs are
  // filled before the package is looked up, so they are written even when the result is path not
  // found.
  const u32 signed_in = XamUserGetSigninState(g, user) != 0 ? 1 : 0;
  if (is_creator_out != 0) g.Write<u32>(is_creator_out, signed_in);
  if (identity_out != 0 && signed_in != 0) XamUserGetXUID(g, user, identity_out);
  const std::optional<fs::path> folder = PackageFolder(g, descriptor);
  std::error_code error;
  return folder && fs::is_directory(*folder, error) ? kResultSuccess : kResultPathNotFound;
}

// The file calls from here on turn the kernel's bool into 1 for success and 0 for failure.
u32 WriteFile(Guest&, u32 file, u32 buffer, u32 count, u32 count_out, u32) {
  return TheKernel().WriteFile(file, buffer, count, count_out) ? 1 : 0;
}

u32 DeleteFile(Guest& g, u32 path) { return TheKernel().DeleteFile(GuestText(g, path)) ? 1 : 0; }

u32 CreateDirectory(Guest& g, u32 path, u32) { return TheKernel().CreateDirectory(GuestText(g, path)) ? 1 : 0; }

// Passes on the kernel's find handle unchanged; FindNextFile takes it back as `find`.
u32 FindFirstFile(Guest& g, u32 pattern, u32 data) { return TheKernel().FindFirstFile(GuestText(g, pattern), data); }

u32 FindNextFile(Guest&, u32 find, u32 data) { return TheKernel().FindNextFile(find, data) ? 1 : 0; }

u32 XGetOverlappedResult(Guest& g, u32 completion, u32 result_out, u32 wait) {
  u32 result = g.Read<u32>(completion);
  if (result == kResultPending) {
    // Every request here completes before its call returns, so a record
    // still running was never started: waiting for it would never end.
    if (wait == 0) return 996;
    QEL_LOG(PlatformLog(), log::kWarning, "content: a wait for a request that was never started fails");
    return kResultFunctionFailed;
  }
  // The second word is the extended result that CompleteRequest stored. While a request is pending
  // the function has already returned, so the output is written for finished requests only.
  if (result_out != 0) g.Write<u32>(result_out, g.Read<u32>(completion + 4));
  return result;
}

}  // namespace corvale::guest::console
