// The object value ops on a small world: an object whose current component's
// owner has a scene slot object, a motion record at +748, and keyed
// components. Each op's codes read (and written) in one table, the fields a
// write changes and only those, the round trips of the record fields with
// their wraps and clamps, and the missing object, component, cast and record.
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/class_kinds.h"
#include "guest/script/commands/tests/object_fixture.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::kK1;
namespace sr = guest::script::routine;
namespace ct = guest::core::title;

constexpr u32 kSceneType = 0x41363000, kF12Type = 0x41F12000, kType270 = 0x41270000, kType263 = 0x41263000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The heading the faked angle routine gives for the object unless a test changes it; the expected
// differences and sums below are worked out from it.
constexpr float kHeading = 100.0f;

// A float result against the expected one: the same bits, any NaN for a NaN.
void ExpectSame(double got, float want) {
  // NaN has to be handled first, because it equals nothing, itself included, and its bits may
  // vary.
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << got;
  } else {
    // Comparing bits tells 0.0 from -0.0, which == does not. The second check compares as double:
    // a result left unrounded, such as 0.1 in double against 0.1f, has the same bits once cast but
    // differs here.
    EXPECT_EQ(std::bit_cast<u32>(static_cast<float>(got)), std::bit_cast<u32>(want)) << got << " against " << want;
    EXPECT_EQ(got, static_cast<double>(want));
  }
}

// Two families of ops run on one world. Get and Set reach the current component's properties, Read
// and Write the motion record and the object's own value. Both take the object reference at op +8
// and the code at op +52, but a code means different things to each: 14 is a scene float to the
// first and a record field to the second.
class ObjectValueOpsTest : public testing::ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    // The limits come from title data, so the tests' expectations hold for these numbers: headings
    // wrap by 360 outside -180 to 180, pitches stay within -80 to 80, the object's own value is
    // capped at 2 and code 8 multiplies by 3.
    env.PutTitle<float>(ct::kMathConstHeadingThreshold, -180.0f);
    env.PutTitle<float>(guest::script::title::kHeadingWrapHigh, 180.0f);
    env.PutTitle<float>(ct::kMathConstHeadingWrap, 360.0f);
    env.PutTitle<float>(guest::script::title::kLowestPitch, -80.0f);
    env.PutTitle<float>(guest::script::title::kHighestPitch, 80.0f);
    env.PutTitle<float>(ct::kFloatTwo, 2.0f);
    env.PutTitle<float>(ct::kTickScale, 3.0f);
    kinds.Type(AddressOf(guest::render::routine::Class1363F5B0GetType), kSceneType);
    kinds.Type(AddressOf(sr::FamilyF12BaseGetType), kF12Type);
    kinds.Type(AddressOf(guest::script::classes::routine::Class270GetType), kType270);
    kinds.Type(AddressOf(guest::script::classes::routine::Class263GetType), kType263);

    op = env.Alloc(96);
    object = env.Alloc(1024);
    Names(op + 8, object);
    // The current component, its owner and the owner's selected slot object,
    // a scene object whose slot 21 answers -7.
    component = env.Alloc(128);
    owner = env.Alloc(1024);
    g.Write<u32>(component + 4, owner);
    current = component;
    // The fake answers for this object alone and reads `current` at each call, so a test removes
    // the component by setting the member to 0.
    env.FakeAt(AddressOf(sr::GetCurrentClass187Entry), "current").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == object ? current : 0;
    });
    scene = env.Alloc(2112);
    g.Write<u32>(scene, Vtable({{21, env.AddFake("slot integer").Returns(static_cast<u64>(-7)).address()}}));
    // The owner's node at +176 holds the list of slot objects at +492 and the selected index, a
    // signed byte, at +500. Index 0 picks the scene object; -1 means that none is selected.
    g.Write<u32>(owner + 176 + 492, Array({scene}));
    g.Write<s8>(owner + 176 + 500, 0);
    kinds.Give(scene, kSceneType);
    g.Write<float>(scene + 1956, 1.0f);  // ready under the first test, not the second
    render_kind = &env.FakeAt(AddressOf(guest::render::routine::IsSceneObjectOfRenderKind), "render kind").Returns(1);
    // The motion record, and the object's heading from its world matrix.
    record = env.Alloc(256);
    g.Write<u32>(object + 748, record);
    kinds.Give(object, kF12Type);
    // Activity and heading are read from members when the op runs, so a test can change them
    // between calls without installing the fakes again.
    env.FakeAt(AddressOf(sr::IsObjectActive), "active").Does([this](PPCContext& c, u8*) { c.r3.u64 = active ? 1 : 0; });
    env.FakeAt(AddressOf(sr::ComputeWrappedAngle), "heading").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, object + 304) << "the object's refreshed world matrix";
      c.f[1] = heading;
    });
  }

  float Get(u32 code) {
    g.Write<u32>(op + 52, code);
    return env.Call<float>(AddressOf(routine::ObjectPropertyOpGet), op);
  }
  void Set(u32 code, double value) {
    g.Write<u32>(op + 52, code);
    env.Call(AddressOf(routine::ObjectPropertyOpSet), op, value);
  }
  float Read(u32 code) {
    g.Write<u32>(op + 52, code);
    return env.Call<float>(AddressOf(routine::ObjectRecordValueOpExecute), op);
  }
  // The answer is kept as a double so that ExpectSame can notice a value that was not rounded to
  // single.
  double Write(u32 code, double value) {
    g.Write<u32>(op + 52, code);
    return env.Call<double>(AddressOf(routine::ObjectRecordValueOpSet), op, value);
  }

  // The words of the blocks a write may touch, and the ones that changed
  // since, named by block and offset.
  std::vector<u32> Snapshot() const {
    // The words of the blocks are laid end to end in the order Blocks gives them. Changed walks
    // the same order, so no block may be added or resized between the two calls.
    std::vector<u32> words;
    for (const auto& [at, size] : Blocks())
      for (u32 i = 0; i < size; i += 4) words.push_back(g.Read<u32>(at + i));
    return words;
  }
  std::vector<std::string> Changed(const std::vector<u32>& before) const {
    std::vector<std::string> out;
    // Runs on across the blocks and does not restart with each: the object fills words 0 to 255,
    // so the record's first word is 256. A store of the bits already there goes unseen, so tests
    // must write values that differ from the old ones.
    size_t k = 0;
    for (const auto& [at, size] : Blocks())
      for (u32 i = 0; i < size; i += 4, ++k)
        if (g.Read<u32>(at + i) != before[k]) out.push_back((at == object ? "O+" : at == record ? "R+" : at == scene ? "C+" : at == 0 ? "0+" : "X+") + std::to_string(i));
    return out;
  }
  // The first words of guest memory stand for a write through a record word
  // of 0.
  std::vector<std::pair<u32, u32>> Blocks() const {
    return {{object, 1024}, {record, 256}, {scene, 2112}, {component, 128}, {0, 256}};
  }

  testing::ClassKinds kinds{env};
  u32 op = 0, object = 0, component = 0, owner = 0, scene = 0, record = 0, current = 0;
  bool active = true;
  float heading = kHeading;
  FakeFunction* render_kind = nullptr;
};

// ---------------------------------------------------------------------------
// The current component's properties.

TEST_F(ObjectValueOpsTest, PropertyGetReadsEachCode) {
  // 16777217 is 2^24 + 1, the first positive integer that single precision cannot hold. Converted
  // first, it becomes 16777216, and three times that is 50331648.
  g.Write<s32>(component + 80, 16777217);
  g.Write<float>(scene + 1968, 2.5f);
  g.Write<float>(scene + 1972, 3.5f);
  g.Write<float>(scene + 1976, 4.5f);
  // Code 8 converts the integer to single before the multiply: with one
  // rounding after it, 16777217 * 3 would give 50331652.
  static_assert(static_cast<float>(16777217) * 3.0f == 50331648.0f);
  struct Row {
    u32 code;
    float want;
  };
  // A code that has no property answers K0, including the one past the end and -1. Codes 10 and 11
  // answer a plain 0.0 or 1.0 and not the title's values.
  const Row rows[] = {{0, kK0},  {5, kK0},   {6, 1.0f},  {7, -7.0f}, {8, 50331648.0f}, {9, kK0},   {10, 0.0f}, {11, 1.0f},
                      {12, kK0}, {13, kK0},  {14, 2.5f}, {15, 3.5f}, {16, 4.5f},       {17, kK0},  {0xFFFFFFFF, kK0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    ExpectSame(Get(r.code), r.want);
  }
  // The whole table leads to a single render-kind query, and it is made on the scene object
  // itself.
  ASSERT_EQ(render_kind->calls().size(), 1u);
  EXPECT_EQ(render_kind->calls()[0].r[0], scene);
}

TEST_F(ObjectValueOpsTest, PropertySetWritesOnlyTheSceneFloatOfItsCodeAndGetReadsItBack) {
  // Running past both ends of the writable range shows that codes without a writable field are
  // ignored. Code 14 must change +1968, 15 must change +1972 and 16 must change +1976, each with
  // no other word touched in the blocks watched.
  for (u32 code = 0; code <= 17; ++code) {
    SCOPED_TRACE(code);
    const std::vector<u32> before = Snapshot();
    Set(code, 9.25);
    const std::vector<std::string> want =
        code >= 14 && code <= 16 ? std::vector<std::string>{"C+" + std::to_string(1968 + 4 * (code - 14))} : std::vector<std::string>{};
    EXPECT_EQ(Changed(before), want);
    if (code >= 14 && code <= 16) ExpectSame(Get(code), 9.25f);
  }
}

TEST_F(ObjectValueOpsTest, PropertyOpsWithoutObjectComponentOrSceneObject) {
  enum Missing { kObject, kComponent, kSceneCast, kSlotObject };
  struct Row {
    const char* what;
    Missing missing;
    float code7, code11, code14;
  };
  // How far an op gets decides its answer. Code 7 asks the slot object itself, so it still gives
  // -7 when the cast to a scene object fails. Without a slot object, codes 7 and 11 give a plain
  // 0.0, while code 14 gives K0. Without an object or a component, the three codes give K0.
  const Row rows[] = {
      {"no object", kObject, kK0, kK0, kK0},
      {"no current component", kComponent, kK0, kK0, kK0},
      {"a slot object that is no scene object", kSceneCast, -7.0f, 0.0f, kK0},
      {"no slot object", kSlotObject, 0.0f, 0.0f, kK0},
  };
  g.Write<float>(scene + 1968, 2.5f);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row sets all four conditions, present or missing, so nothing is left over from the row
    // before.
    Names(op + 8, r.missing == kObject ? 0 : object);
    current = r.missing == kComponent ? 0 : component;
    if (r.missing == kSceneCast) kinds.Take(scene, kSceneType);
    else kinds.Give(scene, kSceneType);
    g.Write<s8>(owner + 176 + 500, r.missing == kSlotObject ? -1 : 0);
    ExpectSame(Get(7), r.code7);
    ExpectSame(Get(11), r.code11);
    ExpectSame(Get(14), r.code14);
    const std::vector<u32> before = Snapshot();
    Set(14, 9.25);
    EXPECT_EQ(Changed(before), std::vector<std::string>{});
  }
  EXPECT_TRUE(render_kind->calls().empty());
}

// ---------------------------------------------------------------------------
// The motion record's fields and the object's value.

class RecordValueTest : public ObjectValueOpsTest {
 protected:
  void SetUp() override {
    ObjectValueOpsTest::SetUp();
    Fill();
  }
  void Fill() {
    // The values differ from one another, so reading a wrong offset shows up. None is 0.5, the
    // value the write test stores, because such a write would not register as a change.
    const std::pair<u32, float> fields[] = {{32, 1.5f}, {36, 2.5f}, {40, 3.5f},  {48, 0.25f}, {64, 130.0f},
                                            {68, 6.5f}, {84, 7.5f}, {88, 8.5f}, {92, 9.5f},   {212, 10.5f}};
    for (const auto& [at, value] : fields) g.Write<float>(record + at, value);
    g.Write<float>(object + 172, 1.75f);
  }
};

TEST_F(RecordValueTest, ExecuteReadsEachCode) {
  struct Row {
    u32 code;
    float want;
  };
  // Code 5: the record's heading (130) less the object's (100).
  const Row rows[] = {{0, 1.5f}, {1, 2.5f},  {2, 3.5f},  {3, 130.0f}, {4, 6.5f},   {5, 30.0f}, {6, kK0},   {7, 0.25f}, {8, kK0},
                      {9, kK0},  {10, 7.5f}, {11, 9.5f}, {12, 8.5f},  {13, 1.75f}, {14, 10.5f}, {15, kK0}, {16, kK0}, {0xFFFFFFFF, kK0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    ExpectSame(Read(r.code), r.want);
  }
}

TEST_F(RecordValueTest, SetWritesEachCodesFieldsAndOnlyThose) {
  struct Row {
    u32 code;
    std::vector<std::string> changed;
  };
  // Code 5 is the one that changes two fields, the heading at +64 and the pitch at +68. Code 13
  // goes to the object itself and leaves the record alone.
  const Row rows[] = {{0, {"R+32"}},  {1, {"R+36"}},  {2, {"R+40"}},  {3, {"R+64"}},  {4, {"R+68"}},  {5, {"R+64", "R+68"}},
                      {6, {}},        {7, {"R+48"}},  {8, {}},        {9, {}},        {10, {"R+84"}}, {11, {"R+92"}},
                      {12, {"R+88"}}, {13, {"O+172"}}, {14, {"R+212"}}, {15, {}},       {16, {}},       {0xFFFFFFFF, {}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    // Refilled before the snapshot, since the previous row left its 0.5 behind.
    Fill();
    const std::vector<u32> before = Snapshot();
    // The value answered is the one written, the object's heading after code 5.
    ExpectSame(Write(r.code, 0.5), r.code == 5 ? kHeading : 0.5f);
    EXPECT_EQ(Changed(before), r.changed);
  }
}

TEST_F(RecordValueTest, StoredValuesReadBackUnderTheirCodes) {
  struct Row {
    const char* what;
    u32 code;
    double value;
    float stored;
  };
  // A turn is wrapped by a single period and no more: 600 becomes 240 and -700 becomes -340, still
  // outside the limits, while 180 itself is kept. Pitches and levels are clamped, and a NaN ends
  // at their lower bound. Code 5 with 100 stores 100 + 100 = 200 as -160; reading takes off the
  // heading, -260, and adds 360, which gives 100 again.
  const Row rows[] = {
      {"a turn inside the limits", 0, 179.5, 179.5f},
      {"a turn at the upper limit", 0, 180.0, 180.0f},
      {"a turn just above the upper limit", 0, 180.5, -179.5f},
      {"a turn more than a period above: one period off", 2, 600.0, 240.0f},
      {"a turn just below the lower limit", 3, -180.5, 179.5f},
      {"a turn more than a period below: one period on", 3, -700.0, -340.0f},
      {"a NaN turn", 0, kNaN, kNaN},
      {"a pitch inside the bounds", 1, 10.0, 10.0f},
      {"a pitch at the upper bound", 1, 80.0, 80.0f},
      {"a pitch above", 4, 81.0, 80.0f},
      {"a pitch at the lower bound", 4, -80.0, -80.0f},
      {"a pitch below", 1, -100.0, -80.0f},
      {"a NaN pitch: the lower bound", 4, kNaN, -80.0f},
      {"a level at K1", 7, kK1, kK1},
      {"a level above K1", 7, 5.0, kK1},
      {"a level at K0", 7, kK0, kK0},
      {"a NaN level: K0", 7, kNaN, kK0},
      {"plain fields keep any value", 10, 1e30, 1e30f},
      {"plain fields keep a NaN", 11, kNaN, kNaN},
      {"plain", 12, -5.5, -5.5f},
      {"plain", 14, 123.25, 123.25f},
      {"the object's value at the bound", 13, 2.0, 2.0f},
      {"the object's value above the bound", 13, 3.0, 2.0f},
      {"the object's value below K0", 13, -1.0, kK0},
      {"a NaN object value: K0", 13, kNaN, kK0},
      {"a value and the heading inside the limits", 5, 30.0, 30.0f},
      {"a value and the heading past the upper limit", 5, 100.0, 100.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Write(r.code, r.value);
    ExpectSame(Read(r.code), r.stored);
  }
}

TEST_F(RecordValueTest, CodeFiveSumIsRoundedToSingleBeforeItIsWrapped) {
  // 90.000000001 + 90 is above 180 in double but 180 in single: not wrapped.
  heading = 90.0f;
  // Checks the premise of the test when it is compiled: the sum must round to exactly 180, or the
  // case would not tell the two orders of rounding apart.
  static_assert(static_cast<float>(90.000000001 + 90.0) == 180.0f);
  ExpectSame(Write(5, 90.000000001), 90.0f);
  // At exactly 180 the heading is kept. Had the sum been tested as a double, 360 would have come
  // off and the field would hold -180.
  ExpectSame(g.Read<float>(record + 64), 180.0f);
  // The pitch field written along with the heading ends at the upper pitch bound of 80.
  ExpectSame(g.Read<float>(record + 68), 80.0f);
  // The wrapped heading: 100 + 100 is 200, one turn off is -160.
  heading = kHeading;
  Write(5, 100.0);
  ExpectSame(g.Read<float>(record + 64), -160.0f);
}

TEST_F(RecordValueTest, HeadingDifferenceWrapsOnceOutsideHalfATurn) {
  struct Row {
    const char* what;
    float record_heading, object_heading, want;
  };
  const float below_20 = std::nextafter(20.0f, 0.0f);
  // The difference is wrapped once, strictly outside -180 to 180: 280.5 - 100 = 180.5 becomes
  // -179.5, and -100 - 100 = -200 becomes 160. 700 - 100 = 600 becomes 240 and is not wrapped
  // again.
  const Row rows[] = {
      {"inside", 130.0f, 100.0f, 30.0f},
      {"at half a turn: kept", 280.0f, 100.0f, 180.0f},
      {"just above half a turn", 280.5f, 100.0f, -179.5f},
      {"below minus half a turn", -100.0f, 100.0f, 160.0f},
      {"more than a turn and a half: one turn off", 700.0f, 100.0f, 240.0f},
      {"a NaN", kNaN, 100.0f, kNaN},
      // 200 - 19.999998 is 180.0000019 in double, 180 in single: kept.
      {"a difference rounded to single before the test", 200.0f, below_20, 180.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Stored directly and not through Write, which would wrap 700 to 340 before the reader saw it.
    g.Write<float>(record + 64, r.record_heading);
    heading = r.object_heading;
    ExpectSame(Read(5), r.want);
  }
}

TEST_F(RecordValueTest, MissingObjectCastRecordOrActivity) {
  enum Missing { kObject, kInactive, kCast, kRecord };
  struct Row {
    const char* what;
    Missing missing;
    float read0, read13;
    std::vector<std::string> write0, write13;
  };
  // Code 0 needs the object, the cast and the record; code 13 needs the object alone. For an
  // inactive object both can still be read, but neither is written.
  const Row rows[] = {
      {"no object", kObject, kK0, kK0, {}, {}},
      // The reader asks for no activity; the writer writes nothing.
      {"an inactive object", kInactive, 1.5f, 1.75f, {}, {}},
      // Code 13 is the object's own: read and written without the cast.
      {"no FamilyF12Base", kCast, kK0, 1.75f, {}, {"O+172"}},
      {"no motion record", kRecord, kK0, 1.75f, {}, {"O+172"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Names(op + 8, r.missing == kObject ? 0 : object);
    active = r.missing != kInactive;
    if (r.missing == kCast) kinds.Take(object, kF12Type);
    // If a write of code 0 went ahead with this word at 0, it would land at address 32 and be
    // listed as "0+32".
    if (r.missing == kRecord) g.Write<u32>(object + 748, 0);
    ExpectSame(Read(0), r.read0);
    ExpectSame(Read(13), r.read13);
    // The property reader answers K0 for code 13 where the record reader
    // answers the object's value.
    ExpectSame(Get(13), kK0);
    std::vector<u32> before = Snapshot();
    // The writer answers the value it was given even when it stored nothing, so its answer is no
    // sign of success.
    ExpectSame(Write(0, 0.5), 0.5f);
    EXPECT_EQ(Changed(before), r.write0);
    before = Snapshot();
    Write(5, 0.5);
    EXPECT_EQ(Changed(before), r.write0);
    before = Snapshot();
    Write(13, 0.5);
    EXPECT_EQ(Changed(before), r.write13);
    // Code 13 may have stored 0.5 here. Without the reset, the next row would read the wrong
    // value, and its own write of 0.5 would not count as a change. The class and the record word
    // are put back for the same reason.
    g.Write<float>(object + 172, 1.75f);
    kinds.Give(object, kF12Type);
    g.Write<u32>(object + 748, record);
  }
}

// ---------------------------------------------------------------------------
// Keyed components.

class KeyedComponentTest : public ObjectValueOpsTest {
 protected:
  void SetUp() override {
    ObjectValueOpsTest::SetUp();
    // The key is handed over through memory: the op passes a zeroed block of eight bytes and the
    // fake writes `key` into its first word, so a test chooses the key through the member.
    key_ref = &env.FakeAt(AddressOf(sr::ElementRefEvaluate), "key").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, op + 52);
      EXPECT_EQ(g.Read<u64>(c.r4.u32), 0u) << "the key starts zeroed";
      g.Write<u32>(c.r4.u32, key);
    });
    // Two components under the key: a Class263 one, then a Class270 one whose
    // definition picks record 2 of its owner's records.
    other = Keyed(kType263, 0);
    keyed = Keyed(kType270, 2);
    g.Write<u32>(object + 732, Array({other, keyed}));
    // Four records of 32 bytes. The definition's index 2 selects the one at +64, so the two floats
    // lie at +80 and +84 of the block; using another record would miss both.
    const u32 records = env.Alloc(4 * 32);
    g.Write<float>(records + 2 * 32 + 16, 5.5f);
    g.Write<float>(records + 2 * 32 + 20, 6.5f);
    const u32 keyed_owner = env.Alloc(1024);
    g.Write<u32>(keyed_owner + 684, records);
    g.Write<u32>(keyed + 4, keyed_owner);
  }
  // A component points to its definition at +8; the definition holds the key at +8 and the record
  // index, a byte, at +20.
  u32 Keyed(u32 type, u8 index) {
    const u32 c = env.Alloc(32), definition = env.Alloc(32);
    g.Write<u32>(c + 8, definition);
    g.Write<u32>(definition + 8, 0x51);
    g.Write<u8>(definition + 20, index);
    kinds.Give(c, type);
    return c;
  }
  float Value(u32 selector) {
    g.Write<u32>(op + 76, selector);
    return env.Call<float>(AddressOf(routine::ComponentValueOpExecute), op);
  }

  FakeFunction* key_ref = nullptr;
  u32 key = 0x51, other = 0, keyed = 0;
};

TEST_F(KeyedComponentTest, ValueReadsTheSelectedFloatOfTheClass270Component) {
  struct Row {
    const char* what;
    bool present;
    u32 key, selector;
    float want;
  };
  // Selectors 0 and 1 read the floats at +16 and +20 of the selected record. 2 and -1 answer K0,
  // as do an unknown key and a missing object.
  const Row rows[] = {
      {"selector 0", true, 0x51, 0, 5.5f},
      {"selector 1", true, 0x51, 1, 6.5f},
      {"selector 2", true, 0x51, 2, kK0},
      {"selector -1", true, 0x51, 0xFFFFFFFF, kK0},
      {"a key no component holds", true, 0x52, 0, kK0},
      {"no object", false, 0x51, 0, kK0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Names(op + 8, r.present ? object : 0);
    key = r.key;
    const size_t evaluated = key_ref->calls().size();
    ExpectSame(Value(r.selector), r.want);
    // With an object the key is evaluated exactly once, even for a selector that answers K0;
    // without one it is not evaluated.
    EXPECT_EQ(key_ref->calls().size() - evaluated, r.present ? 1u : 0u);
  }
  // Only a Class263 component under the key: nothing of the wanted class.
  kinds.Take(keyed, kType270);
  ExpectSame(Value(0), kK0);
}

TEST_F(KeyedComponentTest, LookupAsksForTheClass263ComponentAndAnswersK0) {
  // The fake hands back a component, yet the op is expected to answer K0: what the lookup finds
  // does not reach the answer. The key is checked inside the call, while the memory r4 points to
  // is still in use.
  auto& lookup = env.FakeAt(AddressOf(guest::script::keys::routine::AcquireDefaultObject), "lookup").Does([this](PPCContext& c, u8*) {
    EXPECT_EQ(g.Read<u32>(c.r4.u32), 0x51u);
    c.r3.u64 = other;
  });
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present);
    Names(op + 8, present ? object : 0);
    const size_t asked = lookup.calls().size();
    ExpectSame(env.Call<float>(AddressOf(routine::ComponentLookupOpExecute), op), kK0);
    // An assertion that ends the test, because `back()` below needs a recorded call.
    ASSERT_EQ(lookup.calls().size() - asked, present ? 1u : 0u);
    if (present) {
      const auto& call = lookup.calls().back();
      EXPECT_EQ(call.r[0], object);
      EXPECT_EQ(call.r[2], 0u) << "searched from the first component";
      EXPECT_EQ(call.r[3], kType263);
    }
  }
  // Counted over both passes, so the one evaluation belongs to the pass with the object.
  EXPECT_EQ(key_ref->calls().size(), 1u) << "no key without an object";
}

}  // namespace
}  // namespace corvale::guest::script::commands
