// The system op: leaving the game, the platform's system screens, user
// context and property values, session switches and front-end values. Its
// execute performs the platform kinds itself and hands every other kind to
// the dispatcher.
#include <bit>

#include "guest/console/platform.h"
#include "guest/console/system_services.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/platform/bounds_chains.h"
#include "guest/platform/device_setup.h"
#include "guest/platform/profile.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;

constexpr u32 kCurrentVersion = 6;
constexpr u32 kMarketplacePrivilege = 245;
constexpr u32 kContextPresence = 0x8001;

float C0(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
float C1(Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }

float FloatOf(Guest& g, u32 slot) {
  if (!Owns(slot)) return C0(g);
  const float value = g.CallVirtual<float>(slot, kSlotEvaluate);
  EnterScalarFloatMode(g.ctx);
  return value;
}

// The integer at the start of an element's description, read by the C
// runtime's base-10 conversion from a 20-byte text.
s32 DescribedInteger(Guest& g, u32 element) {
  GuestFrame frame(g, kDescribedIntegerRoom);
  const u32 local = frame.Locals();
  for (u32 b = 0; b < kDescribedIntegerRoom; b += 4) g.Write<u32>(local + b, 0);
  g.Call(guest::script::routine::DescribeToString, element, local, kDescribedIntegerRoom);
  g.Write<u8>(local + kDescribedIntegerRoom - 1, 0);
  return console::CrtStrToLong(g, local);
}

// The upgraded screen-size kinds of chunks before version 6, with their sizes.
struct SizeKind {
  u32 kind;
  float a, b;
};
constexpr SizeKind kSizeKinds[] = {{11, 640, 480}, {12, 800, 600}, {13, 1024, 1024}, {16, 1280, 1024}};

// A float constant node holding `value` into a slot: a failed allocation
// leaves the slot unset (an element it owned is deleted).
void PutConstant(Guest& g, u32 op, u32 slot, u32 heap, float value) {
  const u32 node = g.Call(guest::script::routine::Class114Create, heap, op);
  if (node != 0) g.Write<float>(node + 8, value);
  g.Call(guest::core::routine::OwnedPtrSet, slot, node);
  if (node == 0) g.Write<u32>(slot, op | mem::kUnsetTag);
}

}  // namespace

void DispatchSystemOp(Guest& g, u32 op) {
  const auto& o = g.At(Ptr<SystemOpRecord>(op));
  switch (static_cast<u32>(o.kind)) {
    case 0: case 1: case 31: g.Call(guest::core::routine::SetShutdownRequestFlag); break;
    case 12: g.Call(guest::core::routine::SetScriptRequestFlag, u8{1}); break;
    case 14: platform::SetFrontEndFloat(g, FloatOf(g, o.operand_a)); break;
    case 15: {
      const float a = FloatOf(g, o.operand_a);
      g.Write<u8>(guest::script::title::kAutoCameraGate, a == C0(g) ? 0 : 1);
      break;
    }
    case 17: g.Call(guest::core::routine::SelectLanguage, ToInt(FloatOf(g, o.operand_a))); break;
    case 18: g.Call(guest::core::routine::SetSessionSwitchFlag, u8{1}); break;
    case 27: {
      // The award queue's request, its result ignored. The op hands over
      // the active user alone, and what it is told of the request is that
      // it records that value and refuses one already pending (the queue
      // compares ids): the value is taken as the award's id as well as its
      // user.
      const u16 user = g.Read<u16>(guest::core::title::kActiveUserIndex);
      platform::AchievementQueueAward(g, user, user);
      break;
    }
    case 2: case 5: case 6: case 8: case 9: g.Call(guest::script::routine::EmptyHook, op, o.kind.value()); break;
    default: break;
  }
}

float SystemOpExecute(Guest& g, u32 op) {
  const auto& o = g.At(Ptr<SystemOpRecord>(op));
  const s32 kind = static_cast<s32>(o.kind.value());
  s32 a = 0, b = 0;
  if (o.mode == 0) {
    a = ToInt(FloatOf(g, o.operand_a));
    b = ToInt(FloatOf(g, o.operand_b));
  } else if (Owns(o.text_a)) {
    a = DescribedInteger(g, o.text_a);
    if (kind == 25) {
      b = Owns(o.text_b) ? DescribedInteger(g, o.text_b) : 0;
    } else {
      b = ToInt(FloatOf(g, o.operand_b));
    }
  }
  const u32 user = g.Read<u16>(guest::core::title::kActiveUserIndex);
  switch (kind) {
    case 0:
      g.Call(guest::core::routine::StrCpy, guest::core::title::kLaunchData, guest::script::ops::title::kLaunchTarget);
      g.Call(guest::core::routine::SetShutdownRequestFlag);
      return C1(g);
    case 20: {
      GuestFrame frame(g, 16);
      g.Write<u32>(frame.Locals(), 0);
      console::PlatformCheckPrivilege(g, user, kMarketplacePrivilege, frame.Locals());
      if (g.Read<u32>(frame.Locals()) == 0) return C0(g);
      console::PlatformShowMarketplace(g, user, 0, 0, 0xFFFFFFFF);
      return C1(g);
    }
    case 21: case 22: case 23: case 29: case 30:
      // The platform answers 5 while another system screen is up.
      while (console::XamShowFriendsUI(g, user) == console::kResultSystemUiBusy) {
        platform::PresentCurrentFrontBuffer(g);
        g.Call(guest::render::routine::UpdateFrameTables, 0u, 0u, 0u);
      }
      return C1(g);
    case 24: console::PlatformSetContext(g, user, kContextPresence, static_cast<u32>(a)); return C1(g);
    case 25: console::PlatformSetContext(g, user, static_cast<u32>(a), static_cast<u32>(b)); return C1(g);
    case 26: {
      GuestFrame frame(g, 16);
      const u32 value = frame.Locals();
      u32 size = 0;
      switch (a >> 28) {
        case 1: g.Write<s32>(value, b); size = 4; break;
        case 2: g.Write<s64>(value, b); size = 8; break;
        case 3: g.Write<double>(value, static_cast<double>(b)); size = 8; break;
        case 5: g.Write<float>(value, static_cast<float>(static_cast<double>(b))); size = 4; break;
        default:
          // Another value form would fall into the picture award in the
          // title's code: such a property is not set and nothing is awarded.
          GUEST_LOG_ONCE(kWarning, "corvale: the system op's property {:08X} has no known value form; it is not set",
                         static_cast<u32>(a));
          return C1(g);
      }
      console::PlatformSetProperty(g, user, static_cast<u32>(a), size, value);
      return C1(g);
    }
    case 28: console::PlatformAwardPicture(g, user, static_cast<u32>(a), 0, 0); return C1(g);
    case 36: g.Call(guest::render::routine::WorkerAKick); return C1(g);
    default: DispatchSystemOp(g, op); return C1(g);
  }
}

// Versions 1 to 6; chunks before version 6 carry the old screen-size kinds,
// which become kind 11 with the sizes as constant operands.
u32 SystemOpLoadVersioned(Guest& g, u32 op, u32 handle, u32 heap) {
  Chunk chunk(g, handle, kCurrentVersion);
  if (!chunk.Takes(1, kCurrentVersion, [&] { return g.Call(guest::script::routine::ScriptOpLoadBase, op, handle, heap); })) {
    return chunk.Refuse();
  }
  const u32 version = chunk.version();
  chunk.Raw(op + offsetof(SystemOpRecord, kind));
  if (version >= 2) g.Call(guest::script::routine::LoadVersionedMemberChunk, op + offsetof(SystemOpRecord, operand_a), chunk.reader());
  if (version == 3) {
    // A version-3 chunk holds nothing further that is read.
    g.Call(guest::core::routine::StreamHandleSeek, chunk.handle(), g.At<core::ChunkReader>(chunk.reader()).end.value());
  }
  if (version >= 5) {
    chunk.Raw(op + offsetof(SystemOpRecord, mode));
    g.Call(guest::script::routine::LoadVersionedMemberChunk, op + offsetof(SystemOpRecord, operand_b), chunk.reader());
    g.Call(guest::core::routine::InstantiateOwnedRef, op + offsetof(SystemOpRecord, text_a), chunk.reader());
    g.Call(guest::core::routine::InstantiateOwnedRef, op + offsetof(SystemOpRecord, text_b), chunk.reader());
  }
  if (version <= 5) {
    auto& o = g.At(Ptr<SystemOpRecord>(op));
    for (const SizeKind& s : kSizeKinds) {
      if (o.kind != s.kind) continue;
      o.kind = 11;
      PutConstant(g, op, op + offsetof(SystemOpRecord, operand_a), heap, s.a);
      PutConstant(g, op, op + offsetof(SystemOpRecord, operand_b), heap, s.b);
      break;
    }
  }
  return chunk.Accept();
}

void SystemOpDescribe(Guest& g, u32 op, u32 out) {
  text::AppendFormat(g, out, guest::script::ops::title::kSystemOpHeader, guest::core::title::kLanguageUnknownText);
  // The kinds that take an operand (11, 14, 15, 17, 19, 21, 22, 24 to 30, 32
  // and 33) describe it.
  if (g.Call(guest::script::routine::IsListedKind, op) != 0) {
    const auto& o = g.At(Ptr<SystemOpRecord>(op));
    const auto operand = [&](u32 text_slot, u32 number_slot) {
      if (o.mode != 0) {
        // A name is appended as plain text, never used as a format.
        if (Owns(text_slot)) {
          text::AppendNameText(g, out, text_slot);
        } else {
          text::AppendFormat(g, out, guest::core::title::kNoObjectText);
        }
      } else {
        text::AppendOperandText(g, out, number_slot, guest::script::title::kPlaceholderText);
      }
    };
    operand(o.text_a, o.operand_a);
    const u32 kind = o.kind;
    if (kind == 25 || kind == 26 || kind == 11) {
      text::AppendFormat(g, out, guest::script::title::kChildSeparator);
      if (o.mode != 0 && kind == 25) {
        operand(o.text_b, o.operand_b);
      } else {
        text::AppendOperandText(g, out, o.operand_b, guest::script::title::kPlaceholderText);
      }
    }
  }
  text::AppendFormat(g, out, guest::script::title::kCloseText);
}

}  // namespace corvale::guest::script::ops
