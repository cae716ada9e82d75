// The rules of the shared lists the modules join, of the quit decision at a
// title's exit and of the error text the launcher shows.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/app/testing/app_testing.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/kernel/title_runtime.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/quit.h"
#include "title/hooks/tests/hook_lists.h"
#include "title/quit/redirect.h"
#include "title/quit/tests/retail_files.h"
#include "title/settings_menu/settings_menu.h"

namespace corvale {
namespace {

// Shared by the filters and listeners below, which are plain functions with no state of their own:
// each call appends its number. The tests clear it right before a pass, so it then holds the order
// of that pass alone.
std::vector<int> g_called;

// Each N makes a separate function with its own address, so the list sees distinct filters and the
// recorded number tells which one ran.
template <int N>
void Filter(uint32_t, PadState&, bool&) {
  g_called.push_back(N);
}

template <int N>
bool Listener(dialog_ops::DialogOp, uint32_t, qel::ppc::PPCContext&, uint8_t*) {
  g_called.push_back(N);
  // False leaves the op unconsumed, so Offer goes on to the next listener and the whole order ends
  // up in g_called.
  return false;
}

TEST(PadFiltersTest, AFilterGoesToTheFrontOrTheBackOfAtMostEight) {
  // The first step expects its filter to be alone, so the test depends on lists that start out
  // empty.
  title::hooks::testing::ScopedHookLists lists;
  struct Step {
    PadFilter filter;
    int id;
    bool front;
    std::vector<int> order;  // the order the filters run in afterwards
  };
  // The steps build on one another: each order is the list left by all the rows above it, so a row
  // added or moved changes every order after it. Filter 3 at the front turns {1, 2} into {3, 1,
  // 2}. The repeated filter 2 takes a place of its own, so seven different filters fill the eight
  // places, and 8 and 9 are turned away at either end.
  const Step steps[] = {
      {&Filter<1>, 1, false, {1}},
      {&Filter<2>, 2, false, {1, 2}},
      {&Filter<3>, 3, true, {3, 1, 2}},
      {&Filter<2>, 2, false, {3, 1, 2, 2}},  // nothing checks for duplicates
      {&Filter<4>, 4, true, {4, 3, 1, 2, 2}},
      {&Filter<5>, 5, false, {4, 3, 1, 2, 2, 5}},
      {&Filter<6>, 6, true, {6, 4, 3, 1, 2, 2, 5}},
      {&Filter<7>, 7, false, {6, 4, 3, 1, 2, 2, 5, 7}},
      {&Filter<8>, 8, true, {6, 4, 3, 1, 2, 2, 5, 7}},  // the table is full
      {&Filter<9>, 9, false, {6, 4, 3, 1, 2, 2, 5, 7}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "filter " << step.id << (step.front ? " at the front" : " at the back"));
    AddPadFilter(step.filter, step.front);
    g_called.clear();
    PadState state;
    bool connected = true;
    RunPadFilters(0, state, connected);
    EXPECT_EQ(g_called, step.order);
    EXPECT_EQ(GetPadFilters().size(), step.order.size());
  }
}

TEST(DialogOpsTest, ListenersAreAppendedOnceUpToEight) {
  title::hooks::testing::ScopedHookLists lists;
  struct Step {
    dialog_ops::Listener listener;
    std::vector<int> order;  // the order the listeners are offered an op in afterwards
  };
  // Also cumulative. Unlike a pad filter, a listener added again neither moves nor takes a second
  // place, so it takes eight different ones to fill the list.
  const Step steps[] = {
      {&Listener<1>, {1}},
      {&Listener<2>, {1, 2}},
      {&Listener<1>, {1, 2}},  // already in the list
      {&Listener<3>, {1, 2, 3}},
      {&Listener<4>, {1, 2, 3, 4}},
      {&Listener<5>, {1, 2, 3, 4, 5}},
      {&Listener<6>, {1, 2, 3, 4, 5, 6}},
      {&Listener<7>, {1, 2, 3, 4, 5, 6, 7}},
      {&Listener<8>, {1, 2, 3, 4, 5, 6, 7, 8}},
      {&Listener<9>, {1, 2, 3, 4, 5, 6, 7, 8}},  // a ninth
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(::testing::Message() << "step " << i);
    dialog_ops::AddListener(steps[i].listener);
    g_called.clear();
    qel::ppc::PPCContext ctx{};
    // The listeners ignore their arguments, so the address, the blank context and the null pointer
    // only fill the signature.
    EXPECT_FALSE(dialog_ops::Offer(dialog_ops::DialogOp::kShow, 0x82000000, ctx, nullptr)) << "none consumed it";
    EXPECT_EQ(g_called, steps[i].order);
  }
}

TEST(ErrorTextTest, NamesTheMessageAndADetailCode) {
  struct Case {
    qel::Error error;
    const char* text;
  };
  // No error gives "Success" whatever the message and detail hold. Otherwise a detail of 0 adds
  // nothing and any other is appended in decimal: 28 gives " (code 28)". The largest 32-bit value
  // must print unsigned, not as -1, and an empty message still keeps the space before the bracket.
  const Case cases[] = {
      {{qel::kErrorNone, "ignored", 5}, "Success"},
      {{qel::kErrorIo, "disk full", 0}, "disk full"},
      {{qel::kErrorIo, "disk full", 28}, "disk full (code 28)"},
      {{qel::kErrorFailed, "", 4294967295u}, " (code 4294967295)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settings_menu::ErrorText(c.error), c.text) << c.error.message << " " << c.error.detail;
  }
}

TEST(QuitTest, OnlyTheTitlesOwnEndAfterAQuitToTheDashboardClosesTheProgram) {
  // One runtime serves all the cases, so only OnTitleLaunch separates one run from the next.
  auto runtime = qel::kernel::TitleRuntime::Create(qel::app::testing::EmptyTestImage());
  ASSERT_TRUE(runtime) << runtime.error().message;
  struct Case {
    const char* name;
    bool quit_requested;
    std::vector<bool> launches;  // the title's requests to launch a new image: to the dashboard or not
    qel::kernel::TitleExitReason reason;
    const char* line;  // what the decision logs
  };
  // Each case is a new run, and the one before it set both marks.
  const Case cases[] = {
      {"quit to the dashboard", true, {true}, qel::kernel::TitleExitReason::kExited,
       "reason 0 quit_requested true to_dashboard true -> close the app"},
      {"no quit this run", false, {true}, qel::kernel::TitleExitReason::kExited,
       "reason 0 quit_requested false to_dashboard true -> stock prompt"},
      {"quit to the dashboard, imposed end", true, {true}, qel::kernel::TitleExitReason::kTerminated,
       "reason 1 quit_requested true to_dashboard true -> stock prompt"},
      {"no launch this run", true, {}, qel::kernel::TitleExitReason::kExited,
       "reason 0 quit_requested true to_dashboard false -> stock prompt"},
      {"last launch elsewhere", true, {true, false}, qel::kernel::TitleExitReason::kExited,
       "reason 0 quit_requested true to_dashboard false -> stock prompt"},
      {"last launch to the dashboard", true, {false, true}, qel::kernel::TitleExitReason::kExited,
       "reason 0 quit_requested true to_dashboard true -> close the app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This has to come before the marks are made, as it clears those of the previous run. Without
    // that, "no quit this run" and "no launch this run" would find both marks still set and close
    // the app.
    ASSERT_TRUE(quit::OnTitleLaunch(**runtime));
    if (c.quit_requested) quit::NoteQuitRequested();
    // Replayed in order, since the last launch decides: {true, false} ends elsewhere and gets the
    // prompt, {false, true} closes the app.
    for (bool to_dashboard : c.launches) quit::NoteLaunchNewImage(to_dashboard);
    // Capturing starts after the launch and the marks, so the comparison with a one-line list also
    // proves that the decision logs exactly once.
    qel::testing::LogCapture log;
    // The expected answer is read from the end of the expected log line, so the table states each
    // outcome once and the two can't disagree.
    EXPECT_EQ(quit::ShouldCloseOnTitleExit(c.reason), std::string(c.line).ends_with("close the app"));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"3: corvale_quit: title exit, " + std::string(c.line)});
    quit::NoteQuitRequested();
    quit::NoteLaunchNewImage(true);
  }
}

}  // namespace
}  // namespace corvale

namespace corvale {
namespace {

// A launch joins the lists, builds or finds the patched data for the title's
// files and serves it.
TEST(QuitTest, ALaunchServesThePatchedDataAndJoinsTheListsOnce) {
  auto runtime = qel::kernel::TitleRuntime::Create(qel::app::testing::EmptyTestImage());
  ASSERT_TRUE(runtime) << runtime.error().message;
  // The process id keeps test processes that run at the same time out of each other's files.
  const auto root = std::filesystem::temp_directory_path() / ("quit-launch-" + std::to_string(::getpid()));
  quit::data::testing::WriteSyntheticRetail(root / "retail", true);
  ASSERT_TRUE((*runtime)->GetFileSystem().Mount("game", root / "retail"));
  auto& state = quit::GetQuitState();

  // On, off and on again: the third pass returns to the folder of the first, and has to bring back
  // the positions and redirects that the second one took away.
  for (bool menu_items : {true, false, true}) {
    SCOPED_TRACE(menu_items);
    ASSERT_TRUE(quit::GetQuitSettings().menu_items.Set(menu_items));
    qel::testing::LogCapture log;
    ASSERT_TRUE(quit::MountPatchDevice(**runtime, root / "base"));
    // Each setting has its own folder, so data patched with the menu items is not served when they
    // are off.
    const auto folder = root / "base" / (menu_items ? "corvale-quit-8" : "corvale-quit-8-noquit");
    EXPECT_EQ(log.Lines().back(), "3: corvale_quit: serving patched menu data from " + folder.string());
    // The settings item is there in every pass, while the main menu item has a position other than
    // 0 only with the menu items on. The redirects split the same way: the .gam file is served in
    // each pass, the map only with the items.
    EXPECT_EQ(state.pc_settings_item_pos.load(), 13'160'640u);
    EXPECT_EQ(state.main_menu_item_pos.load() != 0, menu_items);
    EXPECT_EQ(quit::FindRedirect("maps\\ce314ea5f3f1f99e.map").has_value(), menu_items);
    EXPECT_TRUE(quit::FindRedirect("games\\0000000100000001.gam"));
  }
  // AddPadFilter keeps duplicates, so a count of 1 after three mounts shows that mounting itself
  // takes care to join only once.
  EXPECT_EQ(std::count(GetPadFilters().begin(), GetPadFilters().end(), &quit::AnswerNoOnBack), 1);
  EXPECT_EQ(std::count(dialog_ops::GetListeners().begin(), dialog_ops::GetListeners().end(), &quit::OnQuitDialogOp),
            1);

  // With this file gone the next mount can't read the title's own data, though the folders patched
  // by the earlier passes are still under base.
  std::filesystem::remove(root / "retail" / "Games" / "0000000100000001.gam");
  qel::testing::LogCapture log;
  ASSERT_TRUE(quit::MountPatchDevice(**runtime, root / "base")) << "a failure leaves the title on its own files";
  EXPECT_TRUE(log.Lines().back().starts_with("4: corvale_quit: menu items disabled, cannot open game:\\Games\\"))
      << log.Lines().back();
  // The last pass left redirects and positions set; a failed mount has to clear them, or the title
  // would go on being sent to patched files.
  EXPECT_FALSE(quit::RedirectActive());
  EXPECT_EQ(state.pc_settings_item_pos.load(), 0u);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace corvale
