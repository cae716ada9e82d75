// The dialog commands: the show command's layer codes, its parameter set and
// result slot, the hide codes over active and inactive views, and the pause
// dialog's record.
#include <string>
#include <vector>

#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/camera_dialog_fixture.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kGlobalLayer;
using testing::kK0;
using testing::kRecordLayer;

// Both blocks reach past the highest offset used below: show + 156 and hide + 128 are handed on as
// addresses.
constexpr u32 kShowSize = 256, kHideSize = 160;
constexpr u32 kOwnerLayer = 468;

// What the open service was handed, read while it ran.
struct Opened {
  // The first five arguments in register order, r3 to r7. The sixth, r8, points at the parameter
  // record and is kept only through its floats.
  u32 layer, dialog, owner, block, context;
  std::vector<u32> context_words;  // the 28-byte context
  std::vector<float> floats;       // the parameter record's four floats
};

// Fakes the routines around the two commands, so a test sets what the dialog and owner references
// resolve to, runs Show() or Hide() on a command block in guest memory, and reads what reached the
// open and close services.
class DialogCommandsTest : public testing::CameraDialogTest {
 protected:
  void SetUp() override {
    CameraDialogTest::SetUp();
    // Both references have a default, a dialog that resolves and an owner that does not, so a test
    // sets only the one it is about.
    dialog_ref = &env.FakeAt(AddressOf(guest::script::routine::GetAsClassB48D79DF), "dialog ref").Returns(kDialog);
    owner_ref = &env.FakeAt(AddressOf(guest::script::routine::EvaluatePlayerRef), "owner ref").Returns(0);
    open = &env.FakeAt(AddressOf(guest::script::routine::SpawnFromTemplate), "open").Does([this](PPCContext& c, u8*) {
      Opened o{c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, {}, {}};
      // Context and floats are copied out during the call, so each entry keeps its own values even
      // if the memory behind r7 and r8 is used again. The 28 bytes make seven words.
      for (u32 i = 0; i < 28; i += 4) o.context_words.push_back(g.Read<u32>(c.r7.u32 + i));
      // The floats start 8 bytes into the record, so float i lies at 8 + 4 * i: +8, +12, +16 and
      // +20. The hide test reads its record by the same layout.
      for (u32 i = 0; i < 4; ++i) o.floats.push_back(g.Read<float>(c.r8.u32 + 8 + 4 * i));
      opened.push_back(o);
      c.r3.u64 = kInstance;
    });
    list = &env.FakeAt(AddressOf(guest::script::routine::EvaluateEachInList), "list");
    close_owner = &env.FakeAt(AddressOf(guest::script::routine::RunHostUnderHolder), "close owner");
    close_layer = &env.FakeAt(AddressOf(guest::script::routine::ClearAttachments), "close layer");
    show = env.Alloc(kShowSize);
    hide = env.Alloc(kHideSize);
  }
  float Show() { return env.Call<float>(AddressOf(guest::script::routine::DialogShowRoutine), show); }
  float Hide() { return env.Call<float>(AddressOf(routine::DialogHideOp), hide); }
  // An owner with its dialog layer word.
  u32 Owner(u32 layer) {
    // 512 bytes, so that the layer word at +468 lies inside the block. A layer of 0 stands for an
    // owner without one.
    const u32 owner = env.Alloc(512);
    g.Write<u32>(owner + kOwnerLayer, layer);
    return owner;
  }
  // Gives the layers in call order, so comparing with an expected list also checks the order of
  // closing. It checks the second argument of each call on the way.
  std::vector<u32> ClosedLayers() const {
    std::vector<u32> layers;
    for (const auto& call : close_layer->calls()) {
      EXPECT_EQ(call.r[1], 0u) << "owned dialogs are not deleted";
      layers.push_back(static_cast<u32>(call.r[0]));
    }
    return layers;
  }

  // Plain marker words: the tests compare them and read no guest memory behind them.
  static constexpr u32 kDialog = 0x40D1A000, kInstance = 0x40157000;
  FakeFunction *dialog_ref = nullptr, *owner_ref = nullptr, *open = nullptr, *list = nullptr;
  FakeFunction *close_owner = nullptr, *close_layer = nullptr;
  // Grows with every open; a test that runs the command again clears it first, so that index 0 is
  // the latest run.
  std::vector<Opened> opened;
  u32 show = 0, hide = 0;
};

TEST_F(DialogCommandsTest, EachLayerCodeOpensOnItsLayerWithItsOwner) {
  const u32 current = env.Alloc(64);
  const u32 owner = Owner(0x40AA0000), bare_owner = Owner(0);
  struct Case {
    std::string name;
    u32 code, resolved_owner, current_layer, view_code;
    u32 layer;  // 0: nothing opens
    u32 owner;
  };
  // Code 1 falls back to the global layer, while code 0 has no fallback: without an owner, or with
  // an owner whose layer is 0, nothing opens. Only code 0 passes the owner on, even where one
  // would resolve. View code 4 leads to record 2, so the code is the record index plus 2.
  const Case cases[] = {
      {"owner's layer", 0, owner, 0, 0, 0x40AA0000, owner},
      {"owner without a layer", 0, bare_owner, 0, 0, 0, 0},
      {"no owner", 0, 0, 0, 0, 0, 0},
      {"current layer", 1, owner, current, 0, current, 0},
      {"no current layer: the global one", 1, 0, 0, 0, kGlobalLayer, 0},
      {"global layer", 2, owner, current, 0, kGlobalLayer, 0},
      {"view 4's layer", 3, 0, 0, 4, Record(2) + kRecordLayer, 0},
      {"a view code without a record", 3, 0, 0, 8, 0, 0},
      {"code 4", 4, owner, current, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    // The fake keeps its calls across the rows, so the count before the run is subtracted to get
    // this row's own.
    const size_t owner_calls = owner_ref->calls().size();
    g.Write<u32>(show + 16, c.code);
    g.Write<u32>(show + 28, c.view_code);
    g.Write<u32>(guest::script::title::kCurrentSpawner, c.current_layer);
    owner_ref->Returns(c.resolved_owner);
    // The result is K0 whether or not a dialog opens, so success shows only in what the open
    // service received.
    EXPECT_EQ(Show(), kK0);
    EXPECT_EQ(owner_ref->calls().size() - owner_calls, c.code == 0 ? 1u : 0u) << "only code 0 asks for the owner";
    if (c.code == 0) {
      EXPECT_EQ(owner_ref->calls().back().r[0], show + 96);
      EXPECT_EQ(owner_ref->calls().back().r[1], 1u);
    }
    if (c.layer == 0) {
      EXPECT_TRUE(opened.empty());
      continue;
    }
    // Stops the test here if nothing opened, since the next lines index the first entry.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].layer, c.layer);
    EXPECT_EQ(opened[0].dialog, kDialog);
    EXPECT_EQ(opened[0].owner, c.owner);
    // The service gets the address of the block inside the command, not a copy of it.
    EXPECT_EQ(opened[0].block, show + 156);
  }
  EXPECT_EQ(dialog_ref->calls().back().r[0], show + 76);
  EXPECT_EQ(dialog_ref->calls().back().r[1], 1u);
}

TEST_F(DialogCommandsTest, AShowHandsOnItsFloatsTheFramesContextAndItsListAndStoresTheInstance) {
  // The result slots and the context words checked below depend on a current frame; without one
  // the command stores no result, as the next test shows.
  EnterFrame();
  // Element 1 answers a double that single precision rounds; element 2 is
  // empty and gives K0.
  const double third = 1.0 / 3.0;
  // The command holds the address of an array of four element words at +144, and a zero word in it
  // is an empty element.
  const u32 floats = env.Alloc(16);
  g.Write<u32>(floats + 0, Element(2.5));
  g.Write<u32>(floats + 4, Element(third));
  g.Write<u32>(floats + 8, 0);
  g.Write<u32>(floats + 12, Element(-7.0));
  g.Write<u32>(show + 144, floats);
  const u32 list_element = env.Alloc(16);
  g.Write<u32>(show + 152, list_element);
  // Code 2 opens on the global layer, so neither an owner nor a current layer has to be set up.
  g.Write<u32>(show + 16, 2);
  // The word at +12 asks for the instance to be stored, and +140 picks the slot: slot 5 lies at
  // results + 48 + 4 * 5 = results + 68.
  g.Write<u32>(show + 12, 1);
  g.Write<u32>(show + 140, 5);
  // A different value in each slot, so a store into the wrong one shows up in the loop below.
  for (u32 i = 0; i < 8; ++i) g.Write<u32>(results + 48 + 4 * i, 0xAAAA0000 + i);

  EXPECT_EQ(Show(), kK0);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].floats, (std::vector<float>{2.5f, static_cast<float>(third), kK0, -7.0f}));
  // Every context word carries its own offset, so a shifted or shortened copy would not match.
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(opened[0].context_words[i], 0xC0DE0000 + 4 * i) << i;
  ASSERT_EQ(list->calls().size(), 1u);
  EXPECT_EQ(list->calls()[0].r[0], list_element);
  // The list is evaluated against the same context that the open service receives.
  EXPECT_EQ(list->calls()[0].r[1], opened[0].context);
  EXPECT_EQ(list->calls()[0].r[4], 256u);
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(g.Read<u32>(results + 48 + 4 * i), i == 5 ? kInstance : 0xAAAA0000 + i) << i;
  }

  // A tagged list word is no list; without the flag nothing is stored.
  g.Write<u32>(show + 152, list_element | 1);
  g.Write<u32>(show + 12, 0);
  // The first run left the instance in slot 5. Clearing it makes a second store visible.
  g.Write<u32>(results + 48 + 20, 0);
  EXPECT_EQ(Show(), kK0);
  EXPECT_EQ(list->calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(results + 48 + 20), 0u);
}

TEST_F(DialogCommandsTest, TheResultSlotGetsZeroForAnUnresolvedDialogOnlyInsideAFrame) {
  g.Write<u32>(show + 12, 1);
  g.Write<u32>(show + 140, 3);
  // An unresolved dialog and a missing layer end differently: the first stores 0 in the slot, the
  // second leaves the slot as it was.
  dialog_ref->Returns(0);
  // No frame: the slot would lie at 48 + 12; nothing is written there.
  g.Write<u32>(48 + 12, 0x5EED5EED);
  EXPECT_EQ(Show(), kK0);
  EXPECT_EQ(g.Read<u32>(48 + 12), 0x5EED5EEDu);

  EnterFrame();
  g.Write<u32>(results + 48 + 12, 0x5EED5EED);
  EXPECT_EQ(Show(), kK0);
  EXPECT_EQ(g.Read<u32>(results + 48 + 12), 0u);
  EXPECT_TRUE(opened.empty());

  // A dialog without a layer leaves the slot alone.
  dialog_ref->Returns(kDialog);
  // Code 4 selects no layer, so the command ends before the slot is written, although the dialog
  // itself resolves.
  g.Write<u32>(show + 16, 4);
  g.Write<u32>(results + 48 + 12, 0x5EED5EED);
  EXPECT_EQ(Show(), kK0);
  EXPECT_EQ(g.Read<u32>(results + 48 + 12), 0x5EED5EEDu);
  EXPECT_TRUE(list->calls().empty()) << "no parameters are evaluated without a layer";
}

// The hide codes do not match the show codes: a view is code 2 here and code 3 there, and code 3
// here closes several layers.
TEST_F(DialogCommandsTest, EachHideCodeClosesItsLayers) {
  const u32 current = env.Alloc(64);
  const u32 owner = Owner(0x40AA0000);
  struct Case {
    std::string name;
    u32 code, current_layer, view_code;
    std::vector<u32> active_slots;
    std::vector<u32> closed;
  };
  // Code 1 without a current layer closes nothing, whereas the show command turns to the global
  // layer. Code 3 goes through the active views in slot order and closes the global layer last,
  // even when no view is active.
  const Case cases[] = {
      {"current layer", 1, current, 0, {}, {current}},
      {"no current layer", 1, 0, 0, {}, {}},
      {"view 5's layer", 2, 0, 5, {}, {Record(3) + kRecordLayer}},
      {"a view code without a record", 2, 0, 9, {}, {}},
      {"every active view, then the global layer", 3, 0, 0, {1, 3}, {Record(1) + kRecordLayer, Record(3) + kRecordLayer, kGlobalLayer}},
      {"no active view: the global layer", 3, 0, 0, {}, {kGlobalLayer}},
      {"code 4", 4, current, 1, {0, 1, 2, 3, 4}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faked anew for each row, so that ClosedLayers() reports this row's calls alone.
    close_layer = &env.FakeAt(AddressOf(guest::script::routine::ClearAttachments), "close layer");
    // Clears the active byte of all five slots first, or a view made active by an earlier row
    // would be closed again.
    for (u32 i = 0; i < 5; ++i) g.Write<u8>(Slot(i) + 18896, 0);
    for (const u32 i : c.active_slots) g.Write<u8>(Slot(i) + 18896, 1);
    g.Write<u32>(hide + 12, c.code);
    g.Write<u32>(hide + 24, c.view_code);
    g.Write<u32>(guest::script::title::kCurrentSpawner, c.current_layer);
    // An owner is available in each row, so the final check shows that these codes never ask for
    // it.
    owner_ref->Returns(owner);
    EXPECT_EQ(Hide(), kK0);
    EXPECT_EQ(ClosedLayers(), c.closed);
    EXPECT_TRUE(close_owner->calls().empty());
  }
  EXPECT_TRUE(owner_ref->calls().empty());
}

TEST_F(DialogCommandsTest, HideCodeZeroClosesTheOwnersDialogWithTheParameterSet) {
  EnterFrame();
  const u32 floats = env.Alloc(16);
  // Only element 1 is given. Its value lands at 8 + 4 * 1 = +12 of the record, and the empty
  // element 0 gives K0 at +8.
  g.Write<u32>(floats + 4, Element(4.0));
  g.Write<u32>(hide + 116, floats);
  const u32 list_element = env.Alloc(16);
  g.Write<u32>(hide + 124, list_element);
  const u32 owner = Owner(0x40AA0000);
  owner_ref->Returns(owner);
  EXPECT_EQ(Hide(), kK0);
  EXPECT_EQ(owner_ref->calls().back().r[0], hide + 72);
  // Code 0 closes through the owner's routine, which takes layer, owner, block, context and
  // parameter record in that order.
  ASSERT_EQ(close_owner->calls().size(), 1u);
  const auto& call = close_owner->calls()[0];
  EXPECT_EQ(call.r[0], 0x40AA0000u);
  EXPECT_EQ(call.r[1], owner);
  EXPECT_EQ(call.r[2], hide + 128);
  EXPECT_EQ(g.Read<u32>(static_cast<u32>(call.r[3]) + 24), 0xC0DE0018u) << "the frame's context";
  EXPECT_EQ(g.Read<float>(static_cast<u32>(call.r[4]) + 8), kK0);
  EXPECT_EQ(g.Read<float>(static_cast<u32>(call.r[4]) + 12), 4.0f);
  ASSERT_EQ(list->calls().size(), 1u);
  EXPECT_EQ(list->calls()[0].r[0], list_element);
  // The list works on the same record that the close receives, so what it writes there reaches the
  // close.
  EXPECT_EQ(list->calls()[0].r[2], call.r[4]);

  // An owner without a layer: the parameters are evaluated, nothing closes;
  // no owner: nothing is evaluated.
  g.Write<u32>(owner + kOwnerLayer, 0);
  EXPECT_EQ(Hide(), kK0);
  EXPECT_EQ(list->calls().size(), 2u);
  // With no owner the command stops before the list, so the count stays at the 2 of the runs
  // before.
  owner_ref->Returns(0);
  EXPECT_EQ(Hide(), kK0);
  EXPECT_EQ(list->calls().size(), 2u);
  EXPECT_EQ(close_owner->calls().size(), 1u);
  EXPECT_TRUE(close_layer->calls().empty());
}

TEST_F(DialogCommandsTest, ThePauseDialogOpensForALiveHandleOnly) {
  const u32 record = env.Alloc(8);
  struct Case {
    std::string name;
    u32 handle;
    bool opens;
  };
  // The stale handle differs from the live one in its upper half alone (0x0008 against 0x0007,
  // both with 0x0012 below), so a check of the lower half would wrongly accept it.
  const u32 object = LiveObject(0x00070012);
  const Case cases[] = {{"handle 0", 0, false}, {"a stale handle", 0x00080012, false}, {"a live handle", 0x00070012, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    // Fills both words with ones, so the zero expected at +4 has to be written even when nothing
    // opens.
    g.Write<u64>(record, ~0ull);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::OpenPauseDialog), record, c.handle), record);
    // The first word is the record's own address, written whether or not the dialog opens.
    EXPECT_EQ(g.Read<u32>(record), record);
    EXPECT_EQ(g.Read<u32>(record + 4), c.opens ? kInstance : 0u);
    ASSERT_EQ(opened.size(), c.opens ? 1u : 0u);
    if (!c.opens) continue;
    EXPECT_EQ(opened[0].layer, kGlobalLayer);
    EXPECT_EQ(opened[0].dialog, object);
    EXPECT_EQ(opened[0].owner, 0u);
    EXPECT_EQ(opened[0].block, 0u);
    // Guest words are big-endian, so byte +24 is the top byte of the seventh word and a 1 there
    // reads as 0x01000000.
    EXPECT_EQ(opened[0].context_words, (std::vector<u32>{0, 0, 0, 0, 0, 0, 0x01000000})) << "only the flag byte +24 set";
    EXPECT_EQ(opened[0].floats, (std::vector<float>{kK0, kK0, kK0, kK0}));
  }
}

TEST_F(DialogCommandsTest, TheDialogRecordKeepsTheWordItIsGivenAndTheInstance) {
  const u32 record = env.Alloc(8);
  EnterFrame();  // the record's context is its own, not the frame's
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::InitWaitRecord), record, 0x1234u, 0x40B00000u), record);
  EXPECT_EQ(g.Read<u32>(record), 0x1234u);
  EXPECT_EQ(g.Read<u32>(record + 4), kInstance);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].dialog, 0x40B00000u);
  EXPECT_EQ(opened[0].context_words[0], 0u);

  // The record is used again and still holds the instance at +4, so the 0 expected there proves
  // that the routine writes it when there is no dialog.
  opened.clear();
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::InitWaitRecord), record, 0x5678u, 0u), record);
  EXPECT_EQ(g.Read<u32>(record), 0x5678u);
  EXPECT_EQ(g.Read<u32>(record + 4), 0u);
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace corvale::guest::script::commands
