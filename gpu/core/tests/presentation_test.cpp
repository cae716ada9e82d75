/*
 * Runs the presentation code against fakes that record what reaches them, so no GPU or window is
 * needed. A provider gives XenosPresentation its presenter and drawer; an ImGui frame then goes in
 * through SetOverlays, and Present carries it to the drawer as a Begin, one batch per draw list
 * and the draws within it. The ImGui context and the texture id in its font atlas are global
 * state, so a test that draws sets up an ImGuiContextScope before its first frame. The fakes keep
 * plain pointers to objects the presentation owns, good only while it lives.
 */
#include "gpu/core/presentation.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "gpu/core/imgui_texture_shim.h"
#include "gpu/core/tests/presenter_fakes.h"

namespace qel::gpu::testing {
namespace {

// Counts the textures alive through an int that belongs to someone else and has to outlive each
// texture. The uploaded bytes are kept for comparison with the atlas.
class CountedTexture final : public OverlayTexture {
 public:
  // The parameters hide the members of the same name. In the body `live` is the parameter, which
  // refers to the same int as the member, so the count is right either way.
  CountedTexture(int& live, uint32_t width, uint32_t height, std::vector<uint8_t> bytes)
      : live(live), width(width), height(height), bytes(std::move(bytes)) {
    ++live;
  }
  ~CountedTexture() override { --live; }
  int& live;
  uint32_t width, height;
  std::vector<uint8_t> bytes;
};

// Records what reaches the drawer, with each draw's render target scissor.
class RecordingDrawer final : public OverlayDrawer {
 public:
  // The draw as it arrived, then its scissor rectangle in pixels of the render target and whether
  // anything of it can be seen.
  struct Draw {
    OverlayDraw draw;
    uint32_t x, y, width, height;
    bool visible;
  };
  std::expected<std::unique_ptr<OverlayTexture>, std::string> CreateOverlayTexture(uint32_t width, uint32_t height,
                                                                                   bool a, bool b,
                                                                                   const uint8_t* rgba) override {
    EXPECT_TRUE(a && b);
    if (fail_textures) return std::unexpected(std::string("no memory"));
    // The pixels are copied, so the recorded texture does not depend on the caller's buffer. The
    // width is widened before the multiplication, which keeps the byte count from wrapping at 32
    // bits.
    return std::make_unique<CountedTexture>(*live, width, height,
                                            std::vector<uint8_t>(rgba, rgba + size_t(width) * height * 4));
  }
  void Begin(OverlayDrawContext& context, float width, float height) override {
    // The base class has to run first: it works out the coordinate space that the next line
    // records, including the fallback for a side of 0.
    OverlayDrawer::Begin(context, width, height);
    begins.push_back({GetCoordinateSpaceWidth(), GetCoordinateSpaceHeight()});
  }
  void BeginBatch(const OverlayDrawBatch& batch) override { batches.push_back(batch); }
  void DrawPrimitives(const OverlayDraw& draw) override {
    Draw recorded{draw, 0, 0, 0, 0, false};
    recorded.visible = ScissorToRenderTarget(draw, recorded.x, recorded.y, recorded.width, recorded.height);
    draws.push_back(recorded);
  }
  void EndBatch() override { ++batch_ends; }
  void OnLeavePresenter() override { ++leaves; }
  void OnEnterPresenter() override { ++enters; }

  int live_textures = 0;
  // Where live textures are counted (a counter outliving the drawer when set).
  int* live = &live_textures;
  // While true, each texture creation returns an error, which stands for a device out of memory.
  bool fail_textures = false;
  std::vector<std::pair<float, float>> begins;
  std::vector<OverlayDrawBatch> batches;
  std::vector<Draw> draws;
  int batch_ends = 0;
  int leaves = 0;
  int enters = 0;
};

// Gives away ownership of what it makes and keeps a plain pointer for the test to look at. Either
// product can be turned off to get a null result.
class FakeProvider final : public GraphicsProvider {
 public:
  std::unique_ptr<Presenter> CreatePresenter(const XenosGraphicsDriverBase& driver,
                                             Presenter::HostGpuLossCallback) override {
    if (!with_presenter) return nullptr;
    auto made = std::make_unique<FakePresenter>(driver);
    presenter = made.get();
    return made;
  }
  std::unique_ptr<OverlayDrawer> CreateImmediateDrawer() override {
    if (!with_drawer) return nullptr;
    auto made = std::make_unique<RecordingDrawer>();
    // The drawer is destroyed with the presentation, so the count lives in the provider, where it
    // can still be read afterwards.
    made->live = &live_textures;
    drawer = made.get();
    return made;
  }
  bool with_presenter = true;
  bool with_drawer = true;
  int live_textures = 0;
  FakePresenter* presenter = nullptr;
  RecordingDrawer* drawer = nullptr;
};

// Only the kind is set, and a surface made from this window has size 0 until it is resized.
NativeWindow XlibWindow() {
  NativeWindow window;
  window.kind = NativeWindow::kXlib;
  return window;
}

// A Dear ImGui context of its own for each test, with the default font.
class ImGuiContextScope {
 public:
  // CreateContext makes the new context current only when there is none, so two of these scopes
  // must not be nested.
  ImGuiContextScope() : context(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither reads nor writes its settings file, so no window layout
    // carries over between runs.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(320, 240);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    unsigned char* pixels;
    int width, height;
    // The pixels are not used here. The call builds the atlas, which ImGui needs before the first
    // NewFrame.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  }
  // The context is named because a test may have set the current one to null.
  ~ImGuiContextScope() { ImGui::DestroyContext(context); }
  // Runs a whole frame with one window of fixed place and size, which the scissor checks count on.
  // The draw data belongs to the context and is good until the next NewFrame.
  ImDrawData& Frame(const char* text) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10, 20));
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::Begin("Status");
    ImGui::TextUnformatted(text);
    ImGui::End();
    ImGui::Render();
    return *ImGui::GetDrawData();
  }
  ImGuiContext* context;
};

class PresentationTest : public ::testing::Test {
 protected:
  DriverHarness harness;
  FakeProvider provider;
};

TEST_F(PresentationTest, CreateNeedsAPresenterAndADrawer) {
  provider.with_presenter = false;
  // If either part is missing, Create returns null and no half-built presentation.
  EXPECT_EQ(XenosPresentation::Create(XlibWindow(), provider, harness.driver, nullptr), nullptr);
  provider.with_presenter = true;
  provider.with_drawer = false;
  EXPECT_EQ(XenosPresentation::Create(XlibWindow(), provider, harness.driver, nullptr), nullptr);
  provider.with_drawer = true;
  auto presentation = XenosPresentation::Create(XlibWindow(), provider, harness.driver, nullptr);
  ASSERT_NE(presentation, nullptr);
  EXPECT_EQ(presentation->GetPresenter(), provider.presenter);
  EXPECT_EQ(provider.drawer->GetPresenter(), provider.presenter);
  EXPECT_EQ(provider.presenter->GetOverlayLayerCount(), 1u) << "the presentation is a layer";
  RecordingDrawer* drawer = provider.drawer;
  EXPECT_EQ(drawer->enters, 1);
}

TEST_F(PresentationTest, TheDriverMakesItFromTheProvider) {
  FakeProvider* made = nullptr;
  // This local hides the fixture's provider. The driver takes ownership of it, and `made` is kept
  // to look inside.
  harness.driver.make_provider = [&] {
    auto provider = std::make_unique<FakeProvider>();
    made = provider.get();
    return provider;
  };
  ASSERT_TRUE(harness.driver.SetSurface(XlibWindow()));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(harness.driver.GetHostPresenter(), made->presenter);
  EXPECT_FALSE(harness.driver.BeginPresent()) << "no size yet";
  harness.driver.ResizeSurface(320, 240);
  EXPECT_TRUE(harness.driver.BeginPresent());
  harness.driver.EndPresent();
  EXPECT_EQ(made->presenter->paints.size(), 1u);
}

TEST_F(PresentationTest, ConnectsOnlyOnceTheWindowHasASize) {
  auto presentation = XenosPresentation::Create(XlibWindow(), provider, harness.driver, nullptr);
  ASSERT_NE(presentation, nullptr);
  EXPECT_FALSE(presentation->ConnectToWindow());
  EXPECT_FALSE(provider.presenter->IsSurfaceOnMonitorFromUIThread()) << "nothing was attached";
  presentation->Resize(640, 480);
  // Connecting again at an unchanged size succeeds without reaching the presenter, which has seen
  // one connection after both calls.
  EXPECT_TRUE(presentation->ConnectToWindow());
  EXPECT_TRUE(presentation->ConnectToWindow());
  ASSERT_EQ(provider.presenter->connects.size(), 1u);
  EXPECT_EQ(provider.presenter->connects[0].width, 640u);
  // Once connected, a resize passes the new size to the presenter by itself, with no further
  // ConnectToWindow.
  presentation->Resize(800, 600);
  ASSERT_EQ(provider.presenter->connects.size(), 2u);
  EXPECT_EQ(provider.presenter->connects[1].height, 600u);
}

TEST(NativeSurface, WindowKindsAndTheirSurfaceTypes) {
  // The last two rows are kinds outside the enumeration; they map to kTypeNone and do not fail.
  const std::pair<uint8_t, uint32_t> rows[] = {
      {NativeWindow::kWin32, Surface::kTypeWin32Window},   {NativeWindow::kXlib, Surface::kTypeXlibWindow},
      {NativeWindow::kXcb, Surface::kTypeXcbWindow},       {NativeWindow::kWayland, Surface::kTypeWaylandSurface},
      {4, Surface::kTypeNone},                             {255, Surface::kTypeNone},
  };
  for (const auto& [kind, type] : rows) {
    NativeWindow window;
    window.kind = kind;
    NativeSurface surface(window);
    EXPECT_EQ(surface.GetType(), type) << int(kind);
  }
  EXPECT_EQ(Surface::TypeBit(Surface::kTypeNone), 0u) << "an unknown kind is presentable by nothing";
  NativeSurface surface(XlibWindow());
  // The 1s show that GetSize writes its results: it returns true and sets 0 for a window that has
  // no size yet.
  uint32_t width = 1, height = 1;
  EXPECT_TRUE(surface.GetSize(width, height));
  EXPECT_EQ(width, 0u);
  // 0x12345 needs 17 bits, so a size cut to 16 bits anywhere on the way would be noticed.
  surface.SetSize(0x12345, 0x678);
  EXPECT_TRUE(surface.GetSize(width, height));
  EXPECT_EQ(width, 0x12345u);
  EXPECT_EQ(height, 0x678u);
}

TEST(OverlayDrawer, ScissorToRenderTarget) {
  RecordingDrawer drawer;
  OverlayDrawContext context(200, 100);
  drawer.Begin(context, 100, 50);  // coordinates at half the target's size
  // The edges are in drawer coordinates, the expected rectangle in target pixels, here at twice
  // the scale. In the fractional row 10.3 becomes 20.6 and rounds to 21, and 20.6 becomes 41.2 and
  // rounds to 41, so the width is 20. Both edges are rounded first and the width is their
  // difference.
  struct Row {
    const char* name;
    bool scissor;
    float left, top, right, bottom;
    uint32_t x, y, width, height;
    bool visible;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Row rows[] = {
      {"no scissor", false, 0, 0, 0, 0, 0, 0, 200, 100, true},
      {"inside", true, 10, 5, 20, 15, 20, 10, 20, 20, true},
      {"fractional edges round", true, 10.3f, 0, 20.6f, 10, 21, 0, 20, 20, true},
      {"left of the target", true, -30, 0, -10, 10, 0, 0, 0, 20, false},
      {"right of the target", true, 150, 0, 300, 50, 200, 0, 0, 100, false},
      {"clamped to the target", true, -10, -10, 500, 500, 0, 0, 200, 100, true},
      {"zero height", true, 0, 10, 50, 10, 0, 20, 100, 0, false},
      {"NaN edges", true, nan, nan, nan, nan, 0, 0, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OverlayDraw draw;
    draw.scissor = row.scissor;
    draw.clip_left = row.left;
    draw.clip_top = row.top;
    draw.clip_right = row.right;
    draw.clip_bottom = row.bottom;
    // No row expects a 9, so an output left unwritten is noticed, also in the rows that return
    // false.
    uint32_t x = 9, y = 9, width = 9, height = 9;
    EXPECT_EQ(drawer.ScissorToRenderTarget(draw, x, y, width, height), row.visible);
    EXPECT_EQ((std::array{x, y, width, height}), (std::array{row.x, row.y, row.width, row.height}));
  }
  // One side of 0 is enough to drop both: the 50 given as height is ignored too, and the space
  // becomes 200 by 100.
  drawer.Begin(context, 0, 50);
  EXPECT_EQ(drawer.GetCoordinateSpaceWidth(), 200.0f) << "a side of 0 takes the target's size";
  EXPECT_EQ(drawer.GetCoordinateSpaceHeight(), 100.0f);
  drawer.End();
  EXPECT_EQ(drawer.GetOverlayDrawContext(), nullptr);
}

TEST(ImGuiOverlay, RetiredTexturesLiveThreeUpdatesAndFailedUploadsRetry) {
  ImGuiContextScope imgui;
  RecordingDrawer drawer;
  ImGuiOverlay overlay(drawer);
  ImDrawData& data = imgui.Frame("one");
  drawer.fail_textures = true;
  overlay.UpdateTextures(data);
  EXPECT_EQ(overlay.GetTextureCount(), 0u);
  drawer.fail_textures = false;
  overlay.UpdateTextures(data);
  ASSERT_EQ(overlay.GetTextureCount(), 1u) << "a failed creation is tried again";
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  EXPECT_NE(atlas.TexID, nullptr) << "the atlas names the uploaded texture";
  // The alpha atlas is uploaded white with its alpha.
  auto* texture = static_cast<CountedTexture*>(static_cast<OverlayTexture*>(atlas.TexID));
  ASSERT_EQ(texture->width, uint32_t(atlas.TexWidth));
  bool opaque_white = true;
  // The upload has four bytes per pixel and the atlas one, so the alpha at byte i + 3 belongs to
  // atlas pixel i / 4.
  for (size_t i = 0; i < texture->bytes.size(); i += 4) {
    opaque_white &= texture->bytes[i] == 255 && texture->bytes[i + 1] == 255 && texture->bytes[i + 2] == 255;
    opaque_white &= texture->bytes[i + 3] == atlas.TexPixelsAlpha8[i / 4];
  }
  EXPECT_TRUE(opaque_white);

  // A rebuilt atlas (a larger font added) re-creates the texture; the old one
  // is retired and survives three further updates.
  ImFontConfig config;
  config.SizePixels = 40.0f;
  // Adding a font discards the built pixels, and the GetTexDataAsAlpha8 below then builds an atlas
  // that holds both fonts.
  atlas.AddFontDefault(&config);
  unsigned char* pixels;
  int width, height;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  overlay.UpdateTextures(data);
  EXPECT_EQ(overlay.GetTextureCount(), 1u);
  // The new texture and the retired one are both alive, while GetTextureCount leaves retired ones
  // out. The delay keeps a replaced texture alive while earlier frames may still use it.
  EXPECT_EQ(drawer.live_textures, 2);
  for (int update = 1; update <= 3; ++update) {
    overlay.UpdateTextures(data);
    EXPECT_EQ(drawer.live_textures, 2) << update;
  }
  overlay.UpdateTextures(data);
  EXPECT_EQ(drawer.live_textures, 1) << "destroyed on the fourth update";

  // A plug-in's own copy of Dear ImGui has no current context: the frame's
  // draw lists lead to the atlas they were drawn with.
  ImGui::SetCurrentContext(nullptr);
  overlay.UpdateTextures(data);
  EXPECT_EQ(overlay.GetTextureCount(), 1u);
  EXPECT_EQ(drawer.live_textures, 1) << "nothing re-created";
  // Without a context and with no draw list the texture goes for good.
  ImDrawData nothing_drawn;
  // The texture is only retired here: it no longer counts, but it is still alive, as the next two
  // checks show.
  overlay.UpdateTextures(nothing_drawn);
  EXPECT_EQ(overlay.GetTextureCount(), 0u);
  EXPECT_EQ(drawer.live_textures, 1);
  ImGui::SetCurrentContext(imgui.context);
  // Releasing does not wait for further updates; it destroys the retired texture at once.
  overlay.ReleaseTextures();
  EXPECT_EQ(drawer.live_textures, 0);
}

// Whether the texture that the atlas names holds, for every glyph of `text`
// (UTF-8), the atlas's own pixels of that glyph, and the glyph has ink.
void ExpectGlyphsInTheTexture(const char* text) {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  // The texture id holds an OverlayTexture pointer without its type, so it is cast back to exactly
  // that type first and only then down to the fake.
  auto* texture = static_cast<CountedTexture*>(static_cast<OverlayTexture*>(atlas.TexID));
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(texture->width, uint32_t(atlas.TexWidth));
  ASSERT_EQ(texture->height, uint32_t(atlas.TexHeight));
  for (const char* at = text; *at != 0;) {
    unsigned int point = 0;
    // The call returns the number of bytes it used, three for each of the CJK characters here. A
    // null end means that the text stops at its zero byte.
    at += ImTextCharFromUtf8(&point, at, nullptr);
    // A space has no ink and would fail the last check.
    if (point == ' ') continue;
    // The usual lookup returns a substitute glyph for a character the font lacks, which would hide
    // the failure. This one returns null.
    const ImFontGlyph* glyph = atlas.Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(point));
    ASSERT_NE(glyph, nullptr) << std::hex << point;
    // Texture coordinates run from 0 to 1 and are scaled back to whole pixels. Rounding matters
    // because a product such as 36.9999 would be cut to 36 and the comparison would start one
    // column off.
    const int x0 = int(std::lround(glyph->U0 * float(atlas.TexWidth)));
    const int x1 = int(std::lround(glyph->U1 * float(atlas.TexWidth)));
    const int y0 = int(std::lround(glyph->V0 * float(atlas.TexHeight)));
    const int y1 = int(std::lround(glyph->V1 * float(atlas.TexHeight)));
    int differing = 0;
    int ink = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const size_t i = size_t(y) * size_t(atlas.TexWidth) + size_t(x);
        // Mismatches are counted over the whole glyph, so a wrong one gives a single message and
        // not one per pixel.
        differing += texture->bytes[i * 4 + 3] != atlas.TexPixelsAlpha8[i];
        ink += atlas.TexPixelsAlpha8[i] != 0;
      }
    }
    EXPECT_EQ(differing, 0) << "glyph " << std::hex << point << " is drawn from other pixels";
    EXPECT_GT(ink, 0) << "glyph " << std::hex << point << " is empty";
  }
}

// The UI adds glyphs to its font as pages ask for them: the atlas is built
// again, at the same size and often into the same memory. The next frame's
// texture must be the new atlas, or the characters of every page after the
// first are drawn from the old one's places.
TEST(ImGuiOverlay, AnAtlasBuiltAgainForNewGlyphsIsUploadedAgain) {
  // Debian's CJK font; under wine the host's files are drive Z:.
  std::filesystem::path font;
  for (const char* candidate : {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
                                "Z:/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"}) {
    // With the error code, a path that cannot be examined counts as absent and does not throw.
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      font = candidate;
      break;
    }
  }
  if (font.empty()) GTEST_SKIP() << "no CJK font (Debian package fonts-droid-fallback, see scripts/install-deps)";
  // Binary mode matters on Windows, where text mode would change line ends inside the font.
  std::ifstream in(font, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration. The vector is declared before the ImGui scope and is therefore destroyed after
  // it.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());

  ImGuiContextScope imgui;
  RecordingDrawer drawer;
  ImGuiOverlay overlay(drawer);
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  // The first page's characters, merged into the default font.
  std::vector<ImWchar> ranges = {0x65E5, 0x65E5, 0x672C, 0x672C, 0};
  ImFontConfig config;
  // Merging adds the glyphs to an existing font, so Fonts[0] holds both the Latin and the CJK
  // characters and the lookup in the helper finds them.
  config.MergeMode = true;
  // The bytes belong to the vector, so the atlas must not take them over and free them.
  config.FontDataOwnedByAtlas = false;
  config.OversampleH = 1;
  config.DstFont = atlas.Fonts[0];
  // ImGui keeps this pointer and does not copy the list, which has to stay alive for as long as
  // the atlas may be built from it. The list is pairs of first and last character, ended by 0.
  config.GlyphRanges = ranges.data();
  atlas.AddFontFromMemoryTTF(bytes.data(), int(bytes.size()), atlas.ConfigData[0].SizePixels, &config);
  unsigned char* pixels;
  int width, height;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  const char* first_page = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
  overlay.UpdateTextures(imgui.Frame(first_page));
  ExpectGlyphsInTheTexture(first_page);

  // The next page adds characters: the atlas is built again with them.
  std::vector<ImWchar> more = {0x4E2D, 0x4E2D, 0x6587, 0x6587, 0x65E5, 0x65E5, 0x672C, 0x672C, 0};
  // ConfigData[0] is the default font and [1] the merged one. A build starts from nothing, so the
  // new list repeats the first page's two characters beside the added ones.
  atlas.ConfigData[1].GlyphRanges = more.data();
  // While the atlas still has pixels, GetTexDataAsAlpha8 just returns them. Clearing them is what
  // makes the next call build again.
  atlas.ClearTexData();
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  const char* second_page = "\xE6\x97\xA5\xE6\x9C\xAC \xE4\xB8\xAD\xE6\x96\x87";  // 日本 中文
  // The frame is made after the rebuild, so its vertices already use the new glyph positions, and
  // the texture has to be the new atlas to fit them.
  overlay.UpdateTextures(imgui.Frame(second_page));
  ExpectGlyphsInTheTexture(second_page);
}

TEST_F(PresentationTest, AnImGuiFrameReachesTheDrawer) {
  ImGuiContextScope imgui;
  auto presentation = XenosPresentation::Create(XlibWindow(), provider, harness.driver, nullptr);
  ASSERT_NE(presentation, nullptr);
  RecordingDrawer& drawer = *provider.drawer;
  ASSERT_EQ(provider.presenter->overlay_width, 640u);
  // The size has to come before the connection, which is refused for an empty window. It is also
  // the coordinate space that the drawer receives below.
  presentation->Resize(320, 240);
  ASSERT_TRUE(presentation->ConnectToWindow());
  ImDrawData& data = imgui.Frame("Hello from the overlay");
  presentation->SetOverlays(data);
  presentation->Present();

  ASSERT_EQ(drawer.begins.size(), 1u);
  EXPECT_EQ(drawer.begins[0], (std::pair<float, float>{320.0f, 240.0f}));
  ASSERT_EQ(drawer.batches.size(), size_t(data.CmdListsCount));
  EXPECT_EQ(drawer.batch_ends, data.CmdListsCount);
  std::vector<RecordingDrawer::Draw> expected;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    EXPECT_EQ(drawer.batches[i].vertex_count, uint32_t(list.VtxBuffer.Size));
    EXPECT_EQ(drawer.batches[i].index_count, uint32_t(list.IdxBuffer.Size));
    for (const ImDrawCmd& command : list.CmdBuffer) {
      // Commands without indices are expected to be left out, so the draws can be fewer than the
      // commands in the list. Only the index count and first index of these entries are compared
      // later.
      if (command.ElemCount) expected.push_back({{1, command.ElemCount, command.IdxOffset, command.VtxOffset}, 0, 0, 0, 0, 0});
    }
  }
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(drawer.draws.size(), expected.size());
  OverlayTexture* atlas_texture = static_cast<OverlayTexture*>(ImGui::GetIO().Fonts->TexID);
  ASSERT_NE(atlas_texture, nullptr);
  for (size_t i = 0; i < expected.size(); ++i) {
    const OverlayDraw& draw = drawer.draws[i].draw;
    EXPECT_EQ(draw.primitive_type, OverlayDraw::kTriangleList);
    EXPECT_EQ(draw.index_count, expected[i].draw.index_count);
    EXPECT_EQ(draw.first_index, expected[i].draw.first_index);
    EXPECT_EQ(draw.texture, atlas_texture) << "the frame's atlas id names the uploaded texture";
    EXPECT_TRUE(draw.scissor);
    // The window's contents are clipped within the window at (10, 20) 200x100.
    EXPECT_GE(draw.clip_left, 0.0f);
    EXPECT_LE(draw.clip_right, 320.0f);
    EXPECT_TRUE(drawer.draws[i].visible);
  }
  // The presenter's target is 640x480, twice the coordinate space: the
  // window's rectangle there is (20, 40) to (420, 240).
  const RecordingDrawer::Draw& text = drawer.draws.back();
  EXPECT_GE(text.x, 20u);
  EXPECT_GE(text.y, 40u);
  EXPECT_LE(text.x + text.width, 420u);
  EXPECT_LE(text.y + text.height, 240u);
  EXPECT_GT(text.width, 0u);

  // Without new overlays a present draws nothing more.
  presentation->Present();
  // Present uses up the overlays it was given, so a second one without SetOverlays does not even
  // begin the drawer.
  EXPECT_EQ(drawer.begins.size(), 1u);
  EXPECT_EQ(provider.live_textures, 1);
  // This destroys the drawer as well, so `drawer` must not be used from here on; the count is read
  // from the provider.
  presentation.reset();
  EXPECT_EQ(provider.live_textures, 0) << "the overlay's textures go before the drawer";
}

}  // namespace
}  // namespace qel::gpu::testing
