// Mesh triangles (box, opposite corner, shape test), the clip of a triangle
// to a six-plane volume against a double-precision polygon clip, and the
// projective texture matrices' own elements and call order.
#include <random>
#include <string>
#include <vector>

#include "guest/render/routines.h"
#include "guest/render/tests/transform_fixture.h"

namespace corvale::guest::render {
namespace {

using namespace testing;  // NOLINT

constexpr u32 kShapeVersusPolygons = 0x822608F0;

// Triangles hold the addresses of their edges, and edges those of their vertices, so vertices have
// to be made first. A corner is known by its address, not by its coordinates.
class MeshTrianglesTest : public TransformFixture {
 protected:
  u32 Vertex(const Vec& v) {
    const u32 at = env.Alloc(16);
    Put(at, v);
    return at;
  }
  u32 Edge(u32 start, u32 end) {
    const u32 at = env.Alloc(16);
    g.Write<u32>(at + 4, start);
    g.Write<u32>(at + 8, end);
    return at;
  }
  // Bit i of `bits` set means that edge i is walked from its end to its start, so its leading
  // corner is the word at +8 instead of the one at +4.
  u32 Triangle(u32 e0, u32 e1, u32 e2, u8 bits) {
    const u32 at = env.Alloc(48);
    g.Write<u32>(at, e0);
    g.Write<u32>(at + 4, e1);
    g.Write<u32>(at + 8, e2);
    g.Write<u8>(at + 36, bits);
    return at;
  }
};

TEST_F(MeshTrianglesTest, TriangleBoxesCornersAndShapeTests) {
  const Vec pa{1, 5, -2, 7}, pb{-3, 0.5f, 4, -1}, pc{2, -6, 0, 3};
  const u32 a = Vertex(pa), b = Vertex(pb), c = Vertex(pc);
  // Edges a->b, b->c, c->a; the bits say which run backwards.
  const u32 ab = Edge(a, b), cb = Edge(c, b), ac = Edge(a, c);
  const u32 box = env.Alloc(32);
  // Taking one leading corner per edge would lose a vertex for each of these values: 0 gives a, c,
  // a, 2 gives a, b, a, and 7 gives b, b, c. The same full box for all three shows that the bounds
  // don't depend on the bits.
  for (const u8 bits : {u8{0}, u8{2}, u8{7}}) {
    const u32 t = Triangle(ab, cb, ac, bits);
    env.Call(AddressOf(routine::MeshTriangleComputeBounds), t, box);
    // The box covers all four lanes and is widened by 0.01 each way: the lower x is b's -3 less
    // 0.01, the upper w is a's 7 plus 0.01.
    ExpectBits(box, {Diff(-3, 0.01f), Diff(-6, 0.01f), Diff(-2, 0.01f), Diff(-1, 0.01f)});
    ExpectBits(box + 16, {Sum(2, 0.01f), Sum(5, 0.01f), Sum(4, 0.01f), Sum(7, 0.01f)});
  }
  const u32 one = Triangle(Edge(a, a), Edge(a, a), Edge(a, a), 0);
  env.Call(AddressOf(routine::MeshTriangleComputeBounds), one, box);
  ExpectBits(box, {Diff(1, 0.01f), Diff(5, 0.01f), Diff(-2, 0.01f), Diff(7, 0.01f)});
  ExpectBits(box + 16, {Sum(1, 0.01f), Sum(5, 0.01f), Sum(-2, 0.01f), Sum(7, 0.01f)});

  // Corners of (ab, cb backwards, ca backwards): a, b, c.
  const u32 t = Triangle(ab, cb, ac, 0b110);
  const u32 d = Vertex({9, 9, 9, 9});
  struct Case {
    const char* name;
    u32 edge, want;
  };
  // Edges are matched by their vertices, not by their record: Edge(b, a) is a fresh record and
  // still finds c. The lookup isn't symmetric for foreign edges: a->d, with only its start on the
  // triangle, yields b, while d->a, with only its end there, yields 0.
  const Case cases[] = {{"a->b", ab, c}, {"b->a", Edge(b, a), c}, {"b->c", Edge(b, c), a}, {"c->b", cb, a},
                        {"c->a", Edge(c, a), b}, {"a->c", ac, b}, {"ends at a corner only", Edge(d, a), 0},
                        {"a->elsewhere", Edge(a, d), b}};
  for (const Case& k : cases) EXPECT_EQ(env.Call<u32>(AddressOf(routine::MeshTriangleOppositeVertex), t, k.edge), k.want) << k.name;

  // The shape test gets the corners in winding order and p in f1.
  u64 answer = 1;
  std::vector<Vec> corners;
  // The fake writes 42 through its fifth argument even when it answers 0, so the miss case below
  // shows that the value reaches the record only after a hit.
  auto& shape = env.FakeAt(kShapeVersusPolygons).Does([&](PPCContext& x, u8* m) {
    for (u32 i = 0; i < 3; ++i) corners.push_back(Vec{Guest(x, m).Read<float>(x.r4.u32 + 16 * i), 0, 0, 0});
    Guest(x, m).Write<float>(x.r7.u32, 42.0f);
    x.r3.u64 = answer;
  });
  const u32 record = env.Alloc(48);
  for (u32 at = 0; at < 48; at += 4) g.Write<u32>(record + at, 0x5A5A0000 + at);
  g.Write<u32>(record, 0x1234);
  answer = 0;
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::MeshTriangleTestShape), record, t, 0.75f), 0u);
  EXPECT_EQ(g.Read<u32>(record + 16), 0x5A5A0010u) << "a miss leaves the record";
  answer = 1;
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::MeshTriangleTestShape), record, t, 0.75f), 1u);
  EXPECT_EQ(g.Read<float>(record + 16), 42.0f);
  EXPECT_EQ(g.Read<u32>(record + 32), t);
  ASSERT_EQ(shape.calls().size(), 2u);
  // Index 1 is the hit. The miss pushed three corners as well, so this call's corners are at 3 to
  // 5.
  const auto& call = shape.calls()[1];
  EXPECT_EQ(call.r[0], 0x1234u);
  EXPECT_EQ(call.r[2], 1u);
  EXPECT_EQ(call.r[3], 0u);
  EXPECT_EQ(call.f[0], 0.75);
  EXPECT_EQ((std::vector<float>{corners[3][0], corners[4][0], corners[5][0]}), (std::vector<float>{1, -3, 2}));
}

// ---------------------------------------------------------------------------
// Clipping

struct Polygon {
  std::vector<std::array<double, 4>> p, n;
};

// The clip in double: planes in local space, inside when n.p >= d; false
// when some distance comes within `tie` of a plane.
bool ClipExact(Polygon& poly, const std::array<std::array<double, 4>, 6>& planes, double tie) {
  // The output of one plane is the input of the next. The test compares vertices by index, so the
  // order of the planes and the vertex each pass starts from matter as much as the shape.
  for (const auto& pl : planes) {
    if (poly.p.size() < 3) return true;
    Polygon out;
    const size_t count = poly.p.size();
    for (size_t i = 0; i < count; ++i) {
      const size_t j = (i + 1) % count;
      const auto dist = [&](const std::array<double, 4>& v) { return pl[0] * v[0] + pl[1] * v[1] + pl[2] * v[2] - pl[3]; };
      const double si = dist(poly.p[i]), sj = dist(poly.p[j]);
      // Checking si alone covers the whole polygon, since sj becomes si on the next step. On false
      // the polygon may already be cut by earlier planes, so the caller has to drop it.
      if (std::fabs(si) < tie) return false;
      if (si >= 0) out.p.push_back(poly.p[i]), out.n.push_back(poly.n[i]);
      // An edge that leaves adds its start and the crossing. One that enters adds the crossing
      // only, and its end follows on that vertex's own turn.
      if ((si > 0) != (sj > 0)) {
        // With si = 3 and sj = -1, t is 0.75. The signs differ here and si is at least `tie` away
        // from zero, so the divisor can't be zero.
        const double t = si / (si - sj);
        std::array<double, 4> p{}, n{};
        for (u32 l = 0; l < 4; ++l) p[l] = poly.p[i][l] + t * (poly.p[j][l] - poly.p[i][l]);
        for (u32 l = 0; l < 3; ++l) n[l] = poly.n[i][l] + t * (poly.n[j][l] - poly.n[i][l]);
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (u32 l = 0; l < 3; ++l) n[l] /= len;
        out.p.push_back(p);
        out.n.push_back(n);
      }
    }
    poly = out;
  }
  return true;
}

TEST_F(MeshTrianglesTest, ClippedTrianglesMatchADoublePrecisionClip) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> u(-1, 1);
  // Ten entries: a triangle cut by six planes has at most 3 + 6 = 9 vertices, as a plane adds no
  // more than one to a convex polygon. The tenth, at byte 144, is the guard for the NaN case.
  const u32 planes = env.Alloc(96), matrix = env.Alloc(64), positions = env.Alloc(16 * 10), normals = env.Alloc(16 * 10),
            count = env.Alloc(4);
  // The volume |x|, |y|, |z| <= 3 in world space.
  const Vec world[6] = {{1, 0, 0, -3}, {-1, 0, 0, -3}, {0, 1, 0, -3}, {0, -1, 0, -3}, {0, 0, 1, -3}, {0, 0, -1, -3}};
  // A plane is a normal and d, with the inside at n.p >= d: {-1, 0, 0, -3} says -x >= -3, that is
  // x <= 3.
  for (u32 i = 0; i < 6; ++i) Put(planes + 16 * i, world[i]);
  int counts[10] = {};
  for (int trial = 0; trial < 600; ++trial) {
    // A rigid matrix: a rotation about a random axis, a small translation.
    const double angle = 3.0 * u(rng), ax[3] = {u(rng), u(rng), u(rng)};
    const double al = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
    const double k[3] = {ax[0] / al, ax[1] / al, ax[2] / al}, cs = std::cos(angle), sn = std::sin(angle);
    Mat m{};
    for (u32 r = 0; r < 3; ++r) {
      for (u32 c = 0; c < 3; ++c) {
        // Off the diagonal, 3 - r - c is the remaining axis. The matrix is for row vectors, hence
        // the minus before sn: for a quarter turn about z, row 0 becomes {0, 1, 0}, so x turns to
        // y.
        const double cross = r == c ? 0 : (r + 1) % 3 == c ? -k[3 - r - c] : k[3 - r - c];
        m[r][c] = static_cast<float>((r == c ? cs : 0) + (1 - cs) * k[r] * k[c] - sn * cross);
      }
    }
    m[3] = {u(rng), u(rng), u(rng), 1};
    Put(matrix, m);
    Polygon poly;
    for (u32 i = 0; i < 3; ++i) {
      const Vec p{5 * u(rng), 5 * u(rng), 5 * u(rng), 1};
      Vec n{u(rng), u(rng), u(rng), 0};
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (u32 l = 0; l < 3; ++l) n[l] /= len;
      Put(positions + 16 * i, p);
      Put(normals + 16 * i, n);
      poly.p.push_back({p[0], p[1], p[2], p[3]});
      poly.n.push_back({n[0], n[1], n[2], n[3]});
    }
    std::array<std::array<double, 4>, 6> local{};
    for (u32 i = 0; i < 6; ++i) {
      // A world point is p times the rotation plus row 3, so each plane's normal is dotted with
      // the rows and its d gives up the translation's share. With x moved by 0.5, x >= -3 becomes
      // a local d of -3.5.
      for (u32 r = 0; r < 3; ++r) local[i][r] = world[i][0] * m[r][0] + world[i][1] * m[r][1] + world[i][2] * m[r][2];
      local[i][3] = world[i][3] - (world[i][0] * m[3][0] + world[i][1] * m[3][1] + world[i][2] * m[3][2]);
    }
    if (!ClipExact(poly, local, 1e-3)) continue;
    const size_t want = poly.p.size() < 3 ? 0 : poly.p.size();
    env.Call(AddressOf(routine::ClipTriangleToPlaneVolume), 0u, planes, matrix, positions, normals, count);
    const u32 got = g.Read<u32>(count);
    ASSERT_EQ(got < 3 ? 0 : got, want) << trial;
    ++counts[want];
    for (u32 v = 0; v < want; ++v) {
      const Vec p = Read(positions + 16 * v), n = Read(normals + 16 * v);
      for (u32 l = 0; l < 3; ++l) {
        EXPECT_NEAR(p[l], poly.p[v][l], 1e-3) << trial << " vertex " << v;
        EXPECT_NEAR(n[l], poly.n[v][l], 1e-3) << trial << " normal " << v;
      }
      EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-5);
    }
  }
  // Without these the loop could pass with nearly all trials skipped or all of one kind.
  EXPECT_GT(counts[0], 10);
  EXPECT_GT(counts[3], 10);
  EXPECT_GT(counts[4] + counts[5] + counts[6] + counts[7], 10);

  // NaN positions append nothing past the caller's nine entries.
  Put(matrix, Mat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
  Put(positions, Vec{0, 0, 0, 1});
  Put(positions + 16, Vec{kNaN, 1, 0, 1});
  Put(positions + 32, Vec{1, kNaN, 0, 1});
  g.Write<u32>(positions + 144, 0xEEEEEEEE);
  g.Write<u32>(normals + 144, 0xEEEEEEEE);
  env.Call(AddressOf(routine::ClipTriangleToPlaneVolume), 0u, planes, matrix, positions, normals, count);
  EXPECT_LE(g.Read<u32>(count), 9u);
  EXPECT_EQ(g.Read<u32>(positions + 144), 0xEEEEEEEEu);
  EXPECT_EQ(g.Read<u32>(normals + 144), 0xEEEEEEEEu);
}

// ---------------------------------------------------------------------------
// Projective texture matrices

TEST_F(MeshTrianglesTest, ViewportProjectionWritesItsOwnElementsInOrder) {
  std::vector<std::string> order;
  std::vector<Mat> bias;
  const auto log = [&](const char* name) { return [&, name](PPCContext&, u8*) { order.push_back(name); }; };
  const Mat base_m{{{10, 11, 12, 13}, {14, 15, 16, 17}, {18, 19, 20, 21}, {22, 23, 24, 25}}};
  env.FakeAt(0x820E83B0).Does([&](PPCContext& c, u8*) {  // the base matrix
    order.push_back("base");
    Put(c.r3.u32, base_m);
  });
  env.FakeAt(0x8209E5A8).Does([&](PPCContext& c, u8*) {  // rows of A through B: A copied
    order.push_back("transform");
    Put(c.r3.u32, ReadMat(c.r4.u32));
  });
  env.FakeAt(0x82261830).Does(log("two angles"));
  env.FakeAt(0x820ADB28).Does([&](PPCContext& c, u8*) {
    order.push_back("projection");
    c.r3.u64 = c.r5.u32;
  });
  // `bias` keeps the right-hand matrix of both products. The second product follows the base
  // matrix, so bias[1] is the finished bias matrix.
  env.FakeAt(0x8209E9D0).Does([&](PPCContext& c, u8*) {  // A times B: A copied, B kept
    order.push_back("multiply");
    bias.push_back(ReadMat(c.r5.u32));
    Put(c.r3.u32, ReadMat(c.r4.u32));
  });
  const u32 out = env.Alloc(64), scratch = env.Alloc(64), view = env.Alloc(64), source = env.Alloc(64),
            scale = env.Alloc(8), offset = env.Alloc(8);
  Put(view, Mat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}});
  g.Write<float>(scale, 0.1f);
  g.Write<float>(scale + 4, 0.2f);
  g.Write<float>(offset, 0.3f);
  g.Write<float>(offset + 4, 0.7f);
  for (const u8 flag : {u8{0}, u8{1}}) {
    SCOPED_TRACE(int{flag});
    order.clear();
    bias.clear();
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::BuildViewportProjection), out, scratch, view, view, source, flag, scale, offset), out);
    EXPECT_EQ(order, (std::vector<std::string>{"transform", "transform", "two angles", "transform", "projection", "multiply",
                                               "base", "multiply"}));
    ASSERT_EQ(bias.size(), 2u);
    Mat k = base_m;
    // Four elements replace those of the base: 0.6, -0.7, 0.2 and -0.2 up to float rounding. The
    // base holds 10 to 25, all different, so a write to a wrong element or a lost one shows up.
    k[0][0] = Sum(0.5f, 0.1f);
    k[1][1] = -Sum(0.5f, 0.2f);
    k[3][0] = Diff(0.5f, 0.3f);
    k[3][1] = Diff(0.5f, 0.7f);
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 4; ++c) EXPECT_EQ(Bits(bias[1][r][c]), Bits(k[r][c])) << r << "," << c;
    }
    // The copies make the output the masked product with its fourth column
    // fixed; the flag fixes the third column too.
    const Mat got = ReadMat(out);
    for (u32 r = 0; r < 4; ++r) {
      EXPECT_EQ(got[r][3], r < 3 ? 0.0f : 1.0f);
      if (flag != 0) {
        EXPECT_EQ(got[r][2], r < 3 ? 0.0f : 1.0f);
      }
    }
  }

  // The bias matrix through the second argument only.
  order.clear();
  const u32 first = env.Alloc(64), second = env.Alloc(64);
  for (u32 at = 0; at < 64; at += 4) g.Write<u32>(first + at, 0xEEEEEEEE);
  env.Call(AddressOf(routine::BuildTextureBiasMatrixAt), first, second);
  for (u32 at = 0; at < 64; at += 4) EXPECT_EQ(g.Read<u32>(first + at), 0xEEEEEEEEu);
  // Offset 4 keeps the base's 11, while offset 52, row 3 column 1, held 23 in the base and must
  // now be 0.5.
  EXPECT_EQ(g.Read<float>(second), 0.5f);
  EXPECT_EQ(g.Read<float>(second + 4), 11.0f);
  EXPECT_EQ(g.Read<float>(second + 52), 0.5f);
}

}  // namespace
}  // namespace corvale::guest::render
