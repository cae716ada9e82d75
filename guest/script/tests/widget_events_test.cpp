// Widget events: the focused element's claim, the bindings, the neutral
// answer, the suppress bits and flags, the observers of event 23, and the
// entries and deliveries of indexed events.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/widget_fixture.h"

namespace corvale::guest::script {
namespace {

namespace ui = guest::script::ui;
using Log = std::vector<std::string>;
using testing::FakeFunction;

// Drives the widget raise routines over guest memory, with the functions they call replaced by
// fakes, and judges them by the lines those fakes leave in `log`, so the order of the calls counts
// as well as their arguments. SetUp makes one widget `w`; a test writes its words by offset, sets
// `answer` or `claims`, and only then calls the routine, because the fakes read those members when
// they run. The cases of a test share that widget, so each pass clears the log and rewrites the
// words it depends on. NaN serves as an answer that compares unequal to zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class WidgetEventsTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    env.FakeAt(AddressOf(elements::routine::DispatchByKeyPair), "observer").Does([this](PPCContext& c, u8*) {
      Note("observer " + std::to_string(g.Read<u32>(c.r4.u32 + 4)) + Name(c.r3.u32));
    });
    // A wrong address or a nonzero second argument gives the line with the question mark, which no
    // expected log contains, so the comparison fails.
    env.FakeAt(AddressOf(guest::script::routine::SetFlagBit1AndNotify), "root flag").Does([this](PPCContext& c, u8*) {
      Note(c.r3.u32 == w + 112 && c.r4.u32 == 0 ? "root flag cleared" : "root flag ?");
    });
    claim.Does([this](PPCContext& c, u8*) {
      Note("claim " + std::to_string(claim_slot));
      EXPECT_EQ(g.Read<float>(c.r4.u32 + 8), 0.0f) << "a neutral parameter record";
      c.r3.u64 = claims;
    });
    w = Widget(0, 0, "w");
  }
  // Checks the event record the bindings got.
  void ExpectArgs(u32 args, u32 target, u32 a = 0, u32 b = 0) {
    EXPECT_EQ(g.Read<u32>(args), target);
    EXPECT_EQ(g.Read<u32>(args + 4), a);
    EXPECT_EQ(g.Read<u32>(args + 8), b);
    for (u32 o : {12u, 16u, 20u}) EXPECT_EQ(g.Read<u32>(args + o), 0u);
    EXPECT_EQ(g.Read<u8>(args + 24), 1u);
  }

  FakeFunction& claim = env.AddFake("claim");
  u32 claim_slot = 0, claims = 0, w = 0;
};

// The expected order is the block by widget flag 0x2, the focused element's claim, the bindings,
// then the default handler; a block or a claim leaves out all that follows. The default needs a
// live handler object without the event's suppress bit, and a neutral answer of 0.0.
TEST_F(WidgetEventsTest, InputEventsAreBlockedClaimedBoundAndDefaulted) {
  enum Handler { kNone, kStale, kLive };
  struct Case {
    const char* name;
    u32 event;
    u32 widget_flags;
    Handler handler;
    u32 handler_flags;
    bool focused;
    u32 claims;
    double answer;
    Log expected;
  };
  // Default lines give an offset from `world`: 268 for event 20 and 296 for event 21. Bit 0x20
  // suppresses the default of event 20 and 0x40 that of 21, so event 21 with 0x20 still reaches
  // its default. A claim of 1 ends the event, while 0x100 has a zero low byte and passes. The
  // blocked case has a focused element ready to claim, so its empty log shows that the block comes
  // first.
  const Case cases[] = {
      {"no handler object", 20, 0, kNone, 0, false, 0, 0.0, {"bindings 20 w"}},
      {"stale handler", 20, 0, kStale, 0, false, 0, 0.0, {"bindings 20 w"}},
      {"neutral answer counts as unhandled", 20, 0, kLive, 0, false, 0, 0.0, {"bindings 20 w", "default 268"}},
      {"handled", 20, 0, kLive, 0, false, 0, 1.0, {"bindings 20 w"}},
      {"a NaN answer is handled", 20, 0, kLive, 0, false, 0, kNaN, {"bindings 20 w"}},
      {"suppressed", 20, 0, kLive, 0x20, false, 0, 0.0, {"bindings 20 w"}},
      {"flag 0x2 blocks everything", 20, 0x2, kLive, 0, true, 1, 0.0, {}},
      {"the focused element claims", 20, 0, kLive, 0, true, 1, 0.0, {"claim 25"}},
      {"the focused element passes", 20, 0x1, kLive, 0, true, 0x100, 0.0, {"claim 25", "bindings 20 w", "default 268"}},
      {"event 21 ignores 0x20", 21, 0, kLive, 0x20, true, 0, 0.0, {"claim 26", "bindings 21 w", "default 296"}},
      {"event 21 suppressed", 21, 0, kLive, 0x40, false, 0, 0.0, {"bindings 21 w"}},
      {"event 21 blocked", 21, 0x2, kLive, 0, false, 0, 0.0, {}},
  };
  // Kept because the cases overwrite word +92 and the live ones need the original handle back.
  const u32 handle = g.Read<u32>(w + 92);
  u32 args_seen = 0;
  env.FakeAt(AddressOf(model::routine::ForEachTargetEntry), "bindings").Does([&](PPCContext& c, u8*) {
    Note("bindings " + std::to_string(g.Read<u32>(c.r4.u32 + 4)) + Name(c.r3.u32));
    ExpectArgs(c.r5.u32, w);
    EXPECT_EQ(g.Read<float>(c.r6.u32 + 20), 0.0f);
    args_seen = c.r5.u32;
    c.f[1] = answer;
  });
  env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement), "default").Does([&](PPCContext& c, u8*) {
    Note("default " + std::to_string(c.r3.u32 - world));
    ExpectArgs(c.r4.u32, w);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    g.Write<u32>(w + 464, c.widget_flags);
    // Adding 1 << 17 leaves the low 16 bits alone, so the stale handle still selects the same
    // table slot and differs from the live one only in its upper half.
    g.Write<u32>(w + 92, c.handler == kNone ? 0 : c.handler == kStale ? handle + (1u << 17) : handle);
    g.Write<u32>(HandlerOf(w) + 352, c.handler_flags);
    const u32 focused = c.focused ? Node(0, {{25, &claim}, {26, &claim}}) : 0;
    g.Write<u32>(w + 592, focused);
    claim_slot = c.event == 20 ? 25 : 26;
    claims = c.claims;
    answer = c.answer;
    env.Call(c.event == 20 ? AddressOf(ui::routine::WidgetRaiseEvent20) : AddressOf(ui::routine::WidgetRaiseEvent21), w);
    EXPECT_EQ(log, c.expected);
  }
}

// The two items become words +4 and +8 of the event record. The default at `world` + 240 runs only
// on a neutral answer, with widget flags 0x1 and 0x2 and the handler's bit 0x80 all clear.
TEST_F(WidgetEventsTest, CurrentItemChangedPassesTheItemsAndDefaultsUnlessFlagged) {
  struct Case {
    const char* name;
    u32 widget_flags, handler_flags;
    double answer;
    bool defaulted;
  };
  u32 bound_args = 0;
  // This fake adds no line of its own, so an empty log means that the default was skipped, not
  // that the bindings were.
  env.FakeAt(AddressOf(model::routine::ForEachTargetEntry), "bindings").Does([&](PPCContext& c, u8*) {
    ExpectArgs(c.r5.u32, w, 0x1111, 0x2222);
    bound_args = c.r5.u32;
    g.Write<float>(c.r6.u32 + 8, 5.0f);  // a binding that writes its record
    c.f[1] = answer;
  });
  // The event record must be the very one the bindings had, while the parameter record must read
  // 0.0 at +8 although the binding wrote 5.0 there in its own.
  env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement), "default").Does([&](PPCContext& c, u8*) {
    Note("default " + std::to_string(c.r3.u32 - world));
    EXPECT_EQ(c.r4.u32, bound_args) << "the bindings' arguments record";
    EXPECT_EQ(g.Read<float>(c.r5.u32 + 8), 0.0f) << "a fresh neutral parameter record";
  });
  // The last case sets 0x10, 0x20 and 0x40 together, the bits that suppress the defaults of events
  // 23, 20 and 21, and shows that they do not stop this one.
  for (const Case& c : {Case{"unhandled", 0, 0, 0.0, true}, Case{"handled", 0, 0, 2.0, false},
                        Case{"widget flag 0x1", 0x1, 0, 0.0, false}, Case{"widget flag 0x2", 0x2, 0, 0.0, false},
                        Case{"suppressed", 0, 0x80, 0.0, false}, Case{"other suppress bits", 0x8, 0x70, 0.0, true}}) {
    SCOPED_TRACE(c.name);
    log.clear();
    g.Write<u32>(w + 464, c.widget_flags);
    g.Write<u32>(HandlerOf(w) + 352, c.handler_flags);
    answer = c.answer;
    env.Call(AddressOf(ui::routine::WidgetRaiseCurrentItemChanged), w, 0x1111u, 0x2222u);
    EXPECT_EQ(log, c.defaulted ? Log{"default 240"} : Log{});
  }
}

// The caller supplies both records here, and the default has to receive those same addresses. The
// observers are told after the bindings and before the default, and their words +600 and +604 read
// zero afterwards.
TEST_F(WidgetEventsTest, Event23DetachesAndTellsBothObserversWhetherHandledOrNot) {
  const u32 first = env.Alloc(16), second = env.Alloc(16), args = env.Alloc(32), params = env.Alloc(96);
  names.emplace_back(first, "o1");
  names.emplace_back(second, "o2");
  struct Case {
    const char* name;
    double answer;
    u32 handler_flags;
    bool observers;
    Log expected;
  };
  // With zero in both observer words no observer line appears, and bit 0x10 keeps out the default
  // at `world` + 212 although the answer is neutral.
  for (const Case& c : {
           Case{"handled", 1.0, 0, true, {"root flag cleared", "bindings 23 w", "observer 23 o1", "observer 23 o2"}},
           Case{"unhandled", 0.0, 0, true,
                {"root flag cleared", "bindings 23 w", "observer 23 o1", "observer 23 o2", "default 212"}},
           Case{"suppressed", 0.0, 0x10, false, {"root flag cleared", "bindings 23 w"}},
       }) {
    SCOPED_TRACE(c.name);
    log.clear();
    answer = c.answer;
    g.Write<u32>(HandlerOf(w) + 352, c.handler_flags);
    g.Write<u32>(w + 600, c.observers ? first : 0);
    g.Write<u32>(w + 604, c.observers ? second : 0);
    env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement), "default").Does([&](PPCContext& cx, u8*) {
      Note("default " + std::to_string(cx.r3.u32 - world));
      EXPECT_EQ(cx.r4.u32, args);
      EXPECT_EQ(cx.r5.u32, params);
    });
    env.Call(AddressOf(ui::routine::WidgetRaiseEvent23), w, args, params);
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(g.Read<u32>(w + 600), 0u);
    EXPECT_EQ(g.Read<u32>(w + 604), 0u);
  }
}

// Even the neutral answer 0.0 brings no default line, unlike for events 20, 21 and 23, so both
// answers give the same log.
TEST_F(WidgetEventsTest, FocusEventsRunTheBindingsOnly) {
  for (const double a : {0.0, 1.0}) {
    answer = a;
    log.clear();
    env.Call(AddressOf(ui::routine::WidgetRaiseFocusGained), w);
    env.Call(AddressOf(ui::routine::WidgetRaiseFocusLost), w);
    EXPECT_EQ(log, (Log{"bindings 24 w", "bindings 25 w"}));
  }
}

// The entry read is `index` + 1: index -1 takes entry 0, and index 3 takes entry 4 at 608 + 80 =
// 688, whose floats at +12 and +16 are 14 and 24. From +8 on, the parameter record carries those
// two floats, the index as a float, and a zero.
TEST_F(WidgetEventsTest, IndexedEventsTakeTheirEntryAndGoToTheBindingsTheTargetOrUpward) {
  for (u32 i = 0; i < 5; ++i) {
    g.Write<float>(w + 608 + 20 * i + 12, 10.0f + static_cast<float>(i));
    g.Write<float>(w + 608 + 20 * i + 16, 20.0f + static_cast<float>(i));
  }
  FakeFunction& handle_event = env.AddFake("target event");
  const u32 target = Node(0, {{19, &handle_event}});
  names.emplace_back(target, "t");
  std::vector<float> seen;
  auto record = [&](const std::string& what, PPCContext& c, u32 args, u32 params) {
    Note(what + " " + std::to_string(g.Read<u32>(c.r4.u32 + 4)) + Name(c.r3.u32) + " args" + Name(g.Read<u32>(args)));
    seen.clear();
    for (u32 k = 0; k < 4; ++k) seen.push_back(g.Read<float>(params + 8 + 4 * k));
  };
  env.FakeAt(AddressOf(model::routine::ForEachTargetEntry), "bindings").Does([&](PPCContext& c, u8*) {
    record("bindings", c, c.r5.u32, c.r6.u32);
  });
  handle_event.Does([&](PPCContext& c, u8*) { record("slot 19", c, c.r5.u32, c.r6.u32); });
  env.FakeAt(AddressOf(ui::routine::WidgetDispatchUpward), "upward").Does([&](PPCContext& c, u8*) {
    record("upward", c, c.r5.u32, c.r6.u32);
  });
  struct Case {
    s32 index;
    bool target;
    u8 mode;
    std::string expected;
    std::vector<float> floats;
  };
  // Without a target the event goes to the bindings of `w` itself, with mode 0 and mode 1 alike.
  // With one, mode 0 calls the target's own entry 19 and mode 2 hands over to the upward dispatch;
  // either way the record names the target.
  for (const Case& c : {Case{-1, false, 0, "bindings 48 w args w", {10, 20, -1, 0}},
                        Case{0, false, 0, "bindings 48 w args w", {11, 21, 0, 0}},
                        Case{3, false, 1, "bindings 48 w args w", {14, 24, 3, 0}},
                        Case{-1, true, 0, "slot 19 48 t args t", {10, 20, -1, 0}},
                        Case{0, true, 0, "slot 19 48 t args t", {11, 21, 0, 0}},
                        Case{3, true, 2, "upward 48 t args t", {14, 24, 3, 0}}}) {
    SCOPED_TRACE(c.expected + " " + std::to_string(c.index));
    log.clear();
    env.Call(AddressOf(ui::routine::WidgetRaiseIndexedEvent), w, c.index, 48u, c.target ? target : 0u, c.mode);
    EXPECT_EQ(log, Log{c.expected});
    EXPECT_EQ(seen, c.floats);
  }
}

// With all three elements neutral the event passes leaf, mid and top, then the bindings of the
// object in top's word +16, whose answer 7.0 is returned. An answer of 3.0 from mid ends the
// climb, so neither top nor the holder is asked.
TEST_F(WidgetEventsTest, DispatchUpwardClimbsWhileTheAnswerIsNeutralThenAsksTheHolder) {
  FakeFunction& top_event = env.AddFake("top");
  FakeFunction& mid_event = env.AddFake("mid");
  FakeFunction& leaf_event = env.AddFake("leaf");
  const u32 top = Node(0, {{19, &top_event}}), mid = Node(0, {{19, &mid_event}}), leaf = Node(0, {{19, &leaf_event}});
  Children(top, {mid});
  Children(mid, {leaf});
  const u32 holder = env.Alloc(64);
  names.emplace_back(holder, "holder");
  g.Write<u32>(top + 16, holder);
  double mid_answer = 0.0;
  // The value is held by pointer, so changing `mid_answer` between calls changes what mid returns.
  // The question mark appears when the record's first word is not the element being asked, which
  // checks that the climb rewrites the target at each step.
  auto answering = [&](const char* name, const double* value) {
    return [this, name, value](PPCContext& c, u8*) {
      Note(std::string(name) + (g.Read<u32>(c.r5.u32) == c.r3.u32 ? "" : " ?"));
      c.f[1] = value ? *value : 0.0;
    };
  };
  leaf_event.Does(answering("leaf", nullptr));
  mid_event.Does(answering("mid", &mid_answer));
  top_event.Does(answering("top", nullptr));
  answer = 7.0;
  const u32 key = env.Alloc(8), args = env.Alloc(32), params = env.Alloc(96);
  g.Write<u32>(key + 4, 30);
  g.Write<u32>(args, leaf);
  EXPECT_EQ(env.Call<float>(AddressOf(ui::routine::WidgetDispatchUpward), leaf, key, args, params), 7.0f);
  EXPECT_EQ(log, (Log{"leaf", "mid", "top", "bindings 30 holder"}));
  EXPECT_EQ(g.Read<u32>(args), holder);
  log.clear();
  mid_answer = 3.0;
  // Put back to the leaf because the climb before left the holder in the record's first word.
  g.Write<u32>(args, leaf);
  EXPECT_EQ(env.Call<float>(AddressOf(ui::routine::WidgetDispatchUpward), leaf, key, args, params), 3.0f);
  EXPECT_EQ(log, (Log{"leaf", "mid"}));
  log.clear();
  mid_answer = 0.0;
  g.Write<u32>(top + 16, 0);
  g.Write<u32>(args, leaf);
  EXPECT_EQ(env.Call<float>(AddressOf(ui::routine::WidgetDispatchUpward), leaf, key, args, params), 0.0f);
  EXPECT_EQ(log, (Log{"leaf", "mid", "top"})) << "no holder: the neutral answer";
}

}  // namespace
}  // namespace corvale::guest::script
