#pragma once

// The running menu over a registry of its own: the menu's and keyboard and
// mouse's settings owners, a test setting for every other key the rows name,
// the runtime's input system with fake pads, a UI system whose posted tasks
// the test runs, a fake monotonic clock, and the menu's hooks joined.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app/systems.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/testing/test_support.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/game_state.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/quit.h"
#include "title/kbm/kbm.h"
#include "title/kbm/kbm_state.h"
#include "title/settings_menu/saving.h"
#include "title/settings_menu/settings_menu.h"
#include "title/settings_menu/tests/test_owners.h"

namespace corvale::settings_menu::testing {

inline std::atomic<int64_t> g_fake_now{0};
inline int64_t FakeNow() { return g_fake_now.load(); }

class MenuFixture : public ::testing::Test {
 protected:
  // The PC Settings op of the Options menu in these tests.
  static constexpr uint32_t kPcSettingsOp = 0x8241'0C30;

  void SetUp() override {
    // The chain and the lists stay filled for the whole process.
    static bool joined = false;
    if (!joined) {
      AddPadFilter(&SettingsMenuPadFilter, false);
      dialog_ops::AddListener(&SettingsMenuDialogListener);
      game_state::AddMapListener(&OnMapLoaded);
      joined = true;
    }
    ResetMenuStateForTesting();
    kbm::ResetKbmStateForTesting();
    SetMonotonicClockForTesting(&FakeNow);
    g_fake_now.store(int64_t{1000} * 1'000'000'000);
    MenuClock();  // the origin
    quit::GetQuitState().pc_settings_op.store(kPcSettingsOp);

    for (qel::SettingOwner* owner : {static_cast<qel::SettingOwner*>(&GetSettingsMenuSettings()),
                                     static_cast<qel::SettingOwner*>(&kbm::GetKbmSettings())}) {
      for (qel::SettingBase* setting : owner->GetSettings()) (void)setting->Reset();
      ASSERT_TRUE(registry_->Register(*owner));
    }
    std::set<std::string> added;
    const auto add = [&](const std::string& key, auto value, uint8_t timing = qel::kApplyAtOnce) {
      if (registry_->Find(key) || !added.insert(key).second) return;
      owners_.Add(key, value, timing);
    };
    add("hid.vibration", true);
    add("gpu.resolution_scale_x", std::string("2"), qel::kApplyAtStart);
    add("gpu.d3d12.render_target_path", std::string("rtv"), qel::kApplyAtStart);
    for (const MenuRow& row : MenuRows()) {
      if (row.kind == RowKind::kSlider) add(row.key, row.min);
      for (const MenuChoice& choice : row.choices) {
        for (const auto& [key, value] : choice.sets) add(key, value);
      }
      for (const std::string& key : RowKeys(row)) {
        add(key, std::string(row.kind == RowKind::kKeyBinding ? "" : "false"));
      }
    }
    ASSERT_TRUE(owners_.Register(*registry_));
    input_.SetFakePad(0, qel::hid::PadState{});
    InitSettingsMenu(ui_, input_);
  }

  void TearDown() override {
    SetMonotonicClockForTesting(nullptr);
    ResetMenuStateForTesting();
    quit::GetQuitState().pc_settings_op.store(0);
  }

  void Set(std::string_view key, std::string_view text) {
    ASSERT_TRUE(registry_->SetText(qel::kLayerPlayer, key, text)) << key;
  }
  std::string Text(std::string_view key) { return GetRegistryBackend().GetText(key); }
  void AdvanceSeconds(double seconds) { g_fake_now.fetch_add(static_cast<int64_t>(seconds * 1e9)); }

  // The title shows the dialog op of the Options menu's PC Settings item;
  // true when a listener consumed it.
  bool ShowOp(uint32_t op_word, dialog_ops::DialogOp kind = dialog_ops::DialogOp::kShow) {
    uint8_t memory[0x20] = {};
    const uint32_t object = 0x10;
    memory[object] = static_cast<uint8_t>(op_word >> 24);
    memory[object + 1] = static_cast<uint8_t>(op_word >> 16);
    memory[object + 2] = static_cast<uint8_t>(op_word >> 8);
    memory[object + 3] = static_cast<uint8_t>(op_word);
    qel::ppc::PPCContext ctx{};
    return dialog_ops::Offer(kind, object, ctx, memory);
  }

  // One pad read of `user` through the pad-filter chain: what the game sees.
  PadState Read(PadState state, uint32_t user = 0) {
    bool connected = true;
    RunPadFilters(user, state, connected);
    return state;
  }
  static PadState Buttons(uint16_t buttons) { return PadState{.buttons = buttons}; }

  // Runs what was posted to the UI thread.
  void RunUiTasks() { ui_.PumpEvents(); }

  // Puts the cursor on the row with `label` (on its page). Menu lock taken.
  size_t Focus(std::string_view label) {
    MenuState& state = GetMenuState();
    std::lock_guard lock(state.lock);
    for (const MenuRow& row : MenuRows()) {
      if (row.label != label) continue;
      state.model.SelectPage(row.page);
      const auto visible = state.model.VisibleRows();
      for (size_t i = 0; i < visible.size(); ++i) {
        if (visible[i] == &row) {
          state.model.SelectRow(i);
          return i;
        }
      }
    }
    ADD_FAILURE() << label << " is not shown";
    return 0;
  }
  size_t Cursor() {
    std::lock_guard lock(GetMenuState().lock);
    return GetMenuState().model.GetCursor();
  }
  MenuMode Mode() {
    std::lock_guard lock(GetMenuState().lock);
    return GetMenuState().model.GetMode();
  }
  void Command(MenuCommand command, CommandSource source = CommandSource::kKeyboard) {
    std::lock_guard lock(GetMenuState().lock);
    HandleCommand(command, source);
  }

  qel::testing::ScopedSettingsRegistry registry_;
  TestOwners owners_;
  qel::app::InputSystem input_;
  qel::app::UISystem ui_;
};

}  // namespace corvale::settings_menu::testing
