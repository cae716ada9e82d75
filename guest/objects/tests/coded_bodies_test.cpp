/*
 * Calls very small guest routines by address and compares their answers with tables of expected
 * constants. Record and code bodies return a fixed word, while value bodies follow the
 * kSceneServices global to an object and store one of its words through their first argument. The
 * tests therefore point that global at patterned memory before each group of calls, so that a
 * stored word shows both the object and the offset it came from.
 */
#include <gtest/gtest.h>

#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {
namespace {

using CodedBodiesTest = guest::testing::GuestTest;

// The classes' bodies as the image lays them out; 0 where a class has no
// such body in the run.
struct CodedClass {
  u32 record_body;
  u32 record;
  u32 code_body;
  u32 code;
  // Takes a result address first and returns that same address; the word itself is written to
  // memory.
  u32 value_body;
  // Byte offset of the word inside the object that kSceneServices points to.
  u32 offset;
};
// The first row has a record body only and the last row a value body only, so each body is tested
// for zero before it is called.
constexpr CodedClass kClasses[] = {
    {0x820AC0F0, 0x82002AF4, 0, 0, 0, 0},
    {0x820AC100, 0x82002B44, 0x820AC110, 12, 0, 0},
    {0x820AC118, 0x82002B9C, 0x820AC128, 20, 0x820AC130, 172},
    {0x820AC158, 0x82002BF4, 0x820AC168, 30, 0, 0},
    {0x820AC170, 0x82002C44, 0x820AC180, 500, 0, 0},
    {0x820AC188, 0x82002C9C, 0x820AC198, 510, 0x820AC1A0, 260},
    {0x820AC1B8, 0x82002CF4, 0x820AC1C8, 515, 0x820AC1D0, 264},
    {0x820AC1E8, 0x82002D44, 0x820AC1F8, 520, 0x820AC200, 272},
    {0x820AC218, 0x82002D9C, 0x820AC228, 530, 0x820AC230, 276},
    {0x820AC248, 0x82002DEC, 0x820AC258, 540, 0x820AC260, 280},
    {0x820AC278, 0x82002E3C, 0x820AC288, 40, 0, 0},
    {0x820AC290, 0x82002E94, 0x820AC2A0, 600, 0x820AC2A8, 200},
    {0x820AC2C0, 0x82002EE4, 0x820AC2D0, 610, 0x820AC2D8, 204},
    {0x820AC2F0, 0x82002F34, 0x820AC300, 620, 0x820AC308, 208},
    {0x820AC320, 0x82002F8C, 0x820AC330, 630, 0x820AC348, 212},
    {0x820AC360, 0x82002FE4, 0x820AC370, 650, 0, 0},
    {0x820AC378, 0x8200303C, 0x820AC388, 660, 0x820AC390, 268},
    {0x820AC3A8, 0x820030A4, 0x820AC3B8, 670, 0x820AC3C0, 252},
    {0, 0, 0, 0, 0x820AC3D8, 256},
};

TEST_F(CodedBodiesTest, EveryClassAnswersItsRecordCodeAndSettingsWord) {
  // Two settings objects: the bodies follow the global from one to the other.
  const u32 settings[2] = {env.Alloc(512), env.Alloc(512)};
  for (int s = 0; s < 2; ++s) {
    // Each word encodes its object and offset: offset 172 reads 0x100AC in the first object and
    // 0x200AC in the second.
    for (u32 offset = 0; offset < 512; offset += 4) g.Write<u32>(settings[s] + offset, 0x10000 * (s + 1) + offset);
  }
  const u32 result = env.Alloc(8);
  for (const CodedClass& c : kClasses) {
    SCOPED_TRACE(c.record_body ? c.record_body : c.value_body);
    if (c.record_body) {
      EXPECT_EQ(env.Call<u32>(c.record_body), c.record);
    }
    if (c.code_body) {
      EXPECT_EQ(env.Call<u32>(c.code_body), c.code);
    }
    if (c.value_body) {
      for (int s = 0; s < 2; ++s) {
        g.Write<u32>(guest::core::title::kSceneServices, settings[s]);
        // A marker behind the result; it would change if a body stored more than one word.
        g.Write<u32>(result + 4, 0xCCCCCCCC);
        EXPECT_EQ(env.Call<u32>(c.value_body, result, 0u, 0u), result);
        EXPECT_EQ(g.Read<u32>(result), 0x10000u * (s + 1) + c.offset);
        EXPECT_EQ(g.Read<u32>(result + 4), 0xCCCCCCCCu) << "one word written";
      }
    }
  }
}

TEST_F(CodedBodiesTest, TheCode20ValueBodyReadsTheSecondWordOnAnyNonZeroThirdArgument) {
  const u32 object = env.Alloc(512);
  // The marks spell the decimal offsets in hex digits, so a failure message names the word that
  // was read.
  g.Write<u32>(object + 172, 0x172);
  g.Write<u32>(object + 176, 0x176);
  g.Write<u32>(guest::core::title::kSceneServices, object);
  const u32 result = env.Alloc(4);
  // 0x100 has a zero low byte and 0x80000000 only the top bit, so testing just a byte or the
  // sign-less part of the argument would pick the wrong word.
  for (const u32 third : {0u, 1u, 0x100u, 0x80000000u}) {
    SCOPED_TRACE(third);
    env.Call(0x820AC130, result, 0xFFFFFFFFu, third);
    EXPECT_EQ(g.Read<u32>(result), third != 0 ? 0x176u : 0x172u);
  }
}

TEST_F(CodedBodiesTest, SharedConstantBodiesAndTheAudioInitWord) {
  // r3 is both first argument and result, so a nonzero value beforehand shows that the body really
  // writes the zero.
  ctx.r3.u64 = 0x12345678;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ReturnZero)), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ReturnOne), 0x55u), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SetAudioInitWord), 0xA0D10001u), 0xA0D10001u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kAudioQueryRecord), 0xA0D10001u);
}

}  // namespace
}  // namespace corvale::guest::objects
