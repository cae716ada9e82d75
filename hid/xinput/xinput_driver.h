#pragma once

// The "xinput" input driver: up to four pads read through the XInput library,
// reported exactly as the library returns them.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "hid/xinput/xinput_abi.h"
#include "runtime/app/input_driver.h"
#include "runtime/base/platform.h"

namespace qel::hid::xinput {

inline constexpr uint64_t kXInputDeviceIdBase = 0x58490000;
inline constexpr uint32_t kPadCount = 4;

// The library the driver loads: "xinput1_4.dll" on Windows, the SDL2
// stand-in beside the plug-in elsewhere.
std::filesystem::path DefaultXInputLibrary();

class XInputInputDriver final : public IInputDriver, NonCopyable {
 public:
  explicit XInputInputDriver(std::filesystem::path library = DefaultXInputLibrary());
  ~XInputInputDriver() override;

  std::string_view GetName() const override { return "xinput"; }
  Expected<> Initialize(IDriverContext& context) override;
  void Shutdown() override;
  uint64_t GetDeviceChangeGeneration() const override { return generation_.load(); }
  void EnumerateDevices(std::vector<PadDeviceInfo>& out) const override;
  Expected<PadState> GetState(uint64_t device_id) override;
  Expected<PadCapabilities> GetCapabilities(uint64_t device_id) override;
  Expected<> SetVibration(uint64_t device_id, const PadVibration& vibration) override;

  // Probes the four pads once; what the polling thread does every 500 ms.
  void Probe();

 private:
  void PollThread();
  void StopPolling();
  // Under calls_lock_ held exclusively.
  void ClearEntryPoints();
  // The pad of a valid id, or kPadCount.
  static uint32_t PadOf(uint64_t device_id);
  void MarkDisconnected(uint32_t pad);

  std::filesystem::path library_path_;
  platform::DynamicLibrary library_;
  // Calls into the library hold this shared; Shutdown holds it exclusively
  // while it clears the entry points and closes the library, so that no
  // call is still inside the library when it goes away.
  mutable std::shared_mutex calls_lock_;
  GetCapabilitiesFunction get_capabilities_ = nullptr;
  GetStateFunction get_state_ = nullptr;
  GetStateFunction get_state_with_guide_ = nullptr;
  SetStateFunction set_state_ = nullptr;
  std::array<std::atomic<uint8_t>, kPadCount> connected_{};
  std::atomic<uint64_t> generation_{1};
  // The polling thread's wait and its stop, under wait_lock_. A plain flag
  // and condition variable: a stop token's callback, which the standard
  // wait with a stop token registers, is torn down through a semaphore whose
  // fallback in some standard libraries (those without a futex underneath)
  // can lose its wake-up, and the thread then never ends (seen at shutdown).
  std::mutex wait_lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread poll_thread_;
};

std::unique_ptr<IDriver> CreateXInputDriver();

}  // namespace qel::hid::xinput
