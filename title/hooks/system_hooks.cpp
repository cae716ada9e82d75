#include "title/hooks/system_hooks.h"

#include <cstring>

#include "guest/core/runtime_misc.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/input/input.h"
#include "guest/kit/hook_sites.h"
#include "runtime/base/log.h"

namespace corvale::title::hooks {

namespace {

std::atomic<QuitRequestQuery> g_quit_query{nullptr};

bool QuitRequested() {
  const QuitRequestQuery query = g_quit_query.load(std::memory_order_acquire);
  return query != nullptr && query();
}

// The title hooks' routine of every site: the value goes on as it came.
void PassOn(PPCContext&, u8*, guest::u64*) {}

}  // namespace

void SetQuitRequestQuery(QuitRequestQuery query) { g_quit_query.store(query, std::memory_order_release); }

void PumpSystemEventsHook(PPCContext& ctx, u8* base) {
  guest::Guest g(ctx, base);
  if (QuitRequested() && g.Read<u8>(guest::core::globals::kShutdownRequest) == 0) {
    std::memset(g.Host(kLaunchDataBuffer), 0, kLaunchDataSize);
    std::memcpy(g.Host(kLaunchDataBuffer), kDashboardLaunchData, sizeof(kDashboardLaunchData));
    g.Call(guest::core::address::kSetShutdownRequestFlag);
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale: quit requested; the title shuts down to the dashboard");
  }
  guest::RunBody<guest::core::PumpSystemEvents>(ctx, base);
}
HOST_OVERRIDE(0x8209B248, PumpSystemEventsHook);

void UpdateInputHook(PPCContext& ctx, u8* base) { guest::RunBody<guest::input::UpdateInput>(ctx, base); }
HOST_OVERRIDE(0x821116B0, UpdateInputHook);

void InstallHookSites() {
  for (u32 site = 0; site < guest::kHookSiteCount; ++site) {
    guest::SetHookSiteRoutine(static_cast<guest::HookSiteName>(site), &PassOn);
  }
}

}  // namespace corvale::title::hooks
