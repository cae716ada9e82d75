#pragma once

// The running world of the op executes: a synthetic evaluation frame with its
// status record, and recording elements whose evaluate (slot 13) notes their
// name, runs an optional action and answers their value (f1) and word (r3);
// slot 20 is the link getter, so elements chain by their link words. Slots
// 3, 14, 15, 16 and 27 are recording fakes too.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/model/model.h"
#include "guest/script/ops/ops.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops::testing {

inline constexpr u32 kElementVtable = 0x82007400;
inline constexpr u32 kSwitchValue = 0x824FA41C;

class OpRunTest : public guest::testing::GuestTest {
 protected:
  struct Element {
    std::string name;
    float value = 0.0f;
    u32 word = 0;
    std::function<void()> act;
  };

  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    evaluate.Does([this](PPCContext& c, u8*) {
      Element& e = elements[c.r3.u32];
      journal.push_back(e.name);
      if (e.act) e.act();
      c.f[1] = e.value;
      c.r3.u64 = e.word;
    });
    store.Does([this](PPCContext& c, u8*) {
      journal.push_back("store " + elements[c.r3.u32].name);
      stored.push_back(static_cast<float>(c.f[1]));
    });
    for (u32 slot : {3u, 14u, 15u, 16u}) {
      other[slot]->Does([this, slot](PPCContext& c, u8*) { calls.push_back({slot, c.r3.u32, c.r4.u32, c.r5.u32}); });
    }
    for (u32 s = 0; s < 28; ++s) env.PutTitle<u32>(kElementVtable + 4 * s, 0);
    env.PutTitle<u32>(kElementVtable + 4 * kSlotEvaluate, evaluate.address());
    env.PutTitle<u32>(kElementVtable + 4 * 20, AddressOf(guest::script::routine::ElementGetNext));
    env.PutTitle<u32>(kElementVtable + 4 * 27, store.address());
    for (auto& [slot, fake] : other) env.PutTitle<u32>(kElementVtable + 4 * slot, fake->address());
  }

  // Opens the innermost frame with a zeroed status record holding `status`.
  u32 OpenFrame(u32 status = 0) {
    frame = env.Alloc(sizeof(EvaluationFrame));
    record = env.Alloc(sizeof(FloatParamRecord));
    for (u32 b = 0; b < sizeof(FloatParamRecord); b += 4) g.Write<u32>(record + b, 0);
    for (u32 b = 0; b < sizeof(EvaluationFrame); b += 4) g.Write<u32>(frame + b, 0);
    g.Write<u32>(frame + offsetof(EvaluationFrame, record), record);
    g.Write<u32>(frame + offsetof(EvaluationFrame, current), 0xC0C0);
    g.Write<u32>(record, status);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
    return record;
  }
  void CloseFrame() { g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0); }
  u32 Status() const { return g.Read<u32>(record); }

  u32 NewElement(const std::string& name, float value = 0.0f, std::function<void()> act = {}, u32 word = 0) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e, kElementVtable);
    g.Write<u32>(e + 4, 0);
    g.Write<u32>(e + 8, 0);
    elements[e] = {name, value, word, std::move(act)};
    return e;
  }
  // Chains elements by their link words (a disabled one keeps bit 0) and
  // answers the first, or 0.
  u32 Chain(const std::vector<u32>& chain, const std::vector<u32>& disabled = {}) {
    for (size_t i = 0; i < chain.size(); ++i) {
      const u32 next = i + 1 < chain.size() ? chain[i + 1] : 0;
      u32 flags = 0;
      for (u32 d : disabled) flags |= d == chain[i] ? 1u : 0u;
      g.Write<u32>(chain[i] + 8, next | flags);
    }
    return chain.empty() ? 0 : chain[0];
  }
  // An op of `size` zeroed bytes, its element slots unset.
  u32 NewOp(u32 size, std::initializer_list<u32> slots = {}) {
    const u32 op = env.Alloc(size);
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(op + b, 0);
    for (u32 s : slots) g.Write<u32>(op + s, op | 1);
    return op;
  }
  // A counted array of element words (the count before the data).
  u32 Array(const std::vector<u32>& words) {
    const u32 block = env.Alloc(8 + 4 * static_cast<u32>(words.size()));
    g.Write<u32>(block + 4, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(block + 8 + 4 * static_cast<u32>(i), words[i]);
    return block + 8;
  }
  void SetSwitchValue(float v) { g.Write<float>(kSwitchValue, v); }

  struct Call {
    u32 slot, object, a, b;
    bool operator==(const Call&) const = default;
  };

  guest::testing::FakeFunction& evaluate = env.AddFake("evaluate");
  guest::testing::FakeFunction& store = env.AddFake("store");
  std::map<u32, guest::testing::FakeFunction*> other{{3, &env.AddFake("labels")},
                                                     {14, &env.AddFake("describe")},
                                                     {15, &env.AddFake("take source")},
                                                     {16, &env.AddFake("take datum")}};
  std::map<u32, Element> elements;
  std::vector<std::string> journal;
  std::vector<float> stored;
  std::vector<Call> calls;
  u32 frame = 0, record = 0;
};

}  // namespace corvale::guest::script::ops::testing
