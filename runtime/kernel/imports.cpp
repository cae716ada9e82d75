#include "runtime/kernel/imports.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "runtime/base/log.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/thread_state.h"
#include "runtime/kernel/title_graphics.h"

namespace qel::kernel {

namespace {

log::LogCategory& ImportLog() {
  static log::LogCategory category("kernel.imports", "The kernel functions that the title image imports");
  return category;
}

void StoreBigEndian(uint8_t* base, uint32_t address, uint32_t value) {
  const uint32_t raw = std::byteswap(value);
  std::memcpy(base + address, &raw, 4);
}

// The "not done" answers of the exports that the runtime does not offer.
constexpr uint32_t kAnswerS = 0xC0000002;  // a status: not implemented
constexpr uint32_t kAnswerW = 120;         // an error code: not implemented
constexpr uint32_t kAnswerN = 0xFFFFFFFF;  // an index or handle: none
constexpr uint32_t kAnswerZ = 0;           // nothing: no object, false, no value

void NotOffered(ppc::PPCContext& ctx, std::string_view name, uint32_t answer, std::atomic<bool>& logged) {
  if (!logged.load(std::memory_order_relaxed) && !logged.exchange(true, std::memory_order_relaxed)) {
    QEL_LOG(ImportLog(), log::kWarning, "kernel: {} is a least form of the runtime; it did nothing", name);
  }
  ctx.r3.u64 = answer;
}

}  // namespace

namespace exports {

// XNotifyGetNext(listener, wanted id, id out, parameter out) -> 1 when a
// notification was taken. The title polls before its listener exists, with
// handle 0.
void XNotifyGetNext(ppc::PPCContext& ctx, uint8_t* base) {
  const uint32_t listener = ctx.r3.u32, wanted = ctx.r4.u32, id_out = ctx.r5.u32, parameter_out = ctx.r6.u32;
  ctx.r3.u64 = 0;
  if (listener == 0) return;
  Kernel* kernel = ActiveKernel();
  if (kernel == nullptr) {
    QEL_LOG(ImportLog(), log::kError, "kernel: a platform call was made with no kernel running");
    std::abort();
  }
  uint32_t id = 0, parameter = 0;
  if (!kernel->NextNotification(listener, wanted, id, parameter)) return;
  if (id_out != 0) StoreBigEndian(base, id_out, id);
  if (parameter_out != 0) StoreBigEndian(base, parameter_out, parameter);
  ctx.r3.u64 = 1;
}

// The critical sections in their 28-byte guest records (thread_state.h).
void RtlInitializeCriticalSection(ppc::PPCContext& ctx, uint8_t* base) { InitializeCriticalSection(base, ctx.r3.u32); }
void RtlEnterCriticalSection(ppc::PPCContext& ctx, uint8_t* base) { EnterCriticalSection(base, ctx.r3.u32); }
void RtlLeaveCriticalSection(ppc::PPCContext& ctx, uint8_t* base) { LeaveCriticalSection(base, ctx.r3.u32); }

// The graphics ring set-up, over the running title's graphics; without one
// they do nothing.
// VdEnableRingBufferRPtrWriteBack(address, block size exponent): the GPU
// writes its read pointer to the address as it consumes the ring.
void VdEnableRingBufferRPtrWriteBack(ppc::PPCContext& ctx, uint8_t*) {
  if (TitleGraphics* graphics = ActiveTitleGraphics()) graphics->EnableReadPointerWriteBack(ctx.r3.u32, ctx.r4.u32);
}
// VdInitializeRingBuffer(ring, size exponent): the ring holds 2^(exponent+3)
// bytes at a physical address.
void VdInitializeRingBuffer(ppc::PPCContext& ctx, uint8_t*) {
  if (TitleGraphics* graphics = ActiveTitleGraphics()) graphics->InitializeRingBuffer(ctx.r3.u32, ctx.r4.u32);
}
// VdSetGraphicsInterruptCallback(callback, context): callback(source,
// context) for every graphics interrupt; 0 removes the callback.
void VdSetGraphicsInterruptCallback(ppc::PPCContext& ctx, uint8_t*) {
  if (TitleGraphics* graphics = ActiveTitleGraphics()) graphics->SetInterruptCallback(ctx.r3.u32, ctx.r4.u32);
}

// The least forms: each logs once that it ran and answers "not done".
#define QEL_KERNEL_LEAST_true(name, answer)
#define QEL_KERNEL_LEAST_false(name, answer)                            \
  void name(ppc::PPCContext& ctx, uint8_t*) {                           \
    static std::atomic<bool> logged{false};                             \
    NotOffered(ctx, "__imp__" #name, kAnswer##answer, logged);          \
  }
#define QEL_KERNEL_IMPORT_DEFINITION(name, answer, offered) QEL_KERNEL_LEAST_##offered(name, answer)
QEL_KERNEL_IMPORTS(QEL_KERNEL_IMPORT_DEFINITION)
#undef QEL_KERNEL_IMPORT_DEFINITION
#undef QEL_KERNEL_LEAST_false
#undef QEL_KERNEL_LEAST_true

}  // namespace exports

namespace {

#define QEL_KERNEL_IMPORT_ROW(name, answer, offered) KernelExport{"__imp__" #name, &exports::name, offered},
constexpr KernelExport kExports[] = {QEL_KERNEL_IMPORTS(QEL_KERNEL_IMPORT_ROW)};
#undef QEL_KERNEL_IMPORT_ROW

}  // namespace

std::span<const KernelExport> KernelExports() { return kExports; }

const KernelExport* FindKernelExport(std::string_view name) {
  for (const KernelExport& e : kExports) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

}  // namespace qel::kernel
