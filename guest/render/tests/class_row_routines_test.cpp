// Render-side class routines, each routine called through its guest
// address: getters, creators, thunks, copies,
// destructors and type words as tables; Class546's sized pass, the draw
// switch, Class60448585's and Class29's constructors, Class29's copy and
// destruction, Class540's members and the slot-record detach.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/members.h"
#include "guest/render/render_classes.h"
#include "guest/render/tests/render_test_fixture.h"
#include "guest/kit/members.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT
using ClassRowRoutinesTest = RenderTest;

// Exercises small guest routines by address, mostly from tables of cases: a loop fakes what the
// routine calls, runs it with env.Call and compares the outcome with the row. Fakes append to one
// journal, so a single comparison proves the calls, their arguments and their order, and loops
// clear it before the next case. Memory is often filled with recognisable patterns beforehand, so
// that an unwanted or a missed write shows. The Class540 walk tests have their own fixture, which
// builds members reachable through the guest handle table and a fake visit slot through which they
// are entered.
constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);

// ---------------------------------------------------------------------------
// Getters

TEST_F(ClassRowRoutinesTest, GettersRegisterOnceWithTheirRowsAndInheritWhatTheyLeaveZero) {
  // A 0 in flags, word_a or word_b means the row leaves that value to the parent, and the final
  // comparison then expects the parent's. cache is the address of the global word in which the
  // getter keeps its descriptor after the first call.
  struct Case {
    u32 getter, parent, id, flags, creator, name, sort, word_a, word_b, cache;
  };
  const Case cases[] = {
      {0x82143990, 0x820B3F98, 21, 5, 0x82143928, 0x82007EC8, 0x82007EA8, 0x82007EBC, 0x82007EA4, 0x824523A0},
      {0x82143C50, 0x8209F8F8, 0xC2692D74, 0, 0x82143BE8, 0x82007EE8, 0x82007EDC, 0, 0, 0x824B8D50},
      {0x82143E40, 0x8209F8F8, 791, 0, 0x82143DD8, 0x82007EF4, 0x820044CC, 0, 0, 0x8244FC6C},
      {0x82144CE0, 0x8209F828, 441, 0, 0x82144C60, 0x82007F14, 0x82007F00, 0, 0, 0x824B873C},
      {0x82144E08, 0x8209B488, 97, 5, 0x82144DA0, 0x82007F4C, 0x82007F2C, 0x82007F3C, 0x82007F28, 0x824BAA48},
      {0x821452C8, 0x8209F828, 409, 2, 0x82145260, 0x82007F6C, 0x82007F5C, 0, 0, 0x824B7B98},
      {0x82145448, 0x820A0530, 45, 0, 0x821453E0, 0x82007F8C, 0x82007F7C, 0, 0, 0x8244EA1C},
      {0x82145588, 0x820ED700, 20, 0, 0x82145520, 0x82007FA8, 0x82007F9C, 0, 0, 0x824B96D4},
      {0x82146EC0, 0x820A0530, 601, 0, 0x82146E38, 0x82007FE8, 0x82007FD8, 0, 0, 0x824B8F5C},
      {0x821473F0, 0x820A3A78, 745, 0, 0x82147370, 0x82008004, 0x82007FF8, 0, 0, 0x824BD5AC},
      {0x821486C8, 0x8212B9B8, 0x1363F5B0, 0, 0x82148660, 0x8200802C, 0x82008010, 0, 0, 0x8244FC40},
      {0x8214AA10, 0x820A0530, 468, 0, 0x8214A9A8, 0x8200820C, 0x82008200, 0, 0, 0x824B7BB0},
      {0x8214AB48, 0x820A0530, 52, 0, 0x8214AAE0, 0x82008224, 0x82008218, 0, 0, 0x8244FC50},
      {0x8214B4C0, 0x820A3A78, 628, 0, 0x8214B440, 0x8200823C, 0x82008230, 0, 0, 0x8244EA00},
      {0x8214B6E8, 0x820A0530, 48, 0, 0x8214B680, 0x82008258, 0x82008248, 0, 0, 0x8244FC78},
      {0x82151AE0, 0x8209F8F8, 29, 0, 0x82151A78, 0x820084A0, 0x82008490, 0, 0, 0x824B8A80},
  };
  // One registered descriptor stands in for all the parents, with words 0x11 and 0x22 and flags 6,
  // which no row states itself. The row with id 409 shows the mix: its own flags 2 stay, while its
  // two words come out as 0x11 and 0x22.
  const u32 parent = env.Call<u32>(kRegisterType, 0x82000100u, 0u, 7001u, 0u, 0u, 0x11u, 0x22u, 6u);
  for (const Case& c : cases) Answer(c.parent, parent);
  for (const Case& c : cases) {
    // Several rows share a parent getter, 0x820A0530 for one, so the calls made to it are measured
    // from here and not from zero.
    const size_t asked = F(c.parent).calls().size();
    const u32 count = TypeCount();
    const u32 type = env.Call<u32>(c.getter);
    ASSERT_NE(type, 0u) << Hex(c.getter);
    EXPECT_EQ(env.Call<u32>(c.getter), type);
    EXPECT_EQ(TypeCount(), count + 1) << Hex(c.getter);
    EXPECT_EQ(F(c.parent).calls().size(), asked + 1) << Hex(c.getter) << ": the cached call asks no parent";
    EXPECT_EQ(g.Read<u32>(c.cache), type);
    const TypeDescriptor& t = Type(type);
    EXPECT_EQ((std::array<u32, 8>{t.id, t.name, t.sort_text, t.creator, t.parent, t.word_a, t.word_b, t.flags}),
              (std::array<u32, 8>{c.id, c.name, c.sort, c.creator, parent, c.word_a ? c.word_a : 0x11u,
                                  c.word_b ? c.word_b : 0x22u, c.flags ? c.flags : 6u}))
        << Hex(c.getter);
  }
}

TEST_F(ClassRowRoutinesTest, TypeWordsAnswerTheRegisteredWordsAndZeroWithoutADescriptor) {
  // Class97's routine wants the first word of its descriptor and Class546's the second. The two
  // words differ, so reading the neighbour fails: 0x82146D90 must answer 0x82005524 and not
  // 0x1111.
  Answer(AddressOf(guest::render::routine::Class97GetType), Descriptor(5, 0x82007F3C, 0x82007F28));
  Answer(AddressOf(guest::render::routine::Class546GetType), Descriptor(3, 0x1111, 0x82005524));
  EXPECT_EQ(env.Call<u32>(0x82144EE8), 0x82007F3Cu);
  EXPECT_EQ(env.Call<u32>(0x82146D90), 0x82005524u);
  Answer(AddressOf(guest::render::routine::Class97GetType), 0);
  Answer(AddressOf(guest::render::routine::Class546GetType), 0);
  EXPECT_EQ(env.Call<u32>(0x82144EE8), 0u);
  EXPECT_EQ(env.Call<u32>(0x82146D90), 0u);
}

// ---------------------------------------------------------------------------
// Creators

TEST_F(ClassRowRoutinesTest, CreatorsAllocateTheirSizeConstructAndStoreOrConstructNothing) {
  // constructor_result tells which address the creator hands back: the constructor's answer when
  // true, the allocated block when false. A nonzero vtable must be at +0 when the creator returns;
  // the faked constructor does not write it, so the creator has to.
  struct Case {
    u32 creator, size, alignment, constructor;
    bool constructor_result;
    u32 vtable;
    bool clears_400;
  };
  const Case cases[] = {
      {0x82143BE8, 272, 16, 0x82137FD0, true, 0, false},
      {0x82144C60, 256, 16, 0x820D61D8, false, 0x82006D20, false},
      {0x82144DA0, 368, 16, 0x82136220, false, 0, false},
      {0x82145260, 272, 16, 0x82136BE0, false, 0, false},
      {0x821453E0, 528, 16, 0x8213B550, false, 0, false},
      {0x82145520, 432, 16, 0x8213EE28, false, 0, false},
      {0x82146C88, 112, 4, 0x821379E8, false, 0, false},
      {0x82146E38, 416, 16, 0x8213B198, false, 0x82007288, true},
      {0x82148660, 2096, 16, 0x8213AAF8, false, 0, false},
      {0x8214A9A8, 768, 16, 0x8213C9E8, true, 0, false},
      {0x8214AAE0, 416, 16, 0x8213D288, true, 0, false},
      {0x8214B440, 704, 16, 0x8213DEF0, false, 0x82007630, false},
      {0x8214B7A8, 960, 16, 0x8213DEF0, false, 0x82007798, false},
      {0x82151A78, 288, 16, 0x8214CA78, false, 0, false},
  };
  for (const Case& c : cases) {
    journal.clear();
    const u32 block = env.Alloc(c.size);
    const u32 context = Context(block);
    auto& ctor = Track(c.constructor, 2, 0x40A00000).Does([this, c](PPCContext& x, u8* b) {
      journal.push_back(Line(c.constructor, {x.r3.u32, x.r4.u32}));
      Guest(x, b).Write<u32>(x.r3.u32 + 400, 0xFFFFFFFF);  // a field the constructor leaves behind
      x.r3.u64 = 0x40A00000;
    });
    // 0x8213DEF0 serves two rows, told apart by size (704 and 960) and table, so its calls are
    // counted relative to this point.
    const size_t constructed = ctor.calls().size();
    EXPECT_EQ(env.Call<u32>(c.creator, context, 0x0A0A0A0Au), c.constructor_result ? 0x40A00000u : block)
        << Hex(c.creator);
    // Allocation comes first, with the word at context +40 as its first argument and the row's
    // size and alignment after it. The constructor then gets the block, and the creator's second
    // argument unchanged.
    EXPECT_EQ(journal, (std::vector<std::string>{Line(0x82380000, {g.Read<u32>(context + 40), c.size, c.alignment, 0, 0}),
                                                  Line(c.constructor, {block, 0x0A0A0A0A})}))
        << Hex(c.creator);
    if (c.vtable != 0) {
      EXPECT_EQ(g.Read<u32>(block), c.vtable) << Hex(c.creator);
    }
    EXPECT_EQ(g.Read<u32>(block + 400), c.clears_400 ? 0u : 0xFFFFFFFFu) << Hex(c.creator);
    // A zero block stands for a failed allocation. The constructor's count must still be one above
    // the start, from the successful call before, which shows that the null was tested before
    // construction.
    EXPECT_EQ(env.Call<u32>(c.creator, Context(0), 0x0A0A0A0Au), 0u) << Hex(c.creator);
    EXPECT_EQ(ctor.calls().size(), constructed + 1) << Hex(c.creator) << ": a failed allocation constructs nothing";
  }
}

// ---------------------------------------------------------------------------
// Type thunks

TEST_F(ClassRowRoutinesTest, TypeThunksContinueInTheirGetterWithTheRegistersAsTheyAre) {
  // Pairs are {thunk, getter}. Some targets are getters from the registration table above:
  // 0x82144EE0, for example, leads to 0x82144E08, the one registered with id 97.
  const std::pair<u32, u32> thunks[] = {
      {0x82143A48, 0x821350D8}, {0x82143AE8, 0x821352B8}, {0x82143B30, 0x821357C8}, {0x82143BE0, 0x82135A20},
      {0x82144EE0, 0x82144E08}, {0x82145378, 0x82136578}, {0x821453D8, 0x82136670}, {0x82145508, 0x82136790},
      {0x82145680, 0x82136A98}, {0x821456C8, 0x82136B70}, {0x82145F38, 0x82136D98}, {0x82149218, 0x821486C8},
      {0x82151820, 0x82144CE0}, {0x82151A28, 0x821452C8}, {0x82151A70, 0x82145448}, {0x82151CA0, 0x82146CF0},
      {0x82151D80, 0x82146EC0}, {0x82151B90, 0x82145588},
  };
  ExpectThunksContinueInTheirTargets(thunks);
}

// ---------------------------------------------------------------------------
// Copies

TEST_F(ClassRowRoutinesTest, CopiesCastTheSourceCopyInOrderAndCopyNothingFromAnotherClass) {
  // An offset in calls applies to both sides: {kPa, 88} expects the routine to be given object +
  // 88 and cast + 88. words lists offsets whose word is copied directly, without a call, as with
  // +12 in the row for 0x82143B90.
  struct Case {
    u32 entry, cast;
    std::vector<std::pair<u32, u32>> calls;  // (routine, member offset)
    std::vector<u32> words;
  };
  constexpr u32 kMo = AddressOf(guest::core::routine::ManagedObjectCopyFrom), kPa = AddressOf(guest::script::routine::PointerArrayAssign);
  const Case cases[] = {
      {0x82143A08, 0x82142038, {{0x82132F48, 0}}, {}},
      {0x82143AA8, 0x821420D8, {{0x82135330, 0}}, {}},
      {0x82145338, 0x82142268, {{0x8212CFD8, 0}}, {}},
      {0x821454C8, 0x82142308, {{0x8212ADC8, 0}}, {}},
      {0x821455F8, 0x821423A8, {{0x82126F00, 0}}, {}},
      {0x82146838, 0x82142538, {{0x82128CB8, 0}}, {}},
      {0x82143A50, 0x82142088, {{kMo, 0}, {kPa, 88}}, {}},
      {0x82143B90, 0x821421C8, {{kPa, 8}}, {12}},
      {0x821517E0, 0x8214F828, {{0x82136140, 0}}, {}},
      {0x82151828, 0x8214F878, {{0x82136288, 0}}, {}},
      {0x821519E8, 0x8214F8C8, {{0x82136C60, 0}}, {}},
      {0x82151A30, 0x8216FCA8, {{0x8213C0C8, 0}}, {}},
      {0x82151C60, 0x8214F968, {{0x82137EC8, 0}}, {}},
      {0x82151D30, 0x8214F9B8, {{0x8213B418, 0}}, {400}},
      {0x82151B50, 0x8214F918, {{0x8213EEF8, 0}}, {}},
  };
  const u32 foreign = env.Alloc(512);
  for (const Case& c : cases) {
    journal.clear();
    // source and cast are different blocks, and just cast is filled, with 0xC0DE0000 plus the
    // offset. A routine that copied from the pointer it was given and not from the cast's answer
    // would miss these values: word 12 must arrive as 0xC0DE000C.
    const u32 object = env.Alloc(512), source = env.Alloc(512), cast = env.Alloc(512);
    for (u32 i = 0; i < 512; i += 4) g.Write<u32>(cast + i, 0xC0DE0000 + i);
    F(c.cast).Does([source, cast](PPCContext& x, u8*) { x.r3.u64 = x.r3.u32 == source ? cast : 0; });
    std::vector<std::string> expected;
    for (const auto& [routine, offset] : c.calls) {
      Track(routine, 2);
      expected.push_back(Line(routine, {object + offset, cast + offset}));
    }
    EXPECT_EQ(env.Call<u32>(c.entry, object, source), object) << Hex(c.entry);
    EXPECT_EQ(journal, expected) << Hex(c.entry);
    for (u32 w : c.words) EXPECT_EQ(g.Read<u32>(object + w), 0xC0DE0000 + w) << Hex(c.entry);

    journal.clear();
    // The destination is returned even when the cast refuses the source. The scan of its 512 bytes
    // relies on a new block reading as zero, so that a stray nonzero store shows at its offset.
    const u32 untouched = env.Alloc(512);
    EXPECT_EQ(env.Call<u32>(c.entry, untouched, foreign), untouched);
    EXPECT_TRUE(journal.empty()) << Hex(c.entry) << ": a source of another class copies nothing";
    for (u32 i = 0; i < 512; i += 4) ASSERT_EQ(g.Read<u32>(untouched + i), 0u) << Hex(c.entry);
  }
}

// ---------------------------------------------------------------------------
// Destructors

TEST_F(ClassRowRoutinesTest, DeletingDestructorsRunTheirStepsInOrderAndFreeOnlyOnBitZero) {
  struct Step {
    u32 routine, offset, vtable;  // the routine, the argument's offset, the table at +0 then (0: as it was)
  };
  struct Case {
    u32 entry;
    std::vector<Step> steps;
    u32 free;
  };
  constexpr u32 kSn = AddressOf(guest::effects::routine::SpatialNodeDestroyBody), kLinked = AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody);
  constexpr u32 kHeapFree = 0x82097000;
  // Steps run from the members to the object: 0x82144E80 handles +112, then +88, then the object
  // itself. Where a step names a table, the destructor must have stored it at +0 before making
  // that call, as with 0x820074E8 for both steps of 0x8214AC08.
  const Case cases[] = {
      {0x82144D50, {{kSn, 0, 0}}, kObjectFree},
      {0x82144E80, {{kSn, 112, 0}, {0x820974D8, 88, 0}, {0x8209CA70, 0, 0}}, kObjectFree},
      {0x821456D0, {{0x82136CB0, 0, 0}}, kObjectFree},
      {0x82146F30, {{kSn, 0, 0x82006C58}}, kObjectFree},
      {0x82148B78, {{0x8213AD08, 0, 0}}, kObjectFree},
      {0x82149678, {{kLinked, 0, 0}}, kHeapFree},
      {0x821496C8, {{0x8213B4E8, 0, 0}}, kObjectFree},
      {0x8214B3F0, {{0x8213E490, 0, 0}}, kObjectFree},
      {0x8214AC08, {{0x8211A630, 0, 0x820074E8}, {kLinked, 0, 0x820074E8}}, kHeapFree},
  };
  for (const Case& c : cases) {
    for (const u32 flags : {0u, 1u, 2u}) {
      journal.clear();
      const u32 object = env.Alloc(256);
      g.Write<u32>(object, 0x820FFFF0);
      for (const Step& s : c.steps) {
        // The fake reads +0 at the moment of the call, which is how the journal can show when the
        // table changed; a check after the return would see just the final one.
        F(s.routine).Does([this, s, object](PPCContext& x, u8* b) {
          journal.push_back(Line(s.routine, {x.r3.u32, Guest(x, b).Read<u32>(object)}));
        });
      }
      Track(c.free, 1);
      EXPECT_EQ(env.Call<u32>(c.entry, object, flags), object);
      std::vector<std::string> expected;
      for (const Step& s : c.steps) expected.push_back(Line(s.routine, {object + s.offset, s.vtable ? s.vtable : 0x820FFFF0}));
      if (flags & 1) expected.push_back(Line(c.free, {object}));
      EXPECT_EQ(journal, expected) << Hex(c.entry) << " flags " << flags;
    }
  }
}

// ---------------------------------------------------------------------------
// Class546's sized pass, the draw switch, Class60448585's constructor

TEST_F(ClassRowRoutinesTest, Class546SizedPassVisitsItsMembersInsideOneSizedBlock) {
  const u32 object = env.Alloc(112);
  Track(0x82097AA8, 3);
  Track(0x8209A948, 2);
  Track(AddressOf(guest::effects::routine::VisitArray48), 2);
  Track(AddressOf(guest::render::routine::SerializeHandleArray), 2);
  Track(0x82097B08, 1);
  env.Call(0x82146DB8, object, 0x5757u);
  ASSERT_EQ(journal.size(), 6u);
  // The reader lies at an address the routine picks, so the test takes it from the first journal
  // line, where the first argument's eight hex digits start at character 9. The size assertion
  // above keeps journal[0] from being read when nothing was logged.
  const u32 reader = static_cast<u32>(std::stoul(journal[0].substr(9, 8), nullptr, 16));
  EXPECT_EQ(journal, (std::vector<std::string>{
                         Line(0x82097AA8, {reader, 0x5757, 4}), Line(0x8209A948, {object, 0x5757}),
                         Line(AddressOf(guest::effects::routine::VisitArray48), {object + 88, reader}),
                         Line(AddressOf(guest::render::routine::SerializeHandleArray), {object + 92, reader}),
                         Line(AddressOf(guest::render::routine::SerializeHandleArray), {object + 96, reader}), Line(0x82097B08, {reader})}));
  EXPECT_LT(reader, guest::testing::GuestEnvironment::kStackBase + guest::testing::GuestEnvironment::kStackSize) << "the reader is on the guest stack";
}

TEST_F(ClassRowRoutinesTest, DrawVariantSwitchPassesEveryArgumentOnByBitZeroOfR10) {
  auto& a = Answer(AddressOf(guest::render::routine::DrawTiledQuad), 0xA);
  auto& b = Answer(AddressOf(guest::render::routine::DrawQuad), 0xB);
  // The eighth argument travels in r10. 0x11 and 0x10 differ in bit 0 alone, and 0x10 is nonzero,
  // so a switch on the whole register would take the tiled routine both times and fail.
  EXPECT_EQ(env.Call<u32>(0x821454B8, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 0x11u), 0xAu);
  EXPECT_EQ(env.Call<u32>(0x821454B8, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 0x10u), 0xBu);
  ASSERT_EQ(a.calls().size(), 1u);
  ASSERT_EQ(b.calls().size(), 1u);
  EXPECT_EQ(a.calls()[0].r, (std::array<u64, 8>{1, 2, 3, 4, 5, 6, 7, 0x11}));
  EXPECT_EQ(b.calls()[0].r, (std::array<u64, 8>{1, 2, 3, 4, 5, 6, 7, 0x10}));
}

TEST_F(ClassRowRoutinesTest, Class60448585ConstructorBuildsTheFamilyBaseThenItsFloats) {
  env.PutTitle<u32>(guest::core::title::kFloatOne, 0x3F800000);
  env.PutTitle<u32>(guest::core::title::kLevelStep, 0x40490FDB);
  const u32 object = env.Alloc(720);
  Track(AddressOf(guest::render::routine::Class90Construct), 2, 0);
  EXPECT_EQ(env.Call<u32>(0x821495C8, object, 0x0C0Cu), object) << "the object even when the base answers 0";
  EXPECT_EQ(journal, std::vector<std::string>{Line(AddressOf(guest::render::routine::Class90Construct), {object, 0x0C0C})});
  EXPECT_EQ((std::array<u32, 4>{g.Read<u32>(object), g.Read<u32>(object + 704), g.Read<u32>(object + 708),
                                g.Read<u32>(object + 712)}),
            (std::array<u32, 4>{0x82008130, 0x3F800000, 0x3F800000, 0x40490FDB}));
}

// ---------------------------------------------------------------------------
// Class29

TEST_F(ClassRowRoutinesTest, Class29IsBuiltWithFlag0x1000AndItsWordsZero) {
  const u32 object = env.Alloc(288);
  for (u32 i = 256; i < 288; i += 4) g.Write<u32>(object + i, 0xFFFFFFFF);
  // The base fake leaves 0x0003 in the halfword at +200. The result 0x1003 shows that 0x1000 is
  // added to the base's flags; a plain store would give 0x1000 and lose them.
  F(AddressOf(guest::render::routine::SpatialNodeConstruct)).Does([object](PPCContext& x, u8* b) {
    Guest(x, b).Write<u16>(object + 200, 0x0003);
    x.r3.u64 = object;
  });
  EXPECT_EQ(env.Call<u32>(0x8214CA78, object, 0x0D0Du), object);
  EXPECT_EQ(F(AddressOf(guest::render::routine::SpatialNodeConstruct)).calls().at(0).r[1], 0x0D0Du);
  EXPECT_EQ(g.Read<u16>(object + 200), 0x1003u);
  EXPECT_EQ(g.Read<u32>(object), 0x82008290u);
  for (u32 i = 256; i < 276; i += 4) EXPECT_EQ(g.Read<u32>(object + i), 0u) << i;
  EXPECT_EQ(g.Read<u32>(object + 276), 0xFFFFFFFFu) << "nothing past the five words";
}

TEST_F(ClassRowRoutinesTest, Class29CopyAssignsTwoOwnedArraysThenThePointerArray) {
  const u32 object = env.Alloc(288), source = env.Alloc(288);
  // Words carry their own offset, so +256 arrives as 0x29000100 (256 is 0x100) and +260 as
  // 0x29000104. The fields at +264, +268 and +272 are arrays and go through the assign routines,
  // which get the address of the field and not its value.
  for (u32 i = 0; i < 288; i += 4) g.Write<u32>(source + i, 0x29000000 + i);
  for (u32 at : {AddressOf(guest::render::routine::SpatialNodeCopyMembers), AddressOf(guest::script::routine::OwnedArrayAssign), AddressOf(guest::script::routine::PointerArrayAssign)}) Track(at, 2);
  EXPECT_EQ(env.Call<u32>(0x8214CAE8, object, source), object);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::render::routine::SpatialNodeCopyMembers), {object, source}),
                                               Line(AddressOf(guest::script::routine::OwnedArrayAssign), {object + 264, source + 264}),
                                               Line(AddressOf(guest::script::routine::OwnedArrayAssign), {object + 268, source + 268}),
                                               Line(AddressOf(guest::script::routine::PointerArrayAssign), {object + 272, source + 272})}));
  EXPECT_EQ(g.Read<u32>(object + 256), 0x29000100u);
  EXPECT_EQ(g.Read<u32>(object + 260), 0x29000104u);
}

TEST_F(ClassRowRoutinesTest, Class29DestructionLeavesTheRegistryWhenThereIsOneAndAlwaysTheKeyTree) {
  constexpr u32 kServices = 0x8244DEA4, kCells = 0x8244DE8C;
  const u32 cells = env.Alloc(64), record = env.Alloc(64);
  // The destructor gets to the key tree, at +40 of this record, through two pointers: the global
  // at kCells and the word at +28 of what it points to. Both must be set before the call, with or
  // without scene services.
  g.Write<u32>(cells + 28, record);
  g.Write<u32>(kCells, cells);
  for (const bool with_services : {true, false}) {
    journal.clear();
    const u32 services = env.Alloc(528);
    g.Write<u32>(services + 524, 0x52405240);
    g.Write<u32>(kServices, with_services ? services : 0);
    const u32 object = env.Alloc(288);
    Track(0x820ED838, 2);
    // KeyTreeFind takes its key by address: the fake follows r4 and logs the word found there,
    // which must be the object. Logging r4 itself would put an unpredictable address in the
    // journal.
    F(AddressOf(guest::render::routine::KeyTreeFind)).Does([this](PPCContext& x, u8* b) {
      journal.push_back(Line(AddressOf(guest::render::routine::KeyTreeFind), {x.r3.u32, Guest(x, b).Read<u32>(x.r4.u32), x.r5.u32}));
    });
    Track(0x82097248, 1);
    Track(AddressOf(guest::effects::routine::ReleasePointerArray), 1);
    F(AddressOf(guest::effects::routine::SpatialNodeDestroyBody)).Does([this, object](PPCContext& x, u8* b) {
      journal.push_back(Line(AddressOf(guest::effects::routine::SpatialNodeDestroyBody), {x.r3.u32, Guest(x, b).Read<u32>(object)}));
    });
    env.Call(0x8214CB58, object);
    std::vector<std::string> expected;
    if (with_services) expected.push_back(Line(0x820ED838, {0x52405240, object}));
    // The arrays are released from the highest offset down, +272, +268, +264, and the base body
    // comes last. By then the destructor has stored 0x82006C58 at +0, not the 0x82008290 that the
    // constructor sets.
    for (const std::string& line :
         {Line(AddressOf(guest::render::routine::KeyTreeFind), {record + 40, object, 1}), Line(0x82097248, {object + 272}),
          Line(AddressOf(guest::effects::routine::ReleasePointerArray), {object + 268}), Line(AddressOf(guest::effects::routine::ReleasePointerArray), {object + 264}),
          Line(AddressOf(guest::effects::routine::SpatialNodeDestroyBody), {object, 0x82006C58})}) {
      expected.push_back(line);
    }
    EXPECT_EQ(journal, expected) << "scene services " << with_services;
  }
}

// ---------------------------------------------------------------------------
// Class540

TEST_F(ClassRowRoutinesTest, Class540ConstructorSetsItsFieldTable) {
  // The three lanes from +176 and the three from +192 are filled from these two title words, so
  // the test supplies them. The object is painted with 0xEEEEEEEE from +96 on, which makes a zero
  // found later the constructor's own doing and shows the gaps at +164 and +188 as left alone.
  env.PutTitle<u32>(0x820019CC, 0xFF7FFFFF);
  env.PutTitle<u32>(0x82003304, 0x7F7FFFFF);
  const u32 object = env.Alloc(320);
  for (u32 i = 96; i < 320; i += 4) g.Write<u32>(object + i, 0xEEEEEEEE);
  Track(0x820928B0, 2, 0);
  EXPECT_EQ(env.Call<u32>(0x82151D88, object, 0x0E0Eu), object);
  EXPECT_EQ(journal, std::vector<std::string>{Line(0x820928B0, {object, 0x0E0E})});
  EXPECT_EQ(g.Read<u32>(object), 0x820084B0u);
  for (u32 lane = 0; lane < 3; ++lane) {
    EXPECT_EQ(g.Read<u32>(object + 176 + 4 * lane), 0xFF7FFFFFu);
    EXPECT_EQ(g.Read<u32>(object + 192 + 4 * lane), 0x7F7FFFFFu);
  }
  for (u32 off = 208; off < 312; off += 4) {
    if (off == 176 || off == 232 || off == 248 || off == 272 || off == 276) continue;
    EXPECT_EQ(g.Read<u32>(object + off), 0u) << off;
  }
  EXPECT_EQ(g.Read<u32>(object + 160), 0u);
  EXPECT_EQ(g.Read<u32>(object + 232), object);
  // A new object refers to itself in two fields, plain at +232 and with bit 0 set at +248. The set
  // bit keeps the walk from entering the object through its own field, as the second part of the
  // walk test shows.
  EXPECT_EQ(g.Read<u32>(object + 248), object | 1);
  EXPECT_EQ(g.Read<u32>(object + 272), 0xFFFFFFFFu);
  EXPECT_EQ(g.Read<u32>(object + 276), 0x01000000u) << "byte +276 is 1, the bytes after it 0";
  EXPECT_EQ(g.Read<u32>(object + 164), 0xEEEEEEEEu) << "no field";
  EXPECT_EQ(g.Read<u32>(object + 188), 0xEEEEEEEEu) << "lane 3 left alone";
}

// Objects with handles and a visit slot for the walk tests.
class Class540WalkTest : public RenderTest {
 protected:
  // This bit can be set in a member's word at +56, and the walk is also given it in its flags
  // argument. With both set, the member is reported to the callback but not entered.
  static constexpr u32 kMarked = 0x00100000;
  void SetUp() override {
    RenderTest::SetUp();
    callback = &Track(0x82390000, 3);
    visit = &F(0x82390010).Does([this](PPCContext& x, u8*) {
      journal.push_back(Line(0x82390010, {x.r3.u32, x.r4.u32, x.r5.u32, x.r6.u32, x.r7.u32, x.r8.u32}));
    });
    F(0x8209C2D8).Does([this](PPCContext& x, u8*) {
      x.r3.u64 = shared.count(x.r3.u32) != 0 ? x.r3.u32 : 0;
    });
    table = env.Alloc(64);
    g.Write<u32>(table + 44, 0x82390010);  // slot 11
  }
  // An object with handle `index` | serial, optionally SharedBase and marked.
  u32 Member(u32 index, bool is_shared, u32 flags = 0) {
    const u32 object = env.Alloc(320);
    g.Write<u32>(object, table);
    // A handle is the table index in its low 16 bits and a serial above them, here 1: index 11
    // gives 0x0001000B. The same handle is stored in the object at +68, so one with another serial
    // for that index can be recognised as stale.
    const u32 handle = 0x00010000 | index;
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(object + 56, flags);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    if (is_shared) shared.insert(object);
    return object;
  }
  static u32 HandleOf(u32 index) { return 0x00010000 | index; }
  u32 Array(std::initializer_list<u32> words) {
    // Guest arrays keep their count in the word before the data, and the returned address is that
    // of the data. Three words take a 16-byte block: the count 3 at data - 4 and the elements from
    // data on.
    const u32 data = env.Alloc(4 + 4 * static_cast<u32>(words.size())) + 4;
    g.Write<u32>(data - 4, static_cast<u32>(words.size()));
    u32 i = 0;
    for (u32 w : words) g.Write<u32>(data + 4 * i++, w);
    return data;
  }

  guest::testing::FakeFunction* callback = nullptr;
  guest::testing::FakeFunction* visit = nullptr;
  std::set<u32> shared;
  u32 table = 0;
};

TEST_F(Class540WalkTest, MembersAreReportedInOrderMarkedOnesThroughTheCallbackOnlyStaleOnesSkipped) {
  const u32 object = env.Alloc(320);
  const u32 a = Member(11, true), b = Member(12, false), c = Member(13, true, kMarked), d = Member(14, true),
            e = Member(15, false), f = Member(16, true), owned = Member(17, false);
  // Member 18 must not be reached, and two traps lead to it. 0x00020012 in the first array has
  // index 18 but serial 2 where the object has 1, and HandleOf(18) in the array at +244 is the
  // second word of a pair, where the walk follows first words.
  Member(18, false);
  g.Write<u32>(object + 216, Array({HandleOf(11), 0x00020012 /* stale serial */, HandleOf(12)}));
  g.Write<u32>(object + 236, Array({HandleOf(13)}));
  g.Write<u32>(object + 240, Array({0, HandleOf(14)}));
  g.Write<u32>(object + 244, Array({HandleOf(15), HandleOf(18), 0x99, 0x98}));  // pairs: first words 15 and 0x99
  g.Write<u32>(object + 256, HandleOf(16));
  // +248 holds a direct address and not a handle, and it is visited last, after the handle at
  // +256.
  g.Write<u32>(object + 248, owned);
  env.Call(0x82151E90, object, kMarked | 0x3u, 0x7070u, 0x82390000u, 0x0C0Cu, 0xE0E0u);
  // Entering a member passes the flags, the callback, 0x0C0C and 0xE0E0 on unchanged but puts
  // object where the caller's 0x7070 was, so that the member's own report can name the object that
  // led to it.
  const auto entered = [&](u32 target) { return Line(0x82390010, {target, kMarked | 3, object, 0x82390000, 0x0C0C, 0xE0E0}); };
  EXPECT_EQ(journal, (std::vector<std::string>{
                         Line(0x82390000, {0x7070, object, 0x0C0C}),  // the self report
                         entered(a), entered(b), Line(0x82390000, {object, c, 0x0C0C}), entered(d), entered(e),
                         entered(f), entered(owned)}));
  journal.clear();
  g.Write<u32>(object + 248, object | 1);
  g.Write<u32>(object + 216, 0);
  g.Write<u32>(object + 236, 0);
  g.Write<u32>(object + 240, 0);
  g.Write<u32>(object + 244, 0);
  g.Write<u32>(object + 256, 0);
  env.Call(0x82151E90, object, kMarked, 0x7070u, 0u, 0u, 0u);
  EXPECT_TRUE(journal.empty()) << "a new object's own tagged pointer is not visited; callback 0 reports nothing";
}

TEST_F(Class540WalkTest, ACycleOfUnmarkedMembersStopsAtTheCapWithTheStackIntact) {
  const u32 table540 = env.Alloc(64);
  // With the real walk in slot 11 of both x and y, a visit to one recurses into the other through
  // the guest table. Nothing in the data ends this, so the nesting cap has to.
  g.Write<u32>(table540 + 44, 0x82151E90);  // Class540::VisitMembers in slot 11
  const u32 x = Member(21, false), y = Member(22, false);
  g.Write<u32>(x, table540);
  g.Write<u32>(y, table540);
  g.Write<u32>(x + 216, Array({HandleOf(22)}));
  g.Write<u32>(y + 216, Array({HandleOf(21)}));
  size_t reports = 0, edges = 0;
  // This replaces the tracked callback from SetUp. r3 is the referrer: x or y for a report made
  // along an edge, and 0 for the root, whose walk was started with 0.
  F(0x82390000).Does([&](PPCContext& c, u8*) {
    ++reports;
    if (c.r3.u32 == x || c.r3.u32 == y) ++edges;
  });
  env.Call(0x82151E90, x, 0u, 0u, 0x82390000u, 0u, 0u);
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
  // If the cap were 3 there would be 5 reports: 1 from the root, 3 from entered members and 1 for
  // the edge that is refused. 4 of these would name a referrer.
  EXPECT_EQ(reports, 1 + members::kVisitNestingCap + 1)
      << "the root and every entered member report themselves, and the edge past the cap is reported";
  EXPECT_EQ(edges, reports - 1) << "only the root's report names no referrer";
}

TEST_F(ClassRowRoutinesTest, Class540DestructionReleasesItsMembersInOrder) {
  for (const u32 word : {0u, 0x2880u}) {
    journal.clear();
    const u32 object = env.Alloc(320);
    g.Write<u32>(object + 288, word);
    const auto recorded = [this, object](u32 at) {
      F(at).Does([this, at, object](PPCContext& x, u8* b) {
        // Logging r3 minus object turns the address into a member offset, so 0 is the object
        // itself. The second value is the table at +0 at the time of the call. It must be
        // 0x820084B0, the one the constructor stores, from the first step on, though the block
        // started without it.
        journal.push_back(Line(at, {x.r3.u32 - object, Guest(x, b).Read<u32>(object)}));
      });
    };
    for (u32 at : {AddressOf(guest::render::routine::SceneObjectUnlink), AddressOf(guest::render::routine::OwnedMemberRelease), 0x8209DE90u, 0x82097248u, 0x820974D8u,
                   AddressOf(guest::effects::routine::ReleasePointerArray), 0x8209CA70u}) {
      recorded(at);
    }
    env.Call(0x821528C0, object);
    std::vector<std::string> expected;
    constexpr u32 V = 0x820084B0;
    if (word != 0) expected.push_back(Line(AddressOf(guest::render::routine::SceneObjectUnlink), {0, V}));
    // After OwnedMemberRelease the fields go from the highest offset to the lowest, +248 down to
    // +216, and 0x8209CA70 takes the object itself last.
    for (const auto& [at, off] : std::vector<std::pair<u32, u32>>{
             {AddressOf(guest::render::routine::OwnedMemberRelease), 0}, {0x8209DE90, 248}, {0x82097248, 244}, {0x82097248, 240},
             {0x82097248, 236}, {0x820974D8, 228}, {0x82097248, 224}, {AddressOf(guest::effects::routine::ReleasePointerArray), 220},
             {0x82097248, 216}, {0x8209CA70, 0}}) {
      expected.push_back(Line(at, {off, V}));
    }
    EXPECT_EQ(journal, expected) << "word +288 " << word;
    if (word != 0) {
      EXPECT_EQ(F(AddressOf(guest::render::routine::SceneObjectUnlink)).calls().back().r[1], word);
    }
  }
}

TEST_F(ClassRowRoutinesTest, ByteArrayArrayAssignsInPlaceOrIntoANewArrayOrLeavesTheDestinationEmpty) {
  const auto array = [this](u32 count) {
    const u32 data = env.Alloc(4 + 4 * count) + 4;
    g.Write<u32>(data - 4, count);
    for (u32 i = 0; i < count; ++i) g.Write<u32>(data + 4 * i, 0xB0000000 + i);
    return data;
  };
  Track(AddressOf(guest::render::routine::ByteArrayAssign), 2);
  Track(AddressOf(guest::effects::routine::ReleasePointerArray), 1);
  // Equal counts: element by element in place.
  u32 d = env.Alloc(8), s = env.Alloc(8);
  const u32 kept = array(2), from = array(2);
  g.Write<u32>(d, kept);
  g.Write<u32>(s, from);
  env.Call(0x82152610, d, s);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::render::routine::ByteArrayAssign), {kept, from}),
                                               Line(AddressOf(guest::render::routine::ByteArrayAssign), {kept + 4, from + 4})}));
  EXPECT_EQ(g.Read<u32>(d), kept);
  // Other counts: released, a new array, each element cleared then assigned.
  journal.clear();
  const u32 fresh = array(3);
  // The fake writes the new array's address to the destination that r3 points to, and has one for
  // a count of 3 alone. A count of 5 gets 0, which plays the failed allocation in the last part.
  F(AddressOf(guest::script::routine::NewPointerArray)).Does([this, fresh](PPCContext& x, u8* b) {
    journal.push_back(Line(AddressOf(guest::script::routine::NewPointerArray), {x.r4.u32}));
    Guest(x, b).Write<u32>(x.r3.u32, x.r4.u32 == 3 ? fresh : 0);
  });
  const u32 three = array(3);
  g.Write<u32>(s, three);
  env.Call(0x82152610, d, s);
  EXPECT_EQ(journal, (std::vector<std::string>{
                         Line(AddressOf(guest::effects::routine::ReleasePointerArray), {d}), Line(AddressOf(guest::script::routine::NewPointerArray), {3}),
                         Line(AddressOf(guest::render::routine::ByteArrayAssign), {fresh, three}),
                         Line(AddressOf(guest::render::routine::ByteArrayAssign), {fresh + 4, three + 4}),
                         Line(AddressOf(guest::render::routine::ByteArrayAssign), {fresh + 8, three + 8})}));
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(fresh + 4 * i), 0u) << "cleared before the assignment";
  // No new array: nothing is assigned, the destination stays empty.
  journal.clear();
  // The destination is empty beforehand, yet the release is still expected. After the failed
  // allocation no element may be assigned, as there is no array to hold it.
  g.Write<u32>(d, 0);
  g.Write<u32>(s, array(5));
  env.Call(0x82152610, d, s);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::effects::routine::ReleasePointerArray), {d}),
                                               Line(AddressOf(guest::script::routine::NewPointerArray), {5})}));
  EXPECT_EQ(g.Read<u32>(d), 0u);
}

// ---------------------------------------------------------------------------
// Slot records

TEST_F(ClassRowRoutinesTest, DetachFromSlotRecordClearsOnlyTheFirstSlotThatHoldsTheObject) {
  const u32 object = env.Alloc(128), record = env.Alloc(32);
  g.Write<u32>(object + 108, 0x1234);
  // The slots are the words at +20, +24 and +28. The first holds something else and the next two
  // hold the object, so the search must step over 0x5555, clear +24 and stop before +28.
  g.Write<u32>(record + 20, 0x5555);
  g.Write<u32>(record + 24, object);
  g.Write<u32>(record + 28, object);
  Track(AddressOf(guest::render::routine::UnlinkHandleList), 2);
  Track(AddressOf(guest::input::routine::UpdateOwnerRings), 1);
  env.Call(0x82151CA8, object, record);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::render::routine::UnlinkHandleList), {object + 88, record}),
                                               Line(AddressOf(guest::input::routine::UpdateOwnerRings), {record})}));
  EXPECT_EQ((std::array<u32, 3>{g.Read<u32>(record + 20), g.Read<u32>(record + 24), g.Read<u32>(record + 28)}),
            (std::array<u32, 3>{0x5555, 0, object}));
  EXPECT_EQ(g.Read<u32>(object + 108), 0u);
  // Held in no slot: the record keeps its slots, the object forgets it all the same.
  g.Write<u32>(object + 108, 0x1234);
  g.Write<u32>(record + 28, 0);
  env.Call(0x82151CA8, object, record);
  EXPECT_EQ(g.Read<u32>(object + 108), 0u);
  EXPECT_EQ(g.Read<u32>(record + 20), 0x5555u);
}

}  // namespace
}  // namespace corvale::guest::render
