// The dialog-op overrides over the guest fixture, each test with the
// listeners it adds and no others.

#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "title/hooks/dialog_hooks.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/tests/hook_lists.h"
#include "title/hooks/tests/replaced_body_fakes.h"

namespace corvale::title::hooks {
namespace {

using guest::u32;
using testing::Fakes;

// One call to a listener. The defaulted comparison covers all three fields, so comparing whole
// vectors checks the order and number of calls along with their contents.
struct Seen {
  int listener;
  dialog_ops::DialogOp op;
  u32 object;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;
// What First returns. It is read at the time of the call, so a test can switch it between two ops.
bool g_first_consumes = false;

bool First(dialog_ops::DialogOp op, uint32_t object, qel::ppc::PPCContext& ctx, uint8_t*) {
  g_seen.push_back({1, op, object});
  ctx.r5.u64 = 0x1234;  // what a consuming listener leaves stays
  return g_first_consumes;
}
bool Second(dialog_ops::DialogOp op, uint32_t object, qel::ppc::PPCContext&, uint8_t*) {
  g_seen.push_back({2, op, object});
  return false;
}

class DialogHooksTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    testing::ResetFakes();
    g_seen.clear();
    g_first_consumes = false;
  }
  // A fixture member, so it is built and destroyed once per test, around SetUp and the test body.
  testing::ScopedHookLists lists_;
};

TEST_F(DialogHooksTest, WithoutListenersTheTitlesHandlerRuns) {
  env.Call(kDialogShowOpAddress, 0x40001000u);
  env.Call(kDialogHideOpAddress, 0x40002000u);
  EXPECT_EQ(Fakes().shown, std::vector<u32>{0x40001000});
  EXPECT_EQ(Fakes().hidden, std::vector<u32>{0x40002000});
}

TEST_F(DialogHooksTest, EveryListenerSeesTheOpAndAConsumedOpDoesNotRun) {
  dialog_ops::AddListener(&First);
  dialog_ops::AddListener(&Second);
  // The lists expected below hold one entry for First, still ahead of Second, so the repeat
  // neither adds a call nor moves it.
  dialog_ops::AddListener(&First);  // kept once

  env.Call(kDialogShowOpAddress, 0x40001000u);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{1, dialog_ops::DialogOp::kShow, 0x40001000},
                                       {2, dialog_ops::DialogOp::kShow, 0x40001000}}));
  EXPECT_EQ(Fakes().shown, std::vector<u32>{0x40001000}) << "once, with r3 unchanged";

  // The show entries must go first, or the list compared after the hide would hold four entries
  // instead of two.
  g_seen.clear();
  g_first_consumes = true;
  env.Call(kDialogHideOpAddress, 0x40003000u);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{1, dialog_ops::DialogOp::kHide, 0x40003000},
                                       {2, dialog_ops::DialogOp::kHide, 0x40003000}}))
      << "the second listener runs after the first consumed the op";
  EXPECT_TRUE(Fakes().hidden.empty());
  // Second never touches the registers, so this is the value First wrote, still there after the
  // skipped handler.
  EXPECT_EQ(ctx.r5.u64, 0x1234u);
}

}  // namespace
}  // namespace corvale::title::hooks
