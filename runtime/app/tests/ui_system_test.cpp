/*
 * Drives the UI system through SDL's event queue and ImGui and checks what reaches dialogs,
 * listeners and the graphics driver. Most tests start it on SDL's dummy video or on none at all,
 * and the test's own thread acts as the UI thread: nothing is delivered or drawn until it calls
 * PumpEvents or DrawFrame. Dialogs and listeners stay registered through guards, and many checks
 * are about what may still happen once a guard ends. Frames drawn and frames shown are counted
 * apart, which is how the tests of still pages tell waiting from repainting.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "runtime/app/app.h"
#include "runtime/app/graphics_driver.h"
#include "runtime/app/systems.h"
#include "runtime/app/imgui_shim.h"
#include "runtime/app/ui_system.h"
#include "runtime/app/window.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"
#if defined(QELAPP_TESTS_READ_X_WINDOWS)
#include "runtime/app/testing/x_display.h"
#include "runtime/app/testing/xvfb.h"
#endif

namespace qel::app {
namespace {

// SDL reads the variable when its video starts, so a test must choose before UISystem::Start. The
// value stays set in the process after the test, so the next one has to choose for itself.
class UISystemTest : public ::testing::Test {
 protected:
  // SDL's dummy driver gives a window with no display.
  void UseDummyVideo() { ::setenv("SDL_VIDEODRIVER", "dummy", 1); }
  // SDL knows no driver of this name, so its video cannot start and the UI system falls back to
  // running headless.
  void UseNoVideo() { ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1); }
};

// A dialog that counts what the UI system does with it and draws a window
// through `body`.
struct CountingDialog : ui::DialogBase {
  int draws = 0;
  int added = 0;
  int removed = 0;
  // The draw that goes past this number is still counted: with 1, the first draw returns true and
  // the second false, leaving draws at 2. With 0, the first draw already says no.
  int stay_for = 1 << 30;  // draws that return true
  ImVec2 display;
  std::function<void()> body;
  bool Draw(ImGuiIO& io) override {
    ++draws;
    display = io.DisplaySize;
    if (body) body();
    return draws <= stay_for;
  }
  void OnAdded() override { ++added; }
  void OnRemoved() override { ++removed; }
};

void Push(const SDL_Event& event) {
  // SDL_PushEvent takes a pointer to a non-const event and copies what it points to into the
  // queue, so a local copy is enough.
  SDL_Event copy = event;
  SDL_PushEvent(&copy);
}

// Just the key symbol is filled in; the scancode stays zero, so the virtual key has to be found
// from the symbol.
SDL_Event Key(uint32_t type, SDL_Keycode key) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.sym = key;
  return event;
}

SDL_Event Button(uint32_t type, uint8_t button, int x, int y) {
  SDL_Event event{};
  event.type = type;
  event.button.button = button;
  event.button.x = x;
  event.button.y = y;
  return event;
}

TEST_F(UISystemTest, RunsHeadlessWhenNoVideoCanStart) {
  UseNoVideo();
  UISystem ui;
  ui.Start("test");
  EXPECT_TRUE(ui.IsHeadless());
  EXPECT_FALSE(ui.IsWindowOpen());
  EXPECT_FALSE(ui.GetNativeWindow());
  // With no window there is nothing to lose the focus to, so a headless system counts as focused.
  EXPECT_TRUE(ui.HasFocus());
  bool ran = false;
  // Called on the UI thread itself, the task runs at once. Were it queued, the call would wait for
  // a pump that this same thread can no longer make.
  ui.RunOnUIThread([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(ui.PumpEvents());

  // ImGui runs without a renderer at the window's base size.
  CountingDialog dialog;
  UniqueGuard shown = ui.AddDialog(dialog);
  ui.DrawFrame();
  EXPECT_EQ(dialog.draws, 1);
  EXPECT_EQ(dialog.display.x, 1280.0f);
  EXPECT_EQ(dialog.display.y, 720.0f);
  // Without a renderer there are no pixels to save, so the request leaves no result even after a
  // frame is drawn.
  ui.CaptureNextFrame("unused.png");
  ui.DrawFrame();
  EXPECT_FALSE(ui.GetCaptureResult());
}

// A graphics driver that writes down the presentation calls it gets.
class PresentingDriver final : public gpu::IXenosGraphicsDriver {
 public:
  explicit PresentingDriver(bool can_present) : can_present_(can_present) {}
  std::string_view GetName() const override { return "presenting"; }
  Expected<> Initialize(IDriverContext&) override { return {}; }
  void Shutdown() override {}
  void RenderOverlays(ImDrawData& data) override {
    // Holds the number of draw lists and the display size, so the log shows both whether ImGui
    // drew anything and at which window size.
    calls.push_back(fmt::format("overlays {} lists {}x{}", data.CmdListsCount, data.DisplaySize.x, data.DisplaySize.y));
  }
  gpu::FrameStatus WaitForFrame(uint32_t) override { return {}; }
  void ResizeSurface(uint32_t width, uint32_t height) override { calls.push_back(fmt::format("resize {}x{}", width, height)); }
  bool BeginPresent() override {
    calls.push_back("begin");
    // False declines the frame: the caller must then leave out the overlays and EndPresent, which
    // the `declined` log below checks.
    return can_present_;
  }
  void EndPresent() override { calls.push_back("end"); }
  void InitializeRingBuffer(uint32_t, uint32_t) override {}
  void EnableReadPointerWriteBack(uint32_t, uint32_t) override {}
  uint32_t ReadRegister(uint32_t) override { return 0; }
  void WriteRegister(uint32_t, uint32_t) override {}
  gpu::DeviceInfo GetDeviceInfo() override { return {}; }
  gpu::StorageInfo GetStorageInfo() override { return {}; }

  std::vector<std::string> calls;

 private:
  bool can_present_;
};

TEST_F(UISystemTest, ADriverThatPresentsTakesTheWindowsFramesFromTheRenderer) {
  UseDummyVideo();
  for (const bool can_present : {true, false}) {
    SCOPED_TRACE(can_present ? "the driver presents" : "the driver cannot present");
    PresentingDriver driver(can_present);
    GraphicsSystem graphics;
    graphics.AttachDriverForTesting(&driver);
    UISystem ui;
    // Fullscreen is switched off before Start so that the window opens at its base size of
    // 1280x720 and can be resized later.
    ASSERT_TRUE(ui.GetSettings().fullscreen.SetText(kLayerPlayer, "false"));
    ui.Start("test");
    ASSERT_TRUE(ui.HasRenderer());
    ui.SetFramePresenter([&](ImDrawData& data, uint32_t width, uint32_t height) {
      return graphics.PresentFrame(data, width, height);
    });
    CountingDialog dialog;
    dialog.body = [] {
      ImGui::Begin("status");
      ImGui::TextUnformatted("shown over the picture");
      ImGui::End();
    };
    UniqueGuard shown = ui.AddDialog(dialog);
    ui.DrawFrame();
    ui.DrawFrame();
    // Changes the size between the second and third frames. The driver must hear of the new size
    // before the next BeginPresent, and hear of it once.
    SDL_SetWindowSize(ui.GetWindow()->sdl(), 800, 600);
    qel::testing::TempFolder folder;
    ui.CaptureNextFrame(folder.path() / "frame.png");
    ui.DrawFrame();
    EXPECT_EQ(dialog.draws, 3);
    // ImGui shows a new window from its second frame on.
    const std::vector<std::string> presented = {"resize 1280x720", "begin", "overlays 0 lists 1280x720", "end",
                                                "begin", "overlays 1 lists 1280x720", "end",
                                                "resize 800x600", "begin", "overlays 1 lists 800x600", "end"};
    // A driver that declines is asked again at each frame, so there are three begins for three
    // frames. The resize calls come just when the size differs from the one last told.
    const std::vector<std::string> declined = {"resize 1280x720", "begin", "begin", "resize 800x600", "begin"};
    EXPECT_EQ(driver.calls, can_present ? presented : declined);
    // One presenter per window: the renderer goes once the driver presents.
    EXPECT_EQ(ui.HasRenderer(), !can_present);
    EXPECT_EQ(ui.IsPresentedElsewhere(), can_present);
    EXPECT_EQ(ui.GetCaptureResult().has_value(), !can_present) << "frames are saved only from the renderer";
    // The presenter refers to `graphics`, which refers to `driver`. Both links are cut while all
    // three objects are alive, the presenter first, so no frame can reach a driver that is
    // detached.
    ui.SetFramePresenter({});
    shown.Reset();
    ui.Stop();
    graphics.AttachDriverForTesting(nullptr);
  }
}

TEST_F(UISystemTest, OpensTheWindowInTheFullscreenModeOfItsSetting) {
  UseDummyVideo();
  for (bool fullscreen : {true, false}) {
    UISystem ui;
    ASSERT_TRUE(ui.GetSettings().fullscreen.SetText(kLayerPlayer, fullscreen ? "true" : "false"));
    ui.Start("test");
    ASSERT_TRUE(ui.IsWindowOpen());
    EXPECT_FALSE(ui.IsHeadless());
    // In SDL 2 the desktop fullscreen flag includes the bit of SDL_WINDOW_FULLSCREEN, so this test
    // holds for either kind of fullscreen.
    EXPECT_EQ((SDL_GetWindowFlags(ui.GetWindow()->sdl()) & SDL_WINDOW_FULLSCREEN) != 0, fullscreen);
    // Never smaller than the size the launcher's pages fit.
    if (!fullscreen) {
      // SDL raises a requested size to the window's minimum, so asking for 200x100 reads back as
      // the smallest size allowed.
      SDL_SetWindowSize(ui.GetWindow()->sdl(), 200, 100);
      int width = 0, height = 0;
      SDL_GetWindowSize(ui.GetWindow()->sdl(), &width, &height);
      EXPECT_EQ(width, ui::kSmallestWindowWidth);
      EXPECT_EQ(height, ui::kSmallestWindowHeight);
    }
    ui.Stop();
    EXPECT_FALSE(ui.IsWindowOpen());
  }
}

#if defined(QELAPP_TESTS_READ_X_WINDOWS)
// The window's title and icon reach the window system, where the desktop's
// task bar and window list read them.
TEST_F(UISystemTest, TheWindowHasTheTitleAndIconItIsGiven) {
  auto xvfb = testing::XvfbDisplay::Start(640, 480);
  if (!xvfb) GTEST_SKIP() << "no X server for the test: " << xvfb.error().message;
  // Two pixels in one row, each as red, green, blue, alpha bytes: an opaque red one and a
  // half-transparent blue one.
  ui::WindowIcon icon{2, 1, {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x80}};
  UISystem ui;
  ui.Start(ui::WindowLook{"Corvale", icon});
  ASSERT_TRUE(ui.IsWindowOpen());
  Expected<ui::NativeWindow> native = ui.GetNativeWindow();
  ASSERT_TRUE(native) << native.error().message;
  void* display = testing::OpenXDisplay();
  ASSERT_NE(display, nullptr);
  const auto window = reinterpret_cast<uintptr_t>(native->handle);
  EXPECT_EQ(testing::XWindowTitle(display, window), "Corvale");
  // The window system holds width and height first, then one number per pixel with alpha on top.
  // FF 00 00 FF becomes 0xFFFF0000 and 00 00 FF 80 becomes 0x800000FF.
  EXPECT_EQ(testing::XWindowIcon(display, window), (std::vector<unsigned long>{2, 1, 0xFFFF0000, 0x800000FF}));
  testing::CloseXDisplay(display);
  ui.Stop();
}

// The window asks the window manager to keep it at least as large as the
// launcher's pages need, with the renderer that draws it made: SDL makes
// the window anew for an OpenGL renderer, and the new one asked nothing.
TEST_F(UISystemTest, TheWindowAsksTheWindowManagerForItsSmallestSize) {
  auto xvfb = testing::XvfbDisplay::Start(1280, 720);
  if (!xvfb) GTEST_SKIP() << "no X server for the test: " << xvfb.error().message;
  for (const char* renderer : {"software", "opengl"}) {
    SCOPED_TRACE(renderer);
    ::setenv("SDL_RENDER_DRIVER", renderer, 1);
    UISystem ui;
    ASSERT_TRUE(ui.GetSettings().fullscreen.SetText(kLayerPlayer, "false"));
    ui.Start("test");
    ASSERT_TRUE(ui.IsWindowOpen());
    SDL_RendererInfo info{};
    SDL_Renderer* made = SDL_GetRenderer(ui.GetWindow()->sdl());
    // The variable is a request that SDL may not be able to meet, so the renderer actually made is
    // checked by name. A missing software renderer fails the test, while a missing OpenGL one
    // skips the rest, as the X server may not offer it.
    if (made == nullptr || SDL_GetRendererInfo(made, &info) != 0 || std::string_view(info.name) != renderer) {
      ui.Stop();
      if (std::string_view(renderer) == "software") FAIL() << "no software renderer";
      GTEST_SKIP() << "SDL made no " << renderer << " renderer on the X server: " << SDL_GetError();
    }
    Expected<ui::NativeWindow> native = ui.GetNativeWindow();
    ASSERT_TRUE(native) << native.error().message;
    void* display = testing::OpenXDisplay();
    ASSERT_NE(display, nullptr);
    // Read from the X server and not from SDL, since SDL's own record of the minimum would not
    // show whether the current window carries it.
    EXPECT_EQ(testing::XWindowMinimumSize(display, reinterpret_cast<uintptr_t>(native->handle)),
              std::pair(ui::kSmallestWindowWidth, ui::kSmallestWindowHeight));
    testing::CloseXDisplay(display);
    ui.Stop();
  }
}
#endif

TEST_F(UISystemTest, ATaskFromAnotherThreadRunsOnTheUIThreadBeforeTheCallReturns) {
  UseDummyVideo();
  UISystem ui;
  ui.Start("test");
  // Atomic because the caller thread writes it while this one polls it. `ran_on` and `value` need
  // no such care: the task writes them on the same thread that checks them.
  std::atomic<bool> returned{false};
  std::thread::id ran_on;
  int value = 0;
  std::jthread caller([&] {
    ui.RunOnUIThread([&] {
      ran_on = std::this_thread::get_id();
      value = 42;
    });
    returned = true;
  });
  // Gives the caller time to queue its task. A slow start of that thread cannot fail the check
  // below, as the flag is then still false too.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned);  // nothing runs until the UI thread pumps
  // The caller is blocked until its task has run, so the pumping has to go on until it reports
  // back; joining it here without a pump would never end.
  while (!returned) {
    ui.PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(value, 42);
}

TEST_F(UISystemTest, DialogsAreDrawnUntilTheySayNoOrTheirRegistrationEnds) {
  UseNoVideo();
  UISystem ui;
  ui.Start("test");

  // Kept by its owner: drawn while its guard lives, told nothing after.
  CountingDialog kept;
  UniqueGuard guard = ui.AddDialog(kept);
  ui.DrawFrame();
  ui.DrawFrame();
  guard.Reset();
  ui.DrawFrame();
  EXPECT_EQ(kept.added, 1);
  EXPECT_EQ(kept.draws, 2);
  // OnRemoved is for dialogs the system takes down itself. An owner who ends the guard knows
  // already and is not called.
  EXPECT_EQ(kept.removed, 0);

  // One that says no is taken down and told so once; an owned one is freed.
  CountingDialog closing;
  closing.stay_for = 1;
  UniqueGuard closing_guard = ui.AddDialog(closing);
  struct Owned : CountingDialog {
    bool* freed;
    explicit Owned(bool* f) : freed(f) { stay_for = 0; }
    ~Owned() override { *freed = true; }
  };
  bool freed = false;
  ui.AddDialog(std::make_unique<Owned>(&freed));
  // An empty pointer is ignored, which is why the count below is 2: `closing` and the owned
  // dialog.
  ui.AddDialog(std::unique_ptr<ui::IDialog>());
  EXPECT_EQ(ui.GetDialogCount(), 2u);
  // Frame one draws both, and the owned dialog says no and is freed. Frame two is the last for
  // `closing`, and frame three finds nothing left to draw.
  for (int i = 0; i < 3; ++i) ui.DrawFrame();
  EXPECT_EQ(closing.draws, 2);
  EXPECT_EQ(closing.removed, 1);
  EXPECT_TRUE(freed);
  EXPECT_EQ(ui.GetDialogCount(), 0u);
  // The system has already taken this dialog down, so the guard ends a registration that no longer
  // holds anything.
  closing_guard.Reset();

  // Drawn by draw order, then as they came.
  std::vector<int> drawn;
  struct Ordered : ui::DialogBase {
    int order, tag;
    std::vector<int>* drawn;
    Ordered(int o, int t, std::vector<int>* d) : order(o), tag(t), drawn(d) {}
    bool Draw(ImGuiIO&) override {
      drawn->push_back(tag);
      return true;
    }
    int GetDrawOrder() const override { return order; }
  } a(5, 1, &drawn), b(0, 2, &drawn), c(5, 3, &drawn);
  // The orders are 5, 0 and 5: `b` goes first with tag 2, then `a` and `c` keep the order they
  // were added in, giving 2, 1, 3. The guards are declared after the dialogs and so end before
  // them.
  UniqueGuard ga = ui.AddDialog(a), gb = ui.AddDialog(b), gc = ui.AddDialog(c);
  ui.DrawFrame();
  EXPECT_EQ(drawn, (std::vector<int>{2, 1, 3}));
}

TEST_F(UISystemTest, ListenersHearEventsWithVirtualKeysUntilTheirRegistrationEnds) {
  UseDummyVideo();
  UISystem ui;
  ui.Start("test");
  // Keeps copies of what each of the two callbacks hears, so the events can be checked after the
  // pump, and the two counts compared.
  struct Recorder : ui::IUIEventListener {
    std::vector<ui::UIEvent> before, after;
    void OnUIEvent(const ui::UIEvent& event) override { before.push_back(event); }
    void OnInputEvent(const ui::UIEvent& event) override { after.push_back(event); }
  } recorder;
  UniqueGuard registration = ui.AddListener(recorder);

  const struct {
    SDL_Keycode sdl;
    uint16_t virtual_key;
  } keys[] = {{SDLK_a, 'A'}, {SDLK_7, '7'}, {SDLK_RETURN, 0x0D}, {SDLK_ESCAPE, 0x1B}, {SDLK_F10, 0x79},
              {SDLK_LEFT, 0x25}, {SDLK_SPACE, 0x20}, {SDLK_LSHIFT, 0xA0}, {SDLK_KP_4, 0x64}};
  for (const auto& key : keys) {
    Push(Key(SDL_KEYDOWN, key.sdl));
    Push(Key(SDL_KEYUP, key.sdl));
  }
  Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20));
  Push(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 11, 21));
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 30;
  move.motion.y = 40;
  move.motion.xrel = -2;
  move.motion.yrel = 3;
  Push(move);
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  // The receiver of a file drop event frees the name with SDL_free, so it must be allocated by SDL
  // and not be a literal.
  drop.drop.file = SDL_strdup("/games/disc image.iso");
  Push(drop);
  ui.PumpEvents();

  // Nine keys give 18 events, down at 2*i and up at 2*i+1, followed by the two button events, the
  // motion and the drop: 22 in all.
  ASSERT_EQ(recorder.after.size(), std::size(keys) * 2 + 4);
  EXPECT_EQ(recorder.before.size(), recorder.after.size());
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(recorder.after[2 * i].kind, ui::kUIKeyDown);
    EXPECT_EQ(recorder.after[2 * i].key, keys[i].virtual_key) << i;
    EXPECT_EQ(recorder.after[2 * i + 1].kind, ui::kUIKeyUp);
  }
  // Points into the vector, so it is good until another event is recorded; the checks that use it
  // come before the next pump.
  const ui::UIEvent* rest = &recorder.after[std::size(keys) * 2];
  EXPECT_EQ(rest[0].kind, ui::kUIMouseDown);
  // The UI has its own button numbers, 0 for primary and 1 for secondary, while SDL counts left as
  // 1 and right as 3.
  EXPECT_EQ(rest[0].button, 1);  // secondary
  EXPECT_EQ(rest[1].kind, ui::kUIMouseUp);
  EXPECT_EQ(rest[1].button, 0);  // primary
  EXPECT_EQ(rest[1].x, 11.0f);
  EXPECT_EQ(rest[2].kind, ui::kUIMouseMove);
  EXPECT_EQ(rest[2].dx, -2.0f);
  EXPECT_EQ(rest[2].dy, 3.0f);
  EXPECT_EQ(rest[3].kind, ui::kUIFileDrop);
  EXPECT_EQ(rest[3].path, "/games/disc image.iso");

  registration.Reset();
  Push(Key(SDL_KEYDOWN, SDLK_b));
  ui.PumpEvents();
  EXPECT_EQ(recorder.after.size(), std::size(keys) * 2 + 4);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  // A quit event is what makes PumpEvents return true; the headless test sees false with no such
  // event queued.
  EXPECT_TRUE(ui.PumpEvents());

  // A registration may end after the system it was made with.
  auto gone = std::make_unique<UISystem>();
  UniqueGuard late = gone->AddListener(recorder);
  gone.reset();
  late.Reset();
}

TEST_F(UISystemTest, AListenerReleasedOnAnotherThreadHearsNothingAfterwards) {
  UseDummyVideo();
  UISystem ui;
  ui.Start("test");
  std::atomic<bool> released{false};
  std::atomic<int> heard{0};
  std::atomic<int> heard_after{0};
  // The sleep keeps each call running long enough for the release to fall inside one. If Reset
  // returned while a call was still running, `released` would turn true during the sleep and that
  // call would count itself in `heard_after`.
  struct Slow : ui::IUIEventListener {
    std::atomic<bool>* released;
    std::atomic<int>* heard;
    std::atomic<int>* heard_after;
    void OnInputEvent(const ui::UIEvent&) override {
      ++*heard;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (*released) ++*heard_after;
    }
  } slow;
  slow.released = &released;
  slow.heard = &heard;
  slow.heard_after = &heard_after;
  UniqueGuard registration = ui.AddListener(slow);
  // At 200 microseconds or more each, a thousand events keep the pump busy for at least 200 ms, so
  // the release after the fifth one lands in the middle of the pump.
  for (int i = 0; i < 1000; ++i) Push(Key(SDL_KEYDOWN, SDLK_a));
  std::jthread releaser([&] {
    while (heard < 5) std::this_thread::yield();
    registration.Reset();
    released = true;
  });
  ui.PumpEvents();
  // Waits until the release is complete before the counts are read. The pump may return first, as
  // it has nothing more to deliver once the listener is gone.
  releaser.join();
  EXPECT_GE(heard, 5);
  EXPECT_EQ(heard_after, 0);
}

TEST_F(UISystemTest, FontsMustBeReadableTrueTypeFiles) {
  UseNoVideo();
  qel::testing::TempFolder folder;
  qel::testing::WriteFile(folder / "font.ttf", "font");
  // The length is given because the text holds zero bytes, at which a plain literal would end. A
  // TrueType file has a 12-byte header and 16 bytes per table entry, so nine entries need 156
  // bytes, while 40 hold just one.
  std::string cut("\x00\x01\x00\x00\x00\x09", 6);
  cut.resize(40, '\0');  // nine tables listed, room for one
  qel::testing::WriteFile(folder / "cut.ttf", cut);
  UISystem ui;
  ui.Start("test");
  EXPECT_FALSE(ui.AddFont(folder / "missing.ttf", 24.0f));
  EXPECT_FALSE(ui.AddFont(folder.path(), 24.0f));
  EXPECT_FALSE(ui.AddFont(folder / "font.ttf", 24.0f));
  EXPECT_FALSE(ui.AddFont(folder / "cut.ttf", 24.0f));
  const std::filesystem::path real = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // The size is refused whether or not the font is installed, so this check runs before the skip
  // below.
  EXPECT_FALSE(ui.AddFont(real, 0.0f));
  EXPECT_TRUE(ui.GetFonts().empty());
  if (!std::filesystem::exists(real)) GTEST_SKIP() << "no DejaVu font (Debian package fonts-dejavu-core)";
  const Expected<ui::FontId> font = ui.AddFont(real, 24.0f);
  ASSERT_TRUE(font) << font.error().message;
  ASSERT_NE(*font, nullptr);
  EXPECT_EQ(ui.GetFonts(), std::vector<std::filesystem::path>{real});
  float size = 0.0f;
  CountingDialog dialog;
  dialog.body = [&] {
    // ImGui can push a font just within a frame, so the size is read from a dialog's body and
    // checked after the draw.
    ImGui::PushFont(*font);
    size = ImGui::GetFontSize();
    ImGui::PopFont();
  };
  UniqueGuard shown = ui.AddDialog(dialog);
  ui.DrawFrame();
  EXPECT_EQ(size, 24.0f);
}

TEST_F(UISystemTest, AnAutoResizingChildTakesItsContentsHeightFromTheFrameBefore) {
  UseNoVideo();
  UISystem ui;
  ui.Start("test");
  std::vector<float> heights;
  CountingDialog dialog;
  dialog.body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 600));
    ImGui::Begin("##w", nullptr, ImGuiWindowFlags_NoTitleBar);
    // The height of 0 leaves the choice to the auto-resize flag: the child fits its contents, but
    // they are measured while being drawn, so the result is known one frame late.
    ui::imgui_shim::BeginChild("##child", ImVec2(200, 0), ui::imgui_shim::kChildFlagsAutoResizeY, 0);
    ImGui::Dummy(ImVec2(10, 100));
    ui::imgui_shim::EndChild();
    // After EndChild the child itself is the last item, so this is the height it took up in the
    // window this frame.
    heights.push_back(ImGui::GetItemRectSize().y);
    ImGui::End();
  };
  UniqueGuard shown = ui.AddDialog(dialog);
  ui.DrawFrame();
  ui.DrawFrame();
  ui.DrawFrame();
  ASSERT_EQ(heights.size(), 3u);
  // The first frame has no measurement yet, so the child gets what is left of the 600-pixel
  // window. From the second on it has the 100 pixels of the Dummy.
  EXPECT_GT(heights[0], 100.0f);  // the room left, before it knew
  EXPECT_EQ(heights[1], 100.0f);
  EXPECT_EQ(heights[2], 100.0f);
}

// One frame as the application runs it.
void RunOneFrame(UISystem& ui) {
  // Waiting comes before pumping, so an event that ends the wait is handled and drawn within the
  // same frame.
  ui.WaitForNextFrame();
  ui.PumpEvents();
  ui.DrawFrame();
}

TEST_F(UISystemTest, AStillPageIsShownAgainOnlyWhenInputOrTheWindowChangesIt) {
  UseDummyVideo();
  UISystem ui;
  ASSERT_TRUE(ui.GetSettings().fullscreen.SetText(kLayerPlayer, "false"));
  ui.Start("test");
  ASSERT_TRUE(ui.HasRenderer());
  ui.SetWaitWhenStill(true);
  ImVec2 button_centre;
  CountingDialog page;
  page.body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("page");
    ImGui::TextUnformatted("nothing moves here");
    (void)ImGui::Button("Next", ImVec2(120, 40));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // Measured while drawing instead of written down, so the pointer hits the button whatever the
    // font and padding are.
    button_centre = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
    ImGui::End();
  };
  UniqueGuard shown = ui.AddDialog(page);
  // ImGui needs a few frames before a new window stops changing. Six let it settle, and how many
  // of them are shown is left open.
  for (int i = 0; i < 6; ++i) RunOneFrame(ui);
  const uint64_t settled = ui.GetShownFrameCount();
  EXPECT_GE(settled, 1u);
  for (int i = 0; i < 4; ++i) RunOneFrame(ui);
  // Drawing goes on for every frame, 6+4=10, although nothing new is shown; comparing a frame with
  // the last one requires drawing it.
  EXPECT_EQ(ui.GetDrawnFrameCount(), 10u);
  EXPECT_EQ(ui.GetShownFrameCount(), settled) << "a still page is not shown again";

  // The pointer over the button lights it: that frame is shown, then the page is still again.
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = static_cast<int>(button_centre.x);
  move.motion.y = static_cast<int>(button_centre.y);
  Push(move);
  RunOneFrame(ui);
  EXPECT_EQ(ui.GetShownFrameCount(), settled + 1) << "input wakes the page";
  for (int i = 0; i < 4; ++i) RunOneFrame(ui);
  const uint64_t hovered = ui.GetShownFrameCount();
  // Leaves room for one more shown frame while the highlight settles. After that the count has to
  // stand still again.
  EXPECT_LE(hovered, settled + 2);
  for (int i = 0; i < 3; ++i) RunOneFrame(ui);
  EXPECT_EQ(ui.GetShownFrameCount(), hovered);

  // Input that changes nothing draws but shows nothing; a window event that
  // may have cost the picture shows it again.
  Push(Key(SDL_KEYDOWN, SDLK_LSHIFT));
  Push(Key(SDL_KEYUP, SDLK_LSHIFT));
  RunOneFrame(ui);
  EXPECT_EQ(ui.GetShownFrameCount(), hovered);
  SDL_Event exposed{};
  exposed.type = SDL_WINDOWEVENT;
  // An exposed window may have lost its picture, so the same frame has to be shown again even
  // though its contents have not changed.
  exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
  Push(exposed);
  RunOneFrame(ui);
  EXPECT_EQ(ui.GetShownFrameCount(), hovered + 1);
  // The ten frames from before, one for the pointer, four and three to watch it settle, and one
  // each for the Shift key and the exposed window: 20.
  EXPECT_EQ(ui.GetDrawnFrameCount(), 10u + 1 + 4 + 3 + 2);
  shown.Reset();
  ui.Stop();
}

TEST_F(UISystemTest, EveryFrameIsShownWhileThePageMovesOrWhenNotWaitingWhenStill) {
  UseDummyVideo();
  // The fourth combination, waiting with a page that does not move, is the one where frames are
  // held back, and the test above covers it.
  const struct {
    bool wait_when_still;
    bool moves;
  } cases[] = {{true, true}, {false, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "wait when still " << c.wait_when_still << ", moves " << c.moves);
    UISystem ui;
    ASSERT_TRUE(ui.GetSettings().fullscreen.SetText(kLayerPlayer, "false"));
    ui.Start("test");
    ASSERT_TRUE(ui.HasRenderer());
    ui.SetWaitWhenStill(c.wait_when_still);
    CountingDialog page;
    page.body = [&] {
      ImGui::Begin("progress");
      // The count of draws goes up before the body runs, so a moving bar stands at 0.01 in the
      // first frame and 0.08 in the eighth, and no two frames are alike.
      ImGui::ProgressBar(c.moves ? static_cast<float>(page.draws % 100) / 100.0f : 0.5f);
      ImGui::End();
    };
    UniqueGuard shown = ui.AddDialog(page);
    for (int i = 0; i < 8; ++i) RunOneFrame(ui);
    EXPECT_EQ(ui.GetDrawnFrameCount(), 8u);
    EXPECT_EQ(ui.GetShownFrameCount(), 8u);
    shown.Reset();
    ui.Stop();
  }
}

TEST_F(UISystemTest, TheApplicationsFrameDrawsTheDialogsUntilItStops) {
  UseNoVideo();
  App app("frames");
  EXPECT_FALSE(app.RunFrame());  // not initialised
  ASSERT_TRUE(app.Init(CLIArgList::FromArguments("frames", {})));
  struct Capturing : CountingDialog {
    // Marks the dialog as one that takes the input; it is what IsInputTakenByUI answers for while
    // the dialog is up.
    bool CapturesInput() const override { return true; }
  } dialog;
  EXPECT_FALSE(app.GetUI().IsInputTakenByUI());
  UniqueGuard shown = app.GetUI().AddDialog(dialog);
  EXPECT_TRUE(app.RunFrame());
  EXPECT_TRUE(app.RunFrame());
  EXPECT_EQ(dialog.draws, 2);
  EXPECT_TRUE(app.GetUI().IsInputForWindow());
  EXPECT_TRUE(app.GetUI().IsInputTakenByUI());  // a dialog that takes the input is up
  shown.Reset();
  EXPECT_TRUE(app.RunFrame());
  // Read after another frame has run without the dialog, so the input has gone back to the
  // application by then.
  EXPECT_FALSE(app.GetUI().IsInputTakenByUI());
  app.RequestStop(0);
  // Once a stop is requested, RunFrame returns false, as it does before Init and after Shutdown,
  // so a loop on its result ends by itself.
  EXPECT_FALSE(app.RunFrame());
  EXPECT_EQ(dialog.draws, 2);
  app.Shutdown();
  EXPECT_FALSE(app.RunFrame());
}

TEST(ImGuiShimTest, KeysNavigationAndKeyboardCapture) {
  // Runs on an ImGui context of its own, without a UISystem, so key and pad state can be set
  // directly between frames.
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Keeps ImGui from reading and writing its settings file, so window state from an earlier run
  // cannot leak in.
  io.IniFilename = nullptr;
  // ImGui reads NavInputs just when navigation is enabled here and the backend also reports a
  // gamepad, so both flags are needed.
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  // Tells ImGui at which index of KeysDown to find Escape. Without it the key set below would go
  // unseen.
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels builds the font atlas, which NewFrame requires; the pixels themselves
  // are not used.
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  io.DisplaySize = ImVec2(640, 480);
  const auto frame = [&](const std::function<void()>& body) {
    // ImGui demands a time step above zero after the first frame, and it measures how long a key
    // has been held by adding up these steps.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    body();
    ImGui::Render();
  };

  frame([] {
    EXPECT_FALSE(ui::imgui_shim::IsKeyPressed(ui::imgui_shim::Key::kEscape, false));
    EXPECT_FALSE(ui::imgui_shim::IsKeyPressed(ui::imgui_shim::Key::kGamepadFaceDown, false));
    EXPECT_EQ(ui::imgui_shim::GetNavId(), 0u);
    ui::imgui_shim::SetNextFrameWantCaptureKeyboard(true);
  });
  // Set between frames because NewFrame turns the raw state into presses: down now and up in the
  // frame before counts as pressed.
  io.KeysDown[SDL_SCANCODE_ESCAPE] = true;
  io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
  frame([&] {
    EXPECT_TRUE(io.WantCaptureKeyboard);  // asked for in the frame before
    EXPECT_TRUE(ui::imgui_shim::IsKeyPressed(ui::imgui_shim::Key::kEscape, false));
    EXPECT_TRUE(ui::imgui_shim::IsKeyPressed(ui::imgui_shim::Key::kGamepadFaceDown, false));
  });
  frame([] {
    // Held, not pressed again.
    EXPECT_FALSE(ui::imgui_shim::IsKeyPressed(ui::imgui_shim::Key::kEscape, false));
    // Neither input was let go, so its held time is now above zero, and with repeat off that no
    // longer counts as a press.
    EXPECT_FALSE(ui::imgui_shim::IsKeyPressed(ui::imgui_shim::Key::kGamepadFaceDown, false));
  });
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace qel::app
