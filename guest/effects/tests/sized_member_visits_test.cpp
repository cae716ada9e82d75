// The sized member visits over journalling fakes: every member reaches its
// routine in the walk's order with the block's reader, and no member changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

// Calls three sized visits with their callees replaced by fakes that append a line to a shared
// journal, then compares the journal with the expected calls. A visit opens a block with the
// stream handle, passes the resulting reader to its members' routines and closes the block with
// it. The reader's address is known only once the visit runs, so the expected lines must be built
// after the call.
constexpr u32 kVisitSizedHandlePair = 0x821293A0;
constexpr u32 kVisitSizedPlacedObject = 0x821293F8;

class SizedMemberVisitsTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override {
    // The block's reader is the frame the visit opens; the fake notes it.
    F(begin).Does([this](PPCContext& c, u8*) {
      // Kept for the later lines but left out of this one, which notes just the handle and the
      // number passed with it.
      reader = c.r3.u32;
      journal.push_back(Line(begin, {c.r4.u32, c.r5.u32}));
    });
    Track(end, 1);
    for (const u32 at : {skip, object_load, trace, vectors, handles, record, values, placement, script_handles,
                         handle_target, objects}) {
      Track(at, 2);
    }
  }
  // An object whose byte i is i, with the members the walks test.
  u32 Object(u32 size, u32 owned, u32 instance) {
    const u32 object = env.Alloc(size);
    // Gives neighbouring bytes different values, so a stray write is likely to show in the
    // comparison; from byte 256 on the values start again at 0.
    for (u32 i = 0; i < size; ++i) g.Write<u8>(object + i, static_cast<u8>(i));
    g.Write<u32>(object + 212, 0x2120);
    g.Write<u32>(object + 248, owned);
    g.Write<u32>(object + 260, instance);
    // Taken after the last write above, so it is the exact state the visit starts from. It holds
    // only the newest object, and `Unchanged` is meaningful for that one alone.
    snapshot.assign(g.Host(object), g.Host(object) + size);
    return object;
  }
  bool Unchanged(u32 object) {
    return std::equal(snapshot.begin(), snapshot.end(), g.Host(object));
  }

  const u32 begin = AddressOf(guest::core::routine::ChunkReaderBeginSized);
  const u32 end = AddressOf(guest::core::routine::ChunkReaderEndSized);
  const u32 skip = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized);
  const u32 object_load = AddressOf(guest::core::routine::LoadPolymorphicObject);
  const u32 trace = AddressOf(guest::script::routine::EmptyHook);
  const u32 vectors = AddressOf(guest::render::routine::TraceTwoVec3);
  const u32 handles = AddressOf(guest::render::routine::SerializeHandleArray);
  const u32 record = AddressOf(guest::world::routine::TracePairArray);
  const u32 values = AddressOf(guest::script::routine::TraceTwoValues);
  const u32 placement = AddressOf(guest::world::routine::PlacementSetPosition);
  const u32 script_handles = AddressOf(guest::script::routine::HandleArrayVisit);
  const u32 handle_target = AddressOf(guest::core::routine::SerializeHandleTarget);
  const u32 objects = AddressOf(guest::core::routine::LoadPolymorphicArray);
  u32 reader = 0;
  std::vector<u8> snapshot;
};

// Members are passed by address, so the routines get object + 8 and object + 12, not the words
// stored there.
TEST_F(SizedMemberVisitsTest, TheHandlePairVisitsItsListThenItsHandle) {
  const u32 object = Object(16, 0, 0), handle = env.Alloc(16);
  env.Call(kVisitSizedHandlePair, object, handle);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(begin, {handle, 3}), Line(handles, {object + 8, reader}),
                                                Line(handle_target, {object + 12, reader}), Line(end, {reader})}));
  EXPECT_TRUE(Unchanged(object));
}

// The base visit receives the stream handle, while the list at +88 receives the reader of the
// block already open.
TEST_F(SizedMemberVisitsTest, TheHandleListVisitsItsBaseThenEveryHandlesTarget) {
  constexpr u32 kHandleListLoadSized = 0x8212B048;
  const u32 object = Object(96, 0, 0), handle = env.Alloc(16);
  env.Call(kHandleListLoadSized, object, handle);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(begin, {handle, 1}), Line(skip, {object, handle}),
                                                Line(script_handles, {object + 88, reader}), Line(end, {reader})}));
  EXPECT_TRUE(Unchanged(object));
}

// Member visits take an address and then the reader; object loads take the reader first and then
// the stored word. The offsets do not rise steadily (+236 comes before +220, and +96 after +224),
// so the order has to be checked as a whole.
TEST_F(SizedMemberVisitsTest, ThePlacedObjectVisitsEveryMemberInOrderAndPassesBorrowedData) {
  struct Case {
    u32 owned, instance;
  };
  // Owned data and an instance; borrowed data (low bit) and no instance.
  for (const Case& c : {Case{0x2480, 0x2600}, Case{0x2481, 0}}) {
    SCOPED_TRACE(Hex(c.owned));
    journal.clear();
    const u32 object = Object(272, c.owned, c.instance), handle = env.Alloc(16);
    env.Call(kVisitSizedPlacedObject, object, handle);
    std::vector<std::string> expected{Line(begin, {handle, 10}), Line(skip, {object, handle})};
    // The low bit marks borrowed data: 0x2480 is loaded as an object, while 0x2481 is passed over
    // without a call.
    if ((c.owned & 1) == 0) expected.push_back(Line(object_load, {reader, c.owned}));
    for (const std::string& line :
         {Line(trace, {object + 160, reader}), Line(vectors, {object + 176, reader}), Line(object_load, {reader, 0x2120}),
          Line(handles, {object + 216, reader}), Line(handles, {object + 236, reader}), Line(record, {object + 220, reader}),
          Line(values, {object + 224, reader}), Line(placement, {object + 96, reader}),
          Line(handles, {object + 240, reader}), Line(script_handles, {object + 244, reader}),
          Line(handle_target, {object + 256, reader}), Line(objects, {object + 228, reader}),
          Line(trace, {object + 260, reader})}) {
      expected.push_back(line);
    }
    // The word at +260 is traced by address in both cases, but the object it refers to is loaded
    // only when the word is not 0.
    if (c.instance != 0) expected.push_back(Line(object_load, {reader, c.instance}));
    expected.push_back(Line(end, {reader}));
    EXPECT_EQ(journal, expected);
    EXPECT_TRUE(Unchanged(object));
  }
}

}  // namespace
}  // namespace corvale::guest::effects
