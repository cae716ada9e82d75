// Game-state snapshots through the core runtime's bit stream: the save and
// restore of one world, their stop conditions, a snapshot of another world,
// an overflowing save and a slot larger than the working buffer.
#include <cstring>

#include "guest/app/snapshots.h"
#include "guest/app/tests/world_test.h"
#include "guest/core/objects.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {
namespace {

// Fills exactly the 24 bits the fake game flow writes, with the highest bit set, so a lost bit or
// a shifted read would change the value.
constexpr u32 kPayload = 0xC0FFEE;
constexpr u32 kContextOperations = 98368;

// Fixture that runs the real save and restore over the real bit stream. The routines around them
// are mostly fakes that log a label, so a test can compare the whole sequence of steps.
class SnapshotTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    context = Zeroed(98400);
    // A starting count other than 0 shows whether the operations are balanced: 7 afterwards means
    // that each raise was undone, while 8 means that one was left over.
    g.Write<u32>(context + kContextOperations, 7);
    env.FakeAt(AddressOf(guest::objects::routine::GetGlobalContext)).Returns(context);
    g.At<GlobalStateObject>(world).key = WorldKey{0x11, 0x22};
    g.At<GameSession>(session).second_key = WorldKey{0x33, 0x44};
    held = Zeroed(64);
    // The save copies this word into the header as held_word, and the restore writes it back.
    g.Write<u32>(held + 44, 0x55);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, held);

    entry = Zeroed(16);
    block = session + static_cast<u32>(offsetof(GameSession, save_block));
    Block().entries = Counted({entry});
    Block().valid = Zeroed(4);
    // 200 bytes per slot are enough for the header and the little that the fakes write; the
    // overflow test uses smaller slots.
    SetSlots(200, 200);

    TrackAll({{AddressOf(guest::app::routine::ResetForStreamRead), "reset"},
              {AddressOf(guest::render::routine::WritePlaybackState), "begin write"},
              {AddressOf(guest::render::routine::ReadPlaybackState), "begin read"},
              {AddressOf(guest::script::routine::SyncScriptOpsWithStream), "ops"},
              {AddressOf(guest::script::routine::SyncElementsWithStream), "elements"},
              {AddressOf(guest::app::routine::SyncCueSequencesWithStream), "cues"},
              {AddressOf(guest::script::routine::SettingsSaveRecordWriteCarryOver), "write C"},
              {AddressOf(guest::script::routine::WriteObjectPresence), "write D"},
              {AddressOf(guest::script::routine::FinishWrite), "finish write"},
              {AddressOf(guest::script::routine::SettingsSaveRecordReadCarryOver), "read C"},
              {AddressOf(guest::script::routine::ReadPendingRecords), "read world"},
              {AddressOf(guest::script::routine::ReadPendingRecordsForObject), "finish read"},
              {AddressOf(guest::effects::routine::EffectsRestoreStep), "effects"},
              {AddressOf(guest::script::routine::InitKeyPairMessage), "notice"},
              {AddressOf(guest::script::routine::LookupRegisteredAndCall), "send"},
              {AddressOf(guest::script::routine::CallRegistryIfSet), "registry"},
              {AddressOf(guest::script::routine::SetSessionIdentity), "store keys"},
              {AddressOf(guest::script::routine::RunPendingTransition), "flow restore"},
              {AddressOf(guest::app::routine::FinishModeChange), "finish mode change"},
              {AddressOf(guest::render::routine::RenderObjectsRestoreStep), "render restore"},
              {AddressOf(guest::script::routine::FloatParamRecordInit), "float record"}});
    // An answer of 1 means that the marked objects no longer match the table, so by default a
    // restore marks the world and runs the flow restore.
    Tracked(AddressOf(guest::script::routine::ObjectPresenceChanged), "prepare", 1);
    Tracked(AddressOf(guest::script::routine::ElementsRestoreStep), "elements restore", 1);
    // Answers with the size of the first slot, whichever slot is current. The mask drops the two
    // top bits that SetSlots adds: 200 | 0x40000000 becomes 200 again.
    Tracked(AddressOf(guest::script::routine::GetSnapshotCapacity), "capacity", 0, [this](PPCContext& c, u8*) {
      const u32 first = g.Read<u32>(g.At<SaveBlock>(block).slots.value());
      c.r3.u64 = g.Read<u32>(first - 4) & 0x3FFFFFFF;
    });
    Tracked(AddressOf(guest::script::routine::ClearRecordWords), "clear", 0,
            [this](PPCContext& c, u8*) { std::memset(g.Host(c.r3.u32), 0, sizeof(SnapshotHeader)); });
    // Fills 16 bytes with values from 0xA0 up, while its neighbour uses 0xB0 up, so the test would
    // notice if the two header blocks were swapped.
    Tracked(AddressOf(guest::script::routine::CopyEntryKeys), "write A", 0, [this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, world);
      for (u32 i = 0; i < 16; ++i) g.Write<u8>(c.r4.u32 + i, static_cast<u8>(0xA0 + i));
    });
    Tracked(AddressOf(guest::script::routine::FillKeysBySlot), "write B", 0, [this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, world);
      for (u32 i = 0; i < 16; ++i) g.Write<u8>(c.r4.u32 + i, static_cast<u8>(0xB0 + i));
    });
    // The game flow's share of the state: one value through the real stream.
    Tracked(AddressOf(guest::script::routine::SyncChildSlots), "flow", 0, [this](PPCContext& c, u8*) {
      const auto ctx = g.At<StreamContext>(c.r3.u32);
      flags_seen.push_back(ctx.flags);
      if (ctx.flags & kStreamWrite) {
        // Writes the value in 24 bits. The read branch has to ask for the same width, or
        // everything after it in the stream would be read out of step.
        env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), ctx.write_stream.value(), kPayload, 24u, 0u);
      } else {
        const u32 out = env.Alloc(4);
        env.Call(AddressOf(guest::core::routine::BitStreamReadU32), ctx.read_stream.value(), out, 24u, 0u);
        payload_read = g.Read<u32>(out);
      }
    });
    // The label carries the element's offset in the session, which tells the elements at +464,
    // +492 and +520 apart. The answer goes back in f1 as a floating-point value.
    env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement)).Does([this](PPCContext& c, u8*) {
      order.push_back("evaluate " + std::to_string(c.r3.u32 - session));
      c.f[1] = refusal;
    });
    Slot(session, 20, "session sync");
    Slot(service, kServiceSlotKick, "kick");
  }

  SaveBlock& Block() { return g.At<SaveBlock>(block); }
  // Builds an array in the guest's layout, with the count in the word before the first element.
  // For one word it takes 4 + 4 + 4 = 12 bytes and returns the address 4 bytes in, so the count
  // sits at address - 4.
  u32 Counted(const std::vector<u32>& words) {
    const u32 array = Zeroed(4 + 4 * static_cast<u32>(words.size()) + 4) + 4;
    g.Write<u32>(array - 4, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(array + 4 * static_cast<u32>(i), words[i]);
    return array;
  }
  // Two slots of the given sizes, the count word's top bits set as the
  // title leaves them.
  void SetSlots(u32 first, u32 second) {
    // Each slot has its size in the word before its data, so 4 extra bytes are taken and the
    // address is moved past them.
    slot[0] = Zeroed(first + 4) + 4;
    slot[1] = Zeroed(second + 4) + 4;
    g.Write<u32>(slot[0] - 4, first | 0x40000000);
    g.Write<u32>(slot[1] - 4, second | 0x80000000);
    Block().slots = Counted({slot[0], slot[1]});
    // The count of slots carries extra top bits as well. Code that compares a slot number with it
    // has to mask them off, or slot 2 would seem to lie within the array.
    g.Write<u32>(Block().slots.value() - 4, 2 | 0xC0000000);
  }
  u8 Valid(u32 i) { return g.Read<u8>(Block().valid.value() + i); }
  u32 Operations() { return g.Read<u32>(context + kContextOperations); }

  u32 context = 0, held = 0, entry = 0, block = 0;
  u32 slot[2] = {};
  // The value the faked evaluation returns: 1.0 lets a save go ahead, and 0.0 refuses it when the
  // session's element is asked first.
  double refusal = 1.0;
  u32 payload_read = 0;
  // The stream flags of each call to the fake game flow, in call order, across saves and restores.
  std::vector<u32> flags_seen;
};

TEST_F(SnapshotTest, SaveThenRestoreOfTheSameWorldRoundTripsTheHeaderAndTheState) {
  Block().mode = kSnapshotSave;
  env.Call(AddressOf(guest::app::routine::SaveGameStateSnapshot), block);
  // A finished save clears the request, so it is not carried out a second time.
  EXPECT_EQ(Block().mode, 0u);
  EXPECT_EQ(Valid(0), 1);
  const auto& h = g.At<SnapshotHeader>(slot[0]);
  EXPECT_EQ(h.world_key, (WorldKey{0x11, 0x22}));
  EXPECT_EQ(h.held_word, 0x55u);
  EXPECT_EQ(h.second_key, (WorldKey{0x33, 0x44}));
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(h.block_a[i], 0xA0 + i);
    EXPECT_EQ(h.block_b[i], 0xB0 + i);
  }
  // The header's parts are written before the stream is reset and begun, and the element at +492
  // is evaluated only after the write is finished. The element at +464 is missing because the word
  // at +472 is 0.
  EXPECT_EQ(order, (std::vector<std::string>{"capacity", "clear", "write A", "write B", "write C", "write D", "reset",
                                             "begin write", "session sync", "flow", "ops", "elements", "cues",
                                             "finish write", "float record", "evaluate 492"}));

  order.clear();
  // Wiped so that the 0x55 expected below can only have come from the snapshot's header.
  g.Write<u32>(held + 44, 0);
  Block().mode = kSnapshotRestore;
  env.Call(AddressOf(guest::app::routine::RestoreGameStateSnapshot), block);
  EXPECT_EQ(g.Read<u32>(held + 44), 0x55u);
  EXPECT_EQ(payload_read, kPayload);
  // The first value was seen during the save and took the write branch; the second was seen during
  // the restore and took the read branch.
  EXPECT_EQ(flags_seen, (std::vector<u32>{0x2001, 0x4002}));
  EXPECT_EQ(Block().mode, 0u);
  EXPECT_EQ(Operations(), 7u);
  // This mark follows from the 1 that the fake "prepare" answers.
  EXPECT_TRUE(Flags() & world_flag::kTransition80000);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kSessionHeapSlot), -1);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kScriptRunMode), 1);
  // The presence data is read and compared before the flow restore, and only then is the stream
  // begun for the state. One notice goes out ahead of the state and another after it, and the
  // elements are restored last.
  EXPECT_EQ(order, (std::vector<std::string>{"effects", "clear", "read C", "read world", "notice", "send", "registry",
                                             "kick", "prepare", "flow restore", "reset", "begin read", "session sync",
                                             "flow", "ops", "elements", "cues", "finish read", "float record",
                                             "evaluate 520", "notice", "send", "elements restore"}));
}

// The world's part of the snapshot is the presence list of its marked
// objects, read back into the presence table before the state; the restore
// marks the world only when its marked objects no longer match that table.
TEST_F(SnapshotTest, TheWorldsPresenceListCrossesTheSnapshotAndDecidesTheMark) {
  // Puts the real writer, reader and comparison back in place of the fixture's fakes, so the
  // presence list really passes through the stream.
  for (const u32 body : {AddressOf(guest::script::routine::WriteObjectPresence),
                         AddressOf(guest::script::routine::ReadPendingRecords),
                         AddressOf(guest::script::routine::ObjectPresenceChanged)}) {
    env.RestoreLinked(body);
  }
  env.FakeAt(AddressOf(guest::script::routine::Class142GetType)).Returns(env.Alloc(44));
  // A stale count, so that the 0 expected later must have been written during the run and was not
  // there from the start.
  g.Write<s32>(guest::core::title::kPendingBatchCount, 5);
  Block().mode = kSnapshotSave;
  env.Call(AddressOf(guest::app::routine::SaveGameStateSnapshot), block);
  order.clear();
  Block().mode = kSnapshotRestore;
  env.Call(AddressOf(guest::app::routine::RestoreGameStateSnapshot), block);
  EXPECT_EQ(payload_read, kPayload) << "the list is read back in step with its writer";
  EXPECT_EQ(g.Read<s32>(guest::core::title::kPendingBatchCount), 0) << "a world without marked objects";
  EXPECT_FALSE(Flags() & world_flag::kTransition80000);
  EXPECT_EQ(CountOf("flow restore"), 0u);

  // A table that records an object the world no longer has.
  Tracked(AddressOf(guest::script::routine::ReadPendingRecords), "read world", 0,
          [this](PPCContext&, u8*) { g.Write<s32>(guest::core::title::kPendingBatchCount, 1); });
  Block().mode = kSnapshotRestore;
  env.Call(AddressOf(guest::app::routine::RestoreGameStateSnapshot), block);
  EXPECT_TRUE(Flags() & world_flag::kTransition80000);
  // The first restore logged no flow restore, so this single one belongs to the second.
  EXPECT_EQ(CountOf("flow restore"), 1u);
}

// A networked game that is not in the fourth notice form sends no notices,
// and a world whose word +356 is 1 finishes its mode change.
TEST_F(SnapshotTest, RestoreInNetworkedGameSendsNoNoticeAndFinishesTheModeChange) {
  Block().mode = kSnapshotSave;
  env.Call(AddressOf(guest::app::routine::SaveGameStateSnapshot), block);
  // Set only after the save, so the snapshot itself is made in the ordinary state and just the
  // restore sees a networked game.
  g.Write<u32>(guest::core::title::kNetModeWord, 0x1);
  g.Write<u32>(world + 356, 1);
  order.clear();
  Block().mode = kSnapshotRestore;
  env.Call(AddressOf(guest::app::routine::RestoreGameStateSnapshot), block);
  EXPECT_EQ(CountOf("send"), 0u);
  // Only the named steps are compared. The flow restore is among the names but does not appear,
  // and the elements are restored both before and after the mode change is finished.
  EXPECT_EQ(OrderOf({"elements restore", "finish mode change", "flow restore"}),
            (std::vector<std::string>{"elements restore", "finish mode change", "elements restore"}));
}

TEST_F(SnapshotTest, OverflowingSaveKeepsTheSlotsEarlierSnapshot) {
  // Too small for the header alone: the fields checked in the first test already take 8 + 4 + 8 +
  // 16 + 16 = 52 bytes.
  SetSlots(40, 40);
  std::memset(g.Host(slot[0]), 0x5A, 40);
  g.Write<u8>(Block().valid.value(), 1);
  Block().mode = kSnapshotSave;
  env.Call(AddressOf(guest::app::routine::SaveGameStateSnapshot), block);
  EXPECT_EQ(Block().mode, 0u);
  EXPECT_EQ(Valid(0), 1);
  // The old bytes survive because the snapshot is put together outside the slot and reaches it
  // only when it fits. The valid byte therefore still describes a whole snapshot.
  for (u32 i = 0; i < 40; ++i) ASSERT_EQ(g.Read<u8>(slot[0] + i), 0x5A);
  EXPECT_EQ(CountOf("evaluate 492"), 0u);
}

// A slot larger than the working buffer is refused before anything is
// written; the request is consumed.
TEST_F(SnapshotTest, OversizedSlotIsRefused) {
  // The first slot has an ordinary size and the fake capacity reports that one, so the refusal has
  // to come from the size of the current slot itself, one byte over the buffer.
  SetSlots(64, kSnapshotBufferSize + 1);
  Block().current_slot = 1;
  Block().mode = kSnapshotSave;
  env.Call(AddressOf(guest::app::routine::SaveGameStateSnapshot), block);
  EXPECT_EQ(Block().mode, 0u);
  EXPECT_EQ(Valid(1), 0);
  EXPECT_EQ(CountOf("write A"), 0u);
}

TEST_F(SnapshotTest, SaveRefusedByTheSessionElementWritesNothing) {
  // A word other than 0 at +472 makes the save ask the element at +464 before it does anything
  // else.
  g.Write<u32>(session + 472, 1);
  refusal = 0.0;
  Block().mode = kSnapshotSave;
  env.Call(AddressOf(guest::app::routine::SaveGameStateSnapshot), block);
  // A refusal uses up the request, unlike the stops below, which leave it set to be tried again.
  EXPECT_EQ(Block().mode, 0u);
  EXPECT_EQ(Valid(0), 0);
  EXPECT_EQ(OrderOf({"evaluate 464", "clear"}), (std::vector<std::string>{"evaluate 464"}));
}

// Each stop leaves the request set; a restore that stops leaves the global
// context's operation count raised by one more.
struct StopCase {
  const char* name;
  // Puts one obstacle in place. It is a plain function pointer, so the lambdas in the table may
  // capture nothing and get all they need as arguments.
  void (*arrange)(SaveBlock& block, GlobalStateObject& world, ThreadedService& service, Guest& g);
  bool save_stops;
  bool restore_stops;
};

// The flag in the tuple picks the direction: true runs the save, false the restore.
class SnapshotStopTest : public SnapshotTest, public ::testing::WithParamInterface<std::tuple<StopCase, bool>> {};

TEST_P(SnapshotStopTest, LeavesTheRequestSet) {
  const auto& [c, save] = GetParam();
  // A restore needs a snapshot to read. It is made before the obstacle is put in place, which
  // might otherwise stop this save too.
  if (!save) {
    Block().mode = kSnapshotSave;
    env.Call(AddressOf(guest::app::routine::SaveGameStateSnapshot), block);
  }
  c.arrange(Block(), g.At<GlobalStateObject>(world), Service(), g);
  const u32 request = save ? kSnapshotSave : kSnapshotRestore;
  Block().mode = request;
  env.Call(save ? AddressOf(guest::app::routine::SaveGameStateSnapshot) : AddressOf(guest::app::routine::RestoreGameStateSnapshot), block);
  const bool stops = save ? c.save_stops : c.restore_stops;
  EXPECT_EQ(Block().mode & request, stops ? request : 0u);
  if (!save) {
    // A restore raises the count and lowers it again when it completes, giving 7. One that stops
    // returns with the raise still in effect, giving 8.
    EXPECT_EQ(Operations(), stops ? 8u : 7u);
  }
}

// The numbers sit right at the limits: there are two slots, so slot 2 is the first past the end,
// and one entry, so index 1 is. A slot that is not valid stops only a restore, since a save is
// what makes it valid. A pending mode change stops only a save.
const StopCase kStopCases[] = {
    {"NoSession", [](SaveBlock&, GlobalStateObject&, ThreadedService&, Guest& g) { g.Write<u32>(guest::core::title::kCurrentSession, 0); }, true, true},
    {"NoWorld", [](SaveBlock&, GlobalStateObject&, ThreadedService&, Guest& g) { g.Write<u32>(guest::core::title::kGlobalStateObject, 0); }, true, true},
    {"NegativeSlot", [](SaveBlock& b, GlobalStateObject&, ThreadedService&, Guest&) { b.current_slot = -1; }, true, true},
    {"SlotPastCount", [](SaveBlock& b, GlobalStateObject&, ThreadedService&, Guest&) { b.current_slot = 2; }, true, true},
    {"EntryPastCount", [](SaveBlock& b, GlobalStateObject&, ThreadedService&, Guest&) { b.entry_index = 1; }, true, true},
    {"NegativeEntry", [](SaveBlock& b, GlobalStateObject&, ThreadedService&, Guest&) { b.entry_index = -1; }, true, true},
    {"NullEntry", [](SaveBlock& b, GlobalStateObject&, ThreadedService&, Guest& g) { g.Write<u32>(b.entries.value(), 0); }, true, true},
    {"SlotNotValid", [](SaveBlock& b, GlobalStateObject&, ThreadedService&, Guest& g) { g.Write<u8>(b.valid.value(), 0); }, false, true},
    {"ModeChangePending", [](SaveBlock&, GlobalStateObject& w, ThreadedService&, Guest&) { w.flags = world_flag::kModeChange; }, true, false},
    {"ModeChangeAfterTwoWaits",
     [](SaveBlock&, GlobalStateObject& w, ThreadedService& s, Guest&) {
       w.flags = world_flag::kModeChange;
       // With two waits already counted, the save no longer holds back for the mode change and
       // goes through.
       s.wait_count = 2;
     },
     false, false},
};

INSTANTIATE_TEST_SUITE_P(Snapshots, SnapshotStopTest, ::testing::Combine(::testing::ValuesIn(kStopCases), ::testing::Bool()),
                         [](const auto& info) {
                           // Gives names such as "NoSessionSave" and "NoSessionRestore", so a
                           // failure shows both the obstacle and the direction.
                           return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Save" : "Restore");
                         });

TEST_F(SnapshotTest, SnapshotOfAnotherWorldEndsTheCurrentOneAndReadsNothing) {
  Block().mode = kSnapshotSave;
  env.Call(AddressOf(guest::app::routine::SaveGameStateSnapshot), block);
  // Differs from the saved key {0x11, 0x22} in its first word only, which is enough to make it
  // another world.
  g.At<GlobalStateObject>(world).key = WorldKey{0x99, 0x22};
  order.clear();
  Block().mode = kSnapshotRestore;
  env.Call(AddressOf(guest::app::routine::RestoreGameStateSnapshot), block);
  // The restore request is replaced, not just cleared: the block now records that the snapshot's
  // world is needed first.
  EXPECT_EQ(Block().mode, kSnapshotNeedsWorld);
  EXPECT_TRUE(Flags() & world_flag::kEnded);
  EXPECT_EQ(CountOf("flow"), 0u);
  EXPECT_EQ(CountOf("prepare"), 0u);
  // Back at 7, so leaving by this path lowers the count again, unlike the stops above.
  EXPECT_EQ(Operations(), 7u);
  const auto& call = Fake(AddressOf(guest::script::routine::SetSessionIdentity)).calls().at(0);
  EXPECT_EQ(call.r[0], session);
  // Both keys are passed by address and hold the saved values, so the session is directed to the
  // snapshot's world and not to the current {0x99, 0x22}.
  EXPECT_EQ(g.At<WorldKey>(static_cast<u32>(call.r[1])), (WorldKey{0x11, 0x22}));
  EXPECT_EQ(g.At<WorldKey>(static_cast<u32>(call.r[2])), (WorldKey{0x33, 0x44}));
}

TEST_F(SnapshotTest, GlobalFlag2TurnsTheSyncOff) {
  const u32 ctx = Zeroed(sizeof(StreamContext));
  g.At<StreamContext>(ctx).flags = kStreamWrite;
  // With this bit set the routine returns before its first step; not even the reset is logged.
  g.Write<u32>(guest::core::title::kNetModeWord, 0x02);
  env.Call(AddressOf(guest::app::routine::SyncGameStateWithStream), session, ctx);
  EXPECT_TRUE(order.empty());
  g.Write<u32>(guest::core::title::kNetModeWord, 0);
  // A session address of 0 is accepted: the session's own sync is left out and the other steps run
  // in their usual order.
  env.Call(AddressOf(guest::app::routine::SyncGameStateWithStream), 0u, ctx);
  EXPECT_EQ(order, (std::vector<std::string>{"reset", "begin write", "flow", "ops", "elements", "cues"}));
}

}  // namespace
}  // namespace corvale::guest::app
