// The spatial-tree walks called through their guest addresses over trees
// built in guest memory from a seeded random set of objects, against a
// brute-force host walk that uses the library's own shape tests; placement,
// partition nodes and the byte-keyed tree with recording fakes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/base/log.h"

#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/spatial_trees.h"
#include "guest/world/spatial_trees.h"
#include "guest/world/world.h"
#include "guest/effects/routines.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;

// The type ids must differ from one another, since a hit is handled by exact type.
constexpr u32 kVtable29 = 0x82010000, kVtable45 = 0x82010100, kVtableOther = 0x82010200;
constexpr u32 kType29 = 0x1029, kType45 = 0x1045, kTypeOther = 0x10FF;

// Collects the log lines written while it exists.
struct LogCapture : qel::log::LogSink {
  // Takes the place of the current sink and remembers it for the destructor, so captures that
  // overlap must end in the reverse order of their creation.
  LogCapture() : previous(qel::log::SetSink(this)) {}
  ~LogCapture() override { qel::log::SetSink(previous); }
  void Write(const qel::log::LogCategory&, int, std::string_view message) override { lines.emplace_back(message); }
  // Counts lines that contain the text, so a line with the text twice counts once.
  size_t Count(std::string_view text) const {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
  qel::log::LogSink* previous;
  std::vector<std::string> lines;
};

// The host's copy of a guest node: its address, its objects in ring order and its children by
// slot. The host walks follow this copy, so a routine that reads the guest links wrongly cannot
// mislead them as well.
struct Node {
  u32 at;
  std::vector<u32> objects;
  u32 children[3] = {0, 0, 0};
};

// Builds each tree twice, in guest memory for the routines and in nodes for the host walks, and
// the helpers below keep the two in step. Changing a link or a ring directly in guest memory would
// make the two walks differ.
class SpatialTreesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    fakes_.clear();
    // Answers that no node is due for a split, so the trees keep the shape they were built with
    // during the walks.
    Fake(AddressOf(guest::render::routine::TreeNodeBNeedsUpdate)).Returns(0);
    Fake(AddressOf(guest::render::routine::MeshTriangleComputeBounds)).Does([this](PPCContext& c, u8*) {
      std::memmove(g.Host(c.r4.u32), g.Host(c.r3.u32 + 208), 32);
    });
    Fake(AddressOf(guest::render::routine::SpatialNodeDrainSecondRing));
    // A type is seen in two ways, through these routines and through slot 0 of an object's vtable.
    // The two must give the same id for an object to be recognised.
    Fake(AddressOf(guest::render::routine::Class29GetType)).Returns(kType29);
    Fake(AddressOf(guest::render::routine::Class45GetType)).Returns(kType45);
    env.PutTitleVtable(kVtable29, {env.AddFake("type29").Returns(kType29).address()});
    env.PutTitleVtable(kVtable45, {env.AddFake("type45").Returns(kType45).address()});
    env.PutTitleVtable(kVtableOther, {env.AddFake("typeOther").Returns(kTypeOther).address()});
  }

  // Writes the fourth lane of both rows as zero, so all 32 bytes are defined.
  void Box(u32 at, const float lo[3], const float hi[3]) {
    for (u32 k = 0; k < 4; ++k) {
      g.Write<float>(at + 4 * k, k < 3 ? lo[k] : 0.0f);
      g.Write<float>(at + 16 + 4 * k, k < 3 ? hi[k] : 0.0f);
    }
  }
  // Grows a box in place. Starting from the inverted box of NewNode, the first union takes the
  // other box over, and uniting with a still empty box changes nothing.
  void Union(u32 into, u32 box) {
    for (u32 k = 0; k < 3; ++k) {
      g.Write<float>(into + 4 * k, std::min(g.Read<float>(into + 4 * k), g.Read<float>(box + 4 * k)));
      g.Write<float>(into + 16 + 4 * k, std::max(g.Read<float>(into + 16 + 4 * k), g.Read<float>(box + 16 + 4 * k)));
    }
  }

  // An object of a random sphere: centre +176 (with the radius in w at +128
  // for the host side), radius +248, world box +208/+224.
  u32 NewObject() {
    std::uniform_real_distribution<float> pos(-100.0f, 100.0f), rad(0.5f, 12.0f);
    std::uniform_int_distribution<int> cls(0, 4);
    const u32 o = env.Alloc(256);
    const int c = cls(rng);
    // One draw in five gives a type no handler takes, two give Class29 and two give Class45, so
    // the hit queries meet all three.
    g.Write<u32>(o, c == 0 ? kVtableOther : c < 3 ? kVtable29 : kVtable45);
    const float r = rad(rng);
    float lo[3], hi[3];
    for (u32 k = 0; k < 3; ++k) {
      const float p = pos(rng);
      g.Write<float>(o + 176 + 4 * k, p);
      // The centre is stored twice: at +176 on its own, and at +128 followed by the radius at
      // +140, which makes a four-float sphere that the host walk can pass as o + 128.
      g.Write<float>(o + 128 + 4 * k, p);
      lo[k] = p - r;
      hi[k] = p + r;
    }
    g.Write<float>(o + 128 + 12, r);
    g.Write<float>(o + 248, r);
    Box(o + 208, lo, hi);
    return o;
  }

  // A node starts with an inverted box, no objects and no children. Only its own parent link is
  // set, so the caller still has to Link it to the parent.
  u32 NewNode(u32 parent) {
    const u32 n = env.Alloc(96);
    Node rec{n, {}, {}};
    const float big[3] = {1e30f, 1e30f, 1e30f}, small[3] = {-1e30f, -1e30f, -1e30f};
    Box(n, big, small);
    g.Write<u32>(n + 52, parent);
    // The box is marked valid from the start, so the helpers have to keep it right by hand:
    // AddObjects and Union write it directly.
    g.Write<u8>(n + 79, 1);
    std::uniform_int_distribution<int> axis(0, 2);
    std::uniform_real_distribution<float> split(-60.0f, 60.0f);
    const int a = axis(rng);
    g.Write<u32>(n + 48, static_cast<u32>(a));
    g.Write<float>(n + 32 + 4 * a, split(rng));
    nodes.push_back(rec);
    return n;
  }
  // n must be a node in the current list, as the result of the search is used unchecked. The
  // reference points into the vector and does not outlive the next NewNode, so it is looked up
  // again after each recursion.
  Node& Find(u32 n) {
    return *std::find_if(nodes.begin(), nodes.end(), [&](const Node& x) { return x.at == n; });
  }
  // Call it at most once per node: it builds a new ring and overwrites the head and the count. The
  // node's own box grows with each object, but the boxes above it do not.
  void AddObjects(u32 n, u32 count) {
    u32 head = 0, previous = 0;
    for (u32 i = 0; i < count; ++i) {
      const u32 o = NewObject();
      const u32 item = env.Alloc(16);
      g.Write<u32>(item, o);
      g.Write<u32>(item + 4, n);
      if (head == 0) head = item;
      if (previous != 0) g.Write<u32>(previous + 8, item);
      previous = item;
      Find(n).objects.push_back(o);
      Union(n, o + 208);
    }
    // Closes the ring from the last entry to the first. With a count of 0 both are still 0, so
    // nothing is linked and the node gets an empty head.
    if (previous != 0) g.Write<u32>(previous + 8, head);
    g.Write<u32>(n + 72, head);
    g.Write<u16>(n + 76, static_cast<u16>(count));
  }
  void Link(u32 parent, u32 slot, u32 child) {
    // The three slots are at +60, +64 and +68, and the byte at +78 says that the node is split.
    g.Write<u32>(parent + 60 + 4 * slot, child);
    g.Write<u8>(parent + 78, 1);
    Find(parent).children[slot] = child;
  }
  // A random tree: each node 0-3 objects and up to three children in
  // random slots, to `depth` levels; boxes enclose objects and children.
  u32 RandomTree(u32 parent, int depth) {
    const u32 n = NewNode(parent);
    std::uniform_int_distribution<int> objects(0, 3), pick(0, 1);
    AddObjects(n, static_cast<u32>(objects(rng)));
    if (depth > 0) {
      for (u32 slot = 0; slot < 3; ++slot) {
        // The subtree is complete before it is linked, so its box is final by the time the loop
        // below unites it with this node's.
        if (pick(rng)) Link(n, slot, RandomTree(n, depth - 1));
      }
    }
    for (const u32 child : Find(n).children) {
      if (child) Union(n, child);
    }
    return n;
  }
  u32 TreeRecord(u32 root) {
    const u32 t = env.Alloc(64);
    // The root is stored at +36 and at +0, because the record is handed to all the walks alike.
    // The word at +44 marks the tree as in use.
    g.Write<u32>(t + 36, root);
    g.Write<u32>(t + 44, 1);
    g.Write<u32>(t, root);
    return t;
  }

  // The visitors' host walk: node state from `node_test`, objects tested by
  // `object_test` in every state, children in the order +68, +64, +60.
  void VisitOracle(u32 n, u32 state, const std::function<u32(u32)>& node_test,
                   const std::function<bool(u32)>& object_test, std::vector<u32>& out) {
    // State 2 means that the node lies wholly inside, so it is handed down untested; state 1 makes
    // each child be tested again, and 0 drops the whole subtree.
    if (state != 2) state = node_test(n);
    if (state == 0) return;
    for (const u32 o : Find(n).objects) {
      if (object_test(o)) out.push_back(o);
    }
    // The routines push slots 0, 1, 2 and take the last pushed first, so this recursion goes from
    // slot 2 down to give the same order.
    for (int slot = 2; slot >= 0; --slot) {
      if (const u32 c = Find(n).children[slot]) VisitOracle(c, state, node_test, object_test, out);
    }
  }

  // One fake per address for the whole test (the pool of fakes is small);
  // a test marks where its calls start.
  FakeFunction& Fake(u32 at) {
    // The map owns no fakes, it only finds the one already made for an address. Its record of
    // calls goes on growing through the test, hence the marks, and a new Does or Returns replaces
    // the earlier behaviour.
    FakeFunction*& f = fakes_[at];
    if (f == nullptr) f = &env.FakeAt(at);
    return *f;
  }
  // The visitors get their context first and the object second, so r[1] is the object.
  std::vector<u32> Visited(const FakeFunction& f, size_t from) {
    std::vector<u32> out;
    for (size_t i = from; i < f.calls().size(); ++i) out.push_back(static_cast<u32>(f.calls()[i].r[1]));
    return out;
  }

  std::map<u32, FakeFunction*> fakes_;
  // A fixed seed makes failures repeatable. Trees and queries draw from the same sequence, so an
  // extra draw anywhere changes all the data after it.
  std::mt19937 rng{37};
  std::vector<Node> nodes;
};

// Every visitor and the box query over random trees and queries: the same
// objects in the same order as the host walk; the first accepted object ends
// the walk.
TEST_F(SpatialTreesTest, VisitorsReportWhatTheHostWalkFinds) {
  struct Case {
    u32 walk, visitor;
    int kind;  // 0 box (state kept), 1 box, 2 planes, 3 shape
  };
  // Each walk calls one fixed visitor, so the fake has to be put at the address that belongs to
  // the walk.
  const Case cases[] = {{AddressOf(guest::render::routine::SpatialTreeQueryBox), AddressOf(guest::objects::routine::MeshTriangleFindCornerAt), 0},
                        {AddressOf(guest::render::routine::VisitTreeObjectsInBox), AddressOf(guest::objects::routine::MeshEdgeFindTwin), 1},
                        {AddressOf(guest::render::routine::VisitTreeObjectsInBoxB), AddressOf(guest::objects::routine::MeshTriangleLinkIfSameCorners), 1},
                        {AddressOf(guest::render::routine::VisitTreeObjectsInPlanes), AddressOf(guest::input::routine::DrawDebugTriangle), 2},
                        {AddressOf(guest::render::routine::VisitTreeObjectsByShapeTest), AddressOf(guest::render::routine::MeshTriangleTestShape), 3}};
  const u32 root = RandomTree(0, 5);
  const u32 tree = TreeRecord(root);
  const u32 query = env.Alloc(128);
  const u32 work = env.Alloc(64);
  const u32 flag = env.Alloc(16);
  std::uniform_real_distribution<float> pos(-90.0f, 60.0f), size(5.0f, 80.0f), dir(-1.0f, 1.0f);
  for (const Case& c : cases) {
    for (int round = 0; round < 6; ++round) {
      if (c.kind <= 1) {
        float lo[3], hi[3];
        // Adding a positive size to lo keeps the box upright: lo = -20 with size 30 gives hi = 10.
        for (u32 k = 0; k < 3; ++k) hi[k] = (lo[k] = pos(rng)) + size(rng);
        Box(query, lo, hi);
      } else if (c.kind == 2) {
        // An axis box as six inward planes {n, d}: n.p >= d inside.
        const float lo = pos(rng), hi = lo + size(rng) * 1.5f;
        // All three axes share lo and hi, so the planes bound a cube. With lo = -20 and hi = 10,
        // plane 0 says x >= -20 and plane 3 says -x >= -10, which is x <= 10.
        for (u32 i = 0; i < 6; ++i) {
          const u32 p = query + 16 * i;
          std::memset(g.Host(p), 0, 16);
          const float s = i < 3 ? 1.0f : -1.0f;
          g.Write<float>(p + 4 * (i % 3), s);
          g.Write<float>(p + 12, i < 3 ? lo : -hi);
        }
      } else {
        std::memset(g.Host(query), 0, 48);
        for (u32 k = 0; k < 3; ++k) {
          g.Write<float>(query + 4 * k, pos(rng));
          g.Write<float>(query + 16 + 4 * k, dir(rng));
        }
        g.Write<float>(query + 32, 400.0f);
      }
      // Brings the four library tests to the states of the host walk. Kind 0 passes the result of
      // BoxesOverlap through, so a 2 holds for the subtree; kind 1 reduces it to 0 or 1, so that
      // walk tests each node it reaches.
      auto test = [&](u32 box) -> u32 {
        switch (c.kind) {
          case 0: return env.Call<u32>(AddressOf(guest::math::routine::BoxesOverlap), query, box);
          case 1: return env.Call<u32>(AddressOf(guest::math::routine::BoxesOverlap), query, box) ? 1 : 0;
          case 2: {
            const u32 r = env.Call<u32>(AddressOf(guest::math::routine::BoxVsPlanes), query, box, 64u);
            // 127 stands for a box inside all the planes and becomes state 2; other non-zero
            // results mean that it has to be tested further down.
            return r == 0 ? 0 : r == 127 ? 2 : 1;
          }
          default: {
            // Cleared before each call, because a hit is read from either the result or this flag,
            // and a flag left from an earlier box would count as a hit.
            g.Write<u8>(flag, 0);
            const u32 r = env.Call<u32>(AddressOf(guest::math::routine::RayBoxHit), query, box, work, flag, 0u);
            return r != 0 || g.Read<u8>(flag) != 0 ? 1 : 0;
          }
        }
      };
      std::vector<u32> expected;
      // Starts in state 1, so the root itself is tested. Objects are tested by their world box at
      // +208.
      VisitOracle(root, 1, test, [&](u32 o) { return test(o + 208) != 0; }, expected);

      // A result of 0 tells the walk to go on, so this visitor sees every object that is found.
      FakeFunction& visitor = Fake(c.visitor).Does([](PPCContext& ctx, u8*) { ctx.r3.u64 = 0; });
      size_t mark = visitor.calls().size();
      env.Call(c.walk, tree, query, 0x1234u);
      EXPECT_EQ(Visited(visitor, mark), expected) << std::hex << c.walk << " round " << round;
      // Goes over all recorded calls, earlier rounds included: the third argument of the walk must
      // reach the visitor unchanged as its first.
      for (const auto& call : visitor.calls()) EXPECT_EQ(call.r[0], 0x1234u);

      // The object in the middle accepts. With five expected objects that is the third, so exactly
      // three calls must be made and the last two objects must not be seen.
      if (expected.size() >= 2) {
        const u32 stop_at = expected[expected.size() / 2];
        FakeFunction& accepting = Fake(c.visitor).Does([stop_at](PPCContext& ctx, u8*) {
          ctx.r3.u64 = ctx.r4.u32 == stop_at ? 1 : 0;
        });
        mark = accepting.calls().size();
        env.Call(c.walk, tree, query, 0x1234u);
        const std::vector<u32> first(expected.begin(), expected.begin() + expected.size() / 2 + 1);
        EXPECT_EQ(Visited(accepting, mark), first) << std::hex << c.walk;
      }
    }
  }
}

TEST_F(SpatialTreesTest, PlanesContainingANodePassStateTwoWithoutFurtherNodeTests) {
  const u32 root = RandomTree(0, 4);
  const u32 tree = TreeRecord(root);
  const u32 planes = env.Alloc(96);
  // The planes bound a cube from -1000 to 1000 on each axis. Centres lie within 100 of the origin
  // and radii reach 12, so no object goes beyond 112 and the root is wholly inside.
  for (u32 i = 0; i < 6; ++i) {
    g.Write<float>(planes + 16 * i + 4 * (i % 3), i < 3 ? 1.0f : -1.0f);
    g.Write<float>(planes + 16 * i + 12, -1000.0f);
  }
  // Still copies the box, as the real routine's result is needed, but counts the reads: a single
  // one, for the root, shows that state 2 went down untested.
  FakeFunction& box_reads = Fake(AddressOf(guest::platform::routine::TreeNodeBGetBounds)).Does([this](PPCContext& c, u8*) {
    std::memmove(g.Host(c.r4.u32), g.Host(c.r3.u32), 32);
  });
  FakeFunction& visitor = Fake(AddressOf(guest::input::routine::DrawDebugTriangle)).Returns(0);
  env.Call(AddressOf(guest::render::routine::VisitTreeObjectsInPlanes), tree, planes, 0u);
  EXPECT_EQ(box_reads.calls().size(), 1u);
  // With everything inside the planes, each object of the tree must be visited.
  size_t all = 0;
  for (const Node& n : nodes) all += n.objects.size();
  EXPECT_EQ(visitor.calls().size(), all);
}

TEST_F(SpatialTreesTest, TreeNotInUseVisitsNothing) {
  const u32 tree = TreeRecord(RandomTree(0, 2));
  // The root pointers stay in place, so this word alone has to stop the walk. Not even the root's
  // box may be read.
  g.Write<u32>(tree + 44, 0);
  FakeFunction& visitor = Fake(AddressOf(guest::objects::routine::MeshEdgeFindTwin)).Returns(0);
  FakeFunction& box_reads = Fake(AddressOf(guest::platform::routine::TreeNodeBGetBounds));
  env.Call(AddressOf(guest::render::routine::VisitTreeObjectsInBox), tree, env.Alloc(32), 0u);
  EXPECT_TRUE(visitor.calls().empty());
  EXPECT_TRUE(box_reads.calls().empty());
}

// The hit queries with the library's shape tests: reported objects (Class29
// and Class45 only, exact type) in nearest-first order; a node inside the
// query makes every object below it a hit with result 2; flags 0x18 end the
// query after the first report.
TEST_F(SpatialTreesTest, HitQueriesReportWhatTheHostWalkFinds) {
  enum Shape { kBoxShape, kSegment, kSphere, kCapsule };
  // A query routine with its handlers for the two types, and the library tests that the host walk
  // uses for nodes and objects. shape_at is where the query's shape lies in the element: the tests
  // take a pointer to the shape, while the routine takes the whole element.
  struct Case {
    u32 walk, handler29, handler45;
    Shape kind;
    u32 node_test, object_test, shape_at;
  };
  // The segment's shape is its record at +176. The capsule tests take the element itself, hence
  // offset 0, though its segment is at +176 too.
  const Case cases[] = {
      {AddressOf(guest::render::routine::QueryBoxHits), AddressOf(guest::render::routine::Class29OnBoxHit), AddressOf(guest::render::routine::Class45OnBoxHit), kBoxShape, AddressOf(guest::math::routine::BoxesOverlap),
       AddressOf(guest::math::routine::BoxSphereOverlap), 160},
      {AddressOf(guest::render::routine::QuerySegmentHits), AddressOf(guest::effects::routine::ApplyObjectParamsA), AddressOf(guest::render::routine::CollisionQueryWalkBodiesA), kSegment,
       AddressOf(guest::math::routine::RayHitsBox), AddressOf(guest::math::routine::RayHitsSphere), 176},
      {AddressOf(guest::render::routine::QuerySphereHits), AddressOf(guest::render::routine::Class29OnSphereHit), AddressOf(guest::render::routine::Class45OnSphereHit), kSphere,
       AddressOf(guest::render::routine::ClassifyBoxAgainstSphere), AddressOf(guest::render::routine::ClassifySpherePair), 160},
      {AddressOf(guest::render::routine::QueryCapsuleHits), AddressOf(guest::effects::routine::ApplyObjectParamsB), AddressOf(guest::render::routine::CollisionQueryWalkBodiesB), kCapsule,
       AddressOf(guest::render::routine::SweptSphereQueryTouchesWorldBox), AddressOf(guest::render::routine::TestSphereAgainstSegment), 0}};
  const u32 root = RandomTree(0, 5);
  const u32 tree = TreeRecord(root);
  const u32 element = env.Alloc(256);
  const u32 point = env.Alloc(16);
  std::uniform_real_distribution<float> pos(-90.0f, 60.0f), size(5.0f, 90.0f), dir(-1.0f, 1.0f);
  for (const Case& c : cases) {
    size_t reported = 0;
    for (int round = 0; round < 6; ++round) {
      // The children's order is decided by comparing this point with each node's split plane.
      for (u32 k = 0; k < 3; ++k) g.Write<float>(point + 4 * k, pos(rng));
      const u32 shape = element + c.shape_at;
      if (c.kind == kSegment || c.kind == kCapsule) {
        // Aimed at a random object, so that the segment passes through a few.
        std::memset(g.Host(element + 176), 0, 48);
        std::vector<u32> all;
        for (const Node& n : nodes) all.insert(all.end(), n.objects.begin(), n.objects.end());
        // The tree must hold at least one object, or the upper bound of the draw would wrap
        // around.
        const u32 target = all[std::uniform_int_distribution<size_t>(0, all.size() - 1)(rng)];
        float d[3], length = 0.0f;
        for (u32 k = 0; k < 3; ++k) {
          const float o = pos(rng);
          g.Write<float>(element + 176 + 4 * k, o);
          // The end of the segment is moved by up to 1 on each axis, so the line passes near the
          // centre and seldom right through it.
          d[k] = g.Read<float>(target + 176 + 4 * k) - o + dir(rng);
          length += d[k] * d[k];
        }
        // Scales the direction to length 1 before it is stored at +192.
        for (u32 k = 0; k < 3; ++k) g.Write<float>(element + 176 + 16 + 4 * k, d[k] / std::sqrt(length));
        g.Write<float>(element + 176 + 32, 300.0f);
        g.Write<float>(element + 224, size(rng) / 8.0f);
      } else if (c.kind == kSphere) {
        for (u32 k = 0; k < 3; ++k) g.Write<float>(shape + 4 * k, pos(rng));
        g.Write<float>(shape + 12, size(rng));
      } else {
        float lo[3], hi[3];
        for (u32 k = 0; k < 3; ++k) hi[k] = (lo[k] = pos(rng)) + size(rng);
        Box(shape, lo, hi);
      }
      // Clears the flags that the second query of the previous round left at 0x18; otherwise this
      // one would end at its first hit.
      g.Write<u32>(element + 136, 0);
      const u32 node_test = c.node_test, object_test = c.object_test;
      // For a segment, only hit or miss counts: results are reduced to 0 or 1, so state 2 does not
      // arise and each node on the way is tested.
      const bool reduce = c.kind == kSegment;
      struct Hit {
        u32 object, result;
        bool operator==(const Hit&) const = default;
      };
      // any also holds hits on objects whose type has no handler. They are not reported, yet they
      // end a query that stops at the first hit, so the second half of the round needs them.
      std::vector<Hit> expected, any;
      // The node's address serves as its box, which lies at +0. Inside state 2 each object is a
      // hit with result 2 and is not tested; otherwise the sphere at o + 128 decides.
      std::function<void(u32, u32)> walk = [&](u32 n, u32 state) {
        if (state != 2) {
          state = env.Call<u32>(node_test, shape, n);
          if (reduce) state = state ? 1 : 0;
        }
        if (state == 0) return;
        for (const u32 o : Find(n).objects) {
          u32 r = state == 2 ? 2 : env.Call<u32>(object_test, shape, o + 128);
          if (reduce) r = r ? 1 : 0;
          if (r != 0) any.push_back({o, r});
          if (r != 0 && g.Read<u32>(o) != kVtableOther) expected.push_back({o, r});
        }
        const u32 a = g.Read<u32>(n + 48);
        // With the plane at 10 and the point at 3 on the split axis the slots go 2, 1, 0; with the
        // point at 12, or exactly on the plane, they go 0, 1, 2.
        const bool ascending = g.Read<float>(n + 32 + 4 * a) > g.Read<float>(point + 4 * a);
        for (int k = 0; k < 3; ++k) {
          const int slot = ascending ? 2 - k : k;
          if (const u32 child = Find(n).children[slot]) walk(child, state);
        }
      };
      walk(root, 1);

      FakeFunction& h29 = Fake(c.handler29);
      FakeFunction& h45 = Fake(c.handler45);
      std::vector<Hit> got;
      // Both handlers append to one list, so the order between the two types is checked as well.
      // They are set anew in each round because they write to that round's list.
      for (const auto& [h, vtable] : {std::pair{&h29, kVtable29}, std::pair{&h45, kVtable45}}) {
        h->Does([&got, this, element, vtable](PPCContext& ctx, u8*) {
          EXPECT_EQ(ctx.r3.u32, element);
          // Each handler may get objects of its own type and no other.
          EXPECT_EQ(g.Read<u32>(ctx.r4.u32), vtable);
          got.push_back({ctx.r4.u32, ctx.r5.u32});
        });
      }
      env.Call(c.walk, element, point, tree);
      EXPECT_EQ(got, expected) << std::hex << c.walk << " round " << round;
      reported += got.size();

      if (!any.empty()) {
        // Any object with a result ends the query then, reported or not.
        got.clear();
        g.Write<u32>(element + 136, 0x18);
        env.Call(c.walk, element, point, tree);
        // If the first hit has no handler, nothing is reported at all: the query must not go on to
        // the next object that has one.
        const std::vector<Hit> first = g.Read<u32>(any[0].object) == kVtableOther ? std::vector<Hit>{}
                                                                                   : std::vector<Hit>{any[0]};
        EXPECT_EQ(got, first);
      }
    }
    // Guards against queries that miss everything, in which case two empty lists would compare
    // equal in all rounds.
    EXPECT_GT(reported, 3u) << std::hex << c.walk;
  }
}

// A hit query's entries carry the root's split request down: a child that is
// not split yet is asked whether it is due. A node wholly inside the query
// passes its state on, so nothing below it is tested again and each object
// below it is a hit with result 2.
TEST_F(SpatialTreesTest, HitQueryChildrenCarryTheSplitRequestAndTheInsideState) {
  const u32 root = NewNode(0), child = NewNode(root);
  Link(root, 0, child);
  AddObjects(child, 2);
  // Gives both objects the same type, so that a single handler sees them.
  for (const u32 o : Find(child).objects) g.Write<u32>(o, kVtable29);
  const u32 tree = TreeRecord(root), element = env.Alloc(256), point = env.Alloc(16);
  FakeFunction& due = Fake(AddressOf(guest::world::routine::TreeNodeANeedsSplit)).Returns(0);
  // With a fixed answer of 2 the real boxes do not matter, which is why the root's box is left
  // empty here. One call in all means that the child took its state from the root.
  FakeFunction& node_test = Fake(AddressOf(guest::math::routine::BoxesOverlap)).Returns(2);
  FakeFunction& hits = Fake(AddressOf(guest::render::routine::Class29OnBoxHit));
  env.Call(AddressOf(guest::render::routine::QueryBoxHits), element, point, tree);
  ASSERT_EQ(due.calls().size(), 1u) << "the root is split already";
  // The child has no children of its own, so it is the node that may be due for a split.
  EXPECT_EQ(due.calls()[0].r[0], child);
  EXPECT_EQ(node_test.calls().size(), 1u) << "the root's state holds below it";
  ASSERT_EQ(hits.calls().size(), 2u);
  // The third argument of the handler is the hit's result.
  for (const auto& call : hits.calls()) EXPECT_EQ(call.r[2], 2u);
}

// A chain whose nodes each leave two leaves pending (+60, +64) and continue at
// +68 outgrows every stack: the walk visits what the bounded stack reaches,
// refuses the rest and writes nothing past its frame.
TEST_F(SpatialTreesTest, DeepChainsStopAtTheStackCapacity) {
  struct Case {
    u32 walk, capacity;
    bool hits;
  };
  for (const Case c : {Case{AddressOf(guest::render::routine::VisitTreeObjectsInBox), kVisitStackEntries, false},
                       Case{AddressOf(guest::render::routine::SpatialTreeQueryBox), kVisitStackEntries, false},
                       Case{AddressOf(guest::render::routine::QueryBoxHits), kHitStackEntries, true}}) {
    // Starts a new host tree for each walk; the reverse pass below goes over all of nodes and
    // should meet this tree alone.
    nodes.clear();
    // Each level takes one entry off the stack and puts three on, so two more stay pending. A
    // capacity of 64 would be full after about 32 levels; the 8 further levels make sure that
    // entries are refused.
    const u32 depth = c.capacity / 2 + 8;
    const u32 root = NewNode(0);
    u32 chain = root;
    std::vector<u32> leaves;
    for (u32 i = 0; i < depth; ++i) {
      for (u32 slot = 0; slot < 2; ++slot) {
        const u32 leaf = NewNode(chain);
        AddObjects(leaf, 1);
        // QueryBoxHits reports through the handler for Class29, so each leaf's object is given
        // that type; the visitors do not look at it.
        g.Write<u32>(Find(leaf).objects[0], kVtable29);
        Link(chain, slot, leaf);
      }
      const u32 next = NewNode(chain);
      // Slot 2 is pushed last and so taken first: the walk goes down the chain while the leaves
      // pile up.
      Link(chain, 2, next);
      chain = next;
    }
    // Children are made after their parents, so going backwards finds each child's box complete
    // before it is added to its parent's.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      for (const u32 child : it->children) {
        if (child) Union(it->at, child);
      }
    }
    // Host simulation of the bounded stack: pushes past the capacity are refused.
    std::vector<u32> stack{root}, expected;
    while (!stack.empty()) {
      const u32 n = stack.back();
      stack.pop_back();
      for (const u32 o : Find(n).objects) expected.push_back(o);
      for (const u32 child : Find(n).children) {
        // The limit is checked at each push, after the current node has left the stack, so a node
        // whose first child still fits may have its next one refused.
        if (child && stack.size() < c.capacity) stack.push_back(child);
      }
    }
    size_t all = 0;
    for (const Node& n : nodes) all += n.objects.size();
    // Shows that the tree really overflows the stack; otherwise the rest would prove nothing about
    // the limit.
    ASSERT_LT(expected.size(), all);

    const u32 query = env.Alloc(256);
    const float lo[3] = {-1e6f, -1e6f, -1e6f}, hi[3] = {1e6f, 1e6f, 1e6f};
    // A hit query reads its box at +160 of the element and a visitor walk at +0. The box holds the
    // whole tree, so nothing but the stack limits the walk.
    Box(query + (c.hits ? 160 : 0), lo, hi);
    // The stack grows down, so a walk's frame lies below this address and a write past the end of
    // its entries would reach the words from here up. The 32 marked words stand for the caller's
    // frame.
    const u32 sp = ctx.r1.u32;
    std::vector<u32> guard(32);
    for (u32 i = 0; i < 32; ++i) g.Write<u32>(sp + 4 * i, 0xC0DE0000u + i);
    FakeFunction& reporter = Fake(c.hits ? AddressOf(guest::render::routine::Class29OnBoxHit)
                                               : c.walk == AddressOf(guest::render::routine::SpatialTreeQueryBox) ? AddressOf(guest::objects::routine::MeshTriangleFindCornerAt)
                                                                                         : AddressOf(guest::objects::routine::MeshEdgeFindTwin))
                                 .Returns(0);
    const size_t mark = reporter.calls().size();
    LogCapture log;
    if (c.hits) {
      // A point below every split: children are taken in slot order.
      const u32 point = env.Alloc(16);
      for (u32 k = 0; k < 3; ++k) g.Write<float>(point + 4 * k, -1e9f);
      env.Call(c.walk, query, point, TreeRecord(root));
    } else {
      env.Call(c.walk, TreeRecord(root), query, 0u);
    }
    std::vector<u32> got;
    for (size_t i = mark; i < reporter.calls().size(); ++i) got.push_back(static_cast<u32>(reporter.calls()[i].r[1]));
    // Sorted on both sides, so this compares which objects were reached and not their order.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << std::hex << c.walk;
    EXPECT_EQ(log.Count("pending tree nodes"), 1u) << "the refusal is logged once per walk";
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(g.Read<u32>(sp + 4 * i), 0xC0DE0000u + i);
    // The walk must also give back the stack space it took.
    EXPECT_EQ(ctx.r1.u32, sp);
  }
}

// ---------------------------------------------------------------------------
// Placement and reinsertion

TEST_F(SpatialTreesTest, PlacementComparesClimbsAndUpdatesInPlaceOrMoves) {
  // box_of fills in the object's box and is 0 for the form that reads it straight from the object.
  // find looks for the node where the box belongs, and move takes the object there.
  struct Form {
    u32 routine, box_of, find, move;
  };
  const Form forms[] = {
      {AddressOf(guest::render::routine::BoundsNodeUpdatePlacement), AddressOf(guest::render::routine::BuildRadiusBounds), AddressOf(guest::effects::routine::TreeNodeADescendForItemB),
       AddressOf(guest::render::routine::BoundsNodeMoveObject)},
      {AddressOf(guest::render::routine::TreeNodeAReinsert), 0, AddressOf(guest::effects::routine::TreeNodeADescendForItem), AddressOf(guest::render::routine::TreeNodeAMoveItem)},
      {AddressOf(guest::render::routine::TreeNodeBReinsert), AddressOf(guest::render::routine::MeshTriangleComputeBounds), AddressOf(guest::effects::routine::TreeNodeBDescendForItem), AddressOf(guest::render::routine::TreeNodeBMoveItem)}};
  for (const Form& f : forms) {
    nodes.clear();
    // The root spans 0 to 10 and the two nodes below it 0 to 5, while the object's box goes from
    // 20 to 30 and so fits none of them.
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
    const u32 root = NewNode(0);
    Box(root, lo, hi);
    const u32 middle = NewNode(root);
    const float mlo[3] = {0, 0, 0}, mhi[3] = {5, 5, 5};
    Box(middle, mlo, mhi);
    const u32 node = NewNode(middle);
    Box(node, mlo, mhi);
    const u32 object = env.Alloc(256);
    const float olo[3] = {20, 20, 20}, ohi[3] = {30, 30, 30};
    Box(object + 208, olo, ohi);
    // The radius form is handed the object itself, the other two a ring entry that points to the
    // object. The word at +4 is read from whichever was passed.
    const u32 placed = f.box_of == AddressOf(guest::render::routine::BuildRadiusBounds) ? object : env.Alloc(16);
    if (placed != object) g.Write<u32>(placed, object);
    // A marker that is no real address, to show that the word at +4 is what the move gets as its
    // first argument.
    g.Write<u32>(placed + 4, 0x7777);
    if (f.box_of != 0) {
      // Returns the test object's box whatever it is given, as the argument differs between the
      // forms.
      Fake(f.box_of).Does([this, object](PPCContext& c, u8*) {
        std::memmove(g.Host(c.r4.u32), g.Host(object + 208), 32);
      });
    }
    // Answers that the box has not changed. The routine must then stop after the comparison: no
    // search, no move, no update.
    FakeFunction& same = Fake(AddressOf(guest::render::routine::CompareRows2Masked)).Returns(1);
    FakeFunction& find = Fake(f.find).Returns(node);
    FakeFunction& move = Fake(f.move);
    FakeFunction& link = Fake(AddressOf(guest::render::routine::LinkEntityPair));
    FakeFunction& enabled = Fake(AddressOf(guest::platform::routine::NodeChainUpdateEnabled));
    FakeFunction& grow = Fake(AddressOf(guest::platform::routine::NodeChainInvalidateUnlessEnclosing));
    // The fakes are shared by the three forms, so calls are counted from these marks.
    std::map<const FakeFunction*, size_t> marks;
    for (const FakeFunction* x : {&same, &find, &move, &link, &enabled, &grow}) marks[x] = x->calls().size();
    auto made = [&](const FakeFunction& x) { return x.calls().size() - marks[&x]; };
    auto last = [&](const FakeFunction& x) { return x.calls().back(); };
    env.Call(f.routine, node, placed);
    EXPECT_EQ(made(same), 1u);
    EXPECT_EQ(made(find) + made(move) + made(enabled) + made(grow) + made(link), 0u);

    same.Returns(0);
    env.Call(f.routine, node, placed);  // the home is the node itself: updated in place
    ASSERT_EQ(made(find), 1u);
    EXPECT_EQ(last(find).r[0], root);  // the new bounds fit no ancestor: the climb stops at the root
    EXPECT_EQ(made(enabled), 1u);
    EXPECT_EQ(made(grow), 1u);
    EXPECT_EQ(made(move) + made(link), 0u);

    // Now the home is another node: the object is moved there, and LinkEntityPair gets the node it
    // left, which may have become empty.
    find.Returns(middle);
    env.Call(f.routine, node, placed);
    ASSERT_EQ(made(move), 1u);
    EXPECT_EQ(last(move).r[0], 0x7777u);
    EXPECT_EQ(last(move).r[1], placed);
    EXPECT_EQ(last(move).r[2], middle);
    ASSERT_EQ(made(link), 1u);
    EXPECT_EQ(last(link).r[0], node);
  }
}

// ---------------------------------------------------------------------------
// Partition nodes

TEST_F(SpatialTreesTest, PartitionNodeChildSlots) {
  // The node is 8 * 8 * 8 = 512, so the limit is 0.125 * 512 = 64: a box of 4 * 4 * 4 just passes,
  // while 4 * 4 * 4.01 = 64.16 stays in the node.
  env.PutTitle<float>(guest::world::title::kPartitionVolume, 0.125f);
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  const u32 node = NewNode(0);
  const float lo[3] = {0, 0, 0}, hi[3] = {8, 8, 8};
  Box(node, lo, hi);
  g.Write<u32>(node + 48, 0);
  // Splits on x at 4. A box that ends at 4 touches the plane and counts as straddling.
  g.Write<float>(node + 32, 4.0f);
  const u32 box = env.Alloc(32);
  struct Case {
    float lo[3], hi[3];
    s32 slot;
  };
  // Gives floats by their bit patterns, since the rounding cases depend on the last bit.
  const auto bits = [](u32 word) { return std::bit_cast<float>(word); };
  const Case cases[] = {
      {{0, 0, 0}, {4, 4, 4}, 0},      // volume equal to K1 times the node's, touching the split
      {{0, 0, 0}, {4, 4, 4.01f}, -1}, // larger than the limit
      {{0, 0, 0}, {3, 1, 1}, 1},      // wholly below
      {{5, 0, 0}, {6, 1, 1}, 2},      // wholly above
      {{3, 0, 0}, {5, 1, 1}, 0},      // straddling
      // Single precision after each operation: the volume rounds to 64, the
      // limit, and passes (unrounded it is 64.0000045, too large) ...
      {{0, 0, 0}, {bits(0x4083CDB1), bits(0x4076C0A0), bits(0x4080F705)}, 0},
      // ... and A + B rounds up, so centre + half is 4.0, the split: the box
      // straddles it (unrounded, its top 3.9999998 is below the split).
      {{bits(0x3645E7CC), 0, 0}, {bits(0x407FFFFF), 1, 1}, 0},
  };
  g.Write<u8>(node + 78, 1);
  for (const Case& c : cases) {
    Box(box, c.lo, c.hi);
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::world::routine::PartitionNodeChildSlotForBox), node, box), c.slot) << c.hi[0];
  }
  g.Write<u8>(node + 78, 0);
  // An invalid box on a leaf: the answer is -1 before the box is needed, so the flag must still be
  // 0 afterwards.
  g.Write<u8>(node + 79, 0);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::world::routine::PartitionNodeChildSlotForBox), node, box), -1);
  EXPECT_EQ(g.Read<u8>(node + 79), 0);  // a leaf is not refreshed
}

TEST_F(SpatialTreesTest, PartitionNodeSplitRemovalAndDestruction) {
  Fake(AddressOf(guest::render::routine::BuildRadiusBounds));
  const u32 node = NewNode(0);
  // Only the count is written and the ring stays empty, as the answer rests on the count: 16 is
  // still accepted, 17 asks for a split, and a node already split is not due however many it has.
  g.Write<u16>(node + 76, 16);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::TreeNodeANeedsSplit), node), 0u);
  g.Write<u16>(node + 76, 17);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::TreeNodeANeedsSplit), node), 1u);
  g.Write<u8>(node + 78, 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::TreeNodeANeedsSplit), node), 0u);

  // Nodes freed below a parent go through ObjectFreeFrom, whereas the node given to
  // PartitionNodeDestroyTree is released through the other routine. Two fakes keep the two apart.
  FakeFunction& free_from = Fake(AddressOf(guest::objects::routine::ObjectFreeFrom));
  FakeFunction& free_heap = Fake(0x82097000);
  FakeFunction& tidy = Fake(AddressOf(guest::render::routine::LinkEntityPair));
  const u32 a = NewNode(node), b = NewNode(node), grandchild = NewNode(a);
  Link(node, 0, a);
  Link(node, 2, b);
  Link(a, 1, grandchild);
  // The subtree is freed from the bottom up, grandchild before a, because a's slots are needed to
  // find it. The parent's slot is cleared, but the node stays split as long as b is there.
  env.Call(AddressOf(guest::world::routine::PartitionNodeRemoveChild), node, a, 0u);
  EXPECT_EQ(g.Read<u32>(node + 60), 0u);
  EXPECT_EQ(g.Read<u8>(node + 78), 1);  // one child left
  ASSERT_EQ(free_from.calls().size(), 2u);
  EXPECT_EQ(free_from.calls()[0].r[1], grandchild);
  EXPECT_EQ(free_from.calls()[1].r[1], a);
  // The last argument asks for LinkEntityPair on the parent afterwards. The earlier removal passed
  // 0, so one call in all is expected.
  env.Call(AddressOf(guest::world::routine::PartitionNodeRemoveChild), node, b, 1u);
  EXPECT_EQ(g.Read<u8>(node + 78), 0);  // the last child went
  ASSERT_EQ(tidy.calls().size(), 1u);
  EXPECT_EQ(tidy.calls()[0].r[0], node);

  const u32 c = NewNode(node);
  Link(node, 1, c);
  // With 0 as the last argument the children are freed and the node itself is kept.
  env.Call(AddressOf(guest::world::routine::PartitionNodeDestroyTree), node, 0u);
  EXPECT_EQ(free_from.calls().back().r[1], c);
  EXPECT_TRUE(free_heap.calls().empty());
  EXPECT_EQ(g.Read<u32>(node + 64), c);  // slots are not cleared
  // With 1 the node is released as well, after its children. The slot still names c, so the fake
  // is told of c a second time.
  env.Call(AddressOf(guest::world::routine::PartitionNodeDestroyTree), node, 1u);
  ASSERT_EQ(free_heap.calls().size(), 1u);
  EXPECT_EQ(free_heap.calls()[0].r[0], node);
}

// ---------------------------------------------------------------------------
// The byte-keyed tree

TEST_F(SpatialTreesTest, ByteKeyedTreeInsertsFindsAndRemoves) {
  bool fail = false;
  // fail is captured by reference, so setting it later makes this same fake refuse.
  Fake(AddressOf(guest::console::routine::AlignedAlloc)).Does([&](PPCContext& c, u8*) { c.r3.u64 = fail ? 0 : env.Alloc(28, 4); });
  // Copies what the tests rely on: the key byte at +0 and the head of the record's list at +4.
  Fake(AddressOf(guest::render::routine::ListRecord28CopyConstruct)).Does([this](PPCContext& c, u8*) {
    g.Write<u8>(c.r3.u32, g.Read<u8>(c.r4.u32));
    g.Write<u32>(c.r3.u32 + 4, g.Read<u32>(c.r4.u32 + 4));
  });
  FakeFunction& free_list = Fake(AddressOf(guest::world::routine::FreeLinkedEntries));
  const u32 registry = env.Alloc(64);
  // The registry holds its tree at +24. Insertions take the tree, removals by key take the
  // registry.
  const u32 tree = registry + 24;
  const u32 key = env.Alloc(16);
  const u32 inserted = env.Alloc(4);
  // Returns the record, or 0 if none is given back. Of the two flags, replace empties the list of
  // a record that is already there, and existing merely asks for that record. The byte at inserted
  // tells whether the key was new.
  auto insert = [&](u8 k, u8 replace, u8 existing) {
    g.Write<u8>(key, k);
    return env.Call<u32>(AddressOf(guest::render::routine::ByteKeyTreeFindOrInsert), tree, key, replace, existing, inserted);
  };
  std::vector<u32> made;
  // Rising keys each go to the right of the one before. made[k - 1] is the record of key k, and
  // its parent is at +16, so key 5 hangs below key 4.
  for (u8 k = 1; k <= 5; ++k) made.push_back(insert(k, 0, 0));  // a right-leaning chain
  EXPECT_EQ(g.Read<u32>(tree + 4), 5u);
  EXPECT_EQ(g.Read<u32>(made[4] + 16), made[3]);
  // A key that is present is refused when neither flag is set.
  EXPECT_EQ(insert(3, 0, 0), 0u);
  EXPECT_EQ(g.Read<u8>(inserted), 0);
  EXPECT_EQ(insert(3, 0, 1), made[2]);
  EXPECT_EQ(insert(3, 1, 0), made[2]);
  // Replacing frees the old list, found at +4 of the record, before the record is used again.
  EXPECT_EQ(free_list.calls().back().r[0], made[2] + 4);
  fail = true;
  EXPECT_EQ(insert(9, 0, 0), 0u);
  EXPECT_EQ(g.Read<u8>(inserted), 1);  // counted though not allocated
  EXPECT_EQ(g.Read<u32>(tree + 4), 6u);

  // Removal drops the listed objects last-listed first, then frees the list
  // and removes the node. The list is a set whose entries know their parent
  // (+4, its low bit the set's colour).
  const u32 e1 = env.Alloc(16), e2 = env.Alloc(16), e3 = env.Alloc(16);
  // e2 is the smaller child of e1 and e3 that of e2, so the set's order is e3, e2, e1 and the
  // drops run 0xA3, 0xA2, 0xA1. The 1 added to e2's parent link must be masked off before the link
  // is followed.
  g.Write<u32>(e1, 0xA1);
  g.Write<u32>(e1 + 8, e2);
  g.Write<u32>(e2, 0xA2);
  g.Write<u32>(e2 + 4, e1 | 1);
  g.Write<u32>(e2 + 8, e3);
  g.Write<u32>(e3, 0xA3);
  g.Write<u32>(e3 + 4, e2);
  g.Write<u32>(made[1] + 4, e1);
  FakeFunction& drop = Fake(AddressOf(guest::render::routine::NavMeshRemoveCell));
  // With this fake in place a removed record stays linked in the tree, so the blocks below can
  // remove keys 1 and 5 several times with new lists.
  FakeFunction& remove = Fake(AddressOf(guest::render::routine::ByteKeyTreeRemoveNode));
  env.Call(AddressOf(guest::render::routine::ByteKeyRegistryRemoveKey), registry, 2u);
  ASSERT_EQ(drop.calls().size(), 3u);
  EXPECT_EQ(drop.calls()[0].r[1], 0xA3u);
  EXPECT_EQ(drop.calls()[2].r[1], 0xA1u);
  EXPECT_EQ(free_list.calls().back().r[0], made[1] + 4);
  ASSERT_EQ(remove.calls().size(), 1u);
  EXPECT_EQ(remove.calls()[0].r[1], made[1]);
  // A key that is not in the tree must remove nothing.
  env.Call(AddressOf(guest::render::routine::ByteKeyRegistryRemoveKey), registry, 42u);
  EXPECT_EQ(remove.calls().size(), 1u);

  // The list is a pointer set: entries below larger children (+12) are
  // dropped too, in the set's order.
  const u32 low = env.Alloc(16), top = env.Alloc(16), high = env.Alloc(16), mid = env.Alloc(16);
  // top has low on its smaller side and high on its larger side, and mid is the smaller child of
  // high. In order that gives low, top, mid, high, which hold 0xB1 to 0xB4.
  g.Write<u32>(top, 0xB2);
  g.Write<u32>(top + 8, low);
  g.Write<u32>(top + 12, high);
  g.Write<u32>(low, 0xB1);
  g.Write<u32>(low + 4, top);
  g.Write<u32>(high, 0xB4);
  g.Write<u32>(high + 4, top);
  g.Write<u32>(high + 8, mid);
  g.Write<u32>(mid, 0xB3);
  g.Write<u32>(mid + 4, high);
  g.Write<u32>(made[3] + 4, top);
  env.Call(AddressOf(guest::render::routine::ByteKeyRegistryRemoveKey), registry, 4u);
  ASSERT_EQ(drop.calls().size(), 7u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(drop.calls()[3 + i].r[1], 0xB1u + i);

  // The walk starts at the last of the smaller children and takes each next
  // entry from the set's iterator step: an iterator that ends at once drops
  // only that first entry; a set whose links come back round to an entry
  // drops each entry once.
  FakeFunction& step = Fake(AddressOf(guest::world::routine::TreeIteratorNext)).Does([this](PPCContext& c, u8*) {
    g.Write<u32>(c.r3.u32, 0);
  });
  g.Write<u32>(made[4] + 4, top);
  env.Call(AddressOf(guest::render::routine::ByteKeyRegistryRemoveKey), registry, 5u);
  ASSERT_EQ(drop.calls().size(), 8u);
  EXPECT_EQ(drop.calls()[7].r[1], 0xB1u);
  ASSERT_EQ(step.calls().size(), 1u);
  // Each step now leads back to low, which has been dropped already, so the walk must end there
  // and not drop it again.
  step.Does([this, low](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32, low); });
  g.Write<u32>(made[0] + 4, top);
  env.Call(AddressOf(guest::render::routine::ByteKeyRegistryRemoveKey), registry, 1u);
  ASSERT_EQ(drop.calls().size(), 9u);
  EXPECT_EQ(drop.calls()[8].r[1], 0xB1u);

  // With the set's own step again: the last of the smaller children may have
  // a larger child, which follows it; a chain of smaller children that comes
  // back round ends the descent; an empty set drops nothing and reads
  // through no null entry (guest word 8 is what a read through 0 would find).
  env.RestoreLinked(AddressOf(guest::world::routine::TreeIteratorNext));
  const u32 inner = env.Alloc(16), outer = env.Alloc(16), looped = env.Alloc(16);
  // low moves under outer, loses its smaller child and gets inner as its larger one. The descent
  // ends at low; inner comes next, and then the climb reaches outer: 0xB1, 0xC2, 0xC3.
  g.Write<u32>(outer, 0xC3);
  g.Write<u32>(outer + 8, low);
  g.Write<u32>(low + 4, outer);
  g.Write<u32>(low + 8, 0);
  g.Write<u32>(low + 12, inner);
  g.Write<u32>(inner, 0xC2);
  g.Write<u32>(inner + 4, low);
  g.Write<u32>(made[0] + 4, outer);
  env.Call(AddressOf(guest::render::routine::ByteKeyRegistryRemoveKey), registry, 1u);
  ASSERT_EQ(drop.calls().size(), 12u);
  EXPECT_EQ((std::vector<u64>{drop.calls()[9].r[1], drop.calls()[10].r[1], drop.calls()[11].r[1]}),
            (std::vector<u64>{0xB1, 0xC2, 0xC3}));
  g.Write<u32>(looped, 0xD1);
  // The entry is its own smaller child, so a descent that looked only for a zero link would go on
  // forever. It has to stop and drop the entry once.
  g.Write<u32>(looped + 8, looped);
  g.Write<u32>(made[4] + 4, looped);
  env.Call(AddressOf(guest::render::routine::ByteKeyRegistryRemoveKey), registry, 5u);
  ASSERT_EQ(drop.calls().size(), 13u);
  EXPECT_EQ(drop.calls()[12].r[1], 0xD1u);
  // Plants an entry where a read of the smaller child through head 0 would find it. If the empty
  // list were followed, looped would be dropped and the count would pass 13.
  g.Write<u32>(8, looped);
  g.Write<u32>(made[4] + 4, 0);
  env.Call(AddressOf(guest::render::routine::ByteKeyRegistryRemoveKey), registry, 5u);
  // Puts the low word back to 0, so that the planted entry does not outlive this check.
  g.Write<u32>(8, 0);
  EXPECT_EQ(drop.calls().size(), 13u);
}

}  // namespace
}  // namespace corvale::guest::render
