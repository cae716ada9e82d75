/*
 * Runs the texture source classes against objects laid out by hand in guest memory, covering
 * binding to a sampler stage, surface size queries, construction, copying and loading. The fixture
 * builds two screen textures, a render context and a bare source; a test then writes one class's
 * fields by offset, calls the routine and reads the result from the graphics call log, the fetch
 * constants or guest memory. Table rows share one loop body, so state left by a previous row has
 * to be cleared or overwritten at its top. Base-class routines are replaced by fakes where a test
 * needs to see what the derived class does by itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/objects/objects.h"
#include "guest/platform/device_setup.h"
#include "guest/platform/tests/resource_fixture.h"
#include "guest/platform/texture_slots.h"
#include "guest/platform/texture_sources.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;
using core::testing::Writer;

// Holds the guest addresses that the tests share. The two screen textures are published through
// title globals, which is how a routine given just a source and a context can reach them.
class TextureSourceTest : public testing::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    context = env.Alloc(18200);
    // The two screens differ in size and in both formats, so a result such as {1280, 720, 5, 6}
    // shows which of them was read.
    screen_a = RenderTextureWith(640, 360, 3, 4);
    screen_b = RenderTextureWith(1280, 720, 5, 6);
    g.Write<u32>(guest::core::title::kScreenTextureA, screen_a);
    g.Write<u32>(guest::core::title::kScreenTextureB, screen_b);
  }

  u32 RenderTextureWith(u32 w, u32 h, u32 colour, u32 depth) {
    const u32 rt = env.Alloc(sizeof(RenderTexture));
    RenderTexture& r = g.At<RenderTexture>(rt);
    r.width = w;
    r.height = h;
    r.colour_format = colour;
    r.depth_format = depth;
    r.mode = 1;
    return rt;
  }

  // Allocates 160 bytes, more than the largest class layout checked below (144), so one helper
  // serves the different classes. Fields of a particular class have to be written by the caller
  // afterwards.
  u32 Source(u8 addressing = 3, u8 filter = 0) {
    const u32 source = env.Alloc(160);
    g.Write<u8>(source + offsetof(TextureSource, addressing), addressing);
    g.Write<u8>(source + offsetof(TextureSource, filter), filter);
    return source;
  }

  // The texture bound and the sampler's (mag, min) filters, from the log.
  struct Bound {
    u32 texture, mag, min;
  };
  // Walks the whole log and lets later calls overwrite earlier ones, so the last bind wins. A
  // texture of 0 or a filter of 99 means that no such call was logged, which is why the log must
  // be cleared before the bind under test.
  Bound LastBind() {
    Bound b{0, 99, 99};
    for (const auto& call : gfx::CallLog()) {
      if (call.name == "GfxSetTexture") b.texture = call.args[2];
      if (call.name == "GfxSetSamplerMagFilter") b.mag = call.args[2];
      if (call.name == "GfxSetSamplerMinFilter") b.min = call.args[2];
    }
    return b;
  }

  u32 context = 0, screen_a = 0, screen_b = 0;
};

TEST_F(TextureSourceTest, BindsTheirTextureOrABuiltinOne) {
  const u32 rt = RenderTextureWith(64, 64, 1, 0);
  const u32 drawing = RenderTextureWith(64, 64, 1, 0);
  // Marks this texture as being drawn into. The rows use it to tell apart the classes that fall
  // back to a builtin texture in that state from those that bind it regardless.
  g.At<RenderTexture>(drawing).rendering = 1;
  g.Write<u32>(context + offsetof(render::RenderContext, second_surface), 0);
  using Bind = void (*)(Guest&, u32, u32, u32);
  struct Row {
    const char* name;
    Bind bind;
    u32 field;  // where the render texture goes (0: none; the screen source's select word)
    u32 value;
    u32 current;  // the context's current target
    u32 texture;  // bound
    u32 clamp_x;  // the sampler's final horizontal clamp (last word on it)
  };
  // The fallback rules differ by class. 85D09245 refuses a texture that is the current target or
  // is rendering; 288 refuses a rendering one but accepts the current target; 643 accepts a
  // rendering one. With no texture, 313 and 640 fall back to builtin B and 642 to builtin A. The
  // addressing byte is 3 in every row, yet 640 and the screen source end with a clamp of 0 where
  // the others end with 2.
  const Row rows[] = {
      {"313 with a texture", Class313BindToStage, offsetof(TextureSource313, render_texture), rt, 0, rt, 2},
      {"313 without", Class313BindToStage, offsetof(TextureSource313, render_texture), 0, 0, guest::core::title::kBuiltinTextureB, 2},
      {"85D09245 current target", Class85D09245BindToStage, offsetof(TextureSource85D09245, render_texture), rt, rt,
       guest::core::title::kBuiltinTextureB, 2},
      {"85D09245 rendering", Class85D09245BindToStage, offsetof(TextureSource85D09245, render_texture), drawing, 0,
       guest::core::title::kBuiltinTextureB, 2},
      {"85D09245 other target", Class85D09245BindToStage, offsetof(TextureSource85D09245, render_texture), rt, drawing, rt, 2},
      {"288 rendering", Class288BindToStage, offsetof(TextureSource288, render_texture), drawing, 0, guest::core::title::kBuiltinTextureB, 2},
      {"288", Class288BindToStage, offsetof(TextureSource288, render_texture), rt, rt, rt, 2},
      {"640 own sampler", Class640BindToStage, offsetof(TextureSource640, render_texture), rt, 0, rt, 0},
      {"640 without", Class640BindToStage, offsetof(TextureSource640, render_texture), 0, 0, guest::core::title::kBuiltinTextureB, 0},
      {"642 without", Class642BindToStage, offsetof(TextureSource642, render_texture), 0, 0, guest::core::title::kBuiltinTextureA, 2},
      {"643", Class643BindToStage, offsetof(TextureSource643, render_texture), drawing, 0, drawing, 2},
      {"screen select 0", ScreenTextureBindToStage, offsetof(ScreenTextureSource, select), 0, 0, screen_a, 0},
      {"screen select 2", ScreenTextureBindToStage, offsetof(ScreenTextureSource, select), 2, 0, screen_b, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gfx::ClearCallLog();
    const u32 source = Source(3, 0);
    // One write covers the different classes because the row carries the offset. For the screen
    // source the same write sets the select word, where 0 picks screen A and 2 picks screen B.
    g.Write<u32>(source + r.field, r.value);
    g.Write<u32>(context + offsetof(render::RenderContext, second_surface), r.current);
    r.bind(g, source, context, 4);
    EXPECT_EQ(LastBind().texture, r.texture);
    // Reads back stage 4, the stage passed to the bind above; the two numbers must stay equal.
    EXPECT_EQ(ReadFetchField(g, kDevice, 4, fetch::kClampX), r.clamp_x);
  }
}

TEST_F(TextureSourceTest, SurfaceSizesByMode) {
  const u32 referenced = env.Alloc(128);
  // The low half, 9, is the slot in the handle table, and the whole value is repeated in the
  // object at offset 68. Adding 0x10000 therefore reaches the same slot but no longer matches the
  // object, which is how the "dead" row gets its zeros.
  const u32 handle = 0x00020009;
  g.Write<u32>(referenced + 68, handle);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 9, referenced);
  // Stands in for the referenced object's own size query. It answers 900 to 903 through the four
  // pointers in r5 to r8, so an expected 902 shows that the third output came from here and not
  // from the source. A zero pointer is skipped.
  auto& query = env.AddFake("referenced query").Does([this](PPCContext& c, u8*) {
    for (u32 i = 0; i < 4; ++i) {
      if (const u32 out = static_cast<u32>((&c.r5)[i].u64); out != 0) g.Write<u32>(out, 900 + i);
    }
  });
  const u32 table = env.Alloc(4 * 19);
  // The query is reached through entry 18 of the object's table, at byte 72, so the table needs at
  // least 19 words.
  g.Write<u32>(table + 4 * 18, query.address());
  g.Write<u32>(referenced, table);
  g.Write<u32>(context + offsetof(render::RenderContext, own_viewport.width), 1280);
  // A negative height makes the kind of shift visible: -720 shifted right by 3 has to give -90,
  // which a shift that brings in zeros would not.
  g.Write<u32>(context + offsetof(render::RenderContext, own_viewport.height), static_cast<u32>(-720));

  using Query = void (*)(Guest&, u32, u32, u32, u32, u32, u32);
  struct Row {
    const char* name;
    Query query;
    std::function<void(u32)> set;
    std::vector<u32> expected;
  };
  auto s640 = [&](u32 mode, u32 shift, u32 h) {
    // Captures by value because the returned function runs after s640 has returned and its
    // parameters are gone.
    return [=, this](u32 s) {
      g.Write<u32>(s + offsetof(TextureSource640, mode), mode);
      g.Write<u32>(s + offsetof(TextureSource640, level_shift), shift);
      g.Write<u32>(s + offsetof(TextureSource640, handle), h);
      g.Write<u32>(s + offsetof(TextureSource640, colour), 7);
      g.Write<u32>(s + offsetof(TextureSource640, depth), 8);
    };
  };
  auto s642 = [&](u32 mode, u32 h) {
    return [=, this](u32 s) {
      g.Write<u32>(s + offsetof(TextureSource642, mode), mode);
      g.Write<u32>(s + offsetof(TextureSource642, handle), h);
      g.Write<u32>(s + offsetof(TextureSource642, colour), 7);
      g.Write<u32>(s + offsetof(TextureSource642, depth), 8);
    };
  };
  auto select = [&](u32 word) { return [=, this](u32 s) { g.Write<u32>(s + offsetof(ScreenTextureSource, select), word); }; };
  // Mode numbers mean different things in the two classes: the handle is asked in mode 1 for 640
  // but in mode 3 for 642, and the second screen is mode 3 for 640 but mode 2 for 642. In mode 4,
  // 640 takes the size from the handle and keeps its own formats, 7 and 8. The shift count uses
  // its low six bits: 67 acts as 3, giving 160 and -90, while 40 shifts every value bit out and
  // leaves the sign, 0 and -1.
  const Row rows[] = {
      {"640 mode 0", Class640GetSurfaceSize, s640(0, 0, 0), {static_cast<u32>(-3), 200, 7, 8}},
      {"640 mode 1", Class640GetSurfaceSize, s640(1, 0, handle), {900, 901, 902, 903}},
      {"640 mode 1 dead", Class640GetSurfaceSize, s640(1, 0, handle + 0x10000), {0, 0, 0, 0}},
      {"640 mode 4 dead", Class640GetSurfaceSize, s640(4, 0, 0), {0, 0, 7, 8}},
      {"640 mode 4", Class640GetSurfaceSize, s640(4, 0, handle), {900, 901, 7, 8}},
      {"640 mode 2 shift 3", Class640GetSurfaceSize, s640(2, 3, 0), {160, static_cast<u32>(-90), 7, 8}},
      {"640 mode 2 shift 40", Class640GetSurfaceSize, s640(2, 40, 0), {0, 0xFFFFFFFF, 7, 8}},
      {"640 mode 2 shift 67", Class640GetSurfaceSize, s640(2, 67, 0), {160, static_cast<u32>(-90), 7, 8}},
      {"640 mode 3", Class640GetSurfaceSize, s640(3, 0, 0), {1280, 720, 5, 6}},
      {"640 mode 5", Class640GetSurfaceSize, s640(5, 0, handle), {0, 0, 0, 0}},
      {"642 mode 0", Class642GetSurfaceSize, s642(0, 0), {static_cast<u32>(-3), 200, 7, 8}},
      {"642 mode 3", Class642GetSurfaceSize, s642(3, handle), {900, 901, 902, 903}},
      {"642 mode 2", Class642GetSurfaceSize, s642(2, 0), {1280, 720, 5, 6}},
      {"screen select 0", ScreenTextureGetSurfaceSize, select(0), {640, 360, 3, 4}},
      {"screen select 1", ScreenTextureGetSurfaceSize, select(1), {1280, 720, 5, 6}},
      {"screen select 2", ScreenTextureGetSurfaceSize, select(2), {0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const u32 source = Source();
    // 0xFFFD is -3 as a signed 16-bit value, so the mode 0 rows show that the stored size is
    // sign-extended to 32 bits.
    g.Write<u16>(source + offsetof(TextureSource, width), 0xFFFD);
    g.Write<u16>(source + offsetof(TextureSource, height), 200);
    r.set(source);
    const u32 out = env.Alloc(16);
    // Filling the outputs first means that an expected 0 must really have been written, as in the
    // dead handle and unknown mode rows.
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(out + i, 0xCDCDCDCD);
    r.query(g, source, context, out, out + 4, out + 8, out + 12);
    EXPECT_EQ((std::vector<u32>{g.Read<u32>(out), g.Read<u32>(out + 4), g.Read<u32>(out + 8), g.Read<u32>(out + 12)}),
              r.expected);
  }
  // Outputs given as 0 are skipped.
  const u32 source = Source();
  s640(0, 0, 0)(source);
  const u32 out = env.Alloc(4);
  Class640GetSurfaceSize(g, source, context, 0, 0, out, 0);
  EXPECT_EQ(g.Read<u32>(out), 7u);
}

TEST_F(TextureSourceTest, ConstructorsSetTheirDefaults) {
  // Replaces the base constructor with one that fills the object with 0xCD and sets the flags to
  // 0x40. Whatever the derived constructor leaves alone then shows as 0xCD, and the flag bits it
  // adds stand out: 0x4A for 313, 0x42 for four others, none for 12.
  env.FakeAt(AddressOf(guest::objects::routine::SmallRecordAConstruct)).Does([this](PPCContext& c, u8*) {
    for (u32 i = 0; i < 160; ++i) g.Write<u8>(c.r3.u32 + i, 0xCD);
    g.Write<u8>(c.r3.u32 + offsetof(TextureSource, class_flags), 0x40);
  });
  struct Row {
    const char* name;
    u32 (*construct)(Guest&, u32, u32);
    u32 vtable;
    u16 size;
    u8 flags;
    u32 end;
    std::vector<std::pair<u32, u32>> words;  // non-zero own words
  };
  // A size of 0xCDCD means the constructor leaves width and height to the base. In 640 the word
  // 0x00010100 at 116 sets bytes 117 and 118 to 1, guest memory being big-endian. In 12 the option
  // byte alone is written, so the three bytes after it keep the fill.
  const Row rows[] = {
      {"313", Class313Construct, guest::platform::title::kClass313Vtable, 0xCDCD, 0x4A, 112, {}},
      {"85D09245", Class85D09245Construct, guest::platform::title::kClass85D09245Vtable, 256, 0x42, 116, {}},
      {"640", Class640Construct, guest::platform::title::kClass640Vtable, 128, 0x42, 144, {{116, 0x00010100}, {offsetof(TextureSource640, colour), 1}}},
      {"642", Class642Construct, guest::platform::title::kClass642Vtable, 128, 0x42, 140, {{offsetof(TextureSource642, colour), 1}}},
      {"643", Class643Construct, guest::platform::title::kClass643Vtable, 1, 0x42, 124, {}},
      {"12", Class12Construct, guest::platform::title::kClass12Vtable, 0xCDCD, 0x40, 120, {{offsetof(TextureSource12, option), 0x01CDCDCD}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const u32 object = env.Alloc(160);
    EXPECT_EQ(r.construct(g, object, 0), object);
    EXPECT_EQ(g.Read<u32>(object), r.vtable);
    EXPECT_EQ(g.Read<u16>(object + offsetof(TextureSource, width)), r.size);
    EXPECT_EQ(g.Read<u16>(object + offsetof(TextureSource, height)), r.size);
    EXPECT_EQ(g.Read<u8>(object + offsetof(TextureSource, class_flags)), r.flags);
    // Own fields start at byte 108. A word that is not listed in the row must have been zeroed,
    // since the base fake left 0xCD there.
    for (u32 at = 108; at < r.end; at += 4) {
      u32 expected = 0;
      for (const auto& [offset, value] : r.words) {
        if (offset == at) expected = value;
      }
      EXPECT_EQ(g.Read<u32>(object + at), expected) << "word " << at;
    }
  }
}

TEST_F(TextureSourceTest, CopiesTakeTheBaseAndEveryOwnField) {
  // This fake copies nothing, so bytes below 108 must keep their fill; a derived copy that wrote
  // them itself would be noticed.
  auto& base_copy = env.FakeAt(AddressOf(guest::objects::routine::SmallRecordACopyFrom));
  struct Row {
    const char* name;
    u32 (*copy)(Guest&, u32, u32);
    u32 end;
    std::vector<u32> skipped;
  };
  for (const Row& r : {Row{"640", Class640CopyFrom, 144, {119}}, Row{"642", Class642CopyFrom, 140, {119}},
                       Row{"643", Class643CopyFrom, 124, {}}}) {
    SCOPED_TRACE(r.name);
    const u32 from = env.Alloc(160), to = env.Alloc(160);
    // Source bytes run from 0 to 159, below the 0xCD fill (205), so a copied byte cannot be
    // mistaken for an untouched one.
    for (u32 i = 0; i < 160; ++i) g.Write<u8>(from + i, static_cast<u8>(i)), g.Write<u8>(to + i, 0xCD);
    EXPECT_EQ(r.copy(g, to, from), to);
    EXPECT_EQ(base_copy.calls().back().r[0], to);
    for (u32 i = 100; i < 160; ++i) {
      const bool copied = i >= 108 && i < r.end && std::find(r.skipped.begin(), r.skipped.end(), i) == r.skipped.end();
      EXPECT_EQ(g.Read<u8>(to + i), copied ? static_cast<u8>(i) : 0xCD) << "byte " << i;
    }
  }
}

TEST_F(TextureSourceTest, VersionedLoads) {
  // The base part of the load succeeds without reading the stream, so the chunks below hold just
  // the fields of the class itself.
  env.FakeAt(AddressOf(guest::objects::routine::RecordLevelLoad)).Returns(1);
  env.PutTitle<u32>(guest::platform::title::kTextureFormats + 4, 0x7E000001);
  // Wraps a body in a chunk of the given version and opens it. The value from Begin has to go back
  // to End once the body is written, which closes the chunk.
  auto chunk = [&](u32 version, const std::function<void(Writer&)>& body) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    body(w);
    w.End(end);
    return Open(w);
  };
  auto texture = [](Writer& w) {  // the texture's own chunk, without data: a 1 x 1 texture
    const size_t end = w.Begin(1);
    w.Byte(0);
    w.End(end);
  };

  // Class12 version 4: format 3 becomes 1 and the option byte is set.
  for (auto [version, format, option, want_format, want_option] :
       {std::tuple{4u, 3u, u8{0}, 1u, u8{1}}, std::tuple{5u, 3u, u8{0}, 3u, u8{0}}, std::tuple{4u, 2u, u8{0}, 2u, u8{1}}}) {
    // The version 5 row keeps format 3 and option 0, so the conversion belongs to version 4. There
    // the option becomes 1 even though the stream holds 0, and format 2 is left as it is.
    SCOPED_TRACE(::testing::Message() << "version " << version << " format " << format);
    const u32 object = Source();
    const u32 handle = chunk(version, [&](Writer& w) {
      w.Word(format);
      w.Byte(option);
      texture(w);
    });
    allocations.clear();
    EXPECT_EQ(Class12Load(g, object, handle, heap_owner), 1u);
    EXPECT_EQ(g.Read<u32>(object + offsetof(TextureSource12, format)), want_format);
    EXPECT_EQ(g.Read<u8>(object + offsetof(TextureSource12, option)), want_option);
    ASSERT_EQ(allocations.size(), 2u) << "the texture record and its data";
    EXPECT_EQ(g.Read<u32>(object + offsetof(TextureSource12, record)), allocations[0].block);
    // Reading the marker next proves that the load consumed its chunk exactly, nested texture
    // chunk included.
    EXPECT_EQ(NextWord(handle), kMarker);
  }

  struct Skip {
    const char* name;
    u32 (*load)(Guest&, u32, u32, u32);
    u32 version;
  };
  // A version the class does not accept makes the load answer 0, yet the stream must still end up
  // behind the chunk, or the next object would be read from the middle of this one.
  for (const Skip& s : {Skip{"313 version 3", Class313Load, 3}, Skip{"12 version 6", Class12Load, 6},
                        Skip{"288 version 2", Class288Load, 2}, Skip{"85D09245 version 2", Class85D09245Load, 2}}) {
    SCOPED_TRACE(s.name);
    const u32 object = Source();
    const u32 handle = chunk(s.version, [](Writer& w) { w.Word(0x12345678); });
    EXPECT_EQ(s.load(g, object, handle, heap_owner), 0u);
    EXPECT_EQ(NextWord(handle), kMarker);
  }

  const u32 object = Source();
  const u32 handle = chunk(3, [](Writer& w) {
    for (u32 v : {1u, 2u, 3u, 4u}) w.Word(v);
  });
  // Version 3 of 288 is accepted: of the words 1 to 4, the first lands at 108, the third at 116
  // and the fourth at 120. Version 4 of 313 below succeeds with an empty body.
  EXPECT_EQ(Class288Load(g, object, handle, heap_owner), 1u);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(object + 108), g.Read<u32>(object + 116), g.Read<u32>(object + 120)}),
            (std::vector<u32>{1, 3, 4}));
  EXPECT_EQ(Class313Load(g, object, chunk(4, [](Writer&) {}), heap_owner), 1u);
}

TEST_F(TextureSourceTest, TextureResource2DLoadsItsSizeThenItsTexture) {
  // Plants entry 2 of the format table, at byte 8. The stream carries the index 2, and the header
  // call must receive the looked-up value.
  env.PutTitle<u32>(guest::platform::title::kFormats2D + 8, 0x2D000002);
  for (u32 version : {1u, 2u}) {
    SCOPED_TRACE(version);
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    for (u32 v : {32u, 16u, 2u}) w.Word(v);
    // Version 2 has one more word, stored at offset 20. Version 1 leaves that field alone, hence
    // the 0 written there before the load.
    if (version == 2) w.Word(0xF00D);
    const size_t texture_end = w.Begin(1);
    w.Byte(0);
    w.End(texture_end);
    w.End(end);
    const u32 handle = Open(w);
    const u32 object = env.Alloc(32);
    g.Write<u32>(object + 20, 0);
    gfx::ClearCallLog();
    EXPECT_EQ(TextureResource2DLoad(g, object, handle, heap_owner), 1u);
    EXPECT_EQ(g.Read<u32>(object + 20), version == 2 ? 0xF00Du : 0u);
    const auto headers = Calls("GfxCreateTextureHeader");
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ((std::vector<u32>{headers[0].args[0], headers[0].args[1], headers[0].args[4]}),
              (std::vector<u32>{32, 16, 0x2D000002}));
    EXPECT_EQ(NextWord(handle), kMarker);

    heap_frees.clear();
    // Destroying gives back both allocations and leaves the root vtable in the object, but hands
    // the object's own memory back to the caller.
    EXPECT_EQ(TextureResource2DDestroy(g, object), object);
    EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
    EXPECT_EQ(heap_frees.size(), 2u) << "the data block and the record";
  }
}

}  // namespace
}  // namespace corvale::guest::platform
