// Element queries and scene routines through their guest addresses: channels
// 0-23 and the text channel, entry references by slot key and by index, the
// keyed-source dispatch, the scene object switch in each binding mode with the
// watchers told, the plane pick with and without a view, and meter bars with
// and without their marker; the neighbours' routines are fakes at their
// addresses.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/effects/routines.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {
namespace {

namespace title = guest::core::title;

constexpr u32 kGetElementChannel = 0x821A6F40, kGetElementChannelText = 0x821A7088;
constexpr u32 kBySlotKey = 0x821A5CA0, kByIndex = 0x821A5D90, kDispatchByKeyPair = 0x821A7900;
constexpr u32 kSetActiveFlag = 0x821A67C8, kPickPlanePoint = 0x821A6A90, kDrawMeterBar = 0x821A6DD8;
constexpr u32 kElementVtable = 0x82007A00;
// Neither value equals the number its title constant is named for, so a routine that used a
// literal 0 or 1 instead of reading title data would return something other than -3 or 7 and fail.
constexpr float kF0 = -3.0f, kF1 = 7.0f;

class SceneTest : public guest::testing::GuestTest {
 protected:
  // Tests whose arithmetic needs a real 0 or 1 write the title constants again after this has run.
  void SetUp() override {
    env.PutTitle<float>(title::kFloatZero, kF0);
    env.PutTitle<float>(title::kFloatOne, kF1);
  }
  // Builds a guest array whose count sits in the word just before the data, and returns the data
  // address, not the start of the allocation. An empty list still gives a nonzero address with a
  // count of 0, which differs from a null array.
  u32 Counted(const std::vector<u32>& words) {
    const u32 data = env.Alloc(8 + 4 * static_cast<u32>(words.size())) + 4;
    g.Write<u32>(data - 4, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(data + 4 * static_cast<u32>(i), words[i]);
    return data;
  }
  // An object registered in the handle table under `handle`.
  u32 Live(u32 handle, u32 size = 128) {
    const u32 object = env.Alloc(size);
    g.Write<u32>(object + 68, handle);
    // Only the low half of the handle picks the table slot, so 0x20007 and 0x30007 share slot 7.
    // The full handle stored at +68 is what tells a live handle from a stale one.
    g.Write<u32>(title::kHandleTable + 4 * (handle & 0xFFFF), object);
    return object;
  }
  // The fakes append here in the order they run, so comparing the whole list checks order and
  // count together. Tests that loop over cases clear it before each one.
  std::vector<std::string> calls;
};

TEST_F(SceneTest, ChannelsReadTheirFieldOrTheDefaults) {
  const u32 element = env.Alloc(320);
  // Every word first holds its own offset as a float, so an expected value in the table below is
  // also the offset the channel reads: channel 3 gives 96 because it reads +96. The vtable and
  // flag words are overwritten afterwards.
  for (u32 at = 0; at < 320; at += 4) g.Write<float>(element + at, static_cast<float>(at));
  g.Write<u32>(element, kElementVtable);
  g.Write<u32>(element + 24, 0);
  // The slot gets an output address in r4 and writes two floats there; channel 12 returns the
  // first, 1.25, and channel 13 the second, 2.5.
  const u32 slot17 = env.AddFake("slot 17").Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.Write<float>(c.r4.u32, 1.25f);
    guest.Write<float>(c.r4.u32 + 4, 2.5f);
  }).address();
  std::vector<u32> table(18, 0);
  table[17] = slot17;
  env.PutTitleVtable(kElementVtable, {table[0], table[1], table[2], table[3], table[4], table[5], table[6], table[7], table[8],
                                      table[9], table[10], table[11], table[12], table[13], table[14], table[15], table[16], table[17]});
  // A negative index shows that channel 15 converts the result as signed: -2 must come out as
  // -2.0, where an unsigned reading would give about 4.29 billion.
  env.FakeAt(AddressOf(routine::TrackedElementGetChildIndex)).Returns(static_cast<u64>(-2));
  // Channels 0 to 11 read four groups of three floats that start 16 bytes apart, so +92, +108,
  // +124 and +140 are skipped. Codes without a value, including 100 and 0xFFFFFFFF, fall back to
  // the title's zero, here -3.
  const std::vector<std::pair<u32, float>> cases{
      {0, 80}, {1, 84}, {2, 88}, {3, 96}, {4, 100}, {5, 104}, {6, 112}, {7, 116}, {8, 120}, {9, 128}, {10, 132}, {11, 136},
      {12, 1.25f}, {13, 2.5f}, {14, 176}, {15, -2.0f}, {16, kF0}, {17, kF0}, {18, kF0}, {19, kF0}, {20, 160}, {21, 164},
      {22, 168}, {23, kF0}, {100, kF0}, {0xFFFFFFFF, kF0}};
  for (const auto& [code, want] : cases) EXPECT_EQ(env.Call<float>(kGetElementChannel, code, element), want) << code;
  // Channel 19 gave the title's zero above while the flag word was 0; with this bit set it gives
  // the title's one, here 7.
  g.Write<u32>(element + 24, 0x2);
  EXPECT_EQ(env.Call<float>(kGetElementChannel, 19u, element), kF1) << "bit 0x2 of the flag word";
}

TEST_F(SceneTest, OnlyTheTextChannelCopiesTheElementsTextWithinTheBuffer) {
  const u32 element = env.Alloc(320), text = env.Alloc(16), buffer = env.Alloc(16);
  const char16_t letters[] = u"abcd";
  // Five units are written, so the text in guest memory carries its own terminator after the four
  // letters.
  for (u32 i = 0; i < 5; ++i) g.Write<u16>(text + 2 * i, static_cast<u16>(letters[i]));
  env.FakeAt(AddressOf(guest::script::routine::GetTargetPointerOrDefault)).Returns(text);
  for (const u32 code : {15u, 17u, 0u}) {
    // A marker value in the buffer: codes other than 16 must leave it alone and not even write an
    // empty string.
    g.Write<u16>(buffer, 0x5A5A);
    env.Call(kGetElementChannelText, code, element, buffer, 8);
    EXPECT_EQ(g.Read<u16>(buffer), 0x5A5Au) << code;
  }
  // The size counts 16-bit units and includes the terminator, so 3 leaves room for two letters and
  // a zero.
  env.Call(kGetElementChannelText, 16u, element, buffer, 3);
  EXPECT_EQ(g.Read<u16>(buffer), u'a');
  EXPECT_EQ(g.Read<u16>(buffer + 2), u'b');
  EXPECT_EQ(g.Read<u16>(buffer + 4), 0u) << "cut to the size, terminated";
}

TEST_F(SceneTest, EntryReferencesNameTheEntryOrTheObjectItself) {
  const u32 object = env.Alloc(128);
  g.Write<u32>(object + 68, 0x10005);
  std::vector<u32> entries;
  // Each id carries its array index in the low half: 0x20001 sits at index 1 and 0x30003 at index
  // 3. Index 2 is left null to stand for an empty slot.
  for (const u32 id : {0x10000u, 0x20001u, 0u, 0x30003u}) {
    u32 e = 0;
    if (id != 0) {
      e = env.Alloc(48);
      g.Write<u32>(e + 32, id);
    }
    entries.push_back(e);
  }
  g.Write<u32>(object + 88, Counted(entries));
  const u32 out = env.Alloc(8);
  // A key leads to the slot in its low half, and the entry there must hold the same id before the
  // offset is applied. From 0x20001, offset 2 reaches index 3 and yields 0x30003. 0x90001 also
  // reaches slot 1 but does not match, and 0x20009 with offset -8 yields nothing although 9 - 8 is
  // a filled slot. The object's handle is still returned in these cases; it is 0 only without an
  // object.
  struct Case {
    const char* name;
    u32 object, key;
    s32 offset;
    u32 handle, entry;
  } by_key[] = {
      {"the key's own entry", object, 0x20001, 0, 0x10005, 0x20001}, {"two on", object, 0x20001, 2, 0x10005, 0x30003},
      {"one back", object, 0x20001, -1, 0x10005, 0x10000},          {"an empty slot", object, 0x20001, 1, 0x10005, 0},
      {"before the start", object, 0x20001, -2, 0x10005, 0},       {"past the end", object, 0x20001, 3, 0x10005, 0},
      {"a key of another id", object, 0x90001, 0, 0x10005, 0},     {"a slot past the array", object, 0x20009, -8, 0x10005, 0},
      {"key 0", object, 0, 0, 0x10005, 0},                         {"no object", 0, 0x20001, 0, 0, 0},
  };
  for (const Case& c : by_key) {
    SCOPED_TRACE(c.name);
    // Several cases expect 0, so both words start as something else; a word the routine failed to
    // write would show up as 0xEEEE.
    g.Write<u32>(out, 0xEEEE);
    g.Write<u32>(out + 4, 0xEEEE);
    EXPECT_EQ(env.Call<u32>(kBySlotKey, out, c.object, c.key, c.offset), out);
    EXPECT_EQ(g.Read<u32>(out), c.handle);
    EXPECT_EQ(g.Read<u32>(out + 4), c.entry);
  }
  // Here the index is used directly and no id is compared. Index 4 equals the count and -1 lies
  // before the start; both give the object's handle with no entry.
  const std::vector<std::tuple<u32, s32, u32, u32>> by_index{
      {object, 1, 0x10005, 0x20001}, {object, 3, 0x10005, 0x30003}, {object, 2, 0x10005, 0},
      {object, 4, 0x10005, 0},       {object, -1, 0x10005, 0},       {0, 0, 0, 0}};
  for (const auto& [o, index, handle, entry] : by_index) {
    SCOPED_TRACE(index);
    env.Call(kByIndex, out, o, index);
    EXPECT_EQ(g.Read<u32>(out), handle);
    EXPECT_EQ(g.Read<u32>(out + 4), entry);
  }
}

TEST_F(SceneTest, TheKeyPairDispatchStopsAtTheFirstSourceThatAnswers) {
  std::vector<u32> asked;
  std::vector<u32> answering;
  // Stands in for the source evaluation: it notes the name at +16 of each source asked, checks
  // that the last two arguments of the dispatch arrive unchanged in r4 and r5, and writes the name
  // as the float result only when that source is set to answer.
  env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatSource)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    asked.push_back(guest.Read<u32>(c.r3.u32 + 16));
    EXPECT_EQ(c.r4.u32, 0xA0u);
    EXPECT_EQ(c.r5.u32, 0xB0u);
    const bool answers = std::find(answering.begin(), answering.end(), guest.Read<u32>(c.r3.u32 + 16)) != answering.end();
    if (answers) guest.Write<float>(c.r6.u32, static_cast<float>(guest.Read<u32>(c.r3.u32 + 16)));
    c.r3.u64 = answers ? 0x100 | 1 : 0x100;  // only the low byte counts
  });
  // The key pair lies at +8 and +12. The word at +16 matters only to the fake above, as the name
  // by which a source is recognised.
  auto source = [&](u32 k0, u32 k1, u32 name) {
    const u32 e = env.Alloc(32);
    g.Write<u32>(e + 8, k0);
    g.Write<u32>(e + 12, k1);
    g.Write<u32>(e + 16, name);
    return e;
  };
  const u32 key = env.Alloc(8), field = env.Alloc(4);
  g.Write<u32>(key, 0x10005);
  g.Write<u32>(key + 4, 27);
  // Only sources 2, 4 and 5 match both words of the key (0x10005, 27). Source 1 differs in the
  // second word, source 3 in the first, and the null entry must be passed over.
  g.Write<u32>(field, Counted({source(0x10005, 26, 1), 0, source(0x10005, 27, 2), source(0x10006, 27, 3),
                               source(0x10005, 27, 4), source(0x10005, 27, 5)}));
  // Source 2 matches but declines, so the search goes on to 4, takes its value 4.0 and never asks
  // 5.
  answering = {4};
  EXPECT_EQ(env.Call<float>(kDispatchByKeyPair, field, key, 0xA0u, 0xB0u), 4.0f);
  EXPECT_EQ(asked, (std::vector<u32>{2, 4}));
  // With no source answering, all three matches are tried in array order and the result is the
  // title's zero, here -3.
  answering = {};
  asked.clear();
  EXPECT_EQ(env.Call<float>(kDispatchByKeyPair, field, key, 0xA0u, 0xB0u), kF0);
  EXPECT_EQ(asked, (std::vector<u32>{2, 4, 5}));
  // The routine receives the address of the field that points to the array, so both a null pointer
  // in that field and an array with count 0 have to give the default.
  for (const u32 empty : {0u, Counted({})}) {
    g.Write<u32>(field, empty);
    EXPECT_EQ(env.Call<float>(kDispatchByKeyPair, field, key, 0xA0u, 0xB0u), kF0);
  }
}

TEST_F(SceneTest, SwitchingASceneObjectBindsByModeAndTellsTheWatchers) {
  const u32 state = env.Alloc(128);
  g.Write<u32>(title::kGlobalStateObject, state);
  // The current revision. A scene object that is switched on takes this number, and in mode 1 an
  // older number of its own causes the matrix step to run.
  g.Write<u32>(state + 104, 9);
  const u32 bound = Live(0x20007);
  // The node's matrix and flag steps; one watcher of the world's objects,
  // whose position is asked for when it is told.
  u32 object = 0;
  // The fakes log addresses as offsets from the scene object, so the expected text is the same
  // wherever it is allocated. They capture `object` by reference, which is why each case must
  // assign it before making the call.
  env.FakeAt(AddressOf(guest::render::routine::SetMatrixAndNotify)).Does([&](PPCContext& c, u8*) {
    calls.push_back(fmt::format("matrix +{} +{}", c.r3.u32 - object, c.r4.u32 - object));
  });
  env.FakeAt(AddressOf(guest::effects::routine::SetActivationFlags)).Does([&](PPCContext& c, u8*) {
    calls.push_back(fmt::format("flags +{} set {} clear {}", c.r3.u32 - object, c.r4.u32, c.r5.u32));
  });
  const u32 watcher = env.Alloc(1024);
  g.Write<u32>(watcher + offsetof(flow::WorldObject, flags), flow::kEntityPropagates);
  g.Write<u32>(guest::script::title::kWorldObjectTable, watcher);
  g.Write<s32>(guest::script::title::kWorldObjectCount, 1);
  const u32 placement = env.Alloc(64);
  // Being told is observed through this call, which has to return a usable address because the
  // caller goes on to use the watcher's position.
  env.FakeAt(AddressOf(guest::script::routine::GetRefreshedSubobject)).Does([&](PPCContext& c, u8*) {
    calls.push_back(c.r3.u32 == watcher ? "watcher told" : "another object told");
    c.r3.u64 = placement;
  });
  // 0x1234 and 0x66 are the values put in the bound and mode fields before the call, so expecting
  // them means the routine wrote nothing there. The stale handle 0x30007 reaches the same table
  // slot as 0x20007, but the object there holds 0x20007, so 0 is bound. Switching off, like a
  // repeated state, leaves both fields as they were.
  struct Case {
    const char* name;
    u32 mode, handle;
    u8 was, active;
    u32 revision;
    u32 want_bound;
    u8 want_mode;
    std::vector<std::string> calls;
  } cases[] = {
      {"mode 1 with a new revision", 1, 0, 0, 1, 3, 0, 1, {"matrix +208 +256", "flags +208 set 1 clear 0", "watcher told"}},
      {"mode 2, a live handle", 2, 0x20007, 0, 1, 9, bound, 2, {"flags +208 set 1 clear 0", "watcher told"}},
      {"mode 2, a stale handle", 2, 0x30007, 0, 1, 9, 0, 2, {"flags +208 set 1 clear 0", "watcher told"}},
      {"mode 4", 4, 0, 0, 1, 9, 0, 4, {"flags +208 set 1 clear 0", "watcher told"}},
      {"another mode binds nothing", 3, 0, 0, 1, 9, 0x1234, 0x66, {"flags +208 set 1 clear 0", "watcher told"}},
      {"off", 2, 0x20007, 1, 0, 3, 0x1234, 0x66, {"flags +208 set 0 clear 1", "watcher told"}},
      {"already on", 1, 0, 1, 1, 3, 0x1234, 0x66, {}},
      {"already off", 1, 0, 0, 0, 3, 0x1234, 0x66, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    object = env.Alloc(336);
    g.Write<u32>(object + 188, c.mode);
    g.Write<u32>(object + 192, c.handle);
    g.Write<u32>(object + 240, c.revision);
    // Sixteen distinct values, so the check at the end of the loop catches any element of the
    // matrix at +256 that is changed or moved.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(object + 256 + 4 * i, static_cast<float>(i));
    g.Write<u32>(object + 320, 0x1234);
    // The active state is only the low bit. The extra 0x40 keeps the byte nonzero even when the
    // object is off, so a test of the whole byte would take an object that is off for one that is
    // on.
    g.Write<u8>(object + 324, static_cast<u8>(0x40 | c.was));
    g.Write<u8>(object + 325, 0x66);
    env.Call(kSetActiveFlag, object, c.active);
    EXPECT_EQ(calls, c.calls);
    const bool switched = c.was != c.active;
    EXPECT_EQ(g.Read<u32>(object + 320), c.want_bound);
    EXPECT_EQ(g.Read<u8>(object + 325), c.want_mode);
    // The revision is brought up to 9 only by a real switch to on. The "off" and "already on"
    // cases start at 3 and must stay at 3.
    EXPECT_EQ(g.Read<u32>(object + 240), switched && c.active != 0 ? 9u : c.revision);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<float>(object + 256 + 4 * i), static_cast<float>(i)) << "the node's own matrix";
  }
}

class PlanePickTest : public SceneTest {
 protected:
  void SetUp() override {
    // The base runs first because it writes -3 and 7 into the same constants; in the other order
    // the ray arithmetic would run on those.
    SceneTest::SetUp();
    env.PutTitle<float>(title::kFloatZero, 0.0f);
    env.PutTitle<float>(title::kFloatOne, 1.0f);
    env.PutTitle<float>(title::kFloatEpsilon, 0.001f);
    env.PutTitle<float>(title::kMathConstFarDistance, 1000.0f);
    const u32 controls[] = {guest::script::title::kSplatXControl, guest::script::title::kSplatYControl,
                            guest::script::title::kSplatZControl};
    // Each control repeats one four-byte pattern across the vector: bytes 0 to 3 for x, 4 to 7 for
    // y and 8 to 11 for z, so a permute copies that lane into all four.
    for (u32 lane = 0; lane < 3; ++lane) {
      for (u32 w = 0; w < 4; ++w) env.PutTitle<u32>(controls[lane] + 4 * w, 0x00010203u + 0x04040404u * lane);
    }
    // The plane's normal points along y. The hit is expected at y = 0 in spite of the 55, so the
    // fourth word must not act as a distance.
    for (const auto& [i, v] : std::vector<std::pair<u32, float>>{{0, 0}, {1, 1}, {2, 0}, {3, 55}}) {
      env.PutTitle<float>(guest::script::title::kPickPlane + 4 * i, v);
    }
    // The view takes the point as it is (its two floats, then zeros).
    env.FakeAt(AddressOf(guest::render::routine::ViewUnprojectOffset)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      for (u32 i = 0; i < 4; ++i) guest.Write<u32>(c.r5.u32 + 4 * i, i < 2 ? guest.Read<u32>(c.r4.u32 + 4 * i) : 0u);
      calls.push_back(fmt::format("unproject {:X}", c.r3.u32));
    });
    // Both inverse forms give the identity here; which one ran is noted.
    for (const auto& [address, name] : {std::pair{AddressOf(guest::render::routine::VmxMaskedPermute), "permute"},
                                        std::pair{AddressOf(guest::math::routine::Mat44InverseAffine), "general"}}) {
      env.FakeAt(address).Does([this, name](PPCContext& c, u8* b) {
        Guest guest(c, b);
        for (u32 i = 0; i < 16; ++i) guest.Write<float>(c.r3.u32 + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
        calls.push_back(name);
      });
    }
  }
  // The scale goes on the first three diagonal elements only; the last stays 1. A scale of 1 gives
  // unit rows and any other scale does not.
  u32 Matrix(float scale) {
    const u32 m = env.Alloc(64);
    for (u32 i = 0; i < 16; ++i) g.Write<float>(m + 4 * i, i % 5 == 0 ? (i < 12 ? scale : 1.0f) : 0.0f);
    return m;
  }
};

// A null view means the two floats are already the answer: neither the unprojection nor an inverse
// may run, even though a matrix is passed.
TEST_F(PlanePickTest, APointWithoutAViewIsCopied) {
  const u32 point = env.Alloc(8), out = env.Alloc(8);
  g.Write<float>(point, 2.0f);
  g.Write<float>(point + 4, 5.0f);
  env.Call(kPickPlanePoint, point, 0u, Matrix(1.0f), out);
  EXPECT_EQ(g.Read<float>(out), 2.0f);
  EXPECT_EQ(g.Read<float>(out + 4), 5.0f);
  EXPECT_TRUE(calls.empty());
}

TEST_F(PlanePickTest, TheRayFromTheEyeMeetsTheGroundPlane) {
  const u32 view = env.Alloc(320), point = env.Alloc(8), out = env.Alloc(8);
  // The eye position is read from +288 of the view: (0, 10, 0), ten units above the plane.
  for (const auto& [i, v] : std::vector<std::pair<u32, float>>{{0, 0}, {1, 10}, {2, 0}, {3, 1}}) g.Write<float>(view + 288 + 4 * i, v);
  struct Case {
    const char* name;
    float x, y, scale;
    bool hit;
    // A target at y = 10 is level with the eye, so the ray never meets the plane; at y = 12 the
    // ray climbs and the plane lies behind it. Both are misses found only after the unprojection
    // and the inverse have run, so the calls are expected there too.
    const char* inverse;
  } cases[] = {{"unit rows", 2, 5, 1, true, "permute"}, {"scaled rows", 2, 5, 2, true, "general"},
               {"parallel to the plane", 2, 10, 1, false, "permute"}, {"away from the plane", 2, 12, 1, false, "permute"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    g.Write<float>(point, c.x);
    g.Write<float>(point + 4, c.y);
    // A miss has to leave the output alone, so it starts with values that no case can produce.
    g.Write<float>(out, -99.0f);
    g.Write<float>(out + 4, -99.0f);
    env.Call(kPickPlanePoint, point, view, Matrix(c.scale), out);
    EXPECT_EQ(calls, (std::vector<std::string>{fmt::format("unproject {:X}", view), c.inverse}));
    if (c.hit) {
      // From (0, 10, 0) through (2, 5, 0) to the plane y = 0: (4, 0, 0).
      EXPECT_NEAR(g.Read<float>(out), 4.0f, 1e-5f);
      EXPECT_NEAR(g.Read<float>(out + 4), 0.0f, 1e-5f);
    } else {
      EXPECT_EQ(g.Read<float>(out), -99.0f) << "unchanged";
      EXPECT_EQ(g.Read<float>(out + 4), -99.0f);
    }
  }
}

TEST_F(SceneTest, AMeterBarDrawsOneSegmentOrTheMarkerAndTheRest) {
  // Only the title's zero is put back to 0 here. The title's one is still 7 from the fixture,
  // which lets the descriptor check below tell it from a computed 1.
  env.PutTitle<float>(title::kFloatZero, 0.0f);
  env.PutTitle<float>(title::kDepthOffsetScale1, 0.5f);  // the marker's share without a value
  env.PutTitle<float>(title::kDepthBias1, 0.25f);
  env.PutTitle<float>(title::kFloatHalf, 0.75f);
  // Logs the size and word the routine has placed in its draw record, then reports an image of 11
  // by 22. Since every call reports the same size, dividing one result by the other gives exactly
  // 1 on both axes.
  env.FakeAt(AddressOf(guest::input::routine::GetLinkedImageSize)).Does([this](PPCContext& c, u8* b) {
    Guest guest(c, b);
    calls.push_back(fmt::format("evaluate ({}, {}) word {:X}", guest.Read<float>(c.r3.u32 + 88), guest.Read<float>(c.r3.u32 + 92),
                                guest.Read<u32>(c.r3.u32 + 104)));
    guest.Write<float>(c.r4.u32, 11.0f);
    guest.Write<float>(c.r4.u32 + 4, 22.0f);
    c.r3.u64 = 1;
  });
  std::vector<u32> descriptor;
  env.FakeAt(AddressOf(guest::render::routine::DrawQuad)).Does([this, &descriptor](PPCContext& c, u8* b) {
    Guest guest(c, b);
    // The fifth argument points to a pair of floats and is null when the bar is drawn without its
    // marker, so the pair is read and logged only when present.
    const u32 draw = c.r3.u32, pair = c.r8.u32;
    std::string line = fmt::format("quad {:X} {:X} {:X} {} level {} scratch ({}, {}) word {:X}", c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32,
                                   static_cast<float>(c.f[1]), guest.Read<float>(draw + 88), guest.Read<float>(draw + 92),
                                   guest.Read<u32>(draw + 104));
    if (pair != 0) line += fmt::format(" pair ({}, {})", guest.Read<float>(pair), guest.Read<float>(pair + 4));
    calls.push_back(line);
    // The quad reads its descriptor up to its corner orientation at +124.
    descriptor = {guest.Read<u32>(draw)};
    for (u32 at = 96; at < 128; at += 4) {
      // The word at +104 is already in the logged line. The remaining words give eight entries,
      // the first word and then +96 to +124, and each quad overwrites those of the one before.
      if (at != 104) descriptor.push_back(guest.Read<u32>(draw + at));
    }
  });
  const u32 part = env.Alloc(64), settings = env.Alloc(16);
  g.Write<float>(part + 40, 3.0f);
  g.Write<u32>(part + 44, 0x44);
  g.Write<float>(settings + 8, 8.0f);
  g.Write<float>(settings + 12, 10.0f);
  // The image size, then the same size again for the texture rectangle's
  // end, which becomes size / size.
  const std::string head[] = {"evaluate (8, 10) word 44", "evaluate (8, 10) word 44"};
  // With the marker, both quads take its length and the pair places them by the rest of the bar.
  // For length 10 and value 4 the rest is 6, giving 6 * 0.25 = 1.5 and 6 * 0.75 = 4.5. Value 12 is
  // cut to 10, so the rest and both offsets are 0. Value 0 uses half the length: 5, with offsets
  // 1.25 and 3.75.
  struct Case {
    const char* name;
    u8 shown;
    u8 marker;
    float value;
    std::vector<std::string> segments;
  } cases[] = {
      {"hidden", 0, 1, 4, {}},
      {"without the marker", 1, 0, 4, {"quad A B C0 0 level 3 scratch (8, 10) word 44"}},
      {"a marker below the length", 1, 1, 4,
       {"quad A B C0 0 level 3 scratch (8, 4) word 44 pair (0, 1.5)",
        "quad A B C0 0 level 3 scratch (8, 4) word 44 pair (0, 4.5)"}},
      {"a marker past the length", 1, 1, 12,
       {"quad A B C0 0 level 3 scratch (8, 10) word 44 pair (0, 0)",
        "quad A B C0 0 level 3 scratch (8, 10) word 44 pair (0, 0)"}},
      {"no marker value", 1, 1, 0,
       {"quad A B C0 0 level 3 scratch (8, 5) word 44 pair (0, 1.25)",
        "quad A B C0 0 level 3 scratch (8, 5) word 44 pair (0, 3.75)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    g.Write<u8>(part + 36, c.shown);
    g.Write<float>(part + 48, c.value);
    env.Call(kDrawMeterBar, part, 0xAu, 0xBu, 0xC0u, settings, c.marker);
    std::vector<std::string> want;
    // A hidden bar must return before it even asks for the image size, so its expected list stays
    // completely empty.
    if (c.shown != 0) want.assign(std::begin(head), std::end(head));
    want.insert(want.end(), c.segments.begin(), c.segments.end());
    EXPECT_EQ(calls, want);
    // A hidden bar draws no quad, so there is no descriptor of its own to compare.
    if (c.shown != 0) {
      // The quad descriptor's defaults: its table, the origin (zero), the
      // texture rectangle from zero, the first corner orientation; the
      // rectangle's end is the image size over the surface size (1, not
      // the title's one).
      const u32 zero = std::bit_cast<u32>(0.0f), one = std::bit_cast<u32>(1.0f);
      EXPECT_EQ(descriptor, (std::vector<u32>{0x82003B10, zero, zero, zero, zero, one, one, 0}));
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::elements
