// The object place op: its sources, angle choices, offsets and heights, and
// the three ways it applies a placement (at once, over time, attached), with
// the placement messages of an inactive object going out through the
// registry's global entry. The angle routines are faked by an encoding that
// keeps them inverse: a matrix's angles are its row 0, and angles (a, b, c)
// give the rows (a, b, c), (0, 1, 0) and (0, 0, 1).
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/commands/tests/query_fixture.h"
#include "guest/math/routines.h"
#include "guest/script/ops/routines.h"

namespace corvale::guest::script::commands::testing {
namespace {

namespace sr = ::corvale::guest::script::routine;

// Op fields.
constexpr u32 kPlaced = 12, kClass67Ref = 56, kSourceObject = 76, kCameraCode = 128, kSeconds = 176, kFirstAngles = 180,
              kOffsets = 192, kFinalAngles = 204, kSourceMode = 216, kFirstMode = 220, kFinalMode = 224, kFlags = 228,
              kPointName = 232, kPointIndex = 272, kMessageWhenInactive = 276;
// Stored as the title's timebase frequency in SetUp, it turns seconds into the motion timer's
// frames: 2.5 seconds give 75.
constexpr s32 kRate = 30;

// The motion record's fields.
constexpr u32 kMotionFlags = 96, kMotionBone = 102, kMotionTarget = 104, kMotionMatrix = 112, kMotionTimer = 176;

// SetUp builds an object to place, another object, a Class67 and an op that links them. Tests
// adjust op fields, call Run and look in three places for the result: placed for a placement at
// once, the motion record for one over time or attached, and messages for an inactive object.
class PlaceOpTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, kRate);
    env.PutTitle<u32>(guest::core::title::kNetModeWord, 0x3);  // messages go to the global entry
    env.FakeAt(AddressOf(guest::console::routine::AtExit), "at exit");
    // Objects count as active unless a test adds their address to the inactive set.
    env.FakeAt(AddressOf(sr::IsObjectActive), "active").Does([this](PPCContext& c, u8*) { c.r3.u64 = inactive.count(c.r3.u32) ? 0 : 1; });
    env.FakeAt(AddressOf(guest::render::routine::MatrixToAngleVector), "angles of").Does([this](PPCContext& c, u8*) {
      Vec v = GetVec(c.r3.u32);
      v[3] = 0;
      PutVec(c.r4.u32, v);
    });
    // Only rows 0 to 2 are written. The position row stays the caller's job, which is why
    // Placement takes it separately.
    env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles), "rows of").Does([this](PPCContext& c, u8*) {
      PutVec(c.r3.u32, {R(c.f[1]), R(c.f[2]), R(c.f[3]), 0});
      PutVec(c.r3.u32 + 16, {0, 1, 0, 0});
      PutVec(c.r3.u32 + 32, {0, 0, 1, 0});
    });
    // Counting the calls lets a test tell one evaluation used twice from two evaluations.
    env.FakeAt(AddressOf(guest::render::routine::EvaluateLinkedFloatVector), "height").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, object + 176);
      ++heights;
      c.f[1] = height;
    });
    // A placement at once ends in this call, so its matrix is read from r4 here; an empty placed
    // vector means that no such placement took place.
    refresh = &env.FakeAt(AddressOf(sr::RefreshLinkedObjects), "refresh").Does([this](PPCContext& c, u8*) {
      placed.push_back(Get(c.r4.u32));
      EXPECT_EQ(c.r5.u32, 1u);
      EXPECT_EQ(c.r6.u32, 1u);
    });
    // The 96 bytes are copied during the call as 24 words, so tests index a message by word: byte
    // offset 80 is word 20.
    env.FakeAt(AddressOf(sr::PackMessageForGlobalEntry), "message").Does([this](PPCContext& c, u8*) {
      std::vector<u32> m;
      for (u32 i = 0; i < 96; i += 4) m.push_back(g.Read<u32>(c.r4.u32 + i));
      messages.push_back(m);
    });

    object = NewObject(Identity({9, 8, 7, 1}));
    // The op takes the object's own angles from +304. These differ from the identity rows of its
    // world matrix, so reading the wrong one shows.
    PutVec(object + 304, own_row0);
    // The word at +68 is what stands for an object in motion records and messages; 0x1001 is the
    // placed object, 0x2002 the other one.
    g.Write<u32>(object + 68, 0x1001);
    motion = env.Alloc(256);
    g.Write<u32>(object + 748, motion);
    target = NewObject(target_world);
    g.Write<u32>(target + 68, 0x2002);
    // Two attach points share one matrix but have different numbers: "hand3" is found by name plus
    // number and has number 4, the unnamed one is found by its number 6.
    AddPoint(target, "hand3", 4, hand);
    AddPoint(target, "", 6, hand);
    class67 = env.Alloc(160);
    PutMatrix(class67 + 96, class67_matrix);
    PutVec(camera + 16, {0.25f, 0.5f, 0.75f, 0});

    op = env.Alloc(288);
    g.Write<u32>(op + kPlaced, object);
    g.Write<u32>(op + kClass67Ref, class67);
    g.Write<u32>(op + kSourceObject, target);
    g.Write<u32>(op + kCameraCode, kViewCode);
    // Mode 1 in both angle steps takes the source's angles, so by default a placement is simply
    // the source's row 0 and position.
    g.Write<u32>(op + kFirstMode, 1);
    g.Write<u32>(op + kFinalMode, 1);
  }

  Matrix Get(u32 at) {
    Matrix m{};
    for (u32 r = 0; r < 4; ++r) m[r] = GetVec(at + 16 * r);
    return m;
  }
  // These op fields hold the address of a value element, not the value. A zero field therefore
  // means that no parameter is given, which differs from an element holding 0.
  void Param(u32 field, float value) { g.Write<u32>(op + field, Element(value)); }
  // Mode and flags are rewritten on each run, but other op fields keep what earlier steps of the
  // same test set.
  float Run(u32 mode, u32 flags = 0) {
    g.Write<u32>(op + kSourceMode, mode);
    g.Write<u32>(op + kFlags, flags);
    return g.Call(routine::ObjectPlaceOpExecute, op);
  }
  // The rows the faked angle routine builds, at a position.
  static Matrix Placement(const Vec& angles, const Vec& position) {
    return {Vec{angles[0], angles[1], angles[2], 0}, Vec{0, 1, 0, 0}, Vec{0, 0, 1, 0}, position};
  }
  // A snapshot of the record's first 192 bytes; comparing two of them shows whether a run touched
  // the motion at all.
  std::vector<u32> Motion() {
    std::vector<u32> w;
    for (u32 i = 0; i < 192; i += 4) w.push_back(g.Read<u32>(motion + i));
    return w;
  }

  u32 op = 0, object = 0, target = 0, class67 = 0, motion = 0;
  FakeFunction* refresh = nullptr;
  std::set<u32> inactive;
  std::vector<Matrix> placed;
  std::vector<std::vector<u32>> messages;
  int heights = 0;
  float height = 0.5f;
  Vec own_row0{0.1f, 0.2f, 0.3f, 0};
  // Rows 1 and 2 equal those the faked angle routine builds, so these matrices survive the trip
  // through angles and back unchanged.
  Matrix target_world{Vec{0.4f, 0.5f, 0.6f, 0}, Vec{0, 1, 0, 0}, Vec{0, 0, 1, 0}, Vec{1, 2, 3, 1}};
  Matrix hand{Vec{0.7f, 0.8f, 0.9f, 0}, Vec{0, 1, 0, 0}, Vec{0, 0, 1, 0}, Vec{4, 5, 6, 1}};
  Matrix class67_matrix{Vec{1.1f, 1.2f, 1.3f, 0}, Vec{0, 1, 0, 0}, Vec{0, 0, 1, 0}, Vec{-1, -2, -3, 1}};
};

TEST_F(PlaceOpTest, EachSourceGivesItsPlacementAtOnce) {
  struct Row {
    const char* what;
    u32 mode;
    std::function<void()> set;
    Matrix expected;
  };
  const std::vector<Row> rows = {
      {"a Class67's matrix", 0, [] {}, class67_matrix},
      {"the other object's world matrix", 1, [] {}, target_world},
      {"its attach point by name and number", 1,
       [&] {
         SetName(op + kPointName, "hand");
         // The fraction is dropped: 3.9 becomes 3, which joined to the name gives "hand3".
         Param(kPointIndex, 3.9f);
       },
       hand},
      {"its attach point by number", 1, [&] { Param(kPointIndex, 6); }, hand},
      {"the context's matrix", 2, [] {}, frame_axes},
      {"the camera's position and angles", 3, [] {}, Placement({0.25f, 0.5f, 0.75f, 0}, eye)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Name and number are cleared before each row's own setup, or the attach point of one row
    // would carry over into the next.
    SetName(op + kPointName, "");
    g.Write<u32>(op + kPointIndex, 0);
    placed.clear();
    row.set();
    EXPECT_EQ(Run(row.mode), kOne);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0], Placement(row.expected[0], row.expected[3]));
  }
  // Own angles in both steps keep the object's orientation.
  g.Write<u32>(op + kFirstMode, 0);
  // Mode 0 in both steps selects the object's own angles, so only the position still comes from
  // the Class67.
  g.Write<u32>(op + kFinalMode, 0);
  EXPECT_EQ(Run(0), kOne);
  EXPECT_EQ(placed.back(), Placement(own_row0, class67_matrix[3]));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(heights, 0);
}

TEST_F(PlaceOpTest, OverridesOffsetsAndHeightsFollowTheFirstAngles) {
  // First angles: the object's own with b overridden; the offsets follow
  // their rows; the final angles are the working ones with c overridden.
  g.Write<u32>(op + kFirstMode, 0);
  g.Write<u32>(op + kFinalMode, 2);
  Param(kFirstAngles + 4, 2.0f);
  Param(kFinalAngles + 8, 5.0f);
  Param(kOffsets, 2.0f);
  Param(kOffsets + 8, 3.0f);
  const Vec a{own_row0[0], 2.0f, own_row0[2], 0};
  const Vec position = class67_matrix[3];
  // The first offset runs along row 0 and the third along row 2, which is (0, 0, 1). In numbers: x
  // is -1 + 2 * 0.1 = -0.8, y is -2 + 2 * 2 = 2, z is -3 + 2 * 0.3 + 3 = 0.6.
  const Vec moved{position[0] + 2.0f * a[0], position[1] + 2.0f * a[1], position[2] + 2.0f * a[2] + 3.0f, position[3]};
  EXPECT_EQ(Run(0), kOne);
  EXPECT_EQ(placed.back(), Placement({a[0], a[1], 5.0f, 0}, moved));

  // Flag 0x04: the object's own orientation whatever the final overrides;
  // the offsets still follow the first angles. 0x10 adds the height along
  // row 2, 0x02 to z again (a second evaluation).
  EXPECT_EQ(Run(0, 0x04 | 0x10 | 0x02), kOne);
  EXPECT_EQ(heights, 2);
  // The two additions are kept apart to match the rounding of the op's two steps. With a height of
  // 0.5, z goes from 0.6 to 1.6.
  const Vec raised{moved[0], moved[1], (moved[2] + height) + height, moved[3]};
  EXPECT_EQ(placed.back(), Placement(own_row0, raised));
  // The source's angles in the final step.
  g.Write<u32>(op + kFinalMode, 1);
  EXPECT_EQ(Run(0), kOne);
  // The final override still replaces the third angle, so the source supplies only the first two:
  // (1.1, 1.2, 5).
  EXPECT_EQ(placed.back()[0], (Vec{class67_matrix[0][0], class67_matrix[0][1], 5.0f, 0}));
}

TEST_F(PlaceOpTest, AnOffsetRoundsItsProductBeforeTheSum) {
  // x: (-1 - 2^-11) + (1 + 2^-12)^2 is 0 with the product rounded first and
  // 2^-24 when fused.
  const float e = 1.0f + std::ldexp(1.0f, -12);
  class67_matrix[0] = {e, 0, 0, 0};
  class67_matrix[3] = {-1.0f - std::ldexp(1.0f, -11), 0, 0, 1};
  // SetUp has already copied the old matrix into guest memory, so changing the member alone would
  // have no effect on the op.
  PutMatrix(class67 + 96, class67_matrix);
  Param(kOffsets, e);
  EXPECT_EQ(Run(0), kOne);
  // The exact square is 1 + 2^-11 + 2^-24. The last term is half a unit in the last place of a
  // float, and the tie rounds to even, which drops it.
  const float product = e * e;
  EXPECT_EQ(product, 1.0f + std::ldexp(1.0f, -11));
  // Comparing bits also tells 0.0 from -0.0, which the float comparison below cannot.
  EXPECT_EQ(Bits(placed.back()[3][0]), Bits(class67_matrix[3][0] + product));
  EXPECT_EQ(placed.back()[3][0], 0.0f);
}

TEST_F(PlaceOpTest, MovesOverTimeUnlessTheCurrentElementIsAClass323) {
  struct Row {
    float seconds;
    s32 frames;
  };
  // The frame count is cut toward zero: 2.5 * 30 is 75, and 0.01 * 30 = 0.3 becomes 0. A NaN
  // converts to the smallest s32.
  for (const Row row : {Row{2.5f, 75}, Row{0.01f, 0}, Row{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<s32>::min()}}) {
    Param(kSeconds, row.seconds);
    g.Write<u32>(motion + kMotionFlags, 0x1 | 0x20);
    EXPECT_EQ(Run(0, 0x01), kOne);
    EXPECT_EQ(g.Read<s32>(motion + kMotionTimer), row.frames) << row.seconds;
    // Starting from 0x1 and 0x20, the run must drop 0x20, the bit an attachment sets, add 0x100
    // and leave the unrelated 0x1 alone.
    EXPECT_EQ(g.Read<u32>(motion + kMotionFlags), 0x1u | 0x100u);
    EXPECT_EQ(Get(motion + kMotionMatrix), Placement(class67_matrix[0], class67_matrix[3]));
    EXPECT_EQ(g.Read<s16>(motion + kMotionBone), -1);
  }
  EXPECT_EQ(Run(0, 0x01 | 0x04), kOne);
  // Op flag 0x04 shows up as 0x40 in the record, next to the bits already there.
  EXPECT_EQ(g.Read<u32>(motion + kMotionFlags), 0x1u | 0x100u | 0x40u);
  EXPECT_EQ(Get(motion + kMotionMatrix), Placement(own_row0, class67_matrix[3]));
  // Mode 1 with 0x08 places from the other object and moves there too.
  EXPECT_EQ(Run(1, 0x01 | 0x08), kOne);
  EXPECT_EQ(Get(motion + kMotionMatrix), Placement(target_world[0], target_world[3]));
  EXPECT_TRUE(placed.empty());

  const std::vector<u32> before = Motion();
  // Inactive: nothing, and still K1.
  inactive.insert(object);
  EXPECT_EQ(Run(0, 0x01), kOne);
  EXPECT_EQ(Motion(), before);
  inactive.clear();
  // The current element is a Class323: refused.
  const u32 element = env.Alloc(16), vtable = env.Alloc(16);
  FakeFunction& type = env.AddFake("Class323 type");
  const u32 class323 = g.Call(guest::script::ops::routine::Class323GetType);
  // The type routine is the first entry of the element's table and answers the descriptor that the
  // real Class323 getter gave.
  type.Does([class323](PPCContext& c, u8*) { c.r3.u64 = class323; });
  g.Write<u32>(vtable, type.address());
  g.Write<u32>(element, vtable);
  // The pointer is set 8 bytes into the block because the count sits 4 bytes before the first
  // entry.
  const u32 elements = env.Alloc(16) + 8;
  g.Write<u32>(elements - 4, 2);
  g.Write<u32>(elements + 4, element);
  g.Write<u32>(object + 724, elements);
  // Index 1 selects the entry at +4, the Class323 element; the count of 2 makes it the last valid
  // index.
  g.Write<s8>(object + 148, 1);
  EXPECT_EQ(Run(0, 0x01), kZero);
  EXPECT_EQ(Motion(), before);
  // Past the array's count it is no element.
  g.Write<s8>(object + 148, 2);
  EXPECT_EQ(Run(0, 0x01), kOne);
  EXPECT_NE(Motion(), before);
}

TEST_F(PlaceOpTest, AttachesToTheOtherObjectOrMessagesAnInactiveObject) {
  Param(kSeconds, 2.5f);
  SetName(op + kPointName, "hand");
  Param(kPointIndex, 3);
  // Angle overrides and offsets play no part in an attachment.
  Param(kOffsets, 9);
  EXPECT_EQ(Run(1, 0x01 | 0x04), kOne);
  EXPECT_EQ(g.Read<u32>(motion + kMotionTarget), 0x2002u);
  // The record gets the number of the point that was found, 4 for "hand3", not the 3 used to look
  // it up.
  EXPECT_EQ(g.Read<s16>(motion + kMotionBone), 4);
  EXPECT_EQ(g.Read<s32>(motion + kMotionTimer), 75);
  // An attachment sets 0x20 where a move over time sets 0x100; 0x40 again follows from op flag
  // 0x04.
  EXPECT_EQ(g.Read<u32>(motion + kMotionFlags), 0x20u | 0x40u);
  EXPECT_TRUE(placed.empty());

  // Inactive: with +276 clear nothing happens, K1 all the same.
  inactive.insert(object);
  const std::vector<u32> before = Motion();
  EXPECT_EQ(Run(1, 0x01), kOne);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Motion(), before);
  // With +276 set: the attach message, then the place message.
  g.Write<u8>(op + kMessageWhenInactive, 1);
  EXPECT_EQ(Run(1, 0x01 | 0x04), kOne);
  ASSERT_EQ(messages.size(), 1u);
  // This reference is valid only until the next message is stored, since growing the vector can
  // move its elements. It is last read before the second Run.
  const std::vector<u32>& attach = messages[0];
  EXPECT_EQ(attach[0], title::kPlacementMessageVtable);
  // Word 1 tells the two messages apart: 1 to attach, 0 to place.
  EXPECT_EQ(attach[1], 1u);
  EXPECT_EQ(attach[2], 0x1001u);
  EXPECT_EQ(attach[20], 0x2002u);
  EXPECT_EQ(attach[21], 4u);
  EXPECT_EQ(attach[22], 75u);
  // The flag is a single byte at +92, so it is the top byte of big-endian word 23.
  EXPECT_EQ(attach[23] >> 24, 1u);
  SetName(op + kPointName, "");
  g.Write<u32>(op + kOffsets, 0);
  EXPECT_EQ(Run(0), kOne);
  ASSERT_EQ(messages.size(), 2u);
  const std::vector<u32>& place = messages[1];
  EXPECT_EQ(place[1], 0u);
  EXPECT_EQ(place[2], 0x1001u);
  const Matrix expected = Placement(class67_matrix[0], class67_matrix[3]);
  // The matrix fills words 4 to 19 row by row, so word 16 is the x of the position.
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(place[4 + i], Bits(expected[i / 4][i % 4])) << i;
  EXPECT_EQ(place[20], 0u);
  // The 2.5 seconds are still set on the op, but without flag 0x01 the placement is at once and
  // the message carries no frames.
  EXPECT_EQ(place[22], 0u);
  EXPECT_TRUE(placed.empty());
  EXPECT_EQ(Motion(), before);
}

TEST_F(PlaceOpTest, FailuresChangeNothing) {
  struct Row {
    const char* what;
    u32 mode;
    std::function<void()> set;
  };
  const std::vector<Row> rows = {
      {"no object", 0, [&] { g.Write<u32>(op + kPlaced, 0); }},
      {"an object attached to a parent", 0, [&] { g.Write<u32>(object + 780, target); }},
      {"no Class67", 0, [&] { g.Write<u32>(op + kClass67Ref, 0); }},
      {"no other object", 1, [&] { g.Write<u32>(op + kSourceObject, 0); }},
      {"a negative attach-point number", 1, [&] { Param(kPointIndex, -1); }},
      {"no evaluation frame", 2, [&] { NoFrame(); }},
      {"a frame without a matrix", 2, [&] { g.Write<u32>(frame_args + 16, 0); }},
      {"no camera", 3, [&] { g.Write<u32>(op + kCameraCode, kNoCamera); }},
      {"source mode 4", 4, [] {}},
  };
  g.Write<u8>(op + kMessageWhenInactive, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each field that a row may break is restored first, so a row fails for its own reason and not
    // for that of the row before.
    g.Write<u32>(op + kPlaced, object);
    g.Write<u32>(object + 780, 0);
    g.Write<u32>(op + kClass67Ref, class67);
    g.Write<u32>(op + kSourceObject, target);
    g.Write<u32>(op + kPointIndex, 0);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
    g.Write<u32>(frame_args + 16, frame_matrix);
    g.Write<u32>(op + kCameraCode, kViewCode);
    row.set();
    // Both the placement at once and the one over time must be refused, with the motion record
    // untouched.
    for (const u32 flags : {0u, 0x01u}) {
      const std::vector<u32> before = Motion();
      EXPECT_EQ(Run(row.mode, flags), kZero);
      EXPECT_EQ(Motion(), before);
    }
  }
  EXPECT_TRUE(placed.empty());
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace corvale::guest::script::commands::testing
