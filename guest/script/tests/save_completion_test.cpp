// The main thread's side of the save manager's jobs: each completion code and
// its follow-up over the real save-record writer and reader, the retry of a
// deferred request, the session's result record and the session's per-frame
// save step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/script/save/completion.h"
#include "guest/script/save/save.h"
#include "guest/script/save/save_data_element.h"
#include "guest/script/save/save_record.h"
#include "guest/script/save/session_save_context.h"
#include "guest/script/tests/save_fixture.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::save {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kElementSize = sizeof(SaveDataElement);
constexpr u32 kCapacity = 1024;
constexpr u32 kCounter = 0x2A;       // the save counter of the loaded record
constexpr u32 kUnread = 0xDEADBEEF;  // an element checksum that no read stored

// A session whose save context holds one element and one result record, the
// writer and the reader over a manager the test owns (its hand-over a fake).
class CompletionTest : public testing::OwnedManagerTest {
 protected:
  void SetUp() override {
    OwnedManagerTest::SetUp();
    script::testing::PutSyncTitleData(env);
    env.PutTitleText(guest::core::title::kLanguageSecondFormat, "corvale");
    env.PutTitle<u16>(guest::script::title::kDefaultName, 0);
    env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath)).ReturnsFloat(0.0);
    env.FakeAt(AddressOf(guest::platform::routine::StopPadVibration));
    env.FakeAt(AddressOf(guest::core::routine::GetBuildTimeNumber)).Returns(0x1234);
    env.FakeAt(AddressOf(guest::script::routine::GetCurrentSlotEntry)).Returns(static_cast<u32>(-1));
    env.FakeAt(AddressOf(guest::script::routine::FloatArrayListAssignFromMembers));
    env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement));
    env.FakeAt(AddressOf(guest::script::routine::FloatParamRecordInit));
    env.FakeAt(AddressOf(guest::script::routine::ObjectHandleTableResolveTyped)).Returns(0);
    env.FakeAt(AddressOf(guest::script::routine::ApplyLoadedNameRecords), "apply").Does([this](PPCContext& c, u8*) {
      log.push_back(c.r3.u32 == context ? "apply" : "apply elsewhere");
    });
    env.FakeAt(AddressOf(guest::script::routine::SubmitSaveRequest), "slot").Does([this](PPCContext& c, u8*) {
      log.push_back("slot " + std::string(c.r3.u32 == context ? "context " : "elsewhere ") + std::to_string(c.r4.s32) + " " +
                    std::to_string(c.r5.s32) + " " + std::to_string(c.r6.u32 & 0xFF));
    });
    const u32 config = env.Alloc(128);
    g.Write<u32>(guest::core::title::kMemoryConfig, config);
    g.Write<u32>(config + 116, kCapacity);
    players = env.Alloc(8 * 68);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, players);
    session = env.Alloc(kSessionSaveContextOffset + sizeof(SessionSaveContext));
    context = session + kSessionSaveContextOffset;
    g.Call(guest::script::routine::SessionSaveContextConstruct, context, session);
    g.Write<u32>(guest::core::title::kCurrentSession, session);
    element = Object({{13, &env.AddFake("execute")}}, kElementSize);
    std::strcpy(reinterpret_cast<char*>(g.Host(element + offsetof(SaveDataElement, name))), "profile");
    elements = Counted({element});
    g.Write<u32>(context + offsetof(SessionSaveContext, elements), elements);
    results = env.Alloc(4 + kSaveRecordSize) + 4;
    g.Write<u32>(results - 4, 1);
    g.Write<u32>(context + offsetof(SessionSaveContext, results), results);
  }

  // The element's record in the first buffer, as a load job leaves it there
  // (its save counter kCounter); the counter and the checksum then cleared.
  void PutLoadedRecord() {
    StoreCode(g, manager, 0);
    g.Write<u8>(manager + record::kDeferredWrite, 0);
    g.Write<u32>(players + 44, kCounter);
    WriteSaveRecord(g, element, 0, 1, 0);
    StoreCode(g, manager, 0);
    g.Write<u32>(players + 44, 0);
    g.Write<u32>(element + offsetof(SaveDataElement, checksum), kUnread);
    g.Write<u32>(results, 0);
  }
  // A write of the element deferred while job 5 runs: staged in the second
  // buffer with precheck 1, open mode 0 and refresh 0.
  void DeferWrite() {
    StoreCode(g, manager, 5);
    WriteSaveRecord(g, element, 1, 0, 0);
    ASSERT_EQ(g.Read<u8>(manager + record::kDeferredWrite), record::kStaged);
  }
  void DeferSlot(u32 slot, u8 flag) {
    g.Write<u8>(manager + record::kDeferredSlotRequest, 1);
    g.Write<u32>(manager + request::kParkedSlot, slot);
    g.Write<u8>(manager + record::kDeferredOpenMode, flag);
  }
  void Service(s32 code) {
    StoreCode(g, manager, static_cast<u32>(code));
    posts_before = hand_over->calls().size();
    env.Call(AddressOf(guest::script::routine::SaveManagerConsumeCompletion), manager);
  }
  s32 Code() { return static_cast<s32>(LoadCode(g, manager)); }
  // The write job posted by the service: which buffer it sends and its
  // precheck, open mode and refresh bytes; "" when no job was posted.
  std::string Posted() {
    const size_t posts = hand_over->calls().size() - posts_before;
    if (posts == 0) return "";
    const u32 data = g.Read<u32>(manager + record::kRequest + offsetof(ContentDescriptor, data));
    const char* buffer = data == manager + record::kSecondBuffer                 ? "second "
                         : data == manager + offsetof(SaveManager, data_buffer) ? "first "
                                                                                 : "elsewhere ";
    return std::to_string(posts) + " " + buffer + std::to_string(g.Read<u8>(manager + record::kPrecheck)) +
           std::to_string(g.Read<u8>(manager + record::kRequest + offsetof(ContentDescriptor, create))) +
           std::to_string(g.Read<u8>(manager + record::kRefresh));
  }
  // The record in the first buffer was read into the element.
  bool Read() {
    return g.Read<u32>(players + 44) == kCounter && g.Read<u32>(element + offsetof(SaveDataElement, checksum)) != kUnread;
  }

  u32 players = 0, session = 0, context = 0, element = 0, elements = 0, results = 0;
  size_t posts_before = 0;
  std::vector<std::string> log;
};

TEST_F(CompletionTest, EachCodeRunsItsFollowUpThenTheDeferredWrite) {
  struct Case {
    s32 code;
    s32 after;
    const char* follow_up;  // "read", "apply", "store" or ""
    const char* posted;     // see Posted()
  };
  // The staged write goes out after every consumed code but 14: the
  // follow-up's own write finds it pending and sends it with its own flags,
  // and the retry then finds nothing pending.
  const char* kRetry = "1 second 100";
  const Case cases[] = {
      {std::numeric_limits<s32>::min(), std::numeric_limits<s32>::min(), "", ""},
      {-1, -1, "", ""}, {0, 0, "", ""}, {1, 1, "", ""}, {2, 2, "", ""}, {3, 3, "", ""}, {4, 4, "", ""},
      {5, 5, "", ""}, {6, 6, "", ""}, {7, 7, "", ""}, {8, 8, "", ""}, {9, 9, "", ""},
      {10, 1, "", kRetry}, {11, 1, "read", kRetry}, {12, 1, "", kRetry}, {13, 1, "apply", kRetry},
      {14, 1, "", "1 second 010"}, {15, 1, "", kRetry}, {16, 1, "store", kRetry}, {17, 1, "", kRetry},
      {18, 1, "", kRetry}, {19, 1, "", kRetry}, {std::numeric_limits<s32>::max(), 1, "", kRetry},
  };
  for (const Case& c : cases) {
    PutLoadedRecord();
    DeferWrite();
    log.clear();
    const u32 first_word = g.Read<u32>(manager + offsetof(SaveManager, data_buffer));
    Service(c.code);
    std::string follow_up = Read() ? "read" : "";
    if (g.Read<u32>(results) == first_word) follow_up += "store";
    for (const std::string& entry : log) follow_up += entry;
    EXPECT_EQ(follow_up, c.follow_up) << c.code;
    EXPECT_EQ(Posted(), c.posted) << c.code;
    EXPECT_EQ(Code(), c.after) << c.code;
    EXPECT_EQ(g.Read<u8>(manager + record::kDeferredWrite), *c.posted == 0 ? record::kStaged : 0) << c.code;
  }
}

TEST_F(CompletionTest, OneDeferredRequestIsRetriedPerCompletionTheWriteFirst) {
  struct Case {
    bool write, slot;
    const char* posted;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      // The slot request's flag is the byte the write's open mode is kept in.
      {true, true, "1 second 110", {}},
      {false, true, "", {"slot context 7 0 1"}},
      {true, false, "1 second 100", {}},
      {false, false, "", {}},
  };
  for (const Case& c : cases) {
    PutLoadedRecord();
    g.Write<u8>(manager + record::kDeferredSlotRequest, 0);
    if (c.write) DeferWrite();
    if (c.slot) DeferSlot(7, 1);
    log.clear();
    Service(12);
    EXPECT_EQ(Posted(), c.posted) << c.write << c.slot;
    EXPECT_EQ(log, c.log) << c.write << c.slot;
    EXPECT_EQ(g.Read<u8>(manager + record::kDeferredSlotRequest), c.slot ? 1 : 0) << "the request's routine owns its byte";
  }
}

// With no element selected the reader, the writer and the retry have nothing
// to work on (they would write through a null element); the code is
// consumed all the same and the staged write stays pending.
TEST_F(CompletionTest, WithoutASelectedElementTheElementStepsAreSkipped) {
  struct Case {
    const char* name;
    bool current;
    bool array;
    s32 index;
  };
  const Case cases[] = {
      {"no session", false, true, 0},
      {"negative index", true, true, -1},
      {"no array", true, false, 0},
      {"index at the count", true, true, 1},
  };
  for (const Case& c : cases) {
    for (const s32 code : {11, 14}) {
      PutLoadedRecord();
      DeferWrite();
      g.Write<u32>(guest::core::title::kCurrentSession, c.current ? session : 0);
      g.Write<u32>(context + offsetof(SessionSaveContext, elements), c.array ? elements : 0);
      g.Write<s32>(manager + record::kElementIndex, c.index);
      Service(code);
      EXPECT_FALSE(Read()) << c.name << " " << code;
      EXPECT_EQ(Posted(), "") << c.name << " " << code;
      EXPECT_EQ(Code(), 0) << c.name << " " << code;
      EXPECT_EQ(g.Read<u8>(manager + record::kDeferredWrite), record::kStaged) << c.name << " " << code;
      g.Write<u32>(guest::core::title::kCurrentSession, session);
      g.Write<u32>(context + offsetof(SessionSaveContext, elements), elements);
    }
  }
}

// Completion 16 stores the first data word only into a result record that
// exists; completion 13 and the slot retry need a session.
TEST_F(CompletionTest, SessionStepsStoreNothingWithoutTheirRecords) {
  constexpr u32 kDataWord = 0x1234ABCD;
  const u32 empty = env.Alloc(8) + 4;
  g.Write<u32>(empty - 4, 0);
  g.Write<u32>(empty, 0x5A5A5A5A);  // the word just past an empty array
  struct Case {
    const char* name;
    bool current;
    u32 records;
  };
  const Case cases[] = {
      {"no session", false, results},
      {"no array", true, 0},
      {"empty array", true, empty},
  };
  for (const Case& c : cases) {
    g.Write<u32>(results, 0);
    g.Write<u32>(manager + offsetof(SaveManager, data_buffer), kDataWord);
    g.Write<u32>(guest::core::title::kCurrentSession, c.current ? session : 0);
    g.Write<u32>(context + offsetof(SessionSaveContext, results), c.records);
    Service(16);
    EXPECT_EQ(Code(), 0) << c.name;
    EXPECT_EQ(g.Read<u32>(results), 0u) << c.name;
    EXPECT_EQ(g.Read<u32>(empty), 0x5A5A5A5Au) << c.name;
  }
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  DeferSlot(3, 0);
  log.clear();
  Service(13);
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(Code(), 0);
}

// ---------------------------------------------------------------------------
// The session's per-frame step.

constexpr float kDefault = 0.25f;  // the title's default float constant here

class FrameStepTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    manager = env.Alloc(testing::kManagerEnd);
    env.FakeAt(AddressOf(guest::script::routine::SaveManagerInstance)).Returns(manager);
    session = env.Alloc(kSessionSaveContextOffset + sizeof(SessionSaveContext));
    env.FakeAt(AddressOf(guest::script::routine::SumPadInputValue), "pad").Does([this](PPCContext& c, u8*) {
      c.f[1] = c.r3.u32 == 9 ? first : second;
    });
    env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate").Does([this](PPCContext& c, u8*) {
      const u32 args = c.r4.u32, record = c.r5.u32;
      bool defaults = g.Read<u8>(args + 24) == 1;
      for (u32 i = 0; i < 6; ++i) defaults = defaults && g.Read<u32>(args + 4 * i) == 0;
      for (u32 i = 1; i < 4; ++i) defaults = defaults && g.Read<float>(record + 8 + 4 * i) == kDefault;
      char text[64];
      std::snprintf(text, sizeof(text), "+%u %g%s", c.r3.u32 - session, g.Read<float>(record + 8), defaults ? "" : " odd");
      log.push_back(text);
    });
  }

  u32 manager = 0, session = 0;
  float first = kDefault, second = kDefault;
  std::vector<std::string> log;
};

TEST_F(FrameStepTest, HoldersAreEvaluatedWhenTheirPadInputMoved) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float first, second;
    bool current;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {kDefault, kDefault, true, {}},
      {0.0f, kDefault, true, {"+380 0.25"}},
      {kDefault, 1.0f, true, {"+408 0.25"}},
      {nan, nan, true, {"+380 0.25", "+408 0.25"}},
      // Without a session there are no holders to read.
      {1.0f, 1.0f, false, {}},
  };
  for (const Case& c : cases) {
    log.clear();
    first = c.first;
    second = c.second;
    StoreCode(g, manager, 10);
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::UpdateSaveFloatState), c.current ? session : 0u, 16u), 0u);
    EXPECT_EQ(log, c.want) << c.first << " " << c.second << " " << c.current;
    EXPECT_EQ(LoadCode(g, manager), 0u) << "the step services the completion";
  }
}

TEST_F(FrameStepTest, PadEventsRunTheirElementAndClearOnlyThePadBits) {
  const u32 mask = env.Alloc(2);
  g.Write<u16>(mask, 0x8025);  // pads 0 and 2, and two bits the step leaves
  RunPadEventElements(g, session, mask);
  EXPECT_EQ(log, (std::vector<std::string>{"+576 0", "+576 2"}));
  EXPECT_EQ(g.Read<u16>(mask), 0x8020);
}

}  // namespace
}  // namespace corvale::guest::script::save
