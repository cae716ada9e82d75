/*
 * Joins the guest's graphics calls and register accesses to a host driver, and the driver's
 * interrupts to a callback in guest code. Create claims the process-wide slot, builds the
 * services, opens the register page and attaches the driver last. From then on guest calls reach
 * the driver under a shared lock, and do nothing or read 0 when there is none. Detach takes the
 * lock alone to cut that path, then stops the driver and removes the interrupt handler.
 */
#include "runtime/kernel/title_graphics.h"

#include <immintrin.h>

#include <cstring>

#include "runtime/base/log.h"
#include "runtime/kernel/thread_state.h"
#include "runtime/ppc/runtime.h"

namespace qel::kernel {
namespace {

std::atomic<TitleGraphics*> g_active{nullptr};

// The guest's frame of the callback starts this far below the thread block.
constexpr uint32_t kStackTopReserve = 0x100;
// Denormals flushed (FTZ, DAZ): off for guest scalar code.
constexpr uint32_t kDenormalFlushBits = 0x8040;

uint32_t PageLoad(void* context, uint32_t address) {
  // The low 16 bits are the byte offset in the register page, and registers are 4 bytes wide: an
  // address ending in 0x0714 is register 0x1C5.
  return static_cast<TitleGraphics*>(context)->ReadRegister((address & 0xFFFF) >> 2);
}

void PageStore(void* context, uint32_t address, uint32_t value) {
  static_cast<TitleGraphics*>(context)->WriteRegister((address & 0xFFFF) >> 2, value);
}

}  // namespace

TitleGraphics* ActiveTitleGraphics() { return g_active.load(std::memory_order_acquire); }

TitleGraphics::TitleGraphics(ppc::GuestMemory& memory, const Config& config) : memory_(memory), config_(config) {}

Expected<std::unique_ptr<TitleGraphics>> TitleGraphics::Create(ppc::GuestMemory& memory,
                                                              gpu::IXenosGraphicsDriver* driver,
                                                              const Config& config) {
  // The reserve above the stack pointer takes 0x100 bytes, so at least as much must remain below
  // it for the callback's own frames.
  if (config.callback_stack_size < 2 * kStackTopReserve) {
    return MakeError(kErrorInvalidArgument, "title graphics: the interrupt callback has no guest stack");
  }
  std::unique_ptr<TitleGraphics> graphics(new TitleGraphics(memory, config));
  TitleGraphics* expected = nullptr;
  // The slot is claimed before any service is made. Each later error return destroys the object,
  // and its destructor gives the slot back.
  if (!g_active.compare_exchange_strong(expected, graphics.get(), std::memory_order_acq_rel)) {
    graphics->detached_ = true;  // nothing to undo but the services made so far
    return MakeError(kErrorFailed, "title graphics: another title's graphics exist");
  }

  auto physical = app::GuestPhysicalMemory::Create(memory);
  if (!physical) return std::unexpected(physical.error());
  graphics->physical_memory_ = std::move(*physical);
  auto watch = app::PhysicalWriteWatch::Create(memory);
  if (!watch) return std::unexpected(watch.error());
  graphics->write_watch_ = std::move(*watch);
  auto interrupts = app::GuestInterrupts::Create();
  if (!interrupts) return std::unexpected(interrupts.error());
  graphics->interrupts_ = std::move(*interrupts);
  // Until the guest registers a callback, interrupts are dropped.
  graphics->interrupts_->SetHandler([](uint32_t, uint32_t) {});

  auto& ctx = *(graphics->callback_context_ = std::make_unique<ppc::PPCContext>());
  std::memset(&ctx, 0, sizeof(ctx));
  ctx.fpscr = _mm_getcsr() & ~kDenormalFlushBits;
  ctx.vscr_nj = 1;

  // The guest's register accesses can arrive from here on. Until driver_ is set below, reads give
  // 0 and writes are dropped.
  ppc::SetMMIORecipient(0, {graphics.get(), &PageLoad, &PageStore});

  if (driver) {
    auto attached = driver->AttachTitle(config.title, *graphics->physical_memory_, *graphics->write_watch_,
                                        *graphics->interrupts_);
    // Stored before the result is looked at, so that a failed attach is also followed by
    // DetachTitle when the object is destroyed.
    graphics->attached_driver_ = driver;
    if (!attached) return std::unexpected(attached.error());
    // Only an attached driver is reached from the guest.
    std::lock_guard lock(graphics->lock_);
    graphics->driver_ = driver;
    QEL_LOG(log::Core(), log::kInfo, "kernel: title attached to the {} graphics driver", driver->GetName());
  } else {
    QEL_LOG(log::Core(), log::kWarning, "kernel: no graphics driver; the title runs without graphics");
  }
  return graphics;
}

TitleGraphics::~TitleGraphics() {
  Detach();
  // An object that lost the claim in Create comes through here too, and must leave the slot and
  // the register page to the one that holds them.
  if (g_active.load(std::memory_order_acquire) == this) {
    ppc::SetMMIORecipient(0, {});
    g_active.store(nullptr, std::memory_order_release);
  }
  // The driver was given references to these services, so they may go only after Detach has let go
  // of it.
  interrupts_.reset();
  write_watch_.reset();
  physical_memory_.reset();
}

void TitleGraphics::Detach() {
  gpu::IXenosGraphicsDriver* attached = nullptr;
  {
    std::unique_lock lock(lock_);
    // A second call ends here, so the destructor may follow an explicit Detach.
    if (detached_) return;
    detached_ = true;
    driver_ = nullptr;
    // Taken out under the lock but detached after it is released: an interrupt callback still
    // running may need the shared lock for a register access, and would block if it were held
    // here.
    attached = std::exchange(attached_driver_, nullptr);
  }
  // The threads that raise interrupts end before the handler goes.
  if (attached) attached->DetachTitle();
  // Null when Create failed before the interrupts were made.
  if (interrupts_) interrupts_->SetHandler(nullptr);
  if (attached) QEL_LOG(log::Core(), log::kInfo, "kernel: title detached from the graphics driver");
}

gpu::IXenosGraphicsDriver* TitleGraphics::GetDriver() const {
  std::shared_lock lock(lock_);
  return driver_;
}

void TitleGraphics::InitializeRingBuffer(uint32_t address, uint32_t size_exponent) {
  // Shared, so guest threads do not hold each other up, while Detach waits until calls already in
  // the driver have returned.
  std::shared_lock lock(lock_);
  if (driver_) driver_->InitializeRingBuffer(address, size_exponent);
}

void TitleGraphics::EnableReadPointerWriteBack(uint32_t address, uint32_t block_size_exponent) {
  std::shared_lock lock(lock_);
  if (driver_) driver_->EnableReadPointerWriteBack(address, block_size_exponent);
}

void TitleGraphics::SetInterruptCallback(uint32_t callback, uint32_t context) {
  std::shared_lock lock(lock_);
  // Without this check a late call could install a handler again after Detach has removed it.
  if (detached_) return;
  if (callback == 0) {
    interrupts_->SetHandler([](uint32_t, uint32_t) {});
    return;
  }
  // The handler keeps a plain pointer to this object, which holds good because the destructor
  // removes the handler through Detach first.
  interrupts_->SetHandler([this, callback, context](uint32_t source, uint32_t cpu) {
    CallGuest(callback, context, source, cpu);
  });
}

void TitleGraphics::CallGuest(uint32_t callback, uint32_t context, uint32_t source, uint32_t cpu) {
  // All callbacks use this one context and one stack, so two calls must not overlap. Registers not
  // set below keep what the previous call left in them.
  ppc::PPCContext& ctx = *callback_context_;
  // The thread block starts where the stack area ends. With a stack at 0x1000 of 0x4000 bytes, the
  // block is at 0x5000 and the stack pointer starts at 0x4F00.
  const uint32_t block = config_.callback_stack + config_.callback_stack_size;
  const uint32_t sp = block - kStackTopReserve;
  uint8_t* base = memory_.base();
  std::memset(base + sp, 0, 8);  // back chain: none
  ctx.r1.u64 = sp;
  ctx.r13.u64 = block;
  ctx.r3.u64 = source;
  ctx.r4.u64 = context;
  ctx.ctr.u64 = callback;
  ctx.lr.u64 = 0;
  // Set on each call, since the floating-point mode belongs to the host thread that delivers the
  // interrupt and not to the one that ran Create.
  _mm_setcsr(ctx.fpscr);
  // The interrupt's processor is the delivery thread's for the call.
  uint32_t& processor = detail::HostThreadProcessor();
  const uint32_t previous = std::exchange(processor, cpu);
  ppc::ResolveFunction(callback)(ctx, base);
  processor = previous;
}

uint32_t TitleGraphics::ReadRegister(uint32_t index) const {
  std::shared_lock lock(lock_);
  return driver_ ? driver_->ReadRegister(index) : 0;
}

void TitleGraphics::WriteRegister(uint32_t index, uint32_t value) {
  std::shared_lock lock(lock_);
  if (driver_) driver_->WriteRegister(index, value);
}

}  // namespace qel::kernel
