// The element view node: construction with its embedded manager, the view
// reset from the screen-size object (the float property with each product
// rounded, the manager's channels and view, its copy plain or derived), the
// update order, the per-pass draw that runs once per pass value and its
// submission to the render context's layers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/render/title_data.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

namespace routine = guest::script::routine;
using guest::testing::FakeFunction;

constexpr float kZero = 0.0f, kOne = 1.0f, kHalf = 0.1f, kScale = 0.25f;
constexpr u32 kWord = 0x12345678;

class ElementViewNodesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kZero);
    env.PutTitle<float>(guest::core::title::kFloatOne, kOne);
    env.PutTitle<float>(guest::core::title::kFloatHalf, kHalf);
    env.PutTitle<float>(guest::core::title::kDepthBias1, kScale);
    env.PutTitle<u32>(guest::core::title::kTimebaseFrequency, kWord);
    env.PutTitle<double>(guest::render::title::kViewVolumeFarSpread, 2.0);
    node = env.Alloc(13088 + 16);
    std::memset(base + node, 0xAB, 13088);
    g.Write<u32>(node + 240, 0);
    env.FakeAt(AddressOf(guest::render::routine::SetFloatProperty), "property").Does([this](PPCContext& c, u8*) {
      properties.push_back({c.r3.u32, static_cast<float>(c.f[1])});
    });
  }
  u32 Screen(s32 w, s32 h, float scale) {
    const u32 s = env.Alloc(136);
    g.Write<s32>(s + 92, w);
    g.Write<s32>(s + 96, h);
    g.Write<float>(s + 100, scale);
    g.Write<float>(s + 88, 3.0f);
    g.Write<u32>(node + 240, s);
    return s;
  }
  u32 node = 0;
  std::vector<std::pair<u32, float>> properties;
};

TEST_F(ElementViewNodesTest, ANodeIsALinkedSpatialNodeWithItsTableAndAManagerItOwnsWithFlagWordOne) {
  std::vector<std::string> log;
  env.FakeAt(AddressOf(guest::render::routine::LinkedSpatialNodeConstruct), "linked").Does([&](PPCContext& c, u8*) {
    log.push_back(fmt::format("linked {:X} {:X}", c.r3.u32, c.r4.u32));
    g.Write<u32>(c.r3.u32, 0x1234);
  });
  env.FakeAt(AddressOf(routine::ConstructElementManager), "manager").Does([&](PPCContext& c, u8*) {
    log.push_back(fmt::format("manager {:X} {:X} {}", c.r3.u32, c.r4.u32, c.r5.u32));
  });
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::ConstructElementViewNode), node, 0x4444u), node);
  EXPECT_EQ(log, (std::vector<std::string>{fmt::format("linked {:X} 4444", node), fmt::format("manager {:X} {:X} 1", node + 400, node)}));
  EXPECT_EQ(g.Read<u32>(node), guest::script::title::kElementViewNodeVtable) << "its table over the base part's";
}

TEST_F(ElementViewNodesTest, AResetWithoutAScreenOnlySetsTheStateWordAndWithOneSetsThePropertyChannelsAndView) {
  env.Call(AddressOf(routine::ResetElementViewNode), node);
  EXPECT_EQ(g.Read<u16>(node + 202), 5u);
  EXPECT_TRUE(properties.empty());
  EXPECT_EQ(g.Read<u32>(node + 400 + 8), 0xABABABABu);

  Screen(640, 480, 0.9f);
  g.Write<u16>(node + 202, 0);
  g.Write<u32>(node + 400 + 112, 1);  // a view node's manager: plain view copy
  env.Call(AddressOf(routine::ResetElementViewNode), node);
  // KH x (single(sqrt(D)) x scale), each product rounded: one rounding of the
  // whole product gives another value here.
  const float root = static_cast<float>(std::sqrt(2.0));
  const float want = kHalf * (root * 0.9f);
  ASSERT_NE(want, static_cast<float>(static_cast<double>(kHalf) * static_cast<double>(root) * static_cast<double>(0.9f)));
  EXPECT_EQ(properties, (std::vector<std::pair<u32, float>>{{node, want}}));
  u32 zero_bits;
  std::memcpy(&zero_bits, &kZero, 4);
  for (const u32 channel : {node + 408, node + 460}) {
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u8>(channel + i), 0u);
    EXPECT_EQ(g.Read<u8>(channel + 3), 0xABu);  // left alone
    EXPECT_EQ(g.Read<u32>(channel + 4), kWord);
    EXPECT_EQ(g.Read<u32>(channel + 8), 0u);
    EXPECT_EQ(g.Read<u32>(channel + 12), zero_bits);
    EXPECT_EQ(g.Read<u32>(channel + 16), 0xABABABABu);
    EXPECT_EQ(g.Read<u32>(channel + 24), 0u);
  }
  const float rect[] = {640 * kScale, 480 * kScale, 640.0f, 480.0f};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(g.Read<float>(node + 400 + 216 + 4 * i), rect[i]) << i;
    EXPECT_EQ(g.Read<float>(node + 400 + 232 + 4 * i), rect[i]) << i;
  }
  EXPECT_EQ(g.Read<u16>(node + 202), 5u);
}

TEST_F(ElementViewNodesTest, TheUpdateRunsTheNodesBaseUpdateThenTheEmbeddedManager) {
  std::vector<std::string> order;
  env.FakeAt(AddressOf(guest::effects::routine::SpatialNodeRestoreBaseState), "base update").Does([&](PPCContext& c, u8*) {
    order.push_back(c.r3.u32 == node ? "base" : "base of another node");
  });
  env.FakeAt(AddressOf(routine::UpdateElementManager), "manager update").Does([&](PPCContext& c, u8*) {
    order.push_back(c.r3.u32 == node + 400 ? "manager" : "another manager");
  });
  env.Call(AddressOf(routine::UpdateElementViewNode), node);
  EXPECT_EQ(order, (std::vector<std::string>{"base", "manager"}));
}

TEST_F(ElementViewNodesTest, APerPassDrawRunsOncePerPassValueAndStopsAtAZeroFactorOrWithoutAScreen) {
  const u32 table = env.Alloc(4 * 40);
  g.Write<u32>(node, table);
  double factor = 0.5;
  FakeFunction& slot31 = env.AddFake("factor").Does([&](PPCContext& c, u8*) { c.f[1] = factor; });
  g.Write<u32>(table + 4 * 31, slot31.address());
  FakeFunction& evaluate =
      env.FakeAt(AddressOf(guest::render::routine::EvaluateMatrixCase), "distance").ReturnsFloat(2.0);
  const u32 matrix = env.Alloc(64), context = env.Alloc(16);
  g.Write<u32>(node + 124, 0);
  Screen(640, 480, 1.0f);
  auto draw = [&](u32 pass) {
    env.Call(AddressOf(routine::DrawElementViewNodeOncePerPass), node, context, matrix, pass, 1.0f);
  };
  draw(7);
  draw(7);
  EXPECT_EQ(slot31.calls().size(), 1u);
  EXPECT_EQ(slot31.calls()[0].r[1], matrix);
  ASSERT_EQ(evaluate.calls().size(), 1u);
  EXPECT_EQ(evaluate.calls()[0].r[0], matrix);
  EXPECT_EQ(evaluate.calls()[0].r[1], node + 64);
  EXPECT_EQ(g.Read<u32>(node + 124), 7u);
  // A factor of F0 keeps the pass value and draws nothing.
  factor = kZero;
  draw(8);
  EXPECT_EQ(slot31.calls().size(), 2u);
  EXPECT_EQ(evaluate.calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(node + 124), 8u);
  // No screen object: nothing past the factor.
  factor = 0.5;
  g.Write<u32>(node + 240, 0);
  draw(9);
  EXPECT_EQ(slot31.calls().size(), 3u);
  EXPECT_EQ(evaluate.calls().size(), 1u);
}

// The draw hands the node to the render context's kind submission: kind 4
// with the distance and the faded factor, or, for a flat screen in a flat
// pass, kind 0 with F0; each goes to the layers whose kind mask takes the
// kind's bit, with the node as the request's stacked word.
TEST_F(ElementViewNodesTest, APerPassDrawSubmitsTheNodeToTheLayersOfItsKind) {
  const u32 table = env.Alloc(4 * 40);
  g.Write<u32>(node, table);
  g.Write<u32>(table + 4 * 31, env.AddFake("factor").ReturnsFloat(0.5).address());
  env.FakeAt(AddressOf(guest::render::routine::EvaluateMatrixCase), "distance").ReturnsFloat(2.0);
  const u32 context = env.Alloc(sizeof(guest::render::RenderContext)), matrix = env.Alloc(64);
  std::memset(g.Host(context), 0, sizeof(guest::render::RenderContext));
  g.Write<u32>(matrix + 4, 0x8);
  // Layer 0 takes kind 4's bit (32), layer 1 kind 0's (2), slot 2 is empty.
  u32 layers[2];
  for (u32 i = 0; i < 2; ++i) {
    layers[i] = env.Alloc(32);
    g.Write<u32>(layers[i] + 24, i == 0 ? 0x20 : 0x02);
    g.Write<u32>(context + 10288 + 4 * i, layers[i]);
  }
  g.Write<s32>(context + 10284, 3);
  std::vector<std::string> submitted;
  env.FakeAt(AddressOf(guest::world::routine::RenderLayerSubmit), "layer").Does([&](PPCContext& c, u8* m) {
    Guest gg(c, m);
    std::string line = fmt::format("{:X} {:X} {} {} {}", c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32);
    line += fmt::format(" {} {} {} {} {}", c.r8.u32, c.r9.u32, c.r10.u32, static_cast<float>(c.f[1]), static_cast<float>(c.f[2]));
    for (unsigned p = 8; p < 12; ++p) line += fmt::format(" {:X}", ReadStackArgument(gg, p));
    submitted.push_back(line);
  });
  const u32 screen = Screen(640, 480, 1.0f);
  g.Write<u8>(screen + 104, 0);
  struct Case {
    const char* name;
    u16 layer_mask;
    u8 flat;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"kind 4 to the layer of its bit (its flag marked)", 0x1, 0,
       {fmt::format("{:X} {:X} 0 0 0 0 2 1 2 0.5 0 0 {:X} 1800", context, layers[0], node)}},
      {"a flat screen in a flat pass: kind 0", 0x4, 1, {fmt::format("{:X} {:X} 0 0 0 0 2 0 0 0 0 0 {:X} 0", context, layers[1], node)}},
      {"a context whose layers name neither mask", 0x2, 1, {}},
      {"nor the flat form's mask", 0x4, 0, {}},
  };
  u32 pass = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    submitted.clear();
    g.Write<u16>(context + 4, c.layer_mask);
    g.Write<u8>(screen + 104, c.flat);
    env.Call(AddressOf(routine::DrawElementViewNodeOncePerPass), node, context, matrix, ++pass, 1.0f);
    EXPECT_EQ(submitted, c.want);
  }
}

// The view reset hands the manager its view: the second copy derived for a
// manager whose kind word lacks bit 0x1.
TEST_F(ElementViewNodesTest, AManagerOfAnotherKindDerivesItsViewCopy) {
  Screen(640, 480, 0.9f);
  g.Write<u32>(node + 400 + 112, 0x2);
  FakeFunction& derive = env.FakeAt(AddressOf(guest::render::routine::ScreenRectScaledCopy), "derive");
  const u32 before = g.Read<u32>(node + 400 + 232);
  env.Call(AddressOf(routine::ResetElementViewNode), node);
  ASSERT_EQ(derive.calls().size(), 1u);
  EXPECT_EQ(derive.calls()[0].r[0], node + 400 + 232);
  EXPECT_EQ(derive.calls()[0].r[1], node + 400 + 216);
  EXPECT_EQ(g.Read<float>(node + 400 + 216), 640 * kScale);
  EXPECT_EQ(g.Read<float>(node + 400 + 228), 480.0f);
  EXPECT_EQ(g.Read<u32>(node + 400 + 232), before) << "left to the derivation";
}

}  // namespace
}  // namespace corvale::guest::script
