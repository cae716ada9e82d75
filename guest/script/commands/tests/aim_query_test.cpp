// The aim query over the math library's normalisation, headings, pitches
// and directions, with the aim vector of a lead, the launch elevation and
// the slot object faked.
#include <algorithm>
#include <functional>

#include "guest/script/commands/tests/query_fixture.h"
#include "guest/script/flow/routines.h"

namespace corvale::guest::script::commands::testing {
namespace {

// Pairs a query in guest memory with host-side helpers that repeat its arithmetic. Results are
// compared bit for bit, so the helpers must keep the order of operations and the points where a
// value is rounded.
class AimQueryTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    a = NewObject();
    b = NewObject();
    // Each attach point can be found by name or by index, with its matrix behind it: row 1 is the
    // direction of an aim along the axis and row 3 the position.
    AddPoint(a, "gun", 5, gun);
    AddPoint(b, "eye", 6, target_eye);
    // Multiplied together, 1.5 * 2.0 = 3.0, these give the circle's radius when there is no radius
    // element.
    g.Write<float>(b + 368, 1.5f);
    g.Write<float>(b + 372, 2.0f);
    class67 = env.Alloc(160);
    // Three rows of 16 bytes from +96, so the point follows directly at +144.
    for (u32 r = 0; r < 3; ++r) PutVec(class67 + 96 + 16 * r, class67_axes[r]);
    PutVec(class67 + 144, class67_point);
    query = env.Alloc(sizeof(AimAngleQuery));
    Write(offsetof(AimAngleQuery, object_a), a);
    Write(offsetof(AimAngleQuery, object_b), b);
    Write(offsetof(AimAngleQuery, class67), class67);
    Write(offsetof(AimAngleQuery, camera) + 8, kViewCode);
    SetName(query + offsetof(AimAngleQuery, name_a), "gun");
    SetName(query + offsetof(AimAngleQuery, name_b), "eye");

    // Stands in for the lead calculation: it keeps the four integer arguments and the speed,
    // writes lead through the pointer in r8 and reports success with 1.
    env.FakeAt(AddressOf(guest::script::flow::routine::ComputeAimVector), "lead").Does([this](PPCContext& c, u8*) {
      lead_args = {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32};
      lead_speed = static_cast<float>(c.f[1]);
      PutVec(c.r8.u32, lead);
      c.r3.u64 = 1;
    });
    env.FakeAt(AddressOf(guest::script::flow::routine::ComputeLaunchElevation), "elevation").Does([this](PPCContext& c, u8*) {
      // The end points are read through their pointers during the call. The two flags arrive in r7
      // and r8 because the floats before them use up r5 and r6.
      arcs.push_back({GetVec(c.r3.u32), GetVec(c.r4.u32), static_cast<float>(c.f[1]), static_cast<float>(c.f[2]), c.r7.u32, c.r8.u32});
      c.f[1] = arc_pitch;
    });
    slot_object = env.Alloc(64);
    const u32 slot_vtable = env.Alloc(4 * 64);
    g.Write<u32>(slot_object, slot_vtable);
    FakeFunction& vector = env.AddFake("slot vector");
    vector.Does([this](PPCContext& c, u8*) { PutVec(c.r4.u32, slot_vector); });
    // The query reaches the vector through entry 59 of the object's table, at byte 236. The fake
    // writes its answer through the second argument.
    g.Write<u32>(slot_vtable + 4 * 59, vector.address());
    env.FakeAt(AddressOf(guest::render::routine::GetSlotObject), "slot object").Does([this](PPCContext& c, u8*) {
      // Answers only for the slot at +176 of A, so asking another object or another slot gives
      // nothing.
      c.r3.u64 = c.r3.u32 == a + 176 ? slot_object : 0;
    });
    env.FakeAt(AddressOf(guest::effects::routine::Class563DynamicCast), "Class563 cast").Does([this](PPCContext& c, u8*) {
      // slot_is_class563 is read at each call, which lets a test make the cast fail halfway
      // through.
      c.r3.u64 = c.r3.u32 == slot_object && slot_is_class563 ? slot_object : 0;
    });
  }

  void Write(u32 offset, u32 value) { g.Write<u32>(query + offset, value); }
  // Writes source, kind, flags and adjustment on each run, so the flags and adjustment of an
  // earlier run do not linger. Speed, gravity, amount and the object fields do stay until a test
  // rewrites them.
  float Run(u32 source, u32 kind, u32 flags = 0, u32 adjustment = 0) {
    Write(offsetof(AimAngleQuery, source), source);
    Write(offsetof(AimAngleQuery, kind), kind);
    Write(offsetof(AimAngleQuery, flags), flags);
    Write(offsetof(AimAngleQuery, adjustment), adjustment);
    return g.Call(routine::AimAngleQueryEvaluate, query);
  }

  // The math library's results, step by step in single precision.
  static Vec Normalize(Vec v) {
    // The reciprocal of the length is taken first and then refined by one step, (e + e) - length *
    // e * e. Dividing by the length directly could differ in the last bit. The w lane goes through
    // the same formula with kOne for both the length and the estimate.
    const float d = Dot3(v, v);
    // Returned as it is, since the division below has no use for a length of zero.
    if (d == kZero) return v;
    const float length = std::sqrt(d);
    const float e = kOne / length;
    const float r = (e + e) - ((length * e) * e);
    return {v[0] * r, v[1] * r, v[2] * r, v[3] * ((kOne + kOne) - ((kOne * kOne) * kOne))};
  }
  static float Heading(const Vec& v) {
    // Zero lies along +y and the angle grows toward -x, so (-1, 0) is a quarter turn. R is applied
    // before the scaling here.
    float h = R(std::atan2(static_cast<double>(-v[0]), static_cast<double>(v[1]))) * kAngleScale;
    // Written as a negated comparison so that a value equal to the lower bound, and NaN, take the
    // period too.
    if (!(h > kWrapLow)) h = h + kWrapPeriod;
    return h;
  }
  static float Pitch(float z) {
    // NaN fails every ordered comparison, so it is caught first and given the lower bound along
    // with values at or under it.
    const float c = std::isnan(z) || z <= kDefault ? kDefault : (kOne <= z ? kOne : z);
    // Unlike in Heading, the scaling happens in double precision and R comes last; moving it would
    // change low bits.
    return R(std::asin(static_cast<double>(c)) * static_cast<double>(kAngleScale));
  }
  // The way back from heading and pitch to a vector: both zero give +y, the same zero that Heading
  // uses.
  static Vec Direction(float yaw, float pitch) {
    const float ty = yaw * kRadians, tp = pitch * kRadians;
    const float sy = R(std::sin(static_cast<double>(ty))), cy = R(std::cos(static_cast<double>(ty)));
    const float sp = R(std::sin(static_cast<double>(tp))), cp = R(std::cos(static_cast<double>(tp)));
    return {-(sy * cp), cy * cp, sp, 0};
  }
  static float Roll(const Matrix& m) {
    // With row 1 of a rotation straight up or down, the z parts of rows 0 and 2 vanish and the
    // first form has nothing to measure. Within 0.001 of 90 the roll is therefore taken from the x
    // parts of those rows.
    const float p = Pitch(m[1][2]);
    const double r = std::fabs(std::fabs(p) - 90.0f) > 0.001f ? std::atan2(static_cast<double>(-m[0][2]), static_cast<double>(m[2][2]))
                                                              : std::atan2(static_cast<double>(m[2][0]), static_cast<double>(m[0][0]));
    return R(r) * kAngleScale;
  }
  // The lane rotations of the fixture: (y, z, x, w) and (z, x, y, w).
  static Vec P1(const Vec& v) { return {v[1], v[2], v[0], v[3]}; }
  static Vec P2(const Vec& v) { return {v[2], v[0], v[1], v[3]}; }
  static Vec Cross(const Vec& p, const Vec& q) {
    Vec out{};
    // The sign is the reverse of the usual p x q: (0, 0, 1) with (0, 1, 0) gives (1, 0, 0). Circle
    // depends on this order for the side its angle turns to.
    for (u32 i = 0; i < 4; ++i) out[i] = P2(p)[i] * P1(q)[i] - P1(p)[i] * P2(q)[i];
    return out;
  }
  // Moves the end of v around a circle that stands across it. For a v along +y, w points along +x
  // and x along +z, so angle 0 lifts the end by the radius and growing angles carry it toward +x.
  static Vec Circle(const Vec& v, float radius, float angle) {
    const Vec u = Normalize(v);
    const Vec w = Normalize(Cross({0, 0, 1, 0}, u));
    const Vec x = Cross(u, w);
    const float along_x = R(std::cos(static_cast<double>(angle * kRadians))) * radius;
    // The sine has its own scale constant, separate from the one used for the cosine.
    const float along_w = R(std::sin(static_cast<double>(angle * kSineScale))) * radius;
    Vec out{};
    for (u32 i = 0; i < 4; ++i) out[i] = (v[i] + along_x * x[i]) + along_w * w[i];
    return out;
  }
  // Pitch needs only the z part, so the vector must be normalised before it comes here if the
  // angle is to be that of its direction.
  static float Answer(const Vec& v, u32 kind) { return kind == kAimHeading ? Heading(v) : Pitch(v[2]); }

  Vec AimOf(u32 source) const {
    // All targets are measured from A's attach point; an unknown source gives a zero vector.
    switch (source) {
      case kAimAlongAxis: return gun[1];
      case kAimAtObject: return Sub(target_eye[3], gun[3]);
      case kAimAtClass67: return Sub(class67_point, gun[3]);
      case kAimAtFrame: return Sub(frame_axes[3], gun[3]);
      case kAimAtCamera: return Sub(eye, gun[3]);
      default: return {0, 0, 0, 0};
    }
  }
  // Only for sources that have target axes: any source not listed gets the camera's, so callers
  // check first.
  Matrix AxesOf(u32 source) const {
    switch (source) {
      case kAimAtObject: return target_eye;
      case kAimAtClass67: return {class67_axes[0], class67_axes[1], class67_axes[2], Vec{}};
      case kAimAtFrame: return frame_axes;
      default: return camera_axes;
    }
  }

  // One call of the elevation routine as the fake saw it.
  struct Arc {
    Vec from, to;
    float speed, gravity;
    u32 other_arc, rederive;
  };
  std::vector<Arc> arcs;
  std::array<u32, 4> lead_args{};
  float lead_speed = 0, arc_pitch = 12.5f;
  Vec lead{4.1f, -0.3f, 1.7f, 0};
  // Deliberate in its use of length: the squares add up to 0.965, so the slot tests would notice
  // if the query normalised it.
  Vec slot_vector{-0.35f, 0.8f, 0.45f, 0};
  bool slot_is_class563 = true;
  Matrix gun{Vec{0.6f, 0, -0.8f, 0}, Vec{0.48f, 0.6f, 0.36f, 0}, Vec{0.64f, -0.8f, 0.48f, 0}, Vec{0.5f, 1.25f, -0.75f, 1}};
  Matrix target_eye{Vec{0, 1, 0, 0}, Vec{0, 0, 1, 0}, Vec{1, 0, 0, 0}, Vec{-6.2f, 13.9f, 3.3f, 1}};
  Matrix class67_axes{Vec{0.8f, 0.6f, 0, 0}, Vec{0, 0, 1, 0}, Vec{0.6f, -0.8f, 0, 0}, Vec{}};
  Vec class67_point{9.7f, -4.4f, 0.35f, 1};
  u32 a = 0, b = 0, class67 = 0, query = 0, slot_object = 0;
};

TEST_F(AimQueryTest, EveryTargetsHeadingAndPitch) {
  for (const u32 source : {0u, 1u, 2u, 3u, 4u, 5u, 0xFFFFFFFFu}) {
    const Vec aim = Normalize(AimOf(source));
    for (const u32 kind : {kAimHeading, kAimPitch}) {
      // Bits are compared instead of floats so that a zero of the other sign counts as a
      // difference.
      EXPECT_EQ(Bits(Run(source, kind)), Bits(Answer(aim, kind))) << source << " " << kind;
    }
    // The roll is read from A's own matrix and so is the same for every source.
    EXPECT_EQ(Bits(Run(source, kAimRoll)), Bits(Roll(gun))) << source;
    for (const u32 kind : {5u, 0xFFFFFFFFu}) EXPECT_EQ(Bits(Run(source, kind)), Bits(kZero)) << source << " " << kind;
  }
}

// Each case takes one input away, asks for the pitch and the roll, and puts everything back. Only
// the case without A loses the roll, since the roll needs nothing but A's matrix.
TEST_F(AimQueryTest, AMissingTargetGivesK0ButTheRollStands) {
  struct Case {
    const char* what;
    u32 source;
    std::function<void()> arrange;
  } cases[] = {
      {"no B", kAimAtObject, [&] { Write(offsetof(AimAngleQuery, object_b), 0); }},
      {"no Class67", kAimAtClass67, [&] { Write(offsetof(AimAngleQuery, class67), 0); }},
      {"no frame", kAimAtFrame, [&] { NoFrame(); }},
      {"no matrix", kAimAtFrame, [&] { g.Write<u32>(frame_args + 16, 0); }},
      {"no camera", kAimAtCamera, [&] { Write(offsetof(AimAngleQuery, camera) + 8, kNoCamera); }},
      {"no A", kAimAlongAxis, [&] { Write(offsetof(AimAngleQuery, object_a), 0); }},
  };
  for (const Case& k : cases) {
    k.arrange();
    EXPECT_EQ(Bits(Run(k.source, kAimPitch)), Bits(kZero)) << k.what;
    EXPECT_EQ(Bits(Run(k.source, kAimRoll)), Bits(k.source == kAimAlongAxis ? kZero : Roll(gun))) << k.what;
    // Restores all the inputs, whichever was removed, so the cases do not depend on their order.
    Write(offsetof(AimAngleQuery, object_a), a);
    Write(offsetof(AimAngleQuery, object_b), b);
    Write(offsetof(AimAngleQuery, class67), class67);
    Write(offsetof(AimAngleQuery, camera) + 8, kViewCode);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
    g.Write<u32>(frame_args + 16, frame_matrix);
  }
}

TEST_F(AimQueryTest, TheAimInEitherEndsAxes) {
  for (const u32 source : {0u, 1u, 2u, 3u, 4u, 5u}) {
    const Vec aim = Normalize(AimOf(source));
    // Relies on the sources with axes being consecutive values.
    const bool has_axes = source >= kAimAtObject && source <= kAimAtCamera;
    struct Case {
      u32 flags;
      // With both axis flags set, A's own axes win. A flip comes before the normalising and before
      // the change of axes.
      Vec expected;
    } cases[] = {
        {kAimOwnAxes, Rows(gun, aim)},
        // Without target axes the aim stays as it is.
        {kAimTargetAxes, has_axes ? Rows(AxesOf(source), aim) : aim},
        {kAimOwnAxes | kAimTargetAxes, Rows(gun, aim)},
        {kAimFlip, Normalize(Flip(AimOf(source)))},
        {kAimFlip | kAimOwnAxes, Rows(gun, Normalize(Flip(AimOf(source))))},
    };
    for (const Case& k : cases) {
      // Both runs of the inner loop are counted together below.
      indexes_asked.clear();
      for (const u32 kind : {kAimHeading, kAimPitch}) {
        EXPECT_EQ(Bits(Run(source, kind, k.flags)), Bits(Answer(k.expected, kind))) << source << " " << k.flags << " " << kind;
      }
      const size_t b_asks = std::count(indexes_asked.begin(), indexes_asked.end(), std::pair<u32, s32>{b, 6});
      // One request per run for the target's position, plus one for its axes when the target flag
      // is set: 2 runs give 2 or 4. The second request is made even if the own axes win.
      EXPECT_EQ(b_asks, source == kAimAtObject ? 2u * ((k.flags & kAimTargetAxes) != 0 ? 2 : 1) : 0u) << source << " " << k.flags;
    }
  }
}

// With a lead the query takes the routine's vector in place of the difference between the two
// points, then normalises it and changes axes as for a plain aim.
TEST_F(AimQueryTest, ALeadAimsWhereTheShotMeetsTheTarget) {
  Write(offsetof(AimAngleQuery, lead), 1);
  Write(offsetof(AimAngleQuery, speed), Element(30.0f));
  for (const u32 flags : {0u, u32{kAimTargetAxes}}) {
    indexes_asked.clear();
    const Vec aim = Normalize(lead);
    const Vec expected = flags != 0 ? Rows(target_eye, aim) : aim;
    EXPECT_EQ(Bits(Run(kAimAtObject, kAimHeading, flags)), Bits(Heading(expected))) << flags;
    // The routine receives each object with its attach index, already found from the names.
    EXPECT_EQ(lead_args, (std::array<u32, 4>{a, 5, b, 6}));
    EXPECT_EQ(lead_speed, 30.0f);
    // B's attach point is asked for only for its axes.
    EXPECT_EQ(std::count(indexes_asked.begin(), indexes_asked.end(), std::pair<u32, s32>{b, 6}), flags != 0 ? 1 : 0);
  }
}

TEST_F(AimQueryTest, TheRaiseAndTheCircle) {
  const Vec v = AimOf(kAimAtClass67);
  // Raised by the amount; without an element by K0.
  Write(offsetof(AimAngleQuery, amount), Element(1.75f));
  // The amount goes onto z before the vector is normalised, so it acts as a distance and not as an
  // angle.
  EXPECT_EQ(Bits(Run(kAimAtClass67, kAimPitch, 0, kAimRaise)), Bits(Pitch(Normalize({v[0], v[1], v[2] + 1.75f, v[3]})[2])));
  Write(offsetof(AimAngleQuery, amount), 0);
  EXPECT_EQ(Bits(Run(kAimAtClass67, kAimPitch, 0, kAimRaise)), Bits(Pitch(Normalize(v)[2])));

  // Around the circle: by the radius element, else by B's size product.
  Write(offsetof(AimAngleQuery, angle), Element(33.0f));
  // The same amount field that raises the aim serves as the circle's radius. Only a radius above
  // zero moves the aim, which also rules out NaN, and without B the aim stays put even when a
  // radius element is given.
  struct Case {
    const char* what;
    u32 radius;
    float b_size;  // B's +368 (its +372 is 2)
    bool has_d;
    Vec expected;
  } cases[] = {
      {"radius element", Element(2.5f), 1.5f, true, Circle(v, 2.5f, 33.0f)},
      {"size product", 0, 1.5f, true, Circle(v, 3.0f, 33.0f)},
      {"zero size", 0, 0.0f, true, v},
      {"negative radius", Element(-1.0f), 1.5f, true, v},
      {"radius NaN", Element(std::nanf("")), 1.5f, true, v},
      {"no object", Element(2.5f), 1.5f, false, v},
  };
  for (const Case& k : cases) {
    Write(offsetof(AimAngleQuery, amount), k.radius);
    g.Write<float>(b + 368, k.b_size);
    Write(offsetof(AimAngleQuery, object_b), k.has_d ? b : 0);
    const Vec aim = Normalize(k.expected);
    for (const u32 kind : {kAimHeading, kAimPitch}) {
      EXPECT_EQ(Bits(Run(kAimAtClass67, kind, 0, kAimCircle)), Bits(Answer(aim, kind))) << k.what << " " << kind;
    }
  }
  // Any other adjustment leaves the aim alone.
  Write(offsetof(AimAngleQuery, object_b), b);
  // The amount element from the last case is still set, so an adjustment that used it would show.
  EXPECT_EQ(Bits(Run(kAimAtClass67, kAimPitch, 0, 3)), Bits(Pitch(Normalize(v)[2])));
}

// The elevation replaces the pitch of the straight aim and keeps its heading. A gravity element
// equal to K0 leaves the aim straight, while NaN, not being equal, goes on to the arc.
TEST_F(AimQueryTest, TheBallisticArc) {
  const Vec t = AimOf(kAimAtCamera);
  Write(offsetof(AimAngleQuery, speed), Element(42.0f));
  struct Case {
    const char* what;
    u32 gravity;
    u32 flags;
    bool bends;
  } cases[] = {
      {"no element", 0, 0, false},
      {"K0", Element(kZero), 0, false},
      {"a factor", Element(0.6f), 0, true},
      {"NaN", Element(std::nanf("")), 0, true},
      {"other arc", Element(0.6f), kAimOtherArc, true},
      {"rederived", Element(0.6f), kAimRederive, true},
      {"both and flipped", Element(0.6f), kAimOtherArc | kAimRederive | kAimFlip, true},
  };
  for (const Case& k : cases) {
    arcs.clear();
    evaluations.clear();
    Write(offsetof(AimAngleQuery, gravity), k.gravity);
    const Vec straight = (k.flags & kAimFlip) != 0 ? Flip(t) : t;
    const Vec aim = Normalize(straight);
    // The heading passes through an angle and back into a vector, so the expected value has to
    // take the same detour to match in every bit.
    const Vec bent = k.bends ? Direction(Heading(aim), arc_pitch) : aim;
    for (const u32 kind : {kAimHeading, kAimPitch}) {
      EXPECT_EQ(Bits(Run(kAimAtCamera, kind, k.flags)), Bits(Answer(bent, kind))) << k.what << " " << kind;
    }
    // One call for each of the two kinds.
    ASSERT_EQ(arcs.size(), k.bends ? 2u : 0u) << k.what;
    if (!k.bends) continue;
    const Arc& arc = arcs[0];
    EXPECT_EQ(arc.from, gun[3]);
    // The end point is rebuilt as the aim plus A's position. That makes a flipped aim fly to the
    // flipped point, and it must be added in this form to round alike.
    EXPECT_EQ(arc.to, (Vec{straight[0] + gun[3][0], straight[1] + gun[3][1], straight[2] + gun[3][2], straight[3] + gun[3][3]}));
    EXPECT_EQ(arc.speed, 42.0f);
    // Compared as bits because the NaN case would fail an ordinary comparison with itself.
    EXPECT_EQ(Bits(arc.gravity), Bits(g.Read<float>(k.gravity + 4)));
    EXPECT_EQ(arc.other_arc, (k.flags & kAimOtherArc) != 0 ? 1u : 0u);
    EXPECT_EQ(arc.rederive, (k.flags & kAimRederive) != 0 ? 1u : 0u);
    EXPECT_EQ(evaluations[k.gravity], 4) << "twice per run";
  }
}

// The slot object's vector is used at its own length: 0.45 goes straight into the pitch, where
// normalising would make it about 0.458. Only the own-axes flag turns it; the target-axes flag has
// no effect.
TEST_F(AimQueryTest, TheSlotObjectsVector) {
  for (const u32 flags : {0u, u32{kAimTargetAxes}, u32{kAimOwnAxes}}) {
    const Vec w = flags == kAimOwnAxes ? Rows(gun, slot_vector) : slot_vector;
    EXPECT_EQ(Bits(Run(kAimAtCamera, kAimSlotHeading, flags)), Bits(Heading(w))) << flags;
    EXPECT_EQ(Bits(Run(kAimAtCamera, kAimSlotPitch, flags)), Bits(Pitch(w[2]))) << flags;
  }
  // The slot still holds an object, but one the cast rejects, and both kinds fall back to K0.
  slot_is_class563 = false;
  EXPECT_EQ(Bits(Run(kAimAtCamera, kAimSlotHeading)), Bits(kZero));
  EXPECT_EQ(Bits(Run(kAimAtCamera, kAimSlotPitch)), Bits(kZero));
}

TEST_F(AimQueryTest, AttachPointsByIndexOrName) {
  // A: an empty name with an element is the element's integer; B: the name
  // with the element's integer appended, which its node does not hold.
  SetName(query + offsetof(AimAngleQuery, name_a), "");
  // Truncated to 5, the index of the gun point.
  Write(offsetof(AimAngleQuery, index_a), Element(5.9f));
  Write(offsetof(AimAngleQuery, index_b), Element(2.0f));
  // The name eye2 is not found, and the expected target is then the point (0, 0, 0, 1).
  EXPECT_EQ(Bits(Run(kAimAtObject, kAimHeading)), Bits(Heading(Normalize(Sub({0, 0, 0, 1}, gun[3])))));
  // A's empty name is not looked up, so B's is the only name asked for.
  EXPECT_EQ(names_asked, (std::vector<std::string>{"eye2"}));
  // A's point is asked for before B's, and the failed name search goes on as index -1.
  EXPECT_EQ(indexes_asked.front(), (std::pair<u32, s32>{a, 5}));
  EXPECT_EQ(indexes_asked[1], (std::pair<u32, s32>{b, -1}));
}

}  // namespace
}  // namespace corvale::guest::script::commands::testing
