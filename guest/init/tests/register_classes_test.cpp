// The start-up registration of the render classes over the core runtime's
// real type registry: each class once, every parent registered before it.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <vector>

#include "guest/core/objects.h"
#include "guest/init/tests/register_classes.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_classes.h"
#include "guest/script/model/owned_refs.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::init {
namespace {

constexpr u32 kAtExit = 0x822DDE20;  // the C runtime's at-exit registration

// Adds no state of its own. gtest builds a new fixture object per test, and the recorders and id
// sets are locals of the test bodies, so one test's registrations are not mixed into another's
// lists.
class RegisterClassesTest : public guest::testing::GuestTest {};

TEST_F(RegisterClassesTest, EachRenderClassIsRegisteredOnceAfterItsParent) {
  env.FakeAt(kAtExit);
  // The shared core getters run for real before the recorder is installed. Their descriptors serve
  // as known parents, and they stay out of both the count difference and the recorded list.
  const u32 shared = env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
  const u32 aux = env.Call<u32>(AddressOf(guest::core::routine::CoreAuxGetType));
  const u32 core_b = env.Call<u32>(AddressOf(guest::core::routine::CoreClassBGetType));
  const u32 root = env.Call<u32>(AddressOf(guest::core::routine::RootObjectGetType));
  // The getters of other areas that these classes name: parents and partners.
  std::set<u32> known{shared, aux, core_b, root};
  // Ids 5000 to 5017 go to the eighteen getters below. They lie outside expected_ids, so these
  // placeholder classes cannot be confused with a render class.
  u32 id = 5000;
  for (const u32 getter : {AddressOf(guest::objects::routine::Class90GetType), 0x821264A8u, 0x820B4C40u,
                           0x82135B88u, 0x82136B70u,  // the input area's rows of Class776 and Class556
                           AddressOf(guest::render::routine::Class8GetType), AddressOf(guest::world::routine::Class14GetType),
                           AddressOf(guest::objects::routine::Class22GetType), AddressOf(guest::objects::routine::Class23GetType),
                           AddressOf(guest::objects::routine::Class26GetType), AddressOf(guest::effects::routine::Class563GetType),
                           0x820B3DB8u, 0x820B4BC8u, 0x820B4CB0u, 0x820B55D8u, 0x820B77A0u, 0x820B4E80u, 0x820B5650u}) {
    // A getter of another area gets a real descriptor under SharedBase and is then faked to answer
    // it. The render getters thus receive a valid parent or partner address without running the
    // other area's code, and the order check finds that address in known.
    const u32 type = env.Call<u32>(AddressOf(guest::core::routine::RegisterType), 0x82000100u, 0u, id++, shared, 0u, 0u, 0u, 1u);
    env.FakeAt(getter).Returns(type);
    known.insert(type);
  }

  // Every registration, passed on to the registry.
  struct Registration {
    u32 id;
    u32 parent;
    u32 type;
  };
  std::vector<Registration> registrations;
  // Taking the linked body before the address is faked lets the lambda call the registry directly;
  // calling the guest address from there would enter the fake again.
  PPCFunc* registry = env.LinkedBody(AddressOf(guest::core::routine::RegisterType));
  env.FakeAt(AddressOf(guest::core::routine::RegisterType)).Does([&](PPCContext& c, u8* base) {
    // Class id and parent arrive in r5 and r6, which the callee may overwrite, so they are copied
    // before the call. r3 carries the name text on entry and the descriptor's address only on
    // return.
    const u32 class_id = c.r5.u32, parent = c.r6.u32;
    registry(c, base);
    registrations.push_back({class_id, parent, c.r3.u32});
  });

  // Read after the core and placeholder classes exist, so that after_first - before counts what
  // the render getters add: 67, the size of the set below.
  const u32 before = g.Read<u32>(guest::core::title::kTypeCount);
  RegisterRenderClasses(g);
  const u32 after_first = g.Read<u32>(guest::core::title::kTypeCount);
  RegisterRenderClasses(g);

  const std::set<u32> expected_ids{69,  546, 70,  632, 0x59818DD0, 0x60448585, 17,  25,
                                   40,  0x811B48D6, 60, 65, 0x1CCC5042, 759, 778, 787,
                                   627, 792,
                                   // the second and third stretches
                                   21, 0xC2692D74, 791, 441, 97, 409, 45, 20, 601, 745, 0x1363F5B0, 468, 52, 628,
                                   48, 29,
                                   // the renderable classes
                                   0x173F005E, 35, 602, 0x5245EFE1, 797, 757, 0x4EB3AE7D, 0xE4F242B6,
                                   651, 798, 16, 633, 761, 59, 77, 44, 64, 0xD7E6D82A, 24, 47,
                                   // the CoreAux companions and the object-layer classes
                                   9, 11, 31, 39, 62, 623, 784, 793, 93, 769, 406, 126, 13};
  EXPECT_EQ(after_first - before, expected_ids.size());
  EXPECT_EQ(g.Read<u32>(guest::core::title::kTypeCount), after_first) << "a second run registers nothing new";
  std::map<u32, u32> type_of;
  for (const Registration& r : registrations) {
    // The list holds the registrations of both runs. A descriptor already in known is passed over,
    // so a repeated call that answers the same record is allowed, while a second descriptor for
    // one id fails at emplace. Adding the type only after its parent was looked up is what makes
    // this an order check.
    if (known.count(r.type) == 0) {
      EXPECT_TRUE(r.parent == 0 || known.count(r.parent) != 0) << "class " << r.id << ": its parent comes first";
      known.insert(r.type);
      EXPECT_TRUE(type_of.emplace(r.id, r.type).second) << "class " << r.id << " registered twice";
    }
  }
  std::set<u32> ids;
  for (const auto& [class_id, type] : type_of) ids.insert(class_id);
  EXPECT_EQ(ids, expected_ids);
}

TEST_F(RegisterClassesTest, EachEffectClassIsRegisteredOnceAfterItsParent) {
  env.FakeAt(kAtExit);
  const u32 shared = env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
  const u32 aux = env.Call<u32>(AddressOf(guest::core::routine::CoreAuxGetType));
  const u32 root = env.Call<u32>(AddressOf(guest::core::routine::RootObjectGetType));
  // The parents and companion targets of other areas.
  std::set<u32> known{shared, aux, root};
  // Seventeen placeholder ids, 6000 to 6016, clear of the effect ids. Render getters such as those
  // of Class97 and Class546 are among the faked ones, because the render registrations do not run
  // in this test.
  u32 id = 6000;
  for (const u32 getter : {0x820B55D8u, 0x820B4CB0u, AddressOf(guest::objects::routine::Class551GetType),
                           AddressOf(guest::objects::routine::Class562GetType), AddressOf(guest::world::routine::Class14GetType),
                           AddressOf(guest::world::routine::Class763GetType), 0x820F0758u, 0x820F17A0u, 0x820ECF98u,
                           AddressOf(guest::world::routine::Class696GetType), AddressOf(guest::world::routine::Class636GetType),
                           AddressOf(guest::world::routine::Class777GetType), AddressOf(guest::world::routine::Class794GetType),
                           AddressOf(guest::world::routine::Class74GetType), AddressOf(guest::render::routine::Class126GetType),
                           AddressOf(guest::render::routine::Class97GetType), AddressOf(guest::render::routine::Class546GetType)}) {
    const u32 type = env.Call<u32>(AddressOf(guest::core::routine::RegisterType), 0x82000100u, 0u, id++, shared, 0u, 0u, 0u, 1u);
    env.FakeAt(getter).Returns(type);
    known.insert(type);
  }
  std::vector<std::array<u32, 3>> registrations;  // id, parent, type
  PPCFunc* registry = env.LinkedBody(AddressOf(guest::core::routine::RegisterType));
  env.FakeAt(AddressOf(guest::core::routine::RegisterType)).Does([&](PPCContext& c, u8* base) {
    const u32 class_id = c.r5.u32, parent = c.r6.u32;
    registry(c, base);
    registrations.push_back({class_id, parent, c.r3.u32});
  });

  const u32 before = g.Read<u32>(guest::core::title::kTypeCount);
  RegisterEffectClasses(g);
  const u32 after_first = g.Read<u32>(guest::core::title::kTypeCount);
  RegisterEffectClasses(g);
  const std::set<u32> expected_ids{42, 738, 744, 558, 563, 15, 770, 68, 474, 543, 697, 630, 775, 795, 75, 58, 540, 541, 547, 433, 28};
  // The pair-test table is filled in the same stage.
  for (u32 i = 0; const u32 test : guest::effects::routine::kPairTests) {
    EXPECT_EQ(g.Read<u32>(guest::effects::title::kPairTestTable + 4 * i), test) << "pair test " << i;
    ++i;
  }
  EXPECT_EQ(after_first - before, expected_ids.size());
  EXPECT_EQ(g.Read<u32>(guest::core::title::kTypeCount), after_first) << "a second run registers nothing new";
  std::set<u32> ids;
  // Stricter than the render test: known types are not skipped, so a getter that calls
  // RegisterType again on the second run fails the insert even if the count stays the same. A
  // parent of 0 is refused as well.
  for (const auto& [class_id, parent, type] : registrations) {
    EXPECT_TRUE(known.count(parent) != 0) << "class " << class_id << ": its parent comes first";
    known.insert(type);
    EXPECT_TRUE(ids.insert(class_id).second) << "class " << class_id << " registered twice";
  }
  EXPECT_EQ(ids, expected_ids);
}

TEST_F(RegisterClassesTest, EachScriptClassIsRegisteredOnceAfterItsParentBesideTheRenderClasses) {
  env.FakeAt(kAtExit);
  // With the render classes really registered first, the script getters find existing records for
  // what they share with them, and no getter is faked. The recorder is installed later, so these
  // registrations do not appear in its list.
  RegisterRenderClasses(g);
  // Every registration, passed on to the registry; `made` when it added a
  // record to the pool.
  struct Registration {
    u32 id;
    u32 parent;
    u32 type;
    bool made;
  };
  std::vector<Registration> registrations;
  PPCFunc* registry = env.LinkedBody(AddressOf(guest::core::routine::RegisterType));
  env.FakeAt(AddressOf(guest::core::routine::RegisterType)).Does([&](PPCContext& c, u8* base) {
    const u32 class_id = c.r5.u32, parent = c.r6.u32;
    // The registry answers a descriptor whether the class is new or known, so comparing the count
    // before and after the call is how the two cases are told apart.
    const u32 count = g.Read<u32>(guest::core::title::kTypeCount);
    registry(c, base);
    registrations.push_back({class_id, parent, c.r3.u32, g.Read<u32>(guest::core::title::kTypeCount) != count});
  });
  const u32 before = g.Read<u32>(guest::core::title::kTypeCount);
  RegisterScriptClasses(g);
  const u32 after_first = g.Read<u32>(guest::core::title::kTypeCount);
  RegisterScriptClasses(g);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kTypeCount), after_first) << "a second run registers nothing new";
  // The render classes are already in the pool, so this bounds both areas together.
  EXPECT_LE(after_first, 800u) << "within the descriptor pool";

  // The classes' own ids and those of the element and parent classes that
  // register by id.
  const std::set<u32> expected_ids{262, 187, 0x48F2775F, 306, 518, 341, 41796, 436, 307, 320, 536, 584, 144, 147, 0x22AFBA7E, 497, 0x50C2D799, 149, 145, 735, 0xE180F55C, 146, 151, 0x46AA2537, 152, 148, 104, 136, 690, 723, 0xC3E82354, 0x8CCAB06D, 356, 355, 521, 238, 209, 182, 301, 137, 166, 333, 533, 578, 579, 580, 534, 303, 302,
                                   185, 284, 0xA28D1B71, 0x1DD1E51D, 103, 217,
                                   // The node classes.
                                   111, 477, 158, 453, 390, 500, 292, 295, 458, 330, 321, 282, 438, 232, 492, 112, 157,
                                   159, 202, 279, 386, 400, 484, 510, 525, 526, 0xF454D2D2,
                                   207, 389, 414, 449, 496, 523, 480, 358, 444, 110,
                                   278, 0xAC34E4D9, 0xAD48A8B4, 0x422CD051, 0xB1D5EE4C, 161,
                                   470, 160, 130, 131, 0x55D40D7C, 0x23CD4D67, 0xD0E6F5A4, 378,
                                   233, 163, 291, 424, 169};
  std::map<u32, size_t> made_at;  // record -> order of its registration
  std::map<u32, u32> type_of;
  for (const Registration& r : registrations) {
    ASSERT_NE(r.type, 0u) << "class " << r.id;
    // An id may be registered by more than one call: the first puts it in type_of, and later ones
    // must answer the same address. Only calls that made a record enter made_at, numbered 0, 1, 2
    // and on.
    if (const auto [it, fresh] = type_of.emplace(r.id, r.type); !fresh) {
      EXPECT_EQ(it->second, r.type) << "class " << r.id << " answers its one record";
    }
    if (r.made) {
      EXPECT_TRUE(made_at.emplace(r.type, made_at.size()).second) << "class " << r.id << " registered twice";
    }
    // A parent made before recording began, such as one from the render run, has no number in
    // made_at, so the order is compared only when both records were made during the script runs.
    if (r.made && made_at.count(r.parent) != 0) {
      EXPECT_LT(made_at[r.parent], made_at[r.type]) << "class " << r.id << ": its parent comes first";
    }
  }
  EXPECT_EQ(after_first - before, made_at.size());
  // Checks that the listed ids are contained, not that the sets are equal, since a getter can also
  // register a parent that the list leaves out. The total was compared with made_at above.
  for (const u32 class_id : expected_ids) {
    ASSERT_EQ(type_of.count(class_id), 1u) << "class " << class_id << " registered";
    EXPECT_EQ(g.At<core::TypeDescriptor>(type_of[class_id]).id, class_id);
    EXPECT_NE(g.At<core::TypeDescriptor>(type_of[class_id]).parent, 0u) << "class " << class_id;
  }
}

TEST_F(RegisterClassesTest, EachScriptRecordClassIsRegisteredOnceUnderMultiBaseElement) {
  env.FakeAt(kAtExit);
  std::vector<u32> ids;
  PPCFunc* registry = env.LinkedBody(AddressOf(guest::core::routine::RegisterType));
  env.FakeAt(AddressOf(guest::core::routine::RegisterType)).Does([&](PPCContext& c, u8* base) {
    // Only ids that make the count grow are kept, so the second run must leave the vector exactly
    // as the first did.
    const u32 count = g.Read<u32>(guest::core::title::kTypeCount);
    const u32 class_id = c.r5.u32;
    registry(c, base);
    if (g.Read<u32>(guest::core::title::kTypeCount) != count) ids.push_back(class_id);
  });
  RegisterScriptRecordClasses(g);
  const std::vector<u32> first = ids;
  RegisterScriptRecordClasses(g);
  EXPECT_EQ(ids, first) << "a second run registers nothing new";
  const u32 multi_base = env.Call<u32>(AddressOf(guest::script::routine::MultiBaseElementGetType));
  const u32 root = env.Call<u32>(AddressOf(guest::core::routine::RootObjectGetType));
  const std::vector<u32> expected{511, 0xC6B2F8DB, 463, 422, 705, 9512, 646, 319, 508, 366, 464, 235, 365, 0x9FF938D2, 489, 530};
  // Ids of parents registered on demand stand in front, so only the last sixteen are compared.
  // This assertion keeps the subtraction below from stepping before the start of the vector.
  ASSERT_GE(first.size(), expected.size());
  // The parents and theirs come first, then the classes in order.
  EXPECT_EQ(std::vector<u32>(first.end() - static_cast<long>(expected.size()), first.end()), expected);
  for (const u32 getter : script::kScriptRecordClassGetters) {
    const u32 type = env.Call<u32>(getter);
    // The getter at 0x821C98E8 is the one expected under RootObject; the rest belong under
    // MultiBaseElement. The class tree of the registration rows agrees: of these sixteen ids it
    // puts only 0xC6B2F8DB directly under id 1.
    EXPECT_EQ(g.At<core::TypeDescriptor>(type).parent, getter == 0x821C98E8 ? root : multi_base) << std::hex << getter;
  }
}

}  // namespace
}  // namespace corvale::guest::init
