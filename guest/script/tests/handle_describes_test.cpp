#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/effects/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::GuestTest;

// Handle descriptions with the title's texts set to short test strings; the
// name lookup fake names a live object "obj" and a missing one "none".
class HandleDescribeTest : public GuestTest {
 protected:
  void SetUp() override {
    env.PutTitleText(guest::core::title::kNoObjectText, "<no>");
    env.PutTitleText(guest::core::title::kEmptyText, "");
    env.PutTitleText(guest::core::title::kPathSeparators, "/");
    env.PutTitleText(guest::effects::title::kTextRefNoSlot, "<unset>");
    env.PutTitleText(guest::core::title::kLanguageUnknownText, "?");
    env.PutTitleText(guest::effects::title::kTextRefIndexFormat, "#%d");
    env.PutTitleText(guest::script::title::kNodeCodeFormat, " [%s]");
    env.PutTitleText(guest::script::title::kVariantValueFormat, "(%s)");
    live_name = env.AddText("obj");
    missing_name = env.AddText("none");
    env.FakeAt(AddressOf(guest::core::routine::GetObjectNameByHandle), "name").Does([this](PPCContext& ctx, u8*) {
      ctx.r3.u64 = g.Read<u32>(ctx.r3.u32) == handle ? live_name : missing_name;
    });
    object = env.Alloc(256);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * 9, object);
    g.Write<u32>(object + 68, handle);
  }
  // A table of the target: a counted array at `table` of eight slots, with
  // `entry` in the key's slot carrying the key at `key_at`.
  void Member(u32 table, u32 key_at, u32 key, u32 entry) {
    u32 data = g.Read<u32>(object + table);
    if (data == 0) {
      data = env.Alloc(4 + 4 * 8) + 4;
      g.Write<u32>(data - 4, 8);
      g.Write<u32>(object + table, data);
    }
    g.Write<u32>(data + 4 * (key & 0xFFFF), entry);
    g.Write<u32>(entry + key_at, key);
  }
  u32 Ref(u32 h, u32 member, u32 at = 0) {
    const u32 r = env.Alloc(16);
    g.Write<u32>(r + at, h);
    g.Write<u32>(r + at + 4, member);
    return r;
  }
  std::string Text(u32 buffer) { return reinterpret_cast<const char*>(g.Host(buffer)); }
  u32 Buffer(const std::string& start = "") {
    const u32 b = env.Alloc(4096);
    for (size_t i = 0; i <= start.size(); ++i) g.Write<u8>(b + static_cast<u32>(i), i < start.size() ? start[i] : 0);
    return b;
  }
  std::string Describe(u32 routine, u32 reference, u8 mark_missing, u8 use_name) {
    const u32 b = Buffer("junk");
    EXPECT_EQ(env.CallAt<u32>(routine, reference, b, mark_missing, use_name), b);
    return Text(b);
  }

  const u32 handle = 0x00070009;
  u32 object = 0, live_name = 0, missing_name = 0;
};

TEST_F(HandleDescribeTest, HandleRefTexts) {
  // The member object's slot 7 appends at the end of the text.
  auto& own_text = env.AddFake("own text").Does([this](PPCContext& ctx, u8*) {
    const std::string t = "M";
    for (size_t i = 0; i <= t.size(); ++i) g.Write<u8>(ctx.r4.u32 + static_cast<u32>(i), i < t.size() ? t[i] : 0);
  });
  const u32 member_vtable = env.Alloc(64);
  g.Write<u32>(member_vtable + 28, own_text.address());
  const u32 member_object = env.Alloc(16);
  g.Write<u32>(member_object, member_vtable);
  u32 typed = 0;
  env.FakeAt(AddressOf(guest::script::routine::ObjectHandleTableResolveTyped), "typed").Does([&](PPCContext& ctx, u8*) {
    ctx.r3.u64 = typed;
  });
  const u32 plain = AddressOf(guest::script::routine::DescribeHandleRef);
  // The element table holds members in slots 3 and 4.
  Member(100, 48, 0x00020003, env.Alloc(64));
  Member(100, 48, 0x4, env.Alloc(64));
  struct Case {
    u32 handle, member;
    u8 mark, use_name;
    u32 typed;
    std::string text;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, "<no>"},
      {0, 0, 1, 1, 0, "none"},
      {handle + 0x10000, 5, 1, 0, 0, "<no>"},  // stale
      {handle, 0, 1, 0, 0, "<unset>"},
      {handle, 0, 0, 0, 0, "<no>"},
      {handle, 0, 1, 1, 0, "obj/<unset>"},
      {handle, 0x00020003, 0, 1, 0, "obj/#3"},
      {handle, 0x00020003, 0, 0, 1, "M"},
      {handle, 0x00020003, 0, 1, 1, "obj/M"},
      // A live handle whose key names no member of the element table.
      {handle, 0x00020005, 0, 1, 1, "obj/?"},
      {handle, 0x00010003, 0, 1, 1, "obj/?"},
  };
  for (const Case& c : cases) {
    typed = c.typed ? member_object : 0;
    EXPECT_EQ(Describe(plain, Ref(c.handle, c.member), c.mark, c.use_name), c.text) << std::hex << c.handle << " " << c.member;
  }
  // The typed forms ask one table each, for the index and for the member:
  // A table A (+88, key at +32), B the object table (+136, key at +56) with
  // the target itself as the member, C the slot-keyed member array (+96, key
  // at +52). A key that their table lacks gives the unknown text.
  auto& target_text = env.AddFake("target's text").Does([this](PPCContext& ctx, u8*) {
    g.Write<u8>(ctx.r4.u32, 'T');
    g.Write<u8>(ctx.r4.u32 + 1, 0);
  });
  const u32 object_vtable = env.Alloc(64);
  g.Write<u32>(object_vtable + 28, target_text.address());
  g.Write<u32>(object, object_vtable);
  struct Typed {
    u32 routine, table, key_at;
    std::string text;
  };
  const Typed typed_cases[] = {
      {AddressOf(guest::script::routine::DescribeHandleRefA), 88, 32, "obj/M"},
      {AddressOf(guest::script::routine::DescribeHandleRefB), 136, 56, "obj/T"},
      {AddressOf(guest::script::routine::DescribeHandleRefC), 96, 52, "obj/M"},
  };
  for (const Typed& t : typed_cases) {
    EXPECT_EQ(Describe(t.routine, Ref(handle, 0x00020003), 0, 1), "obj/?") << t.table << ": not yet in its table";
    EXPECT_EQ(Describe(t.routine, Ref(handle, 0), 1, 1), "obj/<unset>") << t.table;
    const u32 entry = env.Alloc(64);
    g.Write<u32>(entry, member_vtable);
    Member(t.table, t.key_at, 0x00020003, entry);
    EXPECT_EQ(Describe(t.routine, Ref(handle, 0x00020003), 0, 1), t.text) << t.table;
    g.Write<u32>(entry + t.key_at, 0x00010003);
    EXPECT_EQ(Describe(t.routine, Ref(handle, 0x00020003), 0, 1), "obj/?") << t.table << ": another key in the slot";
  }
  // The object table's key 0x7FFFFFFF is the target's own record.
  EXPECT_EQ(Describe(AddressOf(guest::script::routine::DescribeHandleRefB), Ref(handle, 0x7FFFFFFF), 0, 1), "obj/T");
  // The reference at +16 with names; the one at +8 appended.
  typed = 0;
  const u32 b = Buffer("x:");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::DescribeHandleRefAt16), Ref(handle, 0x4, 16) , b), b);
  EXPECT_EQ(Text(b), "obj/#4");
  const u32 appended = Buffer("x:");
  env.Call(AddressOf(guest::script::routine::AppendHandleRefAt8), Ref(handle, 0, 8), appended);
  EXPECT_EQ(Text(appended), "x:obj/<no>");
}

TEST_F(HandleDescribeTest, VariantValues) {
  env.FakeAt(AddressOf(guest::script::routine::ObjectHandleTableResolveTyped), "typed").Does([this](PPCContext& ctx, u8*) {
    ctx.r3.u64 = g.Read<u32>(ctx.r3.u32) == handle ? object : 0;
  });
  auto value = [&](u32 kind_at, u8 kind, u8 flag, u32 h, u32 member) {
    const u32 v = env.Alloc(16);
    g.Write<u8>(v + kind_at, kind);
    g.Write<u8>(v + kind_at + 1, flag);
    g.Write<u32>(v + kind_at + 4, h);
    g.Write<u32>(v + kind_at + 8, member);
    return v;
  };
  auto describe = [&](u32 routine, u32 v) {
    const u32 b = Buffer(">");
    env.Call(routine, v, b);
    return Text(b);
  };
  const u32 a = AddressOf(guest::script::routine::DescribeVariantValueA);
  const u32 b = AddressOf(guest::script::routine::DescribeVariantValueB);
  EXPECT_EQ(describe(a, value(4, 3, 0, handle, 0)), ">?");
  EXPECT_EQ(describe(a, value(4, 3, 1, handle, 0)), ">? [?]");
  EXPECT_EQ(describe(a, value(4, 7, 0, handle, 0x00010002)), ">obj/?");
  EXPECT_EQ(describe(a, value(4, 7, 1, handle, 0)), ">obj [?]");
  EXPECT_EQ(describe(b, value(0, 3, 1, handle, 0)), ">? [?]");
  EXPECT_EQ(describe(b, value(0, 7, 0, handle, 0)), ">(obj/<no>)");
  EXPECT_EQ(describe(b, value(0, 7, 1, handle + 0x10000, 0)), ">none [?]");
  // A name longer than the 256-byte local line is cut at 255 characters; the
  // 4,096-byte locals of the value format and of the appended reference keep
  // it whole.
  const std::string long_name(300, 'n');
  live_name = env.AddText(long_name);
  EXPECT_EQ(describe(a, value(4, 7, 1, handle, 0)), ">" + long_name.substr(0, 255) + " [?]");
  EXPECT_EQ(describe(b, value(0, 7, 0, handle, 0)), ">(" + long_name + "/<no>)");
  const u32 appended = Buffer("x:");
  env.Call(AddressOf(guest::script::routine::AppendHandleRefAt8), Ref(handle, 0, 8), appended);
  EXPECT_EQ(Text(appended), "x:" + long_name + "/<no>");
}

TEST_F(HandleDescribeTest, NamedRefs) {
  env.PutTitleText(guest::script::title::kChildSeparator, ",");
  env.PutTitleText(guest::script::title::kElementRefLabel, "ref:");
  env.PutTitleText(guest::script::title::kNamedRefFormat, " <%s>");
  auto append = [this](u32 text, const std::string& what) {
    const u32 end = text + static_cast<u32>(Text(text).size());
    for (size_t i = 0; i <= what.size(); ++i) g.Write<u8>(end + static_cast<u32>(i), i < what.size() ? what[i] : 0);
  };
  std::string element_text = "E";
  std::vector<u32> describe_flags;
  env.FakeAt(AddressOf(guest::script::routine::ObjectSelectorDescribe), "name record").Does([&](PPCContext& ctx, u8*) {
    append(ctx.r4.u32, "N");
  });
  env.FakeAt(AddressOf(guest::script::model::routine::ElementRefDescribe), "describe").Does([&](PPCContext& ctx, u8*) {
    describe_flags.push_back(ctx.r5.u32);
    append(ctx.r4.u32, element_text);
  });
  const u32 owned = env.Alloc(16);
  auto named = [&](u32 element_word, u8 kind, u8 modifier, u32 h) {
    const u32 o = env.Alloc(48);
    g.Write<u32>(o + 8, element_word);
    g.Write<u8>(o + 28, kind);
    g.Write<u8>(o + 29, modifier);
    g.Write<u32>(o + 32, h);
    return o;
  };
  struct Case {
    u32 element_word;
    u8 kind, modifier;
    u32 handle;
    std::string text;
  };
  const Case cases[] = {
      {owned, 3, 0, handle, ">"},               // an owned element: nothing
      {0, 0, 0, 0, ">N"},                       // no reference set
      {owned | 1, 3, 0, 0, ">N <E>"},           // a borrowed word is no owned element
      {0, 1, 0, handle + 0x10000, ">N"},        // by path to a gone object
      {0, 1, 0, handle, ">N <E>"},
      {0, 1, 1, handle + 0x10000, ">N <E>"},    // by name
  };
  for (const Case& c : cases) {
    const u32 b = Buffer(">");
    env.Call(AddressOf(guest::script::routine::DescribeNamedRef), named(c.element_word, c.kind, c.modifier, c.handle), b);
    EXPECT_EQ(Text(b), c.text) << std::hex << c.element_word << " " << int{c.kind} << " " << c.handle;
  }
  EXPECT_EQ(describe_flags, (std::vector<u32>{0, 0, 0}));
  // A description longer than the local line is cut at 255 characters.
  element_text = std::string(300, 'e');
  const u32 b = Buffer();
  env.Call(AddressOf(guest::script::routine::DescribeNamedRef), named(0, 2, 0, 0), b);
  EXPECT_EQ(Text(b), "N <" + element_text.substr(0, 255) + ">");

  // The set test with its separator and label.
  element_text = "E";
  const u32 set = named(0, 2, 0, 0) + 20, unset = named(0, 0, 0, 0) + 20;
  const u32 routine = AddressOf(guest::script::model::routine::DescribeElementRefIfSet);
  u32 t = Buffer(">");
  EXPECT_EQ(env.CallAt<u32>(routine, set, t, 1, 1), 1u);
  EXPECT_EQ(Text(t), ">,ref:E");
  t = Buffer(">");
  EXPECT_EQ(env.CallAt<u32>(routine, set, t, 0, 1), 1u);
  EXPECT_EQ(Text(t), ">ref:E");
  t = Buffer(">");
  EXPECT_EQ(env.CallAt<u32>(routine, unset, t, 1, 1), 0u);
  EXPECT_EQ(Text(t), ">");
  // Kind 1: a gone object by path is not set; by name, or a live one, it
  // is, and the reference is described with the path flag 0.
  struct SetCase {
    u8 modifier;
    u32 handle;
    u8 label;
    u32 set;
    const char* text;
  };
  for (const SetCase& c : {SetCase{0, handle + 0x10000, 1, 0, ">"}, SetCase{1, handle + 0x10000, 1, 1, ">,ref:E"},
                           SetCase{0, handle, 0, 1, ">,E"}}) {
    describe_flags.clear();
    t = Buffer(">");
    EXPECT_EQ(env.CallAt<u32>(routine, named(0, 1, c.modifier, c.handle) + 20, t, 1, c.label), c.set) << c.text;
    EXPECT_EQ(Text(t), c.text);
    EXPECT_EQ(describe_flags, c.set != 0 ? std::vector<u32>{0} : std::vector<u32>{}) << c.text;
  }
}

}  // namespace
}  // namespace corvale::guest::script
