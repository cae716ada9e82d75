// The track query ops on one object following one track of four points: the
// two ops' selector numbers for the same values, the clamped script value and
// the rounded end, A's heading, pitch and frame angles, B's full against
// horizontal distance, the value and the track's scalar, a track without
// points, and each missing piece.
#include <cmath>
#include <string>

#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/class_kinds.h"
#include "guest/script/commands/tests/object_fixture.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
namespace sr = guest::script::routine;
namespace mr = guest::math::routine;
namespace rr = guest::render::routine;
namespace ct = guest::core::title;

// Type value that the faked FamilyF12BaseGetType answers with; the object must be given it before
// either op gets past its cast.
constexpr u32 kF12Type = 0x41F12000;
// The stale-handle row adds 0x10000, which gives 0x00040007: the low half stays 7 and only the
// upper half no longer matches.
constexpr u32 kTrackHandle = 0x00030007;
constexpr float kFailureB = -3.0f;

// Builds the whole chain both ops walk: op to object, object to motion record, record to track
// handle, handle to track and its point count. The geometry routines are fakes with recognisable
// answers, so a result tells which routine ran and on what input. Tests then break one link or
// change one value at a time.
class TrackQueryTest : public testing::ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    env.PutTitle<float>(ct::kFloatMinusOne, kFailureB);
    // The ops need a non-null game state object even though the tests never read its contents;
    // with 0 here they give their failure answers.
    g.Write<u32>(ct::kGlobalStateObject, env.Alloc(16));
    kinds.Type(AddressOf(sr::FamilyF12BaseGetType), kF12Type);
    op = env.Alloc(96);
    object = env.Alloc(1024);
    Names(op + 8, object);
    kinds.Give(object, kF12Type);
    const float position[4] = {1.0f, 2.0f, 3.0f, 1.0f};
    // The object's position is four floats from +352. The fourth matters too, because A subtracts
    // all four components.
    for (u32 i = 0; i < 4; ++i) g.Write<float>(object + 352 + 4 * i, position[i]);
    // The motion record: current 1.25, from 0.5 towards 2.5 on the track.
    record = env.Alloc(256);
    g.Write<u32>(object + 748, record);
    g.Write<u32>(record + 180, kTrackHandle);
    g.Write<float>(record + 184, 1.25f);
    g.Write<float>(record + 188, 0.5f);
    g.Write<float>(record + 192, 2.5f);
    track = LiveObject(kTrackHandle);
    // The array pointer addresses the first 32-byte point and the count sits in the word before
    // it, hence the extra 4 bytes. A count of 4 makes 3 the last index. The points' contents are
    // not filled in, since the fakes below answer for them.
    const u32 points = env.Alloc(4 + 4 * 32) + 4;
    g.Write<u32>(points - 4, 4);
    g.Write<u32>(track + 88, points);

    // Ignores the parameter and gives the same point each time; which parameter the op chose is
    // read back from the recorded call through LastParameter.
    point = &env.FakeAt(AddressOf(rr::PolylinePointAtParam), "point").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, track);
      for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r4.u32 + 4 * i, track_point[i]);
    });
    // Normalises in place, so the incoming offset is saved before it is overwritten. The three
    // answers differ so that a swapped component would show in the heading or the pitch.
    normalize = &env.FakeAt(AddressOf(mr::Vec3Normalize), "normalize").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 4; ++i) offset[i] = g.Read<float>(c.r3.u32 + 4 * i);
      const float unit[4] = {0.25f, 0.5f, 0.75f, 0.0f};
      for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r3.u32 + 4 * i, unit[i]);
    });
    // Scaling by 1000 marks the answer: a heading of 250 can only come from a first component of
    // 0.25, and a pitch of 750 from an argument of 0.75.
    env.FakeAt(AddressOf(mr::HeadingFromDirection), "heading").Does([this](PPCContext& c, u8*) {
      c.f[1] = 1000.0 * g.Read<float>(c.r3.u32);
    });
    env.FakeAt(AddressOf(mr::ClampedArcSine), "pitch").Does([](PPCContext& c, u8*) { c.f[1] = 1000.0 * c.f[1]; });
    // Fills nothing in and only records its arguments; the angles fake does not read the frame, so
    // its contents do not matter.
    frame = &env.FakeAt(AddressOf(rr::KeyPathSampleOrientation), "frame");
    angles = &env.FakeAt(AddressOf(mr::MatrixToAngles), "angles").Does([this](PPCContext& c, u8*) {
      g.Write<float>(c.r4.u32, 11.0f);
      g.Write<float>(c.r5.u32, 22.0f);
      g.Write<float>(c.r6.u32, 33.0f);
    });
    // Doubling sets the scalar apart from the parameter itself: 1.25 comes back as 2.5.
    env.FakeAt(AddressOf(rr::PolylineDistanceAtParam), "scalar").Does([](PPCContext& c, u8*) { c.f[1] = 2.0 * c.f[1]; });
  }

  // A keeps its mode at +52 and its selector at +56, four bytes lower than B does. Both read the
  // script value from the slot at +64.
  float RunA(u32 mode, u32 selector) {
    g.Write<u32>(op + 52, mode);
    g.Write<u32>(op + 56, selector);
    return env.Call<float>(AddressOf(routine::TrackQueryOpAExecute), op);
  }
  // B's mode lies where A's selector lies, so the same op memory serves both ops only because each
  // run writes its own two words first.
  float RunB(u32 mode, u32 selector) {
    g.Write<u32>(op + 56, mode);
    g.Write<u32>(op + 60, selector);
    return env.Call<float>(AddressOf(routine::TrackQueryOpBExecute), op);
  }
  // The parameter of the last track point taken.
  double LastParameter() const { return point->calls().empty() ? std::nan("") : point->calls().back().f[0]; }

  testing::ClassKinds kinds{env};
  u32 op = 0, object = 0, record = 0, track = 0;
  float track_point[4] = {11.0f, 22.0f, 33.0f, 44.0f};
  float offset[4] = {};
  FakeFunction *point = nullptr, *normalize = nullptr, *frame = nullptr, *angles = nullptr;
};

// B in mode 2 returns the selected value itself. A has no such mode, so its choice is seen through
// the parameter it hands to the track point routine in mode 0. The rounded end, for example, is
// selector 2 for A and 4 for B.
TEST_F(TrackQueryTest, BothOpsPickTheSameValuesUnderTheirOwnSelectorNumbers) {
  struct Row {
    const char* what;
    u32 a, b;
    float want;
  };
  const Row rows[] = {
      {"current parameter", 0, 0, 1.25f}, {"end parameter", 1, 1, 2.5f},   {"rounded end", 2, 4, 2.0f},
      {"last point index", 3, 2, 3.0f},   {"clamped script value", 4, 3, 1.75f}, {"none", 5, 5, kK0},
      {"none", 0xFFFFFFFF, 0xFFFFFFFF, kK0},
  };
  // 1.75 lies between K0 and the last index 3, so the clamp leaves it alone and the row tests only
  // the selector.
  SetValue(op + 64, 1.75f);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(RunB(2, r.b), r.want);
    RunA(0, r.a);
    EXPECT_EQ(LastParameter(), r.want) << "A's track point";
  }
}

// The lower bound is the title's K0 rather than a literal zero, and the upper bound is the point
// count less one, 4 - 1 = 3.
TEST_F(TrackQueryTest, ClampedScriptValueAndRoundedEnd) {
  struct Clamp {
    const char* what;
    bool given;
    float script, want;
  };
  const Clamp clamps[] = {
      {"no script value reads K0", false, 0.0f, kK0},
      {"at K0", true, kK0, kK0},
      {"below K0", true, -2.0f, kK0},
      {"just above K0 passes", true, 0.0f, 0.0f},
      {"between", true, 2.75f, 2.75f},
      {"at the last index", true, 3.0f, 3.0f},
      {"beyond the last index", true, 5.0f, 3.0f},
  };
  for (const Clamp& c : clamps) {
    SCOPED_TRACE(c.what);
    // The slot is rewritten in each row, since a value left by the row before would hide the empty
    // case.
    if (c.given) SetValue(op + 64, c.script);
    else g.Write<u32>(op + 64, 1);  // a slot with bit 0 set holds nothing
    EXPECT_EQ(RunB(2, 3), c.want);
  }
  // The end is rounded down when the start lies below it and up otherwise, equality included: 0.5
  // to 2.5 gives 2, 3.0 to 2.5 gives 3, and 0 to -1.5 gives -1. A whole end stays as it is.
  struct Rounded {
    float start, end, want;
  };
  const Rounded rounded[] = {
      {0.5f, 2.5f, 2.0f}, {3.0f, 2.5f, 3.0f},   {2.5f, 2.5f, 3.0f},   {0.0f, 2.0f, 2.0f},
      {5.0f, 2.0f, 2.0f}, {-5.0f, -1.5f, -2.0f}, {0.0f, -1.5f, -1.0f},
  };
  for (const Rounded& r : rounded) {
    SCOPED_TRACE(std::to_string(r.start) + " to " + std::to_string(r.end));
    g.Write<float>(record + 188, r.start);
    g.Write<float>(record + 192, r.end);
    EXPECT_EQ(RunB(2, 4), r.want);
  }
}

TEST_F(TrackQueryTest, OpAAnswersHeadingPitchAndFrameAngles) {
  // The offset to the track point (11, 22, 33, 44) from the position
  // (1, 2, 3, 1) is normalised to (0.25, 0.5, 0.75) by the fake.
  EXPECT_EQ(RunA(0, 1), 250.0f);
  // Track point minus position, component by component: 11 - 1 = 10, and for the fourth 44 - 1 =
  // 43.
  EXPECT_EQ(offset[0], 10.0f);
  EXPECT_EQ(offset[1], 20.0f);
  EXPECT_EQ(offset[2], 30.0f);
  EXPECT_EQ(offset[3], 43.0f);
  EXPECT_EQ(LastParameter(), 2.5);
  // Mode 1 feeds the third component of the normalised offset to the arc sine: 1000 * 0.75 = 750.
  EXPECT_EQ(RunA(1, 1), 750.0f);
  // The frame angles: the fake writes 11, 22, 33 as the first, second and
  // third; the frame runs forward when the end lies above the start.
  struct Row {
    u32 mode;
    float start, want;
    u32 forward;
  };
  // Modes 2, 3 and 4 pick the third, first and second angle. With the end at 2.5, a start of 0.5
  // runs forward; a start equal to the end or above it, 2.5 or 3.0, does not.
  const Row rows[] = {{2, 0.5f, 33.0f, 1}, {3, 0.5f, 11.0f, 1}, {4, 0.5f, 22.0f, 1}, {2, 2.5f, 33.0f, 0}, {2, 3.0f, 33.0f, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    g.Write<float>(record + 188, r.start);
    EXPECT_EQ(RunA(r.mode, 0), r.want);
    const auto& call = frame->calls().back();
    EXPECT_EQ(call.r[0], track);
    EXPECT_EQ(call.r[3], r.forward);
    EXPECT_EQ(call.f[0], 1.25);
    EXPECT_EQ(angles->calls().back().r[0], call.r[2]) << "the angles of the frame just filled";
  }
  // Counts taken before the unknown modes, to show that those answer K0 without touching the track
  // or the frame.
  const size_t points = point->calls().size(), frames = frame->calls().size();
  EXPECT_EQ(RunA(5, 0), kK0);
  EXPECT_EQ(RunA(0xFFFFFFFF, 0), kK0);
  EXPECT_EQ(point->calls().size(), points);
  EXPECT_EQ(frame->calls().size(), frames);
}

TEST_F(TrackQueryTest, OpBAnswersFullAndHorizontalDistanceValueAndScalar) {
  track_point[0] = 4.0f;   // offset (3, 4, 12) from (1, 2, 3)
  track_point[1] = 6.0f;
  track_point[2] = 15.0f;
  // The horizontal distance takes the title's zero as the height difference.
  const float horizontal = std::sqrt(3.0f * 3.0f + 4.0f * 4.0f + kK0 * kK0);
  struct Row {
    u32 mode;
    float want;
  };
  // Mode 0 is the root of 9 + 16 + 144, which is 13. Mode 3 is the doubled parameter from the
  // scalar fake. From mode 4 on B answers its failure value, where A would answer K0.
  const Row rows[] = {{0, 13.0f}, {1, horizontal}, {2, 1.25f}, {3, 2.5f}, {4, kFailureB}, {5, kFailureB}, {0xFFFFFFFF, kFailureB}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    EXPECT_EQ(RunB(r.mode, 0), r.want);
  }
  // B measures the raw offset; normalising it first would lose the length being asked for.
  EXPECT_TRUE(normalize->calls().empty());
}

TEST_F(TrackQueryTest, TrackWithoutPointsHasLastIndexMinusOne) {
  // A null point array counts as zero points, so the last index becomes 0 - 1 = -1.
  g.Write<u32>(track + 88, 0);
  EXPECT_EQ(RunB(2, 2), -1.0f);
  RunA(0, 3);
  EXPECT_EQ(LastParameter(), -1.0);
  SetValue(op + 64, 0.5f);
  EXPECT_EQ(RunB(2, 3), -1.0f) << "held to the bound of -1";
  // A value at K0 still answers K0 here, while 0.5 above it was held to the bound of -1.
  SetValue(op + 64, kK0);
  EXPECT_EQ(RunB(2, 3), kK0);
}

TEST_F(TrackQueryTest, MissingObjectGameCastRecordOrTrackGivesEachOpsFailure) {
  enum Missing { kObject, kGame, kCast, kRecord, kNoHandle, kStaleHandle };
  const std::pair<const char*, Missing> rows[] = {{"no object", kObject},       {"no game", kGame},
                                                  {"no FamilyF12Base", kCast},   {"no motion record", kRecord},
                                                  {"no track handle", kNoHandle}, {"a stale track handle", kStaleHandle}};
  const u32 game = g.Read<u32>(ct::kGlobalStateObject);
  for (const auto& [what, missing] : rows) {
    SCOPED_TRACE(what);
    // Every row writes all of the links again, so exactly one is missing at a time and nothing
    // carries over from the row before.
    Names(op + 8, missing == kObject ? 0 : object);
    g.Write<u32>(ct::kGlobalStateObject, missing == kGame ? 0 : game);
    if (missing == kCast) kinds.Take(object, kF12Type);
    else kinds.Give(object, kF12Type);
    g.Write<u32>(object + 748, missing == kRecord ? 0 : record);
    g.Write<u32>(record + 180, missing == kNoHandle ? 0 : missing == kStaleHandle ? kTrackHandle + 0x10000 : kTrackHandle);
    // Mode 0 with selector 0 would take a track point if the chain held, which lets the empty call
    // list at the end prove that A stopped early.
    EXPECT_EQ(RunA(0, 0), kK0);
    EXPECT_EQ(RunB(2, 0), kFailureB);
  }
  EXPECT_TRUE(point->calls().empty());
}

}  // namespace
}  // namespace corvale::guest::script::commands
