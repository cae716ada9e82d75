// The object attach op: attach modes 0-3 with the attach point by name, by
// number or not found, the context matrix outside a frame, the release with
// and without turn and motion. The link and element ops: the slot command's
// element classes and integer, the linked state's start and stop, the target
// link's modes.
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/commands/tests/object_fixture.h"
#include "guest/script/managed/routines.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::kK1;
namespace sr = guest::script::routine;
namespace cr = guest::script::classes::routine;
namespace rr = guest::render::routine;

// Runs four script ops on a hand-laid guest op record, with the routines they reach replaced by
// fakes that record their arguments. A base fixture supplies the op record, a live object and the
// answers to type questions. Each op's fixture adds the guest records and fakes that op needs, and
// the release fixture builds on the attach one because both drive the same op. A case writes
// operands into the record, runs the op and checks its float answer, the recorded calls and guest
// memory. Guest memory and call logs outlive a case, so the loops restore what earlier cases
// changed before arranging the next, and clear their logs or compare call counts as differences.
constexpr u32 kType242 = 0x24200, kType187 = 0x18700, kType323 = 0x32300;
// The getters of Class242 and Class187, which the current-element lookups of
// those classes ask.
constexpr u32 kClass242GetType = 0x821AC440, kClass187GetType = 0x821DC1C8;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Reads raw words rather than floats, so that comparisons are by bit pattern and a NaN or a signed
// zero compares exactly. The size is in bytes and should be a multiple of 4: 64 gives the 16 words
// of a matrix.
std::vector<u32> Words(Guest& g, u32 at, u32 bytes) {
  std::vector<u32> words;
  for (u32 i = 0; i < bytes; i += 4) words.push_back(g.Read<u32>(at + i));
  return words;
}
u32 Bits(float f) { return std::bit_cast<u32>(f); }

// Base of the op fixtures. SetUp leaves an op whose object operand resolves and counts as active,
// so a test that wants a refusal has to break one of these conditions itself.
class ObjectOpsTest : public testing::ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    op = env.Alloc(256);
    object = LiveObject(0x00010004);
    // The attach and linked state ops read their object operand here, at +16. The slot command and
    // target link ops read it at +12, so their fixtures name the object again there.
    Names(op + 16, object);
    active = &env.FakeAt(AddressOf(sr::IsObjectActive), "active").Returns(1);
    env.FakeAt(kClass242GetType).Returns(kType242);
    env.FakeAt(kClass187GetType).Returns(kType187);
    env.FakeAt(AddressOf(guest::script::ops::routine::Class323GetType)).Returns(kType323);
    // Answers from `kinds`: r3 is the element asked about and r4 the type, one of the constants
    // the faked getters return. An element that was never registered gets an empty set from
    // operator[] and so answers 0 for every type.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "kind").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = kinds[c.r3.u32].count(c.r4.u32) != 0 ? 1 : 0;
    });
  }
  // The object's element array holds `element` at index 0; its current
  // index is `index`.
  void CurrentElement(u32 element, s8 index = 0) {
    // The array has one entry, so 0 is the only index that finds it. Tests pass -1 or 1 to miss it
    // on either side.
    g.Write<u32>(object + 724, Array({element}));
    g.Write<s8>(object + 148, index);
  }
  float Run(u32 address) { return env.Call<float>(address, op); }

  u32 op = 0, object = 0;
  FakeFunction* active = nullptr;
  std::map<u32, std::set<u32>> kinds;  // element -> the types it is of
};

// ---------------------------------------------------------------------------
// The attach op.

struct Link {
  // The arguments r3 to r7 of one LinkObjects call, in that order. `relative` is the guest address
  // of the matrix, kept so that it can be matched with the buffer the relative transform wrote to.
  u32 object, parent, index, relative, flag;
  std::vector<u32> matrix;  // the relative matrix at the call
};

// Adds a parent whose subobject at +176 answers two virtual calls: slot 36 turns an attach point
// name into an index, and slot 37 writes the matrix of an index. The op's path runs from name or
// number to index, then to the relative matrix, and ends in LinkObjects, where the result is
// captured.
class ObjectAttachOpTest : public ObjectOpsTest {
 protected:
  void SetUp() override {
    ObjectOpsTest::SetUp();
    parent = LiveObject(0x00020006);
    Names(op + 60, parent);
    // Fills the object's world matrix with 0.5, 1.5 and so on up to 15.5. All places differ, so a
    // misplaced or swapped entry shows when the release test compares the copy.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(object + 304 + 4 * i, static_cast<float>(i) + 0.5f);
    auto& index = env.AddFake("attach point").Does([this](PPCContext& c, u8*) {
      looked_up.push_back(std::string(reinterpret_cast<const char*>(base + c.r4.u32)));
      // The index is sign-extended to the full 64-bit register, so a negative one would arrive as
      // a negative number in the guest.
      c.r3.u64 = static_cast<u64>(static_cast<s64>(point_index));
    });
    point_matrix = &env.AddFake("attach matrix").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 16; ++i) g.Write<float>(c.r5.u32 + 4 * i, 100.0f + static_cast<float>(i));
    });
    g.Write<u32>(parent + 176, Vtable({{36, index.address()}, {37, point_matrix->address()}}));
    // Copies the 40 bytes of the name operand, from +104 of the op in r3, to the buffer in r4
    // without any formatting. The lookup then sees the name exactly as SetName stored it.
    format = &env.FakeAt(AddressOf(cr::FormatAttachPointName), "format").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 40; i += 4) g.Write<u32>(c.r4.u32 + i, g.Read<u32>(c.r3.u32 + 104 + i));
    });
    // Has no body, so the destination matrix is never filled in. The tests on the object's and the
    // context's placement therefore compare argument addresses and not matrix contents.
    relative = &env.FakeAt(AddressOf(guest::math::routine::Mat44RelativeTransform), "relative");
    env.FakeAt(AddressOf(sr::LinkObjects), "attach").Does([this](PPCContext& c, u8*) {
      // The matrix is read during the call, because the buffer behind r6 need not hold its
      // contents once the op has returned.
      links.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, Words(g, c.r6.u32, 64)});
    });
    detach = &env.FakeAt(AddressOf(sr::WorldEntityDetach), "detach");
  }
  // The operand is 36 bytes of text at +104 followed by a 16-bit length at +140, so the text has
  // to be shorter than 36 characters to keep its terminator. All 40 bytes are zeroed first, or the
  // tail of a longer earlier name would remain.
  void SetName(const char* text) {
    const u16 length = static_cast<u16>(std::string(text).size());
    for (u32 i = 0; i < 40; ++i) g.Write<u8>(op + 104 + i, 0);
    for (u32 i = 0; i < length; ++i) g.Write<u8>(op + 104 + i, static_cast<u8>(text[i]));
    g.Write<u16>(op + 140, length);
  }

  u32 parent = 0;
  // The index the name lookup answers. No case gives 3 as its number, so a link with index 3 must
  // have come from the lookup.
  s32 point_index = 3;
  FakeFunction *point_matrix = nullptr, *format = nullptr, *relative = nullptr, *detach = nullptr;
  std::vector<std::string> looked_up;
  std::vector<Link> links;
};

// Checks which index and which matrix reach LinkObjects for modes 0, 2 and 3. All cases run inside
// one frame with a context, so modes 0 and 2 are also shown not to pick up the context's matrix.
TEST_F(ObjectAttachOpTest, AttachModesAndTheAttachPoint) {
  const u32 context_matrix = env.Alloc(64);
  struct Case {
    const char* name;
    u32 mode;
    const char* point;
    bool index_set;
    float index;
    s32 expect_index;
    std::vector<std::string> looked_up;
    u32 placement;  // 0 = the constant matrix, 1 = the object's, 2 = the context's
  };
  // A number is truncated toward zero, 2.9 to 2 and -1.5 to -1. NaN becomes the lowest s32, and
  // 3e9, being above 2147483647, becomes the highest. With a name present the index is the
  // lookup's answer and the number is not used as an index; with neither, it is -1.
  const Case cases[] = {
      {"mode 0 by name", 0, "hand", false, 0, 3, {"hand"}, 0},
      {"mode 0 by number", 0, "", true, 2.9f, 2, {}, 0},
      {"mode 0, a negative number reaches the attach unchanged", 0, "", true, -1.5f, -1, {}, 0},
      {"mode 0, a NaN number", 0, "", true, kNaN, std::numeric_limits<s32>::min(), {}, 0},
      {"mode 0, a huge number saturates", 0, "", true, 3e9f, std::numeric_limits<s32>::max(), {}, 0},
      {"mode 0, neither name nor number", 0, "", false, 0, -1, {}, 0},
      {"mode 0, a name with a number only builds the name", 0, "hand", true, 7, 3, {"hand"}, 0},
      {"mode 2 keeps the object's placement", 2, "hand", false, 0, 3, {"hand"}, 1},
      {"mode 3 takes the context's matrix", 3, "hand", false, 0, 3, {"hand"}, 2},
  };
  EnterFrame();
  // The second argument of the relative transform has to come out as context_matrix itself, so
  // this relies on env.Alloc returning a block aligned to 16 bytes.
  g.Write<u32>(frame_context + 16, context_matrix + 8);  // aligned down to 16 bytes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(op + 12, c.mode);
    SetName(c.point);
    // A zero word at +144 means that no number is given, which differs from a number whose value
    // is 0.
    if (c.index_set) SetValue(op + 144, c.index);
    else g.Write<u32>(op + 144, 0);
    looked_up.clear();
    links.clear();
    const size_t relatives = relative->calls().size(), matrices = point_matrix->calls().size();
    EXPECT_EQ(Run(AddressOf(routine::ObjectAttachOpExecute)), kK1);
    EXPECT_EQ(looked_up, c.looked_up);
    ASSERT_EQ(links.size(), 1u);
    const Link& link = links[0];
    EXPECT_EQ(link.object, object);
    EXPECT_EQ(link.parent, parent);
    EXPECT_EQ(link.index, static_cast<u32>(c.expect_index));
    EXPECT_EQ(link.flag, 0u);
    if (c.placement == 0) {
      // The constant matrix: the title's K1 down the first three diagonal
      // places, K0 everywhere else.
      std::vector<u32> identity(16, Bits(kK0));
      // 5 * i gives places 0, 5 and 10. Place 15 stays K0, so despite the variable's name this is
      // not a full 4x4 identity.
      for (u32 i = 0; i < 3; ++i) identity[5 * i] = Bits(kK1);
      EXPECT_EQ(link.matrix, identity);
      EXPECT_EQ(relative->calls().size(), relatives);
      EXPECT_EQ(point_matrix->calls().size(), matrices);
      continue;
    }
    ASSERT_EQ(relative->calls().size(), relatives + 1);
    // Ties the three calls together: slot 37 writes the point's matrix into its r5 buffer, the
    // relative transform takes that buffer as third argument, and its destination is the matrix
    // handed to LinkObjects. A mix-up of buffers between the steps breaks one of these equalities.
    const auto& r = relative->calls().back();
    const auto& m = point_matrix->calls().back();
    EXPECT_EQ(m.r[1], static_cast<u32>(c.expect_index));
    // The placement expressed in the attach point's frame.
    EXPECT_EQ(std::vector<u64>(r.r.begin(), r.r.begin() + 3),
              (std::vector<u64>{link.relative, c.placement == 1 ? object + 304 : context_matrix, m.r[2]}));
  }
}

TEST_F(ObjectAttachOpTest, ANamedPointTakesTheNumberAsASuffix) {
  // The name is built by the op's own name formatter, not faked: its stored
  // name is a format, also without a number.
  env.RestoreLinked(AddressOf(cr::FormatAttachPointName));
  // The op's formatter reads this title text when both a name and a number are given, so it has to
  // be in guest memory before the first run.
  env.PutTitleText(guest::script::ops::title::kNameNumberFormat, "%s_%d");
  struct Case {
    const char* point;
    bool index_set;
    float index;
    std::vector<std::string> looked_up;
  };
  // With "hand" and 7.8 the number is truncated to 7 and the looked-up name is "hand_7". Without a
  // number the name still goes through the formatter, which turns "%%" into a single percent sign.
  const Case cases[] = {
      {"hand", true, 7.8f, {"hand_7"}}, {"hand", false, 0, {"hand"}}, {"50%%hand", false, 0, {"50%hand"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.looked_up[0]);
    SetName(c.point);
    if (c.index_set) SetValue(op + 144, c.index);
    else g.Write<u32>(op + 144, 0);
    looked_up.clear();
    links.clear();
    EXPECT_EQ(Run(AddressOf(routine::ObjectAttachOpExecute)), kK1);
    EXPECT_EQ(looked_up, c.looked_up);
    ASSERT_EQ(links.size(), 1u);
    // The index is the lookup's answer, 3, and not the 7 from the first case: there the number
    // only went into the name.
    EXPECT_EQ(links[0].index, 3u);
  }
}

// Separates two outcomes that both leave the object's links alone. A missing or inactive object,
// or mode 3 without a matrix to take, answers K0; a missing parent or a mode outside the known
// ones answers K1 and does nothing.
TEST_F(ObjectAttachOpTest, WhatRefusesAndWhatDoesNothing) {
  SetName("hand");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    float expect;
  };
  const Case cases[] = {
      {"no object", [this] { Names(op + 16, 0); }, kK0},
      {"an inactive object", [this] { active->Returns(0); }, kK0},
      {"no parent", [this] { Names(op + 60, 0); }, kK1},
      {"mode 4", [this] { g.Write<u32>(op + 12, 4); }, kK1},
      {"a negative mode", [this] { g.Write<u32>(op + 12, 0xFFFFFFFF); }, kK1},
      {"mode 3 outside any frame", [this] { g.Write<u32>(op + 12, 3); }, kK0},
      {"mode 3 in a frame without a context",
       [this] {
         // EnterFrame comes before the write, so that a frame is on the stack and only its context
         // pointer is null.
         g.Write<u32>(op + 12, 3);
         EnterFrame();
         g.Write<u32>(frame + 12, 0);
       },
       kK0},
      {"mode 3 with a context without a matrix",
       [this] {
         g.Write<u32>(op + 12, 3);
         EnterFrame();
         g.Write<u32>(frame_context + 16, 0);
       },
       kK0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Names(op + 16, object);
    Names(op + 60, parent);
    active->Returns(1);
    g.Write<u32>(op + 12, 0);
    // Empties the script frame stack, so that a frame entered by one case is gone before the next.
    // The case outside any frame depends on this.
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0);
    c.arrange();
    links.clear();
    EXPECT_EQ(Run(AddressOf(routine::ObjectAttachOpExecute)), c.expect);
    EXPECT_TRUE(links.empty());
    EXPECT_TRUE(detach->calls().empty());
  }
}

// Covers mode 1 of the same op, the release. With a speed given, the op takes angles from the
// world matrix, rebuilds a matrix from three angles, uses its row 1 as the direction of the motion
// and may store the rebuilt matrix as the object's local one. The detach happens in every case.
class ObjectReleaseTest : public ObjectAttachOpTest {
 protected:
  void SetUp() override {
    ObjectAttachOpTest::SetUp();
    g.Write<u32>(op + 12, 1);
    env.FakeAt(AddressOf(rr::MatrixToAngleVector), "angles").Does([this](PPCContext& c, u8*) {
      angles_of.push_back(Words(g, c.r3.u32, 64));
      // Answers 0.25, 0.5 and 0.75 as the current angles. The angles given as operands are 10, 20
      // and 30, so the arguments of the rebuild show which source was used.
      for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r4.u32 + 4 * i, 0.25f * static_cast<float>(i + 1));
    });
    // Writes only row 1, bytes 16 to 31 of the result, since that is the row the motion is built
    // from. The other rows keep whatever the buffer held.
    turn = &env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles), "turn").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r3.u32 + 16 + 4 * i, kRow1[i]);
    });
    env.FakeAt(AddressOf(flow::routine::SetMotionVelocity), "motion").Does([this](PPCContext& c, u8*) {
      motions.push_back(Words(g, c.r4.u32, 16));
      EXPECT_EQ(c.r3.u32, object);
    });
    local = &env.FakeAt(AddressOf(rr::SpatialNodeSetLocalMatrix), "local");
    element = env.Alloc(64);
    definition = env.Alloc(32);
    g.Write<u32>(element + 48, definition);
    // Bit 0x4 of the definition's word at +20 makes the object keep its turn. A case below sets
    // 0x3 instead, which shows that the two lower bits do not have this effect.
    g.Write<u32>(definition + 20, 0x4);
    kinds[element] = {kType242};
    CurrentElement(element);
  }
  static constexpr float kRow1[4] = {0.1f, -2.2f, 3.3f, 0.0f};

  u32 element = 0, definition = 0;
  FakeFunction *turn = nullptr, *local = nullptr;
  std::vector<std::vector<u32>> angles_of, motions;
};

// Each case expects exactly one detach and no new link, whatever else happens. Only a speed that
// is set and differs from K0 adds the turn and the motion.
TEST_F(ObjectReleaseTest, TurnAndMotionBeforeTheDetach) {
  struct Case {
    const char* name;
    bool speed_set;
    float speed;
    bool angles_set;
    std::function<void()> arrange;
    // `turns` means the matrix is rebuilt and the motion set; `keeps_turn` means the rebuilt
    // matrix is also stored as the object's local matrix. The second never occurs without the
    // first.
    bool turns, keeps_turn;
  };
  // A NaN compares unequal to K0, so it counts as a speed and the motion is set from it. From the
  // Class242 case down, the motion still starts, but no local matrix is stored, because no current
  // Class242 element with bit 0x4 is found.
  const Case cases[] = {
      {"no speed only detaches", false, 0, true, [] {}, false, false},
      {"a speed of K0 only detaches", true, kK0, true, [] {}, false, false},
      {"a speed turns by the given angles", true, 3.0f, true, [] {}, true, true},
      {"a speed keeps the current angles", true, 3.0f, false, [] {}, true, true},
      {"a NaN speed counts as set", true, kNaN, false, [] {}, true, true},
      {"not a Class242 element", true, 3.0f, false, [this] { kinds[element] = {kType187}; }, true, false},
      {"its definition keeps no turn", true, 3.0f, false, [this] { g.Write<u32>(definition + 20, 0x3); }, true, false},
      {"no current element", true, 3.0f, false, [this] { g.Write<s8>(object + 148, -1); }, true, false},
      {"an index past the array", true, 3.0f, false, [this] { g.Write<s8>(object + 148, 1); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back the element's type, the definition's bit and the index, each of which some case
    // changes. This has to come before `arrange`, or the case's own change would be undone.
    kinds[element] = {kType242};
    g.Write<u32>(definition + 20, 0x4);
    g.Write<s8>(object + 148, 0);
    if (c.speed_set) SetValue(op + 148, c.speed);
    else g.Write<u32>(op + 148, 0);
    for (u32 i = 0; i < 3; ++i) {
      // An angle operand holding 1 stands for an angle that is not given, and the current angle is
      // then expected in its place. The speed uses 0 for this instead.
      if (c.angles_set) SetValue(op + 152 + 4 * i, 10.0f * static_cast<float>(i + 1));
      else g.Write<u32>(op + 152 + 4 * i, 1);
    }
    c.arrange();
    motions.clear();
    angles_of.clear();
    const size_t turns = turn->calls().size(), locals = local->calls().size(), detaches = detach->calls().size();
    EXPECT_EQ(Run(AddressOf(routine::ObjectAttachOpExecute)), kK1);
    ASSERT_EQ(detach->calls().size(), detaches + 1);
    EXPECT_EQ(detach->calls().back().r[0], object);
    EXPECT_TRUE(links.empty());
    if (!c.turns) {
      EXPECT_EQ(turn->calls().size(), turns);
      EXPECT_TRUE(motions.empty());
      EXPECT_EQ(local->calls().size(), locals);
      continue;
    }
    // The angles come from a copy of the object's world matrix.
    ASSERT_EQ(angles_of.size(), 1u);
    EXPECT_EQ(angles_of[0], Words(g, object + 304, 64));
    ASSERT_EQ(turn->calls().size(), turns + 1);
    const auto& t = turn->calls().back();
    for (u32 i = 0; i < 3; ++i)
      EXPECT_EQ(static_cast<float>(t.f[i]), c.angles_set ? 10.0f * static_cast<float>(i + 1) : 0.25f * static_cast<float>(i + 1));
    // The motion: the rebuilt row 1 times the speed, in all four lanes.
    ASSERT_EQ(motions.size(), 1u);
    for (u32 i = 0; i < 4; ++i) {
      // For a speed of 3 the first lane is 0.1f * 3.0f, and the result is compared bit for bit.
      // With a NaN speed every lane is NaN, the one with 0.0f included, and only NaN-ness is
      // checked because the payload bits are not fixed.
      const float expect = kRow1[i] * c.speed;
      if (std::isnan(expect)) {
        EXPECT_TRUE(std::isnan(std::bit_cast<float>(motions[0][i])));
      } else {
        EXPECT_EQ(motions[0][i], Bits(expect)) << i;
      }
    }
    if (c.keeps_turn) {
      ASSERT_EQ(local->calls().size(), locals + 1);
      // The local matrix belongs to the node at +176 of the object, and it must be the very buffer
      // that the rebuild wrote.
      EXPECT_EQ(local->calls().back().r[0], object + 176);
      EXPECT_EQ(local->calls().back().r[1], t.r[0]);
    } else {
      EXPECT_EQ(local->calls().size(), locals);
    }
  }
}

// ---------------------------------------------------------------------------
// The element slot command op.

class ElementSlotCommandOpTest : public ObjectOpsTest {
 protected:
  void SetUp() override {
    ObjectOpsTest::SetUp();
    Names(op + 12, object);
    holder = env.Alloc(1024);
    // Sets bits above the low byte in every answer, so r3 is 0xABCD00 even when `answer` is 0. The
    // op has to test the low byte alone, or the case in which the call answers 0 would come out as
    // K1.
    slot_call = &env.AddFake("slot 20").Does([this](PPCContext& c, u8*) { c.r3.u64 = 0xABCD00 | answer; });
    slot_object = env.Alloc(16);
    g.Write<u32>(slot_object, Vtable({{20, slot_call->address()}}));
    // Answers only when asked about +176 of the holder, which the op reaches through +4 of the
    // element. Any other address yields no slot object.
    slots = &env.FakeAt(AddressOf(rr::GetSlotObject), "slot object").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == holder + 176 && has_slot_object ? slot_object : 0;
    });
  }
  // Makes an element of the given types whose +4 points to the shared holder. Each call allocates
  // a new one, so the types of earlier elements do not mix with it.
  u32 Element(std::set<u32> types) {
    const u32 element = env.Alloc(16);
    g.Write<u32>(element + 4, holder);
    kinds[element] = std::move(types);
    return element;
  }
  float Execute() { return Run(AddressOf(routine::ElementSlotCommandOpExecute)); }

  u32 holder = 0, slot_object = 0, answer = 1;
  bool has_slot_object = true;
  FakeFunction *slot_call = nullptr, *slots = nullptr;
};

// The integer and the flag passed to slot 20 depend on the element's class. Class187 always passes
// flag 0, even where the op's byte at +80 is 1, while Class323 passes that byte on.
TEST_F(ElementSlotCommandOpTest, TheElementsClassPicksTheCall) {
  struct Case {
    const char* name;
    std::set<u32> types;
    float integer;
    u8 flag;
    u32 answer;
    bool has_slot_object;
    float expect;
    std::vector<u64> call;  // integer, record, flag; empty = no call
  };
  const u32 record = 0;  // replaced by op + 64 below
  // Class187 is decided first: an element of both classes gets flag 0. The integer is truncated
  // and compared as a 32-bit pattern, so -2.5 gives -2, or 0xFFFFFFFE; NaN gives 0x80000000 and
  // 3e9 gives 0x7FFFFFFF.
  const Case cases[] = {
      {"Class187", {kType187}, 7.9f, 1, 1, true, kK1, {7, record, 0}},
      {"Class187, the call answers 0", {kType187}, 7.9f, 0, 0, true, kK0, {7, record, 0}},
      {"Class187 without a slot object", {kType187}, 7.9f, 0, 1, false, kK0, {}},
      {"Class323 passes the flag", {kType323}, -2.5f, 1, 1, true, kK1, {static_cast<u32>(-2), record, 1}},
      {"both classes take the Class187 call", {kType187, kType323}, 1.0f, 1, 1, true, kK1, {1, record, 0}},
      {"another class", {kType242}, 1.0f, 1, 1, true, kK0, {}},
      {"a NaN integer", {kType187}, kNaN, 0, 1, true, kK1, {0x80000000u, record, 0}},
      {"a huge integer saturates", {kType187}, 3e9f, 0, 1, true, kK1, {0x7FFFFFFFu, record, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurrentElement(Element(c.types));
    SetValue(op + 56, c.integer);
    g.Write<u8>(op + 80, c.flag);
    answer = c.answer;
    has_slot_object = c.has_slot_object;
    const size_t calls = slot_call->calls().size();
    EXPECT_EQ(Execute(), c.expect);
    if (c.call.empty()) {
      EXPECT_EQ(slot_call->calls().size(), calls);
      continue;
    }
    ASSERT_EQ(slot_call->calls().size(), calls + 1);
    const auto& call = slot_call->calls().back();
    EXPECT_EQ(call.r[0], slot_object);
    // The middle value of `call` is left out here and op + 64 is compared directly, because the
    // op's address is known only at run time.
    EXPECT_EQ(std::vector<u64>(call.r.begin() + 1, call.r.begin() + 4),
              (std::vector<u64>{c.call[0], op + 64, c.call[2]}));
  }
}

TEST_F(ElementSlotCommandOpTest, NoCurrentElementAnswersK0) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"no object", [this] { Names(op + 12, 0); }},
      {"an inactive object", [this] { active->Returns(0); }},
      {"a negative index", [this] { CurrentElement(Element({kType187}), -1); }},
      {"an index past the array", [this] { CurrentElement(Element({kType187}), 1); }},
      {"no array", [this] { g.Write<u32>(object + 724, 0); }},
      {"an empty entry", [this] { CurrentElement(0); }},
  };
  SetValue(op + 56, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Names(op + 12, object);
    active->Returns(1);
    // Starts each case from a valid Class187 element that would lead to a call, so K0 can only
    // come from the one thing `arrange` breaks.
    CurrentElement(Element({kType187}));
    c.arrange();
    EXPECT_EQ(Execute(), kK0);
    EXPECT_TRUE(slot_call->calls().empty());
  }
}

// ---------------------------------------------------------------------------
// The linked state op.

class LinkedStateOpTest : public ObjectOpsTest {
 protected:
  void SetUp() override {
    ObjectOpsTest::SetUp();
    // Leaves r3 alone while `mover` is true, so the cast answers the object it was given;
    // otherwise it answers null.
    env.FakeAt(AddressOf(cr::FamilyF12BaseDynamicCast), "cast").Does([this](PPCContext& c, u8*) {
      if (!mover) c.r3.u64 = 0;
    });
    owner = env.Alloc(1024);
    state = env.Alloc(256);
    // The linked state record is reached through two pointers, +4 of the object to its owner and
    // +748 of the owner to the record. The refusal test cuts each of them in turn.
    g.Write<u32>(object + 4, owner);
    g.Write<u32>(owner + 748, state);
    destroy = &env.AddFake("destroy");
    owned = LiveObject(0x00050002);
    g.Write<u32>(owned, Vtable({{9, destroy->address()}}));
    class24 = &env.FakeAt(AddressOf(sr::OwnedRefGetAsClass24), "Class24").Returns(0x7000);
    start = &env.FakeAt(AddressOf(cr::StartOwnerMotion), "start").Does([this](PPCContext& c, u8*) {
      // Reads the last two arguments from the guest stack, at +84 and +92 from r1. This has to
      // happen during the call, while the caller's stack frame is still in place.
      stacked.push_back({g.Read<u32>(c.r1.u32 + 84), g.Read<u32>(c.r1.u32 + 92)});
    });
  }
  // Prepares a stop: flag 0x8 in the op, and a state with bits 0x3, a nonzero word at +180 and a
  // handle to an owned object at +200. With these values every change the stop makes is visible.
  void Stopping(u32 handle) {
    g.Write<u32>(op + 12, 0x8);
    g.Write<u32>(state + 96, 0x3);
    g.Write<u32>(state + 180, 0x1234);
    g.Write<u32>(state + 200, handle);
  }
  float Execute() { return Run(AddressOf(routine::LinkedStateOpExecute)); }

  u32 owner = 0, state = 0, owned = 0;
  bool mover = true;
  FakeFunction *destroy = nullptr, *class24 = nullptr, *start = nullptr;
  std::vector<std::pair<u32, u32>> stacked;
};

TEST_F(LinkedStateOpTest, TheStopClearsTheStateAndReleasesWhatItOwns) {
  struct Case {
    const char* name;
    u32 handle;
    size_t destroyed;
  };
  // The low half of a handle picks the table entry and the high half must match the object there.
  // 0x00070002 leads to the same entry as 0x00050002, but its high half differs, so nothing is
  // destroyed; the handle field is cleared all the same.
  const Case cases[] = {{"a live owned object", 0x00050002, 1}, {"a stale handle", 0x00070002, 0}, {"no handle", 0, 0}};
  g.Write<u32>(op + 60, 0);  // no element: the stop does not need one
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stopping(c.handle);
    const size_t destroyed = destroy->calls().size();
    EXPECT_EQ(Execute(), kK1);
    // Only bit 0x1 is cleared, 0x3 becoming 0x2, so the record's other flags survive a stop.
    EXPECT_EQ(g.Read<u32>(state + 96), 0x2u);
    EXPECT_EQ(g.Read<u32>(state + 180), 0u);
    EXPECT_EQ(g.Read<u32>(state + 200), 0u);
    EXPECT_EQ(destroy->calls().size() - destroyed, c.destroyed);
    if (c.destroyed != 0) {
      EXPECT_EQ(destroy->calls().back().r[1], 1u);
    }
  }
  EXPECT_TRUE(class24->calls().empty());
  EXPECT_TRUE(start->calls().empty());
}

// Every refusal answers K0 and leaves the state record as Stopping filled it. An owned object is
// destroyed only once all the checks have passed.
TEST_F(LinkedStateOpTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"no object", [this] { Names(op + 16, 0); }},
      {"an inactive object", [this] { active->Returns(0); }},
      {"not a FamilyF12Base", [this] { mover = false; }},
      {"a stop without an owner", [this] { g.Write<u32>(object + 4, 0); }},
      {"a stop without a linked state record", [this] { g.Write<u32>(owner + 748, 0); }},
      {"a start without a Class24 element",
       [this] {
         g.Write<u32>(op + 12, 0);
         class24->Returns(0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Names(op + 16, object);
    active->Returns(1);
    mover = true;
    g.Write<u32>(object + 4, owner);
    g.Write<u32>(owner + 748, state);
    class24->Returns(0x7000);
    Stopping(0x00050002);
    // Runs after Stopping because the last case replaces the stop flag it wrote with 0 to get a
    // start.
    c.arrange();
    EXPECT_EQ(Execute(), kK0);
    EXPECT_EQ(Words(g, state + 96, 4), std::vector<u32>{0x3});
    EXPECT_EQ(g.Read<u32>(state + 180), 0x1234u);
    EXPECT_EQ(g.Read<u32>(state + 200), 0x00050002u);
    EXPECT_TRUE(destroy->calls().empty());
    EXPECT_TRUE(start->calls().empty());
  }
}

TEST_F(LinkedStateOpTest, TheStartHandsOnTheElementFloatsAndFlags) {
  struct Case {
    u32 flags;
    std::vector<u64> registers;  // r7..r10: flags 0x2, 0x1, 0x4, 0x10
    u32 fifth;                   // flag 0x20
    bool floats;
  };
  // Each flag is tried alone, so a swapped pair would show up. 0x37 is all five together, 0x20 +
  // 0x10 + 0x4 + 0x2 + 0x1; it leaves out 0x8, which would make the op a stop.
  const Case cases[] = {
      {0x0, {0, 0, 0, 0}, 0, false}, {0x2, {1, 0, 0, 0}, 0, true},  {0x1, {0, 1, 0, 0}, 0, false},
      {0x4, {0, 0, 1, 0}, 0, false}, {0x10, {0, 0, 0, 1}, 0, false}, {0x20, {0, 0, 0, 0}, 1, true},
      {0x37, {1, 1, 1, 1}, 1, false},
  };
  const u32 a = ObjectCommandTest::Element(0.0), b = ObjectCommandTest::Element(0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    g.Write<u32>(op + 12, c.flags);
    if (c.floats) {
      g.Write<u32>(op + 80, a);
      g.Write<u32>(op + 84, b);
    } else {
      g.Write<u32>(op + 80, 0);
      g.Write<u32>(op + 84, 0);
    }
    evaluated.clear();
    stacked.clear();
    EXPECT_EQ(Execute(), kK1);
    EXPECT_EQ(class24->calls().back().r[0], op + 60);
    EXPECT_EQ(class24->calls().back().r[1], 1u);
    const auto& call = start->calls().back();
    EXPECT_EQ(call.r[0], object);
    EXPECT_EQ(call.r[1], 0x7000u);
    // r[0] is r3, so this range is r7 to r10. The two registers skipped, r5 and r6, are the places
    // the two float arguments take up in the guest's calling convention.
    EXPECT_EQ(std::vector<u64>(call.r.begin() + 4, call.r.end()), c.registers);
    ASSERT_EQ(stacked.size(), 1u);
    EXPECT_EQ(stacked[0], (std::pair<u32, u32>{c.fifth, op + 88}));
    if (c.floats) {
      EXPECT_EQ(evaluated, (std::vector<u32>{b, a}));  // the second float first
      EXPECT_EQ(call.f[0], 0.0);
      EXPECT_EQ(call.f[1], 0.0);
    } else {
      // A float operand that is absent gets a default, K0 for the first and K1 for the second.
      EXPECT_EQ(static_cast<float>(call.f[0]), kK0);
      EXPECT_EQ(static_cast<float>(call.f[1]), kK1);
    }
  }
  // The floats' values are handed on as the elements answer them.
  SetValue(op + 80, 1.25f);
  SetValue(op + 84, -6.5f);
  // The flags of the last case, 0x37, still stand for this run. The two values differ in sign and
  // size, so swapped floats would be noticed.
  EXPECT_EQ(Execute(), kK1);
  EXPECT_EQ(static_cast<float>(start->calls().back().f[0]), 1.25f);
  EXPECT_EQ(static_cast<float>(start->calls().back().f[1]), -6.5f);
}

// The start is the owner's motion start: from the Class24 element it starts
// the owner's motion record (+748), whose bit 0x1 it sets, with bit 0x200 as
// the op's flag 0x20 and the op's argument record kept when its +8 is set.
TEST_F(LinkedStateOpTest, TheStartStartsTheOwnersMotionFromTheElement) {
  env.RestoreLinked(AddressOf(cr::StartOwnerMotion));
  const u32 source = env.Alloc(128);
  // The entry count sits in the word just before the first entry, so the array pointer is moved 4
  // bytes into the block and the count of 1 goes to entries - 4.
  const u32 entries = env.Alloc(8) + 4;
  g.Write<u32>(entries - 4, 1);
  g.Write<u32>(source + 88, entries);
  class24->Returns(source);
  env.FakeAt(AddressOf(sr::GetRefreshedSubobject)).Returns(env.Alloc(64));
  FakeFunction& orientation = env.FakeAt(AddressOf(guest::render::routine::KeyPathSampleOrientation));
  env.FakeAt(AddressOf(guest::render::routine::PolylinePointAtParam));
  g.Write<u32>(op + 88 + 8, 1);
  for (const u32 flags : {0x20u, 0x0u}) {
    SCOPED_TRACE(flags);
    g.Write<u32>(op + 12, flags);
    g.Write<u32>(state + 96, 0x2);
    // A leftover value that the start has to replace with the address of the op's argument record.
    g.Write<u32>(state + 196, 0xBAD);
    EXPECT_EQ(Execute(), kK1);
    // The record starts with 0x2 and ends with 0x1 or 0x201, so the start also drops bit 0x2
    // instead of only adding its own bits.
    EXPECT_EQ(g.Read<u32>(state + 96), flags != 0 ? 0x201u : 0x1u);
    EXPECT_EQ(g.Read<u32>(state + 196), op + 88);
    EXPECT_EQ(orientation.calls().back().r[0], source);
  }
}

// ---------------------------------------------------------------------------
// The target link op.

class TargetLinkOpTest : public ObjectOpsTest {
 protected:
  void SetUp() override {
    ObjectOpsTest::SetUp();
    Names(op + 12, object);
    record = env.Alloc(64);
    // Gives each word its own value, 0xEE000000 plus its offset, so a stray write anywhere in the
    // 64 bytes is detected.
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(record + i, 0xEE000000 + i);
    g.Write<u32>(object + 720, record);
    target = LiveObject(0x00060003);
    targets = &env.FakeAt(AddressOf(sr::ElementRefGetAsClass461), "Class461").Returns(target);
    // The fake writes nothing, so a successful link leaves the record unchanged here and is
    // recognised by this call alone.
    set = &env.FakeAt(AddressOf(guest::script::managed::routine::InitHandleRecord), "set");
  }
  float Execute() { return Run(AddressOf(routine::TargetLinkOpExecute)); }

  u32 record = 0, target = 0;
  FakeFunction *targets = nullptr, *set = nullptr;
};

// The op answers K1 in every case, including those where it does nothing, so the outcome has to be
// read from the record and the recorded calls.
TEST_F(TargetLinkOpTest, LinkClearAndTheOtherModes) {
  const std::vector<u32> untouched = Words(g, record, 64);
  std::vector<u32> cleared = untouched;
  // A clear zeroes the first five words, bytes 0 to 19, and leaves the remaining 44 bytes as they
  // were.
  for (u32 i = 0; i < 5; ++i) cleared[i] = 0;
  struct Case {
    const char* name;
    u32 mode;
    std::function<void()> arrange;
    bool links;
    bool clears;
    // How many times the target operand is evaluated. It is 1 in mode 0 even when the link record
    // is missing, and 0 in the other modes.
    size_t targets;
  };
  const Case cases[] = {
      {"link to a live target", 0, [] {}, true, false, 1},
      {"a target whose handle no longer resolves", 0,
       [this] { g.Write<u32>(guest::core::title::kHandleTable + 4 * 3, 0); }, false, false, 1},
      {"no target", 0, [this] { targets->Returns(0); }, false, false, 1},
      {"no link record", 0, [this] { g.Write<u32>(object + 720, 0); }, false, false, 1},
      {"clear, without evaluating the target", 1, [] {}, false, true, 0},
      {"clear without a link record", 1, [this] { g.Write<u32>(object + 720, 0); }, false, false, 0},
      {"mode 2", 2, [] {}, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(record + i, untouched[i / 4]);
    g.Write<u32>(object + 720, record);
    // Entry 3 is the low half of the target's handle 0x00060003. One case empties it, and without
    // this line the target would stay unresolvable afterwards.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * 3, target);
    targets->Returns(target);
    g.Write<u32>(op + 56, c.mode);
    c.arrange();
    const size_t sets = set->calls().size(), asked = targets->calls().size();
    EXPECT_EQ(Execute(), kK1);
    EXPECT_EQ(targets->calls().size() - asked, c.targets);
    EXPECT_EQ(Words(g, record, 64), c.clears ? cleared : untouched);
    ASSERT_EQ(set->calls().size() - sets, c.links ? 1u : 0u);
    if (c.links) {
      // The link is made with the target's handle and not its address, so the handle is what the
      // third argument has to be.
      EXPECT_EQ(std::vector<u64>(set->calls().back().r.begin(), set->calls().back().r.begin() + 3),
                (std::vector<u64>{record, object, 0x00060003}));
    }
  }
  EXPECT_EQ(targets->calls().back().r[0], op + 60);
  EXPECT_EQ(targets->calls().back().r[1], 1u);
}

// Mode 1 would zero the first word of the record, so finding it intact shows that the object is
// checked before the mode acts. In the first pass the object is missing although the activity fake
// would answer 1; in the second it is present but inactive.
TEST_F(TargetLinkOpTest, NoActiveObjectAnswersK0) {
  for (const bool present : {false, true}) {
    Names(op + 12, present ? object : 0);
    active->Returns(present ? 0 : 1);
    g.Write<u32>(op + 56, 1);
    EXPECT_EQ(Execute(), kK0);
    EXPECT_EQ(g.Read<u32>(record), 0xEE000000u);
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands
