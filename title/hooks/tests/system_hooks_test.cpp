/*
 * Drives the system-event pump and the input update through their guest addresses, with the
 * routines below them faked, so that the overrides and the bodies they wrap run together. A quit
 * query answered by a global flag decides whether the pump sees a shutdown, and the results are
 * read back from guest memory. The last test calls the hook sites directly, first with a routine
 * of its own and then with the installed ones. Quit query and site routines are shared state, so
 * the tests remove them when done.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guest/core/notifications.h"
#include "guest/core/title_data.h"
#include "guest/input/update.h"
#include "guest/kit/hook_sites.h"
#include "guest/kit/testing/guest_test.h"
#include "title/corvale_settings.h"
#include "title/hooks/system_hooks.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"

namespace corvale::title::hooks {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

bool g_quit = false;
bool QuitQuery() { return g_quit; }

class SystemHooksTest : public GuestTest {
 protected:
  void SetUp() override {
    g_quit = false;
    SetQuitRequestQuery(&QuitQuery);
    env.FakeAt(AddressOf(::corvale::guest::core::routine::PollSystemNotifications));
    // Eight bytes are the seven letters and the terminator, giving the launch data a known text
    // that the quit path must replace.
    std::memcpy(g.Host(::corvale::guest::core::title::kLaunchData), "default", 8);
  }
  void TearDown() override { SetQuitRequestQuery(nullptr); }
  std::string LaunchData() { return reinterpret_cast<const char*>(g.Host(::corvale::guest::core::title::kLaunchData)); }
};

TEST_F(SystemHooksTest, AQuitRequestSetsTheShutdownFlagAndTheDashboardLaunchData) {
  // Without a request the body alone runs: it answers 1 and changes nothing.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::core::routine::PumpSystemEvents)), 1u);
  EXPECT_EQ(g.Read<u8>(::corvale::guest::core::title::kShutdownRequest), 0);
  EXPECT_EQ(LaunchData(), "default");

  g_quit = true;
  // The answer turns from 1 to 0 within the same call that notices the request, so the flag has to
  // be set before the body runs.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::core::routine::PumpSystemEvents)), 0u) << "the body sees the shutdown";
  EXPECT_EQ(g.Read<u8>(::corvale::guest::core::title::kShutdownRequest), 1);
  EXPECT_EQ(LaunchData(), "XLNI_DASH_ARCADE");
  // The text has 16 characters and its terminator is byte 16, already covered by the string
  // comparison. From 17 on the rest of the buffer must be zero.
  for (u32 i = 17; i < kLaunchDataSize; ++i) EXPECT_EQ(g.Read<u8>(::corvale::guest::core::title::kLaunchData + i), 0) << i;
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(SystemHooksTest, TheInputOverrideRunsTheBody) {
  namespace input = guest::input;
  // Stops the test early if no translated body is linked, as the checks below are about that
  // body's effects.
  ASSERT_NE(env.LinkedBody(AddressOf(::corvale::guest::input::routine::UpdateInput)), nullptr);
  FakeFunction& pads = env.FakeAt(AddressOf(::corvale::guest::input::routine::ControllerElementUpdate));
  env.FakeAt(AddressOf(::corvale::guest::input::routine::UpdatePointerDevice));
  env.FakeAt(AddressOf(::corvale::guest::input::routine::UpdateKeyboardTable));
  g.Write<guest::u32>(::corvale::guest::input::title::kInputClock, 5);
  env.Call(AddressOf(::corvale::guest::input::routine::UpdateInput), 2u, 1u, 0u);
  // The clock started at 5 and the first argument is 2. None of the fakes touches the clock, so 7
  // shows that the body itself ran.
  EXPECT_EQ(g.Read<guest::u32>(::corvale::guest::input::title::kInputClock), 7u);
  ASSERT_EQ(pads.calls().size(), 1u);
  EXPECT_EQ(pads.calls()[0].r[0], 2u);
  EXPECT_TRUE(env.traps().empty());
}

// A test routine at every site sees the value and its change is read back;
// without a routine, or with the title hooks' routines, the value is kept.
TEST_F(SystemHooksTest, HookSitesPassTheirValueAndReturnTheRoutinesChange) {
  // Static because the routine must be a lambda without captures to serve as a plain function
  // pointer. Statics survive a repeated run of the test, hence the clear.
  static std::vector<guest::u64> seen;
  static guest::u32 r1_seen = 0;
  seen.clear();
  auto set_to_one = [](PPCContext& c, u8*, guest::u64* value) {
    seen.push_back(*value);
    r1_seen = c.r1.u32;
    *value = 1;
  };
  const guest::u32 r1 = ctx.r1.u32;
  for (guest::u32 i = 0; i < guest::kHookSiteCount; ++i) {
    const auto site = static_cast<guest::HookSiteName>(i);
    guest::SetHookSiteRoutine(site, nullptr);
    // With no routine set, the value passed in comes back unchanged.
    EXPECT_EQ(guest::CallHookSite(ctx, base, site, 0x82001234), 0x82001234u) << guest::HookSiteText(site);
    guest::SetHookSiteRoutine(site, set_to_one);
    EXPECT_EQ(guest::CallHookSite(ctx, base, site, 0), 1u) << guest::HookSiteText(site);
    // The routine runs on a stack pointer lowered by kHookSiteStack, and the caller's r1 is back
    // in place afterwards.
    EXPECT_EQ(r1_seen, r1 - guest::kHookSiteStack);
    EXPECT_EQ(ctx.r1.u32, r1);
  }
  // One zero per site: the calls made without a routine recorded nothing.
  EXPECT_EQ(seen, std::vector<guest::u64>(guest::kHookSiteCount, 0));
  // With skippable cutscenes off, the title hooks change no value.
  GetSettings().always_skippable_cutscenes.Set(false);
  // The sites still hold set_to_one at this point, so getting 0 back below also shows that
  // installing replaced it.
  InstallHookSites();
  for (guest::u32 i = 0; i < guest::kHookSiteCount; ++i) {
    const auto site = static_cast<guest::HookSiteName>(i);
    EXPECT_EQ(guest::CallHookSite(ctx, base, site, 0), 0u) << guest::HookSiteText(site);
    // Clears the site so that later tests do not inherit the installed routine.
    guest::SetHookSiteRoutine(site, nullptr);
  }
  EXPECT_EQ(guest::HookSiteText(guest::HookSiteName::kSkippableGate), "skippable_gate");
}

}  // namespace
}  // namespace corvale::title::hooks
