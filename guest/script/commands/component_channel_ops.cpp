// The component link and channel ops: a keyed Class263 component's link
// record linked to a class-461 item or cleared; a class-406 item started on
// the channel a keyed component names (the component started first when it
// is stopped) or on channel 0 of the object's node; and a value with a frame
// count handed to the items of a key on one channel of the object's node.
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
#include "guest/script/routines.h"
#include "guest/world/channel_items.h"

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
  guest::world::UpdateChannelItems(g, object + flow::kEntityNode, channel, copy, value, frames);
  return K1(g);
}
GUEST_FUNCTION(0x82256518, ChannelUpdateOpExecute);

}  // namespace corvale::guest::script::commands
