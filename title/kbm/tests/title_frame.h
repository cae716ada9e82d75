#pragma once

// A stand-in title frame over the guest fixture: the input update (the
// override, then the title's own) and user 0's pad read through the
// platform's pad read, whose record the tests check. The platform reports no
// controller unless a test plugs one into `pads`.

#include <gtest/gtest.h>

#include <memory>

#include "guest/kit/testing/guest_test.h"
#include "runtime/kernel/kernel.h"
#include "title/hooks/input_hooks.h"
#include "title/hooks/script_op_hooks.h"
#include "title/hooks/system_hooks.h"
#include "title/hooks/tests/replaced_body_fakes.h"
#include "title/kbm/raw_aim.h"
#include "guest/input/routines.h"

namespace corvale::kbm::testing {

class TitleFrameFixture : public guest::testing::GuestTest {
 protected:
  // The kernel with the platform's pads, the console pad read and a pad
  // record; call from SetUp.
  void StartTitle() {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    kernel->SetPlatformServices({&pads, nullptr, nullptr});
    title::hooks::testing::ResetFakes();
    title::hooks::testing::UseConsolePadRead();
    record = env.Alloc(sizeof(title::hooks::GuestPadRecord));
  }
  // One title frame; the pad read's result code (0: user 0 reads connected).
  guest::u32 Frame() {
    env.Call(AddressOf(::corvale::guest::input::routine::UpdateInput), 10u);
    return env.Call<guest::u32>(title::hooks::kXInputGetStateAddress, 0u, record);
  }
  const title::hooks::GuestPadRecord& Pad() {
    return env.g().At(guest::Ptr<title::hooks::GuestPadRecord>(record));
  }

  // A camera stack with one entry whose heading is `heading`, and a camera
  // script op that reads the gameplay camera variable; the entry's address.
  guest::u32 MakeCamera(float heading) {
    const guest::u32 stack = env.Alloc(kCameraStackEntries + kCameraEntrySize);
    env.PutTitle<guest::u32>(kCameraStackPointer, stack);
    env.g().Write<guest::u32>(stack + kCameraStackCount, 1);
    const guest::u32 entry = stack + kCameraStackEntries;
    env.g().Write<float>(entry + kCameraHeading, heading);
    camera_op = env.Alloc(80);
    env.g().Write<guest::u32>(camera_op + title::hooks::kCameraVarIndexOffset, title::hooks::kGameplayCameraVar);
    return entry;
  }
  // The title's camera script reads the gameplay camera.
  void RunCameraScript() { env.Call(title::hooks::kCameraVarReadAddress, camera_op); }
  float Heading(guest::u32 entry) { return env.g().Read<float>(entry + kCameraHeading); }

  title::hooks::testing::UserZeroPads pads;
  std::unique_ptr<qel::kernel::Kernel> kernel;
  guest::u32 record = 0;
  guest::u32 camera_op = 0;
};

}  // namespace corvale::kbm::testing
