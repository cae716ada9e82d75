/*
 * Runs the GPU thread of the emulated command processor: its loop alternates between calls queued
 * by other threads and ring packets, sleeps while neither is there, and drains the queue before it
 * ends. Ring set-up and read-pointer write-back reach that thread as queued calls, while a new
 * write pointer is published through an atomic and a wake event. Packet payloads from the ring or
 * from memory funnel into WriteRegister, which stores the value and then applies the register's
 * side effects. For host back ends, the draw variants also clear up-to-date bits, texture bindings
 * and vertex buffer residency that a constant write makes stale. The rest is bookkeeping for
 * occlusion queries, sample counts and readback sizes.
 */
#include "gpu/core/command_processor.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "gpu/core/draw_state.h"
#include "gpu/core/gpu_log.h"
#include "gpu/core/registers.h"
#include "gpu/core/texture_cache.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "runtime/base/platform.h"

namespace qel::gpu {

namespace reg = xenos::reg;

namespace {

// Shared by every command processor in the process, so a second instance does not repeat the
// warning.
std::atomic<bool> g_store_failure_reported{false};

}  // namespace

// A set with nobody waiting is kept for the next wait, and several sets before it merge into one
// wake. A waiter must therefore look at the state again rather than count wakes.
void CommandProcessor::WakeEvent::Set() {
  {
    std::lock_guard lock(lock_);
    set_ = true;
  }
  cv_.notify_one();
}

// The predicate absorbs spurious wakes and lets an event that is already set return at once. The
// caller is not told whether the event or the time-out ended the wait.
void CommandProcessor::WakeEvent::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  cv_.wait_for(lock, timeout, [&] { return set_; });
  set_ = false;
}

CommandProcessor::CommandProcessor(XenosGraphicsDriverBase& driver, const TitleInfo& title, IPhysicalMemory& memory,
                                   IPhysicalWriteWatch& write_watch, IGuestInterrupts& interrupts)
    : title_(title),
      memory_(memory),
      write_watch_(write_watch),
      interrupts_(interrupts),
      driver_(driver),
      register_file_(driver.GetRegisterFile()) {
  wait_sleep_ = [](std::chrono::microseconds us) { platform::SleepFor(us); };
}

// By now the derived part is gone, so virtual calls made here would reach only this class. A back
// end whose ShutdownContext must run needs Shutdown called before its destruction begins.
CommandProcessor::~CommandProcessor() {
  running_.store(false, std::memory_order_release);
  write_pointer_event_.Set();
  worker_guard_.Reset();
}

void CommandProcessor::ResetGammaRamps() {
  for (uint32_t i = 0; i < 256; ++i) {
    // Spreads 0..255 over the full 10-bit range, rounding down: 128 gives 130944 / 255 = 513 and
    // 255 gives 1023. The same value goes into all three fields, which makes the ramp grey.
    const uint32_t v = i * 1023 / 255;
    gamma_ramp_256_[i] = v | v << 10 | v << 20;
  }
  for (uint32_t i = 0; i < 128; ++i) {
    // The low half is the base and the high half the step to the next entry, both with their low 6
    // bits clear. Entry 1 has 65535 / 127 = 516, masked to 0x200, so it is stored as 0x02000200;
    // the last entry has base 0xFFC0 and no next one, hence step 0.
    const uint32_t base = (i * 0xFFFF / 127) & ~uint32_t{0x3F};
    const uint32_t delta = i == 127 ? 0 : 0x200;
    gamma_ramp_pwl_[i].fill(base | delta << 16);
  }
}

bool CommandProcessor::Initialize() {
  ResetGammaRamps();

  running_.store(true, std::memory_order_release);
  {
    // Set before the thread starts. Set afterwards, it could overwrite the false that a quickly
    // ending worker stores, and CallInThreadAndWait would then wait on a queue nobody drains.
    std::lock_guard lock(pending_lock_);
    worker_alive_ = true;
  }
  auto started = interrupts_.StartThread("GPU Commands", [this] {
    // Stored before the loop so that calls made during SetupContext already recognise the worker
    // and run directly instead of waiting for themselves.
    worker_id_.store(std::this_thread::get_id(), std::memory_order_release);
    WorkerLoop();
  });
  if (!started) {
    {
      std::lock_guard lock(pending_lock_);
      // Lets CallInThreadNoWait and CallInThreadAndWait run their work on the caller's thread, as
      // no worker will take it.
      worker_alive_ = false;
    }
    QEL_LOG(g_log, log::kError, "CommandProcessor: Unable to start the command processor thread, {}",
            started.error().message);
    return false;
  }
  worker_guard_ = std::move(*started);
  return true;
}

// The flag is cleared before the event is set, so a worker woken by it sees the stop. Without the
// event, an idle worker would notice only when its time-out passes.
void CommandProcessor::Shutdown() {
  running_.store(false, std::memory_order_release);
  write_pointer_event_.Set();
  worker_guard_.Reset();
}

void CommandProcessor::InitializeShaderStorage(const std::filesystem::path&, uint32_t, bool) {}

void CommandProcessor::WorkerLoop() {
  const bool context_ready = SetupContext();
  // If EndProcess returns, the packet loop and ShutdownContext are skipped, but the queue is still
  // drained below so that threads blocked in CallInThreadAndWait are released.
  if (!context_ready) {
    driver_.EndProcess("CommandProcessor: Unable to setup command processor internal state");
  }
  while (context_ready && IsRunning()) {
    RunPendingFns();
    uint32_t w = write_pointer_.load(std::memory_order_acquire);
    // A call queued before this write pointer was stored (a ring set up ahead
    // of its first words) runs before the packets: back to the queue.
    if (HasPendingFns()) continue;
    if (w == kWritePointerUnset || w == read_index_) {
      PrepareForWait(false, 0, 0);
      // The event normally ends the sleep; the 5 ms time-out only bounds how long a change goes
      // unseen. The conditions are tested again after each wake because a wake alone does not say
      // what changed.
      for (;;) {
        write_pointer_event_.WaitFor(std::chrono::milliseconds(5));
        w = write_pointer_.load(std::memory_order_acquire);
        if (!IsRunning() || HasPendingFns() || (w != kWritePointerUnset && w != read_index_)) break;
      }
      ReturnFromWait(false, 0, 0);
      // A stop or queued work goes back to the top of the loop; otherwise the fresh write pointer
      // in w is executed directly.
      if (!IsRunning() || HasPendingFns()) continue;
    }
    read_index_ = ExecutePrimaryBuffer(read_index_, w);
    // Has to follow the assignment to read_index_, which would otherwise overwrite the new ring's
    // index 0 with the old batch's end. It also precedes the write-back, so the guest is given the
    // new ring's index.
    if (deferred_ring_setup_) {
      ApplyRingSetup(*deferred_ring_setup_);
      deferred_ring_setup_.reset();
    }
    if (read_pointer_write_back_) WriteReadPointerBack();
  }
  // Work queued before the stop runs while the context still exists.
  RunPendingFns();
  if (context_ready) ShutdownContext();
  // Close the queue: from here on callers run their work themselves, and what
  // was queued before now runs here first.
  for (;;) {
    RunPendingFns();
    // The test for an empty queue and the clearing of worker_alive_ share one hold of the lock. A
    // call that slips in after RunPendingFns is seen here and gets another round, so none that
    // relies on worker_alive_ is stranded.
    std::lock_guard lock(pending_lock_);
    if (pending_.empty()) {
      worker_alive_ = false;
      break;
    }
  }
}

// Pending calls.

void CommandProcessor::CallInThread(std::move_only_function<void()> fn) {
  {
    std::unique_lock lock(pending_lock_);
    // Even the worker queues its call when others are waiting, which keeps the calls in order. It
    // runs the call at once only if the queue is empty.
    if (!pending_.empty() || !IsWorkerThread()) {
      pending_.push_back(std::move(fn));
      lock.unlock();
      write_pointer_event_.Set();
      return;
    }
  }
  // Runs with the lock released, because the call may itself queue work and the mutex is not
  // recursive.
  fn();
}

// Unlike CallInThread, a call made on the worker runs at once, ahead of anything queued.
void CommandProcessor::CallInThreadNoWait(std::move_only_function<void()> fn) {
  {
    std::unique_lock lock(pending_lock_);
    if (worker_alive_ && !IsWorkerThread()) {
      pending_.push_back(std::move(fn));
      lock.unlock();
      write_pointer_event_.Set();
      return;
    }
  }
  fn();
}

void CommandProcessor::CallInThreadAndWait(std::move_only_function<void()> fn) {
  platform::Fence done;
  {
    std::unique_lock lock(pending_lock_);
    // The worker must not queue here: it would wait for a call that only it can run.
    if (worker_alive_ && !IsWorkerThread()) {
      // Capturing the locals by reference is valid only because this function stays in Wait until
      // the call has run and signalled.
      pending_.push_back([&fn, &done] {
        fn();
        done.Signal();
      });
      lock.unlock();
      write_pointer_event_.Set();
      done.Wait();
      return;
    }
  }
  fn();
}

bool CommandProcessor::HasPendingFns() const {
  std::lock_guard lock(pending_lock_);
  return !pending_.empty();
}

void CommandProcessor::RunPendingFns() {
  for (;;) {
    std::move_only_function<void()> fn;
    {
      std::lock_guard lock(pending_lock_);
      if (pending_.empty()) return;
      // Taken out under the lock but run without it, so the call can queue more work. Whatever it
      // adds is run by this same loop, which ends only on an empty queue.
      fn = std::move(pending_.front());
      pending_.pop_front();
    }
    fn();
  }
}

bool CommandProcessor::IsWorkerThread() const {
  // Before the worker has started, the stored id is the default one, which equals no running
  // thread's id, so the answer is false.
  return worker_id_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

// Ring.

void CommandProcessor::InitializeRingBuffer(uint32_t guest_address, uint32_t size_exponent) {
  // The old ring's write pointer is dropped at once, on the caller's thread:
  // kept, it would run the new ring's words up to it before they are written.
  // The caller's next write pointer is the new ring's.
  write_pointer_.store(kWritePointerUnset, std::memory_order_release);
  CallInThreadNoWait([this, guest_address, size_exponent] {
    // Run by a wait in the middle of a batch, the new ring takes over once
    // the batch has ended, so that the batch's end does not set the new
    // ring's read index.
    if (in_primary_batch_) {
      deferred_ring_setup_ = RingSetup{guest_address, size_exponent};
      return;
    }
    ApplyRingSetup({guest_address, size_exponent});
  });
}

void CommandProcessor::ApplyRingSetup(const RingSetup& setup) {
  read_index_ = 0;
  ring_base_ = setup.guest_address;
  // The size is 8 bytes shifted left by the exponent: 9 gives 1 << 12 = 4096 bytes and 0 gives the
  // minimum of 8. The modulo keeps the shift below 32; exponents 29 to 31 wrap to 1, 2 and 4 bytes
  // and are refused below.
  const uint32_t size = uint32_t{1} << ((setup.size_exponent + 3) % 32);
  if (size < kMinRingBytes) {
    QEL_LOG(g_log, log::kError, "CommandProcessor: ring buffer of {} bytes (exponent {}) is too small, refused", size,
            setup.size_exponent);
    // A refused set-up has already replaced the base and the read index; the size of 0 is what
    // marks it.
    ring_size_ = 0;
    return;
  }
  ring_size_ = size;
}

// Address 0 turns the write-back off. Any other address receives the current index at once,
// without waiting for the next batch to end. The block size is ignored.
void CommandProcessor::EnableReadPointerWriteBack(uint32_t guest_address, uint32_t) {
  CallInThreadNoWait([this, guest_address] {
    read_pointer_write_back_ = guest_address;
    if (guest_address) WriteReadPointerBack();
  });
}

void CommandProcessor::UpdateWritePointer(uint32_t write_index) {
  // Stored before the event, so the woken worker finds the new value. The release half pairs with
  // the worker's acquiring load and makes ring words written earlier on this thread visible to it.
  // Only the latest pointer counts; the worker may never see those in between.
  write_pointer_.exchange(write_index, std::memory_order_acq_rel);
  write_pointer_event_.Set();
}

void CommandProcessor::WriteReadPointerBack() { StoreGuestWord(read_pointer_write_back_, read_index_); }

void CommandProcessor::StoreGuestWord(uint32_t address, uint32_t value) {
  auto stored = memory_.StoreBE32(address & 0x1FFFFFFF, value);
  // The exchange is reached only when a store has failed, so successful stores leave the flag
  // alone.
  if (!stored && !g_store_failure_reported.exchange(true)) {
    QEL_LOG(g_log, log::kWarning, "GPU: Store to physical {:08X} failed, {}", address & 0x1FFFFFFF,
            stored.error().message);
  }
}

void CommandProcessor::CopyMemExportToGuest(const std::vector<draw_state::MemExportRange>& ranges,
                                            const uint8_t* data) {
  for (const draw_state::MemExportRange& range : ranges) {
    // The base counts 32-bit words and the size counts bytes. The data is copied as it is, without
    // a byte swap.
    auto view = memory_.GetWriteView({(range.base * 4) & 0x1FFFFFFC, range.size});
    if (view && *view) std::memcpy(*view, data, range.size);
    // Advances for a skipped range too, or the ranges after it would be given the wrong bytes.
    data += range.size;
  }
}

// Registers.

uint32_t CommandProcessor::ReadRegisterValue(uint32_t index) const {
  if (index < xenos::kRegisterCount) return register_file_.Get(index);
  auto it = extended_registers_.find(index);
  // An extended register that was never written reads as 0, and the lookup does not create it.
  return it == extended_registers_.end() ? 0 : it->second;
}

// The index wraps within the mask and the bits above stay: with mask 0x7F, 0x17F becomes 0x100.
// Going through WriteRegister lets a back end's override see the change and resets the colour
// component.
void CommandProcessor::AdvanceGammaIndex(uint32_t mask) {
  const uint32_t index = register_file_.Get(reg::DC_LUT_RW_INDEX);
  WriteRegister(reg::DC_LUT_RW_INDEX, (index & ~mask) | ((index + 1) & mask));
}

void CommandProcessor::WriteRegister(uint32_t index, uint32_t value) {
  // Such an index is only remembered for reading back and has no side effects. The warning appears
  // on its first write, as later ones replace the existing entry.
  if (index >= xenos::kRegisterCount) {
    const bool inserted = extended_registers_.insert_or_assign(index, value).second;
    if (inserted) {
      QEL_LOG(g_log, log::kWarning, "CommandProcessor: register index {} is out of bounds and stored as an extended register",
              index);
    }
    return;
  }
  // Stored before the side effects, since the handlers below read and modify the register file.
  register_file_.Set(index, value);
  // The log level is tested before MarkFirst, so a write made while warnings are off does not use
  // up the one report for its register.
  if (!xenos::GetRegisterInfo(index) && g_log.IsEnabled(log::kWarning) && unknown_write_reported_.MarkFirst(index)) {
    QEL_LOG(g_log, log::kWarning, "GPU: Write to unknown register ({:04X} = {:08X})", index, value);
  }

  // A scratch register is mirrored to guest memory when its mask bit is set: register 3 needs bit
  // 3 and goes to the scratch address plus 12.
  if (index >= reg::SCRATCH_REG0 && index <= reg::SCRATCH_REG7) {
    const uint32_t n = index - reg::SCRATCH_REG0;
    if (register_file_.Get(reg::SCRATCH_UMSK) & (1u << n)) {
      StoreGuestWord(register_file_.Get(reg::SCRATCH_ADDR) + n * 4, value);
    }
    return;
  }
  switch (index) {
    case reg::COHER_STATUS_HOST:
      // Raises the request bit that SyncCoherency tests, whatever value was written.
      register_file_.Or(index, 0x80000000u);
      break;
    case reg::DC_LUT_RW_INDEX:
      // A new index starts again at the first component, dropping a half-written entry's position.
      gamma_ramp_component_ = 0;
      break;
    case reg::DC_LUT_SEQ_COLOR: {
      const uint32_t c = gamma_ramp_component_;
      // Components arrive in the order 0, 1, 2 but are enabled by mask bits 2, 1, 0 and stored at
      // shifts 20, 10, 0. The top 10 bits of the 16-bit value are kept, so 0x8000 is stored as
      // 0x200.
      const bool write = register_file_.Get(reg::DC_LUT_WRITE_EN_MASK) & (1u << (2 - c));
      if (write) {
        uint32_t& entry = gamma_ramp_256_[register_file_.Get(reg::DC_LUT_RW_INDEX) & 0xFF];
        const uint32_t shift = 20 - c * 10;
        entry = (entry & ~(0x3FFu << shift)) | (((value >> 6) & 0x3FF) << shift);
      }
      // Counts masked components as well, so three writes always move on by one entry and the
      // sequence stays in step.
      if (++gamma_ramp_component_ == 3) {
        gamma_ramp_component_ = 0;
        AdvanceGammaIndex(0xFF);
      }
      if (write) OnGammaRamp256EntryTableValueWritten();
      break;
    }
    case reg::DC_LUT_PWL_DATA: {
      const uint32_t c = gamma_ramp_component_;
      const bool write = register_file_.Get(reg::DC_LUT_WRITE_EN_MASK) & (1u << (2 - c));
      // Both 16-bit halves, base and step, keep their top 10 bits, the layout ResetGammaRamps
      // fills in. The table has 128 entries, hence the 0x7F here and in the advance.
      if (write) gamma_ramp_pwl_[register_file_.Get(reg::DC_LUT_RW_INDEX) & 0x7F][c] = value & 0xFFC0FFC0;
      if (++gamma_ramp_component_ == 3) {
        gamma_ramp_component_ = 0;
        AdvanceGammaIndex(0x7F);
      }
      if (write) OnGammaRampPWLValueWritten();
      break;
    }
    case reg::DC_LUT_30_COLOR: {
      const uint32_t mask = register_file_.Get(reg::DC_LUT_WRITE_EN_MASK);
      if (mask & 7) {
        uint32_t& entry = gamma_ramp_256_[register_file_.Get(reg::DC_LUT_RW_INDEX) & 0xFF];
        // Replaces only the enabled fields: mask 5 takes bits 0-9 and 20-29 from the value and
        // keeps bits 10-19. The index advances below even when nothing is enabled.
        for (uint32_t bit = 0; bit < 3; ++bit) {
          if (mask & (1u << bit)) {
            const uint32_t field = 0x3FFu << (bit * 10);
            entry = (entry & ~field) | (value & field);
          }
        }
      }
      gamma_ramp_component_ = 0;
      AdvanceGammaIndex(0xFF);
      if (mask & 7) OnGammaRamp256EntryTableValueWritten();
      break;
    }
    default:
      break;
  }
}

// Calls the virtual WriteRegister for each value, so a back end's override and the side effects
// apply in register order. The copy through memcpy puts no alignment demand on the source.
void CommandProcessor::WriteRegistersFromMem(uint32_t first, const uint32_t* big_endian_values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t raw;
    std::memcpy(&raw, big_endian_values + i, 4);
    WriteRegister(first + i, std::byteswap(raw));
  }
}

namespace {

// All bounds are inclusive. A float constant takes four registers, so the vertex and pixel halves
// hold 256 constants each, one per bit of the maps below.
constexpr uint32_t kFloatConstantsFirst = 0x4000;
constexpr uint32_t kPixelFloatConstantsFirst = 0x4400;
constexpr uint32_t kFloatConstantsLast = 0x47FF;
// These 192 registers are read either as 32 texture fetch constants of six words or as 96 vertex
// fetch constants of two.
constexpr uint32_t kFetchConstantsFirst = 0x4800;
constexpr uint32_t kFetchConstantsLast = 0x48BF;
constexpr uint32_t kBoolLoopConstantsFirst = 0x4900;
constexpr uint32_t kBoolLoopConstantsLast = 0x4927;

// Whether any of the bits first..last (inclusive) of a 256-bit map is set.
bool AnyBitInRange(const std::array<uint64_t, 4>& map, uint32_t first, uint32_t last) {
  // Masks trim the first and last word: for bits 60 to 70, word 0 is tested with bits 60-63 and
  // word 1 with bits 0-6. Needs first <= last < 256.
  for (uint32_t word = first / 64; word <= last / 64; ++word) {
    uint64_t mask = ~uint64_t{0};
    if (word == first / 64) mask &= ~uint64_t{0} << (first % 64);
    if (word == last / 64) mask &= ~uint64_t{0} >> (63 - last % 64);
    if (map[word] & mask) return true;
  }
  return false;
}

}  // namespace

// The range must lie within one constant block; one that straddles two blocks matches no branch.
void CommandProcessor::OutdateDrawConstants(uint32_t first, uint32_t last, bool frame_open,
                                            TextureCache* texture_cache) {
  if (first >= kFloatConstantsFirst && last <= kFloatConstantsLast) {
    if (!frame_open) return;
    // A range may cross from the vertex to the pixel half, so each is clipped and tested by
    // itself. Registers 0x43FE to 0x4405 touch vertex constant 255 and pixel constants 0 and 1.
    if (first < kPixelFloatConstantsFirst &&
        AnyBitInRange(float_constant_map_vertex_, (first - kFloatConstantsFirst) / 4,
                      (std::min(last, kPixelFloatConstantsFirst - 1) - kFloatConstantsFirst) / 4)) {
      constant_buffers_up_to_date_ &= ~kConstantBufferFloatVertex;
    }
    if (last >= kPixelFloatConstantsFirst &&
        AnyBitInRange(float_constant_map_pixel_,
                      (std::max(first, kPixelFloatConstantsFirst) - kPixelFloatConstantsFirst) / 4,
                      (last - kPixelFloatConstantsFirst) / 4)) {
      constant_buffers_up_to_date_ &= ~kConstantBufferFloatPixel;
    }
  } else if (first >= kFetchConstantsFirst && last <= kFetchConstantsLast) {
    constant_buffers_up_to_date_ &= ~kConstantBufferFetch;
    // Six words per texture fetch constant, two per vertex fetch constant.
    if (texture_cache) {
      texture_cache->TextureFetchConstantsWritten((first - kFetchConstantsFirst) / 6,
                                                  std::min((last - kFetchConstantsFirst) / 6, 31u));
    }
    // The same words may serve as either kind of constant, so both are outdated: registers 0x480C
    // and 0x480D belong to texture constant 2 and to vertex constant 6.
    InvalidateVertexBufferResidencyRange((first - kFetchConstantsFirst) / 2, (last - kFetchConstantsFirst) / 2);
  } else if (first >= kBoolLoopConstantsFirst && last <= kBoolLoopConstantsLast) {
    constant_buffers_up_to_date_ &= ~kConstantBufferBoolLoop;
  }
}

void CommandProcessor::WriteDrawRegister(uint32_t index, uint32_t value, bool frame_open,
                                         TextureCache* texture_cache) {
  // Qualified to bypass virtual dispatch; an override of WriteRegister built on this method would
  // otherwise call itself without end.
  CommandProcessor::WriteRegister(index, value);
  OutdateDrawConstants(index, index, frame_open, texture_cache);
}

void CommandProcessor::WriteDrawRegistersFromMem(uint32_t first, const uint32_t* big_endian_values, uint32_t count,
                                                 bool frame_open, TextureCache* texture_cache) {
  // With a count of 0 there is no last register, and the subtraction below would give a wrong one.
  if (!count) return;
  // In 64 bits: a huge count must not wrap into a range that looks small.
  const uint64_t last = uint64_t{first} + count - 1;
  const bool constants = (first >= kFloatConstantsFirst && last <= kFloatConstantsLast) ||
                         (first >= kFetchConstantsFirst && last <= kFetchConstantsLast) ||
                         (first >= kBoolLoopConstantsFirst && last <= kBoolLoopConstantsLast);
  if (constants) {
    // The register file holds atomics, so the run is swapped value by value
    // rather than copied as one block; either way no per-register handler
    // runs.
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t raw;
      std::memcpy(&raw, big_endian_values + i, 4);
      register_file_.Set(first + i, std::byteswap(raw));
    }
    // One call covers the whole run, after all its values are stored. The narrowing loses nothing,
    // as the run lies within a constant block.
    OutdateDrawConstants(first, uint32_t(last), frame_open, texture_cache);
    return;
  }
  // Register by register. Nothing past the register file is written: a run
  // whose count reaches past it would otherwise read that many source words
  // and keep each as an extended register.
  if (last >= xenos::kRegisterCount) {
    if (first >= xenos::kRegisterCount) return;
    count = xenos::kRegisterCount - first;
  }
  // The call itself is not virtual, but the WriteRegister calls inside it are. A run across
  // several constant blocks is thus outdated value by value when the override uses
  // WriteDrawRegister.
  CommandProcessor::WriteRegistersFromMem(first, big_endian_values, count);
}

void CommandProcessor::WriteRegisterRangeFromRing(PacketRing& ring, uint32_t first, uint32_t count) {
  if (!count) return;
  PacketRing::Pieces pieces;
  // When the words cannot be had, no register is written and the ring's position stays.
  if (!ring.Peek(count, pieces)) return;
  const uint32_t first_words = pieces.first_bytes / 4;
  WriteRegistersFromMem(first, reinterpret_cast<const uint32_t*>(pieces.first), first_words);
  // A payload that wraps at the ring's end comes in two pieces. With 10 words of which 6 precede
  // the end, the second piece starts at register first + 6.
  if (pieces.second) {
    WriteRegistersFromMem(first + first_words, reinterpret_cast<const uint32_t*>(pieces.second),
                          pieces.second_bytes / 4);
  }
  // Skipped only after both pieces, which point at the peeked words, have been used.
  ring.Skip(count);
}

// In this family `first` is relative to a block's start, and the added base makes it a register
// index. The count is not held to the block, so a long run continues into the registers after it.
void CommandProcessor::WriteALURangeFromRing(PacketRing& ring, uint32_t first, uint32_t count) {
  WriteRegisterRangeFromRing(ring, first + 0x4000, count);
}
void CommandProcessor::WriteFetchRangeFromRing(PacketRing& ring, uint32_t first, uint32_t count) {
  WriteRegisterRangeFromRing(ring, first + 0x4800, count);
}
void CommandProcessor::WriteBoolRangeFromRing(PacketRing& ring, uint32_t first, uint32_t count) {
  WriteRegisterRangeFromRing(ring, first + 0x4900, count);
}
// Loop constants follow the eight bool registers, hence 0x4908.
void CommandProcessor::WriteLoopRangeFromRing(PacketRing& ring, uint32_t first, uint32_t count) {
  WriteRegisterRangeFromRing(ring, first + 0x4908, count);
}
void CommandProcessor::WriteRegisterBlockRangeFromRing(PacketRing& ring, uint32_t first, uint32_t count) {
  WriteRegisterRangeFromRing(ring, first + 0x2000, count);
}
// The memory versions must use the same bases as the ring versions above, so that both packet
// sources reach the same registers.
void CommandProcessor::WriteALURangeFromMem(uint32_t first, const uint32_t* values, uint32_t count) {
  WriteRegistersFromMem(first + 0x4000, values, count);
}
void CommandProcessor::WriteFetchRangeFromMem(uint32_t first, const uint32_t* values, uint32_t count) {
  WriteRegistersFromMem(first + 0x4800, values, count);
}
void CommandProcessor::WriteBoolRangeFromMem(uint32_t first, const uint32_t* values, uint32_t count) {
  WriteRegistersFromMem(first + 0x4900, values, count);
}
void CommandProcessor::WriteLoopRangeFromMem(uint32_t first, const uint32_t* values, uint32_t count) {
  WriteRegistersFromMem(first + 0x4908, values, count);
}
void CommandProcessor::WriteRegisterBlockRangeFromMem(uint32_t first, const uint32_t* values, uint32_t count) {
  WriteRegistersFromMem(first + 0x2000, values, count);
}

// The base version only traces the request and marks it done; it flushes nothing itself.
void CommandProcessor::SyncCoherency() {
  const uint32_t status = register_file_.Get(reg::COHER_STATUS_HOST);
  if (!(status & 0x80000000u)) return;
  const uint32_t base = register_file_.Get(reg::COHER_BASE_HOST);
  const uint32_t size = register_file_.Get(reg::COHER_SIZE_HOST);
  const char* action = "N/A";
  if (status & (1u << 25)) {
    action = (status & (1u << 24)) ? "VC | TC" : "TC";
  } else if (status & (1u << 24)) {
    action = "VC";
  }
  QEL_LOG(g_log, log::kTrace, "CommandProcessor: Make {:08X} -> {:08X} ({}b) coherent, action = {}", base,
          base + size, size, action);
  // Set directly in the register file, because WriteRegister would raise the request bit again.
  register_file_.Set(reg::COHER_STATUS_HOST, 0);
}

// Hooks without effect here; WorkerLoop calls them in pairs around its idle sleep.
void CommandProcessor::PrepareForWait(bool, uint32_t, uint32_t) {}
void CommandProcessor::ReturnFromWait(bool, uint32_t, uint32_t) {}

// State.

const XenosSettings& CommandProcessor::GetXenosSettings() const { return driver_; }

void CommandProcessor::IncrementCounter() {
  CallInThread([this] { counter_.fetch_add(1, std::memory_order_relaxed); });
}

// The desired effect changes on the caller's thread without a lock, so callers must not overlap.
// The actual one follows through the queue, in order with other work for the GPU thread.
void CommandProcessor::SetDesiredSwapPostEffect(SwapPostEffect effect) {
  if (effect == desired_swap_post_effect_) return;
  desired_swap_post_effect_ = effect;
  CallInThread([this, effect] { actual_swap_post_effect_ = effect; });
}

ReadbackResolveMode CommandProcessor::GetReadbackResolveMode(bool fast_by_default) const {
  // The namespace is needed: the member of the same name hides the free function.
  return gpu::GetReadbackResolveMode(driver_, fast_by_default);
}

bool CommandProcessor::IsReadbackMemexportEnabled() const {
  // The back end's setting wins when its layer is not 0, even if its value is false; otherwise the
  // shared setting decides.
  if (backend_readback_memexport_ && backend_readback_memexport_->GetLayer() != 0) {
    return backend_readback_memexport_->Get();
  }
  return driver_.readback_memexport.Get();
}

bool CommandProcessor::AcquireOcclusionQueryIndex(uint32_t& index) {
  // Indices are reused in a circle: after 8191 comes 0, with no check that the earlier query's
  // result was read.
  if (next_occlusion_query_ >= kMaxOcclusionQueries) next_occlusion_query_ = 0;
  index = next_occlusion_query_++;
  return true;
}

void CommandProcessor::ResetHostOcclusionQuery() {
  // Reset forgets the query and returns the part still open, if there is one, which then has to be
  // ended.
  const uint32_t index = host_occlusion_query_.Reset();
  if (index != HostOcclusionQuery::kNoIndex) EndHostOcclusionQueryPart(index);
}

void CommandProcessor::AbandonHostOcclusionQueries() {
  ResetHostOcclusionQuery();
  ResetOcclusionQueryIndex();
  host_queries_usable_ = false;
}

uint32_t CommandProcessor::ResumeHostOcclusionQuery() {
  uint32_t index;
  // WantsResume is asked first so that no index is spent when there is nothing to resume.
  if (!host_occlusion_query_.WantsResume() || !AcquireOcclusionQueryIndex(index)) return HostOcclusionQuery::kNoIndex;
  host_occlusion_query_.Resume(index);
  return index;
}

void CommandProcessor::InvalidateAllVertexBufferResidency() { vertex_buffer_resident_ = {}; }

void CommandProcessor::InvalidateVertexBufferResidency(uint32_t fetch_constant) {
  if (fetch_constant < kVertexFetchCount) {
    vertex_buffer_resident_[fetch_constant / 64] &= ~(uint64_t{1} << (fetch_constant % 64));
  }
}

// The bounds may come in either order. The upper one is clamped to 95, so a range wholly past the
// end runs no iteration.
void CommandProcessor::InvalidateVertexBufferResidencyRange(uint32_t first, uint32_t last) {
  const uint32_t low = std::min(first, last);
  const uint32_t high = std::min(std::max(first, last), kVertexFetchCount - 1);
  for (uint32_t i = low; i <= high; ++i) InvalidateVertexBufferResidency(i);
}

void CommandProcessor::MarkVertexBufferResident(uint32_t fetch_constant) {
  if (fetch_constant < kVertexFetchCount) vertex_buffer_resident_[fetch_constant / 64] |= uint64_t{1} << (fetch_constant % 64);
}

// An index out of range counts as not resident. For a valid one, 70 is bit 6 of word 1.
bool CommandProcessor::IsVertexBufferResident(uint32_t fetch_constant) const {
  return fetch_constant < kVertexFetchCount &&
         (vertex_buffer_resident_[fetch_constant / 64] >> (fetch_constant % 64) & 1);
}

// The step grows with the size, so slightly different sizes share a buffer size: 0x140000 becomes
// 0x200000, while 0x400000 already becomes 0x1000000. The sum is taken in 64 bits so that it
// cannot overflow.
uint32_t CommandProcessor::AlignReadbackBufferSize(uint32_t size) {
  auto round_up = [](uint64_t v, uint64_t to) { return static_cast<uint32_t>((v + to - 1) / to * to); };
  if (size < 0x100000) return round_up(size, 0x40000);
  if (size < 0x400000) return round_up(size, 0x100000);
  return round_up(size, 0x1000000);
}

bool CommandProcessor::IsSampleCountRecordFinished(const uint8_t* record) {
  uint32_t words[8];
  std::memcpy(words, record, sizeof(words));
  // z-fail A, z-fail B, z-pass A, z-pass B
  return words[2] == kQueryFinished || words[3] == kQueryFinished || words[4] == kQueryFinished ||
         words[5] == kQueryFinished;
}

uint64_t CommandProcessor::ScaleHostSampleCount(uint64_t host_count, uint32_t scale_x, uint32_t scale_y) {
  const uint64_t scale = uint64_t{scale_x} * scale_y;
  // Rounds the remainder separately, which avoids overflow near the 64-bit limit. At 2x2, 10
  // samples give 2 + (2 + 2) / 4 = 3 and 9 give 2. A scale of 0 or 1 leaves the count as it is, so
  // there is no division by zero.
  if (host_count && scale > 1) host_count = host_count / scale + (host_count % scale + scale / 2) / scale;
  return host_count;
}

uint64_t CommandProcessor::SumHostSampleCounts(const void* results, const std::vector<uint32_t>& parts) {
  uint64_t sum = 0;
  for (uint32_t part : parts) {
    uint64_t count;
    std::memcpy(&count, static_cast<const uint8_t*>(results) + size_t{part} * 8, sizeof(count));
    sum += count;
  }
  return sum;
}

void CommandProcessor::WriteClampedSampleCount(uint8_t* record, uint64_t count) {
  // Clamped rather than cut off: 0x100000000 samples would otherwise be recorded as 0, as if
  // nothing had been visible.
  if (record) WriteSampleCounts(record, uint32_t(std::min<uint64_t>(count, 0xFFFFFFFFu)));
}

void CommandProcessor::WriteSampleCounts(uint8_t* record, uint32_t count) {
  // total A, total B, z-fail A, z-fail B, z-pass A, z-pass B, stencil-fail A, stencil-fail B
  const uint32_t words[8] = {count, 0, 0, 0, count, 0, 0, 0};
  std::memcpy(record, words, sizeof(words));
}

}  // namespace qel::gpu
