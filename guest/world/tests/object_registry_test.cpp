#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "guest/core/ring.h"
#include "guest/core/testing/heap_world.h"
#include "guest/objects/objects.h"
#include "guest/objects/tests/kernel_fixture.h"
#include "guest/world/world.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

constexpr u32 kNodeSize = 112;
constexpr u32 kLinkSize = 152;

// A registry with its pool in guest memory: buckets of node rings, nodes
// with rings of link entries.
class RegistryBuilder {
 public:
  RegistryBuilder(guest::testing::GuestEnvironment& env, u32 buckets) : env_(env), g_(env.g()) {
    registry = env.Alloc(264);
    pool = env.Alloc(sizeof(ObjectRegistryPool));
    g_.Write<u32>(guest::core::title::kRegistryPool, pool);
    const u32 block = env.Alloc(4 + 12 * buckets);
    g_.Write<u32>(block, buckets | 0x40000000);  // allocation flags in the top bits
    g_.At<ObjectRegistry>(registry).buckets = block + 4;
  }
  Ptr<ObjectRegistryBucket> Bucket(u32 b) const {
    return Ptr<ObjectRegistryBucket>(g_.At<ObjectRegistry>(registry).buckets + 12 * b);
  }
  // Appends a node of `object` with `links` link entries to bucket b.
  u32 AddNode(u32 b, u32 object, u32 links) {
    const u32 node = env_.Alloc(kNodeSize);
    g_.At<ObjectRegistryNode>(node).key = object;
    for (u32 i = 0; i < links; ++i) {
      const u32 link = env_.Alloc(kLinkSize);
      core::RingInsertTail(g_, node, link, core::OffsetLinks<kRegistryLinkNext, kRegistryLinkPrevious>{});
      g_.At<ObjectRegistryNode>(node).link_count = g_.At<ObjectRegistryNode>(node).link_count + 1;
    }
    core::RingInsertTail(g_, Bucket(b).address + 8, node,
                         core::FieldLinks<&ObjectRegistryNode::next, &ObjectRegistryNode::previous>{});
    g_[Bucket(b)].count = g_[Bucket(b)].count + 1;
    g_[Bucket(b)].word_0 = 0xAAAA;
    g_.At<ObjectRegistry>(registry).node_count = g_.At<ObjectRegistry>(registry).node_count + 1;
    return node;
  }
  // The members of a ring, from its head.
  std::vector<u32> Ring(u32 head, u32 next_offset) const {
    std::vector<u32> out;
    const u32 first = g_.Read<u32>(head);
    for (u32 m = first; m != 0 && out.size() < 1000;) {
      out.push_back(m);
      m = g_.Read<u32>(m + next_offset);
      if (m == first) break;
    }
    return out;
  }
  std::vector<u32> BucketNodes(u32 b) const { return Ring(Bucket(b).address + 8, 100); }
  std::vector<u32> FreeNodes() const { return Ring(pool + 12, 100); }
  std::vector<u32> FreeLinks() const { return Ring(pool + 20, kRegistryLinkNext); }
  s32 NodeCount() const { return g_.At<ObjectRegistry>(registry).node_count; }

  u32 registry = 0;
  u32 pool = 0;

 private:
  guest::testing::GuestEnvironment& env_;
  Guest& g_;
};

using ObjectRegistryTest = core::testing::HeapTest;

TEST_F(ObjectRegistryTest, ReleaseTakesEveryNodeOfTheObjectAndNothingElse) {
  RegistryBuilder r(env, 3);
  const u32 object = 0x40100000, other = 0x40200000;
  const u32 lone = r.AddNode(0, object, 2);  // bucket 0: the object's only node
  const u32 a = r.AddNode(1, object, 1);     // bucket 1: two nodes of the object around another
  const u32 kept = r.AddNode(1, other, 3);
  const u32 b = r.AddNode(1, object, 0);
  const u32 untouched = r.AddNode(2, other, 1);  // bucket 2: another object only
  world.lock_events.clear();

  env.Call(AddressOf(guest::world::routine::ObjectRegistryRelease), r.registry, object);

  EXPECT_EQ(g[r.Bucket(0)].count, 0);
  EXPECT_EQ(g[r.Bucket(0)].first, 0u);
  EXPECT_EQ(g[r.Bucket(0)].word_0, 0u);
  EXPECT_EQ(g[r.Bucket(1)].count, 1);
  EXPECT_EQ(r.BucketNodes(1), std::vector<u32>{kept});
  EXPECT_EQ(g[r.Bucket(1)].word_0, 0xAAAAu);
  EXPECT_EQ(r.BucketNodes(2), std::vector<u32>{untouched});
  EXPECT_EQ(r.NodeCount(), 2);
  EXPECT_EQ(r.FreeNodes(), (std::vector<u32>{lone, a, b}));
  EXPECT_EQ(r.FreeLinks().size(), 3u) << "two entries of the lone node, one of the first";
  for (const u32 node : {lone, a, b}) {
    EXPECT_EQ(g.At<ObjectRegistryNode>(node).key, 0u);
    EXPECT_EQ(g.At<ObjectRegistryNode>(node).first_link, 0u);
    EXPECT_EQ(g.At<ObjectRegistryNode>(node).link_count, 0);
  }
  EXPECT_EQ(r.Ring(kept, kRegistryLinkNext).size(), 3u) << "the other object keeps its entries";
  EXPECT_EQ(g.At<ObjectRegistryNode>(kept).link_count, 3);
  ASSERT_EQ(world.lock_events.size(), 2u);
  EXPECT_EQ(world.lock_events[0].kind, core::testing::LockEvent::kEnter);
  EXPECT_EQ(world.lock_events[1].kind, core::testing::LockEvent::kLeave);
  EXPECT_EQ(world.lock_events[0].section, world.lock_events[1].section);
  EXPECT_EQ((world.lock_events[0].section - guest::core::title::kStripeSections) % 28, 0u);

  // An object without nodes changes nothing but takes and leaves the lock.
  world.lock_events.clear();
  env.Call(AddressOf(guest::world::routine::ObjectRegistryRelease), r.registry, object);
  EXPECT_EQ(r.NodeCount(), 2);
  EXPECT_TRUE(world.AllLeft());
  EXPECT_EQ(world.lock_events.size(), 2u);
}

// A ring that ends in a zero link ends that bucket's walk there; the lock is
// left all the same.
TEST_F(ObjectRegistryTest, AZeroLinkEndsTheBucketsWalk) {
  RegistryBuilder r(env, 2);
  const u32 object = 0x40100000;
  const u32 first = r.AddNode(0, 0x40200000, 0);
  r.AddNode(0, object, 0);
  g.At<ObjectRegistryNode>(first).next = 0;  // damaged: the walk would go on at address 0
  const u32 later = r.AddNode(1, object, 0);
  env.Call(AddressOf(guest::world::routine::ObjectRegistryRelease), r.registry, object);
  EXPECT_EQ(g[r.Bucket(0)].count, 2);
  EXPECT_EQ(r.FreeNodes(), std::vector<u32>{later}) << "the next bucket is still walked";
  EXPECT_TRUE(world.AllLeft());
}

// Two guest threads release the objects of one registry, one object after
// the other; the lock must keep them apart. The release of a node's entries
// is watched to see how many threads are inside at once.
std::atomic<int> g_inside{0};
std::atomic<int> g_most_inside{0};
PPCFunc* g_release_entries = nullptr;

void WatchedReleaseEntryList(PPCContext& ctx, u8* base) {
  const int now = ++g_inside;
  int most = g_most_inside.load();
  while (now > most && !g_most_inside.compare_exchange_weak(most, now)) {
  }
  std::this_thread::sleep_for(std::chrono::microseconds(20));
  g_release_entries(ctx, base);
  --g_inside;
}

// Job record: +0 registry, +4 first object, +8 number of objects, +12 step.
u32 ReleaseObjects(Guest& g, u32 job) {
  for (u32 i = 0; i < g.Read<u32>(job + 8); ++i) {
    g.Call(guest::world::routine::ObjectRegistryRelease, g.Read<u32>(job), g.Read<u32>(job + 4) + i * g.Read<u32>(job + 12));
  }
  return 0;
}
GUEST_FUNCTION(0x82100800, ReleaseObjects);

using RegistryThreadsTest = objects::testing::KernelTest;

TEST_F(RegistryThreadsTest, TwoThreadsReleasingOnOneRegistryAreSerialised) {
  constexpr u32 kObjects = 200, kBuckets = 8;
  RegistryBuilder r(env, kBuckets);
  for (u32 o = 0; o < kObjects; ++o) {
    for (u32 k = 0; k < 2; ++k) r.AddNode((o * 3 + k) % kBuckets, 0x40100000 + o, 2);
  }
  g_release_entries = env.LinkedBody(AddressOf(guest::render::routine::ReleaseEntryList));
  ASSERT_NE(g_release_entries, nullptr);
  const qel::ppc::PPCFuncMapping watched[] = {{AddressOf(guest::render::routine::ReleaseEntryList), 0, &WatchedReleaseEntryList}};
  ASSERT_TRUE(env.binding().Patch(watched));
  g_inside = 0;
  g_most_inside = 0;
  u32 jobs[2];
  for (u32 t = 0; t < 2; ++t) {
    jobs[t] = env.Alloc(16);
    g.Write<u32>(jobs[t], r.registry);
    g.Write<u32>(jobs[t] + 4, 0x40100000 + t);
    g.Write<u32>(jobs[t] + 8, kObjects / 2);
    g.Write<u32>(jobs[t] + 12, 2);
  }
  Join({StartThread(0x82100800, jobs[0]), StartThread(0x82100800, jobs[1])});
  EXPECT_EQ(g_most_inside.load(), 1);
  EXPECT_EQ(r.NodeCount(), 0);
  EXPECT_EQ(r.FreeNodes().size(), 2 * kObjects);
  EXPECT_EQ(r.FreeLinks().size(), 4 * kObjects);
  for (u32 b = 0; b < kBuckets; ++b) {
    EXPECT_EQ(g[r.Bucket(b)].count, 0);
    EXPECT_EQ(g[r.Bucket(b)].first, 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::world
