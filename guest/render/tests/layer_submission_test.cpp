// Draw requests handed to the render layers through recording fakes: the
// layer mask, the kind bits of kinds 0-9, instances of the resource object
// with a dead handle, disabled and out-of-range kinds; the kind submission;
// and the last-applied material pass.
#include <gtest/gtest.h>

#include <vector>

#include "guest/app/title_data.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/title_data.h"
#include "guest/render/layer_submission.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kSubmitObject = 0x8210E838;

// One submission a layer received: r3..r10, f1, f2 and the four stacked words.
struct Submission {
  std::vector<u32> words;
  float f1, f2;
  // Floats compare exactly here; 1.25 and 2.5 have exact binary forms, so passing them through
  // must not change them.
  bool operator==(const Submission&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print a failed comparison,
// with the words in hex.
void PrintTo(const Submission& s, std::ostream* out) {
  for (u32 w : s.words) *out << std::hex << w << ' ';
  *out << s.f1 << ' ' << s.f2;
}

// Builds a context with four layer slots, a resource object with a fake vtable and one default
// object of kind 1. A test calls a submission routine, the faked layer routine records what
// arrives, and the test compares that list with the one built by For. The resource object answers
// inactive unless a test says otherwise, so the object itself is then submitted, not its
// instances.
class LayerSubmissionTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    context = env.Alloc(sizeof(RenderContext) + 256);
    // The context takes mask bits 0x0002 and 0x0004, so a request carrying just 0x0001 has nothing
    // in common with it.
    g.Write<u16>(context + 4, 0x0006);
    // Layer 2 accepts two kind bits, 0x04 and 0x20, so kinds 3 and 4 both reach it.
    const u32 masks[] = {0x02, 0, 0x24, 0x08};  // slot 1 is empty
    g.Write<s32>(context + 10284, 4);
    for (u32 i = 0; i < 4; ++i) {
      layers[i] = masks[i] != 0 ? env.Alloc(32) : 0;
      g.Write<u32>(context + 10288 + 4 * i, layers[i]);
      if (layers[i] != 0) {
        g.Write<u32>(layers[i] + 24, masks[i]);
        // A different word per layer shows which layer the resource object was asked about, for
        // instance 0x703 for layer 3.
        g.Write<u32>(layers[i] + 20, 0x700 + i);
      }
    }
    env.FakeAt(AddressOf(guest::world::routine::RenderLayerSubmit)).Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      Submission s{{c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32, c.r10.u32},
                   static_cast<float>(c.f[1]), static_cast<float>(c.f[2])};
      for (unsigned p = 8; p < 12; ++p) s.words.push_back(ReadStackArgument(gg, p));
      submissions.push_back(s);
      // The list already holds this submission, so the first answers bit 0x02 and the second 0x04.
      // Results combined over two submissions therefore give 0x06, and a lost one would show as a
      // missing bit.
      c.r3.u64 = 0xFFFFFF00u | (1u << submissions.size() % 8);  // only the low byte counts
    });
    active = &env.AddFake("active").Returns(0);
    count = &env.AddFake("count");
    layer_word = &env.AddFake("layer word").Returns(0x5150);
    instance = &env.AddFake("instance");
    resource = env.Alloc(16);
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(resource, vtable);
    g.Write<u32>(vtable + 20, active->address());
    g.Write<u32>(vtable + 36, count->address());
    g.Write<u32>(vtable + 40, layer_word->address());
    g.Write<u32>(vtable + 44, instance->address());
    g.Write<u32>(context + 19376, resource);
    object = Object(0x00010010, 1);
  }
  // The low 16 bits of the handle index the handle table and the whole handle is stored at +68.
  // The words at +112 and +96 carry the handle's low byte, so a submission shows which object it
  // was read from: 0x00010010 gives 0x1110 and 0x9610.
  u32 Object(u32 handle, s32 kind) {
    const u32 o = env.Alloc(128);
    g.Write<u32>(o + 68, handle);
    g.Write<s32>(o + 108, kind);
    g.Write<u16>(o + 112, static_cast<u16>(0x1100 + (handle & 0xFF)));
    g.Write<u32>(o + 96, 0x9600 + (handle & 0xFF));
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), o);
    return o;
  }
  // Eight words travel in registers and 0xE on the stack. The u8 return type drops the high bits
  // that the fake layer adds.
  u8 Submit(u32 mask, u16 flags) {
    return CallWithStackedWords(g, kSubmitObject, {context, object, 0xA, 0xB, mask, flags, 0xC, 0xD}, 1.25f, 2.5f,
                                {0xE});
  }
  // What a layer gets for an instance.
  Submission For(u32 layer, u32 inst, u32 word, u16 flags) {
    // The request's mask is absent here: it takes part in the choice but is not handed on, while
    // the flags move to the last stacked word.
    return {{context, layer, inst, g.Read<u16>(inst + 112), g.Read<u32>(inst + 96), word, 0xA, 0xB, 0xC, 0xD, 0xE, flags},
            1.25f,
            2.5f};
  }

  u32 context = 0, resource = 0, object = 0;
  u32 layers[4] = {};
  FakeFunction *active = nullptr, *count = nullptr, *layer_word = nullptr, *instance = nullptr;
  std::vector<Submission> submissions;
};

TEST_F(LayerSubmissionTest, AMaskOutsideTheContextsSubmitsNothing) {
  EXPECT_EQ(Submit(0x0001, 0), 0);
  EXPECT_TRUE(submissions.empty());
  // The mask test comes before the resource object is even asked whether it is active.
  EXPECT_TRUE(active->calls().empty());
}

TEST_F(LayerSubmissionTest, EachKindGoesToTheLayersOfItsBit) {
  // Kind bits: 0 and 1 0x2, 2 0x8, 3 0x4, 4 0x20, 5 0x10, others 0x8.
  const std::vector<std::vector<u32>> accepting = {{0}, {0}, {3}, {2}, {2}, {}, {3}, {3}, {3}, {3}};
  for (s32 kind = 0; kind < 10; ++kind) {
    SCOPED_TRACE(kind);
    // Clearing also restarts the fake's bit sequence, so a single submission answers 0x02 for
    // every kind.
    submissions.clear();
    g.Write<s32>(object + 108, kind);
    const u8 result = Submit(0x0004, 0x0001);
    // A kind other than 0 adds 0x0800 to the caller's flags.
    const u16 flags = kind == 0 ? 0x0001 : 0x0801;
    std::vector<Submission> want;
    for (u32 i : accepting[static_cast<size_t>(kind)]) want.push_back(For(layers[i], object, 0x5150, flags));
    EXPECT_EQ(submissions, want);
    EXPECT_EQ(result, want.empty() ? 0 : 0x02);
  }
  // Slot 10 of the resource object: (resource, k, object, C, layer word, A, B).
  const auto& r = layer_word->calls().back().r;
  // The last call comes from kind 9, which goes to layer 3. Without instances the index is 0 and
  // the object stands in for the instance.
  EXPECT_EQ(std::vector<u64>(r.begin(), r.begin() + 7), (std::vector<u64>{resource, 0, object, 0xC, 0x703, 0xA, 0xB}));
}

TEST_F(LayerSubmissionTest, ActiveResourceInstancesSkipADeadHandle) {
  active->Returns(1);
  count->Returns(3);
  const u32 first = Object(0x00020011, 0), third = Object(0x00030013, 4);
  const u32 handles[] = {0x00020011, 0x00990012, 0x00030013};  // the second names a free slot
  // The guest passes the address for the handle in r3 and the instance index in r5.
  instance->Does([&](PPCContext& c, u8* b) {
    Guest gg(c, b);
    gg.Write<u32>(c.r3.u32, handles[c.r5.u32]);
  });
  // Two live instances give 0x02 and 0x04; the dead one adds no bit. Each instance's own kind
  // picks its layer: kind 0 goes to layer 0 and kind 4 to layer 2.
  EXPECT_EQ(Submit(0x0002, 0), 0x06);
  // The submitted object's kind 1 marked the flags already.
  EXPECT_EQ(submissions, (std::vector<Submission>{For(layers[0], first, 0x5150, 0x0800), For(layers[2], third, 0x5150, 0x0800)}));
  ASSERT_EQ(instance->calls().size(), 3u);
  // Each call is told the previous instance: first the submitted object, then the first instance,
  // then 0 because the second handle found nothing.
  const u32 previous[] = {object, first, 0};
  for (u32 k = 0; k < 3; ++k) {
    const auto& r = instance->calls()[k].r;
    EXPECT_EQ(std::vector<u64>(r.begin() + 1, r.begin() + 5), (std::vector<u64>{resource, k, previous[k], 0xC})) << k;
  }
}

TEST_F(LayerSubmissionTest, DisabledAndOutOfRangeKinds) {
  struct Row {
    const char* name;
    s32 kind;
    u32 byte;  // set non-zero
    bool submitted;
  };
  // The disable bytes start at context +19389, one per kind. An index outside the range must not
  // be looked up: kind -1 would land on +19388, and both out-of-range kinds are still submitted.
  const Row rows[] = {
      {"a disabled kind", 2, 19389 + 2, false},
      {"another kind's byte", 3, 19389 + 2, true},
      {"a negative kind: the byte before is not its", -1, 19388, true},
      {"a kind past the record", 40, 19389 + 40, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    submissions.clear();
    g.Write<s32>(object + 108, r.kind);
    g.Write<u8>(context + r.byte, 1);
    Submit(0x0002, 0);
    EXPECT_EQ(!submissions.empty(), r.submitted);
    // Reset so that the byte does not disable a kind in a later row.
    g.Write<u8>(context + r.byte, 0);
  }
}

TEST_F(LayerSubmissionTest, AKindSubmissionPassesTheRequestsWords) {
  const auto kind = [&](s32 k, u32 mask) {
    submissions.clear();
    return CallWithStackedWords(g, AddressOf(guest::render::routine::SubmitKind),
                                {context, static_cast<u32>(k), 0xA, 0xB, 0xC, 0xD, mask, 0x0001}, 1.25f, 2.5f, {0xE});
  };
  EXPECT_EQ(kind(4, 0x0001), 0);
  EXPECT_TRUE(submissions.empty());
  EXPECT_EQ(kind(4, 0x0002), 0x02);
  // With no object, the instance and its two fields are 0, and C fills the place of the layer
  // word.
  EXPECT_EQ(submissions, (std::vector<Submission>{{{context, layers[2], 0, 0, 0, 0xC, 0xA, 0xB, 0xC, 0xD, 0xE, 0x0801}, 1.25f, 2.5f}}));
  EXPECT_TRUE(active->calls().empty());
  // A disabled kind's byte is not the kind submission's concern.
  g.Write<u8>(context + 19389 + 9, 1);
  kind(9, 0x0004);
  EXPECT_EQ(submissions.size(), 1u);
}

TEST_F(LayerSubmissionTest, TheSamePassIsAppliedOnce) {
  FakeFunction& state = env.FakeAt(AddressOf(guest::render::routine::ApplyMaterialPassState));
  env.PutTitle<float>(guest::core::title::kTickScale, 0.5f);
  // Deliberately not 0, so the check on +19260 proves that the value is read from the title's
  // data.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0625f);
  g.Write<s32>(guest::app::title::kWorldTimeTotal, 301);
  // One past the 24 bits a float holds exactly: it rounds to -16777216, which the scale of 0.5
  // turns into -8388608.
  g.Write<s32>(guest::objects::title::kRunningTotal, -16777217);
  const u32 material = env.Alloc(160), pass = env.Alloc(32);
  const u32 words[6] = {material, 1, 0xA, 0xB, 0x1234, 0x5678};
  for (u32 i = 0; i < 6; ++i) g.Write<u32>(pass + 4 * i, words[i]);
  const auto apply = [&] { env.Call(AddressOf(guest::render::routine::BindDrawItemState), context, pass); };
  apply();
  ASSERT_EQ(state.calls().size(), 1u);
  const auto& r = state.calls()[0].r;
  // The order differs from the pass's own: the words at +20 and +4 come before those at +8, +12
  // and +16.
  EXPECT_EQ(std::vector<u64>(r.begin(), r.begin() + 7), (std::vector<u64>{material, context, 0x5678, 1, 0xA, 0xB, 0x1234}));
  EXPECT_EQ(g.Read<u32>(pass + 24), 7u);
  // 301 ticks times the scale of 0.5.
  EXPECT_EQ(g.Read<float>(context + 19248), 150.5f);
  EXPECT_EQ(g.Read<float>(context + 19260), 0.0625f);
  EXPECT_EQ(g.Read<u8>(context + 19312), 1);
  // Argument B and the view are not compared.
  g.Write<u32>(pass + 24, 0);
  g.Write<u32>(pass + 12, 0xBB);
  g.Write<u32>(pass + 20, 0x9999);
  apply();
  EXPECT_EQ(state.calls().size(), 1u);
  // The reset word stays 0, so a skipped pass is not written to either.
  EXPECT_EQ(g.Read<u32>(pass + 24), 0u);
  // Argument A is; the other counter when byte +119 is set, rounded as a float.
  g.Write<u32>(pass + 8, 0xAA);
  g.Write<u8>(material + 119, 1);
  g.Write<u8>(material + 113, 0x10);
  apply();
  EXPECT_EQ(state.calls().size(), 2u);
  EXPECT_EQ(g.Read<float>(context + 19248), 0.5f * static_cast<float>(-16777217));
  EXPECT_EQ(g.Read<u8>(context + 19312), 0);
  // No material: nothing.
  g.Write<u32>(pass, 0);
  // A changed argument A rules out the repeat check, leaving the null material as the reason for
  // no call.
  g.Write<u32>(pass + 8, 0xAB);
  apply();
  EXPECT_EQ(state.calls().size(), 2u);
}

}  // namespace
}  // namespace corvale::guest::render
