// The save worker's dispatch and steps over faked content operations: the
// completion codes, the hold sources, the request protocol and the bounds
// on every buffer a step fills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/platform/saves.h"
#include "guest/script/save/save.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/save_fixture.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::save {
namespace {

using guest::testing::FakeFunction;

// Offset of the save directory inside the holder block. The fixture allocates 256 bytes beyond it,
// so directory fields used by a test must lie below offset 256; the highest one written here is
// the word at +104.
constexpr u32 kDirectory = 6272;

// Runs one worker step at a time on the test's own thread. SetUp builds the guest blocks a step
// reads and replaces the platform calls; a content operation is recorded in ops and leaves its
// result in the platform busy word. A test fills the descriptor, calls Run with a code and then
// compares the returned code, ops, holds and guest memory.
class SaveStepTest : public testing::OwnedManagerTest {
 protected:
  void SetUp() override {
    OwnedManagerTest::SetUp();
    // The three hold sources get different lengths, 2.0, 0.5 and 0.25, so a recorded hold shows
    // which source the step used.
    env.FakeAt(AddressOf(guest::script::routine::GetMinimumWaitTime)).ReturnsFloat(2.0);
    env.FakeAt(AddressOf(guest::script::routine::GetLoadHoldSeconds)).ReturnsFloat(0.5);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.25f);  // the requested load's hold
    // The hold receives the guest address of a double in r3. Recording the value instead of
    // waiting keeps the tests quick and makes the order of holds checkable.
    env.FakeAt(AddressOf(guest::script::routine::SaveMessageHold)).Does([this](PPCContext& c, u8* b) {
      holds.push_back(Guest(c, b).Read<double>(c.r3.u32));
    });
    // This value has to come back in the descriptor's version field, where the request tests look
    // for it.
    env.FakeAt(AddressOf(guest::core::routine::GetBuildTimeNumber)).Returns(0x00123457);
    env.FakeAt(AddressOf(guest::console::routine::QueryPerformanceCounter));
    env.FakeAt(AddressOf(guest::platform::routine::SaveContentEnumerateNext)).Returns(0);
    // The format string is ignored: the text is "slot" plus the number in r5. A file name such as
    // "slot2" therefore shows which number the caller passed, not how the real format looks.
    env.FakeAt(AddressOf(guest::core::routine::StrFormat)).Does([](PPCContext& c, u8* b) {
      const std::string text = "slot" + std::to_string(c.r5.u32);
      std::memcpy(b + c.r3.u32, text.c_str(), text.size() + 1);
    });
    for (const u32 op : {AddressOf(guest::platform::routine::SaveContentWrite), AddressOf(guest::platform::routine::SaveContentRead), AddressOf(guest::platform::routine::SaveContentDelete)}) {
      // One body serves all three operations, so op is captured by value: the lambda runs long
      // after the loop variable is gone.
      env.FakeAt(op).Does([this, op](PPCContext& c, u8* b) {
        Guest guest(c, b);
        // The file is kept as a guest address, not as text. A test that reads the name later sees
        // what the manager's buffer holds at that time.
        ops.push_back({op, guest.Read<u32>(c.r3.u32 + offsetof(ContentDescriptor, file)), guest.Read<u32>(c.r3.u32 + offsetof(ContentDescriptor, length))});
        // fill_read stands for the data arriving, or for something happening in the middle of a
        // read. It runs before the status is written, and is passed over while scripted statuses
        // remain.
        if (op == AddressOf(guest::platform::routine::SaveContentRead) && status_script.empty() && fill_read) fill_read(guest, c.r3.u32);
        // The result travels through the busy word, not through r3, so a step has to read this
        // word after the operation to learn whether it worked.
        guest.Write<u32>(guest::core::title::kPlatformBusyWord, NextStatus());
      });
    }
    // The fakes are kept by pointer so that a test can change their answers and count their calls
    // later.
    exists = &env.FakeAt(AddressOf(guest::platform::routine::SaveContentFileExists)).Returns(0);
    space = &env.FakeAt(AddressOf(guest::platform::routine::SaveContentQuerySpaceNeeded)).Returns(0);

    holder = env.Alloc(kDirectory + 256);
    g.Write<u32>(0x824FA3B0, holder);
    dir = holder + kDirectory;
    // The word at +116 supplies the length a queued save request puts in its descriptor, 64 here.
    limits = env.Alloc(128);
    g.Write<u32>(limits + 116, 64);
    g.Write<u32>(0x824FA3B8, limits);
    // The owner record needs room for the name at +8 and for the checksum word at +588, which ends
    // at byte 592.
    owner = env.Alloc(600);
    std::strcpy(reinterpret_cast<char*>(g.Host(owner + 8)), "slotA");
    // The list holds one owner, so index 0 is the only valid owner index in these tests; 1 and -1
    // serve as the invalid ones.
    g.Write<u32>(dir + 84, Counted({owner}));
    g.Write<u32>(dir + 92, Records(4, 56));
    g.Write<u32>(dir + 64, Records(3, 24));
    // A read buffer of 32 single bytes. Its count is what limits a copy, and the byte at the same
    // index in flags tells whether the buffer was loaded.
    buffer = Records(32, 1);
    g.Write<u32>(dir + 104, Counted({buffer}));
    flags = env.Alloc(8);
    g.Write<u32>(dir + 100, flags);
  }
  // Builds a counted array: the count lies in the word before the first element, and the returned
  // address is that of the element. Another 64 bytes of 0xAA follow the last element, so a write
  // past the count becomes visible. Records(4, 56) allocates 4 + 224 + 64 = 292 bytes and returns
  // the block's address plus 4.
  u32 Records(u32 n, u32 size) {
    const u32 block = env.Alloc(4 + n * size + 64);
    g.Write<u32>(block, n);
    std::memset(g.Host(block + 4), 0xAA, n * size + 64);
    return block + 4;
  }
  // Scripted statuses are used up one per operation, in order; once the script is empty each
  // further operation gets the fixed status.
  u32 NextStatus() {
    if (status_script.empty()) return status;
    const u32 s = status_script.front();
    status_script.erase(status_script.begin());
    return s;
  }
  // Runs one code through the worker's dispatch on this thread.
  u32 Run(u32 code) {
    // The code is stored directly, without a request, so that codes no request would set can be
    // dispatched too. The returned value is whatever the step left behind, which need not be its
    // own completion code.
    StoreCode(g, manager, code);
    env.Call(AddressOf(guest::script::routine::Dispatch), manager);
    return LoadCode(g, manager);
  }
  // Sets the root, file, data and length fields and leaves the rest of the descriptor alone. The
  // length is not limited here, which lets a test describe more than the data buffer holds.
  void Describe(u32 length) {
    g.Write<u32>(manager + offsetof(SaveManager, descriptor) + offsetof(ContentDescriptor, root), manager + offsetof(SaveManager, root_name));
    g.Write<u32>(manager + offsetof(SaveManager, descriptor) + offsetof(ContentDescriptor, file), manager + offsetof(SaveManager, file_name));
    g.Write<u32>(manager + offsetof(SaveManager, descriptor) + offsetof(ContentDescriptor, data), manager + offsetof(SaveManager, data_buffer));
    g.Write<u32>(manager + offsetof(SaveManager, descriptor) + offsetof(ContentDescriptor, length), length);
  }

  struct Op {
    u32 op;
    u32 file;
    u32 length;
  };
  u32 holder = 0, dir = 0, limits = 0, owner = 0, buffer = 0, flags = 0;
  u32 status = 0;
  // Takes precedence over status. With {0, 2} the first operation succeeds, the second reports 2,
  // and later ones fall back to status.
  std::vector<u32> status_script;
  std::function<void(Guest&, u32)> fill_read;
  std::vector<double> holds;
  std::vector<Op> ops;
  FakeFunction* exists = nullptr;
  FakeFunction* space = nullptr;
};

// Codes 1 to 9 are work and finish as code + 9, for example 4 as 13. Every other value in the
// table, 0 and the completion codes 10 and 18 included, passes through unchanged and without a
// hold, so dispatching a finished code again does no work.
TEST_F(SaveStepTest, EveryCodeCompletesAsNinePlusItsCodeWithItsHold) {
  // Code 1 calls these two owner routines. With both faked, only the dispatch and its holds are
  // under test.
  env.FakeAt(0x8219F600);
  env.FakeAt(AddressOf(guest::script::routine::SettingsSaveRecordChecksum));
  Describe(16);
  struct Case {
    u32 code;
    u32 done;
    std::vector<double> holds;
  };
  // Codes 1, 3 and 5 take the minimum wait of 2.0, code 2 the load hold of 0.25, and codes 4, 6
  // and 7 the 0.5 seconds. Codes 8 and 9 finish without any hold.
  const Case cases[] = {{1, 10, {2.0}}, {2, 11, {0.25}}, {3, 12, {2.0}}, {4, 13, {0.5}}, {5, 14, {2.0}},
                        {6, 15, {0.5}}, {7, 16, {0.5}}, {8, 17, {}},    {9, 18, {}},    {0, 0, {}},
                        {10, 10, {}},   {18, 18, {}},   {0xFFFFFFFF, 0xFFFFFFFF, {}}};
  for (const Case& c : cases) {
    holds.clear();
    EXPECT_EQ(Run(c.code), c.done) << c.code;
    EXPECT_EQ(holds, c.holds) << c.code;
  }
}

TEST_F(SaveStepTest, AHoldOverrideOfZeroRemovesOnlyTheSaveWaits) {
  env.FakeAt(AddressOf(guest::script::routine::GetMinimumWaitTime)).ReturnsFloat(0.0);
  env.FakeAt(0x8219F600);
  env.FakeAt(AddressOf(guest::script::routine::SettingsSaveRecordChecksum));
  Describe(16);
  for (const u32 code : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) Run(code);
  // Seven entries for seven codes: a zero wait is still passed to the hold routine as 0.0, not
  // left out. Only codes 1, 3 and 5 follow the override.
  EXPECT_EQ(holds, (std::vector<double>{0.0, 0.25, 0.0, 0.5, 0.0, 0.5, 0.5}));
}

// A request is accepted only at code 0; it then sets its code and hands over once. The word write
// is the exception and takes over whatever code is pending.
TEST_F(SaveStepTest, RequestsWaitForAnIdleCodeButTheWordWriteReplacesIt) {
  const u32 value = env.Alloc(4);
  struct Case {
    const char* what;
    std::function<void()> request;
    u32 code;
  };
  const Case cases[] = {
      {"enumerate", [&] { env.Call(AddressOf(guest::script::routine::RequestEnumerate), dir); }, 4},
      {"idle step", [&] { env.Call(AddressOf(guest::script::routine::RequestIdleStep)); }, 9},
      {"slot read", [&] { env.Call(AddressOf(guest::script::routine::RequestSlotRead), dir, 1u, 0u); }, 6},
  };
  // A value other than -1 makes the enumeration request's reset of this word visible at the end.
  g.Write<s32>(dir + 60, 2);
  for (const Case& c : cases) {
    // 13 is the completion code of step 4. Even a finished code blocks new requests until
    // something puts it back to 0.
    StoreCode(g, manager, 13);
    const size_t before = hand_over->calls().size();
    c.request();
    EXPECT_EQ(LoadCode(g, manager), 13u) << c.what << ": ignored while a code is pending";
    EXPECT_EQ(hand_over->calls().size(), before) << c.what;
    StoreCode(g, manager, 0);
    c.request();
    // The hand-over is only counted in this test and runs no step, so the code stays as requested:
    // 4 for the enumeration, not 13.
    EXPECT_EQ(LoadCode(g, manager), c.code) << c.what;
    EXPECT_EQ(hand_over->calls().size(), before + 1) << c.what;
  }
  EXPECT_EQ(g.Read<s32>(dir + 60), -1) << "the enumeration resets the newest content";
  EXPECT_EQ(g.Read<s32>(manager + offsetof(SaveManager, slot_index)), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(manager + offsetof(SaveManager, root_name))), "slotA");
  // Slot index 1 gives "slot2": the number passed to the formatter is one higher than the index.
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(manager + offsetof(SaveManager, file_name))), "slot2");
  // The read length is the count of the chosen buffer, 32 bytes, not a length given by the caller.
  EXPECT_EQ(g.Read<u32>(manager + offsetof(SaveManager, descriptor) + offsetof(ContentDescriptor, length)), 32u);

  // The pending 6 gives way to 8, and the descriptor now points straight at the caller's word with
  // length 4 instead of at the manager's data buffer.
  StoreCode(g, manager, 6);
  env.Call(AddressOf(guest::script::routine::RequestWordWrite), value);
  EXPECT_EQ(LoadCode(g, manager), 8u);
  EXPECT_EQ(g.Read<u32>(manager + offsetof(SaveManager, descriptor) + offsetof(ContentDescriptor, data)), value);
  EXPECT_EQ(g.Read<u32>(manager + offsetof(SaveManager, descriptor) + offsetof(ContentDescriptor, length)), 4u);
  EXPECT_EQ(g.Read<u8>(manager + offsetof(SaveManager, descriptor) + offsetof(ContentDescriptor, create)), 1);
}

TEST_F(SaveStepTest, SlotReadRequestsNeedAValidSlotBufferAndOwner) {
  struct Case {
    s32 slot, buffer_index, current_owner;
  };
  // Each case breaks one index and keeps the other two at 0. Valid are slots 0 to 3, buffer 0 and
  // owner 0, so both the first value past the end and -1 are tried.
  for (const Case c : {Case{-1, 0, 0}, Case{4, 0, 0}, Case{0, 1, 0}, Case{0, -1, 0}, Case{0, 0, 1}, Case{0, 0, -1}}) {
    // The code starts idle in each case, so a code still at 0 afterwards means the index was
    // refused, not that an earlier request was pending.
    StoreCode(g, manager, 0);
    g.Write<s32>(dir + 52, c.current_owner);
    env.Call(AddressOf(guest::script::routine::RequestSlotRead), dir, c.slot, c.buffer_index);
    EXPECT_EQ(LoadCode(g, manager), 0u) << c.slot << " " << c.buffer_index << " " << c.current_owner;
  }
}

// A step may store its completion code only if its own code is still there. Here the word write
// arrives while step 6 is reading; had the step stored 15 regardless, the write would be lost.
TEST_F(SaveStepTest, ALaterWordWriteSurvivesTheStepItInterrupted) {
  const u32 value = env.Alloc(4);
  Describe(16);
  g.Write<s32>(manager + offsetof(SaveManager, owner_index), 0);
  // The callback runs inside the read, after the step has taken its request. It changes the code
  // to 8 and rewrites the shared descriptor, so the step must work from its own copy of the length
  // and buffer.
  fill_read = [&](Guest&, u32) { env.Call(AddressOf(guest::script::routine::RequestWordWrite), value); };
  EXPECT_EQ(Run(6), 8u) << "the word write stays pending";
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].length, 16u);
  EXPECT_EQ(g.Read<u8>(flags), 1) << "the read used the request it took";
  fill_read = nullptr;
  EXPECT_EQ(Run(8), 17u);
  EXPECT_EQ(ops.back().length, 4u);
}

// An oversized length cancels the content operation but not the step: the code still becomes code
// + 9 and the usual hold still runs, so whoever waits for completion is not left waiting. Code 8
// has no hold in either case.
TEST_F(SaveStepTest, LengthsPastTheDataBufferRunNoContentOperation) {
  env.FakeAt(0x8219F600);
  env.FakeAt(AddressOf(guest::script::routine::SettingsSaveRecordChecksum));
  for (const u32 code : {1u, 2u, 5u, 6u, 8u}) {
    Describe(kDataBufferSize + 1);
    ops.clear();
    holds.clear();
    EXPECT_EQ(Run(code), code + 9) << code;
    EXPECT_TRUE(ops.empty()) << code;
    EXPECT_EQ(holds.size(), code == 8 ? 0u : 1u) << code;
  }
  g.Write<u32>(limits + 116, kDataBufferSize + 1);
  exists->Returns(1);
  ops.clear();
  EXPECT_EQ(Run(4), 13u);
  EXPECT_TRUE(ops.empty());
}

// The number of bytes copied is the smaller of the descriptor's length and the buffer's count.
// Length 16 copies 16 bytes, length 48 stops at 32, and an owner index outside the list copies
// none and leaves the loaded flag clear.
TEST_F(SaveStepTest, ReadSlotCopiesIntoAnExistingBufferAtMostTheBytesRead) {
  // The faked read moves no data, so this pattern plays the part of the bytes that were read.
  std::memset(g.Host(manager + offsetof(SaveManager, data_buffer)), 0x5C, 64);
  struct Case {
    s32 owner_index;
    u32 length;
    u32 copied;
  };
  for (const Case c : {Case{1, 16, 0}, Case{-1, 16, 0}, Case{0, 16, 16}, Case{0, 48, 32}}) {
    std::memset(g.Host(buffer), 0xAA, 32 + 64);
    g.Write<u8>(flags, 0);
    Describe(c.length);
    g.Write<s32>(manager + offsetof(SaveManager, owner_index), c.owner_index);
    EXPECT_EQ(Run(6), 15u);
    // The loop covers the 32 bytes and the 64 behind them. For length 48, bytes 0 to 31 must be
    // 0x5C and bytes 32 to 95 still 0xAA.
    for (u32 i = 0; i < 32 + 64; ++i) {
      ASSERT_EQ(g.Read<u8>(buffer + i), i < c.copied ? 0x5C : 0xAA) << c.owner_index << " " << c.length << " " << i;
    }
    EXPECT_EQ(g.Read<u8>(flags), c.copied != 0 ? 1 : 0);
  }
  // Status 6 makes the read fail. With the length and owner valid, the status alone decides that
  // the flag stays 0.
  status = 6;
  Describe(16);
  g.Write<s32>(manager + offsetof(SaveManager, owner_index), 0);
  g.Write<u8>(flags, 0);
  Run(6);
  EXPECT_EQ(g.Read<u8>(flags), 0) << "a failed read leaves the buffer unloaded";
}

TEST_F(SaveStepTest, WriteSlotUpdatesOnlyAnExistingHeaderAfterASuccessfulWrite) {
  const u32 headers = g.Read<u32>(dir + 92);
  // The three values do not land in order: the first goes to header word +12, the second to +4 and
  // the third to +8. Different numbers make a swap visible.
  g.Write<u32>(manager + offsetof(SaveManager, header_values), 0x12);
  g.Write<u32>(manager + offsetof(SaveManager, header_values) + 4, 0x04);
  g.Write<u32>(manager + offsetof(SaveManager, header_values) + 8, 0x08);
  struct Case {
    s32 slot;
    u32 space;
    u32 status;
    bool written;
    bool updated;
  };
  // Slots 4 and -1 have no header among the four, so the content is written but no header changes.
  // Needed space of 100 stops the write itself, and status 4 reports a failed write, after which
  // the header of slot 1 must keep its old values.
  for (const Case c : {Case{1, 0, 0, true, true}, Case{4, 0, 0, true, false}, Case{-1, 0, 0, true, false},
                       Case{1, 100, 0, false, false}, Case{1, 0, 4, true, false}}) {
    std::memset(g.Host(headers), 0xAA, 4 * 56 + 64);
    ops.clear();
    Describe(16);
    g.Write<s32>(manager + offsetof(SaveManager, slot_index), c.slot);
    space->Returns(c.space);
    status = c.status;
    EXPECT_EQ(Run(5), 14u);
    EXPECT_EQ(ops.size(), c.written ? 1u : 0u) << c.slot;
    // The fifth pass looks at the bytes just behind the four headers, which is where an update for
    // slot 4 would land.
    for (u32 r = 0; r < 5; ++r) {
      const u32 header = headers + 56 * r;
      const bool changed = c.updated && r == 1;
      EXPECT_EQ(g.Read<u8>(header), changed ? 0 : 0xAA) << c.slot << " " << r;
      EXPECT_EQ(g.Read<u32>(header + 12), changed ? 0x12u : 0xAAAAAAAAu) << c.slot << " " << r;
      EXPECT_EQ(g.Read<u32>(header + 4), changed ? 0x04u : 0xAAAAAAAAu);
      EXPECT_EQ(g.Read<u32>(header + 8), changed ? 0x08u : 0xAAAAAAAAu);
    }
  }
}

TEST_F(SaveStepTest, ScanFillsAtMostFourHeadersAndStopsOnNoDevice) {
  // Six headers are offered so that the limit of four must come from the scan itself and not from
  // the array's count.
  g.Write<u32>(dir + 92, Records(6, 56));
  g.Write<s32>(manager + offsetof(SaveManager, owner_index), 0);
  const u32 data = manager + offsetof(SaveManager, data_buffer);
  fill_read = [](Guest& guest, u32 desc) {
    const u32 out = guest.Read<u32>(desc + offsetof(ContentDescriptor, data));
    std::memset(guest.Host(out), 0x31, 56);
  };
  // Four headers take 4 * 56 = 224 bytes. Filling 400 leaves a marked area behind them that the
  // scan must not touch.
  std::memset(g.Host(data), 0xEE, 400);
  EXPECT_EQ(Run(7), 16u);
  EXPECT_EQ(ops.size(), 4u) << "four slots at most";
  EXPECT_EQ(g.Read<u32>(data + 3 * 56 + 4), 0x31313131u);
  EXPECT_EQ(g.Read<u32>(data + 4 * 56), 0xEEEEEEEEu) << "nothing past the four headers";

  // Status per slot: 6 marks a slot damaged only when the content's main
  // file exists (whatever the slot file's own answer), 7 and 8 always.
  fill_read = nullptr;
  for (const bool main_exists : {true, false}) {
    SCOPED_TRACE(main_exists);
    // The main file is recognised by its root and file names being equal. The fake gives slot
    // files the opposite answer, so a scan that asked about the slot file instead would get the
    // wrong result in both passes.
    exists->Does([main_exists](PPCContext& c, u8* b) {
      const bool main = std::strcmp(reinterpret_cast<const char*>(b + c.r3.u32),
                                    reinterpret_cast<const char*>(b + c.r4.u32)) == 0;
      c.r3.u64 = main == main_exists ? 1 : 0;
    });
    status_script = {6, 7, 8, 3};
    std::memset(g.Host(data), 0xEE, 400);
    Run(7);
    // Status 3 does not count as damage. The expected 0 must have been written by the scan,
    // because the buffer was filled with 0xEE before.
    const std::vector<u8> damaged = {main_exists ? u8{1} : u8{0}, 1, 1, 0};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u8>(data + 56 * i), damaged[i]) << i;
  }
  // Removing the callback lets the plain return value apply again, so every file exists from here
  // on.
  exists->Does(nullptr).Returns(1);
  status_script = {0, 2};
  std::memset(g.Host(data), 0xEE, 400);
  Run(7);
  // Offset 60 is word +4 of the second header, 56 + 4. The first slot succeeded, and the second
  // one's status 2 ends the scan before its header is filled.
  EXPECT_EQ(g.Read<u32>(data + 60), 0xEEEEEEEEu) << "status 2 abandons the scan before the copy";

  // Index 1 lies past the single owner. The scan then makes no content call, yet its hold still
  // runs.
  g.Write<s32>(manager + offsetof(SaveManager, owner_index), 1);
  ops.clear();
  holds.clear();
  Run(7);
  EXPECT_TRUE(ops.empty()) << "no owner: no content call";
  EXPECT_EQ(holds.size(), 1u);
}

// Five contents are offered while the list takes three. The test follows how the newest one is
// chosen, how a damaged one gets its name into a 24-byte entry, and how many reads each content
// costs.
TEST_F(SaveStepTest, EnumerationListsAtMostThreeAndNamesDamagedContentsWithinTheEntry) {
  struct Content {
    std::string name;
    u32 high, low;
    u32 status;
  };
  const std::vector<Content> contents = {
      {"first", 9, 5, 0},
      {"a-damaged-content-with-a-very-long-name", 0, 7, 7},  // low word wins over high
      {"tie", 0, 7, 0},                                       // equal stamp: the earlier stays
      {"fourth", 99, 99, 0},                                  // read, not listed
      {"broken", 99, 99, 6},                                  // not taken
  };
  size_t next = 0;
  // Each call hands out one content: the name goes to the address in r4 and the two stamp words to
  // the address in r5, high word first. Returning 0 ends the enumeration.
  env.FakeAt(AddressOf(guest::platform::routine::SaveContentEnumerateNext)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    if (next == contents.size()) {
      c.r3.u64 = 0;
      return;
    }
    const Content& e = contents[next++];
    std::memcpy(guest.Host(c.r4.u32), e.name.c_str(), e.name.size() + 1);
    guest.Write<u32>(c.r5.u32, e.high);
    guest.Write<u32>(c.r5.u32 + 4, e.low);
    c.r3.u64 = 1;
  });
  // Each content's main read gives its status; its slot reads succeed.
  std::vector<u32> script;
  // Statuses are consumed strictly in read order, so the script has to mirror the step. A listed
  // content needs its main status and then four slot statuses, while "fourth" and "broken" need
  // one each.
  for (const Content& e : contents) {
    script.push_back(e.status);
    if (e.name != "fourth" && e.status != 6) script.insert(script.end(), 4, 0);
  }
  status_script = script;
  fill_read = nullptr;
  // Replaces the fixture's read. It fills 24 bytes with the first letter of the file name, so an
  // entry's content shows which file it came from: 0x66 is the 'f' of "first".
  env.FakeAt(AddressOf(guest::platform::routine::SaveContentRead)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const std::string file = reinterpret_cast<const char*>(guest.Host(guest.Read<u32>(c.r3.u32 + offsetof(ContentDescriptor, file))));
    ops.push_back({AddressOf(guest::platform::routine::SaveContentRead), 0, guest.Read<u32>(c.r3.u32 + offsetof(ContentDescriptor, length))});
    std::memset(guest.Host(guest.Read<u32>(c.r3.u32 + offsetof(ContentDescriptor, data))), file[0], 24);
    guest.Write<u32>(guest::core::title::kPlatformBusyWord, NextStatus());
  });
  const u32 data = manager + offsetof(SaveManager, data_buffer);
  std::memset(g.Host(data), 0xEE, 200);
  EXPECT_EQ(Run(4), 13u);
  // The stamps of the listed three are (9, 5), (0, 7) and (0, 7). The low word 7 beats 5 despite
  // the smaller high word, and the equal third one does not replace index 1.
  EXPECT_EQ(g.Read<s32>(dir + 60), 1) << "word +4 first; a tie keeps the earlier";
  EXPECT_EQ(g.Read<u32>(data), 0x66666666u) << "an intact entry is read from the main file";
  EXPECT_EQ(g.Read<u8>(data + 24), 1);
  // The 24 bytes of a damaged entry are one flag byte, at most 22 characters and the terminator,
  // so the long name is cut after 22.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(data + 25))), contents[1].name.substr(0, 22));
  EXPECT_EQ(g.Read<u8>(data + 48), 't');
  EXPECT_EQ(g.Read<u32>(data + 72), 0xEEEEEEEEu) << "nothing past three entries";
  // Three listed contents cost five reads each, one main and four slots, and the other two cost
  // one each: 17 in all.
  EXPECT_EQ(ops.size(), 3u * 5u + 2u) << "the fourth and the broken content are read once";
}

// A save request names the object (or a listed content) in both name copies,
// fills the request record and sets code 2, whose step loads that content
// with its hold (never writes over it). A pending code, a missing world and
// an index past the listed contents queue nothing.
TEST_F(SaveStepTest, AQueuedSaveRequestLoadsTheNamedContentOnceTheWorkerRuns) {
  const u32 desc = manager + offsetof(SaveManager, descriptor);
  // The fill proves that each of the nine record words is really written, including those expected
  // to be 0.
  std::memset(g.Host(desc), 0xEE, kDescriptorSize);
  g.Write<u32>(dir + offsetof(SaveDirectory, listed), 2);
  const u32 contents = g.Read<u32>(dir + offsetof(SaveDirectory, contents));
  // The name starts one byte into the record, after the flag byte. The "%s" in it would be altered
  // if the name were ever used as a format.
  std::strcpy(reinterpret_cast<char*>(g.Host(contents + kNameRecordSize + 1)), "save%s two");
  auto queue = [&](s32 index) { env.Call(AddressOf(guest::script::routine::QueueSaveRequest), owner, static_cast<u32>(index)); };
  auto name = [&](u32 at) { return std::string(reinterpret_cast<const char*>(g.Host(at))); };

  queue(-1);
  EXPECT_EQ(LoadCode(g, manager), 2u);
  EXPECT_EQ(hand_over->calls().size(), 1u);
  EXPECT_EQ(name(manager + offsetof(SaveManager, root_name)), "slotA") << "index -1 keeps the object's name";
  EXPECT_EQ(name(manager + offsetof(SaveManager, file_name)), "slotA");
  // The u32 casts keep each sum at 32 bits; adding a plain offsetof would give a wider type that
  // this braced list does not accept.
  const u32 want[9] = {manager + u32{offsetof(SaveManager, root_name)}, manager + u32{offsetof(SaveManager, file_name)}, 0, 0, 0, 0x00123457,
                       manager + u32{offsetof(SaveManager, data_buffer)}, 64, 0};
  for (u32 i = 0; i < 9; ++i) EXPECT_EQ(g.Read<u32>(desc + 4 * i), want[i]) << "record word " << i;
  EXPECT_EQ(g.Read<s32>(manager + offsetof(SaveManager, owner_index)), 0) << "the object's place in the owner list";

  EXPECT_EQ(Run(2), 11u);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].op, AddressOf(guest::platform::routine::SaveContentRead));
  EXPECT_EQ(ops[0].file, manager + offsetof(SaveManager, file_name));
  EXPECT_EQ(ops[0].length, 64u);
  EXPECT_EQ(holds, (std::vector<double>{0.25}));

  // The finished load left 11, which counts as pending, so the code must return to 0 before the
  // next request is taken.
  StoreCode(g, manager, 0);
  queue(1);
  EXPECT_EQ(LoadCode(g, manager), 2u);
  // Choosing a listed content also renames the object itself, not just the manager's two copies.
  EXPECT_EQ(name(owner + 8), "save%s two") << "the listed name, taken as plain text";
  EXPECT_EQ(name(manager + offsetof(SaveManager, root_name)), "save%s two");

  struct Case {
    const char* what;
    u32 code;
    s32 index;
    u32 world;
  };
  // Two contents are listed, so index 2 is the first one past the end. In each case one condition
  // is broken while the others would let the request through.
  for (const Case c : {Case{"pending", 11, -1, holder}, Case{"past the listed", 0, 2, holder}, Case{"no world", 0, -1, 0}}) {
    StoreCode(g, manager, c.code);
    g.Write<u32>(guest::core::title::kCurrentSession, c.world);
    const size_t before = hand_over->calls().size();
    queue(c.index);
    EXPECT_EQ(LoadCode(g, manager), c.code) << c.what;
    EXPECT_EQ(hand_over->calls().size(), before) << c.what;
  }
}

// Save step 1 over the settings record: the precheck, the storage word
// before and after each write, and the checksum refreshed only after both.
TEST_F(SaveStepTest, TheContentStepRefreshesTheChecksumOnlyAfterBothWrites) {
  auto& game_save = env.FakeAt(AddressOf(guest::script::routine::WriteGameSave));
  auto& checksum = env.FakeAt(AddressOf(guest::script::routine::SettingsSaveRecordChecksum)).Returns(0x5EED);
  struct Case {
    const char* what;
    u8 precheck;
    u32 space_needed;
    u32 status_before;
    std::vector<u32> statuses;  // the storage word after each content operation
    u32 status_after_game_save;
    s32 owner_index;
    size_t writes, game_saves;
    u32 stored;
  };
  // The first two rows differ only in the space needed: with the precheck on, 1 stops everything
  // and 0 lets both writes run. An error before the content prevents both writes, one after it
  // prevents the game save, and one after the game save prevents only the checksum. Owner index 5
  // has no record, so the content is written alone.
  const Case cases[] = {
      {"positive precheck", 1, 1, 0, {}, 0, 0, 0, 0, 0xAAAA},
      {"precheck passes", 1, 0, 0, {}, 0, 0, 1, 1, 0x5EED},
      {"storage error before", 0, 0, 4, {}, 0, 0, 0, 0, 0xAAAA},
      {"storage error after the content", 0, 0, 0, {3}, 0, 0, 1, 0, 0xAAAA},
      {"storage error after the game save", 0, 0, 0, {}, 9, 0, 1, 1, 0xAAAA},
      {"success", 0, 0, 0, {}, 0, 0, 1, 1, 0x5EED},
      {"no record", 0, 0, 0, {}, 0, 5, 1, 0, 0xAAAA},
  };
  for (const Case& c : cases) {
    Describe(16);
    g.Write<u8>(manager + request::kPrecheck, c.precheck);
    g.Write<u8>(manager + request::kWriteFlag, 7);
    g.Write<s32>(manager + offsetof(SaveManager, owner_index), c.owner_index);
    space->Returns(c.space_needed);
    g.Write<u32>(guest::core::title::kPlatformBusyWord, c.status_before);
    status = 0;
    status_script = c.statuses;
    // The fakes keep counting across all cases, so each case compares differences rather than
    // totals.
    const size_t saves_before = game_save.calls().size(), sums_before = checksum.calls().size();
    game_save.Does([&](PPCContext& ctx, u8* b) {
      // The storage word is written only for a failing game save; otherwise the content
      // operation's status stays in place.
      if (c.status_after_game_save != 0) Guest(ctx, b).Write<u32>(guest::core::title::kPlatformBusyWord, c.status_after_game_save);
    });
    // A marker in the record's checksum word: it survives unless the step stores the new sum
    // 0x5EED.
    g.Write<u32>(owner + 588, 0xAAAA);
    ops.clear();
    holds.clear();
    EXPECT_EQ(Run(1), 10u) << c.what;
    EXPECT_EQ(ops.size(), c.writes) << c.what;
    // This has to hold before going on, because the lines below read the last recorded call.
    ASSERT_EQ(game_save.calls().size() - saves_before, c.game_saves) << c.what;
    if (c.game_saves != 0) {
      EXPECT_EQ(game_save.calls().back().r[0], dir) << c.what;
      EXPECT_EQ(game_save.calls().back().r[1], owner) << c.what;
      // The request's write flag reaches the game save unchanged as its third argument, after the
      // directory and the owner record.
      EXPECT_EQ(game_save.calls().back().r[2], 7u) << c.what;
    }
    EXPECT_EQ(g.Read<u32>(owner + 588), c.stored) << c.what;
    EXPECT_EQ(checksum.calls().size() - sums_before, c.stored == 0x5EED ? 1u : 0u) << c.what;
    EXPECT_EQ(holds, std::vector<double>{2.0}) << c.what << ": the message hold runs";
  }
}

// The content step's game save is the save slot writer over the world's
// save directory: it asks the save manager for its slots, and while its
// slot-name format has no known address it names, probes and writes no slot;
// the storage word stays clear, so the record's checksum is taken.
TEST_F(SaveStepTest, TheContentStepsGameSaveWritesNoSlotWithoutItsNameFormat) {
  env.FakeAt(AddressOf(guest::script::routine::SettingsSaveRecordChecksum)).Returns(0x5EED);
  // Comparing the operation count at each ask gives the order of events: 0 means before the
  // content write, 1 after it.
  std::vector<size_t> asked;  // the content operations done at each ask for the manager
  env.FakeAt(AddressOf(guest::script::routine::SaveManagerInstance)).Does([&](PPCContext& c, u8*) {
    asked.push_back(ops.size());
    c.r3.u64 = manager;
  });
  Describe(16);
  g.Write<u8>(manager + request::kPrecheck, 0);
  g.Write<s32>(manager + offsetof(SaveManager, owner_index), 0);
  g.Write<u32>(guest::core::title::kPlatformBusyWord, 0);
  status = 0;
  ops.clear();
  asked.clear();
  // The call count is taken just before the step, so the later comparison covers this step's
  // probes alone.
  const size_t probes = exists->calls().size();
  EXPECT_EQ(Run(1), 10u);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), 1u) << "the writer asks after the content is written";
  EXPECT_EQ(ops.size(), 1u) << "the content alone";
  EXPECT_EQ(exists->calls().size(), probes);
  EXPECT_EQ(g.Read<u32>(owner + 588), 0x5EEDu);
}

// A save-data element with two data blocks (the second disabled), three
// slots and one description record, submitted to the manager whose hand-over
// runs the worker's dispatch on this thread.
class SaveRequestSubmitTest : public SaveStepTest {
 protected:
  void SetUp() override {
    SaveStepTest::SetUp();
    // The hand-over runs the step before it returns, so an accepted Submit is already finished
    // when the test looks: the code has gone from 0 through 5 to 14.
    hand_over->Does([this](PPCContext&, u8*) { env.Call(AddressOf(guest::script::routine::Dispatch), manager); });
    description = env.Alloc(560);
    std::strcpy(reinterpret_cast<char*>(g.Host(description + 8)), "profile");
    PutWide(description + 48, u"first");
    PutWide(description + 304, u"second");
    element = env.Alloc(128);
    // The word at +52 selects the description record from the list at +84. The array at +92 gives
    // the number of slots, and +100 holds one enabled byte for each block listed at +104.
    g.Write<s32>(element + 52, 0);
    g.Write<u32>(element + 84, Counted({description}));
    g.Write<u32>(element + 92, Counted({0, 0, 0}));
    enabled = env.Alloc(4);
    // Only the first byte is set, which leaves block 1 disabled until a test enables it.
    g.Write<u8>(enabled, 1);
    g.Write<u32>(element + 100, enabled);
    blocks[0] = Block(100, 0x11);
    blocks[1] = Block(100, 0x22);
    g.Write<u32>(element + 104, Counted({blocks[0], blocks[1]}));
    state = env.Alloc(64);
    // This 64-bit key is taken at the time of the request. Tests change it between calls to see
    // whose key is used.
    g.Write<u64>(state + 48, 0x0102030405060708ull);
    g.Write<u32>(guest::core::title::kGlobalStateObject, state);
    pad_slots = env.Alloc(64);
    // The word at +44 is the stamp that ends up in the written data at +12 and in the first of the
    // manager's header values.
    g.Write<u32>(pad_slots + 44, 0xC0FFEE01);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, pad_slots);
    env.PutTitleText(guest::core::title::kLanguageSecondFormat, "title");
  }
  void PutWide(u32 at, std::u16string_view text) {
    // The loop runs one past the text to write the terminating zero that Wide stops at.
    for (size_t i = 0; i <= text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), i < text.size() ? text[i] : 0);
  }
  std::u16string Wide(u32 at) {
    std::u16string text;
    for (u16 c; (c = g.Read<u16>(at + 2 * static_cast<u32>(text.size()))) != 0;) text.push_back(c);
    return text;
  }
  // A counted byte array of n bytes, each `fill`.
  u32 Block(u32 n, u8 fill) {
    const u32 block = env.Alloc(4 + n) + 4;
    g.Write<u32>(block - 4, n);
    std::memset(g.Host(block), fill, n);
    return block;
  }
  void Submit(s32 slot, s32 block, u8 flag) {
    env.Call(AddressOf(guest::script::routine::SubmitSaveRequest), element, slot, block, flag);
  }
  // Reads one descriptor word by its byte offset. Since the hand-over runs inline, this is the
  // state after the step.
  u32 Desc(u32 offset) { return g.Read<u32>(manager + offsetof(SaveManager, descriptor) + offset); }

  u32 description = 0, element = 0, enabled = 0, state = 0, pad_slots = 0;
  u32 blocks[2] = {};
};

TEST_F(SaveRequestSubmitTest, AnIdleManagerWritesTheStampedSlotThroughItsWorker) {
  Submit(2, 0, 1);
  EXPECT_EQ(LoadCode(g, manager), 14u) << "state 5 ran as the slot write";
  EXPECT_EQ(exists->calls().size(), 0u) << "flag 1 makes no exists test";
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].op, AddressOf(guest::platform::routine::SaveContentWrite));
  EXPECT_EQ(ops[0].length, 100u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(ops[0].file)), "slot3");
  const u32 data = manager + offsetof(SaveManager, data_buffer);
  EXPECT_EQ(g.Read<u32>(data + 12), 0xC0FFEE01u) << "the header stamp";
  // Bytes 11 and 16 are the neighbours of the stamp at 12 to 15. Their 0x11 shows that only that
  // one word of the copied block was replaced.
  EXPECT_EQ(g.Read<u8>(data + 11), 0x11);
  EXPECT_EQ(g.Read<u8>(data + 16), 0x11);
  EXPECT_EQ(g.Read<u8>(data + 99), 0x11);
  EXPECT_EQ(Desc(offsetof(ContentDescriptor, data)), data);
  EXPECT_EQ(Desc(offsetof(ContentDescriptor, version)), 0x00123457u);
  EXPECT_EQ(g.Read<u8>(manager + offsetof(SaveManager, descriptor) + 32), 1);
  EXPECT_EQ(g.Read<u8>(manager + offsetof(SaveManager, descriptor) + 33), 1);
  EXPECT_EQ(Desc(8), manager + request::kTitleText);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(manager + offsetof(SaveManager, root_name))), "profile");
  EXPECT_EQ(Wide(manager + request::kFirstText), u"first");
  EXPECT_EQ(Wide(manager + request::kSecondText), u"second");
  EXPECT_EQ(Wide(manager + request::kTitleText), u"title") << "no title entry: the title image's text";
  EXPECT_EQ(g.Read<s32>(manager + offsetof(SaveManager, slot_index)), 2);
  EXPECT_EQ(g.Read<u32>(manager + offsetof(SaveManager, header_values)), 0xC0FFEE01u);
  EXPECT_EQ(g.Read<u64>(manager + request::kKey), 0x0102030405060708ull);

  // Without the table the stamp becomes 0 and still replaces the block's own 0x11 bytes; the write
  // itself goes ahead.
  g.Write<u32>(guest::core::title::kPlayerSlotTable, 0);
  StoreCode(g, manager, 0);
  Submit(0, 0, 1);
  EXPECT_EQ(g.Read<u32>(data + 12), 0u) << "no pad slot records: header word 0";
}

TEST_F(SaveRequestSubmitTest, RefusedIndicesChangeNothing) {
  struct Case {
    const char* what;
    s32 slot, block;
    s32 description_index;
  };
  // The element has two blocks with the second disabled, three slots and one description. Each
  // case breaks one index only, and a refusal must leave the code idle, hand nothing over and park
  // nothing.
  for (const Case c : {Case{"block -1", 0, -1, 0}, Case{"block past the array", 0, 2, 0}, Case{"disabled block", 0, 1, 0},
                       Case{"slot -1", -1, 0, 0}, Case{"slot past the array", 3, 0, 0}, Case{"description -1", 0, 0, -1},
                       Case{"description past the array", 0, 0, 1}}) {
    g.Write<s32>(element + 52, c.description_index);
    Submit(c.slot, c.block, 1);
    EXPECT_EQ(LoadCode(g, manager), 0u) << c.what;
    EXPECT_TRUE(hand_over->calls().empty()) << c.what;
    EXPECT_EQ(g.Read<u8>(manager + request::kParked), 0) << c.what;
  }
  g.Write<s32>(element + 52, 0);
  // Index 0 is now in range but its entry is 0, which is refused just like an index outside the
  // list.
  g.Write<u32>(element + 84, Counted({0}));
  Submit(0, 0, 1);
  EXPECT_TRUE(hand_over->calls().empty()) << "a missing description record";
}

// There is one place for a parked request, so a later one overwrites it. The next call on an idle
// manager sends the parked data and key but uses its own slot.
TEST_F(SaveRequestSubmitTest, ABusyManagerParksTheLatestRequestForTheNextCall) {
  StoreCode(g, manager, 13);
  Submit(1, 0, 0);
  // The second request differs from the first in slot, block, flag and key, so each parked field
  // shows which of the two was kept.
  g.Write<u8>(enabled + 1, 1);
  g.Write<u64>(state + 48, 0xAAAAull);
  Submit(2, 1, 1);
  EXPECT_EQ(LoadCode(g, manager), 13u) << "the state is untouched";
  EXPECT_TRUE(hand_over->calls().empty());
  EXPECT_EQ(g.Read<u8>(manager + request::kParked), 1);
  EXPECT_EQ(g.Read<s32>(manager + request::kParkedSlot), 2) << "the second replaced the first";
  EXPECT_EQ(g.Read<u8>(manager + request::kParkedFlag), 1);
  EXPECT_EQ(g.Read<u32>(manager + request::kParkedLength), 100u);
  EXPECT_EQ(g.Read<u64>(manager + request::kParkedKey), 0xAAAAull);
  EXPECT_EQ(g.Read<u8>(manager + offsetof(SaveManager, second_buffer)), 0x22);
  EXPECT_EQ(Desc(offsetof(ContentDescriptor, length)), 0u) << "the descriptor is untouched";

  StoreCode(g, manager, 0);
  g.Write<u64>(state + 48, 0xBBBBull);
  // Parked were slot 2, block 1 and key 0xAAAA; this call brings slot 0, block 0 and key 0xBBBB.
  // The write goes to slot 0 with the parked data and key 0xAAAA, and block 0 is not sent.
  Submit(0, 0, 1);
  EXPECT_EQ(LoadCode(g, manager), 14u);
  EXPECT_EQ(g.Read<u8>(manager + request::kParked), 0);
  EXPECT_EQ(Desc(offsetof(ContentDescriptor, data)), manager + offsetof(SaveManager, second_buffer)) << "the parked data";
  EXPECT_EQ(g.Read<u64>(manager + request::kKey), 0xAAAAull) << "and its key";
  EXPECT_EQ(g.Read<s32>(manager + offsetof(SaveManager, slot_index)), 0) << "this call's slot";
  EXPECT_EQ(g.Read<u8>(manager + offsetof(SaveManager, data_buffer)), 0) << "the idle buffer is not copied";
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(ops[0].file)), "slot1");
}

// With flag 0 the request asks once whether the file exists. If it does, the manager stays idle
// and the platform busy word becomes 10; if not, the write runs through to 14.
TEST_F(SaveRequestSubmitTest, FlagZeroStopsAtAnExistingContent) {
  for (const u32 found : {1u, 0u}) {
    exists->Returns(found);
    const size_t tests_before = exists->calls().size();
    StoreCode(g, manager, 0);
    // Cleared before each pass so that a 10 found afterwards comes from this request.
    g.Write<u32>(guest::core::title::kPlatformBusyWord, 0);
    Submit(0, 0, 0);
    ASSERT_EQ(exists->calls().size() - tests_before, 1u) << found;
    EXPECT_EQ(LoadCode(g, manager), found ? 0u : 14u) << found;
    if (found) {
      EXPECT_EQ(g.Read<u32>(guest::core::title::kPlatformBusyWord), 10u);
    }
  }
}

TEST_F(SaveRequestSubmitTest, ABlockPastTheManagerBuffersIsRefusedWhole) {
  // A block of exactly the buffer's size is accepted and one byte more is refused. Both are tried
  // against a busy manager, which would park the block, and an idle one, which would write it.
  for (const u32 n : {kDataBufferSize, kDataBufferSize + 1}) {
    const u32 big = Block(n, 0x33);
    g.Write<u32>(element + 104, Counted({big, blocks[1]}));
    for (const bool busy : {true, false}) {
      StoreCode(g, manager, busy ? 13 : 0);
      // The busy pass may leave a parked request, and the idle pass after it would then send that
      // one instead of its own block.
      g.Write<u8>(manager + request::kParked, 0);
      std::memset(g.Host(manager + offsetof(SaveManager, second_buffer)), 0, 16);
      std::memset(g.Host(manager + offsetof(SaveManager, data_buffer)), 0, 16);
      ops.clear();
      Submit(0, 0, 1);
      const bool fits = n == kDataBufferSize;
      EXPECT_EQ(g.Read<u8>(manager + request::kParked), busy && fits ? 1 : 0) << n << busy;
      EXPECT_EQ(ops.size(), !busy && fits ? 1u : 0u) << n << busy;
      EXPECT_EQ(LoadCode(g, manager), busy ? 13u : fits ? 14u : 0u) << n << busy;
      if (!busy && fits) {
        EXPECT_EQ(ops[0].length, kDataBufferSize);
      }
      // A busy manager copies into the second buffer and an idle one into the data buffer, so the
      // check looks where this pass would have written.
      const u32 buffer = busy ? offsetof(SaveManager, second_buffer) : offsetof(SaveManager, data_buffer);
      if (!fits) {
        EXPECT_EQ(g.Read<u8>(manager + buffer + 15), 0) << "nothing copied";
      }
    }
  }
}

// Every addressed entry of the save block's neighbours is bound: the work
// method, the two owner-entry steps, the hold and its minimum-time query,
// and the two owner routines the first step calls.
TEST(SaveNeighbours, EveryAddressedEntryIsBound) {
  // No routine is faked in this environment, so the bodies found are the linked ones.
  guest::testing::GuestEnvironment env;
  for (const u32 entry : {AddressOf(guest::script::routine::Dispatch), AddressOf(guest::script::routine::SaveStepWriteContent), AddressOf(guest::script::routine::ReadRequestedContent),
                          AddressOf(guest::script::routine::SaveMessageHold), AddressOf(guest::script::routine::GetMinimumWaitTime), AddressOf(guest::script::routine::GetLoadHoldSeconds),
                          0x8219F600u, AddressOf(guest::script::routine::SettingsSaveRecordChecksum), AddressOf(guest::script::routine::SaveManagerExit)}) {
    EXPECT_NE(env.LinkedBody(entry), nullptr) << std::hex << entry;
  }
}

}  // namespace
}  // namespace corvale::guest::script::save
