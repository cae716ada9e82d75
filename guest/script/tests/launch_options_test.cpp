// The registry start from the launch options, over launch texts handed to
// the title at start-up (and read back through the core's option finder),
// and the registry session opening on the typed registry.
#include <string>
#include <vector>

#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::testing {
namespace {

using guest::testing::FakeFunction;
namespace title = guest::script::title;
namespace core_title = guest::core::title;

// A word planted before a run: if it still reads the same afterwards, the routine left it alone.
// It differs from the values the cases expect to be stored (-12, 40, modes 1 to 3, pads 0 and 2).
constexpr u32 kUntouched = 0x5A5A5A5A;

// Runs the launch text and the start routine through their guest addresses and fakes two things,
// the pad search and the session identity. The option names are title texts, so the fixture picks
// short words for them and the launch lines below spell those same words.
class LaunchOptionsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitleText(title::kSlotCounterOption, "count");
    env.PutTitleText(title::kModeOption, "mode");
    env.PutTitleText(title::kModeValue2, "two");
    env.PutTitleText(title::kModeValue3, "three");
    env.PutTitleText(title::kModeValue1, "one");
    env.PutTitleText(title::kShortStartOption, "quick");
    env.PutTitleText(title::kFullStartOption, "host");
    // The string is the host option's value and the number is the 16-bit word at +12 of the config
    // below: "/host=abc" with 77 gives "abc#77".
    env.PutTitleText(title::kEntryNameFormat, "%s#%d");
    // The lambda reads active_pad when it is called, so a test can change the answer between
    // starts. Sign extension makes -1 fill the whole 64-bit register, as a guest routine returning
    // a negative int would.
    pad = &env.FakeAt(AddressOf(guest::input::routine::FindActivePad), "pad").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = static_cast<u64>(static_cast<s64>(active_pad));
    });
    // The two 64-bit values behind r4 and r5 are checked during the call, because memory a caller
    // passes by pointer need not keep its contents once the call is over.
    identity = &env.FakeAt(AddressOf(routine::SetSessionIdentity), "identity").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<u64>(c.r4.u32), 0u);
      EXPECT_EQ(g.Read<u64>(c.r5.u32), 0u);
    });
    config = env.Alloc(64);
    g.Write<u16>(config + 12, 77);
    g.Write<u32>(core_title::kLiveNetConfig, config);
    session = env.Alloc(64);
    g.Write<u32>(core_title::kCurrentSession, session);
  }
  // The launch text is stored first and the words are marked afterwards, so whatever a test finds
  // changed was written by the start routine and not by this preparation.
  void Launch(const std::string& text) {
    env.Call(AddressOf(guest::core::routine::InitLaunchText), env.AddText(text));
    g.Write<u32>(title::kSlotCounter, kUntouched);
    g.Write<u32>(core_title::kNetworkMode, kUntouched);
    g.Write<u32>(core_title::kPadOwner, kUntouched);
    g.Write<u8>(guest::app::title::kFlagA, 0);
  }

  s32 active_pad = -1;
  u32 config = 0, session = 0;
  FakeFunction *pad = nullptr, *identity = nullptr;
};

// Mode and count are read independently: the count is stored even when nothing starts, while a
// mode has no effect without a start option. With both start options given, the short start wins,
// which shows as an untouched pad owner.
TEST_F(LaunchOptionsTest, TheOptionsChooseTheModeAndThePath) {
  struct Case {
    const char* launch;
    u32 counter;   // the slot counter stored, or untouched
    u32 mode;      // the network mode set, or untouched
    u32 pad_owner; // the pad kept by the full path, or untouched
    s32 active;
  };
  // Mode words match in any letter case, and an unknown word such as "four" gives mode 2, the same
  // as no mode option. On the full path an active pad of 2 is kept as 2, while -1 (no pad) is
  // stored as 0.
  const Case cases[] = {
      {"game.xex", kUntouched, kUntouched, kUntouched, 1},
      {"game.xex /count=-12", static_cast<u32>(-12), kUntouched, kUntouched, 1},
      {"game.xex /count=40 /mode=three", 40, kUntouched, kUntouched, 1},
      {"game.xex /quick", kUntouched, 2, kUntouched, 1},
      {"game.xex /mode=THREE /quick", kUntouched, 3, kUntouched, 1},
      {"game.xex /mode=One /quick", kUntouched, 1, kUntouched, 1},
      {"game.xex /mode=two /quick", kUntouched, 2, kUntouched, 1},
      {"game.xex /mode=four /quick", kUntouched, 2, kUntouched, 1},
      {"game.xex /mode=one /quick /host=abc", kUntouched, 1, kUntouched, 1},
      {"game.xex /host=abc /mode=three", kUntouched, 3, 2, 2},
      {"game.xex /host=abc", kUntouched, 2, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launch);
    Launch(c.launch);
    active_pad = c.active;
    // The fake's call list grows over the whole loop, so each case compares against the count
    // taken just before its own start.
    const size_t identities = identity->calls().size();
    env.Call(AddressOf(routine::StartFromLaunchOptions));
    EXPECT_EQ(g.Read<u32>(title::kSlotCounter), c.counter);
    EXPECT_EQ(g.Read<u32>(core_title::kNetworkMode), c.mode);
    EXPECT_EQ(g.Read<u8>(guest::app::title::kFlagA), c.mode == kUntouched ? 0 : 1) << "the registry's reset";
    EXPECT_EQ(g.Read<u32>(core_title::kPadOwner), c.pad_owner);
    const bool full = c.pad_owner != kUntouched;
    // This has to be an ASSERT: the next check reads the last call, which does not exist if the
    // list is empty.
    ASSERT_EQ(identity->calls().size(), identities + (full ? 1 : 0));
    if (full) {
      EXPECT_EQ(identity->calls().back().r[0], session);
    }
  }
  // On the idle registry no new id finds a table: no entry is opened.
  EXPECT_EQ(g.Read<u32>(core_title::kCurrentSessionId), 0u);
}

// The registry with a table for the new id: the table's handler gets the
// entry's name, the table is finished and the session opened.
class RegistryEntryTest : public LaunchOptionsTest {
 protected:
  // The base set-up runs first, since the entry's name needs its format text and its config. The
  // fakes added here then carry one id from step to step: new id, table, handler, finish, connect,
  // look-up.
  void SetUp() override {
    LaunchOptionsTest::SetUp();
    table = env.Alloc(64);
    env.FakeAt(AddressOf(guest::app::routine::EndNetworkSession), "new id").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, new_id);
    });
    // Answers with the table for the id handed out just before, and with 0 for another id or while
    // table_found is off, so a start that passes on the wrong id finds nothing.
    env.FakeAt(AddressOf(guest::app::routine::LookupInTable), "table").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == new_id && table_found ? table : 0;
    });
    // The name is copied into a std::string at once, as the guest buffer it points to may be
    // reused after the call.
    handler = &env.FakeAt(AddressOf(guest::app::routine::InvokeHeldSlot1), "handler").Does([this](PPCContext& c, u8*) {
      names.emplace_back(reinterpret_cast<const char*>(g.Host(c.r4.u32)));
      c.r3.u64 = handler_answer;
    });
    finish = &env.AddFake("finish");
    env.FakeAt(AddressOf(guest::app::routine::DestroyNetSession), "finish").Does([this](PPCContext& c, u8*) {
      finished.push_back(c.r3.u32);
    });
    connect = &env.FakeAt(AddressOf(guest::app::routine::NetSessionConnect), "connect").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, entry_id);
    });
    env.FakeAt(AddressOf(guest::app::routine::Lookup), "lookup").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == entry_id && entry_found ? 0x1000 : 0;
    });
    release = &env.FakeAt(AddressOf(routine::ReleaseRegistryIfActive), "release");
  }

  // The two ids differ on purpose: a check for entry_id in the peer id word fails if the routine
  // stores the registry's new id there instead.
  u32 table = 0, new_id = 0x00000003, entry_id = 0x00000105;
  bool table_found = true, entry_found = true;
  u32 handler_answer = 1;
  std::vector<std::string> names;
  std::vector<u32> finished;
  FakeFunction *handler = nullptr, *finish = nullptr, *connect = nullptr, *release = nullptr;
};

TEST_F(RegistryEntryTest, TheFullPathNamesTheEntryFromTheOptionAndOpensTheSession) {
  struct Case {
    bool table_found;
    u32 handler_answer;
    bool opened;
  };
  // 0x100 is a nonzero word whose low byte is 0. It must count as a refusal, so the handler's
  // answer has to be tested as a byte and not as a full register.
  for (const Case c : {Case{true, 1, true}, Case{true, 0x100, false}, Case{false, 1, false}}) {
    SCOPED_TRACE(::testing::Message() << c.table_found << " " << c.handler_answer);
    table_found = c.table_found;
    handler_answer = c.handler_answer;
    names.clear();
    finished.clear();
    const size_t connects = connect->calls().size();
    Launch("game.xex /host=abc");
    g.Write<u32>(core_title::kGlobalPeerId, kUntouched);
    g.Write<u32>(title::kLocalParticipant, kUntouched);
    env.Call(AddressOf(routine::StartFromLaunchOptions));
    if (!c.table_found) {
      EXPECT_TRUE(names.empty());
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"abc#77"});
      EXPECT_EQ(handler->calls().back().r[0], table);
    }
    EXPECT_EQ(finished, c.opened ? std::vector<u32>{table} : std::vector<u32>{});
    ASSERT_EQ(connect->calls().size(), connects + (c.opened ? 1 : 0));
    if (!c.opened) continue;
    const auto& call = connect->calls().back();
    EXPECT_EQ(call.r[1], table);
    // The record passed to connect is five words, 20 bytes, all expected to be zero.
    for (u32 i = 0; i < 20; i += 4) EXPECT_EQ(g.Read<u32>(static_cast<u32>(call.r[2]) + i), 0u) << "the entry record";
    EXPECT_EQ(call.r[3], core_title::kEmptyText);
    EXPECT_EQ(call.r[4], 0u) << "the start's registry id";
    EXPECT_EQ(call.r[5], AddressOf(routine::RunEntryEventScript));
    EXPECT_EQ(g.Read<u32>(core_title::kGlobalPeerId), entry_id);
    EXPECT_EQ(g.Read<u32>(title::kLocalParticipant), 0xFFFFFFFFu);
  }
}

TEST_F(RegistryEntryTest, OpeningKeepsTheModeBitsWhetherOrNotTheEntryExists) {
  struct Case {
    u8 config_flag;
    bool table_found, entry_found;
    u32 result;
    size_t releases;  // the notice first, and again when no entry exists
  };
  // The third case has no table: it fails before an entry is looked up, so it sees one release,
  // while the second fails after connecting and sees two.
  for (const Case c : {Case{1, true, true, 1, 1}, Case{0, true, false, 0, 2}, Case{1, false, true, 0, 1}}) {
    SCOPED_TRACE(::testing::Message() << int{c.config_flag} << c.table_found << c.entry_found);
    table_found = c.table_found;
    entry_found = c.entry_found;
    g.Write<u8>(config + 20, c.config_flag);
    // The config flag decides bit 0x08, and the low two bits are set either way. With the flag on,
    // 0x40 becomes 0x4B; with it off, 0x48 loses 0x08 and gains 3, giving 0x43. Bit 0x40 survives
    // in both.
    g.Write<u32>(core_title::kNetModeWord, c.config_flag ? 0x40 : 0x48);
    g.Write<u32>(title::kLocalParticipant, kUntouched);
    const size_t releases = release->calls().size();
    const u32 record = env.Alloc(20), text = env.AddText("entry");
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::OpenRegistrySession), 0x0202u, record, text), c.result);
    EXPECT_EQ(g.Read<u32>(core_title::kNetModeWord), c.config_flag ? 0x4Bu : 0x43u);
    EXPECT_EQ(release->calls().size(), releases + c.releases);
    // The participant is reset to all ones on success alone; both failures must leave the old word
    // in place.
    EXPECT_EQ(g.Read<u32>(title::kLocalParticipant), c.result == 1 ? 0xFFFFFFFFu : kUntouched);
    // Without a table connect is not reached, so the last recorded call would belong to an earlier
    // case.
    if (c.table_found) {
      const auto& call = connect->calls().back();
      EXPECT_EQ(call.r[2], record);
      EXPECT_EQ(call.r[3], text);
      EXPECT_EQ(call.r[4], 0x0202u);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing
