// The relative position query over attach points of two objects, a Class67
// object, the frame's argument matrix and a camera of the stack block.
#include <algorithm>
#include <climits>
#include <functional>

#include "guest/script/commands/tests/query_fixture.h"

namespace corvale::guest::script::commands::testing {
namespace {

// Runs the relative position query against a block built in guest memory and compares its answers,
// mostly bit for bit, with values worked out on the host. SetUp fills the block and the things it
// refers to, Run sets the three selectors and makes the call, and PointOf, AxesOf and Measure give
// the expected side. These helpers read the host members, not guest memory. A test that overwrites
// a guest copy must therefore state its own expected numbers or change the member too.
class RelativeQueryTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    a = NewObject();
    b = NewObject();
    AddPoint(a, "hand", 1, hand);
    AddPoint(b, "head", 4, head);
    // The 160 bytes are 96 ahead of the axes, three 16-byte axis rows, and the point at 96 + 48 =
    // 144.
    class67 = env.Alloc(160);
    for (u32 r = 0; r < 3; ++r) PutVec(class67 + 96 + 16 * r, class67_axes[r]);
    PutVec(class67 + 144, class67_point);
    query = env.Alloc(sizeof(RelativePositionQuery));
    g.Write<u32>(query + offsetof(RelativePositionQuery, object_a), a);
    g.Write<u32>(query + offsetof(RelativePositionQuery, object_b), b);
    g.Write<u32>(query + offsetof(RelativePositionQuery, class67), class67);
    g.Write<u32>(query + offsetof(RelativePositionQuery, camera) + 8, kViewCode);
    SetName(query + offsetof(RelativePositionQuery, name_a), "hand");
    SetName(query + offsetof(RelativePositionQuery, name_b), "head");
  }

  // Rewrites only the source, kind and flags. Names, slots and references stay as the last caller
  // left them, so a test that changes those must put them back before it relies on them again.
  float Run(u32 source, u32 kind, u32 flags) {
    g.Write<u32>(query + offsetof(RelativePositionQuery, source), source);
    g.Write<u32>(query + offsetof(RelativePositionQuery, kind), kind);
    g.Write<u32>(query + offsetof(RelativePositionQuery, flags), flags);
    return g.Call(routine::RelativePositionQueryEvaluate, query);
  }
  // Any source above 2 falls to the camera's eye, so callers keep to 0 through 3.
  Vec PointOf(u32 source) const {
    switch (source) {
      case 0: return head[3];
      case 1: return class67_point;
      case 2: return frame_axes[3];
      default: return eye;
    }
  }
  Matrix AxesOf(u32 source) const {
    switch (source) {
      case 0: return head;
      // The empty last row is harmless because Rows reads only the first three.
      case 1: return {class67_axes[0], class67_axes[1], class67_axes[2], Vec{}};
      case 2: return frame_axes;
      default: return camera_axes;
    }
  }
  // The answer for a kind from the (turned) offset.
  static float Measure(Vec v, u32 kind, u32 flags) {
    // Kinds below kRelativeDistance pick one component of the offset; the flat kind is a distance
    // whose third component is zeroed first.
    const bool squared = (flags & kRelativeSquared) != 0;
    if (kind >= kRelativeDistance) {
      if (kind == kRelativeFlat) v[2] = kZero;
      const float length = Dot3(v, v);
      return squared ? length : std::sqrt(length);
    }
    const float c = v[kind];
    if ((flags & kRelativeSigned) == 0) return squared ? c * c : std::fabs(c);
    // Squaring loses the sign, so it is multiplied back in: -2 gives 4 * -1 = -4. A zero component
    // counts as positive.
    return squared ? (c * c) * (c >= kZero ? kOne : kDefault) : c;
  }

  // The sources have different axes and points, so an answer taken from the wrong end shows up as
  // a wrong number.
  Matrix hand{Vec{0, 0.8f, 0.6f, 0}, Vec{0, -0.6f, 0.8f, 0}, Vec{1, 0, 0, 0}, Vec{1.5f, -0.75f, 2.25f, 1}};
  Matrix head{Vec{0.28f, 0.96f, 0, 0}, Vec{-0.96f, 0.28f, 0, 0}, Vec{0, 0, 1, 0}, Vec{-3.3f, 7.1f, 0.9f, 1}};
  Matrix class67_axes{Vec{0, 0, 1, 0}, Vec{1, 0, 0, 0}, Vec{0, 1, 0, 0}, Vec{}};
  Vec class67_point{5.7f, 3.1f, -8.3f, 1};
  u32 a = 0, b = 0, class67 = 0, query = 0;
};

TEST_F(RelativeQueryTest, EverySourceKindAndSquaring) {
  int wide_differs = 0;
  for (u32 source = 0; source < 4; ++source) {
    const Vec v = Sub(PointOf(source), hand[3]);
    // At least one source must round differently in double, or the bitwise checks below could not
    // tell the two ways of summing apart.
    if (Bits(Dot3(v, v)) != Bits(Dot3Wide(v, v))) ++wide_differs;
    for (u32 kind = 0; kind <= kRelativeFlat; ++kind) {
      for (const u32 flags : std::initializer_list<u32>{0u, kRelativeSquared, kRelativeSigned, kRelativeSquared | kRelativeSigned}) {
        EXPECT_EQ(Bits(Run(source, kind, flags)), Bits(Measure(v, kind, flags))) << source << " " << kind << " " << flags;
      }
    }
  }
  // The lengths are summed in single precision: kept wide they differ here.
  EXPECT_GT(wide_differs, 0);
}

TEST_F(RelativeQueryTest, TheFlatDistanceDropsTheThirdComponent) {
  // Replaces the hand entry with one at the origin, so the offset is simply the Class67 point.
  AddPoint(a, "hand", 1, Identity({0, 0, 0, 1}));
  // Flat: 9 + 16 = 25, root 5. Full: 25 + 144 = 169, root 13.
  PutVec(class67 + 144, {3, 4, 12, 1});
  EXPECT_EQ(Run(1, kRelativeFlat, 0), 5.0f);
  EXPECT_EQ(Run(1, kRelativeFlat, kRelativeSquared), 25.0f);
  EXPECT_EQ(Run(1, kRelativeDistance, 0), 13.0f);
  PutVec(class67 + 144, {0, 0, -2, 1});
  EXPECT_EQ(Run(1, 2, kRelativeSquared | kRelativeSigned), 4.0f * kDefault);
  EXPECT_EQ(Run(1, 2, kRelativeSquared), 4.0f);
  EXPECT_EQ(Run(1, 2, 0), 2.0f);
}

TEST_F(RelativeQueryTest, TheOffsetInEitherEndsAxes) {
  for (u32 source = 0; source < 4; ++source) {
    const Vec v = Sub(PointOf(source), hand[3]);
    // The expected values flip the offset before turning it, and A's own axes win when both axis
    // flags are set.
    struct Case {
      u32 flags;
      Vec expected;
    } cases[] = {
        {kRelativeOwnAxes, Rows(hand, v)},
        {kRelativeSecondAxes, Rows(AxesOf(source), v)},
        {kRelativeOwnAxes | kRelativeSecondAxes, Rows(hand, v)},
        {kRelativeFlip, Flip(v)},
        {kRelativeFlip | kRelativeSecondAxes, Rows(AxesOf(source), Flip(v))},
    };
    for (const Case& k : cases) {
      indexes_asked.clear();
      for (u32 c = 0; c < 3; ++c) {
        // The signed flag is added so that a component with the wrong sign fails instead of
        // passing as its absolute value.
        EXPECT_EQ(Bits(Run(source, c, k.flags | kRelativeSigned)), Bits(k.expected[c])) << source << " " << k.flags << " " << c;
      }
      // B's matrix is fetched a second time for its axes whenever they are
      // asked for, used or not.
      const size_t b_asks = std::count(indexes_asked.begin(), indexes_asked.end(), std::pair<u32, s32>{b, 4});
      // Three runs, one per component, fetch B's matrix three times, or six with the second axes.
      // Sources other than 0 never ask B.
      EXPECT_EQ(b_asks, source == 0 ? 3u * ((k.flags & kRelativeSecondAxes) != 0 ? 2 : 1) : 0u) << source << " " << k.flags;
    }
  }
}

TEST_F(RelativeQueryTest, NoPointNoAnswer) {
  struct Case {
    const char* what;
    u32 source, kind;
    std::function<void()> arrange;
  } cases[] = {
      {"no A", 1, 0, [&] { g.Write<u32>(query + offsetof(RelativePositionQuery, object_a), 0); }},
      {"no B", 0, 0, [&] { g.Write<u32>(query + offsetof(RelativePositionQuery, object_b), 0); }},
      {"no Class67", 1, 0, [&] { g.Write<u32>(query + offsetof(RelativePositionQuery, class67), 0); }},
      {"no frame", 2, 3, [&] { NoFrame(); }},
      {"no matrix", 2, 3, [&] { g.Write<u32>(frame_args + 16, 0); }},
      {"no argument", 2, 3, [&] { g.Write<u32>(frame + 12, 0); }},
      {"no camera", 3, 3, [&] { g.Write<u32>(query + offsetof(RelativePositionQuery, camera) + 8, kNoCamera); }},
      {"source 4", 4, 3, [] {}},
      {"source 5", 5, 3, [] {}},
      {"last source", 0xFFFFFFFF, 3, [] {}},
      {"kind 5", 1, 5, [] {}},
      {"kind 6", 0, 6, [] {}},
      {"last kind", 3, 0xFFFFFFFF, [] {}},
  };
  for (const Case& k : cases) {
    // A control run first: the same case with valid selectors and nothing removed must give a
    // non-zero answer. The zero that follows then comes from the arranged change and not from an
    // offset that happened to be zero.
    EXPECT_NE(Bits(Run(k.source < 4 ? k.source : 0, k.kind < 5 ? k.kind : 0, kRelativeSigned)), Bits(kZero)) << k.what;
    k.arrange();
    // Comparing bits demands positive zero; -0.0 would fail here.
    EXPECT_EQ(Bits(Run(k.source, k.kind, kRelativeSigned)), Bits(kZero)) << k.what;
    // The cases share one query and one frame, so everything an arrange step can clear is
    // restored. Otherwise a missing A, for example, would spoil the control run of every later
    // case.
    g.Write<u32>(query + offsetof(RelativePositionQuery, object_a), a);
    g.Write<u32>(query + offsetof(RelativePositionQuery, object_b), b);
    g.Write<u32>(query + offsetof(RelativePositionQuery, class67), class67);
    g.Write<u32>(query + offsetof(RelativePositionQuery, camera) + 8, kViewCode);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
    g.Write<u32>(frame + 12, frame_args);
    g.Write<u32>(frame_args + 16, frame_matrix);
  }
}

TEST_F(RelativeQueryTest, AttachPointsByIndexOrName) {
  const u32 slot_a = query + offsetof(RelativePositionQuery, index_a), slot_b = query + offsetof(RelativePositionQuery, index_b);
  // An empty name with an element: the element's value, truncated toward
  // zero and saturated.
  SetName(query + offsetof(RelativePositionQuery, name_a), "");
  // 2.7 becomes 2 and -1.5 becomes -1, not -2. 3e9 is beyond the largest s32, 2147483647, and
  // sticks there; NaN gives the smallest value.
  struct Index {
    float value;
    s32 index;
  } indexes[] = {{2.7f, 2}, {-1.5f, -1}, {3e9f, INT_MAX}, {-3e9f, INT_MIN}, {std::nanf(""), INT_MIN}};
  for (const Index& k : indexes) {
    g.Write<u32>(slot_a, Element(k.value));
    names_asked.clear();
    indexes_asked.clear();
    // Source 1 leaves B out, so any name recorded would have to come from A, and the first index
    // recorded is A's.
    Run(1, 0, 0);
    EXPECT_TRUE(names_asked.empty()) << k.value;
    ASSERT_FALSE(indexes_asked.empty());
    EXPECT_EQ(indexes_asked[0], (std::pair<u32, s32>{a, k.index})) << k.value;
  }
  // Names: with an element its integer is appended; an empty name without
  // one still goes to the node.
  struct Name {
    std::string a_name;
    u32 a_slot;
    std::string b_name;
    u32 b_slot;
    // The names in the order the nodes are asked, A before B. The element's value is truncated
    // before it is appended, so -1.9 turns "head" into "head-1".
    std::vector<std::string> asked;
  } named[] = {
      {"hand", 0, "head", 0, {"hand", "head"}},
      {"hand", Element(3.0f), "head", Element(-1.9f), {"hand3", "head-1"}},
      {"", 0, "", 0, {"", ""}},
      {"", 1, "x", 0x40 | 1, {"", "x"}},  // tagged slots hold no element
  };
  for (const Name& k : named) {
    SetName(query + offsetof(RelativePositionQuery, name_a), k.a_name);
    SetName(query + offsetof(RelativePositionQuery, name_b), k.b_name);
    g.Write<u32>(slot_a, k.a_slot);
    g.Write<u32>(slot_b, k.b_slot);
    names_asked.clear();
    // Source 0 is needed to have B's name looked up as well. The answer is ignored: names such as
    // "hand3" are not in the table, and the fake returns -1 for them.
    Run(0, 0, 0);
    EXPECT_EQ(names_asked, k.asked);
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands::testing
