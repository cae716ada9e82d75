// Ray, swept-sphere and sphere query records: the segment record built from
// two points, each query's local frame for the object under test, the
// swept sphere's box tests, and the hit recording of the ray query and of
// the probe: a closer hit shortens both rays and lands in world space in the
// query's hit record.
#include "guest/kit/log_once.h"
#include "guest/math/vector_unit.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/math/title_data.h"

namespace corvale::guest::render {

namespace {
using math::Dot3;
using math::Load;
using math::LoadFloat;
using math::Store;

constexpr u32 kQueryFlags = 136;
constexpr u32 kFlagNotify = 0x08;  // a recorded hit also sets kFlagHitSeen
constexpr u32 kFlagHitSeen = 0x10;
constexpr u32 kHitRecorded = 160;
constexpr u32 kHitRecord = 164;
constexpr u32 kWorldRay = 176;
constexpr u32 kRayLength = 32;

// Slots of the tested object's table.
constexpr u32 kSlotRayTest = 14;
constexpr u32 kSlotProbeTest = 15;
constexpr u32 kSlotPartWords = 21;
constexpr u32 kSlotPartWord = 22;

// The local hit result the object's test fills.
constexpr u32 kLocalPoint = 16;
constexpr u32 kLocalNormal = 32;
constexpr u32 kLocalDistance = 48;
constexpr u32 kLocalResultSize = 64;

void CopyMatrix(Guest& g, u32 to, u32 from) {
  for (u32 r = 0; r < 64; r += 16) Store(g, to + r, Load(g, from + r));
}

// The ray-query step shared by both kinds: the local ray into `local`, its
// direction normalised, the matrix kept at `matrix_copy`.
void SetRayFrame(Guest& g, u32 query, u32 matrix, u32 local, u32 matrix_copy) {
  g.Call(guest::render::routine::TransformRayToLocal, local, query + kWorldRay, matrix);
  math::Normalize(g, local + 16);
  CopyMatrix(g, matrix_copy, matrix);
}

// The widened box (by the radius at +224) against one of the query's rays.
u32 RayTouchesWidenedBox(Guest& g, u32 query, u32 ray, u32 box) {
  GuestFrame frame(g, 32);
  const u32 widened = frame.Locals();
  const Vec128 r = math::Splat(LoadFloat(g, query + 224));
  Store(g, widened, math::Sub(g, Load(g, box), r));
  Store(g, widened + 16, math::Add(g, Load(g, box + 16), r));
  return g.Call(guest::math::routine::RayHitsBox, ray, widened) != 0 ? 1 : 0;
}

// A part word slot of the tested object: called with (result slot, object,
// part index) and answering the address of its result.
u32 PartResult(Guest& g, u32 object, u32 slot, u32 scratch, u16 part) {
  const u32 target = g.Read<u32>(g.Read<u32>(object) + 4 * slot);
  return g.CallAt<u32>(target, scratch, object, u32{part});
}

// A hit's world record from the object's local result: the distance into
// both rays (`world_length`, `local_length`) and the hit record; the normal
// turned and the point placed by the matrix at `matrix`, the candidate's
// words and the part words copied. Without a hit record the rays are still
// shortened and the flags set; nothing is written through it.
void RecordWorldHit(Guest& g, u32 query, u32 holder, u32 result, u32 matrix, u32 local_length) {
  const u32 object = g.Read<u32>(holder);
  g.Write<u32>(query + kWorldRay + kRayLength, g.Read<u32>(result + kLocalDistance));
  g.Write<u32>(query + local_length, g.Read<u32>(result + kLocalDistance));
  g.Write<u8>(query + kHitRecorded, 1);
  const u32 hit = g.Read<u32>(query + kHitRecord);
  if (hit == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a query without a hit record recorded a hit; only its rays were shortened");
  } else {
    g.Write<u32>(hit, g.Read<u32>(result + kLocalDistance));
    const Vec128 r0 = Load(g, matrix), r1 = Load(g, matrix + 16), r2 = Load(g, matrix + 32);
    const Vec128 normal = Load(g, result + kLocalNormal);
    Vec128 turned = math::Mul(g, r0, math::Permute(g, normal, guest::math::SplatControlA[0]));
    turned = math::MulAdd(g, r1, math::Permute(g, normal, guest::math::SplatControlA[1]), turned);
    turned = math::MulAdd(g, r2, math::Permute(g, normal, guest::math::SplatControlA[2]), turned);
    Store(g, hit + 32, turned);
    const Vec128 point = Load(g, result + kLocalPoint);
    Vec128 placed = math::MulAdd(g, r0, math::Permute(g, point, math::SplatControlB[0]), Load(g, matrix + 48));
    placed = math::MulAdd(g, r1, math::Permute(g, point, math::SplatControlB[1]), placed);
    placed = math::MulAdd(g, r2, math::Permute(g, point, math::SplatControlB[2]), placed);
    Store(g, hit + 16, placed);
    g.Write<u32>(hit + 48, g.Read<u32>(holder + 8));
    g.Write<u32>(hit + 52, g.Read<u16>(holder + 12));
    g.Write<u32>(hit + 60, object);
    const u16 part = g.Read<u16>(holder + 14);
    GuestFrame frame(g, 16);
    const u32 words = PartResult(g, object, kSlotPartWords, frame.Locals(), part);
    g.Write<u32>(hit + 64, g.Read<u32>(words));
    g.Write<u32>(hit + 68, g.Read<u32>(words + 4));
    g.Write<u32>(hit + 72, g.Read<u32>(PartResult(g, object, kSlotPartWord, frame.Locals() + 8, part)));
  }
  const u32 flags = g.Read<u32>(query + kQueryFlags);
  if ((flags & kFlagNotify) != 0) g.Write<u32>(query + kQueryFlags, flags | kFlagHitSeen);
}
}  // namespace

// (segment, a, b): a, b, the unit direction from a to b and the distance
// (the title's 0 and a zero direction for equal points).
void StoreTwoVectorsAndNormalize(Guest& g, u32 segment, u32 a, u32 b) {
  const Vec128 start = Load(g, a), end = Load(g, b);
  Store(g, segment, start);
  Store(g, segment + 16, end);
  Store(g, segment + 32, math::Sub(g, end, start));
  const float length = math::Normalize(g, segment + 32);
  math::StoreFloat(g, segment + 48, length);
}
GUEST_FUNCTION(0x820B7D98, StoreTwoVectorsAndNormalize);

// (query, matrix): the ray query's local ray (+224) and matrix (+272).
void RayQuerySetObjectFrame(Guest& g, u32 query, u32 matrix) { SetRayFrame(g, query, matrix, query + 224, query + 272); }
GUEST_FUNCTION(0x820B7DF0, RayQuerySetObjectFrame);

// (query, matrix): the swept-sphere query's local ray (+240) and matrix
// (+288).
void SweptSphereQuerySetObjectFrame(Guest& g, u32 query, u32 matrix) {
  SetRayFrame(g, query, matrix, query + 240, query + 288);
}
GUEST_FUNCTION(0x820B8010, SweptSphereQuerySetObjectFrame);

// (query, matrix): the sphere query's local centre (+176), its radius kept
// in w.
void SphereQuerySetObjectFrame(Guest& g, u32 query, u32 matrix) {
  const Vec128 d = math::Sub(g, Load(g, query + 160), Load(g, matrix + 48));
  const float x = Dot3(g, Load(g, matrix), d), y = Dot3(g, Load(g, matrix + 16), d), z = Dot3(g, Load(g, matrix + 32), d);
  Store(g, query + 176, FloatsInGuestOrder(x, y, z, LoadFloat(g, query + 172)));
}
GUEST_FUNCTION(0x820B8390, SphereQuerySetObjectFrame);

// (query, box): 1 when the local ray meets the box widened by the radius.
u32 SweptSphereQueryTouchesLocalBox(Guest& g, u32 query, u32 box) { return RayTouchesWidenedBox(g, query, query + 240, box); }
GUEST_FUNCTION(0x820B8090, SweptSphereQueryTouchesLocalBox);

// (query, box): the same with the world ray.
u32 SweptSphereQueryTouchesWorldBox(Guest& g, u32 query, u32 box) { return RayTouchesWidenedBox(g, query, query + kWorldRay, box); }
GUEST_FUNCTION(0x820B8110, SweptSphereQueryTouchesWorldBox);

// (query, candidate): the candidate's object tests the local ray (slot 14);
// a hit is recorded in world space through the matrix at +272.
void RayQueryRecordHit(Guest& g, u32 query, u32 holder) {
  GuestFrame frame(g, kLocalResultSize);
  const u32 result = frame.Locals();
  const u32 object = g.Read<u32>(holder);
  if (g.CallVirtual<u8>(object, kSlotRayTest, holder, query + 224, result) == 0) return;
  RecordWorldHit(g, query, holder, result, query + 272, 224 + kRayLength);
}
GUEST_FUNCTION(0x820B7E70, RayQueryRecordHit);

// (probe, candidate, -, passed): the candidate's object tests the probe
// (slot 15, with the probe's data at +240, the passed word and the probe's
// size); a hit is recorded in world space through the matrix at +288.
void ProbeQueryHit(Guest& g, u32 probe, u32 holder, u32, u32 passed) {
  GuestFrame frame(g, kLocalResultSize);
  const u32 result = frame.Locals();
  const u32 object = g.Read<u32>(holder);
  EnterScalarFloatMode(g.ctx);
  const float size = LoadFloat(g, probe + 224);
  if (g.CallVirtual<u8>(object, kSlotProbeTest, holder, probe + 240, passed, result, size) == 0) return;
  RecordWorldHit(g, probe, holder, result, probe + 288, 240 + kRayLength);
}
GUEST_FUNCTION(0x820B81E8, ProbeQueryHit);

}  // namespace corvale::guest::render
