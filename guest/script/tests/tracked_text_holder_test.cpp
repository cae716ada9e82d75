// The text reference holder's setters: references announced once, a
// referenced text replaced exactly (letter case counts) by the element's own
// text replacement, a described text that differs only in letter case left
// alone, indices past the further texts, the default text of an object
// without one, and the source element describing itself into a buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {
namespace {

constexpr u32 kResolve = AddressOf(routine::ResolveAndQueryTarget);
// Through the address at which the typed-target commands reach it.
constexpr u32 kSetFromElement = AddressOf(guest::script::routine::QueryTargetByElement);
constexpr u32 kChanged = 0x823F5D90, kEvaluate = 0x823F5D94, kDescribe = 0x823F5D98;

class TextHolderTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override {
    const std::u16string name = u"Default";
    for (u32 i = 0; i <= name.size(); ++i) env.PutTitle<u16>(guest::script::title::kDefaultName + 2 * i, name.c_str()[i]);
    F(kChanged).Does([this](PPCContext&, u8*) { ++changes; });
    // The source evaluates itself into the pair {source's handle word +100, 0}
    // and describes itself as `description`, within the capacity it is given.
    F(kEvaluate).Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r4.u32, g.Read<u32>(c.r3.u32 + 100));
      g.Write<u32>(c.r4.u32 + 4, 0);
    });
    F(kDescribe).Does([this](PPCContext& c, u8*) {
      described_capacity = c.r5.u32;
      Put(c.r4.u32, description);
    });
    holder_vtable = env.Alloc(4 * 40);
    g.Write<u32>(holder_vtable + 4 * 36, kChanged);
    source_vtable = env.Alloc(4 * 16);
    g.Write<u32>(source_vtable + 4 * 13, kEvaluate);
    g.Write<u32>(source_vtable + 4 * 14, kDescribe);
  }
  void Put(u32 at, const std::u16string& text) {
    for (u32 i = 0; i <= text.size(); ++i) g.Write<u16>(at + 2 * i, text.c_str()[i]);
  }
  std::u16string Get(u32 at) {
    std::u16string out;
    for (u16 c; (c = g.Read<u16>(at + 2 * static_cast<u32>(out.size()))) != 0;) out += static_cast<char16_t>(c);
    return out;
  }
  u32 Buffer(u32 capacity, const std::u16string& text) {
    const u32 block = env.Alloc(4 + 2 * capacity + 2);
    g.Write<u32>(block, capacity);
    Put(block + 4, text);
    return block + 4;
  }
  // A holder with a main buffer (capacity 0: none) and two further texts.
  u32 Holder(u32 main_capacity) {
    const u32 h = env.Alloc(400);
    g.Write<u32>(h, holder_vtable);
    if (main_capacity != 0) g.Write<u32>(h + 320, Buffer(main_capacity, u"Old"));
    const u32 texts = env.Alloc(12);
    g.Write<u32>(texts, 2);
    g.Write<u32>(texts + 4, Buffer(16, u"first"));
    g.Write<u32>(texts + 8, Buffer(16, u"second"));
    g.Write<u32>(h + 328, texts + 4);
    return h;
  }
  u32 Text(u32 h, s32 index) {
    return index < 0 ? g.Read<u32>(h + 320) : g.Read<u32>(g.Read<u32>(h + 328) + 4 * static_cast<u32>(index));
  }
  // A live object with a handle; its text +24 (0: none).
  u32 Target(u32 index, const std::u16string* text) {
    const u32 o = env.Alloc(128);
    g.Write<u32>(o + 68, 0x00C10000 | index);
    g.Write<u32>(o + 24, text != nullptr ? Buffer(16, *text) : 0);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, o);
    return o;
  }
  u32 Pair(u32 first, u32 second) {
    const u32 p = env.Alloc(8);
    g.Write<u32>(p, first);
    g.Write<u32>(p + 4, second);
    return p;
  }
  u32 Source() {
    const u32 s = env.Alloc(128);
    g.Write<u32>(s, source_vtable);
    return s;
  }
  int changes = 0;
  u32 holder_vtable = 0, source_vtable = 0, described_capacity = 0;
  std::u16string description;
};

TEST_F(TextHolderTest, ReferencesAreStoredAndAnnouncedOnce) {
  const u32 h = Holder(0);
  const u32 pair = Pair(0x00C10021, 7);
  EXPECT_EQ(env.Call<u32>(kResolve, h, pair, 0u, -1), 1u);
  EXPECT_EQ(g.Read<u32>(h + 312), 0x00C10021u);
  EXPECT_EQ(g.Read<u32>(h + 316), 7u);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(env.Call<u32>(kResolve, h, Pair(0x00C10021, 7), 0u, -1), 0u) << "the same reference again";
  EXPECT_EQ(changes, 1);
  // The source's evaluated pair takes the same path when there is no main text.
  const u32 source = Source();
  g.Write<u32>(source + 100, 0x00C10022);
  EXPECT_EQ(env.Call<u32>(kSetFromElement, h, source, -1), 1u);
  EXPECT_EQ(g.Read<u32>(h + 312), 0x00C10022u);
  EXPECT_EQ(g.Read<u32>(h + 316), 0u);
  EXPECT_EQ(changes, 2);
}

// With a type, the pair stored is the element `type` of the member the
// reference names, as the handle selection gives it: a dead handle selects
// {0, 0}, which the holder already holds.
TEST_F(TextHolderTest, ATypedReferenceStoresTheSelectedMemberPair) {
  const u32 h = Holder(0);
  EXPECT_EQ(env.Call<u32>(kResolve, h, Pair(0x00C20040, 0x00050003), 2u, -1), 0u) << "a dead handle selects nothing";
  EXPECT_EQ(g.Read<u32>(h + 312), 0u);
  EXPECT_EQ(changes, 0);
  std::vector<std::vector<u32>> heard;
  F(AddressOf(guest::script::routine::HandleRefSelectIndexed)).Does([&](PPCContext& c, u8*) {
    heard.push_back({g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4), c.r5.u32});
    g.Write<u32>(c.r3.u32, 0x00C10041);
    g.Write<u32>(c.r3.u32 + 4, 0x00050005);
  });
  EXPECT_EQ(env.Call<u32>(kResolve, h, Pair(0x00C10040, 0x00050003), 2u, -1), 1u);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{0x00C10040, 0x00050003, 2}}));
  EXPECT_EQ(g.Read<u32>(h + 312), 0x00C10041u);
  EXPECT_EQ(g.Read<u32>(h + 316), 0x00050005u);
  EXPECT_EQ(changes, 1);
}

TEST_F(TextHolderTest, ReferencedTextsGoIntoTheHoldersBuffers) {
  const std::u16string upper = u"OLD", old = u"Old", other = u"Other";
  struct Case {
    const char* name;
    u32 main_capacity;
    const std::u16string* target_text;  // nullptr: a target without text
    bool live;
    s32 index;
    u32 result;
    std::u16string after;  // the text at the index afterwards
  } cases[] = {
      {"no text of its own: the default text", 16, nullptr, true, -1, 1, u"Default"},
      {"differs only in letter case: replaced", 16, &upper, true, -1, 1, u"OLD"},
      {"the same text: kept", 16, &old, true, -1, 0, u"Old"},
      {"a new text", 16, &other, true, -1, 1, u"Other"},
      {"nothing resolves: the main text emptied", 16, &other, false, -1, 1, u""},
      {"a further text", 16, &other, true, 1, 1, u"Other"},
      {"a further text without a main buffer", 0, &other, true, 0, 1, u"Other"},
      {"nothing resolves without a main buffer", 0, &other, false, 0, 0, u"first"},
      {"cut to the buffer's capacity", 3, &other, true, -1, 1, u"Ot"},
  };
  for (const Case& k : cases) {
    changes = 0;
    const u32 h = Holder(k.main_capacity);
    Target(0x31, k.target_text);
    const u32 pair = Pair(k.live ? 0x00C10031 : 0x00C20031, 0);
    EXPECT_EQ(env.Call<u32>(kResolve, h, pair, 0u, k.index), k.result) << k.name;
    EXPECT_EQ(Get(Text(h, k.index)), k.after) << k.name;
    EXPECT_EQ(changes, static_cast<int>(k.result)) << k.name;
    EXPECT_EQ(g.Read<u32>(h + 312), 0u) << k.name << ": the reference pair is not touched";
  }
}

// A referenced text goes in through the routine at the text replacement's
// address, with the holder, the text and the index, and its answer is the
// holder's.
TEST_F(TextHolderTest, ReferencedTextsGoInThroughTheElementsTextReplacement) {
  std::vector<std::vector<u32>> heard;
  u32 answer = 0;
  F(AddressOf(routine::ReplaceElementText)).Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
    c.r3.u64 = answer;
  });
  const std::u16string text = u"Other";
  const u32 target = Target(0x33, &text), own = g.Read<u32>(target + 24);
  struct Case {
    const char* name;
    u32 main_capacity;
    bool live;
    s32 index;
    std::vector<std::vector<u32>> calls;  // the holder is filled in below
  } cases[] = {
      {"the main text", 16, true, -1, {{0, own, 0xFFFFFFFF}}},
      {"a further text", 16, true, 1, {{0, own, 1}}},
      {"nothing resolves: no text", 16, false, -1, {{0, 0, 0xFFFFFFFF}}},
      {"a further text without a main buffer", 0, true, 0, {{0, own, 0}}},
      {"nothing resolves without a main buffer: no call", 0, false, 0, {}},
  };
  for (const Case& k : cases) {
    for (const u32 a : {0u, 1u}) {
      heard.clear();
      answer = a;
      const u32 h = Holder(k.main_capacity);
      auto calls = k.calls;
      for (auto& call : calls) call[0] = h;
      const u32 result = env.Call<u32>(kResolve, h, Pair(k.live ? 0x00C10033 : 0x00C20033, 0), 0u, k.index);
      EXPECT_EQ(heard, calls) << k.name;
      EXPECT_EQ(result, calls.empty() ? 0u : a) << k.name;
      EXPECT_EQ(changes, 0) << k.name << ": the replacement announces, not the holder";
    }
  }
}

TEST_F(TextHolderTest, IndicesPastTheFurtherTextsChangeNothing) {
  for (const u32 main_capacity : {0u, 16u}) {
    const u32 h = Holder(main_capacity);
    Target(0x32, nullptr);
    EXPECT_EQ(env.Call<u32>(kResolve, h, Pair(0x00C10032, 0), 0u, 2), 0u);
    EXPECT_EQ(env.Call<u32>(kSetFromElement, h, Source(), 2), 0u);
    g.Write<u32>(g.Read<u32>(h + 328) + 4, 0);  // an empty slot
    EXPECT_EQ(env.Call<u32>(kSetFromElement, h, Source(), 1), 0u);
    EXPECT_EQ(Get(Text(h, 0)), u"first");
    EXPECT_EQ(changes, 0);
  }
}

TEST_F(TextHolderTest, ASourceElementDescribesItselfIntoTheBuffer) {
  const u32 h = Holder(16);
  description = u"oLD";
  EXPECT_EQ(env.Call<u32>(kSetFromElement, h, Source(), -1), 0u) << "differs only in letter case";
  EXPECT_EQ(Get(Text(h, -1)), u"Old");
  EXPECT_EQ(described_capacity, 16u);
  description = u"New";
  EXPECT_EQ(env.Call<u32>(kSetFromElement, h, Source(), -1), 1u);
  EXPECT_EQ(Get(Text(h, -1)), u"New");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(env.Call<u32>(kSetFromElement, h, 0u, -1), 1u) << "no source: the empty text";
  EXPECT_EQ(Get(Text(h, -1)), u"");
  // Further texts are set without a comparison.
  description = u"first";
  EXPECT_EQ(env.Call<u32>(kSetFromElement, h, Source(), 0), 1u);
  EXPECT_EQ(env.Call<u32>(kSetFromElement, h, 0u, 1), 1u);
  EXPECT_EQ(Get(Text(h, 0)), u"first");
  EXPECT_EQ(Get(Text(h, 1)), u"");
  EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace corvale::guest::script::elements
