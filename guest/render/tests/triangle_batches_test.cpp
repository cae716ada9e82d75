// The triangle batch pass: the six vertex streams against a host reference,
// the fade of each node, the parameter rows and the order of the calls, and
// the striped lock left on every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;
using V = std::array<float, 4>;

// Feeds a guest drawing routine hand-built nodes and triangles and watches both the memory it
// writes and the calls it makes. The fixture replaces the routines it calls by fakes that add a
// line to one shared journal, so the order across different callees can be compared. The fake
// prepare call hands out six stream pointers into a test buffer, the routine writes vertices
// through them, and the fake submit call notes how far each pointer has moved. Placer, Triangle,
// Node, Handle and Slot build the input from the inside out, ending with the slot that the draw
// starts from.
inline constexpr u32 kDrawTriangleBatches = 0x82145720;
inline constexpr u32 kStripedLockEnter = 0x8209F898;
inline constexpr u32 kLeave = 0x823B3BFC;
inline constexpr u32 kClass45GetType = 0x82145448;
inline constexpr u32 kPrepareDrawCall = 0x820AE268;
inline constexpr u32 kSubmitDrawBatch = 0x820E0CB8;
inline constexpr u32 kStoreMatrixParams = 0x820B4F38;
inline constexpr u32 kSetMatrixFromFloats = 0x820B4FF8;
inline constexpr u32 kUnpackColor32 = 0x8209F610;
inline constexpr u32 kApply = 0x82124E38;
inline constexpr u32 kStripe = 3;
inline constexpr u32 kClass45 = 0x45450000;

// The controls the math tests put make the library's cross product X(a, b) = b x a.
V X(const V& a, const V& b) {
  // For a = (0, 0, 1) and b = (1, 0, 0) this gives (0, -1, 0). Swapping the arguments flips the
  // sign, so ExpectVertex has to keep their order.
  return {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0], 0};
}
V Place(const std::array<V, 4>& m, const V& v, bool point) {
  V out{};
  for (int l = 0; l < 4; ++l) {
    // Row vector times matrix; the input's own fourth lane is never read, and the flag alone
    // decides whether row 3 is added. The point (1, 2, 3) under the first node's rows gives (-2 +
    // 10, 1 + 20, 6 + 30, 1) = (8, 21, 36, 1).
    out[l] = v[0] * m[0][l] + v[1] * m[1][l] + v[2] * m[2][l] + (point ? m[3][l] : 0.0f);
  }
  return out;
}
V Normalised(V v) {
  // Needs a vector that is not zero, as the length is divided by unchecked. Lane 3 passes through
  // as it came.
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int l = 0; l < 3; ++l) v[l] /= length;
  return v;
}
// Row-by-row product, rows 0-2 as directions and row 3 as a point.
std::array<V, 4> Affine(const std::array<V, 4>& a, const std::array<V, 4>& b) {
  std::array<V, 4> out;
  // The left matrix acts first. In the attachment case row 3 of the product is (1, 1, 1) placed by
  // the second matrix: (-1 - 5, 1, 1 + 4, 1) = (-6, 1, 5, 1).
  for (int r = 0; r < 4; ++r) out[r] = Place(b, a[r], r == 3);
  return out;
}

class TriangleBatchesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    for (u32 i = 0; i < 4; ++i) {
      env.PutTitle<u32>(guest::core::title::kMatrixParamVector + 4 * i, 0x3F100000 + i);
      env.PutTitle<u32>(guest::core::title::kScreenVectorValue + 4 * i, 0x3F200000 + i);
    }
    // Six streams of 192 bytes each, enough for 12 vertices at the widest stride of 16. Narrower
    // streams still start 192 bytes apart, which is why the checks use offsets 192, 384, 576, 768
    // and 960.
    streams = env.Alloc(6 * 16 * 12);
    Track(kStripedLockEnter, 2).Does([this](PPCContext& c, u8* b) {
      journal.push_back("enter " + Name(c, c.r3.u32) + " " + Name(c, c.r4.u32));
      // The stripe stored in the caller's record is what the leave call is later derived from:
      // each test expects 0x824B8F68 + 28 x 3.
      Guest(c, b).Write<u32>(c.r3.u32 + 4, kStripe);
    });
    env.FakeAt(kLeave).Does([this](PPCContext& c, u8*) { journal.push_back("leave " + std::to_string(c.r3.u32)); });
    Track(kPrepareDrawCall, 6).Does([this](PPCContext& c, u8* b) {
      journal.push_back(fmt::format("prepare {} {} {} {} {} {}", Name(c, c.r3.u32), c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32));
      // The pointers go into the record's words +8 to +28, where the routine picks them up. An
      // answer of 0 stands for no room and must keep the batch from being submitted.
      for (u32 s = 0; s < 6; ++s) Guest(c, b).Write<u32>(c.r3.u32 + 8 + 4 * s, streams + 192 * s);
      c.r3.u64 = prepare_answer;
    });
    Track(kSubmitDrawBatch, 2).Does([this](PPCContext& c, u8* b) {
      journal.push_back("submit " + Name(c, c.r3.u32) + " " + Name(c, c.r4.u32));
      // Each pointer is read back less its own start, leaving the bytes written to that stream;
      // after nine vertices a 16-byte stream gives 144.
      for (u32 s = 0; s < 6; ++s) submitted.push_back(Guest(c, b).Read<u32>(c.r3.u32 + 8 + 4 * s) - streams - 192 * s);
    });
    store = &Track(kStoreMatrixParams, 3);
    Track(kSetMatrixFromFloats, 1).Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("{} {} {} {} {} {}", kSetMatrixFromFloats, Name(c, c.r3.u32), c.f[1], c.f[2], c.f[3], c.f[4]));
    });
    Track(kUnpackColor32, 2);
    apply = &Track(kApply, 0);  // its arguments are read from its calls
    env.FakeAt(kClass45GetType).Returns(kClass45);
    context = env.Alloc(sizeof(RenderContext));
    object = env.Alloc(512);
    slots = env.Alloc(64);
    // The slot table hangs off +256 of the object. Slot fills the 12-byte entry with index 1, and
    // the pass arguments hold that 1 at +28.
    g.Write<u32>(object + 256, slots);
    pass_args = env.Alloc(32);
    g.Write<u32>(pass_args + 28, 1);
    g.Write<float>(pass_args + 20, 0.75f);
    command = env.Alloc(32);
  }
  // A fake that journals its address and its first `args` argument
  // registers, by name where Name knows them.
  FakeFunction& Track(u32 at, unsigned args) {
    FakeFunction& f = env.FakeAt(at);
    return f.Does([this, at, args](PPCContext& c, u8*) {
      std::string line = std::to_string(at);
      for (unsigned i = 0; i < args; ++i) line += " " + Name(c, c.Gpr(3 + i).u32);
      journal.push_back(line);
    });
  }
  // The render context and the pass object by name, a record in a caller's
  // frame as "frame", any other value as its number.
  std::string Name(const PPCContext& c, u32 v) const {
    if (v == context) return "context";
    if (v == object) return "object";
    // Stack addresses depend on the depth of the frames, so anything from the current stack
    // pointer up to the end of the stack is reduced to one word that the expected journal can
    // spell out.
    if (v >= c.r1.u32 && v < guest::testing::GuestEnvironment::kStackBase + guest::testing::GuestEnvironment::kStackSize) return "frame";
    return std::to_string(v);
  }
  // A live handle for an object.
  u32 Handle(bool live) {
    // The low half of the handle, 9, picks the table word at 0x82420324, which points to the
    // owner. The handle counts as live only while the owner's +68 holds the same value; a dead one
    // is made by storing 0 there. Each call points the table entry at a new owner.
    const u32 owner = env.Alloc(128), handle = 0x00030009;
    g.Write<u32>(owner + 68, live ? handle : 0);
    g.Write<u32>(0x82420300 + 4 * 9, owner);
    return handle;
  }
  void Slot(u32 handle, s32 nodes, u32 first) {
    const u32 slot = slots + 12;
    g.Write<u32>(slot, handle);
    g.Write<s32>(slot + 4, nodes);
    g.Write<u32>(slot + 8, first);
  }
  void PutV(u32 at, const V& v) {
    for (int l = 0; l < 4; ++l) g.Write<float>(at + 4 * l, v[l]);
  }
  V GetV(u32 at) const { return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)}; }
  void PutM(u32 at, const std::array<V, 4>& m) {
    for (u32 r = 0; r < 4; ++r) PutV(at + 16 * r, m[r]);
  }
  // An object whose virtual slot 0 answers `type`.
  u32 Placer(u32 type) {
    const u32 placer = env.Alloc(512), table = env.Alloc(16);
    g.Write<u32>(placer, table);
    // The object's first word leads to the table, whose first entry is a fake that answers the
    // type.
    g.Write<u32>(table, env.AddFake().Returns(type).address());
    return placer;
  }
  u32 Node(u32 placer, u32 triangles, s32 count, u32 next = 0) {
    const u32 node = env.Alloc(112);
    g.Write<u32>(node, triangles);
    // The count is given apart from the chain of triangles, and the caller must make the two
    // agree. The fade words at +80, +84 and +88 are left to the tests that need them.
    g.Write<s32>(node + 4, count);
    PutV(node + 16, axis);
    g.Write<u32>(node + 92, placer);
    g.Write<u32>(node + 100, next);
    return node;
  }
  u32 Triangle(u32 next = 0) {
    const u32 t = env.Alloc(160);
    for (u32 k = 0; k < 3; ++k) {
      PutV(t + 16 * k, positions[k]);
      g.Write<u32>(t + 48 + 4 * k, colours[k]);
      // The pairs start at +60, straight after the three colours, and come 8 bytes apart: (0.125,
      // -0.5), (0.25, -1) and (0.375, -1.5). Different values at each corner show up a swapped or
      // repeated one.
      g.Write<float>(t + 60 + 8 * k, 0.125f * static_cast<float>(k + 1));
      g.Write<float>(t + 64 + 8 * k, -0.5f * static_cast<float>(k + 1));
      PutV(t + 96 + 16 * k, normals[k]);
    }
    g.Write<u32>(t + 144, next);
    return t;
  }
  void Draw() { env.Call(kDrawTriangleBatches, object, context, 0u, pass_args, command); }
  // Corner k of vertex v against the host reference of a placing matrix.
  void ExpectVertex(u32 v, u32 k, const std::array<V, 4>& m, u32 alpha) {
    SCOPED_TRACE("vertex " + std::to_string(v));
    const V a = Place(m, axis, false), n = Place(m, normals[k], false);
    // The placed normal is not brought back to unit length before the cross products; only t is.
    // Positions and normals must match exactly, while t and b get a tolerance because they go
    // through a square root and a division.
    const V t = Normalised(X(a, n)), b = X(n, t);
    EXPECT_EQ(GetV(streams + 16 * v), Place(m, positions[k], true));
    EXPECT_EQ(g.Read<float>(streams + 192 + 8 * v), 0.125f * static_cast<float>(k + 1));
    EXPECT_EQ(g.Read<float>(streams + 192 + 8 * v + 4), -0.5f * static_cast<float>(k + 1));
    // Integer arithmetic truncates: colour 0x80405060 at alpha 127 has 128 x 127 / 255 = 63,
    // giving 0x3F405060. The lower three bytes pass unchanged.
    EXPECT_EQ(g.Read<u32>(streams + 384 + 4 * v), ((colours[k] >> 24) * alpha / 255) << 24 | (colours[k] & 0xFFFFFF));
    EXPECT_EQ(GetV(streams + 576 + 16 * v), n);
    for (int l = 0; l < 3; ++l) {
      EXPECT_NEAR(g.Read<float>(streams + 960 + 16 * v + 4 * l), t[l], 1e-6f);
      EXPECT_NEAR(g.Read<float>(streams + 768 + 16 * v + 4 * l), b[l], 1e-6f);
    }
  }
  std::vector<std::string> Calls() const { return journal; }

  const V axis{0, 0, 1, 0};
  const V positions[3] = {{1, 2, 3, 1}, {-4, 0.5f, 2, 1}, {0, -1, 8, 1}};
  const V normals[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0.6f, 0.8f, 0, 0}};
  const u32 colours[3] = {0xFF102030, 0x80405060, 0x00708090};
  std::vector<std::string> journal;
  std::vector<u32> submitted;
  FakeFunction *store = nullptr, *apply = nullptr;
  u32 prepare_answer = 1;
  u32 streams = 0, context = 0, object = 0, slots = 0, pass_args = 0, command = 0;
};

TEST_F(TriangleBatchesTest, TrianglesArePlacedByTheirNodesMatrixAndFadeIn) {
  // Node 1: a placing object of another class, its own rows (a turn about z and a move).
  const std::array<V, 4> rows{V{0, 1, 0, 0}, V{-1, 0, 0, 0}, V{0, 0, 2, 0}, V{10, 20, 30, 1}};
  const u32 plain = Placer(0x11110000);
  PutM(plain + 16, rows);
  // Node 2: exactly the special class, its matrix chosen through the attachment.
  const u32 special = Placer(kClass45);
  const std::array<V, 4> own{V{2, 0, 0, 0}, V{0, 2, 0, 0}, V{0, 0, 2, 0}, V{1, 1, 1, 1}};
  const std::array<V, 4> attached{V{0, 0, 1, 0}, V{0, 1, 0, 0}, V{-1, 0, 0, 0}, V{-5, 0, 4, 1}};
  const u32 matrices = env.Alloc(3 * 64), records = env.Alloc(2 * 288), attachment = env.Alloc(144);
  PutM(matrices + 128, own);
  g.Write<u32>(special + 400, matrices);
  g.Write<u32>(special + 468, records);
  // The indices here tie together: record 1 (at 288) is named by the node's word +96, and its
  // attachment's word +128 names matrix 2, stored at 2 x 64. Matrices 0 and 1 are not filled, so a
  // wrong index shows.
  g.Write<u32>(records + 288 + 264, attachment);
  PutM(attachment + 16, attached);
  g.Write<u32>(attachment + 128, 2);
  const u32 second = Node(special, Triangle(), 1);
  g.Write<u32>(second + 96, 1);
  g.Write<u32>(second + 80, 25);  // elapsed 10 of 20: alpha 127
  g.Write<u32>(second + 84, 15);
  g.Write<u32>(second + 88, 20);
  const u32 first = Node(plain, Triangle(Triangle()), 2, second);
  Slot(Handle(true), 2, first);
  const u32 queue = env.Alloc(160);
  // The queue word is indexed by the command's +4, here 2, and comes out as the first argument of
  // the apply call. The command's 0x10 reaches that call as 0x14.
  g.Write<u32>(queue + 148 + 4 * 2, 0x40A00000);
  g.Write<u32>(command, queue);
  g.Write<u32>(command + 4, 2);
  g.Write<u32>(command + 8, 0x77);
  g.Write<u32>(command + 20, 0x40900000);
  g.Write<u32>(command + 24, 0x10);
  Draw();

  // Two triangles of the first node come before the one of the second, so six vertices use the
  // first matrix at full alpha and the last three the combined matrix.
  for (u32 v = 0; v < 6; ++v) ExpectVertex(v, v % 3, rows, 255);
  for (u32 v = 6; v < 9; ++v) ExpectVertex(v, v % 3, Affine(own, attached), 127);
  EXPECT_EQ(submitted, (std::vector<u32>{9 * 16, 9 * 8, 9 * 4, 9 * 16, 9 * 16, 9 * 16})) << "pointers stored back";
  const std::string leave = "leave " + std::to_string(0x824B8F68 + 28 * kStripe);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"enter frame object", "prepare frame 3 3 0 63 0",
                                               std::to_string(kStoreMatrixParams) + " context frame frame",
                                               std::to_string(kSetMatrixFromFloats) + " context 1 1 1 0",
                                               std::to_string(kUnpackColor32) + " context " + std::to_string(0xFFFFFFFFu),
                                               std::to_string(kApply), "submit frame context", leave}));
  const auto& s = store->calls()[0].r;
  EXPECT_EQ(s[0], context);
  // The matrix and parameter row lie in the routine's own frame. They are read through the
  // recorded addresses after the draw has returned, so nothing else may run on the guest stack
  // before these checks.
  EXPECT_EQ(GetV(static_cast<u32>(s[1])), (V{1, 0, 0, 0}));
  EXPECT_EQ(GetV(static_cast<u32>(s[1]) + 48), (V{0, 0, 0, 0})) << "the identity's fourth row is zero";
  EXPECT_EQ(g.Read<u32>(static_cast<u32>(s[2]) + 12), 0x3F100003u) << "V1";
  EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, screen_vector) + 12), 0x3F200003u) << "V2";
  EXPECT_EQ(GetV(context + offsetof(RenderContext, effect_float)), (V{0.75f, 0, 0, 0}));
  const auto& a = apply->calls()[0].r;
  EXPECT_EQ(std::vector<u64>(a.begin(), a.begin() + 5), (std::vector<u64>{0x40A00000, context, 0x40900000, 0x14, 0x77}));
}

TEST_F(TriangleBatchesTest, TheNodeFadeGivesTheAlphaByte) {
  struct Case {
    const char* name;
    u32 counter, start;
    s32 length;
    u32 alpha;
  };
  // Alpha is elapsed x 255 / length, truncated: 1 x 255 / 20 gives 12. A counter still short of
  // its start gives 255 whatever the length, even a length of 0.
  const Case cases[] = {
      {"not fading", 0, 5, 20, 255},       {"elapsed 0", 7, 7, 20, 0},
      {"elapsed at its length", 27, 7, 20, 255}, {"truncated", 8, 7, 20, 12},
      {"no length, not yet due", 5, 7, 0, 255},
  };
  const u32 placer = Placer(1);
  PutM(placer + 16, {V{1, 0, 0, 0}, V{0, 1, 0, 0}, V{0, 0, 1, 0}, V{0, 0, 0, 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 node = Node(placer, Triangle(), 1);
    g.Write<u32>(node + 80, c.counter);
    g.Write<u32>(node + 84, c.start);
    g.Write<s32>(node + 88, c.length);
    Slot(Handle(true), 1, node);
    Draw();
    for (u32 k = 0; k < 3; ++k) {
      EXPECT_EQ(g.Read<u32>(streams + 384 + 4 * k) >> 24, (colours[k] >> 24) * c.alpha / 255) << k;
    }
  }
}

TEST_F(TriangleBatchesTest, EveryPathLeavesTheLockItEntered) {
  const u32 placer = Placer(1);
  const u32 node = Node(placer, Triangle(), 1);
  struct Case {
    const char* name;
    bool live;
    u32 handle_word;  // 0: the live or dead handle
    s32 nodes;
    u32 first;
    u32 prepare;
    std::string prepared;  // "" when not asked
    bool submitted;
  };
  // In the prepare line the second number counts the triangles found by walking the chain: a slot
  // that claims four nodes over a chain of one still asks for 1. With no nodes the routine asks
  // for 0 and submits all the same.
  const Case cases[] = {
      {"empty slot", true, 0, 1, 0, 1, "", false},
      {"no handle", true, 1, 1, node, 1, "", false},
      {"dead handle", false, 0, 1, node, 1, "", false},
      {"no room", true, 0, 1, node, 0, "prepare frame 3 1 0 63 0", false},
      {"no nodes", true, 0, 0, node, 1, "prepare frame 3 0 0 63 0", true},
      {"chain ends before the count", true, 0, 4, node, 1, "prepare frame 3 1 0 63 0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    prepare_answer = c.prepare;
    const u32 handle = Handle(c.live);
    Slot(c.handle_word == 1 ? 0 : handle, c.nodes, c.first);
    Draw();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front(), "enter frame object");
    EXPECT_EQ(journal.back(), "leave " + std::to_string(0x824B8F68 + 28 * kStripe));
    // Exactly one leave, and it is the last call. A second one, or any call after it, would mean
    // work outside the lock.
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::string& l) { return l.starts_with("leave"); }), 1);
    // An empty expectation matches no journal line, so the search answers false and agrees with
    // the case that asks for nothing.
    const bool asked = std::find(journal.begin(), journal.end(), c.prepared) != journal.end();
    EXPECT_EQ(asked, !c.prepared.empty());
    EXPECT_EQ(std::find(journal.begin(), journal.end(), "submit frame context") != journal.end(), c.submitted);
  }
}

}  // namespace
}  // namespace corvale::guest::render
