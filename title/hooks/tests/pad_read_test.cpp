// The title's pad read end to end: the platform's pads (a scripted source
// behind the console stand-in), the override with a pad filter, and the
// controller elements the title builds from what the override leaves.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/platform/pads.h"
#include "runtime/kernel/kernel.h"
#include "title/hooks/input_hooks.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/tests/hook_lists.h"
#include "title/hooks/tests/replaced_body_fakes.h"
#include "guest/platform/routines.h"

namespace corvale::title::hooks {
namespace {

namespace platform = guest::platform;
using guest::u32;
using guest::u8;
using qel::kernel::PadReading;

// Filter is registered as a plain function, which cannot carry a row's captures, so the row's
// lambda is reached through this global. While it is empty, the state passes unchanged.
std::function<void(PadState&, bool&)> g_filter;
void Filter(uint32_t user, PadState& state, bool& connected) {
  if (user == 0 && g_filter) g_filter(state, connected);
}

class PadReadTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    AddPadFilter(&Filter, false);
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    kernel->SetPlatformServices({&pads, nullptr, nullptr});
    testing::ResetFakes();
    // Must come after ResetFakes, which would clear the body installed here and leave the pad read
    // answering 1167.
    testing::UseConsolePadRead();  // the image's body of the override
  }
  void TearDown() override { g_filter = nullptr; }

  u8 Value(u32 element) {
    return g.Read<u8>(platform::ControllerStateAddress(0) + element * platform::kElementSize +
                      platform::kElementValue);
  }

  testing::ScopedHookLists lists_;
  // Declared before the kernel, which holds a pointer to it, so that the kernel is destroyed
  // first.
  testing::UserZeroPads pads;
  std::unique_ptr<qel::kernel::Kernel> kernel;
};

TEST_F(PadReadTest, TheFilteredStateReachesTheControllerElements) {
  namespace b = platform::buttons;
  struct Row {
    const char* what;
    std::optional<PadReading> pad;
    std::function<void(PadState&, bool&)> filter;
    // Pairs of element index and expected value byte. A stick axis at rest is 128, which equals
    // 32768 / 256; the 95 expected for -8193 equals (-8193 + 32768) / 256, rounded down.
    std::vector<std::pair<u32, u8>> elements;
  } rows[] = {
      {"the pad as it is", PadReading{.buttons = b::kStart}, nullptr,
       {{20, 255}, {32, 255}, {33, 255}, {40, 255}, {41, 255}, {0, 128}}},
      {"a filter adds back", PadReading{}, [](PadState& s, bool&) { s.buttons |= b::kBack; },
       {{21, 255}, {31, 255}, {40, 0}, {41, 255}}},
      {"a filter moves the stick past the threshold", PadReading{.left_x = -8192},
       [](PadState& s, bool&) { s.left_x = -8193; }, {{0, 95}, {36, 255}, {41, 0}}},
      {"a filter connects a missing pad and pulls a trigger", std::nullopt,
       [](PadState& s, bool& connected) {
         // The filter runs even when no pad answered, and setting this flag is enough for the
         // title to see one. The trigger value 1 arrives as 1.
         connected = true;
         s.left_trigger = 1;
       },
       {{11, 1}, {41, 255}, {0, 128}, {36, 0}}},
  };
  // The rows share one guest state, so the zeros matter: element 40 is 255 after the first row and
  // must be 0 again in the second.
  for (const Row& row : rows) {
    pads.pad = row.pad;
    g_filter = row.filter;
    // PollPad runs the override and the filter; ProcessPadState then builds the elements that
    // Value reads, so the two calls must stay in this order.
    g.Call(::corvale::guest::platform::routine::PollPad);
    g.Call(::corvale::guest::platform::routine::ProcessPadState, 0u);
    for (auto [element, value] : row.elements) EXPECT_EQ(Value(element), value) << row.what << ": " << element;
  }
}

}  // namespace
}  // namespace corvale::title::hooks
