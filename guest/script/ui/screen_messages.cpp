// The widget screen's message queue: up to 1,024 three-word messages that the
// screen's scene object takes on its next update.
#include "guest/kit/kit.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ui {

namespace {

constexpr u32 kSceneObject = 4, kMessages = 340, kMessageCount = 12628;
constexpr u32 kMessageSize = 12, kMaxMessages = 1024;

u32 MessageAt(u32 screen, u32 index) { return screen + kMessages + kMessageSize * index; }

bool SameMessage(Guest& g, u32 a, u32 b) {
  for (u32 at = 0; at < kMessageSize; at += 4)
    if (g.Read<u32>(a + at) != g.Read<u32>(b + at)) return false;
  return true;
}

// Queues the screen's scene object for an update.
void WakeSceneObject(Guest& g, u32 screen) {
  if (const u32 scene = g.Call(guest::script::routine::Class130DynamicCast, g.Read<u32>(screen + kSceneObject)); scene != 0)
    g.Call(guest::objects::routine::SpatialNodeAttachToOwner, scene);
}

}  // namespace

void WidgetScreenQueueMessage(Guest& g, u32 screen, u32 message) {
  const s32 count = g.Read<s32>(screen + kMessageCount);
  // A full queue (or a damaged count) drops the message.
  if (count < 0 || static_cast<u32>(count) >= kMaxMessages) return;
  if (count > 0 && SameMessage(g, MessageAt(screen, static_cast<u32>(count) - 1), message)) return;
  for (u32 at = 0; at < kMessageSize; at += 4)
    g.Write<u32>(MessageAt(screen, static_cast<u32>(count)) + at, g.Read<u32>(message + at));
  g.Write<s32>(screen + kMessageCount, count + 1);
  WakeSceneObject(g, screen);
}
GUEST_FUNCTION(0x82209A68, WidgetScreenQueueMessage);

void WidgetScreenRemoveMessagesFor(Guest& g, u32 screen, u32 word) {
  bool changed = false;
  // The count is re-read per message; damage cannot take the walk past the
  // messages that fit.
  for (u32 i = 0; i < kMaxMessages; ++i) {
    const s32 count = g.Read<s32>(screen + kMessageCount);
    if (count < 0 || i >= static_cast<u32>(count)) break;
    const u32 message = MessageAt(screen, i);
    if (g.Read<u32>(message + 4) != word && g.Read<u32>(message + 8) != word) continue;
    for (u32 at = 0; at < kMessageSize; at += 4) g.Write<u32>(message + at, 0);
    changed = true;
  }
  if (changed) WakeSceneObject(g, screen);
}
GUEST_FUNCTION(0x82209B28, WidgetScreenRemoveMessagesFor);

}  // namespace corvale::guest::script::ui
