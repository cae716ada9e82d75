// The ballistic mover: a world object flying under its own velocity, swept
// against the world at most four times per step, with hit events, bounces
// and steering toward a target's marker.
#include <array>
#include <cmath>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/kit/binding.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/model.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/placement/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::script::flow {

namespace {

namespace mover_title {
// Addresses of the control vectors that Steer gives to Permute; entry i goes with row i of the
// marker's frame.
constexpr u32 kPermute[3] = {placement::title::kOffsetSpreadX, placement::title::kOffsetSpreadY,
                             placement::title::kOffsetSpreadZ};
}  // namespace mover_title

// The mover.
struct BallisticMover {
  u8 pad0[4];
  be<u32> owner;
  u8 pad8[40];
  be<u32> params;
  u8 pad52[4];
  // The outcome of the latest processed hit: ProcessHit writes it, and Run reads it after the hit
  // event to choose between bouncing and going on.
  u8 bounce;
  // Copied into the query before each run; when it is set, ProcessHit also rules out a bounce.
  u8 pass_through;
  u8 pad58[2];
  // Distance flown since the last processed hit. It carries over from step to step until
  // ProcessHit reports it and resets it.
  be<float> travelled;
};
GUEST_OFFSET(BallisticMover, owner, 4);
GUEST_OFFSET(BallisticMover, params, 48);
GUEST_OFFSET(BallisticMover, bounce, 56);
GUEST_OFFSET(BallisticMover, pass_through, 57);
GUEST_OFFSET(BallisticMover, travelled, 60);
// Its parameter record.
struct MoverParams {
  u8 pad0[20];
  be<u32> flags;
  // Factor on the session's acceleration vector; 0 leaves the flight straight.
  be<float> acceleration;
  // Factor on the speed at each bounce: 0.5 turns a speed of 20 into 10.
  be<float> bounce_speed;
  be<float> steer_rate;
  be<float> steer_scale;
  // Used by sphere queries only, both for the sweep and to move the reported position to the point
  // of impact.
  be<float> radius;
  be<u32> filter;
  // Stored in the query inverted: 0 here becomes 1 there.
  u8 one_sided;
  u8 pad49[3];
  u8 material_keys[8];
};
GUEST_OFFSET(MoverParams, flags, 20);
GUEST_OFFSET(MoverParams, acceleration, 24);
GUEST_OFFSET(MoverParams, bounce_speed, 28);
GUEST_OFFSET(MoverParams, steer_rate, 32);
GUEST_OFFSET(MoverParams, steer_scale, 36);
GUEST_OFFSET(MoverParams, radius, 40);
GUEST_OFFSET(MoverParams, filter, 44);
GUEST_OFFSET(MoverParams, one_sided, 48);
GUEST_OFFSET(MoverParams, material_keys, 52);
// Orientation follows the direction of flight; without this bit it comes from the blended angles.
constexpr u32 kFlagTravelOrientation = 0x1;
// The query still runs, but a hit raises no event and the mover goes on to the end point.
constexpr u32 kFlagIgnoreHits = 0x2;
// Flight is redirected along the transform's row at +16, with the speed kept.
constexpr u32 kFlagForwardAim = 0x4;
constexpr u32 kFlagSphere = 0x1000;
// The owner and its motion record.
constexpr u32 kOwnerMotion = 748;
// Names the object whose root joins the query's id list beside the owner's; when it is no longer
// live, the owner stands in for it.
constexpr u32 kOwnerSource = 760;
constexpr u32 kMotionTarget = 204;
constexpr u32 kMotionMarker = 208;
constexpr u32 kSessionAcceleration = 928;
// The hit record.
struct HitRecord {
  be<float> distance;
  u8 pad4[12];
  be<float> position[4];
  be<float> normal[4];
  u8 pad48[4];
  // Signed because ResetHit marks an unset part with -1.
  be<s32> part;
  u8 pad56[4];
  be<u32> object;
  u8 pair[12];
};
GUEST_SIZE(HitRecord, 76);
GUEST_OFFSET(HitRecord, position, 16);
GUEST_OFFSET(HitRecord, normal, 32);
GUEST_OFFSET(HitRecord, part, 52);
GUEST_OFFSET(HitRecord, object, 60);
GUEST_OFFSET(HitRecord, pair, 64);
// The query record. Its set-up and run routines own the rest of its layout;
// the run leaves its hit fields, laid out as the hit record, at `hit`.
struct RayQuery {
  u8 pad0[44];
  u8 one_sided;
  u8 pass_through;
  u8 pad46[130];
  HitRecord hit;
  u8 pad252[4];
};
GUEST_SIZE(RayQuery, 256);
GUEST_OFFSET(RayQuery, one_sided, 44);
GUEST_OFFSET(RayQuery, pass_through, 45);
GUEST_OFFSET(RayQuery, hit, 176);
// This also sizes `extra_ignored_`: a pass adds at most one object, so the list cannot overflow as
// long as both use this constant.
constexpr u32 kMaxPasses = 4;

using Vec = std::array<float, 4>;

Vec Load(const Guest& g, u32 at) {
  return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)};
}
void Store(const Guest& g, u32 at, const Vec& v) {
  for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
}
Vec Add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }
Vec Mul(const Vec& a, const Vec& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }
Vec Scale(const Vec& a, float s) { return {a[0] * s, a[1] * s, a[2] * s, a[3] * s}; }
float Dot3(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length3(const Vec& a) { return std::sqrt(Dot3(a, a)); }

// The byte permutation of a vector by a 16-byte control vector of the title
// (each control byte selects a byte of the big-endian vector, modulo 16).
Vec Permute(const Guest& g, u32 scratch, const Vec& v, u32 control) {
  // Going through guest memory puts the floats in big-endian byte order, which is the order the
  // control bytes count in. The 16 bytes at `scratch` are overwritten.
  Store(g, scratch, v);
  u8 bytes[16], out[16];
  std::memcpy(bytes, g.Host(scratch), 16);
  // Control bytes 4, 5, 6, 7 in the first four places put element 1 into element 0; a control byte
  // of 0x13 selects byte 3.
  for (u32 i = 0; i < 16; ++i) out[i] = bytes[g.Read<u8>(control + i) & 0x0F];
  std::memcpy(g.Host(scratch), out, 16);
  return Load(g, scratch);
}

// The guest frame of one step: query, hit record, matrices and the hit
// event's arguments.
struct Frame {
  RayQuery query;
  u8 hit[80];
  // Used in turn for the impact frame, the target's marker frame and the mover's final frame, so
  // its content does not last from one stage to the next.
  u8 matrix[64];
  u8 args[32];
  u8 params[96];
  u8 zero[16];
  u8 event[16];
  u8 from[16];
  u8 to[16];
  u8 scratch[16];
  u8 output[16];
};
GUEST_SIZE(Frame, 624);

// The working state of one step. Run sweeps from `position_` toward an end point and hands each
// hit to ProcessHit; for a mover without a parent, Steer and Finish then turn `direction_` and
// `speed_` into the new frame and velocity. Direction and speed are kept apart so that a bounce
// can change each on its own.
class Step {
 public:
  Step(Guest& g, u32 mover, s32 ticks, u32 at)
      : g_(g), mover_(mover), ticks_(ticks), at_(at), owner_(g.Read<u32>(mover + offsetof(BallisticMover, owner))),
        params_(g.Read<u32>(mover + offsetof(BallisticMover, params))), flags_(g.Read<u32>(params_ + offsetof(MoverParams, flags))),
        sphere_((flags_ & kFlagSphere) != 0), minimum_(g.Read<float>(guest::core::title::kDepthOffsetScale2)),
        unset_(g.Read<float>(guest::core::title::kFloatZero)) {}

  void Run();

 private:
  u32 Addr(u32 offset) const { return at_ + offset; }
  // Host float work after a call that moves no float (the callee may leave
  // the vector mode with flushing on) starts in the scalar mode.
  void Scalar() { EnterScalarFloatMode(g_.ctx); }
  // Normalizes in place and returns the length from the math routine, which callers use as the
  // length before: the distance left in Run, the new speed in Steer.
  float Normalize(Vec& v) {
    Store(g_, Addr(offsetof(Frame, scratch)), v);
    const float length = g_.Call(guest::math::routine::Vec3Normalize, Addr(offsetof(Frame, scratch)));
    v = Load(g_, Addr(offsetof(Frame, scratch)));
    return length;
  }
  void SetUpQuery(const Vec& from, const Vec& to);
  void ResetHit();
  bool ProcessHit(const Vec& direction);  // false: the step ends here
  void Steer(const Vec& velocity);
  void Finish(const Vec& start);

  Guest& g_;
  const u32 mover_;
  const s32 ticks_;
  // Members are initialised in the order declared here, and `flags_` is read through `params_` as
  // `sphere_` is from `flags_`, so this order must be kept.
  const u32 at_, owner_, params_, flags_;
  const bool sphere_;
  const float minimum_, unset_;
  u32 parent_ = 0, motion_ = 0, source_ = 0, transform_ = 0;
  // Objects that sphere sweeps have passed over in this step; SetUpQuery adds them to every query
  // it builds afterwards.
  u32 extra_ignored_[kMaxPasses] = {};
  u32 extra_count_ = 0;
  Vec position_{}, direction_{};
  float speed_ = 0;
};

// Builds the query from nothing for the segment between the two points. Since the record is
// cleared, each change of start or end needs this whole set-up again, ids and side byte included.
void Step::SetUpQuery(const Vec& from, const Vec& to) {
  const u32 query = Addr(offsetof(Frame, query));
  for (u32 i = 0; i < sizeof(RayQuery); i += 4) g_.Write<u32>(query + i, 0);
  Store(g_, Addr(offsetof(Frame, from)), from);
  Store(g_, Addr(offsetof(Frame, to)), to);
  const u32 filter = g_.Read<u32>(params_ + offsetof(MoverParams, filter));
  if (sphere_) {
    g_.Call(guest::script::routine::SphereQuerySetup, query, Addr(offsetof(Frame, from)), Addr(offsetof(Frame, to)),
            g_.Read<float>(params_ + offsetof(MoverParams, radius)), filter);
  } else {
    // The mover names no option byte for the ray; it sets its own side byte
    // after the set-up.
    g_.Call(guest::input::routine::CastRequestInitRay, query, Addr(offsetof(Frame, from)), Addr(offsetof(Frame, to)),
            filter, u8{0});
  }
  // When the source has fallen back to the owner, both calls add the same root.
  g_.Call(guest::objects::routine::FixedIdList8Add, query, NodeChainRoot(g_, source_ + offsetof(WorldObject, part)));
  g_.Call(guest::objects::routine::FixedIdList8Add, query, NodeChainRoot(g_, owner_ + offsetof(WorldObject, part)));
  for (u32 i = 0; i < extra_count_; ++i) g_.Call(guest::objects::routine::FixedIdList8Add, query, extra_ignored_[i]);
  g_.Write<u8>(query + offsetof(RayQuery, one_sided), g_.Read<u8>(params_ + offsetof(MoverParams, one_sided)) == 0 ? 1 : 0);
  Scalar();
}

// Must run before each query: Run copies the query's hit fields only on a hit, so after a miss
// these defaults are what the record holds.
void Step::ResetHit() {
  const u32 hit = Addr(offsetof(Frame, hit));
  const float far = g_.Read<float>(guest::core::title::kBoxEmptyMin);
  const float one = g_.Read<float>(guest::core::title::kFloatOne);
  for (u32 i = 0; i < sizeof(HitRecord); i += 4) g_.Write<u32>(hit + i, 0);
  g_.Write<float>(hit + offsetof(HitRecord, distance), far);
  Store(g_, hit + offsetof(HitRecord, position), {unset_, unset_, unset_, 0});
  Store(g_, hit + offsetof(HitRecord, normal), {unset_, unset_, one, 0});
  // These two words use -1 for unset, so they are written after the loop that clears the record.
  g_.Write<s32>(hit + 48, -1);
  g_.Write<s32>(hit + offsetof(HitRecord, part), -1);
}

// Reports one hit: it builds the impact frame and the event's arguments, decides on a bounce,
// sends the event and restarts the travelled distance. The answer is true only for a mover without
// a parent.
bool Step::ProcessHit(const Vec& direction) {
  const u32 hit = Addr(offsetof(Frame, hit));
  const Vec normal = Load(g_, hit + offsetof(HitRecord, normal));
  const u32 matrix = Addr(offsetof(Frame, matrix));
  Store(g_, Addr(offsetof(Frame, scratch)), normal);
  g_.Call(guest::math::routine::FrameFromDirection, matrix, Addr(offsetof(Frame, scratch)));
  Scalar();
  Vec impact = Load(g_, hit + offsetof(HitRecord, position));
  // For a sphere the reported position is taken as its centre, and one radius against the normal
  // gives the contact point: a centre at height 5 over level ground with radius 2 gives height 3.
  if (sphere_) impact = Sub(impact, Scale(normal, g_.Read<float>(params_ + offsetof(MoverParams, radius))));
  Store(g_, matrix + 48, impact);

  const u32 hit_object = g_.Read<u32>(hit + offsetof(HitRecord, object));
  const u32 hit_owner = hit_object != 0 ? g_.Read<u32>(hit_object + 4) : 0;
  s32 receiver_value = -1;
  const u32 class140 = g_.Call(guest::script::routine::Class140GetType);
  // Only the low byte of the answer counts as the result.
  if ((g_.CallAt<u32>(core::address::kIsKindOf, hit_owner, class140) & 0xFF) != 0) {
    const u32 output = Addr(offsetof(Frame, output));
    // Cleared first, so that a lookup that stores nothing leaves the receiver value at -1.
    g_.Write<u32>(output, 0);
    g_.Call(guest::render::routine::ResolveLinkedHandle, hit_owner + offsetof(WorldObject, part), g_.Read<u32>(hit + offsetof(HitRecord, part)), output);
    if (const u32 receiver = g_.Read<u32>(output)) receiver_value = g_.Read<s32>(g_.Read<u32>(receiver + 264) + 128);
  }
  const u32 params = Addr(offsetof(Frame, params));
  g_.Write<u64>(Addr(offsetof(Frame, zero)), 0);
  Scalar();
  // The distance is passed before it is reset below. The dot product of the two unit vectors is -1
  // for a head-on hit and near 0 for a grazing one.
  g_.Call(guest::script::routine::FloatParamRecordInit, params, g_.Read<float>(mover_ + offsetof(BallisticMover, travelled)),
          Dot3(direction, normal), static_cast<float>(g_.Read<s32>(hit + offsetof(HitRecord, part))), static_cast<float>(receiver_value),
          Addr(offsetof(Frame, zero)), Addr(offsetof(Frame, zero)));
  const u32 args = Addr(offsetof(Frame, args));
  for (u32 i = 0; i < 28; i += 4) g_.Write<u32>(args + i, 0);
  g_.Write<u32>(args, owner_);
  g_.Write<u32>(args + 4, hit_owner);
  g_.Write<u32>(args + 16, matrix);
  g_.Write<u8>(args + 24, 1);

  u8 bounce = 0;
  if (g_.Read<u8>(mover_ + offsetof(BallisticMover, pass_through)) == 0) {
    const u32 member = g_.Call(guest::world::routine::ObjectHandleFindMember, hit + offsetof(HitRecord, pair), 0u);
    // A bounce needs three things: pass-through off, a member found for the pair, and bit 0 of
    // that member's word at +52 clear.
    if (member != 0 && (g_.Read<u32>(member + 52) & 1) == 0) bounce = 1;
  }
  // Stored before the event is sent, while Run reads it back afterwards, so a value written during
  // the event is the one that counts.
  g_.Write<u8>(mover_ + offsetof(BallisticMover, bounce), bounce);

  // The impact effects' two handle ranges travel in the hit parameters'
  // two 8-byte values.
  if (const u32 pair = g_.Call(guest::input::routine::LookupPairRecord, params_ + offsetof(MoverParams, material_keys), hit + offsetof(HitRecord, pair), 0u)) {
    // These overwrite values set by FloatParamRecordInit and so must come after it; without a pair
    // record the zeros passed there remain.
    g_.Call(guest::input::routine::HandleLinkGetRangeB, params + 68, pair);
    g_.Call(guest::input::routine::HandleLinkGetRangeA, params + 76, pair);
  }
  const u32 event = g_.Call(guest::script::routine::AttachWorldPrimaryObject, Addr(offsetof(Frame, event)),
                            g_.Read<u32>(guest::core::title::kCurrentSession), 13u);
  g_.Call(guest::script::routine::ResolveHandleAt88, owner_, 1u, event, args, params);
  g_.Write<float>(mover_ + offsetof(BallisticMover, travelled), unset_);
  Scalar();
  return parent_ == 0;
}

// Pushes the flight toward the target's marker. The starting point is the velocity Run had before
// its passes, so with a live target the direction and speed left by the sweep are replaced;
// without one they stand.
void Step::Steer(const Vec& velocity) {
  const u32 target = LiveObject(g_, g_.Read<u32>(motion_ + kMotionTarget));
  if (target == 0) return;
  const u32 frame = Addr(offsetof(Frame, matrix));
  g_.CallVirtual(target + offsetof(WorldObject, part), kSlotPartMarkerFrame, g_.Read<u32>(motion_ + kMotionMarker), frame);
  Scalar();
  const Vec rows[4] = {Load(g_, frame), Load(g_, frame + 16), Load(g_, frame + 32), Load(g_, frame + 48)};
  // Row 3 is the marker's position, so this points from the marker to the mover; the negative
  // factor below turns it into a pull.
  const Vec offset = Sub(position_, rows[3]);
  Vec local = {Dot3(offset, rows[0]), Dot3(offset, rows[1]), Dot3(offset, rows[2]), 0.0f};
  Normalize(local);
  const float x = g_.Read<float>(params_ + offsetof(MoverParams, steer_scale)) * g_.Read<float>(guest::core::title::kFloatHalf);
  // One number is drawn per steered step, after the target test; moving the call would change the
  // sequence later draws receive.
  const u32 drawn = g_.Call(guest::core::routine::RandomInt);
  Scalar();
  const float random = static_cast<float>(drawn);
  // This is -(x + random * x * scale): with x = 2 and random * scale = 0.5 it gives -3. The fused
  // form rounds the last multiply and add once, so splitting it can change the result's last bit.
  const float k = -qel::FusedMultiplyAdd(random * x, g_.Read<float>(guest::core::title::kRandomTripleScale), x);
  const Vec scaled = {k * local[0], k * local[1], (k * local[2]) * g_.Read<float>(guest::core::title::kSteerC2),
                      k * local[3]};
  const u32 scratch = Addr(offsetof(Frame, output));
  const Vec a = Permute(g_, scratch, scaled, mover_title::kPermute[0]);
  const Vec b = Permute(g_, scratch, scaled, mover_title::kPermute[1]);
  const Vec c = Permute(g_, scratch, scaled, mover_title::kPermute[2]);
  const Vec push = Add(Add(Mul(rows[0], a), Mul(rows[1], b)), Mul(rows[2], c));
  const float dt = static_cast<float>(ticks_) * g_.Read<float>(guest::core::title::kTickScale);
  Vec steered = Add(velocity, Scale(push, g_.Read<float>(params_ + offsetof(MoverParams, steer_rate)) * dt));
  speed_ = Normalize(steered);
  direction_ = steered;
}

// Reached only without a parent, so `motion_` is the owner's own record here.
void Step::Finish(const Vec& start) {
  const u32 matrix = Addr(offsetof(Frame, matrix));
  if ((flags_ & kFlagTravelOrientation) != 0) {
    Store(g_, Addr(offsetof(Frame, scratch)), direction_);
    g_.Call(guest::math::routine::FrameFromDirection, matrix, Addr(offsetof(Frame, scratch)));
  } else {
    const u32 angles = Addr(offsetof(Frame, output));
    g_.Call(guest::script::routine::BlendOwnerAngles, mover_, angles, static_cast<u32>(ticks_));
    g_.Call(guest::math::routine::MatrixFromThreeAngles, matrix, g_.Read<float>(angles), g_.Read<float>(angles + 4),
            g_.Read<float>(angles + 8));
  }
  Scalar();
  // A net move shorter than the minimum is dropped and the start position kept exactly, so tiny
  // steps do not add up to a drift.
  const Vec position = Length3(Sub(position_, start)) < minimum_ ? start : position_;
  Store(g_, matrix + 48, position);
  g_.Call(guest::script::routine::ComputeVectorState, mover_, static_cast<u32>(ticks_), matrix);
  Scalar();
  const Vec velocity = Scale(direction_, speed_);
  // Only three floats are written; the fourth word of the motion record is left alone.
  for (u32 i = 0; i < 3; ++i) g_.Write<float>(motion_ + 4 * i, velocity[i]);
}

void Step::Run() {
  Scalar();
  const float dt = static_cast<float>(ticks_) * g_.Read<float>(guest::core::title::kTickScale);
  parent_ = g_.Read<u32>(owner_ + offsetof(WorldObject, parent));
  // An attached mover takes its velocity from its parent's motion record.
  motion_ = g_.Read<u32>((parent_ != 0 ? parent_ : owner_) + kOwnerMotion);
  Vec velocity = Load(g_, motion_);
  // Written as a negated test so that a NaN length also ends the step, before any query is made.
  if (!(Length3(velocity) > minimum_)) return;
  transform_ = g_.Call(guest::script::routine::GetRefreshedSubobject, owner_);
  Scalar();
  if ((flags_ & kFlagForwardAim) != 0) velocity = Scale(Load(g_, transform_ + 16), Length3(velocity));
  const u32 session = g_.Read<u32>(guest::core::title::kGlobalStateObject);
  const Vec gravity = session != 0 ? Load(g_, session + kSessionAcceleration) : Vec{};
  // An acceleration of 10 with factor 0.5 over 0.1 time units adds 0.5 to the velocity.
  const Vec accelerated = Add(velocity, Scale(Scale(gravity, g_.Read<float>(params_ + offsetof(MoverParams, acceleration))), dt));
  speed_ = Length3(accelerated);

  source_ = LiveObject(g_, g_.Read<u32>(owner_ + kOwnerSource));
  if (source_ == 0) source_ = owner_;
  const Vec start = Load(g_, transform_ + 48);
  Vec end = Add(start, Scale(accelerated, dt));
  direction_ = Sub(end, start);
  // Normalize returns the segment's length while making `direction_` a unit vector; the passes use
  // up this distance.
  float remaining = Normalize(direction_);
  position_ = start;
  SetUpQuery(position_, end);

  for (u32 pass = 0; pass < kMaxPasses && remaining > minimum_; ++pass) {
    const u32 query = Addr(offsetof(Frame, query));
    // Set on every pass because SetUpQuery clears the query record.
    g_.Write<u8>(query + offsetof(RayQuery, pass_through), g_.Read<u8>(mover_ + offsetof(BallisticMover, pass_through)));
    ResetHit();
    const bool hit = (g_.CallAt<u32>(sphere_ ? AddressOf(guest::effects::routine::SphereQueryRun) : AddressOf(guest::effects::routine::RayQueryRun), query) &
                      0xFF) != 0;
    Scalar();
    const u32 record = Addr(offsetof(Frame, hit));
    if (hit) {
      for (u32 i = 0; i < sizeof(HitRecord); i += 4) g_.Write<u32>(record + i, g_.Read<u32>(query + offsetof(RayQuery, hit) + i));
    }
    const float hit_distance = g_.Read<float>(record + offsetof(HitRecord, distance));
    const float travelled = hit ? hit_distance : Length3(Sub(end, position_));
    // Two clear steps of 3 followed by a hit at 1 report a distance of 7.
    g_.Write<float>(mover_ + offsetof(BallisticMover, travelled), g_.Read<float>(mover_ + offsetof(BallisticMover, travelled)) + travelled);
    if (!hit || (flags_ & kFlagIgnoreHits) != 0) {
      position_ = end;
      break;
    }
    // With a parent the step stops here, so neither the frame nor the velocity is written.
    if (!ProcessHit(direction_)) return;
    const Vec normal = Load(g_, record + offsetof(HitRecord, normal));
    if (g_.Read<u8>(mover_ + offsetof(BallisticMover, bounce)) == 0) {
      const u32 hit_object = g_.Read<u32>(record + offsetof(HitRecord, object));
      const bool render_object = sphere_ && g_.Call(guest::script::routine::Class45DynamicCast, hit_object) != 0;
      Scalar();
      if (render_object) {
        // The sweep is repeated from the same start, now with this object in the id list, so the
        // next pass can find what lies behind it.
        extra_ignored_[extra_count_++] = hit_object;
        SetUpQuery(position_, end);
      } else if (!sphere_) {
        // The ray resumes a little beyond the surface, so that it does not start on the one it has
        // just met.
        position_ = Add(Load(g_, record + offsetof(HitRecord, position)), Scale(direction_, minimum_));
        remaining = Length3(Sub(end, position_));
        SetUpQuery(position_, end);
      } else {
        position_ = end;
        break;
      }
    } else {
      // With 10 left and a hit at 4, the remaining 6 are flown along the reflected direction.
      remaining = remaining - hit_distance;
      // The sphere stops at its centre's position on impact; the ray starts again slightly off the
      // surface, along the normal.
      position_ = sphere_ ? Add(position_, Scale(direction_, hit_distance))
                          : Add(Load(g_, record + offsetof(HitRecord, position)), Scale(normal, minimum_));
      speed_ = speed_ * g_.Read<float>(params_ + offsetof(MoverParams, bounce_speed));
      if (!(speed_ > minimum_)) speed_ = unset_;
      const float k = g_.Read<float>(guest::core::title::kReflection) * Dot3(direction_, normal);
      // With a reflection factor of -2, direction (0.6, -0.8) and normal (0, 1) give a dot product
      // of -0.8, k = 1.6 and the new direction (0.6, 0.8).
      direction_ = Add(direction_, Scale(normal, k));
      end = Add(position_, Scale(direction_, remaining));
      SetUpQuery(position_, end);
    }
    // Read anew after each processed hit, so an owner marked for removal during the event is swept
    // no further.
    if ((g_.Read<u32>(owner_ + offsetof(WorldObject, flags)) & kFlagRemoving) != 0) {
      speed_ = unset_;
      break;
    }
  }
  // An attached mover gets its travelled distance and hits handled, but is not moved by this step.
  if (parent_ != 0) return;
  // Steer comes first because Finish builds the orientation and stored velocity from the direction
  // and speed it sets.
  Steer(accelerated);
  Finish(start);
}

}  // namespace

// (mover, ticks): one step of the mover's flight.
void BallisticMoverStep(Guest& g, u32 mover, s32 ticks) {
  // The guest frame supplies the memory behind every address Step hands to guest routines, so it
  // must outlive the step.
  GuestFrame frame(g, sizeof(Frame));
  Step(g, mover, ticks, frame.Locals()).Run();
}
GUEST_FUNCTION(0x8223F860, BallisticMoverStep);

}  // namespace corvale::guest::script::flow
