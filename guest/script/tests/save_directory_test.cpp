// The save-slot directory: listener rings and replay, pending marks, the
// element runs, the space a save needs and the listed-content lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "guest/script/model/model.h"
#include "guest/script/save/save.h"
#include "guest/script/tests/object_world.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::save {
namespace {

using guest::testing::FakeFunction;

// The directory is embedded this far into its holder; most routines take the directory's address,
// while the element runs take the holder's.
constexpr u32 kDirectory = 6272;

// Lays out a directory by raw offsets with two owners, two buffers and a global holder, which each
// test then bends into the case it needs.
class SaveDirectoryTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    holder = env.Alloc(kDirectory + 256);
    dir = holder + kDirectory;
    g.Write<u32>(0x824FA3B0, holder);
    g.Write<u32>(0x824FA3C4, env.Alloc(16));
    // Owner 0 exists and owner 1 is a null pointer, so an owner index can be in range and still
    // name nothing.
    g.Write<u32>(dir + 84, Counted({env.Alloc(64), 0}));
    g.Write<u32>(dir + 104, Counted({env.Alloc(16), env.Alloc(16)}));
    flags = env.Alloc(8);
    g.Write<u32>(dir + 100, flags);
    // The value that content lookups return when a name or a selector is not found; being
    // negative, it cannot be confused with the 10s and 20s of the entries.
    g.Write<float>(0x82000A0C, -1.5f);
  }
  // Content entries named as given; the listed count.
  void List(const std::vector<std::string>& names, s32 listed) {
    const u32 block = env.Alloc(4 + 24 * static_cast<u32>(names.size()));
    // The count word carries its top bit as a flag, so code that reads the count has to mask it
    // off.
    g.Write<u32>(block, static_cast<u32>(names.size()) | 0x80000000);
    for (size_t i = 0; i < names.size(); ++i) {
      const u32 entry = block + 4 + 24 * static_cast<u32>(i);
      // The name starts at +1 and the first number at +12, so a name can have at most ten
      // characters plus its terminator before the number overwrites its end.
      std::strcpy(reinterpret_cast<char*>(g.Host(entry + 1)), names[i].c_str());
      g.Write<float>(entry + 12, 10.0f + static_cast<float>(i));
      g.Write<float>(entry + 16, 20.0f + static_cast<float>(i));
    }
    g.Write<u32>(dir + 64, block + 4);
    g.Write<s32>(dir + 56, listed);
  }
  // An object whose description is `text`.
  u32 Named(const std::string& text) {
    const u32 object = env.Alloc(16);
    names[object] = text;
    return object;
  }
  void FakeDescribe() {
    describe = &env.FakeAt(0x82168BB8).Does([this](PPCContext& c, u8* b) {
      // r5 is the size of the caller's buffer, so the text is cut to one character less and the
      // terminator always fits.
      const std::string text = names[c.r3.u32].substr(0, c.r5.u32 - 1);
      std::memcpy(b + c.r4.u32, text.c_str(), text.size() + 1);
    });
  }
  u32 holder = 0, dir = 0, flags = 0;
  std::map<u32, std::string> names;
  FakeFunction* describe = nullptr;
};

TEST_F(SaveDirectoryTest, ListenersJoinTheirRingAndHearTheReplay) {
  std::vector<std::pair<u32, u32>> heard;
  // The replay is the listener's virtual slot 18. Each call is recorded as the listener and the
  // number it was given, so a call to the wrong listener shows up too.
  FakeFunction& replay = env.AddFake("replay").Does([&](PPCContext& c, u8*) { heard.push_back({c.r3.u32, c.r4.u32}); });
  g.Write<u32>(dir + 92, Counted({0, 0, 0}));
  List({"a", "b"}, 3);
  const u32 first = Object({{18, &replay}}), second = Object({{18, &replay}}), third = Object({{18, &replay}});

  env.Call(AddressOf(guest::script::routine::AddListener), dir, 0u, first);
  // Ring heads start at +128, one word per kind. The previous link is at +8 and the next at +12,
  // and a listener alone in its ring points to itself both ways.
  EXPECT_EQ(g.Read<u32>(dir + 128), first);
  EXPECT_EQ(g.Read<u32>(first + 8), first);
  EXPECT_EQ(g.Read<u32>(first + 12), first);
  EXPECT_EQ(heard, (std::vector<std::pair<u32, u32>>{{first, 1}, {first, 2}, {first, 3}}));

  heard.clear();
  env.Call(AddressOf(guest::script::routine::AddListener), dir, 0u, second);
  env.Call(AddressOf(guest::script::routine::AddListener), dir, 0u, third);
  // A new listener goes in behind the last one, giving first, second, third and back to first; the
  // first one's previous link must move to the third.
  EXPECT_EQ(g.Read<u32>(first + 12), second);
  EXPECT_EQ(g.Read<u32>(second + 12), third);
  EXPECT_EQ(g.Read<u32>(third + 12), first);
  EXPECT_EQ(g.Read<u32>(first + 8), third);

  heard.clear();
  const u32 fourth = Object({{18, &replay}});
  env.Call(AddressOf(guest::script::routine::AddListener), dir, 1u, fourth);
  EXPECT_EQ(g.Read<u32>(dir + 132), fourth);
  EXPECT_EQ(heard, (std::vector<std::pair<u32, u32>>{{fourth, 1}, {fourth, 2}, {fourth, 0}}))
      << "listed past the array: 0";
  heard.clear();
  // Kind 2 has nothing to replay, so joining it makes no call.
  env.Call(AddressOf(guest::script::routine::AddListener), dir, 2u, Object({{18, &replay}}));
  EXPECT_TRUE(heard.empty());
}

TEST_F(SaveDirectoryTest, PendingMarksNeedTheirBufferOwnerAndGlobals) {
  struct Case {
    const char* what;
    // Chooses the routine under test: MarkLoadedBufferPending when true, MarkBufferPending when
    // false.
    bool loaded_mark;
    s32 index;
    s32 current_owner;
    u8 loaded;
    bool state_object;
    u32 pending;
  };
  const Case cases[] = {
      {"buffer", false, 1, 0, 0, true, 1},
      {"index at the count", false, 2, 0, 0, true, 0},
      {"negative index", false, -1, 0, 0, true, 0},
      {"owner pointer 0", false, 0, 1, 0, true, 0},
      {"owner out of range", false, 0, 2, 0, true, 0},
      {"no state object", false, 0, 0, 0, false, 0},
      {"loaded", true, 1, 0, 1, false, 2},
      {"not loaded", true, 1, 0, 0, true, 0},
      {"loaded, index at the count", true, 2, 0, 1, true, 0},
  };
  for (const Case& c : cases) {
    // Bit 0x10 and index 7 are set beforehand, so a refused mark must leave both as they are, and
    // an accepted one must add its bit without clearing 0x10.
    g.Write<u32>(dir + 48, 0x10);
    g.Write<s32>(dir + 108, 7);
    g.Write<s32>(dir + 52, c.current_owner);
    g.Write<u8>(flags + 1, c.loaded);
    // The loaded byte is also set for index 2, one past the two buffers, so the last case can be
    // refused only by the range check.
    g.Write<u8>(flags + 2, c.loaded);
    g.Write<u32>(0x824FA3C4, c.state_object ? env.Alloc(16) : 0);
    env.Call(c.loaded_mark ? AddressOf(guest::script::routine::MarkLoadedBufferPending) : AddressOf(guest::script::routine::MarkBufferPending), dir, c.index);
    // The plain mark is bit 1 and the loaded mark bit 2. Buffer 1 in the first case therefore
    // turns 0x10 into 0x11 and index 7 into 1.
    EXPECT_EQ(g.Read<u32>(dir + 48), 0x10 | c.pending) << c.what;
    EXPECT_EQ(g.Read<s32>(dir + 108), c.pending != 0 ? c.index : 7) << c.what;
  }
}

TEST_F(SaveDirectoryTest, ElementRunsEvaluateTheirHolderAndClearTheMarks) {
  std::vector<u32> runs;
  // Records which element each run evaluates and checks that the byte at +24 of the frame passed
  // in r4 is 1.
  env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement)).Does([&](PPCContext& c, u8* b) {
    runs.push_back(c.r3.u32);
    EXPECT_EQ(Guest(c, b).Read<u8>(c.r4.u32 + 24), 1);
  });
  // 0x13 is both pending marks plus bit 0x10; the storage run clears the two marks and must leave
  // 0x10.
  g.Write<u32>(dir + 48, 0x13);
  env.Call(AddressOf(guest::script::routine::RunStorageElement), holder);
  EXPECT_EQ(g.Read<u32>(dir + 48), 0x10u);
  // A holder of 0 means the global one. Once that is 0 as well, the next call runs nothing, so
  // three calls leave only two entries in `runs`.
  env.Call(AddressOf(guest::script::routine::RunSecondaryElement), 0u);
  g.Write<u32>(0x824FA3B0, 0);
  env.Call(AddressOf(guest::script::routine::RunSecondaryElement), 0u);
  EXPECT_EQ(runs, (std::vector<u32>{holder + 156, holder + 1164}));
}

TEST_F(SaveDirectoryTest, ListedContentsAreFoundByNameIgnoringCase) {
  FakeDescribe();
  // Five are listed but only three entries exist, so the search for "delta" has to stop at the
  // array's count.
  List({"Alpha", "BETA", "gamma"}, 5);
  struct Case {
    std::string name;
    s32 index;
    float first, second;
  };
  const Case cases[] = {{"alpha", 0, 10.0f, 20.0f},
                        {"beta", 1, 11.0f, 21.0f},
                        {"GAMMA", 2, 12.0f, 22.0f},
                        {"delta", -1, -1.5f, -1.5f},
                        {"gammaray-long", -1, -1.5f, -1.5f}};
  for (const Case& c : cases) {
    const u32 object = Named(c.name);
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::FindContentEntry), dir, object), c.index) << c.name;
    // The last argument selects the number: 0 reads +12 and 1 reads +16. Anything else gives the
    // not-found value even when the name is listed.
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::GetContentValue), dir, object, 0u), c.first) << c.name;
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::GetContentValue), dir, object, 1u), c.second) << c.name;
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::GetContentValue), dir, object, 2u), -1.5f) << c.name;
  }
  const size_t described = describe->calls().size();
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::FindContentEntry), dir, 0u), -1);
  EXPECT_EQ(describe->calls().size(), described) << "a null object is not described";
}

TEST_F(SaveDirectoryTest, SpaceNeededCountsTheMainFileAndEverySlot) {
  const u32 limits = env.Alloc(128);
  g.Write<u32>(limits + 116, 0x1000);
  g.Write<u32>(0x824FA3B8, limits);
  // The four slots are all null, so the slot count passed on is the length of the array and not
  // the number of slots in use.
  g.Write<u32>(dir + 92, Counted({0, 0, 0, 0}));
  FakeFunction& size = env.FakeAt(AddressOf(guest::platform::routine::StorageSpaceForSave)).Returns(0x9000);
  env.FakeAt(AddressOf(guest::script::routine::GetSnapshotCapacity)).Returns(0x300);
  // The storage routine's answer is returned unchanged; the directory only gathers the main file's
  // size, the slot count and the snapshot capacity, in that order.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetSpaceNeeded), dir), 0x9000u);
  ASSERT_EQ(size.calls().size(), 1u);
  EXPECT_EQ(size.calls()[0].r[0], 0x1000u);
  EXPECT_EQ(size.calls()[0].r[1], 4u);
  EXPECT_EQ(size.calls()[0].r[2], 0x300u);
}

}  // namespace
}  // namespace corvale::guest::script::save
