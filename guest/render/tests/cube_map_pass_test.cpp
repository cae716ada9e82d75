// The cube-map pass: faces 5 to 0 bound, cleared, drawn and resolved, the
// render-once flag, the shared target of kind 2 and a refused quad.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {
namespace {

namespace draw = platform::dynamic_draw;

inline constexpr u32 kRender = 0x8214D8C8;
// Planted as the title's constants 1 and -1, these are the corner coordinates that the draw fake
// turns into the letters P and N.
inline constexpr float kP = 1.0f, kN = -1.0f;

// Fakes for binding, drawing and resolving write one line each to log, and Run returns those lines
// for one call of the pass. SetUp builds a pass that draws into the shared target, and each test
// then changes the field it is about.
class CubeMapPassTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, kP);
    env.PutTitle<float>(0x820019A4, kN);
    const auto track = [this](u32 at, std::string name) {
      env.FakeAt(at).Does([this, name](PPCContext&, u8*) { log.push_back(name); });
    };
    // These routines are called on the way but not checked. They log an empty string, which Run
    // filters out, so their number and order may change without breaking a test.
    for (u32 at : {0x82143D10u, 0x822622E8u, 0x820EB138u, 0x82125BE8u, 0x820B3208u, 0x820B4F38u, 0x820B4FF8u,
                   0x8209F610u, 0x8210E5E8u, 0x821356D8u}) {
      track(at, "");
    }
    env.FakeAt(0x82121578).Does([this](PPCContext& c, u8*) {
      log.push_back("create " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
      c.r3.u64 = created;
    });
    // The fake fills the first three words of the record at r3 from its arguments. The object in
    // r10 must be the one reached through the handle at queue + 92.
    env.FakeAt(0x820EBC28).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Write<u32>(c.r3.u32, c.r6.u32);
      guest.Write<u32>(c.r3.u32 + 4, c.r7.u32);
      guest.Write<u32>(c.r3.u32 + 8, 0);
      EXPECT_EQ(c.r10.u32, named);
      EXPECT_EQ(guest.Read<u32>(c.r1.u32 + 84), 7u);
    });
    env.FakeAt(0x820E2F10).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // While a face is drawn the byte must read 1. SetUp plants 7, so the tests can also see that
      // it is put back afterwards.
      EXPECT_EQ(guest.Read<u8>(context + offsetof(RenderContext, stencil_select)), 1u);
      // The two clear flags are written without a gap: r6 = 1 and r7 = 0 give "10".
      log.push_back("begin " + std::to_string(c.r5.u32) + " clear " + std::to_string(c.r6.u32) +
                    std::to_string(c.r7.u32) + " colour " + std::to_string(c.r9.u32) + " edge " +
                    std::to_string(guest.Read<u32>(c.r10.u32 + 8)));
    });
    env.FakeAt(0x820E07C0).Does([this](PPCContext& c, u8*) { log.push_back("axes " + std::to_string(c.r3.u32)); });
    env.FakeAt(0x820AE268).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Write<u32>(c.r3.u32 + offsetof(platform::DynamicDraw, stream_pointers), stream);
      // The counter falls with each call and the call that finds it at 0 is refused. Starting at
      // 2, the calls see 2, 1, 0, so the third fails; starting at -1 it moves away from 0 and the
      // six faces all pass.
      c.r3.u64 = refuse_at-- == 0 ? 0 : 1;
    });
    env.FakeAt(0x820E0CB8).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      std::string v = "draw";
      // Four vertices of 16 bytes each are read from the stream, and the sign of their first three
      // floats is logged.
      for (u32 i = 0; i < 4; ++i) {
        v += " ";
        for (u32 l = 0; l < 3; ++l) v += guest.Read<float>(stream + 16 * i + 4 * l) > 0 ? "P" : "N";
      }
      // The write pointer must have moved past all four vertices, 4 * 16 = 64 bytes, by the time
      // the quad is submitted.
      EXPECT_EQ(guest.Read<u32>(c.r3.u32 + offsetof(platform::DynamicDraw, stream_pointers)), stream + 64);
      log.push_back(v);
    });
    env.FakeAt(0x820B0018).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, expected_target);
      log.push_back("resolve " + std::to_string(c.r5.u32));
    });
    env.FakeAt(0x820DE8F0).Does([this](PPCContext& c, u8*) { log.push_back("bucket " + std::to_string(c.r4.u32)); });
    context = env.Alloc(sizeof(RenderContext));
    pass = env.Alloc(160);
    queue = env.Alloc(160);
    stream = env.Alloc(64);
    const u32 owner = env.Alloc(96);
    named = env.Alloc(96);
    // A handle's low half picks the slot in the table at 0x82420300, and the object found there
    // must carry the whole handle at offset 68. 0x00010005 therefore means slot 5, and an object
    // holding 0x00020005 there is stale.
    g.Write<u32>(0x82420300 + 4 * 5, queue);
    g.Write<u32>(queue + 68, 0x00010005);
    g.Write<u8>(queue + 132, 1);
    g.Write<u32>(0x82420300 + 4 * 6, named);
    g.Write<u32>(named + 68, 0x00010006);
    g.Write<u32>(queue + 92, 0x00010006);
    g.Write<u32>(pass + 92, owner);
    g.Write<u32>(pass + 108, 0x00010005);
    // An easily recognised colour that must come out unchanged in r9 of every "begin" call.
    g.Write<u32>(pass + 112, 0xAABBCCDD);
    // The shared target describes a 64 x 64 target with a colour surface only.
    shared = env.Alloc(800);
    g.Write<u32>(shared + 748, 64);
    g.Write<u32>(shared + 752, 64);
    g.Write<u32>(shared + 756, 9);
    // With this word at 0 the faces are cleared with flags "10"; the refused-quad test sets it to
    // 3 and expects "11".
    g.Write<u32>(shared + 760, 0);
    // Kind 2 takes the target from the global at 0x8244DEBC; the test that sets kind 0 sees a
    // target being created instead.
    g.Write<u32>(pass + 120, 2);
    g.Write<u32>(0x8244DEBC, shared);
    g.Write<u8>(context + offsetof(RenderContext, stencil_select), 7);
  }
  // The log is emptied first, so the result covers one call of the pass, without the blank entries
  // of the unchecked routines.
  std::vector<std::string> Run() {
    log.clear();
    env.Call(kRender, pass, context);
    std::vector<std::string> out;
    for (const auto& s : log) {
      if (!s.empty()) out.push_back(s);
    }
    return out;
  }
  // One complete face leaves four lines: begin, axes, draw and resolve. The edge of 64 is the size
  // that SetUp gives the shared target.
  std::vector<std::string> Face(u32 face, const char* clear, const char* vertices) {
    return {"begin " + std::to_string(face) + " clear " + clear + " colour " + std::to_string(0xAABBCCDDu) +
                " edge 64",
            "axes " + std::to_string(face), std::string("draw ") + vertices, "resolve " + std::to_string(face)};
  }
  std::vector<std::string> log;
  u32 context = 0, pass = 0, queue = 0, stream = 0, named = 0, shared = 0, created = 0x40C00000;
  u32 expected_target = 0;
  int refuse_at = -1;
};

TEST_F(CubeMapPassTest, SixFacesFromTheHighestAreDrawnAndResolvedIntoTheSharedTarget) {
  g.Write<u8>(pass + 117, 1);
  expected_target = shared;
  std::vector<std::string> want;
  // The table is indexed by face number, and each face holds one coordinate fixed: x is P on face
  // 0 and N on face 1, y is P on 2 and N on 3, z is P on 4 and N on 5. The order of the corners
  // counts too.
  const char* faces[6] = {"PPP PPN PNN PNP", "NPP NNP NNN NPN", "NPP NPN PPN PPP",
                          "NNP PNP PNN NNN", "NPP PPP PNP NNP", "PPN NPN NNN PNN"};
  // The decrement sits in the condition, so face runs from 5 down to 0 and the unsigned counter is
  // never used after it wraps.
  for (u32 face = 6; face-- > 0;) {
    const auto f = Face(face, "10", faces[face]);  // no depth word: colour only
    want.insert(want.end(), f.begin(), f.end());
  }
  want.push_back("bucket 2");
  EXPECT_EQ(Run(), want);
  EXPECT_EQ(g.Read<u32>(pass + 136), shared);
  EXPECT_EQ(g.Read<u8>(context + offsetof(RenderContext, stencil_select)), 7u) << "mode byte restored";
  // The float at this offset is the reciprocal of the target's edge of 64.
  EXPECT_EQ(g.Read<float>(context + 19040), 1.0f / 64.0f);
}

TEST_F(CubeMapPassTest, TheTargetIsCreatedOnceAndRenderOnceSkipsLaterFrames) {
  g.Write<u32>(pass + 120, 0);
  // This byte is the render-once flag; with it set, the second Run must log nothing.
  g.Write<u8>(pass + 116, 1);
  expected_target = created;
  const auto first = Run();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), "create 1 0");
  EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const std::string& s) { return s.rfind("draw", 0) == 0; }),
            6);
  EXPECT_EQ(g.Read<u32>(pass + 136), created);
  EXPECT_TRUE(Run().empty()) << "rendered once";
  // Once the flag is cleared the pass creates a target again, although an earlier run has already
  // stored one at pass + 136.
  g.Write<u8>(pass + 116, 0);
  EXPECT_EQ(Run().front(), "create 1 0") << "without the flag every frame renders again";
}

// A missing shared target clears pass + 136 to 0, whereas a stale queue or a missing owner leaves
// the planted 0x1234 there.
TEST_F(CubeMapPassTest, NothingIsDrawnWithoutTargetQueueOrOwner) {
  struct Case {
    const char* what;
    // A nonzero at is an address that receives value. With at = 0, value picks the change instead:
    // 0 makes the queue stale and 1 removes the owner.
    u32 at, value, target_after;
  };
  const std::vector<Case> cases = {{"no shared target", 0x8244DEBC, 0, 0},
                                   {"stale queue", 0, 0, 0x1234},
                                   {"no owner", 0, 1, 0x1234}};
  const u32 owner = g.Read<u32>(pass + 92);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case breaks one condition, so all three are restored first; otherwise an earlier case
    // could be the reason why nothing is drawn.
    g.Write<u32>(0x8244DEBC, shared);
    g.Write<u32>(queue + 68, 0x00010005);
    g.Write<u32>(pass + 92, owner);
    if (c.at != 0) g.Write<u32>(c.at, c.value);
    // The slot number 5 stays the same and the upper half differs, so the lookup finds an object
    // whose handle does not match.
    if (c.at == 0 && c.value == 0) g.Write<u32>(queue + 68, 0x00020005);
    if (c.at == 0 && c.value == 1) g.Write<u32>(pass + 92, 0);
    g.Write<u32>(pass + 136, 0x1234);
    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(g.Read<u32>(pass + 136), c.target_after);
  }
}

TEST_F(CubeMapPassTest, ARefusedQuadResolvesTheFaceAndStopsTheFaces) {
  refuse_at = 2;  // faces 5 and 4 are drawn, face 3 is refused
  expected_target = shared;
  g.Write<u32>(shared + 760, 3);
  g.Write<u8>(pass + 117, 1);
  const auto got = Run();
  // Face 3 has no "draw" line but is still resolved, and the closing "bucket 2" still follows.
  const std::vector<std::string> tail = {"begin 3 clear 11 colour " + std::to_string(0xAABBCCDDu) + " edge 64",
                                         "axes 3", "resolve 3", "bucket 2"};
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(got.end() - 4, got.end()), tail);
  // Two full faces of four lines plus the four lines of the tail make 12, which leaves no room for
  // faces 2, 1 and 0.
  EXPECT_EQ(got.size(), 2 * 4 + tail.size());
  EXPECT_EQ(g.Read<u8>(context + offsetof(RenderContext, stencil_select)), 7u);
}

}  // namespace
}  // namespace corvale::guest::render
