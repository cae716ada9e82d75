// A material pass on the device: the calls each state makes, from the
// material or the override's bits, and the bytes the pass writes into the
// render context; and the render context's last-applied pass.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/routines.h"
#include "guest/platform/stream_binding.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

// Both constants are chosen to leave a visible trace. The title constant named for zero holds
// 0.0625, so a lane or range argument that loads it can be told from untouched or zeroed memory.
// 1/64 is a power of two, so scaling a byte by it rounds nothing.
constexpr float kC0c = 0.0625f, kScale = 1.0f / 64.0f;
constexpr u32 kDevice = 0x40F00000;

// The routine under test runs for real while the routines it calls are replaced by fakes that
// append one line of text to log. A test then compares the whole log with the lines it expects,
// which checks which calls are made, their arguments and their order together.
class MaterialPassStateTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kC0c);
    env.PutTitle<float>(guest::core::title::kByteToUnit, kScale);
    g.Write<u32>(guest::core::title::kGraphicsDevice, kDevice);
    context = env.Alloc(sizeof(RenderContext));
    view = env.Alloc(sizeof(CameraView));
    material = env.Alloc(192);
    override_record = env.Alloc(192);
    // These three view fields feed the depth range calls. Pass 0 expects 2.5 and the negated 7.
    // Pass 1 with the view's range expects 2.5 and -7 / 3 = -2.3333333, so the value at 224
    // divides there.
    g.Write<float>(view + 44, 2.5f);
    g.Write<float>(view + 60, 7.0f);
    g.Write<float>(view + 224, 3.0f);
    // This byte comes back as the 5a in the range0 lines. The four floats after it form two pairs:
    // pass 0 expects 10 and 11, but 12 and 13 in the row with cull 2.
    g.Write<u8>(context + 18265, 0x5A);
    for (u32 i = 0; i < 4; ++i) g.Write<float>(context + 18268 + 4 * i, 10.0f + static_cast<float>(i));
    // The two numbers say how many integer and how many float arguments go into the log line. They
    // must fit the callee's signature, since a larger count would print registers the caller left
    // over from other work.
    Watch(AddressOf(guest::world::routine::ApplyStateRecordPair), "textures", 6, 0);
    Watch(AddressOf(guest::platform::routine::SetBlendMode), "blend", 2, 0);
    Watch(AddressOf(guest::platform::routine::SetCullMode), "cull", 2, 0);
    Watch(AddressOf(guest::console::routine::SetDepthFunction), "depth", 2, 0);
    Watch(AddressOf(guest::console::routine::SetDepthWriteEnable), "write", 2, 0);
    Watch(AddressOf(guest::platform::routine::SetDepthOffsetFromSettings), "range", 2, 2);
    Watch(AddressOf(guest::platform::routine::SetDepthOffsetScaled), "range0", 2, 4);
    Watch(AddressOf(guest::platform::routine::SetDepthOffset), "range default", 2, 2);
    Watch(AddressOf(guest::platform::routine::SetColorWrite), "masks", 3, 0);
    Watch(AddressOf(guest::console::routine::StateAt82274088), "state", 2, 0);
  }
  // Each call as "name ints floats", the context and device as names.
  void Watch(u32 address, std::string name, int ints, int floats) {
    // The name is captured by value because the fake runs long after Watch has returned. Capturing
    // this lets the fake read context and view at call time.
    env.FakeAt(address, name).Does([this, name, ints, floats](PPCContext& c, u8*) {
      std::string s = name;
      // Integer arguments start at r3. Six registers are gathered, so ints must not exceed 6.
      const u64 r[] = {c.r3.u64, c.r4.u64, c.r5.u64, c.r6.u64, c.r7.u64, c.r8.u64};
      for (int i = 0; i < ints; ++i) {
        const u32 v = static_cast<u32>(r[i]);
        // Known addresses print as names, which keeps the expected lines free of allocation
        // results. Anything else prints as hex, so 0x11 reads "11". The second argument of range0
        // is cut to its low byte, leaving the register's upper bits out of the comparison.
        s += v == context ? " ctx" : v == kDevice ? " dev" : v == view ? " view" : fmt::format(" {:x}", v & (i == 1 && name == "range0" ? 0xFF : ~0u));
      }
      // Float arguments start at f1 and are held there as doubles. Narrowing to single first makes
      // the text the short form the rows use, such as -2.3333333.
      for (int i = 0; i < floats; ++i) s += fmt::format(" {}", static_cast<float>(c.f[1 + i]));
      log.push_back(s);
    });
  }

  u32 context = 0, view = 0, material = 0, override_record = 0;
  std::vector<std::string> log;
};

TEST_F(MaterialPassStateTest, EachStateFromTheMaterialOrTheOverride) {
  struct Row {
    const char* name;
    // With compare 0 the depth function is 7, with 2 it is 6, and the override's 4 gives 3. For 1,
    // 3 and 5 no depth call is expected at all, only the depth write.
    u32 pass, cull, compare, range_mode;
    // Bit 0x0002 turns the material's depth write off. Bit 0x0001 suppresses the final state call
    // and the clearing of the context word.
    u16 flags;
    bool with_override;
    // The override's bits as the rows use them: 0x01 alpha, 0x02 colour, 0x08 cull, 0x10 compare,
    // 0x80 depth write, 0x100 no alpha. A field whose bit is clear stays with the material, even
    // when an override is passed.
    u32 mask;
    std::vector<std::string> middle;  // the calls after blend and cull
    // The pass picks the range call: 0 goes to range0, 1 and 2 to range, 3 to range default. At
    // pass 1 range_mode also decides alpha: mode 1 expects masks 1 0, and mode 0 expects masks 1
    // 1.
    std::vector<std::string> end;     // the range and mask calls
    // True where the context's word at 19348 must become 0. In these rows that goes together with
    // a closing "state dev 0" line, so the two expectations have to be changed as a pair.
    bool cleared;
  };
  // The material: blend 3, the override: blend 5, cull 0, compare 4, +109 set.
  const Row rows[] = {
      {"pass 0 from the material", 0, 1, 0, 0, 0, false, 0, {"depth dev 7", "write dev 1"},
       {"range0 ctx 5a 10 11 2.5 -7", "masks ctx 1 0", "state dev 0"}, true},
      {"cull 2 stays under the override's cull bit; pass 0 takes the second pair", 0, 2, 2, 0, 0, true, 0x08 | 0x02,
       {"depth dev 6", "write dev 1"}, {"range0 ctx 5a 12 13 2.5 -7", "masks ctx 1 0", "state dev 0"}, true},
      {"the override's cull, compare and depth write", 3, 1, 2, 0, 0, true, 0x08 | 0x10 | 0x80 | 0x02,
       {"depth dev 3", "write dev 0"}, {"range default ctx 0 0.0625 0.0625", "masks ctx 1 0"}, false},
      {"compare 1 leaves the depth function", 3, 1, 1, 0, 0, false, 0, {"write dev 1"},
       {"range default ctx 0 0.0625 0.0625", "masks ctx 1 0"}, false},
      {"compare 3", 3, 1, 3, 0, 0, false, 0, {"write dev 1"}, {"range default ctx 0 0.0625 0.0625", "masks ctx 1 0"}, false},
      {"compare 5, the material's depth write off", 3, 1, 5, 0, 0x0002, false, 0, {"write dev 0"},
       {"range default ctx 0 0.0625 0.0625", "masks ctx 1 0"}, false},
      {"pass 1 with the view's range: no alpha", 1, 1, 0, 1, 0, false, 0, {"depth dev 7", "write dev 1"},
       {"range ctx 1 2.5 -2.3333333", "masks ctx 1 0"}, false},
      {"pass 2 without it", 2, 1, 0, 0, 0, false, 0, {"depth dev 7", "write dev 1"},
       {"range ctx 0 0.0625 0.0625", "masks ctx 1 0"}, false},
      {"pass 1 without it: alpha", 1, 1, 0, 0, 0, false, 0, {"depth dev 7", "write dev 1"},
       {"range ctx 0 0.0625 0.0625", "masks ctx 1 1"}, false},
      {"pass 1, the override's no-alpha bit and no colour bit: both off", 1, 1, 0, 0, 0, true, 0x100,
       {"depth dev 7", "write dev 1"}, {"range ctx 0 0.0625 0.0625", "masks ctx 0 0", "state dev 0"}, true},
      {"pass 0, an override without colour or alpha bits", 0, 1, 0, 0, 0, true, 0, {"depth dev 7", "write dev 1"},
       {"range0 ctx 5a 10 11 2.5 -7", "masks ctx 0 0", "state dev 0"}, true},
      {"the forced alpha bit", 3, 1, 0, 0, 0, true, 0x01, {"depth dev 7", "write dev 1"},
       {"range default ctx 0 0.0625 0.0625", "masks ctx 0 1"}, false},
      {"flag 0x0001 keeps the masks check away even at pass 0", 0, 1, 0, 0, 0x0001, true, 0x00,
       {"depth dev 7", "write dev 1"}, {"range0 ctx 5a 10 11 2.5 -7", "masks ctx 0 0"}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The material, the override and the log are shared between rows, so the log is emptied and
    // the fields a row depends on are written again before the call.
    log.clear();
    g.Write<u32>(material + 96, 3);
    g.Write<u32>(material + 100, r.cull);
    g.Write<s32>(material + 104, static_cast<s32>(r.compare));
    g.Write<u32>(material + 108, r.range_mode);
    g.Write<u16>(material + 112, r.flags);
    g.Write<u8>(material + 118, 200);
    // A nonzero word here is what makes the pass exist. The value is a mere tag, as its consumer
    // is faked, and it returns as the first argument of the textures line: pass 3 gives 5503.
    g.Write<u32>(material + 148 + 4 * r.pass, 0x5500 + r.pass);
    g.Write<u32>(override_record + 92, r.mask);
    // The override's values differ from the material's, so a field taken from the wrong record
    // changes the log: blend 5 against 3, cull 0 against 1 or 2.
    g.Write<u32>(override_record + 96, 5);
    g.Write<u32>(override_record + 100, 0);
    g.Write<s32>(override_record + 104, 4);
    g.Write<u8>(override_record + 109, 1);
    // A marker that tells a cleared word from one that was left alone.
    g.Write<u32>(context + 19348, 0xAAAA);
    env.Call(AddressOf(guest::render::routine::ApplyMaterialPassState), material, context, view, r.pass, 0x11u, 0x22u,
             r.with_override ? override_record : 0u);
    // Blend changes only under bit 0x04. An override with other bits set still expects the
    // material's 3.
    const u32 blend = r.with_override && (r.mask & 0x04) != 0 ? 5 : 3;
    // A material cull of 2 wins over the override. With bit 0x08 set, cull 1 becomes the
    // override's 0, while cull 2 stays 2.
    const u32 cull = r.with_override && (r.mask & 0x08) != 0 && r.cull != 2 ? 0 : r.cull;
    // The last argument is the address material + 124 itself, not the word stored there. The
    // textures, blend and cull lines open the log in every row, ahead of the row's own middle and
    // end.
    std::vector<std::string> want = {fmt::format("textures {:x} ctx view 11 22 {:x}", 0x5500 + r.pass, material + 124),
                                     fmt::format("blend ctx {}", blend), fmt::format("cull ctx {}", cull)};
    want.insert(want.end(), r.middle.begin(), r.middle.end());
    want.insert(want.end(), r.end.begin(), r.end.end());
    EXPECT_EQ(log, want);
    EXPECT_EQ(g.Read<u32>(context + 19348), r.cleared ? 0u : 0xAAAAu);
    // Lane 0 is the material's byte scaled, 200 / 64 = 3.125. The other three lanes take the title
    // constant.
    EXPECT_EQ(g.Read<float>(context + 19168), 200.0f * kScale);
    for (u32 l = 1; l < 4; ++l) EXPECT_EQ(g.Read<float>(context + 19168 + 4 * l), kC0c);
    // Emptying the slot leaves the next row with its own pass slot filled and no other, so a
    // routine that indexed the wrong pass would find no record and log nothing.
    g.Write<u32>(material + 148 + 4 * r.pass, 0);
  }
}

TEST_F(MaterialPassStateTest, APassWithoutItsRecordTouchesNothing) {
  // No pass record is stored in the material in this test, so pass 1 must return before its first
  // write. The four words get different patterns, which also exposes a write to just one lane.
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(context + 19168 + i, 0xBEEF0000 + i);
  g.Write<u32>(context + 19348, 0xAAAA);
  env.Call(AddressOf(guest::render::routine::ApplyMaterialPassState), material, context, view, 1u, 0u, 0u, 0u);
  EXPECT_TRUE(log.empty());
  for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<u32>(context + 19168 + i), 0xBEEF0000 + i);
  EXPECT_EQ(g.Read<u32>(context + 19348), 0xAAAAu);
}

// The pass's two stage entries (the argument A'th of the first array and the
// one three records later) are shader programs: each is made the context's
// current program of its kind and its constant sources upload with the
// context, the view and the stage's arguments; an entry without its shader
// table leaves the pair unapplied.
TEST_F(MaterialPassStateTest, ThePassStageEntriesApplyAsShaderPrograms) {
  // SetUp replaced this routine with a logging fake. Here the linked one is needed again, because
  // the programs and uploads checked below come from its work.
  env.RestoreLinked(AddressOf(guest::world::routine::ApplyStateRecordPair));
  // The graphics call log lives outside the fixture, so calls from earlier tests have to be
  // dropped before the device is set up.
  console::gfx::ClearCallLog();
  console::gfx::InitializeDeviceRecord(g, kDevice);
  // Holds the six integer arguments of one upload, r3 to r8. The view arrives as extra, and kind
  // is 1 for the vertex entry and 0 for the pixel entry.
  struct Upload {
    u32 source, context, extra, kind, bindings, count;
    bool operator==(const Upload&) const = default;
  };
  std::vector<Upload> uploads;
  // A function table of 14 words in which just the last, index 13 at offset 52, is filled with the
  // recording fake.
  const u32 table = env.Alloc(4 * 14);
  g.Write<u32>(table + 4 * 13, env.AddFake("apply constants").Does([&](PPCContext& c, u8*) {
    uploads.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32 & 0xFF, c.r7.u32, c.r8.u32});
  }).address());
  // The source object starts with a pointer to its function table, so the upload is an indirect
  // call with the source itself as first argument.
  const u32 source = env.Alloc(16);
  g.Write<u32>(source, table);
  const u32 sources = env.Alloc(8);
  g.Write<u32>(sources + 4, source);
  g.Write<u32>(material + 124, sources);

  // Room for two arrays of three 28-byte records. With argument 1 the first entry is record 1 at
  // offset 28, and its partner is record 4 at 28 + 84 = 112.
  const u32 stage = env.Alloc(28 * 6);
  g.Write<u32>(material + 148 + 4 * 3, stage);
  const u32 first = stage + 28, second = stage + 28 + 84;
  u32 bindings[2] = {};
  for (u32 i = 0; i < 2; ++i) {
    const u32 entry = i == 0 ? first : second;
    const u32 shaders = env.Alloc(16);
    // The handle encodes entry and slot, so the call log shows where it was read: 0x9003 is the
    // first entry's slot 3, 0x9013 the second entry's slot 3.
    for (u32 k = 0; k < 4; ++k) g.Write<u32>(shaders + 4 * k, 0x9000 + 0x10 * i + k);
    const u32 elements = env.Alloc(4 + 12) + 4;
    g.Write<u32>(elements - 4, 1);
    g.Write<u16>(elements + 4, 1);
    // The array's length sits in the word before its first element, hence the extra 4 bytes. The 2
    // stored there must come back as the upload's count.
    bindings[i] = env.Alloc(4 + 8) + 4;
    g.Write<u32>(bindings[i] - 4, 2);
    g.Write<u32>(elements + 8, bindings[i]);
    g.Write<u32>(entry + offsetof(platform::ShaderProgramRecord, bindings), elements);
    g.Write<u32>(entry + offsetof(platform::ShaderProgramRecord, shaders), shaders);
    // The flag separates the two kinds: the entry with 1 is expected as the vertex program, the
    // one with 0 as the pixel program.
    g.Write<u8>(entry + offsetof(platform::ShaderProgramRecord, vertex_flag), i == 0 ? 1 : 0);
  }

  env.Call(AddressOf(guest::render::routine::ApplyMaterialPassState), material, context, view, 3u, 1u, 3u, 0u);
  EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, vertex_program)), first);
  EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, pixel_program)), second);
  const std::vector<console::gfx::GraphicsCall> shaders{
      {"GfxSetVertexShader", {kDevice, 0x9002}},
      {"GfxSetVertexShaderVariant", {kDevice, 0x9003}},
      {"GfxSetPixelShader", {kDevice, 0x9013}},
  };
  EXPECT_EQ(console::gfx::CallLog(), shaders);
  // The vertex entry uploads before the pixel entry, and both reach the same source with their own
  // bindings.
  EXPECT_EQ(uploads, (std::vector<Upload>{{source, context, view, 1, bindings[0], 2}, {source, context, view, 0, bindings[1], 2}}));

  // Either entry without its shader table: neither is applied.
  for (const u32 bare : {first, second}) {
    uploads.clear();
    // Both fields still hold the programs from the earlier call, so they are zeroed to make a
    // fresh assignment visible.
    g.Write<u32>(context + offsetof(RenderContext, vertex_program), 0);
    g.Write<u32>(context + offsetof(RenderContext, pixel_program), 0);
    const u32 shaders = g.Read<u32>(bare + offsetof(platform::ShaderProgramRecord, shaders));
    g.Write<u32>(bare + offsetof(platform::ShaderProgramRecord, shaders), 0);
    env.Call(AddressOf(guest::render::routine::ApplyMaterialPassState), material, context, view, 3u, 1u, 3u, 0u);
    EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, vertex_program)), 0u) << (bare == first ? "first" : "second");
    // When the second entry is the bare one, the first is still complete, yet it must not be
    // applied either. Both shader tables therefore have to be checked before anything is written
    // to the context.
    EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, pixel_program)), 0u);
    EXPECT_TRUE(uploads.empty());
    // Restored so that the second round has a single bare entry instead of two.
    g.Write<u32>(bare + offsetof(platform::ShaderProgramRecord, shaders), shaders);
  }
}

}  // namespace
}  // namespace corvale::guest::render
