#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/base/utility.h"
#include "runtime/kernel/file_system.h"
#include "runtime/kernel/guest_region.h"
#include "runtime/kernel/guest_services.h"
#include "runtime/kernel/platform_services.h"
#include "runtime/kernel/thread_state.h"
#include "runtime/ppc/context.h"
#include "runtime/ppc/guest_memory.h"

namespace qel::kernel {

inline constexpr uint32_t kInvalidHandle = 0xFFFFFFFF;
// Pseudo-handle of the calling thread.
inline constexpr uint32_t kCurrentThreadHandle = 0xFFFFFFFE;
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr uint32_t kWaitTimeout = 0x102;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
inline constexpr uint32_t kMaxWaitObjects = 64;

// Access and disposition values of a file open.
inline constexpr uint32_t kGenericRead = 0x80000000;
inline constexpr uint32_t kGenericWrite = 0x40000000;
inline constexpr uint32_t kCreateNew = 1;
inline constexpr uint32_t kCreateAlways = 2;
inline constexpr uint32_t kOpenExisting = 3;

// The record a file search fills, 320 bytes in guest memory, big-endian: +0
// attributes, +4 creation, +12 last access and +20 last write time (each the
// low word, then the high word of 100-nanosecond ticks since 1601), +28 size
// (high word), +32 size (low word), +44 the name (260 bytes, terminated).
inline constexpr uint32_t kFindDataSize = 320;
inline constexpr uint32_t kFindDataLastWrite = 20;
inline constexpr uint32_t kFindDataName = 44;
inline constexpr uint32_t kFindNameRoom = 260;

// The notification the platform posts when a pad is plugged in or pulled out.
inline constexpr uint32_t kNotifyInputDevicesChanged = 18;

// File attribute bits.
inline constexpr uint32_t kAttributeReadOnly = 0x1;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeNormal = 0x80;
inline constexpr uint32_t kNoAttributes = 0xFFFFFFFF;

// The overlapped-I/O record a read is issued with, 20 bytes in guest memory,
// big-endian: +0 status, +4 bytes transferred, +8 file offset (low word),
// +12 file offset (high word), +16 event handle (0 = none).
inline constexpr uint32_t kStatusSuccess = 0;
inline constexpr uint32_t kStatusPending = 0x103;
inline constexpr uint32_t kStatusEndOfFile = 0xC0000011;
inline constexpr uint32_t kStatusDeviceError = 0xC0000185;

struct GuestRange {
  uint32_t base;
  uint32_t size;
};

struct KernelConfig {
  // The C runtime's allocations (aligned alloc and free).
  GuestRange heap{0x20000000, 0x10000000};
  // Guest thread stacks, each followed by its 4 KiB thread block (r13).
  GuestRange stacks{0x60000000, 0x0F000000};
  // Physical allocations.
  GuestRange physical{0xA0000000, 0x20000000};
  // Stack of a thread created with stack size 0, and the least any gets.
  uint32_t default_stack_size = 0x10000;
  // The console language (1-12) the platform reports.
  uint32_t language = 1;
};

// Why a launched title ended. 0 is the title's own end (it returned from its
// entry or asked to leave); other values are endings the runtime imposed.
enum class TitleExitReason : uint32_t {
  kExited = 0,
  kTerminated = 1,
};

// Thrown on a guest thread by a platform routine that ends the thread where
// it stands (the title's exit, the launch of a new image). The kernel's
// thread runner catches it and the thread ends with `exit_code`; host code
// that runs guest code on a thread of its own catches it the same way.
struct GuestThreadExit {
  uint32_t exit_code = 0;
};

// The title's own end, as the platform routine that ended it recorded it:
// the launch text it left (empty when it launched nothing) and the thread
// that asked.
struct TitleEnd {
  TitleExitReason reason = TitleExitReason::kExited;
  bool launch_new_image = false;
  std::string launch_text;
  uint32_t thread_id = 0;
};

namespace detail {
class KernelObject;
class Event;
class GuestThread;
class File;
class WritingFile;
class Listener;
struct ReadRequest;
}  // namespace detail

// The kernel of the title's platform: objects behind guest handles (events,
// threads, files, notification listeners), waits that block the calling
// host thread, guest threads (host threads running guest code on their own
// context and guest stack), the title file system, overlapped file reads,
// physical and C-runtime allocations from guest regions, and the exit
// routines. One kernel is active at a time; the platform calls find it with
// ActiveKernel().
//
// Every object is guarded by one kernel lock; a state change wakes every
// waiter, which checks again what it waits for.
class Kernel : NonCopyable {
 public:
  // Creates the kernel over a guest memory and makes it the active one.
  // Fails when another kernel is active or a region of the configuration is
  // empty, starts at 0 or runs past the end of the guest space.
  static Expected<std::unique_ptr<Kernel>> Create(ppc::GuestMemory& memory, KernelConfig config = {});
  // Ends the kernel: waits from now on fail, threads never resumed are
  // dropped, and every guest thread is joined (so they must be able to end).
  ~Kernel();

  uint8_t* base() const { return memory_.base(); }
  // The guest address space: the C-runtime heap, the stacks and the physical
  // range as heaps (read-write; a stack's guard has no access), and guest
  // memory over it. Its users add further heaps (the title image).
  GuestAddressSpace& address_space() { return address_space_; }
  GuestMemory& guest_memory() { return guest_memory_; }
  const KernelConfig& config() const { return config_; }
  TitleFileSystem& file_system() { return file_system_; }

  // Handles. Closing the last handle of an object releases it (a running
  // thread or a file with a read in flight lives on until it is done).
  bool CloseHandle(uint32_t handle);

  // Events.
  uint32_t CreateEvent(bool manual_reset, bool initially_signalled);
  bool SetEvent(uint32_t handle);
  bool ResetEvent(uint32_t handle);

  // Waits for events and threads (a thread is signalled once it has ended).
  // Wait-any returns the index of the first signalled object, wait-all 0 once
  // all are signalled; an auto-reset event is consumed by the wait that
  // returns it. kWaitTimeout when the time ran out, kWaitFailed (with the
  // last error set) for a bad handle or once the kernel is ending.
  uint32_t WaitForSingle(uint32_t handle, uint32_t timeout_ms);
  uint32_t WaitForMultiple(std::span<const uint32_t> handles, bool wait_all, uint32_t timeout_ms);

  // Guest threads. The routine is a guest address, called with the parameter
  // in r3 on a context of the thread's own (stack in r1, thread block in r13);
  // its r3 on return is the exit code. 0 when no stack can be had.
  uint32_t CreateThread(uint32_t stack_size, uint32_t routine, uint32_t parameter, bool suspended,
                        uint32_t* thread_id);
  // The previous suspend count; kInvalidHandle for a bad handle.
  uint32_t ResumeThread(uint32_t handle);
  bool SetThreadPriority(uint32_t handle, int32_t priority);
  std::optional<int32_t> GetThreadPriority(uint32_t handle);
  // The previous processor; kInvalidHandle for a bad handle.
  uint32_t SetThreadProcessor(uint32_t handle, uint32_t processor);
  std::optional<uint32_t> ThreadId(uint32_t handle);
  // The exit code once the thread has ended.
  std::optional<uint32_t> ThreadExitCode(uint32_t handle);

  // Physical and C-runtime allocations: a guest address, or 0.
  uint32_t AllocatePhysical(uint32_t size, uint32_t alignment);
  bool FreePhysical(uint32_t address);
  uint32_t AllocateHeap(uint32_t size, uint32_t alignment);
  bool FreeHeap(uint32_t address);

  // Files, by guest path. A file opens for reading (open existing) or, on a
  // writable device only, for writing (create new or create always); any
  // other open is refused. Writes go to a temporary file that replaces the
  // file when the handle closes after writes that all succeeded; a failed or
  // short write leaves the old file as it was. A path that leaves its device or
  // names a device that cannot be written fails with kErrorPathNotFound.
  uint32_t OpenFile(std::string_view guest_path, uint32_t access, uint32_t disposition);
  // Writes at the end of a file open for writing. A short write (a full disk)
  // writes what fits and fails with kErrorDiskFull; the count written is
  // stored at count_out either way.
  bool WriteFile(uint32_t handle, uint32_t buffer, uint32_t count, uint32_t count_out);
  // Deletes a file of a writable device.
  bool DeleteFile(std::string_view guest_path);
  // Searches a folder of a writable device: the pattern's last component may
  // hold '*' and '?' (matched without regard to case). The first match goes
  // to the find record at `data` and the search's handle is returned
  // (kInvalidHandle with kErrorFileNotFound when nothing matches); the next
  // matches come one by one from FindNextFile, which fails with
  // kErrorNoMoreFiles at the end. Outside the device root "." and ".." come
  // first, as the platform lists them. The handle is closed with CloseHandle.
  uint32_t FindFirstFile(std::string_view guest_pattern, uint32_t data);
  bool FindNextFile(uint32_t handle, uint32_t data);
  // A test seam: each file opened for writing from now on takes at most
  // `bytes` (nothing: no limit); further bytes fail as on a full disk.
  void LimitWritesForTesting(std::optional<uint64_t> bytes);
  // Without an overlapped record the read happens at once at the file's
  // position. With one, the read is queued at the record's offset: the record
  // says pending, the call returns false with last error 997, and on
  // completion the record gets its status and count and its event is set.
  bool ReadFile(uint32_t handle, uint32_t buffer, uint32_t count, uint32_t count_out, uint32_t overlapped);
  // The outcome of an overlapped read: true with the count, or false with
  // last error 38 at end of file, 996 while pending (without waiting).
  bool GetOverlappedResult(uint32_t handle, uint32_t overlapped, uint32_t count_out, bool wait);
  std::optional<uint64_t> FileSize(uint32_t handle);
  uint32_t FileAttributes(std::string_view guest_path);
  bool CreateDirectory(std::string_view guest_path);
  // Holds queued reads back (for tests that look at a read while pending).
  void HoldReads(bool hold);

  // Notifications: a listener takes the notifications of the areas in its
  // mask (bit n for area n = id >> 25).
  uint32_t CreateListener(uint64_t area_mask);
  void PostNotification(uint32_t id, uint32_t parameter);
  // The same for one listener only (what a new listener is told at once).
  void PostNotificationTo(uint32_t listener, uint32_t id, uint32_t parameter);
  // Takes the oldest pending notification (of `wanted_id` only, when it is
  // not 0). False when none is pending or the listener is not one.
  bool NextNotification(uint32_t listener, uint32_t wanted_id, uint32_t& id, uint32_t& parameter);

  // The application's pads, profile and system screens (not owned).
  void SetPlatformServices(const PlatformServices& services);
  PlatformServices platform_services();
  // Where content packages live on the host: a folder per package below it.
  // Empty (the default) means content cannot be created.
  void SetContentFolder(const std::filesystem::path& folder);
  std::filesystem::path content_folder();
  // What the last read of a user's pad found; posts kNotifyInputDevicesChanged
  // when that differs from the read before (no pad counts as the start).
  void NotePadConnection(uint32_t user, bool connected);

  // The exit-time table: guest routines (called through the lookup table at
  // their address when they run) and host routines in one order. Running it
  // calls each routine once, the last registered first, on the calling
  // thread's context; a routine registered while it runs (by an exit routine
  // or by another thread) runs in the same pass, ahead of those registered
  // before it. A later run finds only what was registered since.
  using HostExitRoutine = std::function<void(ppc::PPCContext&, uint8_t*)>;
  void AddExitRoutine(uint32_t routine);
  void AddExitRoutine(HostExitRoutine routine);
  void RunExitRoutines(ppc::PPCContext& ctx);

  // The title's own end: the first one recorded is kept (a title ends once).
  void NoteTitleEnd(TitleEnd end);
  std::optional<TitleEnd> GetTitleEnd();

 private:
  Kernel(ppc::GuestMemory& memory, const KernelConfig& config);
  uint32_t Insert(std::shared_ptr<detail::KernelObject> object);
  template <class T>
  std::shared_ptr<T> LookupLocked(uint32_t handle);
  std::shared_ptr<detail::GuestThread> LookupThreadLocked(uint32_t handle);
  bool SignalLocked(detail::KernelObject& object);
  void RunThread(const std::shared_ptr<detail::GuestThread>& thread);
  // Opens the thread's stack guard again and gives the block back.
  void ReleaseStack(const detail::GuestThread& thread);
  void ReapThreads();
  uint32_t OpenFileForWriting(std::string_view guest_path, uint32_t disposition);
  bool CommitWrites(detail::WritingFile& file);
  void RunReads();
  void CompleteRead(detail::ReadRequest& request);

  ppc::GuestMemory& memory_;
  const KernelConfig config_;
  TitleFileSystem file_system_;
  GuestRegion heap_;
  GuestRegion stacks_;
  GuestRegion physical_;
  GuestAddressSpace address_space_;
  GuestMemory guest_memory_;

  std::mutex lock_;
  std::condition_variable changed_;
  bool ending_ = false;
  std::unordered_map<uint32_t, std::shared_ptr<detail::KernelObject>> handles_;
  uint32_t next_handle_ = 0x10000000;
  std::vector<std::shared_ptr<detail::GuestThread>> threads_;
  std::vector<HostExitRoutine> exit_routines_;
  std::optional<TitleEnd> title_end_;
  PlatformServices services_;
  std::filesystem::path content_folder_;
  bool pad_connected_[kPadUsers] = {};
  std::optional<uint64_t> write_limit_;

  // Overlapped reads run on one host thread, in order.
  std::deque<std::unique_ptr<detail::ReadRequest>> reads_;
  bool hold_reads_ = false;
  bool stop_reader_ = false;  // set once every guest thread has ended
  std::thread reader_;
};

// The active kernel, or null.
Kernel* ActiveKernel();

}  // namespace qel::kernel
