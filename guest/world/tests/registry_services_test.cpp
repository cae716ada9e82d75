// The sound channel records, fader setting, bit-stream records and flag-pair
// query; the slot handle lookup, detail index and contact reflection; the node
// detach, the registry pool's lifetime and Class636's teardown.
#include <map>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/world/tests/world_fixture.h"
#include "guest/world/world.h"
#include "guest/core/routines.h"
#include "guest/world/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::world {
namespace {

// The table holds ten records of 80 bytes; the reset test below pins both ends of it.
constexpr u32 kTable = 0x82450938;
constexpr u32 kInterpolate = 0x820BA140;
constexpr u32 kFaderInit = 0x820B5928;
constexpr u32 kReleaseVoices = 0x820AD020;

// The fakes append one line of text per call to a shared journal. Comparing the whole journal
// therefore checks the order of the calls as well as their arguments, and a call too many fails
// the test too. The float constants go into title memory first because the routines under test
// read them from there.
class RegistryServicesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82000A10, 1.0f);
    env.PutTitle<float>(0x820019A4, 0.75f);
    // Only the low byte of r6 is printed, as that argument is a byte and the rest of the register
    // carries no meaning.
    env.FakeAt(kInterpolate).Does([this](PPCContext& c, u8*) {
      journal.push_back("fade " + std::to_string(c.r3.u32) + " i" + std::to_string(c.r4.u32) + " n" +
                        std::to_string(c.r5.u32) + " f" + std::to_string(c.r6.u32 & 0xFF) + " " +
                        std::to_string(c.f[1]));
    });
    env.FakeAt(kFaderInit).Does([this](PPCContext& c, u8*) { journal.push_back("init " + std::to_string(c.r3.u32)); });
    env.FakeAt(kReleaseVoices).Does([this](PPCContext& c, u8*) {
      journal.push_back("release " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
    });
  }
  // Builds the line the fade fake would log, with the byte argument fixed at 0, so a comparison
  // against it also demands that the caller passed 0 there.
  std::string Fade(u32 fader, u32 i, u32 n, float value) {
    return "fade " + std::to_string(fader) + " i" + std::to_string(i) + " n" + std::to_string(n) + " f0 " +
           std::to_string(static_cast<double>(value));
  }
  void Fill(u32 record, u32 size, u32 word) {
    for (u32 i = 0; i < size; i += 4) g.Write<u32>(record + i, word);
  }
  std::vector<std::string> journal;
  testing::WorldObjects objects{env};
};

TEST_F(RegistryServicesTest, AChannelStartsSilentWithFaderAOpen) {
  const u32 record = kTable + 80 * 4;
  // A nonzero fill makes a cleared word differ from one the routine left alone.
  Fill(record, 80, 0x5A5A5A5A);
  EXPECT_EQ(env.Call<u32>(0x820EA620, record), record);
  EXPECT_EQ(g.Read<u8>(record), 0);
  EXPECT_EQ(g.Read<u32>(record + 4), 0u);
  EXPECT_EQ(g.Read<float>(record + 40), 0.75f);
  EXPECT_EQ(g.Read<float>(record + 44), 0.75f);
  for (u32 at = 48; at < 80; at += 4) EXPECT_EQ(g.Read<u32>(record + at), 0u) << at;
  // Both faders are initialised before either is faded. The one at +24 then goes to 0 and the one
  // at +8 to 1, each with a count of 0.
  EXPECT_EQ(journal, (std::vector<std::string>{"init " + std::to_string(record + 8), "init " + std::to_string(record + 24),
                                               Fade(record + 24, 0, 0, 0.0f), Fade(record + 8, 0, 0, 1.0f)}));
}

TEST_F(RegistryServicesTest, AResetReleasesTheChannelsVoicesOnlyForRecordsOfTheTable) {
  struct Case {
    u32 record;
    bool in_table;
  };
  // Record 9 is the last one, and 10 and -1 fall just outside. The address 81 bytes in lies within
  // the table but not on a multiple of 80, so a bare range check would wrongly accept it.
  const Case cases[] = {{kTable, true},           {kTable + 80 * 9, true}, {kTable + 80 * 10, false},
                        {kTable - 80, false},     {kTable + 81, false}};
  for (const Case& c : cases) {
    journal.clear();
    Fill(c.record, 80, 0x5A5A5A5A);
    // The release call must carry this word, which the journal prints in decimal as 119. It has to
    // be read before the reset clears it.
    g.Write<u32>(c.record + 4, 0x77);
    env.Call(0x820EAB08, c.record);
    if (!c.in_table) {
      EXPECT_TRUE(journal.empty()) << std::hex << c.record;
      EXPECT_EQ(g.Read<u32>(c.record + 4), 0x77u);
      continue;
    }
    const u32 index = (c.record - kTable) / 80;
    // Unlike at the start, both faders are sent to 1 here, with a count of 1, and neither is
    // initialised again.
    EXPECT_EQ(journal, (std::vector<std::string>{"release " + std::to_string(index) + " 119",
                                                 Fade(c.record + 24, 0, 1, 1.0f), Fade(c.record + 8, 0, 1, 1.0f)}));
    EXPECT_EQ(g.Read<u8>(c.record), 0);
    EXPECT_EQ(g.Read<u32>(c.record + 4), 0u);
    EXPECT_EQ(g.Read<u32>(c.record + 40), 0x5A5A5A5Au) << "the levels stay";
    for (u32 at = 48; at < 80; at += 4) EXPECT_EQ(g.Read<u32>(c.record + at), 0u);
  }
}

// Each step moves both faders, the second first; the converted levels go to
// the channel's effect group only when either differs from the pair kept.
TEST_F(RegistryServicesTest, AChannelStepHandsItsLevelsOnOnlyWhenEitherChanged) {
  // The fake step moves nothing, so the levels the channel reads afterwards are the ones the test
  // wrote at +12 and +28, four bytes into each fader.
  env.FakeAt(AddressOf(guest::objects::routine::VectorStepB)).Does([this](PPCContext& c, u8*) {
    journal.push_back("step " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.s32));
  });
  // The conversion doubles a level, so that a raw level passed on shows.
  env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath)).Does([](PPCContext& c, u8* b) {
    c.f[1] = 2.0 * Guest(c, b).Read<float>(c.r3.u32);
  });
  env.FakeAt(AddressOf(guest::world::routine::EffectGroupApplyLevels)).Does([this](PPCContext& c, u8*) {
    journal.push_back("apply " + std::to_string(c.r3.s32) + " " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32) +
                      " " + std::to_string(c.f[1]) + " " + std::to_string(c.f[2]));
  });
  const u32 record = kTable + 80 * 3;
  Fill(record, 80, 0);
  g.Write<u32>(record + 4, 2);
  // The kept pair starts at values that none of the doubled levels below equal, so the first case
  // has to hand its levels on.
  g.Write<float>(record + 40, 0.75f);
  g.Write<float>(record + 44, 0.75f);
  const auto step_lines = [&](s32 elapsed) {
    return std::vector<std::string>{"step " + std::to_string(record + 24) + " " + std::to_string(elapsed),
                                    "step " + std::to_string(record + 8) + " " + std::to_string(elapsed)};
  };
  struct Case {
    float a, b;  // the levels of the faders at +8 and +24
    // The cases depend on their order, as each is compared with the pair the one before it left in
    // the record.
    bool handed_on;
  } const cases[] = {
      {0.5f, 0.25f, true},    // both differ from the kept pair
      {0.5f, 0.25f, false},   // the same levels again
      {0.125f, 0.25f, true},  // only the first fader's level moved
      {0.125f, 0.0f, true},   // only the second's
  };
  // A different elapsed time for each case shows that the argument itself reaches both faders.
  s32 elapsed = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(elapsed);
    journal.clear();
    g.Write<float>(record + 12, c.a);
    g.Write<float>(record + 28, c.b);
    env.Call(AddressOf(guest::world::routine::StepRecord80), record, elapsed);
    std::vector<std::string> expected = step_lines(elapsed);
    if (c.handed_on) {
      // The channel index 3 comes from the record's address and the 2 from its word at +4. The
      // level of the +24 fader goes first: with a = 0.125 and b = 0.25 the line ends in 0.5 and
      // then 0.25.
      expected.push_back("apply 3 2 " + std::to_string(record + 48) + " " + std::to_string(2.0 * c.b) + " " +
                         std::to_string(2.0 * c.a));
    }
    EXPECT_EQ(journal, expected);
    // The kept pair holds converted levels, not raw ones. Comparing raw levels with it would
    // report a change on every step.
    EXPECT_EQ(g.Read<float>(record + 40), 2.0f * c.b);
    EXPECT_EQ(g.Read<float>(record + 44), 2.0f * c.a);
    ++elapsed;
  }
}

TEST_F(RegistryServicesTest, SetFaderLatchesTheByteOnlyForFaderTwoWithACount) {
  struct Case {
    u32 index, count;
    bool latched;
  };
  // The latch needs both conditions: the first case has the right fader but no count, the third
  // has a count but the wrong fader.
  for (const Case c : {Case{2, 0, false}, Case{2, 3, true}, Case{1, 3, false}, Case{0, 0, false}}) {
    journal.clear();
    const u32 block = env.Alloc(64);
    g.Write<u8>(block + 48, 0x11);
    env.Call(0x820EA9E8, block, c.index, 0xBADu, c.count, u8{0x99}, 0.5f);
    // Faders are 16 bytes apart, so index 2 lies at +32 and the three of them end at +48, where
    // the byte is. The fade is issued whether or not the byte is latched, and 0x99 is not passed
    // on to it.
    EXPECT_EQ(journal, std::vector<std::string>{Fade(block + 16 * c.index, c.index, c.count, 0.5f)});
    EXPECT_EQ(g.Read<u8>(block + 48), c.latched ? 0x99 : 0x11) << c.index << " " << c.count;
  }
}

TEST_F(RegistryServicesTest, TheLinkRecordWritesItsFlagCountSubRecordsAndReferences) {
  std::vector<std::string> written;
  // Some routines take the stream first and the value second, others the record's address first;
  // the flag picks the register worth logging. It and the name are captured by value because the
  // fake runs long after this helper has returned.
  auto track = [&](u32 address, const char* name, bool first_is_stream) {
    env.FakeAt(address).Does([&, name, first_is_stream](PPCContext& c, u8*) {
      written.push_back(std::string(name) + " " + std::to_string(first_is_stream ? c.r4.u32 : c.r3.u32));
    });
  };
  track(AddressOf(guest::core::routine::BitStreamPutBit), "bit", true);
  track(AddressOf(guest::core::routine::BitStreamWriteS32), "count", true);
  track(0x820A2928, "sub", false);
  track(AddressOf(guest::core::routine::BitStreamWriteObjectRef), "ref", false);
  for (const u32 count : {0u, 2u}) {
    written.clear();
    const u32 record = env.Alloc(64);
    g.Write<u8>(record, 1);
    g.Write<u32>(record + 4, count);
    env.Call(0x820EACD8, record, 0x5000u);
    // The sub-record at +24 is written before the one at +8, so the stream does not follow the
    // layout in memory.
    std::vector<std::string> expected{"bit 1", "count " + std::to_string(count), "sub " + std::to_string(record + 24),
                                      "sub " + std::to_string(record + 8)};
    // References are consecutive words from +48: a count of 2 gives +48 and +52, and a count of 0
    // gives none.
    for (u32 i = 0; i < count; ++i) expected.push_back("ref " + std::to_string(record + 48 + 4 * i));
    EXPECT_EQ(written, expected);
  }
}

TEST_F(RegistryServicesTest, TheMarkerRecordReadsOneRawBitThenItsPackedFields) {
  std::vector<std::string> read;
  env.FakeAt(AddressOf(guest::core::routine::BitStreamReadFixed)).Does([&](PPCContext& c, u8*) {
    read.push_back("fixed " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32) + "." +
                   std::to_string(c.r6.u32) + " " + std::to_string(c.r7.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::ReadBitS32)).Does([&](PPCContext& c, u8*) { read.push_back("u16 " + std::to_string(c.r3.u32)); });
  env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef)).Does([&](PPCContext& c, u8*) {
    read.push_back("ref " + std::to_string(c.r3.u32));
  });
  const u32 buffer = env.Alloc(4);
  // Bits are numbered from the low end of the byte, so cursor 5 finds the set bit and cursor 6 a
  // clear one. Counting from the high end would find 0 at both.
  g.Write<u8>(buffer, 0b00100000);
  for (const s32 cursor : {5, 6}) {
    read.clear();
    const u32 stream = env.Alloc(24);
    g.Write<u32>(stream, buffer);
    g.Write<s32>(stream + 4, 4);
    g.Write<s32>(stream + 8, cursor);
    const u32 record = env.Alloc(32);
    env.Call(0x820EC348, record, stream);
    EXPECT_EQ(g.Read<u8>(record), cursor == 5 ? 1 : 0);
    // The faked readers leave the cursor alone, so the single step forward belongs to the raw bit.
    EXPECT_EQ(g.Read<s32>(stream + 8), cursor + 1);
    EXPECT_EQ(read, (std::vector<std::string>{"fixed " + std::to_string(record + 4) + " 2.10 1",
                                              "fixed " + std::to_string(record + 8) + " 2.10 1",
                                              "u16 " + std::to_string(record + 12), "ref " + std::to_string(record + 16)}));
  }
}

TEST_F(RegistryServicesTest, TheFlagPairFoldsIntoThreeAnswers) {
  struct Case {
    u8 a, b;
    u32 answer;
  };
  u8 a = 0, b = 0;
  // The fake answers through two pointers, B's byte by r7 and A's by r8. It captures the locals by
  // reference, so setting them before a call sets that call's answer.
  auto& query = env.FakeAt(0x820B5CC8).Does([&](PPCContext& c, u8* m) {
    Guest gg(c, m);
    gg.Write<u8>(c.r7.u32, b);
    gg.Write<u8>(c.r8.u32, a);
  });
  // With A clear the answer is 2 whatever B holds. With A set, B picks between 1 and 0.
  for (const Case c : {Case{0, 0, 2}, Case{0, 1, 2}, Case{1, 1, 1}, Case{1, 0, 0}}) {
    a = c.a, b = c.b;
    EXPECT_EQ(env.Call<u32>(0x820EAD60, 0x4000u, 5u, 6u), c.answer) << int{c.a} << int{c.b};
  }
  // Guards the next line, since back() on an empty list is undefined.
  ASSERT_FALSE(query.calls().empty());
  // Recorded arguments count from r3, so entries 4 and 5 are r7 and r8. The caller's 5 and 6 move
  // up one place to make room for a fixed 0.
  const auto& call = query.calls().back();
  EXPECT_EQ(call.r[0], 0x4000u);
  EXPECT_EQ(call.r[1], 0u);
  EXPECT_EQ(call.r[2], 5u);
  EXPECT_EQ(call.r[3], 6u);
  EXPECT_EQ(call.r[5], call.r[4] + 1) << "A's byte follows B's";
}

// ---------------------------------------------------------------------------
// Slot handle lookup, detail index, contact reflection

class LookupsTest : public RegistryServicesTest {
 protected:
  void SetUp() override {
    RegistryServicesTest::SetUp();
    env.FakeAt(AddressOf(guest::world::routine::ObjectHandleFindMember)).Does([this](PPCContext& c, u8*) {
      const auto it = members.find(c.r3.u32);
      // Sets the whole 64-bit register, so no upper bits of the argument survive in the result.
      c.r3.u64 = it == members.end() ? 0 : it->second;
    });
  }
  std::map<u32, u32> members;  // HandleRef address -> member
};

TEST_F(LookupsTest, ASlotPrefersTheOverrideMemberAndFallsBackToTheDefaultTable) {
  const u32 target = objects.Object(0x00010010);
  g.Write<u32>(target + 100, 0xAAAA0001);
  g.Write<u32>(target + 104, 0xAAAA0002);
  const u32 over = objects.Object(0x00010011);
  // The override has two slots: one naming the target and one null. A null slot must fall back to
  // the default table just as an index past the end does.
  g.Write<u32>(over + 88, objects.Array({0x00010010, 0}));
  const u32 fallback = objects.Object(0x00010012);
  // The layout is a count word followed by pairs of 8 bytes. The object stores the address after
  // the count, so the count is found four bytes before the pointer. Entry 1 is then 0xBB01 at refs
  // + 12 and 0xCC01 at refs + 16.
  const u32 refs = env.Alloc(4 + 8 * 3);
  g.Write<u32>(refs, 3);
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(refs + 4 + 8 * i, 0xBB00 + i), g.Write<u32>(refs + 8 + 8 * i, 0xCC00 + i);
  g.Write<u32>(fallback + 88, refs + 4);
  struct Case {
    const char* what;
    u32 override_handle, default_handle;
    s32 index;
    bool member_found;
    u32 first, second;
  };
  // Slot 0 answers with the target's own pair at +100 and +104 while its member is found. Index 2
  // is past the override's two slots but within the default's three, so entry 2 answers; index 3
  // is past both and gives zeros. A dead handle differs from the live one only in its upper half.
  const Case cases[] = {
      {"override member", 0x00010011, 0x00010012, 0, true, 0xAAAA0001, 0xAAAA0002},
      {"member not found", 0x00010011, 0x00010012, 0, false, 0xBB00, 0xCC00},
      {"null slot handle", 0x00010011, 0x00010012, 1, true, 0xBB01, 0xCC01},
      {"index at the override's count", 0x00010011, 0x00010012, 2, true, 0xBB02, 0xCC02},
      {"index at the default's count", 0x00010011, 0x00010012, 3, true, 0, 0},
      {"override dead", 0x00020011, 0x00010012, 0, true, 0xBB00, 0xCC00},
      {"both dead", 0x00020011, 0x00020012, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    members.clear();
    if (c.member_found) members[target + 100] = 0x7777;
    const u32 source = env.Alloc(480);
    g.Write<u32>(source + 464, c.override_handle);
    g.Write<u32>(source + 460, c.default_handle);
    const u32 result = env.Alloc(8);
    // Filled beforehand so that a zero first word in the last cases proves it was written.
    g.Write<u32>(result, 0x5A5A5A5A);
    EXPECT_EQ(env.Call<u32>(0x820FE3D0, result, source, c.index), result);
    EXPECT_EQ(g.Read<u32>(result), c.first) << c.what;
    EXPECT_EQ(g.Read<u32>(result + 4), c.second) << c.what;
  }
}

TEST_F(LookupsTest, TheDetailIndexCountsThresholdsBelowTheScaledDistance) {
  // The routine finds these settings through a global pointer, so the block has to be installed
  // there before the first call.
  const u32 settings = env.Alloc(400);
  g.Write<u32>(0x8244DD9C, settings);
  g.Write<float>(settings + 312, 1.0f);
  g.Write<float>(settings + 316, 5.0f);
  const u32 model = objects.Object(0x00010020);
  g.Write<float>(model + 396, 1.0f);
  g.Write<u32>(model + 448, 1);
  const u32 object = env.Alloc(200);
  g.Write<u32>(object + 92, 0x00010020);
  g.Write<float>(object + 164, 1.0f);
  const u32 source = env.Alloc(256);
  g.Write<u32>(source + 240, object);
  const u32 thresholds = env.Alloc(16);
  // The count again sits one word before the address that is stored, which is why the settings
  // receive thresholds + 4.
  g.Write<u32>(thresholds, 3);
  g.Write<float>(thresholds + 4, 10.0f), g.Write<float>(thresholds + 8, 20.0f), g.Write<float>(thresholds + 12, 40.0f);
  struct Case {
    float distance;
    s32 index;
  };
  g.Write<u32>(settings + 320, thresholds + 4);
  // The thresholds are 10, 20 and 40. A distance of 10, equal to the first, already answers 1; 25
  // is past two of them and 50 past all three.
  for (const Case c : {Case{4, 0}, Case{5, 0}, Case{10, 1}, Case{25, 2}, Case{50, 3}}) {
    EXPECT_EQ(env.Call<s32>(0x820FE5D8, source, c.distance), c.index) << c.distance;
  }
  g.Write<float>(object + 164, 2.0f);  // the scale multiplies the thresholds
  // The thresholds now act as 20, 40 and 80, so 25 is past one of them where it was past two
  // before.
  EXPECT_EQ(env.Call<s32>(0x820FE5D8, source, 25.0f), 1);
  g.Write<u32>(settings + 320, 0);
  EXPECT_EQ(env.Call<s32>(0x820FE5D8, source, 7.0f), 0) << "no thresholds";
  // Each condition is put back before the next one is broken, so the zero that follows has a
  // single cause. With the scale still at 2, a distance of 50 would otherwise answer 2.
  g.Write<u32>(settings + 320, thresholds + 4);
  g.Write<u32>(model + 448, 0);
  EXPECT_EQ(env.Call<s32>(0x820FE5D8, source, 50.0f), 0) << "model word +448 clear";
  g.Write<u32>(model + 448, 1);
  g.Write<u32>(object + 92, 0x00020020);
  EXPECT_EQ(env.Call<s32>(0x820FE5D8, source, 50.0f), 0) << "dead model";
  g.Write<u32>(source + 240, 0);
  EXPECT_EQ(env.Call<s32>(0x820FE5D8, source, 50.0f), 0) << "no object";
}

TEST_F(LookupsTest, ARecordReflectsOffItsFirstUsableContactOnce) {
  // The factor 2 of the reflection v - 2(n.v)n, stored as a vector of four floats.
  for (u32 i = 0; i < 4; ++i) env.PutTitle<float>(0x82005670 + 4 * i, 2.0f);
  const u32 contacts = env.Alloc(144 * 3);
  const u32 flagged = env.Alloc(64);
  g.Write<u32>(flagged + 52, 1);
  const u32 usable = env.Alloc(64);
  // Contact 0 has no entry in the map and so no member, and contact 1's member has its word at +52
  // set. Both are passed over, which leaves contact 2.
  members[contacts + 144 + 36] = flagged;
  members[contacts + 288 + 36] = usable;
  g.Write<float>(contacts + 288 + 4, 1.0f);  // n = (0, 1, 0, 0) on the third contact
  // These normals point along x, so reflecting off either would turn the record's x to -1 and
  // leave its y at 2.
  g.Write<float>(contacts + 0, 1.0f);        // the others point elsewhere
  g.Write<float>(contacts + 144, 1.0f);
  const u32 record = env.Alloc(128);
  g.Write<u8>(record, 0x08);
  g.Write<float>(record + 32, 1.0f), g.Write<float>(record + 36, 2.0f), g.Write<float>(record + 40, 3.0f);
  g.Write<float>(record + 48, 10.0f);
  g.Write<s32>(record + 120, 2);
  g.Write<float>(record + 124, 0.5f);
  env.Call(0x82101F40, 0u, record, contacts, 3);
  EXPECT_EQ(g.Read<u8>(record), 0x08 | 0x10 | 0x20);
  EXPECT_EQ(g.Read<float>(record + 32), 1.0f);
  EXPECT_EQ(g.Read<float>(record + 36), -2.0f);  // 2 - 2 * 1 * 2
  EXPECT_EQ(g.Read<float>(record + 40), 3.0f);
  EXPECT_EQ(g.Read<float>(record + 44), 0.0f);
  // The length 10 is multiplied by the 0.5 at +124, and the count at +120 drops from 2 to 1.
  EXPECT_EQ(g.Read<float>(record + 48), 5.0f);
  EXPECT_EQ(g.Read<s32>(record + 120), 1);
  // Reflected once: a second call, a null record or no contacts change nothing.
  env.Call(0x82101F40, 0u, record, contacts, 3);
  EXPECT_EQ(g.Read<float>(record + 36), -2.0f);
  EXPECT_EQ(g.Read<s32>(record + 120), 1);
  // There is nothing to compare for a null record; the call only has to return without touching
  // memory through it.
  env.Call(0x82101F40, 0u, 0u, contacts, 3);
  g.Write<u8>(record, 0);
  env.Call(0x82101F40, 0u, record, contacts, 0);
  EXPECT_EQ(g.Read<u8>(record), 0);
}

// ---------------------------------------------------------------------------
// Node detach, registry pool, Class636

TEST_F(RegistryServicesTest, DetachLeavesTheSecondRingAndRefreshesTheCachedObject) {
  auto& remove = env.FakeAt(0x8209FC68, "remove");
  auto& query = env.FakeAt(0x820F3A90, "query").Returns(0x9999);
  struct Case {
    u16 flags;
    u32 owner, link;
    bool removed, refreshed;
  };
  // Removal needs both an owner and a link, and the first two cases lack one each. The refresh
  // also needs flag 0x0100, which the last case leaves out.
  for (const Case c : {Case{0x0104, 0x4000, 0, false, false}, Case{0x0104, 0, 0x10, false, false},
                       Case{0x0104, 0x4000, 0x10, true, true}, Case{0x0004, 0x4000, 0x10, true, false}}) {
    // The fakes keep their calls across the cases, so each case compares against the counts taken
    // here.
    const size_t removes = remove.calls().size(), queries = query.calls().size();
    const u32 node = env.Alloc(256);
    g.Write<u16>(node + 200, c.flags);
    g.Write<u32>(node + 204, 0x1111);
    g.Write<u32>(node + 236, c.link);
    g.Write<u32>(node + 244, c.owner);
    env.Call(0x820FE7D8, node);
    // Flag 0x0004 is cleared even when nothing was removed: 0x0104 becomes 0x0100 in the first
    // three cases.
    EXPECT_EQ(g.Read<u16>(node + 200), c.flags & ~0x0004);
    ASSERT_EQ(remove.calls().size() - removes, c.removed ? 1u : 0u);
    if (c.removed) {
      EXPECT_EQ(remove.calls().back().r[1], node);
    }
    ASSERT_EQ(query.calls().size() - queries, c.refreshed ? 1u : 0u);
    EXPECT_EQ(g.Read<u32>(node + 204), c.refreshed ? 0x9999u : 0x1111u);
    if (c.refreshed) {
      // The query gets the owner, the cached value and the address at +176. Its answer replaces
      // the cached value at +204, so the old one must be read first.
      EXPECT_EQ(query.calls().back().r[0], 0x4000u);
      EXPECT_EQ(query.calls().back().r[1], 0x1111u);
      EXPECT_EQ(query.calls().back().r[2], node + 176);
    }
  }
}

// Stands in for the arena, the settings and the pool's constructor, so that creating and
// destroying the pool can be followed through the global at 0x8244DE9C and the calls recorded by
// the fakes.
class RegistryPoolTest : public RegistryServicesTest {
 protected:
  void SetUp() override {
    RegistryServicesTest::SetUp();
    settings = env.Alloc(300);
    g.Write<u32>(0x8244DD9C, settings);
    arena = env.Alloc(16);
    const u32 table = env.Alloc(32);
    alloc = &env.AddFake("arena alloc");
    // Every slot of the table leads to the same fake, so the tests do not depend on which slot the
    // allocation goes through.
    for (u32 i = 0; i < 8; ++i) g.Write<u32>(table + 4 * i, alloc->address());
    g.Write<u32>(arena, table);
    g.Write<u32>(0x8245214C, arena);
    heap_create = &env.FakeAt(AddressOf(guest::core::routine::HeapArenaCreateRegion), "heap");
    // The empty body leaves r3 as it was passed.
    construct = &env.FakeAt(0x820DA2B8, "pool").Does([](PPCContext&, u8*) {});
    // A stale value in the global shows whether a failed creation clears it.
    g.Write<u32>(0x8244DE9C, 0x1234);
  }
  u32 settings = 0, arena = 0;
  guest::testing::FakeFunction* alloc = nullptr;
  guest::testing::FakeFunction* heap_create = nullptr;
  guest::testing::FakeFunction* construct = nullptr;
};

TEST_F(RegistryPoolTest, TheHeapIsSizedInSixtyFourBitsAndAPoolIsMadeInIt) {
  struct Case {
    u32 c276, c284, c288;
    u32 pool;  // what the arena answers
    u64 size;  // 0: no heap
  };
  // The size is 160 x c288 + 144 x c276 + 112 x c284 + 1048, which makes 480 + 144 + 224 + 1048 =
  // 1896 for the second case. In the fourth, 32-bit arithmetic would wrap to a believable 632. In
  // the last, 160 x 26843545 is 4294967200, 96 short of 2^32, and the added 1048 carries the sum
  // over.
  const Case cases[] = {
      {0, 0, 0, 0x6000, 1048},
      {1, 2, 3, 0x6000, 3 * 160 + 144 + 2 * 112 + 1048},
      {0, 0, 0, 0, 1048},                                  // the allocation fails
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x6000, 0},     // wraps in 32 bits
      {0, 0, 26843545, 0x6000, 0},                         // 160 x count passes 2^32
  };
  for (const Case& c : cases) {
    g.Write<u32>(settings + 276, c.c276), g.Write<u32>(settings + 284, c.c284), g.Write<u32>(settings + 288, c.c288);
    alloc->Returns(c.pool);
    const size_t heaps = heap_create->calls().size(), pools = construct->calls().size();
    const u32 made = env.Call<u32>(0x821005D0);
    const bool sized = c.size != 0;
    // The heap is made before the pool is allocated, so the case with a failing allocation still
    // counts one heap.
    ASSERT_EQ(heap_create->calls().size() - heaps, sized ? 1u : 0u) << c.c288;
    if (sized) {
      EXPECT_EQ(heap_create->calls().back().r[0], arena);
      EXPECT_EQ(heap_create->calls().back().r[1], c.size);
      EXPECT_EQ(alloc->calls().back().r[1], 24u);
      // The recorded register is 64 bits wide, so the cast compares only the 32-bit argument.
      EXPECT_EQ(static_cast<u32>(alloc->calls().back().r[4]), 0xFFFFFFFFu);
    }
    const bool pooled = sized && c.pool != 0;
    EXPECT_EQ(construct->calls().size() - pools, pooled ? 1u : 0u);
    EXPECT_EQ(made, pooled ? 1u : 0u);
    // After the second case the global holds a pool, so the failing third case has to overwrite it
    // with 0.
    EXPECT_EQ(g.Read<u32>(0x8244DE9C), pooled ? c.pool : 0u);
  }
}

TEST_F(RegistryPoolTest, DestroyReleasesTheArenaWithOrWithoutAPool) {
  auto& teardown = env.FakeAt(0x820AAB80, "teardown");
  auto& free = env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap), "free");
  auto& release = env.FakeAt(AddressOf(guest::core::routine::HeapArenaRelease), "release");
  // With a pool, teardown and free both receive it; without one, teardown is skipped but the arena
  // still has to be released.
  for (const u32 pool : {0x6000u, 0u}) {
    g.Write<u32>(0x8244DE9C, pool);
    const size_t teardowns = teardown.calls().size();
    env.Call(0x82100680);
    EXPECT_EQ(teardown.calls().size() - teardowns, pool ? 1u : 0u);
    if (pool) {
      EXPECT_EQ(teardown.calls().back().r[0], pool);
      EXPECT_EQ(free.calls().back().r[0], pool);
    }
    EXPECT_EQ(g.Read<u32>(0x8244DE9C), 0u);
    EXPECT_EQ(release.calls().back().r[0], arena);
  }
  // One release for each pass, so neither path releases the arena twice.
  EXPECT_EQ(release.calls().size(), 2u);
}

TEST_F(RegistryServicesTest, Class636TeardownDisablesOnlyALinkedNodeThenDeletesIt) {
  auto& disable = env.FakeAt(0x820D8420, "disable");
  auto& base = env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy), "base");
  auto& node_delete = env.AddFake("node delete");
  const u32 node_table = env.Alloc(64);
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(node_table + 4 * i, node_delete.address());
  struct Case {
    u32 w176, w180;
    bool node, disabled;
  };
  // The word at +176 decides the disabling: clearing it alone suppresses the call. The node plays
  // no part in that, since the third case disables without one.
  for (const Case c : {Case{1, 1, true, true}, Case{0, 1, true, false}, Case{1, 1, false, true}}) {
    const size_t disables = disable.calls().size(), deletes = node_delete.calls().size();
    const u32 object = env.Alloc(200);
    const u32 node = env.Alloc(16);
    g.Write<u32>(node, node_table);
    g.Write<u32>(object + 172, c.node ? node : 0);
    g.Write<u32>(object + 176, c.w176), g.Write<u32>(object + 180, c.w180);
    env.Call(0x820FFBC8, object);
    // The base destructor is a fake here, so the table address the teardown stores in the first
    // word is still there to be checked.
    EXPECT_EQ(g.Read<u32>(object), 0x82004448u);
    ASSERT_EQ(disable.calls().size() - disables, c.disabled ? 1u : 0u);
    if (c.disabled) {
      EXPECT_EQ(disable.calls().back().r[1], 0u);
    }
    ASSERT_EQ(node_delete.calls().size() - deletes, c.node ? 1u : 0u);
    if (c.node) {
      EXPECT_EQ(node_delete.calls().back().r[1], 1u);
    }
    // The node's slot is cleared after the deletion, so no pointer to the deleted node stays
    // behind.
    EXPECT_EQ(g.Read<u32>(object + 172), 0u);
    EXPECT_EQ(base.calls().back().r[0], object);
  }
}

// A placement's visit hands its position, then its rows, to the trace point
// (the visitor is the caller's reader), and changes nothing.
TEST_F(RegistryServicesTest, APlacementVisitTracesThePositionThenTheRows) {
  std::vector<std::string> calls;
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    calls.push_back("hook " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32) + " " +
                    std::to_string(c.r5.u32));
  });
  env.FakeAt(AddressOf(guest::render::routine::PlacementVisitRows)).Does([&](PPCContext& c, u8*) {
    calls.push_back("rows " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
  });
  const u32 placement = env.Alloc(64), reader = env.Alloc(16);
  // Each word gets a different value, so a write that merely moved words around would show as
  // well.
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(placement + i, 0x3F800000 + i);
  std::vector<u8> before(g.Host(placement), g.Host(placement) + 64);
  g.Call(guest::world::routine::PlacementSetPosition, placement, reader);
  // The position is the last 16 bytes of the placement, at +48, and it is reported before the rows
  // although it lies behind them.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "hook " + std::to_string(reader) + " 3 " + std::to_string(placement + 48),
                       "rows " + std::to_string(placement) + " " + std::to_string(reader)}));
  EXPECT_EQ(std::vector<u8>(g.Host(placement), g.Host(placement) + 64), before);
}

}  // namespace
}  // namespace corvale::guest::world
