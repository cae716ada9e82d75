// Game-flow element evaluators A to H, and the casts, copies and type thunks
// of five classes of the family.
#include <cmath>
#include <cstring>

#include "guest/app/evaluators.h"
#include "guest/app/world_internal.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::app {

namespace {

// Moves single values between element records and world objects. Evaluators A to G first resolve
// the object reference held in the element; when that gives none, those taking x do nothing and
// those returning a float give the title's zero constant. B, E and F then choose what to read or
// write by the element's kind word, while the others have one fixed target. The second half builds
// casts, copies and type thunks from the rows of kFlowClasses, so a registration's template index
// selects its class.
constexpr u32 kObjectRefSlot = 8;
// B, E and F have this word at +8, so their object reference moves to +12 and their value to +56.
// A, C, D and G keep the reference itself at +8, with the value of A, C and D at +52.
constexpr u32 kKindWord = 8;
constexpr u32 kSecondRefSlot = 12;
constexpr u32 kValueSlot = 52;
constexpr u32 kSecondValueSlot = 56;
// Pointer in the object to its id block; the next three offsets are inside that block. Ids are
// words from +12, so a current index of 2 reads the word at 12 + 4 * 2 = 20.
constexpr u32 kIdSet = 868;
constexpr u32 kIdCount = 0;
constexpr u32 kIdCurrent = 2;
constexpr u32 kIds = 12;
constexpr u32 kRecordFlag = 181;
constexpr u32 kObjectFlags = 88;
constexpr u32 kPlayerLinked = 468;
constexpr u32 kLinkedPlayer = 208;
constexpr u32 kPlayerPad = 512;
constexpr u32 kPlayerCounterA = 516;
constexpr u32 kPlayerCounterB = 520;
constexpr u32 kComponent = 176;
constexpr s32 kPadCount = 4;

float False(const Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
float True(const Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }
float Truth(const Guest& g, bool value) { return value ? True(g) : False(g); }
float TickScale(const Guest& g) { return g.Read<float>(guest::core::title::kTickScale); }

// The referenced object, turned into none when the activity filter says so.
u32 ActiveObject(Guest& g, u32 slot) {
  const u32 object = g.Call(guest::script::routine::EvaluateObjectRef, slot, 1u);
  if (object == 0) return 0;
  // Only the low byte of the result is tested, so whatever the upper bits hold cannot make an
  // object count as active.
  return (g.Call(guest::script::routine::IsObjectActive, object) & 0xFF) != 0 ? object : 0;
}
u32 TableObject(Guest& g, u32 slot) { return g.Call(guest::script::routine::EvaluateObjectRefInTable, slot, 1u); }
u32 Player(Guest& g, u32 element) { return g.Call(guest::script::routine::EvaluatePlayerRef, element + kSecondRefSlot, 1u); }

// An element value: evaluated into a zeroed 8-byte record in `frame`, which
// the appliers take by address.
u32 Value(Guest& g, const GuestFrame& frame, u32 slot) {
  // The record lies at the start of the caller's frame, which must stay alive until the applier
  // has used the address.
  const u32 record = frame.Locals();
  g.Write<u64>(record, 0);
  g.Call(guest::script::routine::ElementRefEvaluate, slot, record);
  return record;
}

// These kinds of E and F work on the player; the check before their switch lets the cases use the
// player without testing for 0. Kinds 0 and 2 need the object alone.
bool NeedsPlayer(u32 kind) { return kind == 1 || kind == 3 || kind == 4 || kind == 5; }

}  // namespace

void EvaluatorA(Guest& g, u32 element, float x) {
  const u32 object = ActiveObject(g, element + kObjectRefSlot);
  if (object == 0) return;
  GuestFrame frame(g, 8);
  g.Call(guest::script::routine::SetTableFloat, object, Value(g, frame, element + kValueSlot), x);
}
GUEST_FUNCTION(0x8225B500, EvaluatorA);

float EvaluatorB(Guest& g, u32 element) {
  const u32 object = ActiveObject(g, element + kSecondRefSlot);
  if (object == 0) return False(g);
  const u32 ids = g.Read<u32>(object + kIdSet);
  // Tested before the kind, so an object without an id block also gives false for kind 2, which
  // does not read the block.
  if (ids == 0) return False(g);
  const u32 wanted = g.Read<u32>(element + kSecondValueSlot);
  switch (g.Read<u32>(element + kKindWord)) {
    case 0:
      return Truth(g, g.Read<u32>(ids + kIds + 4 * g.Read<u8>(ids + kIdCurrent)) == wanted);
    // Membership in the whole set; a count of 0 skips the loop and gives false.
    case 1:
      for (u32 i = 0; i < g.Read<u8>(ids + kIdCount); ++i) {
        if (g.Read<u32>(ids + kIds + 4 * i) == wanted) return True(g);
      }
      return False(g);
    // The wanted id plays no part here: the answer is the flag byte of the selected leaf item, and
    // an item that fails the cast gives false.
    case 2: {
      const u32 record = g.Call(guest::script::routine::Class717DynamicCast, g.Call(guest::script::routine::FindSelectedLeafItem, object));
      return Truth(g, record != 0 && g.Read<u8>(record + kRecordFlag) != 0);
    }
    default:
      return False(g);
  }
}
GUEST_FUNCTION(0x8225B598, EvaluatorB);

float EvaluatorC(Guest& g, u32 element) {
  const u32 object = TableObject(g, element + kObjectRefSlot);
  if (object == 0) return False(g);
  GuestFrame frame(g, 16);
  const u32 value = Value(g, frame, element + kValueSlot);
  // The result cell takes the second half of the 16-byte frame, behind the 8-byte value record.
  const u32 out = value + 8;
  g.Write<u32>(out, 0);
  g.Call(guest::script::routine::GetWordCell, out, object, value);
  return static_cast<float>(g.Read<s32>(out)) * TickScale(g);
}
GUEST_FUNCTION(0x8225B6A0, EvaluatorC);

void EvaluatorD(Guest& g, u32 element, float x) {
  const u32 object = TableObject(g, element + kObjectRefSlot);
  if (object == 0) return;
  GuestFrame frame(g, 8);
  const u32 value = Value(g, frame, element + kValueSlot);
  // The product is rounded to single precision before the truncation.
  const float ticks = static_cast<float>(g.Read<u32>(guest::core::title::kTimebaseFrequency)) * x;
  // Truncation drops the fraction: a product of 1500.7 stores 1500. The cast to u32 keeps the bits
  // of a negative count, which C reads back as signed.
  g.Call(guest::script::routine::SetWordCell, object, value, static_cast<u32>(world::TruncateToS32(ticks)));
}
GUEST_FUNCTION(0x8225B738, EvaluatorD);

float EvaluatorE(Guest& g, u32 element) {
  const u32 object = TableObject(g, element + kSecondRefSlot);
  // This comes before the player lookup, so kinds 1, 3, 4 and 5 also give zero without an object,
  // though they read only through the player.
  if (object == 0) return False(g);
  const u32 kind = g.Read<u32>(element + kKindWord);
  u32 player = 0;
  if (NeedsPlayer(kind)) {
    player = Player(g, element);
    if (player == 0) return False(g);
  }
  switch (kind) {
    case 0: {
      GuestFrame frame(g, 8);
      return g.Call(guest::script::routine::GetFloatCell, object, Value(g, frame, element + kSecondValueSlot), 1u);
    }
    case 1:
      return static_cast<float>(g.Read<s32>(player + kPlayerCounterA)) * TickScale(g);
    // Inverted: true while bit 0 of the object's flags is clear.
    case 2:
      return Truth(g, (g.Read<u32>(object + kObjectFlags) & 0x1) == 0);
    // The link must hold both ways: the player points at the linked object and that object points
    // back at the same player.
    case 3: {
      const u32 linked = g.Read<u32>(player + kPlayerLinked);
      return Truth(g, linked != 0 && g.Read<u32>(linked + kLinkedPlayer) == player);
    }
    case 4:
      // Narrowing to 32 bits before the signed cast turns 0xFFFFFFFF into -1.0 instead of a large
      // positive float.
      return static_cast<float>(static_cast<s32>(static_cast<u32>(g.Call(guest::script::routine::GetPadIndexOrOwner, player, 0u))));
    case 5:
      return static_cast<float>(g.Read<s32>(player + kPlayerCounterB)) * TickScale(g);
    default:
      return False(g);
  }
}
GUEST_FUNCTION(0x8225B7D8, EvaluatorE);

void EvaluatorF(Guest& g, u32 element, float x) {
  const u32 object = TableObject(g, element + kSecondRefSlot);
  if (object == 0) return;
  const u32 kind = g.Read<u32>(element + kKindWord);
  u32 player = 0;
  if (NeedsPlayer(kind)) {
    player = Player(g, element);
    if (player == 0) return;
  }
  switch (kind) {
    case 0: {
      GuestFrame frame(g, 8);
      g.Call(guest::script::routine::SetFloatCell, object, Value(g, frame, element + kSecondValueSlot), x, 1u);
      break;
    }
    case 3: {
      const u32 linked = g.Read<u32>(player + kPlayerLinked);
      const float no = False(g);
      // NaN takes the focus branch like other values that differ from zero.
      if (x != no || std::isnan(x)) {
        if (linked != 0) g.Call(guest::script::ui::routine::WidgetScreenSetFocus, linked, player);
      } else if (linked != 0 && g.Read<u32>(linked + kLinkedPlayer) == player) {
        // Reached only while the linked screen still names this player, so a screen that now names
        // another player is left alone.
        g.Call(guest::script::ui::routine::WidgetScreenRemoveFromFocusRing, linked, player);
      }
      break;
    }
    case 4: {
      const s32 n = world::TruncateToS32(x);
      // The range is checked after truncation: 3.9 stores 3 and -0.5 stores 0, while 4.0 and -1.0
      // leave the field unchanged.
      if (n >= 0 && n < kPadCount) g.Write<s32>(player + kPlayerPad, n);
      break;
    }
    default:
      break;
  }
}
GUEST_FUNCTION(0x8225B948, EvaluatorF);

void EvaluatorG(Guest& g, u32 element, float x) {
  const u32 object = ActiveObject(g, element + kObjectRefSlot);
  if (object == 0) return;
  // Passes an address inside the object, not a pointer loaded from it, so there is no further null
  // case.
  g.Call(guest::effects::routine::SlottedNodeSetStage, object + kComponent, static_cast<u32>(world::TruncateToS32(x)));
}
GUEST_FUNCTION(0x8225BA88, EvaluatorG);

// Unlike the other evaluators, it takes the address of the reference itself, not of the element,
// and passes the caller's flag on.
u32 EvaluatorH(Guest& g, u32 slot, u32 flag) { return g.Call(guest::script::routine::EvaluateObjectRefInTable, slot, flag); }
GUEST_FUNCTION(0x8225BAF8, EvaluatorH);

namespace {

u32 CastAs(Guest& g, const FlowClassRoutines& c, u32 object) {
  if (object == 0) return 0;
  // The type comes from the getter at each cast, after the null test, so a null object never runs
  // it.
  const u32 type = g.CallAt<u32>(c.getter);
  return (g.Call(guest::core::routine::IsKindOf, object, type) & 0xFF) != 0 ? object : 0;
}

// The base copy and the own words from the cast object, as a class row's
// copy runs them. The copies are only ever given an object of their class;
// one the cast refuses is copied from not at all, since the base copy would
// read its members from address 0.
constexpr classes::CopyRow CopyRowOf(const FlowClassRoutines& c) {
  classes::CopyRow row{.cast = c.cast};
  row.steps[0] = classes::CopyCall(c.base_copy);
  // Stops at the first 0. Own words {240, 244} give the base copy and two word copies, {208, 0}
  // gives one, and {0, 0} leaves the base copy alone; a word placed after a 0 would be skipped.
  for (u32 i = 0; i < 2 && c.own_words[i] != 0; ++i) row.steps[1 + i] = classes::CopyWord(c.own_words[i]);
  return row;
}

template <size_t I>
u32 Cast(Guest& g, u32 object) {
  return CastAs(g, kFlowClasses[I], object);
}
template <size_t I>
void Copy(Guest& g, u32 self, u32 other) {
  // Built at compile time with static storage, one row for each instantiated class.
  static constexpr classes::CopyRow kRow = CopyRowOf(kFlowClasses[I]);
  classes::CastAndCopy(g, kRow, self, other);
}
template <size_t I>
u32 TypeThunk(Guest& g) {
  return g.CallAt<u32>(kFlowClasses[I].getter);
}

}  // namespace

GUEST_FUNCTION(0x8225BB00, Cast<0>);
GUEST_FUNCTION(0x8225D6F8, Copy<0>);
GUEST_FUNCTION(0x8225D738, TypeThunk<0>);
GUEST_FUNCTION(0x8225BB50, Cast<1>);
GUEST_FUNCTION(0x8225D740, Copy<1>);
GUEST_FUNCTION(0x8225D780, TypeThunk<1>);
GUEST_FUNCTION(0x8225BBA0, Cast<2>);
GUEST_FUNCTION(0x8225D788, Copy<2>);
GUEST_FUNCTION(0x8225D7D8, TypeThunk<2>);
GUEST_FUNCTION(0x8225BBF0, Cast<3>);
GUEST_FUNCTION(0x8225D7E0, Copy<3>);
GUEST_FUNCTION(0x8225D838, TypeThunk<3>);
GUEST_FUNCTION(0x8225BC40, Cast<4>);
GUEST_FUNCTION(0x8225D840, Copy<4>);
GUEST_FUNCTION(0x8225D880, TypeThunk<4>);

}  // namespace corvale::guest::app
