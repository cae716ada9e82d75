// Class4FDAC398's construction and copy, ClassEF7F8415's deleting
// destructor, Class23CD4D67's describe, two element sized loads and the
// bounds update that merges a box of its own.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/math/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/title_data.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {
namespace {

constexpr u32 kConstruct = 0x8220A598, kGetStoredWord = 0x8220A5F0, kAssign = 0x8220A600, kDeleteEF = 0x8220A740;
constexpr u32 kDescribe = 0x8220BF38, kHandleLoad = 0x8220B760, kTracedLoad = 0x8220BD90, kBounds = 0x8220BE18;
// An address with no real routine needed behind it: the describe test puts it in a table and fakes
// the call.
constexpr u32 kEmbeddedDescribe = 0x823F6200;

// The routines a sized load hands its members to, noted with their arguments.
constexpr u32 kBegin = AddressOf(guest::core::routine::ChunkReaderBeginSized);
constexpr u32 kEnd = AddressOf(guest::core::routine::ChunkReaderEndSized);
constexpr u32 kHook = AddressOf(guest::script::routine::EmptyHook);
constexpr u32 kHandlePass = AddressOf(guest::core::routine::SerializeHandleTarget);

// Tracked routines write their calls to `journal` with the number of arguments given to Track, and
// the tests compare it with lines built by Line. Order and arguments are thus checked together.
class ElementSmallVirtualsTest : public guest::testing::ClassRowTest {
 protected:
  // Notes the sized block's ends, the trace hook, the handle visits and the
  // two-argument routines `also`.
  void TrackSizedLoad(std::initializer_list<u32> also) {
    Track(kBegin, 3);
    Track(kEnd, 1);
    for (const u32 at : {kHook, kHandlePass}) Track(at, 2);
    for (const u32 at : also) Track(at, 2);
  }
  // Clears the block explicitly, so that a member a test does not set reads as zero.
  u32 Zeroed(u32 bytes) {
    const u32 at = env.Alloc(bytes);
    std::memset(g.Host(at), 0, bytes);
    return at;
  }
  std::string Text(u32 address) { return reinterpret_cast<const char*>(g.Host(address)); }
};

TEST_F(ElementSmallVirtualsTest, Class4FDAC398IsBuiltOnItsParentAndCopiesItsOwnFieldsAfterTheParents) {
  // The title's zero constant is given the value 0.25 here. Fields that read 0.25 afterwards were
  // loaded from that constant, which a true zero could not show.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.25f);
  Track(AddressOf(guest::script::model::routine::TrackedElementBConstruct), 2);
  const u32 object = Zeroed(336);
  // Fills the class's four own words with a pattern, so that a field the constructor fails to
  // write cannot pass for zero.
  std::memset(g.Host(object + 320), 0xCD, 16);
  EXPECT_EQ(env.Call<u32>(kConstruct, object, 0x4321u), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::script::model::routine::TrackedElementBConstruct), {object, 0x4321})}));
  EXPECT_EQ(g.Read<u32>(object), title::kClass4FDAC398Vtable);
  EXPECT_EQ(g.Read<float>(object + 320), 0.25f);
  EXPECT_EQ(g.Read<float>(object + 324), 0.25f);
  EXPECT_EQ(g.Read<u32>(object + 332), 0u);
  const u32 result = Zeroed(4);
  // Set to all ones first, so the zero read back must have been written by the call. The result's
  // address is the first argument and the object the second.
  g.Write<u32>(result, 0xFFFFFFFF);
  env.Call(kGetStoredWord, result, object);
  EXPECT_EQ(g.Read<u32>(result), 0u);

  journal.clear();
  Track(AddressOf(routine::ClassC3E82354Assign), 2);
  const u32 source = Zeroed(336);
  // Four different values, so that a swapped or missed word shows. The getter's later answer of
  // 0x1002 comes from i = 2, which places the stored word at +328.
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(source + 320 + 4 * i, 0x1000 + i);
  EXPECT_EQ(env.Call<u32>(kAssign, object, source), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(routine::ClassC3E82354Assign), {object, source})}));
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(object + 320 + 4 * i), 0x1000 + i);
  env.Call(kGetStoredWord, result, object);
  EXPECT_EQ(g.Read<u32>(result), 0x1002u);
  // From itself: unchanged.
  EXPECT_EQ(env.Call<u32>(kAssign, object, object), object);
  // Copying an object onto itself must leave its four words as they were.
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(object + 320 + 4 * i), 0x1000 + i);
}

TEST_F(ElementSmallVirtualsTest, ClassEF7F8415sDestructorRunsTheBodyAndFreesOnlyWithBitZero) {
  Track(AddressOf(routine::TrackedElementDestroy), 1);
  Track(AddressOf(guest::objects::routine::ObjectFree), 1);
  const u32 object = Zeroed(336);
  // The value 2 shows that the free depends on bit 0 and not on the flags being nonzero.
  for (const u32 flags : {0u, 2u, 1u}) {
    journal.clear();
    // The object's address is returned in each case, even after the call that frees it.
    EXPECT_EQ(env.Call<u32>(kDeleteEF, object, flags), object);
    std::vector<std::string> expected = {Line(AddressOf(routine::TrackedElementDestroy), {object})};
    if (flags & 1) expected.push_back(Line(AddressOf(guest::objects::routine::ObjectFree), {object}));
    EXPECT_EQ(journal, expected) << flags;
  }
}

TEST_F(ElementSmallVirtualsTest, Class23CD4D67DescribesItsEmbeddedObjectThenItsReferenceIntoAnEmptiedText) {
  env.PutTitleText(guest::script::title::kNodeCodeFormat, " <%s>");
  const u32 object = Zeroed(68);
  const u32 vtable = Zeroed(64);
  // The embedded object at +8 is described through slot 14 of its own table, byte offset 56.
  g.Write<u32>(vtable + 4 * 14, kEmbeddedDescribe);
  g.Write<u32>(object + 8, vtable);
  u32 seen_object = 0;
  F(kEmbeddedDescribe).Does([&](PPCContext& c, u8*) {
    seen_object = c.r3.u32;
    // Both fakes append instead of overwriting. The result is right only if the text was emptied
    // before the first call; otherwise the previous words would still stand in front.
    std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), "embedded");
  });
  F(AddressOf(guest::script::model::routine::ElementRefDescribe)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, object + 44);
    EXPECT_EQ(c.r5.u32, 0u);
    std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), "reference");
  });
  const u32 text = env.AddText("previous text that goes");
  env.Call(kDescribe, object, text);
  EXPECT_EQ(seen_object, object + 8);
  // The reference's text arrives inside the title's " <%s>" format, whose leading space separates
  // it from the embedded object's text.
  EXPECT_EQ(Text(text), "embedded <reference>");
}

TEST_F(ElementSmallVirtualsTest, TheSizedLoadsRunTheBaseThenTraceOrSerialiseTheirMembers) {
  constexpr u32 kBase = AddressOf(routine::Class512LoadSized);
  TrackSizedLoad({kBase});
  const u32 o = Zeroed(264);
  // Five numbered words from +240 to +256, so a traced 0xA1 is the value at +244.
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(o + 240 + 4 * i, 0xA0 + i);

  env.Call(kHandleLoad, o, 0x51u);
  // Stops the test before journal[0] is parsed if the load made an unexpected number of calls.
  ASSERT_EQ(journal.size(), 5u);
  // The reader is created inside the load, so its address is taken from the first journal line:
  // eight hex digits from column 9. This depends on the text layout that Line produces.
  const u32 reader = std::stoul(journal[0].substr(9, 8), nullptr, 16);
  // The word at +244 is traced before the handle at +240 is passed on, so the visits do not follow
  // the order of the offsets.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kBegin, {reader, 0x51, 5}), Line(kBase, {o, 0x51}), Line(kHook, {reader, 0xA1}),
                                               Line(kHandlePass, {o + 240, reader}), Line(kEnd, {reader})}));
  journal.clear();
  env.Call(kTracedLoad, o, 0x52u);
  // The reader's address is not parsed again: the second load is expected to place its reader
  // where the first did. The words at +240 to +248 are traced by value, while the member at +252
  // is handed over by address.
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kBegin, {reader, 0x52, 2}), Line(kBase, {o, 0x52}), Line(kHook, {reader, 0xA0}),
                                               Line(kHook, {reader, 0xA1}), Line(kHook, {reader, 0xA2}),
                                               Line(kHook, {reader, o + 252}), Line(kEnd, {reader})}));
}

// Class512's sized load, called by its address as the two loads above call
// it: Class132's sized load (the element definition's) inside its own block
// of form 3, then its members in their order.
TEST_F(ElementSmallVirtualsTest, Class512sSizedLoadRunsClass132sThenVisitsItsMembersInOrder) {
  constexpr u32 kClass132 = AddressOf(routine::ElementDefinitionLoadSized);
  constexpr u32 kCount = AddressOf(guest::script::routine::TraceTwoValues);
  constexpr u32 kHandles = AddressOf(guest::render::routine::SerializeHandleArray);
  TrackSizedLoad({kClass132, kCount, kHandles});
  const u32 o = Zeroed(240);
  // The values echo their offsets, and the members are two, one and four bytes wide. A read of the
  // wrong width would pull in a neighbour's bytes and change the traced value.
  g.Write<u16>(o + 192, 0x1920);
  g.Write<u8>(o + 194, 0x94);
  g.Write<u32>(o + 204, 0x2040);
  g.Write<u16>(o + 208, 0x2080);
  g.Write<u8>(o + 210, 0x10);
  g.Write<u8>(o + 211, 0x11);

  env.Call(AddressOf(routine::Class512LoadSized), o, 0x53u);
  ASSERT_FALSE(journal.empty());
  const u32 reader = std::stoul(journal[0].substr(9, 8), nullptr, 16);
  // The narrow members reach the hook zero-extended: the byte 0x94 at +194 is traced as 0x94
  // although its top bit is set. The members at +220 and +228 are passed as addresses, not values.
  EXPECT_EQ(journal, (std::vector<std::string>{
                         Line(kBegin, {reader, 0x53, 3}), Line(kClass132, {o, 0x53}), Line(kHook, {reader, 0x1920}),
                         Line(kHook, {reader, 0x94}), Line(kHandlePass, {o + 196, reader}), Line(kHandlePass, {o + 200, reader}),
                         Line(kHook, {reader, 0x2040}), Line(kHook, {reader, 0x2080}), Line(kHook, {reader, 0x10}),
                         Line(kHook, {reader, 0x11}), Line(kCount, {o + 212, reader}), Line(kHandles, {o + 216, reader}),
                         Line(kHook, {reader, o + 220}), Line(kHook, {reader, o + 228}), Line(kEnd, {reader})}));
}

TEST_F(ElementSmallVirtualsTest, TheBoundsUpdateMergesTheBoxFromMinusToPlusTheScaledSizes) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  // One sign bit for each of the four lanes. The minimum is the maximum with its signs flipped,
  // which is why a zero size gives -0.0 there.
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::script::title::kSizedBoxSignMask + 4 * i, 0x80000000);
  std::vector<std::string> order;
  std::vector<float> box;
  u32 box_owner = 0;
  F(AddressOf(routine::ElementBoundsBaseUpdate)).Does([&](PPCContext&, u8*) { order.push_back("base"); });
  F(AddressOf(guest::math::routine::BoxUnion)).Does([&](PPCContext& c, u8*) {
    order.push_back("merge +" + std::to_string(c.r3.u32 - box_owner));
    box.clear();
    // The box is copied while the call is running, because it belongs to the update and need not
    // outlive it. Four floats hold the minimum and four the maximum.
    for (u32 i = 0; i < 8; ++i) box.push_back(g.Read<float>(c.r4.u32 + 4 * i));
  });
  struct Case {
    float x, z;
    std::vector<float> expected;  // minimum, then maximum (x, y, z of each)
  } cases[] = {
      {3.0f, -5.0f, {-1.5f, -0.0f, 2.5f, 1.5f, 0.0f, -2.5f}},
      {0.0f, 0.0f, {-0.0f, -0.0f, -0.0f, 0.0f, 0.0f, 0.0f}},
  };
  // For x = 3 and z = -5 the halves are 1.5 and -2.5, so the maximum is (1.5, 0, -2.5) and the
  // minimum (-1.5, -0, 2.5). A negative size is not put in order: its minimum lies above its
  // maximum.
  for (const Case& c : cases) {
    order.clear();
    box_owner = Zeroed(516);
    g.Write<float>(box_owner + 508, c.x);
    g.Write<float>(box_owner + 512, c.z);
    env.Call(kBounds, box_owner);
    EXPECT_EQ(order, (std::vector<std::string>{"base", "merge +48"}));
    ASSERT_EQ(box.size(), 8u);
    // The fourth float of each corner, box[3] and box[7], is left out of the comparison.
    const std::vector<float> xyz = {box[0], box[1], box[2], box[4], box[5], box[6]};
    for (size_t i = 0; i < 6; ++i) {
      // Compares bit patterns, since as floats -0.0 and 0.0 are equal and the flipped sign would
      // go unnoticed.
      EXPECT_EQ(std::bit_cast<u32>(xyz[i]), std::bit_cast<u32>(c.expected[i])) << c.x << " lane " << i;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::elements
