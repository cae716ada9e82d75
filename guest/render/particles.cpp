// The particle pool's set-up and the return of record lists to it, the
// atlas cell of a particle, and the emitter definition (Class49) with the
// emitter state it embeds: its constructor and copies.
#include "guest/render/particles.h"

#include <bit>
#include <utility>

#include "guest/console/routines.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

// The engine configuration's record counts of the pool's three arrays.
struct PoolArray {
  u32 count_offset;
  u32 record_size;
  u32 largest_count;  // the largest count whose size fits 32 bits
};
constexpr PoolArray kParticles{276, 144, 0x1C71C71};
constexpr PoolArray kRecordsB{284, 112, 0x2492492};
constexpr PoolArray kRecordsC{288, 160, 0x1999999};

u32 ConfiguredCount(Guest& g, const PoolArray& array) {
  return g.Read<u32>(g.Read<u32>(guest::core::title::kCameraSettings) + array.count_offset);
}

u32 AllocateArray(Guest& g, u32 arena, const PoolArray& array) {
  const u32 n = ConfiguredCount(g, array);
  const u32 bytes = n > array.largest_count ? 0xFFFFFFFFu : n * array.record_size;
  return g.CallVirtual<u32>(arena, 4, bytes, 16u, 0u, 0u);
}

void InitParticleRecord(Guest& g, u32 record) {
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  const u32 one = g.Read<u32>(guest::core::title::kFloatOne);
  EffectParticle& p = g.At<EffectParticle>(record);
  p.flags = 0;
  p.speed = std::bit_cast<float>(zero);
  p.size = std::bit_cast<float>(one);
  p.base_size = std::bit_cast<float>(zero);
  p.aspect = std::bit_cast<float>(one);
  p.age = 0;
  p.lifetime = 0;
  p.spin_rate = std::bit_cast<float>(zero);
  p.angle = std::bit_cast<float>(zero);
  p.base_spin_rate = std::bit_cast<float>(zero);
  p.colour = 0;
  p.frame_offset = 0;
  p.bounces = -1;
  p.bounce_factor = std::bit_cast<float>(zero);
  p.next_child_age = 0;
  p.previous = 0;
  p.next = 0;
}

void InitRecordB(Guest& g, u32 record) {
  g.Write<u32>(record, 0);
  g.Write<u32>(record + 4, 0);
  for (u32 at = 80; at <= 104; at += 4) g.Write<u32>(record + at, 0);
}

void InitRecordC(Guest& g, u32 record) {
  constexpr u32 kEmpty = AddressOf(guest::script::routine::EmptyHook);
  g.Call(guest::core::routine::ConstructArrayElements, record, 16, 3, kEmpty);
  g.Call(guest::core::routine::ConstructArrayElements, record + 48, 4, 3, AddressOf(guest::objects::routine::ClearWord));
  g.Call(guest::core::routine::ConstructArrayElements, record + 60, 8, 3, kEmpty);
  g.Call(guest::core::routine::ConstructArrayElements, record + 96, 16, 3, kEmpty);
  g.Write<u32>(record + kEntryNext, 0);
  g.Write<u32>(record + kEntryPrevious, 0);
}

// Puts the configured number of records of an array into its free ring. An
// array whose allocation failed has no records to link: the configured count
// would walk guest memory from address 0 on.
template <class Link>
void LinkArray(Guest& g, u32 pool, u32 block, const PoolArray& array, Link link) {
  const u32 n = ConfiguredCount(g, array);
  if (block == 0) {
    if (n != 0) GUEST_LOG_ONCE(kWarning, "corvale: the particle pool has no room for {} records of {} bytes", n, array.record_size);
    return;
  }
  for (u32 i = 0; i < n; ++i) link(pool, block + i * array.record_size);
}

}  // namespace

// EffectParticlePool::Init (pool): three record arrays from the pool's heap,
// every record at its defaults and in its array's free ring, in index order.
u32 ConstructRegistryPool(Guest& g, u32 pool) {
  for (u32 at = 0; at < sizeof(EffectParticlePool); at += 4) g.Write<u32>(pool + at, 0);
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, pool);
  const u32 arena = g.Read<u32>(heap + 40);
  EffectParticlePool& p = g.At<EffectParticlePool>(pool);

  const u32 particles = AllocateArray(g, arena, kParticles);
  if (particles != 0)
    for (u32 i = 0, n = ConfiguredCount(g, kParticles); i < n; ++i) InitParticleRecord(g, particles + i * 144);
  p.particles = particles;
  const u32 records_b = AllocateArray(g, arena, kRecordsB);
  if (records_b != 0)
    for (u32 i = 0, n = ConfiguredCount(g, kRecordsB); i < n; ++i) InitRecordB(g, records_b + i * 112);
  p.records_b = records_b;
  const u32 records_c = AllocateArray(g, arena, kRecordsC);
  if (records_c != 0)
    for (u32 i = 0, n = ConfiguredCount(g, kRecordsC); i < n; ++i) InitRecordC(g, records_c + i * 160);
  p.records_c = records_c;

  LinkArray(g, pool, particles, kParticles,
            [&g](u32 owner, u32 record) { g.Call(guest::objects::routine::ObjectRing4Append, owner, record); });
  LinkArray(g, pool, records_b, kRecordsB,
            [&g](u32 owner, u32 record) { g.Call(guest::objects::routine::ObjectRing3Append, owner, record); });
  LinkArray(g, pool, records_c, kRecordsC,
            [&g](u32 owner, u32 record) { g.Call(guest::objects::routine::EntryRingAppend, owner, record); });
  return pool;
}
GUEST_FUNCTION(0x820DA2B8, ConstructRegistryPool);

// ReleaseEntryList (list): every record of the owner's ring goes back to the
// pool's third free ring (each linked record unlinked first); the list's
// head, count and key are cleared. The walk follows the count, but stops at
// a 0 link and once the ring is empty, so a count larger than the ring
// never walks into the records already returned.
void ReleaseEntryList(Guest& g, u32 list) {
  const u32 pool = g.Read<u32>(guest::core::title::kRegistryPool);
  PoolEntryList& l = g.At<PoolEntryList>(list);
  u32 e = l.head;
  for (u32 i = 0; i < l.count && e != 0; ++i) {
    const u32 next = g.Read<u32>(e + kEntryNext);
    const u32 previous = g.Read<u32>(e + kEntryPrevious);
    bool emptied = false;
    if (next != 0 && previous != 0) {
      if (l.head == e) l.head = next;
      g.Write<u32>(previous + kEntryNext, next);
      g.Write<u32>(next + kEntryPrevious, previous);
      g.Write<u32>(e + kEntryNext, 0);
      g.Write<u32>(e + kEntryPrevious, 0);
      if (l.head == e) {
        l.head = 0;
        emptied = true;
      }
    }
    g.Call(guest::objects::routine::EntryRingAppend, pool, e);
    if (emptied) break;
    e = next;
  }
  l.head = 0;
  l.count = 0;
  l.key = 0;
}
GUEST_FUNCTION(0x820DA1F0, ReleaseEntryList);

namespace {

// The atlas fields of one material block of a definition (+184 for block A,
// +444 for block B).
struct AtlasBlock {
  be<s32> columns;
  be<s32> rows;
  be<s32> rate;
  be<s32> first;
  be<s32> last;
};
constexpr u32 kAtlasBlockA = 184;
constexpr u32 kAtlasBlockB = 444;

// k remainder count, the sign of k, with the guest's 32-bit wrap-around and
// no host trap: a count of 0 has no frames past the first one, and any k
// taken modulo -1 is 0 (the one division the host would trap on).
s32 WrappedRemainder(s32 k, s32 count) {
  if (count == 0 || count == -1) return 0;
  return k % count;
}

}  // namespace

// ComputeParticleAtlasCell (particle, definition, out, cell width, cell
// height): the cell of the frame the particle's age selects in its block's
// frame range, as the offset (column × width, row × height).
void ComputeParticleAtlasCell(Guest& g, u32 particle, u32 definition, float width, float height, u32 out) {
  const EffectParticle& p = g.At<EffectParticle>(particle);
  const AtlasBlock& block =
      g.At<AtlasBlock>(definition + ((p.flags & kChildParticle) != 0 ? kAtlasBlockB : kAtlasBlockA));
  s32 first = block.first, last = block.last;
  if (last < first) std::swap(first, last);
  const s32 columns = block.columns < 1 ? 1 : static_cast<s32>(block.columns);
  EnterScalarFloatMode(g.ctx);
  const float tick = g.Read<float>(guest::core::title::kTickScale);
  const float t = (tick * static_cast<float>(static_cast<s32>(p.age))) * static_cast<float>(static_cast<s32>(block.rate));
  const u32 n = static_cast<u32>(ConvertToWordTruncated(t));
  const s32 k = static_cast<s32>(n + static_cast<u32>(static_cast<s32>(p.frame_offset)) - static_cast<u32>(first));
  const s32 count = static_cast<s32>(static_cast<u32>(last) - static_cast<u32>(first) + 1u);
  const s32 frame = static_cast<s32>(static_cast<u32>(first) + static_cast<u32>(WrappedRemainder(k, count)));
  const s32 row = frame / columns, column = frame % columns;
  g.Write<float>(out, static_cast<float>(column) * width);
  g.Write<float>(out + 4, static_cast<float>(row) * height);
}
GUEST_FUNCTION(0x820DA5A8, ComputeParticleAtlasCell);

namespace {

// One default of the definition, in the constructor's order: a word, the
// word of a title constant, a u16, a byte, or three lanes of k0.
enum class Default : u8 { kWord, kTitle, kHalf, kByte, kThreeZeros };
struct DefaultRow {
  u32 offset;
  Default kind;
  u32 value;
};
constexpr u32 kZero = guest::core::title::kFloatZero;
constexpr u32 kOne = guest::core::title::kFloatOne;
constexpr u32 kAngle = guest::core::title::kCubeAngle;
constexpr u32 kWrap = guest::render::title::kDefinitionWrap;
constexpr DefaultRow T(u32 offset, u32 title) { return {offset, Default::kTitle, title}; }
constexpr DefaultRow W(u32 offset, u32 value) { return {offset, Default::kWord, value}; }

constexpr DefaultRow kDefinitionDefaults[] = {
    {92, Default::kHalf, 0}, T(96, kZero), W(100, 10), W(104, 0), W(108, 0), W(112, 0),
    {128, Default::kThreeZeros, 0}, W(144, 3), W(148, 0xFFFFFFFF), W(152, 0), T(156, kOne), W(160, 0),
    T(164, kZero), T(168, kZero), T(172, kZero), T(176, kZero), W(180, 0), W(184, 1), W(188, 1), W(192, 1),
    W(196, 0), W(200, 0), T(204, kZero), {208, Default::kThreeZeros, 0}, W(224, 0), T(228, kAngle),
    T(232, kOne), T(236, guest::core::title::kDepthOffsetScale1), T(240, guest::core::title::kLogScale),
    W(244, 0), W(248, 0), T(252, kZero), W(256, 1), W(260, 0), T(264, kZero), W(268, 0), T(272, kWrap),
    T(276, kAngle), T(280, kZero), W(284, 0), T(288, kZero), T(292, kOne), T(296, kZero), W(300, 0),
    T(304, kZero), W(308, 2), W(312, 0xFFFFFFFF), W(316, 0), T(320, kOne), W(324, 0), T(328, kZero),
    T(332, kOne), W(336, 0), T(340, kOne), W(344, 0), {352, Default::kThreeZeros, 0}, T(368, kZero),
    W(372, 0), T(376, kZero), W(380, 0), W(384, 0), T(388, kZero), W(392, 0), W(396, 0), T(400, kZero),
    W(404, 0), T(408, kZero), W(412, 0), W(416, 1), W(420, 0), T(424, kWrap), T(428, kAngle), W(432, 0),
    W(436, 0), T(440, kZero), W(444, 1), W(448, 1), W(452, 0), W(456, 0), W(460, 0), T(464, kZero),
    W(468, 0), T(472, kZero), T(476, kOne), T(480, kZero), W(484, 0), T(488, kZero), W(492, 2),
    W(496, 0xFFFFFFFF), W(500, 0), T(504, kOne), W(508, 0), T(512, kZero), T(516, kOne), W(520, 0),
    T(524, kOne), W(528, 0),
    // The embedded state: counts, clocks and flags clear, size scale k1, no
    // colour, an empty shared list and the empty radius.
    W(544, 0), W(548, 0), W(552, 0), W(556, 0), W(560, 0), W(564, 0), W(568, 0), {572, Default::kByte, 0},
    T(592, kOne), W(656, 0), W(660, 0), T(664, guest::core::title::kFloatMinusOne), W(668, 0), W(672, 0),
    T(88, guest::render::title::kDefinitionBaseScalar)};

}  // namespace

// Class49::Class49 (object, owner): the managed-object base, the class's
// table, then every default (the flags first, the base scalar last).
u32 Class49Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::render::title::kClass49Vtable);
  for (const DefaultRow& row : kDefinitionDefaults) {
    const u32 at = object + row.offset;
    switch (row.kind) {
      case Default::kWord: g.Write<u32>(at, row.value); break;
      case Default::kTitle: g.Write<u32>(at, g.Read<u32>(row.value)); break;
      case Default::kHalf: g.Write<u16>(at, static_cast<u16>(row.value)); break;
      case Default::kByte: g.Write<u8>(at, static_cast<u8>(row.value)); break;
      case Default::kThreeZeros:
        for (u32 lane = 0; lane < 12; lane += 4) g.Write<u32>(at + lane, g.Read<u32>(kZero));
        break;
    }
  }
  return object;
}
GUEST_FUNCTION(0x820DB3A8, Class49Construct);

// EmitterState::CopyFrom (destination, source): the seven words, the flag
// byte, the attraction centre and size scale, the three basis rows and the
// words +112..+128; the bytes between stay.
void EmitterStateCopyFrom(Guest& g, u32 destination, u32 source) {
  CopyWordRange(g, destination, source, 0, 28);
  g.Write<u8>(destination + 28, g.Read<u8>(source + 28));
  CopyWordRange(g, destination, source, 32, 52);
  CopyWordRange(g, destination, source, 64, 132);
}
GUEST_FUNCTION(0x820DB638, EmitterStateCopyFrom);

// Class49::CopyFrom (destination, source): the managed-object part, every
// field from +88 to +528 (the u16 flags alone, the gaps +116..+127 and
// +348..+351 kept), then the embedded state, its list head included.
u32 Class49CopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, destination, source);
  CopyWordRange(g, destination, source, 88, 92);
  g.Write<u16>(destination + 92, g.Read<u16>(source + 92));
  CopyWordRange(g, destination, source, 96, 116);
  CopyWordRange(g, destination, source, 128, 348);
  CopyWordRange(g, destination, source, 352, 532);
  g.Call(guest::render::routine::EmitterStateCopyFrom, destination + kDefinitionState, source + kDefinitionState);
  return destination;
}
GUEST_FUNCTION(0x820DB6E0, Class49CopyFrom);


namespace {

// The flags of a material block that the quads read.
inline constexpr u32 kEmitterSpace = 0x0002;
inline constexpr u32 kAtlas = 0x0004;
inline constexpr u32 kAngleFromDirection = 0x0020;
inline constexpr u32 kTangentFrame = 0x0100;
inline constexpr u32 kTwoMaterials = 0x0200;
inline constexpr u32 kMirrorU = 0x0400;
inline constexpr u32 kMirrorV = 0x0800;

// M(d) over three rows: m0 d.x + m1 d.y + m2 d.z, each lane broadcast by the
// title's controls.
Vec128 TransformByRows(Guest& g, const Vec128 (&m)[3], Vec128 d) {
  const auto& splat = guest::math::SplatControlA;
  Vec128 r = math::Mul(g, m[0], math::Permute(g, d, splat[0]));
  r = math::MulAdd(g, m[1], math::Permute(g, d, splat[1]), r);
  return math::MulAdd(g, m[2], math::Permute(g, d, splat[2]), r);
}

// The vector normalised in place by Vec3Normalize in the scratch slot.
Vec128 Normalized(Guest& g, u32 scratch, Vec128 v) {
  math::Store(g, scratch, v);
  math::Normalize(g, scratch);
  return math::Load(g, scratch);
}

u32 ColourByte(u32 word, int i) { return word >> (24 - 8 * i) & 0xFF; }

// Whether an operand of the quads' scalar products leaves them the scalar
// mode's answers in either float mode: zero, or at least 2^-20 in magnitude
// (infinities and NaNs too). The half size (the size scaled), the reach
// (the aspect times the half size) and the alpha's three products multiply
// at most four such operands or a colour byte (zero or at least one), so that
// none of them is nonzero below 2^-60: none is a denormal, which the flushing
// mode would flush, no operand is one, which it would take as zero, and the
// rounding is the same in both modes. The alpha's last factor is bounded
// too: a large alpha times a denormal factor truncates to a nonzero byte
// (and an infinite one to 255), where the flushing mode's zero factor gives 0.
bool KeepsProductsNormal(float x) {
  const u32 magnitude = std::bit_cast<u32>(x) & 0x7FFFFFFFu;
  return magnitude == 0 || magnitude >= 0x35800000u;
}

// Where the quads keep their temporaries: the rotation rows, a normalisation
// slot and the atlas cell.
constexpr u32 kRotation = 0, kNormal = 48, kCell = 64, kQuadFrameBytes = 80;

}  // namespace

// DrawParticleQuads (emitter, batch, view, pass, definition, first particle,
// state, tint) -> 1 when the quads were written.
u32 DrawParticleQuads(Guest& caller, u32 emitter, u32 batch, u32 view, u32 pass, u32 definition, u32 first, u32 state,
                      u32 tint) {
  namespace k = guest::core::title;
  if (first == 0) return 0;
  // A view of the guest of this call's own: no store to guest memory can
  // change its memory base, which so stays in a register across the quads'
  // stores.
  Guest g(caller.ctx, caller.base);
  GuestFrame frame(g, kQuadFrameBytes);
  const u32 locals = frame.Locals();
  const float k0 = math::Constant(g, k::kFloatZero), k1 = math::Constant(g, k::kFloatOne);
  const Vec128 emitter_rows[3] = {math::Load(g, emitter + 16), math::Load(g, emitter + 32), math::Load(g, emitter + 48)};
  const Vec128 view_rows[3] = {math::Load(g, view + 240), math::Load(g, view + 256), math::Load(g, view + 272)};
  const math::CrossProduct cross(g);
  // X(a, b) of the description is the library's cross product of (b, a).
  const auto X = [&](Vec128 a, Vec128 b) { return cross(b, a); };

  // The basis. Modes 1 and 2 leave the fourth lane of their built vectors
  // open; it is k0 here.
  const u32 mode = g.Read<u32>(definition + 224);
  bool streak = false;
  Vec128 R[3] = {view_rows[0], view_rows[1], view_rows[2]};
  if (mode == 1) {
    R[0] = math::Floats(k1, k0, k0, k0);
    R[1] = math::Floats(k0, k0, math::Constant(g, k::kFloatMinusOne), k0);
    R[2] = math::Floats(k0, k1, k0, k0);
  } else if (mode == 2) {
    R[2] = math::Floats(k0, k0, k1, k0);
    R[1] = X(R[2], R[0]);
  } else if (mode == 3) {
    R[0] = emitter_rows[0], R[1] = emitter_rows[1], R[2] = emitter_rows[2];
  } else if (mode == 5) {
    for (int i = 0; i < 3; ++i) R[i] = math::Load(g, state + offsetof(EmitterState, basis) + 16 * i);
  } else if (mode == 4) {
    streak = true;
  }

  // The material pass.
  const u32 flags_a = g.Read<u16>(definition + 92);
  const EmitterState& st = g.At<EmitterState>(state);
  bool second = false, filter = false;
  u32 count = static_cast<u32>(static_cast<s32>(st.live));
  if ((flags_a & kTwoMaterials) != 0) {
    const u32 a = core::ResolveHandle(g, g.Read<u32>(definition + 180));
    const u32 b = core::ResolveHandle(g, g.Read<u32>(definition + 420));
    if (a != b) {
      filter = true;
      second = g.Read<u32>(pass) == b;
      const u32 children = static_cast<u32>(static_cast<s32>(st.live_child));
      count = second ? children : count - children;
      if (count == 0) return 0;
    }
  }
  const u32 flags = second ? (g.Read<u32>(definition + 412) & 0xFFFF) : flags_a;
  const bool tangent = (flags & kTangentFrame) != 0;
  // The tangent frame goes to streams 3 to 5: they are reserved with the
  // first three, so that no stream is written through a stale pointer.
  const u32 mask = tangent ? 0x3F : 0x7;
  if (static_cast<u8>(g.Call(guest::platform::routine::PrepareDrawCall, batch, 0u, count, 0u, mask, 0u)) == 0) return 0;

  math::Scalar(g);
  const bool atlas = (flags & kAtlas) != 0;
  float du = k1, dv = k1;
  if (atlas) {
    const u32 block = definition + (second ? 444 : 184);
    du = k1 / static_cast<float>(g.Read<s32>(block));
    dv = k1 / static_cast<float>(g.Read<s32>(block + 4));
  }
  const float min_length = g.Read<float>(definition + 236), max_length = g.Read<float>(definition + 240);
  const float min2 = min_length * min_length, max2 = max_length * max_length;
  const float streak_factor = g.Read<float>(definition + 232);
  const float size_scale = math::Constant(g, k::kFloatHalf);
  const float angle_factor = math::Constant(g, k::kMathConstInvAngleFactor);
  const float byte_to_unit = math::Constant(g, k::kByteToUnit), unit_to_byte = math::Constant(g, k::kMathConstUnitToByte);
  const float alpha_factor = g.Read<float>(pass + 20);
  const u32 state_colour = st.colour;
  const bool local = (flags_a & kEmitterSpace) != 0;

  // The stream pointers of the batch, advanced after each write. Nothing
  // else reads them while the quads are written (the atlas cell reads the
  // particle and the definition only), so they are kept here and stored
  // back into the batch once, after the last quad.
  u32 positions = g.Read<u32>(batch + 8), uvs = g.Read<u32>(batch + 12), colours = g.Read<u32>(batch + 16);
  u32 normals = g.Read<u32>(batch + 20), tangents = g.Read<u32>(batch + 24), binormals = g.Read<u32>(batch + 28);
  // Colour byte i (1-3) of a particle scaled by the tint's and the state's,
  // in its place in the word.
  const auto channel = [&](u32 pc, int i) __attribute__((always_inline)) {
    return ((ColourByte(pc, i) * ColourByte(tint, i) / 255) & 0xFF) * ColourByte(state_colour, i) / 255 << (24 - 8 * i);
  };

  // The texture coordinates without an atlas: the same for every particle.
  float uv[4] = {k0, k0 + k1, k0, k0 + k1};
  const auto mirror = [flags](float (&c)[4]) {
    if ((flags & kMirrorU) != 0) std::swap(c[0], c[1]);
    if ((flags & kMirrorV) != 0) std::swap(c[2], c[3]);
  };
  mirror(uv);
  // The operands of the scalar products that every particle shares.
  const bool shared_normal = KeepsProductsNormal(size_scale) && KeepsProductsNormal(byte_to_unit) &&
                             KeepsProductsNormal(alpha_factor) && KeepsProductsNormal(unit_to_byte);

  // At most the reserved quads, and at most as many steps as the pool has
  // records (a cyclic list ends there).
  const u32 steps = ConfiguredCount(g, kParticles);
  u32 written = 0, walked = 0;
  for (u32 p = first; p != 0 && written < count; p = g.Read<u32>(p + offsetof(EffectParticle, next))) {
    if (walked++ == steps) {
      GUEST_LOG_ONCE(kWarning, "corvale: a particle list is longer than the pool; the rest is not drawn");
      break;
    }
    const EffectParticle& particle = g.At<EffectParticle>(p);
    if (filter && ((particle.flags & kChildParticle) != 0) != second) continue;

    Vec128 L = R[0], S = R[2];
    const float angle = particle.angle;
    if (!streak) {
      float a = angle;
      if ((flags_a & kAngleFromDirection) != 0) {
        Vec128 d = math::Load(g, p + 32);
        if (local) d = TransformByRows(g, emitter_rows, d);
        const float y = math::Dot3(g, R[0], d), x = math::Dot3(g, R[2], d);
        const double t = math::Call(g, guest::console::routine::ArcTangent2, static_cast<double>(y),
                                            static_cast<double>(x));
        // The angle is one multiply-add: the scaled arctangent is not rounded
        // on its own before the particle's angle is added.
        a = math::Fma(static_cast<float>(t), angle_factor, angle);
      }
      // Compared in the mode the particle before left: in the scalar mode
      // only where an operand is a denormal.
      float turn = angle, zero = k0;
      if ((flags_a & kAngleFromDirection) == 0) EnterScalarModeToCompare(g.ctx, turn, zero);
      if ((flags_a & kAngleFromDirection) != 0 || turn != zero) {
        math::Store(g, locals + kNormal, R[1]);
        math::Call(g, guest::math::routine::Mat33FromAxisAngle, locals + kRotation, locals + kNormal, a);
        const Vec128 q[3] = {math::Load(g, locals + kRotation), math::Load(g, locals + kRotation + 16),
                             math::Load(g, locals + kRotation + 32)};
        L = TransformByRows(g, q, R[0]);
        S = TransformByRows(g, q, R[2]);
      }
    } else {
      Vec128 d = math::Load(g, p + 32);
      if (local) d = TransformByRows(g, emitter_rows, d);
      const Vec128 v = math::Mul(g, d, math::Splat(streak_factor));
      const float n = math::Dot3(g, v, v);
      if (n == k0) {
        L = R[0];
      } else if (n < min2) {
        L = math::Mul(g, Normalized(g, locals + kNormal, v), math::Splat(min_length));
      } else if (n > max2) {
        L = math::Mul(g, Normalized(g, locals + kNormal, v), math::Splat(max_length));
      } else {
        L = v;
      }
      S = Normalized(g, locals + kNormal, X(R[1], L));
    }

    if (atlas) {
      // The call leaves the scalar mode, in which the cell's corners are
      // summed.
      math::Call(g, guest::render::routine::ComputeParticleAtlasCell, p, definition, du, dv, locals + kCell);
      const float cu = g.Read<float>(locals + kCell), cv = g.Read<float>(locals + kCell + 4);
      uv[0] = cu, uv[1] = cu + du, uv[2] = cv, uv[3] = cv + dv;
      mirror(uv);
    }
    // The scalar work runs in the mode in force (the vector mode of the
    // corners before) where its operands give the scalar mode's answers
    // there too, so that the mode is not written twice a particle; else in
    // the scalar mode.
    const u32 pc = particle.colour;
    // Every product below takes one of these three, held until the mode is
    // settled.
    float size = particle.size, aspect = particle.aspect, byte = static_cast<float>(ColourByte(pc, 0));
    if (!shared_normal || !KeepsProductsNormal(size) || !KeepsProductsNormal(aspect)) math::Scalar(g);
    detail::FloatModeFence(size, aspect, byte);
    const float s = size * size_scale;
    float e1, e2;
    if (!streak) {
      const float h = aspect * s;
      e1 = -h, e2 = h;
    } else {
      float half = s, one = k1;
      EnterScalarModeToCompare(g.ctx, half, one);
      e1 = half >= one ? one : half;
      e2 = k0;
    }

    u32 colour = channel(pc, 1) | channel(pc, 2) | channel(pc, 3);
    const float alpha = ((byte * byte_to_unit) * alpha_factor) * unit_to_byte;
    const u64 x = static_cast<u64>(ConvertToDoublewordTruncated(alpha));
    colour |= ((static_cast<u32>(x & 0xFF) * ColourByte(state_colour, 0)) / 255) << 24;

    Vec128 c = math::Load(g, p + 16);
    if (local) c = TransformByRows(g, emitter_rows, c);
    // The corners: c scaled by k1, then c + L e1 and c + L e2, each product
    // rounded before its sum, plus and minus S s. Nothing between these
    // operations changes the float mode, so the vector unit's mode is
    // entered once for all of them.
    Vec128 A, B, C, D;
    {
      EnterVectorFloatMode(g.ctx);
      __m128 centre = _mm_castsi128_ps(c), along = _mm_castsi128_ps(L), across = _mm_castsi128_ps(S);
      __m128 one = _mm_set1_ps(k1), near_reach = _mm_set1_ps(e1), far_reach = _mm_set1_ps(e2), half = _mm_set1_ps(s);
      detail::FloatModeFence(centre, along, across, one, near_reach, far_reach, half);
      centre = _mm_mul_ps(centre, one);
      __m128 near_step = _mm_mul_ps(along, near_reach), far_step = _mm_mul_ps(along, far_reach);
      const __m128 side = _mm_mul_ps(across, half);
      detail::FloatModeFence(near_step, far_step);
      const __m128 near_side = _mm_add_ps(near_step, centre), far_side = _mm_add_ps(far_step, centre);
      __m128 near_out = _mm_add_ps(near_side, side), far_out = _mm_add_ps(far_side, side);
      __m128 near_in = _mm_sub_ps(near_side, side), far_in = _mm_sub_ps(far_side, side);
      detail::FloatModeFence(near_out, far_out, near_in, far_in);
      A = _mm_castps_si128(near_out), B = _mm_castps_si128(far_out);
      C = _mm_castps_si128(near_in), D = _mm_castps_si128(far_in);
    }
    Vec128 T{}, N{}, U{};
    if (tangent) {
      T = Normalized(g, locals + kNormal, math::Sub(g, B, A));
      U = Normalized(g, locals + kNormal, math::Sub(g, C, A));
      N = Normalized(g, locals + kNormal, X(T, U));
    }

    const float u0 = uv[0], u1 = uv[1], v0 = uv[2], v1 = uv[3];
    // The corners C, D, B, A, each with its colour and cell corner (and the
    // tangent frame), each stream pointer advanced past what it took.
    const auto corner = [&](Vec128 position, float u, float v) __attribute__((always_inline)) {
      math::Store(g, positions, position);
      positions += 16;
      g.Write<u32>(colours, colour);
      colours += 4;
      g.Write<float>(uvs, u);
      g.Write<float>(uvs + 4, v);
      uvs += 8;
      if (tangent) {
        math::Store(g, tangents, T);
        tangents += 16;
        math::Store(g, normals, N);
        normals += 16;
        math::Store(g, binormals, U);
        binormals += 16;
      }
    };
    corner(C, u0, v1);
    corner(D, u1, v1);
    corner(B, u1, v0);
    corner(A, u0, v0);
    ++written;
  }
  const u32 advanced[6] = {positions, uvs, colours, normals, tangents, binormals};
  for (u32 slot = 0; slot < (tangent ? 6u : 3u); ++slot) g.Write<u32>(batch + 8 + 4 * slot, advanced[slot]);
  return 1;
}
GUEST_FUNCTION(0x820DA6E8, DrawParticleQuads);

}  // namespace corvale::guest::render
