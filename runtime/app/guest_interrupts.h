#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "runtime/app/host_interfaces.h"

namespace qel::app {

// Delivers device interrupts to the guest on a host thread of their own, in
// the order they were raised, and starts the threads that raise them.
class GuestInterrupts final : public IGuestInterrupts {
 public:
  static constexpr uint32_t kProcessorCount = 6;
  // Deliveries that may wait for the handler; more are refused.
  static constexpr size_t kMaxPending = 256;

  // Runs one interrupt: the kernel installs the guest's interrupt callback
  // behind it. Called on the delivery thread, never concurrently.
  using Handler = std::function<void(uint32_t source, uint32_t cpu)>;

  static Expected<std::unique_ptr<GuestInterrupts>> Create();
  // Drops what is still pending and ends the delivery thread.
  ~GuestInterrupts() override;

  // Installs the handler; null refuses deliveries from then on. Clearing it
  // also drops what is still queued and, unless called from a handler,
  // waits for a handler still running: once it returns, none runs.
  void SetHandler(Handler handler);

  Expected<> Deliver(uint32_t source, uint32_t cpu) override;
  Expected<UniqueGuard> StartThread(std::string_view name, std::move_only_function<void()> body) override;

 private:
  GuestInterrupts() = default;
  void Run();

  struct Interrupt {
    uint32_t source;
    uint32_t cpu;
  };
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Interrupt> pending_;
  Handler handler_;
  bool delivering_ = false;
  std::condition_variable idle_;
  bool stopping_ = false;
  std::thread thread_;
};

// Names the calling thread for debuggers and crash reports (at most 15 bytes
// are kept).
void SetCurrentThreadName(std::string_view name);

}  // namespace qel::app
