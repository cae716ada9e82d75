// The event message reader over the core's real bit stream, fed by the
// message writer: the fields it reads back, the gate that skips a stream, the
// attach message under the object filter and the delivery; and the timer of
// an event target record with the events it sends.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/flow/event_messages.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/world_entity_neighbours.h"
#include "guest/script/routines.h"
#include "guest/script/tests/id_objects_fixture.h"

namespace corvale::guest::script::flow {
namespace {

namespace sr = ::corvale::guest::script::routine;
using guest::testing::FakeCall;
using guest::testing::FakeFunction;
using guest::testing::GuestEnvironment;

constexpr float kDefault = 0.25f;  // the title's default float constant here
constexpr u32 kWorldHandle = 0xAAAA0001;
constexpr u32 kContext = 0x77;
constexpr u32 kStreamBits = 256 * 8;

class EventMessageReaderTest : public IdObjectsTest {
 protected:
  void SetUp() override {
    IdObjectsTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    env.FakeAt(AddressOf(sr::QueryGlobalStateObject), "state answers").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = state_answers ? 1 : 0;
    });
    env.FakeAt(AddressOf(sr::IsGlobalStateFlagSet), "state flagged").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = state_flagged ? 1 : 0;
    });
    deliver = &env.FakeAt(AddressOf(sr::ResolveHandleAt88), "deliver");
    env.FakeAt(AddressOf(sr::LookupRegisteredAndCall), "post").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, 2u) << "channel 2";
      EXPECT_EQ(c.r5.u32, 1u) << "mask 1";
      calls.push_back(fmt::format("post {:08X} but {:X}", c.r4.u32, c.r6.u32));
    });
    hooks.calls = &calls;
    world_entity_neighbours = &hooks;
  }
  void TearDown() override { world_entity_neighbours = nullptr; }

  // A world object whose messages go to every registered entry (its flag
  // 0x4000).
  u32 Object(u32 slot, u32 id) {
    const u32 handle = IdObjectsTest::Object(slot, id, 0x30, 160);
    g.Write<u32>(ObjectOf(handle) + 140, 0x4000);
    return handle;
  }
  u32 ObjectOf(u32 handle) const { return g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF)); }
  // A message whose every word is a marker, so that what is not read shows.
  u32 Marked() {
    const u32 m = env.Alloc(sizeof(EventMessage));
    for (u32 at = 0; at < sizeof(EventMessage); at += 4) g.Write<u32>(m + at, 0xEE000000 + at);
    return m;
  }
  // A message to `target` with event `code` of `keyed`, floats from `first`
  // up and `param` as its first handle parameter, written to the stream.
  void Write(u32 target, u32 keyed, u32 code, float first, u32 param) {
    const u32 sent = Marked();
    EventMessage& m = g.At<EventMessage>(sent);
    m.target = target;
    m.key[0] = keyed;
    m.key[1] = code;
    for (u32 i = 0; i < 4; ++i) m.floats.params[i] = first + static_cast<float>(i);
    m.floats.value_a[0] = param;
    m.floats.value_a[1] = code + 1;
    m.floats.value_b[0] = 0;
    m.floats.value_b[1] = 1;
    // The arguments: no objects, no transform, a text of one unit (the code).
    for (u32 i = 0; i < 5; ++i) m.args[i] = 0;
    const u32 text = env.Alloc(4);
    g.Write<u16>(text, static_cast<u16>(code));
    g.Write<u16>(text + 2, 0);
    m.args[5] = text;
    EventMessageWrite(g, sent, stream.address);
  }
  void ExpectRead(u32 got, u32 target, u32 keyed, u32 code, float first, u32 param) {
    const EventMessage& r = g.At<EventMessage>(got);
    EXPECT_EQ(u32{r.target}, target);
    EXPECT_EQ(u32{r.key[0]}, keyed);
    EXPECT_EQ(u32{r.key[1]}, code);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(float{r.floats.params[i]}, first + static_cast<float>(i));
    EXPECT_EQ(u32{r.floats.value_a[0]}, param);
    EXPECT_EQ(u32{r.floats.value_a[1]}, code + 1);
    EXPECT_EQ(u32{r.floats.value_b[0]}, 0u);
    EXPECT_EQ(u32{r.floats.value_b[1]}, 1u);
  }
  // The delivery of the message read into `got` to `object`: handler entries
  // on, the message's own key, arguments and float parameters, and the
  // arguments' text word pointing at the live frame's 256-byte text area
  // (after the 64-byte transform area), the transform word cleared.
  void ExpectDelivered(const FakeCall& call, u32 got, u32 object) {
    EXPECT_EQ(call.r[0], object);
    EXPECT_EQ(call.r[1] & 0xFF, 1u);
    EXPECT_EQ(call.r[2], got + offsetof(EventMessage, key));
    EXPECT_EQ(call.r[3], got + offsetof(EventMessage, args));
    EXPECT_EQ(call.r[4], got + offsetof(EventMessage, floats));
    const u32 a = g.Read<u32>(got + offsetof(EventMessage, args) + 16);
    const u32 b = g.Read<u32>(got + offsetof(EventMessage, args) + 20);
    EXPECT_EQ(a, 0u) << "no transform came with the message";
    EXPECT_GE(b, call.r1 + 64);
    EXPECT_LE(b + 256, GuestEnvironment::kStackBase + GuestEnvironment::kStackSize);
  }
  void Read(u32 got) { EventMessageReadAndDeliver(g, got, stream.address, 0xBAD0000A, 0xBAD0000B, kContext); }
  // The messages passed on to the registry, the sender's entry left out.
  std::vector<std::string> Attached(std::initializer_list<u32> messages) {
    std::vector<std::string> lines;
    for (const u32 message : messages) lines.push_back(fmt::format("post {:08X} but {:X}", message, kContext));
    return lines;
  }

  bool state_answers = true;
  bool state_flagged = false;
  FakeFunction* deliver = nullptr;
  WorldEntityNeighbourHooks hooks;
  std::vector<std::string> calls;
};

TEST_F(EventMessageReaderTest, ReadsWhatTheWriterWroteAndDeliversToALiveTarget) {
  const u32 target = Object(3, 0x300), keyed = Object(4, 0x400), param = Object(5, 0x500), next = Object(6, 0x600);
  struct Case {
    const char* name;
    u32 target;   // written
    u32 back;     // read again
    u32 filter;   // the object filter word
    bool attach;  // each delivery is preceded by the attach message
  } cases[] = {
      {"live target", target, target, 0x0, true},
      {"filter on", target, target, 0x1, false},
      {"filter on, script code runs", target, target, 0x5, true},
      {"script code bit alone", target, target, 0x4, true},
      {"target 0", 0, 0, 0x0, true},
      {"stale target", target + 0x10000, 0, 0x0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g.Write<u32>(guest::core::title::kNetModeWord, k.filter);
    calls.clear();
    const size_t before = deliver->calls().size();
    g[stream].cursor = 0;
    Write(k.target, keyed, 0x2A, 0.5f, param);
    const s32 first_end = g[stream].cursor;
    Write(next, keyed, 0x2B, -8.0f, 0);
    const s32 second_end = g[stream].cursor;

    // The second message follows right where the first one ends.
    const u32 first = Marked(), second = Marked();
    g[stream].cursor = 0;
    Read(first);
    ExpectRead(first, k.back, keyed, 0x2A, 0.5f, param);
    EXPECT_EQ(g[stream].cursor, first_end);
    Read(second);
    ExpectRead(second, next, keyed, 0x2B, -8.0f, 0);
    EXPECT_EQ(g[stream].cursor, second_end);

    // The event arguments: no objects, no transform, the text in the text
    // area (read while the message was delivered); the last word stays.
    for (const u32 at : {100u, 104u, 108u, 112u, 116u}) EXPECT_EQ(g.Read<u32>(first + at), 0u) << at;
    EXPECT_EQ(g.Read<u32>(first + 124), 0xEE000000 + 124);

    const std::vector<FakeCall> got(deliver->calls().begin() + static_cast<std::ptrdiff_t>(before), deliver->calls().end());
    ASSERT_EQ(got.size(), k.back != 0 ? 2u : 1u);
    if (k.back != 0) ExpectDelivered(got.front(), first, ObjectOf(target));
    ExpectDelivered(got.back(), second, ObjectOf(next));
    std::vector<std::string> want;
    if (k.attach) want = k.back != 0 ? Attached({first, second}) : Attached({second});
    EXPECT_EQ(calls, want);
  }
}

TEST_F(EventMessageReaderTest, ADeclinedOrFlaggedStateSkipsTheRestOfTheStream) {
  const u32 target = Object(3, 0x300), keyed = Object(4, 0x400);
  struct Case {
    bool answers;
    bool flagged;
    bool reads;
  } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}, {false, true, false}};
  g.Write<u32>(guest::core::title::kNetModeWord, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.answers << " " << k.flagged);
    calls.clear();
    const size_t before = deliver->calls().size();
    g[stream].cursor = 0;
    Write(target, keyed, 0x2A, 1.0f, 0);
    Write(target, keyed, 0x2B, 2.0f, 0);

    g[stream].cursor = 0;
    state_answers = k.answers;
    state_flagged = k.flagged;
    const u32 got = Marked();
    Read(got);
    if (k.reads) {
      ExpectRead(got, target, keyed, 0x2A, 1.0f, 0);
      EXPECT_LT(g[stream].cursor, kStreamBits);
      EXPECT_EQ(deliver->calls().size() - before, 1u);
      continue;
    }
    EXPECT_EQ(g[stream].cursor, static_cast<s32>(kStreamBits));
    for (u32 at = 0; at < sizeof(EventMessage); at += 4) EXPECT_EQ(g.Read<u32>(got + at), 0xEE000000 + at) << at;
    EXPECT_EQ(deliver->calls().size(), before);
    EXPECT_TRUE(calls.empty());

    // With the state back, a later read of the same stream finds nothing.
    state_answers = true;
    state_flagged = false;
    const u32 later = Marked();
    Read(later);
    EXPECT_EQ(g.Read<u32>(later + offsetof(EventMessage, target)), 0u);
    EXPECT_EQ(g.Read<u32>(later + offsetof(EventMessage, key) + 4), 0u);
    EXPECT_EQ(deliver->calls().size(), before);
    EXPECT_TRUE(calls.empty());
  }
}

// ---------------------------------------------------------------------------
// The event target record's timer

class EventTargetTimerTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    env.FakeAt(AddressOf(sr::AttachWorldPrimaryObject)).Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, kWorldHandle);
      g.Write<u32>(c.r3.u32 + 4, c.r5.u32);
      c.r3.u64 = c.r3.u32;
    });
    // The record answers event c with 10 + c.
    env.FakeAt(AddressOf(sr::EvaluateInWorldContext)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, record);
      EXPECT_EQ(g.Read<u32>(c.r4.u32), kWorldHandle);
      EXPECT_EQ(c.r5.u32, args);
      EXPECT_EQ(c.r6.u32, params);
      const u32 code = g.Read<u32>(c.r4.u32 + 4);
      events.push_back(code);
      c.f[1] = 10.0 + code;
    });
  }

  u32 record = env.Alloc(32);
  u32 args = env.Alloc(28);
  u32 params = env.Alloc(84);
  std::vector<u32> events;
};

TEST_F(EventTargetTimerTest, CountsDownSendsEventThreeOnRunningOutAndEventTwoUnlessForbidden) {
  struct Step {
    s32 elapsed;
    std::vector<u32> events;
    s32 timer;  // after the call
    float answer;
  };
  struct Case {
    const char* name;
    u8 flags;
    s32 timer;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"runs out exactly", 0x00, 5, {{5, {3, 2}, 0, 12.0f}, {5, {2}, 0, 12.0f}}},
      {"counts down, then runs out", 0x00, 10, {{3, {2}, 7, 12.0f}, {7, {3, 2}, 0, 12.0f}}},
      {"runs past zero", 0x00, 2, {{5, {3, 2}, -3, 12.0f}, {1, {2}, -3, 12.0f}}},
      {"no time passes", 0x00, 5, {{0, {2}, 5, 12.0f}}},
      {"time runs back", 0x00, 5, {{-3, {2}, 8, 12.0f}}},
      {"unset timer", 0x00, -1, {{5, {2}, -1, 12.0f}}},
      {"unset timer, no event 2", 0x02, -1, {{5, {}, -1, kDefault}}},
      {"runs out, no event 2", 0x02, 5, {{5, {3}, 0, kDefault}, {5, {}, 0, kDefault}}},
      {"other flag bits", 0xFD, -1, {{1, {2}, -1, 12.0f}}},
      {"the lowest elapsed wraps", 0x00, 5, {{INT_MIN, {3, 2}, INT_MIN + 5, 12.0f}}},
      {"a negative elapsed wraps", 0x00, INT_MAX, {{-1, {3, 2}, INT_MIN, 12.0f}}},
      {"wraps back to positive", 0x00, 1, {{INT_MIN + 2, {2}, INT_MAX, 12.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(record + offsetof(HookSlot, hook), 0x40D00000);
    g.Write<u8>(record + offsetof(HookSlot, flags), c.flags);
    g.Write<s32>(record + offsetof(HookSlot, countdown), c.timer);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(::testing::Message() << "elapsed " << s.elapsed);
      events.clear();
      const float answer = env.Call<float>(AddressOf(sr::EventTargetRecordTick), record, s.elapsed, args, params);
      EXPECT_EQ(events, s.events);
      EXPECT_EQ(g.Read<s32>(record + offsetof(HookSlot, countdown)), s.timer);
      EXPECT_EQ(answer, s.answer);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::flow
