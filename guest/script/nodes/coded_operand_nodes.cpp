// Nodes that hold operands next to plain code words: the system query
// node's load, description and copy (Class480), the operand pair, coded
// operand, float value and object operand layouts' loads, and the store of
// the handle float node.
#include <algorithm>
#include <optional>

#include "guest/console/platform.h"
#include "guest/console/routines.h"
#include "guest/console/system_services.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/nodes/operand_nodes.h"
#include "guest/script/nodes/operand_values.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {

namespace {

namespace title = ::corvale::guest::script::title;
namespace core_title = ::corvale::guest::core::title;
using operands::Owns;

void LoadBaseSized(Guest& g, u32 object, u32 stream) { g.Call(guest::script::routine::ScriptNodeLoadSizedBase, object, stream); }

// Takes the slot's value, not its address: a slot that owns nothing is passed over, and nothing is
// created for it.
void LoadOwnedObject(Guest& g, u32 reader, u32 slot_word) {
  if (Owns(slot_word)) g.Call(guest::core::routine::LoadPolymorphicObject, reader, slot_word);
}

}  // namespace

// Versions 1 to 3; versions 1 and 2 fold the codes 10, 11 and 12 into 10.
u32 Class480LoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 3, [&](Chunk& chunk) {
    chunk.Raw(object + 8);
    // From a version 1 chunk just the code word is read, so +12, +16 and +20 keep what the object
    // held before the load.
    if (chunk.version() >= 2) {
      chunk.Raw(object + 12);
      g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 16, chunk.reader());
      g.Call(guest::core::routine::InstantiateOwnedRef, object + 20, chunk.reader());
    }
    // The code is read back after the raw load has stored it. A version 2 chunk with code 11
    // leaves 10 at +8, a version 3 chunk keeps 11, and code 13 is kept in each version.
    const u32 code = g.Read<u32>(object + 8);
    if (chunk.version() < 3 && code >= 10 && code <= 12) g.Write<u32>(object + 8, 10);
  });
}

// The sized forms: the plain fields go to the trace hook only.
void Class480LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 3);
  LoadBaseSized(g, object, stream);
  block.Trace(g.Read<u32>(object + 8));
  block.Trace(g.Read<u32>(object + 12));
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 16, block.reader());
  LoadOwnedObject(g, block.reader(), g.Read<u32>(object + 20));
}

void Class400LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 2);
  LoadBaseSized(g, object, stream);
  block.Trace(g.Read<u32>(object + 8));
  block.Trace(g.Read<u8>(object + 12));
}

void Class449LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 2);
  LoadBaseSized(g, object, stream);
  block.Trace(g.Read<u32>(object + 8));
  block.Trace(g.Read<u32>(object + 12));
}

// Builds the text in up to four parts: the opening, the id's source, an infix and the close. Code
// 22 with +12 clear gives all four, with the operand at +16 as the source; code 24 gives the
// opening and the close alone.
void Class480Describe(Guest& g, u32 object, u32 text) {
  describe::AppendFormat(g, text, title::kSystemQueryFormat, core_title::kLanguageUnknownText);
  const u32 code = g.Read<u32>(object + 8);
  if (code >= 21 && code <= 23) {
    if (g.Read<u32>(object + 12) != 0) {
      const u32 target = g.Read<u32>(object + 20);
      if (Owns(target)) describe::AppendNameText(g, text, target);
      else describe::AppendText(g, text, core_title::kNoObjectText);
    } else {
      describe::AppendOperandText(g, text, g.Read<u32>(object + 16), title::kPlaceholderText);
    }
    describe::AppendFormat(g, text, title::kInfixText);
  }
  describe::AppendFormat(g, text, title::kCloseEmptyText);
}

// The two words are copied as they are, the owned pointers through the assign routine, which is
// given both slot addresses. +0 and +4 are left alone, so the target keeps its own values there.
u32 Class480Assign(Guest& g, u32 object, u32 source) {
  g.Write<u32>(object + 8, g.Read<u32>(source + 8));
  g.Write<u32>(object + 12, g.Read<u32>(source + 12));
  g.Call(guest::objects::routine::OwnedPtrAssign, object + 16, source + 16);
  g.Call(guest::objects::routine::OwnedPtrAssign, object + 20, source + 20);
  return object;
}
GUEST_FUNCTION(0x82190610, Class480Assign);

// ---------------------------------------------------------------------------
// The system query node's evaluate and the session script hook.

namespace {

constexpr u32 kAchievementBatch = 50, kAchievementRecordSize = 36, kAchieved = 0x20000;
// Enumeration buffers larger than this are refused (the platform's records
// for a batch of 50 take 1,800 bytes).
constexpr u32 kMaxEnumerationRoom = 0x10000;
constexpr u32 kIdTextRoom = 20;
constexpr u32 kPresenceContext = 0x8001;
constexpr u32 kSessionHookHolder = 604;

// The active user counts as signed in when its index mod 64 is below 32 and
// its bit is set in the 16-bit mask.
bool ActiveUserSignedIn(const Guest& g, u32 user) {
  // The test for 32 has to come before the shift, because shifting a 32-bit value by 32 or more is
  // undefined in C++. User 67 becomes 3 and tests mask bit 0x8; user 40 is refused; users 16 to 31
  // find no bit, as the mask has 16.
  const u32 n = user % 64;
  return n < 32 && (g.Read<u16>(core_title::kSlotNameMask) & (1u << n)) != 0;
}

// The id the user queries ask about: the decimal text of the element at +20
// when +12 is set (0 without one), else the value of +16 as an integer.
s32 QueryId(Guest& g, u32 node) {
  if (g.Read<u32>(node + 12) != 0) {
    const u32 element = g.Read<u32>(node + 20);
    if (!Owns(element)) return 0;
    GuestFrame frame(g, kIdTextRoom);
    // Starts the buffer as an empty text, so there is a terminator to stop at even if the element
    // writes nothing. Text without digits converts to 0.
    g.Write<u8>(frame.Locals(), 0);
    g.Call(guest::script::routine::DescribeToString, element, frame.Locals(), kIdTextRoom);
    return guest::console::CrtStrToLong(g, frame.Locals());
  }
  return operands::ToIntSaturating(operands::Value(g, g.Read<u32>(node + 16)));
}

// Whether achievement `id` is unlocked for the user: 1 or 0, nothing when
// the platform fails or lists no record of it. The buffer holds the size
// the platform asks for; at most 50 records that fit are scanned, and the
// enumeration is closed.
std::optional<u32> AchievementUnlocked(Guest& g, u32 user, s32 id) {
  GuestFrame outs(g, 16);
  const u32 size_out = outs.Locals(), handle_out = size_out + 4, items_out = size_out + 8;
  g.Write<u32>(size_out, 0);
  g.Write<u32>(handle_out, 0);
  g.Write<u32>(items_out, 0);
  if (guest::console::XamUserCreateAchievementEnumerator(g, 0, user, 0, 0xFFFFFFFF, 0, kAchievementBatch, size_out,
                                                         handle_out) != 0) {
    return std::nullopt;
  }
  const u32 handle = g.Read<u32>(handle_out), room = g.Read<u32>(size_out);
  std::optional<u32> answer;
  // The size comes from the platform and sets the size of the next frame, so 0 and anything above
  // 0x10000 skip the enumeration and leave the answer empty.
  if (room != 0 && room <= kMaxEnumerationRoom) {
    GuestFrame records(g, room);
    const u32 buffer = records.Locals();
    if (guest::console::XamEnumerate(g, handle, 0, buffer, room, items_out, 0) == 0) {
      // The lowest of the three limits wins, so that no record read passes the buffer's end: with
      // room for 100 bytes and a reported count of 5, 100 / 36 gives 2 records.
      const u32 n = std::min({g.Read<u32>(items_out), kAchievementBatch, room / kAchievementRecordSize});
      // The loop stops when an answer exists, not when it is 1: a matching record that is still
      // locked yields 0 and ends the scan too.
      for (u32 i = 0; i < n && !answer; ++i) {
        const u32 record = buffer + i * kAchievementRecordSize;
        if (g.Read<u32>(record) == static_cast<u32>(id)) answer = (g.Read<u32>(record + 32) & kAchieved) != 0 ? 1u : 0u;
      }
    }
  }
  // Reached after a refused size, a failed enumeration and a finished scan alike, so the handle is
  // closed once on each path that created it.
  g.Call(guest::console::routine::CloseHandle, handle);
  return answer;
}

// The 8-byte record holds the id at +0 and receives the value at +4. A value above 2^24 can lose
// precision in the float: 16777217 comes back as 16777216.
std::optional<float> UserContext(Guest& g, u32 user, u32 id) {
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), id);
  g.Write<u32>(frame.Locals() + 4, 0);
  if (guest::console::PlatformReadContext(g, user, frame.Locals(), 0) != 0) return std::nullopt;
  return static_cast<float>(static_cast<double>(g.Read<u32>(frame.Locals() + 4)));
}

}  // namespace

// The code at +8 picks the source of the answer, and codes with no case of their own go to the
// game state query. The fail value and the hook flag are passed as guest addresses and read here.
float Class480Evaluate(Guest& g, u32 node, const SystemQueryData& data) {
  const float fail = g.Read<float>(data.fail_float);
  const u32 user = g.Read<u16>(core_title::kActiveUserIndex);
  const auto number = [](double v) { return static_cast<float>(v); };
  const s32 kind = g.Read<s32>(node + 8);
  switch (kind) {
    case 21:
    case 22:
    case 23: {
      // Checked before QueryId, so a signed-out user gets the fail value and no operand is
      // evaluated.
      if (!ActiveUserSignedIn(g, user)) return fail;
      const s32 id = QueryId(g, node);
      if (kind == 21) {
        const std::optional<u32> unlocked = AchievementUnlocked(g, user, id);
        return unlocked ? number(*unlocked) : fail;
      }
      if (kind == 22) return UserContext(g, user, static_cast<u32>(id)).value_or(fail);
      GuestFrame frame(g, 8 + guest::console::kPropertyRecordSize);
      const u32 size_word = frame.Locals(), record = size_word + 8;
      g.Write<u32>(size_word, guest::console::kPropertyRecordSize);
      for (u32 b = 0; b < guest::console::kPropertyRecordSize; b += 4) g.Write<u32>(record + b, 0);
      // The id goes in after the clearing loop, which would otherwise wipe it.
      g.Write<u32>(record, static_cast<u32>(id));
      if (guest::console::PlatformReadProperty(g, user, size_word, record, 0) != 0) return fail;
      // The type byte at +8 of the record says how the value at +16 is stored; reading it with
      // another type would give a wrong number. A type not listed falls back to the game state
      // query, not to the fail value.
      switch (g.Read<u8>(record + 8)) {
        case 1: return number(g.Read<s32>(record + 16));
        case 2: return number(static_cast<double>(g.Read<s64>(record + 16)));
        case 3: return number(g.Read<double>(record + 16));
        case 5: return g.Read<float>(record + 16);
        default: return g.Call(guest::script::routine::EvaluateGameStateQuery, node);
      }
    }
    case 24:
      if (!ActiveUserSignedIn(g, user)) return fail;
      return UserContext(g, user, kPresenceContext).value_or(fail);
    case 0:
    case 20: return static_cast<float>(operands::Zero(g));
    case 17:
    case 18: {
      // The setting is not returned as it is: 0 becomes one, 1 becomes zero, and any other value
      // becomes two.
      const s32 v = g.Call(guest::script::routine::ReadProfileSettingInt, node, kind == 17 ? 0x10040015u : 0x10040018u);
      if (v == 0) return static_cast<float>(operands::One(g));
      if (v == 1) return static_cast<float>(operands::Zero(g));
      return g.Read<float>(core_title::kFloatTwo);
    }
    case 19: return number(g.Call(guest::script::routine::ReadProfileSettingInt, node, 0x10040002u));
    case 25: return g.Call(guest::core::routine::StrCompare, core_title::kLaunchData, data.launch_text, true) != 0 ? 1.0f : 0.0f;
    case 28: return number(g.Read<u8>(data.hook_flag));
    default: return g.Call(guest::script::routine::EvaluateGameStateQuery, node);
  }
}

// Without a current session the flag keeps its old value. The flag is written before the hook
// runs, so a script that the hook starts can read the new value through code 28 when both use the
// same flag address.
void RunSessionScriptHook(Guest& g, s32 value, u32 hook_flag) {
  const u32 session = g.Read<u32>(core_title::kCurrentSession);
  if (session == 0) return;
  g.Write<u8>(hook_flag, value != 0 ? 1 : 0);
  const u32 record_size = sizeof(FloatParamRecord), context_size = 28, scratch_size = 32;
  GuestFrame frame(g, record_size + context_size + scratch_size);
  const u32 record = frame.Locals(), context = record + record_size, scratch = context + context_size;
  // Clears the 60 bytes of context and scratch; the record before them is filled by its own init
  // call. The byte at context + 24 is set afterwards because this loop covers it.
  for (u32 b = 0; b < context_size + scratch_size; b += 4) g.Write<u32>(context + b, 0);
  g.Write<u8>(context + 24, 1);
  const float neutral = static_cast<float>(operands::Zero(g));
  // The record gets the full value while the flag gets just 0 or 1: a value of 5 sets the flag to
  // 1 and the parameter to 5.0.
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(record), static_cast<float>(value), neutral,
         neutral, neutral, scratch, scratch + 16);
  g.Call(guest::script::routine::EvaluateFloatElement, session + kSessionHookHolder, context, record);
}

void OperandPairNodeLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  LoadBaseSized(g, object, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 12, block.reader());
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 16, block.reader());
}

// A version-1 chunk holds the base part alone.
u32 OperandPairNodeLoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  return operands::LoadNodeChunk(g, object, stream, context, 1, 2, [&](Chunk& chunk) {
    if (chunk.version() != 2) return;
    chunk.Raw(object + 8);
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 12, chunk.reader());
    g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 16, chunk.reader());
  });
}

void CodedOperandNodeLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  LoadBaseSized(g, object, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 12, block.reader());
}

void CodedOperandNodeDescribe(Guest& g, u32 object, u32 text) {
  describe::AppendFormat(g, text, title::kCodedOperandFormat, core_title::kLanguageUnknownText);
  if (g.Read<u32>(object + 8) == 8) describe::AppendOperandText(g, text, g.Read<u32>(object + 12), title::kPlaceholderText);
  describe::AppendFormat(g, text, title::kCloseText);
}

// The value goes to the trace hook only.
void FloatValueNodeLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  LoadBaseSized(g, object, stream);
  block.Trace(g.Read<u32>(object + 8));
}

void ObjectOperandNodeLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  LoadBaseSized(g, object, stream);
  LoadOwnedObject(g, block.reader(), g.Read<u32>(object + 8));
}

u32 ObjectOperandNodeLoadVersioned(Guest& g, u32 object, u32 stream, u32 context) {
  // The slot's address is passed, since the routine has to fill it, where the sized load passes
  // the object already in the slot.
  return operands::LoadNodeChunk(g, object, stream, context, 1, 1, [&](Chunk& chunk) {
    g.Call(guest::core::routine::InstantiateOwnedRef, object + 8, chunk.reader());
  });
}

void EmbeddedRefNodeLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  LoadBaseSized(g, object, stream);
  g.CallVirtual(object + 20, 4, stream);  // the record's own sized load
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + 64, block.reader());
}

// Writes two parts with a separator between them: the reference, chosen by the word at +8, then a
// second text chosen by the word at +12.
void EmbeddedRefNodeDescribe(Guest& g, u32 object, u32 text) {
  const u32 operand = g.Read<u32>(object + 64);
  switch (g.Read<u32>(object + 8)) {
    case 0: describe::AppendText(g, text, title::kRefNodeNoneText); break;
    case 1:
      // +32 lies inside the record at +20. When the byte there is zero the record is not asked,
      // and the text is the same as for code 0.
      if (g.Read<u8>(object + 32) != 0) g.CallVirtual(object + 20, 14, text);  // the record's own description
      else describe::AppendText(g, text, title::kRefNodeNoneText);
      break;
    case 2:
    case 4:
      describe::AppendText(g, text, g.Read<u32>(object + 8) == 2 ? title::kRefNodeOperandText : title::kRefNodeOtherOperandText);
      describe::AppendOperandText(g, text, operand, title::kPlaceholderText);
      describe::AppendText(g, text, core_title::kPathIndexStop);
      break;
    case 5: describe::AppendText(g, text, title::kRefNodeFixedText); break;
    default: describe::AppendText(g, text, title::kRefNodeUnknownText); break;
  }
  describe::AppendText(g, text, core_title::kPathSeparators);
  const u32 second = g.Read<u32>(object + 12);
  // 8 gives the mode format alone; 5 and 10 give the unknown text alone; 3 gives the unknown text
  // followed by the code format.
  if (second >= 7 && second <= 9) {
    describe::AppendFormat(g, text, title::kRefNodeModeFormat, core_title::kLanguageUnknownText);
  } else {
    describe::AppendText(g, text, core_title::kLanguageUnknownText);
    if (second != 10 && second != 5) describe::AppendFormat(g, text, title::kNodeCodeFormat, core_title::kLanguageUnknownText);
  }
}

namespace {
// The live object of the node's handle (+8), or 0 for a zero handle, an empty
// table entry or an object whose own handle (+68) differs.
u32 HandleTarget(Guest& g, u32 object) {
  // The low 16 bits pick the table entry and the whole handle must then match. Handle 0x00030012
  // reads entry 0x12, 0x48 bytes into the table; if that object now carries 0x00040012, the result
  // is 0.
  const u32 handle = g.Read<u32>(object + 8);
  if (handle == 0) return 0;
  const u32 target = g.Read<u32>(core_title::kHandleTable + 4 * (handle & 0xFFFF));
  return target == 0 || g.Read<u32>(target + 68) != handle ? 0 : target;
}
}  // namespace

// The counterpart of Class158Evaluate: both use +88 of the object the handle resolves to. When it
// resolves to none, the value is dropped without a sign to the caller.
void HandleFloatNodeStoreValue(Guest& g, u32 object, float value) {
  if (const u32 target = HandleTarget(g, object)) g.Write<float>(target + 88, value);
}

// Class158's evaluate: the float at +88 of the live handle's object, else the
// zero constant.
float Class158Evaluate(Guest& g, u32 object) {
  const u32 target = HandleTarget(g, object);
  return target == 0 ? static_cast<float>(operands::Zero(g)) : g.Read<float>(target + 88);
}

}  // namespace corvale::guest::script::nodes
