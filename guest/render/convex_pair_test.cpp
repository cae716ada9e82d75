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
// The polytope lives in host structures with the capacities of the title's
// work area (200 faces, 1000 heap entries); one lock serialises every caller,
// since the title keeps a single work area for all threads.

namespace {

using Point = std::array<float, 3>;

float Dot(const Point& x, const Point& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }
Point Minus(const Point& x, const Point& y) { return {x[0] - y[0], x[1] - y[1], x[2] - y[2]}; }
Point Cross(const Point& x, const Point& y) {
  return {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
}

constexpr size_t kMaxFaces = 200, kMaxHeap = 1000, kMaxVertices = 3 * kMaxFaces, kMaxEdges = 3 * kMaxFaces;

struct Edge {
  int a, b;
  int face_ab = -1, face_ba = -1;  // the face using it a->b, and b->a
  bool live = true;
};
struct Face {
  int edge[3];
  int vertex[3];
  Point normal;
  float distance;
  bool alive;
  bool visited;
};

class Polytope {
 public:
  explicit Polytope(Guest& g) : g_(g) {}

  int AddVertex(const Point& p) {
    for (size_t i = 0; i < vertices_.size(); ++i) {
      if (vertices_[i] == p) return static_cast<int>(i);
    }
    if (vertices_.size() >= kMaxVertices) return -1;
    vertices_.push_back(p);
    return static_cast<int>(vertices_.size() - 1);
  }
  int FindOrAddEdge(int a, int b) {
    for (size_t i = 0; i < edges_.size(); ++i) {
      const Edge& e = edges_[i];
      if (e.live && ((e.a == a && e.b == b) || (e.a == b && e.b == a))) return static_cast<int>(i);
    }
    if (edges_.size() >= kMaxEdges) return -1;
    edges_.push_back(Edge{a, b});
    return static_cast<int>(edges_.size() - 1);
  }
  // Adds the face (a, b, c) with its first edge given (or looked up); false
  // when the face, its edges or the heap cannot be had.
  bool AddFace(int first_edge, int a, int b, int c) {
    if (faces_.size() >= kMaxFaces || heap_.size() >= kMaxHeap || a < 0 || b < 0 || c < 0) return false;
    const int e0 = first_edge >= 0 ? first_edge : FindOrAddEdge(a, b);
    const int e1 = FindOrAddEdge(b, c);
    const int e2 = FindOrAddEdge(c, a);
    if (e0 < 0 || e1 < 0 || e2 < 0) return false;
    Face f{{e0, e1, e2}, {a, b, c}, {}, 0, true, false};
    f.normal = Normalized(Cross(Minus(vertices_[b], vertices_[a]), Minus(vertices_[c], vertices_[a])));
    f.distance = Dot(f.normal, vertices_[a]);
    const int index = static_cast<int>(faces_.size());
    const int corners[3][2] = {{a, b}, {b, c}, {c, a}};
    for (int k = 0; k < 3; ++k) {
      Edge& e = edges_[f.edge[k]];
      (e.a == corners[k][0] ? e.face_ab : e.face_ba) = index;
    }
    faces_.push_back(f);
    heap_.push_back({f.distance, index});
    std::push_heap(heap_.begin(), heap_.end(), Later);
    return true;
  }

  void Run(u32 a, u32 b, u32 ta, u32 tb, u32 simplex, u32 out_normal, u32 out_depth, u32 max_iterations,
           u32 max_export, u32 export_buffer, u32 iterations_out) {
    Point points[4];
    int v[4];
    for (u32 i = 0; i < 4; ++i) {
      points[i] = Read(simplex + 16 * i);
      v[i] = AddVertex(points[i]);
    }
    AddFace(-1, v[0], v[1], v[2]);
    AddFace(-1, v[0], v[2], v[3]);
    AddFace(-1, v[0], v[3], v[1]);
    AddFace(-1, v[3], v[2], v[1]);
    Point best = points[0];
    float best2 = Dot(best, best);
    for (u32 i = 1; i < 4; ++i) {
      if (Dot(points[i], points[i]) < best2) best = points[i], best2 = Dot(points[i], points[i]);
    }
    u32 iterations = 0;
    const float tolerance = g_.Read<float>(guest::core::title::kFloatEpsilon), visible = g_.Read<float>(guest::core::title::kFloatZero);
    bool converged = false;
    GuestFrame frame(g_, 32);
    const u32 direction = frame.Locals(), support = direction + 16;
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), Later);
      const int fi = heap_.back().second;
      heap_.pop_back();
      Face& f = faces_[fi];
      if (!f.alive || f.distance * f.distance > best2) continue;
      if (iterations >= max_iterations || heap_.empty()) break;
      ++iterations;
      Write(direction, f.normal, 0);
      math::Call(g_, guest::render::routine::MinkowskiSupport, direction, a, b, ta, tb, support);
      const Point w = Read(support);
      if (Dot(f.normal, w) - f.distance < tolerance) {
        Write(out_normal, f.normal, f.distance);
        g_.Write<float>(out_depth, f.distance);
        converged = true;
        break;
      }
      if (Dot(w, w) < best2) best = w, best2 = Dot(w, w);
      std::vector<int> horizon = Horizon(fi, w, visible);
      for (const int e : horizon) {
        const int vw = AddVertex(w);
        const Edge edge = edges_[e];
        if (edge.face_ab < 0) {
          AddFace(e, edge.a, edge.b, vw);
        } else {
          AddFace(e, edge.b, edge.a, vw);
        }
      }
    }
    if (!converged) {
      Write(out_normal, best, 0);
      math::Normalize(g_, out_normal);
      g_.Write<float>(out_depth, std::sqrt(best2));
    }
    if (export_buffer != 0) {
      u32 written = 0;
      for (const Face& f : faces_) {
        if (written >= max_export) break;
        if (!f.alive) continue;
        const u32 record = export_buffer + 80 * written++;
        for (u32 k = 0; k < 3; ++k) Write(record + 16 * k, vertices_[f.vertex[k]], 0);
        g_.Write<u32>(record + 64, 255);
      }
    }
    if (iterations_out != 0) g_.Write<u32>(iterations_out, iterations);
  }

 private:
  static bool Later(const std::pair<float, int>& x, const std::pair<float, int>& y) { return x.first > y.first; }

  // The unit vector as Vec3Normalize gives it (a product with the refined
  // reciprocal of the length, not a quotient); a zero vector stays zero.
  Point Normalized(const Point& n) const {
    GuestFrame frame(g_, 16);
    Write(frame.Locals(), n, 0);
    math::Normalize(g_, frame.Locals());
    return Read(frame.Locals());
  }
  Point Read(u32 at) const { return {g_.Read<float>(at), g_.Read<float>(at + 4), g_.Read<float>(at + 8)}; }
  void Write(u32 at, const Point& p, float w) const {
    for (u32 i = 0; i < 3; ++i) g_.Write<float>(at + 4 * i, p[i]);
    g_.Write<float>(at + 12, w);
  }

  // The faces that see w are removed; the edges between them and the rest
  // come back in order. The stack holds at most the face capacity.
  std::vector<int> Horizon(int start, const Point& w, float visible) {
    std::vector<int> stack{start}, horizon;
    faces_[start].visited = true;
    while (!stack.empty()) {
      const int gi = stack.back();
      stack.pop_back();
      Face& face = faces_[gi];
      if (!face.alive) continue;
      face.visited = false;
      face.alive = false;
      const int edges[3] = {face.edge[0], face.edge[1], face.edge[2]};
      for (const int ei : edges) {
        Edge& e = edges_[ei];
        if (e.face_ab == gi) e.face_ab = -1;
        if (e.face_ba == gi) e.face_ba = -1;
      }
      for (const int ei : edges) {
        Edge& e = edges_[ei];
        if (e.face_ab < 0 && e.face_ba < 0) {
          e.live = false;
          continue;
        }
        Face& h = faces_[e.face_ab >= 0 ? e.face_ab : e.face_ba];
        if (h.visited) continue;
        if (Dot(h.normal, w) - h.distance > visible) {
          if (stack.size() >= kMaxFaces) continue;  // refused: the stack holds the face capacity
          h.visited = true;
          stack.push_back(e.face_ab >= 0 ? e.face_ab : e.face_ba);
        } else if (horizon.size() < kMaxEdges) {
          horizon.push_back(ei);
        }
      }
    }
    return horizon;
  }

  Guest& g_;
  std::vector<Point> vertices_;
  std::vector<Edge> edges_;
  std::vector<Face> faces_;
  std::vector<std::pair<float, int>> heap_;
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
  Polytope polytope(g);
  polytope.Run(a, b, transform_a, transform_b, simplex, out_normal, out_depth, max_iterations, max_export,
               export_buffer, iterations_out);
  math::Scalar(g);
}
GUEST_FUNCTION(0x82147BE8, ExpandPolytope);

}  // namespace corvale::guest::render::collision
