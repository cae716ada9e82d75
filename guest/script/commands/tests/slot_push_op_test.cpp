// The slot push op on a synthetic object: its slot object's part selection,
// the origin and direction sources of a directed push, the angle offsets, the
// angled push, and the radial push's strengths (bit for bit against a
// single-precision computation), range, surface points and degenerate
// differences.
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/classed_object_fixture.h"
#include "guest/script/commands/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {
namespace {

using testing::kK0;
using testing::kK1;
namespace mr = guest::math::routine;
namespace rr = guest::render::routine;

// Four lanes as a guest vector holds them. Equality compares bits, so +0 and -0 differ and a NaN
// equals a NaN of the same bits; the expected vectors must therefore match the op's rounding and
// signs of zero exactly, in w as well.
struct V {
  float x = 0, y = 0, z = 0, w = 0;
  bool operator==(const V& o) const {
    return std::bit_cast<u32>(x) == std::bit_cast<u32>(o.x) && std::bit_cast<u32>(y) == std::bit_cast<u32>(o.y) &&
           std::bit_cast<u32>(z) == std::bit_cast<u32>(o.z) && std::bit_cast<u32>(w) == std::bit_cast<u32>(o.w);
  }
  // Scales w along with the other lanes, each product rounded by itself. Where two factors apply,
  // the expectations multiply the factors first and scale the vector once, because another order
  // could change the last bit.
  V operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
};
// Lets a failed vector comparison print its values. fmt's plain float format is the shortest text
// that reads back to the same float, so two finite values that differ in one bit also print
// differently.
std::ostream& operator<<(std::ostream& os, const V& v) { return os << fmt::format("({}, {}, {}, {})", v.x, v.y, v.z, v.w); }

// A push the slot object received: its virtual, part index, point and vector.
struct Push {
  // The virtual's slot in the vtable and the part index from r4; the two vectors are copied out of
  // guest memory during the call, since the op may reuse its buffers afterwards.
  u32 slot, part;
  V point, push;
  // Memberwise, so the two vectors go through the bitwise comparison of V.
  bool operator==(const Push&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Push& p) {
  return os << fmt::format("slot {} part {} at ", p.slot, p.part) << p.point << " by " << p.push;
}

// The title's constants at test values.
constexpr float kExtentScale = 0.5f, kStrengthFactor = 1.1f, kCentreFactor = 0.625f, kSurfaceFactor = 0.375f;
constexpr float kHitFactor = 2.0f, kRandomRange = 1.25f, kMinimum = 1e-4f;
// The direction and position vectors from here on use the numbers 1 to 27 without a repeat, so a
// wrong source, row or lane in a recorded push shows up as a wrong number.
const V kFixed{25, 26, 27, 0};
// The transforms' rows: direction (+16) and position (+48).
const V kPartDir{1, 2, 3, 0}, kPartPos{4, 5, 6, 0}, kNodeDir{7, 8, 9, 0}, kNodePos{10, 11, 12, 0};
const V kFrameDir{13, 14, 15, 0}, kFramePos{16, 17, 18, 0}, kSecondDir{19, 20, 21, 0}, kSecondPos{22, 23, 24, 0};
// What the fakes of the angle routines give.
const V kRebuilt{0.6f, 0.0f, 0.8f, 0};
// Answers of the heading and elevation fakes. They differ, so swapped arguments to the direction
// routine would be noticed once the offsets are added.
constexpr float kHeading = 10.0f, kElevation = 20.0f;
const V kRandom{0, 0, 1, 0};

// Normalization as the fake does it: the exact single-precision quotient.
float Normalize(V& v) {
  // The length leaves w out, though w is divided too. A zero vector stays as it is and answers
  // kK0, which is not 0.0f; expectations for a zero distance must use kK0 as well. Example: {3, 4,
  // 0} has the square 25, answers 5 and becomes {0.6, 0.8, 0}.
  const float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
  if (l2 == 0) return kK0;
  const float l = std::sqrt(l2);
  v = {v.x / l, v.y / l, v.z / l, v.w / l};
  return l;
}

// Builds the guest objects that the op walks: the op names an object, whose node at +176 leads to
// the slot object, whose vtable leads to the parts and takes the pushes. The fakes read the
// fixture's members when they are called, so a test changes parts, node_index or has_own_part just
// before Run.
class SlotPushOpTest : public testing::ClassedObjectTest {
 protected:
  void SetUp() override {
    ClassedObjectTest::SetUp();
    // The addresses carry names given for other uses, so kFrictionScale holds the centre factor
    // here and kClass798ValueDefault the strength factor. The constants above tell what a value
    // means to this op.
    env.PutTitle<float>(guest::core::title::kFloatHalf, kExtentScale);
    env.PutTitle<float>(guest::effects::title::kClass798ValueDefault, kStrengthFactor);
    env.PutTitle<float>(guest::input::title::kFrictionScale, kCentreFactor);
    env.PutTitle<float>(guest::effects::title::kEnclosureStep, kSurfaceFactor);
    env.PutTitle<float>(title::kHitDistanceFactor, kHitFactor);
    env.PutTitle<float>(guest::render::title::kDefinitionWrap, kRandomRange);
    // Both constants are vectors. Filling the four lanes gives x, y and z the same limit in a lane
    // by lane comparison, and the mask holds the sign bit of each lane.
    for (u32 i = 0; i < 4; ++i) {
      env.PutTitle<float>(guest::objects::title::kDuplicateTolerance + 4 * i, kMinimum);
      env.PutTitle<u32>(guest::script::title::kSizedBoxSignMask + 4 * i, 0x80000000u);
    }
    // The fixed direction, which direction source 3 takes. It lies in title memory, hence the last
    // argument.
    PutVector(guest::script::title::kPickPlane, kFixed, true);

    // Words of the op used by these tests: +12 mode, +16 origin, +20 direction, +64 the object,
    // +108 and +112 the angle offsets, +116 strength, +120 to +128 the angled push's yaw, pitch
    // and speed, +132 the part selector, +136 the part name, +176 the list index, +180 the range,
    // +184 the second object.
    op = env.Alloc(256);
    object = env.Alloc(1024);
    Names(op + 64, object);
    slot_object = env.Alloc(512);
    // Answers for the node at +176 of the object and gives 0 for another address, so passing the
    // object itself would look like a missing slot object. The member is read at each call, which
    // lets a test set it to 0.
    env.FakeAt(AddressOf(rr::GetSlotObject), "slot object").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == object + 176 ? slot_object : 0;
    });
    class563 = Type(AddressOf(guest::effects::routine::Class563GetType), 0x563);

    // The cursor is a guest word that is advanced before it is used: from -1 the first call gives
    // part 0, and with two parts the third call moves it to 2 and answers 0, which ends the walk.
    auto& next = env.AddFake("next part").Does([this](PPCContext& c, u8*) {
      const s32 at = g.Read<s32>(c.r4.u32) + 1;
      g.Write<s32>(c.r4.u32, at);
      c.r3.u64 = static_cast<size_t>(at) < parts.size() ? parts[static_cast<size_t>(at)] : 0;
    });
    // Hands back the whole word, not a bool, so a test can answer 2 and check that this does not
    // count as having an own part.
    auto& own = env.AddFake("has own part").Does([this](PPCContext& c, u8*) { c.r3.u64 = has_own_part; });
    // Fills just the direction row and the position row of the caller's matrix. The pointer is
    // kept so that a test can count how often the transform is fetched.
    part_transforms = &env.AddFake("part transform").Does([this](PPCContext& c, u8*) {
      PutVector(c.r5.u32 + 16, kPartDir);
      PutVector(c.r5.u32 + 48, kPartPos);
    });
    // Makes one recording fake per push virtual. The slot number is captured by value because the
    // fake is called long after this lambda's parameter is gone. It goes into log as well as
    // pushes, so the order against the prepare call can be checked.
    const auto pusher = [this](u32 slot) -> guest::testing::FakeFunction& {
      return env.AddFake(fmt::format("slot {}", slot)).Does([this, slot](PPCContext& c, u8*) {
        log.push_back(slot);
        pushes.push_back({slot, c.r4.u32, GetVector(c.r5.u32), GetVector(c.r6.u32)});
      });
    };
    // The call that readies a Class563 slot object, logged under its vtable slot 42. Its two
    // arguments are fixed at 0 and 1.
    auto& prepare = env.AddFake("prepare").Does([this](PPCContext& c, u8*) {
      log.push_back(42);
      EXPECT_EQ(std::make_pair(c.r4.u32, c.r5.u32), std::make_pair(0u, 1u));
    });
    // Pairs of vtable slot and fake. Directed and radial pushes arrive at 32 for modes 2 and 4 and
    // at 34 for modes 5 and 7; the angled push arrives at 31 for mode 3 and at 35 for mode 6.
    g.Write<u32>(slot_object, Vtable({{19, next.address()}, {22, own.address()}, {28, part_transforms->address()},
                                      {31, pusher(31).address()}, {35, pusher(35).address()}, {32, pusher(32).address()},
                                      {34, pusher(34).address()}, {42, prepare.address()}}));
    // Looks up the node that the op names at +24. The answer is sign extended to the full
    // register, so the -1 for no node stays negative at either width.
    auto& index = env.AddFake("node index").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, op + 24);
      c.r3.u64 = static_cast<u64>(static_cast<s64>(node_index));
    });
    // Must be asked with the very index the lookup gave; its rows differ from the part's, so the
    // two transforms cannot be mistaken for each other.
    auto& transform = env.AddFake("node transform").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.s32, node_index);
      PutVector(c.r5.u32 + 16, kNodeDir);
      PutVector(c.r5.u32 + 48, kNodePos);
    });
    g.Write<u32>(object + 176, Vtable({{36, index.address()}, {37, transform.address()}}));

    // The shape of a part: its weight at +200, where the push line meets it at +208.
    auto& weight = env.AddFake("weight").Does([this](PPCContext& c, u8*) { c.f[1] = g.Read<float>(c.r3.u32 + 200); });
    // Notes the direction the shape is asked along, then writes the surface point that Part stored
    // for this shape. The point does not depend on the direction, so a test is free to place it
    // anywhere, even on the origin or far from the part.
    auto& hit = env.AddFake("hit").Does([this](PPCContext& c, u8*) {
      hit_directions.push_back(GetVector(c.r4.u32));
      PutVector(c.r6.u32, GetVector(c.r3.u32 + 208));
    });
    // Shared by the shapes that Part makes, so it must be set before a test's first call of Part.
    shape_vtable = Vtable({{34, weight.address()}, {39, hit.address()}});

    // Normalizes in place and answers the length in f1, through the same helper the expectations
    // use; both sides then agree to the bit.
    env.FakeAt(AddressOf(mr::Vec3Normalize), "normalize").Does([this](PPCContext& c, u8*) {
      V v = GetVector(c.r3.u32);
      c.f[1] = Normalize(v);
      PutVector(c.r3.u32, v);
    });
    // Writes three floats and leaves the fourth lane as the caller had it. The pushes are compared
    // with w too, so the zero there has to come from the op.
    angles = &env.FakeAt(AddressOf(mr::DirectionFromAngles), "direction").Does([this](PPCContext& c, u8*) {
      g.Write<float>(c.r3.u32, kRebuilt.x);
      g.Write<float>(c.r3.u32 + 4, kRebuilt.y);
      g.Write<float>(c.r3.u32 + 8, kRebuilt.z);
    });
    // Keeps the direction it was given, since the recorded call holds just the address and the
    // buffer may have changed by the time the test looks.
    headings = &env.FakeAt(AddressOf(mr::HeadingFromDirection), "heading").Does([this](PPCContext& c, u8*) {
      heading_of = GetVector(c.r3.u32);
      c.f[1] = kHeading;
    });
    env.FakeAt(AddressOf(mr::ClampedArcSine), "elevation").Does([](PPCContext& c, u8*) { c.f[1] = kElevation; });
    randoms = &env.FakeAt(AddressOf(mr::RandomConeDirection), "random").Does([this](PPCContext& c, u8*) {
      g.Write<float>(c.r3.u32, kRandom.x);
      g.Write<float>(c.r3.u32 + 4, kRandom.y);
      g.Write<float>(c.r3.u32 + 8, kRandom.z);
    });

    // A live frame object whose transform starts 8 bytes into its block
    // (vector loads ignore the low four bits), and a second object.
    frame_head = env.Alloc(32);
    frame_object = env.Alloc(32);
    frame_transform = env.Alloc(64);
    PutVector(frame_transform + 16, kFrameDir);
    PutVector(frame_transform + 48, kFramePos);
    g.Write<u32>(frame_head + 12, frame_object);
    // The pointer is 8 too high on purpose. A vector load at +16 from it addresses byte 24 of the
    // block, which rounds down to 16, and one at +48 addresses 56, which rounds down to 48; both
    // rows are found only if the op adds its offset before the rounding.
    g.Write<u32>(frame_object + 16, frame_transform + 8);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame_head);
    // The second object carries its transform inside itself at +304, unlike the frame object,
    // which points to one.
    second = env.Alloc(1024);
    PutVector(second + 304 + 16, kSecondDir);
    PutVector(second + 304 + 48, kSecondPos);
    Names(op + 184, second);
  }

  // Title constants go through the environment's PutTitle, other guest memory through a plain
  // write; the flag picks between them.
  void PutVector(u32 at, const V& v, bool title = false) {
    const float lanes[] = {v.x, v.y, v.z, v.w};
    for (u32 i = 0; i < 4; ++i) {
      if (title) env.PutTitle<float>(at + 4 * i, lanes[i]);
      else g.Write<float>(at + 4 * i, lanes[i]);
    }
  }
  V GetVector(u32 at) const {
    return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)};
  }
  // A part of the slot object: its index, position and shape (extents,
  // weight and the point where the push line meets it).
  u32 Part(u8 index, const V& position, float extent_a = 1, float extent_b = 1, float weight = 1, const V& hit = {}) {
    const u32 part = env.Alloc(288), shape = env.Alloc(256);
    g.Write<u8>(part + 252, index);
    // The owner link. A part found by name counts only if this names the op's slot object, so Part
    // must run while slot_object is set; the selector test overwrites the link to make a foreign
    // part.
    g.Write<u32>(part + 244, slot_object);
    PutVector(part + 48, position);
    g.Write<u32>(part + 264, shape);
    g.Write<u32>(shape, shape_vtable);
    g.Write<float>(shape + 132, extent_a);
    g.Write<float>(shape + 136, extent_b);
    g.Write<float>(shape + 200, weight);
    PutVector(shape + 208, hit);
    return part;
  }
  // The defaults need no source at all: origin 6 is the zero point, direction 3 the fixed vector
  // and selector 3 part 0. The recordings of the last run are dropped here, but evaluated and the
  // fakes' call lists keep growing, so tests clear the first and take differences of the second.
  float Run(u32 mode, u32 origin = 6, u32 direction = 3, u32 selector = 3) {
    g.Write<u32>(op + 12, mode);
    g.Write<u32>(op + 16, origin);
    g.Write<u32>(op + 20, direction);
    g.Write<u32>(op + 132, selector);
    pushes.clear();
    log.clear();
    hit_directions.clear();
    return env.Call<float>(AddressOf(routine::SlotPushOpExecute), op);
  }

  u32 op = 0, object = 0, slot_object = 0, second = 0, shape_vtable = 0, class563 = 0;
  u32 frame_head = 0, frame_object = 0, frame_transform = 0;
  std::vector<u32> parts;
  u32 has_own_part = 1;
  // A value of -1 means that the object has no such node.
  s32 node_index = 2;
  std::vector<Push> pushes;
  std::vector<u32> log;
  std::vector<V> hit_directions;
  V heading_of;
  guest::testing::FakeFunction *part_transforms = nullptr, *angles = nullptr, *headings = nullptr, *randoms = nullptr;
};

TEST_F(SlotPushOpTest, NoObjectOrSlotObjectAnswersK0) {
  // One mode of each kind: directed, angled and radial.
  for (const u32 mode : {2u, 3u, 4u}) {
    Names(op + 64, 0);
    EXPECT_EQ(Run(mode), kK0);
    Names(op + 64, object);
    // The fake for the slot object answers from this member, so it is zeroed for one run and then
    // put back for the next mode.
    const u32 kept = slot_object;
    slot_object = 0;
    EXPECT_EQ(Run(mode), kK0);
    slot_object = kept;
    EXPECT_TRUE(log.empty());
  }
}

// A directed push from the zero origin along the fixed direction, on the
// part each selector names.
TEST_F(SlotPushOpTest, PartSelectorsNameThePartOrFailTheOp) {
  const u32 named = Part(9, {});
  const u32 foreign = Part(8, {});
  // Still a well-formed part with index 8, but owned by another address, so nothing except the
  // owner check can turn it down.
  g.Write<u32>(foreign + 244, slot_object + 16);
  const u32 linked = Part(4, {});
  g.Write<u32>(object + 648, 3);  // the node's part records
  u32 by_name = 0, by_link = 0;
  s32 link = 5;
  auto& names = env.FakeAt(AddressOf(rr::FindNodeRecordByName), "by name").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, object + 176);
    EXPECT_EQ(c.r4.u32, op + 136);
    g.Write<u32>(c.r5.u32, by_name);
  });
  auto& slots = env.FakeAt(AddressOf(rr::FindRecordForSlot), "slot index").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r5.u32, 1u);
    c.r3.u64 = static_cast<u64>(static_cast<s64>(link));
  });
  // Leaves the out word alone when there is no part. A stale word there would then pass for a
  // part, which is why the op has to clear it before the call.
  auto& links = env.FakeAt(AddressOf(rr::ResolveLinkedHandle), "link").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.s32, link);
    EXPECT_EQ(g.Read<u32>(c.r5.u32), 0u) << "the out word is cleared first";
    if (by_link != 0) g.Write<u32>(c.r5.u32, by_link);
  });
  struct Case {
    const char* name;
    u32 selector;
    u32 own_part;             // selector 0: the slot object's answer
    std::vector<u32> first;  // selector 0: its parts
    u32 by_name;              // selector 1
    float index;              // selector 2
    s32 link;
    u32 by_link;
    s32 part;  // -1: K0 and no push
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The list index is cut to a whole number, so 2.9 means record 2 of the 3, while 3, -1 and NaN
  // fail the op. A link of -1 fails it too, but a valid link that leads to no part still pushes,
  // on part 0.
  const Case cases[] = {
      {"own part", 0, 1, {named, foreign}, 0, 0, 0, 0, 9},
      {"no own part", 0, 2, {named}, 0, 0, 0, 0, -1},
      {"own part, but no part at all", 0, 1, {}, 0, 0, 0, 0, -1},
      {"by name", 1, 0, {}, named, 0, 0, 0, 9},
      {"by name, another slot object's part", 1, 0, {}, foreign, 0, 0, 0, -1},
      {"by name, none", 1, 0, {}, 0, 0, 0, 0, -1},
      {"by list index", 2, 0, {}, 0, 2.9f, 5, linked, 4},
      {"by list index, a link without a part", 2, 0, {}, 0, 0, 5, 0, 0},
      {"by list index, no link", 2, 0, {}, 0, 0, -1, linked, -1},
      {"list index at the count", 2, 0, {}, 0, 3, 5, linked, -1},
      {"negative list index", 2, 0, {}, 0, -1, 5, linked, -1},
      {"list index NaN", 2, 0, {}, 0, nan, 5, linked, -1},
      {"selector 3", 3, 0, {}, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    has_own_part = c.own_part;
    parts = c.first;
    by_name = c.by_name;
    SetValue(op + 176, c.index);
    link = c.link;
    by_link = c.by_link;
    // The call list covers the whole test, so the check below compares against the count from
    // before this run.
    const size_t slot_calls = slots.calls().size();
    EXPECT_EQ(Run(2, 6, 3, c.selector), c.part < 0 ? kK0 : kK1);
    if (c.part < 0) {
      EXPECT_TRUE(pushes.empty());
    } else {
      ASSERT_EQ(pushes.size(), 1u);
      EXPECT_EQ(pushes[0].part, static_cast<u32>(c.part));
    }
    // Written as a negated comparison so that the NaN row is included: NaN < 3 is false, and so is
    // NaN >= 3.
    if (c.selector == 2 && (c.index < 0 || !(c.index < 3))) {
      EXPECT_EQ(slots.calls().size(), slot_calls) << "no lookup";
    }
  }
  // Three rows select by name. Of the rows that select by list index, three get as far as the slot
  // lookup, and the one with link -1 stops there, which leaves two calls to resolve a link.
  EXPECT_EQ(names.calls().size(), 3u);
  EXPECT_EQ(links.calls().size(), 2u);
}

TEST_F(SlotPushOpTest, OriginAndDirectionSourcesOfADirectedPush) {
  // A strength of 2 doubles each lane without rounding, so the expected pushes are exact.
  SetValue(op + 116, 2.0f);  // strength
  struct Case {
    const char* name;
    u32 mode, origin, direction;
    const char* missing;  // "node", "second", "frame", "frame transform" or ""
    float result;
    V point, push;
  };
  const V zero{};
  // Origins 3, 4, 5 and 7 read a position, the others tried here give the zero point; direction 5
  // gives a zero vector and the push is still made. A missing source fails a directed op. A radial
  // op fails without the node but goes on without a frame, and having no parts here it pushes
  // nothing.
  const Case cases[] = {
      {"origin 0", 2, 0, 3, "", kK1, zero, kFixed * 2},
      {"origin 1", 2, 1, 3, "", kK1, zero, kFixed * 2},
      {"origin 2", 2, 2, 3, "", kK1, zero, kFixed * 2},
      {"origin 3: the part", 2, 3, 3, "", kK1, kPartPos, kFixed * 2},
      {"origin 4: the frame object", 2, 4, 3, "", kK1, kFramePos, kFixed * 2},
      {"origin 5: the node", 2, 5, 3, "", kK1, kNodePos, kFixed * 2},
      {"origin 6", 2, 6, 3, "", kK1, zero, kFixed * 2},
      {"origin 7: the second object", 2, 7, 3, "", kK1, kSecondPos, kFixed * 2},
      {"origin 8", 2, 8, 3, "", kK1, zero, kFixed * 2},
      {"direction 0: the part", 2, 6, 0, "", kK1, zero, kPartDir * 2},
      {"direction 1: the frame object", 2, 6, 1, "", kK1, zero, kFrameDir * 2},
      {"direction 2: the node", 2, 6, 2, "", kK1, zero, kNodeDir * 2},
      {"direction 4: the second object", 2, 6, 4, "", kK1, zero, kSecondDir * 2},
      {"direction 5", 2, 6, 5, "", kK1, zero, zero},
      {"mode 5", 5, 3, 0, "", kK1, kPartPos, kPartDir * 2},
      {"origin 5 without the node", 2, 5, 3, "node", kK0, {}, {}},
      {"direction 2 without the node", 2, 6, 2, "node", kK0, {}, {}},
      {"origin 7 without the second object", 2, 7, 3, "second", kK0, {}, {}},
      {"direction 4 without the second object", 2, 6, 4, "second", kK0, {}, {}},
      {"origin 4 without a frame", 2, 4, 3, "frame", kK0, {}, {}},
      {"direction 1 without a frame", 2, 6, 1, "frame", kK0, {}, {}},
      {"origin 4 without the frame's transform", 2, 4, 3, "frame transform", kK0, {}, {}},
      {"radial, direction 2 without the node", 4, 6, 2, "node", kK0, {}, {}},
      {"radial, direction 1 without a frame", 4, 6, 1, "frame", kK1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string missing = c.missing;
    // The four sources are written anew for each row, so one taken away by a row is back for the
    // next.
    node_index = missing == "node" ? -1 : 2;
    Names(op + 184, missing == "second" ? 0 : second);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, missing == "frame" ? 0 : frame_head);
    g.Write<u32>(frame_object + 16, missing == "frame transform" ? 0 : frame_transform + 8);
    const size_t transforms = part_transforms->calls().size();
    EXPECT_EQ(Run(c.mode, c.origin, c.direction), c.result);
    if (c.result == kK0 || c.mode == 4) {
      EXPECT_TRUE(pushes.empty());
      continue;
    }
    EXPECT_EQ(pushes, (std::vector<Push>{{c.mode == 2 ? 32u : 34u, 0, c.point, c.push}}));
    // The part's transform is fetched once if the origin or the direction needs it. The mode 5 row
    // takes both from the part and still counts one call.
    EXPECT_EQ(part_transforms->calls().size() - transforms, c.origin == 3 || c.direction == 0 ? 1u : 0u);
  }
  // A Class563 slot object is readied before the push.
  types[slot_object] = {class563};
  EXPECT_EQ(Run(2), kK1);
  EXPECT_EQ(log, (std::vector<u32>{42, 32}));
}

TEST_F(SlotPushOpTest, AngleOffsetsRebuildTheDirectionUnlessBothAreExactlyK0) {
  SetValue(op + 116, 2.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    bool yaw_set;
    float yaw;
    bool pitch_set;
    float pitch;
    bool rebuilt;
  };
  // An empty offset counts as kK0, and the direction is kept when both equal it. Since kK0 is not
  // 0.0f, an offset of 0 does rebuild the direction, and so does NaN, which equals nothing.
  const Case cases[] = {
      {"both empty", false, 0, false, 0, false},
      {"both exactly K0", true, kK0, true, kK0, false},
      {"a yaw offset", true, 0.5f, false, 0, true},
      {"a pitch offset of 0", false, 0, true, 0.0f, true},
      {"a NaN offset", true, nan, true, kK0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.yaw_set) SetValue(op + 108, c.yaw);
    else g.Write<u32>(op + 108, 0);
    if (c.pitch_set) SetValue(op + 112, c.pitch);
    else g.Write<u32>(op + 112, 0);
    const size_t before = angles->calls().size();
    EXPECT_EQ(Run(2, 6, 0), kK1);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].push, (c.rebuilt ? kRebuilt : kPartDir) * 2);
    ASSERT_EQ(angles->calls().size() - before, c.rebuilt ? 1u : 0u);
    if (!c.rebuilt) continue;
    EXPECT_EQ(heading_of, kPartDir);
    const auto& call = angles->calls().back();
    const float yaw = c.yaw_set ? c.yaw : kK0, pitch = c.pitch_set ? c.pitch : kK0;
    // The sum is rounded to single precision and then widened, as the register holds it. Comparing
    // bits lets the NaN row pass, where an ordinary comparison would be false.
    EXPECT_EQ(std::bit_cast<u64>(call.f[0]), std::bit_cast<u64>(static_cast<double>(kHeading + yaw)));
    EXPECT_EQ(std::bit_cast<u64>(call.f[1]), std::bit_cast<u64>(static_cast<double>(kElevation + pitch)));
  }
}

TEST_F(SlotPushOpTest, AngledPushGoesAlongTheAnglesAtTheSpeed) {
  const u32 yaw = Element(0.25), pitch = Element(-0.5), speed = Element(2.0);
  g.Write<u32>(op + 120, yaw);
  g.Write<u32>(op + 124, pitch);
  g.Write<u32>(op + 128, speed);
  // Modes 3 and 6 push. The others named here still evaluate the three elements and compute the
  // direction, and answer kK1, but call no push virtual.
  for (const u32 mode : {3u, 6u, 0u, 1u, 8u}) {
    SCOPED_TRACE(mode);
    evaluated.clear();
    EXPECT_EQ(Run(mode), kK1);
    EXPECT_EQ(evaluated, (std::vector<u32>{yaw, pitch, speed}));
    EXPECT_EQ(angles->calls().back().f[0], 0.25);
    EXPECT_EQ(angles->calls().back().f[1], -0.5);
    if (mode == 3 || mode == 6) {
      EXPECT_EQ(pushes, (std::vector<Push>{{mode == 3 ? 31u : 35u, 0, {}, kRebuilt * 2}}));
    } else {
      EXPECT_TRUE(pushes.empty());
    }
  }
  // A failed part selection evaluates nothing.
  has_own_part = 0;
  // Selector 0 with no own part fails before the angles and the speed are read, so script elements
  // with side effects would not run.
  evaluated.clear();
  EXPECT_EQ(Run(3, 6, 3, 0), kK0);
  EXPECT_TRUE(evaluated.empty());
}

// The strength at a part: each step rounded to single precision.
float Strength(float weight, float a, float b, float range, float distance, float strength) {
  // Each assignment is one rounding, so the steps must not be merged or reordered. With weight 1,
  // extents 1 and 1, range 4, distance 1 and strength 1: 1 / (2 * 0.5) = 1, times 1.1 is 1.1,
  // times 3 is about 3.3, times 1 stays 3.3.
  float s = weight / ((a + b) * kExtentScale);
  s = s * kStrengthFactor;
  s = s * (range - distance);
  return s * strength;
}

TEST_F(SlotPushOpTest, RadialPushesEachPartInRangeAtItsCentreAndWhereThePushLineMeetsIt) {
  constexpr float kRange = 6.0f, kPush = 1.7f;
  SetValue(op + 180, kRange);
  SetValue(op + 116, kPush);
  const V origin = kNodePos;  // the node's position
  // From the origin {10, 11, 12} the centre is {3, 4, 0} away, at distance 5 and so inside the
  // range of 6. The surface point is about 1 from the centre, where the mean of the extents is
  // 0.9.
  const V a_pos{13, 15, 12, 0}, a_hit{12.4f, 14.2f, 12, 0};
  const V b_pos{10, 17, 12, 0};  // exactly at the range
  const V c_pos{11, 11.5f, 12, 0}, c_hit{11, 11.5f, 12, 0};
  // The centre is 2 from the origin, but the surface point lies 4 from the centre with a mean
  // extent of only 0.625, so this part gets its centre push alone.
  const V d_pos{10, 9, 12, 0}, d_hit{10, 5, 12, 0};  // its surface point too far from its centre
  parts = {Part(1, a_pos, 1.5f, 0.3f, 0.3f, a_hit), Part(2, b_pos), Part(3, c_pos, 1, 1, 0.7f, c_hit),
           Part(4, d_pos, 0.25f, 1, 1, d_hit)};
  types[slot_object] = {class563};

  V a_dir{3, 4, 0, 0};
  // Changes a_dir to the unit vector as well as giving the distance; the expected pushes below
  // rely on that.
  const float a_dist = Normalize(a_dir);
  ASSERT_EQ(a_dist, 5.0f);
  const float a_s = Strength(0.3f, 1.5f, 0.3f, kRange, a_dist, kPush);
  // The row pins the rounding: the same formula in double, rounded once,
  // gives other bits.
  const double unrounded = 0.3f / ((double{1.5f} + 0.3f) * kExtentScale) * kStrengthFactor * (kRange - a_dist) * kPush;
  // Guards the test itself: if both ways of computing gave the same bits, the exact comparison
  // below would prove nothing about the rounding.
  ASSERT_NE(std::bit_cast<u32>(static_cast<float>(unrounded)), std::bit_cast<u32>(a_s));
  // About {2.4, 3.2, 0}, nearly the direction of the centre, but taken from its own rounded
  // difference. Reusing a_dir here could miss the last bit.
  V a_surface{a_hit.x - origin.x, a_hit.y - origin.y, a_hit.z - origin.z, 0};
  Normalize(a_surface);
  V c_dir{1, 0.5f, 0, 0};
  const float c_dist = Normalize(c_dir);
  const float c_s = Strength(0.7f, 1, 1, kRange, c_dist, kPush);
  V d_dir{0, -2, 0, 0};
  const float d_s = Strength(1, 0.25f, 1, kRange, Normalize(d_dir), kPush);

  for (const u32 mode : {4u, 7u}) {
    SCOPED_TRACE(mode);
    const u32 slot = mode == 4 ? 32 : 34;
    EXPECT_EQ(Run(mode, 5, 3, 0), kK1);  // selector 0 is not asked
    // The parts come in list order, the centre before the surface point. Both pushes of a part use
    // the strength at the centre's distance and differ in factor and direction. Part 2 is missing
    // because the range itself is already outside.
    const std::vector<Push> expected = {
        {slot, 1, a_pos, a_dir * (a_s * kCentreFactor)},
        {slot, 1, a_hit, a_surface * (a_s * kSurfaceFactor)},
        {slot, 3, c_pos, c_dir * (c_s * kCentreFactor)},
        {slot, 3, c_hit, c_dir * (c_s * kSurfaceFactor)},
        {slot, 4, d_pos, d_dir * (d_s * kCentreFactor)},
    };
    EXPECT_EQ(pushes, expected);
    EXPECT_EQ(log.front(), 42u) << "a Class563 is readied first";
    // Part 2 is dropped before its shape is asked. Part 4 is asked, and its surface point is
    // turned down afterwards.
    EXPECT_EQ(hit_directions, (std::vector<V>{a_dir, c_dir, d_dir}));
  }
  parts.clear();
  EXPECT_EQ(Run(4, 5), kK1) << "no parts";
  // The slot object is readied even when there is nothing to push.
  EXPECT_EQ(log, (std::vector<u32>{42}));
}

// Zero-length differences never divide: the three kinds with a difference or
// vector of no length.
TEST_F(SlotPushOpTest, DegenerateDifferencesNeverDivide) {
  constexpr float kRange = 4.0f;
  SetValue(op + 180, kRange);
  SetValue(op + 116, 1.0f);
  SetValue(op + 128, 0.0f);  // the angled push's speed
  struct Case {
    const char* name;
    u32 mode, direction;
    bool yaw_offset;
    V position, hit;  // radial: the only part's centre and surface point
    bool random;      // the centre's direction drawn at random, at distance K0
    std::vector<V> push;
  };
  const V zero{};
  // A centre on the origin counts as distance kK0, the answer of Normalize for a zero vector, and
  // not as 0.
  const float at_zero = Strength(1, 1, 1, kRange, kK0, 1.0f);
  V lane{kMinimum, 0, 0, 0};
  // Normalize also turns lane into a unit vector, which the cases below use; this must stay a
  // statement of its own ahead of them.
  const float lane_s = Strength(1, 1, 1, kRange, Normalize(lane), 1.0f);
  // With the limit of 1e-4 per lane, differences of 5e-5 and -5e-5 are too small and a random
  // direction is drawn, while a lane of exactly 1e-4 is normalized as usual. The surface point has
  // a difference of its own: at {0, 0, 1} it gives a push along z, and on the origin it gives
  // none.
  const Case cases[] = {
      {"directed along no direction", 2, 5, false, {}, {}, false, {zero}},
      {"directed along no direction, with an offset", 2, 5, true, {}, {}, false, {kRebuilt}},
      {"angled at no speed", 3, 3, false, {}, {}, false, {zero}},
      {"radial, centre on the origin", 4, 3, false, {0, 0, 0, 0}, {0, 0, 1, 0}, true,
       {kRandom * (at_zero * kCentreFactor), kRandom * (at_zero * kSurfaceFactor)}},
      {"radial, centre within the minimum", 4, 3, false, {5e-5f, -5e-5f, 0, 0}, {0, 0, 1, 0}, true,
       {kRandom * (at_zero * kCentreFactor), kRandom * (at_zero * kSurfaceFactor)}},
      {"radial, one lane at the minimum", 4, 3, false, {kMinimum, 0, 0, 0}, {0, 1, 0, 0}, false,
       {lane * (lane_s * kCentreFactor), V{0, 1, 0, 0} * (lane_s * kSurfaceFactor)}},
      {"radial, surface point on the origin", 4, 3, false, {0, 1, 0, 0}, {0, 0, 0, 0}, false,
       {V{0, 1, 0, 0} * (Strength(1, 1, 1, kRange, 1, 1.0f) * kCentreFactor)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.yaw_offset) SetValue(op + 108, 0.5f);
    else g.Write<u32>(op + 108, 0);
    parts = {Part(0, c.position, 1, 1, 1, c.hit)};
    const size_t randoms_before = randoms->calls().size();
    // Origin 6 is the zero point, so a part's position is at the same time its difference from the
    // origin.
    EXPECT_EQ(Run(c.mode, 6, c.direction), kK1);
    std::vector<V> got;
    for (const Push& p : pushes) got.push_back(p.push);
    EXPECT_EQ(got, c.push);
    ASSERT_EQ(randoms->calls().size() - randoms_before, c.random ? 1u : 0u);
    if (c.random) {
      EXPECT_EQ(randoms->calls().back().f[0], kRandomRange);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands
