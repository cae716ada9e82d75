// The dialog hooks over the script's own show and hide commands (the bodies
// the image links, not fakes): a listener that takes a show keeps the
// command from opening anything, one that passes lets the command open its
// dialog, and the quit feature opens its confirmation by running the show
// command on another command's address. Each test has the listeners it adds
// and no others.
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "title/hooks/dialog_hooks.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/quit.h"
#include "title/hooks/tests/hook_lists.h"

namespace corvale::title::hooks {
namespace {

using guest::u32;
using guest::testing::FakeFunction;

constexpr float kK0 = -0.125f;
constexpr u32 kInstance = 0x40157000;

bool g_consume = false;
std::vector<u32> g_offered;
bool Listener(dialog_ops::DialogOp, uint32_t object, qel::ppc::PPCContext&, uint8_t*) {
  g_offered.push_back(object);
  return g_consume;
}

class DialogOverrideTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    g_consume = false;
    g_offered.clear();
    env.PutTitle<float>(guest::core::title::kFloatZero, kK0);
    env.PutTitle<float>(guest::core::title::kFloatOne, 0.75f);
    // The dialog a show command names: one per command, at the command's
    // address plus 1 (the command is the reference record's owner).
    dialog_ref = &env.FakeAt(AddressOf(guest::script::routine::GetAsClassB48D79DF), "dialog ref")
                      .Does([](guest::PPCContext& c, guest::u8*) { c.r3.u64 = c.r3.u32 - 76 + 1; });
    open = &env.FakeAt(AddressOf(guest::script::routine::SpawnFromTemplate), "open").Does([this](guest::PPCContext& c, guest::u8*) {
      opened.push_back(c.r4.u32 - 1);
      EXPECT_EQ(c.r3.u32, guest::core::title::kWaitScreenSource) << "layer code 2: the global layer";
      c.r3.u64 = kInstance;
    });
    close = &env.FakeAt(AddressOf(guest::script::routine::ClearAttachments), "close");
  }
  // A show command for the global layer that stores its instance in slot 2.
  u32 ShowCommand() {
    const u32 op = env.Alloc(256);
    g.Write<u32>(op + 16, 2);
    g.Write<u32>(op + 12, 1);
    g.Write<u32>(op + 140, 2);
    return op;
  }
  float Show(u32 op) { return env.Call<float>(kDialogShowOpAddress, op); }

  FakeFunction *dialog_ref = nullptr, *open = nullptr, *close = nullptr;
  std::vector<u32> opened;  // the commands whose dialog opened
  testing::ScopedHookLists lists_;
};

TEST_F(DialogOverrideTest, AListenerThatTakesAShowKeepsTheCommandFromRunning) {
  dialog_ops::AddListener(&Listener);
  const u32 op = ShowCommand();
  g_consume = true;
  Show(op);
  EXPECT_EQ(g_offered, std::vector<u32>{op});
  EXPECT_TRUE(dialog_ref->calls().empty()) << "the command's body did not run";
  EXPECT_TRUE(opened.empty());

  g_consume = false;
  const u32 frame = env.Alloc(32), results = env.Alloc(64);
  g.Write<u32>(frame + 16, results);
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
  EXPECT_EQ(Show(op), kK0);
  EXPECT_EQ(opened, std::vector<u32>{op});
  EXPECT_EQ(g.Read<u32>(results + 48 + 8), kInstance) << "the body's result slot";

  // A hide code 2 without a camera stack closes nothing; code 1 closes the
  // current layer.
  const u32 hide = env.Alloc(160);
  g.Write<u32>(hide + 12, 1);
  g.Write<u32>(guest::script::title::kCurrentSpawner, 0x40C00000);
  EXPECT_EQ(env.Call<float>(kDialogHideOpAddress, hide), kK0);
  ASSERT_EQ(close->calls().size(), 1u);
  EXPECT_EQ(close->calls()[0].r[0], 0x40C00000u);
}

TEST_F(DialogOverrideTest, TheQuitFeatureRunsTheShowCommandOnItsConfirmation) {
  namespace q = corvale::quit;
  q::ResetQuitState();
  dialog_ops::AddListener(&q::OnQuitDialogOp);
  env.FakeAt(AddressOf(::corvale::guest::core::routine::PollSystemNotifications));
  const u32 quit_item = ShowCommand(), confirmation = ShowCommand();
  q::GetQuitState().main_menu_confirm_op.store(quit_item);
  q::GetQuitState().pause_confirm_op.store(confirmation);
  Show(quit_item);
  EXPECT_EQ(opened, std::vector<u32>{confirmation}) << "the confirmation's dialog, not the item's";
  EXPECT_TRUE(q::GetQuitState().confirm_open.load());
}

}  // namespace
}  // namespace corvale::title::hooks
