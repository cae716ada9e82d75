// The widget screen's message queue, the Class217 part's copy with its
// owner-relative handles, Class130's copy virtual and the sized passes of
// Class218 (over the target reference record's) and the handle-list node.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ui {
namespace {

constexpr u32 kQueue = 0x82209A68, kRemove = 0x82209B28, kAssign217 = 0x82208070, kAssign130 = 0x82209A08;
constexpr u32 kSized218 = 0x82208440, kSizedHandleList = 0x82208F90;
// The count word sits directly behind the last of 1024 records of 12 bytes: 340 + 12 * 1024 =
// 12628.
constexpr u32 kMessages = 340, kCount = 12628;
constexpr u32 kWake = AddressOf(guest::objects::routine::SpatialNodeAttachToOwner);

class ScreenRecordsTest : public guest::testing::ClassRowTest {
 protected:
  static constexpr u32 kBegin = AddressOf(guest::core::routine::ChunkReaderBeginSized);
  static constexpr u32 kEnd = AddressOf(guest::core::routine::ChunkReaderEndSized);

  // The tests count on the zero fill: a new screen starts with count 0, and words that were never
  // written are expected to read 0.
  u32 Zeroed(u32 bytes) {
    const u32 at = env.Alloc(bytes);
    std::memset(g.Host(at), 0, bytes);
    return at;
  }
  // Journals the sized block's opening and closing and the steps (two
  // arguments each), runs the sized pass and answers the reader it opened.
  u32 RunSizedPass(u32 address, u32 object, u32 stream, std::initializer_list<u32> steps) {
    Track(kBegin, 3);
    Track(kEnd, 1);
    for (const u32 at : steps) Track(at, 2);
    // The journal must be empty before the call, because the opening of the block is looked up as
    // its first line.
    journal.clear();
    env.Call(address, object, stream);
    EXPECT_FALSE(journal.empty());
    // The pass chooses the reader's address itself, so it is read back from the opening line:
    // characters 9 to 16 hold the first argument in hex. An empty journal has already failed the
    // expectation above and answers 0, which avoids indexing an empty vector.
    return journal.empty() ? 0 : static_cast<u32>(std::stoul(journal[0].substr(9, 8), nullptr, 16));
  }
};

class MessageQueueTest : public ScreenRecordsTest {
 protected:
  void SetUp() override {
    // Room for 1100 records, more than the 1024 that count, so record 1024 and the count word
    // under it can be written and read inside the block.
    screen = Zeroed(kMessages + 12 * 1100 + 16);
    // The faked cast answers its argument plus one, so a wake journalled with 0x5C01 shows that
    // the cast's result was passed on and not the raw word at +4.
    g.Write<u32>(screen + 4, 0x5C00);
    F(AddressOf(guest::script::routine::Class130DynamicCast)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 + 1; });
    Track(kWake, 1);
  }
  // Takes at least three words. They go to a newly allocated block on each call, so a repeated
  // message is known by its contents and not by its address.
  void Queue(std::vector<u32> words) {
    const u32 message = Zeroed(12);
    for (u32 i = 0; i < 3; ++i) g.Write<u32>(message + 4 * i, words[i]);
    env.Call(kQueue, screen, message);
  }
  std::vector<u32> At(u32 index) {
    std::vector<u32> words;
    for (u32 i = 0; i < 3; ++i) words.push_back(g.Read<u32>(screen + kMessages + 12 * index + 4 * i));
    return words;
  }
  // Read as signed because a damaged count of -1 is one of the tested cases.
  s32 Count() { return g.Read<s32>(screen + kCount); }
  u32 screen = 0;
};

TEST_F(MessageQueueTest, ARepeatOfTheLastMessageIsStoredOnceAndEachStoreWakesTheSceneObject) {
  // The two differ in the third word only, so a comparison that stopped after two words would drop
  // b as a repeat.
  const std::vector<u32> a{1, 2, 3}, b{1, 2, 4};
  Queue(a);
  Queue(a);
  EXPECT_EQ(Count(), 1);
  Queue(b);
  // This equals record 0 but not the last record, which is b, so it is stored again. A search
  // through the whole queue would leave the count at 2.
  Queue(a);
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(At(0), a);
  EXPECT_EQ(At(1), b);
  EXPECT_EQ(At(2), a);
  EXPECT_EQ(journal, std::vector<std::string>(3, Line(kWake, {0x5C01})));
}

TEST_F(MessageQueueTest, AFullOrDamagedQueueDropsTheMessage) {
  // 1024 is the full queue, 5000 lies beyond it and -1 below it. In each case the count stays as
  // it was and nothing is woken.
  for (const s32 count : {1024, 5000, -1}) {
    journal.clear();
    g.Write<s32>(screen + kCount, count);
    Queue({7, 8, 9});
    EXPECT_EQ(Count(), count);
    EXPECT_TRUE(journal.empty()) << count;
  }
  // Without a scene object the message is stored all the same.
  g.Write<s32>(screen + kCount, 1023);
  F(AddressOf(guest::script::routine::Class130DynamicCast)).Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  Queue({7, 8, 9});
  // The count of 1023 is the highest that still accepts a message: it goes into the last record
  // and the count becomes 1024.
  EXPECT_EQ(Count(), 1024);
  EXPECT_EQ(At(1023), (std::vector<u32>{7, 8, 9}));
  EXPECT_TRUE(journal.empty());
}

TEST_F(MessageQueueTest, RemovalBlanksTheMessagesThatNameTheWordAndKeepsTheCount) {
  Queue({1, 0x77, 2});
  Queue({3, 4, 0x77});
  Queue({0x77, 5, 6});  // the code word does not count
  // Each of the three stores journalled a wake of its own, and these must not mix with the
  // removal's.
  journal.clear();
  env.Call(kRemove, screen, 0x77u);
  // Blanked records stay in place as three zero words, so the later messages keep their index.
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(At(0), (std::vector<u32>{0, 0, 0}));
  EXPECT_EQ(At(1), (std::vector<u32>{0, 0, 0}));
  EXPECT_EQ(At(2), (std::vector<u32>{0x77, 5, 6}));
  // Two messages were blanked, yet the scene object is woken once for the whole pass. The second
  // removal matches nothing and wakes nobody.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kWake, {0x5C01})}));
  journal.clear();
  env.Call(kRemove, screen, 0x99u);
  EXPECT_EQ(At(2), (std::vector<u32>{0x77, 5, 6}));
  EXPECT_TRUE(journal.empty());
}

TEST_F(MessageQueueTest, RemovalWalksNoFurtherThanTheMessagesThatFit) {
  // A message 1024 would lie over the count word itself.
  for (const u32 index : {1023u, 1024u}) g.Write<u32>(screen + kMessages + 12 * index + 4, 0x77);
  // Written after the planted words, since the count is also the first word of record 1024. It
  // claims far more messages than fit, so only the walk's own limit can stop it.
  g.Write<s32>(screen + kCount, 100000);
  env.Call(kRemove, screen, 0x77u);
  EXPECT_EQ(At(1023), (std::vector<u32>{0, 0, 0}));
  // The first word is the untouched count, and the 0x77 behind it survives although it would have
  // matched.
  EXPECT_EQ(At(1024), (std::vector<u32>{100000, 0x77, 0}));
}

TEST_F(ScreenRecordsTest, Class217sCopyRepointsHandlesThatNamedTheSourcesOwnOwner) {
  constexpr u32 kType = 0x1820;
  const u32 source = Zeroed(48), destination = Zeroed(48);
  // Managed objects in the handle table: the source's Class182 owner, the
  // destination's and one unrelated object.
  auto managed = [&](u32 handle) {
    const u32 object = Zeroed(80);
    g.Write<u32>(object + 68, handle);
    // The low half of a handle picks the table slot and the object's +68 holds the whole handle.
    // 0x00040005 leads to slot 5, where the object carries 0x00010005, so the two do not match.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    return object;
  };
  const u32 source_owner = managed(0x00010005), destination_owner = managed(0x00020006);
  managed(0x00030007);
  Answer(AddressOf(guest::script::routine::Class182GetType), kType);
  // The fake below captures this by reference, so each case can give the destination an owner or
  // take it away.
  u32 destination_has = destination_owner;
  F(AddressOf(guest::core::routine::FindFirstOfType)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, kType);
    c.r3.u64 = c.r3.u32 == source ? source_owner : c.r3.u32 == destination ? destination_has : 0;
  });
  Track(AddressOf(guest::objects::routine::OwnedPtrAssign), 2);
  struct Case {
    u32 b, c;      // the source's handles B (+20) and C (+32)
    bool owner;    // the destination has a Class182 owner
    u32 want_b, want_c;
  };
  // In the first case B names the source's owner 0x00010005 and becomes the destination's
  // 0x00020006, while C names the unrelated object and is copied as it is. The second case swaps
  // the two fields. In the third the destination has no owner, so B becomes 0.
  for (const Case& k : {Case{0x00010005, 0x00030007, true, 0x00020006, 0x00030007},
                        Case{0x00030007, 0x00010005, true, 0x00030007, 0x00020006},
                        Case{0x00010005, 0, false, 0, 0},
                        Case{0x00040005, 0x00010006, true, 0x00040005, 0x00010006}}) {  // stale handles stay
    journal.clear();
    destination_has = k.owner ? destination_owner : 0;
    // Each word carries its own offset, +24 for example holding 0x118, so a word copied from the
    // wrong place shows up.
    for (u32 at = 8; at < 40; at += 4) g.Write<u32>(source + at, 0x100 + at);
    g.Write<u32>(source + 20, k.b);
    g.Write<u32>(source + 32, k.c);
    EXPECT_EQ(env.Call<u32>(kAssign217, destination, source), destination);
    // The words at +28 and +40 are absent here because they are handed to OwnedPtrAssign, which
    // the journal check covers.
    for (const u32 at : {8u, 12u, 16u, 24u, 36u}) EXPECT_EQ(g.Read<u32>(destination + at), 0x100 + at) << at;
    EXPECT_EQ(g.Read<u32>(destination + 20), k.want_b) << k.b;
    EXPECT_EQ(g.Read<u32>(destination + 32), k.want_c) << k.c;
    EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::objects::routine::OwnedPtrAssign), {destination + 28, source + 28}),
                                                 Line(AddressOf(guest::objects::routine::OwnedPtrAssign), {destination + 40, source + 40})}));
  }
}

TEST_F(ScreenRecordsTest, Class130sCopyCastsTheSourceThenCopiesTheSceneAndTwoBlockParts) {
  constexpr u32 kCast = AddressOf(guest::script::routine::Class130DynamicCast);
  constexpr u32 kScene = AddressOf(guest::render::routine::LinkedSpatialNodeCopyFrom);
  constexpr u32 kBlocks = AddressOf(guest::script::routine::CopyTwoBlockRecord);
  // The cast answers 0x7000, unlike the source 0x6800, so the two copies show that they read from
  // the cast's result. The destination 0x6000 is used without a cast.
  Track(kCast, 1, 0x7000);
  Track(kScene, 2);
  Track(kBlocks, 2);
  env.Call(kAssign130, 0x6000u, 0x6800u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kCast, {0x6800}), Line(kScene, {0x6000, 0x7000}),
                                               Line(kBlocks, {0x6000 + 400, 0x7000 + 400})}));
}

TEST_F(ScreenRecordsTest, TheSizedPassesRunTheBasePartThenTheHandleArrays) {
  constexpr u32 kBase217 = AddressOf(guest::script::elements::routine::TargetRefRecordLoadSized);
  constexpr u32 kBaseNode = AddressOf(guest::script::routine::HandleNodeLoadSized);
  constexpr u32 kArray = AddressOf(guest::script::routine::HandleArrayVisit);
  const u32 o = 0x6000;
  // HandleNodeLoadSized is tracked although this pass is not expected to call it: a call would add
  // a line and break the comparison.
  u32 reader = RunSizedPass(kSized218, o, 0x51, {kBase217, kBaseNode, kArray});
  // The base part gets the stream 0x51 itself, while the arrays at +48 and +52 are read through
  // the reader opened on it. All of them run before the block is closed.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kBegin, {reader, 0x51, 2}), Line(kBase217, {o, 0x51}),
                                               Line(kArray, {o + 48, reader}), Line(kArray, {o + 52, reader}),
                                               Line(kEnd, {reader})}));
  reader = RunSizedPass(kSizedHandleList, o, 0x52, {kBaseNode, kArray});
  // This pass opens its block with 1 where the other passes 2, and it has a single array, at +12.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kBegin, {reader, 0x52, 1}), Line(kBaseNode, {o, 0x52}),
                                               Line(kArray, {o + 12, reader}), Line(kEnd, {reader})}));
}

}  // namespace
}  // namespace corvale::guest::script::ui
