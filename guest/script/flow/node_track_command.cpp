// The node track command over a typed list of attached-node (Class636)
// elements: fade the node of each element that matches the command's mask,
// or set one of its two parameter channels.
#include <cmath>
#include <limits>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/flow/node_track_command.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace sr = ::corvale::guest::script::routine;

constexpr u32 kListFirst = 12, kListNext = 72;
constexpr u32 kMask = 12, kMode = 20, kOptionA = 24, kOptionB = 25, kResource = 28, kChildSlot = 76;
constexpr u32 kTimeValue = 96, kTargetValue = 100, kValueA = 104, kValueB = 108;
constexpr u32 kElementMask = 148, kElementTakesPart = 153, kElementNode = 172, kElementWordA = 176, kElementWordB = 180;
constexpr u32 kSlotEvaluate = 13;

// The float of an element word: the element's evaluate when it holds one
// (non-zero, bit 0 clear), else the fallback.
float Value(Guest& g, u32 command, u32 offset, float fallback) {
  const u32 element = g.Read<u32>(command + offset);
  if (element == 0 || (element & 1) != 0) return fallback;
  return g.CallVirtual<float>(element, kSlotEvaluate);
}

// Ticks of a value: the title's integer time scale times v in single
// precision, truncated; NaN the lowest integer, 2^31 and above the highest.
s32 Ticks(const Guest& g, float v) {
  const float t = static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency)) * v;
  if (std::isnan(t)) return std::numeric_limits<s32>::min();
  if (t >= 2147483647.0f) return std::numeric_limits<s32>::max();
  if (t < -2147483648.0f) return std::numeric_limits<s32>::min();
  return static_cast<s32>(t);
}

// The child slot's object when it is of the class (`Getter`), else 0.
template <const auto& Getter>
u32 ChildOfClass(Guest& g, u32 command) {
  const u32 slot = command + kChildSlot;
  const u32 type8 = g.Call(guest::render::routine::Class8GetType);
  if (g.Call(sr::RunChildElement, slot, type8, 1u) == 0) return 0;
  const u32 result = g.Call(sr::RunChildElement, slot, type8, 1u);
  if ((g.Call(guest::core::routine::IsKindOf, result, g.Call(Getter)) & 0xFF) == 0) return 0;
  return result;
}

// The node's fade in (on) or out over the ticks: the steps of Class90's
// channel mode, which it runs.
void FadeNode(Guest& g, u32 node, u8 on, s32 ticks) { Class90SetChannelMode(g, node, on, static_cast<u32>(ticks)); }

}  // namespace

void NodeTrackCommandApplyToList(Guest& g, u32 command, u32 list) {
  const u32 first = list != 0 ? g.Read<u32>(list + kListFirst) : 0;
  if (first == 0) return;
  const float standard = g.Read<float>(guest::core::title::kFloatZero);
  const float unit = g.Read<float>(guest::core::title::kFloatOne);
  const u32 mode = g.Read<u32>(command + kMode);
  const bool whole = WalkRing(g, first, kListNext, [&](u32 e) {
    const u32 node = g.Read<u32>(e + kElementNode);
    if (node == 0 || (g.Read<u32>(e + kElementMask) & g.Read<u32>(command + kMask)) == 0 || g.Read<u8>(e + kElementTakesPart) == 0) {
      return true;
    }
    const u8 a = g.Read<u8>(command + kOptionA), b = g.Read<u8>(command + kOptionB);
    switch (mode) {
      case 0:
        if (g.Read<u32>(e + kElementWordA) == 0 || g.Read<u32>(e + kElementWordB) == 0) {
          g.Call(guest::render::routine::SetAttachedNodeEnabledA, e, u8{1});
        }
        FadeNode(g, node, 1, Ticks(g, Value(g, command, kTimeValue, standard)));
        break;
      case 1:
        FadeNode(g, node, 0, Ticks(g, Value(g, command, kTimeValue, standard)));
        break;
      case 2: {
        const s32 ticks = Ticks(g, Value(g, command, kTimeValue, standard));
        CallChannelNodeSetChannelB(g, node, 0, 0, 0, ticks, Value(g, command, kTargetValue, standard), unit, unit);
        break;
      }
      case 3:
        if (ChildOfClass<guest::render::routine::Class13GetType>(g, command) != 0) {
          const float value_b = Value(g, command, kValueB, unit), value_a = Value(g, command, kValueA, unit);
          const u32 child = g.Call(sr::RunChildElement, command + kChildSlot, g.Call(guest::render::routine::Class8GetType), 1u);
          CallChannelNodeSetChannelB(g, node, child, a, b, Ticks(g, Value(g, command, kTimeValue, standard)), unit, value_a,
                                     value_b);
        }
        break;
      case 4:
        g.Call(guest::render::routine::ChannelNodeSetChannelA, node, g.Read<u32>(command + kResource), 0u, 0u, u8{0}, u8{0},
               Ticks(g, Value(g, command, kTimeValue, standard)), unit);
        break;
      case 5:
        if (ChildOfClass<guest::render::routine::Class21GetType>(g, command) != 0) {
          const float value_a = Value(g, command, kValueA, unit);
          const u32 child = g.Call(sr::RunChildElement, command + kChildSlot, g.Call(guest::render::routine::Class8GetType), 1u);
          // The child stands where the resource word of mode 4 stands, and
          // -1 where its 0 stands, in the order the command gives them.
          g.Call(guest::render::routine::ChannelNodeSetChannelA, node, child, 0xFFFFFFFFu, 0u, a, b,
                 Ticks(g, Value(g, command, kTimeValue, standard)), value_a);
        }
        break;
      default:
        break;
    }
    return true;
  });
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: a node track command's element ring ran {} links without closing; it is cut there", kMaxWalkSteps);
}

}  // namespace corvale::guest::script::flow
