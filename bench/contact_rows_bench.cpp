// The contact row builders against the same arithmetic as plain host code
// (see kAbout).
//   build/default/bench/corvale_bench_contact_rows [trials]
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/spare_code_addresses.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/objects/physics/physics.h"
#include "guest/objects/title_data.h"
#include "guest/world/constraint_rows.h"
#include "guest/world/routines.h"
#include "guest/world/tests/row_builder_call.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {
namespace {

using objects::physics::RigidBody;
using F = ConstraintPoolField;
using V4 = std::array<float, 4>;
namespace core_title = guest::core::title;

// The fills must divide the contacts evenly, or the remainder would never be built. Here a fill is
// 1,250 contacts, which at four rows each makes 5,000 rows, and the pool must have room for them
// all.
constexpr u32 kContacts = 5000, kBodies = 1000, kFills = 4, kPerFill = kContacts / kFills;
constexpr float kZ = 0.0f, kK = 1.0f, kRestitution = 0.4f, kBound = 0.7f, kBounce = 0.2f, kEntryFactor = 0.5f,
                kEps = 1e-4f, kTolerance = 0.01f;
constexpr u16 kNormalTag = 0xFFFD, kFrictionTag = 2;

constexpr char kAbout[] =
    "The contact row builders over 5,000 contacts between 1,000 bodies (one in four against the static world):\n"
    "for each, the normal row and the three friction rows (20,000 rows, the work pool filled and reset four\n"
    "times), with the bodies' inverse masses from a host function at slot 27 of their owning objects, against\n"
    "the same arithmetic in the same f32 order written as plain host code over host-order floats and rows,\n"
    "which asks a host function for the masses where the builders do.\n"
    "Goal: at most 3.5 times the host code.";

// ---- The host code ----------------------------------------------------------------

float Dot3(const V4& a, const V4& b) {
  // The order of the sum is part of the result: float addition is not associative and the rows are
  // compared bit for bit. Keeping the products in statements of their own also stops a compiler
  // that fuses only within one expression from forming a multiply-add, which rounds once instead
  // of twice.
  const float p0 = a[0] * b[0], p1 = a[1] * b[1], p2 = a[2] * b[2];
  return (p0 + p1) + p2;
}
// a x b as the rows write it (the library's product, operands exchanged).
V4 PCross(const V4& b, const V4& a) {
  // The first parameter is the right-hand operand. PCross(x, y) with x = (1, 0, 0) and y = (0, 1,
  // 0) has 0 * 0 - 1 * 1 = -1 in its third lane, which is y cross x. Swapping the arguments at a
  // call flips the sign.
  const auto d = [](float p, float q, float r, float s) {
    const float left = p * q, right = r * s;
    return left - right;
  };
  return {d(a[1], b[2], a[2], b[1]), d(a[2], b[0], a[0], b[2]), d(a[0], b[1], a[1], b[0]), 0.0f};
}
// These helpers carry the fourth lane along, since the bodies and points have nonzero values there
// and the rows are compared over all 16 bytes.
V4 Sub(const V4& a, const V4& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }
V4 Add(const V4& a, const V4& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
V4 Mul(const V4& a, const V4& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }
V4 Scale(float s, const V4& v) { return {s * v[0], s * v[1], s * v[2], s * v[3]}; }
// The library's normalisation: by the refined reciprocal 2e - (q e) e of the
// length (of one in the fourth lane); a zero vector stays.
float Normalize(V4& v) {
  // The length covers three lanes, and the fourth lane is multiplied by exactly 1. For (3, 0, 4,
  // w) the length is 5, e is 0.2 and the factor is 0.4 - (5 * 0.2) * 0.2 = 0.2, giving (0.6, 0,
  // 0.8, w). A plain division by the length could differ in the last bit.
  const float d = Dot3(v, v);
  if (d == kZ) return kZ;
  const float length = std::sqrt(d);
  for (u32 lane = 0; lane < 4; ++lane) {
    const float q = lane == 3 ? kK : length, e = 1.0f / q;
    v[lane] = v[lane] * ((e + e) - (q * e) * e);
  }
  return length;
}
// Turns a row's denominator into its effective mass, so 4 gives 0.25. A zero denominator, where
// nothing can move, gives 0 instead of infinity.
float Eff(float d) { return d == kZ ? kZ : kK / d; }

struct HostBody {
  V4 position, velocity, spin, inertia;
  float mass;
  s32 solver;  // index of its solver body this fill, or -1
};
// Holds what a guest ConstraintRow is compared against. The result and run members are guest
// addresses so that they can be checked directly, while the bodies are indices that Run turns into
// pool addresses; -1 stands for the static world.
struct HostRow {
  V4 vectors[6];  // linear A, B, angular A, B, lever arms A, B
  V4 direction;
  float bias, mass, limit, own_result;
  u32 result, run;
  u16 tag;
  s32 body_a, body_b;
  u32 kind;
};
// The friction rows use the three result floats as follows: the tangents take offsets 0 and 4, and
// the row about the normal takes offset 8.
struct HostContact {
  u32 a, b;  // b == kBodies: the static world
  V4 n, p, q;
  float limit, twist;
  u32 results;  // guest address of three result floats, or 0
};

// The mass stand-in, called where the builders ask a body's owning object for
// its inverse mass and inertia (the guest side's host function at slot 27).
__attribute__((noinline)) void HostMassOfPart(const HostBody& body, float& mass, V4& inertia) {
  mass = body.mass;
  inertia = body.inertia;
}

// Before Fill is called, bodies must be complete, rows must have kRowCapacity elements and
// row_base must be set. Fill then reuses the same rows each time and restarts both counts.
struct HostBuilder {
  std::vector<HostBody> bodies;
  std::vector<HostRow> rows;
  u32 row_count = 0, body_count = 0;
  u32 row_base = 0;  // guest address of row 0, for the own result slots

  // The working values for one contact. The two pointers refer into bodies, so a Frame must not
  // outlive a change in that vector's size.
  struct Frame {
    const HostBody* a;
    const HostBody* b;
    V4 ra, rb, ia, ib, lin_a, lin_b, ang_a, ang_b;
    float ma, mb;
  };
  Frame Prepare(const HostContact& c) const {
    Frame f{};
    f.a = &bodies[c.a];
    f.b = c.b < kBodies ? &bodies[c.b] : nullptr;
    f.ra = Sub(c.p, f.a->position);
    // Against the static world there is no position to subtract, so the lever arm is the point q
    // itself. It is still stored in the row, although the zero mass and inertia set below cancel
    // its part in the arithmetic.
    f.rb = f.b ? Sub(c.q, f.b->position) : c.q;
    HostMassOfPart(*f.a, f.ma, f.ia);
    if (f.b) {
      HostMassOfPart(*f.b, f.mb, f.ib);
    } else {
      f.mb = kZ;
      f.ib = V4{};
    }
    return f;
  }
  // Gives the velocity change of each body for a unit impulse along n: inverse mass times n, and
  // inverse inertia times n cross r. It overwrites the frame's vectors, so each direction must be
  // bound before the next one is computed.
  static void Jacobian(Frame& f, const V4& n) {
    f.lin_a = Scale(f.ma, n);
    f.lin_b = Scale(f.mb, n);
    f.ang_a = Mul(f.ia, PCross(f.ra, n));
    f.ang_b = Mul(f.ib, PCross(f.rb, n));
  }
  // Adds up how far a unit impulse along n changes the relative velocity along n. With ma = 1, mb
  // = 0, n = (0, 1, 0), ra = (2, 0, 0) and a third inertia lane of 0.5, n cross ra is (0, 0, -2),
  // the angular term is 0.5 * 4 = 2 and the denominator is 3. The terms must be added in this
  // order to keep the bits.
  static float PointDenominator(const Frame& f, const V4& n) {
    float d = f.ma + f.mb;
    const float ta = Dot3(n, PCross(Mul(f.ia, PCross(f.ra, n)), f.ra));
    const float tb = Dot3(n, PCross(Mul(f.ib, PCross(f.rb, n)), f.rb));
    d = d + ta;
    return d + tb;
  }
  // Velocity of A's contact point minus that of B's, or A's alone against the static world. The
  // spin term is r cross spin, which matches the n cross r in Jacobian, so the two agree in sign.
  static V4 RelativeVelocity(const Frame& f) {
    V4 v = Add(f.a->velocity, PCross(f.a->spin, f.ra));
    if (f.b) v = Sub(v, Add(f.b->velocity, PCross(f.b->spin, f.rb)));
    return v;
  }
  // Hands out dense indices in order of first use within a fill. A body seen again keeps its
  // index, which is why Fill must set every one back to -1 when the count restarts.
  s32 SolverBody(u32 body) {
    HostBody& h = bodies[body];
    if (h.solver < 0) h.solver = static_cast<s32>(body_count++);
    return h.solver;
  }
  void Bind(const HostContact& c, u32 kind, const V4& direction, float bias, float mass, float limit, u32 result,
            u32 run, u16 tag, const V4& lin_a, const V4& lin_b, const V4& ang_a, const V4& ang_b, const Frame& f) {
    // A full pool drops the row before either body is given an index, so the body count does not
    // move. The test also keeps the index inside rows.
    if (row_count >= F::kRowCapacity) return;
    const u32 index = row_count++;
    HostRow& r = rows[index];
    r.vectors[0] = lin_a;
    r.vectors[1] = lin_b;
    r.vectors[2] = ang_a;
    r.vectors[3] = ang_b;
    r.vectors[4] = f.ra;
    r.vectors[5] = f.rb;
    r.direction = direction;
    r.bias = bias;
    r.mass = mass;
    r.limit = limit;
    r.own_result = kZ;
    // Without a result address from the contact, the row points at its own_result slot in the
    // guest row of the same index. This works only while both sides bind rows in the same order.
    r.result = result != 0 ? result : row_base + sizeof(ConstraintRow) * index + offsetof(ConstraintRow, own_result);
    r.run = run;
    r.tag = tag;
    r.kind = kind;
    // A must be numbered before B, since the indices are compared with the guest's body addresses.
    r.body_a = SolverBody(c.a);
    r.body_b = c.b < kBodies ? SolverBody(c.b) : -1;
  }
  void NormalRow(const HostContact& c) {
    Frame f = Prepare(c);
    Jacobian(f, c.n);
    const float vn = Dot3(c.n, RelativeVelocity(f));
    float bias = -(vn * kRestitution);
    // The threshold is 0.2 * 0.5 = 0.1. An approach with vn = -2 gives a bias of 0.8, which stays;
    // vn = -0.2 gives 0.08 and becomes 0, as does any separating contact, whose bias is negative.
    if (kBounce * kEntryFactor > bias) bias = kZ;
    Bind(c, 0, c.n, bias, Eff(PointDenominator(f, c.n)), c.limit, c.results, 0, kNormalTag, f.lin_a, f.lin_b, f.ang_a,
         f.ang_b, f);
  }
  // False for a contact at rest (its tangents come from the frame routine,
  // which the host code leaves out).
  static bool Tangents(const Frame& f, const V4& n, V4& t1, V4& t2) {
    const V4 v = RelativeVelocity(f);
    bool moving = false;
    // One lane reaching the tolerance is enough, and the fourth lane counts too.
    for (u32 lane = 0; lane < 4; ++lane) moving = moving || std::fabs(v[lane]) >= kTolerance;
    if (!moving) return false;
    // Removing the part along n leaves the sliding velocity, and t1 points against it. With n =
    // (0, 1, 0) and v = (3, -1, 0), the slide is (3, 0, 0), t1 becomes (-1, 0, 0) with length 3,
    // t2 is (0, 0, -1) and handed is 1.
    const V4 vt = Sub(v, Scale(Dot3(n, v), n));
    t1 = {-vt[0], -vt[1], -vt[2], -vt[3]};
    const float length = Normalize(t1);
    t2 = PCross(n, t1);
    Normalize(t2);
    const float handed = Dot3(n, PCross(t1, t2));
    // Motion almost straight along the normal leaves no usable sliding direction, so it is refused
    // as well, as is a basis that is not right-angled and unit length within kEps.
    return !(length <= kEps || std::fabs(handed - kK) > kEps);
  }
  // On failure no row is bound, and Fill ignores the result. Run therefore admits only contacts
  // that pass Tangents, which keeps the count at four rows per contact.
  bool FrictionRows(const HostContact& c) {
    Frame f = Prepare(c);
    V4 t1, t2;
    if (!Tangents(f, c.n, t1, t2)) return false;
    f.ang_a = Mul(f.ia, c.n);
    f.ang_b = Mul(f.ib, c.n);
    const float axis = std::fabs(Dot3(c.n, Mul(f.ia, c.n))) + std::fabs(Dot3(c.n, Mul(f.ib, c.n)));
    const V4 zero{};
    Bind(c, 8, c.n, kZ, Eff(axis), kBound * c.twist, c.results ? c.results + 8 : 0, c.results, kFrictionTag, zero,
         zero, f.ang_a, f.ang_b, f);
    const V4* tangents[2] = {&t1, &t2};
    for (u32 i = 0; i < 2; ++i) {
      // Replaces the angular vectors of the twist row, which has to be bound before this loop.
      Jacobian(f, *tangents[i]);
      Bind(c, 7, *tangents[i], kZ, Eff(PointDenominator(f, *tangents[i])), kBound, c.results ? c.results + 4 * i : 0,
           c.results, kFrictionTag, f.lin_a, f.lin_b, f.ang_a, f.ang_b, f);
    }
    return true;
  }
  // Expects kPerFill contacts at the pointer. Contact i ends up in rows 4i to 4i + 3: normal,
  // twist, then the two tangents.
  __attribute__((noinline)) void Fill(const HostContact* contacts) {
    row_count = 0;
    body_count = 0;
    for (HostBody& b : bodies) b.solver = -1;
    for (u32 i = 0; i < kPerFill; ++i) {
      NormalRow(contacts[i]);
      FrictionRows(contacts[i]);
    }
  }
};

// ---- The guest side ---------------------------------------------------------------

std::vector<float> g_masses(256);
// Both tables have 256 entries because a body selects its entry by a one-byte attachment index;
// body 256 shares entry 0 with body 0.
std::vector<V4> g_inertias(256);

// Slot 27 of an owning object: (object, part, mass out, inertia out).
void MassOfPart(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  // The mask keeps the index inside the 256 entries. The out pointers in r5 and r6 are guest
  // addresses, so the results go through Guest::Write.
  const u32 part = ctx.r4.u32 & 0xFF;
  g.Write<float>(ctx.r5.u32, g_masses[part]);
  for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(ctx.r6.u32 + 4 * lane, g_inertias[part][lane]);
}

// Returns the address so that a vector can be allocated, written and passed on in one expression.
u32 PutVec(Guest& g, u32 at, const V4& v) {
  for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(at + 4 * lane, v[lane]);
  return at;
}
V4 ReadVec(Guest& g, u32 at) {
  return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)};
}
bool SameBits(const V4& a, const V4& b) { return std::memcmp(a.data(), b.data(), 16) == 0; }
bool SameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

int Run(int trials) {
  const auto [kMassSlotBody] = bench::SpareCodeAddresses<1>();
  // Ties the spare address to MassOfPart. The same address goes into entry 27 of the owners'
  // vtable below, so a call through that entry arrives in the host function.
  const BindingRecord extra[] = {
      {kMassSlotBody, BindingKind::kBody, {}, 0, 0, MassOfPart, "MassOfPart", "mass of part", __FILE__, nullptr, nullptr},
  };
  guest::testing::GuestEnvironment env(extra);
  Guest& g = env.g();
  math::testing::PutMathTitleData(env);
  // The cross product's lane controls (y, z, x) and (z, x, y), the sign mask.
  const u32 yzx[4] = {1, 2, 0, 3}, zxy[4] = {2, 0, 1, 3};
  // Each control byte names a source byte. Lane 0 of the y, z, x control gets 4 * 1 + 0..3 = 4..7,
  // the bytes of lane 1, while lane 3 keeps bytes 12..15.
  for (u32 lane = 0; lane < 4; ++lane) {
    for (u32 byte = 0; byte < 4; ++byte) {
      env.PutTitle<u8>(core_title::kRotateYzx + 4 * lane + byte, u8(4 * yzx[lane] + byte));
      env.PutTitle<u8>(core_title::kRotateZxy + 4 * lane + byte, u8(4 * zxy[lane] + byte));
    }
    env.PutTitle<u32>(core_title::kSignMask + 4 * lane, 0x80000000u);
    env.PutTitle<float>(objects::title::kDuplicateTolerance + 4 * lane, kTolerance);
  }
  // These must equal the constants the host code uses; otherwise the two sides would branch
  // differently or round to other values.
  env.PutTitle<float>(core_title::kFloatZero, kZ);
  env.PutTitle<float>(core_title::kFloatOne, kK);
  env.PutTitle<float>(core_title::kFloatEpsilon, kEps);
  env.PutTitle<float>(title::kBounceThreshold, kBounce);
  const u32 table = env.Alloc(32);
  g.Write<float>(table + 0x18, kEntryFactor);
  env.PutTitle<u32>(core_title::kGlobalContext, table);
  const u32 pool = env.Alloc(sizeof(objects::physics::TwoEndedRecordPool));
  const u32 material = env.Alloc(0x30);
  g.Write<float>(material + 0x20, kRestitution);
  g.Write<float>(material + 0x24, kBound);

  std::mt19937 rng(146);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto random_vec = [&] { return V4{uniform(-2, 2), uniform(-2, 2), uniform(-2, 2), uniform(-1, 1)}; };
  for (u32 i = 0; i < 256; ++i) {
    g_masses[i] = uniform(0.1f, 2.0f);
    g_inertias[i] = {uniform(0.1f, 2), uniform(0.1f, 2), uniform(0.1f, 2), uniform(0, 1)};
  }
  HostBuilder host;
  host.row_base = pool + F::kRows;
  host.rows.resize(F::kRowCapacity);
  std::vector<u32> guest_bodies(kBodies);
  const u32 vtable = env.Alloc(4 * 32);
  g.Write<u32>(vtable + 4 * 27, kMassSlotBody);
  for (u32 i = 0; i < kBodies; ++i) {
    // Mass and inertia are picked by i & 0xFF, the same value stored as the attachment index, so
    // host and guest read the same table entry.
    const HostBody h{random_vec(), random_vec(), random_vec(), g_inertias[i & 0xFF], g_masses[i & 0xFF], -1};
    host.bodies.push_back(h);
    const u32 body = env.Alloc(sizeof(RigidBody));
    PutVec(g, body + offsetof(RigidBody, position), h.position);
    PutVec(g, body + offsetof(RigidBody, velocity), h.velocity);
    PutVec(g, body + offsetof(RigidBody, angular_velocity), h.spin);
    g.Write<u32>(body + offsetof(RigidBody, flags), 0x2);
    g.Write<u8>(body + offsetof(RigidBody, attachment_index), static_cast<u8>(i & 0xFF));
    const u32 owner = env.Alloc(16);
    g.Write<u32>(owner, vtable);
    g.Write<u32>(body + offsetof(RigidBody, entity), owner);
    guest_bodies[i] = body;
  }

  // Contacts that slide (a resting one takes the frame routine's tangents).
  struct GuestContact {
    u32 a, b, n, p, q;
  };
  std::vector<HostContact> contacts;
  std::vector<GuestContact> guest_contacts;
  std::uniform_int_distribution<u32> body_of(0, kBodies - 1);
  while (contacts.size() < kContacts) {
    HostContact c{body_of(rng), 0, random_vec(), random_vec(), random_vec(), uniform(0, 5), uniform(0, 1), 0};
    // Goes by the number of accepted contacts, so rejected draws do not disturb the share: exactly
    // 1,250 of the 5,000 are against the static world.
    c.b = contacts.size() % 4 == 3 ? kBodies : body_of(rng);
    if (c.b == c.a) continue;
    // Clearing the fourth lane makes n a pure direction; Normalize leaves that lane as it is.
    c.n[3] = 0.0f;
    if (Normalize(c.n) == kZ) continue;
    V4 t1, t2;
    if (!HostBuilder::Tangents(host.Prepare(c), c.n, t1, t2)) continue;
    // Half the contacts supply result floats and half leave the address 0, so both choices of
    // result address in Bind are compared.
    if (contacts.size() % 2 == 0) c.results = env.Alloc(12);
    contacts.push_back(c);
    guest_contacts.push_back({guest_bodies[c.a], c.b < kBodies ? guest_bodies[c.b] : 0, PutVec(g, env.Alloc(16), c.n),
                              PutVec(g, env.Alloc(16), c.p), PutVec(g, env.Alloc(16), c.q)});
  }

  auto call = [&](u32 routine, std::initializer_list<u32> ints, std::initializer_list<float> floats,
                  std::initializer_list<std::pair<unsigned, u32>> stacked) {
    testing::CallRowBuilder(g, routine, pool, ints, floats, stacked);
  };
  const u32 normal_row = AddressOf(routine::BuildContactNormalRow), friction_rows = AddressOf(routine::BuildFrictionRows);
  // The pool's reset leaves the bodies' record words to the end of the step;
  // a fill here starts from unbound bodies, on both sides.
  auto guest_fill = [&](u32 fill) {
    for (const u32 body : guest_bodies) g.Write<u32>(body + offsetof(RigidBody, body), 0);
    g.Call(routine::ConstraintPoolReset, pool);
    for (u32 i = fill * kPerFill; i < (fill + 1) * kPerFill; ++i) {
      const HostContact& h = contacts[i];
      const GuestContact& c = guest_contacts[i];
      call(normal_row, {c.a, c.b, material, c.n, c.p, c.q, 0}, {0.0f, h.limit}, {{8, h.results}, {9, 0}, {11, 0}});
      call(friction_rows, {c.a, c.b, material, c.n, c.p, c.q, h.results}, {h.twist},
           {{8, 0}, {10, h.results}, {11, kFrictionTag}});
    }
  };
  auto host_fill = [&](u32 fill) { host.Fill(contacts.data() + fill * kPerFill); };

  // Every fill of each side from the same start must agree bit for bit.
  for (u32 fill = 0; fill < kFills; ++fill) {
    guest_fill(fill);
    host_fill(fill);
    const u32 count = g.Read<u32>(pool + F::kFrontCount);
    // The totals are checked first, which also catches rows dropped by a full pool, so the loop
    // below compares only rows that both sides have built.
    if (count != 4 * kPerFill || host.row_count != count || g.Read<u32>(pool + F::kBodyCount) != host.body_count) {
      std::fprintf(stderr, "fill %u: %u rows over %u bodies against the host's %u over %u\n", fill, count,
                   g.Read<u32>(pool + F::kBodyCount), host.row_count, host.body_count);
      return bench::kRunFailed;
    }
    for (u32 i = 0; i < count; ++i) {
      const u32 row = pool + F::kRows + sizeof(ConstraintRow) * i;
      const HostRow& h = host.rows[i];
      bool same = SameBits(ReadVec(g, row + offsetof(ConstraintRow, direction)), h.direction) &&
                  SameBits(g.Read<float>(row + offsetof(ConstraintRow, bias)), h.bias) &&
                  SameBits(g.Read<float>(row + offsetof(ConstraintRow, mass)), h.mass) &&
                  SameBits(g.Read<float>(row + offsetof(ConstraintRow, limit)), h.limit) &&
                  SameBits(g.Read<float>(row + offsetof(ConstraintRow, own_result)), h.own_result) &&
                  g.Read<u32>(row + offsetof(ConstraintRow, result)) == h.result &&
                  g.Read<u32>(row + offsetof(ConstraintRow, run)) == h.run &&
                  g.Read<u16>(row + offsetof(ConstraintRow, tag)) == h.tag &&
                  g.Read<u32>(row + offsetof(ConstraintRow, kind)) == h.kind &&
                  g.Read<u32>(row + offsetof(ConstraintRow, body_a)) == pool + F::kBodies + sizeof(SolverBody) * h.body_a &&
                  g.Read<u32>(row + offsetof(ConstraintRow, body_b)) ==
                      (h.body_b < 0 ? 0 : pool + F::kBodies + sizeof(SolverBody) * h.body_b);
      // The six vectors fill the first 96 bytes of the guest row, in the order of
      // HostRow::vectors.
      for (u32 k = 0; k < 6; ++k) same = same && SameBits(ReadVec(g, row + 16 * k), h.vectors[k]);
      if (!same) {
        std::fprintf(stderr, "fill %u: row %u (kind %u) differs from the host code's\n", fill, i, h.kind);
        return bench::kRunFailed;
      }
    }
  }
  // Each fill starts from a reset pool and the velocities are never changed, so every timed round
  // repeats the same work.
  auto guest_round = [&] {
    for (u32 fill = 0; fill < kFills; ++fill) guest_fill(fill);
  };
  auto host_round = [&] {
    for (u32 fill = 0; fill < kFills; ++fill) host_fill(fill);
  };
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("row builders, %u contacts, %u rows:  %12.0f ns per round\n", kContacts, 4 * kContacts, r.a_ns);
  std::printf("host code over host-order floats:    %12.0f ns per round\n", r.b_ns);
  return bench::Report("row builders / host code", r, bench::AtMost(3.5)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::world

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::world::kAbout, 31, corvale::guest::world::Run);
}
