// CollisionPair::RespondToContacts against the same clustering as plain host
// code (see kAbout).
//   build/default/bench/corvale_bench_collision [trials]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/spare_code_addresses.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/collision_world.h"
#include "guest/world/collision_shapes.h"
#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render::collision {
namespace {

// Four normals in turn give eight contacts to each cluster. HostCluster::members and HostAdd's
// limit hold 32, so even a single cluster could take the whole list.
constexpr u32 kContacts = 32;
// Compared with the dot product of two unit normals, so 0.9 allows about 26 degrees between them.
constexpr float kThreshold = 0.9f;

constexpr char kAbout[] =
    "CollisionPair::RespondToContacts (a list of 32 contacts over four normals in guest memory, called through\n"
    "its guest address: clustering, persistence records and one solver record per contact and per cluster,\n"
    "the solver entries and surface lookups stubbed) against a host C++ twin doing the same clustering,\n"
    "persistence lookups (a list of records pushed at its front, walked as the pair walks its own) and\n"
    "record calls over native structs; both sides must keep the same records. Goal: at most 3.5 times the twin.";

// ---- Guest side: stubbed neighbours -----------------------------------------

u32 g_surface = 0, g_response = 0, g_pool = 0, g_pool_next = 0, g_records = 0;
// Writes the same two words whatever the input, so key lookups cost next to nothing and don't vary
// between contacts.
void StubKey(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  g.Write<u32>(ctx.r3.u32, 1);
  g.Write<u32>(ctx.r3.u32 + 4, 2);
}
HOST_OVERRIDE(0x820F5DF0, StubKey);
void StubSecondKey(PPCContext& ctx, u8* base) { StubKey(ctx, base); }
HOST_OVERRIDE(0x82139258, StubSecondKey);
// The global is read when the stub is called, not when it is bound, which lets Run allocate the
// block after the environment exists.
void StubSurface(PPCContext& ctx, u8*) { ctx.r3.u64 = g_surface; }
HOST_OVERRIDE(0x820C53A8, StubSurface);
void StubSecondSurface(PPCContext& ctx, u8*) { ctx.r3.u64 = g_surface; }
HOST_OVERRIDE(0x82139378, StubSecondSurface);
void StubPairRecord(PPCContext& ctx, u8*) { ctx.r3.u64 = g_response; }
HOST_OVERRIDE(0x820F3690, StubPairRecord);
// Shares its counter with StubClusterRecord, so the total covers contact and cluster records
// together. Counting up before returning makes the first result 1 rather than 0.
void StubRecord(PPCContext& ctx, u8*) { ctx.r3.u64 = ++g_records; }
HOST_OVERRIDE(0x820C8440, StubRecord);
void StubClusterRecord(PPCContext& ctx, u8*) { ctx.r3.u64 = ++g_records; }
HOST_OVERRIDE(0x820C8750, StubClusterRecord);
void StubFinish(PPCContext&, u8*) {}
HOST_OVERRIDE(0x820C54B0, StubFinish);
// The record pool: a ring of 20-byte blocks handed out in turn.
void PoolAllocate(PPCContext& ctx, u8*) {
  // Blocks lie 32 bytes apart and the index wraps at 256, which must match the 32 * 256 bytes that
  // Run allocates. A round takes 32 blocks, so a block comes round again after eight rounds, when
  // the list it was on has long been reset.
  ctx.r3.u64 = g_pool + 32 * (g_pool_next++ % 256);
}

// ---- Host twin ----------------------------------------------------------------

struct V {
  float x, y, z;
};
struct HostContact {
  V normal, first, second;
  float depth;
  u32 key_a, key_b;
};
// Until HostFinish runs, the vectors and the depth are running sums; afterwards they are averages
// and the normal has unit length. finished tells the two states apart. members holds indices into
// the contact list, and record the number of the first contact's solver record.
struct HostCluster {
  V normal{}, first{}, second{};
  float depth = 0;
  int count = 0;
  std::array<u32, 32> members{};
  bool finished = false;
  u32 record = 0;
};
// The pair's persistence records: a list pushed at its front, as the pair
// keeps them, from a ring of records handed out in turn.
struct HostPersistent {
  u32 key_a, key_b;
  u16 state;
  HostPersistent* next;
};
// head and next point into pool, so a copy of this struct would still be linked to the original's
// records.
struct HostPersistentList {
  std::array<HostPersistent, 256> pool{};
  u32 pool_next = 0;
  HostPersistent* head = nullptr;
  u32 count = 0;
  // Leaves pool_next alone, so records go on being handed out round the ring, as PoolAllocate does
  // on the guest side.
  void Clear() {
    head = nullptr;
    count = 0;
  }
};
u32 g_host_records = 0;
// Kept out of line so that each record costs the twin a real call, as it does the guest routine.
__attribute__((noinline)) u32 HostAddRecord(const V&, const V&, const V&, const HostPersistent*) { return ++g_host_records; }
__attribute__((noinline)) u32 HostAddCluster(const HostCluster&) { return ++g_host_records; }

float Dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// An empty cluster takes any contact. An open one holds a sum of normals, which is scaled to unit
// length in a copy before the test; a sum of zero length is left alone and then fails the test, as
// its dot product is 0.
bool HostAccepts(const HostCluster& c, const HostContact& k) {
  if (c.count == 0) return true;
  V n = c.normal;
  if (!c.finished) {
    const float len = std::sqrt(Dot(n, n));
    if (len != 0.0f) n = {n.x / len, n.y / len, n.z / len};
  }
  return Dot(k.normal, n) > kThreshold;
}
void HostAdd(HostCluster& c, const HostContact& k, u32 index) {
  // A full cluster ignores the contact without telling the caller; the check keeps the write below
  // inside members.
  if (c.count >= 32) return;
  c.normal = {c.normal.x + k.normal.x, c.normal.y + k.normal.y, c.normal.z + k.normal.z};
  c.first = {c.first.x + k.first.x, c.first.y + k.first.y, c.first.z + k.first.z};
  c.second = {c.second.x + k.second.x, c.second.y + k.second.y, c.second.z + k.second.z};
  c.depth += k.depth;
  c.members[c.count++] = index;
}
void HostFinish(HostCluster& c) {
  // One contact is its own average, and an empty cluster must not reach the divisions. For eight
  // contacts facing (0, 0, 1) the sum (0, 0, 8) becomes (0, 0, 1) again, and the depths 0, 0.04 up
  // to 0.28 add up to 1.12 and average 0.14.
  if (c.count >= 2) {
    const float len = std::sqrt(Dot(c.normal, c.normal));
    c.normal = {c.normal.x / len, c.normal.y / len, c.normal.z / len};
    const float s = 1.0f / static_cast<float>(c.count);
    c.first = {c.first.x * s, c.first.y * s, c.first.z * s};
    c.second = {c.second.x * s, c.second.y * s, c.second.z * s};
    c.depth *= s;
  }
  c.finished = true;
}

// Works in three stages: contacts are sorted into clusters, the clusters are averaged, then the
// records are made. The result is the number of clusters used.
u32 HostRespond(const std::vector<HostContact>& list, HostPersistentList& persistent) {
  std::array<HostCluster, 10> clusters{};
  // Cluster 0 counts as used from the start, so an empty list still returns 1 and makes one
  // cluster record.
  u32 used = 1, current = 0;
  float deepest = 0;
  for (u32 k = 0; k < list.size(); ++k) {
    deepest = std::max(deepest, list[k].depth);
    // The cluster that took the last contact is asked first, so a run of contacts with similar
    // normals needs no search.
    if (HostAccepts(clusters[current], list[k])) {
      HostAdd(clusters[current], list[k], k);
      continue;
    }
    // With nine clusters in use, a contact that the current one refuses is left out, without
    // asking the others.
    if (used >= 9) continue;
    u32 target = current + 1;
    if (used != 1) {
      // The search stops at the first unused cluster at the latest, because an empty one accepts
      // everything. At most eight are in use here, so target stays below 10.
      for (target = 0; target < 10; ++target) {
        if (target != current && HostAccepts(clusters[target], list[k])) break;
      }
    }
    // Has to come before HostAdd, which makes the count non-zero and would hide that the cluster
    // is new.
    if (clusters[target].count == 0) ++used;
    current = target;
    HostAdd(clusters[target], list[k], k);
  }
  for (u32 i = 0; i < used; ++i) HostFinish(clusters[i]);
  for (u32 i = 0; i < used; ++i) {
    for (int j = 0; j < clusters[i].count; ++j) {
      const HostContact& c = list[clusters[i].members[j]];
      HostPersistent* found = nullptr;
      for (HostPersistent* p = persistent.head; p != nullptr; p = p->next) {
        // A record whose state has bit 2 set was already matched and is passed over. A new record
        // starts at 0, so a second contact with the same keys can still find it.
        if ((p->state & 2) == 0 && p->key_a == c.key_a && p->key_b == c.key_b) {
          found = p;
          break;
        }
      }
      if (found != nullptr) {
        found->state = 2;
      } else if (persistent.count < 127) {
        found = &persistent.pool[persistent.pool_next++ % persistent.pool.size()];
        *found = {c.key_a, c.key_b, 0, persistent.head};
        persistent.head = found;
        ++persistent.count;
      }
      const V negated{-c.normal.x, -c.normal.y, -c.normal.z};
      const u32 record = HostAddRecord(negated, c.first, c.second, found);
      // Only the first contact's record number is kept for the cluster.
      if (j == 0) clusters[i].record = record;
    }
  }
  for (u32 i = 0; i < used; ++i) HostAddCluster(clusters[i]);
  return used;
}

int Run(int trials) {
  const auto [kPoolSlot] = bench::SpareCodeAddresses<1>();
  const BindingRecord extra[] = {
      {kPoolSlot, BindingKind::kBody, {}, 0, 0, PoolAllocate, "PoolAllocate", "record pool", __FILE__, nullptr, nullptr},
  };
  guest::testing::GuestEnvironment env(extra);
  math::testing::PutMathTitleData(env);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  // Sets the sign bit in the first three lanes only, so a vector negated with this mask keeps its
  // fourth lane.
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kSignMask + 4 * i, i < 3 ? 0x80000000u : 0u);
  env.PutTitle<float>(guest::core::title::kFacingThreshold, kThreshold);
  env.PutTitle<float>(guest::input::title::kDefaultLimit, 100.0f);
  Guest& g = env.g();
  g_surface = env.Alloc(128);
  g.Write<u32>(g_surface + 88, 1);
  g_response = env.Alloc(64);
  g_pool = env.Alloc(32 * 256);
  const u32 vtable = env.Alloc(64), pool = env.Alloc(16);
  // Byte 16 is the fifth four-byte slot. The allocator's address is in the title data, its first
  // word is the vtable, and this slot leads to PoolAllocate.
  g.Write<u32>(vtable + 16, kPoolSlot);
  g.Write<u32>(pool, vtable);
  g.Write<u32>(guest::core::title::kContactRecordAllocator, pool);

  const u32 a = env.Alloc(sizeof(CollisionBody)), b = env.Alloc(sizeof(CollisionBody));
  g.At<CollisionBody>(a).react_mask = 1;
  const u32 pair = env.Alloc(sizeof(PairNode));
  g.At<PairNode>(pair).first = a;
  g.At<PairNode>(pair).second = b;
  const u32 list = env.Alloc(sizeof(world::collision::ContactList));
  std::vector<HostContact> host;
  // The closest two are (0, 1, 0) and (0.6, 0.8, 0) with a dot product of 0.8. That is below
  // kThreshold, so the list gives exactly four clusters.
  const V normals[4] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0.6f, 0.8f, 0}};
  for (u32 k = 0; k < kContacts; ++k) {
    const V n = normals[k % 4];
    // The keys k and 7k differ for each contact, so no lookup finds a match and each walks the
    // whole list so far: 0 + 1 + ... + 31 = 496 records in a round.
    const HostContact c{n, {static_cast<float>(k), 1, 2}, {static_cast<float>(k), 1, 1.5f}, 0.01f * static_cast<float>(k), k, 7 * k};
    host.push_back(c);
    // Contacts start 32 bytes into the list and take 64 bytes each, so contact 3 is at +224. Three
    // vectors of four floats fill the first 48 bytes, then come the depth and the two keys.
    const u32 at = list + 32 + 64 * k;
    const float words[12] = {n.x, n.y, n.z, 0, c.first.x, c.first.y, c.first.z, 1, c.second.x, c.second.y, c.second.z, 1};
    for (u32 i = 0; i < 12; ++i) g.Write<float>(at + 4 * i, words[i]);
    g.Write<float>(at + 48, c.depth);
    g.Write<u32>(at + 52, c.key_a);
    g.Write<u32>(at + 56, c.key_b);
  }
  g.Write<u32>(list + 20, kContacts);

  // Each round answers a fresh pair (no persistence records yet).
  HostPersistentList persistent;
  auto guest_round = [&] {
    g.At<PairNode>(pair).persistent_head = 0;
    g.At<PairNode>(pair).persistent_count = 0;
    g.Call(guest::render::routine::CollisionPairRespondToContacts, pair, list, 0u, 0u, 0u, 0.5f);
  };
  auto host_round = [&] {
    persistent.Clear();
    HostRespond(host, persistent);
  };
  g_records = g_host_records = 0;
  guest_round();
  host_round();
  // Agreement alone isn't enough: the total must be 32 contact records plus 4 cluster records, so
  // a routine that returned early on both sides would fail here.
  if (g_records != g_host_records || g_records != kContacts + 4) {
    std::fprintf(stderr, "the sides disagree: %u records made by the guest routine, %u by the host twin\n", g_records, g_host_records);
    return bench::kRunFailed;
  }
  // Both sides keep the same persistence records, in the same order.
  {
    u32 guest_count = 0;
    u32 record = g.At<PairNode>(pair).persistent_head;
    const HostPersistent* host_record = persistent.head;
    // Walks both lists in step. Both push at the front, so the head is the last contact of the
    // last cluster, with keys 31 and 217. The bound of 256 ends the walk if the guest list loops
    // back on itself.
    for (; record != 0 && host_record != nullptr && guest_count <= 256;
         record = g.Read<u32>(record + offsetof(PersistentContact, next)), host_record = host_record->next) {
      if (g.Read<u32>(record + offsetof(PersistentContact, key_first)) != host_record->key_a ||
          g.Read<u32>(record + offsetof(PersistentContact, key_second)) != host_record->key_b ||
          g.Read<u16>(record + offsetof(PersistentContact, state)) != host_record->state) {
        std::fprintf(stderr, "the sides disagree on persistence record %u\n", guest_count);
        return bench::kRunFailed;
      }
      ++guest_count;
    }
    // The walk stops when either list ends, so a record left on one side means that the lengths
    // differ. The stored counts are checked as well.
    if (record != 0 || host_record != nullptr || guest_count != persistent.count ||
        g.At<PairNode>(pair).persistent_count != persistent.count) {
      std::fprintf(stderr, "the sides keep different numbers of persistence records\n");
      return bench::kRunFailed;
    }
  }
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("CollisionPair::RespondToContacts, %u contacts: %10.1f ns per list\n", kContacts, r.a_ns);
  std::printf("host twin over native structs:       %10.1f ns per list\n", r.b_ns);
  return bench::Report("guest response / host twin", r, bench::AtMost(3.5)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::render::collision

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::render::collision::kAbout, 101,
                                        corvale::guest::render::collision::Run);
}
