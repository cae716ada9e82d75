// The session's save context (construction, deletion order, the element
// resets), the save record writer and reader over an owned save manager, and
// the save/profile op's parameter evaluation and dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/save/save.h"
#include "guest/script/save/save_game_op.h"
#include "guest/script/save/save_record.h"
#include "guest/script/save/session_save_context.h"
#include "guest/script/save/settings_record.h"
#include "guest/script/save/title_data.h"
#include "guest/script/services/session_state.h"
#include "guest/script/tests/save_fixture.h"
#include "guest/script/tracks/routines.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::save {
namespace {

using guest::testing::FakeFunction;

// Large enough for the fields used here, up to the stored text at +576.
constexpr u32 kElementSize = 600;
// This goes into the memory config at +116 and comes back as the size word of the request.
constexpr u32 kCapacity = 4096;

// No worker runs here: the hand-over to it is a fake, so a posted job stays in the manager's
// memory, where the tests read the request, the flags and the two data buffers. A test that needs
// the manager idle again sets its code to 0 itself.
class SaveRecordTest : public testing::OwnedManagerTest {
 protected:
  void SetUp() override {
    OwnedManagerTest::SetUp();
    script::testing::PutSyncTitleData(env);
    env.PutTitleText(guest::core::title::kLanguageSecondFormat, "corvale");
    env.PutTitle<u16>(guest::script::title::kDefaultName, 0);
    env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath)).ReturnsFloat(0.0);
    env.FakeAt(AddressOf(guest::platform::routine::StopPadVibration));
    // The number comes back in the request's word at +20.
    env.FakeAt(AddressOf(guest::core::routine::GetBuildTimeNumber)).Returns(0x1234);
    // The answer -1 means that no slot is current, so by default a reset marks no pad user.
    slot_user = &env.FakeAt(AddressOf(guest::script::routine::GetCurrentSlotEntry)).Returns(static_cast<u32>(-1));
    lists = &env.FakeAt(AddressOf(guest::script::routine::FloatArrayListAssignFromMembers), "lists");
    refresh = &env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement), "refresh");
    env.FakeAt(AddressOf(guest::script::routine::FloatParamRecordInit));
    // With 0 no typed object is found and text C falls back to the title text put above.
    resolve = &env.FakeAt(AddressOf(guest::script::routine::ObjectHandleTableResolveTyped)).Returns(0);
    config = env.Alloc(128);
    g.Write<u32>(guest::core::title::kMemoryConfig, config);
    g.Write<u32>(config + 116, kCapacity);
    players = env.Alloc(8 * 68);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, players);
    session = env.Alloc(kSessionSaveContextOffset + sizeof(SessionSaveContext));
    context = session + kSessionSaveContextOffset;
    env.Call(AddressOf(guest::script::routine::SessionSaveContextConstruct), context, session);
    g.Write<u32>(guest::core::title::kCurrentSession, session);
    execute = &env.AddFake("execute");
    // The three elements share one fake in slot 13, so a call is matched to its element by the
    // first argument.
    for (u32 i = 0; i < 3; ++i) elements.push_back(Object({{13, execute}}, kElementSize));
    g.Write<u32>(context + offsetof(SessionSaveContext, elements), Counted(elements));
  }

  void PutName(u32 element, const std::string& name) {
    // Clears +8 to +47, right up to the first wide text at +48, so nothing of an earlier name is
    // left. A name may have at most 39 bytes, which leaves a terminator.
    std::memset(g.Host(element + 8), 0, 40);
    std::memcpy(g.Host(element + 8), name.data(), name.size());
  }
  std::string Text(u32 at, u32 room = 64) {
    const char* s = reinterpret_cast<const char*>(g.Host(at));
    // The length is bounded by room, so a field without a terminator is not read past its end.
    return std::string(s, strnlen(s, room));
  }
  void PutWide(u32 at, const std::u16string& text) {
    for (size_t i = 0; i <= text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), i < text.size() ? text[i] : 0);
  }
  std::u16string Wide(u32 at, u32 room = 200) {
    std::u16string text;
    // The text's own length is the read position. The loop ends at a zero unit or after room
    // units.
    for (u16 c; text.size() < room && (c = g.Read<u16>(at + 2 * static_cast<u32>(text.size()))) != 0;) text.push_back(c);
    return text;
  }
  u8 Byte(u32 offset) { return g.Read<u8>(manager + offset); }
  // Offsets count from the start of the request, which lies inside the manager: +0 to +16 are text
  // addresses, +24 is the data address and +28 its size.
  u32 RequestWord(u32 offset) { return g.Read<u32>(manager + record::kRequest + offset); }
  u32 First() { return manager + offsetof(SaveManager, data_buffer); }
  // A write made while another job runs is staged in this buffer, so that the first one stays as
  // that job expects it.
  u32 Second() { return manager + record::kSecondBuffer; }

  u32 config = 0, players = 0, session = 0, context = 0;
  std::vector<u32> elements;
  FakeFunction* slot_user = nullptr;
  FakeFunction* lists = nullptr;
  FakeFunction* refresh = nullptr;
  FakeFunction* resolve = nullptr;
  FakeFunction* execute = nullptr;
};

// ---------------------------------------------------------------------------
// The context.

TEST_F(SaveRecordTest, AConstructedContextHoldsItsStartingValues) {
  const auto& c = g.At<SessionSaveContext>(context);
  EXPECT_EQ(u32{c.owner}, session);
  EXPECT_EQ(s32{c.save_list_selection}, -1);
  EXPECT_EQ(s32{c.result_selection}, -1);
  EXPECT_EQ(s32{c.marked_slot}, -1);
  EXPECT_EQ(s32{c.current_element}, 0);
  // These words follow the pointers at +8, +16, +28, +36 and +84, the lists whose objects the
  // context deletes, and point back to the context.
  for (const u32 owner_word : {12u, 20u, 32u, 40u, 88u}) EXPECT_EQ(g.Read<u32>(context + owner_word), context) << owner_word;
  for (const u32 zero : {8u, 16u, 24u, 28u, 36u, 44u, 48u, 56u, 64u, 68u, 72u, 76u, 80u, 92u, 100u, 104u, 112u, 116u, 120u, 132u}) {
    EXPECT_EQ(g.Read<u32>(context + zero), 0u) << zero;
  }
}

TEST_F(SaveRecordTest, DeletionReleasesTheMembersInTheirOrder) {
  std::vector<std::string> log;
  // The routine gets the address of the slot that holds the array. Slots within the context's 136
  // bytes are logged by offset, and others belong to the nested array at +104.
  env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray)).Does([&](PPCContext& c, u8*) {
    const u32 slot = c.r3.u32;
    log.push_back(slot >= context && slot < context + 136 ? "free +" + std::to_string(slot - context) : "free slot element");
  });
  env.FakeAt(AddressOf(guest::objects::routine::ObjectFree)).Does([&](PPCContext& c, u8*) {
    log.push_back(c.r3.u32 == context ? "free context" : "free other");
  });
  auto owned = [&](u32 offset) {
    // An owned list has one object with a delete method in slot 9 and one null entry. The null
    // must be passed over, so each such list logs a single delete.
    FakeFunction& del = env.AddFake().Does([&log, offset](PPCContext&, u8*) { log.push_back("delete +" + std::to_string(offset)); });
    g.Write<u32>(context + offset, Counted({Object({{9, &del}}), 0u}));
  };
  for (const u32 offset : {8u, 16u, 28u, 36u, 84u}) owned(offset);
  // These arrays hold plain words: they are freed without any delete call.
  for (const u32 offset : {24u, 44u, 64u, 92u, 100u}) g.Write<u32>(context + offset, Counted({0}));
  // An array of arrays: both inner ones have to be freed before the outer one, or their addresses
  // would be lost.
  g.Write<u32>(context + 104, Counted({Counted({1}), Counted({2})}));

  // Flag 1 asks for the context's own memory to be freed as well, which is the last entry of the
  // log.
  EXPECT_EQ(SessionSaveContextDeletingDestructor(g, context, 1), context);
  // Members go from the highest offset to the lowest, and an owned list deletes its object before
  // its array is freed.
  const std::vector<std::string> expected = {
      "free slot element", "free slot element", "free +104", "free +100", "free +92", "delete +84", "free +84",
      "free +64",          "free +44",          "delete +36", "free +36", "delete +28", "free +28",  "free +24",
      "delete +16",        "free +16",          "delete +8",  "free +8",  "free context"};
  EXPECT_EQ(log, expected);
  // The memory can still be read because the free is a fake. The vtable word has been set back to
  // the root class by then.
  EXPECT_EQ(g.Read<u32>(context), guest::core::title::kRootVtable);
}

TEST_F(SaveRecordTest, ResettingAnElementRebuildsItsListsAndMarksItsPadUser) {
  struct Case {
    const char* what;
    s32 user;
    u8 refresh_arg;
    bool with_session;
    s32 marked;  // the pad user whose byte becomes 1, or -1
  };
  // Users 0 to 3 have a byte to mark, while 4 and -1 have none. The last case shows that the mark
  // does not depend on a session, although the lists and the refresh do.
  const Case cases[] = {
      {"user 2, refresh", 2, 1, true, 2},
      {"user 0, no refresh", 0, 0, true, 0},
      {"user 3", 3, 0, true, 3},
      {"user 4 has no byte", 4, 0, true, -1},
      {"no slot", -1, 0, true, -1},
      {"no session", 1, 1, false, 1},
  };
  // Every reset puts the gameplay record pools back first.
  FakeFunction& pools = env.FakeAt(AddressOf(guest::effects::routine::EndWorldEffects));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bytes of users 0 to 3 and the one a stride further on are cleared, so a mark from an
    // earlier case cannot pass for a new one.
    for (u32 u = 0; u < 5; ++u) g.Write<u8>(title::kUserRecords + kPadUserStride * u, 0);
    const u32 fence = title::kUserRecords + kPadUserStride * 4;  // what a fifth user would index
    g.Write<u32>(guest::core::title::kCurrentSession, c.with_session ? session : 0);
    slot_user->Returns(static_cast<u32>(c.user));
    // The counter, the float and the checksum start away from their reset values, so each reset
    // can be seen: 9 becomes 0, 0.25 becomes one and 0x55 becomes 0.
    g.Write<u32>(players + 44, 9);
    g.Write<float>(title::kSettingsLevel, 0.25f);
    g.Write<u32>(elements[1] + offsetof(SaveDataElement, checksum), 0x55);
    // The fakes keep their calls across the cases, so each case counts from here.
    const size_t list_calls = lists->calls().size(), refreshes = refresh->calls().size();
    const size_t pool_resets = pools.calls().size();
    ResetSaveElement(g, elements[1], c.refresh_arg);
    EXPECT_EQ(pools.calls().size(), pool_resets + 1);
    for (u32 u = 0; u < 4; ++u) EXPECT_EQ(g.Read<u8>(title::kUserRecords + kPadUserStride * u), c.marked == static_cast<s32>(u) ? 1 : 0);
    EXPECT_EQ(g.Read<u8>(fence), 0);
    EXPECT_EQ(g.Read<u32>(players + 44), 0u) << "the save counter";
    EXPECT_EQ(g.Read<float>(title::kSettingsLevel), g.Read<float>(guest::core::title::kFloatOne)) << "the saved global float";
    EXPECT_EQ(g.Read<u32>(elements[1] + offsetof(SaveDataElement, checksum)), 0u);
    if (c.with_session) {
      // The first list pair is rebuilt from the context's members at +8 and the second from those
      // at +28.
      ASSERT_EQ(lists->calls().size(), list_calls + 2);
      EXPECT_EQ(lists->calls()[list_calls].r[0], elements[1] + offsetof(SaveDataElement, values_a));
      EXPECT_EQ(lists->calls()[list_calls].r[1], context + 8);
      EXPECT_EQ(lists->calls()[list_calls + 1].r[0], elements[1] + offsetof(SaveDataElement, values_b));
      EXPECT_EQ(lists->calls()[list_calls + 1].r[1], context + 28);
    } else {
      EXPECT_EQ(lists->calls().size(), list_calls);
    }
    // The refresh needs both the argument and a session, so the last case asks for it and gets
    // none.
    EXPECT_EQ(refresh->calls().size(), refreshes + (c.refresh_arg != 0 && c.with_session ? 1 : 0));
  }
}

TEST_F(SaveRecordTest, ResettingTheListsKeepsTheFirstPairAndTheChecksum) {
  FakeFunction& pools = env.FakeAt(AddressOf(guest::effects::routine::EndWorldEffects));
  g.Write<u32>(players + 44, 9);
  g.Write<float>(title::kSettingsLevel, 0.25f);
  g.Write<u32>(elements[0] + offsetof(SaveDataElement, checksum), 0x55);
  // The list fake writes nothing, so this marker changes only if the reset itself touches the
  // first pair.
  g.Write<u32>(elements[0] + offsetof(SaveDataElement, values_a), 0x77);
  // User 0 is current and has a byte to mark, so finding 0 afterwards shows that this smaller
  // reset does no marking.
  g.Write<u8>(title::kUserRecords, 0);
  slot_user->Returns(0);
  ResetSaveElementLists(g, elements[0], 1);
  ASSERT_EQ(lists->calls().size(), 1u);
  EXPECT_EQ(lists->calls()[0].r[0], elements[0] + offsetof(SaveDataElement, values_b));
  EXPECT_EQ(g.Read<u32>(elements[0] + offsetof(SaveDataElement, values_a)), 0x77u);
  EXPECT_EQ(g.Read<u32>(elements[0] + offsetof(SaveDataElement, checksum)), 0x55u);
  EXPECT_EQ(g.Read<u8>(title::kUserRecords), 0);
  EXPECT_EQ(g.Read<float>(title::kSettingsLevel), 0.25f);
  // The save counter is cleared by this reset too, although the float and the checksum are kept.
  EXPECT_EQ(g.Read<u32>(players + 44), 0u);
  EXPECT_EQ(refresh->calls().size(), 1u);
  EXPECT_TRUE(pools.calls().empty()) << "the lists' reset leaves the record pools";
}

// Both resets refresh the world, when asked, through the world's float hook:
// the context, the element and the title's default float.
TEST_F(SaveRecordTest, BothResetsRefreshTheWorldThroughItsFloatHook) {
  env.FakeAt(AddressOf(guest::effects::routine::EndWorldEffects));
  // The title's zero constant gets another value, so a hook argument of 0.75 proves that the float
  // is read from there and is not a literal 0.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.75f);
  FakeFunction& hook = env.FakeAt(AddressOf(guest::script::tracks::routine::ApplyWorldFloatHook), "world float hook");
  // The pass with 0 must add no call, so the two calls expected below both come from the pass with
  // 1.
  for (const u8 refresh_arg : {u8{0}, u8{1}}) {
    ResetSaveElement(g, elements[1], refresh_arg);
    ResetSaveElementLists(g, elements[2], refresh_arg);
  }
  ASSERT_EQ(hook.calls().size(), 2u);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(hook.calls()[i].r[0], context) << i;
    EXPECT_EQ(hook.calls()[i].r[1], elements[1 + i]) << i;
    EXPECT_EQ(hook.calls()[i].f[0], 0.75) << i;
  }
}

// ---------------------------------------------------------------------------
// The writer and the reader.

TEST_F(SaveRecordTest, AnIdleWriteFillsTheRequestAndHandsOverLast) {
  // Twelve letters, two more than the header keeps, while the manager's two name copies keep them
  // all.
  PutName(elements[2], "ABCDEFGHIJKL");
  PutWide(elements[2] + 48, std::u16string(100, u'd'));
  PutWide(elements[2] + 304, std::u16string(100, u'e'));
  g.Write<u32>(players + 44, 31);
  u32 code_at_hand_over = 0;
  // The code is read during the hand-over itself. The worker may start from that moment, so the
  // job code has to be set already.
  hand_over->Does([&](PPCContext&, u8*) { code_at_hand_over = LoadCode(g, manager); });

  // The last three arguments are the precheck, the open mode and the refresh, as the bytes checked
  // below show.
  WriteSaveRecord(g, elements[2], 1, 1, 0);

  ASSERT_EQ(hand_over->calls().size(), 1u);
  EXPECT_EQ(code_at_hand_over, record::kWriteJob);
  EXPECT_EQ(Text(First() + 1, 11), "ABCDEFGHIJ") << "the header's name is cut at 10";
  EXPECT_EQ(g.Read<u8>(First() + 11), 0);
  EXPECT_EQ(g.Read<u32>(First() + 20), 31u) << "the save counter";
  EXPECT_EQ(Text(manager + record::kNameA), "ABCDEFGHIJKL");
  EXPECT_EQ(Text(manager + record::kNameB), "ABCDEFGHIJKL");
  // The copy has room for 64 units with the terminator, so 63 of the 100 letters are left.
  EXPECT_EQ(Wide(manager + record::kTextD), std::u16string(63, u'd'));
  EXPECT_EQ(Wide(manager + record::kTextE), std::u16string(63, u'e'));
  EXPECT_EQ(Wide(manager + record::kTextC), u"corvale") << "no typed object: the fallback text";
  // The request points at the manager's copies and not at the element's own texts.
  EXPECT_EQ(RequestWord(0), manager + record::kNameA);
  EXPECT_EQ(RequestWord(4), manager + record::kNameB);
  EXPECT_EQ(RequestWord(8), manager + record::kTextC);
  EXPECT_EQ(RequestWord(12), manager + record::kTextD);
  EXPECT_EQ(RequestWord(16), manager + record::kTextE);
  EXPECT_EQ(RequestWord(20), 0x1234u);
  EXPECT_EQ(RequestWord(24), First());
  EXPECT_EQ(RequestWord(28), kCapacity);
  EXPECT_EQ(Byte(record::kRequest + 32), 1) << "open mode";
  EXPECT_EQ(Byte(record::kRequest + 33), 1);
  // The index is the element's place in the context's array, here 2 for the third element.
  EXPECT_EQ(g.Read<s32>(manager + record::kElementIndex), 2);
  EXPECT_EQ(Byte(record::kRefresh), 0);
  EXPECT_EQ(Byte(record::kPrecheck), 1);
}

// The element's index is the word search of the context's element array at
// the search's own address, handed (context, element).
TEST_F(SaveRecordTest, TheElementIndexIsTheContextsWordSearch) {
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(guest::script::routine::FindWordIndexAt84), "index").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
    // No element has index 7, so finding it in the manager shows that the search's answer is
    // stored as it is.
    c.r3.u64 = 7;
  });
  WriteSaveRecord(g, elements[2], 1, 1, 0);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{context, elements[2]}}));
  EXPECT_EQ(g.Read<s32>(manager + record::kElementIndex), 7);
}

TEST_F(SaveRecordTest, TextCIsAlwaysTheManagersCopy) {
  const u32 typed = env.Alloc(64);
  // A typed object keeps a pointer to its text at +24.
  g.Write<u32>(typed + 24, env.Alloc(32));
  PutWide(g.Read<u32>(typed + 24), u"typed title");
  resolve->Returns(typed);
  WriteSaveRecord(g, elements[0], 1, 0, 0);
  // The request gets the address of the copy even when the text comes from a typed object.
  EXPECT_EQ(RequestWord(8), manager + record::kTextC);
  EXPECT_EQ(Wide(manager + record::kTextC), u"typed title");
  // The resolver gets the address of the handle in the context, not the handle's value.
  EXPECT_EQ(resolve->calls()[0].r[0], context + offsetof(SessionSaveContext, typed_handle));
}

TEST_F(SaveRecordTest, ARefreshedWriteRenamesFromTheStoredTextAsPlainText) {
  // Nine bytes fill +576 to +584 with "%s%n%x123". The name takes eight of them and a terminator,
  // and the percent signs must come through as plain letters and not act as a format.
  std::memcpy(g.Host(elements[0] + 576), "%s%n%x12345", 9);  // no terminator within the field
  // A read past the field would bring this letter into the name.
  g.Write<u8>(elements[0] + 585, 'Z');
  WriteSaveRecord(g, elements[0], 1, 0, 1);
  EXPECT_EQ(Text(elements[0] + 8, 40), "%s%n%x12");
  EXPECT_EQ(Text(manager + record::kNameA), "%s%n%x12");
  // The header has the new name as well, so the rename comes before the record is serialised.
  EXPECT_EQ(Text(First() + 1, 11), "%s%n%x12");
  // The refresh also runs the element once through its slot 13.
  ASSERT_EQ(execute->calls().size(), 1u);
  EXPECT_EQ(execute->calls()[0].r[0], elements[0]);
  EXPECT_EQ(Byte(record::kRefresh), 1);
}

TEST_F(SaveRecordTest, TheStreamNeverPassesItsBufferWhileTheRequestKeepsTheCapacity) {
  // The configured size is larger than the data buffer, so the stream's limit has to come from the
  // buffer instead.
  g.Write<u32>(config + 116, 500000);
  std::vector<s32> capacities;
  env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteBytes)).Does([&](PPCContext& c, u8*) {
    // The word at +4 of a stream is its capacity. The fake notes it and moves no data.
    capacities.push_back(g.Read<s32>(c.r3.u32 + 4));
  });
  env.FakeAt(AddressOf(guest::core::routine::BitStreamReadBytes)).Does([&](PPCContext& c, u8*) {
    capacities.push_back(g.Read<s32>(c.r3.u32 + 4));
  });
  WriteSaveRecord(g, elements[0], 1, 0, 0);
  EXPECT_EQ(capacities, std::vector<s32>{static_cast<s32>(kDataBufferSize)});
  EXPECT_EQ(RequestWord(28), 500000u) << "the worker refuses the size";
  // The faked hand-over ran no job, so the code is set back to idle by hand.
  StoreCode(g, manager, 0);
  ReadSaveRecord(g, elements[1]);
  EXPECT_EQ(capacities, (std::vector<s32>{static_cast<s32>(kDataBufferSize), static_cast<s32>(kDataBufferSize)})) << "the reader's too";
}

TEST_F(SaveRecordTest, ABusyManagerStagesTheRecordAndTheRetryPostsItUnchanged) {
  PutName(elements[1], "busy one");
  // A code other than 0 means that a job is running, so the write must wait.
  StoreCode(g, manager, 5);
  g.Write<u32>(manager + record::kRequest + 24, First());  // the running job reads the first buffer
  // A slot request is already waiting. Deferring the write takes its place and clears this flag.
  g.Write<u8>(manager + record::kDeferredSlotRequest, 1);
  // All bits are set first, so the 0 found later in byte 0 must have been written by the staging.
  g.Write<u32>(Second(), 0xFFFFFFFF);
  // The three arguments differ from one another in part, 0, 1 and 1, and each is kept in its own
  // deferred byte for the retry.
  WriteSaveRecord(g, elements[1], 0, 1, 1);
  EXPECT_EQ(Text(Second() + 1, 11), "busy one");
  EXPECT_EQ(g.Read<u8>(Second()), 0);
  EXPECT_EQ(Byte(record::kDeferredWrite), 1);
  EXPECT_EQ(Byte(record::kDeferredSlotRequest), 0);
  EXPECT_EQ(Byte(record::kDeferredPrecheck), 0);
  EXPECT_EQ(Byte(record::kDeferredOpenMode), 1);
  EXPECT_EQ(Byte(record::kDeferredRefresh), 1);
  EXPECT_EQ(LoadCode(g, manager), 5u);
  EXPECT_TRUE(hand_over->calls().empty());
  EXPECT_TRUE(execute->calls().empty()) << "no refresh while deferred";

  // The retry after the completion: the staged data goes as it is.
  StoreCode(g, manager, 0);
  // The element's name and the first buffer change after the staging, so a retry that serialised
  // again would show "renamed" or overwrite the marker.
  PutName(elements[1], "renamed");
  g.Write<u32>(First() + 1, 0x11111111);
  WriteSaveRecord(g, elements[1], 0, 1, 0);
  // The worker is pointed at the staged buffer itself, with no copy back into the first one.
  EXPECT_EQ(RequestWord(24), Second());
  EXPECT_EQ(Text(Second() + 1, 11), "busy one") << "not serialised again";
  EXPECT_EQ(g.Read<u32>(First() + 1), 0x11111111u);
  EXPECT_EQ(Byte(record::kDeferredWrite), 0);
  EXPECT_EQ(hand_over->calls().size(), 1u);
}

TEST_F(SaveRecordTest, ADeferralWhileTheRetryRunsStagesNothingAndTheNextRetrySerialisesAfresh) {
  PutName(elements[0], "retried");
  StoreCode(g, manager, 1);
  // Both buffers cannot be given up here: the job in progress reads the second, so there is
  // nowhere to stage the new record.
  g.Write<u32>(manager + record::kRequest + 24, Second());  // the running job is a retried write
  std::memset(g.Host(Second()), 0xAB, 64);
  WriteSaveRecord(g, elements[0], 1, 0, 0);
  for (u32 i = 0; i < 64; ++i) ASSERT_EQ(g.Read<u8>(Second() + i), 0xAB) << "the worker's buffer is left alone";
  // The deferral is still noted, with a value that tells the retry that no data is waiting. The
  // retry then serialises the element into the first buffer.
  EXPECT_EQ(Byte(record::kDeferredWrite), record::kNotStaged);
  EXPECT_EQ(Byte(record::kDeferredPrecheck), 1);

  StoreCode(g, manager, 0);
  WriteSaveRecord(g, elements[0], 1, 0, 0);
  EXPECT_EQ(RequestWord(24), First());
  EXPECT_EQ(Text(First() + 1, 11), "retried");
  EXPECT_EQ(Byte(record::kDeferredWrite), 0);
}

TEST_F(SaveRecordTest, ReadingAppliesTheRecordUnlessASaveErrorIsSet) {
  // A record written by the writer reads back into another element.
  PutWide(elements[0] + 48, u"first text");
  g.Write<u32>(players + 44, 12);
  // The write leaves its record in the first buffer, and the reader takes it from there without
  // any job in between.
  WriteSaveRecord(g, elements[0], 1, 0, 0);
  // With the counter cleared, the 12 found later can only come from the header.
  g.Write<u32>(players + 44, 0);

  g.Write<u32>(guest::core::title::kPlatformBusyWord, 6);
  g.Write<u32>(elements[1] + offsetof(SaveDataElement, checksum), 0x55);
  // A reset asks for the current slot's user, so an unchanged call count shows that the refused
  // read did not reset the element.
  const size_t user_calls = slot_user->calls().size();
  ReadSaveRecord(g, elements[1]);
  EXPECT_EQ(g.Read<u32>(elements[1] + offsetof(SaveDataElement, checksum)), 0x55u);
  EXPECT_EQ(Wide(elements[1] + 48), u"");
  EXPECT_EQ(slot_user->calls().size(), user_calls) << "not reset";
  EXPECT_EQ(g.Read<u32>(players + 44), 0u);

  g.Write<u32>(guest::core::title::kPlatformBusyWord, 0);
  ReadSaveRecord(g, elements[1]);
  EXPECT_EQ(Wide(elements[1] + 48), u"first text");
  EXPECT_EQ(g.Read<u32>(players + 44), 12u) << "the header's counter";
  // After the fields are applied the element keeps a fresh checksum of itself, equal to what the
  // checksum routine gives for it now.
  EXPECT_EQ(g.Read<u32>(elements[1] + offsetof(SaveDataElement, checksum)), env.Call<u32>(AddressOf(guest::script::routine::SettingsSaveRecordChecksum), elements[1]));
  // Rules out that the comparison above held because both sides were 0.
  EXPECT_NE(g.Read<u32>(elements[1] + offsetof(SaveDataElement, checksum)), 0u);
}

// A read hands the session's save context and the element to the routine
// that resets the world's index table, at its address.
TEST_F(SaveRecordTest, ReadingResetsTheIndexTableThroughItsRoutine) {
  FakeFunction& reset = env.FakeAt(AddressOf(guest::script::tracks::routine::ResetIndexTableIfCurrent), "reset if current");
  WriteSaveRecord(g, elements[0], 1, 0, 0);
  ReadSaveRecord(g, elements[1]);
  ASSERT_EQ(reset.calls().size(), 1u);
  EXPECT_EQ(reset.calls()[0].r[0], context);
  EXPECT_EQ(reset.calls()[0].r[1], elements[1]);
}

// ---------------------------------------------------------------------------
// The op.

class SaveGameOpTest : public SaveRecordTest {
 protected:
  void SetUp() override {
    SaveRecordTest::SetUp();
    // The op's code is at +12 and its four parameter words are at +16, +20, +24 and +28.
    op = env.Alloc(32);
    auto step = [&](u32 address, const char* name, int args) {
      env.FakeAt(address).Does([this, name, args](PPCContext& c, u8*) {
        std::string s = name;
        const u32 words[] = {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32};
        for (int i = 0; i < args; ++i) {
          const u32 v = words[i];
          // The context's address is logged as "ctx" and other words as signed numbers, so an
          // index of -1 is readable.
          s += (i == 0 ? "(" : ",") + (v == context ? std::string("ctx") : std::to_string(static_cast<s32>(v)));
        }
        log.push_back(args > 0 ? s + ")" : s);
      });
    };
    namespace r = guest::script::routine;
    step(AddressOf(r::MarkBufferPending), "mark1", 2);
    step(AddressOf(r::MarkLoadedBufferPending), "mark2", 2);
    step(AddressOf(r::SubmitSaveRequest), "slot request", 4);
    step(AddressOf(r::RequestSlotRead), "job6", 3);
    step(AddressOf(r::RequestSaveDelete), "list job", 3);
    step(AddressOf(r::RequestNewestSaveScan), "job7", 1);
    step(AddressOf(r::RequestWordWrite), "job8", 1);
    step(AddressOf(r::RequestEnumerate), "enumerate", 1);
    step(AddressOf(r::RequestIdleStep), "job9", 0);
    step(AddressOf(r::ResetIndexTable), "reset index", 0);
    // Logs the job and its element, then marks the manager idle. Without that, the next record op
    // would be deferred and log no job.
    hand_over->Does([this](PPCContext&, u8*) {
      log.push_back("job " + std::to_string(LoadCode(g, manager)) + " element " +
                    std::to_string(g.Read<s32>(manager + record::kElementIndex)));
      StoreCode(g, manager, 0);
    });
    // Ops without parameter 0 take this element, so they log "element 1".
    g.Write<s32>(context + offsetof(SessionSaveContext, current_element), 1);
    // One listed save, named "listed".
    const u32 list = env.Alloc(8 + 24) + 4;
    g.Write<u32>(list - 4, 1);
    std::memcpy(g.Host(list + 1), "listed", 7);
    g.Write<u32>(context + offsetof(SessionSaveContext, save_list), list);
    g.Write<u32>(context + offsetof(SessionSaveContext, save_list_count), 1);
  }

  // A parameter element answering `value` and logging "p<k>".
  u32 Param(u32 k, float value) {
    // The evaluation goes through slot 13, the same slot that runs a save element, and answers in
    // f1.
    FakeFunction& f = env.AddFake().Does([this, k, value](PPCContext& c, u8*) {
      log.push_back("p" + std::to_string(k));
      c.f[1] = value;
    });
    return Object({{13, &f}});
  }

  u32 op = 0;
  std::vector<std::string> log;
};

// The two infinities mark the special words in the case table. They compare equal to themselves,
// which a NaN would not, and no case uses them as a value.
constexpr float kAbsent = std::numeric_limits<float>::infinity();
constexpr float kTagged = -std::numeric_limits<float>::infinity();

TEST_F(SaveGameOpTest, ParametersAreEvaluatedInOrderAndOneStepRuns) {
  struct Case {
    const char* what;
    s32 code;
    float params[4];  // kAbsent: a 0 word; kTagged: a word with bit 0 set
    // This goes into the net mode word: 0x1 stops op 2 with result 0.0, while with 0x5 op 13 runs.
    u32 filter;
    bool with_session;
    float result;
    std::vector<std::string> log;
    s32 flag = -1;  // the script save flag after the call, -1 not checked
  };
  const float A = kAbsent, T = kTagged;
  // The global state object: op 18 hands parameter 3 to its element 1 (a
  // key holder without entries here; the next test follows what it drops).
  const u32 world = env.Alloc(sizeof(SessionState));
  std::memset(g.Host(world), 0, sizeof(SessionState));
  const u32 holder = env.Alloc(64);
  std::memset(g.Host(holder), 0, 64);
  // Element 0 is null and element 1 is the holder, so op 18 can be tried with both.
  g.At<SessionState>(world).elements = Counted({0, holder});
  // Floats are cut towards zero: 2.9 picks element 2 and -0.5 picks element 0. Index 3 equals the
  // element count, so the op returns 0.0 after evaluating that one parameter. Parameters that an
  // op does not use stay out of the log, as op 6 shows with its 9s, and a code without an op
  // returns 1.0 and evaluates nothing.
  const Case cases[] = {
      {"filter on", 2, {1, A, A, A}, 0x1, true, 0.0f, {}},
      {"filter on, ops run", 13, {A, A, A, A}, 0x5, true, 1.0f, {"enumerate(ctx)"}},
      {"op 2, current element", 2, {A, A, A, A}, 0, true, 1.0f, {"job 1 element 1"}},
      {"op 2, 2.9", 2, {2.9f, A, A, A}, 0, true, 1.0f, {"p0", "job 1 element 2"}},
      {"op 2, -0.5", 2, {-0.5f, A, A, A}, 0, true, 1.0f, {"p0", "job 1 element 0"}},
      {"op 14, index = count", 14, {3, 1, 1, 1}, 0, true, 0.0f, {"p0"}},
      {"op 14, no session", 14, {0, A, A, A}, 0, false, 0.0f, {"p0"}},
      {"op 3, no parameter 2", 3, {0, 1, A, 1}, 0, true, 1.0f, {"p0", "job 2 element 0"}},
      {"op 3, order 0 then 2", 3, {2, 5, 0, 5}, 0, true, 1.0f, {"p0", "p2", "job 2 element 2"}},
      {"op 6, order 1 then 3", 6, {9, 1, 9, 2}, 0, true, 1.0f, {"p1", "p3", "job6(ctx,1,2)"}},
      {"op 4, tagged parameter 1", 4, {A, T, A, 2}, 0, true, 1.0f, {"p3", "slot request(ctx,0,2,0)"}},
      {"op 5", 5, {A, 3, A, 1}, 0, true, 1.0f, {"p1", "p3", "slot request(ctx,3,1,1)"}},
      {"op 0", 0, {A, A, A, 4}, 0, true, 1.0f, {"p3", "mark1(ctx,4)"}},
      {"op 1, no session", 1, {A, A, A, 4}, 0, false, 1.0f, {"p3"}},
      {"op 7", 7, {A, A, 1, A}, 0, true, 1.0f, {"p2", "list job(ctx,1,0)"}},
      {"op 11", 11, {A, A, A, A}, 0, true, 1.0f, {"list job(ctx,-1,1)"}},
      {"op 8", 8, {A, A, A, A}, 0, true, 1.0f, {"job7(ctx)"}},
      {"op 9", 9, {A, A, A, A}, 0, true, 1.0f, {"job8(ctx)"}},
      {"op 20", 20, {A, A, A, A}, 0, true, 1.0f, {"job9"}},
      {"op 20, no session", 20, {A, A, A, A}, 0, false, 1.0f, {}},
      {"op 17", 17, {A, A, A, A}, 0, true, 1.0f, {"reset index"}},
      {"op 18, negative parameter 1", 18, {A, -2, A, A}, 0, true, 1.0f, {"p1", "reset index"}},
      {"op 18, parameter 1 and 3", 18, {A, 1, A, 7}, 0, true, 1.0f, {"p1", "p3"}},
      {"op 18, no element 0", 18, {A, 0, A, 7}, 0, true, 1.0f, {"p1", "p3"}},
      {"op 19, absent parameter 1", 19, {A, A, A, A}, 0, true, 1.0f, {}, 0},
      {"op 19, parameter 1", 19, {A, 1, A, A}, 0, true, 1.0f, {"p1"}, 1},
      {"op 23", 23, {1, 1, 1, 1}, 0, true, 1.0f, {}},
      {"op -1", -1, {1, 1, 1, 1}, 0, true, 1.0f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    g.Write<u32>(guest::core::title::kNetModeWord, c.filter);
    g.Write<u32>(guest::core::title::kCurrentSession, c.with_session ? session : 0);
    g.Write<u32>(guest::core::title::kGlobalStateObject, world);
    // Neither 0 nor 1, so the flag checked for op 19 must have been written by the op.
    g.Write<u8>(title::kProfileStateByte, 0xEE);
    g.Write<s32>(op + 12, c.code);
    for (u32 k = 0; k < 4; ++k) {
      const float v = c.params[k];
      // An absent parameter is a zero word. A tagged one has bit 0 set on its address and is not
      // evaluated either: op 4 then uses 0 in its place.
      g.Write<u32>(op + 16 + 4 * k, v == kAbsent ? 0 : v == kTagged ? (Param(k, 1) | 1) : Param(k, v));
    }
    EXPECT_EQ(SaveGameOpExecute(g, op), c.result);
    EXPECT_EQ(log, c.log);
    // With parameter 2 present, op 3 first copies the listed name into the element that parameter
    // 0 chose, here element 2.
    if (c.code == 3 && c.params[2] == 0) {
      EXPECT_EQ(Text(elements[2] + 8, 40), "listed");
    }
    if (c.flag >= 0) {
      EXPECT_EQ(g.Read<u8>(title::kProfileStateByte), c.flag);
    }
  }
}

// Op 18 drops the member data of the chosen element's entries: entry
// parameter 3 alone, or all of them without it.
TEST_F(SaveGameOpTest, Op18DropsTheMemberDataOfTheElementsEntryOrOfAllOfThem) {
  const float A = kAbsent;
  const auto entry = [&](u32 key) {
    const u32 e = env.Alloc(32);
    std::memset(g.Host(e), 0, 32);
    // The key is stored in two words next to each other.
    g.Write<u32>(e + kEntryKey, key);
    g.Write<u32>(e + kEntryKey + 4, key);
    return e;
  };
  struct Case {
    float entry_param;
    std::vector<s32> offsets;
    u32 used;
  };
  // The four used bytes are three for entry 0, from offset 0, and one for entry 1, at offset 3.
  // Dropping entry 1 leaves 3 used bytes. Dropping entry 0 moves the other from 3 to 0 and leaves
  // 1. Without the parameter both go. Entry 2 does not exist, so nothing changes.
  for (const Case& c : {Case{1, {0, -1}, 3}, Case{0, {-1, 0}, 1}, Case{A, {-1, -1}, 0}, Case{2, {0, 3}, 4}}) {
    SCOPED_TRACE(c.entry_param);
    const u32 world = env.Alloc(sizeof(SessionState));
    std::memset(g.Host(world), 0, sizeof(SessionState));
    const u32 holder = env.Alloc(64);
    std::memset(g.Host(holder), 0, 64);
    g.Write<u32>(holder + kElementEntries, Counted({entry(1), entry(2)}));
    // This is a reference into guest memory, so the checks after the op see what the op wrote.
    SessionState& w = g.At<SessionState>(world);
    w.elements = Counted({0, holder});
    w.offsets = Counted({0, 3});
    w.buffer = Counted({0xA1A2A3B1, 0});
    w.used = 4;
    g.Write<u32>(guest::core::title::kGlobalStateObject, world);
    g.Write<s32>(op + 12, 18);
    // Parameter 1 picks element 1, the holder, and parameter 3 is the entry.
    const float params[4] = {A, 1, A, c.entry_param};
    for (u32 k = 0; k < 4; ++k) g.Write<u32>(op + 16 + 4 * k, params[k] == kAbsent ? 0 : Param(k, params[k]));
    EXPECT_EQ(SaveGameOpExecute(g, op), 1.0f);
    EXPECT_EQ(g.Read<s32>(w.offsets), c.offsets[0]);
    EXPECT_EQ(g.Read<s32>(w.offsets + 4), c.offsets[1]);
    EXPECT_EQ(u32{w.used}, c.used);
  }
}

// Op 22 forgets the chosen storage device with the error code, so that the
// next save shows the device selector again.
TEST_F(SaveGameOpTest, ClearingTheSaveErrorForgetsTheChosenDevice) {
  namespace pt = guest::platform::title;
  // The four values all start away from 0, so each of them has to be cleared by the op.
  g.Write<u32>(guest::core::title::kPlatformBusyWord, 4);
  g.Write<u32>(pt::kStorageDeviceId, 0x10000001);
  g.Write<u8>(pt::kStorageSelected, 1);
  g.Write<u8>(pt::kStorageDeviceChosen, 1);
  g.Write<s32>(op + 12, 22);
  EXPECT_EQ(SaveGameOpExecute(g, op), 1.0f);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kPlatformBusyWord), 0u);
  EXPECT_EQ(g.Read<u32>(pt::kStorageDeviceId), 0u);
  EXPECT_EQ(g.Read<u8>(pt::kStorageSelected), 0u);
  EXPECT_EQ(g.Read<u8>(pt::kStorageDeviceChosen), 0u);
}

// Op 10 checks the save file of the title's fixed name: present, the save
// error code becomes 0; absent, 6.
TEST_F(SaveGameOpTest, TheFixedSaveFileCheckSetsTheSaveErrorCode) {
  FakeFunction& exists = env.FakeAt(AddressOf(guest::platform::routine::SaveContentFileExists));
  g.Write<s32>(op + 12, 10);
  for (const u32 present : {1u, 0u}) {
    SCOPED_TRACE(present);
    exists.Returns(present);
    // The starting code 4 is neither of the two results, so the op must write the code in both
    // cases.
    g.Write<u32>(guest::core::title::kPlatformBusyWord, 4);
    // The call goes through the op's guest address, so the routine bound there is tested as well.
    EXPECT_EQ(env.Call<float>(0x82235138, op), 1.0f);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kPlatformBusyWord), present != 0 ? 0u : 6u);
    ASSERT_FALSE(exists.calls().empty());
    // The same fixed text is passed as both of the check's names.
    EXPECT_EQ(static_cast<u32>(exists.calls().back().r[0]), guest::script::title::kPlatformQueryText);
    EXPECT_EQ(static_cast<u32>(exists.calls().back().r[1]), guest::script::title::kPlatformQueryText);
  }
}

TEST_F(SaveGameOpTest, ParametersSaturateAndNaNGivesTheLowestInteger) {
  struct Case {
    float value;
    s32 expected;
  };
  // 2147483648 is one more than the largest s32 and is held at 2147483647. A NaN gives the lowest
  // integer and not 0, and -7.9 is cut to -7.
  const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<s32>::min()},
                        {3e9f, std::numeric_limits<s32>::max()},
                        {2147483648.0f, std::numeric_limits<s32>::max()},
                        {-3e9f, std::numeric_limits<s32>::min()},
                        {-7.9f, -7}};
  for (const Case& c : cases) {
    log.clear();
    g.Write<s32>(op + 12, 6);
    // The word at +20 is parameter 1. Parameter 3 at +28 is absent, which gives the 0 at the end
    // of the logged call.
    g.Write<u32>(op + 20, Param(1, c.value));
    g.Write<u32>(op + 28, 0);
    SaveGameOpExecute(g, op);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "job6(ctx," + std::to_string(c.expected) + ",0)") << c.value;
  }
}

// The header of a saved record carries the element's floats for the
// context's two key records (the handle's slot of the row beside the member
// that the handle names), through the op's own address.
TEST_F(SaveGameOpTest, ASavedHeaderCarriesTheElementsValuesForTheContextsKeys) {
  constexpr u32 kSaveGameOp = 0x82235138;
  // The default differs from both row values and from 0, so a header float that fell back to it
  // can be recognised.
  env.PutTitle<float>(guest::core::title::kFloatZero, -7.5f);
  // The routine gets the address of a handle and answers the slot in the row, 1 for 0x21 and 2 for
  // 0x22. The answer -1 says that the handle names nothing.
  FakeFunction& key_offset = env.FakeAt(AddressOf(guest::world::routine::ObjectHandleTargetKeyOffset)).Does([](PPCContext& c, u8* b) {
    const u32 handle = Guest(c, b).Read<u32>(c.r3.u32);
    c.r3.u64 = handle == 0x21 ? 1 : handle == 0x22 ? 2 : static_cast<u64>(s64{-1});
  });
  const auto member = [&](u32 handle) {
    const u32 record = env.Alloc(16);
    g.Write<u32>(record + 8, handle);
    return record;
  };
  const auto row = [&](u32 slot, float value) {
    const u32 r = env.Alloc(16);
    std::memset(g.Host(r), 0, 16);
    g.Write<float>(r + 4 * slot, value);
    return r;
  };
  // Each list has one member, and the row at the same position in the element holds that member's
  // values.
  g.Write<u32>(context + 8, Counted({member(0x21)}));
  g.Write<u32>(context + 28, Counted({member(0x22)}));
  const u32 element = elements[1];
  g.Write<u32>(element + offsetof(SaveDataElement, values_a), Counted({row(1, 2.5f)}));
  g.Write<u32>(element + offsetof(SaveDataElement, values_b), Counted({row(2, -4.0f)}));
  g.Write<s32>(op + 12, 2);
  // Key 0x21 matches the member of the first list and has slot 1, so value A is 2.5. With the keys
  // swapped value A becomes -4.0, so a key is looked for in both lists and is not tied to one. Key
  // 0x99 matches no member and gives the default.
  const struct {
    const char* what;
    u32 key_a, key_b;
    float value_a, value_b;
  } cases[] = {
      {"both keys name members", 0x21, 0x22, 2.5f, -4.0f},
      {"the keys swapped", 0x22, 0x21, -4.0f, 2.5f},
      {"a dead key: the default", 0x99, 0x22, -7.5f, -4.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g.Write<u32>(context + offsetof(SessionSaveContext, key_a), c.key_a);
    g.Write<u32>(context + offsetof(SessionSaveContext, key_b), c.key_b);
    // Op 2 without parameters writes the current element, 1. The hand-over sets the code to 0
    // again, so each case is serialised into the first buffer.
    env.Call(kSaveGameOp, op);
    EXPECT_EQ(g.Read<float>(First() + offsetof(SaveHeader, value_a)), c.value_a);
    EXPECT_EQ(g.Read<float>(First() + offsetof(SaveHeader, value_b)), c.value_b);
  }
  // Without a session there is no context and so no key record: the default.
  g.Write<u32>(context + offsetof(SessionSaveContext, key_a), 0x21);
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  // Key A still names a live member, so the default below comes from the missing session and not
  // from a dead key.
  const size_t asked = key_offset.calls().size();
  WriteSaveRecord(g, element, 1, 0, 0);
  EXPECT_EQ(key_offset.calls().size(), asked) << "no key record is read";
  EXPECT_EQ(g.Read<float>(First() + offsetof(SaveHeader, value_a)), -7.5f);
  EXPECT_EQ(g.Read<float>(First() + offsetof(SaveHeader, value_b)), -7.5f);
}

}  // namespace
}  // namespace corvale::guest::script::save
