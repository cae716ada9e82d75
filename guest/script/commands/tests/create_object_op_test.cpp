// The object creation op: its placement modes, its failures (the pending
// ring, the status slot), the countdown; the placement routines' matrices,
// names and base motions; the orientation and launch step's aim modes,
// limits, wrap, lead, arc, overrides and random spreads, pinned bit for bit
// against single-precision sums written here. The angle routines are fakes
// that take and give angles, so each row shows the op's own arithmetic; one
// test runs the real ones.
#include <cmath>
#include <functional>
#include <optional>

#include "guest/core/routines.h"
#include "guest/kit/fp.h"
#include "guest/math/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/commands/tests/query_fixture.h"
#include "guest/script/flow/routines.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/ops/routines.h"

namespace corvale::guest::script::commands {
namespace {

using namespace testing;
namespace cr = commands::routine;
namespace sr = guest::script::routine;
namespace mr = guest::math::routine;

// Not 1, so that an answer or a matrix element taken from the title's constant differs from a
// literal 1.
constexpr float kTrue = 0.75f;  // K1 here
constexpr float kWrapLimit = 180.0f;
constexpr s32 kTickRate = 60;
constexpr float kRandomScale = 2.3283064e-10f;  // 2^-32
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Pending ring links of a world object.
constexpr u32 kRingNext = 804, kRingPrevious = 808;

// The fields of the op the tests set.
constexpr u32 kDefinitionRef = 12, kPair = 36, kMode = 44, kClass67Ref = 48, kTargetRef = 68, kName = 116, kIndex = 256,
              kAttachFlag = 261, kStore = 262, kStoreSlot = 268, kCountdown = 344;
// The byte at +261 serves twice: it is the flag passed on by the attach placement and the enable
// switch of the launch step. The yaw, pitch, speed and limit fields are element slots, where a
// zero word means empty, while +260, +261 and +263 to +265 are single bytes.
constexpr u32 kSpeed = 156, kAimTarget = 160, kAimName = 204, kAimIndex = 244, kYawLimit = 248, kPitchLimit = 252,
              kStrict = 260, kEnabled = 261, kHighArc = 263, kCorrect = 264, kHeight = 265, kYawSpread = 272,
              kPitchSpread = 276, kLead = 280, kArc = 284, kYawOffset = 288, kPitchOffset = 292, kRollOffset = 296,
              kAimMode = 300, kAimClass67 = 304, kPlacedYaw = 324, kPlacedPitch = 328, kPlacedRoll = 332, kStartYaw = 336,
              kStartPitch = 340, kForward = 348;

struct AngleCall {
  u32 matrix;
  float a, b, c;
};

// Creation, the angle routines, the lead, the arc and the attach calls are fakes; the op, its
// placement routines and the launch step run for real between them. Many of the fakes log their
// inputs or put them into their outputs, which lets a test read the op's sums straight from the
// placed matrix or the motion record.
class CreateObjectTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatOne, kTrue);
    env.PutTitle<float>(guest::core::title::kFloatTwo, 2.0f);
    env.PutTitle<float>(guest::render::title::kDefinitionWrap, kWrapLimit);
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, kTickRate);
    env.PutTitle<float>(guest::core::title::kRandomScale, kRandomScale);
    // The spreads draw random numbers, so the generator starts from a known state in each test.
    Seed(0x5EED, 0);
    op = env.Alloc(400);

    // The reference word at op + 12 holds the definition's address as it is, and a zero there
    // stands for no definition.
    env.FakeAt(AddressOf(sr::EvaluateClass142Ref), "definition ref").Does([this](PPCContext& c, u8*) { c.r3.u64 = g.Read<u32>(c.r3.u32); });
    // It reads the member at the call, so a test changes the next object by assigning created, and
    // 0 makes the creation refuse.
    create = &env.FakeAt(AddressOf(sr::CreateObjectForId), "create").Does([this](PPCContext& c, u8*) { c.r3.u64 = created; });
    countdown = &env.FakeAt(AddressOf(sr::SetModeDurationA), "countdown");
    // The matrix is copied at the call; this log is how the tests know where an object was placed
    // and whether it was placed at all.
    refresh = &env.FakeAt(AddressOf(sr::RefreshLinkedObjects), "refresh").Does([this](PPCContext& c, u8*) {
      placed.push_back(GetMatrix(c.r4.u32));
    });
    // The matrix is only logged and start is given back, so a test picks the starting yaw, pitch
    // and roll freely.
    env.FakeAt(AddressOf(mr::MatrixToAngles), "angles of").Does([this](PPCContext& c, u8*) {
      decomposed.push_back(GetMatrix(c.r3.u32));
      g.Write<float>(c.r4.u32, start[0]);
      g.Write<float>(c.r5.u32, start[1]);
      g.Write<float>(c.r6.u32, start[2]);
    });
    // Rows 0 to 2 from three angles: row 0 holds them.
    env.FakeAt(AddressOf(mr::MatrixFromThreeAngles), "three angles").Does([this](PPCContext& c, u8*) {
      // The three angles land in row 0 of the matrix, where LaunchPlaced reads them back without a
      // sine or cosine in between. Row 3 is not touched, so the position in a placed matrix is the
      // one the op wrote.
      const float y = static_cast<float>(c.f[1]), p = static_cast<float>(c.f[2]), r = static_cast<float>(c.f[3]);
      three.push_back({c.r3.u32, y, p, r});
      PutVec(c.r3.u32, {y, p, r, 0});
      PutVec(c.r3.u32 + 16, {-1, -1, -1, 0});
      PutVec(c.r3.u32 + 32, {-2, -2, -2, 0});
    });
    // Rows 0 to 2 from yaw and pitch: the forward row holds them.
    two = &env.FakeAt(AddressOf(mr::MatrixFromTwoAnglesA), "two angles").Does([this](PPCContext& c, u8*) {
      // Row 1 is the forward row that the launch multiplies by the speed, so the motion comes out
      // as speed x {yaw, pitch, 1, 0}.
      const float y = static_cast<float>(c.f[1]), p = static_cast<float>(c.f[2]);
      PutVec(c.r3.u32, {0, 0, 0, 0});
      PutVec(c.r3.u32 + 16, {y, p, 1, 0});
      PutVec(c.r3.u32 + 32, {0, 0, 0, 0});
    });
    // Whatever direction comes in, the answer is aim_yaw and aim_pitch: the direction is checked
    // from the log, and the turn is checked apart from it.
    env.FakeAt(AddressOf(mr::AnglesFromDirection), "direction angles").Does([this](PPCContext& c, u8*) {
      directions.push_back(GetVec(c.r3.u32));
      g.Write<float>(c.r4.u32, aim_yaw);
      g.Write<float>(c.r5.u32, aim_pitch);
    });
    // The predicted point goes out through r8. lead_point differs from the attach points of the
    // target, so an aim that ignored the lead shows.
    intercept = &env.FakeAt(AddressOf(flow::routine::ComputeInterceptPoint), "intercept").Does([this](PPCContext& c, u8*) {
      intercept_args = {GetVec(c.r3.u32), GetVec(c.r4.u32), GetVec(c.r5.u32), GetVec(c.r6.u32)};
      PutVec(c.r8.u32, lead_point);
      c.r3.u64 = 1;
    });
    elevation = &env.FakeAt(AddressOf(flow::routine::ComputeLaunchElevation), "elevation").Does([this](PPCContext& c, u8*) {
      elevation_points = {GetVec(c.r3.u32), GetVec(c.r4.u32)};
      c.f[1] = arc_pitch;
    });
    height = &env.FakeAt(AddressOf(guest::render::routine::EvaluateLinkedFloatVector), "height").ReturnsFloat(0.37f);
    enabled = &env.FakeAt(AddressOf(sr::SetObjectStateBit), "enabled");
    attach = &env.FakeAt(AddressOf(sr::LinkObjects), "attach").Does([this](PPCContext& c, u8*) {
      attach_matrix = GetMatrix(c.r6.u32);
    });
    // The text is copied here, because the tests look at it after the op has returned.
    attach_by_name = &env.FakeAt(AddressOf(sr::WorldEntityAttachToParentByName), "attach by name").Does([this](PPCContext& c, u8*) {
      attach_name = Text(c.r5.u32);
      attach_matrix = GetMatrix(c.r6.u32);
    });
    // It leaves its matrix as it is, so the tests can compare the attach point's matrix exactly
    // and count the call.
    orthonormal = &env.FakeAt(AddressOf(mr::Mat33Orthonormalize), "orthonormalize");

    // The new object: a handle, a definition with a default attach-point
    // name and a motion record holding a mark.
    definition = env.Alloc(320);
    SetName(definition + 224, "muzzle");
    created = NewObject();
    // Handles 0x00030007 and 0x00010009 take table slots 7 and 9. The object names its definition
    // by the handle at +88, and the default point name is found through it.
    Enter(created, 0x00030007);
    Enter(definition, 0x00010009);
    g.Write<u32>(created + 88, 0x00010009);
    motion = env.Alloc(16);
    g.Write<u32>(created + 748, motion);
    // The mark is not a motion that a test launches with, so finding it afterwards means that
    // nothing was written.
    PutVec(motion, kMark);
    g.Write<u32>(op + kDefinitionRef, definition);

    // A target that takes part, with attach point 2 ("hand") and 5 ("hand1").
    target = NewObject();
    Enter(target, 0x00020004);
    // With 1 at +140 the target takes part; the rows that write 2, 4 or 0x80 there expect a
    // refusal.
    g.Write<u32>(target + 140, 1);
    AddPoint(target, "hand", 2, {Vec{0, 1, 0, 0}, Vec{-1, 0, 0, 0}, Vec{0, 0, 1, 0}, point2});
    // The name hand1 has index 5, so the name hand with the number 1 gives point 5, while an index
    // of 1 used alone would name no point added here.
    AddPoint(target, "hand1", 5, {Vec{1, 0, 0, 0}, Vec{0, 1, 0, 0}, Vec{0, 0, 1, 0}, point5});
    AddPoint(target, "muzzle", 6, {Vec{1, 0, 0, 0}, Vec{0, 1, 0, 0}, Vec{0, 0, 1, 0}, point6});

    class67 = env.Alloc(160);
    PutMatrix(class67 + 96, {Vec{1, 0, 0, 0}, Vec{0, 0, 1, 0}, Vec{0, -1, 0, 0}, class67_position});

    placement = env.Alloc(64);
    // The forward row {0.3, 0.7, 0.1} is inexact in binary, so products with it round and the
    // order of the roundings can be seen.
    PutMatrix(placement, {Vec{1, 0, 0, 0}, Vec{0.3f, 0.7f, 0.1f, 0}, Vec{0, 0, 1, 0}, Vec{1.1f, 2.2f, 3.3f, 1}});
    base_motion = env.Alloc(16);
    PutVec(base_motion, {0.5f, 0.25f, -0.125f, 0});
  }

  // The low 16 bits pick the table slot and the whole handle is kept in the object at +68; the
  // high half can therefore tell a stale handle from a current one.
  void Enter(u32 object, u32 handle) {
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
  }
  Matrix GetMatrix(u32 at) const {
    Matrix m{};
    for (u32 r = 0; r < 4; ++r) m[r] = GetVec(at + 16 * r);
    return m;
  }
  std::string Text(u32 at) const {
    std::string s;
    for (u32 i = at; g.Read<u8>(i) != 0; ++i) s += static_cast<char>(g.Read<u8>(i));
    return s;
  }
  // An element holding 0 is not an empty slot: Set(offset, 0.0f) and a plain zero word are
  // separate cases in the tests.
  void Set(u32 offset, float value) { g.Write<u32>(op + offset, Element(value)); }
  // The time-seeded generator that RandomFloat draws from, at a fixed state.
  void Seed(u32 seed, u32 counter) {
    // The guard set to 1 marks the seed as already made, so the two words written next are the
    // ones the generator goes on from.
    g.Write<u32>(guest::core::title::kTimeGuard, 1);
    g.Write<u32>(guest::core::title::kTimeSeed, seed);
    g.Write<u32>(guest::core::title::kTimeCounter, counter);
  }
  // A draw moves the generator on. A test that wants to know the op's numbers draws them, seeds
  // again with the same state, and then runs the op.
  float Draw() { return env.Call<float>(AddressOf(guest::core::routine::RandomFloat)); }

  float Execute() { return env.Call<float>(AddressOf(cr::CreateObjectOpExecute), op); }
  // This enters the launch step directly, with the fixture's placement and base motion, so
  // creation and the placement modes play no part.
  u32 Launch() {
    return env.Call<u32>(AddressOf(cr::CreateObjectOpOrientAndLaunch), op, created, placement, base_motion);
  }
  u32 Ring() const { return g.Read<u32>(guest::script::title::kLinkedObjectRing); }
  // The fakes' own call lists are not cleared, which is why the tests compare counts before and
  // after.
  void Forget() {
    placed.clear();
    three.clear();
    directions.clear();
    decomposed.clear();
  }
  // The launch step's answer, placed angles (row 0 of the placed matrix) and
  // position, or nothing when it refused.
  struct Placed {
    float yaw, pitch, roll;
    Vec position;
  };
  // An answer of 0 must come with no placement, and 1 with exactly one; both are checked here for
  // every caller. The angles are meaningful only while the three-angle routine is the fake, since
  // the real one fills row 0 with matrix terms.
  std::optional<Placed> LaunchPlaced() {
    Forget();
    const u32 answer = Launch();
    if (answer == 0) {
      EXPECT_TRUE(placed.empty());
      return std::nullopt;
    }
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(placed.size(), 1u);
    if (placed.empty()) return std::nullopt;
    return Placed{placed[0][0][0], placed[0][0][1], placed[0][0][2], placed[0][3]};
  }

  static constexpr Vec kMark{9.5f, 9.5f, 9.5f, 9.5f};
  u32 op = 0, created = 0, definition = 0, target = 0, class67 = 0, placement = 0, base_motion = 0, motion = 0;
  Vec point2{4, 5, 6, 1}, point5{-3, 2, 8, 1}, point6{0.5f, 0.5f, 9, 1}, class67_position{2.5f, -7, 1.25f, 1};
  Vec lead_point{40, 50, 60, 1};
  float start[3] = {10.5f, -4.25f, 1.75f};
  float aim_yaw = 33.3f, aim_pitch = -12.7f, arc_pitch = 21.5f;
  FakeFunction *create = nullptr, *countdown = nullptr, *refresh = nullptr, *two = nullptr, *intercept = nullptr,
               *elevation = nullptr, *height = nullptr, *enabled = nullptr, *attach = nullptr, *attach_by_name = nullptr,
               *orthonormal = nullptr;
  std::vector<Matrix> placed, decomposed;
  std::vector<AngleCall> three;
  std::vector<Vec> directions;
  std::array<Vec, 4> intercept_args{};
  std::array<Vec, 2> elevation_points{};
  Matrix attach_matrix{};
  std::string attach_name;
};

void ExpectVec(const Vec& got, const Vec& want) {
  // Bits are compared, so 0 and -0 differ and a NaN matches the same NaN, neither of which ==
  // would give.
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(Bits(got[i]), Bits(want[i])) << "lane " << i << ": " << got[i] << " want " << want[i];
}

// ---------------------------------------------------------------------------
// Creation

TEST_F(CreateObjectTest, EachPlacementModePlacesTheNewObjectOrLeavesItPending) {
  struct Row {
    const char* name;
    u32 mode;
    bool placed;
    Vec position;  // of the placed transform
  };
  // Mode 2 leaves its position empty because the attach places the object and no transform is
  // logged. Modes 4 and 9 both mean no placement: the object exists but goes to the pending ring.
  const Row rows[] = {
      {"the context's transform", 0, true, frame_axes[3]},
      {"a Class67 object", 1, true, class67_position},
      {"attached to the target", 2, true, {}},
      {"the target's attach point", 3, true, point2},
      {"no placement", 4, false, {}},
      {"no placement past 4", 9, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    created = NewObject();
    g.Write<u32>(created + 88, 0x00010009);
    g.Write<u32>(guest::script::title::kLinkedObjectRing, 0);
    g.Write<u32>(op + kMode, row.mode);
    g.Write<u32>(op + kClass67Ref, class67);
    g.Write<u32>(op + kTargetRef, target);
    SetName(op + kName, "hand");
    g.Write<u8>(op + kStore, 1);
    g.Write<u32>(op + kStoreSlot, 2);
    // Slot 2 of the status record is at 48 + 4 x 2. It starts as 0xDEAD so that a stored 0 can be
    // told from no store.
    g.Write<u32>(result_record + 48 + 8, 0xDEAD);
    placed.clear();
    const size_t attaches = attach_by_name->calls().size();

    EXPECT_EQ(Execute(), row.placed ? kTrue : kZero);
    EXPECT_EQ(g.Read<u32>(result_record + 48 + 8), row.placed ? created : 0u);
    EXPECT_EQ(Ring(), row.placed ? 0u : created);
    if (!row.placed) {
      // Alone in the ring, the object is its own successor.
      EXPECT_EQ(g.Read<u32>(created + kRingNext), created);
    }
    EXPECT_EQ(attach_by_name->calls().size() - attaches, row.mode == 2 ? 1u : 0u);
    if (row.mode == 2) {
      EXPECT_TRUE(placed.empty());
      EXPECT_EQ(attach_name, "hand");
    } else if (row.placed) {
      ASSERT_EQ(placed.size(), 1u);
      ExpectVec(placed[0][3], row.position);
    }
  }
}

TEST_F(CreateObjectTest, TheNewObjectIsMadeFromTheDefinitionWithTheParentsHandle) {
  g.Write<u32>(op + kPair, 0x1111);
  g.Write<u32>(op + kPair + 4, 0x2222);
  // Mode 4 does no placing, so the target matters here only as the parent whose handle is passed.
  g.Write<u32>(op + kMode, 4);
  for (const bool parent : {true, false}) {
    SCOPED_TRACE(parent ? "a parent" : "no parent");
    g.Write<u32>(op + kTargetRef, parent ? target : 0);
    Execute();
    const auto& call = create->calls().back();
    EXPECT_EQ(call.r[0], definition);
    // The second and third arguments are addresses; the words are read after the op has returned,
    // from where it left them.
    EXPECT_EQ(g.Read<u64>(static_cast<u32>(call.r[1])), 0u);  // a zero id: draw one
    EXPECT_EQ(g.Read<u32>(static_cast<u32>(call.r[2])), 0x1111u);
    EXPECT_EQ(g.Read<u32>(static_cast<u32>(call.r[2]) + 4), 0x2222u);
    EXPECT_EQ(static_cast<u32>(call.r[3]), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<u32>(call.r[4]), parent ? 0x00020004u : 0u);
  }
}

TEST_F(CreateObjectTest, EveryFailureLeavesK0AndStoresZeroOnlyWhenAsked) {
  struct Row {
    const char* name;
    std::function<void()> setup;
    bool asks = true;  // the world is asked for the object
    bool creates = true;
    bool store = true;
  };
  // The rows fail at three depths. Without a definition the world is not asked; a refused creation
  // stops before the countdown; the later failures have an object already, so its countdown is set
  // and it is left in the pending ring.
  const Row rows[] = {
      {"no definition", [&] { g.Write<u32>(op + kDefinitionRef, 0); }, false, false},
      {"the creation refused", [&] { created = 0; }, true, false},
      {"mode 0 without a context matrix", [&] { g.Write<u32>(frame_args + 16, 0); }},
      {"mode 0, a frame without a context", [&] { g.Write<u32>(frame + 12, 0); }},
      {"mode 1 without a Class67 object", [&] { g.Write<u32>(op + kMode, 1); }},
      {"mode 2 without a target", [&] { g.Write<u32>(op + kMode, 2); }},
      {"mode 3 without a target", [&] { g.Write<u32>(op + kMode, 3); }},
      {"mode 3 with a target that takes no part", [&] {
         g.Write<u32>(op + kMode, 3);
         g.Write<u32>(op + kTargetRef, target);
         g.Write<u32>(target + 140, 0x2);
       }},
      {"mode 3 with a negative index", [&] {
         g.Write<u32>(op + kMode, 3);
         g.Write<u32>(op + kTargetRef, target);
         Set(kIndex, -1.5f);
       }},
      {"mode 3 refused by the launch (aim mode 4)", [&] {
         g.Write<u32>(op + kMode, 3);
         g.Write<u32>(op + kTargetRef, target);
         g.Write<u32>(op + kAimMode, 4);
       }},
      {"mode 4, the store switch off", [&] { g.Write<u32>(op + kMode, 4); }, true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a clean op, a new object and a frame.
    for (u32 i = 0; i < 400; i += 4) g.Write<u32>(op + i, 0);
    g.Write<u32>(op + kDefinitionRef, definition);
    g.Write<u8>(op + kStore, row.store ? 1 : 0);
    g.Write<u32>(op + kStoreSlot, 1);
    created = NewObject();
    g.Write<u32>(created + 88, 0x00010009);
    g.Write<u32>(frame + 12, frame_args);
    g.Write<u32>(frame_args + 16, frame_matrix);
    // One row changes this word on the shared target, so it is put back for the next.
    g.Write<u32>(target + 140, 1);
    g.Write<u32>(guest::script::title::kLinkedObjectRing, 0);
    g.Write<u32>(result_record + 48 + 4, 0xDEAD);
    const size_t made = create->calls().size(), counted = countdown->calls().size();
    row.setup();
    // Taken after the setup, which may have set created to 0.
    const u32 object = created;

    EXPECT_EQ(Execute(), kZero);
    EXPECT_EQ(create->calls().size() - made, row.asks ? 1u : 0u);
    EXPECT_EQ(countdown->calls().size() - counted, row.creates ? 1u : 0u);
    EXPECT_EQ(Ring(), row.creates ? object : 0u);
    EXPECT_EQ(g.Read<u32>(result_record + 48 + 4), row.store ? 0u : 0xDEADu);
    // The log is not cleared between rows, so one placement in any row fails this and the rows
    // after it.
    EXPECT_TRUE(placed.empty());
  }
}

TEST_F(CreateObjectTest, OutsideAnyFrameNothingIsStoredAndTheContextCountsAsMissing) {
  NoFrame();
  // A body that read the missing frame's words at 0 would find a context
  // with a matrix and a status record at 0.
  g.Write<u32>(12, frame_args);
  g.Write<u8>(op + kStore, 1);
  g.Write<u32>(op + kStoreSlot, 3);
  // Slot 3 of a record at address 0 would be the word at 60; the mark there shows a store made
  // through the missing frame.
  g.Write<u32>(48 + 12, 0x5EED5EED);
  EXPECT_EQ(Execute(), kZero);  // mode 0: no context matrix
  // The object was still created, so it waits in the ring although no status could be stored.
  EXPECT_EQ(Ring(), created);
  EXPECT_EQ(g.Read<u32>(48 + 12), 0x5EED5EEDu);
  g.Write<u32>(op + kDefinitionRef, 0);
  EXPECT_EQ(Execute(), kZero);
  EXPECT_EQ(g.Read<u32>(48 + 12), 0x5EED5EEDu);
}

TEST_F(CreateObjectTest, TheWorldRefusesTheThousandthObject) {
  env.RestoreLinked(AddressOf(sr::CreateObjectForId));
  // With the real creation routine back in place, a count of 1000 already in the world is enough
  // to refuse the next one.
  g.Write<s32>(guest::script::title::kWorldObjectCount, 1000);
  g.Write<u8>(op + kStore, 1);
  g.Write<u32>(result_record + 48, 0xDEAD);
  EXPECT_EQ(Execute(), kZero);
  EXPECT_EQ(g.Read<u32>(result_record + 48), 0u);
  EXPECT_TRUE(countdown->calls().empty());
  EXPECT_EQ(Ring(), 0u);
}

// The world entity's table is not known, so the world's own spawn makes no
// entity: nothing is counted down, placed or stored.
TEST_F(CreateObjectTest, TheWorldSpawnsNothingWhileTheEntityTableIsNotKnown) {
  if constexpr (guest::script::title::kClass140Vtable != kNoTable) GTEST_SKIP() << "the world entity's table is known";
  env.RestoreLinked(AddressOf(sr::CreateObjectForId));
  g.Write<u32>(guest::core::title::kCurrentSession, env.Alloc(6440));
  // Mode 1 has its Class67 object, so the placement could succeed and the spawn alone accounts for
  // the failure.
  g.Write<u32>(op + kMode, 1);
  g.Write<u32>(op + kClass67Ref, class67);
  g.Write<u8>(op + kStore, 1);
  g.Write<u32>(result_record + 48, 0xDEAD);
  EXPECT_EQ(Execute(), kZero);
  EXPECT_EQ(g.Read<u32>(result_record + 48), 0u);
  EXPECT_TRUE(countdown->calls().empty());
  EXPECT_TRUE(placed.empty());
  EXPECT_EQ(Ring(), 0u);
}

TEST_F(CreateObjectTest, AnObjectTheWorldSpawnsIsCountedDownPlacedAndStored) {
  if constexpr (guest::script::title::kClass140Vtable == kNoTable) {
    GTEST_SKIP() << "no entity is spawned while the world entity's table is not known";
  }
  // The world's own spawn over a session whose heap hands out a block, with
  // the handle table's registration, the heap scope and the entity's attach
  // virtual as fakes.
  env.RestoreLinked(AddressOf(sr::CreateObjectForId));
  // The real countdown routine is needed too, since the test reads its effect from the object at
  // +168.
  env.RestoreLinked(AddressOf(sr::SetModeDurationA));
  const u32 session = env.Alloc(6440);
  g.Write<u32>(guest::core::title::kCurrentSession, session);
  const u32 arena = env.Alloc(64), arena_table = env.Alloc(64);
  g.Write<u32>(arena, arena_table);
  // The allocator is the table's entry at +16. It hands out a new block of the size in r4.
  g.Write<u32>(arena_table + 16, env.AddFake("alloc").Does([this](PPCContext& c, u8*) { c.r3.u64 = env.Alloc(c.r4.u32); }).address());
  g.Write<u32>(session + 5628 + 40, arena);
  env.FakeAt(AddressOf(guest::core::routine::HeapScopeBegin)).Does([this](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32, 0x5C0); });
  env.FakeAt(AddressOf(guest::core::routine::CallHeapArenaSlot7));
  env.FakeAt(AddressOf(guest::core::routine::ObjectNameMakeUnique));
  env.FakeAt(AddressOf(guest::core::routine::HandleTableRegister)).Does([this](PPCContext& c, u8*) {
    // The registration gives the spawned object its handle; 0x00050011 uses table slot 17, apart
    // from slots 4, 7 and 9 taken in SetUp.
    Enter(c.r3.u32, 0x00050011);
    c.r3.u64 = 1;
  });
  if constexpr (guest::script::title::kClass140Vtable != kNoTable) {
    env.PutTitleVtable(guest::script::title::kClass140Vtable, {0, 0, 0, 0, 0, 0, env.AddFake("attach").address(), 0, 0, 0, 0, 0, 0, 0});
  }
  g.Write<u32>(definition + 92, 0x300);
  g.Write<u32>(op + kMode, 1);
  g.Write<u32>(op + kClass67Ref, class67);
  Set(kCountdown, 2.5f);
  g.Write<u8>(op + kStore, 1);
  EXPECT_EQ(Execute(), kTrue);
  // The status slot is where the test learns the spawned object's address, because the fixture did
  // not make this object.
  const u32 spawned = g.Read<u32>(result_record + 48);
  ASSERT_NE(spawned, 0u);
  EXPECT_EQ(g.Read<u32>(spawned + 68), 0x00050011u);
  EXPECT_EQ(g.Read<s32>(spawned + 168), 150);  // the countdown
  ASSERT_EQ(placed.size(), 1u);
  ExpectVec(placed[0][3], class67_position);
  EXPECT_EQ(refresh->calls()[0].r[0], spawned);
  EXPECT_EQ(Ring(), 0u);
}

TEST_F(CreateObjectTest, TheCountdownIsTheTickRateTimesTheSecondsRoundedToSingle) {
  struct Row {
    const char* name;
    std::optional<float> seconds;
    s32 ticks;
  };
  // Seconds are multiplied by 60: 2.5 gives 150. The product 1e9 x 60 does not fit and saturates
  // at the largest integer, and NaN becomes the lowest one.
  const Row rows[] = {
      {"an empty slot", std::nullopt, 0},
      {"0 seconds", 0.0f, 0},
      {"2.5 seconds", 2.5f, 150},
      {"0.7 seconds: 41.99999928 rounds to 42 in single", 0.7f, 42},
      {"past the largest integer", 1e9f, 2147483647},
      {"NaN", kNaN, static_cast<s32>(0x80000000u)},
  };
  // The countdown is set even for an object that is not placed, so mode 4 serves.
  g.Write<u32>(op + kMode, 4);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.seconds) Set(kCountdown, *row.seconds); else g.Write<u32>(op + kCountdown, 0);
    Execute();
    const auto& call = countdown->calls().back();
    EXPECT_EQ(call.r[0], created);
    EXPECT_EQ(static_cast<s32>(call.r[1]), row.ticks);
    EXPECT_EQ(call.r[2] & 0xFF, 1u);
  }
}

// ---------------------------------------------------------------------------
// The placement routines (the launch step a fake here)

class PlacementTest : public CreateObjectTest {
 protected:
  void SetUp() override {
    CreateObjectTest::SetUp();
    // This replaces the real launch step, so what a placement routine hands on is seen before any
    // aiming. The matrix and the motion are copied at the call, and the test chooses the answer
    // through launch_answer.
    launch = &env.FakeAt(AddressOf(cr::CreateObjectOpOrientAndLaunch), "launch").Does([this](PPCContext& c, u8*) {
      launch_matrix = GetMatrix(c.r5.u32);
      launch_motion = GetVec(c.r6.u32);
      c.r3.u64 = launch_answer;
    });
  }
  template <class R>
  u32 Place(const R& r) { return env.Call<u32>(AddressOf(r), op, created); }

  FakeFunction* launch = nullptr;
  Matrix launch_matrix{};
  Vec launch_motion{};
  u32 launch_answer = 1;
};

TEST_F(PlacementTest, TheContextFrameAndClass67PlacementsHandOverTheirMatrixAndAStillMotion) {
  constexpr float kK0 = -0.125f;  // so that the still motion shows K0
  env.PutTitle<float>(guest::core::title::kFloatZero, kK0);
  g.Write<u32>(op + kClass67Ref, class67);
  EXPECT_EQ(Place(cr::CreateObjectOpPlaceAtContextFrame), 1u);
  EXPECT_EQ(launch_matrix, frame_axes);
  // The fourth lane is set to 0 on both sides, so it is left unchecked.
  ExpectVec({launch_motion[0], launch_motion[1], launch_motion[2], 0}, {kK0, kK0, kK0, 0});
  EXPECT_EQ(Place(cr::CreateObjectOpPlaceAtClass67), 1u);
  EXPECT_EQ(launch_matrix[3], class67_position);
  EXPECT_EQ(launch_matrix[1], (Vec{0, 0, 1, 0}));
  ExpectVec({launch_motion[0], launch_motion[1], launch_motion[2], 0}, {kK0, kK0, kK0, 0});
  // The launch's answer is theirs.
  launch_answer = 0;
  EXPECT_EQ(Place(cr::CreateObjectOpPlaceAtContextFrame), 0u);
  EXPECT_EQ(Place(cr::CreateObjectOpPlaceAtClass67), 0u);
  EXPECT_EQ(launch->calls().size(), 4u);
  // Missing: no context matrix, no context, no frame, no Class67 object.
  g.Write<u32>(frame_args + 16, 0);
  EXPECT_EQ(Place(cr::CreateObjectOpPlaceAtContextFrame), 0u);
  // Nothing is put back between these steps: the matrix, the context and the frame go one after
  // the other, each a step further out.
  g.Write<u32>(frame + 12, 0);
  EXPECT_EQ(Place(cr::CreateObjectOpPlaceAtContextFrame), 0u);
  NoFrame();
  EXPECT_EQ(Place(cr::CreateObjectOpPlaceAtContextFrame), 0u);
  g.Write<u32>(op + kClass67Ref, 0);
  EXPECT_EQ(Place(cr::CreateObjectOpPlaceAtClass67), 0u);
  // Still four, so none of the refusals above reached the launch.
  EXPECT_EQ(launch->calls().size(), 4u);
}

TEST_F(PlacementTest, TheAttachTakesTheIndexOrTheNameAndAnswersOneWhateverItDid) {
  struct Row {
    const char* name;
    std::string point;
    std::optional<float> index;
    bool by_name;
    s32 index_given;
    std::string name_given;
  };
  // The value is truncated toward zero, 2.9 to 2 and -3.5 to -3, and a negative index is passed
  // on, where the placement at a target's point refuses one. An index is used as such only when
  // the name is empty; next to a name it becomes its suffix.
  const Row rows[] = {
      {"an index", "", 2.9f, false, 2, ""},
      {"a negative index, as it is", "", -3.5f, false, -3, ""},
      {"a name", "hand", std::nullopt, true, 0, "hand"},
      {"a name with its number", "hand", 1.0f, true, 0, "hand1"},
      {"neither: an empty name", "", std::nullopt, true, 0, ""},
  };
  g.Write<u32>(op + kTargetRef, target);
  g.Write<u8>(op + kAttachFlag, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetName(op + kName, row.point);
    if (row.index) Set(kIndex, *row.index); else g.Write<u32>(op + kIndex, 0);
    const size_t by_index = attach->calls().size(), by_name = attach_by_name->calls().size();
    attach_matrix = {};
    EXPECT_EQ(Place(cr::CreateObjectOpAttachToTarget), 1u);
    ASSERT_EQ(attach->calls().size() - by_index, row.by_name ? 0u : 1u);
    ASSERT_EQ(attach_by_name->calls().size() - by_name, row.by_name ? 1u : 0u);
    const auto& call = row.by_name ? attach_by_name->calls().back() : attach->calls().back();
    EXPECT_EQ(call.r[0], created);
    EXPECT_EQ(call.r[1], target);
    if (row.by_name) EXPECT_EQ(attach_name, row.name_given); else EXPECT_EQ(static_cast<s32>(call.r[2]), row.index_given);
    EXPECT_EQ(call.r[4] & 0xFF, 1u);
    // The title's constant identity, built from K0 and K1.
    EXPECT_EQ(attach_matrix, (Matrix{Vec{kTrue, 0, 0, 0}, Vec{0, kTrue, 0, 0}, Vec{0, 0, kTrue, 0}, Vec{0, 0, 0, 0}}));
  }
  g.Write<u32>(op + kTargetRef, 0);
  EXPECT_EQ(Place(cr::CreateObjectOpAttachToTarget), 0u);
}

// The attach-point name of the by-name attach: the op's 40-byte name as it
// is while the index slot holds no element (empty or tagged), else the name
// with the element's value as an integer (truncated, saturated, NaN the
// lowest), each by the name routine's own steps: the named value format at
// its own address is another routine and stays unused.
TEST_F(PlacementTest, TheAttachPointNameIsTheNameOrTheNameWithItsIndexAsAnInteger) {
  std::vector<u8> handed;
  // This takes the place of the fixture's fake and copies all 40 bytes, since the text alone would
  // not show the length and key stored behind it.
  env.FakeAt(AddressOf(sr::WorldEntityAttachToParentByName), "attach by name").Does([&](PPCContext& c, u8*) {
    handed.clear();
    for (u32 i = 0; i < 40; ++i) handed.push_back(g.Read<u8>(c.r5.u32 + i));
  });
  auto& other = env.FakeAt(AddressOf(guest::script::ops::routine::FormatNameWithValue), "named value format");
  struct Row {
    const char* name;
    std::optional<float> index;
    bool tagged;
    std::string given;  // empty: the op's name, all 40 bytes
  };
  // 1e12 is past the integer range and saturates to 2147483647. A slot with its lowest bit set
  // counts as empty, so 7 is not appended.
  const Row rows[] = {
      {"no element", std::nullopt, false, ""},
      {"a tagged slot", 7.0f, true, ""},
      {"3.9", 3.9f, false, "hand3"},
      {"-3.9", -3.9f, false, "hand-3"},
      {"1e12", 1e12f, false, "hand2147483647"},
      {"NaN", kNaN, false, "hand-2147483648"},
  };
  g.Write<u32>(op + kTargetRef, target);
  SetName(op + kName, "hand");
  g.Write<u16>(op + kName + 38, 0xBEEF);  // the name's key travels with the copy
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g.Write<u32>(op + kIndex, row.index ? Element(*row.index) | (row.tagged ? 1u : 0u) : 0u);
    handed.clear();
    EXPECT_EQ(Place(cr::CreateObjectOpAttachToTarget), 1u);
    ASSERT_EQ(handed.size(), 40u);
    if (row.given.empty()) {
      for (u32 i = 0; i < 40; ++i) EXPECT_EQ(handed[i], g.Read<u8>(op + kName + i)) << "byte " << i;
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(handed.data())), row.given);
      // Bytes 36 and 37 hold the length, high byte first: hand-3 gives 6 and hand-2147483648 gives
      // 15.
      EXPECT_EQ((handed[36] << 8) | handed[37], static_cast<int>(row.given.size())) << "the length";
    }
  }
  EXPECT_TRUE(other.calls().empty());
}

TEST_F(PlacementTest, TheTargetPointTakesAnIndexANameOrTheDefinitionsDefaultName) {
  struct Row {
    const char* name;
    std::function<void()> setup;
    std::optional<s32> point;  // the attach point whose matrix is handed on
  };
  // The op's name comes first, with its number if there is one, then the index alone, then the
  // definition's default name. A negative number from the index slot is refused, yet an empty
  // default name goes through with -1. Only the low half of the definition's handle counts, so
  // 0x00770009 against 0x00010009 still finds slot 9.
  const Row rows[] = {
      {"an index", [&] { Set(kIndex, 2.5f); }, 2},
      {"a negative index", [&] { Set(kIndex, -1.0f); }, std::nullopt},
      {"a known name", [&] { SetName(op + kName, "hand"); }, 2},
      {"a name with its number", [&] { SetName(op + kName, "hand"); Set(kIndex, 1.0f); }, 5},
      {"an unknown name", [&] { SetName(op + kName, "foot"); }, std::nullopt},
      {"the definition's default name, its generation not checked", [&] { g.Write<u32>(definition + 68, 0x00770009); }, 6},
      {"an empty default name: the index found, unchecked", [&] { SetName(definition + 224, ""); }, -1},
      {"no definition handle: no default name", [&] { g.Write<u32>(created + 88, 0); }, std::nullopt},
      {"a definition handle naming nothing", [&] { g.Write<u32>(created + 88, 0x0001000A); }, std::nullopt},
      {"a target that takes no part", [&] { Set(kIndex, 2.0f); g.Write<u32>(target + 140, 0x4); }, std::nullopt},
      {"no target", [&] { Set(kIndex, 2.0f); g.Write<u32>(op + kTargetRef, 0); }, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetName(op + kName, "");
    g.Write<u32>(op + kIndex, 0);
    SetName(definition + 224, "muzzle");
    g.Write<u32>(created + 88, 0x00010009);
    g.Write<u32>(op + kTargetRef, target);
    g.Write<u32>(target + 140, 1);
    // The rows check the one index asked for in their own run, so the log of earlier rows is
    // cleared.
    indexes_asked.clear();
    const size_t launches = launch->calls().size(), orthonormals = orthonormal->calls().size();
    row.setup();
    EXPECT_EQ(Place(cr::CreateObjectOpPlaceAtTargetPoint), row.point ? 1u : 0u);
    EXPECT_EQ(launch->calls().size() - launches, row.point ? 1u : 0u);
    if (!row.point) continue;
    ASSERT_EQ(indexes_asked.size(), 1u);
    EXPECT_EQ(indexes_asked[0], std::make_pair(target, *row.point));
    const auto it = attach_matrices.find({target, *row.point});
    // Index -1 has no matrix in the fixture, so the row with the empty default name expects an
    // identity at the origin.
    EXPECT_EQ(launch_matrix, it != attach_matrices.end() ? it->second : Identity({0, 0, 0, 1}));
    ASSERT_EQ(orthonormal->calls().size() - orthonormals, 1u);
  }
}

TEST_F(PlacementTest, TheTargetPointHandsOnTheTargetsMotionOrZero) {
  Set(kIndex, 2.0f);
  g.Write<u32>(op + kTargetRef, target);
  const u32 record = env.Alloc(16);
  PutVec(record, {1.5f, -2.5f, 0.75f, 3});
  g.Write<u32>(target + 748, record);
  EXPECT_EQ(Place(cr::CreateObjectOpPlaceAtTargetPoint), 1u);
  // All four lanes are handed on, the 3 in the last one included.
  EXPECT_EQ(launch_motion, (Vec{1.5f, -2.5f, 0.75f, 3}));
  g.Write<u32>(target + 748, 0);
  EXPECT_EQ(Place(cr::CreateObjectOpPlaceAtTargetPoint), 1u);
  EXPECT_EQ(launch_motion, (Vec{0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Orientation and launch

TEST_F(CreateObjectTest, AimModeZeroWithEmptySlotsKeepsThePlacementAndSetsNoMotion) {
  const auto got = LaunchPlaced();
  ASSERT_TRUE(got);
  // The start angles come from the placement matrix itself; the op takes it apart before any turn.
  EXPECT_EQ(decomposed.at(0), GetMatrix(placement));
  EXPECT_EQ(got->yaw, start[0]);
  EXPECT_EQ(got->pitch, start[1]);
  EXPECT_EQ(got->roll, start[2]);
  ExpectVec(got->position, GetMatrix(placement)[3]);
  EXPECT_EQ(GetVec(motion), kMark);  // a launch speed of K0: no motion
  ASSERT_EQ(enabled->calls().size(), 1u);
  EXPECT_EQ(enabled->calls()[0].r[0], created);
  // The enable byte of the op is 0 here, and the call is made all the same with that value.
  EXPECT_EQ(enabled->calls()[0].r[1], 0u);
  EXPECT_EQ(refresh->calls()[0].r[0], created);
  EXPECT_EQ(refresh->calls()[0].r[2], 0u);
  EXPECT_EQ(refresh->calls()[0].r[3], 1u);
}

TEST_F(CreateObjectTest, WithTheRealAngleRoutinesThePlacementMatrixComesBack) {
  for (const auto r : {AddressOf(mr::MatrixToAngles), AddressOf(mr::MatrixFromThreeAngles), AddressOf(mr::MatrixFromTwoAnglesA)})
    env.RestoreLinked(r);
  // The call fills rows 0 to 2 and leaves the position row of SetUp.
  env.Call(AddressOf(mr::MatrixFromThreeAngles), placement, 30.0f, 20.0f, 10.0f);
  Set(kSpeed, 2.0f);
  ASSERT_TRUE(LaunchPlaced());
  const Matrix want = GetMatrix(placement);
  for (u32 r = 0; r < 4; ++r)
    for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(placed[0][r][i], want[r][i], 1e-5) << r << " " << i;
  // With the real routines the forward row is the second row of the matrix, so the motion is twice
  // that row, within the tolerance of the sines and cosines.
  for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(GetVec(motion)[i], 2 * want[1][i], 1e-5) << i;
}

TEST_F(CreateObjectTest, OffsetsTurnTheStartAnglesAndAYawDifferencePastTheLimitWrapsOnce) {
  // One correction by 360 and no more. A difference of 600.1 becomes 240.1, still past 180, and is
  // kept; exactly 180 is not past the limit and stays.
  const auto wrap = [](float d) { return std::fabs(d) > kWrapLimit ? (d < 0 ? d + 360.0f : d - 360.0f) : d; };
  struct Row {
    const char* name;
    float yaw, offset;
  };
  const Row rows[] = {
      {"inside the limit", 10.3f, 20.7f},
      {"past the limit", 170.3f, 200.7f},
      {"past minus the limit", -170.3f, -250.9f},
      {"past two periods: wrapped once", 10.5f, 600.1f},
      {"at the limit: kept", 10.0f, 180.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    start[0] = row.yaw;
    Set(kYawOffset, row.offset);
    Set(kPitchOffset, 2.3f);
    Set(kRollOffset, -0.9f);
    const auto got = LaunchPlaced();
    ASSERT_TRUE(got);
    // The offset is added to the yaw and the yaw taken away again, each step rounded to single, as
    // expected of the op; using row.offset directly could differ in the last bits.
    const float d = wrap((row.yaw + row.offset) - row.yaw);
    EXPECT_EQ(Bits(got->yaw), Bits(row.yaw + d));
    EXPECT_EQ(Bits(got->pitch), Bits(start[1] + 2.3f));
    EXPECT_EQ(Bits(got->roll), Bits(start[2] + -0.9f));
  }
  // The start overrides replace the placement's yaw and pitch.
  Set(kStartYaw, 45.25f);
  Set(kStartPitch, 3.5f);
  // The yaw offset is emptied but the pitch offset of 2.3 stays from the last row, hence the sum
  // below.
  g.Write<u32>(op + kYawOffset, 0);
  const auto got = LaunchPlaced();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->yaw, 45.25f);
  EXPECT_EQ(got->pitch, 3.5f + 2.3f);
}

TEST_F(CreateObjectTest, AimModesFindTheirPointOrRefuse) {
  struct Row {
    const char* name;
    u32 mode;
    std::function<void()> setup;
    std::optional<Vec> point;  // the aim point, nothing when refused
  };
  // An unknown name gives an index that is not tested for being negative, so the aim falls on the
  // fixture's identity at {0, 0, 0, 1}; a negative number in the index slot is refused. Mode
  // 0x80000000 would be negative as a signed number, so it shows a comparison that takes it for a
  // mode below 4.
  const Row rows[] = {
      {"1: an attach point by index", 1, [&] { Set(kAimIndex, 2.7f); }, point2},
      {"1: a name with its number", 1, [&] { SetName(op + kAimName, "hand"); Set(kAimIndex, 1.0f); }, point5},
      {"1: an unknown name, its index unchecked", 1, [&] { SetName(op + kAimName, "foot"); }, Vec{0, 0, 0, 1}},
      {"1: no target", 1, [&] { g.Write<u32>(op + kAimTarget, 0); }, std::nullopt},
      {"1: a target that takes no part", 1, [&] { g.Write<u32>(target + 140, 0x80); }, std::nullopt},
      {"1: a negative index", 1, [&] { Set(kAimIndex, -1.5f); }, std::nullopt},
      {"2: a Class67 object", 2, [] {}, class67_position},
      {"2: none", 2, [&] { g.Write<u32>(op + kAimClass67, 0); }, std::nullopt},
      {"3: the context's transform", 3, [] {}, frame_axes[3]},
      {"3: a context without a matrix", 3, [&] { g.Write<u32>(frame_args + 16, 0); }, std::nullopt},
      {"3: a frame without a context", 3, [&] { g.Write<u32>(frame + 12, 0); }, std::nullopt},
      // A body that read the missing frame's words at 0 would find a context.
      {"3: no frame", 3, [&] { NoFrame(); g.Write<u32>(12, frame_args); }, std::nullopt},
      {"4: no aim point", 4, [] {}, std::nullopt},
      {"past 4", 0x80000000u, [] {}, std::nullopt},
  };
  // Empty limits clamp each turn to 0, which would hide the aim. With 1000 no turn is cut.
  Set(kYawLimit, 1000.0f);
  Set(kPitchLimit, 1000.0f);
  Set(kSpeed, 2.0f);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g.Write<u32>(op + kAimMode, row.mode);
    g.Write<u32>(op + kAimTarget, target);
    g.Write<u32>(target + 140, 1);
    SetName(op + kAimName, "");
    g.Write<u32>(op + kAimIndex, 0);
    g.Write<u32>(op + kAimClass67, class67);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
    g.Write<u32>(frame + 12, frame_args);
    g.Write<u32>(frame_args + 16, frame_matrix);
    // Written again for each row, because an accepted row moves the object and a refused one must
    // leave the mark.
    PutVec(motion, kMark);
    const size_t enables = enabled->calls().size(), launches = two->calls().size();
    row.setup();
    const auto got = LaunchPlaced();
    // The word at 12 was written by the row without a frame and must not reach the next row.
    g.Write<u32>(12, 0);
    EXPECT_EQ(got.has_value(), row.point.has_value());
    if (!row.point) {
      // Refused: nothing placed, launched, enabled or moved.
      EXPECT_EQ(enabled->calls().size(), enables);
      EXPECT_EQ(two->calls().size(), launches);
      EXPECT_EQ(GetVec(motion), kMark);
      continue;
    }
    // Towards the point from the launch position, normalised.
    ASSERT_EQ(directions.size(), 1u);
    const Vec from = GetMatrix(placement)[3], d = Sub(*row.point, from);
    const float length = std::sqrt(Dot3Wide(d, d));
    // The normalised direction is compared within a tolerance, not by bits, while the angles below
    // are exact.
    for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(directions[0][i], d[i] / length, 1e-6) << i;
    EXPECT_EQ(Bits(got->yaw), Bits(start[0] + (aim_yaw - start[0])));
    EXPECT_EQ(Bits(got->pitch), Bits((aim_pitch - start[1]) + start[1]));
    EXPECT_NE(GetVec(motion), kMark);
  }
}

TEST_F(CreateObjectTest, TurnsAreClampedToTheLimitsOrRefusedWhenStrict) {
  struct Row {
    const char* name;
    float y0, p0, yaw_to, pitch_to;
    std::optional<float> yaw_limit, pitch_limit;
    bool strict;
    std::optional<std::pair<float, float>> turn;  // (dy, dp) after the limits
  };
  // A turn is the wanted angle minus the start. From 10.5 to 100 it is 89.5 and is cut to 45, so
  // the yaw ends at 55.5; strict refuses instead, though a turn equal to the limit passes. The
  // wrap comes before the limit: -170.25 - 170.5 = -340.75 becomes 19.25, which is inside 45.
  const Row rows[] = {
      {"inside", 10.5f, -4.25f, 40.25f, 5.5f, 45.0f, 30.0f, false, std::pair{29.75f, 9.75f}},
      {"yaw clamped above", 10.5f, -4.25f, 100.0f, 5.5f, 45.0f, 30.0f, false, std::pair{45.0f, 9.75f}},
      {"yaw clamped below", 10.5f, -4.25f, -80.0f, 5.5f, 45.0f, 30.0f, false, std::pair{-45.0f, 9.75f}},
      {"pitch at the limit", 10.5f, -4.25f, 10.5f, 5.75f, 45.0f, 10.0f, false, std::pair{0.0f, 10.0f}},
      {"pitch at minus the limit", 10.5f, -4.25f, 10.5f, -14.25f, 45.0f, 10.0f, false, std::pair{0.0f, -10.0f}},
      {"pitch clamped above", 10.5f, -4.25f, 10.5f, 50.0f, 45.0f, 10.0f, false, std::pair{0.0f, 10.0f}},
      {"pitch clamped below", 10.5f, -4.25f, 10.5f, -50.0f, 45.0f, 10.0f, false, std::pair{0.0f, -10.0f}},
      {"strict, inside", 10.5f, -4.25f, 40.25f, 5.5f, 45.0f, 30.0f, true, std::pair{29.75f, 9.75f}},
      {"strict, at both limits", 10.5f, -4.25f, 55.5f, 5.75f, 45.0f, 10.0f, true, std::pair{45.0f, 10.0f}},
      {"strict, yaw beyond", 10.5f, -4.25f, 100.0f, 5.5f, 45.0f, 30.0f, true, std::nullopt},
      {"strict, pitch beyond", 10.5f, -4.25f, 10.5f, -50.0f, 45.0f, 10.0f, true, std::nullopt},
      {"empty limits: clamped to K0", 10.5f, -4.25f, 40.25f, 5.5f, std::nullopt, std::nullopt, false, std::pair{0.0f, 0.0f}},
      {"empty limits, strict: a turn refuses", 10.5f, -4.25f, 10.5f, 5.5f, std::nullopt, std::nullopt, true, std::nullopt},
      {"empty limits, strict: no turn", 10.5f, -4.25f, 10.5f, -4.25f, std::nullopt, std::nullopt, true, std::pair{0.0f, 0.0f}},
      {"a difference past the limit wraps once", 170.5f, 0.0f, -170.25f, 0.0f, 45.0f, 45.0f, false, std::pair{19.25f, 0.0f}},
      {"wrapped below", -170.5f, 0.0f, 170.25f, 0.0f, 45.0f, 45.0f, false, std::pair{-19.25f, 0.0f}},
  };
  g.Write<u32>(op + kAimMode, 2);
  g.Write<u32>(op + kAimClass67, class67);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    start[0] = row.y0;
    start[1] = row.p0;
    aim_yaw = row.yaw_to;
    aim_pitch = row.pitch_to;
    if (row.yaw_limit) Set(kYawLimit, *row.yaw_limit); else g.Write<u32>(op + kYawLimit, 0);
    if (row.pitch_limit) Set(kPitchLimit, *row.pitch_limit); else g.Write<u32>(op + kPitchLimit, 0);
    g.Write<u8>(op + kStrict, row.strict ? 1 : 0);
    const auto got = LaunchPlaced();
    ASSERT_EQ(got.has_value(), row.turn.has_value());
    if (!got) continue;
    // The sum is not wrapped again: 170.5 + 19.25 stays 189.75.
    EXPECT_EQ(Bits(got->yaw), Bits(row.y0 + row.turn->first));
    EXPECT_EQ(Bits(got->pitch), Bits(row.turn->second + row.p0));
  }
}

TEST_F(CreateObjectTest, TheTurnIsSummedInSinglePrecisionStepByStep) {
  // Values whose sums round: (yT + offset) - y0, then y0 + dy; (pT - p0) +
  // offset, then dp + p0.
  g.Write<u32>(op + kAimMode, 2);
  g.Write<u32>(op + kAimClass67, class67);
  start[0] = 100.3f;
  start[1] = 60.3f;
  aim_yaw = 33.7f;
  aim_pitch = 7.9f;
  Set(kYawOffset, 0.1f);
  Set(kPitchOffset, -0.3f);
  Set(kYawLimit, 170.0f);
  Set(kPitchLimit, 170.0f);
  const auto got = LaunchPlaced();
  ASSERT_TRUE(got);
  // The offset joins at different points: for the yaw before the start angle is taken away, for
  // the pitch after. Swapping either order can change the last bits.
  const float dy = (33.7f + 0.1f) - 100.3f, dp = (7.9f - 60.3f) + -0.3f;
  EXPECT_EQ(Bits(got->yaw), Bits(100.3f + dy));
  EXPECT_EQ(Bits(got->pitch), Bits(dp + 60.3f));
  // Kept wide, the same sums come out otherwise.
  ASSERT_NE(Bits(100.3f + dy), Bits(R(static_cast<double>(33.7f) + static_cast<double>(0.1f))));
  // These two checks are on the test's own numbers: if wide sums gave the same bits, the
  // comparisons above would not tell the two ways apart.
  ASSERT_NE(Bits(dp + 60.3f), Bits(R(static_cast<double>(7.9f) + static_cast<double>(-0.3f))));
}

TEST_F(CreateObjectTest, TheLeadAimsAtTheTargetsPredictedPositionWithItsMotionOrZero) {
  g.Write<u32>(op + kAimMode, 1);
  g.Write<u32>(op + kAimTarget, target);
  Set(kAimIndex, 2.0f);
  Set(kSpeed, 12.5f);
  Set(kForward, 2.0f);
  Set(kYawLimit, 1000.0f);
  Set(kPitchLimit, 1000.0f);
  const u32 record = env.Alloc(16);
  PutVec(record, {1.5f, -0.5f, 0.25f, 0});
  const Matrix p = GetMatrix(placement);
  // The position moves by twice the forward row, x from 1.1 to about 1.7, and the lead and the
  // direction start from there and not from the placement.
  const Vec launch_position{p[3][0] + 2.0f * p[1][0], p[3][1] + 2.0f * p[1][1], p[3][2] + 2.0f * p[1][2], p[3][3] + 2.0f * p[1][3]};
  struct Row {
    const char* name;
    u32 lead, motion_record;
    std::optional<Vec> target_motion;  // handed to the lead, nothing without the lead
  };
  const Row rows[] = {
      {"no lead", 0, record, std::nullopt},
      {"the lead with a motion record", 1, record, Vec{1.5f, -0.5f, 0.25f, 0}},
      {"the lead without a motion record", 1, 0, Vec{0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g.Write<u32>(op + kLead, row.lead);
    g.Write<u32>(target + 748, row.motion_record);
    const size_t leads = intercept->calls().size();
    ASSERT_TRUE(LaunchPlaced());
    ASSERT_EQ(intercept->calls().size() - leads, row.target_motion ? 1u : 0u);
    // The lead's answer replaces the attach point as the aim; without the lead the aim stays at
    // point 2.
    const Vec aimed = row.target_motion ? lead_point : point2;
    const Vec d = Sub(aimed, launch_position);
    const float length = std::sqrt(Dot3Wide(d, d));
    for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(directions.at(0)[i], d[i] / length, 1e-6) << i;
    if (!row.target_motion) continue;
    ExpectVec(intercept_args[0], launch_position);
    ExpectVec(intercept_args[1], GetVec(base_motion));
    ExpectVec(intercept_args[2], point2);
    ExpectVec(intercept_args[3], *row.target_motion);
    EXPECT_EQ(static_cast<float>(intercept->calls().back().f[0]), 12.5f);
  }
}

TEST_F(CreateObjectTest, AnArcFactorOtherThanK0MakesThePitchBallistic) {
  g.Write<u32>(op + kAimMode, 2);
  g.Write<u32>(op + kAimClass67, class67);
  Set(kSpeed, 12.5f);
  Set(kYawLimit, 1000.0f);
  Set(kPitchLimit, 1000.0f);
  struct Row {
    const char* name;
    std::optional<float> arc;
    u8 high, correct;
    bool ballistic;
  };
  // An empty slot and an element of 0 both keep the direct pitch. A NaN is not equal to 0, so it
  // counts as a factor and goes to the arc routine.
  const Row rows[] = {
      {"an empty factor", std::nullopt, 1, 1, false},
      {"a factor of K0", 0.0f, 1, 1, false},
      {"a factor, high arc", 9.8f, 1, 0, true},
      {"a factor, corrected", 9.8f, 0, 1, true},
      {"a NaN factor", kNaN, 0, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.arc) Set(kArc, *row.arc); else g.Write<u32>(op + kArc, 0);
    g.Write<u8>(op + kHighArc, row.high);
    g.Write<u8>(op + kCorrect, row.correct);
    const size_t arcs = elevation->calls().size();
    const auto got = LaunchPlaced();
    ASSERT_TRUE(got);
    ASSERT_EQ(elevation->calls().size() - arcs, row.ballistic ? 1u : 0u);
    // The arc's pitch takes the place of the aimed one and then goes through the same turn from
    // the start pitch.
    const float pitch_to = row.ballistic ? arc_pitch : aim_pitch;
    EXPECT_EQ(Bits(got->pitch), Bits((pitch_to - start[1]) + start[1]));
    if (!row.ballistic) continue;
    const auto& call = elevation->calls().back();
    const Vec from = GetMatrix(placement)[3];
    ExpectVec(elevation_points[0], from);
    // The launch position plus the unnormalised difference, lane by lane.
    const Vec d = Sub(class67_position, from);
    // Adding the difference back can round, so the expected point is built by the same steps
    // rather than taken as class67_position.
    ExpectVec(elevation_points[1], {from[0] + d[0], from[1] + d[1], from[2] + d[2], from[3] + d[3]});
    EXPECT_EQ(static_cast<float>(call.f[0]), 12.5f);
    EXPECT_EQ(Bits(static_cast<float>(call.f[1])), Bits(*row.arc));
    EXPECT_EQ(call.r[4] & 0xFF, row.high);
    EXPECT_EQ(call.r[5] & 0xFF, row.correct);
  }
}

TEST_F(CreateObjectTest, TheLaunchPositionMovesAlongTheForwardRowAndTheHeightRaisesThePlacedOne) {
  Set(kForward, 1.7f);
  const Matrix p = GetMatrix(placement);
  Vec moved{};
  bool rounds = false;
  for (u32 i = 0; i < 4; ++i) {
    const float product = 1.7f * p[1][i];  // two roundings, as the vector unit
    moved[i] = p[3][i] + product;
    // This asks whether one rounding of the whole sum would differ from two; at least one lane
    // must, or the test could not tell the two ways apart.
    rounds = rounds || Bits(moved[i]) != Bits(R(p[3][i] + static_cast<double>(1.7f) * p[1][i]));
  }
  ASSERT_TRUE(rounds);  // the rounded product shows in some lane
  for (const u8 raise : {0, 1}) {
    SCOPED_TRACE(raise ? "raised" : "not raised");
    g.Write<u8>(op + kHeight, raise);
    const size_t heights = height->calls().size();
    const auto got = LaunchPlaced();
    ASSERT_TRUE(got);
    Vec want = moved;
    // The height is added to the third lane alone, after the forward move.
    if (raise) want[2] = moved[2] + 0.37f;
    ExpectVec(got->position, want);
    ASSERT_EQ(height->calls().size() - heights, static_cast<size_t>(raise));
    if (raise) {
      EXPECT_EQ(height->calls().back().r[0], created + 176);
    }
  }
}

TEST_F(CreateObjectTest, PlacedOverridesTurnOnlyThePlacedTransformAndSpreadsOnlyTheLaunch) {
  Seed(0x5EED, 3);
  // The op draws for the yaw first and for the pitch second. Seeding again afterwards makes it
  // draw these same two numbers.
  const float r1 = Draw(), r2 = Draw();
  Seed(0x5EED, 3);
  const float a0 = 1.3f, a1 = 0.1f;
  Set(kStartYaw, a0);
  Set(kStartPitch, a1);
  Set(kPlacedYaw, 90.5f);
  Set(kPlacedPitch, 12.25f);
  Set(kPlacedRoll, 3.5f);
  Set(kYawSpread, 7.3f);
  Set(kPitchSpread, 1.3f);
  Set(kSpeed, 1.7f);
  g.Write<u8>(op + kEnabled, 1);
  const auto got = LaunchPlaced();
  ASSERT_TRUE(got);
  // The placed transform takes the overrides; the launch basis does not.
  EXPECT_EQ(got->yaw, 90.5f);
  EXPECT_EQ(got->pitch, 12.25f);
  EXPECT_EQ(got->roll, 3.5f);
  // The three-angle routine runs twice, first for the launch with the start angles and then for
  // the placed transform with the overrides.
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[0].a, a0);
  EXPECT_EQ(three[0].b, a1);
  // The launch: yaw = a0 + (r1 x yaw spread, rounded); pitch = r2 x pitch
  // spread + a1 in one fused step. Here each exact sum of a product and an
  // angle fits in a double, so one rounding of it to single is the fused
  // result.
  const double yaw_product = static_cast<double>(r1) * 7.3f, pitch_product = static_cast<double>(r2) * 1.3f;
  // If taking the product away again gives back the angle exactly, the sum in double lost nothing,
  // and the rounding to single is the only one.
  ASSERT_EQ((yaw_product + a0) - yaw_product, a0);
  ASSERT_EQ((pitch_product + a1) - pitch_product, a1);
  // The yaw is rounded twice, after the product and after the sum.
  const float yaw = a0 + r1 * 7.3f;
  const float pitch = R(pitch_product + a1);
  ASSERT_NE(Bits(yaw), Bits(R(yaw_product + a0)));  // the rows tell the two apart
  ASSERT_NE(Bits(pitch), Bits(a1 + r2 * 1.3f));
  const auto& call = two->calls().back();
  EXPECT_EQ(Bits(static_cast<float>(call.f[0])), Bits(yaw));
  EXPECT_EQ(Bits(static_cast<float>(call.f[1])), Bits(pitch));
  // Launched along the forward row at the speed.
  ExpectVec(GetVec(motion), {1.7f * yaw, 1.7f * pitch, 1.7f * 1.0f, 0});
  EXPECT_EQ(enabled->calls().back().r[1], 1u);
}

TEST_F(CreateObjectTest, TheFixedSeedGivesTheSameLaunchDirectionOnEveryRun) {
  Set(kYawSpread, 30.0f);
  Set(kPitchSpread, 15.0f);
  Set(kSpeed, 3.0f);
  std::vector<Vec> runs;
  for (int run = 0; run < 2; ++run) {
    // Seeding inside the loop restarts both runs at the same state; the launch after the loop is
    // left to go on from the second.
    Seed(0xC0FFEE, 17);
    ASSERT_TRUE(LaunchPlaced());
    runs.push_back(GetVec(motion));
  }
  EXPECT_EQ(runs[0], runs[1]);
  // The generator goes on: the next launch is spread elsewhere.
  ASSERT_TRUE(LaunchPlaced());
  EXPECT_NE(GetVec(motion), runs[0]);
}

TEST_F(CreateObjectTest, ThePitchSpreadIsOneFusedMultiplyAdd) {
  struct Row {
    const char* name;
    float r2, spread, a1;
    float pitch;
    float other;  // what the other rounding gives
  };
  const float x = 1.0f + std::ldexp(1.0f, -12);
  const Row rows[] = {
      // x * x = 1 + 2^-11 + 2^-24 exactly; rounded to single first it is
      // 1 + 2^-11, and the sum 0.
      {"fused, not a rounded product and a sum", x, x, -(1.0f + std::ldexp(1.0f, -11)), std::ldexp(1.0f, -24), 0.0f},
      // r2 x spread + a1 = 1 + 2^-24 + 2^-60 exactly, just above the midpoint
      // of 1 and 1 + 2^-23: the single rounding of the exact value would give
      // 1 + 2^-23; the kit rounds the fused double (the midpoint itself) to
      // single, which goes to even: 1.
      {"the kit's rounding on a midpoint", 1.0f + std::ldexp(1.0f, -18), -std::ldexp(1.0f - std::ldexp(1.0f, -18), -24),
       1.0f + std::ldexp(1.0f, -23), 1.0f, 1.0f + std::ldexp(1.0f, -23)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (std::string_view(row.name).starts_with("fused")) {
      // The check covers the first row alone, as its other value is the one from separate steps;
      // the second row's comes from a single rounding of the exact value.
      ASSERT_EQ(Bits(row.r2 * row.spread + row.a1), Bits(row.other)) << "separate steps";
    }
    ASSERT_NE(Bits(row.other), Bits(row.pitch));
    // The first draw is spent on the yaw, whose spread slot is empty, so r2 must be second. Two
    // numbers are all the fake has: a third draw would read an empty vector.
    std::vector<float> draws{0.0f, row.r2};
    env.FakeAt(AddressOf(guest::core::routine::RandomFloat), "random").Does([&](PPCContext& c, u8*) {
      c.f[1] = draws.front();
      draws.erase(draws.begin());
    });
    Set(kStartPitch, row.a1);
    Set(kPitchSpread, row.spread);
    ASSERT_TRUE(LaunchPlaced());
    // The speed slot is empty, yet the launch basis is still made, so its pitch can be read from
    // the call.
    EXPECT_EQ(Bits(static_cast<float>(two->calls().back().f[1])), Bits(row.pitch));
  }
}

TEST_F(CreateObjectTest, AMotionIsSetUnlessEveryComponentIsK0) {
  struct Row {
    const char* name;
    float speed;
    bool moves;
  };
  // NaN is not equal to 0, so a NaN speed is written as a motion. Speed 2 gives {21, -8.5, 2, 0}
  // from the start angles 10.5 and -4.25.
  const Row rows[] = {{"speed K0", 0.0f, false}, {"speed 2", 2.0f, true}, {"speed NaN", kNaN, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PutVec(motion, kMark);
    Set(kSpeed, row.speed);
    ASSERT_TRUE(LaunchPlaced());
    const Vec got = GetVec(motion);
    if (!row.moves) {
      EXPECT_EQ(got, kMark);
      continue;
    }
    const float yaw = start[0], pitch = start[1];
    ExpectVec(got, {row.speed * yaw, row.speed * pitch, row.speed * 1.0f, row.speed * 0.0f});
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands
