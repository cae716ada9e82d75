// The component target ops: every mode on two components of one key (a
// component of another key and one of another class left alone), the checks
// that refuse before any component changes, an empty key, and the stop at a
// component whose list index is out of bounds.
#include <functional>
#include <string>
#include <vector>

#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/component_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {
namespace {

using testing::kK0;
using testing::kK1;
namespace cr = guest::script::classes::routine;

constexpr u32 kConstraintType = 0x0B850000;
constexpr u32 kNodeEntryType = 0x02700000;
constexpr u32 kOtherType = 0x0EEE0000;
constexpr testing::Key kKey{0x1111, 0x2222};
constexpr u32 kObjectHandle = 0x00010001, kListHandle = 0x00020002, kTargetHandle = 0x00030003;
// The dead handle has the low half of the locator's, 4, under another high half: its table slot is
// in use, but by an object with a different handle.
constexpr u32 kLocatorHandle = 0x00040004, kDeadHandle = 0x00050004;

// Both ops read the same fields: the object at +12, the key at +56, the mode at +80, a handle at
// +84, the target object at +88 and a point name at +132. SetUp gives them usable values, so a
// test changes just what its row is about.
class ComponentTargetOpsTest : public testing::ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    env.FakeAt(AddressOf(cr::ClassB85311E8GetType)).Returns(kConstraintType);
    env.FakeAt(AddressOf(cr::Class270GetType)).Returns(kNodeEntryType);
    env.FakeAt(AddressOf(guest::render::routine::GetVmxConstants), "constants").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 16; ++i) g.Write<float>(c.r3.u32 + 4 * i, kConstant[i]);
    });
    op = env.Alloc(192);
    object = World(kObjectHandle);
    target = World(kTargetHandle);
    LiveObject(kLocatorHandle);
    // Two entries make the list indexes 0 and 1 valid and 2 the first one out of bounds.
    ListOwner(kListHandle, 2);
    Names(op + 12, object);
    Names(op + 88, target);
    keys[op + 56] = kKey;
    Name(op + 132, "hip");
    g.Write<u32>(op + 84, kLocatorHandle);
    SetValue(op + 172, 2.5f);
    context_matrix = env.Alloc(64);
    for (u32 i = 0; i < 16; ++i) g.Write<float>(context_matrix + 4 * i, 100.0f + static_cast<float>(i));
    EnterFrame();
    g.Write<u32>(frame_context + 16, context_matrix);
  }
  // Two components of the op's key and class, then one of another key and
  // one of another class.
  void AddComponents(u32 type) {
    first = Component(object, type, kKey, 0, kListHandle);
    second = Component(object, type, kKey, 1, kListHandle);
    // The last two differ from a matching component in one respect each, the key or the class, so
    // a body that skips either test changes one of them.
    other_key = Component(object, type, {0x1111, 0x3333}, 0, kListHandle);
    other_class = Component(object, kOtherType, kKey, 0, kListHandle);
    for (const u32 c : {first, second, other_key, other_class}) Fill(c);
  }
  // Marks bytes +56..+239 so that every field a body leaves shows.
  void Fill(u32 component) {
    // Filling starts at +56 so that the fields in front of it, which the walk needs to find and
    // match the component, stay intact.
    for (u32 i = 56; i < 240; ++i) g.Write<u8>(component + i, 0xEE);
  }
  std::vector<u8> Bytes(u32 component) const {
    std::vector<u8> out(256);
    for (u32 i = 0; i < 256; ++i) out[i] = g.Read<u8>(component + i);
    return out;
  }
  std::vector<float> Matrix(u32 component) const {
    std::vector<float> out(16);
    for (u32 i = 0; i < 16; ++i) out[i] = g.Read<float>(component + 80 + 4 * i);
    return out;
  }
  float Run(u32 address) { return env.Call<float>(address, op); }
  // A new active object named by the op, and the op's parameters as set up.
  void Fresh() {
    // A new object has no components yet, so those of earlier rows are out of reach. The mode at
    // +80 is not reset here: a caller writes it afterwards.
    object = World(next_handle++);
    inactive.clear();
    Names(op + 12, object);
    Names(op + 88, target);
    keys[op + 56] = kKey;
    g.Write<u32>(op + 84, kLocatorHandle);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
    g.Write<u32>(frame_context + 16, context_matrix);
  }

  // An identity but for the last number: 1.5 tells the sixteen constants fetched from the routine
  // from a unit matrix built in place.
  static constexpr float kConstant[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f};
  u32 op = 0, object = 0, target = 0, context_matrix = 0;
  u32 next_handle = 0x00100010;
  u32 first = 0, second = 0, other_key = 0, other_class = 0;
};

TEST_F(ComponentTargetOpsTest, TargetOpGivesEveryModesTargetToEachComponentOfTheKey) {
  AddComponents(kConstraintType);
  std::vector<float> constant(kConstant, kConstant + 16), context(16);
  for (u32 i = 0; i < 16; ++i) context[i] = 100.0f + static_cast<float>(i);
  struct Case {
    u32 mode;
    u16 kind, variant;
    u32 handle, object;
    s16 point;
    bool from_context;
  };
  const s16 hip = PointOf('h');
  // The modes run in threes: kind is mode % 3 + 1 and variant is mode / 3 + 1, so mode 5 is kind
  // 3, variant 2. Kind 1 stores the target's handle in the object field and looks up the named
  // point, kind 2 copies the op's handle, and kind 3 takes the frame context's matrix.
  const Case cases[] = {
      {0, 1, 1, 0, kTargetHandle, hip, false}, {1, 2, 1, kLocatorHandle, 0, -1, false}, {2, 3, 1, 0, 0, -1, true},
      {3, 1, 2, 0, kTargetHandle, hip, false}, {4, 2, 2, kLocatorHandle, 0, -1, false}, {5, 3, 2, 0, 0, -1, true},
      {6, 1, 3, 0, kTargetHandle, hip, false}, {7, 2, 3, kLocatorHandle, 0, -1, false}, {8, 3, 3, 0, 0, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    // Marked again for each mode, or a value left by the mode before could pass for one written
    // now.
    for (const u32 component : {first, second, other_key, other_class}) Fill(component);
    const auto key_bytes = Bytes(other_key), class_bytes = Bytes(other_class);
    g.Write<u32>(op + 80, c.mode);
    EXPECT_EQ(Run(AddressOf(routine::ComponentTargetOpExecute)), kK1);
    for (const u32 component : {first, second}) {
      EXPECT_EQ(g.Read<u16>(component + 64), c.kind);
      EXPECT_EQ(g.Read<u16>(component + 66), c.variant);
      EXPECT_EQ(g.Read<u32>(component + 68), c.handle);
      EXPECT_EQ(g.Read<u32>(component + 72), c.object);
      EXPECT_EQ(g.Read<s16>(component + 76), c.point);
      EXPECT_EQ(Matrix(component), c.from_context ? context : constant);
      EXPECT_EQ(g.Read<float>(component + 232), 2.5f);
      EXPECT_EQ(g.Read<u8>(component + 78), 0xEE);   // between the fields
      EXPECT_EQ(g.Read<u8>(component + 144), 0xEE);  // past the matrix
    }
    EXPECT_EQ(Bytes(other_key), key_bytes);
    EXPECT_EQ(Bytes(other_class), class_bytes);
  }
}

TEST_F(ComponentTargetOpsTest, TargetOpRefusesBeforeAnyComponentChanges) {
  struct Case {
    std::string name;
    u32 mode;
    std::function<void()> arrange;
    float expect;
  };
  // Mode 9 gives kK0 when a component is reached but kK1 under an empty key, so an unknown mode is
  // refused at the component and not up front. A missing target, handle or context matrix is
  // refused in a mode that uses it.
  const Case cases[] = {
      {"no object", 1, [&] { Names(op + 12, 0); }, kK0},
      {"an inactive object", 1, [&] { inactive.insert(object); }, kK0},
      {"mode 0 without a target object", 0, [&] { Names(op + 88, 0); }, kK0},
      {"mode 4 with a dead handle", 4, [&] { g.Write<u32>(op + 84, kDeadHandle); }, kK0},
      {"mode 7 without a handle", 7, [&] { g.Write<u32>(op + 84, 0); }, kK0},
      {"mode 2 outside any frame", 2, [&] { g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0); }, kK0},
      {"mode 8 with a context without a matrix", 8, [&] { g.Write<u32>(frame_context + 16, 0); }, kK0},
      {"mode 9 reaching a component", 9, [] {}, kK0},
      {"an empty key", 0, [&] { keys[op + 56] = {0, 0}; }, kK1},
      {"mode 9 with an empty key", 9, [&] { keys[op + 56] = {0, 0}; }, kK1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    AddComponents(kConstraintType);
    const auto before = Bytes(first);
    g.Write<u32>(op + 80, c.mode);
    // The row's change comes after the components are made with kKey, and the captures are by
    // reference, so it acts on this row's object.
    c.arrange();
    EXPECT_EQ(Run(AddressOf(routine::ComponentTargetOpExecute)), c.expect);
    EXPECT_EQ(Bytes(first), before);
  }
}

TEST_F(ComponentTargetOpsTest, BothOpsStopAtAComponentOutsideItsOwnersList) {
  ListOwner(0x00060006, 0);  // holds no entries
  struct Stop {
    std::string name;
    s8 index;
    u32 list_handle;
    bool stops;
  };
  // With two entries, index 2 stops the walk; with none, index 0 already does. A negative index is
  // below either count and is let through.
  const Stop stops[] = {
      {"an index at the count", 2, kListHandle, true},
      {"a list owner without entries", 0, 0x00060006, true},
      {"a list owner that is gone", 0, 0x00070007, true},
      {"a negative index", -1, kListHandle, false},
  };
  for (const u32 type : {kConstraintType, kNodeEntryType}) {
    const u32 address = type == kConstraintType ? AddressOf(routine::ComponentTargetOpExecute) : AddressOf(routine::ComponentPointOpExecute);
    for (const Stop& s : stops) {
      SCOPED_TRACE(s.name + (type == kConstraintType ? ", target op" : ", point op"));
      Fresh();
      const u32 kept = Component(object, type, kKey, 1, kListHandle);
      const u32 stop = Component(object, type, kKey, s.index, s.list_handle);
      const u32 later = Component(object, type, kKey, 0, kListHandle);
      for (const u32 component : {kept, stop, later}) Fill(component);
      // Mode 1 makes both ops write kind 2 at +64, so the same checks serve both.
      g.Write<u32>(op + 80, 1);
      EXPECT_EQ(Run(address), kK1);
      EXPECT_EQ(g.Read<u16>(kept + 64), 2);
      EXPECT_EQ(g.Read<u16>(stop + 64), s.stops ? 0xEEEE : 2);
      // The component after the stop is a valid one. Its marks staying shows that the walk ends
      // there and does not pass on to the next.
      EXPECT_EQ(g.Read<u16>(later + 64), s.stops ? 0xEEEE : 2);
    }
  }
}

TEST_F(ComponentTargetOpsTest, PointOpSetsEachModesTargetAndCopiesItsHandleUntested) {
  AddComponents(kNodeEntryType);
  struct Case {
    std::string name;
    u32 mode, handle_word;
    bool target;
    u32 handle, object;
    u16 kind;
    s16 point;
  };
  // Mode 1 leaves the point field alone, hence the fill value 0xEEEE there, and copies a dead
  // handle as it is. Mode 0 without a target still writes: object 0 and point -1.
  const Case cases[] = {
      {"mode 0", 0, kLocatorHandle, true, 0, kTargetHandle, 1, PointOf('h')},
      {"mode 0 without a target", 0, kLocatorHandle, false, 0, 0, 1, -1},
      {"mode 1", 1, kLocatorHandle, true, kLocatorHandle, 0, 2, static_cast<s16>(0xEEEE)},
      {"mode 1 with a dead handle", 1, kDeadHandle, true, kDeadHandle, 0, 2, static_cast<s16>(0xEEEE)},
      {"mode 2: the owner's point", 2, kLocatorHandle, true, 0, 0, 3, PointOf('h')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const u32 component : {first, second, other_key, other_class}) Fill(component);
    const auto key_bytes = Bytes(other_key), class_bytes = Bytes(other_class);
    g.Write<u32>(op + 80, c.mode);
    g.Write<u32>(op + 84, c.handle_word);
    Names(op + 88, c.target ? target : 0);
    points.clear();
    EXPECT_EQ(Run(AddressOf(routine::ComponentPointOpExecute)), kK1);
    for (const u32 component : {first, second}) {
      EXPECT_EQ(g.Read<u32>(component + 56), c.handle);
      EXPECT_EQ(g.Read<u32>(component + 60), c.object);
      EXPECT_EQ(g.Read<u16>(component + 64), c.kind);
      EXPECT_EQ(g.Read<s16>(component + 66), c.point);
      EXPECT_EQ(g.Read<u8>(component + 68), 0xEE);
    }
    if (c.mode == 2) {
      // The lookup runs on the owner's node with the op's name.
      ASSERT_EQ(points.size(), 2u);
      EXPECT_EQ(points[0].second, op + 132);
    }
    EXPECT_EQ(Bytes(other_key), key_bytes);
    EXPECT_EQ(Bytes(other_class), class_bytes);
  }
  for (const u32 component : {first, second}) Fill(component);
  const auto before = Bytes(first);
  // A mode past 2 changes nothing here and still answers kK1, unlike the target op, which gives
  // kK0 for its unknown mode 9.
  g.Write<u32>(op + 80, 3);
  EXPECT_EQ(Run(AddressOf(routine::ComponentPointOpExecute)), kK1);
  EXPECT_EQ(Bytes(first), before);
  Names(op + 12, 0);
  EXPECT_EQ(Run(AddressOf(routine::ComponentPointOpExecute)), kK0);
}

}  // namespace
}  // namespace corvale::guest::script::commands
