// Resume on launch over the guest fixture: a user folder with saves, the
// title's dialogs (ops whose describe methods give the texts), its save ops
// and map loads, reached through the overrides and the game-state tracker;
// the walk's presses go to the pad injector.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "guest/kit/testing/guest_test.h"
#include "runtime/app/systems.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"
#include "title/corvale_settings.h"
#include "title/hooks/game_state.h"
#include "title/hooks/guest_call.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/pad_inject.h"
#include "title/hooks/resume.h"
#include "title/hooks/tests/replaced_body_fakes.h"
#include "title/hooks/title_op_hooks.h"

namespace corvale::resume {
namespace {

namespace fs = std::filesystem;
using guest::u32;

// Not reset between tests. The walk's waits are differences between ticks, so the starting value
// does not matter.
int64_t g_now = 3'000'000'000;
int64_t FakeClock() { return g_now; }
constexpr int64_t kMs = 1'000'000;
constexpr u32 kDialogShowAddress = 0x82259630;

// Creates the parent folders as well. A size of 0 makes an empty file, which does not count as a
// save.
void WriteFile(const fs::path& file, size_t size) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(size, 's');
}

// Public: the table rows below drive the fixture.
class ResumeTest : public guest::testing::GuestTest {
 public:
  void SetUp() override {
    SetMonotonicClockForTesting(&FakeClock);
    title::hooks::testing::ResetFakes();
    ResetForTesting();
    pad_inject::ResetForTesting();
    ctx.r1.u64 = guest::testing::GuestEnvironment::kStackBase + 0x8008;
    GetSettings().resume_on_launch.Set(true);
    // Gives the walk a save to find; without one, StartResume stays on the menu.
    WriteFile(folder_ / "0000000000000000" / kTitleFolder / "00000001" / "Save0001.sav", 64);
    ResumeInit(input_, folder_.path());
  }
  void TearDown() override {
    SetMonotonicClockForTesting(nullptr);
    GetSettings().resume_on_launch.Set(false);
    GetResumeSettings().debug_log.Set(false);
  }

  // An op object whose describe method writes `text`.
  u32 Op(const std::string& text) {
    // The text is captured by value, because the fake runs after Op has returned. It copies the
    // closing zero too, into the buffer whose address comes in r4.
    auto& fake = env.AddFake("describe").Does([text](guest::PPCContext& c, guest::u8* b) {
      std::memcpy(b + c.r4.u32, text.c_str(), text.size() + 1);
    });
    const u32 vtable = env.Alloc(128);
    g.Write<u32>(vtable + title::hooks::kDescribeSlotOffset, fake.address());
    const u32 op = env.Alloc(64);
    // The object's first word points to its vtable, through which the describe method is found.
    g.Write<u32>(op, vtable);
    return op;
  }
  void Show(const std::string& dialog) { env.Call(kDialogShowAddress, Op(dialog)); }
  void SaveOp(u32 code) {
    const u32 op = Op("SaveGameOp");
    // The op code is at offset 12 and four parameters follow from 16. The values 0xA0 to 0xA3 make
    // their order visible in the debug log.
    g.Write<u32>(op + 12, code);
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(op + 16 + 4 * i, 0xA0 + i);
    env.Call(title::hooks::kSaveGameOpAddress, op);
  }
  // A world tick; the title screen is up while the front end is paused.
  void Tick(bool title_up, int64_t after_ms = 0) {
    // The clock moves first, so the tick sees the whole wait.
    g_now += after_ms * kMs;
    game_state::GameStateTickHook(title_up ? 1 : 0);
  }
  // The button the walk pressed since the last look, or 0.
  uint16_t Pressed() {
    const pad_inject::Press press = pad_inject::CurrentPress();
    // Empties the injector, so the next look finds a press only if the walk has made a new one.
    pad_inject::ResetForTesting();
    // The walk's presses last 2 polls. CurrentPress is read without polling, so a press just made
    // still has both.
    return press.polls == 2 ? static_cast<uint16_t>(press.mask) : 0;
  }
  // Counts over the whole test, since the capture is not emptied in between.
  int Logged(std::string_view message) { return log.Count(3, {"corvale_resume: " + std::string(message)}); }

  // The walk up to a step: 2 START pressed at the title, 3 A pressed on the
  // main menu, 4 A pressed for the profile's save, 5 YES pressed.
  void WalkTo(int step) {
    // Each press comes 1.5 s after the event it waits for: the title screen, the main menu, the
    // profile's save and the load prompt. The checks on the way make a row that needs a later step
    // fail here if an earlier one breaks.
    StartResume();
    game_state::NoteMapLoaded(game_state::kFrontEndMap);
    Tick(true);
    Tick(true, 1500);
    EXPECT_EQ(Pressed(), kPadStart);
    if (step == 2) return;
    // The title is no longer up, which is how the walk learns that START was taken.
    Tick(false, 100);
    Show("DG_MainMenu");
    Tick(false, 1500);
    EXPECT_EQ(Pressed(), kPadA);
    if (step == 3) return;
    // Op 13 followed by op 3 tells the walk that the profile has a save. Op 3 on its own, or op
    // 14, makes it give up.
    SaveOp(13);
    SaveOp(3);
    Tick(false, 1500);
    EXPECT_EQ(Pressed(), kPadA);
    if (step == 4) return;
    Show("DG_YesNo");
    Tick(false, 1500);
    EXPECT_EQ(Pressed(), kPadA);
  }

  qel::testing::TempFolder folder_;
  qel::app::InputSystem input_;
  qel::testing::LogCapture log;
};

TEST_F(ResumeTest, TheWalkGoesFromTheTitleScreenIntoTheSavedGame) {
  StartResume();
  EXPECT_EQ(Logged("waiting for the title screen"), 1);
  EXPECT_TRUE(IsActive());
  game_state::NoteMapLoaded(game_state::kFrontEndMap);
  Tick(false);
  // The 1.5 s start at the first tick with the title up, so the 5 s that passed before this tick
  // do not count towards them.
  Tick(true, 5000);
  Tick(true, 1499);
  EXPECT_EQ(Pressed(), 0) << "the title screen is not up for 1.5 s yet";
  // 1499 + 1 ms: the press comes when exactly 1.5 s have passed.
  Tick(true, 1);
  EXPECT_EQ(Logged("title up, pressing START"), 1);
  EXPECT_EQ(Pressed(), kPadStart);

  Tick(false, 100);
  Show("DG_MainMenu");
  EXPECT_EQ(Logged("main menu up"), 1);
  Tick(false, 1499);
  EXPECT_EQ(Pressed(), 0);
  Tick(false, 1);
  EXPECT_EQ(Pressed(), kPadA);
  Show("DG_MemCardWait");  // ignored
  SaveOp(13);
  SaveOp(3);
  EXPECT_EQ(Logged("the profile has a save"), 1);
  Tick(false, 1500);
  EXPECT_EQ(Pressed(), kPadA);

  Show("DG_YesNo");
  EXPECT_EQ(Logged("the load prompt is up, choosing YES"), 1);
  Tick(false, 1500);
  EXPECT_EQ(Pressed(), kPadA);
  // After YES, the load op, the loading screen and the front end's map all leave the walk running;
  // the first other map ends it as resumed.
  SaveOp(6);
  Show("LoadScreen");
  EXPECT_TRUE(IsActive());
  game_state::NoteMapLoaded(game_state::kFrontEndMap);
  EXPECT_TRUE(IsActive()) << "the front end is not the saved game";
  game_state::NoteMapLoaded("maps\\level04.map");
  EXPECT_EQ(Logged("resumed: the saved game is loading"), 1);
  EXPECT_FALSE(IsActive());
  EXPECT_EQ(GetWalk().step, ResumeWalk::kOff);
  // Every op went on to the title.
  EXPECT_EQ(title::hooks::testing::Fakes().save_ops.size(), 3u);
  // The main menu, the ignored wait dialog, the load prompt and the loading screen.
  EXPECT_EQ(title::hooks::testing::Fakes().shown.size(), 4u);
}

TEST_F(ResumeTest, EveryGiveUpLeavesTheTitleWhereItIs) {
  struct Row {
    const char* message;
    std::function<void(ResumeTest&)> run;
  };
  const Row rows[] = {
      {"bypassed (Shift or BACK held at start-up)",
       [](ResumeTest& t) {
         StartResume();
         t.input_.FeedKey(16, true);
         t.Tick(false);
         // Released again because input_ serves all rows; a key still held would bypass the walks
         // that follow.
         t.input_.FeedKey(16, false);
       }},
      {"bypassed (Shift or BACK held at start-up)",
       [](ResumeTest& t) {
         StartResume();
         PadState back{.buttons = kPadBack};
         bool connected = true;
         // BACK is already down in the first read after the start, so it counts as held at
         // start-up. User 1 shows that it need not be the first pad.
         ResumePadFilter(1, back, connected);
         t.Tick(false);
       }},
      {"cancelled: a button was pressed before the title",
       [](ResumeTest& t) {
         StartResume();
         PadState idle;
         PadState a{.buttons = kPadA};
         bool connected = true;
         // The idle read comes first, so A is seen as newly pressed and cancels the walk, instead
         // of counting as held since the start.
         ResumePadFilter(0, idle, connected);
         ResumePadFilter(0, a, connected);
         t.Tick(false);
       }},
      {"cancelled: the player pressed a button",
       [](ResumeTest& t) {
         t.WalkTo(3);
         // No button is set here: moving a stick counts as the player taking over.
         PadState stick{.right_x = 8191, .right_y = 1};
         bool connected = true;
         ResumePadFilter(0, stick, connected);
         t.Tick(false);
       }},
      {"gave up: no title screen",
       [](ResumeTest& t) {
         StartResume();
         t.Tick(false, 60001);
       }},
      {"gave up: the title did not take START",
       [](ResumeTest& t) {
         t.WalkTo(2);
         // While the title stays up, START is repeated every 3 s. The walk gives up 3 s after the
         // third press.
         t.Tick(true, 2999);
         EXPECT_EQ(t.Pressed(), 0);
         t.Tick(true, 1);
         EXPECT_EQ(t.Pressed(), kPadStart) << "the second";
         t.Tick(true, 3000);
         EXPECT_EQ(t.Pressed(), kPadStart) << "the third";
         t.Tick(true, 3000);
         EXPECT_EQ(t.Pressed(), 0);
       }},
      {"gave up: the menu did not answer in time",
       [](ResumeTest& t) {
         t.WalkTo(2);
         t.Tick(false, 8001);
       }},
      {"gave up: an unexpected dialog after the first item, staying where it is",
       [](ResumeTest& t) {
         t.WalkTo(3);
         t.Show("DG_Options");
       }},
      {"gave up: a save op before the walk pressed anything on the menu, staying there",
       [](ResumeTest& t) {
         t.WalkTo(2);
         t.Show("DG_MainMenu");
         // The main menu is up, but its 1.5 s have not passed and A has not been pressed, so this
         // op cannot be an answer to the walk.
         t.SaveOp(13);
       }},
      {"gave up: a new profile (save op 14), staying on the menu",
       [](ResumeTest& t) {
         t.WalkTo(3);
         t.SaveOp(14);
       }},
      {"gave up: an unexpected save op, staying on the menu",
       [](ResumeTest& t) {
         t.WalkTo(3);
         // Op 3 without op 13 before it.
         t.SaveOp(3);
       }},
      {"gave up: not the load prompt, staying where it is",
       [](ResumeTest& t) {
         t.WalkTo(4);
         t.Show("DG_AutosaveMessage");
       }},
      {"gave up: another dialog over the load prompt, staying where it is",
       [](ResumeTest& t) {
         t.WalkTo(4);
         t.Show("DG_YesNo");
         // The prompt was the expected one, but another dialog arrived before YES was pressed, and
         // the press would have gone to that one.
         t.Show("DG_MainMenu");
       }},
      {"gave up: a dialog other than the loading screen after YES, staying where it is",
       [](ResumeTest& t) {
         t.WalkTo(5);
         t.Show("DG_MainMenu");
       }},
      {"gave up: the prompt closed without loading (NO?), staying on the menu",
       [](ResumeTest& t) {
         t.WalkTo(5);
         // 15 s exactly is still in time; the millisecond after it is too late.
         t.Tick(false, 15000);
         EXPECT_TRUE(IsActive());
         t.Tick(false, 1);
       }},
      {"gave up: no map loaded after YES (a damaged save?), staying on the menu",
       [](ResumeTest& t) {
         t.WalkTo(5);
         t.SaveOp(6);
         // The front end loading again is not the saved game, so the wait for a map goes on until
         // it runs out.
         game_state::NoteMapLoaded(game_state::kFrontEndMap);
         t.Tick(false, 15001);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    ResetForTesting();
    pad_inject::ResetForTesting();
    // The first two rows share a message and the capture spans all rows, so the check is for one
    // more line than before.
    const int before = Logged(row.message);
    row.run(*this);
    EXPECT_EQ(Logged(row.message), before + 1);
    EXPECT_FALSE(IsActive());
    // Nothing is pressed after giving up.
    Tick(true, 20000);
    // The first tick sees the title up and the second comes 20 s later, far beyond the 1.5 s after
    // which a running walk would press START.
    Tick(true, 20000);
    EXPECT_EQ(Pressed(), 0);
  }
}

TEST_F(ResumeTest, OnlySaveFilesWithSomethingInThemCount) {
  const fs::path user = folder_ / "other";
  fs::create_directories(user);
  WriteFile(user / "0000000000000001" / kTitleFolder / "Save0000.sav", 0);
  WriteFile(user / "0000000000000001" / kTitleFolder / "save0001.sav", 5);      // case
  WriteFile(user / "0000000000000001" / kTitleFolder / "Save0002.sav.bak", 5);  // ending
  WriteFile(user / "0000000000000001" / "Save0003.sav", 5);                     // not in the title's folder
  EXPECT_FALSE(HasSaveFile(user));
  // A folder that does not exist counts as having no save and raises no error.
  EXPECT_FALSE(HasSaveFile(folder_ / "missing"));
  // Points the walk at this folder in place of the one from SetUp, which does hold a save.
  ResumeInit(input_, user);
  StartResume();
  EXPECT_EQ(Logged("no save file, staying on the menu"), 1);
  EXPECT_FALSE(IsActive());
  // The search goes down through subfolders of the title's folder, and one byte is enough.
  WriteFile(user / "0000000000000001" / kTitleFolder / "a" / "b" / "Save0004.sav", 1);
  EXPECT_TRUE(HasSaveFile(user));

  GetSettings().resume_on_launch.Set(false);
  StartResume();
  EXPECT_EQ(Logged("off"), 1);
}

TEST_F(ResumeTest, TheDebugLogShowsOpsWithTheirFieldsAndTexts) {
  // The debug log works independently of the walk, which is switched off here.
  GetResumeSettings().debug_log.Set(true);
  GetSettings().resume_on_launch.Set(false);
  StartResume();
  Show("DG_Splash");
  EXPECT_EQ(Logged("show 'DG_Splash'"), 1);
  title::hooks::testing::Fakes().save_op_result = 0x80000001;
  SaveOp(13);
  // The result is printed as an unsigned decimal: 0x80000001 is 2147483649.
  EXPECT_EQ(log.Count(3, {"corvale_resume: save op ", " op 13 params 000000A0 000000A1 000000A2 000000A3 -> 2147483649 "
                          "'SaveGameOp'"}),
            1);
  const u32 op = Op("LoadMapOp maps\\level02");
  // Twelve words from offset 8 to 55, inside the 64 bytes that Op allocates. The last is 11,
  // printed as 0000000B.
  for (u32 i = 0; i < 12; ++i) g.Write<u32>(op + 8 + 4 * i, i == 0 ? 0xDEADBEEF : i);
  env.Call(title::hooks::kLoadMapOpAddress, op);
  EXPECT_EQ(title::hooks::testing::Fakes().load_map_ops, std::vector<u32>{op});
  EXPECT_EQ(log.Count(3, {fmt::format("corvale_resume: load map op {:08X} fields DEADBEEF 00000001 00000002", op),
                          "0000000B 'LoadMapOp maps\\level02'"}),
            1);
  EXPECT_EQ(FormatWords(base, op + 8, 0), "");
}

}  // namespace
}  // namespace corvale::resume
