// The navigation mesh of the effect runtime: its two triangle tables and the
// critical section that guards them, the zone key of an object, zone release,
// vertex, edge and triangle look-ups, triangle insertion with vertex merging,
// the tables' release at exit, the debug collection, point location and the
// path search, and the zone loader.
//
// Every routine that takes the lock holds it through a scope guard, so each
// return leaves it. The debug collection takes it too: a zone may be loading
// on another guest thread while a view is drawn.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/nav_zones.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::effects {
namespace {

using math::Dot3;
using math::Load;
using math::LoadFloat;
using math::Store;
using namespace nav_zones;

// The first table is the one the debug drawer recognises by its address.
constexpr u32 kNavMeshA = guest::input::title::kHighlightDrawer;
constexpr u32 kNavMeshB = title::kNavMeshB;

// Holds the mesh lock from construction to destruction.
class MeshLockHold {
 public:
  explicit MeshLockHold(Guest& g) : g_(g) { g_.Call(platform::routine::RtlEnterCriticalSection, title::kNavMeshLock); }
  ~MeshLockHold() { g_.Call(platform::routine::RtlLeaveCriticalSection, title::kNavMeshLock); }
  MeshLockHold(const MeshLockHold&) = delete;
  MeshLockHold& operator=(const MeshLockHold&) = delete;

 private:
  Guest& g_;
};

u32 Allocate(Guest& g, u32 size, u32 alignment) {
  const u32 allocator = g.Read<u32>(world::title::kValueRecordAllocator);
  return g.CallVirtual<u32>(allocator, 4, size, alignment, 0u, 0u);
}

void Zero(Guest& g, u32 at, u32 size) { std::memset(g.Host(at), 0, size); }
void Copy(Guest& g, u32 to, u32 from, u32 size) { std::memmove(g.Host(to), g.Host(from), size); }

float Length(Guest& g, Vec128 v) {
  const float d = Dot3(g, v, v);
  math::Scalar(g);
  return static_cast<float>(std::sqrt(static_cast<double>(d)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Zones

namespace {
// The zone key of an object: bits 20-27 of word +92 of the first CoreClassB
// in its owner chain. An object with none has no zone (false).
bool NavZoneKeyOf(Guest& g, u32 object, u8* key) {
  const u32 type = g.Call(core::routine::CoreClassBGetType);
  const u32 owner = g.Call(core::routine::FindFirstOfType, object, type);
  if (owner == 0) return false;
  *key = static_cast<u8>((g.Read<u32>(owner + 92) >> 20) & 0xFF);
  return true;
}
}  // namespace

// The title reads word +92 of object 0 when the owner chain holds no
// CoreClassB; no zone is released then.
void ReleaseNavZone(Guest& g, u32 object) {
  u8 key = 0;
  if (!NavZoneKeyOf(g, object, &key)) {
    GUEST_LOG_ONCE(kWarning, "corvale: the object {:08X} names no navigation zone; nothing released", object);
    return;
  }
  MeshLockHold hold(g);
  g.Call(render::routine::ByteKeyRegistryRemoveKey, kNavMeshA, key);
  g.Call(render::routine::ByteKeyRegistryRemoveKey, kNavMeshB, key);
}
GUEST_FUNCTION(0x82158598, ReleaseNavZone);

u32 NavZoneDataDestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, objects::title::kParamObjectVtable);
  g.Call(routine::ReleaseNavZone, object);
  g.Write<u32>(object, core::title::kRootVtable);
  return object;
}
GUEST_FUNCTION(0x8215B538, NavZoneDataDestroyBody);

// (out, map, key byte address, list) -> out: the map's entry of the key, made
// from the key and a copy of the list when the map has none.
u32 NavZoneMapFindOrInsert(Guest& g, u32 out, u32 map, u32 key, u32 list) {
  GuestFrame frame(g, sizeof(NavZoneEntry));
  const u32 entry = frame.Locals();
  Zero(g, entry, sizeof(NavZoneEntry));
  g.Write<u8>(entry, g.Read<u8>(key));
  g.Call(routine::CopyLinkedListRecord, entry + 4, list);
  g.Write<u32>(out, g.Call(routine::NavZoneMapInsert, map, entry, u8{0}, u8{1}));
  g.Call(world::routine::FreeLinkedEntries, entry + 4);
  return out;
}
GUEST_FUNCTION(0x8215C278, NavZoneMapFindOrInsert);

void NavMeshDestroy(Guest& g, u32 table) {
  g.Call(render::routine::TreeNodeDeleteB, table + 36, g.Read<u32>(table + 36));
  g.Call(world::routine::VectorTreeClear, table + 44);
  g.Call(render::routine::ListTreeClear, table + 24);
  g.Call(world::routine::FreeLinkedEntries, table + 12);
  g.Call(world::routine::FreeLinkedEntries, table + 0);
}
GUEST_FUNCTION(0x8215B4D8, NavMeshDestroy);

// ---------------------------------------------------------------------------
// Vertices, edges and triangles

namespace {
// A new record put into a pointer set of the table (through a word of the
// caller's frame): the record, or 0 when the set refuses it and it is freed.
u32 FileOrFree(Guest& g, u32 set, u32 record, u32 word) {
  g.Write<u32>(word, record);
  if (g.Call(routine::OrderedTree4InsertRebalance, set, word, u8{0}, u8{0}) != 0) return record;
  g.Call(objects::routine::ObjectFree, record);
  return 0;
}

// A search of the table's filed triangles for a record like the template: a
// copy of it followed by a zero result word, the box that `bounds` gives the
// template, and the walk that stores a match in the result word.
template <class Bounds, class Walk>
u32 SearchLike(Guest& g, u32 table, u32 templ, u32 size, u32 record, u32 box, const Bounds& bounds, const Walk& walk) {
  Copy(g, record, templ, size);
  g.Write<u32>(record + size, 0);
  g.Call(bounds, templ, box);
  g.Call(walk, table, box, record);
  return g.Read<u32>(record + size);
}
}  // namespace

// (table, position, search) -> the vertex at the position (within the merge
// radius when searching), or a new one; 0 when none can be made.
u32 NavMeshFindOrAddVertex(Guest& g, u32 table, u32 position, u8 search) {
  GuestFrame frame(g, 96);
  const u32 box = frame.Locals(), query = box + 32, vertex_word = query + 48;
  if (search != 0) {
    const Vec128 r = math::Splat(LoadFloat(g, core::title::kJointShort));
    const Vec128 p = Load(g, position);
    Store(g, box, math::Sub(g, p, r));
    Store(g, box + 16, math::Add(g, p, r));
    Zero(g, query, 48);
    Copy(g, query, position, 16);
    g.Call(render::routine::SpatialTreeQueryBox, table, box, query);
    if (const u32 found = g.Read<u32>(query + 32)) return found;
  }
  const u32 vertex = Allocate(g, sizeof(NavMeshVertex), 16);
  if (vertex == 0) return 0;
  Copy(g, vertex, position, 16);
  g.Write<u32>(vertex + offsetof(NavMeshVertex, edges), 0);
  g.Write<u32>(vertex + offsetof(NavMeshVertex, word_20), 0);
  return FileOrFree(g, table + 0, vertex, vertex_word);
}
GUEST_FUNCTION(0x82158618, NavMeshFindOrAddVertex);

u32 NavMeshFindOrAddEdge(Guest& g, u32 table, u32 a, u32 b, u32 search) {
  GuestFrame frame(g, 128);
  const u32 templ = frame.Locals(), record = templ + 32, box = record + 48, edge_word = box + 32;
  if (search != 0) {
    Zero(g, templ, 32);
    g.Write<u32>(templ + offsetof(NavMeshEdge, vertex0), a);
    g.Write<u32>(templ + offsetof(NavMeshEdge, vertex1), b);
    const u32 found = SearchLike(g, table, templ, sizeof(NavMeshEdge), record, box, render::routine::SegmentRefGetBounds,
                                 render::routine::VisitTreeObjectsInBox);
    if (found != 0) return found;
  }
  const u32 edge = Allocate(g, sizeof(NavMeshEdge), 4);
  if (edge == 0) return 0;
  Zero(g, edge, sizeof(NavMeshEdge));
  g.Write<u32>(edge + offsetof(NavMeshEdge, vertex0), a);
  g.Write<u32>(edge + offsetof(NavMeshEdge, vertex1), b);
  return FileOrFree(g, table + 12, edge, edge_word);
}
GUEST_FUNCTION(0x82158720, NavMeshFindOrAddEdge);

namespace {
void PrepareTriangle(Guest& g, u32 at, u32 a, u32 b, u32 c, u8 zone) {
  Zero(g, at, sizeof(NavMeshTriangle));
  g.Write<u32>(at + 0, a);
  g.Write<u32>(at + 4, b);
  g.Write<u32>(at + 8, c);
  g.Write<u8>(at + offsetof(NavMeshTriangle, zone), zone);
  const u32 start = g.Read<u32>(core::title::kFloatZero);
  for (u32 k = 0; k < 3; ++k) g.Write<u32>(at + offsetof(NavMeshTriangle, clearance) + 4 * k, start);
}
}  // namespace

u32 NavMeshFindOrAddTriangle(Guest& g, u32 table, u32 a, u32 b, u32 c, u8 zone, u8 search) {
  GuestFrame frame(g, 192);
  const u32 prepared = frame.Locals(), record = prepared + 64, box = record + 64, entry_word = box + 32,
            triangle_word = entry_word + 4, key = triangle_word + 4, list = key + 4;
  if (search != 0) {
    PrepareTriangle(g, prepared, a, b, c, zone);
    const u32 found = SearchLike(g, table, prepared, sizeof(NavMeshTriangle), record, box, render::routine::MeshTriangleComputeBounds,
                                 render::routine::VisitTreeObjectsInBoxB);
    if (found != 0) return found;
  }
  const u32 triangle = Allocate(g, sizeof(NavMeshTriangle), 4);
  if (triangle == 0) return 0;
  PrepareTriangle(g, triangle, a, b, c, zone);
  g.Write<u8>(key, zone);
  Zero(g, list, 8);
  g.Call(routine::NavZoneMapFindOrInsert, entry_word, table + 24, key, list);
  g.Call(world::routine::FreeLinkedEntries, list);
  const u32 entry = g.Read<u32>(entry_word);
  g.Write<u32>(triangle_word, triangle);
  if (entry != 0 &&
      g.Call(routine::OrderedTree4InsertRebalance, entry + offsetof(NavZoneEntry, triangles), triangle_word, u8{0}, u8{0}) != 0) {
    g.Call(routine::CellTreeInsertTriangle, table + 36, triangle, u8{1});
    return triangle;
  }
  g.Call(objects::routine::ObjectFree, triangle);
  return 0;
}
GUEST_FUNCTION(0x8215CBA0, NavMeshFindOrAddTriangle);

namespace {

// Two corners coincide when no lane of their difference, its sign bits
// cleared, reaches the threshold lane.
bool Coincide(Guest& g, u32 p, u32 q) {
  const Vec128 d = _mm_andnot_si128(Load(g, core::title::kSignMask), math::Sub(g, Load(g, q), Load(g, p)));
  const Vec128 t = Load(g, objects::title::kDuplicateTolerance);
  return _mm_movemask_ps(_mm_cmpge_ps(_mm_castsi128_ps(d), _mm_castsi128_ps(t))) == 0;
}

// Half the length of the cross product of (p2 - p0) and (p2 - p1), made
// positive.
float TriangleArea(Guest& g, u32 p0, u32 p1, u32 p2) {
  const Vec128 a = math::Sub(g, Load(g, p2), Load(g, p0));
  const Vec128 b = math::Sub(g, Load(g, p2), Load(g, p1));
  const Vec128 cross = math::Sub(g, math::Mul(g, math::Permute(g, a, core::title::kRotateYzx), math::Permute(g, b, core::title::kRotateZxy)),
                                 math::Mul(g, math::Permute(g, a, core::title::kRotateZxy), math::Permute(g, b, core::title::kRotateYzx)));
  const float length = Length(g, cross);
  return std::fabs(length * LoadFloat(g, core::title::kFloatHalf));
}

}  // namespace

// (table, p0, p1, p2, zone, -) -> the new triangle, or 0 when it is rejected
// (coincident corners, too small an area) or a part of it cannot be made.
// The title goes on with a null vertex, edge or triangle; here the first null
// ends the insertion with 0 (records made before it stay in the table, as
// shared vertices and edges do).
u32 NavMeshAddTriangle(Guest& g, u32 table, u32 p0, u32 p1, u32 p2, u8 zone, u32) {
  if (Coincide(g, p0, p1) || Coincide(g, p0, p2) || Coincide(g, p1, p2)) return 0;
  const float area = TriangleArea(g, p0, p1, p2);
  if (!(area > LoadFloat(g, title::kNavMinTriangleArea))) return 0;
  u32 v[3];
  const u32 points[3] = {p0, p1, p2};
  for (u32 i = 0; i < 3; ++i) {
    v[i] = g.Call(routine::NavMeshFindOrAddVertex, table, points[i], u8{1});
    if (v[i] == 0) return 0;
  }
  u32 e[3];
  for (u32 i = 0; i < 3; ++i) {
    e[i] = g.Call(routine::NavMeshFindOrAddEdge, table, v[i], v[(i + 1) % 3], 1u);
    if (e[i] == 0) return 0;
  }
  const u32 triangle = g.Call(routine::NavMeshFindOrAddTriangle, table, e[0], e[1], e[2], zone, u8{1});
  if (triangle == 0) return 0;
  for (const u32 edge : e) {
    g.Call(objects::routine::MeshVertexAddEdge, g.Read<u32>(edge + offsetof(NavMeshEdge, vertex0)), edge);
    g.Call(objects::routine::MeshVertexAddEdge, g.Read<u32>(edge + offsetof(NavMeshEdge, vertex1)), edge);
  }
  for (u32 i = 0; i < 3; ++i) {
    const u32 reversed = g.Read<u32>(e[i] + offsetof(NavMeshEdge, vertex0)) != v[i] ? 1 : 0;
    g.Call(objects::routine::MeshVertexAddTriangle, e[i], triangle, reversed);
  }
  return triangle;
}
GUEST_FUNCTION(0x8215CD68, NavMeshAddTriangle);

// ---------------------------------------------------------------------------
// Debug collection

// The render context in r3 is not read.
void NavMeshCollectInFrustum(Guest& g, u32, u32 view, u32 table, float f) {
  GuestFrame frame(g, 64 + 128 + 16 + 96);
  const u32 constants = frame.Locals(), collector = constants + 64, query = collector + 128, planes = query + 16;
  g.Call(render::routine::GetVmxConstants, constants);
  Zero(g, collector, 128);
  // The collector's base table, then its own.
  g.Write<u32>(collector + 0, core::title::kRootVtable_820029B4);
  g.Write<u32>(collector + 0, title::kMatrixNodeVtable);
  g.Write<u32>(collector + 16, 56);
  Copy(g, collector + 32, constants, 64);
  g.Write<u32>(collector + 100, 0xFFFFFFFFu);
  const u32 far = g.Read<u32>(core::title::kSmoothStepC3);
  g.Write<u32>(collector + 104, far);
  g.Write<u32>(collector + 108, far);
  g.Write<u32>(query + 0, view);
  g.Write<u32>(query + 4, table);
  g.Write<u32>(query + 8, collector);
  g.Write<float>(query + 12, f);
  Copy(g, planes, view + 128, 96);
  g.Call(render::routine::VisitTreeObjectsInPlanes, table, planes, query);
  if (g.Read<s32>(collector + 116) > 0) g.Call(input::routine::DebugShapeQueueSubmit, collector);
  g.Call(input::routine::DebugPrimitiveListDestroy, collector);
}
GUEST_FUNCTION(0x82158860, NavMeshCollectInFrustum);

// The two collections read the tables under the mesh lock (the title reads
// them without it while a zone may load on another thread); the debug
// primitives drawn after them take no part of the tables.
void DrawNavMeshDebug(Guest& g, u32 context, u32 view, float f) {
  if ((g.Read<u32>(context + 19380) & 0x20000) == 0) return;
  if ((g.Read<u32>(view + 4) & 0x18) != 0) return;
  {
    MeshLockHold hold(g);
    g.Call(routine::NavMeshCollectInFrustum, context, view, kNavMeshA, f);
    g.Call(routine::NavMeshCollectInFrustum, context, view, kNavMeshB, f);
  }
  g.Call(routine::DrawMarkerList, f);
}
GUEST_FUNCTION(0x8215B588, DrawNavMeshDebug);

// ---------------------------------------------------------------------------
// Point location and path search

// (point, -, table, out, probe length) -> the triangle a ray down through the
// point hits first, with the hit point in out (the zero vector on a miss).
u32 NavMeshLocatePoint(Guest& g, u32 point, u32, u32 table, u32 out, float length) {
  GuestFrame frame(g, 48 + 96);
  const u32 ray = frame.Locals(), hit = ray + 48;
  const Vec128 axis = Load(g, guest::world::title::kThirdUnitAxis);
  const Vec128 origin = math::MulAdd(g, Load(g, title::kNavProbeOffset), axis, Load(g, point));
  const Vec128 direction = math::Xor(Load(g, core::title::kSignMask), axis);
  math::Scalar(g);
  const float reach = LoadFloat(g, core::title::kDepthOffsetScale1) + length;
  Zero(g, ray, 48);
  Store(g, ray, origin);
  Store(g, ray + 16, direction);
  g.Write<float>(ray + 32, reach);
  Zero(g, hit, 96);
  g.Write<u32>(hit + 0, hit + 48);
  Copy(g, hit + 48, ray, 48);
  g.Call(render::routine::VisitTreeObjectsByShapeTest, table, ray, hit);
  Copy(g, out, hit + 16, 16);
  return g.Read<u32>(hit + 32);
}
GUEST_FUNCTION(0x821589A8, NavMeshLocatePoint);

namespace {

// The frame of the path search: the open heap, the node array and the
// scratch vectors, 213,456 bytes with the linkage area.
struct PathFrame {
  static constexpr u32 kHeap = 0;
  static constexpr u32 kNodes = 16400;
  static constexpr u32 kStart = kNodes + kMaxNodes * 48;
  static constexpr u32 kGoal = kStart + 16;
  static constexpr u32 kOnPath = kGoal + 16;
  static constexpr u32 kOnEdge = kOnPath + 16;
  static constexpr u32 kParameters = kOnEdge + 16;
  static constexpr u32 kPushWord = kParameters + 8;
  static constexpr u32 kEnd = kPushWord + 8;
  static constexpr u32 kLocals = kPathFrameBytes - GuestFrame::kLinkageSize;
};
static_assert(PathFrame::kHeap + kHeapBytes <= PathFrame::kNodes);
static_assert(PathFrame::kEnd <= PathFrame::kLocals);

float SquaredDistance(Guest& g, u32 a, u32 b) {
  const Vec128 d = math::Sub(g, Load(g, a), Load(g, b));
  return Dot3(g, d, d);
}

}  // namespace

u8 NavMeshFindPath(Guest& g, u32 start, u32 goal, u32, u32, u32 holder, float length, float width) {
  MeshLockHold hold(g);
  GuestFrame frame(g, PathFrame::kLocals);
  const u32 base = frame.Locals();
  const u32 heap = base + PathFrame::kHeap, nodes = base + PathFrame::kNodes, pa = base + PathFrame::kStart,
            pb = base + PathFrame::kGoal, on_path = base + PathFrame::kOnPath, on_edge = base + PathFrame::kOnEdge,
            params = base + PathFrame::kParameters, push_word = base + PathFrame::kPushWord;
  const u32 ta = g.Call(routine::NavMeshLocatePoint, start, 0u, kNavMeshA, pa, length);
  if (ta == 0) return 0;
  const u32 tb = g.Call(routine::NavMeshLocatePoint, goal, 0u, kNavMeshA, pb, length);
  if (tb == 0) return 0;
  if (ta == tb) return static_cast<u8>(g.Call(render::routine::PointPairBufferStore, holder, pa, pb));

  math::Scalar(g);
  const float need = LoadFloat(g, core::title::kFloatTwo) * width;
  const float zero = LoadFloat(g, core::title::kFloatZero), one = LoadFloat(g, core::title::kFloatOne);
  const auto node_at = [&](u32 i) { return nodes + 48 * i; };
  const auto push = [&](u32 node) {
    g.Write<u32>(push_word, node);
    g.Call(world::routine::NodeMinHeapPush, heap, push_word);
  };
  const auto mark = [&](u32 triangle) {
    g.Write<u8>(triangle + offsetof(NavMeshTriangle, flags), g.Read<u8>(triangle + offsetof(NavMeshTriangle, flags)) | kVisited);
  };

  const u32 first = node_at(0);
  Zero(g, first, 48);
  Copy(g, first, pa, 16);
  g.Write<u32>(first + offsetof(NavPathNode, triangle), ta);
  g.Write<float>(first + offsetof(NavPathNode, cost), zero);
  g.Write<float>(first + offsetof(NavPathNode, estimate), Length(g, math::Sub(g, Load(g, pa), Load(g, pb))));
  u32 count = 1, best = first, final_node = 0;
  g.Write<s32>(heap + 4 * kHeapCapacity, 0);
  push(first);
  mark(ta);

  while (final_node == 0 && g.Read<s32>(heap + 4 * kHeapCapacity) > 0) {
    const u32 cur = g.Call(world::routine::NodeMinHeapPop, heap);
    const u32 t = g.Read<u32>(cur + offsetof(NavPathNode, triangle));
    const u32 parent = g.Read<u32>(cur + offsetof(NavPathNode, parent));
    const u32 prev = parent != 0 ? g.Read<u32>(parent + offsetof(NavPathNode, triangle)) : 0;
    bool stop = false;
    for (u32 e = 0; e < 3 && !stop && final_node == 0; ++e) {
      const u32 edge = g.Read<u32>(t + 4 * e);
      if (g.Read<u32>(edge + offsetof(NavMeshEdge, flags)) & kClosedEdge) continue;
      const u32 n = g.Call(input::routine::FindFanTriangleAcross, edge, t);
      if (n == 0 || (g.Read<u8>(n + offsetof(NavMeshTriangle, flags)) & kVisited) != 0) continue;
      float clearance;
      if (prev == 0) {
        clearance = LoadFloat(g, core::title::kBoxEmptyMin);
      } else {
        const u32 across = g.Call(input::routine::FindFanTriangleAcross, g.Read<u32>(t + 4 * ((e + 1) % 3)), t);
        const u32 k = across == prev ? e : (e + 2) % 3;
        clearance = g.Read<float>(t + offsetof(NavMeshTriangle, clearance) + 4 * k);
      }
      math::Scalar(g);
      if (need > clearance) continue;
      if (g.Read<s32>(heap + 4 * kHeapCapacity) == static_cast<s32>(kHeapCapacity) || count == kMaxNodes) {
        stop = true;
        break;
      }
      // Where the path enters: the closest point on the edge's line to the
      // line towards the goal when it lies within both lines' bounds, else
      // the edge's end nearer the goal.
      const u32 v0 = g.Read<u32>(edge + offsetof(NavMeshEdge, vertex0)), v1 = g.Read<u32>(edge + offsetof(NavMeshEdge, vertex1));
      // The tolerance goes in f1 after the eight register arguments.
      g.ctx.f[1] = zero;
      const u32 solved =
          g.CallAt<u32>(AddressOf(math::routine::ClosestPointsOfTwoLines), cur, pb, v0, v1, on_path, on_edge, params, params + 4);
      math::Scalar(g);
      const float s = g.Read<float>(params), u = g.Read<float>(params + 4);
      u32 point = on_edge;
      if (!(solved != 0 && s >= zero && s <= one && u >= zero && u <= one)) {
        point = SquaredDistance(g, v0, pb) < SquaredDistance(g, v1, pb) ? v0 : v1;
      }
      const u32 node = node_at(count);
      Zero(g, node, 48);
      Copy(g, node, point, 16);
      const float cost = g.Read<float>(cur + offsetof(NavPathNode, cost)) + Length(g, math::Sub(g, Load(g, node), Load(g, cur)));
      math::Scalar(g);
      const float estimate = cost + Length(g, math::Sub(g, Load(g, node), Load(g, pb)));
      g.Write<u32>(node + offsetof(NavPathNode, triangle), n);
      g.Write<u32>(node + offsetof(NavPathNode, edge), edge);
      g.Write<float>(node + offsetof(NavPathNode, cost), cost);
      g.Write<float>(node + offsetof(NavPathNode, estimate), estimate);
      g.Write<u32>(node + offsetof(NavPathNode, parent), cur);
      ++count;
      push(node);
      mark(n);
      if (n == tb) {
        final_node = node;
      } else if (SquaredDistance(g, cur, pb) < SquaredDistance(g, best, pb)) {
        best = cur;
      }
    }
    if (stop) break;
  }
  if (final_node == 0) final_node = best;
  return static_cast<u8>(g.Call(render::routine::NavMeshBuildPath, pa, pb, width, nodes, count, final_node, holder));
}
GUEST_FUNCTION(0x82158A70, NavMeshFindPath);

// ---------------------------------------------------------------------------
// The zone loader

namespace {
constexpr u32 kLoadedVersion = 1;
}  // namespace

// (object, open reader): the zone's triangles added one by one under the
// lock, each edge's closed flag and each triangle's values set from the
// data. A count the rest of the chunk cannot hold (51 bytes a triangle, the
// chunk ending at its end word or at the file's end when that comes first)
// is refused and the chunk passed over to its end: the title would read that
// many triangles, zeros past the data.
void NavZoneDataLoadTriangles(Guest& g, u32 object, u32 reader) {
  u8 zone = 0;
  const bool keyed = NavZoneKeyOf(g, object, &zone);
  GuestFrame frame(g, 112);
  const u32 points = frame.Locals(), flags = points + 48, values = flags + 16, count_word = values + 16;
  const u32 handle = g.Read<u32>(reader);
  const Ptr<core::BlockStream> stream(g.Read<u32>(handle));
  g.Write<u32>(count_word, 0);
  g.Call(core::routine::BlockStreamRead, stream, count_word, 4);
  const s32 count = g.Read<s32>(count_word);
  if (count <= 0) return;
  // What the chunk still holds: up to its end word, never past the file's end.
  const u64 room = core::ChunkBytesLeft(g, reader);
  if (u64{static_cast<u32>(count)} * kArchiveTriangleBytes > room) {
    GUEST_LOG_ONCE(kWarning, "corvale: a navigation zone claims {} triangles where its chunk holds at most {}; the zone is passed over",
                   count, room / kArchiveTriangleBytes);
    classes::SeekToChunkEnd(g, reader);
    return;
  }
  if (!keyed) {
    GUEST_LOG_ONCE(kWarning, "corvale: the object {:08X} names no navigation zone; its triangles are passed over", object);
    classes::SeekToChunkEnd(g, reader);
    return;
  }
  for (s32 i = 0; i < count; ++i) {
    Zero(g, points, 48);
    for (u32 p = 0; p < 3; ++p) g.Call(core::routine::BlockStreamRead, stream, points + 16 * p, 12);
    for (u32 k = 0; k < 3; ++k) g.Call(core::routine::ChunkReaderReadBool, reader, flags + k);
    g.Call(core::routine::BlockStreamRead, stream, values, 12);
    MeshLockHold hold(g);
    const u32 triangle = g.Call(routine::NavMeshAddTriangle, kNavMeshA, points, points + 16, points + 32, zone, 1u);
    if (triangle == 0) continue;
    for (u32 k = 0; k < 3; ++k) {
      const u32 edge = g.Read<u32>(triangle + 4 * k);
      const u32 word = g.Read<u32>(edge + offsetof(NavMeshEdge, flags)) & ~kClosedEdge;
      g.Write<u32>(edge + offsetof(NavMeshEdge, flags), word | (g.Read<u8>(flags + k) != 0 ? kClosedEdge : 0));
      g.Write<u32>(triangle + offsetof(NavMeshTriangle, clearance) + 4 * k, g.Read<u32>(values + 4 * k));
    }
  }
}
GUEST_FUNCTION(0x82161A68, NavZoneDataLoadTriangles);

u32 NavZoneDataLoad(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(core::routine::ChunkReaderBegin, reader, handle, kLoadedVersion, u8{1});
  u32 loaded = 0;
  if (g.Read<u32>(reader + classes::kChunkReaderVersionOffset) == kLoadedVersion) {
    g.Call(routine::ReleaseNavZone, object);
    g.Call(routine::NavZoneDataLoadTriangles, object, reader);
    loaded = 1;
  } else {
    classes::SeekToChunkEnd(g, reader);
  }
  g.Call(core::routine::ChunkReaderEnd, reader);
  return loaded;
}
GUEST_FUNCTION(0x82164BD0, NavZoneDataLoad);

}  // namespace corvale::guest::effects
