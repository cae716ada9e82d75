#pragma once

// What a launched title needs of the GPU: the host services handed to the
// graphics driver (guest physical memory, the write watch over it, guest
// interrupts), the graphics register page of the guest's device space, and
// the guest's graphics interrupt callback.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "runtime/app/graphics_driver.h"
#include "runtime/app/guest_interrupts.h"
#include "runtime/app/guest_physical_memory.h"
#include "runtime/app/host_interfaces.h"
#include "runtime/app/physical_write_watch.h"
#include "runtime/base/error.h"
#include "runtime/base/utility.h"
#include "runtime/ppc/context.h"
#include "runtime/ppc/guest_memory.h"

namespace qel::kernel {

// Attaches a title to the graphics driver (none is allowed: the title then
// runs without graphics) and connects the guest to it:
// - the graphics register page (device page 0x7FC80000, MMIO record 0): a
//   load or store of word n is the driver's register n; without a driver
//   loads read 0 and stores are dropped;
// - the ring buffer set-up and the interrupt callback, which the platform's
//   graphics imports reach through ActiveTitleGraphics().
// One exists at a time.
class TitleGraphics : NonCopyable {
 public:
  struct Config {
    TitleInfo title{0, 1280, 720, 60.0f};
    // Guest stack of the interrupt callback (the delivery thread's guest
    // context), followed by its 4 KiB thread block.
    uint32_t callback_stack = 0;
    uint32_t callback_stack_size = 0;
  };
  static constexpr uint32_t kThreadBlockSize = 4096;

  // Creates the three host services and hands them to the driver's
  // AttachTitle. Fails when a service cannot be made, another title's
  // graphics exist, or the driver refuses the title.
  static Expected<std::unique_ptr<TitleGraphics>> Create(ppc::GuestMemory& memory, gpu::IXenosGraphicsDriver* driver,
                                                        const Config& config);
  // Detaches (when that has not happened) and releases the services in the
  // reverse order of their creation.
  ~TitleGraphics();

  // Ends the title's graphics: the guest's register accesses no longer reach
  // the driver, the driver detaches the title (its "GPU VSync" thread and its
  // command processor end), then the interrupt handler is cleared: what is
  // still queued is dropped, and once this returns no guest callback runs.
  // Later calls do nothing.
  void Detach();

  gpu::IXenosGraphicsDriver* GetDriver() const;
  app::GuestPhysicalMemory& GetPhysicalMemory() { return *physical_memory_; }
  app::PhysicalWriteWatch& GetWriteWatch() { return *write_watch_; }
  app::GuestInterrupts& GetInterrupts() { return *interrupts_; }

  // The platform's graphics imports. Nothing happens once detached.
  void InitializeRingBuffer(uint32_t address, uint32_t size_exponent);
  void EnableReadPointerWriteBack(uint32_t address, uint32_t block_size_exponent);
  // Registers the guest's interrupt callback: it is called through its guest
  // address with the interrupt's source in r3 and `context` in r4 on the
  // delivery thread's guest context, while the interrupt's processor is that
  // thread's processor. Address 0 clears the callback; interrupts without a
  // callback are dropped.
  void SetInterruptCallback(uint32_t callback, uint32_t context);

  // The graphics register page.
  uint32_t ReadRegister(uint32_t index) const;
  void WriteRegister(uint32_t index, uint32_t value);

 private:
  TitleGraphics(ppc::GuestMemory& memory, const Config& config);
  void CallGuest(uint32_t callback, uint32_t context, uint32_t source, uint32_t cpu);

  ppc::GuestMemory& memory_;
  const Config config_;
  std::unique_ptr<app::GuestPhysicalMemory> physical_memory_;
  std::unique_ptr<app::PhysicalWriteWatch> write_watch_;
  std::unique_ptr<app::GuestInterrupts> interrupts_;
  // Used on the delivery thread only.
  std::unique_ptr<ppc::PPCContext> callback_context_;

  // Held shared by every use of the driver, exclusively to let go of it.
  mutable std::shared_mutex lock_;
  gpu::IXenosGraphicsDriver* driver_ = nullptr;
  gpu::IXenosGraphicsDriver* attached_driver_ = nullptr;
  bool detached_ = false;
};

// The running title's graphics, or null.
TitleGraphics* ActiveTitleGraphics();

}  // namespace qel::kernel
