// Class187, the element that belongs to an owner world object and binds,
// times and places itself against the owner's spatial node: the deleting
// destructor, both loads, the owner binding, the timed update and the
// placement update. The parent class's loads and update have no known
// address: least forms.
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::oplike {

namespace {

namespace mem = members;

constexpr u32 kOwner = 4, kSlotFlags = 52, kAngles = 64, kElapsed = 80;
constexpr u8 kBoundToSlot = 0x1;
// The owner world object.
constexpr u32 kOwnerFlags = 140, kOwnerNode = 176, kOwnerHasSlots = 416, kOwnerMotion = 748;
constexpr u32 kTakesPartInSlots = 0x1;
// Its motion record.
constexpr u32 kMotionFrame = 32, kMotionValueA = 36, kMotionValueB = 40, kMotionFlags = 96;
constexpr u32 kMotionFollows = 0x20 | 0x100;
// The slot object and its node chain.
constexpr u32 kSlotComputePlacement = 18;  // (slot object, matrix, the owner's node)
constexpr u32 kChainFirst = 2072, kChainNext = 60, kChainFlags = 56;
constexpr u8 kChainTakesPart = 0x1, kChainRegistered = 0x4;
constexpr u32 kMatrixSize = 64;

void ResetMotionValues(Guest& g, u32 motion) {
  const float value = g.Read<float>(guest::core::title::kFloatZero);
  g.Write<float>(motion + kMotionValueA, value);
  g.Write<float>(motion + kMotionValueB, value);
}

}  // namespace

// The destructor body (which releases the slot binding), then the memory
// when bit 0 of the flags is set.
u32 Class187Delete(Guest& g, u32 element, u32 flags) {
  flow::Class187Destroy(g, element);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, element);
  return element;
}

void Class185LoadSized(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: Class185's sized load is a least form; nothing is passed");
}
GUEST_HOST_LEAST_FORM(Class185LoadSized, "asked for by Class187's sized load (guest/script/oplike); the first script op classes name the parent loads of Class187 among their services but give neither their addresses nor their bodies; searched by name, by Class185's registration (getter 0x821826D8, no creator), by its other child Class572, by the family F12 base's routines and by the first op classes' own descriptions: the slot-object component (Class187's own members), the motion state and its setters, the motion component's step, path height, smoothing and state packing, the follow, node entry and constraint components; none loads Class185's part");

u32 Class185Load(Guest&, u32, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: Class185's versioned load is a least form; the load is refused");
  return 0;
}
GUEST_HOST_LEAST_FORM(Class185Load, "asked for by Class187's versioned load (guest/script/oplike); the first script op classes name the parent loads of Class187 among their services but give neither their addresses nor their bodies; searched by name, by Class185's registration (getter 0x821826D8, no creator), by its other child Class572, by the family F12 base's routines and by the first op classes' own descriptions: the slot-object component (Class187's own members), the motion state and its setters, the motion component's step, path height, smoothing and state packing, the follow, node entry and constraint components; none loads Class185's part");

void Class185Update(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: Class185's update is a least form; nothing is done");
}
GUEST_HOST_LEAST_FORM(Class185Update, "asked for by Class187's timed update (guest/script/oplike); the first script op classes name the parent class's update of the owner's motion record among their services but give neither its address nor its body; searched by name, by Class185's registration (getter 0x821826D8, no creator), by its other child Class572 and by the first op classes' own descriptions of the motion record: the motion component's methods work on it but none takes the elapsed amount (the smoothing takes the component alone, ComputeVectorState a placement matrix, which Class187's placement update runs itself), and the family F12 base's update advances a +12 target's value, not the owner's motion record");

void Class187LoadSized(Guest& g, u32 element, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 1u);
  Class185LoadSized(g, element, stream);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

// Version 1 only; any other version, or a failing parent load, leaves the
// chunk at its end.
u32 Class187Load(Guest& g, u32 element, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, element, stream, {.version = 1, .first = 1, .last = 1}, heap);
  if (load.accepted() && Class185Load(g, element, stream, heap) == 0) load.Refuse();
  return load.Close();
}

void Class187BindToOwner(Guest& g, u32 element) {
  g.Call(guest::script::routine::UpdateSlotBinding, element, g.Call(guest::render::routine::Class1363F5B0GetType));
  const u32 owner = g.Read<u32>(element + kOwner);
  // The frame and the motion values are the owner's: without one there is
  // nothing to read them from.
  if (owner == 0) return;
  if ((g.Read<u32>(owner + kOwnerFlags) & kTakesPartInSlots) != 0 && g.Read<u32>(owner + kOwnerHasSlots) != 0 &&
      (g.Read<u8>(element + kSlotFlags) & kBoundToSlot) != 0) {
    g.Call(guest::render::routine::ResolveThroughSlotObject, owner + kOwnerNode, u8{1});
  }
  const u32 motion = g.Read<u32>(owner + kOwnerMotion);
  if (motion == 0) return;
  g.Call(guest::render::routine::MatrixToAngleVector, g.Call(guest::script::routine::GetRefreshedSubobject, owner),
         motion + kMotionFrame);
  ResetMotionValues(g, motion);
}

// The elapsed counter restarts while the owner's slot object is a scene
// object of the render kind, else grows by the amount (wrapping at 32 bits).
void Class187Update(Guest& g, u32 element, u32 elapsed) {
  Class185Update(g, element, elapsed);
  const u32 owner = g.Read<u32>(element + kOwner);
  const u32 slot = g.Call(guest::render::routine::GetSlotObject, owner + kOwnerNode);
  const u32 scene = slot != 0 ? g.Call(guest::script::routine::Class1363F5B0DynamicCast, slot) : 0u;
  if (scene != 0 && g.Call(guest::render::routine::IsSceneObjectOfRenderKind, scene) != 0) {
    g.Write<u32>(element + kElapsed, 0);
  } else {
    g.Write<u32>(element + kElapsed, g.Read<u32>(element + kElapsed) + elapsed);
  }
  if (const u32 motion = g.Read<u32>(owner + kOwnerMotion); motion != 0) ResetMotionValues(g, motion);
}

// The slot object places the element, or (while the motion record follows)
// the owner's refreshed subobject gives the translation and the element's
// angles the rotation. Then the slot object's chain nodes that take part are
// registered once each: each node's record becomes a kind-5 entry of the
// kind-entry table (the global context) with the owner's spatial node as its
// word. The walk ends after kChainNodeCap nodes, so a chain that loops back on
// itself cannot hold the frame.
void Class187UpdatePlacement(Guest& g, u32 element, u32 argument) {
  const u32 owner = g.Read<u32>(element + kOwner);
  const u32 node = owner + kOwnerNode;
  const u32 slot = g.Call(guest::render::routine::GetSlotObject, node);
  if (slot == 0) {
    g.Call(guest::script::routine::GetRefreshedSubobject, owner);
    return;
  }
  GuestFrame frame(g, kMatrixSize);
  const u32 matrix = frame.Locals();
  const u32 motion = g.Read<u32>(owner + kOwnerMotion);
  if (motion != 0 && (g.Read<u32>(motion + kMotionFlags) & kMotionFollows) == 0) {
    g.CallVirtual(slot, kSlotComputePlacement, matrix, node);
  } else {
    const u32 source = g.Call(guest::script::routine::GetRefreshedSubobject, owner);
    for (u32 b = 0; b < kMatrixSize; b += 4) g.Write<u32>(matrix + b, g.Read<u32>(source + b));
    g.Call(guest::math::routine::MatrixFromThreeAngles, matrix, g.Read<float>(element + kAngles),
           g.Read<float>(element + kAngles + 4), g.Read<float>(element + kAngles + 8));
  }
  g.Call(guest::script::routine::ComputeVectorState, element, static_cast<s32>(argument), matrix);
  if (g.Call(guest::script::routine::Class1363F5B0DynamicCast, slot) == 0 ||
      g.Call(guest::script::routine::IsObjectActive, owner) == 0) {
    return;
  }
  u32 walked = 0;
  for (u32 chain = g.Read<u32>(slot + kChainFirst); chain != 0; chain = g.Read<u32>(chain + kChainNext)) {
    if (walked++ == kChainNodeCap) {
      GUEST_LOG_ONCE(kWarning, "corvale: a slot object's node chain runs past {} nodes; the rest is not registered",
                     kChainNodeCap);
      break;
    }
    const u8 flags = g.Read<u8>(chain + kChainFlags);
    if ((flags & kChainTakesPart) == 0 || (flags & kChainRegistered) != 0) continue;
    g.Call(guest::world::routine::KindEntryTableAddKind5, g.Call(guest::objects::routine::GetGlobalContext), node, chain);
    g.Write<u8>(chain + kChainFlags, static_cast<u8>(flags | kChainRegistered));
  }
}

}  // namespace corvale::guest::script::oplike
