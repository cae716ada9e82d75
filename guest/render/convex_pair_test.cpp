// The general test of two convex shapes: a distance query, and on overlap the
// penetration normal and depth by expanding a polytope over the shapes'
// Minkowski difference, then the contact features along that normal.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "guest/kit/varargs.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/render/collision_pairs.h"
#include "guest/render/epa_work.h"
#include "guest/world/collision_shapes.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/objects/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render::collision {

namespace {

namespace cl = contact_list;

constexpr u32 kFeatureSlot = 38, kSupportSlot = 39;
constexpr u32 kFeatureSize = kFeatureRecordSize;
constexpr u32 kIterations = 100;
// Stack argument n (n > 8, counted from 1) of a call from a frame, from its r1.
constexpr u32 StackSlot(u32 n) { return StackArgumentAddress(0, n - 1); }

bool IsSet(u32 byte_result) { return (byte_result & 0xFF) != 0; }

void NegateInPlace(Guest& g, u32 at) { math::Store(g, at, math::Xor(math::Load(g, at), math::Load(g, guest::core::title::kSignMask))); }

}  // namespace

// ---- The pair test ----------------------------------------------------------

u32 ConvexPairTest(Guest& g, u32 a, u32 b, u32 transform_a, u32 transform_b, u32 result) {
  constexpr u32 kArgs = 64, kDir = kArgs, kV = kDir + 16, kSimplex = kV + 16, kOuts = kSimplex + 64,
                kNormal = kOuts + 16, kDepth = kNormal + 16, kCount = kDepth + 4, kNegated = kCount + 12,
                kFeatureA = kNegated + 16, kFeatureB = kFeatureA + kFeatureSize, kRows = kFeatureB + kFeatureSize,
                kLocals = kRows + 64;
  GuestFrame frame(g, kLocals);
  const u32 at = frame.Locals(), sp = frame.StackPointer();
  std::memmove(g.Host(at + kDir), g.Host(guest::core::title::kStartDirection), 16);
  std::memset(g.Host(at + kV), 0, 16);  // a query that writes nothing reports no direction
  // The query takes the simplex output in its eighth argument (r10) and the
  // vector output in its ninth, the first stacked one, as its own argument
  // list gives them; on separation the vector is its last search direction.
  g.Write<u32>(sp + StackSlot(9), at + kV);
  g.Write<u32>(sp + StackSlot(10), at + kOuts);
  g.Write<u32>(sp + StackSlot(11), at + kOuts + 4);
  const bool overlap = IsSet(g.Call(guest::world::routine::GjkIntersect, a, b, transform_a, transform_b, at + kDir, 0u,
                                    s32(kIterations), at + kSimplex));
  math::Scalar(g);
  if (!overlap) {
    const Vec128 v = math::Load(g, at + kV);
    const float length2 = math::Dot3(g, v, v);
    math::Scalar(g);
    if (length2 > g.Read<float>(guest::core::title::kFloatZero)) {
      math::Store(g, result, v);
      g.Write<u8>(result + offsetof(ContactList, separated), 1);
      math::Normalize(g, result);
    }
    return 0;
  }

  g.Write<u32>(sp + StackSlot(9), 0);
  g.Write<u32>(sp + StackSlot(10), 0);
  g.Write<u32>(sp + StackSlot(11), at + kCount);
  math::Call(g, guest::render::routine::ExpandPolytope, a, b, transform_a, transform_b, at + kSimplex, at + kNormal, at + kDepth,
             kIterations);

  ClearFeatureRecord(g, at + kFeatureA);
  ClearFeatureRecord(g, at + kFeatureB);
  std::memmove(g.Host(at + kNegated), g.Host(at + kNormal), 16);
  NegateInPlace(g, at + kNegated);
  g.CallVirtual(a, kFeatureSlot, at + kNegated, transform_a, at + kFeatureA);
  g.CallVirtual(b, kFeatureSlot, at + kNormal, transform_b, at + kFeatureB);
  math::Scalar(g);

  const u32 before = g.Read<u32>(result + offsetof(ContactList, count));
  math::Call(g, guest::render::routine::GetVmxConstants, at + kRows);
  math::Call(g, guest::world::routine::CollideShapePair, at + kFeatureA, at + kFeatureB, result, at + kNormal, 0u, 0u, at + kRows,
             g.Read<float>(at + kDepth));
  if (g.Read<u32>(result + offsetof(ContactList, count)) == before) g.Write<u8>(result + offsetof(ContactList, flag), 1);
  return 1;
}
GUEST_FUNCTION(0x82148138, ConvexPairTest);

// r3 A, r4 B, r5 passed on, r6 unused, r7 transform of A, r8 transform of B, r9 result.
u32 MeshHullConvexPairEntry(Guest& g, u32 a, u32 b, u32 word, u32, u32 transform_a, u32 transform_b, u32 result) {
  if (!IsSet(math::Call(g, guest::render::routine::CollideShapeWithMeshPart, b, a, word, transform_b, transform_a, result))) {
    return 0;
  }
  world::collision::NegateContactNormals(g, result);
  return 1;
}
GUEST_FUNCTION(0x821485C8, MeshHullConvexPairEntry);

// ---- The Minkowski support ----------------------------------------------------

void MinkowskiSupport(Guest& g, u32 direction, u32 a, u32 b, u32 transform_a, u32 transform_b, u32 out) {
  GuestFrame frame(g, 64);
  const u32 dir = frame.Locals(), negated = dir + 16, on_a = dir + 32, on_b = dir + 48;
  std::memmove(g.Host(dir), g.Host(direction), 16);
  math::Normalize(g, dir);
  std::memmove(g.Host(negated), g.Host(dir), 16);
  NegateInPlace(g, negated);
  g.CallVirtual(a, kSupportSlot, dir, transform_a, on_a);
  g.CallVirtual(b, kSupportSlot, negated, transform_b, on_b);
  math::Store(g, out, math::Sub(g, math::Load(g, on_a), math::Load(g, on_b)));
  math::Scalar(g);
}
GUEST_FUNCTION(0x820C4220, MinkowskiSupport);

// ---- Polytope expansion -------------------------------------------------------
//
// The polytope lives in the title's one work area, its vertices, edges and
// faces made and released by the area's own routines and its faces queued on
// the area's heap; one lock serialises every caller, since the title keeps a
// single work area for all threads.

namespace {

namespace epa = epa_work;
using Point = std::array<float, 3>;

float Dot(const Point& x, const Point& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }

Point Read(const Guest& g, u32 at) { return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8)}; }
void Write(Guest& g, u32 at, const Point& p, float w) {
  for (u32 i = 0; i < 3; ++i) g.Write<float>(at + 4 * i, p[i]);
  g.Write<float>(at + 12, w);
}

u32 FaceEdge(const Guest& g, u32 face, u32 k) { return g.Read<u32>(face + offsetof(epa::FaceRecord, edges) + 4 * k); }
Point FaceNormal(const Guest& g, u32 face) { return Read(g, face + offsetof(epa::FaceRecord, plane)); }
float FaceDistance(const Guest& g, u32 face) { return g.Read<float>(face + offsetof(epa::FaceRecord, distance)); }
bool Alive(const Guest& g, u32 face) { return g.Read<u8>(face + offsetof(epa::FaceRecord, alive)) != 0; }
bool Visited(const Guest& g, u32 face) { return g.Read<u8>(face + offsetof(epa::FaceRecord, visited)) != 0; }
void Visit(Guest& g, u32 face, bool on) { g.Write<u8>(face + offsetof(epa::FaceRecord, visited), on ? 1 : 0); }
u32 EdgeWord(const Guest& g, u32 edge, u32 offset) { return g.Read<u32>(edge + offset); }

class Expansion {
 public:
  Expansion(Guest& g, u32 area) : g_(g), area_(area), frame_(g, 48) {}

  void Run(u32 a, u32 b, u32 ta, u32 tb, u32 simplex, u32 out_normal, u32 out_depth, u32 max_iterations,
           u32 max_export, u32 export_buffer, u32 iterations_out) {
    Reset();
    u32 v[4];
    for (u32 i = 0; i < 4; ++i) v[i] = g_.Call(guest::render::routine::AddVertex, area_, simplex + 16 * i);
    for (const auto& [x, y, z] : {std::array{0, 1, 2}, std::array{0, 2, 3}, std::array{0, 3, 1}, std::array{3, 2, 1}}) {
      if (g_.Call(guest::render::routine::AddFace, area_, v[x], v[y], v[z]) != 0) QueueNewFace(v[x], v[y], v[z]);
    }
    Point best = Read(g_, simplex);
    float best2 = Dot(best, best);
    for (u32 i = 1; i < 4; ++i) {
      const Point p = Read(g_, simplex + 16 * i);
      if (Dot(p, p) < best2) best = p, best2 = Dot(p, p);
    }
    u32 iterations = 0;
    const float tolerance = g_.Read<float>(guest::core::title::kFloatEpsilon);
    const float visible = g_.Read<float>(guest::core::title::kFloatZero);
    bool converged = false;
    const u32 direction = frame_.Locals(), support = direction + 16, popped = support + 16;
    while (HeapCount() != 0) {
      g_.Call(guest::world::routine::KeyedMinHeapPopMin, popped, Heap());
      const u32 f = g_.Read<u32>(popped);
      const float d = FaceDistance(g_, f);
      if (!Alive(g_, f) || d * d > best2) continue;
      if (iterations >= max_iterations || HeapCount() == 0) break;
      ++iterations;
      const Point n = FaceNormal(g_, f);
      Write(g_, direction, n, 0);
      math::Call(g_, guest::render::routine::MinkowskiSupport, direction, a, b, ta, tb, support);
      const Point w = Read(g_, support);
      if (Dot(n, w) - d < tolerance) {
        std::memmove(g_.Host(out_normal), g_.Host(f + offsetof(epa::FaceRecord, plane)), 16);
        g_.Write<float>(out_depth, d);
        converged = true;
        break;
      }
      if (Dot(w, w) < best2) best = w, best2 = Dot(w, w);
      for (const u32 e : Horizon(f, w, visible)) {
        const u32 vw = g_.Call(guest::render::routine::AddVertex, area_, support);
        const u32 ea = EdgeWord(g_, e, offsetof(epa::EdgeRecord, a)), eb = EdgeWord(g_, e, offsetof(epa::EdgeRecord, b));
        const bool first_free = EdgeWord(g_, e, offsetof(epa::EdgeRecord, face_ab)) == 0;
        const u32 from = first_free ? ea : eb, to = first_free ? eb : ea;
        if (g_.Call(guest::render::routine::AddFaceOnEdge, area_, e, from, to, vw) != 0) QueueNewFace(from, to, vw);
      }
    }
    if (!converged) {
      Write(g_, out_normal, best, 0);
      math::Normalize(g_, out_normal);
      g_.Write<float>(out_depth, std::sqrt(best2));
    }
    if (export_buffer != 0) Export(max_export, export_buffer);
    if (iterations_out != 0) g_.Write<u32>(iterations_out, iterations);
  }

 private:
  u32 Heap() const { return area_ + offsetof(epa::WorkArea, heap); }
  u32 HeapCount() const { return g_.Read<u32>(area_ + offsetof(epa::WorkArea, heap_count)); }
  u32 FaceCount() const { return g_.Read<u32>(area_ + offsetof(epa::WorkArea, face_count)); }
  u32 Face(u32 i) const { return area_ + offsetof(epa::WorkArea, faces) + epa::kFaceSize * i; }

  // The vertex set and the edge tree emptied into their pools, no faces and
  // an empty heap.
  void Reset() {
    g_.Call(guest::render::routine::OrderedTree16Clear, area_ + offsetof(epa::WorkArea, vertices));
    g_.Call(guest::render::routine::OrderedTree20Clear, area_ + offsetof(epa::WorkArea, edges));
    g_.Write<u32>(area_ + offsetof(epa::WorkArea, face_count), 0);
    g_.Write<u32>(area_ + offsetof(epa::WorkArea, heap_count), 0);
  }

  // The face the area's add has just placed last, with its vertices a, b, c:
  // initialised (its edges' face slots, its plane) and pushed on the heap by
  // its distance. The add routines place the face's edges only and leave the
  // rest to the face's own initialisation, which the expansion runs for each
  // face it adds.
  void QueueNewFace(u32 a, u32 b, u32 c) {
    const u32 face = Face(FaceCount() - 1);
    g_.Call(guest::render::routine::FaceInit, face, FaceEdge(g_, face, 0), FaceEdge(g_, face, 1), FaceEdge(g_, face, 2), a, b, c);
    const u32 entry = frame_.Locals() + 40;
    g_.Write<u32>(entry, face);
    g_.Write<float>(entry + 4, FaceDistance(g_, face));
    g_.Call(guest::world::routine::KeyedMinHeapPush, Heap(), entry);
  }

  // The faces that see w are detached; an edge left with no face leaves the
  // tree, and the edges between detached faces and the rest come back in
  // order. The stack holds at most the face capacity.
  std::vector<u32> Horizon(u32 start, const Point& w, float visible) {
    std::vector<u32> stack{start}, horizon;
    Visit(g_, start, true);
    while (!stack.empty()) {
      const u32 face = stack.back();
      stack.pop_back();
      if (!Alive(g_, face)) continue;
      const u32 edges[3] = {FaceEdge(g_, face, 0), FaceEdge(g_, face, 1), FaceEdge(g_, face, 2)};
      Visit(g_, face, false);
      g_.Call(guest::objects::routine::UnlinkThreeNeighbours, face);
      for (const u32 e : edges) {
        const u32 ab = EdgeWord(g_, e, offsetof(epa::EdgeRecord, face_ab)), ba = EdgeWord(g_, e, offsetof(epa::EdgeRecord, face_ba));
        if (ab == 0 && ba == 0) {
          g_.Call(guest::render::routine::RemoveEdge, area_, e);
          continue;
        }
        const u32 h = ab != 0 ? ab : ba;
        if (Visited(g_, h)) continue;
        if (Dot(FaceNormal(g_, h), w) - FaceDistance(g_, h) > visible) {
          if (stack.size() >= epa::kMaxFaces) continue;  // refused: the stack holds the face capacity
          Visit(g_, h, true);
          stack.push_back(h);
        } else if (horizon.size() < 3 * epa::kMaxFaces) {
          horizon.push_back(e);
        }
      }
    }
    return horizon;
  }

  // Each live face, while fewer than `most` are written: its corners (the
  // vertex each edge starts from along the face) and the word 255.
  void Export(u32 most, u32 buffer) {
    u32 written = 0;
    for (u32 i = 0; i < FaceCount() && written < most; ++i) {
      const u32 face = Face(i);
      if (!Alive(g_, face)) continue;
      const u32 record = buffer + 80 * written++;
      for (u32 k = 0; k < 3; ++k) {
        const u32 e = FaceEdge(g_, face, k);
        const bool along = EdgeWord(g_, e, offsetof(epa::EdgeRecord, face_ab)) == face;
        const u32 corner = EdgeWord(g_, e, along ? offsetof(epa::EdgeRecord, a) : offsetof(epa::EdgeRecord, b));
        std::memmove(g_.Host(record + 16 * k), g_.Host(corner), 16);
      }
      g_.Write<u32>(record + 64, 255);
    }
  }

  Guest& g_;
  u32 area_;
  GuestFrame frame_;  // the support's direction and point, a popped entry, a pushed entry
};

std::mutex& PolytopeLock() {
  static std::mutex lock;
  return lock;
}

// The title's work area is built on the first expansion, under the lock, for
// the guest callers of its routines; its handler at exit is registered then.
void BuildWorkAreaOnce(Guest& g) {
  const u32 guard = g.Read<u32>(guest::render::title::kWorkAreaGuard);
  if ((guard & 1) != 0) return;
  g.Write<u32>(guest::render::title::kWorkAreaGuard, guard | 1);
  g.Call(guest::render::routine::PoolRecordInit, guest::render::title::kWorkArea);
  g.Call(guest::console::routine::AtExit, AddressOf(guest::render::routine::DestroyWorkArea));
}

}  // namespace

void ExpandPolytope(Guest& g, u32 a, u32 b, u32 transform_a, u32 transform_b, u32 simplex, u32 out_normal,
                    u32 out_depth, u32 max_iterations) {
  const u32 sp = g.ctx.r1.u32;
  const u32 max_export = g.Read<u32>(sp + StackSlot(9)), export_buffer = g.Read<u32>(sp + StackSlot(10)),
            iterations_out = g.Read<u32>(sp + StackSlot(11));
  const std::lock_guard hold(PolytopeLock());
  BuildWorkAreaOnce(g);
  Expansion(g, guest::render::title::kWorkArea)
      .Run(a, b, transform_a, transform_b, simplex, out_normal, out_depth, max_iterations, max_export, export_buffer,
           iterations_out);
  math::Scalar(g);
}
GUEST_FUNCTION(0x82147BE8, ExpandPolytope);

}  // namespace corvale::guest::render::collision
