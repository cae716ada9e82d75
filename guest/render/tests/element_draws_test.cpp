/*
 * Runs the two element draw routines, Class791Draw and Class48Draw, with the routines they call
 * replaced by fakes that append their name and arguments to one shared log. SetUp lays out the
 * title vectors, a material and a request; each test then builds a node, calls the draw and
 * compares the log and guest memory with what it expects. Because the log keeps growing, a test
 * that draws more than once clears it before checking the next draw.
 */
#include <cstring>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/tests/spatial_node_fixture.h"

namespace corvale::guest::render {
namespace {

namespace rr = guest::render::routine;
namespace pr = guest::platform::routine;
using testing::FakeFunction;

class ElementDrawTest : public testing::SpatialNodeFixture {
 protected:
  void SetUp() override {
    SpatialNodeFixture::SetUp();
    // The two vectors hold 2 to 5 and 7 to 10, so a swapped lane or the wrong vector shows up in a
    // comparison.
    for (u32 l = 0; l < 4; ++l) {
      env.PutTitle<float>(guest::core::title::kMatrixParamVector + 4 * l, 2.0f + static_cast<float>(l));
      env.PutTitle<float>(guest::core::title::kScreenVectorValue + 4 * l, 7.0f + static_cast<float>(l));
    }
    vertices = env.Alloc(4096);
    stored_matrix = env.Alloc(64);
    stored_scale = env.Alloc(16);
    // The arguments are logged before r3 is replaced by the answer. The word at +8 of the record
    // points the draw at `vertices`, where the first test reads the corners back.
    prepare = &env.FakeAt(AddressOf(pr::PrepareDrawCall), "prepare").Does([this](PPCContext& c, u8* b) {
      Log("prepare", {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32});
      Guest(c, b).Write<u32>(c.r3.u32 + 8, vertices);
      c.r3.u64 = prepare_answer;
    });
    Record(AddressOf(pr::SubmitDrawBatch), "submit", 2);
    Record(AddressOf(rr::ShaderParamSetApply), "apply", 5);
    Record(AddressOf(rr::UnpackColor32), "colour", 2);
    // The floats are logged as whole numbers, which is exact for the 1, 1, 1, 0 the tests expect
    // but would drop a fraction.
    env.FakeAt(AddressOf(rr::SetMatrixFromFloats)).Does([this](PPCContext& c, u8*) {
      Log("floats", {c.r3.u32, static_cast<u32>(c.f[1]), static_cast<u32>(c.f[2]), static_cast<u32>(c.f[3]), static_cast<u32>(c.f[4])});
    });
    // Both blocks are copied during the call, so the tests can compare them after the draw has
    // returned.
    env.FakeAt(AddressOf(rr::StoreMatrixParams)).Does([this](PPCContext& c, u8* b) {
      Log("matrix", {c.r3.u32});
      std::memcpy(b + stored_matrix, b + c.r4.u32, 64);
      std::memcpy(b + stored_scale, b + c.r5.u32, 16);
    });
    // Storing the option as well as logging it lets a test see that the draw puts the old value
    // back.
    env.FakeAt(AddressOf(pr::SetFillMode)).Does([this](PPCContext& c, u8* b) {
      Log("fill", {c.r3.u32, c.r4.u32 & 0xFF});
      Guest(c, b).At<RenderContext>(c.r3.u32).option_o4 = static_cast<u8>(c.r4.u32);
    });
    // Stripe 3 goes into the guard at +4; the leave check depends on it, expecting the section 28
    // * 3 = 84 bytes into the stripe table.
    env.FakeAt(AddressOf(guest::objects::routine::StripedLockEnter)).Does([this](PPCContext& c, u8* b) {
      Log("enter", {c.r3.u32, c.r4.u32});
      Guest(c, b).Write<u32>(c.r3.u32 + 4, 3);
    });
    Record(AddressOf(pr::RtlLeaveCriticalSection), "leave", 1);
    tint = &env.AddFake("slot 32").Does([this](PPCContext& c, u8* b) {
      Log("tint", {c.r3.u32});
      for (u32 l = 0; l < 4; ++l) Guest(c, b).Write<float>(c.r4.u32 + 4 * l, 40.0f + static_cast<float>(l));
    });
    g.Write<u32>(node_table + 4 * 32, tint->address());
    context = env.Alloc(sizeof(RenderContext));
    material = env.Alloc(160);
    // Entry 2 of the words at +148, so at +156, matches the 2 written to the request at +4. The
    // tests expect this value as the first argument of "apply".
    g.Write<u32>(material + 148 + 4 * 2, 0x5E70);
    request = env.Alloc(32);
    g.Write<u32>(request + 4, 2);
    g.Write<u32>(request + 8, 1);
    g.Write<u32>(request + 20, 0x7E00);
    g.Write<u32>(request + 24, 0x10);
  }
  // `arguments` may be at most 5, since only r3 to r7 are gathered.
  void Record(u32 address, std::string name, u32 arguments) {
    env.FakeAt(address, name).Does([this, name, arguments](PPCContext& c, u8*) {
      std::vector<u32> args;
      const u32 all[] = {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32};
      for (u32 i = 0; i < arguments; ++i) args.push_back(all[i]);
      Log(name, args);
    });
  }
  void Log(const std::string& name, std::vector<u32> args) { log.push_back({name, std::move(args)}); }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& [name, args] : log) out.push_back(name);
    return out;
  }
  // Gives the first call only, and an empty list when there was none. A routine called twice in
  // one draw, such as "fill", needs AllArgs.
  std::vector<u32> Args(const std::string& name) const {
    for (const auto& [n, args] : log) {
      if (n == name) return args;
    }
    return {};
  }
  // Every call of `name`'s arguments.
  std::vector<std::vector<u32>> AllArgs(const std::string& name) const {
    std::vector<std::vector<u32>> out;
    for (const auto& [n, args] : log) {
      if (n == name) out.push_back(args);
    }
    return out;
  }
  // The count sits in the last word of a 16-byte header, four bytes before the address returned.
  // Counted(16, 3) takes 64 bytes, writes 3 at +12 and returns +16.
  u32 Counted(u32 element_bytes, u32 count) {
    const u32 block = env.Alloc(16 + element_bytes * count);
    g.Write<u32>(block + 12, count);
    return block + 16;
  }

  std::vector<std::pair<std::string, std::vector<u32>>> log;
  FakeFunction* prepare = nullptr;
  FakeFunction* tint = nullptr;
  // Zero makes the prepare step fail, and the draw is then expected to stop there.
  u64 prepare_answer = 1;
  u32 vertices = 0, context = 0, material = 0, request = 0;
  u32 stored_matrix = 0, stored_scale = 0;
};

TEST_F(ElementDrawTest, QuadCornersRepeatAndInvalidIndicesDrawZero) {
  const u32 node = NewNode(304);
  for (u32 i = 0; i < 16; ++i) g.Write<float>(node + 16 + 4 * i, static_cast<float>(i));
  const u32 corners = Counted(16, 3);
  for (u32 k = 0; k < 3; ++k) {
    for (u32 l = 0; l < 4; ++l) g.Write<float>(corners + 16 * k + 4 * l, 10.0f * static_cast<float>(k + 1) + static_cast<float>(l));
  }
  const u32 quads = Counted(32, 2);
  const u8 indices[8] = {0, 1, 2, 1, 2, 2, 0x80, 3};  // a repeated corner, -128 and one past the count
  // Each quad is 32 bytes with its four corner indices first, so index 5 of the list lands at byte
  // 33, the second corner of the second quad.
  for (u32 i = 0; i < 8; ++i) g.Write<u8>(quads + 32 * (i / 4) + i % 4, indices[i]);
  g.Write<u32>(node + 288, corners);
  g.Write<u32>(node + 296, quads);
  // A value other than the 0 the draw sets, so the second "fill" call proves that the old option
  // was restored.
  g.At<RenderContext>(context).option_o4 = 37;
  g.Write<u32>(request, material);
  env.Call(AddressOf(rr::Class791Draw), node, context, 0u, 0u, request);

  EXPECT_EQ(Names(), (std::vector<std::string>{"matrix", "floats", "prepare", "fill", "apply", "submit", "fill"}));
  EXPECT_EQ(std::memcmp(g.Host(stored_matrix), g.Host(node + 16), 64), 0);
  EXPECT_EQ(std::memcmp(g.Host(stored_scale), g.Host(guest::core::title::kMatrixParamVector), 16), 0);
  // One draw record, prepared for two quads and submitted to the context.
  const u32 record = Args("submit").at(0);
  EXPECT_EQ(Args("submit"), (std::vector<u32>{record, context}));
  EXPECT_EQ(Args("prepare"), (std::vector<u32>{record, 0, 2, 0, 1, 0}));
  EXPECT_EQ(Args("matrix"), (std::vector<u32>{context}));
  EXPECT_EQ(Args("floats"), (std::vector<u32>{context, 1, 1, 1, 0}));
  EXPECT_EQ(AllArgs("fill"), (std::vector<std::vector<u32>>{{context, 0}, {context, 37}}));
  EXPECT_EQ(Args("apply"), (std::vector<u32>{0x5E70, context, 0x7E00, 0x14, 1}));
  for (u32 l = 0; l < 4; ++l) EXPECT_EQ(g.At<RenderContext>(context).screen_vector[l], 7.0f + static_cast<float>(l));
  EXPECT_EQ(g.At<RenderContext>(context).option_o4, 37);
  for (u32 v = 0; v < 8; ++v) {
    // Indices are signed bytes: 0x80 reads as -128 and 3 equals the corner count, so vertices 6
    // and 7 must be zero. Vertex 3 has index 1 and gets 20 to 23.
    const s32 k = static_cast<s8>(indices[v]);
    for (u32 l = 0; l < 4; ++l) {
      const float want = k >= 0 && k < 3 ? 10.0f * static_cast<float>(k + 1) + static_cast<float>(l) : 0.0f;
      EXPECT_EQ(g.Read<float>(vertices + 16 * v + 4 * l), want) << v << " " << l;
    }
  }
}

TEST_F(ElementDrawTest, AnEmptyQuadArrayPreparesNoQuadsAndAFailedPrepareEndsTheDraw) {
  const u32 node = NewNode(304);
  env.Call(AddressOf(rr::Class791Draw), node, context, 0u, 0u, request);
  // A count of zero quads still goes through prepare and submit; only a zero answer from prepare
  // ends the draw early.
  EXPECT_EQ(Args("prepare"), (std::vector<u32>{Args("submit").at(0), 0, 0, 0, 1, 0}));
  EXPECT_EQ(Names().back(), "fill");
  log.clear();
  prepare_answer = 0;
  env.Call(AddressOf(rr::Class791Draw), node, context, 0u, 0u, request);
  // The failure comes before the fill option is changed, so there is no "fill" call to undo it.
  EXPECT_EQ(Names(), (std::vector<std::string>{"matrix", "floats", "prepare"}));
}

// Bit 0 of the flags moves the lock key and geometry source from the node to its definition; bit 1
// takes the matrix's last row from the node instead of zeros.
TEST_F(ElementDrawTest, PooledElementsTakeTheirSourceAndMatrixFromTheDefinitionFlags) {
  FakeFunction& build = env.FakeAt(AddressOf(rr::BuildElementGeometry), "build");
  const u32 fade = env.Alloc(32);
  g.Write<float>(fade + 20, 0.25f);
  for (const u16 flags : {u16{0}, u16{1}, u16{2}, u16{3}}) {
    SCOPED_TRACE(flags);
    log.clear();
    const u32 definition = env.Alloc(672);
    g.Write<u16>(definition + 92, flags);
    g.Write<u32>(definition + 660, 0xDEF0);
    const u32 node = NewNode(560);
    g.Write<u32>(node + 240, definition);
    g.Write<u32>(node + 400, 0x0DE0);
    for (u32 l = 0; l < 4; ++l) g.Write<float>(node + 64 + 4 * l, 5.0f + static_cast<float>(l));
    // Two more cases ride on the flag values: 3 draws without a material, so "apply" is skipped,
    // and 2 has the build answer 0, so "submit" is skipped.
    g.Write<u32>(request, flags == 3 ? 0 : material);
    build.Returns(flags == 2 ? 0 : 1);
    env.Call(AddressOf(rr::Class48Draw), node, context, 0x7100u, fade, request);
    const bool shared = (flags & 1) != 0;
    // The second argument is what the lock is keyed on, so nodes sharing a definition contend for
    // the same stripe.
    EXPECT_EQ(Args("enter").at(1), shared ? definition : node);
    for (u32 l = 0; l < 4; ++l) {
      EXPECT_EQ(g.Read<float>(stored_matrix + 48 + 4 * l), (flags & 2) != 0 ? 5.0f + static_cast<float>(l) : 0.0f) << l;
    }
    for (u32 row = 0; row < 3; ++row) {
      // Only the first three lanes of each row are compared with the identity; the fourth is left
      // unchecked.
      for (u32 l = 0; l < 3; ++l) EXPECT_EQ(g.Read<float>(stored_matrix + 16 * row + 4 * l), row == l ? 1.0f : 0.0f);
    }
    EXPECT_EQ(std::memcmp(g.Host(stored_scale), g.Host(guest::core::title::kMatrixParamVector), 16), 0);
    EXPECT_EQ(Args("matrix"), (std::vector<u32>{context}));
    EXPECT_EQ(Args("floats"), (std::vector<u32>{context, 1, 1, 1, 0}));
    EXPECT_EQ(Args("colour"), (std::vector<u32>{context, 0xFFFFFFFF}));
    EXPECT_EQ(Args("tint"), (std::vector<u32>{node}));
    if (flags != 3) {
      EXPECT_EQ(Args("apply"), (std::vector<u32>{0x5E70, context, 0x7E00, 0x14, 1}));
    }
    // The build fake's calls pile up over the four rounds, as clearing the log does not touch
    // them, so the last one belongs to this round.
    const testing::FakeCall& call = build.calls().back();
    EXPECT_EQ(call.r[0], node);
    if (flags != 2) {
      EXPECT_EQ(Args("submit"), (std::vector<u32>{static_cast<u32>(call.r[1]), context})) << "the record built";
    }
    EXPECT_EQ(call.r[2], 0x7100u);
    EXPECT_EQ(call.r[3], fade);
    EXPECT_EQ(call.r[4], definition);
    EXPECT_EQ(call.r[5], shared ? 0xDEF0u : 0x0DE0u);
    EXPECT_EQ(call.r[6], shared ? definition + 544 : node + 416);
    EXPECT_EQ(call.r[7], 0xFFFFFFFFu);
    // The lock encloses the whole draw, and "leave" must come last even when the material is
    // missing or the build answers 0.
    std::vector<std::string> want{"enter", "matrix", "floats", "colour", "tint"};
    if (flags != 3) want.push_back("apply");
    if (flags != 2) want.push_back("submit");
    want.push_back("leave");
    EXPECT_EQ(Names(), want);
    EXPECT_EQ(Args("leave"), (std::vector<u32>{guest::core::title::kStripeSections + 28 * 3}));
    EXPECT_EQ(g.Read<float>(context + 18544), 0.25f);
    // The last lane of the tint, 40 + 3, has replaced whatever the screen vector held.
    EXPECT_EQ(g.At<RenderContext>(context).screen_vector[3], 43.0f);
  }
}

}  // namespace
}  // namespace corvale::guest::render
