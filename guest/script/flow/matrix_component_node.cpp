// The matrix heading angle and the matrix component node Class520, a float
// node that returns one of six components of a transform: three angles of
// its rotation rows or its translation.
//   Class520 (ScriptNode, 36 bytes): +8 source (0 the object of the reference
//   slot, 1 the running evaluation's argument, other: none), +12 component
//   (0-2 angles, 3-5 translation x, y, z, other: none), +16 reference slot.
#include <cmath>

#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/members.h"
#include "guest/math/routines.h"
#include "guest/script/nodes/node_frames.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

namespace mem = ::corvale::guest::members;
using nodes::NodeParent;

constexpr u32 kSlotDescribe = 14;
constexpr u32 kMatrixSize = 64;
// The object matrix of a source-0 target, and the frame's argument record.
constexpr u32 kObjectMatrix = 96;
constexpr u32 kFrameArguments = 12;
constexpr u32 kArgumentMatrix = 16;

enum Source : u32 { kSourceReference = 0, kSourceFrame = 1 };

GUEST_MEMBER_TABLE(kClass520Table, {.size = 36, .vtable = guest::script::title::kClass520Vtable, .head = nodes::kNodeHead,
                                    .members = {{nodes::NodeWord(8), nodes::NodeWord(12), nodes::NodeRefSlot(16)}}});

float None(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

// The matrix the source names, or 0 when there is none.
u32 SourceMatrix(Guest& g, u32 node) {
  switch (g.Read<u32>(node + 8)) {
    case kSourceReference: {
      const u32 object = g.Call(guest::script::routine::OwnedRefGetAsClass67, node + 16, 1u);
      return object == 0 ? 0 : object + kObjectMatrix;
    }
    case kSourceFrame: {
      // Outside an evaluation frame, or in one without an argument record
      // (or whose record names no matrix), there is no matrix.
      const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
      if (frame == 0) return 0;
      const u32 arguments = g.Read<u32>(frame + kFrameArguments);
      if (arguments == 0) return 0;
      return g.Read<u32>(arguments + kArgumentMatrix);
    }
    default: return 0;
  }
}

}  // namespace

// (matrix) -> the angle about the axis whose sine is [1][2]; near the lock
// angle the other pair of elements gives it.
float MatrixHeadingAngle(Guest& g, u32 m) {
  const float a = g.Call(guest::math::routine::ClampedArcSine, g.Read<float>(m + 24));
  EnterScalarFloatMode(g.ctx);
  const float d = std::fabs(std::fabs(a) - g.Read<float>(guest::core::title::kCubeAngle));
  double r;
  if (d > g.Read<float>(guest::core::title::kFloatEpsilon)) {
    r = g.Call(guest::console::routine::ArcTangent2, static_cast<double>(-g.Read<float>(m + 8)), static_cast<double>(g.Read<float>(m + 40)));
  } else {
    r = g.Call(guest::console::routine::ArcTangent2, static_cast<double>(g.Read<float>(m + 32)), static_cast<double>(g.Read<float>(m)));
  }
  EnterScalarFloatMode(g.ctx);
  return static_cast<float>(r) * g.Read<float>(guest::core::title::kMathConstInvAngleFactor);
}
GUEST_FUNCTION(0x821F7A90, MatrixHeadingAngle);

// (node) -> the component of the source's matrix (copied first), or the
// neutral constant when there is no matrix or no such component.
float Class520Evaluate(Guest& g, u32 node) {
  const u32 matrix = SourceMatrix(g, node);
  if (matrix == 0) return None(g);
  GuestFrame frame(g, kMatrixSize);
  const u32 local = frame.Locals();
  for (u32 i = 0; i < kMatrixSize; i += 4) g.Write<u32>(local + i, g.Read<u32>(matrix + i));
  switch (g.Read<u32>(node + 12)) {
    case 0: return g.Call(guest::script::routine::ComputeWrappedAngle, local);
    case 1: return g.Call(guest::math::routine::ClampedArcSine, g.Read<float>(local + 24));
    case 2: return g.Call(guest::script::routine::MatrixHeadingAngle, local);
    case 3: return g.Read<float>(local + 48);
    case 4: return g.Read<float>(local + 52);
    case 5: return g.Read<float>(local + 56);
    default: return None(g);
  }
}
GUEST_FUNCTION(0x821FDA08, Class520Evaluate);

// (node, text): the reference slot's own text shows only for source 0.
void Class520Describe(Guest& g, u32 node, u32 text) {
  g.Call(guest::core::routine::StrCat, text, guest::core::title::kLanguageUnknownText);
  if (g.Read<u32>(node + 8) == kSourceReference) {
    g.Call(guest::core::routine::StrCat, text, guest::script::title::kOpenText);
    g.CallVirtual(node + 16, kSlotDescribe, text);
    g.Call(guest::core::routine::StrCat, text, guest::script::title::kCloseText);
  }
  g.Call(guest::core::routine::StrCat, text, guest::core::title::kPathSeparators);
  g.Call(guest::core::routine::StrCat, text, guest::core::title::kLanguageUnknownText);
}
GUEST_FUNCTION(0x821FD6F8, Class520Describe);

GUEST_MEMBER_SIZED_PASS(0x821FD788, kClass520Table,
                        {.version = 1, .base = nodes::NodeSizedBase(NodeParent::kScriptNode),
                         .steps = {{{8, mem::Sized::kTrace}, {12, mem::Sized::kTrace}, {16, mem::Sized::kRecord}}}});

u32 Class520Load(Guest& g, u32 node, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, node, stream, nodes::NodeLoadFrame(NodeParent::kScriptNode, 1, 1, 1), heap);
  if (load.accepted()) {
    g.Call(guest::core::routine::BlockStreamRead, g.Read<u32>(stream), node + 8, 4);
    g.Call(guest::core::routine::BlockStreamRead, g.Read<u32>(stream), node + 12, 4);
    load.SubObject(16);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821FD810, Class520Load);

GUEST_MEMBER_VISIT(0x821FD8E8, kClass520Table, {});

u32 Class520Delete(Guest& g, u32 node, u32 flags) {
  g.Call(guest::core::routine::OwnedPtrReset, node + 24);
  g.Write<u32>(node + 16, guest::core::title::kRootVtable);
  g.Write<u32>(node, guest::core::title::kRootVtable);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, node);
  return node;
}
GUEST_FUNCTION(0x821FD9A0, Class520Delete);

}  // namespace corvale::guest::script::flow
