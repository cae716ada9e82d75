/*
 * Tests how applying a shader program sets shaders and feeds its bound sources, and also the
 * sorted global ring and some small stamp and handle routines. The fixture lays out programs,
 * sources and tables as raw guest memory and puts a fake in place of the binding routine, so a
 * constant upload ends as an entry in `uploads`. A test names sources by index in a program,
 * applies it, then checks the graphics call log, the context's current program and the uploads,
 * whose count keeps running through a test.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

#include "guest/core/objects.h"
#include "guest/objects/objects.h"
#include "guest/platform/device_state.h"
#include "guest/platform/shader_program.h"
#include "guest/platform/sorting.h"
#include "guest/platform/stream_binding.h"
#include "guest/platform/tests/draw_fixture.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;
namespace cs = constant_source;
using guest::testing::FakeFunction;

// One call of the faked binding routine. The vector is copied as bits while the call runs, so
// equality is exact even for NaN or signed zero. The defaulted comparison covers `vector_at` too,
// so equal uploads must also pass their vector at the same guest address.
struct Upload {
  u32 context, kind, bindings;
  s32 count;
  std::array<u32, 4> vector;  // float bits
  u32 vector_at;
  bool operator==(const Upload&) const = default;
};

u32 Bits(float f) { return std::bit_cast<u32>(f); }

class ShaderProgramTest : public testing::DrawTest {
 protected:
  static constexpr u32 kContext = 0x40400000;

  void SetUp() override {
    DrawTest::SetUp();
    // This constant holds 0.5 here, so a lane filled from it can be told from one left at 0: such
    // lanes are expected as Bits(0.5f) below.
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.5f);
    env.PutTitle<float>(guest::core::title::kByteToUnit, 1.0f / 255.0f);
    env.FakeAt(AddressOf(guest::platform::routine::GpuBindingApply)).Does([this](PPCContext& c, u8*) {
      Upload u{c.r3.u32, c.r4.u32, c.r5.u32, static_cast<s32>(c.r6.u32), {}, c.r7.u32};
      for (u32 i = 0; i < 4; ++i) u.vector[i] = g.Read<u32>(c.r7.u32 + 4 * i);
      uploads.push_back(u);
    });
  }

  // A source object of a class whose slot 13 is `apply`.
  template <auto Apply>
  u32 Source() {
    // Fourteen words hold slots 0 to 13. No slot but the apply slot gets a function, so a source
    // made here is fit for ShaderProgramApply and not for other virtual calls.
    const u32 table = env.Alloc(4 * 14);
    g.Write<u32>(table + 4 * cs::kApplyConstantsSlot, env.AddFake().Does(RunBody<Apply>).address());
    const u32 source = env.Alloc(64);
    g.Write<u32>(source, table);
    return source;
  }

  // A program of `kind` whose binding elements name `sources`, each with a
  // binding array of `bindings[i]` records.
  u32 Program(u8 kind, const std::vector<u16>& sources, const std::vector<u32>& counts) {
    const u32 shaders = env.Alloc(32);
    // Word i holds 0x9000 + i, so a value in the call log tells which word was picked: 0x9003 is
    // word 3.
    for (u32 i = 0; i < 8; ++i) g.Write<u32>(shaders + 4 * i, 0x9000 + i);
    const u32 program = env.Alloc(32);
    g.Write<u32>(program + offsetof(ShaderProgramRecord, shaders), shaders);
    // 1 makes a vertex program and 0 a pixel program; the same value comes back as the upload's
    // kind.
    g.Write<u8>(program + offsetof(ShaderProgramRecord, vertex_flag), kind);
    if (sources.empty()) return program;
    // Elements are 12 bytes: the source's index in the source table at +4, the address of its
    // binding array at +8. `counts` must be at least as long as `sources`, as both are read at the
    // same i.
    const u32 elements = CountedArray(static_cast<u32>(sources.size()), 12);
    for (u32 i = 0; i < sources.size(); ++i) {
      g.Write<u16>(elements + 12 * i + 4, sources[i]);
      const u32 bindings = CountedArray(counts[i], 4);
      // The first halfword is a tag, 40 for element 0 and 41 for element 1, by which a test can
      // tell which element an upload or bind came from.
      g.Write<u16>(bindings, static_cast<u16>(40 + i));
      g.Write<u32>(elements + 12 * i + 8, bindings);
    }
    g.Write<u32>(program + offsetof(ShaderProgramRecord, bindings), elements);
    return program;
  }

  u32 SourceTable(const std::vector<u32>& sources) {
    const u32 table = env.Alloc(4 * static_cast<u32>(sources.size()));
    for (u32 i = 0; i < sources.size(); ++i) g.Write<u32>(table + 4 * i, sources[i]);
    // The apply takes the address of a word that points to the table, not the table itself, hence
    // this extra word.
    const u32 ref = env.Alloc(4);
    g.Write<u32>(ref, table);
    return ref;
  }

  std::vector<Upload> uploads;
};

TEST_F(ShaderProgramTest, ApplyingTwiceSetsTheShaderOnceAndRunsTheSourcesTwice) {
  const u32 colour = Source<PackedColourApplyConstants>();
  const u8 argb[] = {255, 0, 128, 255};
  for (u32 i = 0; i < 4; ++i) g.Write<u8>(colour + offsetof(PackedColourSource, colour) + i, argb[i]);
  const u32 one = Source<OneFloatApplyConstants>();
  g.Write<float>(one + offsetof(FloatsConstantSource, floats), 3.0f);
  const u32 sources = SourceTable({0, one, colour});
  // Source 0 is an empty entry of the table: skipped.
  const u32 program = Program(1, {2, 0, 1}, {3, 1, 2});

  // Elements run in program order, not table order: element 0 names source 2 (the colour, 3
  // bindings), element 1 the empty entry, element 2 source 1 (the float, 2 bindings). Two applies
  // therefore upload colour, float, colour, float.
  ShaderProgramApply(g, program, kContext, 0xE, 4, sources);
  ShaderProgramApply(g, program, kContext, 0xE, 4, sources);
  const std::vector<gfx::GraphicsCall> shader{
      {"GfxSetVertexShader", {kDevice, 0x9002}},
      {"GfxSetVertexShaderVariant", {kDevice, 0x9004}},
  };
  // The log covers both applies yet holds one pair of shader calls, because the second apply finds
  // the program already current in the context.
  EXPECT_EQ(gfx::CallLog(), shader);
  EXPECT_EQ(g.Read<u32>(kContext + offsetof(render::RenderContext, vertex_program)), program);
  ASSERT_EQ(uploads.size(), 4u);
  // (A, R, G, B) = (255, 0, 128, 255) gives (R, G, B, A) times the scale,
  // each product rounded once to single precision.
  const float scale = 1.0f / 255.0f;
  // A byte has at most 8 significant bits and the scale 24, so the product is exact in double and
  // the cast to float is the one rounding.
  auto scaled = [&](u32 byte) { return Bits(static_cast<float>(static_cast<double>(byte) * static_cast<double>(scale))); };
  EXPECT_EQ(uploads[0].vector, (std::array<u32, 4>{scaled(0), scaled(128), scaled(255), scaled(255)}));
  EXPECT_EQ(uploads[0].context, kContext);
  EXPECT_EQ(uploads[0].kind, 1u);
  EXPECT_EQ(g.Read<u16>(uploads[0].bindings), 40u);
  EXPECT_EQ(uploads[0].count, 3);
  EXPECT_EQ(uploads[1].vector, (std::array<u32, 4>{Bits(3.0f), Bits(0.5f), Bits(0.5f), Bits(0.5f)}));
  EXPECT_EQ(uploads[1].count, 2);
  EXPECT_EQ(uploads[2], uploads[0]);
  EXPECT_EQ(uploads[3], uploads[1]);

  // A pixel program: its own current slot; no binding list, no uploads.
  gfx::ClearCallLog();
  const u32 pixel = Program(0, {}, {});
  ShaderProgramApply(g, pixel, kContext, 0, 0, sources);
  EXPECT_EQ(gfx::CallLog(), (std::vector<gfx::GraphicsCall>{{"GfxSetPixelShader", {kDevice, 0x9003}}}));
  EXPECT_EQ(g.Read<u32>(kContext + offsetof(render::RenderContext, pixel_program)), pixel);
  EXPECT_EQ(g.Read<u32>(kContext + offsetof(render::RenderContext, vertex_program)), program);
  EXPECT_EQ(uploads.size(), 4u);
}

TEST_F(ShaderProgramTest, EachSourceBuildsItsVector) {
  const u32 stored = Source<StoredVectorApplyConstants>();
  const u32 three = Source<ThreeFloatsApplyConstants>();
  const u32 two = Source<TwoFloatsApplyConstants>();
  for (u32 i = 0; i < 4; ++i) g.Write<float>(stored + 16 + 4 * i, 1.0f + i);
  for (u32 i = 0; i < 3; ++i) g.Write<float>(three + 16 + 4 * i, 10.0f + i);
  for (u32 i = 0; i < 2; ++i) g.Write<float>(two + 8 + 4 * i, 20.0f + i);
  const u32 program = Program(0, {0, 1, 2}, {1, 1, 1});
  ShaderProgramApply(g, program, kContext, 0, 0, SourceTable({stored, three, two}));
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[0].vector_at, stored + 16) << "the stored vector is passed in place";
  EXPECT_EQ(uploads[1].vector, (std::array<u32, 4>{Bits(10), Bits(11), Bits(12), Bits(0.5f)}));
  EXPECT_EQ(uploads[2].vector, (std::array<u32, 4>{Bits(20), Bits(21), Bits(0.5f), Bits(0.5f)}));
  EXPECT_EQ(uploads[0].kind, 0u);

  ConstantSourceNothing(g, two);
  // The flag is the bit of value 8: 0x41A00001 becomes 0x41A00009, and the other bits must
  // survive.
  g.Write<u32>(two + offsetof(FlaggedConstantSource, flag_word), 0x41A00001);
  ConstantSourceSetFlag(g, two);
  EXPECT_EQ(g.Read<u32>(two + offsetof(FlaggedConstantSource, flag_word)), 0x41A00009u);
}

// A texture source uploads no vector. It looks up its handle and calls the texture's own bind
// virtual with the context and the binding array's first halfword, here the 40 of element 0.
TEST_F(ShaderProgramTest, TextureSourceBindsOnlyThroughALiveHandle) {
  std::vector<std::array<u32, 3>> bound;
  const u32 table = env.Alloc(4 * 20);
  g.Write<u32>(table + 4 * cs::kBindToStageSlot, env.AddFake().Does([&](PPCContext& c, u8*) {
    bound.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
  }).address());
  const u32 texture = env.Alloc(128);
  g.Write<u32>(texture, table);
  // The low 16 bits, 5, pick the entry of the handle table, and the whole handle must then equal
  // the one stored in the object. Both the object's field and entry 5 have to be filled for the
  // lookup to succeed.
  const u32 handle = 0x00070005;
  g.Write<u32>(texture + offsetof(core::ManagedObject, handle), handle);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 5, texture);

  const u32 source = Source<TextureSourceApplyConstants>();
  g.Write<u32>(source + offsetof(TextureHandleSource, handle), handle);
  const u32 program = Program(0, {0}, {1});
  ShaderProgramApply(g, program, kContext, 0, 0, SourceTable({source}));
  EXPECT_EQ(bound, (std::vector<std::array<u32, 3>>{{texture, kContext, 40}}));
  EXPECT_TRUE(uploads.empty());

  // 0x00080005 still picks entry 5, but the texture there carries 0x00070005, so nothing more is
  // bound and the count stays at 1.
  g.Write<u32>(source + offsetof(TextureHandleSource, handle), handle + 0x10000);  // another generation: dead
  ShaderProgramApply(g, program, kContext, 0, 0, SourceTable({source}));
  EXPECT_EQ(bound.size(), 1u);
}

TEST_F(ShaderProgramTest, SortedGlobalListIsSortedOnTheFirstCallOnly) {
  // Slot 3, at byte 12 of the table, answers a record's sort key: the word at the record's own
  // +12.
  const u32 key = env.AddFake().Does([](PPCContext& c, u8* b) { c.r3.u64 = Guest(c, b).Read<u32>(c.r3.u32 + 12); }).address();
  const u32 table = env.Alloc(16);
  g.Write<u32>(table + 12, key);
  std::vector<u32> records;
  for (u32 k : {3u, 1u, 2u}) {
    const u32 r = env.Alloc(16);
    g.Write<u32>(r, table);
    g.Write<u32>(r + 12, k);
    records.push_back(r);
  }
  auto link = [&](const std::vector<u32>& order) {
    for (size_t i = 0; i < order.size(); ++i) {
      g.Write<u32>(order[i] + kRingNext, order[(i + 1) % order.size()]);
      g.Write<u32>(order[i] + kRingPrevious, order[(i + order.size() - 1) % order.size()]);
    }
    g.Write<u32>(guest::core::title::kGlobalRing, order[0]);
  };
  link(records);
  // The keys are 3, 1, 2, so the head becomes the record of key 1, followed by the one of key 2.
  EXPECT_EQ(GetSortedGlobalList(g), records[1]);
  EXPECT_EQ(g.Read<u32>(records[1] + kRingNext), records[2]);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kGlobalRingSorted), 1);
  // Puts the unsorted order back while the sorted flag stays 1. Getting the record of key 3 as
  // head shows that the flag alone stops a second sort.
  link(records);
  EXPECT_EQ(GetSortedGlobalList(g), records[0]) << "not sorted again";

  // Called at its address, the getter sorts through the ring sort's address
  // (a routine registered there is what runs), with a zero context byte.
  g.Write<u8>(guest::core::title::kGlobalRingSorted, 0);
  u32 head_address = 0, context_byte = 0xFF;
  // The fake leaves the ring alone, so the head comes back unchanged, yet the flag is set
  // afterwards: the getter sets it itself, without looking at the order.
  env.FakeAt(AddressOf(guest::platform::routine::RingMergeSort)).Does([&](PPCContext& c, u8* b) {
    head_address = c.r3.u32;
    context_byte = Guest(c, b).Read<u8>(c.r4.u32);
  });
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::platform::routine::GetSortedGlobalList)), records[0]);
  EXPECT_EQ(head_address, guest::core::title::kGlobalRing);
  EXPECT_EQ(context_byte, 0u);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kGlobalRingSorted), 1);
}

TEST_F(ShaderProgramTest, StampsAndHandleValuedVirtuals) {
  g.Write<u32>(guest::core::title::kFrameCounter, 77);
  struct Case {
    u32 w0, w8, w12;
    u32 stamp;
  };
  // The frame counter is stored at +4 only if the words at +0, +8 and +12 are all non-zero; a zero
  // in one of them leaves the old stamp, 5.
  for (const Case& c : {Case{1, 1, 1, 77}, Case{0, 1, 1, 5}, Case{1, 0, 1, 5}, Case{1, 1, 0, 5}}) {
    const u32 record = env.Alloc(16);
    g.Write<u32>(record, c.w0);
    g.Write<u32>(record + 4, 5);
    g.Write<u32>(record + 8, c.w8);
    g.Write<u32>(record + 12, c.w12);
    env.Call(AddressOf(guest::platform::routine::StampIfComplete), record);
    EXPECT_EQ(g.Read<u32>(record + 4), c.stamp);
  }

  const u32 global = env.Alloc(256);
  g.Write<u32>(guest::core::title::kSceneServices, global);
  // Fallback handles: HandleForPair answers the word at +180, HandleForObject the one at +160.
  g.Write<u32>(global + 180, 0x180);
  g.Write<u32>(global + 160, 0x160);
  const u32 kind90 = env.Alloc(16);
  env.FakeAt(AddressOf(guest::objects::routine::Class90GetType)).Returns(0x9090);
  env.FakeAt(core::address::kIsKindOf).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == kind90 && c.r4.u32 == 0x9090 ? 1 : 0;
  });
  const u32 a = env.Alloc(128), other = env.Alloc(16), result = env.Alloc(4);
  g.Write<u32>(a + offsetof(core::ManagedObject, handle), 0xAAAA);
  HandleForPair(g, result, a, kind90);
  EXPECT_EQ(g.Read<u32>(result), 0xAAAAu);
  HandleForPair(g, result, 0, kind90);
  EXPECT_EQ(g.Read<u32>(result), 0u);
  HandleForPair(g, result, a, other);
  EXPECT_EQ(g.Read<u32>(result), 0x180u);
  // With this word non-zero the fallback is dropped as well, and the result is 0 instead of 0x180.
  g.Write<u32>(a + 108, 1);
  HandleForPair(g, result, a, other);
  EXPECT_EQ(g.Read<u32>(result), 0u);

  // X is the live object named at +248.
  g.Write<u32>(a + offsetof(core::ManagedObject, handle), 0x00010009);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 9, a);
  g.Write<u32>(global + 248, 0x00010009);
  HandleForObject(g, result, a);
  EXPECT_EQ(g.Read<u32>(result), 0x00010009u);
  HandleForObject(g, result, other);
  EXPECT_EQ(g.Read<u32>(result), 0x160u);
  // Entry 9 still holds `a`, whose handle is 0x00010009, so this lookup finds nothing. A null
  // object then gives 0, while `a` no longer matches and gets the fallback 0x160.
  g.Write<u32>(global + 248, 0x00020009);  // dead
  HandleForObject(g, result, 0);
  EXPECT_EQ(g.Read<u32>(result), 0u);
  HandleForObject(g, result, a);
  EXPECT_EQ(g.Read<u32>(result), 0x160u);
}

}  // namespace
}  // namespace corvale::guest::platform
