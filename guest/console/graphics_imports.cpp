// The platform's graphics imports that reach the GPU: the ring buffer set-up
// and the graphics interrupt callback, bound at their import thunks. They
// work over the running title's graphics (runtime/kernel's TitleGraphics);
// without one they do nothing.
#include "guest/console/kernel_access.h"
#include "guest/console/platform.h"
#include "runtime/kernel/title_graphics.h"

namespace corvale::guest::console {

// VdInitializeRingBuffer(ring, size exponent): the ring holds 2^(exponent+3)
// bytes at a physical address.
void VdInitializeRingBuffer(Guest&, u32 ring, u32 size_exponent) {
  if (auto* graphics = kernel::ActiveTitleGraphics()) graphics->InitializeRingBuffer(ring, size_exponent);
}

// VdEnableRingBufferRPtrWriteBack(address, block size exponent): the GPU
// writes its read pointer to the address as it consumes the ring.
void VdEnableRingBufferRPtrWriteBack(Guest&, u32 address, u32 block_size_exponent) {
  if (auto* graphics = kernel::ActiveTitleGraphics()) graphics->EnableReadPointerWriteBack(address, block_size_exponent);
}

// VdSetGraphicsInterruptCallback(callback, context): callback(source,
// context) for every graphics interrupt; 0 removes the callback.
void VdSetGraphicsInterruptCallback(Guest&, u32 callback, u32 context) {
  if (auto* graphics = kernel::ActiveTitleGraphics()) graphics->SetInterruptCallback(callback, context);
}

GUEST_IMPORT(0x823B3F8C, VdEnableRingBufferRPtrWriteBack);
GUEST_IMPORT(0x823B3F9C, VdInitializeRingBuffer);
GUEST_IMPORT(0x823B403C, VdSetGraphicsInterruptCallback);

}  // namespace corvale::guest::console
