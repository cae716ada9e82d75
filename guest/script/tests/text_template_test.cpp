// The text template element's formatting: numbered placeholders replaced by
// numeric arguments printed as integers and by text arguments' own
// descriptions, within the output's capacity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/script/model/text_template.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Formats templates into guest memory with the object lookup and the arguments' virtuals replaced
// by fakes, then compares the text written. Arguments stores a pattern in the text object and two
// counted arrays in the element, at +16 for numbers and +24 for texts. Format prepares an output
// with a guard word behind it, calls TextTemplateFormat and reads the result, so Arguments has to
// run first. A second test drives the copy virtual of Class234 and checks which words move and
// which arrays are cloned.
class TextTemplateTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    texts = {.default_text = W("[{0:i}]"), .blank_set = W(" "), .separator_set = W(":"), .type_set = W("isx"), .close_set = W("}")};
    text_object = env.Alloc(64);
    // The lookup is handed the address of the element's handle at +8. Returning 0 plays a text
    // object that is gone.
    env.FakeAt(AddressOf(routine::ObjectHandleTableResolveTyped), "resolve").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, element + 8);
      c.r3.u64 = resolves ? text_object : 0;
    });
    describe.Does([this](PPCContext& c, u8*) {
      // Writes "ab" within the room it is given.
      const u32 room = c.r5.u32;
      u32 at = c.r4.u32;
      // One place of the room is kept for the terminator: room 2 gives "a" and a zero, and room 0
      // writes nothing at all.
      for (const char ch : std::string("ab").substr(0, room > 0 ? room - 1 : 0)) {
        g.Write<u16>(at, static_cast<u16>(ch));
        at += 2;
      }
      if (room > 0) g.Write<u16>(at, 0);
    });
    element = env.Alloc(32);
  }
  // A 16-bit text in scratch memory.
  u32 W(const std::string& s) {
    const u32 at = env.Alloc(2 * static_cast<u32>(s.size()) + 2);
    for (size_t i = 0; i < s.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), static_cast<u16>(s[i]));
    g.Write<u16>(at + 2 * static_cast<u32>(s.size()), 0);
    return at;
  }
  std::string Read(u32 at) {
    std::string s;
    for (u16 ch; (ch = g.Read<u16>(at)) != 0; at += 2) s.push_back(static_cast<char>(ch));
    return s;
  }
  // Sets the element's template (empty: the default) and its arguments.
  void Arguments(const std::string& pattern, const std::vector<float>& numbers, size_t text_count) {
    // A null template word, not an empty string, is what selects the default text.
    g.Write<u32>(text_object + 24, pattern.empty() ? 0 : W(pattern));
    std::vector<u32> n, t;
    for (const float v : numbers) {
      // A fake returns one fixed float, so each number needs its own, while the text arguments
      // share a single one.
      FakeFunction& value = env.AddFake("value");
      value.ReturnsFloat(v);
      n.push_back(Object({{13, &value}}, 16));
    }
    for (size_t i = 0; i < text_count; ++i) t.push_back(Object({{14, &describe}}, 16));
    // With the five numbers used below, this null sits at index 5: inside the array, so the index
    // is valid but there is no object to ask.
    n.push_back(0);  // a null argument at the end
    g.Write<u32>(element + 16, Counted(n));
    g.Write<u32>(element + 24, t.empty() ? 0 : Counted(t));
  }
  // The output has no spare bytes: a guard word follows its capacity, and
  // nothing may write into it.
  std::string Format(u32 capacity = 64) {
    const u32 out = env.Alloc(2 * capacity + 4);
    // The '#' shows whether the formatter wrote anything. The guard must be stored after these two
    // characters: at capacity 1 it starts at out + 2, where the zero goes, and the reverse order
    // would damage it.
    g.Write<u16>(out, '#');
    g.Write<u16>(out + 2, 0);
    g.Write<u32>(out + 2 * capacity, kGuard);
    TextTemplateFormat(g, element, out, capacity, texts);
    EXPECT_EQ(g.Read<u32>(out + 2 * capacity), kGuard) << "written past the capacity";
    return Read(out);
  }

  static constexpr u32 kGuard = 0x47474747;

  TextTemplateTexts texts;
  FakeFunction& describe = env.AddFake("describe");
  u32 element = 0, text_object = 0;
  bool resolves = true;
};

TEST_F(TextTemplateTest, PlaceholdersTakeTheirArgumentsWithinTheCapacity) {
  struct Case {
    const char* name;
    std::string pattern;
    u32 capacity;
    std::string want;
  };
  const std::vector<float> numbers = {3.9f, -2.5f, 2147483648.0f, 3e9f, -3e9f};
  Arguments("", numbers, 1);
  EXPECT_EQ(Format(), "[3]") << "the default template";
  // Six number entries make index 6 the first one out of range, and with one text argument index 1
  // is out of range too. In "{000000012:i}" just seven zeros are read as the index, which picks
  // argument 0 and prints 3; the full number 12 would print nothing. At capacity 5, "abc" leaves
  // room 2 for the text argument, so "a" and the terminator fit. The letter x prints nothing, and
  // what follows it, brace included, is copied as plain text.
  for (const Case& c : {
           Case{"truncated toward zero", "a{0:i}b{1:i}c", 64, "a3b-2c"},
           Case{"text argument", "<{0:s}>", 64, "<ab>"},
           Case{"saturated at 2^31 and above and below the range", "{2:i} {3:i} {4:i}", 64,
                "2147483647 2147483647 -2147483648"},
           Case{"index out of range", "x{6:i}y{-1:i}z{1:s}w", 64, "xyzw"},
           Case{"null argument", "x{5:i}y", 64, "xy"},  // element 5 is the null word
           Case{"unknown type letter", "{0:x rest}z", 64, " rest}z"},
           Case{"no type letter", "p{0:", 64, "p"},
           Case{"number cut to seven characters", "{000000012:i}", 64, "3"},
           Case{"capacity 1", "abc{0:i}", 1, ""},
           Case{"capacity 4", "abcdef", 4, "abc"},
           Case{"text argument at the end of the room", "abc{0:s}", 5, "abca"},
       }) {
    SCOPED_TRACE(c.name);
    Arguments(c.pattern, numbers, 1);
    EXPECT_EQ(Format(c.capacity), c.want);
  }
  // The '#' stored by Format survives, which tells "nothing written" from "an empty string
  // written".
  resolves = false;
  EXPECT_EQ(Format(), "#") << "an unresolved text object writes nothing";
}

TEST_F(TextTemplateTest, Class234sCopyCopiesTheHandleAndTheWordAndClonesBothArgumentArrays) {
  // Through Class234's copy virtual, over its cast.
  constexpr u32 kClass234CopyFrom = 0x82206898, kClass234Cast = 0x82201288;
  std::vector<std::pair<u32, u32>> cloned;
  env.FakeAt(AddressOf(guest::core::routine::CloneOwnedPtrArray), "clone").Does([&](PPCContext& c, u8*) {
    cloned.push_back({c.r3.u32, c.r4.u32});
  });
  const u32 from = env.Alloc(32), to = env.Alloc(32);
  // The cast yields the object for the source alone, so a copy that cast the target instead would
  // get null.
  env.FakeAt(kClass234Cast, "cast").Does([&](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == from ? from : 0; });
  for (u32 i = 0; i < 32; i += 4) {
    // A source word carries its own offset, so 0x108 found at +8 proves which word was copied, and
    // 0xEE marks a target word left alone.
    g.Write<u32>(from + i, 0x100 + i);
    g.Write<u32>(to + i, 0xEE);
  }
  EXPECT_EQ(env.Call<u32>(kClass234CopyFrom, to, from), to);
  EXPECT_EQ(g.Read<u32>(to + 4), 0xEEu) << "the owner stays";
  EXPECT_EQ(g.Read<u32>(to + 8), 0x108u);
  EXPECT_EQ(g.Read<u32>(to + 12), 0x10Cu);
  // Since the clone routine is a fake that just records, the pairs show that each array is cloned
  // from the same offset in the source, +16 before +24.
  EXPECT_EQ(cloned, (std::vector<std::pair<u32, u32>>{{to + 16, from + 16}, {to + 24, from + 24}}));
}

}  // namespace
}  // namespace corvale::guest::script
