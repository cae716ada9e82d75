// The effect-definition classes' registration rows, each called through its
// guest address: getters, companion getters, casts, type virtuals, creators,
// and the constructors and small virtuals among them.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/objects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

// The tests install fakes at these four guest addresses, so no real registration, kind query or
// base construction runs behind the routines under test.
constexpr u32 kRegisterType = 0x8209A6D8;
constexpr u32 kIsKindOf = 0x82090220;
constexpr u32 kCoreAuxGetType = 0x8209B4F8;
constexpr u32 kManagedObjectConstruct = 0x820928B0;

class EffectClassRowsTest : public guest::testing::GuestTest {
 protected:
  // A heap whose arena answers `block` from slot 4; the requests are noted.
  u32 Heap(u32 block) {
    // A creator reaches its allocator by this chain: heap +40 gives the arena, the arena's first
    // word its table, and table +16 (slot 4) the function. Size and alignment arrive in r4 and r5,
    // after the arena in r3.
    const u32 heap = env.Alloc(64), arena = env.Alloc(16), table = env.Alloc(32);
    g.Write<u32>(heap + 40, arena);
    g.Write<u32>(arena, table);
    FakeFunction& alloc = env.AddFake("alloc").Does([this, block](PPCContext& c, u8*) {
      requests.push_back({c.r4.u32, c.r5.u32});
      c.r3.u64 = block;
    });
    g.Write<u32>(table + 16, alloc.address());
    return heap;
  }
  // Only the first word, the flags, is set; the companion getters turn its bit 0 into a
  // registration flag.
  u32 Descriptor(u32 flags) {
    const u32 d = env.Alloc(44);
    g.Write<u32>(d, flags);
    return d;
  }
  // Requests from all heaps of a test collect here, so a test clears the list before it compares.
  std::vector<std::array<u32, 2>> requests;
};

// Getters keep the registered descriptor in a cache word of their own, so a second call must
// answer from it without registering or asking for the parent again.
TEST_F(EffectClassRowsTest, GettersRegisterOnceWithTheirRowAndCompanionsFollowTheirTarget) {
  struct Plain {
    u32 getter, cache, parent, id, flags, creator, name, sort, word_a, word_b;
  };
  // `cache` is the guest address of the word that holds the descriptor after the first call. A
  // zero name, sort or word is passed on as zero.
  const Plain plain[] = {
      {0x82125480, 0x824BACC0, 0x820B55D8, 42, 1, 0x82125400, 0, 0, 0x820036F4, 0x820036E4},
      {0x82126818, 0x824BD2F8, 0x8209B2D0, 738, 0, 0x82126780, 0, 0, 0, 0},
      {0x8212B8E0, 0x82452118, 0x820A0160, 558, 0, 0x8212B878, 0x820068B4, 0x820068A4, 0, 0},
      {0x8212B1A8, 0x82451E98, 0x820B4CB0, 744, 0, 0x8212B140, 0x82006860, 0x8200684C, 0, 0},
      {0x8212B9B8, 0x824BAA40, 0x820A0F20, 563, 0, 0x8212B950, 0x820068E0, 0x820068C8, 0, 0},
      {0x821269A8, 0x824B8D40, 0x8209B2D0, 0x82A6432D, 0, 0x821268F8, 0x82006684, 0x82006668, 0, 0},
      {0x821264A8, 0x82450C6C, 0x8209B488, 46, 1, 0x82126440, 0x820065F8, 0x820065D8, 0x820065E8, 0x820065D4},  // Class46
      {0x8212C938, 0x824B4BE4, 0x820A0160, 727, 0, 0x8212C8C0, 0x8200690C, 0x820068F8, 0, 0},  // Class727
  };
  for (const Plain& p : plain) {
    SCOPED_TRACE(p.getter);
    const u32 parent = Descriptor(0);
    FakeFunction& parent_getter = env.FakeAt(p.parent).Returns(parent);
    // The address is faked anew for each row, and the count of one below relies on that starting
    // an empty call list.
    FakeFunction& reg = env.FakeAt(kRegisterType).Returns(0x40E00000);
    EXPECT_EQ(env.Call<u32>(p.getter), 0x40E00000u);
    EXPECT_EQ(env.Call<u32>(p.getter), 0x40E00000u);
    ASSERT_EQ(reg.calls().size(), 1u);
    EXPECT_EQ(parent_getter.calls().size(), 1u);
    const auto& r = reg.calls()[0].r;
    // The eight values are the argument registers r3 to r10 in order, so the flags come last
    // although the row lists them before the creator.
    EXPECT_EQ((std::array<u64, 8>{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}),
              (std::array<u64, 8>{p.name, p.sort, p.id, parent, p.creator, p.word_a, p.word_b, p.flags}));
    EXPECT_EQ(g.Read<u32>(p.cache), 0x40E00000u);
  }

  struct Companion {
    u32 getter, cache, target, id, creator, name;
  };
  const Companion companions[] = {
      {0x82124038, 0x8244FC54, 0x820ED700, 15, 0x82123FD0, 0x820063B0},
      {0x82124248, 0x824523CC, 0x820EC8C0, 770, 0x821241E0, 0x82006404},
      {0x82124410, 0x824B8F60, 0x820F0758, 68, 0x821243A8, 0x8200646C},
      {0x821244F0, 0x8244FC80, 0x820F17A0, 474, 0x82124488, 0x82006478},
      {0x821245D0, 0x82451D88, 0x820ECF98, 543, 0x82124568, 0x82006484},
      {0x821246B0, 0x824B904C, 0x820E9D88, 697, 0x82124648, 0x82006494},
      {0x821247D8, 0x8244DF98, 0x820FCA88, 630, 0x82124770, 0x820064B0},
      {0x821248B8, 0x824BD304, 0x820EA0C8, 775, 0x82124850, 0},
      {0x82124A28, 0x82452114, 0x820E9158, 795, 0x821249C0, 0x820064D8},
      {0x82124B08, 0x824BD31C, 0x820EB510, 75, 0x82124AA0, 0x820064EC},
      {0x821348A8, 0x824B8D54, 0x8210FDF0, 58, 0x82134840, 0x82006A1C},
  };
  // All companions register under this one parent, whatever class they accompany.
  const u32 core_aux = Descriptor(0);
  env.FakeAt(kCoreAuxGetType).Returns(core_aux);
  for (const Companion& c : companions) {
    // 1 has bit 0 set and must register with flags 0x10; 6 has bits 1 and 2 but not bit 0 and must
    // register with 0. Together they show that bit 0 alone decides.
    for (const u32 target_flags : {1u, 6u}) {
      SCOPED_TRACE(::testing::Message() << c.getter << " target flags " << target_flags);
      // The pass with the other target flags left its descriptor here. Without the reset the
      // getter would answer from the cache and never look at the new flags.
      g.Write<u32>(c.cache, 0);
      env.FakeAt(c.target).Returns(Descriptor(target_flags));
      FakeFunction& reg = env.FakeAt(kRegisterType).Returns(0x40E00100);
      EXPECT_EQ(env.Call<u32>(c.getter), 0x40E00100u);
      EXPECT_EQ(env.Call<u32>(c.getter), 0x40E00100u);
      ASSERT_EQ(reg.calls().size(), 1u);
      const auto& r = reg.calls()[0].r;
      EXPECT_EQ((std::array<u64, 8>{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}),
                (std::array<u64, 8>{c.name, 0, c.id, core_aux, c.creator, 0, 0, (target_flags & 1) ? 0x10u : 0u}));
    }
  }

  // A full pool: 0 is cached and the next call registers again.
  g.Write<u32>(0x824BD2F8, 0);
  // A cached 0 looks the same as a class not yet registered, so both calls reach the registration
  // and the count is two.
  FakeFunction& reg = env.FakeAt(kRegisterType).Returns(0);
  EXPECT_EQ(env.Call<u32>(0x82126818), 0u);
  EXPECT_EQ(env.Call<u32>(0x82126818), 0u);
  EXPECT_EQ(reg.calls().size(), 2u);
}

TEST_F(EffectClassRowsTest, CastsRefuseNullAndUnrelatedObjects) {
  struct Row {
    u32 routine, getter;
  };
  // Each pair is a cast and the getter of the class it tests for; the getter's descriptor must
  // arrive as the second argument of the kind query.
  const Row casts[] = {
      {0x82123258, 0x8210C780}, {0x821232A8, 0x8210C860}, {0x821232F8, 0x8210C9E0}, {0x82123348, 0x8210CAC0},
      {0x82123398, 0x8210CC40}, {0x821233E8, 0x8210CFA0}, {0x82123438, 0x8210D1C0}, {0x82123488, 0x8210D2A0},
      {0x821234D8, 0x8210DAE8}, {0x82133F80, 0x82124038}, {0x82133FD0, 0x82124248}, {0x82134020, 0x82124410},
      {0x821340C0, 0x821245D0}, {0x82134110, 0x821246B0}, {0x82134160, 0x821247D8}, {0x821341B0, 0x821248B8},
      {0x82134200, 0x82124A28}, {0x82134250, 0x82124B08}, {0x821342F0, 0x821255B8}, {0x82134390, 0x82126818},
      {0x82134480, 0x8212B8E0}, {0x82134520, 0x8212C938},
  };
  const u32 object = env.Alloc(16), other = env.Alloc(16);
  u32 type = 0;
  u32 asked = 0;
  // The fake says yes for one address only. Its answer replaces r3, the same register that brought
  // the object in, so the comparison has to read r3 first.
  env.FakeAt(kIsKindOf).Does([&](PPCContext& ctx, u8*) {
    ++asked;
    EXPECT_EQ(ctx.r4.u32, type);
    ctx.r3.u64 = ctx.r3.u32 == object ? 1 : 0;  // `object` derives from the class
  });
  for (const Row& c : casts) {
    SCOPED_TRACE(c.routine);
    // A new descriptor for each row makes the check in the fake fail if a cast asks about the
    // class of an earlier row.
    type = Descriptor(0);
    env.FakeAt(c.getter).Returns(type);
    asked = 0;
    EXPECT_EQ(env.Call<u32>(c.routine, 0u), 0u);
    EXPECT_EQ(asked, 0u) << "a null object asks nothing";
    // The answer is the object's own address, not the 1 that the kind query gave.
    EXPECT_EQ(env.Call<u32>(c.routine, object), object);
    EXPECT_EQ(env.Call<u32>(c.routine, other), 0u);
  }
}

TEST_F(EffectClassRowsTest, TypeVirtualsAnswerTheirClassGetter) {
  struct Row {
    u32 routine, getter;
  };
  const u32 object = env.Alloc(16);

  const Row virtuals[] = {
      {0x82123EE0, 0x8209B628}, {0x82123F80, 0x8210C780}, {0x82123FC8, 0x8210C860}, {0x821240F0, 0x8210C9E0},
      {0x82124138, 0x8210CAC0}, {0x821243A0, 0x8210CC40}, {0x82124768, 0x8210CFA0}, {0x82124970, 0x8210D1C0},
      {0x821249B8, 0x8210D2A0}, {0x82125718, 0x8210DAE8}, {0x82126680, 0x8210FB38}, {0x821266D8, 0x8210FD10},
      {0x82126720, 0x8210FDF0}, {0x82126888, 0x82126818}, {0x8212CC38, 0x8212B9B8}, {0x82134838, 0x82124248},
      {0x82134960, 0x82124410}, {0x821349A8, 0x821244F0}, {0x821349F0, 0x821245D0}, {0x82134A38, 0x821246B0},
      {0x82134A80, 0x821247D8}, {0x82134AC8, 0x821248B8}, {0x82134B10, 0x82124A28}, {0x82134B58, 0x82124B08},
  };
  for (const Row& v : virtuals) {
    SCOPED_TRACE(v.routine);
    // The answer is made from the low half of the routine's address, for example 0x40E03EE0 for
    // 0x82123EE0. It differs in each row, so a virtual that calls another row's getter is noticed.
    env.FakeAt(v.getter).Returns(0x40E00000 + (v.routine & 0xFFFF));
    EXPECT_EQ(env.Call<u32>(v.routine, object), 0x40E00000 + (v.routine & 0xFFFF));
  }
}

TEST_F(EffectClassRowsTest, CreatorsAllocateTheirSizeAndConstructOrNothingWhenTheAllocationFails) {
  struct Row {
    u32 creator, size, alignment, constructor;
    bool zero_arg;
  };
  // `zero_arg` marks constructors that take a third argument, which the creator must pass as 0.
  // For 0x82124140 and 0x821242C0, tested further down, that is the force byte, so objects made
  // here take their byte +8 from the target's flags.
  const Row rows[] = {
      {0x82123FD0, 16, 4, 0x8210C8D8, true},  {0x821241E0, 16, 4, 0x8210CB38, true},
      {0x821243A8, 16, 4, 0x8210CCB8, true},  {0x82124488, 16, 4, 0x8210CD58, true},
      {0x82124568, 16, 4, 0x8210CDF8, true},  {0x82124648, 16, 4, 0x8210CE98, true},
      {0x82124770, 16, 4, 0x8210D018, true},  {0x82124850, 16, 4, 0x8210D0B8, true},
      {0x821249C0, 16, 4, 0x8210D318, true},  {0x82124AA0, 16, 4, 0x8210D3B8, true},
      {0x82134718, 16, 4, 0x82124140, true},  {0x82134840, 16, 4, 0x821242C0, true},
      {0x82125400, 120, 4, 0x820A4518, false}, {0x8212B878, 256, 16, 0x82114EF0, false},
      {0x8212B950, 1920, 16, 0x82116880, false}, {0x82134B60, 324, 4, 0x821272D0, false},
      {0x82126440, 152, 4, 0x82118050, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.creator);
    requests.clear();
    const u32 block = env.Alloc(r.size);
    // The constructor's answer differs from the block on purpose: the creator must return the
    // block it allocated and ignore this value.
    FakeFunction& ctor = env.FakeAt(r.constructor).Returns(0x40D00000);
    EXPECT_EQ(env.Call<u32>(r.creator, Heap(block), 0x55u), block);
    EXPECT_EQ(requests, (std::vector<std::array<u32, 2>>{{r.size, r.alignment}}));
    ASSERT_EQ(ctor.calls().size(), 1u);
    EXPECT_EQ(ctor.calls()[0].r[0], block);
    EXPECT_EQ(ctor.calls()[0].r[1], 0x55u);
    if (r.zero_arg) {
      EXPECT_EQ(ctor.calls()[0].r[2], 0u);
    }
    // The faked constructor writes nothing, so the table word found here was stored by the creator
    // itself after the constructor call.
    if (r.creator == 0x82125400) {
      EXPECT_EQ(g.Read<u32>(block), 0x82005AA8u) << "Class42's table";
    }
    // This heap answers 0. The creator must return 0, and the constructor count must stay at the
    // one call made above.
    EXPECT_EQ(env.Call<u32>(r.creator, Heap(0), 0x55u), 0u);
    EXPECT_EQ(ctor.calls().size(), 1u) << "a failed allocation constructs nothing";
  }

  // The inline creators.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  // One, three and four are distinct, so the block below shows which constant went into which
  // field.
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kShapeParameterC, 3.0f);
  env.PutTitle<float>(guest::objects::title::kFloat2408, 4.0f);
  requests.clear();
  u32 block = env.Alloc(48);
  // The fill makes a word that the creator fails to write stand out from a word it sets to zero.
  for (u32 i = 0; i < 48; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(0x821254F8, Heap(block), 0x77u), block);
  EXPECT_EQ(requests, (std::vector<std::array<u32, 2>>{{48, 4}}));
  // The words in order: the table, the second argument, zeros from +8 to +24, then 1.0, 3.0 and
  // 4.0 as float bits at +28, +32 and +36, the integer 1 at +40 and a zero at +44.
  const std::vector<u32> class773{0x82005CC4, 0x77, 0, 0, 0, 0, 0, 0x3F800000, 0x40400000, 0x40800000, 1, 0};
  for (u32 i = 0; i < 12; ++i) EXPECT_EQ(g.Read<u32>(block + 4 * i), class773[i]) << "+" << 4 * i;

  requests.clear();
  block = env.Alloc(176);
  for (u32 i = 0; i < 176; i += 4) g.Write<u32>(block + i, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(0x82126780, Heap(block), 0x78u), block);
  EXPECT_EQ(requests, (std::vector<std::array<u32, 2>>{{176, 16}}));
  EXPECT_EQ(g.Read<u32>(block), 0x8200613Cu);
  EXPECT_EQ(g.Read<u32>(block + 4), 0x78u);
  EXPECT_EQ(g.Read<u32>(block + 8), 0xEEEEEEEEu) << "left as allocated";
  EXPECT_EQ(g.Read<u32>(block + 144), 0u);
  // Guest words are big-endian, so byte +148 is 1, +149 and +150 are 0, and the low EE is the
  // untouched fill of +151.
  EXPECT_EQ(g.Read<u32>(block + 148), 0x010000EEu) << "three bytes set, +151 as allocated";
  EXPECT_EQ(g.Read<u32>(block + 152), 0u);
  EXPECT_EQ(g.Read<u32>(block + 156), 0u);
  EXPECT_EQ(g.Read<u32>(block + 160), 0xFFFFFFFFu);
  EXPECT_EQ(g.Read<u32>(block + 164), 0xFFFFFFFFu);
  EXPECT_EQ(g.Read<u32>(block + 168), 0xEEEEEEEEu);

  for (const u32 creator : {0x821254F8u, 0x82126780u}) EXPECT_EQ(env.Call<u32>(creator, Heap(0), 0x78u), 0u);
}

TEST_F(EffectClassRowsTest, CompanionConstructorsAndTargetFlagQueries) {
  struct Row {
    u32 constructor, query, table, target;
  };
  // Each row pairs a constructor with the flag query of the same class; both read the descriptor
  // given by the `target` getter.
  for (const Row r : {Row{0x82124140, 0x821241B8, 0x820063C0, 0x8210FD10}, Row{0x821242C0, 0x82124338, 0x82006428, 0x8210FDF0}}) {
    SCOPED_TRACE(r.constructor);
    for (const u32 target_flags : {0u, 1u}) {
      env.FakeAt(r.target).Returns(Descriptor(target_flags));
      for (const u8 force : {u8{0}, u8{1}}) {
        const u32 object = env.Alloc(16);
        EXPECT_EQ(env.Call<u32>(r.constructor, object, 0x66u, force), object);
        EXPECT_EQ(g.Read<u32>(object), r.table);
        EXPECT_EQ(g.Read<u32>(object + 4), 0x66u);
        // With force 0, target flags 0 give 1 and target flags 1 give 0. With force 1 the byte is
        // 1 either way.
        EXPECT_EQ(g.Read<u8>(object + 8), (force != 0 || target_flags == 0) ? 1 : 0);
        EXPECT_EQ(g.Read<u32>(object + 12), 0u);
      }
      // The query is called with a null object and still answers, so its result comes from the
      // target's descriptor and not from the object.
      EXPECT_EQ(env.Call<u32>(r.query, 0u), target_flags);
    }
  }
}

TEST_F(EffectClassRowsTest, TheSizedBlockLoadWrapsTheBodyLoaderInOneBlock) {
  std::vector<std::string> calls;
  u32 reader = 0;
  // The reader's address is chosen by the routine and not known beforehand, so it is noted here
  // and compared when the block ends. An end on another reader would leave this one open.
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized)).Does([&](PPCContext& c, u8*) {
    reader = c.r3.u32;
    calls.push_back("begin " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32));
  });
  env.FakeAt(AddressOf(guest::effects::routine::FloatTrackLoadMembers)).Does([&](PPCContext& c, u8*) {
    calls.push_back("body " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized)).Does([&](PPCContext& c, u8*) {
    calls.push_back(c.r3.u32 == reader ? "end" : "end of another reader");
  });
  // The two arguments change places on the way: the begin gets the second one, the stream,
  // together with 1, while the body loader gets both in their original order.
  env.Call(0x82126238u, 0x40100000u, 0x40200000u);
  EXPECT_EQ(calls, (std::vector<std::string>{"begin " + std::to_string(0x40200000u) + " 1",
                                             "body " + std::to_string(0x40100000u) + " " + std::to_string(0x40200000u),
                                             "end"}));
}

TEST_F(EffectClassRowsTest, ConstructorsAndSmallVirtuals) {
  // This one fake stays in place for the whole test. Its count goes from one to two with the
  // second constructor and must stay there for the third.
  FakeFunction& base = env.FakeAt(kManagedObjectConstruct);
  const u32 session = env.Alloc(100);
  env.Call(0x82123E88, session, 0x44u);
  ASSERT_EQ(base.calls().size(), 1u);
  EXPECT_EQ(base.calls()[0].r[0], session);
  EXPECT_EQ(base.calls()[0].r[1], 0x44u);
  // The base is faked and writes nothing, so the table and the three words at +88 come from this
  // constructor.
  EXPECT_EQ(g.Read<u32>(session), 0x82006360u);
  EXPECT_EQ((std::array<u32, 3>{g.Read<u32>(session + 88), g.Read<u32>(session + 92), g.Read<u32>(session + 96)}),
            (std::array<u32, 3>{1, 0x00100000, 0}));

  // The value ends up as 0x40000000 in the last field, at +120.
  env.PutTitle<float>(guest::core::title::kFloatTwo, 2.0f);
  const u32 d7 = env.Alloc(124);
  for (u32 i = 0; i < 124; i += 4) g.Write<u32>(d7 + i, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(0x82128558, d7, 0x45u), d7);
  EXPECT_EQ(base.calls().size(), 2u);
  EXPECT_EQ(g.Read<u32>(d7), 0x82006790u);
  const std::vector<u32> fields{0, 0, 0, 0xFFFFFFFF, 0xFF808080, 0xFFFFFF00, 0xFF00FFFF, 0xFF000000, 0x40000000};
  for (u32 i = 0; i < fields.size(); ++i) EXPECT_EQ(g.Read<u32>(d7 + 88 + 4 * i), fields[i]) << "+" << 88 + 4 * i;

  const u32 small = env.Alloc(24);
  for (u32 i = 0; i < 24; i += 4) g.Write<u32>(small + i, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(0x82128800, small, 0x46u), small);
  // The last word shows a single byte store: +20 is cleared and +21 to +23 keep the fill.
  const std::vector<u32> small_fields{0x82005C00, 0x46, 0, 0, 0, 0x00EEEEEE};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g.Read<u32>(small + 4 * i), small_fields[i]) << "+" << 4 * i;
  EXPECT_EQ(base.calls().size(), 2u) << "no managed base";

  // Class784's copy: byte +8 and word +12 of a source of the class only.
  const u32 destination = env.Alloc(16), source = env.Alloc(16);
  // Every byte carries its own offset, 0xA8 at +8 for example, so a byte copied from or to the
  // wrong place is recognised.
  for (u32 i = 0; i < 16; ++i) g.Write<u8>(source + i, static_cast<u8>(0xA0 + i));
  FakeFunction& cast = env.FakeAt(0x82123438).Returns(0);
  EXPECT_EQ(env.Call<u32>(0x82124930, destination, source), destination);
  for (u32 i = 0; i < 16; ++i) ASSERT_EQ(g.Read<u8>(destination + i), 0) << "another class copies nothing";
  cast.Returns(source);
  env.Call(0x82124930, destination, source);
  // Bytes +9 to +11 stay zero because +8 is copied as a byte, and the first two words stay zero
  // because the table and the word at +4 are not part of the copy.
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<u8>(destination + i), (i == 8 || i >= 12) ? 0xA0 + i : 0) << i;

  // The refresh, then slot 24 of the object.
  std::vector<std::string> order;
  env.FakeAt(0x82110000).Does([&](PPCContext& c, u8*) { order.push_back("refresh " + std::to_string(c.r3.u32)); });
  const u32 object = env.Alloc(16), table = env.Alloc(128);
  g.Write<u32>(object, table);
  FakeFunction& notify = env.AddFake("slot 24").Does([&](PPCContext& c, u8*) {
    order.push_back("notify " + std::to_string(c.r3.u32));
  });
  // Slot 24 is at byte 96. Both fakes write to one list, so the comparison covers their order as
  // well as the object each receives.
  g.Write<u32>(table + 96, notify.address());
  env.Call(0x82127290, object);
  EXPECT_EQ(order, (std::vector<std::string>{"refresh " + std::to_string(object), "notify " + std::to_string(object)}));

  // r3 carries the result, so finding the preset value there afterwards shows that the routine
  // left it alone.
  ctx.r3.u64 = 0x1234;
  env.Call(0x82128960);
  EXPECT_EQ(ctx.r3.u64, 0x1234u) << "the empty virtual";
}

}  // namespace
}  // namespace corvale::guest::effects

namespace corvale::guest::effects {
namespace {

class EffectCopiesAndTeardownTest : public guest::testing::GuestTest {};

TEST_F(EffectCopiesAndTeardownTest, CopiesRestoreDestructorsAndCreators) {
  // Class761's assign: fields in order, the pair list through its assign.
  const u32 destination = env.Alloc(36), source = env.Alloc(36);
  for (u32 i = 0; i < 36; ++i) g.Write<u8>(source + i, static_cast<u8>(0xA0 + i));
  // The fake only records the call, so the word at +20, where the pair list begins, must stay zero
  // in the destination.
  FakeFunction& pairs = env.FakeAt(0x82115E90);
  EXPECT_EQ(env.Call<u32>(0x8212CFD8, destination, source), destination);
  ASSERT_EQ(pairs.calls().size(), 1u);
  EXPECT_EQ(pairs.calls()[0].r[0], destination + 20);
  EXPECT_EQ(pairs.calls()[0].r[1], source + 20);
  for (u32 i = 0; i < 36; ++i) {
    // Copied are byte +8, the words at +12 and +16, and everything from +24. The word at +20 is
    // left to the list's own assign.
    const bool copied = i == 8 || (i >= 12 && i < 20) || i >= 24;
    EXPECT_EQ(g.Read<u8>(destination + i), copied ? 0xA0 + i : 0) << i;
  }

  // ClassA16918A3's copy from any object: nothing from another class.
  FakeFunction& cast = env.FakeAt(0x82123668).Returns(0);
  // The base copy is faked and moves nothing, so the word at +28 can only come from the routine
  // under test.
  FakeFunction& base = env.FakeAt(0x820CB4A8);
  const u32 copy = env.Alloc(32);
  env.Call(0x8212C868, copy, source);
  EXPECT_TRUE(base.calls().empty());
  EXPECT_EQ(g.Read<u32>(copy + 28), 0u);
  cast.Returns(source);
  env.Call(0x8212C868, copy, source);
  ASSERT_EQ(base.calls().size(), 1u);
  EXPECT_EQ(base.calls()[0].r[1], source);
  EXPECT_EQ(g.Read<u32>(copy + 28), g.Read<u32>(source + 28));

  // The saved-state restore: the current words equal the initial ones,
  // whatever the base restore wrote.
  const u32 node = env.Alloc(304);
  // The initial words 0x100 to 0x104 lie at +280 to +296, and the current ones at +256 to +272.
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(node + 280 + 4 * i, 0x100 + i);
  // The base restore spoils the current words, so the routine passes only if it writes them after
  // calling the base.
  env.FakeAt(0x82119F48).Does([&](PPCContext& c, u8*) {
    for (u32 i = 0; i < 5; ++i) g.Write<u32>(c.r3.u32 + 256 + 4 * i, 0xBAD);
  });
  env.Call(0x8212D810, node);
  const std::array<u32, 5> current{g.Read<u32>(node + 256), g.Read<u32>(node + 260), g.Read<u32>(node + 264),
                                   g.Read<u32>(node + 268), g.Read<u32>(node + 272)};
  // The order is rotated by one: +256 takes 0x101 from +284, and so on up to +268, while +272
  // takes the first initial word, 0x100 from +280. A straight copy of five words would fail.
  EXPECT_EQ(current, (std::array<u32, 5>{0x101, 0x102, 0x103, 0x104, 0x100}));

  // Deleting destructors with flags 0 and 1.
  struct Destructor {
    u32 routine, body;
  };
  // This fake is shared by all rows, so frees are counted as differences; the body fake is
  // installed again for each row and counts from zero.
  FakeFunction& free = env.FakeAt(0x820A8D70);
  for (const Destructor d : {Destructor{0x82129290, 0x82111CF0}, Destructor{0x82129350, 0x82112100},
                             Destructor{0x8212A640, 0x82112F38}, Destructor{0x8212E050, 0x82119490}}) {
    SCOPED_TRACE(d.routine);
    FakeFunction& body = env.FakeAt(d.body);
    const size_t freed = free.calls().size();
    const u32 object = env.Alloc(16);
    EXPECT_EQ(env.Call<u32>(d.routine, object, 0u), object);
    EXPECT_EQ(body.calls().size(), 1u);
    EXPECT_EQ(free.calls().size(), freed);
    // Flag 1 adds the free after the same body call. The address is returned in both cases, even
    // though the memory has been given back by then.
    EXPECT_EQ(env.Call<u32>(d.routine, object, 1u), object);
    EXPECT_EQ(body.calls().size(), 2u);
    ASSERT_EQ(free.calls().size(), freed + 1);
    EXPECT_EQ(free.calls().back().r[0], object);
  }

  // Creators: Class744 through its constructor; Class727 through the shape
  // base, then its table and +208 cleared.
  const u32 heap = env.Alloc(64), arena = env.Alloc(16), table = env.Alloc(32);
  g.Write<u32>(heap + 40, arena);
  g.Write<u32>(arena, table);
  u32 block = 0;
  std::vector<std::array<u32, 2>> requests;
  // The allocator reads `block` at the time of the call, so one heap can first succeed and later
  // fail.
  FakeFunction& alloc = env.AddFake("alloc").Does([&](PPCContext& c, u8*) {
    requests.push_back({c.r4.u32, c.r5.u32});
    c.r3.u64 = block;
  });
  g.Write<u32>(table + 16, alloc.address());
  FakeFunction& class744 = env.FakeAt(0x8211C608);
  // The base constructor leaves a wrong value at +208, so the zero found later must be written
  // after the base has run.
  FakeFunction& class551 = env.FakeAt(0x820A7B40).Does([&](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32 + 208, 0xBAD); });
  // Both creators get this same block, so it has the larger of the two sizes, 224 rather than 132.
  block = env.Alloc(224);
  EXPECT_EQ(env.Call<u32>(0x8212B140, heap, 0x33u), block);
  ASSERT_EQ(class744.calls().size(), 1u);
  EXPECT_EQ(class744.calls()[0].r[1], 0x33u);
  EXPECT_EQ(env.Call<u32>(0x8212C8C0, heap, 0x34u), block);
  ASSERT_EQ(class551.calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(block), 0x82006098u);
  EXPECT_EQ(g.Read<u32>(block + 208), 0u);
  EXPECT_EQ(requests, (std::vector<std::array<u32, 2>>{{132, 4}, {224, 16}}));
  // From here the same heap answers 0 to both creators.
  block = 0;
  EXPECT_EQ(env.Call<u32>(0x8212B140, heap, 0x33u), 0u);
  EXPECT_EQ(env.Call<u32>(0x8212C8C0, heap, 0x34u), 0u);
  EXPECT_EQ(class744.calls().size() + class551.calls().size(), 2u) << "a failed allocation constructs nothing";

  // The type virtual and Class46's describe word.
  const u32 descriptor = env.Alloc(44);
  // The describe virtual answers the word at +24 of its class descriptor, while the type virtual
  // answers the descriptor's address.
  g.Write<u32>(descriptor + 24, 0x82006600);
  env.FakeAt(0x82116378).Returns(descriptor);
  env.FakeAt(0x821264A8).Returns(descriptor);
  EXPECT_EQ(env.Call<u32>(0x8212C8B8, copy), descriptor);
  EXPECT_EQ(env.Call<u32>(0x8212D4A0, copy), 0x82006600u);
}


TEST_F(EffectCopiesAndTeardownTest, Class563TeardownClass569AssignAndTwoDeletingDestructors) {
  // Class563's body: the list and its objects freed when there is one; the
  // tables switch either way.
  std::vector<std::string> journal;
  // Makes a fake body that adds its name and first argument to the journal. The journal is
  // captured by reference because the loop clears and reads it while the fakes stay installed.
  auto note = [&](const char* name) {
    return [&journal, name](PPCContext& c, u8*) { journal.push_back(std::string(name) + std::to_string(c.r3.u32)); };
  };
  env.FakeAt(0x820E4668).Does(note("objects"));
  env.FakeAt(0x82097000).Does(note("block"));
  for (const bool with_list : {false, true}) {
    SCOPED_TRACE(with_list);
    journal.clear();
    const u32 object = env.Alloc(1920), list = with_list ? env.Alloc(8) : 0;
    // A marker in the table word makes the switch to the new table visible.
    g.Write<u32>(object, 0x11111111);
    g.Write<u32>(object + 48, list);
    env.Call(0x8212CAC8, object);
    // The objects go before the block because the list that names them lies in that block; both
    // calls receive the list's address. Without a list neither is called.
    EXPECT_EQ(journal, with_list ? (std::vector<std::string>{"objects" + std::to_string(list), "block" + std::to_string(list)})
                                 : std::vector<std::string>{});
    // Both passes end in the same state, with a null list and the other table.
    EXPECT_EQ(g.Read<u32>(object + 48), 0u);
    EXPECT_EQ(g.Read<u32>(object), 0x820009D4u);
  }

  // Class569's assignment: through its cast, the fields copied by the shared
  // copy; another class copies nothing.
  const u32 type = env.Alloc(44);
  env.FakeAt(0x82115AF0).Returns(type);
  const u32 to = env.Alloc(28), from = env.Alloc(28), other = env.Alloc(28);
  // Only `from` counts as an object of the class, and each query must carry the descriptor of
  // Class569's getter.
  env.FakeAt(0x82090220).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, type);
    c.r3.u64 = c.r3.u32 == from ? 1 : 0;
  });
  FakeFunction& fields = env.FakeAt(0x820CB4A8);
  env.Call(0x8212C3B0, to, other);
  EXPECT_TRUE(fields.calls().empty());
  // A null source is treated like one of another class: the cast gives 0 and the shared copy is
  // not reached.
  env.Call(0x8212C3B0, to, 0u);
  EXPECT_TRUE(fields.calls().empty());
  env.Call(0x8212C3B0, to, from);
  ASSERT_EQ(fields.calls().size(), 1u);
  EXPECT_EQ(fields.calls()[0].r[0], to);
  EXPECT_EQ(fields.calls()[0].r[1], from);
  // The cast called directly returns the object itself or 0, which is what the assignment above
  // depends on.
  EXPECT_EQ(env.Call<u32>(0x82123618, from), from);
  EXPECT_EQ(env.Call<u32>(0x82123618, other), 0u);
  EXPECT_EQ(env.Call<u32>(0x8212C3F0, to), type);

  // Class773's and Class738's deleting destructors with flags 0 and 1.
  FakeFunction& free = env.FakeAt(0x820A8D70);
  // Each pair is a deleting destructor and the body it must run before it decides on the free.
  for (const std::array<u32, 2> d : {std::array<u32, 2>{0x8212A3D8, 0x82112AE0}, std::array<u32, 2>{0x8212CDA8, 0x82117400}}) {
    SCOPED_TRACE(d[0]);
    FakeFunction& body = env.FakeAt(d[1]);
    const size_t freed = free.calls().size();
    const u32 object = env.Alloc(160);
    EXPECT_EQ(env.Call<u32>(d[0], object, 0u), object);
    EXPECT_EQ(body.calls().size(), 1u);
    EXPECT_EQ(free.calls().size(), freed);
    EXPECT_EQ(env.Call<u32>(d[0], object, 1u), object);
    ASSERT_EQ(body.calls().size(), 2u);
    EXPECT_EQ(body.calls()[1].r[0], object);
    ASSERT_EQ(free.calls().size(), freed + 1);
    EXPECT_EQ(free.calls().back().r[0], object);
  }
}

}  // namespace
}  // namespace corvale::guest::effects
