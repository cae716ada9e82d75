// The component link, channel and script ops: a keyed Class263 component's
// link record linked to a class-461 item or cleared; a class-406 item started
// on the channel a keyed component names (the component started first when
// it is stopped) or on channel 0 of the object's node; a target value with a
// length in ticks set on the members of a key in one layer of the object's
// model;
// and the scripts of an object's keyed components run for their owners.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/render/channel_items.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/keys/routines.h"
#include "guest/script/managed/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;

constexpr u32 kObjectRef = 12;

// A Class263 component: +4 its owner, +8 its definition (s16 +22 the channel
// base: the component uses the channel after it), u16 +48 its state (bit 0
// set: stopped), +56 its link record (0 = none; five words).
constexpr u32 kComponentOwner = 4;
constexpr u32 kComponentDefinition = 8;
constexpr u32 kDefinitionChannelBase = 22;
constexpr u32 kComponentState = 48;
constexpr u16 kComponentStopped = 0x1;
constexpr u32 kComponentLink = 56;
constexpr u32 kLinkRecordWords = 5;

u32 ActiveObject(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kObjectRef, 1u);
  return object != 0 && (g.Call(sr::IsObjectActive, object) & 0xFF) != 0 ? object : 0;
}

// The first Class263 component of `object` with the key that the element
// reference at `slot` gives, or 0.
u32 KeyedComponent(Guest& g, u32 object, u32 slot) {
  GuestFrame frame(g, 8);
  const u32 key = frame.Locals();
  g.Write<u64>(key, 0);
  g.Call(sr::ElementRefEvaluate, slot, key);
  return g.Call(guest::script::keys::routine::AcquireDefaultObject, object, key, 0u,
                g.Call(guest::script::classes::routine::Class263GetType));
}

s32 ComponentChannel(Guest& g, u32 component) {
  return g.Read<s16>(g.Read<u32>(component + kComponentDefinition) + kDefinitionChannelBase) + 1;
}

// The own handle of an item when it is still live, else 0.
u32 LiveHandleOf(Guest& g, u32 item) {
  const u32 handle = item != 0 ? g.Read<u32>(item + flow::kEntityOwnHandle) : 0;
  return core::ResolveHandle(g, handle) != 0 ? handle : 0;
}

// The class-406 item that the element reference at `slot` gives, as a live
// handle or 0.
u32 Class406Handle(Guest& g, u32 slot) { return LiveHandleOf(g, g.Call(sr::OwnedRefGetAsClass406, slot, 1u)); }  // ElementRef::GetAsClass406

// A transition value: the parameter's element's, else the title's -1.
float TransitionParam(Guest& g, u32 slot) {
  return ElementOf(g.Read<u32>(slot)) != 0 ? FloatParam(g, slot) : g.Read<float>(guest::core::title::kFloatMinusOne);
}

}  // namespace

// ComponentLinkOp: +56 the mode (0 link, 1 clear, others nothing), +60 the
// class-461 item, +80 the component key. A missing or dead item, or a
// component without a link record, links nothing.
float ComponentLinkOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op);
  if (object == 0) return K0(g);
  const u32 component = KeyedComponent(g, object, op + 80);
  if (component == 0) return K0(g);
  const u32 link = g.Read<u32>(component + kComponentLink);
  switch (g.Read<u32>(op + 56)) {
    case 0: {
      const u32 handle = LiveHandleOf(g, g.Call(sr::ElementRefGetAsClass461, op + 60, 1u));
      if (handle != 0 && link != 0) {
        g.Call(guest::script::managed::routine::InitHandleRecord, link, g.Read<u32>(component + kComponentOwner), handle);  // LinkRecord::Set
      }
      break;
    }
    case 1:
      if (link != 0) {
        for (u32 i = 0; i < kLinkRecordWords; ++i) g.Write<u32>(link + 4 * i, 0);
      }
      break;
    default:
      break;
  }
  return K1(g);
}
GUEST_FUNCTION(0x82255DB8, ComponentLinkOpExecute);

// ComponentChannelOp: +56 the component key, +80 the class-406 item, +100
// the transition value. The item is checked before the component is started.
float ComponentChannelOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op);
  if (object == 0) return K0(g);
  const u32 component = KeyedComponent(g, object, op + 56);
  if (component == 0) return K0(g);
  const u32 handle = Class406Handle(g, op + 80);
  if (handle == 0) return K0(g);
  const float value = TransitionParam(g, op + 100);
  if ((g.Read<u16>(component + kComponentState) & kComponentStopped) != 0) {
    g.Call(sr::TargetBaseSetActive, component, u8{1}, 0xFFFFFFFFu);  // Class263::SetRunning
  }
  const u32 owner = g.Read<u32>(component + kComponentOwner);
  guest::render::StartChannelItem(g, owner + flow::kEntityNode, ComponentChannel(g, component), handle, value);
  return K1(g);
}
GUEST_FUNCTION(0x82256188, ComponentChannelOpExecute);

// ChannelPlayOp: +56 the class-406 item, +76 the transition value; channel 0
// of the object's node.
float ChannelPlayOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op);
  if (object == 0) return K0(g);
  const u32 handle = Class406Handle(g, op + 56);
  if (handle == 0) return K0(g);
  const float value = TransitionParam(g, op + 76);
  guest::render::StartChannelItem(g, object + flow::kEntityNode, 0, handle, value);
  return K1(g);
}
GUEST_FUNCTION(0x82256068, ChannelPlayOpExecute);

// ChannelUpdateOp: +56 the component key (read only when u8 +64 is set: the
// keyed component's channel, else channel 0), +80 the item key, which must
// name a live target, +104 the value, +108 the duration in seconds.
float ChannelUpdateOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op);
  if (object == 0) return K0(g);
  const float value = FloatParam(g, op + 104);
  s32 channel = 0;
  if (g.Read<u8>(op + 64) != 0) {
    const u32 component = KeyedComponent(g, object, op + 56);
    if (component == 0) return K0(g);
    channel = ComponentChannel(g, component);
  }
  GuestFrame frame(g, 16);
  const u32 key = frame.Locals(), copy = key + 8;
  g.Write<u64>(key, 0);
  g.Call(sr::ElementRefEvaluate, op + 80, key);
  if ((g.Call(guest::core::routine::HandleRefHasPart, Ptr<core::HandleRef>(key), 0) & 0xFF) == 0) return K0(g);  // ObjectHandle::TestTarget
  const s32 frames = TicksOf(g, FloatParam(g, op + 108));
  g.Write<u64>(copy, g.Read<u64>(key));
  // The channel is a layer of the object's model (its fade entries at +504):
  // the value is the target of the layer's members that carry the key.
  g.Call(guest::world::routine::FadeEntrySetSetMemberTarget, object + flow::kEntityNode, channel, copy, 0u, frames, value);
  return K1(g);
}
GUEST_FUNCTION(0x82256518, ChannelUpdateOpExecute);

namespace {

// The script op's parameters: +56 the component key, +80 the key handed to
// each script, +104 the array of the four float elements (no count), +112 a
// list run first. A component's script is its element reference at +12.
constexpr u32 kScriptFloats = 104;
constexpr u32 kScriptFloatCount = 4;
constexpr u32 kScriptList = 112;
constexpr u32 kComponentScript = 12;
constexpr u32 kContextBytes = 28;
constexpr u32 kListScratch = 256;

// The working records on the op's guest stack.
struct ScriptRecords {
  static constexpr u32 kParams = 0;      // the FloatParamRecord
  static constexpr u32 kCopy = 96;       // a fresh copy of it per component
  static constexpr u32 kContext = 192;   // the shared 28-byte context
  static constexpr u32 kKeys = 224;      // component key, handed-on key
  static constexpr u32 kZeros = 240;     // the record's two zeroed 8-byte records
  static constexpr u32 kScratch = 256;   // the list run's scratch buffer
  static constexpr u32 kSize = kScratch + kListScratch;
};

}  // namespace

// ComponentScriptOp: the four floats, the current frame's context (zero
// outside any frame, or for a frame without one), the list run once, then
// each keyed component's script on behalf of its owner with a fresh copy of
// the float record. The answer is the last script's, K0 when the last
// component's owner is inactive, K1 without a component.
float ComponentScriptOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op);
  if (object == 0) return K0(g);
  GuestFrame frame(g, ScriptRecords::kSize);
  const u32 at = frame.Locals();
  const u32 params = at + ScriptRecords::kParams, copy = at + ScriptRecords::kCopy;
  const u32 context = at + ScriptRecords::kContext, keys = at + ScriptRecords::kKeys;
  const u32 zeros = at + ScriptRecords::kZeros;
  g.Write<u64>(zeros, 0);
  g.Write<u64>(zeros + 8, 0);
  const float zero = K0(g);
  g.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(params), zero, zero, zero, zero, zeros, zeros + 8);
  const u32 floats = g.Read<u32>(op + kScriptFloats);
  for (u32 i = 0; i < kScriptFloatCount; ++i) {
    const u32 element = floats != 0 ? g.Read<u32>(floats + 4 * i) : 0;
    const float value = element != 0 ? g.CallVirtual<float>(element, kSlotEvaluate) : K0(g);
    g.Write<float>(params + offsetof(FloatParamRecord, params) + 4 * i, value);
  }
  // The title copies the head frame's context without asking whether there
  // is a frame; here a missing frame or context leaves the copy zero.
  const u32 head = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  const u32 source = head != 0 ? g.Read<u32>(head + offsetof(EvaluationFrame, args)) : 0;
  for (u32 i = 0; i < kContextBytes; i += 4) g.Write<u32>(context + i, source != 0 ? g.Read<u32>(source + i) : 0);
  if (const u32 list = ElementOf(g.Read<u32>(op + kScriptList))) {
    g.Call(sr::EvaluateEachInList, list, context, params, at + ScriptRecords::kScratch, kListScratch);
  }
  const u32 component_key = keys, handed_key = keys + 8;
  g.Write<u64>(component_key, 0);
  g.Call(sr::ElementRefEvaluate, op + 56, component_key);
  g.Write<u64>(handed_key, 0);
  g.Call(sr::ElementRefEvaluate, op + 80, handed_key);
  float result = K1(g);
  u32 previous = 0;
  // The search takes four arguments (container, key, the one to start after,
  // type; 0 for the components' base class): the title's fifth, 1, is not
  // read, so it is not passed.
  while (const u32 component = g.Call(guest::script::keys::routine::AcquireDefaultObject, object, component_key, previous, 0u)) {
    flow::CopyGuestWords(g, copy, params, sizeof(FloatParamRecord));  // WordRecord copy
    previous = component;
    const u32 owner = g.Read<u32>(component + kComponentOwner);
    if ((g.Call(sr::IsObjectActive, owner) & 0xFF) == 0) {
      result = K0(g);
      continue;
    }
    g.Write<u32>(context, owner);
    result = g.Call(sr::EvaluateInWorldContext, component + kComponentScript, handed_key, context, copy);
  }
  return result;
}
GUEST_FUNCTION(0x82256328, ComponentScriptOpExecute);

}  // namespace corvale::guest::script::commands
