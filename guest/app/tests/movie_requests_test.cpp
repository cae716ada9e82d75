// Movie requests: the play-movie action over its source modes, its network
// notice and its local name, and the play-movie message applied by a peer.
#include <cmath>
#include <cstring>
#include <deque>

#include "guest/app/movies.h"
#include "guest/app/tests/world_test.h"
#include "guest/core/objects.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {
namespace {

// What one call of PlayMovie received. Name and key are copied out of guest memory during the
// call, so later reuse of the caller's buffers can't change them.
struct Played {
  u32 state;
  std::string name;
  u32 skippable;
  u32 source;
  WorldKey key;
  u32 parameter;
  double float_parameter;
};

// PlayMovie is replaced by a recorder, so no movie starts: `played` holds the local requests and
// `sent` the notices to peers. The tests fill in the action, call Run() and compare the two lists.
// Neither list is cleared between runs within a test unless the test does so, hence the indices 0
// and 1.
class MovieRequestTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.FakeAt(AddressOf(guest::app::routine::PlayMovie)).Does([this](PPCContext& c, u8*) {
      played.push_back(Played{c.r3.u32, std::string(reinterpret_cast<const char*>(g.Host(c.r4.u32))), c.r5.u32,
                              c.r6.u32, g.At<WorldKey>(c.r7.u32), c.r8.u32, c.f[1]});
      c.r3.u64 = 1;
    });
    // Copies the message while the call is running, as it is only known to be valid then.
    Tracked(AddressOf(guest::script::routine::LookupRegisteredAndCall), "send", 0x600, [this](PPCContext& c, u8*) {
      sent.push_back(g.At<PlayMovieMessage>(c.r4.u32));
      EXPECT_EQ(c.r3.u32, 2u);
      c.r3.u64 = 0x600;
    });
    Tracked(AddressOf(guest::script::routine::CallRegistryIfSet), "registry");
    Tracked(AddressOf(guest::script::routine::CheckStateGate), "gate", 1);
    // Lets every cast succeed by handing back the object it was given. The test of a failing cast
    // replaces this with one that gives 0.
    Tracked(AddressOf(guest::core::routine::SharedBaseDynamicCast), "cast", 0, [](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32; });
    Tracked(AddressOf(guest::script::routine::DescribeToString), "describe", 0, [this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r5.u32, 256u);
      std::strcpy(reinterpret_cast<char*>(g.Host(c.r4.u32)), "described");
    });
    // A 2 x 2 key table; each entry's key is {10 + i, 20 + j}.
    Tracked(AddressOf(guest::script::routine::GetKeyTableItem), "search", 0, [this](PPCContext& c, u8*) {
      table_codes.push_back(c.r5.u32);
      const s32 i = static_cast<s32>(c.r3.u32), j = static_cast<s32>(c.r4.u32);
      if (i < 0 || i > 1 || j < 0 || j > 1) {
        c.r3.u64 = 0;
        return;
      }
      const u32 entry = Zeroed(16);
      g.At<WorldKey>(entry + 8) = WorldKey{10u + static_cast<u32>(i), 20u + static_cast<u32>(j)};
      c.r3.u64 = entry;
    });

    // The zeroed action is the plainest one: source mode 0, no handles and no elements. Tests add
    // only what they need.
    action = Zeroed(sizeof(PlayMovieAction));
    std::memcpy(Action().text, "intro", 6);
    Action().skippable = 1;
    target = Registered(7);
  }

  PlayMovieAction& Action() { return g.At<PlayMovieAction>(action); }
  // An object registered in the handle table under `index`.
  u32 Registered(u32 index) {
    // Sets up both halves of the handle check: the table slot leads to the object, and the object
    // holds its full handle. For index 7 that is 0x10007. The handle 0x20007 leads to the same
    // slot but doesn't match the word in the object, so it counts as stale.
    const u32 object = Zeroed(128);
    g.Write<u32>(object + kObjectHandleOffset, 0x10000 | index);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    return object;
  }
  // An element whose evaluation gives `value`.
  u32 FloatElement(float value) {
    // An element is evaluated through slot 13 of its table, with the result in the first float
    // register.
    const u32 element = ObjectWithTable(16, 16);
    env.AddFake();
    Slot(element, 13, "float element", 0, [value](PPCContext& c, u8*) { c.f[1] = value; });
    return element;
  }
  void Run() { env.Call<float>(AddressOf(guest::app::routine::ExecutePlayMovieAction), action); }

  u32 action = 0;
  u32 target = 0;
  std::vector<Played> played;
  std::vector<PlayMovieMessage> sent;
  std::vector<u32> table_codes;
};

// ModeCase takes this class in its function pointer, and the class takes ModeCase as its parameter
// type, so one of them has to be declared ahead.
class MovieModeTest;

struct ModeCase {
  const char* name;
  s32 mode;
  // A plain function pointer, so the lambdas in the list below can't capture anything and get all
  // they need from the fixture passed in.
  void (*arrange)(MovieModeTest&);
  bool plays;
  int source;  // 0 none, 1 the object, 2 its field +88
  WorldKey key;
  // The code the key table must be asked with, or ~0u to leave the lookups unchecked.
  u32 table_code;
};

// The members of the base fixture are protected. These public accessors open them to Indices() and
// to the lambdas, which are not members.
class MovieModeTest : public MovieRequestTest, public ::testing::WithParamInterface<ModeCase> {
 public:
  PlayMovieAction& A() { return Action(); }
  u32 Target() const { return target; }
  Guest& G() { return g; }
  u32 World() const { return world; }
  u32 Float(float v) { return FloatElement(v); }
};

TEST_P(MovieModeTest, ChoosesTheSourceOrTheKey) {
  const ModeCase& c = GetParam();
  Action().source_mode = c.mode;
  // Both handles are valid in every case, whatever the mode, so a source that comes from the wrong
  // field would show. The arrange step has to come after this, or its changes, such as a zero
  // handle, would be overwritten.
  Action().object_handle = 0x10007;
  Action().field_handle = 0x10007;
  if (c.arrange) c.arrange(*this);
  Run();
  ASSERT_EQ(played.size(), c.plays ? 1u : 0u);
  EXPECT_EQ(sent.size(), 1u) << "the notice goes out before any check";
  if (c.table_code != ~0u) {
    // Comparing the whole list also shows that the table was searched just once.
    EXPECT_EQ(table_codes, (std::vector<u32>{c.table_code}));
  }
  if (!c.plays) return;
  // Mode 1 passes the object itself and mode 2 the address 88 bytes into it.
  const u32 source = c.source == 0 ? 0 : c.source == 1 ? target : target + 88;
  EXPECT_EQ(played[0].source, source);
  EXPECT_EQ(played[0].key, c.key);
  EXPECT_EQ(played[0].state, session);
  EXPECT_EQ(played[0].skippable, 1u);
}

void Indices(MovieModeTest& t, float i, float j) {
  t.A().index_elements[0] = t.Float(i);
  t.A().index_elements[1] = t.Float(j);
}

// Modes 4, 5 and 6 look up a key with table codes 2, 1 and 0. Float indices are cut, not rounded:
// 1.0 and 0.9 become 1 and 0, giving {11, 20}. Missing elements count as index 0. A NaN or an
// index past the table still reaches the lookup, hence the expected code 2, but finds no entry and
// plays nothing. The stale cases change the handle in the object, not the one in the action.
INSTANTIATE_TEST_SUITE_P(
    Modes, MovieModeTest,
    ::testing::Values(
        ModeCase{"Mode0", 0, nullptr, true, 0, {}, ~0u}, ModeCase{"Mode7", 7, nullptr, true, 0, {}, ~0u},
        ModeCase{"Mode1Object", 1, nullptr, true, 1, {}, ~0u},
        ModeCase{"Mode1Stale", 1, [](MovieModeTest& t) { t.G().Write<u32>(t.Target() + 68, 0x20007); }, false, 0, {}, ~0u},
        ModeCase{"Mode1NoHandle", 1, [](MovieModeTest& t) { t.A().object_handle = 0; }, false, 0, {}, ~0u},
        ModeCase{"Mode2Field", 2, nullptr, true, 2, {}, ~0u},
        ModeCase{"Mode2Stale", 2, [](MovieModeTest& t) { t.G().Write<u32>(t.Target() + 68, 0x20007); }, false, 0, {}, ~0u},
        ModeCase{"Mode3Key", 3, [](MovieModeTest& t) { t.A().key = WorldKey{5, 6}; }, true, 0, {5, 6}, ~0u},
        ModeCase{"Mode3ZeroKey", 3, nullptr, false, 0, {}, ~0u},
        ModeCase{"Mode3NoWorld", 3,
                 [](MovieModeTest& t) {
                   // The key is a good one, so the absent world is the only reason left for not
                   // playing.
                   t.A().key = WorldKey{5, 6};
                   t.G().Write<u32>(guest::core::title::kGlobalStateObject, 0);
                 },
                 false, 0, {}, ~0u},
        ModeCase{"Mode4", 4, [](MovieModeTest& t) { Indices(t, 1.0f, 0.9f); }, true, 0, {11, 20}, 2},
        ModeCase{"Mode5", 5, [](MovieModeTest& t) { Indices(t, 0.0f, 1.0f); }, true, 0, {10, 21}, 1},
        ModeCase{"Mode6NoElements", 6, nullptr, true, 0, {10, 20}, 0},
        ModeCase{"Mode4IndexPastTable", 4, [](MovieModeTest& t) { Indices(t, 2.0f, 0.0f); }, false, 0, {}, 2},
        ModeCase{"Mode4NegativeIndex", 4, [](MovieModeTest& t) { Indices(t, 0.0f, -1.0f); }, false, 0, {}, 2},
        ModeCase{"Mode4NaNIndex", 4, [](MovieModeTest& t) { Indices(t, std::nanf(""), 0.0f); }, false, 0, {}, 2},
        ModeCase{"Mode4NoWorld", 4, [](MovieModeTest& t) { t.G().Write<u32>(guest::core::title::kGlobalStateObject, 0); }, false, 0,
                 {}, ~0u}),
    [](const auto& info) { return std::string(info.param.name); });

// The notice goes out unless the game is networked without the fourth form.
TEST_F(MovieRequestTest, NetworkNoticeFollowsTheGlobalFlags) {
  // Bit 0 silences the notice and bit 2 brings it back: 1 and 3 send nothing, while 5, which is 4
  // + 1, sends. The movie plays locally in all five cases.
  for (const auto& [flags, sends] : std::vector<std::pair<u32, bool>>{{0, true}, {1, false}, {5, true}, {4, true}, {3, false}}) {
    SCOPED_TRACE(flags);
    sent.clear();
    played.clear();
    g.Write<u32>(guest::core::title::kNetModeWord, flags);
    Run();
    ASSERT_EQ(sent.size(), sends ? 1u : 0u);
    EXPECT_EQ(played.size(), 1u);
    if (!sends) continue;
    EXPECT_EQ(sent[0].vtable, guest::app::title::kMessageVtable);
    EXPECT_STREQ(sent[0].name, "intro");
    EXPECT_EQ(sent[0].skippable, 1);
    EXPECT_EQ(sent[0].source_handle, 0u);
    EXPECT_EQ(sent[0].parameter, 0u);
    // The log is not cleared after a case that sends nothing. A count of one in the case of 5
    // therefore also shows that the case of 1 before it made no registry call.
    EXPECT_EQ(CountOf("registry"), 1u);
    order.clear();
  }
}

TEST_F(MovieRequestTest, RefusedGateEndsTheActionAfterTheNotice) {
  Fake(AddressOf(guest::script::routine::CheckStateGate)).Returns(0);
  Tracked(AddressOf(guest::script::routine::CheckStateGate), "gate", 0x100);  // only the low byte counts
  Run();
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_TRUE(played.empty());
}

TEST_F(MovieRequestTest, ElementDescriptionIsTheLocalNameWhileThePeersGetTheText) {
  const u32 element = ObjectWithTable(16, 16);
  Action().name_element = element;
  Run();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].name, "described");
  EXPECT_STREQ(sent.at(0).name, "intro");
  // A reference with bit 0 set is no element: the text is the name.
  Action().name_element = element | 1;
  Run();
  EXPECT_EQ(played.at(1).name, "intro");
}

// The text is a format without arguments: its conversions read zero slots,
// and a text that fills all 40 bytes ends there.
TEST_F(MovieRequestTest, TextIsFormattedWithAnEmptyArgumentList) {
  // Six bytes include the terminator. Both conversions print a zero, which gives "m00".
  std::memcpy(Action().text, "m%d%x", 6);
  Run();
  EXPECT_EQ(played.at(0).name, "m00");
  std::memset(Action().text, 'a', 40);
  // The first byte is the letter z, so reading past the 40 bytes of text would add a z to the
  // name. The set low bit keeps the word from being taken for an element.
  Action().name_element = 0x7A000001;  // no element; its first byte follows the text
  Run();
  EXPECT_EQ(played.at(1).name, std::string(40, 'a'));
}

TEST_F(MovieRequestTest, SequenceParameterAndFloatComeFromTheirElements) {
  const u32 sequence_element = ObjectWithTable(16, 16);
  // The element gives the address of the target, but the parameter passed on is the target's
  // handle, 0x10007.
  Slot(sequence_element, 13, "sequence element", target);
  Action().sequence_element = sequence_element;
  Action().float_element = FloatElement(2.5f);
  Run();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].parameter, 0x10007u);
  EXPECT_EQ(played[0].float_parameter, 2.5);
  // A cast that fails gives 0.
  Fake(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  Run();
  EXPECT_EQ(played.at(1).parameter, 0u);
}

// A peer's message: a stale handle plays without a source; the name keeps
// its 40-byte room.
TEST_F(MovieRequestTest, MessageApplyPlaysWithTheResolvedSource) {
  // The object references don't come from the stream. The fake hands out queued values in the
  // order they are asked for: first the source handle, then the parameter.
  std::deque<u32> refs;
  env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef)).Does([&](PPCContext& c, u8*) {
    g.Write<u32>(c.r3.u32, refs.front());
    refs.pop_front();
  });
  const u32 buffer = Zeroed(256);
  const u32 stream = Zeroed(sizeof(core::BitStream));
  // Writes the fields in the order the message reads them: name, skippable, float. The stream is
  // wiped first so that each message starts at the beginning of the buffer, and the cursor is set
  // back to 0 afterwards so that reading starts there too.
  auto write_message = [&](const std::string& name, u32 skippable) {
    std::memset(g.Host(stream), 0, sizeof(core::BitStream));
    g.At<core::BitStream>(stream).buffer = buffer;
    g.At<core::BitStream>(stream).capacity = 256;
    env.Call(AddressOf(guest::core::routine::BitStreamWriteString), stream, env.AddText(name));
    env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, skippable, 1u, 0u);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteFloat), stream, 1.5f, 1u);
    g.At<core::BitStream>(stream).cursor = 0;
  };
  const u32 message = Zeroed(sizeof(PlayMovieMessage));

  write_message("cutscene", 1);
  refs = {0x10007, 0x42};
  env.Call(AddressOf(guest::app::routine::ApplyPlayMovieMessage), message, stream);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].name, "cutscene");
  EXPECT_EQ(played[0].skippable, 1u);
  // The source handle of a message resolves to the field at +88, as in mode 2, not to the object
  // itself.
  EXPECT_EQ(played[0].source, target + 88);
  EXPECT_EQ(played[0].key, (WorldKey{0, 0}));
  EXPECT_EQ(played[0].parameter, 0x42u);
  EXPECT_EQ(played[0].float_parameter, 1.5);

  write_message(std::string(60, 'n'), 0);
  refs = {0x20007, 0};
  env.Call(AddressOf(guest::app::routine::ApplyPlayMovieMessage), message, stream);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[1].source, 0u);
  EXPECT_EQ(played[1].skippable, 0u);
  // Of the 60 letters 39 are kept, as the last of the 40 bytes holds the terminator.
  EXPECT_EQ(played[1].name, std::string(39, 'n'));
}

}  // namespace
}  // namespace corvale::guest::app
