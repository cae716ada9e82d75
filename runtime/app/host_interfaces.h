#pragma once

// The host services that the runtime hands to a driver: the title being run,
// guest physical memory, the write watch over it, guest interrupts, the driver
// context and the window to present into.

#include <cstdint>
#include <functional>
#include <string_view>

#include "runtime/app/plugin_interfaces.h"
#include "runtime/app/unique_guard.h"
#include "runtime/base/error.h"

namespace qel {

class SettingsRegistry;

// The attached title as a driver sees it.
struct TitleInfo {
  uint32_t title_id = 0;
  uint32_t display_width = 0;
  uint32_t display_height = 0;
  float refresh_rate = 0.0f;
};

// A range of guest physical memory. {0, 0xFFFFFFFF} stands for "no
// restriction" where a range is answered.
struct PhysicalRange {
  uint32_t start = 0;
  uint32_t length = 0;

  static constexpr PhysicalRange Unrestricted() { return {0, 0xFFFFFFFF}; }
  bool IsUnrestricted() const { return start == 0 && length == 0xFFFFFFFF; }
  friend bool operator==(const PhysicalRange&, const PhysicalRange&) = default;
};

// Guest physical memory: the memory the GPU shares with the guest CPU.
class IPhysicalMemory : public IInterface {
 public:
  // Bytes of guest physical memory; valid addresses are below it.
  virtual uint64_t GetSize() const = 0;
  // Whether every byte of the range lies in guest physical memory.
  virtual bool Contains(PhysicalRange range) const = 0;
  // Host views of a range; an error outside guest physical memory.
  virtual Expected<const uint8_t*> GetReadView(PhysicalRange range) const = 0;
  virtual Expected<uint8_t*> GetWriteView(PhysicalRange range) = 0;
  // A 32-bit big-endian guest word.
  virtual Expected<> StoreBE32(uint32_t address, uint32_t value) = 0;
  virtual Expected<uint32_t> LoadBE32(uint32_t address) const = 0;
};

// Told when the guest CPU writes into watched physical memory.
class IPhysicalWriteListener {
 public:
  virtual ~IPhysicalWriteListener() = default;
  // Runs on the writing thread with the write watch's lock held. `exact` is
  // false when the range is only known to the page. Returns the range the
  // listener no longer needs watched, or PhysicalRange::Unrestricted() when
  // it had nothing there.
  virtual PhysicalRange OnPhysicalWrite(PhysicalRange range, bool exact) = 0;
};

// Watches guest physical memory for the guest CPU's next write.
class IPhysicalWriteWatch : public IInterface {
 public:
  // Adds a listener until the returned guard is reset or destroyed.
  [[nodiscard]] virtual UniqueGuard RegisterListener(IPhysicalWriteListener& listener) = 0;
  // Arms the pages of a range: the next write into one of them is reported
  // to the listeners once, and then the page is no longer watched.
  virtual Expected<> Watch(PhysicalRange range) = 0;
  // Takes the global lock that listeners run under; held until the guard goes.
  [[nodiscard]] virtual UniqueGuard AcquireLock() = 0;
};

// Interrupts raised by a device towards the guest, and the threads that raise
// them.
class IGuestInterrupts : public IInterface {
 public:
  // Delivers interrupt `source` to guest processor `cpu` (0 to 5).
  virtual Expected<> Deliver(uint32_t source, uint32_t cpu) = 0;
  // Starts a named host thread running `body`. Resetting the guard waits for
  // the body to return; the owner tells the body to stop first.
  virtual Expected<UniqueGuard> StartThread(std::string_view name, std::move_only_function<void()> body) = 0;
};

// What the runtime gives a driver when it initialises it.
class IDriverContext : public IInterface {
 public:
  // The runtime's settings registry, or null when the runtime runs without one.
  virtual SettingsRegistry* GetSettingsRegistry() = 0;
};

// The window a driver presents into: a kind byte, then the native handle,
// then kind-specific fields (the display connection for X11 and Wayland).
struct NativeWindow {
  enum Kind : uint8_t {
    kWin32 = 0,
    kXlib = 1,
    kXcb = 2,
    kWayland = 3,
  };
  uint8_t kind = kWin32;
  void* handle = nullptr;
  void* display = nullptr;
  uint64_t reserved[2] = {};
};
static_assert(sizeof(NativeWindow) == 40);

}  // namespace qel
