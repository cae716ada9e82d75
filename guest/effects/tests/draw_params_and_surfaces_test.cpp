// A scene object's parameter source applied before drawing, and the creation
// of render-surface records, with the routines they hand on to faked.
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

// Both tests put fakes at the guest addresses of the callees and read back the recorded argument
// registers, where r[0] holds the first argument.
class DrawParamsTest : public GuestTest {};

TEST_F(DrawParamsTest, TheSourceIsAppliedOnlyForADrawableItemOfAnObjectWithALiveSource) {
  struct Case {
    const char* name;
    u32 item_flags;
    bool holder, live, source;
    u16 object_flags;
    bool applied, refreshed;
  };
  // The first two rows reach the apply call; each later row breaks one condition. The refresh
  // depends on object flag 0x4, and the "item flag bit 8" row sets that flag too, so a rejected
  // item must not ask for the refresh either.
  const Case cases[] = {
      {"everything present", 0, true, true, true, 0, true, false},
      {"a refresh asked first", 0x02, true, true, true, 0x4, true, true},
      {"item flag bit 0", 0x001, true, true, true, 0, false, false},
      {"item flag bit 8", 0x100, true, true, true, 0x4, false, false},
      {"no holder", 0, false, true, true, 0, false, false},
      {"a stale handle", 0, true, false, true, 0, false, false},
      {"no source", 0, true, true, false, 0, false, false},
  };
  // The two routines share one case table and differ here only in the routine they end in.
  for (const auto& [routine, apply] : {std::pair{AddressOf(routine::ApplyObjectParamsA), AddressOf(guest::render::routine::QueryTreeShapeA)},
                                       std::pair{AddressOf(routine::ApplyObjectParamsB), AddressOf(guest::render::routine::QueryTreeShapeB)}}) {
    FakeFunction& applied = env.FakeAt(apply);
    FakeFunction& refresh = env.AddFake("refresh");
    const u32 vtable = env.Alloc(128);
    // Slot 26 is at byte 104 and is the one table entry filled in, so the refresh has to go
    // through it.
    g.Write<u32>(vtable + 4 * 26, refresh.address());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const u32 item = env.Alloc(160), object = env.Alloc(256), holder = env.Alloc(96), params = env.Alloc(432);
      const u32 source = env.Alloc(16), context = env.Alloc(16);
      g.Write<u32>(item + 136, c.item_flags);
      g.Write<u32>(object, vtable);
      g.Write<u16>(object + 200, c.object_flags);
      g.Write<u32>(object + 240, c.holder ? holder : 0);
      // The low half, 7, picks the table entry at kHandleTable + 28; the whole value must equal
      // the word at +68 of the object found there. The stale row stores 0x00060007 there, so the
      // slot still resolves but the comparison fails.
      const u32 handle = 0x00050007;
      g.Write<u32>(holder + 88, handle);
      g.Write<u32>(guest::core::title::kHandleTable + 4 * 7, params);
      g.Write<u32>(params + 68, c.live ? handle : handle + 0x10000);
      g.Write<u32>(params + 420, c.source ? source : 0);
      // The fakes outlive the rows, so a row is judged by the growth of the call lists.
      const size_t before = applied.calls().size(), refreshes = refresh.calls().size();
      env.Call(routine, item, object, context);
      ASSERT_EQ(applied.calls().size() - before, c.applied ? 1u : 0u);
      EXPECT_EQ(refresh.calls().size() - refreshes, c.refreshed ? 1u : 0u);
      // Arguments are read only for a row that made the call, since back() would otherwise show an
      // earlier row's. The fourth is the address object + 128, not a value loaded from it.
      if (c.applied) {
        const auto& r = applied.calls().back().r;
        EXPECT_EQ((std::vector<u64>{r[0], r[1], r[2], r[3], r[4], r[5], r[6]}),
                  (std::vector<u64>{item, object, source, object + 128, context, 0, 1}));
      }
    }
  }
}

TEST_F(DrawParamsTest, ASurfaceRecordIsDescribedAndMadeOrReleased) {
  const u32 record = env.Alloc(800);
  // The fakes capture these by reference, so a row changes their answers without installing them
  // again.
  bool pool_empty = false, build_fails = false;
  FakeFunction& size = env.FakeAt(AddressOf(guest::platform::routine::SurfaceSetMemorySize)).Does([](PPCContext& c, u8*) { c.r3.u64 = 0x4000; });
  FakeFunction& take = env.FakeAt(AddressOf(routine::RenderSurfacePoolAllocate)).Does([&](PPCContext& c, u8*) { c.r3.u64 = pool_empty ? 0 : record; });
  FakeFunction& build = env.FakeAt(AddressOf(guest::platform::routine::RenderTextureCreateTextures)).Does([&](PPCContext& c, u8*) { c.r3.u64 = build_fails ? 0 : 1; });
  FakeFunction& release = env.FakeAt(AddressOf(guest::platform::routine::RenderTextureFreeMemory));
  struct Case {
    u32 flag;
    bool pool_empty, build_fails;
    u32 result;
    u32 size_flags;
  };
  // A flag of 1 turns into size flags 2, and 0 into 0. The values alternate from row to row, so a
  // size call left out would show the previous row's flags. The third row has no record to build
  // or release; the fourth has its record released and answers 0.
  const Case cases[] = {{1, false, false, record, 2}, {0, false, false, record, 0}, {1, true, false, 0, 2}, {0, false, true, 0, 0}};
  for (const Case& c : cases) {
    pool_empty = c.pool_empty;
    build_fails = c.build_fails;
    // Both places must end as 0, so they start as ones to prove that the routine writes them.
    g.Write<u32>(record + 768, 0xFFFFFFFF);
    g.Write<u8>(record + 772, 0xFF);
    const size_t releases = release.calls().size();
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::RenderSurfaceRecordCreate), 2u, 640u, 360u, c.flag, 5u, 6u), c.result);
    EXPECT_EQ(size.calls().back().r[3], c.size_flags);
    EXPECT_EQ(take.calls().back().r[0], 4096u);
    EXPECT_EQ(take.calls().back().r[1], 0u);
    EXPECT_EQ(release.calls().size() - releases, c.build_fails ? 1u : 0u);
    if (c.pool_empty) continue;
    EXPECT_EQ(build.calls().back().r[0], record);
    EXPECT_EQ(build.calls().back().r[1], 0x4000u);
    EXPECT_EQ(build.calls().back().r[2], 0u);
    // These land at +748 to +768: 640, 360, 5 and 6 in argument order, then the first argument, 2,
    // at +764 and a zero at +768. They are checked after a failed build as well.
    const u32 words[] = {640, 360, 5, 6, 2, 0};
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(g.Read<u32>(record + 748 + 4 * k), words[k]) << k;
    EXPECT_EQ(g.Read<u8>(record + 744), c.flag);
    EXPECT_EQ(g.Read<u8>(record + 772), 0);
  }
}

}  // namespace
}  // namespace corvale::guest::effects
