// The route request op (a route between two points for a moving object,
// kept in its motion record or handed at once to its linked state) and the
// object message op (a script message delivered at once or written to the
// message stream, and posted locally to an object the script filter leaves
// out).
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/binding.h"
#include "guest/kit/stack_arguments.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/model/model.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/priority_lists.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace cr = guest::script::classes::routine;

u32 StatusRecord(Guest& g) { return FrameWord(g, offsetof(EvaluationFrame, record)); }


// The route request op.
constexpr u32 kRouteOptions = 12;
constexpr u32 kRouteObject = 16;
constexpr u32 kRouteDisabled = 60;
constexpr u32 kRoutePointKindA = 64, kRoutePointKindB = 68;
constexpr u32 kRoutePointElementA = 72, kRoutePointElementB = 76;
constexpr u32 kRoutePointNameA = 80, kRoutePointNameB = 120;
constexpr u32 kRoutePointIndexA = 160, kRoutePointIndexB = 164;
constexpr u32 kRouteFirstFloat = 168, kRouteSecondFloat = 172;
constexpr u32 kRouteStateArguments = 176;
// Option bits handed to the linked state, and the two that steer the op.
constexpr u32 kRouteHandOver = 0x8;
constexpr u32 kRouteReportValue = 0x40;
// The motion record's route handle; the route record's value; the status
// record's reported value.
constexpr u32 kMotionRouteHandle = 200;
constexpr u32 kRouteValue = 92;
constexpr u32 kStatusValue = 24;
constexpr u32 kEmptyBounds = 0xFFFFFFFF;

u32 Option(Guest& g, u32 op, u32 bit) { return (g.Read<u32>(op + kRouteOptions) & bit) != 0 ? 1 : 0; }

}  // namespace

u32 RouteRequestOpRun(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kRouteObject, 1u);
  if (object == 0) return 0;
  const u32 mover = g.Call(cr::FamilyF12BaseDynamicCast, object);
  if (mover == 0) return 0;
  const u32 motion = g.Read<u32>(object + flow::kEntityMotion);
  if (motion == 0) return 0;

  GuestFrame frame(g, StackArgumentFrameLocals(9) + 80);
  const u32 locals = frame.Locals() + StackArgumentFrameLocals(9);
  const u32 a = locals, b = locals + 16, bounds = locals + 32, stack_handle = locals + 64;
  if ((g.Call(sr::ResolvePointParam, op, g.Read<u32>(op + kRoutePointKindA), op + kRoutePointElementA,
              op + kRoutePointNameA, op + kRoutePointIndexA, a) & 0xFF) == 0)
    return 0;
  if ((g.Call(sr::ResolvePointParam, op, g.Read<u32>(op + kRoutePointKindB), op + kRoutePointElementB,
              op + kRoutePointNameB, op + kRoutePointIndexB, b) & 0xFF) == 0)
    return 0;

  g.Call(guest::render::routine::SlottedNodeComputeBounds, object + flow::kEntityNode, bounds);  // GetNodeBounds
  float extent[3];
  bool empty = true;
  for (u32 axis = 0; axis < 3; ++axis) {
    const float lo = g.Read<float>(bounds + 4 * axis), hi = g.Read<float>(bounds + 16 + 4 * axis);
    empty = empty && hi < lo;
    extent[axis] = static_cast<float>(SubtractSingle(hi, lo));
  }
  if (empty) return kEmptyBounds;
  // The horizontal extents give the radius, each step rounded to single.
  EnterScalarFloatMode(g.ctx);
  const double across = AddSingle(MultiplySingle(extent[0], extent[0]), MultiplySingle(extent[1], extent[1]));
  const float radius = static_cast<float>(
      MultiplySingle(SquareRootSingle(across), g.Read<float>(guest::core::title::kFloatHalf)));
  const float height = extent[2];

  g.Write<u32>(stack_handle, 0);
  const u32 handle = Option(g, op, kRouteHandOver) != 0 ? stack_handle : motion + kMotionRouteHandle;
  u32 result = 0;
  if ((g.Call(guest::effects::routine::NavMeshFindPath, a, b, 0u, 0u, handle, height, radius) & 0xFF) != 0) {  // FindRoute
    const u32 route = core::ResolveHandle(g, g.Read<u32>(handle));
    const u32 status = StatusRecord(g);
    if (Option(g, op, kRouteReportValue) != 0 && status != 0)
      g.Write<float>(status + kStatusValue, route != 0 ? g.Read<float>(route + kRouteValue) : K0(g));
    result = 1;
    if (Option(g, op, kRouteHandOver) != 0) {
      const float first = FloatParamOr(g, op + kRouteFirstFloat, K0(g));
      const float second = FloatParamOr(g, op + kRouteSecondFloat, K1(g));
      WriteStackArgument(g, frame, 8, Option(g, op, 0x20));
      WriteStackArgument(g, frame, 9, op + kRouteStateArguments);
      g.Call(cr::StartOwnerMotion, mover, route, first, second, Option(g, op, 0x2), Option(g, op, 0x1),
             Option(g, op, 0x4), Option(g, op, 0x10));
    }
  }
  // A route made for the hand-over lives only for the op.
  g.Call(guest::render::routine::ResolveHandleChecked, stack_handle);
  return result;
}
GUEST_FUNCTION(0x8224B5C0, RouteRequestOpRun);

float RouteRequestOpExecute(Guest& g, u32 op) {
  if (g.Read<u32>(op + kRouteDisabled) != 0) return K0(g);
  return (g.Call(routine::RouteRequestOpRun, op) & 0xFF) != 0 ? K1(g) : K0(g);
}
GUEST_FUNCTION(0x8224B880, RouteRequestOpExecute);

namespace {

// The object message op.
constexpr u32 kMessageObject = 12;
constexpr u32 kMessageKey = 56;
constexpr u32 kMessageArguments = 80;  // four element pointers
constexpr u32 kMessageArgumentList = 88;
constexpr u32 kMessageDelivery = 92;
constexpr u32 kArgumentCount = 4;
// The receiver's flags that the local post reads.
constexpr u32 kObjectPostsLocally = 0x4000;
constexpr u32 kObjectNotFiltered = 0x10000;
// The script filter: on, and by the object flag 0x10000.
constexpr u32 kFilterOn = 0x1;
constexpr u32 kFilterByFlag = 0x8;
// The records the op builds on its stack.
constexpr u32 kContextSize = 28, kContextMatrix = 16, kContextFlag = 24;
constexpr u32 kScratchSize = 256;
constexpr u32 kMessageRecordSize = 128;

}  // namespace

float ObjectMessageOpExecute(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kMessageObject, 1u);
  if (object == 0) return K0(g);

  GuestFrame frame(g, sizeof(FloatParamRecord) + 12 + kContextSize + 4 + 8 + 8 + 16 + kScratchSize + kMessageRecordSize);
  const u32 params = frame.Locals();
  const u32 context = params + sizeof(FloatParamRecord) + 12;
  const u32 key = context + kContextSize + 4;
  const u32 pairs = key + 8 + 8;
  const u32 scratch = pairs + 16;
  const u32 message = scratch + kScratchSize;

  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(pairs + i, 0);
  const float k0 = K0(g);
  g.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(params), k0, k0, k0, k0, pairs, pairs + 8);
  const u32 arguments = g.Read<u32>(op + kMessageArguments);
  for (u32 i = 0; i < kArgumentCount; ++i) {
    const u32 element = g.Read<u32>(arguments + 4 * i);
    const float value = element != 0 ? g.CallVirtual<float>(element, kSlotEvaluate) : K0(g);
    g.Write<float>(params + offsetof(FloatParamRecord, params) + 4 * i, value);
  }

  // Outside any frame (or in a frame without a context) the matrix word is 0.
  for (u32 i = 0; i < kContextSize; i += 4) g.Write<u32>(context + i, 0);
  const u32 current = FrameWord(g, offsetof(EvaluationFrame, args));
  g.Write<u32>(context + kContextMatrix, current != 0 ? g.Read<u32>(current + kContextMatrix) : 0);
  g.Write<u8>(context + kContextFlag, 1);

  if (const u32 list = ElementOf(g.Read<u32>(op + kMessageArgumentList)); list != 0)
    g.Call(sr::EvaluateEachInList, list, context, params, scratch, kScratchSize);
  g.Write<u64>(key, 0);
  g.Call(sr::ElementRefEvaluate, op + kMessageKey, key);

  const u32 delivery = g.Read<u32>(op + kMessageDelivery);
  const bool remote = delivery == 1 || delivery == 2;
  const u32 filter = g.Read<u32>(guest::core::title::kNetModeWord);
  if ((filter & kFilterOn) != 0 && delivery == 2) {
    const u32 flags = g.Read<u32>(object + flow::kEntityFlags);
    const bool post = (filter & kFilterByFlag) != 0
                          ? (flags & kObjectNotFiltered) == 0
                          : (flags & kObjectPostsLocally) != 0 || (g.Call(sr::IsObjectActive, object) & 0xFF) == 0;
    if (post) {
      const u32 built = g.Call(guest::script::ops::routine::WordRecordBundleConstruct, message,  // BuildObjectMessage
                               g.Read<u32>(object + flow::kEntityOwnHandle), key, context, params);
      PostRegistryMessage(g, object, built, 0);  // PostObjectMessage
    }
  }
  if (remote) {
    g.Call(sr::QueueDeferredEvent, object, u8{1}, key, context, params);  // WriteObjectMessage
    return K0(g);
  }
  return g.Call(sr::ResolveHandleAt88, object, u8{1}, key, context, params);
}
GUEST_FUNCTION(0x8224A1A0, ObjectMessageOpExecute);

}  // namespace corvale::guest::script::commands
