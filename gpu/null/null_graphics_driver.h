#pragma once

#include <memory>
#include <string_view>

#include "gpu/core/xenos_graphics_driver.h"
#include "runtime/app/plugin_interfaces.h"

namespace qel::gpu::null {

// The Xenos graphics driver "null": the whole GPU core (ring, packets,
// registers, interrupts, vertical blanks, frame counting, precompile
// tracking, settings) over a back end that opens no device and shows
// nothing.
class NullXenosGraphicsDriver final : public XenosGraphicsDriverBase {
 public:
  NullXenosGraphicsDriver() = default;
  ~NullXenosGraphicsDriver() override;

  std::string_view GetName() const override { return "null"; }
  // Succeeds and does nothing: no provider, no presentation.
  Expected<> SetSurface(const NativeWindow& window) override;

 protected:
  void CreateProvider(bool for_surface) override;
  bool DrawsWithoutProvider() const override { return true; }
  std::unique_ptr<CommandProcessor> CreateCommandProcessor() override;
};

// The factory of the "null" driver descriptor.
std::unique_ptr<IDriver> CreateNullDriver();

}  // namespace qel::gpu::null
