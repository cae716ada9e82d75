// The title classes' checked casts and the small class routines beside them,
// each called through its guest address: casts over the real IsKindOf and
// type registry, copies and creators with fakes at what they call.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "guest/render/tests/render_test_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT
using RenderObjectBoilerplateTest = RenderTest;
namespace wr = guest::world::routine;

// kShared and kRoot hold getter addresses, not descriptors. A test gets the descriptor by running
// the getter, as in env.Call<u32>(kShared), which also sees to it that the type is registered
// before anything is placed under it.
constexpr u32 kShared = AddressOf(guest::core::routine::SharedBaseGetType);
constexpr u32 kRoot = AddressOf(guest::core::routine::RootObjectGetType);
// Where a test here expects this routine, it is a journaling fake, so the base part of a copy does
// not happen. The bytes it would fill must keep the test's own pattern.
constexpr u32 kManagedCopy = AddressOf(guest::core::routine::ManagedObjectCopyFrom);

// A cast and its class's getter; with getter 0 the class's own routine at
// `thunk` answers the descriptor (getters without a guest address).
struct CastCase {
  // In each row exactly one of getter and thunk is non-zero, and the cast test chooses its path by
  // getter != 0.
  u32 cast, getter, thunk;
};
// Cast addresses rise by 0x50 within two runs: 25 rows from 0x8210A588 to 0x8210AD08, then 23 rows
// from 0x8210B200 to 0x8210B8E0. A new row that breaks the step is worth a second look.
const CastCase kCasts[] = {
    {0x8210A588, AddressOf(wr::Class615GetType), 0},      {0x8210A5D8, AddressOf(wr::Class616GetType), 0},
    {0x8210A628, AddressOf(wr::Class786GetType), 0},      {0x8210A678, AddressOf(wr::Class2972FEE0GetType), 0},
    {0x8210A6C8, 0x820E8FE0, 0},                          {0x8210A718, AddressOf(wr::Class794GetType), 0},
    {0x8210A768, AddressOf(wr::Class695GetType), 0},      {0x8210A7B8, AddressOf(wr::Class46275ED8GetType), 0},
    {0x8210A808, AddressOf(wr::Class777GetType), 0},      {0x8210A858, 0, 0x8210DA30},  // Class779
    {0x8210A8A8, AddressOf(wr::Class74GetType), 0},       {0x8210A8F8, AddressOf(wr::Class43GetType), 0},
    {0x8210A948, 0x820EC690, 0},                          {0x8210A998, AddressOf(wr::Class763GetType), 0},
    {0x8210A9E8, AddressOf(wr::Class760GetType), 0},      {0x8210AA38, AddressOf(wr::Class61GetType), 0},
    {0x8210AA88, 0x820ECF98, 0},                          {0x8210AAD8, 0x820ED078, 0},
    {0x8210AB28, 0x820ED628, 0},                          {0x8210AB78, AddressOf(wr::Class14GetType), 0},
    {0x8210ABC8, AddressOf(guest::input::routine::Class67GetType), 0},
    {0x8210AC18, AddressOf(guest::input::routine::Class56GetType), 0},
    {0x8210AC68, 0x820F16C8, 0},                          {0x8210ACB8, 0x820F17A0, 0},
    {0x8210AD08, AddressOf(wr::Class774GetType), 0},
    // the shape classes, registered by id
    {0x8210B200, 0, 0x82113E48}, {0x8210B250, 0, 0x82113FB0}, {0x8210B2A0, 0, 0x82114218},
    {0x8210B2F0, 0, 0x82114260}, {0x8210B340, 0, 0x82114D70},
    {0x8210B390, 0x820F88F0, 0},                          {0x8210B3E0, 0x820F89E0, 0},
    {0x8210B430, 0x820F94E0, 0},                          {0x8210B480, 0x820F9778, 0},
    {0x8210B4D0, AddressOf(wr::Class76090933GetType), 0}, {0x8210B520, 0x820FBE78, 0},
    {0x8210B570, AddressOf(wr::Class12GetType), 0},       {0x8210B5C0, 0x820FC658, 0},
    {0x8210B610, AddressOf(wr::Class636GetType), 0},      {0x8210B660, 0x820FE8C8, 0},
    {0x8210B6B0, 0x820FEC48, 0},                          {0x8210B700, AddressOf(wr::Class640GetType), 0},
    {0x8210B750, AddressOf(wr::Class631GetType), 0},      {0x8210B7A0, 0x820FF9B0, 0},
    {0x8210B7F0, 0x82100750, 0},                          {0x8210B840, 0x821045B8, 0},
    {0x8210B890, 0x82105028, 0},                          {0x8210B8E0, 0x82106108, 0},
};
// The count is tied to the test's name: a row dropped by accident stops the build instead of
// quietly narrowing the test.
static_assert(std::size(kCasts) == 48);

// Getters are faked but the registry and IsKindOf run for real, so a cast is judged on real parent
// links. The fixture has room for 64 fakes; this test takes at most 44: one per row with a getter
// (42), the object table's slot and the at-exit fake.
TEST_F(RenderObjectBoilerplateTest, TheFortyEightCastsAnswerObjectsOfTheirClassOrASubclass) {
  const u32 shared = env.Call<u32>(kShared);
  // The unrelated type is a sibling of the getter rows' types, under the same shared base. Sharing
  // an ancestor with the target must not be enough to pass a cast.
  const u32 unrelated_type = env.Call<u32>(kRegisterType, 0x82000100u, 0u, 9100u, shared, 0u, 0u, 0u, 0u);
  // Every object's slot 0 answers its own descriptor.
  std::map<u32, u32> type_of;
  const u32 table = env.Alloc(16);
  // One method table serves all the objects: the fake looks up the descriptor by the object
  // address in r3. It captures type_of by reference, so it can be called only while this test's
  // locals exist.
  g.Write<u32>(table, F(0x82381000).Does([&](PPCContext& c, u8*) { c.r3.u64 = type_of[c.r3.u32]; }).address());
  auto object_of = [&](u32 type) {
    const u32 object = env.Alloc(16);
    g.Write<u32>(object, table);
    type_of[object] = type;
    return object;
  };
  const u32 unrelated = object_of(unrelated_type);
  // Ids start at 9200, clear of the 9100 used above. A getter row takes two and a thunk row one,
  // so the 48 rows use 42 * 2 + 6 = 90 ids, 9200 to 9289.
  u32 id = 9200;
  for (const CastCase& c : kCasts) {
    u32 target = 0;
    if (c.getter != 0) {
      target = env.Call<u32>(kRegisterType, 0x82000100u, 0u, id++, shared, 0u, 0u, 0u, 0u);
      // The cast asks this getter for the type to compare with, so the fake has to answer the type
      // just registered before the cast is called.
      Answer(c.getter, target);
    } else {
      // Here the thunk runs for real and its class registers itself, so the target is the class's
      // own descriptor and not one made by the test.
      target = env.Call<u32>(c.thunk);
    }
    // ASSERT and not EXPECT: with a zero target the subclass below would be registered under no
    // parent and the checks after it would mean nothing.
    ASSERT_NE(target, 0u) << Hex(c.cast);
    // The subclass has its target as parent, so its object passes the cast only if the check
    // climbs from the object's type to its ancestors; comparing the two descriptors for equality
    // would refuse it.
    const u32 sub = env.Call<u32>(kRegisterType, 0x82000100u, 0u, id++, target, 0u, 0u, 0u, 0u);
    const u32 mine = object_of(target), derived = object_of(sub);
    // The count is taken just before the null call, and comparing it afterwards shows that a null
    // object returns 0 before the getter is reached.
    const size_t asked = c.getter != 0 ? F(c.getter).calls().size() : 0;
    EXPECT_EQ(env.Call<u32>(c.cast, 0u), 0u) << Hex(c.cast);
    if (c.getter != 0) {
      EXPECT_EQ(F(c.getter).calls().size(), asked) << Hex(c.cast) << ": a null object asks nothing";
    }
    EXPECT_EQ(env.Call<u32>(c.cast, mine), mine) << Hex(c.cast);
    EXPECT_EQ(env.Call<u32>(c.cast, derived), derived) << Hex(c.cast);
    EXPECT_EQ(env.Call<u32>(c.cast, unrelated), 0u) << Hex(c.cast);
  }
}

TEST_F(RenderObjectBoilerplateTest, ThunksContinueInTheirGetters) {
  // Each target may stand in this table once only: the helper asserts that the target's fake has
  // had exactly one call, so a second thunk to the same getter would fail.
  const std::pair<u32, u32> thunks[] = {
      {0x8210DA78, AddressOf(wr::Class774GetType)}, {0x8210F820, AddressOf(wr::Class43GetType)},
      {0x8210FBE8, 0x820EC690},                     {0x8210FCA0, AddressOf(wr::Class760GetType)},
      {0x8210FEA8, AddressOf(wr::Class61GetType)},  {0x8210FEF0, 0x820ECF98},
      {0x8210FF38, 0x820ED078},                     {0x8210FFB0, 0x820ED628},
      {0x8210FFF8, AddressOf(wr::Class14GetType)},
      {0x8210D490, AddressOf(wr::Class615GetType)}, {0x8210D4D0, AddressOf(wr::Class616GetType)},
      {0x8210D520, AddressOf(wr::Class786GetType)}, {0x8210D668, AddressOf(wr::Class2972FEE0GetType)},
      {0x8210D6A8, 0x820E8FE0},                     {0x8210D848, AddressOf(wr::Class695GetType)},
      {0x8210D8D0, AddressOf(wr::Class46275ED8GetType)},
  };
  // The helper also checks that r3 and r4 arrive unchanged. An ASSERT that fails inside it leaves
  // only the helper, and the checks below still run.
  ExpectThunksContinueInTheirTargets(thunks);
  // Class779's getter is the host's: the thunk answers its registration.
  const u32 type = env.Call<u32>(0x8210DA30u);
  ASSERT_NE(type, 0u);
  EXPECT_EQ(Type(type).id, 779u);
  EXPECT_EQ(Type(type).parent, env.Call<u32>(kRoot));
  EXPECT_EQ(env.Call<u32>(0x8210DA30u), type);
}

// A copy through a cast: the cast answers `cast_source` (or 0), the journal
// holds what the copy called.
struct CopyCase {
  // `copy` is the routine under test, and `cast` is the routine it must call first, with the
  // source as the one argument checked.
  u32 copy, cast;
  std::vector<u32> calls;         // routines called with (this + offset, cast + offset): offset 0 here
  std::vector<u32> words;         // u32 offsets copied from the cast source
  std::vector<u32> bytes;         // u8 offsets copied
  std::vector<u32> cleared;       // u32 offsets set to 0
};

// Each copy runs twice. First the cast answers a separate block, so the fields must come from the
// cast's answer and not from the source argument; then it answers 0, and the object must stay as
// it was. Both times the copy answers the object.
TEST_F(RenderObjectBoilerplateTest, CopiesCopyTheirFieldsFromTheCastSourceAndNothingWhenItIsRefused) {
  const CopyCase cases[] = {
      {0x8210D9B0, 0x8210A808, {AddressOf(guest::objects::routine::FiveWordObjectCopyFrom)}, {}, {}, {}},  // Class777
      {0x8210D9F0, 0x8210A858, {}, {8, 12}, {}, {}},                                                      // Class779
      {0x8210DA38, 0x8210AD08, {}, {8, 12}, {}, {}},                                                      // Class774
      {0x8210E6A8, 0x820E6700, {kManagedCopy}, {}, {}, {}},                                               // Class790
      {0x8210E6E8, 0x8210A8A8, {}, {96, 100, 104, 108}, {}, {112, 120, 124, 128}},                        // Class74
      {0x8210F7E8, 0x8210A8F8, {}, {8}, {}, {}},                                                          // Class43
      {0x8210FBA8, 0x8210A948, {0x820B7368}, {}, {}, {}},                                                 // Class766
      {0x8210FC48, 0x8210A9E8, {}, {8, 12, 16, 20, 24}, {}, {}},                                          // Class760
      {0x8210FEB0, 0x8210AA88, {AddressOf(guest::objects::routine::DualMatrixObjectCopyFrom)}, {}, {}, {}},  // Class542
      {0x8210FF40, 0x8210AB28, {}, {8, 12, 16, 20, 24, 28, 36}, {32}, {}},                                // Class758
      {0x8210FFB8, 0x8210AB78, {AddressOf(guest::objects::routine::SmallRecordACopyWithVectors)}, {}, {}, {}},  // Class14
      {0x8210D458, 0x8210A588, {}, {8}, {}, {}},                                                          // Class615
      {0x8210D498, 0x8210A5D8, {}, {8}, {}, {}},                                                          // Class616
      {0x8210D4D8, 0x8210A628, {}, {8, 12}, {}, {}},                                                      // Class786
      {0x8210D630, 0x8210A678, {}, {8}, {}, {}},                                                          // Class2972FEE0
      {0x8210D670, 0x8210A6C8, {}, {8}, {}, {}},                                                          // ClassF0EC85B0
      {0x8210D6B0, 0x8210A718, {AddressOf(guest::objects::routine::WideRecordCopyFrom)}, {}, {}, {}},     // Class794
      {0x8210D7D0, 0x8210A768, {}, {8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64}, {}, {}},  // Class695
      {0x8210D850, 0x8210A7B8, {}, {8, 12, 16, 20, 24, 28, 32, 36, 40, 44}, {}, {}},                      // Class46275ED8
      {0x8210D8D8, 0x82198568, {0x820B51F0}, {}, {}, {}},                                                 // Class696
      // (this, cast) then the owned array at +88
      {0x8210FBF0, 0x8210A998, {kManagedCopy}, {}, {}, {}},                                               // Class763
      {0x8210FE68, 0x8210AA38, {0x820BED50}, {}, {}, {}},                                                 // Class61
      {0x8210FEF8, 0x8210AAD8, {0x820B7930}, {}, {}, {}},                                                 // Class30
  };
  for (const CopyCase& c : cases) {
    const u32 object = env.Alloc(160), source = env.Alloc(160), cast_source = env.Alloc(160);
    for (u32 i = 0; i < 160; ++i) {
      // The source pattern runs from 1 to 160 and the object is filled with 0xEE (238), so a
      // copied byte can't be mistaken for an untouched one. `source` itself gets no pattern.
      g.Write<u8>(cast_source + i, static_cast<u8>(i + 1));
      g.Write<u8>(object + i, 0xEE);
    }
    // Floats move as bits, NaNs included.
    g.Write<u32>(cast_source + 32, 0x7F800001);
    // 0x7F800001 at +32 is a signalling NaN, which a conversion between float and double may quiet
    // to 0x7FC00001; 0xFFC00000 at +44 is a quiet NaN with its sign set. The rows for Class695 and
    // Class46275ED8 copy both offsets as words and so must keep the exact bits.
    g.Write<u32>(cast_source + 44, 0xFFC00000);
    journal.clear();
    Track(c.cast, 1, cast_source);
    // No result is given, so these fakes leave r3 as it came in, which is the object's address.
    for (const u32 call : c.calls) Track(call, 2);
    // Tracked for all rows, though one row expects it: a clone made by any other copy then shows
    // up as an extra journal line.
    Track(AddressOf(guest::core::routine::CloneOwnedPtrArray), 2);
    EXPECT_EQ(env.Call<u32>(c.copy, object, source), object) << Hex(c.copy);
    std::vector<std::string> expected{Line(c.cast, {source})};
    for (const u32 call : c.calls) expected.push_back(Line(call, {object, cast_source}));
    // The one row with a call at a non-zero offset. `calls` can only describe (object, cast
    // source), so the clone of the array at +88 is added here, after the base copy, and the
    // journal comparison fixes that order.
    if (c.copy == 0x8210FBF0) {
      expected.push_back(Line(AddressOf(guest::core::routine::CloneOwnedPtrArray), {object + 88, cast_source + 88}));
    }
    EXPECT_EQ(journal, expected) << Hex(c.copy);
    // All 40 words of the object are classed as copied, cleared or untouched, so a write to an
    // offset the row doesn't list fails as surely as a field left out.
    for (u32 i = 0; i < 160; i += 4) {
      const bool word = std::find(c.words.begin(), c.words.end(), i) != c.words.end();
      const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), i) != c.cleared.end();
      if (word) {
        EXPECT_EQ(g.Read<u32>(object + i), g.Read<u32>(cast_source + i)) << Hex(c.copy) << " +" << i;
      }
      if (cleared) {
        EXPECT_EQ(g.Read<u32>(object + i), 0u) << Hex(c.copy) << " +" << i;
      }
      // A byte offset takes its whole word out of the untouched check: for Class758, 32 / 4 == 8
      // exempts the word at +32. The byte itself is compared after the loop.
      const bool byte_copied = std::any_of(c.bytes.begin(), c.bytes.end(), [i](u32 b) { return b / 4 == i / 4; });
      if (!word && !cleared && !byte_copied) {
        EXPECT_EQ(g.Read<u32>(object + i), 0xEEEEEEEEu) << Hex(c.copy) << " +" << i;
      }
    }
    for (const u32 b : c.bytes) EXPECT_EQ(g.Read<u8>(object + b), g.Read<u8>(cast_source + b)) << Hex(c.copy);
    // A refused source copies nothing.
    for (u32 i = 0; i < 160; i += 4) g.Write<u32>(object + i, 0xEEEEEEEE);
    // The first run has changed the object, so it is filled again; otherwise its copied fields
    // would look like writes made by the refused run.
    journal.clear();
    // Track on the same address gives the existing fake a new behaviour, so the cast now answers
    // 0. The journal must then hold the cast alone: neither a base copy nor a clone may follow a
    // refusal.
    Track(c.cast, 1, 0u);
    EXPECT_EQ(env.Call<u32>(c.copy, object, source), object) << Hex(c.copy);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(c.cast, {source})})) << Hex(c.copy);
    for (u32 i = 0; i < 160; i += 4) EXPECT_EQ(g.Read<u32>(object + i), 0xEEEEEEEEu) << Hex(c.copy) << " refused, +" << i;
  }
}

// These copies take the source directly, with no cast. 0x820BED50 and 0x820B7930 are fakes in the
// test above, where only the call to them is checked; here their own field copies run.
TEST_F(RenderObjectBoilerplateTest, MemberCopiesTakeTheManagedPartThenTheirFields) {
  struct Case {
    u32 copy;
    std::vector<u32> words, bytes;
  };
  const Case cases[] = {
      {0x820BECF0, {88, 92, 96, 100}, {}},                                 // Class76
      {0x820BED50, {88, 92, 96, 100, 104, 108, 112, 116, 120, 124}, {}},  // Class61
      {0x820B7930, {88, 92, 96, 100, 104}, {108, 109}},                    // Class30
  };
  for (const Case& c : cases) {
    const u32 object = env.Alloc(160), source = env.Alloc(160);
    for (u32 i = 0; i < 160; ++i) {
      g.Write<u8>(source + i, static_cast<u8>(i + 1));
      g.Write<u8>(object + i, 0xEE);
    }
    journal.clear();
    Track(kManagedCopy, 2);
    EXPECT_EQ(env.Call<u32>(c.copy, object, source), object) << Hex(c.copy);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kManagedCopy, {object, source})})) << Hex(c.copy);
    // Bytes 0 to 87 belong to the faked managed copy and must still read 0xEE.
    for (u32 i = 0; i < 160; ++i) {
      // A byte is matched to its word by clearing the low two bits, so 90 becomes 88 and counts as
      // copied. Single bytes match exactly: for Class30, 108 and 109 are copied while 110 and 111
      // must stay 0xEE.
      const bool copied = std::find(c.words.begin(), c.words.end(), i & ~3u) != c.words.end() ||
                          std::find(c.bytes.begin(), c.bytes.end(), i) != c.bytes.end();
      EXPECT_EQ(g.Read<u8>(object + i), copied ? static_cast<u8>(i + 1) : 0xEE) << Hex(c.copy) << " byte " << i;
    }
  }
}

TEST_F(RenderObjectBoilerplateTest, GettersRegisterOnceWithTheirRows) {
  // Columns follow GetterRow: getter, cache, parent, id, flags, creator, name, sort, word_a,
  // word_b. A 0 in the flags or the last two columns means the parent's value is expected. The
  // creators named here are the ones called in the next test.
  const GetterRow cases[] = {
      {0x8210DAE8, 0x824B96CC, kRoot, 93, 0, 0x8210DA80, 0x82005AFC, 0x82005AF4, 0, 0},
      {0x8210FB38, 0x824BD30C, kRoot, 769, 0, 0x8210FAA8, 0x82005B50, 0x82005B38, 0, 0},
      {0x8210FD10, 0x824BD2DC, kShared, 406, 5, 0x8210FCA8, 0x82005B84, 0x82005B6C, 0x82005B78, 0x82005B68},
      {0x8210FDF0, 0x82451E8C, kShared, 126, 5, 0x8210FD88, 0x82005BB4, 0x82005B94, 0x82005BA4, 0x82005B90},
  };
  // The helper calls the parent's getter first, then counts types between the first and second
  // call of the getter, so only a repeated registration can change the count.
  for (const auto& c : cases) ExpectGetterRegistersItsRow(c);
}

TEST_F(RenderObjectBoilerplateTest, CreatorsBuildTheirObjectsAndAFailingArenaBuildsNothing) {
  struct Case {
    u32 creator, size, alignment, constructor;
  };
  const Case cases[] = {
      {0x8210DA80, 320, 16, AddressOf(guest::input::routine::VectorNodeConstruct)},  // Class93
      {0x8210FCA8, 156, 4, 0x820FABF0},                                             // Class406
      {0x8210FD88, 108, 4, 0x820F5ED0},                                             // Class126
  };
  // An arbitrary pattern, easy to spot in the journal; with the constructor faked, nothing in
  // these three rows needs it to be a real object.
  const u32 owner = 0x0E0E0E0E;
  for (const Case& c : cases) {
    journal.clear();
    const u32 block = env.Alloc(c.size);
    Track(c.constructor, 2);
    EXPECT_EQ(env.Call<u32>(c.creator, Context(block), owner), block) << Hex(c.creator);
    // ASSERT guards the two indexed reads below. The expected entries are the allocation and then
    // the constructor call.
    ASSERT_EQ(journal.size(), 2u);
    // Only the end of the line is compared, because it begins with the allocator fake's address
    // and the allocator object, which Context creates and does not return. For Class93, size 320
    // reads 00000140 and alignment 16 reads 00000010.
    EXPECT_TRUE(journal[0].ends_with(" " + Hex(c.size) + " " + Hex(c.alignment) + " 00000000 00000000")) << journal[0];
    EXPECT_EQ(journal[1], Line(c.constructor, {block, owner}));
    journal.clear();
    // Context(0) makes the same allocator fake answer 0. The one journal entry left is the request
    // itself, so the constructor was not reached with a null block.
    EXPECT_EQ(env.Call<u32>(c.creator, Context(0), owner), 0u);
    EXPECT_EQ(journal.size(), 1u) << Hex(c.creator) << ": nothing constructed";
  }
  // Class769: inline fields, the f32 from the title's zero.
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0x3F000000);
  // The creator asks for 0x1C = 28 bytes but the block has 32, so the word at +28 is a guard that
  // must keep its fill.
  const u32 block = env.Alloc(32);
  for (u32 i = 0; i < 32; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
  journal.clear();
  EXPECT_EQ(env.Call<u32>(0x8210FAA8u, Context(block), owner), block);
  EXPECT_TRUE(journal.at(0).ends_with(" 0000001C 00000004 00000000 00000000")) << journal.at(0);
  EXPECT_EQ(g.Read<u32>(block), 0x82004FF4u);
  EXPECT_EQ(g.Read<u32>(block + 4), owner);
  EXPECT_EQ(g.Read<u8>(block + 8), 1u);
  EXPECT_EQ(g.Read<u32>(block + 12), 0u);
  // 0x3F000000 is 0.5f, placed at kFloatZero above. Finding it here shows that the field is loaded
  // from the title's data; a constant 0 written by the creator would fail.
  EXPECT_EQ(g.Read<u32>(block + 16), 0x3F000000u);
  EXPECT_EQ(g.Read<u32>(block + 20), 0u);
  EXPECT_EQ(g.Read<u32>(block + 24), 0u);
  EXPECT_EQ(g.Read<u32>(block + 28), 0xEEEEEEEEu);
  EXPECT_EQ(env.Call<u32>(0x8210FAA8u, Context(0), owner), 0u);
}

TEST_F(RenderObjectBoilerplateTest, ReleasingTheEntryTableReleasesThePoolAndFreesATableThatExists) {
  const u32 pool = AddressOf(guest::input::routine::ReleaseFlaggedEntryPool);
  const u32 free = AddressOf(guest::core::routine::FreeToOwningHeap);
  // With no arguments recorded, the journal line is the bare address, which is why the expectation
  // uses Hex(pool) and not Line.
  Track(pool, 0);
  Track(free, 1);
  // A zero table pointer means there is no table: the pool is still released, but the free routine
  // must not be called.
  g.Write<u32>(guest::core::title::kSlotTable, 0);
  env.Call(0x8210DB58u);
  EXPECT_EQ(journal, (std::vector<std::string>{Hex(pool)}));
  journal.clear();
  // The address is only a marker, since the faked free routine does not touch it. The pool must be
  // released before the table is freed.
  g.Write<u32>(guest::core::title::kSlotTable, 0x40001000);
  env.Call(0x8210DB58u);
  EXPECT_EQ(journal, (std::vector<std::string>{Hex(pool), Line(free, {0x40001000})}));
  // The pointer is cleared after the free, so another release takes the path for no table and does
  // not free the same block twice.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kSlotTable), 0u);
}

// ---------------------------------------------------------------------------
// CoreAux companions

struct CompanionCase {
  // `related` is the getter of the class whose flags decide the companion's own, `cache` the word
  // where the registered descriptor is kept, and `name` the guest address passed as the first
  // registration argument.
  u32 getter, cache, related, id, creator, name, constructor;
  bool makes = true;  // false: the class's table is not known, and its creator makes nothing
};
// In each row the creator lies 0x68 below its getter, for example 0x8210C780 - 0x68 = 0x8210C718,
// which helps to catch a mistyped address. Four of the eight rows make an object.
const CompanionCase kCompanions[] = {
    {0x8210C780, 0x82450C58, AddressOf(guest::render::routine::Class8GetType), 9, 0x8210C718, 0x8200574C, 0x820E8400},
    {0x8210C860, 0x824BD2C8, 0x820B3DB8, 11, 0x8210C7F8, 0x82005760, 0x820E84A0, false},
    {0x8210C9E0, 0x824BAA38, 0x820B4BC8, 31, 0x8210C978, 0x820057B4, 0x820E8540},
    {0x8210CAC0, 0x824BD328, 0x820B55D8, 39, 0x8210CA58, 0x820057C8, 0x820E85E0, false},
    {0x8210CC40, 0x8244DFBC, 0x820B77A0, 62, 0x8210CBD8, 0x8200581C, 0x820E8680},
    {0x8210CFA0, 0x8244EA0C, 0x820B4E80, 623, 0x8210CF38, 0x8200594C, 0x820E8720},
    {0x8210D1C0, 0x82451DA0, 0x820B5650, 784, 0x8210D158, 0x820059EC, 0x820E87C0, false},
    {0x8210D2A0, 0x8245092C, AddressOf(guest::render::routine::Class792GetType), 793, 0x8210D238, 0x820059FC, 0x820E8860, false},
};

TEST_F(RenderObjectBoilerplateTest, CompanionGettersRegisterUnderCoreAuxFlaggedByTheRelatedClass) {
  // Fetched before kRegisterType becomes a fake: CoreAux is registered for real, and its own
  // registration stays out of the journals compared below.
  const u32 aux = env.Call<u32>(AddressOf(guest::core::routine::CoreAuxGetType));
  const u32 registered = Descriptor(0);
  for (const CompanionCase& c : kCompanions) {
    // kNone: the related getter answers no descriptor.
    constexpr u32 kNone = 0xFFFFFFFF;
    for (const u32 related_flags : {0u, 1u, 4u, 5u, kNone}) {
      // A filled cache would make the getter answer at once, so it is cleared for every flag
      // value; otherwise only the first round would register anything.
      g.Write<u32>(c.cache, 0);
      journal.clear();
      Track(kRegisterType, 8, registered);
      auto& related = Answer(c.related, related_flags == kNone ? 0 : Descriptor(related_flags));
      const size_t asked = related.calls().size();
      EXPECT_EQ(env.Call<u32>(c.getter), registered) << Hex(c.getter);
      EXPECT_EQ(env.Call<u32>(c.getter), registered);
      EXPECT_EQ(related.calls().size() - asked, 1u) << Hex(c.getter) << ": asked on the first call only";
      EXPECT_EQ(g.Read<u32>(c.cache), registered);
      // Only bit 0 of the related flags counts: 1 and 5 give 0x10, while 0 and 4 give 0. kNone has
      // bit 0 set as well, so it has to be ruled out by name before the bit is tested.
      const u32 flags = related_flags != kNone && (related_flags & 1) != 0 ? 0x10u : 0u;
      EXPECT_EQ(journal, (std::vector<std::string>{Line(kRegisterType, {c.name, 0, c.id, aux, c.creator, 0, 0, flags})}))
          << Hex(c.getter) << " related flags " << related_flags;
    }
  }
}

TEST_F(RenderObjectBoilerplateTest, CompanionCreatorsConstructWithTheValueAndAZeroOverride) {
  for (const CompanionCase& c : kCompanions) {
    journal.clear();
    const u32 block = env.Alloc(16);
    Track(c.constructor, 3, 0u);  // the object is answered whatever the constructor leaves
    if (!c.makes) {
      // Both the allocator and the constructor are tracked here, so an empty journal shows that
      // neither was called, even though the context could have supplied a block.
      EXPECT_EQ(env.Call<u32>(c.creator, Context(block), 0x0D0D0D0Du), 0u) << Hex(c.creator);
      EXPECT_TRUE(journal.empty()) << Hex(c.creator) << ": no allocation while its table is not known";
      continue;
    }
    EXPECT_EQ(env.Call<u32>(c.creator, Context(block), 0x0D0D0D0Du), block) << Hex(c.creator);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_TRUE(journal[0].ends_with(" 00000010 00000004 00000000 00000000")) << journal[0];
    // The third argument is the override, passed as 0, which leaves the choice of the object's
    // flag to the related class; the next test shows how a constructor uses it.
    EXPECT_EQ(journal[1], Line(c.constructor, {block, 0x0D0D0D0D, 0}));
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.creator, Context(0), 0x0D0D0D0Du), 0u);
    EXPECT_EQ(journal.size(), 1u) << Hex(c.creator) << ": nothing constructed";
  }
}

TEST_F(RenderObjectBoilerplateTest, CompanionConstructorsAndFlagVirtualsFollowTheRelatedClass) {
  struct Case {
    u32 constructor, flag, vtable, related;
  };
  // Each flag virtual lies 0x78 above its constructor, for example 0x8210C8D8 + 0x78 = 0x8210C950.
  const Case cases[] = {
      {0x8210C8D8, 0x8210C950, 0x82005770, AddressOf(wr::Class14GetType)},
      {0x8210CB38, 0x8210CBB0, 0x820057D8, AddressOf(wr::Class763GetType)},
      {0x8210CCB8, 0x8210CD30, 0x82005830, AddressOf(guest::input::routine::Class67GetType)},
      {0x8210CD58, 0x8210CDD0, 0x82005878, 0x820F17A0},
      {0x8210CDF8, 0x8210CE70, 0x820058C0, 0x820ECF98},
      {0x8210CE98, 0x8210CF10, 0x82005908, AddressOf(wr::Class696GetType)},
      {0x8210D018, 0x8210D090, 0x82005960, AddressOf(wr::Class636GetType)},
      {0x8210D0B8, 0x8210D130, 0x820059A8, AddressOf(wr::Class777GetType)},
      {0x8210D318, 0x8210D390, 0x82005A18, AddressOf(wr::Class794GetType)},
      {0x8210D3B8, 0x8210D430, 0x82005A60, AddressOf(wr::Class74GetType)},
  };
  for (const Case& c : cases) {
    for (const u32 flags : {0u, 1u, 4u}) {
      auto& related = Answer(c.related, Descriptor(flags));
      for (const u32 override_flag : {0u, 1u}) {
        const size_t asked = related.calls().size();
        const u32 memory = env.Alloc(16);
        // The fill makes each field check prove a write: without it, the 0 expected at +12 might
        // simply have been there already.
        for (u32 i = 0; i < 16; i += 4) g.Write<u32>(memory + i, 0xEEEEEEEE);
        EXPECT_EQ(env.Call<u32>(c.constructor, memory, 0x0D0D0D0Du, override_flag), memory);
        EXPECT_EQ(g.Read<u32>(memory), c.vtable);
        EXPECT_EQ(g.Read<u32>(memory + 4), 0x0D0D0D0Du);
        // The byte is 0 in one case only, no override and bit 0 set in the related flags. Flags 1
        // with override 0 give 0; flags 1 with override 1, or flags 4 with override 0, give 1.
        EXPECT_EQ(g.Read<u8>(memory + 8), override_flag != 0 || (flags & 1) == 0 ? 1u : 0u)
            << Hex(c.constructor) << " flags " << flags << " override " << override_flag;
        EXPECT_EQ(g.Read<u32>(memory + 12), 0u);
        // A non-zero override settles the byte by itself, so the related getter must not be called
        // at all in that case.
        EXPECT_EQ(related.calls().size() - asked, override_flag != 0 ? 0u : 1u) << Hex(c.constructor);
      }
      // The virtual answers bit 0 as it stands, the opposite sense of the byte stored at +8: flags
      // 1 give 1 here but store 0 there when there is no override. A null object is accepted.
      EXPECT_EQ(env.Call<u32>(c.flag, 0u), flags & 1) << Hex(c.flag);
      EXPECT_EQ(env.Call<u32>(c.flag, env.Alloc(16)), flags & 1) << Hex(c.flag) << ": the object is not read";
    }
  }
}

}  // namespace
}  // namespace corvale::guest::render
