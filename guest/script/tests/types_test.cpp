/*
 * Runs guest type getters, casts and small record helpers on a test heap and compares results and
 * side effects with fixed values. The first fixture wraps the real type registration in a
 * recorder, so a test sees which ids a getter registers and in what order; the shared id list is
 * cleared before a check that a later call registers nothing. The second fixture adds objects
 * built around a chosen getter for the cast tests. An object names its class through the getter in
 * slot 0 of its vtable, so that table must be in place before a kind check runs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/script/model/model.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

constexpr u32 kUnaryBVtable = 0x82007000;

// A class whose parent's getter is known only as a host function.
u32 HostParent(Guest& g) { return g.Call(guest::script::routine::ScriptOpGetType); }
// Places a getter for id 9001 at a test address; its parent comes from calling HostParent, not
// from a guest address as in the 9101 getter further down.
GUEST_TYPE_GETTER_UNDER_HOST(0x823FE500, HostParent, {.cache = 0x8268FF00, .id = 9001});
constexpr u32 kOpVtable = 0x82007040;

// The real registration, with every call's id recorded on the way.
class TypeGetterTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    // The real body is fetched so that the fake can run it after noting the id. Without that call
    // no descriptor would be made, and the parent and kind checks would have nothing to walk.
    PPCFunc* body = env.LinkedBody(core::address::kRegisterType);
    register_type.Does([this, body](PPCContext& ctx, u8* b) {
      // The id is the third argument, in r5. It is noted at the entry of the registration, and a
      // getter needs its parent's descriptor before it can make that call, so the list comes out
      // parent before child.
      ids.push_back(ctx.r5.u32);
      body(ctx, b);
    });
    // One-entry tables are enough here, since the kind checks and the handle resolving below go
    // through slot 0, the type getter.
    env.PutTitleVtable(kUnaryBVtable, {AddressOf(guest::script::routine::ScriptUnaryNodeBGetType)});
    env.PutTitleVtable(kOpVtable, {AddressOf(guest::script::routine::ScriptOpGetType)});
  }
  u32 Object(u32 vtable) {
    const u32 object = env.Alloc(96);
    g.Write<u32>(object, vtable);
    return object;
  }
  std::vector<u32> ids;
  // A member initializer, so the fake is already installed when SetUp gives it its behaviour.
  testing::FakeFunction& register_type = env.FakeAt(core::address::kRegisterType, "register type");
};

TEST_F(TypeGetterTest, RegistersTheParentChainRootFirstOnce) {
  const u32 node_b = env.Call<u32>(AddressOf(guest::script::routine::ScriptNodeBGetType));
  // Asking for type 109 first pulls in its ancestors: 1 is registered, then 106, then 108, then
  // 109 itself.
  EXPECT_EQ(ids, (std::vector<u32>{1, 106, 108, 109}));
  ASSERT_NE(node_b, 0u);
  EXPECT_EQ(u32{g.At<core::TypeDescriptor>(node_b).id}, 109u);
  const u32 node = env.Call<u32>(AddressOf(guest::script::routine::ScriptNodeGetType));
  EXPECT_EQ(u32{g.At<core::TypeDescriptor>(node_b).parent}, node);
  EXPECT_EQ(u32{g.At<core::TypeDescriptor>(node).flags}, 128u);
  // Emptied so that the repeated call is judged alone: it must return the same descriptor address
  // and leave the list empty.
  ids.clear();
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ScriptNodeBGetType)), node_b);
  EXPECT_TRUE(ids.empty());
}

TEST_F(TypeGetterTest, AHostParentIsRegisteredFirst) {
  const u32 type = env.Call<u32>(0x823FE500);
  EXPECT_EQ(ids, (std::vector<u32>{1, 106, 107, 9001}));
  // The parent field must hold the very descriptor the guest getter returns, so the host function
  // and the guest address have to share one registration.
  EXPECT_EQ(u32{g.At<core::TypeDescriptor>(type).parent}, env.CallAt<u32>(AddressOf(guest::script::routine::ScriptOpGetType)));
  EXPECT_EQ(env.Call<u32>(0x823FE500), type);
  // Still four entries after both getters ran again, which shows that neither of them registered a
  // second time.
  EXPECT_EQ(ids.size(), 4u);
}

TEST_F(TypeGetterTest, LargeIdsAreKept) {
  struct Case {
    u32 getter;
    u32 id;
  };
  // The first three ids don't fit in 16 bits, and 0x8065089C also has its top bit set, so a
  // narrowed or sign-changed id would fail the comparison. The ids 571 and 652 cover the small
  // range.
  const Case cases[] = {{AddressOf(guest::script::routine::BaseClassAGetType), 0x1EC64893},
                        {AddressOf(guest::script::routine::FamilyF9BaseGetType), 0x54AF7055},
                        {AddressOf(guest::script::routine::Class8065089CGetType), 0x8065089C},
                        {AddressOf(guest::script::routine::Class571GetType), 571},
                        {AddressOf(guest::script::routine::Class652GetType), 652}};
  for (const Case& c : cases) {
    const u32 type = env.Call<u32>(c.getter);
    ASSERT_NE(type, 0u);
    EXPECT_EQ(u32{g.At<core::TypeDescriptor>(type).id}, c.id);
  }
  // The creator is stored as a guest address, so it is compared with the routine's address and not
  // called.
  EXPECT_EQ(u32{g.At<core::TypeDescriptor>(env.CallAt<u32>(AddressOf(guest::script::routine::Class652GetType))).creator},
            AddressOf(guest::script::routine::Class652Create));
}

TEST_F(TypeGetterTest, UnaryNodesAreARootOfTheirOwn) {
  const u32 unary = Object(kUnaryBVtable);
  const u32 op = Object(kOpVtable);
  auto kind_of = [&](u32 object, u32 getter) {
    // The answer is a truth value in the low byte of the result register; the mask keeps the upper
    // bits out of the comparison.
    return env.Call<u32>(core::address::kIsKindOf, object, env.Call<u32>(getter)) & 0xFF;
  };
  // The object's slot 0 gives the B class, so a yes here also shows that the B class sits under
  // the unary node. The next line shows that its parent chain doesn't pass through the script
  // element.
  EXPECT_EQ(kind_of(unary, AddressOf(guest::script::routine::ScriptUnaryNodeGetType)), 1u);
  EXPECT_EQ(kind_of(unary, AddressOf(guest::script::routine::ScriptElementGetType)), 0u);
  EXPECT_EQ(kind_of(op, AddressOf(guest::script::routine::ScriptElementGetType)), 1u);
  EXPECT_EQ(kind_of(op, AddressOf(guest::script::routine::ScriptUnaryNodeGetType)), 0u);
}

TEST_F(TypeGetterTest, ResolveRefAsTypeChecksTheType) {
  const u32 unary = Object(kUnaryBVtable);
  // The low half, 12, is the index in the handle table and the upper half, 2, is a further mark
  // that has to match the object's own handle.
  const u32 handle = 0x00020000 | 12;
  // Table entries are 4 bytes, so index 12 lies 48 bytes in. The entry and the object's handle
  // field must both be set for the first lookup to succeed.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 12, unary);
  g.At<core::ManagedObject>(unary).handle = handle;
  const u32 unary_type = env.Call<u32>(AddressOf(guest::script::routine::ScriptUnaryNodeGetType));
  const u32 op_type = env.Call<u32>(AddressOf(guest::script::routine::ScriptOpGetType));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveRefAsType), 7u, handle, unary_type), unary);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveRefAsType), 7u, handle, op_type), 0u);
  // The same handle and type that resolve with 7 as the first argument give 0 when that argument
  // is 12, the index held in the handle.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveRefAsType), 12u, handle, unary_type), 0u);
  // The object now carries 0x0003000C while 0x0002000C is asked for. The index still leads to the
  // object, but the differing upper half makes the lookup answer 0.
  g.At<core::ManagedObject>(unary).handle = handle + 0x10000;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveRefAsType), 7u, handle, unary_type), 0u);
}

TEST_F(TypeGetterTest, RecordInitAndLinks) {
  // The title's zero is given an odd value so that a field loaded from it can be told from one set
  // to a constant 0.0.
  env.PutTitle<float>(guest::core::title::kFloatZero, -7.5f);
  const u32 record = env.Alloc(96);
  // A known pattern in the whole block makes unwritten words visible afterwards.
  for (u32 i = 0; i < 96; i += 4) g.Write<u32>(record + i, 0xDEADBEEF);
  const u32 e = env.Alloc(8), f = env.Alloc(8);
  g.Write<u32>(e, 1);
  g.Write<u32>(e + 4, 2);
  g.Write<u32>(f, 3);
  g.Write<u32>(f + 4, 4);
  // The four floats go into the parameters; e and f are addresses of two-word values whose
  // contents, not addresses, must end up in the record.
  env.Call(AddressOf(guest::script::routine::FloatParamRecordInit), record, 1.0f, 2.0f, 3.0f, 4.0f, e, f);
  const FloatParamRecord& r = g.At<FloatParamRecord>(record);
  EXPECT_EQ(u32{r.status}, 0u);
  EXPECT_EQ(float{r.result}, -7.5f);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(float{r.params[i]}, 1.0f + static_cast<float>(i));
  for (const auto& spare : r.spare) EXPECT_EQ(float{spare}, -7.5f);
  for (const auto& word : r.words) EXPECT_EQ(u32{word}, 0u);
  EXPECT_EQ(u32{r.value_a[0]}, 1u);
  EXPECT_EQ(u32{r.value_a[1]}, 2u);
  EXPECT_EQ(u32{r.value_b[0]}, 3u);
  EXPECT_EQ(u32{r.value_b[1]}, 4u);
  // The word at +84 keeps the pattern, so the initializer must not write there.
  EXPECT_EQ(g.Read<u32>(record + 84), 0xDEADBEEFu);

  // The link setter keeps bits 0 and 1; the getter drops them.
  const u32 element = env.Alloc(16);
  // The old link is 0x40001000 with both low bits set. After the setter runs the word must be
  // 0x40002003: the new address with the old 3 kept.
  g.Write<u32>(element + 8, 0x40001003);
  env.Call(AddressOf(guest::script::routine::ElementSetNext), element, 0x40002000u);
  EXPECT_EQ(g.Read<u32>(element + 8), 0x40002003u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ElementGetNext), element), 0x40002000u);
}

// A class under Class90, for the derived cast.
GUEST_TYPE_GETTER(0x823FE600, {.cache = 0x8268FF10, .parent = 0x820A3A78, .id = 9101});

// Family bases: objects whose slot 0 is a given getter.
class FamilyTypesTest : public TypeGetterTest {
 protected:
  // Builds a new vtable for each object, so the test can choose the getter freely; the rest of the
  // object isn't filled in.
  u32 ObjectOf(u32 getter) {
    const u32 vtable = env.Alloc(16);
    g.Write<u32>(vtable, getter);
    const u32 object = env.Alloc(96);
    g.Write<u32>(object, vtable);
    return object;
  }
};

TEST_F(FamilyTypesTest, GettersRegisterOnceUnderTheRoot) {
  struct Case {
    u32 getter, id;
  };
  for (const Case c : {Case{AddressOf(guest::script::routine::MultiBaseElementGetType), 300}, Case{AddressOf(guest::script::routine::FamilyF8BaseGetType), 0xF0502BC1},
                       Case{AddressOf(guest::script::routine::FamilyF5BaseGetType), 469}, Case{AddressOf(guest::script::routine::Class173GetType), 173}}) {
    ids.clear();
    const u32 type = env.Call<u32>(c.getter);
    ASSERT_NE(type, 0u);
    // Looks at the last id alone, because the root's id may come before it on the first case while
    // later cases find the root registered.
    EXPECT_EQ(ids.back(), c.id);
    EXPECT_EQ(u32{g.At<core::TypeDescriptor>(type).parent}, env.CallAt<u32>(AddressOf(guest::core::routine::RootObjectGetType)));
    ids.clear();
    EXPECT_EQ(env.Call<u32>(c.getter), type);
    EXPECT_TRUE(ids.empty()) << std::hex << c.getter;
  }
}

TEST_F(FamilyTypesTest, CastsOfNullUnrelatedExactAndDerivedObjects) {
  const u32 exact90 = ObjectOf(AddressOf(guest::objects::routine::Class90GetType));
  // Its getter was declared with Class90's type as parent, so the cast has to climb one level to
  // accept the object.
  const u32 derived90 = ObjectOf(0x823FE600);
  const u32 exact45 = ObjectOf(AddressOf(guest::render::routine::Class45GetType));
  const u32 unrelated = ObjectOf(AddressOf(guest::script::routine::Class173GetType));
  struct Case {
    u32 cast, object;
    bool kept;
  };
  const Case cases[] = {{AddressOf(guest::script::routine::Class90DynamicCast), exact90, true},  {AddressOf(guest::script::routine::Class90DynamicCast), derived90, true},
                        {AddressOf(guest::script::routine::Class90DynamicCast), exact45, false}, {AddressOf(guest::script::routine::Class90DynamicCast), unrelated, false},
                        {AddressOf(guest::script::routine::Class45DynamicCast), exact45, true},  {AddressOf(guest::script::routine::Class45DynamicCast), exact90, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(env.Call<u32>(c.cast, c.object), c.kept ? c.object : 0u) << std::hex << c.cast << " " << c.object;
  }
  ids.clear();
  // Replaced after the loop, since the casts above need the real getter's descriptor. With the
  // fake in place, a null cast that asked for the type would leave a recorded call.
  testing::FakeFunction& getter = env.FakeAt(AddressOf(guest::objects::routine::Class90GetType), "Class90 getter");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::Class90DynamicCast), 0u), 0u);
  EXPECT_TRUE(getter.calls().empty()) << "a null object asks no getter";
}

TEST_F(FamilyTypesTest, LazySlotIsDefinedOnce) {
  // The definition routine is faked to return a fixed address, so the first call's result can be
  // followed into the title's slot and out again on the second call.
  testing::FakeFunction& define = env.FakeAt(AddressOf(guest::app::routine::DefineTypeSlot), "define").Returns(0x825E65B0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::DefineLazyTypedSlot)), 0x825E65B0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::DefineLazyTypedSlot)), 0x825E65B0u);
  // An assertion and not an expectation, because the lines below index the first recorded call.
  ASSERT_EQ(define.calls().size(), 1u);
  EXPECT_EQ(define.calls()[0].r[0], 0u);
  EXPECT_EQ(define.calls()[0].r[1], 0u);
  EXPECT_EQ(define.calls()[0].r[2], guest::script::title::kLazyTypedSlotName);
  EXPECT_EQ(g.Read<u32>(guest::script::title::kLazyTypedSlot), 0x825E65B0u);
}

}  // namespace
}  // namespace corvale::guest::script
