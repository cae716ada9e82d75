// The probe op: a ray, or a sphere swept along a segment, cast from an
// object or one of its attach points, a camera, a line from an object or a
// camera to a target point, the pick ray through a camera's view point, or
// the matrix of the current evaluation context; the objects the op names are
// left out. A hit runs the op's reaction list with a parameter record and a
// context that describe it and answers the hit distance or the op's result
// element. The queries are the world's probe queries; every step of the
// op's own arithmetic is rounded to single precision.
#include <cstddef>

#include "guest/kit/binding.h"
#include "guest/kit/fp.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/model.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = ::corvale::guest::script::routine;

// ProbeOp fields.
constexpr u32 kSourceName = 12, kTargetName = 52, kResult = 92, kResultElement = 100, kSourceObject = 120, kCamera = 164,
              kMode = 220, kMaxDistance = 224, kYawOffset = 228, kPitchOffset = 232, kTarget = 236, kReactions = 240,
              kIgnored = 244, kOffsetX = 248, kOffsetY = 252, kOffsetZ = 256, kTargetX = 260, kTargetY = 264,
              kTargetZ = 268, kPairKeys = 272, kFilter = 296, kRayByte = 300, kTwoSided = 301, kOpByte302 = 302,
              kSourceIndex = 304, kTargetIndex = 308, kRadius = 312, kSweepWord = 316, kContactDistance = 320;
constexpr u32 kNameLength = offsetof(core::ObjectName, length);
constexpr u32 kNameSize = 40;
constexpr u32 kIgnoredEntry = 8;
// The count sits in the word just before a list's first entry, and its two top bits are not part
// of it: 0x80000003 masks to 3 entries.
constexpr u32 kCountMask = 0x3FFFFFFF;

// The values of the word at kMode, counted from 1. Zero and values above 6 match no case in Run,
// so the op answers zero without casting.
enum : s32 { kFromObject = 1, kFromCamera, kToTargetFromObject, kToTargetFromCamera, kThroughViewPoint, kFromContext };

// A probe query: the header the world's queries share, then the ray's
// origin, direction and length or the sweep's points and radius.
constexpr u32 kQueryByte44 = 44, kQueryByte45 = 45, kHitDistance = 48, kHitPoint = 64, kHitNormal = 80,
              kHitPart = 100, kHitRecord = 108, kHitKeys = 112;
// The ray and the sweep share the header's hit fields but differ from byte 128 on: offset 144 is
// the direction in a ray and the start point in a sweep, so these offsets hold for one kind of
// query each.
constexpr u32 kRayOrigin = 128, kRayDirection = 144, kRayLength = 160, kRayOption = 176;
// kSweepSphere holds the centre in its first three floats and the radius in the fourth.
constexpr u32 kSweepWordAt = 128, kSweepStart = 144, kSweepEnd = 160, kSweepRadius = 176, kSweepSphere = 192,
              kSweepSegment = 208;
constexpr u32 kQuerySize = 272;
constexpr u32 kHitObject = 4;  // of the hit record

// Fields of the objects the op reads.
constexpr u32 kIgnoredChain = 548;  // the first node of a chain left out in place of the object's node
constexpr u32 kCameraPosition = 0, kCameraAngles = 16, kCameraUsesViewDirection = 4535, kCameraView = 4544,
              kCameraViewDirection = 4800;
constexpr u32 kClass155Rows = 256;  // a Class155 target's axis rows
constexpr u32 kLinkedObject = 264, kLinkedSub = 128;  // the linked handle's word -> object -> its sub index
constexpr u32 kSlotTypeOf = 0, kSlotAttachIndex = 36, kSlotAttachMatrix = 37;

// Matrices are four rows of four floats. Row 3, at byte 48, is the position.
constexpr u32 kVec = 16, kMatrix = 64, kTranslation = 48;
constexpr u32 kContextSize = 28, kScratchSize = 256;

float Lane(Guest& g, u32 v, u32 i) { return g.Read<float>(v + 4 * i); }
void SetLane(Guest& g, u32 v, u32 i, float x) { g.Write<float>(v + 4 * i, x); }
void CopyWords(const Guest& g, u32 to, u32 from, u32 size) { flow::CopyGuestWords(g, to, from, size); }
// Clears whole words, so size has to be a multiple of 4; another size would run on to the end of
// its last word.
void Clear(Guest& g, u32 at, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(at + i, 0);
}
// point += x·row 0 + y·row 1 + z·row 2 over three components, each product
// and each sum rounded to single in that order.
void AddAlongRows(Guest& g, u32 point, u32 rows, float x, float y, float z) {
  EnterScalarFloatMode(g.ctx);
  // The fourth float of the point is left as it was. A fused multiply-add in this loop would round
  // once where the code rounds twice, and could change the last bit of the result.
  for (u32 i = 0; i < 3; ++i) {
    float p = Lane(g, point, i);
    p = p + x * Lane(g, rows, i);
    p = p + y * Lane(g, rows + kVec, i);
    p = p + z * Lane(g, rows + 2 * kVec, i);
    SetLane(g, point, i, p);
  }
}
void PutXyz(Guest& g, u32 v, float x, float y, float z) {
  SetLane(g, v, 0, x);
  SetLane(g, v, 1, y);
  SetLane(g, v, 2, z);
}

// The field holds an element slot, not a float, so each call evaluates the slot afresh. Scalar
// float mode is entered again after the evaluation, so callers can go straight on with arithmetic.
float Param(Guest& g, u32 op, u32 field) {
  const float value = FloatParam(g, op + field);
  EnterScalarFloatMode(g.ctx);
  return value;
}

u32 NameLength(Guest& g, u32 name) { return g.Read<u16>(name + kNameLength); }
// The lookup goes to the node embedded in the object at kEntityNode, not to the object itself, and
// the answer is signed.
s32 AttachIndexByName(Guest& g, u32 object, u32 name) {
  return g.CallVirtual<s32>(object + flow::kEntityNode, kSlotAttachIndex, name, 0u);
}
void AttachMatrix(Guest& g, u32 object, s32 index, u32 out) {
  // The cast keeps the bits, so an index of -1 arrives as 0xFFFFFFFF.
  g.CallVirtual(object + flow::kEntityNode, kSlotAttachMatrix, static_cast<u32>(index), out);
}
// The attach point named by `name` with the index parameter appended: its
// index reaches slot 37 unchanged (the node's class says what a missing one
// gives).
void NamedAttachMatrix(Guest& g, u32 op, u32 object, u32 name, u32 index_field, u32 buffer, u32 out) {
  Clear(g, buffer, kNameSize);
  // The formatter gets the address of the index slot, not its value. The object is then asked for
  // the name built in the buffer; the op's own name stays unchanged.
  g.Call(guest::script::ops::routine::FormatIndexedName, op, buffer, name, op + index_field);
  AttachMatrix(g, object, AttachIndexByName(g, object, buffer), out);
}

// The frame of a probe's working records.
struct Locals {
  // Each member is a guest address inside one frame, not the data itself. The guest routines take
  // these addresses directly.
  u32 ray, sweep, source, rows, direction, origin, a, b, end, target, hit_frame, view_point, yaw, pitch, name, keys,
      zero_pair, context, params, scratch;
};
// Places the records one after another. From 0, sweep lands at 272, source at 544, direction at
// 672, name at 880, keys at 920 and scratch at 1064. All sizes before name are multiples of 16, so
// the vectors and matrices keep the 16-byte alignment of the start; a new record of another size
// belongs after them.
constexpr Locals LayOut(u32 at) {
  Locals l{};
  l.ray = at;
  l.sweep = l.ray + kQuerySize;
  l.source = l.sweep + kQuerySize;
  l.rows = l.source + kMatrix;
  l.direction = l.rows + kMatrix;
  l.origin = l.direction + kVec;
  l.a = l.origin + kVec;
  l.b = l.a + kVec;
  l.end = l.b + kVec;
  l.target = l.end + kVec;
  l.hit_frame = l.target + kVec;
  l.view_point = l.hit_frame + kMatrix;
  l.yaw = l.view_point + kVec;
  l.pitch = l.yaw + kVec;
  l.name = l.pitch + kVec;
  l.keys = l.name + kNameSize;
  l.zero_pair = l.keys + 8;
  l.context = l.zero_pair + 8;
  l.params = l.context + 32;
  l.scratch = l.params + 96;
  return l;
}
// Laying out from 0 turns the last address into a size: 1064 + 256 = 1320 bytes. This works while
// scratch stays the last record.
constexpr u32 kLocalsSize = LayOut(0).scratch + kScratchSize;

// One execution of the op. Run prepares both queries and reads the parameters, then one mode
// method fills the origin and direction in the frame, and may change max_distance_. A mode that
// answers false ends the op with zero. Otherwise Run adds the ignored objects, copies the origin
// and direction into the chosen query and casts it, and Report turns a hit into the context, the
// parameter record and the answer. The modes hand their results on through the frame and these
// fields, so this order matters.
class Probe {
 public:
  Probe(Guest& g, u32 op, const Locals& l) : g_(g), op_(op), l_(l) {}
  float Run();

 private:
  float K0() { return Float(guest::core::title::kFloatZero); }
  float Float(u32 at) {
    EnterScalarFloatMode(g_.ctx);
    return g_.Read<float>(at);
  }
  // The source object of modes 1 and 3, 0 when missing or inactive.
  u32 SourceObject();
  // The angle step: pitch held to its limits, yaw wrapped by one period,
  // then the direction of the two.
  void AimFrom(float yaw, float pitch);
  // The offset B along the rows of the direction's frame.
  void OffsetAlongDirection();
  bool FromObject();
  bool FromCamera();
  bool ToTarget(bool from_camera);
  bool ThroughViewPoint();
  bool FromContext();
  void AddIgnored(u32 query);
  float Report(u32 query);

  Guest& g_;
  const u32 op_;
  const Locals l_;
  // Becomes the first word of the reaction context. SourceObject alone sets it, so it stays 0 for
  // the modes that start from a camera or from the context.
  u32 subject_ = 0;
  bool sphere_ = false;
  // Starts as the op's parameter; ToTarget may replace it and ThroughViewPoint does.
  float max_distance_ = 0;
  // The op's offset. Modes 1 and 6 apply it along the rows of the direction's frame and mode 2
  // adds it to the coordinates directly. Modes 3 and 4 do not use it, and mode 5 reads the X and Y
  // slots itself as a view point.
  float bx_ = 0, by_ = 0, bz_ = 0;
  // Added to the source's angles in AimFrom, so they have no effect in modes 3, 4 and 5, which
  // take their direction from two points or from the camera.
  float yaw_offset_ = 0, pitch_offset_ = 0;
};

u32 Probe::SourceObject() {
  const u32 object = g_.Call(sr::EvaluateObjectRef, op_ + kSourceObject, 1u);
  // The answer is a byte, so the upper bits of the returned word are masked off before the test.
  // subject_ is set after both checks and therefore never names an inactive object.
  if (object == 0 || (g_.Call(sr::IsObjectActive, object) & 0xFF) == 0) return 0;
  subject_ = object;
  return object;
}

void Probe::AimFrom(float source_yaw, float source_pitch) {
  EnterScalarFloatMode(g_.ctx);
  const float floor = Float(guest::script::title::kLowestPitch), ceiling = Float(guest::script::title::kHighestPitch);
  float pitch = source_pitch + pitch_offset_;
  // The negated comparison also catches a pitch that is not a number, which becomes the floor. A
  // plain "less than" would let it through to the direction.
  if (!(pitch > floor)) {
    pitch = floor;
  } else if (!(pitch < ceiling)) {
    pitch = ceiling;
  }
  const float upper = Float(guest::render::title::kDefinitionWrap), period = Float(guest::core::title::kMathConstHeadingWrap);
  const float lower = Float(guest::core::title::kMathConstHeadingThreshold);
  float yaw = source_yaw + yaw_offset_;
  // One period is taken off or added at most. If the bounds were 3 and -3 and the period 6, a yaw
  // of 4 would become -2, but 10 would become 4 and stay outside, so the sum has to start within
  // one period of the range.
  if (yaw > upper) {
    yaw = yaw - period;
  } else if (yaw < lower) {
    yaw = yaw + period;
  }
  g_.Call(guest::math::routine::DirectionFromAngles, l_.direction, yaw, pitch);
}

// Needs the direction and the unshifted origin in the frame already. It moves the origin and
// leaves the direction alone, so the cast runs parallel to the one without an offset.
void Probe::OffsetAlongDirection() {
  g_.Call(guest::math::routine::FrameFromDirection, l_.rows, l_.direction);
  AddAlongRows(g_, l_.origin, l_.rows, bx_, by_, bz_);
}

bool Probe::FromObject() {
  const u32 object = SourceObject();
  if (object == 0) return false;
  const u32 name = op_ + kSourceName;
  // A filled index slot selects an attach point even when the name is empty. With a name, the same
  // slot supplies what is appended to it instead.
  const bool indexed = ElementOf(g_.Read<u32>(op_ + kSourceIndex)) != 0;
  if (NameLength(g_, name) == 0 && !indexed) {
    // With neither a name nor an index, the object's own matrix gives the position and the angles.
    const u32 world = g_.Call(sr::GetRefreshedSubobject, object);
    CopyWords(g_, l_.origin, world + kTranslation, kVec);
    g_.Call(sr::DirectionToAngles, world, l_.yaw, l_.pitch);
  } else {
    if (NameLength(g_, name) == 0) {
      const s32 index = IntegerOf(g_, Param(g_, op_, kSourceIndex));
      // A negative number given directly means no probe. An index found by name does not pass
      // through this check.
      if (index < 0) return false;
      AttachMatrix(g_, object, index, l_.source);
    } else {
      NamedAttachMatrix(g_, op_, object, name, kSourceIndex, l_.name, l_.source);
    }
    CopyWords(g_, l_.origin, l_.source + kTranslation, kVec);
    // Row 1 is brought to unit length in the frame's copy, before the angles are taken from it, so
    // the object's own matrix is not touched. The other rows keep their lengths.
    g_.Call(guest::math::routine::Vec3Normalize, l_.source + kVec);
    g_.Call(sr::DirectionToAngles, l_.source, l_.yaw, l_.pitch);
  }
  AimFrom(Float(l_.yaw), Float(l_.pitch));
  EnterScalarFloatMode(g_.ctx);
  // The squared length is enough to tell whether there is an offset. With x, y and z all zero the
  // frame is not built and the origin keeps its exact bits.
  const float length = (bx_ * bx_ + by_ * by_) + bz_ * bz_;
  if (length > K0()) OffsetAlongDirection();
  return true;
}

// Modes 2, 4 and 5 without a camera record have nothing to cast from: no
// probe.
bool Probe::FromCamera() {
  const u32 camera = g_.Call(sr::CameraStackSelect, op_ + kCamera, 1u);
  if (camera == 0) return false;
  // The camera keeps its yaw first and its pitch in the next float.
  AimFrom(Float(camera + kCameraAngles), Float(camera + kCameraAngles + 4));
  CopyWords(g_, l_.origin, camera + kCameraPosition, kVec);
  EnterScalarFloatMode(g_.ctx);
  // The offset follows the coordinate axes, not the camera's: an offset of (0, 0, 2) raises the
  // third coordinate by 2 wherever the camera looks. The fourth float comes from the camera's
  // position.
  PutXyz(g_, l_.origin, Lane(g_, l_.origin, 0) + bx_, Lane(g_, l_.origin, 1) + by_, Lane(g_, l_.origin, 2) + bz_);
  return true;
}

bool Probe::ToTarget(bool from_camera) {
  const float az = Param(g_, op_, kTargetZ), ay = Param(g_, op_, kTargetY), ax = Param(g_, op_, kTargetX);
  u32 target = 0;
  // An empty target slot leaves target at 0. The type is then not asked for, and the method gives
  // up further down, after the source has been resolved.
  if (const u32 element = ElementOf(g_.Read<u32>(op_ + kTarget)); element != 0) {
    target = g_.Call(guest::core::routine::SharedBaseDynamicCast, g_.CallVirtual<u32>(element, kSlotEvaluate, 1u));
  }
  const u32 type = target != 0 ? g_.CallVirtual<u32>(target, kSlotTypeOf) : 0;

  if (from_camera) {
    const u32 camera = g_.Call(sr::CameraStackSelect, op_ + kCamera, 1u);
    if (camera == 0) return false;
    // In both target modes only the position of the source is used; its angles play no part, since
    // the direction comes from the two points.
    CopyWords(g_, l_.origin, camera + kCameraPosition, kVec);
  } else {
    const u32 object = SourceObject();
    if (object == 0) return false;
    const u32 name = op_ + kSourceName;
    if (NameLength(g_, name) == 0) {
      CopyWords(g_, l_.origin, g_.Call(sr::GetRefreshedSubobject, object) + kTranslation, kVec);
    } else {
      NamedAttachMatrix(g_, op_, object, name, kSourceIndex, l_.name, l_.source);
      CopyWords(g_, l_.origin, l_.source + kTranslation, kVec);
    }
  }

  // The target's frame by its exact class.
  if (target == 0) return false;
  // The type has to be equal, so an object of a derived class is refused here, whereas Report
  // accepts derived classes for the object hit.
  const bool entity = type == g_.Call(sr::Class140GetType);
  if (entity) {
    const u32 name = op_ + kTargetName;
    if (NameLength(g_, name) == 0) {
      CopyWords(g_, l_.source, g_.Call(sr::GetRefreshedSubobject, target), kMatrix);
    } else {
      NamedAttachMatrix(g_, op_, target, name, kTargetIndex, l_.name, l_.source);
    }
  } else if (type == g_.Call(guest::input::routine::Class67GetType)) {
    // The target name and index apply to Class140 targets alone. For this class and the next, the
    // matrix is read from a fixed place in the object.
    CopyWords(g_, l_.source, target + kClass67Matrix, kMatrix);
  } else if (type == g_.Call(sr::Class155GetType)) {
    CopyWords(g_, l_.source, target + kClass155Rows, kMatrix);
  } else {
    return false;
  }

  EnterScalarFloatMode(g_.ctx);
  CopyWords(g_, l_.target, l_.source + kTranslation, kVec);
  if ((ax * ax + ay * ay) + az * az > K0()) {
    // The rows of an entity's matrix are made orthonormal first, so that the offset counts as a
    // distance along each row. The other two classes use their rows as they are. With unit rows
    // along the coordinate axes, a target at (10, 0, 0) and an offset of (0, 0, 2) give (10, 0,
    // 2).
    if (entity) g_.Call(guest::math::routine::Mat33Orthonormalize, l_.source);
    AddAlongRows(g_, l_.target, l_.source, ax, ay, az);
  }
  for (u32 i = 0; i < 4; ++i) SetLane(g_, l_.direction, i, Lane(g_, l_.target, i) - Lane(g_, l_.origin, i));
  // The call scales the direction in place and answers the length it had before, which is the
  // distance from the source to the target point.
  const float length = g_.Call(guest::math::routine::Vec3Normalize, l_.direction);
  EnterScalarFloatMode(g_.ctx);
  // A positive limit no longer than the way to the target is kept. Otherwise the cast runs to the
  // target and a small epsilon past it, so that a surface at the target point is not missed
  // through rounding. For a length of 10, a limit of 5 stays 5, while 0 and 20 both become 10 plus
  // the epsilon.
  if (!(max_distance_ > K0() && !(max_distance_ > length))) max_distance_ = length + Float(guest::core::title::kFloatEpsilon);
  return true;
}

bool Probe::ThroughViewPoint() {
  const u32 camera = g_.Call(sr::CameraStackSelect, op_ + kCamera, 1u);
  if (camera == 0) return false;
  const float y = Param(g_, op_, kOffsetY), x = Param(g_, op_, kOffsetX);
  SetLane(g_, l_.view_point, 0, x);
  SetLane(g_, l_.view_point, 1, y);
  // The unprojected point is the origin of the cast, which therefore starts at that point and not
  // at the camera's position.
  g_.Call(guest::render::routine::ViewUnprojectOffset, camera + kCameraView, l_.view_point, l_.origin);
  EnterScalarFloatMode(g_.ctx);
  if (g_.Read<u8>(camera + kCameraUsesViewDirection) == 0) {
    // Here the direction runs from the camera's position through the unprojected point, so it
    // differs from one view point to the next. In the other branch every view point shares the
    // camera's stored direction, and the rays are parallel.
    for (u32 i = 0; i < 4; ++i) SetLane(g_, l_.direction, i, Lane(g_, l_.origin, i) - Lane(g_, camera + kCameraPosition, i));
    g_.Call(guest::math::routine::Vec3Normalize, l_.direction);
  } else {
    CopyWords(g_, l_.direction, (camera + kCameraViewDirection) & ~15u, kVec);
  }
  // The title's bound for this mode is its -1 constant.
  max_distance_ = Float(guest::core::title::kFloatMinusOne);
  return true;
}

// Without a current frame, or a frame without an argument record or matrix,
// there is no context matrix to cast from: no probe.
bool Probe::FromContext() {
  // Each link from the stack head to the matrix may be null, and a null one makes the links after
  // it 0 without reading through it. The matrix address is rounded down to a multiple of 16.
  const u32 frame = g_.Read<u32>(guest::script::title::kScriptFrameStackHead);
  const u32 args = frame != 0 ? g_.Read<u32>(frame + offsetof(EvaluationFrame, args)) : 0;
  const u32 matrix = args != 0 ? g_.Read<u32>(args + offsetof(EvaluationArgs, word16)) & ~15u : 0;
  if (matrix == 0) return false;
  CopyWords(g_, l_.source, matrix, kMatrix);
  // The pitch is the arc sine of row 1's third component: 0 gives a level direction and 1 a
  // quarter turn up. The clamp matters when rounding has pushed the component slightly past 1.
  const float pitch = g_.Call(guest::math::routine::ClampedArcSine, Float(l_.source + kVec + 8));
  const float yaw = g_.Call(sr::ComputeWrappedAngle, l_.source);
  AimFrom(yaw, pitch);
  CopyWords(g_, l_.origin, l_.source + kTranslation, kVec);
  OffsetAlongDirection();
  return true;
}

void Probe::AddIgnored(u32 query) {
  const u32 entries = g_.Read<u32>(op_ + kIgnored);
  // A null list has no count word in front of it, so it is tested before the read and counts as
  // empty.
  const u32 count = entries != 0 ? g_.Read<u32>(entries - 4) & kCountMask : 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 object = g_.Call(sr::ResolveObjectSelector, entries + kIgnoredEntry * i, 0u);
    // An entry that resolves to no object is skipped, and the rest of the list is still added.
    if (object == 0) continue;
    const u32 chain = g_.Read<u32>(object + kIgnoredChain);
    // An object with a chain is left out through the root of that chain; one without is left out
    // through its own node.
    const u32 entry = chain != 0 ? flow::NodeChainRoot(g_, chain) : object + flow::kEntityNode;
    g_.Call(guest::objects::routine::FixedIdList8Add, query, entry);
  }
}

float Probe::Report(u32 query) {
  EnterScalarFloatMode(g_.ctx);
  float distance = Float(query + kHitDistance);
  // The cosine between the cast and the surface normal when both have unit length. A direction of
  // (0, 0, -1) straight onto a normal of (0, 0, 1) gives -1, and a grazing hit comes near 0.
  const float dot = (Lane(g_, l_.direction, 0) * Float(query + kHitNormal) + Lane(g_, l_.direction, 1) * Float(query + kHitNormal + 4)) +
                    Lane(g_, l_.direction, 2) * Float(query + kHitNormal + 8);
  CopyWords(g_, l_.hit_frame + kTranslation, query + kHitPoint, kVec);
  // With the flag set, a sweep reports the point on the sphere's surface: the hit point moved back
  // along the normal by the radius. A hit point of (0, 0, 1), a normal of (0, 0, 1) and a radius
  // of 1 give (0, 0, 0). If the vector at kSweepSegment is (0, 0, 10), the distance becomes 10.
  // Rays, and sweeps without the flag, keep the query's own distance and point.
  if (sphere_ && g_.Read<u8>(op_ + kContactDistance) != 0) {
    const float radius = Float(query + kSweepRadius);
    float squared = K0();
    for (u32 i = 0; i < 3; ++i) {
      const float contact = Float(query + kHitPoint + 4 * i) - radius * Float(query + kHitNormal + 4 * i);
      SetLane(g_, l_.hit_frame + kTranslation, i, contact);
      const float d = Float(query + kSweepSegment + 4 * i) - contact;
      squared = i == 0 ? d * d : squared + d * d;
    }
    distance = static_cast<float>(SquareRootSingle(squared));
  }
  g_.Call(guest::script::ops::routine::BuildAxisFrame, op_, query + kHitNormal, l_.hit_frame);

  const s32 part = g_.Read<s32>(query + kHitPart);
  const u32 record = g_.Read<u32>(query + kHitRecord);
  u32 hit = record != 0 ? g_.Read<u32>(record + kHitObject) : 0;
  s32 sub = -1;
  // A hit on something that is not a Class140 object is still reported, with an object of 0 and a
  // sub index of -1.
  if (hit == 0 || (g_.Call(guest::core::routine::IsKindOf, hit, g_.Call(sr::Class140GetType)) & 0xFF) == 0) {
    hit = 0;
  } else {
    GuestFrame out(g_, kVec);
    // The output word is cleared before the call and tested after it, so a handle that leads
    // nowhere reads as 0 and sub stays -1.
    g_.Write<u32>(out.Locals(), 0);
    g_.Call(guest::render::routine::ResolveLinkedHandle, hit + flow::kEntityNode, static_cast<u32>(part), out.Locals());
    const u32 word = g_.Read<u32>(out.Locals());
    const u32 linked = word != 0 ? g_.Read<u32>(word + kLinkedObject) : 0;
    if (linked != 0) sub = g_.Read<s32>(linked + kLinkedSub);
  }

  EnterScalarFloatMode(g_.ctx);
  Clear(g_, l_.zero_pair, 8);
  // Part and sub travel as floats, so a missing sub index reaches the reactions as -1.0. Both pair
  // values start as zeros and keep them unless a pair record is found below.
  g_.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(l_.params), distance, dot, static_cast<float>(part), static_cast<float>(sub),
          l_.zero_pair, l_.zero_pair);
  // The clear has to come before the writes: the words not set below must read as 0, since the
  // frame's memory is not cleared beforehand.
  Clear(g_, l_.context, kContextSize);
  g_.Write<u32>(l_.context, subject_);
  g_.Write<u32>(l_.context + 4, hit);
  // The context holds the address of the hit matrix inside this op's frame, so a reaction must
  // copy the matrix if it needs it after the op has ended.
  g_.Write<u32>(l_.context + 16, l_.hit_frame);
  g_.Write<u8>(l_.context + 24, 1);
  g_.Call(sr::ElementRefEvaluateIndexed, op_ + kPairKeys, l_.keys);
  // Looks up a record for the op's keys together with the keys of what was hit. Range B fills
  // value_a and range A fills value_b; swapping them would exchange what the reactions read.
  if (const u32 pair = g_.Call(guest::input::routine::LookupPairRecord, l_.keys, query + kHitKeys, 0u); pair != 0) {
    g_.Call(guest::input::routine::HandleLinkGetRangeB, l_.params + offsetof(FloatParamRecord, value_a), pair);
    g_.Call(guest::input::routine::HandleLinkGetRangeA, l_.params + offsetof(FloatParamRecord, value_b), pair);
  }
  if (const u32 reactions = ElementOf(g_.Read<u32>(op_ + kReactions)); reactions != 0) {
    // The reactions run before the result element is evaluated. Both get the same context and
    // parameter record.
    g_.Call(sr::EvaluateEachInList, reactions, l_.context, l_.params, l_.scratch, kScratchSize);
  }
  EnterScalarFloatMode(g_.ctx);
  // Without a result element the answer is the distance, which for a sweep with the contact flag
  // is the recomputed one.
  if (g_.Read<u32>(op_ + kResultElement) == 0) return distance;
  return g_.Call(sr::EvaluateFloatElement, op_ + kResult, l_.context, l_.params);
}

float Probe::Run() {
  const u32 filter = g_.Read<u32>(op_ + kFilter);
  g_.Call(guest::input::routine::SegmentQueryInit, l_.ray, filter);
  g_.Write<u8>(l_.ray + kRayOption, g_.Read<u8>(op_ + kRayByte));
  const float k0 = K0();
  // Zero points and a zero radius are placeholders for the setup call. The real sweep is written
  // just before the cast, once the mode has settled the origin and direction.
  PutXyz(g_, l_.a, k0, k0, k0);
  PutXyz(g_, l_.b, k0, k0, k0);
  g_.Call(sr::SphereQuerySetup, l_.sweep, l_.a, l_.b, k0, filter);

  yaw_offset_ = Param(g_, op_, kYawOffset);
  pitch_offset_ = Param(g_, op_, kPitchOffset);
  bz_ = Param(g_, op_, kOffsetZ);
  by_ = Param(g_, op_, kOffsetY);
  bx_ = Param(g_, op_, kOffsetX);
  // A radius of zero or less casts a ray. The choice is made before the mode runs because the
  // ignored objects and the option bytes go into the chosen query alone.
  sphere_ = Param(g_, op_, kRadius) > K0();
  const u32 query = sphere_ ? l_.sweep : l_.ray;
  max_distance_ = Param(g_, op_, kMaxDistance);

  bool cast = false;
  switch (g_.Read<s32>(op_ + kMode)) {
    case kFromObject: cast = FromObject(); break;
    case kFromCamera: cast = FromCamera(); break;
    case kToTargetFromObject: cast = ToTarget(false); break;
    case kToTargetFromCamera: cast = ToTarget(true); break;
    case kThroughViewPoint: cast = ThroughViewPoint(); break;
    case kFromContext: cast = FromContext(); break;
    default: break;
  }
  // No cast and no hit both answer zero and run no reactions, so the caller cannot tell them apart
  // from the number.
  if (!cast) return K0();

  AddIgnored(query);
  // The query's byte has the opposite sense to the op's: 0 in the op is stored as 1, and any other
  // value as 0.
  g_.Write<u8>(query + kQueryByte44, g_.Read<u8>(op_ + kTwoSided) == 0 ? 1 : 0);
  g_.Write<u8>(query + kQueryByte45, g_.Read<u8>(op_ + kOpByte302));

  u8 hit = 0;
  if (!sphere_) {
    CopyWords(g_, l_.ray + kRayOrigin, l_.origin, kVec);
    CopyWords(g_, l_.ray + kRayDirection, l_.direction, kVec);
    g_.Write<float>(l_.ray + kRayLength, max_distance_);
    hit = g_.Call(guest::effects::routine::RayQueryRun, l_.ray);
  } else {
    EnterScalarFloatMode(g_.ctx);
    // The end point is the origin plus the direction times the distance: (1, 0, 0) along (0, 0, 1)
    // for 5 gives (1, 0, 5).
    for (u32 i = 0; i < 4; ++i) SetLane(g_, l_.end, i, Lane(g_, l_.origin, i) + Lane(g_, l_.direction, i) * max_distance_);
    CopyWords(g_, l_.sweep + kSweepStart, l_.origin, kVec);
    CopyWords(g_, l_.sweep + kSweepEnd, l_.end, kVec);
    const float radius = Param(g_, op_, kRadius);
    g_.Write<float>(l_.sweep + kSweepRadius, radius);
    CopyWords(g_, l_.sweep + kSweepSphere, l_.origin, kVec);
    // The radius goes over the fourth float that the copy of the origin has just written, so the
    // copy must come first.
    g_.Write<float>(l_.sweep + kSweepSphere + 12, radius);
    // The sweep takes its first word from the ray query, so the ray query has to be initialised
    // even when a sphere is cast.
    g_.Write<u32>(l_.sweep, g_.Read<u32>(l_.ray));
    g_.Call(guest::render::routine::StoreTwoVectorsAndNormalize, l_.sweep + kSweepSegment, l_.origin, l_.end);
    g_.Write<s32>(l_.sweep + kSweepWordAt, IntegerOf(g_, Param(g_, op_, kSweepWord)));
    hit = g_.Call(guest::effects::routine::SphereQueryRun, l_.sweep);
  }
  if (hit == 0) return K0();
  return Report(query);
}

}  // namespace

float ProbeOpExecute(Guest& g, u32 op) {
  // The frame has to outlive the probe, which holds addresses into it and passes them to the
  // queries and the reactions.
  GuestFrame frame(g, kLocalsSize);
  const Locals l = LayOut(frame.Locals());
  Probe probe(g, op, l);
  return probe.Run();
}
GUEST_FUNCTION(0x82254188, ProbeOpExecute);

}  // namespace corvale::guest::script::commands
