#include "guest/console/graphics_library.h"

#include <mutex>
#include <utility>

namespace corvale::guest::console {

namespace gfx {
namespace {

std::mutex log_mutex;
std::vector<GraphicsCall>& Log() {
  static std::vector<GraphicsCall> log;
  return log;
}

}  // namespace

void InitializeDeviceRecord(Guest& g, u32 device) {
  for (u32 offset = 0; offset < kDeviceRecordSize; offset += 4) g.Write<u32>(device + offset, 0);
}

std::vector<GraphicsCall> CallLog() {
  std::lock_guard lock(log_mutex);
  return Log();
}

void ClearCallLog() {
  std::lock_guard lock(log_mutex);
  Log().clear();
}

void RecordCall(std::string name, std::vector<u32> args) {
  std::lock_guard lock(log_mutex);
  Log().push_back({std::move(name), std::move(args)});
}

}  // namespace gfx

// Binds the five listed surfaces (0 unbinds a target).
void GfxSetSurfaces(Guest& g, u32 device, u32 list, u32 flags) {
  gfx::RecordCall("GfxSetSurfaces", {device, list, flags});
  for (u32 i = 0; i < gfx::kSurfaceCount; ++i) {
    g.Write<u32>(device + gfx::kBoundSurfaces + 4 * i, list == 0 ? 0u : g.Read<u32>(list + 4 * i));
  }
}

// The present completes at once: after it is recorded the registered
// completion callback runs once on the calling thread, so a caller that waits
// for it is released.
void GfxPresent(Guest& g, u32 device) {
  gfx::RecordCall("GfxPresent", {device});
  g.Write<u32>(device + gfx::kPresentCount, g.Read<u32>(device + gfx::kPresentCount) + 1);
  if (const u32 callback = g.Read<u32>(device + gfx::kCompletionCallback); callback != 0) g.Call(callback, 0u);
}

void GfxSwap(Guest&, u32 device, u32 texture, u32 parameters) {
  gfx::RecordCall("GfxSwap", {device, texture, parameters});
}

// The routine called after each present; 0 removes it.
void GfxSetCallback(Guest& g, u32 device, u32 callback) {
  gfx::RecordCall("GfxSetCallback", {device, callback});
  g.Write<u32>(device + gfx::kCompletionCallback, callback);
}

GUEST_FUNCTION(0x82271668, GfxSetSurfaces);
GUEST_FUNCTION(0x822765B8, GfxPresent);
GUEST_FUNCTION(0x822765C0, GfxSwap);
GUEST_FUNCTION(0x82276CD0, GfxSetCallback);

}  // namespace corvale::guest::console
