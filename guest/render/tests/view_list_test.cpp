// The view-list pass: views from last to first, the lists in order with the
// composer's flag, the composition quads, skipped views, cleared targets and
// the views' own surfaces unbound at their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/frame_view_record.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"

namespace corvale::guest::render {
namespace {

namespace fv = frame_view_record;

inline constexpr u32 kRenderViewList = 0x82151290;

class ViewListTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    const auto track = [this](u32 at, const char* name, unsigned args) {
      env.FakeAt(at).Does([this, name, args](PPCContext& c, u8*) { Log(name, c, args); });
    };
    env.FakeAt(0x820AD5A0).Does([this](PPCContext& c, u8*) { log.push_back("flag " + std::to_string(c.r4.u32 & 0xFF)); });
    env.FakeAt(0x820A0C68).Does([this](PPCContext& c, u8*) { log.push_back("list " + Name(c.r4.u32)); });
    env.FakeAt(0x820AD330).Does([this](PPCContext& c, u8*) { log.push_back("viewport " + Name(c.r4.u32)); });
    track(0x820AD3E0, "scissor", 0);
    log.clear();
    env.FakeAt(0x82125DD0).Does([this](PPCContext& c, u8*) {
      log.push_back("ensure " + std::to_string(c.r4.u32));
      c.r3.u64 = ensure_answers.empty() ? 1 : ensure_answers.front();
      if (!ensure_answers.empty()) ensure_answers.erase(ensure_answers.begin());
    });
    track(0x820E2F10, "bind", 3);
    track(0x820B0018, "finish", 3);
    track(0x82121630, "depth", 1);
    env.FakeAt(0x82143EB0).Does([this](PPCContext& c, u8*) {
      log.push_back("quad " + Name(c.r4.u32) + " " + Name(c.r5.u32) + " " + Name(c.r6.u32) + " " +
                    std::to_string(c.r7.u32) + " " +
                    std::to_string(c.r8.u32) + " " + std::to_string(c.r9.u32));
    });
    env.FakeAt(AddressOf(guest::platform::routine::ClearRenderTargets)).Does([this](PPCContext& c, u8*) {
      log.push_back("clear " + Name(c.r10.u32) + " " + std::to_string(c.f[1]));
    });
    track(0x820E2E80, "reset", 0);
    env.FakeAt(0x820EBBC8).Does([this](PPCContext& c, u8*) { log.push_back("end " + std::to_string(c.r4.u32)); });
    context = env.Alloc(sizeof(RenderContext));
    views = env.Alloc(3 * fv::kViewSize);
    g.Write<u32>(context + fv::kViews, views);
    colour = env.Alloc(800);
    g.Write<u32>(colour + 748, 640);
    g.Write<u32>(colour + 752, 360);
    g.Write<u32>(context + 24, colour);
    g.Write<u32>(context + 10320, 0x5000);
    // The composer: slot 7 and 8 write handles, slot 13 answers the list flag.
    composer = env.Alloc(16);
    const u32 table = env.Alloc(64);
    g.Write<u32>(composer, table);
    g.Write<u32>(table + 28, env.AddFake().Does([this](PPCContext& c, u8* b) { Guest(c, b).Write<u32>(c.r4.u32, main_handle); }).address());
    g.Write<u32>(table + 32, env.AddFake().Does([this](PPCContext& c, u8* b) { Guest(c, b).Write<u32>(c.r4.u32, 0x00050002); }).address());
    g.Write<u32>(table + 52, env.AddFake().Does([this](PPCContext& c, u8*) {
      c.r3.u64 = list_flags.empty() ? 0 : list_flags.front();
      if (!list_flags.empty()) list_flags.erase(list_flags.begin());
    }).address());
    g.Write<u32>(context + 19376, composer);
    queue_object = env.Alloc(128);
    g.Write<u32>(queue_object + 68, 0x00010003);
    g.Write<u32>(0x82420300 + 4 * 3, queue_object);
    second_object = env.Alloc(128);
    g.Write<u32>(second_object + 68, 0x00050002);
    g.Write<u32>(0x82420300 + 4 * 2, second_object);
  }
  void Log(const char* name, PPCContext& c, unsigned args) {
    std::string line = name;
    const u32 regs[3] = {c.r3.u32, c.r4.u32, c.r5.u32};
    for (unsigned i = 0; i < args; ++i) line += " " + Name(regs[i]);
    log.push_back(line);
  }
  std::string Name(u32 v) const {
    if (v == context) return "ctx";
    if (v == colour) return "colour";
    if (v == queue_object) return "queue";
    if (v == second_object) return "second";
    for (u32 i = 0; i < 3; ++i) {
      const u32 view = views + fv::kViewSize * i;
      if (v == view) return "v" + std::to_string(i);
      if (v >= view && v < view + fv::kViewSize) return "v" + std::to_string(i) + "+" + std::to_string(v - view);
    }
    char text[12];
    std::snprintf(text, sizeof(text), "%X", v);
    return text;
  }
  u32 View(u32 i, u32 width, u32 height, u32 covers, float a, float b) {
    const u32 v = views + fv::kViewSize * i;
    g.Write<u32>(v + 8, width);
    g.Write<u32>(v + 12, height);
    g.Write<u32>(v + 984, covers);
    g.Write<float>(v + 516, a);
    g.Write<float>(v + 520, b);
    g.Write<u8>(v + 976, static_cast<u8>(0x10 + i));
    // Each list head holds its own address, so that the log names it.
    for (u32 l = 0; l < 5; ++l) g.Write<u32>(v + 948 + 4 * l, v + 948 + 4 * l);
    return v;
  }
  void Run() { env.Call(kRenderViewList, context, 11u, 22u); }

  std::vector<std::string> log;
  std::vector<u32> ensure_answers, list_flags;
  u32 main_handle = 0x00010003;
  u32 context = 0, views = 0, colour = 0, composer = 0, queue_object = 0, second_object = 0;
};

TEST_F(ViewListTest, ViewsRunLastToFirstWithTheirListsBetweenTheComposersQuads) {
  View(0, 640, 360, 1, 1.0f, 2.0f);  // full, ranges differ: the second quad
  View(1, 320, 200, 0, 5.0f, 5.0f);
  g.Write<u32>(context + fv::kViewCount, 2);
  g.Write<u8>(context + 19388, 1);
  g.Write<u8>(context + 18264, 0x77);
  g.Write<u32>(context + 12, 0xCAFE);
  list_flags = {1, 0, 1, 0, 0, 1, 1, 0};
  Run();
  const std::vector<std::string> expected = {
      "flag 0", "list 5000",
      // view 1: not full
      "viewport v1", "scissor", "flag 1", "ensure 0", "bind ctx colour 0", "list v1+948", "finish ctx colour 0",
      "depth v1", "flag 0", "quad v1+16 queue v1 11 22 0", "flag 1", "list v1+952", "flag 0", "flag 0",
      "list v1+956", "flag 0", "flag 1", "list v1+960", "flag 0", "flag 0", "list v1+964", "flag 0", "reset", "end 0",
      // view 0: full, the second quad after the second list
      "viewport v0", "scissor", "flag 1", "ensure 1", "bind ctx colour 0", "list v0+948", "finish ctx colour 0",
      "depth v0", "flag 0", "quad v0+16 queue v0 11 22 1", "flag 0", "list v0+952", "flag 0",
      "quad v0+16 second v0 11 22 1", "flag 1", "list v0+956", "flag 0", "flag 1", "list v0+960", "flag 0",
      "flag 0", "list v0+964", "flag 0", "reset", "end 1", "flag 1"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(g.Read<u32>(context + 10320), 0u) << "the pending calls are consumed";
  EXPECT_EQ(g.Read<u8>(context + 18264), 0x77u);
  EXPECT_EQ(g.Read<u32>(context + 12), 0xCAFEu);
  EXPECT_EQ(g.Read<u32>(views + 20), 1u) << "the whole-surface word copied";
  EXPECT_EQ(g.Read<u32>(context + 18184 + 8), 640u) << "the last view's viewport in the state block";
}

TEST_F(ViewListTest, SkippedViewsDeadComposersAndEmptyFrames) {
  // No views: only the pending calls, the flag restored.
  g.Write<u8>(context + 19388, 1);
  Run();
  EXPECT_EQ(log, (std::vector<std::string>{"flag 0", "list 5000", "flag 1"}));

  // A view whose surfaces cannot be made is skipped after its viewport; the
  // next still renders, and a dead main handle clears its targets.
  log.clear();
  View(0, 640, 360, 1, 3.0f, 3.0f);
  View(1, 64, 64, 0, 3.0f, 3.0f);
  g.Write<u32>(context + fv::kViewCount, 2);
  g.Write<u8>(context + 19388, 0);
  ensure_answers = {0, 1};
  main_handle = 0x00090003;  // stale
  Run();
  ASSERT_GE(log.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.begin() + 7),
            (std::vector<std::string>{"viewport v1", "scissor", "flag 0", "ensure 0", "viewport v0"}));
  EXPECT_EQ(g.Read<u32>(context + 12), views + fv::kViewSize) << "the skipped view stayed current until the next";
  EXPECT_NE(std::find(log.begin(), log.end(), "clear v0 1.000000"), log.end());
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("quad", 0) == 0; }), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "flag 1"), 4) << "with the flag clear every list gets 1";

  // With a second surface: it is bound and finished, the quads get 0, 0, and
  // the overlay quad gets the routine's own words.
  log.clear();
  const u32 depth = env.Alloc(800), owner = env.Alloc(256);
  g.Write<u32>(context + 28, depth);
  g.Write<u32>(0x8244DEA4, owner);
  g.Write<u32>(owner + 224, 0x00050002);
  g.Write<u32>(context + fv::kViewCount, 1);
  g.Write<u32>(views + 968, 1);
  g.Write<u32>(views + 972, 0x44);
  main_handle = 0x00010003;
  Run();
  EXPECT_NE(std::find(log.begin(), log.end(), "quad v0+16 queue v0 0 0 1"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "quad v0+16 second v0 11 22 1"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "reset"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "depth v0"), log.end());
}

// Through the view's own surface preparation and end: a view that drew into
// surfaces of its own unbinds them at its end (its second one unless it is
// the view's shared surface), so that no later view samples them; a view
// that covered the whole target unbinds nothing. The frame's surfaces are
// back in place after each.
TEST_F(ViewListTest, AViewThatDrewIntoItsOwnSurfacesUnbindsThemAtItsEnd) {
  env.RestoreLinked(0x82125DD0);
  env.RestoreLinked(0x820EBBC8);
  std::vector<u32> made;
  env.FakeAt(0x82121578).Does([&](PPCContext& c, u8*) {
    made.push_back(env.Alloc(800));
    c.r3.u64 = made.back();
  });
  const u32 shared = env.Alloc(800);
  env.FakeAt(0x820E2E00).Does([&](PPCContext& c, u8*) {
    const auto at = std::find(made.begin(), made.end(), c.r3.u32);
    log.push_back(c.r3.u32 == shared ? "unbind shared"
                  : at != made.end() ? "unbind s" + std::to_string(at - made.begin())
                                     : "unbind " + Name(c.r3.u32));
  });
  const u32 settings = env.Alloc(64);
  g.Write<u8>(settings + 0x30, 1);  // views of their own get a second surface
  g.Write<u32>(0x8244DD9C, settings);
  View(0, 640, 360, 1, 3.0f, 3.0f);  // the whole target: no surfaces of its own
  View(1, 320, 200, 0, 3.0f, 3.0f);
  g.Write<u32>(View(2, 320, 200, 0, 3.0f, 3.0f) + 968, shared);
  g.Write<u32>(context + fv::kViewCount, 3);
  Run();
  std::vector<std::string> ends;
  for (const std::string& line : log) {
    if (line.rfind("viewport", 0) == 0 || line.rfind("unbind", 0) == 0 || line.ends_with("+964")) ends.push_back(line);
  }
  EXPECT_EQ(ends, (std::vector<std::string>{"viewport v2", "list v2+964", "unbind s0", "viewport v1", "list v1+964",
                                            "unbind s1", "unbind s2", "viewport v0", "list v0+964"}));
  EXPECT_EQ(made.size(), 3u);
  EXPECT_EQ(g.Read<u32>(context + 24), colour);
  EXPECT_EQ(g.Read<u32>(context + 28), 0u);
}

}  // namespace
}  // namespace corvale::guest::render
