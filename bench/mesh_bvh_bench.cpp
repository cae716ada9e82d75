// MeshBvh::QueryA against the same walk as plain host code (see kAbout).
//   build/default/bench/corvale_bench_mesh_bvh [trials]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/spare_code_addresses.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

// Builds one random box hierarchy as native structs, copies it into guest memory, and times the
// guest query against HostQuery over the native copy. The guest query's box test, hit recording
// and provider calls land in small functions defined here, which read the shared g_ray and
// g_handles and count in g_hits. Run fills those globals before the first guest call, then
// requires one round of both walks to record the same nonzero number of hits before it times them.
// The count has to stay below 65,536, as entry keys are 16 bits wide.
constexpr u32 kTriangles = 20000;

constexpr char kAbout[] =
    "MeshBvh::QueryA (a ray against a mesh hierarchy of 20,000 triangles in guest memory, called through its\n"
    "guest address) against the same walk written as plain host code over native structs (explicit stack of\n"
    "256, the same slab test, the same provider calls and filters). Goal: at most 4 times the host walk.";

struct Box {
  float min[3], max[3];
};
struct Ray {
  float origin[3], direction[3], length;
};

// The slab test of both sides: the origin inside, or the slabs overlapping
// within the ray's length.
bool HostRayHitsBox(const Ray& r, const Box& b) {
  bool inside = true;
  for (int k = 0; k < 3; ++k) inside = inside && b.min[k] <= r.origin[k] && r.origin[k] <= b.max[k];
  if (inside) return true;
  // Starting at 0 rejects boxes behind the origin, and starting far at the length rejects those
  // beyond the end of the ray.
  float near = 0.0f, far = r.length;
  for (int k = 0; k < 3; ++k) {
    // A ray parallel to this slab never crosses its faces, so the origin alone decides. Dividing
    // here would give an infinity, and a NaN with the origin exactly on a face.
    if (r.direction[k] == 0.0f) {
      if (r.origin[k] < b.min[k] || r.origin[k] > b.max[k]) return false;
      continue;
    }
    const float inv = 1.0f / r.direction[k];
    float t0 = (b.min[k] - r.origin[k]) * inv, t1 = (b.max[k] - r.origin[k]) * inv;
    // A negative direction meets the max face first. From x = -60 with direction 0.99, a box from
    // -50 to -48 gives about 10.1 and 12.1 and needs no swap.
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0);
    far = std::min(far, t1);
    if (near > far) return false;
  }
  return true;
}

// The guest side's box test, hit record and provider slots.
Ray g_ray;
u32 g_hits = 0;
// r4 holds the address of a box with min at 0 and max at 16, the layout Run writes. The ray comes
// from g_ray, not from guest memory, so both walks test the very same one. The answer goes back in
// r3.
void BenchRayHitsBox(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  Box b;
  for (u32 k = 0; k < 3; ++k) {
    b.min[k] = g.Read<float>(ctx.r4.u32 + 4 * k);
    b.max[k] = g.Read<float>(ctx.r4.u32 + 16 + 4 * k);
  }
  ctx.r3.u64 = HostRayHitsBox(g_ray, b) ? 1 : 0;
}
HOST_OVERRIDE(0x82262E58, BenchRayHitsBox);
void BenchRecordHit(PPCContext& ctx, u8*) {
  ++g_hits;
  (void)ctx;
}
HOST_OVERRIDE(0x820B7E70, BenchRecordHit);
void BenchSetFrame(PPCContext&, u8*) {}
HOST_OVERRIDE(0x820B7DF0, BenchSetFrame);

std::vector<u32> g_handles;  // element key -> object handle
// Stores the handle at the address in r3. The key is the low 16 bits of r5 and must be an index
// that Run has already filled in g_handles.
void ProviderObject(PPCContext& ctx, u8* base) { Guest(ctx, base).Write<u32>(ctx.r3.u32, g_handles[ctx.r5.u32 & 0xFFFF]); }
// Answers with two zero words at r3, the counterpart of the nullptr that Provider::Member returns.
void ProviderMember(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  g.Write<u32>(ctx.r3.u32, 0);
  g.Write<u32>(ctx.r3.u32 + 4, 0);
}

// The host peer.
struct HostObject {
  u32 categories;
};
struct HostProvider {
  virtual ~HostProvider() = default;
  virtual const HostObject* Object(u16 key) const = 0;
  virtual const void* Member(u16 key) const = 0;
};
struct Provider final : HostProvider {
  std::vector<HostObject> objects;
  // The pointer is into the vector, so objects must not grow while a walk is using it; Run
  // finishes filling it first.
  const HostObject* Object(u16 key) const override { return &objects[key]; }
  const void* Member(u16) const override { return nullptr; }
};
// In an inner node the top three bits of word say which children exist and the low 29 bits give
// the index of the first. With those bits clear, word is the index of the leaf's first entry.
struct HostNode {
  u32 word, box;
};
// A leaf's entries are consecutive, and 0x8000 in flags marks the last of them. key picks the
// object the provider returns.
struct HostEntry {
  u32 box;
  u16 flags, key;
};
struct HostMesh {
  std::vector<Box> boxes;
  std::vector<HostNode> nodes;
  std::vector<HostEntry> entries;
};
u32 g_host_hits = 0;
__attribute__((noinline)) void HostRecordHit(const HostObject*, u32) { ++g_host_hits; }

// Depth-first walk from node 0. Mode 2 skips the box tests for a node and its entries; the root
// starts at 1 and a passed test yields 1, so in this benchmark the boxes are tested all the way
// down.
void HostQuery(const HostMesh& mesh, const HostProvider& provider, const Ray& ray, u32 mask) {
  struct Entry {
    u32 node, mode;
  };
  std::array<Entry, 256> stack;
  u32 depth = 0;
  stack[depth++] = {0, 1};
  while (depth != 0) {
    const Entry e = stack[--depth];
    u32 mode = e.mode;
    const HostNode& n = mesh.nodes[e.node];
    if (mode != 2) {
      mode = HostRayHitsBox(ray, mesh.boxes[n.box]) ? 1 : 0;
      if (mode == 0) continue;
    }
    if (n.word & 0xE0000000u) {
      u32 child = n.word & 0x1FFFFFFF;
      // Existing children are stored next to each other, so the index advances per set bit. The
      // last one pushed is visited first. A full stack drops children; this tree needs at most 14
      // places.
      for (const u32 bit : {0x80000000u, 0x40000000u, 0x20000000u}) {
        if ((n.word & bit) && depth < stack.size()) stack[depth++] = {child++, mode};
      }
      continue;
    }
    for (u32 i = n.word; i < mesh.entries.size(); ++i) {
      const HostEntry& entry = mesh.entries[i];
      const HostObject* object = provider.Object(entry.key);
      provider.Member(entry.key);
      // The category filter comes before the box test, so entries outside the mask cost no slab
      // arithmetic.
      if (object != nullptr && (object->categories & mask) != 0 && (mode == 2 || HostRayHitsBox(ray, mesh.boxes[entry.box]))) {
        HostRecordHit(object, i);
      }
      if (entry.flags & 0x8000) break;
    }
  }
}

int Run(int trials) {
  // Guest virtual calls go to guest code addresses, so the two provider functions need addresses
  // of their own. They are bound when the environment is constructed and put into the guest vtable
  // further down.
  const auto [kObjectSlot, kMemberSlot] = bench::SpareCodeAddresses<2>();
  const BindingRecord extra[] = {
      {kObjectSlot, BindingKind::kBody, {}, 0, 0, ProviderObject, "ProviderObject", "provider object", __FILE__, nullptr, nullptr},
      {kMemberSlot, BindingKind::kBody, {}, 0, 0, ProviderMember, "ProviderMember", "provider member", __FILE__, nullptr, nullptr},
  };
  guest::testing::GuestEnvironment env(extra);
  math::testing::PutMathTitleData(env);
  Guest& g = env.g();
  // The fixed seed makes runs repeat the same sequence of random numbers.
  std::mt19937 rng(20000);
  std::uniform_real_distribution<float> pos(-50.0f, 50.0f), size(0.5f, 4.0f);

  // Triangles' boxes along a random order, a binary hierarchy over runs of
  // four entries sorted on x, y, z in turn.
  HostMesh host;
  std::vector<Box> triangles(kTriangles);
  for (Box& b : triangles) {
    for (int k = 0; k < 3; ++k) b.max[k] = (b.min[k] = pos(rng)) + size(rng);
  }
  // Sorting rearranges these indices and leaves the boxes where they are.
  std::vector<u32> order(kTriangles);
  for (u32 i = 0; i < kTriangles; ++i) order[i] = i;
  // The root and its box must exist before build runs, because build fills in node n and never
  // creates it.
  host.nodes.push_back({0, 0});
  host.boxes.push_back({});
  auto merge = [](Box& into, const Box& b) {
    for (int k = 0; k < 3; ++k) {
      into.min[k] = std::min(into.min[k], b.min[k]);
      into.max[k] = std::max(into.max[k], b.max[k]);
    }
  };
  // The lambda receives itself as self, since it cannot name itself while being defined. Nodes and
  // boxes are reached by index throughout, as the vectors may reallocate during the recursion.
  auto build = [&](auto& self, u32 n, u32 first, u32 count, int axis) -> void {
    // An inside-out box, so the first merge replaces all six bounds.
    Box box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    if (count <= 4) {
      host.nodes[n].word = static_cast<u32>(host.entries.size());
      for (u32 i = first; i < first + count; ++i) {
        host.boxes.push_back(triangles[order[i]]);
        // The key equals the entry's own position, which is also the index of its object and
        // handle.
        host.entries.push_back({static_cast<u32>(host.boxes.size() - 1), static_cast<u16>(i + 1 == first + count ? 0x8000 : 0),
                                static_cast<u16>(host.entries.size())});
        merge(box, triangles[order[i]]);
      }
    } else {
      std::sort(order.begin() + first, order.begin() + first + count,
                [&](u32 a, u32 b) { return triangles[a].min[axis] < triangles[b].min[axis]; });
      // Both children are appended before either is built. That keeps them adjacent, so one index
      // in word covers both.
      const u32 child = static_cast<u32>(host.nodes.size());
      host.nodes[n].word = 0xC0000000u | child;
      for (int c = 0; c < 2; ++c) {
        host.nodes.push_back({0, static_cast<u32>(host.boxes.size())});
        host.boxes.push_back({});
      }
      const u32 half = count / 2;
      self(self, child, first, half, (axis + 1) % 3);
      self(self, child + 1, first + half, count - half, (axis + 1) % 3);
      merge(box, host.boxes[host.nodes[child].box]);
      merge(box, host.boxes[host.nodes[child + 1].box]);
    }
    // Written last, since an inner node's box is known only after its children have been built.
    host.boxes[host.nodes[n].box] = box;
  };
  build(build, 0, 0, kTriangles, 0);

  // The same in guest memory: boxes, nodes, the counted entry array, the
  // provider and one live object per element (a quarter outside the mask).
  const u32 boxes = env.Alloc(32 * static_cast<u32>(host.boxes.size()));
  for (size_t i = 0; i < host.boxes.size(); ++i) {
    for (u32 k = 0; k < 3; ++k) {
      g.Write<float>(boxes + 32 * static_cast<u32>(i) + 4 * k, host.boxes[i].min[k]);
      g.Write<float>(boxes + 32 * static_cast<u32>(i) + 16 + 4 * k, host.boxes[i].max[k]);
    }
  }
  const u32 nodes = env.Alloc(8 * static_cast<u32>(host.nodes.size()));
  for (size_t i = 0; i < host.nodes.size(); ++i) {
    g.Write<u32>(nodes + 8 * static_cast<u32>(i), host.nodes[i].word);
    g.Write<u32>(nodes + 8 * static_cast<u32>(i) + 4, host.nodes[i].box);
  }
  // The array starts 16 bytes into the block, leaving room for the element count in the word just
  // before it.
  const u32 entries = env.Alloc(24 * kTriangles + 16) + 16;
  g.Write<u32>(entries - 4, kTriangles);
  Provider provider;
  for (u32 i = 0; i < kTriangles; ++i) {
    const u32 e = entries + 24 * i;
    g.Write<u32>(e + 16, host.entries[i].box);
    g.Write<u16>(e + 20, host.entries[i].flags);
    g.Write<u16>(e + 22, host.entries[i].key);
    const u32 categories = i % 4 == 3 ? 2 : 1;
    provider.objects.push_back({categories});
    // Slots start at 1 and do not repeat for 20,000 objects. The table entry and the handle stored
    // in the object have to agree. For i = 3 the slot is 4, the handle 0x10004 and the category 2,
    // which mask 1 filters out.
    const u32 object = env.Alloc(96), slot = 1 + (i % 60000), handle = (1u << 16) | slot;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(object + 88, categories);
    g_handles.push_back(handle);
  }
  const u32 mesh = env.Alloc(240);
  g.Write<u32>(mesh + 224, boxes);
  g.Write<u32>(mesh + 228, nodes);
  g.Write<u32>(mesh + 232, entries);
  const u32 vtable = env.Alloc(96), guest_provider = env.Alloc(16);
  g.Write<u32>(vtable + 84, kMemberSlot);
  g.Write<u32>(vtable + 88, kObjectSlot);
  g.Write<u32>(guest_provider, vtable);
  const u32 query = env.Alloc(512);
  g.Write<u32>(query + 128, 1);
  // Starts left of the lowest possible x, -50, and is long enough to leave the mesh on the far
  // side.
  g_ray = {{-60, -2, -3}, {0.99f, 0.1f, 0.05f}, 200};

  auto guest_round = [&] { g.Call(guest::render::routine::QueryTreeShapeA, query, guest_provider, mesh, 0u, 0u, 0u, 0u); };
  auto host_round = [&] { HostQuery(host, provider, g_ray, 1); };
  g_hits = g_host_hits = 0;
  guest_round();
  host_round();
  // Zero hits on both sides would agree as well, but then the hit path would not be measured, so
  // that fails too.
  if (g_hits != g_host_hits || g_hits == 0) {
    std::fprintf(stderr, "the walks disagree: %u hits recorded by the guest walk, %u by the host walk\n", g_hits, g_host_hits);
    return bench::kRunFailed;
  }
  // Saved now because the timed rounds keep adding to g_hits.
  const u32 hits = g_hits;
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("MeshBvh::QueryA, %u triangles (%u hits): %10.1f ns per query\n", kTriangles, hits, r.a_ns);
  std::printf("host walk over native structs:         %10.1f ns per query\n", r.b_ns);
  return bench::Report("guest walk / host walk", r, bench::AtMost(4.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::render

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::render::kAbout, 101, corvale::guest::render::Run);
}
