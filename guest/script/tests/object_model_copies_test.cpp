// The copy virtuals of the script element classes, each called through its
// guest address over recording fakes of its cast and of the copies it calls;
// the owned-reference copy; deleting destructors and type texts.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::classes {
namespace {

// Calls copy routines at their guest addresses while the routines they depend on are replaced by
// fakes, then compares the calls made and the bytes changed. A row of kCopies pairs a copy with
// the cast it asks; that cast's fake answers the source to let the copy through, or 0 to refuse
// it. The tracked fakes leave both blocks as they are, so a changed byte comes from the routine
// under test. They write to one shared journal, whose lines are compared by content and order, so
// it is cleared between runs.
template <typename R>
constexpr u32 A(const R& routine) {
  return AddressOf(routine);
}

constexpr u32 kOwnedRef = 0x821CBEE8;
const u32 kElementRef = A(guest::script::routine::ElementRefAssign);
const u32 kRefRecordD = A(guest::script::routine::RefRecordDAssign);

// One call a copy is expected to make. The offset is added to both blocks, so {kElementRef, 20}
// stands for kElementRef(object + 20, source + 20).
struct Step {
  u32 routine, offset;
};
struct CopyCase {
  u32 copy, cast;
  std::vector<Step> steps;
};
const CopyCase kCopies[] = {
    {0x82202F18, 0x82200978, {{kRefRecordD, 0}}},                                     // Class105
    {0x82202FD8, 0x822009C8, {{A(guest::script::routine::CopyTwoBlockRecord), 0}}},  // Class237
    {0x822031C8, 0x82200AB8, {{0x821A8958, 0}}},                                      // Class40727E07
    {0x82203B20, 0x82200B08, {{0x821C7220, 0}}},                                      // Class200
    {0x82203C80, 0x82200BA8, {{A(guest::script::elements::routine::LinkRecordAssign), 0}}},  // Class181
    {0x82203DA8, 0x82200BF8, {{0x821C7658, 0}}},                                      // Class717
    {0x82203DF0, 0x82200C48, {{kElementRef, 0}}},                                     // Class421
    {0x822051F8, 0x82200CE8, {{kOwnedRef, 0}}},                                       // Class511
    {0x82205240, 0x82200D38, {{kElementRef, 0}}},                                     // ClassC6B2F8DB
    {0x82205288, 0x82200D88, {{0x821C9B08, 0}}},                                      // Class461
    {0x822052D0, 0x82200DD8, {{kOwnedRef, 0}}},                                       // Class463
    {0x822053A8, 0x82200E28, {{A(guest::script::routine::CopyRecordWithOwnedPtrA), 0}}},  // Class422
    {0x822053F0, 0x82200E78, {{kOwnedRef, 0}}},                                       // Class705
    {0x82205610, 0x82200EC8, {{kOwnedRef, 0}}},                                       // Class9512
    {0x82205658, 0x82200F18, {{kOwnedRef, 0}}},                                       // Class646
    {0x822056A0, 0x82200F68, {{kOwnedRef, 0}}},                                       // Class319
    {0x822057E0, 0x82200FB8, {{kOwnedRef, 0}}},                                       // Class508
    {0x82205828, 0x82201008, {{kOwnedRef, 0}}},                                       // Class366
    {0x82205870, 0x82201058, {{kOwnedRef, 0}}},                                       // Class464
    {0x82206288, 0x822010A8, {{kOwnedRef, 0}}},                                       // Class235
    {0x822062D0, 0x822010F8, {{0x821CBDD0, 0}}},                                      // Class221
    {0x82206500, 0x82201148, {{kOwnedRef, 0}}},                                       // Class365
    {0x82206548, 0x82201198, {{kOwnedRef, 0}, {kElementRef, 20}}},                    // Class9FF938D2
    {0x822065A8, 0x822011E8, {{A(guest::script::routine::RefRecordCAssign), 0}}},    // Class489
    {0x822066A0, 0x82201238, {{kOwnedRef, 0}}},                                       // Class530
    {0x82206898, 0x82201288, {{A(guest::script::routine::TextTemplateAssign), 0}}},  // Class234
    {0x82206930, 0x822012D8, {{A(guest::core::routine::ManagedObjectCopyFrom), 0}, {kRefRecordD, 88}}},  // Class116
};

class ObjectModelCopiesTest : public guest::testing::ClassRowTest {
 protected:
  // Has to reach past the highest offset the tables use, the word at +124 of Class354, and stay a
  // multiple of 4 because Filled writes whole words.
  static constexpr u32 kSize = 160;
  // Gives a word a value that names its block and its offset: with pattern 0x22000000 the word at
  // +12 is 0x2200000C. A copied word can so be told from an untouched one and from one taken at a
  // wrong offset.
  u32 Filled(u32 pattern) {
    const u32 block = env.Alloc(kSize);
    for (u32 i = 0; i < kSize; i += 4) g.Write<u32>(block + i, pattern + i);
    return block;
  }
  std::vector<u8> Bytes(u32 at) {
    std::vector<u8> bytes(kSize);
    for (u32 i = 0; i < kSize; ++i) bytes[i] = g.Read<u8>(at + i);
    return bytes;
  }
};

TEST_F(ObjectModelCopiesTest, ASourceOfTheClassIsCopiedAndAForeignOneLeavesTheDestination) {
  for (const CopyCase& c : kCopies) {
    // The fakes answer 0x0BAD0BAD, so a copy that handed on its last callee's result instead of
    // the destination would fail the check below.
    for (const Step& s : c.steps) Track(s.routine, 2, 0x0BAD0BAD);
    const u32 object = Filled(0x11000000), source = Filled(0x22000000);
    Answer(c.cast, source);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.copy, object, source), object) << Hex(c.copy);
    std::vector<std::string> expected;
    // Order counts: Class9FF938D2 has to journal kOwnedRef on (object, source) first and
    // kElementRef on (object + 20, source + 20) second.
    for (const Step& s : c.steps) expected.push_back(Line(s.routine, {object + s.offset, source + s.offset}));
    EXPECT_EQ(journal, expected) << Hex(c.copy);

    // The cast refuses the source: nothing is called, nothing is written.
    Answer(c.cast, 0);
    journal.clear();
    // Taken after the accepted copy, so the refused run is compared with what that copy left and
    // not with the fill pattern.
    const std::vector<u8> before = Bytes(object);
    env.Call<u32>(c.copy, object, source);
    EXPECT_TRUE(journal.empty()) << Hex(c.copy);
    EXPECT_EQ(Bytes(object), before) << Hex(c.copy);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ObjectModelCopiesTest, InlinedCopiesTakeExactlyTheirMembers) {
  const struct {
    u32 copy, cast;
    std::vector<u32> words;
    std::vector<Step> calls;
  } cases[] = {
      {0x82203100, 0x82200A18, {8, 12, 16, 20, 24}, {}},  // ClassA4A4420E, answers the cast source
      {0x82203160, 0x82200A68, {8, 12, 16, 20}, {}},      // Class05FD0C0A, answers the cast source
      {0x822033C8, 0x82200C98, {120, 124}, {{0x8210D918, 0}}},  // Class354
  };
  for (const auto& c : cases) {
    for (const Step& s : c.calls) Track(s.routine, 2, 0);
    const u32 object = Filled(0x11000000), source = Filled(0x22000000);
    std::vector<u32> expected;
    for (u32 i = 0; i < kSize; i += 4) expected.push_back(0x11000000 + i);
    // Offsets are in bytes and the vector holds words: Class354's 120 and 124 become entries 30
    // and 31, expected as 0x22000078 and 0x2200007C. Entries not listed keep the object's pattern.
    for (u32 w : c.words) expected[w / 4] = 0x22000000 + w;
    Answer(c.cast, source);
    journal.clear();
    const u32 answer = env.Call<u32>(c.copy, object, source);
    EXPECT_EQ(answer, c.calls.empty() ? source : object) << Hex(c.copy);
    std::vector<u32> words;
    for (u32 i = 0; i < kSize; i += 4) words.push_back(g.Read<u32>(object + i));
    EXPECT_EQ(words, expected) << Hex(c.copy);
    EXPECT_EQ(journal.size(), c.calls.size()) << Hex(c.copy);

    Answer(c.cast, 0);
    const std::vector<u8> before = Bytes(object);
    env.Call<u32>(c.copy, object, source);
    EXPECT_EQ(Bytes(object), before) << Hex(c.copy);
  }
}

TEST_F(ObjectModelCopiesTest, TheOwnedReferenceCopiesItsPointerAndTwoWords) {
  Track(A(guest::objects::routine::OwnedPtrAssign), 2, 0);
  const u32 object = Filled(0x11000000), source = Filled(0x22000000);
  EXPECT_EQ(env.Call<u32>(kOwnedRef, object, source), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(A(guest::objects::routine::OwnedPtrAssign), {object + 8, source + 8})}));
  EXPECT_EQ(g.Read<u32>(object + 12), 0x2200000Cu);
  EXPECT_EQ(g.Read<u32>(object + 16), 0x22000010u);
  // The word at +20 lies past the part this routine copies. Class9FF938D2 depends on that, as it
  // copies an element reference there with a second call.
  EXPECT_EQ(g.Read<u32>(object + 20), 0x11000014u);
  EXPECT_EQ(g.Read<u32>(object + 8), 0x11000008u) << "the pointer is the owned copy's business";
}

TEST_F(ObjectModelCopiesTest, DeletingDestructorsFreeOnlyWithBit0AndTypeTextsReadTheExtraWords) {
  // Class345 frees through its owning heap, the others with ObjectFree.
  for (const auto& [at, body, kFree] : {std::tuple<u32, u32, u32>{0x82204F00, 0x821C8F88, A(guest::objects::routine::ObjectFree)},
                                        {0x82205100, 0x821C9580, A(guest::objects::routine::ObjectFree)},
                                        {0x822051A8, 0x821C9650, A(guest::objects::routine::ObjectFree)},
                                        {0x82210898, 0x821DCE08, A(guest::core::routine::FreeToOwningHeap)}}) {
    Track(body, 1);
    Track(kFree, 1);
    const u32 object = env.Alloc(16);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(at, object, 0u), object);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(body, {object})})) << Hex(at);
    journal.clear();
    env.Call<u32>(at, object, 1u);
    // The order is the point: the destructor body still works on the object, so the free has to
    // come second.
    EXPECT_EQ(journal, (std::vector<std::string>{Line(body, {object}), Line(kFree, {object})})) << Hex(at);
  }
  for (const auto& [getter, first, second] : {std::tuple<u32, u32, u32>{0x82203618, 0x822050B0, 0x822050D8},
                                              {0x822036F8, 0x82205158, 0x82205180}, {0x8221D5C0, 0x8221D7E8, 0x8221D810}}) {
    // The getter is faked and the object is null, so the answers below can come only from the
    // descriptor's two extra words. The words differ, so exchanging the two virtuals would fail.
    Answer(getter, Descriptor(0, 0x82014E9C, 0x82014E8C));
    EXPECT_EQ(env.Call<u32>(first, 0u), 0x82014E9Cu) << Hex(first);
    EXPECT_EQ(env.Call<u32>(second, 0u), 0x82014E8Cu) << Hex(second);
  }
  Answer(A(guest::script::routine::Class155GetType), Descriptor(0, 0x82016CC8, 0x82016CBC));
  EXPECT_EQ(env.Call<u32>(0x8221EFA8, 0u), 0x82016CBCu);
}

}  // namespace
}  // namespace corvale::guest::script::classes
