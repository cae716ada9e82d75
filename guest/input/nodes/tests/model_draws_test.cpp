// Draws of the skinned model instance (gates, parts and sub-parts, detail
// levels, the bone palette), Class468 and the plain, fading and marker nodes.
#include <array>
#include <cstring>
#include <functional>
#include <set>

#include "guest/input/nodes/tests/model_fixture.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::nodes::testing {
namespace {

// Draws nodes laid out in scratch memory and judges each draw by the submissions logged in place
// of real rendering. The doubles answer from members such as node_weight, distance and in_pass1,
// which a test sets before it draws. Reset makes fresh objects, restores those answers and empties
// the log, so table-driven tests call it before each case. A node remembers the stamp of its last
// draw, so drawing it again takes a new stamp or a cleared one.
constexpr u32 kStamp = 77;
constexpr float kDistance = 5.0f;

class DrawTest : public ModelTest {
 public:
  // Each double checks what it is handed: the node, the pass (the viewer of
  // the plain nodes), the node's position and the variant.
  DrawTest() {
    // The pointer is kept because Reset puts this function into each new node's table and one test
    // counts its calls. The answer goes back in f1, as for the other float results here.
    weight_slot = &env.AddFake("weight").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, node);
      EXPECT_EQ(c.r4.u32, pass);
      c.f[1] = node_weight;
    });
    env.FakeAt(AddressOf(guest::render::routine::EvaluateMatrixCaseUnscaled)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, pass);
      EXPECT_EQ(c.r4.u32, node + 64);
      c.f[1] = distance;
    });
    // Answers 2.5 where the unscaled routine answers 5, so the two distances cannot be confused:
    // this one feeds the detail choice and the other travels with the submission.
    env.FakeAt(AddressOf(guest::render::routine::EvaluateMatrixCase)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, pass);
      EXPECT_EQ(c.r4.u32, node + 64);
      c.f[1] = 2.5;
    });
    env.FakeAt(AddressOf(guest::world::routine::ComputeDetailIndex)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, node);
      EXPECT_EQ(static_cast<float>(c.f[1]), 2.5f);
      // Returned unclamped and sign-extended, so a test can hand the draw a level beyond the
      // highest one.
      c.r3.u64 = static_cast<u64>(static_cast<s64>(selected_level));
    });
    env.FakeAt(AddressOf(guest::platform::routine::VariantCount)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, node);
      c.r3.u64 = variant_count;
    });
    // Both pass queries share one double. The pointer to the set is copied into it, so a test can
    // assign new contents to in_pass1 or in_pass2 at any time.
    for (const auto& [at, parts] : {std::pair{AddressOf(guest::platform::routine::PartInPass1), &in_pass1},
                                    std::pair{AddressOf(guest::platform::routine::PartInPass2), &in_pass2}}) {
      env.FakeAt(at).Does([this, parts](PPCContext& c, u8*) {
        EXPECT_EQ(c.r3.u32, node);
        EXPECT_EQ(c.r4.s32, g.Read<s32>(node + 412)) << "the variant";
        c.r3.u64 = parts->count(c.r5.s32) ? 1 : 0;
      });
    }
    Reset();
  }
  // Every submission goes to the draw's context.
  void TearDown() override {
    // Reset replaces the context and clears this log, so the check covers the draws made since the
    // last Reset.
    for (const u32 to : submit_contexts) EXPECT_EQ(to, context);
  }

  // A fresh node, definition, model, pass record and context, and the
  // doubles' answers as they start.
  void Reset() {
    // A new node rather than a cleaned one: its stamp at +124 starts at 0, which differs from
    // kStamp, so the first draw is not taken for a repeat.
    node = env.Alloc(768);
    g.Write<u32>(node, Table({{31, weight_slot->address()}}));
    def = env.Alloc(700);
    g.Write<u32>(node + 240, def);
    g.Write<u8>(def + definition::kGatePass2, 1);
    g.Write<u32>(def + definition::kModel, 0x10007);
    model_object = Live(464, 0x10007);
    // Comes back as the mask of a submission that draws the model as a whole; part draws carry the
    // part's own mask instead.
    g.Write<u16>(model_object + offsetof(ModelDefinition, pass_mask), 0x0030);
    pass = env.Alloc(320);
    context = env.Alloc(19408);
    submissions.clear();
    submit_contexts.clear();
    node_weight = 0.5;
    selected_level = 1;
    variant_count = 2;
    in_pass1 = {0};
    in_pass2.clear();
  }

  // A part set of `parts` handles and live part objects for the non-zero ones.
  u32 PartSet(const std::vector<u32>& handles) {
    // The set holds the handle list, but the number of parts is stored in the model, so both are
    // written here to agree. A zero handle keeps its place and so its index. The part objects come
    // from Part, called separately.
    const u32 set = Live(96, 0x10008);
    const u32 list = env.Alloc(4 * static_cast<u32>(handles.size()) + 4);
    for (size_t i = 0; i < handles.size(); ++i) g.Write<u32>(list + 4 * static_cast<u32>(i), handles[i]);
    g.Write<u32>(set + 88, list);
    g.Write<u32>(node + 408, 0x10008);
    g.Write<s32>(model_object + offsetof(ModelDefinition, part_count), static_cast<s32>(handles.size()));
    return set;
  }
  // The mask at +114 is what a submission of this part must report.
  u32 Part(u32 handle, u16 mask) {
    const u32 part = Live(120, handle);
    g.Write<u16>(part + 114, mask);
    return part;
  }
  // The weight passed in is multiplied by the node's own, so 4.0 with the default 0.5 is submitted
  // as 2.0.
  void Draw(float weight = 1.0f) { env.Call(AddressOf(guest::input::routine::Class45Draw), node, context, pass, kStamp, weight); }
  // The counter lives in the title's data and Reset does not touch it, so tests compare its value
  // before and after a draw.
  u32 Counter() const { return g.Read<u32>(guest::input::title::kDrawCounter); }

  guest::testing::FakeFunction* weight_slot = nullptr;
  double node_weight = 0.5;
  float distance = kDistance;
  s32 selected_level = 1;
  u32 variant_count = 2;
  std::set<s32> in_pass1{0}, in_pass2;
  u32 node = 0, def = 0, model_object = 0, pass = 0, context = 0;
};

TEST_F(DrawTest, EachGateStopsTheSkinnedDraw) {
  struct Case {
    const char* what;
    std::function<void()> set;
    bool counted;
  };
  // Each entry changes one thing from a setup that draws, or for a pass-specific gate the pass as
  // well. With a variant count of 2 the valid variants are 0 and 1, so 2 and -1 both stop the
  // draw. The stale handles keep the low 16 bits of a live one, so the object is found but its
  // handle does not match.
  const Case cases[] = {
      {"open", [] {}, true},
      {"same stamp", [this] { g.Write<u32>(node + 124, kStamp); }, false},
      {"weight equal to the neutral float", [this] { node_weight = 0.0; }, false},
      {"hidden in pass 0x08", [this] {
         g.Write<u32>(pass + 4, 0x08);
         g.Write<u8>(def + 117, 1);
       }, false},
      {"not drawable in pass 0x10", [this] { g.Write<u32>(pass + 4, 0x10); }, false},
      {"drawable in pass 0x10", [this] {
         g.Write<u32>(pass + 4, 0x10);
         g.Write<u8>(def + 116, 1);
       }, true},
      {"pass 0x02 without +120", [this] {
         g.Write<u32>(pass + 4, 0x02);
         g.Write<u8>(def + 120, 0);
       }, false},
      {"variant at the count", [this] { g.Write<s32>(node + 412, 2); }, false},
      {"negative variant", [this] { g.Write<s32>(node + 412, -1); }, false},
      {"no definition", [this] { g.Write<u32>(node + 240, 0); }, false},
      {"stale part set", [this] { g.Write<u32>(node + 408, 0x20008); }, false},
      {"stale model", [this] { g.Write<u32>(def + 92, 0x20007); }, false},
  };
  for (const Case& c : cases) {
    // The objects must exist before the case edits them; its function reads node, pass and def
    // when it runs, not when the table is built.
    Reset();
    PartSet({0x10010});
    Part(0x10010, 1);
    c.set();
    const u32 before = Counter();
    Draw();
    EXPECT_EQ(Counter() - before, c.counted ? 1u : 0u) << c.what;
    EXPECT_EQ(submissions.size(), c.counted ? 1u : 0u) << c.what;
    // A draw that a gate stops still records its stamp. The "same stamp" case is left out because
    // it stores that value itself beforehand.
    if (std::string(c.what) != "same stamp") {
      EXPECT_EQ(g.Read<u32>(node + 124), kStamp) << c.what;
    }
  }
}

TEST_F(DrawTest, PartsAndSubPartsGoToTheirPassesWithTheOuterIndex) {
  // The first handle is zero, so that part is skipped while the next two keep the indexes 1 and 2.
  PartSet({0, 0x10011, 0x10012});
  const u32 p1 = Part(0x10011, 0x11), p2 = Part(0x10012, 0x12);
  const u32 sub = Part(0x10013, 0x13);
  g.Write<u32>(p1 + 88, Words({0x10013, 0, 0x20099}));  // live, zero, dead
  // Membership is asked by the outer index. The sub-part has no index of its own, so it follows
  // part 1 into both passes, while part 2 is in the second pass alone.
  in_pass1 = {0, 1};
  in_pass2 = {1, 2};
  g.Write<u8>(def + 118, 1);
  g.Write<s32>(node + 412, 1);  // the second of two variants
  Draw(4.0f);
  // The detail level fills the top two bits and the outer part index sits below. Level 1 with part
  // 2 gives 0x40000002, and the sub-part repeats the index of the part that holds it.
  const u32 key = 1u << 30;
  const float w = 2.0f;
  // The order matters too: a part goes to both passes before its sub-parts do, and those finish
  // before the next part starts.
  EXPECT_EQ(submissions, (std::vector<Submission>{{p1, 1, 1, 0x11, 0x1000, node, key | 1, 0, kDistance, w},
                                                  {p1, 2, 1, 0x11, 0x1000, node, key | 1, 0, kDistance, w},
                                                  {sub, 1, 1, 0x13, 0x1000, node, key | 1, 0, kDistance, w},
                                                  {sub, 2, 1, 0x13, 0x1000, node, key | 1, 0, kDistance, w},
                                                  {p2, 2, 1, 0x12, 0x1000, node, key | 2, 0, kDistance, w}}));
}

TEST_F(DrawTest, DetailLevelComesFromTheContextOrTheSelection) {
  struct Case {
    u32 flags;
    u8 coarse, fixed;
    s32 fixed_level, selected;
    u32 level;
  };
  // Sources are tried in order: forced coarse, which needs both flag bits and gives 3 even when a
  // fixed level of 2 is set, then the fixed level, then the selected one. Levels above 3 are
  // lowered to 3, since the key has two bits for them.
  const Case cases[] = {
      {0x28, 1, 1, 2, 1, 3},  // forced coarse
      {0x08, 1, 0, 0, 1, 1},  // coarse needs 0x20 too
      {0x00, 0, 1, 7, 1, 3},  // fixed 7 becomes 3
      {0x00, 0, 1, 2, 1, 2},
      {0x00, 0, 0, 0, 5, 3},  // selected 5 becomes 3
      {0x00, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Reset();
    PartSet({0x10010});
    Part(0x10010, 1);
    g.Write<u32>(pass + 4, c.flags);
    g.Write<u8>(context + 19395, c.coarse);
    g.Write<u8>(context + 19396, c.fixed);
    g.Write<s32>(context + 19400, c.fixed_level);
    selected_level = c.selected;
    Draw();
    ASSERT_EQ(submissions.size(), 1u);
    // The one part has index 0, so the key is the level alone: level 3 gives 0xC0000000.
    EXPECT_EQ(submissions[0].key, c.level << 30) << "flags 0x" << std::hex << c.flags << " fixed " << c.fixed_level;
  }
}

TEST_F(DrawTest, PaletteIsBindTimesPoseTimesInverseWorldUpToThePaletteCount) {
  using M = std::array<float, 16>;
  const auto put = [&](u32 at, const M& m) {
    for (u32 i = 0; i < 16; ++i) g.Write<float>(at + 4 * i, m[i]);
  };
  // The 9s fill the fourth column, which must not affect the result: the product skips that column
  // and the palette gets fixed values there.
  const M bind0 = {1, 2, 0, 9, 0, 1, 3, 9, 4, 0, 1, 9, 5, 6, 7, 9};
  const M bind1 = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1};
  const M identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const M inverse = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 3, -2, 4, 1};
  const u32 bind = Array(2, 64);
  put(bind, bind0);
  put(bind + 64, bind1);
  g.Write<u32>(model_object + offsetof(ModelDefinition, bind_matrices), bind);
  // Bone 0 takes pose matrix 1. The other pose matrices are zero, so starting at the wrong one
  // would wipe out the result.
  g.Write<s16>(model_object + offsetof(ModelDefinition, pose_start), 1);
  const u32 pose = env.Alloc(3 * 64);
  for (u32 k = 0; k < 3; ++k) put(pose + 64 * k, k == 1 ? identity : M{});
  g.Write<u32>(node + 400, pose);
  const u32 palette = Array(1, 64);  // one entry: shorter than the bind array
  // A marker right behind the single entry. The model has two bind matrices, so a loop that ran to
  // their count would overwrite it.
  g.Write<u32>(palette + 64, 0xDEADBEEF);
  g.Write<u32>(node + 420, palette);
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kLaneMask + 4 * i, i == 1 ? 0xFFFF0000 : 0xFFFFFFFF);
  std::vector<std::string> inverses;
  // Both inverse routines return the same matrix, so the expected palette holds for either one and
  // the log of names tells which was chosen.
  for (const auto& [at, name] : {std::pair{AddressOf(guest::render::routine::VmxMaskedPermute), "rigid"}, std::pair{AddressOf(guest::math::routine::Mat44InverseAffine), "general"}}) {
    env.FakeAt(at).Does([&, name](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, node + 16);
      inverses.push_back(name);
      put(c.r3.u32, inverse);
    });
  }
  PartSet({0x10010});
  Part(0x10010, 1);
  in_pass1.clear();  // the palette is rebuilt with no part submitted

  // Row-vector product, rows 0-2 directions and row 3 a point.
  const auto mul = [](const M& x, const M& y) {
    // For row 3 of bind0, the point (5, 6, 7), the inverse gives x = -6 + 3 = -3, y = 5 - 2 = 3
    // and z = 7 + 4 = 11. Rows 0 to 2 are directions, so they take no translation.
    M out{};
    for (u32 r = 0; r < 4; ++r) {
      for (u32 col = 0; col < 4; ++col) {
        out[4 * r + col] = x[4 * r] * y[col] + x[4 * r + 1] * y[4 + col] + x[4 * r + 2] * y[8 + col] +
                           (r == 3 ? y[12 + col] : 0.0f);
      }
    }
    return out;
  };
  M expected = mul(mul(bind0, identity), inverse);
  for (u32 r = 0; r < 4; ++r) {
    // The lane mask works on the bits of the float, not on its value, so the expected number is
    // masked as an integer. The fourth column is then set to 0 for directions and 1 for the point.
    expected[4 * r + 1] = std::bit_cast<float>(std::bit_cast<u32>(expected[4 * r + 1]) & 0xFFFF0000);
    expected[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
  }
  // The word at +372 selects the inverse: 0 takes the rigid routine and 0x40000000 the general
  // one.
  for (const u32 linked : {0u, 0x40000000u}) {
    g.Write<u32>(node + 372, linked);
    // Both rounds draw with kStamp, so the stored stamp is cleared or the second draw would stop
    // before rebuilding the palette.
    g.Write<u32>(node + 124, 0);
    Draw();
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<float>(palette + 4 * i), expected[i]) << "word " << i;
    EXPECT_EQ(g.Read<u32>(palette + 64), 0xDEADBEEFu) << "past the palette";
  }
  EXPECT_EQ(inverses, (std::vector<std::string>{"rigid", "general"}));
  EXPECT_TRUE(submissions.empty());
}

TEST_F(DrawTest, Class468DrawsItsModelOnceShown) {
  env.Call(AddressOf(guest::input::routine::Class468Draw), node, context, pass, 5u, 2.0f);
  EXPECT_TRUE(submissions.empty());
  // The stamp is recorded even while the node is not shown, which is why the second draw needs a
  // different one.
  EXPECT_EQ(g.Read<u32>(node + 124), 5u);
  g.Write<u8>(node + 717, 1);
  env.Call(AddressOf(guest::input::routine::Class468Draw), node, context, pass, 6u, 2.0f);
  EXPECT_EQ(submissions, (std::vector<Submission>{{model_object, 0, 0, 0x30, 0x1000, node, 0, 0, kDistance, 1.0f}}));
}

TEST_F(DrawTest, ModelNodeDrawsOncePerStamp) {
  env.Call(AddressOf(guest::input::routine::ModelNodeDraw), node, context, pass, kStamp, 3.0f);
  env.Call(AddressOf(guest::input::routine::ModelNodeDraw), node, context, pass, kStamp, 3.0f);
  EXPECT_EQ(submissions, (std::vector<Submission>{{model_object, 0, 0, 0x30, 0x1000, node, 0, 0, kDistance, 1.5f}}));
  // The repeated stamp must be caught before the weight is asked for, so two draws make one call.
  EXPECT_EQ(weight_slot->calls().size(), 1u);
  // A zero weight stops the draw even under a new stamp.
  node_weight = 0;
  env.Call(AddressOf(guest::input::routine::ModelNodeDraw), node, context, pass, kStamp + 1, 3.0f);
  EXPECT_EQ(submissions.size(), 1u);
}

TEST_F(DrawTest, FadingNodeHidesNearAndGrowsFar) {
  const u32 fading = env.Alloc(700);
  g.Write<u32>(fading + 180, 0x10007);
  g.Write<float>(fading + 96, 10.0f);  // F
  g.Write<u32>(fading + 660, 1);
  // Takes the place of the definition made by Reset. It names the same live model, but at +180.
  g.Write<u32>(node + 240, fading);
  g.Write<float>(node + 96, 2.0f);
  g.Write<float>(node + 100, 3.0f);  // L = 6
  struct Case {
    float d;
    u32 view;
    std::vector<float> weights;
  };
  // Below F = 10 nothing is drawn. From there the node's 0.5 is scaled by (d - F) / L, but by no
  // less than 1: at 16 the factor is 1, at 22 it is 12 / 6 = 2 and at 28 it is 3. The last case is
  // nearer than F and is drawn because of the view bit 0x10.
  const Case cases[] = {{9.99f, 0, {}}, {10.0f, 0, {0.5f}}, {16.0f, 0, {0.5f}}, {22.0f, 0, {1.0f}},
                        {28.0f, 0, {1.5f}}, {9.0f, 0x10, {0.5f}}};
  u32 stamp = 100;
  for (const Case& c : cases) {
    submissions.clear();
    distance = c.d;
    // The view bits are in the pass's first word; the flags the skinned draw tests are in the next
    // one, at +4.
    g.Write<u32>(pass, c.view);
    env.Call(AddressOf(guest::input::routine::FadingModelNodeDraw), node, context, pass, ++stamp, 1.0f);
    std::vector<float> weights;
    for (const auto& s : submissions) weights.push_back(s.weight);
    EXPECT_EQ(weights, c.weights) << "d " << c.d;
  }
  // The second model is drawn when enabled and other than the first.
  distance = 10.0f;
  g.Write<u32>(pass, 0);
  g.Write<u16>(fading + 92, 0x0201);
  g.Write<u32>(node + 400, 1);
  g.Write<u32>(fading + 660, 0);
  for (const auto& [second, drawn] : {std::pair{0x10007u, 1u}, std::pair{0x10009u, 2u}}) {
    // The first handle is already live. Making it live again would point the handle table at a
    // new, empty object in place of the model.
    if (second != 0x10007) Live(120, second);
    g.Write<u32>(fading + 420, second);
    submissions.clear();
    env.Call(AddressOf(guest::input::routine::FadingModelNodeDraw), node, context, pass, ++stamp, 1.0f);
    EXPECT_EQ(submissions.size(), drawn);
  }
}

TEST_F(DrawTest, MarkerNodeDrawsTheHubMarkerWhileTheContextAsks) {
  // Each draw makes the marker's hull a cull volume of the context: the
  // plane builder gets the node and two planes are taken per volume.
  std::vector<u32> shapes;
  // Reports two planes through the address in r7 and success in r3. It builds no real planes, so
  // the checks below concern how the context keeps count.
  env.FakeAt(AddressOf(guest::render::routine::BuildSilhouettePlanes)).Does([&](PPCContext& c, u8*) {
    shapes.push_back(c.r3.u32);
    g.Write<u32>(c.r7.u32, 2);
    c.r3.u64 = 1;
  });
  const u32 edges = Array(3, 4);
  g.Write<u32>(node + 292, edges);
  g.Write<u8>(context + 18177, 1);  // volume building enabled
  const auto volumes = [&] { return g.Read<u32>(context + 15720); };
  g.Write<u32>(context + 19380, 0x8000);
  env.Call(AddressOf(guest::input::routine::MarkerNodeDraw), node, context, pass, 1u);
  // Without a hub there is no marker to submit, but the cull volume is still added, so the two
  // steps do not depend on each other.
  EXPECT_TRUE(submissions.empty()) << "no hub";
  EXPECT_EQ(shapes, std::vector<u32>{node});
  EXPECT_EQ(volumes(), 1u);
  EXPECT_EQ(g.Read<u32>(context + 15724), 2u) << "its plane count";
  const u32 hub = env.Alloc(528);
  g.Write<u32>(guest::core::title::kSceneServices, hub);
  const u32 marker = Live(120, 0x1000B);
  g.Write<u32>(hub + 248, 0x1000B);
  env.Call(AddressOf(guest::input::routine::MarkerNodeDraw), node, context, pass, 2u);
  // The marker is submitted at weight 1.0, not at the node's 0.5, with the node as its owner.
  EXPECT_EQ(submissions, (std::vector<Submission>{{marker, 0, 0, 1, 0, node, 0, 0, kDistance, 1.0f}}));
  // Clears the bit that asks for the marker and sets another, so nothing more is submitted while
  // the third volume is still built.
  g.Write<u32>(context + 19380, 0x4000);
  env.Call(AddressOf(guest::input::routine::MarkerNodeDraw), node, context, pass, 3u);
  EXPECT_EQ(submissions.size(), 1u);
  EXPECT_EQ(volumes(), 3u);
  // Three draws at two planes each leave 6 as the next free index, so a volume's planes follow
  // those of the one before.
  EXPECT_EQ(g.Read<u32>(context + 15852), 6u) << "next free plane";
}

}  // namespace
}  // namespace corvale::guest::input::nodes::testing
