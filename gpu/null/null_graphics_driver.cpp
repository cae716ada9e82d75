/*
 * Joins the null command processor to the shared driver base; surface and provider requests have
 * no effect.
 */
#include "gpu/null/null_graphics_driver.h"

#include "gpu/null/null_command_processor.h"

namespace qel::gpu::null {

NullXenosGraphicsDriver::~NullXenosGraphicsDriver() = default;

Expected<> NullXenosGraphicsDriver::SetSurface(const NativeWindow&) { return {}; }

void NullXenosGraphicsDriver::CreateProvider(bool) {}

std::unique_ptr<CommandProcessor> NullXenosGraphicsDriver::CreateCommandProcessor() {
  // The three pointers are dereferenced unchecked, so memory, write watch and interrupts must be
  // set before this runs.
  return std::make_unique<NullCommandProcessor>(*this, GetTitleInfo(), *physical_memory(), *write_watch(),
                                                *guest_interrupts());
}

std::unique_ptr<IDriver> CreateNullDriver() { return std::make_unique<NullXenosGraphicsDriver>(); }

}  // namespace qel::gpu::null
