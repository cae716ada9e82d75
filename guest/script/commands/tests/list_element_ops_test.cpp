// The target-point and list-element ops: the activity guard, the linked
// state's point target by index or by formatted name, the Class471 element
// target (an exact class match; the target object's flags cleared even
// without a target), and the list element's nine modes: the ramp (a duration
// below a frame jumps; the tick count rounded to single), item and object
// targets, the node scalar's flag bits, the integer value written twice, the
// flag, and an element of the wrong class left alone.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/memory_snapshots.h"
#include "guest/script/commands/tests/object_fixture.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::ChangedWords;
using testing::kK1;
namespace sr = guest::script::routine;
namespace title = guest::core::title;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Type words that are only compared. The subclass, Class504, Class226 and plain elements all
// report kOtherType, so an exact type match accepts the Class471 element alone.
constexpr u32 kClass471Type = 0x40D00471, kClass226Type = 0x40D00226, kOtherType = 0x40D00999;
constexpr u32 kTargetHandle = 0x00020002, kItemHandle = 0x00030003;
constexpr s32 kTicksPerSecond = 30;
constexpr float kTickScale = 0.016666668f;
constexpr s32 kTicksPerFrame = 2;
// An exact binary fraction, so the floor compares equal after the store, and 0.125 lies below it.
constexpr float kFloor = 0.25f;
// Covers the highest element field checked here, the flag byte at +53.
constexpr u32 kElementBytes = 64;

// Sets up one object whose list holds five elements, one for each way a class check can turn out,
// plus a target object and an item. The ops share one command block but read it by different
// layouts, so each test fills in the offsets its own op uses.
class ListElementOpsTest : public testing::ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    env.PutTitle<s32>(title::kTimebaseFrequency, kTicksPerSecond);
    env.PutTitle<float>(title::kTickScale, kTickScale);
    env.PutTitle<float>(title::kFloatEpsilon, kFloor);
    g.Write<s32>(title::kTicksPerFrame, kTicksPerFrame);
    // Active by default; the guard test is the one that turns it off.
    active = &env.FakeAt(AddressOf(sr::IsObjectActive), "active").Returns(1);
    op = env.Alloc(192);
    object = LiveObject(0x00010001);
    target = LiveObject(kTargetHandle);
    item = LiveObject(kItemHandle);
    // The target's node knows the attach point "arm#" as 7 and no other.
    auto& find = env.AddFake("find point").Does([this](PPCContext& c, u8*) {
      // The lookup object lies inside the target at +176, so its address also tells which object
      // was asked.
      EXPECT_EQ(c.r3.u32, target + 176);
      EXPECT_EQ(c.r5.u32, 0u);
      // A name is its text followed by a 16-bit length at +36, and the length decides how much is
      // read.
      const std::string name(reinterpret_cast<const char*>(g.Host(c.r4.u32)), g.Read<u16>(c.r4.u32 + 36));
      looked_up.push_back(name);
      // An unknown name gives -1 over the full 64-bit register, which reads as -1 at any narrower
      // width too.
      c.r3.u64 = name == "arm#" ? 7 : static_cast<u64>(-1);
    });
    // The lookup is a virtual call through the entry at +36 of the vtable.
    g.Write<u32>(target + 176, Vtable({{36, find.address()}}));
    // The name formatter appends '#' to the base text.
    format = &env.FakeAt(AddressOf(guest::script::ops::routine::FormatIndexedName), "format")
                  .Does([this](PPCContext& c, u8*) {
                    std::string text(reinterpret_cast<const char*>(g.Host(c.r5.u32)));
                    text += '#';
                    std::memcpy(g.Host(c.r4.u32), text.c_str(), text.size() + 1);
                    g.Write<u16>(c.r4.u32 + 36, static_cast<u16>(text.size()));
                  });
    // Keeps the address of each item reference, so the tests can check which command field it came
    // from, and answers 0 when item_present is off.
    env.FakeAt(AddressOf(sr::OwnedRefGetAsClass67), "item").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, 1u);
      item_refs.push_back(c.r3.u32);
      c.r3.u64 = item_present ? item : 0;
    });
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(1);
    attached = &env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner), "attach");
    // The classes: Class471 by its own descriptor, Class504 and Class226 by
    // their casts.
    env.FakeAt(AddressOf(guest::script::ops::routine::Class471GetType)).Returns(kClass471Type);
    env.FakeAt(AddressOf(guest::script::ops::routine::Class226GetType)).Returns(kClass226Type);
    // On a match r3 is left alone, so the cast returns the element it was given; otherwise it
    // returns 0.
    env.FakeAt(AddressOf(guest::script::classes::routine::Class504DynamicCast)).Does([this](PPCContext& c, u8*) {
      if (!class504.contains(c.r3.u32)) c.r3.u64 = 0;
    });
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) {
      // Says yes only for Class226 elements asked about Class226. That element's own type word is
      // kOtherType, so the op has to ask this routine rather than compare types.
      c.r3.u64 = c.r4.u32 == kClass226Type && class226.contains(c.r3.u32) ? 1 : 0;
    });
    // Functions for vtable entry 0, through which an element tells its type.
    auto& own_type = env.AddFake("471 type").Returns(kClass471Type);
    auto& sub_type = env.AddFake("subclass type").Returns(kOtherType);
    element471 = Element(own_type.address());
    subclass = Element(sub_type.address());
    element504 = Element(sub_type.address());
    element226 = Element(sub_type.address());
    plain = Element(sub_type.address());
    class504 = {element504};
    class226 = {element226};
    flagged = env.Alloc(1024);
    // Two flag bytes, both 1, in an object that the Class471 and Class504 elements share at +12. A
    // test can then see which op clears them.
    g.Write<u16>(flagged + 716, 0x0101);
    g.Write<u32>(element471 + 12, flagged);
    g.Write<u32>(element504 + 12, flagged);
    node = env.Alloc(256);
    g.Write<u32>(element226 + 12, node);
    // The order fixes the indices used below: 0 is the Class471, 1 its subclass, 2 the Class504, 3
    // the Class226 and 4 an element of none of these.
    g.Write<u32>(object + 740, Array({element471, subclass, element504, element226, plain}));
  }
  u32 Element(u32 type_function) {
    const u32 e = env.Alloc(kElementBytes);
    g.Write<u32>(e, Vtable({{0, type_function}}));
    // Starts at 4 to spare the vtable word. The pattern makes a field that was never written
    // differ from one set to 0.
    for (u32 i = 4; i < kElementBytes; i += 4) g.Write<u32>(e + i, 0xA5A5A5A5);
    return e;
  }
  std::vector<u8> Snapshot(u32 at, u32 size) const { return testing::Snapshot(g, at, size); }
  void Name(u32 at, const std::string& text) {
    // The text and its terminator have to fit in the 36 bytes before the length, or the length
    // would overwrite them.
    std::memcpy(g.Host(at), text.c_str(), text.size() + 1);
    g.Write<u16>(at + 36, static_cast<u16>(text.size()));
  }
  float Run(u32 address) { return env.Call<float>(address, op); }

  u32 op = 0, object = 0, target = 0, item = 0;
  u32 element471 = 0, subclass = 0, element504 = 0, element226 = 0, plain = 0, flagged = 0, node = 0;
  bool item_present = true;
  std::set<u32> class504, class226;
  std::vector<std::string> looked_up;
  std::vector<u32> item_refs;
  FakeFunction *active = nullptr, *format = nullptr, *attached = nullptr;
};

TEST_F(ListElementOpsTest, EachOpNeedsAnActiveObject) {
  const u32 state = env.Alloc(256);
  // Linked so that a guard that let the op through would have a state to change.
  g.Write<u32>(object + 748, state);
  struct Op {
    const char* name;
    // Where the command keeps its object reference: +12 for the element target op, +16 for the
    // other two.
    u32 address, object_slot;
  };
  const Op ops[] = {{"StateTargetOp", AddressOf(routine::StateTargetOpExecute), 16},
                    {"ListElementTargetOp", AddressOf(routine::ListElementTargetOpExecute), 12},
                    {"ListElementOp", AddressOf(routine::ListElementOpExecute), 16}};
  for (const Op& o : ops) {
    SCOPED_TRACE(o.name);
    named.clear();
    // Each pass has one reason to fail: first no object while the activity check would say yes,
    // then an object that is not active.
    for (const bool present : {false, true}) {
      Names(op + o.object_slot, present ? object : 0);
      active->Returns(present ? 0 : 1);
      const auto before = Snapshot(element471, kElementBytes);
      const auto state_before = Snapshot(state, 256);
      ForgetEvaluated();
      EXPECT_EQ(Run(o.address), kK0);
      // The object reference is the first thing evaluated, and the size check after it shows that
      // it is also the last.
      EXPECT_EQ(Evaluated().at(0), (std::pair<u32, u32>{op + o.object_slot, 1}));
      EXPECT_EQ(Evaluated().size(), 1u) << "nothing else is evaluated";
      EXPECT_EQ(Snapshot(element471, kElementBytes), before);
      EXPECT_EQ(Snapshot(state, 256), state_before);
    }
  }
}

// ---------------------------------------------------------------------------
// StateTargetOp.

TEST_F(ListElementOpsTest, TheStateTargetIsSetByIndexOrByNameAndCleared) {
  const u32 state = env.Alloc(256);
  g.Write<u32>(object + 748, state);
  Names(op + 16, object);
  struct Case {
    std::string name;
    s32 mode;
    bool has_target;
    std::string point_name;
    bool number_set;
    float number;
    u32 handle;
    s32 point;  // at +208
    std::vector<std::string> looked_up;
  };
  // A value no row writes, so a state left alone can be told from one that was set or cleared.
  const u32 kept = 0x5EEDC0DE;
  // Mode 0 sets the handle and the point, mode 1 writes 0 and -1, and other modes keep both words.
  // With an empty name the number is the point itself, 3.7 giving 3; with a name, the formatted
  // name is looked up and an unknown one stores -1.
  const Case cases[] = {
      {"no name, no number: the integer of K0", 0, true, "", false, 0, kTargetHandle, 0, {}},
      {"no name: the number itself, truncated", 0, true, "", true, 3.7f, kTargetHandle, 3, {}},
      {"no name: a negative number", 0, true, "", true, -2.0f, kTargetHandle, -2, {}},
      {"a name with its number appended", 0, true, "arm", true, 2.0f, kTargetHandle, 7, {"arm#"}},
      {"a name the node does not know", 0, true, "leg", false, 0, kTargetHandle, -1, {"leg#"}},
      {"no target: left as it was", 0, false, "arm", false, 0, kept, static_cast<s32>(kept), {}},
      {"clear", 1, true, "arm", false, 0, 0, -1, {}},
      {"another mode does nothing", 2, true, "arm", false, 0, kept, static_cast<s32>(kept), {}},
      {"a negative mode does nothing", -1, true, "arm", false, 0, kept, static_cast<s32>(kept), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<s32>(op + 12, c.mode);
    Names(op + 60, c.has_target ? target : 0);
    Name(op + 104, c.point_name);
    // Empties the number first, so a row without one does not inherit the value of the row before.
    g.Write<u32>(op + 144, 0);
    if (c.number_set) SetValue(op + 144, c.number);
    g.Write<u32>(state + 204, kept);
    g.Write<u32>(state + 208, kept);
    looked_up.clear();
    const size_t formats = format->calls().size();
    const auto before = Snapshot(state, 256);
    // K1 says that the op ran, not that it wrote: a missing target and an unknown mode return it
    // too.
    EXPECT_EQ(Run(AddressOf(routine::StateTargetOpExecute)), kK1);
    EXPECT_EQ(g.Read<u32>(state + 204), c.handle);
    EXPECT_EQ(g.Read<s32>(state + 208), c.point);
    EXPECT_EQ(looked_up, c.looked_up);
    const auto changed = ChangedWords(before, Snapshot(state, 256));
    // +204 holds the target handle and +208 the point; the rest of the state has to keep its
    // bytes.
    for (const u32 at : changed) EXPECT_TRUE(at == 204 || at == 208) << at;
    if (!c.looked_up.empty()) {
      ASSERT_EQ(format->calls().size(), formats + 1);
      EXPECT_EQ(format->calls().back().r[2], op + 104) << "the base text";
      EXPECT_EQ(format->calls().back().r[3], op + 144) << "the number";
    }
  }
  // Without a linked state record nothing is written, and the op still acts.
  g.Write<u32>(object + 748, 0);
  g.Write<s32>(op + 12, 1);
  // Clear mode would write both words, so this run shows that a missing state is skipped rather
  // than treated as a failure.
  EXPECT_EQ(Run(AddressOf(routine::StateTargetOpExecute)), kK1);
}

// ---------------------------------------------------------------------------
// ListElementTargetOp.

TEST_F(ListElementOpsTest, TheElementTargetNeedsAClass471ItselfInsideTheList) {
  Names(op + 12, object);
  // A target is present, so a K0 below comes from the element and not from a missing target.
  Names(op + 84, target);
  g.Write<u32>(op + 60, 2);  // a mode that does nothing
  struct Case {
    std::string name;
    s32 index;
    float expect;
  };
  // The list has five elements, so index 5 is the first one outside it. The derived class at index
  // 1 is refused because the type has to be equal, not merely related.
  const Case cases[] = {
      {"the Class471", 0, kK1},   {"a class derived from it", 1, kK0}, {"a Class504", 2, kK0},
      {"index -1", -1, kK0},      {"the count", 5, kK0},              {"far past the list", 0x7FFFFFFF, kK0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<s32>(op + 56, c.index);
    EXPECT_EQ(Run(AddressOf(routine::ListElementTargetOpExecute)), c.expect);
  }
  g.Write<u32>(object + 740, 0);
  g.Write<s32>(op + 56, 0);
  EXPECT_EQ(Run(AddressOf(routine::ListElementTargetOpExecute)), kK0) << "no list";
}

TEST_F(ListElementOpsTest, TheElementTargetWritesTheObjectOrTheItemTarget) {
  Names(op + 12, object);
  g.Write<s32>(op + 56, 0);
  // The text already ends in '#', because this op looks the name up as it stands. Through the
  // formatter it would become "arm##" and give -1.
  Name(op + 128, "arm#");
  struct Case {
    std::string name;
    u32 mode;
    bool present;  // the target object or the item
    u32 at36, at40;
    u16 at44;
    s16 at46;
    bool flags_cleared;
  };
  // Mode 0 writes the object handle at +40, zeroes +36 and +44 and stores the point at +46. Mode 1
  // writes the item handle at +36, zeroes +40, sets +44 to 1 and leaves +46 alone, which is why
  // the fill pattern 0xA5A5 is expected there.
  const Case cases[] = {
      {"the object target", 0, true, 0, kTargetHandle, 0x0000, 7, true},
      {"no target object: handle 0, no point, flags still cleared", 0, false, 0, 0, 0x0000, -1, true},
      {"the item", 1, true, kItemHandle, 0, 0x0001, static_cast<s16>(0xA5A5), false},
      {"no item", 1, false, 0, 0, 0x0001, static_cast<s16>(0xA5A5), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 4; i < kElementBytes; i += 4) g.Write<u32>(element471 + i, 0xA5A5A5A5);
    // The fill has just overwritten the link at +12, which the op follows to clear the flags, so
    // it is put back.
    g.Write<u32>(element471 + 12, flagged);
    g.Write<u16>(flagged + 716, 0x0101);
    g.Write<u32>(op + 60, c.mode);
    Names(op + 84, c.present ? target : 0);
    item_present = c.present;
    const auto before = Snapshot(element471, kElementBytes);
    EXPECT_EQ(Run(AddressOf(routine::ListElementTargetOpExecute)), kK1);
    EXPECT_EQ(g.Read<u32>(element471 + 36), c.at36);
    EXPECT_EQ(g.Read<u32>(element471 + 40), c.at40);
    EXPECT_EQ(g.Read<u16>(element471 + 44), c.at44);
    EXPECT_EQ(g.Read<s16>(element471 + 46), c.at46);
    // The words are four bytes wide, so a change to the point at +46 is reported under 44.
    for (const u32 at : ChangedWords(before, Snapshot(element471, kElementBytes)))
      EXPECT_TRUE(at == 36 || at == 40 || at == 44) << at;
    EXPECT_EQ(g.Read<u16>(flagged + 716), c.flags_cleared ? 0x0000 : 0x0101);
  }
  // This op takes its item from +64; the list element op below takes it from +108.
  EXPECT_EQ(item_refs.back(), op + 64);
}

// ---------------------------------------------------------------------------
// ListElementOp.

class ListElementOpTest : public ListElementOpsTest {
 protected:
  void SetUp() override {
    ListElementOpsTest::SetUp();
    Names(op + 16, object);
    Name(op + 128, "arm#");
  }
  // Takes mode and index in place of an address and hides the base's Run(). The index goes in as a
  // float, because the op reads it from a parameter.
  float Run(u32 mode, u32 index) {
    g.Write<u32>(op + 12, mode);
    SetValue(op + 60, static_cast<float>(index));
    return ListElementOpsTest::Run(AddressOf(routine::ListElementOpExecute));
  }
};

TEST_F(ListElementOpTest, TheIndexIsTheParametersIntegerInsideTheList) {
  struct Case {
    std::string name;
    float index;
    float expect;
    bool flagged;  // mode 8 raised the flag of the Class504 at index 2
  };
  // The float is truncated toward zero, so 2.9 picks index 2. NaN becomes the lowest integer and
  // 2^31 the highest; both lie outside the five elements and give K0.
  const Case cases[] = {
      {"2", 2.0f, kK1, true},     {"2.9 truncates", 2.9f, kK1, true}, {"-1", -1.0f, kK0, false},
      {"the count", 5.0f, kK0, false}, {"NaN", kNaN, kK0, false},     {"2^31 saturates", 2147483648.0f, kK0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u8>(element504 + 53, 0);
    // Mode 8 raises a byte in the element it reaches, which shows directly whether index 2 was
    // picked.
    g.Write<u32>(op + 12, 8);
    SetValue(op + 60, c.index);
    EXPECT_EQ(ListElementOpsTest::Run(AddressOf(routine::ListElementOpExecute)), c.expect);
    EXPECT_EQ(g.Read<u8>(element504 + 53), c.flagged ? 1 : 0);
  }
}

TEST_F(ListElementOpTest, TheRampJumpsBelowAFrameAndElseStepsByTheTickSpan) {
  const float target_value = 5.0f, current = 2.0f;
  SetValue(op + 168, target_value);
  struct Case {
    std::string name;
    float seconds;
    s32 ticks;  // 0 or less: a jump
  };
  // Ticks are seconds times 30, truncated: 0.02 s gives 0.6 and so 0, and -1 s gives -30. Any
  // count below 1 makes the value jump.
  const Case cases[] = {
      {"below a frame", 0.02f, 0},
      {"no duration (K0)", kK0, 0},
      {"negative", -1.0f, -30},
      {"one second", 1.0f, 30},
      // 30 x 0.7f is 20.99999964 before the product is rounded to single.
      {"0.7 s: the tick product rounded to single", 0.7f, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.seconds == kK0) {
      // An empty parameter word reads as K0, so this row tests a missing duration rather than a
      // stored zero.
      g.Write<u32>(op + 172, 0);
    } else {
      SetValue(op + 172, c.seconds);
    }
    g.Write<float>(element226 + 16, current);
    // A leftover step, so the jump has to reset it to K0 and a ramp has to replace it.
    g.Write<float>(element226 + 24, 9.0f);
    EXPECT_EQ(Run(0, 3), kK1);
    EXPECT_EQ(g.Read<float>(element226 + 20), target_value);
    if (c.ticks < 1) {
      // The element keeps the current value at +16, the target at +20 and the step at +24. A jump
      // puts the target in the current value at once.
      EXPECT_EQ(g.Read<float>(element226 + 16), target_value);
      EXPECT_EQ(g.Read<float>(element226 + 24), kK0);
    } else {
      // The step in single precision, from the tick count.
      const float span = (static_cast<float>(c.ticks) * kTickScale) / (static_cast<float>(kTicksPerFrame) * kTickScale);
      EXPECT_EQ(g.Read<float>(element226 + 16), current);
      // One second is 30 ticks at 2 per frame, so about 15 frames, and going from 2 to 5 takes a
      // step of about 0.2. The bits are compared, so the same operations in another order could
      // fail by a rounding.
      EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(element226 + 24)), std::bit_cast<u32>((target_value - current) / span));
    }
  }
}

TEST_F(ListElementOpTest, TheItemAndObjectTargetsWantAClass504) {
  struct Case {
    std::string name;
    u32 mode;
    bool present;
    u32 at36, at40;
    u16 at44;
    s16 at46;
  };
  // The writes match the element target op's, but the modes are numbered one higher: 1 is the item
  // and 2 the object with its point.
  const Case cases[] = {
      {"item", 1, true, kItemHandle, 0, 0x0001, static_cast<s16>(0xA5A5)},
      {"no item", 1, false, 0, 0, 0x0001, static_cast<s16>(0xA5A5)},
      {"object and point", 2, true, 0, kTargetHandle, 0x0000, 7},
      {"no object", 2, false, 0, 0, 0x0000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item_present = c.present;
    Names(op + 64, c.present ? target : 0);
    // Both elements are refilled, as the Class471 serves below as the one that has to stay
    // untouched. The link at +12 is restored after each fill.
    for (const u32 e : {element504, element471}) {
      for (u32 i = 4; i < kElementBytes; i += 4) g.Write<u32>(e + i, 0xA5A5A5A5);
      g.Write<u32>(e + 12, flagged);
    }
    g.Write<u16>(flagged + 716, 0x0101);
    const auto before = Snapshot(element504, kElementBytes);
    EXPECT_EQ(Run(c.mode, 2), kK1);
    EXPECT_EQ(g.Read<u32>(element504 + 36), c.at36);
    EXPECT_EQ(g.Read<u32>(element504 + 40), c.at40);
    EXPECT_EQ(g.Read<u16>(element504 + 44), c.at44);
    EXPECT_EQ(g.Read<s16>(element504 + 46), c.at46);
    for (const u32 at : ChangedWords(before, Snapshot(element504, kElementBytes)))
      EXPECT_TRUE(at == 36 || at == 40 || at == 44) << at;
    EXPECT_EQ(g.Read<u16>(flagged + 716), 0x0101) << "the object target clears no flags here";
    // The Class471 at index 0 is not a Class504: K1, untouched.
    const auto other = Snapshot(element471, kElementBytes);
    // An element of the wrong class still gives K1; an index outside the list gives K0.
    EXPECT_EQ(Run(c.mode, 0), kK1);
    EXPECT_EQ(Snapshot(element471, kElementBytes), other);
  }
  EXPECT_EQ(item_refs.back(), op + 108);
}

TEST_F(ListElementOpTest, NodeScalarModesSetTheirFlagBitsAndRaiseTheValue) {
  struct Case {
    std::string name;
    u32 mode;
    float value;
    float stored;
    u16 bits;
  };
  // Mode 3 sets the bits of modes 4, 5 and 6 together: 0x20 + 0x40 + 0x80 = 0xE0. A value below
  // the floor, and NaN as well, is stored as the floor.
  const Case cases[] = {
      {"3: all three bits", 3, 2.5f, 2.5f, 0xE0},
      {"4", 4, 2.5f, 2.5f, 0x20},
      {"5", 5, 2.5f, 2.5f, 0x40},
      {"6", 6, 2.5f, 2.5f, 0x80},
      {"below the floor", 4, 0.125f, kFloor, 0x20},
      {"NaN takes the floor", 6, kNaN, kFloor, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetValue(op + 168, c.value);
    // Starting from all ones and from all zeros shows both that old mode bits are cleared and that
    // the others stay. Mode 4 turns 0xFFFF into 0xFF3F, and 0x0000 into 0x0020.
    for (const u16 old : {u16{0xFFFF}, u16{0x0000}}) {
      g.Write<u16>(node + 200, old);
      const size_t attaches = attached->calls().size();
      EXPECT_EQ(Run(c.mode, 3), kK1);
      EXPECT_EQ(g.Read<float>(node + 196), c.stored);
      EXPECT_EQ(g.Read<u16>(node + 200), static_cast<u16>((old & 0xFF1F) | c.bits)) << "the other bits are kept";
      // The node is attached once per run, whatever its bits were before.
      ASSERT_EQ(attached->calls().size(), attaches + 1);
      EXPECT_EQ(attached->calls().back().r[0], node);
    }
  }
  // Not a Class226: K1 and nothing done.
  const size_t attaches = attached->calls().size();
  // Index 2 holds the Class504, whose +12 link leads to another object than the node.
  EXPECT_EQ(Run(3, 2), kK1);
  EXPECT_EQ(attached->calls().size(), attaches);
}

TEST_F(ListElementOpTest, TheIntegerValueMarksOnlyAChange) {
  // Starts from a known 0 in place of the fill pattern, so that 5 is a change.
  g.Write<s32>(element504 + 48, 0);
  struct Step {
    float value;
    s32 stored;
    u8 changed;
  };
  // The steps build on each other. 5.9 truncates to 5 and marks a change; 5.0 gives 5 again and
  // sets the mark back to 0. NaN converts to the lowest integer, so storing it a second time
  // counts as no change.
  const Step steps[] = {{5.9f, 5, 1}, {5.0f, 5, 0}, {-5.5f, -5, 1}, {kNaN, std::numeric_limits<s32>::min(), 1},
                        {kNaN, std::numeric_limits<s32>::min(), 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    SetValue(op + 168, s.value);
    const auto before = Snapshot(element504, kElementBytes);
    EXPECT_EQ(Run(7, 2), kK1);
    EXPECT_EQ(g.Read<s32>(element504 + 48), s.stored);
    EXPECT_EQ(g.Read<u8>(element504 + 52), s.changed);
    for (const u32 at : ChangedWords(before, Snapshot(element504, kElementBytes))) EXPECT_TRUE(at == 48 || at == 52) << at;
  }
}

TEST_F(ListElementOpTest, TheFlagAndModesOutsideTheNineTouchOnlyWhatTheySay) {
  const auto before = Snapshot(element504, kElementBytes);
  EXPECT_EQ(Run(8, 2), kK1);
  auto expect = before;
  // The byte held 0xA5 from the fill, so the flag is set to 1 and not merely left nonzero.
  expect[53] = 1;
  EXPECT_EQ(Snapshot(element504, kElementBytes), expect);
  // The first value past the nine modes, and the largest, which would be -1 if the mode were read
  // as signed. Both return K1 and leave the element as mode 8 left it.
  for (const u32 mode : {9u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Run(mode, 2), kK1);
    EXPECT_EQ(Snapshot(element504, kElementBytes), expect) << mode;
  }
  // The flag on an element that is not a Class504.
  const auto other = Snapshot(plain, kElementBytes);
  // Index 4 holds the plain element, which the cast turns down.
  EXPECT_EQ(Run(8, 4), kK1);
  EXPECT_EQ(Snapshot(plain, kElementBytes), other);
}

}  // namespace
}  // namespace corvale::guest::script::commands
