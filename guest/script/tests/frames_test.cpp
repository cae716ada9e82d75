#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/model/model.h"

namespace corvale::guest::script {
namespace {

constexpr float kDefault = -7.5f;
constexpr float kTrue = 1.0f;
constexpr u32 kElementVtable = 0x82007000;

// What the evaluate fake does for an element.
enum class Act { kNothing, kStop0, kStop1, kStop2, kStop12, kResult, kNested, kInFrame };

struct Spec {
  Act act = Act::kResult;
  bool disabled = false;
};

// Elements whose slot 13 is a recording fake and whose slot 20 is the link
// getter; holders, records and frames in scratch memory.
class FrameTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(title::kDefaultFloat, kDefault);
    env.PutTitle<float>(title::kTrueFloat, kTrue);
    g.Write<s32>(globals::kScriptRunMode, 1);
    std::vector<u32> vtable(21, 0);
    vtable[kSlotEvaluate] = evaluate.address();
    vtable[kSlotGetNext] = address::kElementGetNext;
    PutVtable(kElementVtable, vtable);
    evaluate.Does([this](PPCContext& ctx, u8*) { Evaluate(ctx.r3.u32); });
  }
  void PutVtable(u32 at, const std::vector<u32>& slots) {
    for (size_t i = 0; i < slots.size(); ++i) env.PutTitle<u32>(at + 4 * static_cast<u32>(i), slots[i]);
  }

  // A chain of elements; returns the address of the slot holding its first.
  u32 Chain(const std::vector<Spec>& specs) {
    const u32 holder = env.Alloc(16);
    u32 previous_link = holder + kHolderFirstElement;
    for (const Spec& s : specs) {
      const u32 e = env.Alloc(16);
      g.Write<u32>(e, kElementVtable);
      g.Write<u32>(e + 8, s.disabled ? kLinkDisabled : 0);
      g.Write<u32>(previous_link, g.Read<u32>(previous_link) | e);
      previous_link = e + 8;
      acts[e] = s.act;
      index[e] = static_cast<int>(index.size());
    }
    return holder;
  }

  void Evaluate(u32 element) {
    const u32 frame = g.Read<u32>(globals::kScriptFrameStackHead);
    run.push_back(index[element]);
    currents.push_back(frame ? u32{g.At<EvaluationFrame>(frame).current} : 0);
    const u32 rec = g.At<EvaluationFrame>(frame).record;
    auto& status = g.At<FloatParamRecord>(rec).status;
    switch (acts[element]) {
      case Act::kNothing: break;
      case Act::kStop0: status = status | kStopBit0; break;
      case Act::kStop1: status = status | kStopBit1; break;
      case Act::kStop2: status = status | kStopBit2; break;
      case Act::kStop12: status = status | kStopBit1 | kStopBit2; break;
      case Act::kResult: g.At<FloatParamRecord>(rec).result = 10.0f + static_cast<float>(index[element]); break;
      case Act::kNested:
        nested_result = env.Call<float>(address::kEvaluateFloatElement, inner, 0u, rec);
        nested_head = g.Read<u32>(globals::kScriptFrameStackHead);
        break;
      case Act::kInFrame: {
        const u32 context = env.Alloc(16);
        g.Write<u32>(context, rec);
        in_frame = env.Call<u32>(address::kEvaluateElementInFrame, context, 0x55u, inner + kHolderFirstElement);
        break;
      }
    }
  }

  u32 Record(u32 status) {
    const u32 r = env.Alloc(sizeof(FloatParamRecord));
    g.At<FloatParamRecord>(r).status = status;
    g.At<FloatParamRecord>(r).result = 3.25f;
    return r;
  }
  // A frame opened by hand, as an enclosing run leaves it.
  u32 OpenFrame(u32 record, u32 args = 0) {
    const u32 f = env.Alloc(sizeof(EvaluationFrame));
    g.At<EvaluationFrame>(f).record = record;
    g.At<EvaluationFrame>(f).args = args;
    g.At<EvaluationFrame>(f).current = 0xC0C0C0C0;
    g.Write<u32>(globals::kScriptFrameStackHead, f);
    return f;
  }

  std::map<u32, Act> acts;
  std::map<u32, int> index;  // element -> number in creation order
  std::vector<int> run;
  std::vector<u32> currents;
  u32 inner = 0;
  float nested_result = 0;
  u32 nested_head = 0;
  u32 in_frame = 0xFF;
  testing::FakeFunction& evaluate = env.AddFake("evaluate");
};

TEST_F(FrameTest, FloatRuns) {
  struct Case {
    const char* what;
    s32 mode;
    std::vector<Spec> chain;
    std::vector<Spec> inner;  // numbered after the chain
    u32 status_before;
    std::vector<int> run;
    float result;
    u32 status_after;
  };
  const Case cases[] = {
      {"empty holder", 1, {}, {}, 0x7, {}, kDefault, 0x7},
      {"run mode 0", 0, {{}, {}}, {}, 0x7, {}, kDefault, 0x7},
      {"run mode 2", 2, {{}, {}}, {}, 0x7, {}, kDefault, 0x7},
      {"run mode 1", 1, {{}, {}, {}}, {}, 0x0, {0, 1, 2}, 12, 0x0},
      {"disabled first element", 1, {{Act::kResult, true}, {}, {}}, {}, 0x0, {1, 2}, 12, 0x0},
      {"stop bits before the run are cleared, others kept", 1, {{}, {}}, {}, 0x107, {0, 1}, 11, 0x100},
      {"stop bit 1 during the run", 1, {{}, {Act::kStop1}, {}}, {}, 0x0, {0, 1}, 10, 0x2},
      {"stop bit 0 during the run", 1, {{Act::kStop0}, {}}, {}, 0x0, {0}, 3.25f, 0x1},
      {"stop bit 2 during the run", 1, {{Act::kStop2}, {}}, {}, 0x0, {0}, 3.25f, 0x4},
      {"nested run stops the outer chain", 1, {{Act::kNested}, {}}, {{}, {Act::kStop1}, {}}, 0x0, {0, 2, 3}, 12,
       0x2},
      {"nested run completes", 1, {{Act::kNested}, {}}, {{}}, 0x0, {0, 2, 1}, 11, 0x0},
  };
  for (const Case& c : cases) {
    acts.clear();
    index.clear();
    run.clear();
    currents.clear();
    g.Write<s32>(globals::kScriptRunMode, c.mode);
    const u32 holder = Chain(c.chain);
    inner = Chain(c.inner);
    const u32 record = Record(c.status_before);
    const u32 args = env.Alloc(24);
    const float result = env.Call<float>(address::kEvaluateFloatElement, holder, args, record);
    EXPECT_EQ(run, c.run) << c.what;
    EXPECT_EQ(std::bit_cast<u32>(result), std::bit_cast<u32>(c.result)) << c.what << ": " << result;
    EXPECT_EQ(u32{g.At<FloatParamRecord>(record).status}, c.status_after) << c.what;
    EXPECT_EQ(g.Read<u32>(globals::kScriptFrameStackHead), 0u) << c.what;
  }
}

TEST_F(FrameTest, NestedRunRestoresTheOuterFrame) {
  inner = Chain({{}});
  const u32 holder = Chain({{Act::kNested}, {}});
  const u32 record = Record(0);
  const u32 args = env.Alloc(24);
  // The nested run sees the outer frame as the head once it is back.
  evaluate.Does([this](PPCContext& ctx, u8*) {
    const u32 frame = g.Read<u32>(globals::kScriptFrameStackHead);
    const u32 element = ctx.r3.u32;
    currents.push_back(g.At<EvaluationFrame>(frame).current);
    if (acts[element] == Act::kNested) {
      env.Call<float>(address::kEvaluateFloatElement, inner, 0u, u32{g.At<EvaluationFrame>(frame).record});
      nested_head = g.Read<u32>(globals::kScriptFrameStackHead);
      EXPECT_EQ(nested_head, frame);
      EXPECT_EQ(u32{g.At<EvaluationFrame>(frame).current}, element);
    }
  });
  env.Call<float>(address::kEvaluateFloatElement, holder, args, record);
  const u32 first = g.Read<u32>(holder + 8);
  const u32 second = g.Read<u32>(first + 8);
  const u32 inner_first = g.Read<u32>(inner + 8);
  EXPECT_EQ(currents, (std::vector<u32>{first, inner_first, second}));
  EXPECT_EQ(g.Read<u32>(globals::kScriptFrameStackHead), 0u);
}

TEST_F(FrameTest, EvaluateElementInFrame) {
  struct Case {
    const char* what;
    u32 status_before;
    std::vector<Spec> chain;
    u32 expected;
    u32 status_after;
    std::vector<int> run;
  };
  const Case cases[] = {
      {"ran through", 0x0, {{}, {}}, 1, 0x0, {0, 1}},
      {"stopped on bit 0", 0x0, {{Act::kStop0}, {}}, 0, 0x1, {0}},
      {"stopped on bit 1", 0x0, {{Act::kStop1}, {}}, 0, 0x2, {0}},
      {"yielded on bit 2", 0x0, {{Act::kStop2}, {}}, 1, 0x4, {0}},
      {"bits 1 and 2", 0x0, {{Act::kStop12}, {}}, 1, 0x6, {0}},
      {"bit 2 before is cleared", 0x4, {{}, {}}, 1, 0x0, {0, 1}},
      {"bit 1 before stays and runs nothing", 0x2, {{}, {}}, 0, 0x2, {}},
  };
  for (const Case& c : cases) {
    acts.clear();
    index.clear();
    run.clear();
    const u32 record = Record(c.status_before);
    const u32 frame = OpenFrame(record);
    const u32 holder = Chain(c.chain);
    const u32 context = env.Alloc(16);
    g.Write<u32>(context, record);
    const u32 got = env.Call<u32>(address::kEvaluateElementInFrame, context, 0x1234u, holder + kHolderFirstElement);
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(u32{g.At<FloatParamRecord>(record).status}, c.status_after) << c.what;
    EXPECT_EQ(u32{g.At<FloatParamRecord>(record).words[0]}, 0x1234u) << c.what;
    EXPECT_EQ(g.Read<float>(context + 8), g.At<FloatParamRecord>(record).result.value()) << c.what;
    EXPECT_EQ(run, c.run) << c.what;
    EXPECT_EQ(u32{g.At<EvaluationFrame>(frame).current}, 0xC0C0C0C0u) << c.what;
    EXPECT_EQ(g.Read<u32>(globals::kScriptFrameStackHead), frame) << c.what;
  }
}

// The next element comes from slot 20 as it is after the element ran: an
// element that relinks itself is followed, and an override bound at the link
// getter's address is what answers.
TEST_F(FrameTest, TheLinkIsReadAfterTheElementRan) {
  const u32 holder = Chain({{}, {}, {}});
  const u32 first = g.Read<u32>(holder + 8);
  const u32 third = g.Read<u32>(g.Read<u32>(first + 8) + 8);
  evaluate.Does([&](PPCContext& ctx, u8*) {
    const u32 element = ctx.r3.u32;
    run.push_back(index[element]);
    if (element == first) env.Call(address::kElementSetNext, first, third);
  });
  const u32 record = Record(0);
  env.Call<float>(address::kEvaluateFloatElement, holder, 0u, record);
  EXPECT_EQ(run, (std::vector<int>{0, 2}));

  run.clear();
  int overridden = 0;
  PPCFunc* body = env.LinkedBody(address::kElementGetNext);
  env.FakeAt(address::kElementGetNext).Does([&](PPCContext& ctx, u8* b) {
    ++overridden;
    body(ctx, b);
  });
  evaluate.Does([&](PPCContext& ctx, u8*) { run.push_back(index[ctx.r3.u32]); });
  env.Call<float>(address::kEvaluateFloatElement, holder, 0u, record);
  EXPECT_EQ(run, (std::vector<int>{0, 2}));
  EXPECT_EQ(overridden, 2);
}

// With no frame open there is no record to write: nothing runs, address 16
// (the record pointer of a frame at 0) is not used.
TEST_F(FrameTest, NoFrameOpenDoesNothing) {
  const u32 holder = Chain({{}, {}});
  g.Write<u32>(16, 0x100);
  g.Write<u32>(0x100, 0);
  EXPECT_EQ(env.Call<float>(address::kRunElementInFrame, holder + kHolderFirstElement), kDefault);
  EXPECT_EQ(env.Call<float>(address::kSetFrameStopBit1, holder), kDefault);
  EXPECT_TRUE(run.empty());
  EXPECT_EQ(g.Read<u32>(0x100), 0u);
  EXPECT_EQ(g.Read<u32>(4), 0u);

  const u32 record = Record(0);
  OpenFrame(record);
  EXPECT_EQ(env.Call<float>(address::kSetFrameStopBit1, holder), kTrue);
  EXPECT_EQ(u32{g.At<FloatParamRecord>(record).status}, kStopBit1);
}

TEST_F(FrameTest, ResolveElementRef) {
  const u32 object = env.Alloc(96);
  const u32 handle = 0x00030000 | 77;
  g.Write<u32>(core::globals::kHandleTable + 4 * 77, object);
  g.At<core::ManagedObject>(object).handle = handle;
  const u32 args = env.Alloc(24);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(args + 4 * i, 0xA0 + i);
  const u32 record = Record(0);
  for (u32 i = 0; i < 6; ++i) g.At<FloatParamRecord>(record).words[i] = 0xB0 + i;

  const u32 with_frame[13] = {0, 0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, object, 0xB2, 0xB3, 0xB4, 0xB5, 0};
  OpenFrame(record, args);
  for (u32 kind = 0; kind <= 12; ++kind) {
    EXPECT_EQ(env.Call<u32>(address::kResolveElementRef, kind, handle), with_frame[kind]) << "kind " << kind;
  }
  // A frame without argument record or without run record.
  OpenFrame(0, 0);
  for (u32 kind = 1; kind <= 11; ++kind) {
    EXPECT_EQ(env.Call<u32>(address::kResolveElementRef, kind, handle), kind == 7 ? object : 0u) << "kind " << kind;
  }
  g.Write<u32>(globals::kScriptFrameStackHead, 0);
  for (u32 kind = 0; kind <= 12; ++kind) {
    EXPECT_EQ(env.Call<u32>(address::kResolveElementRef, kind, handle), kind == 7 ? object : 0u) << "kind " << kind;
  }
  // Stale: the object has been given a new handle; an index past the table.
  g.At<core::ManagedObject>(object).handle = handle + 0x10000;
  EXPECT_EQ(env.Call<u32>(address::kResolveElementRef, 7u, handle), 0u);
  EXPECT_EQ(env.Call<u32>(address::kResolveElementRef, 7u, 0xFFFFu), 0u);
  EXPECT_EQ(env.Call<u32>(address::kResolveElementRef, 7u, 0u), 0u);
}

TEST_F(FrameTest, CopyFrameArgumentText) {
  const char16_t own[] = u"own";
  const char16_t fallback[] = u"none";
  auto put = [&](u32 at, const char16_t* text) {
    for (u32 i = 0;; ++i) {
      g.Write<u16>(at + 2 * i, static_cast<u16>(text[i]));
      if (text[i] == 0) break;
    }
  };
  for (u32 i = 0; i < 5; ++i) env.PutTitle<u16>(title::kDefaultArgumentText + 2 * i, static_cast<u16>(fallback[i]));
  const u32 args = env.Alloc(24);
  const u32 text = env.Alloc(16);
  put(text, own);
  g.At<EvaluationArgs>(args).text = text;
  auto copy = [&]() {
    const u32 out = env.Alloc(32);
    env.Call(address::kCopyFrameArgumentText, 0u, out, 16u);
    std::u16string got;
    for (u32 i = 0; g.Read<u16>(out + 2 * i) != 0; ++i) got.push_back(static_cast<char16_t>(g.Read<u16>(out + 2 * i)));
    return got;
  };
  EXPECT_EQ(copy(), u"none");
  OpenFrame(Record(0), 0);
  EXPECT_EQ(copy(), u"none");
  OpenFrame(Record(0), args);
  EXPECT_EQ(copy(), u"own");
}

}  // namespace
}  // namespace corvale::guest::script
