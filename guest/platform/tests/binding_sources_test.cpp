/*
 * Checks how textures from sampled bindings, filtered records and environment slots reach a
 * device's sampler slots, and which settings vector is copied out. The tests write the guest
 * structures field by field, run one routine and read the outcome from the graphics call log, the
 * device's fetch fields or guest memory. The log keeps growing, so it is cleared between bindings
 * that are compared one by one. Fakes stand in for entering and leaving a critical section and
 * note the order of both.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/objects.h"
#include "guest/platform/binding_sources.h"
#include "guest/platform/device_setup.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/tests/draw_fixture.h"
#include "guest/platform/texture_slots.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;

class BindingSourceTest : public testing::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // Enter stores the section's address and leave its complement, so one list keeps both the
    // order and the kind of each call.
    env.FakeAt(AddressOf(guest::platform::routine::RtlEnterCriticalSection)).Does([this](PPCContext& c, u8*) { locks.push_back(c.r3.u32); });
    env.FakeAt(AddressOf(guest::platform::routine::RtlLeaveCriticalSection)).Does([this](PPCContext& c, u8*) { locks.push_back(~c.r3.u32); });
  }

  // (texture bound, mag, min, max anisotropy) and the clamp and mip fields.
  std::vector<u32> Bind(u32 slot) {
    // 0xEEEE stays where no such call was logged, which keeps a missing call apart from a filter
    // of 0. If a call occurs more than once, the last one counts.
    std::vector<u32> out(4, 0xEEEE);
    for (const auto& call : gfx::CallLog()) {
      if (call.name == "GfxSetTexture") out[0] = call.args[2];
      if (call.name == "GfxSetSamplerMagFilter") out[1] = call.args[2];
      if (call.name == "GfxSetSamplerMinFilter") out[2] = call.args[2];
    }
    // One hex digit per field: 0x201 reads as clamp X 2, clamp Y 0 and mip filter 1.
    out[3] = ReadFetchField(g, kDevice, slot, fetch::kClampX) << 8 | ReadFetchField(g, kDevice, slot, fetch::kClampY) << 4 |
             ReadFetchField(g, kDevice, slot, fetch::kMipFilter);
    return out;
  }

  std::vector<u32> locks;
};

TEST_F(BindingSourceTest, SampledBindingsBindTheirTextureOrBuiltinB) {
  struct Row {
    const char* name;
    u32 texture;
    u8 addressing, linear, mip;
    std::vector<u32> expected;
  };
  // With linear set, mip 1 gives a min filter of 4 and mip 0 gives 1. Addressing 0xFF is read as
  // -1 and clamps both axes to 2, whereas addressing 2 clamps X alone. Without a texture the
  // linear and mip bytes have no effect: filters and mip are 0 and both clamps 2.
  const Row rows[] = {
      {"no texture", 0, 0, 1, 1, {guest::core::title::kBuiltinTextureB, 0, 0, 0x220}},
      {"mip as mip filter and anisotropy", 0x41500000, 0, 1, 1, {0x41500000, 1, 4, 0x001}},
      {"addressing sign-extended", 0x41500000, 0xFF, 1, 0, {0x41500000, 1, 1, 0x220}},
      {"addressing 2", 0x41500000, 2, 0, 1, {0x41500000, 0, 0, 0x201}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gfx::ClearCallLog();
    const u32 binding = env.Alloc(128);
    g.Write<u32>(binding + offsetof(SampledBinding, texture), r.texture);
    g.Write<u8>(binding + offsetof(SampledBinding, addressing), r.addressing);
    g.Write<u8>(binding + offsetof(SampledBinding, linear), r.linear);
    g.Write<u8>(binding + offsetof(SampledBinding, mip), r.mip);
    TextureBindingApplySampled(g, binding, 6);
    EXPECT_EQ(Bind(6), r.expected);
    // Slot 0 owns the top bit and later slots follow downwards, so slot 6 gives 0x02000000.
    EXPECT_EQ(gfx::CallLog().front().args[4], static_cast<u32>(0x80000000u >> 6)) << "the slot's dirty bit";
  }
}

TEST_F(BindingSourceTest, FilteredTexturesBindOnlyWhenPresent) {
  const u32 record = env.Alloc(32);
  // A null texture makes no call at all, so nothing is bound in its place, unlike the sampled
  // bindings with their built-in texture.
  g.Write<u32>(record + offsetof(FilteredTexture, texture), 0);
  BindFilteredTexture(g, record, 0, 2);
  EXPECT_TRUE(gfx::CallLog().empty());
  g.Write<u32>(record + offsetof(FilteredTexture, texture), 0x41600000);
  // The whole word is not zero, yet the filters come out as 0: only the low byte decides.
  g.Write<u32>(record + offsetof(FilteredTexture, linear), 0x100);  // low byte 0
  BindFilteredTexture(g, record, 0, 2);
  EXPECT_EQ(Bind(2), (std::vector<u32>{0x41600000, 0, 0, 0x220}));
  gfx::ClearCallLog();
  g.Write<u32>(record + offsetof(FilteredTexture, linear), 1);
  BindFilteredTexture(g, record, 0, 2);
  EXPECT_EQ(Bind(2), (std::vector<u32>{0x41600000, 1, 1, 0x220}));
}

TEST_F(BindingSourceTest, EnvironmentSlotsBindACompleteMapOrBuiltinA) {
  // The low part, 0x11, picks the table entry and the object's word at 68 has to equal the whole
  // handle. Adding 0x10000 gives 0x00040011, which finds the same object but no longer matches.
  const u32 handle = 0x00030011;
  const u32 object = env.Alloc(160);
  g.Write<u32>(object + 68, handle);
  g.Write<u32>(object + env_slot::kObjectSlot, 4);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 0x11, object);
  const u32 record = guest::core::title::kRecords + 4 * env_slot::kRecordSize;
  struct Row {
    const char* name;
    u32 handle, owner, state, flags, slot_index;
    u32 texture;
  };
  // Each row after the first changes one value of the complete case, so every condition is shown
  // to be enough by itself to fall back to the built-in texture. When all hold, the record's own
  // address is bound as the texture.
  const Row rows[] = {
      {"complete", handle, handle, 6, 0, 4, record},
      {"building", handle, handle, 5, 0, 4, guest::core::title::kBuiltinTextureA},
      {"stale handle", handle + 0x10000, handle, 6, 0, 4, guest::core::title::kBuiltinTextureA},
      {"another owner", handle, handle + 0x10000, 6, 0, 4, guest::core::title::kBuiltinTextureA},
      {"binding flag bit 1", handle, handle, 6, 2, 4, guest::core::title::kBuiltinTextureA},
      {"slot index past the records", handle, handle, 6, 0, 10, guest::core::title::kBuiltinTextureA},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gfx::ClearCallLog();
    g.Write<u32>(record + offsetof(EnvSlotRecord, owner), r.owner);
    g.Write<u32>(record + offsetof(EnvSlotRecord, state), r.state);
    g.Write<u32>(object + env_slot::kObjectSlot, r.slot_index);
    const u32 binding = env.Alloc(8);
    g.Write<u32>(binding + 4, r.flags);
    BindEnvSlotTexture(g, 0, binding, 9, r.handle);
    const auto log = gfx::CallLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].name, "GfxSetSamplerMagFilter") << "the sampler state comes first";
    EXPECT_EQ(log.back().name, "GfxSetTexture");
    EXPECT_EQ(log.back().args[2], r.texture);
    // Holds for the fallback rows too: the sampler state does not depend on which texture is
    // chosen.
    EXPECT_EQ(ReadFetchField(g, kDevice, 9, fetch::kMipFilter), 1u);
  }
  EXPECT_FALSE(locks.empty());
  // The first two entries come from the complete row: the record's lock is entered and then left.
  EXPECT_EQ(locks[0], record + offsetof(EnvSlotRecord, lock));
  EXPECT_EQ(locks[1], ~(record + static_cast<u32>(offsetof(EnvSlotRecord, lock))));
}

TEST_F(BindingSourceTest, SettingsVectorByModeAndSettingsByte) {
  // Gives each source its own leading digit and each word its own last digit, so a value read back
  // tells both the vector and the word it came from.
  for (u32 i = 0; i < 4; ++i) {
    env.PutTitle<u32>(guest::platform::title::kSettingsVector0 + 4 * i, 0xA0 + i);
    env.PutTitle<u32>(guest::platform::title::kSettingsVector1 + 4 * i, 0xB0 + i);
    env.PutTitle<u32>(guest::platform::title::kSettingsVectorDefault + 4 * i, 0xD0 + i);
  }
  const u32 settings = env.Alloc(64);
  struct Row {
    const char* name;
    u32 record;
    u8 byte;
    u32 mode;
    u32 first;  // the first word written, 0 = nothing written
  };
  // The second row asks for mode 1 and still gets the default, so a clear byte outweighs the mode.
  // Mode 2 with the byte set leaves the output as it was.
  const Row rows[] = {
      {"no settings", 0, 0, 0, 0xD0}, {"byte clear", settings, 0, 1, 0xD0}, {"mode 0", settings, 1, 0, 0xA0},
      {"mode 1", settings, 1, 1, 0xB0}, {"mode 2", settings, 1, 2, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g.Write<u32>(guest::core::title::kCameraSettings, r.record);
    g.Write<u8>(settings + globals::kSettingsVectorByte, r.byte);
    // The block is 16-byte aligned so that out + 7 rounds down to out itself. Its 32 bytes are
    // zeroed so that a vector written to the upper half, or not written, can be told.
    const u32 out = env.Alloc(32, 16);
    for (u32 i = 0; i < 32; i += 4) g.Write<u32>(out + i, 0);
    SelectSettingsVector(g, r.mode, 0, out + 7);
    EXPECT_EQ(g.Read<u32>(out), r.first) << "written at the 16-byte boundary below";
    EXPECT_EQ(g.Read<u32>(out + 12), r.first == 0 ? 0 : r.first + 3);
    EXPECT_EQ(g.Read<u32>(out + 16), 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::platform
