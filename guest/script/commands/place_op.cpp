// The object place op: a world object put at a placement computed from a
// Class67 element's matrix, another object or one of its attach points, the
// current evaluation context's matrix or a camera, with its own or the
// source's angles, angle overrides, offsets along the new axes and its
// node's height; applied at once, as a move over a number of frames, or
// (from another object) as an attachment that follows the attach point. An
// object that does not take part in the update can be sent the placement as
// a message instead.
#include <cstddef>

#include "guest/kit/binding.h"
#include "guest/kit/fp.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/title_data.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/model/model.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/priority_lists.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = ::corvale::guest::script::routine;
namespace m = ::corvale::guest::math;

// ObjectPlaceOp fields.
constexpr u32 kPlaced = 12, kClass67Source = 56, kSourceObject = 76, kCamera = 120, kSeconds = 176, kFirstAngles = 180,
              kOffsets = 192, kFinalAngles = 204, kSourceMode = 216, kFirstAngleMode = 220, kFinalAngleMode = 224,
              kFlags = 228, kPointName = 232, kPointIndex = 272, kMessageWhenInactive = 276;
constexpr u32 kNameLength = offsetof(core::ObjectName, length);
// The name field spans 40 bytes from +232, which ends at 272, where kPointIndex begins; the local
// copy of the name has the same size.
constexpr u32 kNameSize = 40;

// Values of the word at +216; one outside these four makes the op answer K0.
enum : u32 { kFromClass67, kFromObject, kFromContext, kFromCamera };
// Values of the two angle mode words. For the first angles, whatever is not kOwnAngles counts as
// the source's; for the final ones, a value outside these two keeps the angles already worked out.
enum : u32 { kOwnAngles, kSourceAngles };

// Flag bits of the op's word at +228.
constexpr u32 kOverTime = 0x01, kAddHeight = 0x02, kKeepOwnOrientation = 0x04, kPlaceFromObject = 0x08,
              kHeightAlongRow2 = 0x10;

// A world object's parent (0 = not attached).
constexpr u32 kEntityParent = 780;
// The word before the element array carries its count in the low 30 bits; the top two are masked
// off before comparing.
constexpr u32 kCountMask = 0x3FFFFFFF;
constexpr u32 kCameraPosition = 0, kCameraAngles = 16;
constexpr u32 kSlotAttachIndex = 36, kSlotAttachMatrix = 37;

// The placement message: kind 0 places at the matrix, kind 1 attaches to
// the target's attach point.
struct PlacementMessage {
  be<u32> vtable;
  be<u32> kind;
  be<u32> object;
  u8 pad12[4];
  be<float> matrix[16];
  be<u32> target;
  // -1 when the op names no attach point and the target's own matrix is meant.
  be<s32> point;
  be<s32> frames;
  u8 own_orientation;
  u8 pad93[3];
};
GUEST_SIZE(PlacementMessage, 96);
GUEST_OFFSET(PlacementMessage, matrix, 16);
GUEST_OFFSET(PlacementMessage, target, 80);
GUEST_OFFSET(PlacementMessage, frames, 88);
GUEST_OFFSET(PlacementMessage, own_orientation, 92);
enum : u32 { kPlaceMessage, kAttachMessage };

constexpr u32 kVec = 16, kMatrix = 64, kTranslation = 48;

void CopyWords(const Guest& g, u32 to, u32 from, u32 size) { flow::CopyGuestWords(g, to, from, size); }
// Steps in words, so `size` has to be a multiple of 4.
void Clear(Guest& g, u32 at, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(at + i, 0);
}
bool Set(Guest& g, u32 op, u32 field) { return ElementOf(g.Read<u32>(op + field)) != 0; }

// Each angle parameter of the three from `field` that is set replaces that
// angle of `angles`.
void Override(Guest& g, u32 op, u32 field, u32 angles) {
  // An unset parameter leaves its angle as the caller filled it, so `angles` must be complete
  // beforehand. From kFirstAngles (180), i = 2 tests the parameter at +188 and writes the float at
  // angles + 8.
  for (u32 i = 0; i < 3; ++i) {
    if (!Set(g, op, field + 4 * i)) continue;
    const float value = FloatParam(g, op + field + 4 * i);
    EnterScalarFloatMode(g.ctx);
    g.Write<float>(angles + 4 * i, value);
  }
}
// Callers count on the translation at +48 surviving this: the camera case stores the position
// before its rows are built, and the op loads the position after rebuilding them.
void RowsFromAngles(Guest& g, u32 matrix, u32 angles) {
  EnterScalarFloatMode(g.ctx);
  g.Call(guest::math::routine::MatrixFromThreeAngles, matrix, g.Read<float>(angles), g.Read<float>(angles + 4), g.Read<float>(angles + 8));
}

// The object's current element (the s8 index at +148 into the counted
// array at +724), 0 for none.
u32 CurrentElement(Guest& g, u32 object) {
  const s32 index = g.Read<s8>(object + flow::kEntityCurrentComponent);
  const u32 elements = g.Read<u32>(object + flow::kEntityComponents);
  // The array pointer is tested before the count in front of it is read. Valid indices run from 0
  // to count - 1: with a count of 2, index 1 is read and index 2 gives 0.
  if (index < 0 || elements == 0 || static_cast<u32>(index) >= (g.Read<u32>(elements - 4) & kCountMask)) return 0;
  return g.Read<u32>(elements + 4 * static_cast<u32>(index));
}

void Post(Guest& g, u32 object, u32 message) { PostRegistryMessage(g, object, message, 0); }

}  // namespace

// Builds the orientation twice: the first set of angles gives the axes the offsets run along, the
// final set gives the way the object faces. K0 means refused; K1 does not prove a move, since an
// inactive object with no message setting also ends there.
float ObjectPlaceOpExecute(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kPlaced, 1u);
  // An object attached to a parent is refused before any parameter is evaluated.
  if (object == 0 || g.Read<u32>(object + kEntityParent) != 0) return K0(g);
  const u32 flags = g.Read<u32>(op + kFlags);
  const s32 frames = TicksOf(g, FloatParam(g, op + kSeconds));
  const u8 own_orientation = (flags & kKeepOwnOrientation) != 0 ? 1 : 0;

  // With the matrix at 0, the angle vectors lie at 64, 80 and 96, the name at 112 and the message
  // at 160. The 8 extra bytes after the name keep the message a multiple of 16 from the matrix, as
  // the placement matrix inside it is.
  GuestFrame frame(g, kMatrix + 3 * kVec + kNameSize + 8 + sizeof(PlacementMessage));
  const u32 matrix = frame.Locals(), own = matrix + kMatrix, source_angles = own + kVec, angles = source_angles + kVec;
  const u32 name = angles + kVec, message = name + kNameSize + 8;
  // Taken before anything moves the object, because these angles serve as a choice for both angle
  // stages and as the kept orientation.
  g.Call(guest::render::routine::MatrixToAngleVector, g.Call(sr::GetRefreshedSubobject, object), own);

  switch (g.Read<u32>(op + kSourceMode)) {
    case kFromClass67: {
      const u32 source = g.Call(sr::OwnedRefGetAsClass67, op + kClass67Source, 1u);
      if (source == 0) return K0(g);
      CopyWords(g, matrix, source + kClass67Matrix, kMatrix);
      break;
    }
    case kFromObject: {
      const u32 target = g.Call(sr::EvaluateObjectRef, op + kSourceObject, 1u);
      if (target == 0) return K0(g);
      s32 point = -1;
      // A point name with a nonzero length wins over the index parameter; with neither, `point`
      // stays -1.
      if (g.Read<u16>(op + kPointName + kNameLength) != 0) {
        Clear(g, name, kNameSize);
        g.Call(guest::script::oplike::routine::Class220FormatName, op, name);
        point = g.CallVirtual<s32>(target + flow::kEntityNode, kSlotAttachIndex, name, 0u);
        g.CallVirtual(target + flow::kEntityNode, kSlotAttachMatrix, static_cast<u32>(point), matrix);
      } else if (Set(g, op, kPointIndex)) {
        point = IntegerOf(g, FloatParam(g, op + kPointIndex));
        // Tested while still signed, because the matrix call takes the index as unsigned.
        if (point < 0) return K0(g);
        g.CallVirtual(target + flow::kEntityNode, kSlotAttachMatrix, static_cast<u32>(point), matrix);
      } else {
        CopyWords(g, matrix, g.Call(sr::GetRefreshedSubobject, target), kMatrix);
      }
      // Attaches only when kOverTime is set and kPlaceFromObject is clear: flags 0x01 attach, 0x09
      // go on to a timed move, 0x08 to a placement at once. Attaching returns from here, so
      // offsets, heights and angle parameters have no effect on it.
      if ((flags & (kOverTime | kPlaceFromObject)) == kOverTime) {
        if ((g.Call(sr::IsObjectActive, object) & 0xFF) != 0) {
          // The index is narrowed to 16 bits, so -1 is passed as 65535.
          flow::AttachMotionToBone(g, object, target, static_cast<u16>(point), frames, own_orientation != 0);
        } else if (g.Read<u8>(op + kMessageWhenInactive) != 0) {
          PlacementMessage& mm = g.At(Ptr<PlacementMessage>(message));
          mm.vtable = title::kPlacementMessageVtable;
          mm.kind = kAttachMessage;
          // Both objects are named by their own handles, not by their guest addresses.
          mm.object = g.Read<u32>(object + flow::kEntityOwnHandle);
          mm.target = g.Read<u32>(target + flow::kEntityOwnHandle);
          mm.point = point;
          mm.frames = frames;
          mm.own_orientation = own_orientation;
          Post(g, object, message);
        }
        return K1(g);
      }
      break;
    }
    case kFromContext: {
      // Without a current frame there is no context matrix: refused.
      const u32 source = FrameContextMatrix(g);
      if (source == 0) return K0(g);
      CopyWords(g, matrix, source, kMatrix);
      break;
    }
    case kFromCamera: {
      const u32 camera = g.Call(sr::CameraStackSelect, op + kCamera, 1u);
      if (camera == 0) return K0(g);
      CopyWords(g, matrix + kTranslation, camera + kCameraPosition, kVec);
      RowsFromAngles(g, matrix, camera + kCameraAngles);
      break;
    }
    default: return K0(g);
  }

  // The source matrix is reduced to angles here, before its rows are overwritten; the final stage
  // may need them again.
  g.Call(guest::render::routine::MatrixToAngleVector, matrix, source_angles);
  CopyWords(g, angles, g.Read<u32>(op + kFirstAngleMode) == kOwnAngles ? own : source_angles, kVec);
  Override(g, op, kFirstAngles, angles);
  RowsFromAngles(g, matrix, angles);

  // The position along the first rows, then the node's height.
  Vec128 position = m::Load(g, matrix + kTranslation);
  // Offsets add up along the rows just built. An offset of 2 on a row (0, 1, 0) takes the position
  // (5, 5, 0) to (5, 7, 0).
  for (u32 row = 0; row < 3; ++row) {
    if (!Set(g, op, kOffsets + 4 * row)) continue;
    const float along = FloatParam(g, op + kOffsets + 4 * row);
    position = m::MulAdd(g, m::Splat(along), m::Load(g, matrix + kVec * row), position);
  }
  // This height follows the tilt of row 2, while kAddHeight below raises the third coordinate
  // whatever the orientation. With both flags set both are added: a height of 1.5 on an upright
  // row 2 (0, 0, 1) gives 3.
  if ((flags & kHeightAlongRow2) != 0) {
    const float height = g.Call(guest::render::routine::EvaluateLinkedFloatVector, object + flow::kEntityNode);
    position = m::MulAdd(g, m::Splat(height), m::Load(g, matrix + 2 * kVec), position);
  }
  // Stored before the kAddHeight step, which reads the third coordinate back from the matrix.
  m::Store(g, matrix + kTranslation, position);
  m::Scalar(g);
  if ((flags & kAddHeight) != 0) {
    const float height = g.Call(guest::render::routine::EvaluateLinkedFloatVector, object + flow::kEntityNode);
    EnterScalarFloatMode(g.ctx);
    g.Write<float>(matrix + kTranslation + 8, g.Read<float>(matrix + kTranslation + 8) + height);
  }

  // The final orientation.
  if (own_orientation != 0) {
    // Keeping its own orientation bypasses the final angle mode and the final overrides; the first
    // angles have still steered the offsets.
    RowsFromAngles(g, matrix, own);
  } else {
    const u32 mode = g.Read<u32>(op + kFinalAngleMode);
    if (mode == kOwnAngles) {
      CopyWords(g, angles, own, kVec);
    } else if (mode == kSourceAngles) {
      CopyWords(g, angles, source_angles, kVec);
    }
    // Under a mode that is neither own nor source, `angles` still holds the first angles with
    // their overrides, and the final overrides go on top.
    Override(g, op, kFinalAngles, angles);
    // Only the facing changes here; the position keeps the offsets measured along the first rows.
    RowsFromAngles(g, matrix, angles);
  }

  const bool active = (g.Call(sr::IsObjectActive, object) & 0xFF) != 0;
  if ((flags & kOverTime) != 0) {
    // The message setting is not consulted on this path: an inactive object is sent nothing and
    // the op still answers K1.
    if (!active) return K1(g);
    // A timed move is refused while the object's current element is of Class323; having no current
    // element does not prevent it.
    if (const u32 element = CurrentElement(g, object);
        element != 0 && (g.Call(guest::core::routine::IsKindOf, element, g.Call(guest::script::ops::routine::Class323GetType)) & 0xFF) != 0) {
      return K0(g);
    }
    flow::AttachMotionToMatrix(g, object, matrix, frames, own_orientation != 0);
    return K1(g);
  }
  if (active) {
    g.Call(sr::RefreshLinkedObjects, object, matrix, 1u, 1u);
  } else if (g.Read<u8>(op + kMessageWhenInactive) != 0) {
    PlacementMessage& mm = g.At(Ptr<PlacementMessage>(message));
    mm.vtable = title::kPlacementMessageVtable;
    mm.kind = kPlaceMessage;
    mm.object = g.Read<u32>(object + flow::kEntityOwnHandle);
    // The matrix sent is the finished one, with offsets, heights and final angles already in it.
    CopyWords(g, message + offsetof(PlacementMessage, matrix), matrix, kMatrix);
    mm.target = 0;
    mm.frames = 0;
    Post(g, object, message);
  }
  return K1(g);
}
GUEST_FUNCTION(0x82255418, ObjectPlaceOpExecute);

}  // namespace corvale::guest::script::commands
