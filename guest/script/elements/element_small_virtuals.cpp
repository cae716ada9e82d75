// Class4FDAC398 (a ClassC3E82354 element with two floats and two words of its
// own), ClassEF7F8415's deleting destructor, Class23CD4D67's describe, the
// sized loads of Class512 and of two element classes over it, and the bounds update that adds a box
// of its own to an element's bounds.
#include <bit>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/title_data.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

// Class4FDAC398's own fields.
constexpr u32 kFirstValue = 320, kSecondValue = 324, kStoredWord = 328, kFurtherWord = 332;
constexpr u32 kOwnFields[] = {kFirstValue, kSecondValue, kStoredWord, kFurtherWord};

// Class23CD4D67: the embedded object and the element reference.
constexpr u32 kEmbedded = 8, kReference = 44;
constexpr u32 kSlotDescribe = 14;
constexpr u32 kLocalText = 256;

// Class512's members (the element base of the two sized loads below).
constexpr u32 kBaseShort = 192, kBaseByte = 194, kBaseHandleA = 196, kBaseHandleB = 200, kBaseWord = 204;
constexpr u32 kBaseShortB = 208, kBaseByteB = 210, kBaseByteC = 211, kBaseWordArray = 212, kBaseHandles = 216;
constexpr u32 kBasePairs[] = {220, 228};

// The sized loads' members.
constexpr u32 kHandleMember = 240, kHandleWord = 244;
constexpr u32 kTracedWords[] = {240, 244, 248};
constexpr u32 kTracedBlock = 252;

// The bounds update: the two sizes, the bounds box.
constexpr u32 kSizeX = 508, kSizeZ = 512, kBounds = 48;

}  // namespace

u32 Class4FDAC398Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::script::model::routine::TrackedElementBConstruct, object, owner);
  g.Write<u32>(object, title::kClass4FDAC398Vtable);
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(object + kFirstValue, zero);
  g.Write<u32>(object + kSecondValue, zero);
  g.Write<u32>(object + kStoredWord, 0);
  g.Write<u32>(object + kFurtherWord, 0);
  return object;
}
GUEST_FUNCTION(0x8220A598, Class4FDAC398Construct);

// (result, object): the stored word into the result.
void Class4FDAC398GetStoredWord(Guest& g, u32 result, u32 object) {
  g.Write<u32>(result, g.Read<u32>(object + kStoredWord));
}
GUEST_FUNCTION(0x8220A5F0, Class4FDAC398GetStoredWord);

u32 Class4FDAC398Assign(Guest& g, u32 object, u32 source) {
  g.Call(routine::ClassC3E82354Assign, object, source);
  for (const u32 at : kOwnFields) g.Write<u32>(object + at, g.Read<u32>(source + at));
  return object;
}
GUEST_FUNCTION(0x8220A600, Class4FDAC398Assign);

// ClassEF7F8415 adds no destructor body of its own.
GUEST_DELETING_DESTRUCTOR(0x8220A740, {.destructor = AddressOf(routine::TrackedElementDestroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // ClassEF7F8415

// (object, text): the text emptied; the embedded object's description, then
// the element reference's through the node code format.
void Class23CD4D67Describe(Guest& g, u32 object, u32 text) {
  g.Write<u8>(text, 0);
  g.CallVirtual(object + kEmbedded, kSlotDescribe, text);
  GuestFrame frame(g, kLocalText);
  g.Write<u8>(frame.Locals(), 0);
  g.Call(guest::script::model::routine::ElementRefDescribe, object + kReference, frame.Locals(), 0u);
  describe::AppendFormat(g, text, guest::script::title::kNodeCodeFormat, frame.Locals());
}
GUEST_FUNCTION(0x8220BF38, Class23CD4D67Describe);

// Class512's sized form 3: Class132's (the element definition's) first; then
// its plain members traced, its two handles' and its handle array's targets
// visited, its word array's count and its two float pairs traced.
void Class512LoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 3);
  g.Call(routine::ElementDefinitionLoadSized, object, handle);
  block.Trace(g.Read<u16>(object + kBaseShort));
  block.Trace(g.Read<u8>(object + kBaseByte));
  g.Call(guest::core::routine::SerializeHandleTarget, object + kBaseHandleA, block.reader());
  g.Call(guest::core::routine::SerializeHandleTarget, object + kBaseHandleB, block.reader());
  block.Trace(g.Read<u32>(object + kBaseWord));
  block.Trace(g.Read<u16>(object + kBaseShortB));
  block.Trace(g.Read<u8>(object + kBaseByteB));
  block.Trace(g.Read<u8>(object + kBaseByteC));
  g.Call(guest::script::routine::TraceTwoValues, object + kBaseWordArray, block.reader());
  g.Call(guest::render::routine::SerializeHandleArray, object + kBaseHandles, block.reader());
  for (const u32 at : kBasePairs) block.Trace(object + at);
}
GUEST_FUNCTION(0x821D52D0, Class512LoadSized);

// Sized form 5: the base part, the word +244 traced, the handle's target.
void ElementWithHandleLoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 5);
  g.Call(routine::Class512LoadSized, object, handle);
  block.Trace(g.Read<u32>(object + kHandleWord));
  g.Call(guest::core::routine::SerializeHandleTarget, object + kHandleMember, block.reader());
}
GUEST_FUNCTION(0x8220B760, ElementWithHandleLoadSized);

// Sized form 2: the base part; its own words and block are only traced.
void ElementWithTracedFieldsLoadSized(Guest& g, u32 object, u32 handle) {
  SizedBlock block(g, handle, 2);
  g.Call(routine::Class512LoadSized, object, handle);
  for (const u32 at : kTracedWords) block.Trace(g.Read<u32>(object + at));
  block.Trace(object + kTracedBlock);
}
GUEST_FUNCTION(0x8220BD90, ElementWithTracedFieldsLoadSized);

// (object): the base part's box first, then the box from -v to v, where v is
// (size x, 0, size z) times the title's factor, merged into the bounds.
void ElementBoundsUpdate(Guest& g, u32 object) {
  g.Call(routine::ElementBoundsBaseUpdate, object);
  const float factor = g.Read<float>(guest::core::title::kFloatHalf);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float lanes[4] = {g.Read<float>(object + kSizeX), zero, g.Read<float>(object + kSizeZ), zero};
  GuestFrame frame(g, 32);
  const u32 box = frame.Locals();
  for (u32 i = 0; i < 4; ++i) {
    const float v = lanes[i] * factor;
    g.Write<float>(box + 16 + 4 * i, v);
    g.Write<u32>(box + 4 * i, std::bit_cast<u32>(v) ^ g.Read<u32>(guest::script::title::kSizedBoxSignMask + 4 * i));
  }
  g.Call(guest::math::routine::BoxUnion, object + kBounds, box);
}
GUEST_FUNCTION(0x8220BE18, ElementBoundsUpdate);

}  // namespace corvale::guest::script::elements
