// Object variables: a script object's variable store (searched by key and
// read or written through the store's own slots), the integer and float
// tables of an object's definition, and the references that write one named
// member or integer variable of a world object.
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/kit/handles.h"
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;

// The ops' fields: the object reference, the store ops' key and the table
// ops' (and member references') key, the member references' value selector.
constexpr u32 kObjectRef = 8;
constexpr u32 kStoreKey = 44;
constexpr u32 kNameKey = 52;
constexpr u32 kPairSelector = 76;

// The script object's variable store, the store's key owner (a handle) and
// the store's float read and write slots.
constexpr u32 kVariableStore = 304;
constexpr u32 kKeyOwnerHandle = 92;
constexpr u32 kSlotReadFloat = 17;
constexpr u32 kSlotWriteFloat = 18;

// A member: its value block (the float pairs at +176 of it), its definition
// and the words an accepted pair write clears. The definition: its owner,
// whose object bounds the pair index, and the index.
constexpr u32 kMemberValues = 4;
constexpr u32 kMemberDefinition = 8;
constexpr u32 kMemberCleared32a = 56, kMemberCleared32b = 60, kMemberCleared16 = 64;
constexpr u32 kValuePairs = 176;
constexpr u32 kDefinitionOwner = 4;
constexpr u32 kDefinitionPairIndex = 20;
constexpr u32 kOwnerBoundHandle = 96;
constexpr u32 kBoundArray = 128;

// The key of the element reference at `ref`, evaluated into a zeroed pair.
u32 EvaluateKey(Guest& g, GuestFrame& frame, u32 ref) {
  const u32 key = frame.Locals();
  g.Write<u64>(key, 0);
  g.Call(sr::ElementRefEvaluate, ref, key);
  return key;
}

// The reference's object when it is live and active, else 0; for an object,
// `key` becomes the name's key, evaluated in `frame`.
u32 ActiveTargetAndKey(Guest& g, GuestFrame& frame, u32 record, u32& key) {
  const u32 target = g.Call(sr::EvaluateObjectRef, record + kObjectRef, 1u);
  if (target == 0 || (g.Call(sr::IsObjectActive, target) & 0xFF) == 0) return 0;
  key = EvaluateKey(g, frame, record + kNameKey);
  return target;
}

}  // namespace

// The key owner is whatever object holds the store's handle slot: its
// generation is not compared with the handle's.
u32 ResolveObjectVariable(Guest& g, u32 op, u32 store_out, u32 entry_out) {
  const u32 object = g.Call(sr::ResolveObjectParam, op + kObjectRef, g.Call(sr::Class8CCAB06DGetType), 1u);
  if (object == 0) return 0;
  const u32 store = g.Read<u32>(object + kVariableStore);
  g.Write<u32>(store_out, store);
  if (store == 0) return 0;
  GuestFrame frame(g, 8);
  const u32 key = EvaluateKey(g, frame, op + kStoreKey);
  const u32 handle = g.Read<u32>(store + kKeyOwnerHandle);
  const u32 owner = handle != 0 ? g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF)) : 0;
  g.Write<u32>(entry_out, owner != 0 ? g.Call(sr::HasEntryWithKeyPair, owner, key) : 0);
  return 1;
}
GUEST_FUNCTION(0x8224E720, ResolveObjectVariable);

// The store reads the entry, 0 included.
float ObjectVariableOpExecute(Guest& g, u32 op) {
  GuestFrame frame(g, 8);
  const u32 out = frame.Locals();
  if ((g.Call(sr::ResolveObjectVariable, op, out, out + 4) & 0xFF) == 0) return K0(g);
  return g.CallVirtual<float>(g.Read<u32>(out), kSlotReadFloat, g.Read<u32>(out + 4));
}
GUEST_FUNCTION(0x8224E7D8, ObjectVariableOpExecute);

void ObjectVariableOpStore(Guest& g, u32 op, double value) {
  GuestFrame frame(g, 8);
  const u32 out = frame.Locals();
  if ((g.Call(sr::ResolveObjectVariable, op, out, out + 4) & 0xFF) == 0) return;
  g.CallVirtual<void>(g.Read<u32>(out), kSlotWriteFloat, g.Read<u32>(out + 4), value);
}
GUEST_FUNCTION(0x8224E830, ObjectVariableOpStore);

// The integer, converted and rounded to single, times the title's scale
// rounded to single again; a key the tables lack reads 0.
float ObjectIntTableOpExecute(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kObjectRef, 1u);
  if (object == 0) return K0(g);
  GuestFrame frame(g, 16);
  const u32 key = EvaluateKey(g, frame, op + kNameKey);
  const u32 word = key + 8;
  g.Call(sr::GetTableWord, word, object, key);
  EnterScalarFloatMode(g.ctx);
  const double n = RoundToSingle(static_cast<double>(g.Read<s32>(word)));
  return static_cast<float>(MultiplySingle(n, g.Read<float>(guest::core::title::kTickScale)));
}
GUEST_FUNCTION(0x8224D7F8, ObjectIntTableOpExecute);

float ObjectFloatTableOpExecute(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kObjectRef, 1u);
  if (object == 0) return K0(g);
  GuestFrame frame(g, 8);
  const u32 key = EvaluateKey(g, frame, op + kNameKey);
  return g.Call(sr::GetTableFloat, object, key);
}
GUEST_FUNCTION(0x8224D890, ObjectFloatTableOpExecute);

// The first Class263 member the name matches; 0 for no active target.
u32 MemberRefResolve(Guest& g, u32 record) {
  GuestFrame frame(g, 8);
  u32 key = 0;
  const u32 target = ActiveTargetAndKey(g, frame, record, key);
  if (target == 0) return 0;
  return g.Call(guest::script::keys::routine::AcquireDefaultObject, target, key, 0u,
                g.Call(guest::script::classes::routine::Class263GetType));
}
GUEST_FUNCTION(0x8225AE88, MemberRefResolve);

// Selector 0 writes the pair's first value, 1 its second; the index must lie
// within the count of the live object its definition's owner names. Any
// other selector writes nothing, not even the cleared words.
void MemberFloatPairRefSetValue(Guest& g, u32 record, double value) {
  GuestFrame frame(g, 8);
  u32 key = 0;
  const u32 target = ActiveTargetAndKey(g, frame, record, key);
  if (target == 0) return;
  const u32 member = g.Call(guest::script::keys::routine::AcquireDefaultObject, target, key, 0u,
                            g.Call(guest::script::classes::routine::Class270GetType));
  if (member == 0) return;
  const u32 definition = g.Read<u32>(member + kMemberDefinition);
  const u32 bound = guest::handles::Resolve(
      g, g.Read<u32>(g.Read<u32>(definition + kDefinitionOwner) + kOwnerBoundHandle));
  if (bound == 0) return;
  const s32 count = static_cast<s32>(CountedArrayCount(g, g.Read<u32>(bound + kBoundArray)));
  const s32 index = g.Read<s8>(definition + kDefinitionPairIndex);
  if (index < 0 || index >= count) return;
  const u32 selector = g.Read<u32>(record + kPairSelector);
  if (selector > 1) return;
  g.Write<u16>(member + kMemberCleared16, 0);
  g.Write<u32>(member + kMemberCleared32b, 0);
  g.Write<u32>(member + kMemberCleared32a, 0);
  const u32 block = g.Read<u32>(member + kMemberValues) + kValuePairs;
  if (selector == 0) {
    g.Call(sr::SetChannelValue, block, index, value);
  } else {
    g.Call(sr::SetChannelTarget, block, static_cast<u32>(index), value);
  }
}
GUEST_FUNCTION(0x8225AD30, MemberFloatPairRefSetValue);

// The title's tick rate times the value, rounded once to single from the
// double the caller passes, truncated with saturation.
void IntVariableRefSetValue(Guest& g, u32 record, double value) {
  GuestFrame frame(g, 8);
  u32 key = 0;
  const u32 target = ActiveTargetAndKey(g, frame, record, key);
  if (target == 0) return;
  EnterScalarFloatMode(g.ctx);
  const double scale = RoundToSingle(static_cast<double>(g.Read<s32>(guest::core::title::kTimebaseFrequency)));
  const u32 n = static_cast<u32>(ConvertToWordTruncated(MultiplySingle(scale, value)));
  g.Call(sr::SetTableWord, target, key, n);
}
GUEST_FUNCTION(0x8225B448, IntVariableRefSetValue);

}  // namespace corvale::guest::script::commands
