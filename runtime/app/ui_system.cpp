/*
 * Runs the application's UI on one thread, with SDL for the window, events and pads and ImGui for
 * the dialogs. PumpEvents runs queued tasks and turns SDL events into mouse state and listener
 * calls, DrawFrame draws the dialogs from that state and shows the result, and WaitForNextFrame
 * sleeps until a frame is due or something wakes it. Start comes first, on the thread that is to
 * own the UI; other threads hand work over through queues guarded by lock_. Dialogs and listeners
 * sit in a registry of shared entries with a lock each, so a registration can end while a frame or
 * an event is under way.
 */
#include "runtime/app/ui_system.h"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cstdlib>
#include <cfloat>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>

#include "runtime/app/imgui_sdl_renderer.h"
#include "runtime/base/hash.h"
#include "runtime/base/log.h"

namespace qel::ui {

UISettings::UISettings()
    : SettingOwner("ui"), fullscreen(*this, "fullscreen", true, "Show the game fullscreen (borderless) on its display") {}

UISettings::~UISettings() = default;

// The event record's layout that listeners rely on. (Its text member makes it
// a type offsetof is only conditionally defined for; GCC defines it.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(UIEvent, kind) == 0);
static_assert(offsetof(UIEvent, key) == 2);
static_assert(offsetof(UIEvent, button) == 12);
#pragma GCC diagnostic pop

// Maps an SDL key code to a Windows virtual-key code on every platform, with 0 for a key that has
// none. Runs that are in the same order on both sides are mapped by distance: SDLK_c is 2 past
// SDLK_a and gives 'A' + 2 = 0x43, and SDLK_F13 gives 0x7C. The rest go through the switch.
uint16_t VirtualKeyOf(int32_t key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint16_t>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint16_t>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint16_t>(0x70 + (key - SDLK_F1));
  if (key >= SDLK_F13 && key <= SDLK_F24) return static_cast<uint16_t>(0x7C + (key - SDLK_F13));
  // The keypad's 0 is not part of this run: SDL numbers it after the 9, while the virtual-key
  // codes have it before the 1, so the switch maps it.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<uint16_t>(0x61 + (key - SDLK_KP_1));
  switch (key) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: return kVirtualKeyReturn;
    // Both Enter keys give one code, so a listener cannot tell them apart by the key.
    case SDLK_KP_ENTER: return kVirtualKeyReturn;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_ESCAPE: return kVirtualKeyEscape;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_PRINTSCREEN: return 0x2C;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_LGUI: return 0x5B;
    case SDLK_RGUI: return 0x5C;
    case SDLK_APPLICATION: return 0x5D;
    case SDLK_KP_0: return 0x60;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_NUMLOCKCLEAR: return 0x90;
    case SDLK_SCROLLLOCK: return 0x91;
    case SDLK_LSHIFT: return 0xA0;
    case SDLK_RSHIFT: return 0xA1;
    case SDLK_LCTRL: return 0xA2;
    case SDLK_RCTRL: return 0xA3;
    case SDLK_LALT: return 0xA4;
    case SDLK_RALT: return 0xA5;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    default: return 0;
  }
}

namespace {
// Zero stands for a scale that is not known, which is also what WindowDisplayScale returns without
// a window. Relaxed order is enough, as no other data is published with the value.
std::atomic<float> g_frame_display_scale{0.0f};
}  // namespace

float GetFrameDisplayScale() { return g_frame_display_scale.load(std::memory_order_relaxed); }

void SetFrameDisplayScale(float scale) {
  // Takes values strictly between 0 and 64. NaN fails both comparisons and so is stored as 0 too,
  // which spares readers a check of their own.
  g_frame_display_scale.store(scale > 0.0f && scale < 64.0f ? scale : 0.0f, std::memory_order_relaxed);
}

}  // namespace qel::ui

namespace qel::app {
namespace {

// Taken from the steady clock, so a change of the system's time cannot move a frame's deadline.
// The values mean something only as differences.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Frames drawn at the display's rate after an event, whatever they show:
// ImGui answers some input a frame or two late (hover, navigation, layout).
constexpr int kBusyFramesAfterEvent = 3;

// Folds one more value into a running hash. The running value goes into each step, so the order of
// the parts matters as well as their contents. Unsigned arithmetic wraps, so overflow is well
// defined.
uint64_t Mix(uint64_t hash, uint64_t part) { return (hash ^ part) * 0x9E3779B97F4A7C15ull + (hash >> 29); }

}  // namespace

namespace {

// The largest font file taken into the atlas.
constexpr uintmax_t kMaxFontBytes = 64ull << 20;

// Reads a big-endian number byte by byte, whatever the host's byte order and the alignment: 00 01
// 00 00 gives 0x00010000. It checks no bounds, so the caller makes sure that at + 4 is within the
// bytes.
uint32_t ReadBig32(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// Checks what the TrueType reader takes on trust: a single font whose table
// directory, and every table it lists, lies inside the file, with the tables
// glyphs are drawn from. The reader itself knows no file size.
Expected<void> CheckFontFile(const std::vector<uint8_t>& bytes, const std::string& name) {
  const auto bad = [&](std::string_view why) {
    return MakeError(kErrorInvalidArgument, fmt::format("ui: the font '{}' {}", name, why));
  };
  // The header takes 12 bytes, so the reads at offsets 0, 4 and 5 below stay inside the file.
  if (bytes.size() < 12) return bad("is too short");
  const uint32_t version = ReadBig32(bytes, 0);
  if (version != 0x00010000u && version != 0x74727565u /* true */ && version != 0x4F54544Fu /* OTTO */) {
    return bad("is not a TrueType or OpenType font");
  }
  const size_t tables = (size_t{bytes[4]} << 8) | bytes[5];
  // The directory has 16 bytes for each table after the header: 12 tables need 12 + 192 = 204
  // bytes. With this settled, the loop can read each record without a check of its own.
  if (12 + tables * 16 > bytes.size()) return bad("has a cut table directory");
  bool cmap = false, head = false, hhea = false, hmtx = false, maxp = false, loca = false, glyf = false, cff = false;
  for (size_t i = 0; i < tables; ++i) {
    const size_t at = 12 + i * 16;
    const uint32_t tag = ReadBig32(bytes, at);
    // Kept in 64 bits so that the sum of two 32-bit values cannot wrap: an offset of 0xFFFFFFFF
    // with a length of 2 would come out as 1 in 32 bits and pass the test.
    const uint64_t offset = ReadBig32(bytes, at + 8);
    const uint64_t length = ReadBig32(bytes, at + 12);
    if (offset + length > bytes.size()) return bad("lists a table past its end");
    // A tag is four ASCII characters read as one big-endian number: 0x636D6170 is "cmap". The
    // flags only gather what is present; tables that are not named here are passed over once their
    // bounds hold.
    cmap |= tag == 0x636D6170u;
    head |= tag == 0x68656164u;
    hhea |= tag == 0x68686561u;
    hmtx |= tag == 0x686D7478u;
    maxp |= tag == 0x6D617870u;
    loca |= tag == 0x6C6F6361u;
    glyf |= tag == 0x676C7966u;
    cff |= tag == 0x43464620u;
  }
  // Outlines come in one of two forms: glyf, which needs loca to find each glyph, or CFF. The
  // other five tables are needed with both.
  if (!(cmap && head && hhea && hmtx && maxp && ((loca && glyf) || cff))) return bad("lacks the tables of its glyphs");
  stbtt_fontinfo info;
  // Comes after the bounds checks, since stb_truetype is given a bare pointer and follows the
  // offsets it finds. A lone font starts at offset 0; any other answer is turned down.
  if (stbtt_GetFontOffsetForIndex(bytes.data(), 0) != 0 || !stbtt_InitFont(&info, bytes.data(), 0)) {
    return bad("cannot be read");
  }
  return {};
}

}  // namespace

UISystem::UISystem() = default;

UISystem::~UISystem() { Stop(); }

void UISystem::Start(std::string_view title) { Start(ui::WindowLook{std::string(title), std::nullopt}); }

// Makes the calling thread the UI thread. A failure to get video or a window is logged and not
// returned: headless_ is set and ImGui is started all the same, so dialogs still run and draw,
// only without a screen. A second call before Stop does nothing.
void UISystem::Start(const ui::WindowLook& look) {
  if (started_) return;
  started_ = true;
  ui_thread_ = std::this_thread::get_id();
  if (Expected<void> video = ui::Window::StartVideo(); !video) {
    headless_ = true;
    QEL_LOG(log::Core(), log::kInfo, "ui: running without a window ({})", video.error().message);
  } else {
    video_ = true;
    // An event of its own wakes the wait for the next frame from other threads.
    const uint32_t wake = SDL_RegisterEvents(1);
    std::lock_guard lock(lock_);
    // SDL_RegisterEvents gives the largest 32-bit value when it has no event numbers left. That
    // becomes 0, which HandleEvent and wake_by_event_ take as having no waking event. The lock is
    // held because Wake reads these fields from other threads.
    wake_event_ = wake == static_cast<uint32_t>(-1) ? 0 : wake;
    wake_by_event_ = wake_event_ != 0;
  }
  // Pads speak to the pages too (their buttons as events); the pads already
  // there are announced as added.
  if (video_) pad_events_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (video_) {
    auto window = ui::Window::Open(look, kBaseWidth, kBaseHeight, settings_.fullscreen.Get());
    if (!window) {
      headless_ = true;
      QEL_LOG(log::Core(), log::kWarning, "{}; running without a window", window.error().message);
    } else {
      window_ = std::move(*window);
    }
  }
  StartImGui();
}

void UISystem::StartImGui() {
  imgui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the UI is stored
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  // Must be the first font of the atlas: AddRequestedGlyphs merges its glyphs into Fonts[0] and
  // takes the size from ConfigData[0].
  io.Fonts->AddFontDefault();
  fonts_dirty_ = true;
  if (!window_) {
    // No platform back end: ImGui's keys map to SDL's scan codes as the back
    // end maps them, so that navigation has its keys.
    const std::pair<ImGuiKey_, SDL_Scancode> keys[] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},         {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},   {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
        {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},          {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
        {ImGuiKey_Delete, SDL_SCANCODE_DELETE},    {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
        {ImGuiKey_Space, SDL_SCANCODE_SPACE},      {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},    {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
        {ImGuiKey_A, SDL_SCANCODE_A},              {ImGuiKey_C, SDL_SCANCODE_C},
        {ImGuiKey_V, SDL_SCANCODE_V},              {ImGuiKey_X, SDL_SCANCODE_X},
        {ImGuiKey_Y, SDL_SCANCODE_Y},              {ImGuiKey_Z, SDL_SCANCODE_Z},
    };
    for (const auto& [key, scancode] : keys) io.KeyMap[key] = scancode;
    return;
  }
  imgui_platform_ = ImGui_ImplSDL2_InitForSDLRenderer(window_->sdl());
  renderer_ = SDL_CreateRenderer(window_->sdl(), -1, 0);
  // For some renderers (OpenGL's) SDL makes the window anew, and the new one
  // asks the window manager for no smallest size: it is asked again.
  SDL_SetWindowMinimumSize(window_->sdl(), ui::kSmallestWindowWidth, ui::kSmallestWindowHeight);
  // Without a renderer the window and ImGui's SDL back end stay in use, so input still arrives and
  // a frame presenter can still show the frames.
  if (!renderer_) {
    QEL_LOG(log::Core(), log::kWarning, "ui: no renderer for the window ({}); dialogs are not shown", SDL_GetError());
    return;
  }
  imgui_renderer_ = std::make_unique<ImGuiSdlRenderer>(renderer_);
}

// Drops the ImGui side first, as it was made from renderer_ and must not outlive it. Both pointers
// are null afterwards, so StopImGui can call this again after DrawFrame has already done so.
void UISystem::ReleaseRenderer() {
  imgui_renderer_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
}

void UISystem::StopImGui() {
  if (!imgui_) return;
  ImGui::SetCurrentContext(imgui_);
  ReleaseRenderer();
  // The back end keeps its state with the current context, so it is shut down before that context
  // is destroyed.
  if (imgui_platform_) ImGui_ImplSDL2_Shutdown();
  imgui_platform_ = false;
  ImGui::DestroyContext(imgui_);
  imgui_ = nullptr;
}

// Takes things down in the reverse order of their use: ImGui and the renderer before the window
// they draw to, the pads before their subsystem, and video last. Each flag is cleared with what it
// stands for, so a repeated call, such as the destructor's, ends at the first test.
void UISystem::Stop() {
  if (!started_) return;
  // Runs what is still queued while the UI is whole: threads blocked in RunOnUIThread wait for
  // their task to be marked done.
  RunTasks();
  StopImGui();
  window_.reset();
  {
    // No thread pushes a waking event once the event queue goes.
    std::lock_guard lock(lock_);
    wake_by_event_ = false;
  }
  for (void* pad : pads_) SDL_GameControllerClose(static_cast<SDL_GameController*>(pad));
  pads_.clear();
  if (pad_events_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  pad_events_ = false;
  if (video_) ui::Window::StopVideo();
  video_ = false;
  started_ = false;
}

Expected<ui::NativeWindow> UISystem::GetNativeWindow() const {
  if (!window_) return MakeError(kErrorNotFound, "ui: no window");
  return ui::GetNativeWindowOf(window_->sdl());
}

bool UISystem::HasFocus() const {
  // Without a window the application counts as focused, so code that pauses on lost focus does not
  // hold up a windowless run.
  if (!window_) return true;
  return (SDL_GetWindowFlags(window_->sdl()) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void UISystem::SetPointerLocked(bool locked) {
  if (!window_ || locked == pointer_locked_) return;
  // The state is recorded only when SDL accepts the change, so after a refusal the next call with
  // the same value tries again.
  if (SDL_SetRelativeMouseMode(locked ? SDL_TRUE : SDL_FALSE) == 0) pointer_locked_ = locked;
}

// Runs the task on the UI thread and returns when it has finished. On that thread, or before
// Start, it runs in place, as queueing it there would mean waiting for oneself. A caller on
// another thread must not hold a lock that the task or the UI thread needs, or both wait for ever.
void UISystem::RunOnUIThread(std::move_only_function<void()> task) {
  if (!started_ || std::this_thread::get_id() == ui_thread_) {
    task();
    return;
  }
  // Lives on this thread's stack, and tasks_ holds only its address. That works because the
  // function does not return before done is set.
  Task pending{std::move(task)};
  {
    std::lock_guard lock(lock_);
    tasks_.push_back(&pending);
  }
  Wake();
  std::unique_lock lock(lock_);
  done_.wait(lock, [&] { return pending.done; });
}

// Queues the task and returns at once, even on the UI thread, where it runs at the next RunTasks
// and not inside this call. The task therefore must not refer to locals of its caller.
void UISystem::PostToUIThread(std::move_only_function<void()> task) {
  {
    std::lock_guard lock(lock_);
    posted_.push_back(std::move(task));
  }
  Wake();
}

// Ends a wait in WaitForNextFrame in either of its forms: the SDL event reaches a thread waiting
// for events, and the condition variable one that runs without video. woken_ remembers a call made
// while nobody waits, so it is not lost.
void UISystem::Wake() {
  {
    std::lock_guard lock(lock_);
    woken_ = true;
    // The event is pushed under the lock because Stop clears wake_by_event_ under the same lock
    // before it shuts SDL's events down.
    if (wake_by_event_) {
      SDL_Event event{};
      event.type = wake_event_;
      SDL_PushEvent(&event);
    }
  }
  wake_.notify_all();
}

void UISystem::SetWaitWhenStill(bool wait) {
  wait_when_still_ = wait;
  // While waiting was off, frame_hash_ was not kept up to date, so the next frame is shown
  // whatever the comparison says.
  show_next_ = true;
}

int64_t UISystem::FrameIntervalNs() const {
  int hz = 0;
  SDL_DisplayMode mode{};
  if (window_ && SDL_GetWindowDisplayMode(window_->sdl(), &mode) == 0) hz = mode.refresh_rate;
  // Some displays report a rate of 0, and a value above 1000 is not believed; both count as 60 Hz,
  // an interval of 16,666,666 ns. This also keeps the division below from dividing by zero.
  if (hz <= 0 || hz > 1000) hz = 60;
  return 1'000'000'000 / hz;
}

void UISystem::WaitForNextFrame() {
  if (!wait_when_still_ || !started_ || !imgui_) return;
  // Still means that the last frame changed nothing, no recent event asks for more frames, and
  // nothing forces a frame to be shown. Then the UI is polled at the slow rate instead of the
  // display's.
  const bool still = !frame_changed_ && busy_frames_ == 0 && !show_next_;
  // Counted from the start of the last frame, not from now, so the time spent drawing is part of
  // the interval and does not lower the frame rate.
  const int64_t deadline =
      last_frame_ns_ + (still ? int64_t{kStillPollMilliseconds} * 1'000'000 : FrameIntervalNs());
  for (;;) {
    {
      std::lock_guard lock(lock_);
      // Queued work is checked along with the flag, because the caller has to get back to RunTasks
      // soon when another thread waits for its result.
      if (woken_ || !tasks_.empty() || !posted_.empty()) {
        woken_ = false;
        return;
      }
    }
    const int64_t left = deadline - NowNs();
    if (left <= 0) return;
    if (video_) {
      // An event waiting in the queue ends the wait; PumpEvents takes it.
      const int ms = static_cast<int>(std::min<int64_t>((left + 999'999) / 1'000'000, kStillPollMilliseconds));
      // The time left is rounded up to whole milliseconds: 500,000 ns becomes 1 ms. Rounded down
      // it would be 0, and the loop would spin until the deadline. With a null event SDL leaves
      // what it found in the queue.
      if (SDL_WaitEventTimeout(nullptr, ms) == 1) return;
    } else {
      // The predicate is tested before sleeping and after each wake-up, so a Wake between the
      // check above and this line is seen, and a spurious wake-up goes back to sleep.
      std::unique_lock lock(lock_);
      wake_.wait_for(lock, std::chrono::nanoseconds(left),
                     [&] { return woken_ || !tasks_.empty() || !posted_.empty(); });
    }
  }
}

float UISystem::WindowDisplayScale() const {
  if (!window_) return 0.0f;
  SDL_Window* window = window_->sdl();
  const int display = SDL_GetWindowDisplayIndex(window);
  float diagonal = 0.0f, horizontal = 0.0f, vertical = 0.0f;
  // The last test is written as a negation so that NaN is turned down as well as zero and negative
  // values.
  if (display < 0 || SDL_GetDisplayDPI(display, &diagonal, &horizontal, &vertical) != 0 || !(horizontal > 0.0f)) {
    return 0.0f;
  }
  // Window units: a display that counts pixels twice per unit has half the scale.
  int width = 0, height = 0, pixels_wide = 0, pixels_high = 0;
  SDL_GetWindowSize(window, &width, &height);
  SDL_GetWindowSizeInPixels(window, &pixels_wide, &pixels_high);
  const float density = width > 0 && pixels_wide > 0 ? static_cast<float>(pixels_wide) / static_cast<float>(width) : 1.0f;
  // 96 dots per inch count as scale 1. A 192 dpi display gives 2.0 when a window unit is one
  // pixel; with a window 1920 units and 3840 pixels wide the density is 2, and the result is 1.0,
  // since the window system already doubles sizes.
  return horizontal / 96.0f / density;
}

// Hashes what decides the picture: display size, vertices, indices, and each command's clip
// rectangle, texture, offsets and element count. It replaces the stored hash at each call, so it
// must be called once per frame; a second call for the same frame would report no change.
bool UISystem::FrameChanged(const ImDrawData& draw_data) {
  uint64_t hash = Mix(0, static_cast<uint64_t>(draw_data.CmdListsCount));
  uint32_t size[2];
  // Copies the floats' bits, so the smallest change of size counts and no rounding to whole
  // numbers hides it.
  std::memcpy(&size[0], &draw_data.DisplaySize.x, 4);
  std::memcpy(&size[1], &draw_data.DisplaySize.y, 4);
  hash = Mix(hash, (uint64_t{size[0]} << 32) | size[1]);
  for (int i = 0; i < draw_data.CmdListsCount; ++i) {
    const ImDrawList& list = *draw_data.CmdLists[i];
    hash = Mix(hash, HashXXH3(list.VtxBuffer.Data, static_cast<size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert)));
    hash = Mix(hash, HashXXH3(list.IdxBuffer.Data, static_cast<size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx)));
    for (const ImDrawCmd& command : list.CmdBuffer) {
      const float clip[4] = {command.ClipRect.x, command.ClipRect.y, command.ClipRect.z, command.ClipRect.w};
      hash = Mix(hash, HashXXH3(clip, sizeof(clip)));
      hash = Mix(hash, reinterpret_cast<uintptr_t>(command.TextureId));
      hash = Mix(hash, (uint64_t{command.VtxOffset} << 32) | command.IdxOffset);
      // The lowest bit tells whether the command has a callback, and the shift makes room for it:
      // 6 elements give 12 without a callback and 13 with one.
      hash = Mix(hash, (uint64_t{command.ElemCount} << 1) | (command.UserCallback != nullptr ? 1u : 0u));
    }
  }
  const bool changed = hash != frame_hash_;
  frame_hash_ = hash;
  return changed;
}

// Runs the posted tasks first, then the ones other threads wait for, until that queue is empty.
// Tasks run with lock_ released, so they may post or queue more without a deadlock.
void UISystem::RunTasks() {
  // The tasks posted so far; those they post run at the next call.
  std::deque<std::move_only_function<void()>> posted;
  {
    std::lock_guard lock(lock_);
    // Taking the whole queue in one swap bounds the work: a task that posts itself again runs once
    // per call and cannot keep the UI thread here.
    posted.swap(posted_);
  }
  for (auto& task : posted) task();
  for (;;) {
    Task* task = nullptr;
    {
      std::lock_guard lock(lock_);
      if (tasks_.empty()) return;
      task = tasks_.front();
      tasks_.pop_front();
    }
    task->run();
    {
      std::lock_guard lock(lock_);
      // Set under the lock that the waiting thread tests it with, so the wake-up cannot be missed.
      // From here on the task must not be touched: its owner may return at once and the object
      // goes with its stack frame.
      task->done = true;
    }
    done_.notify_all();
  }
}

bool UISystem::PumpEvents() {
  // Tasks run even without video, where this is all the function does. Otherwise they come before
  // the events, so listeners see what the tasks changed.
  RunTasks();
  if (!video_) return false;
  if (imgui_) ImGui::SetCurrentContext(imgui_);
  bool quit = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event, quit);
  return quit;
}

void UISystem::HandleEvent(const SDL_Event& event, bool& quit) {
  // The waking event only ends the wait. It returns before busy_frames_ is set, so a Wake does not
  // by itself cause a burst of frames at the display's rate.
  if (wake_event_ != 0 && event.type == wake_event_) return;
  busy_frames_ = kBusyFramesAfterEvent;
  // Filled in by the cases below and sent after the switch. tell says whether listeners hear of
  // the event, and to_imgui whether ImGui's SDL back end does.
  ui::UIEvent told;
  bool tell = false;
  bool to_imgui = true;
  switch (event.type) {
    case SDL_QUIT:
      quit = true;
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      told.kind = event.type == SDL_KEYDOWN ? ui::kUIKeyDown : ui::kUIKeyUp;
      told.repeat = event.key.repeat != 0;
      told.key = ui::VirtualKeyOf(event.key.keysym.sym);
      tell = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // SDL numbers left, middle, right, x1, x2 from 1; ImGui and the events
      // number primary, secondary, middle, x1, x2 from 0.
      static constexpr int kIndex[] = {-1, 0, 2, 1, 3, 4};
      // SDL's button 3, the right one, gives index 1, the secondary button. Number 0 and those
      // from 6 on give -1 and are dropped, which also keeps mouse_down_ from being indexed out of
      // range.
      const int index = event.button.button < 6 ? kIndex[event.button.button] : -1;
      if (index < 0) return;
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      mouse_down_[index] = down;
      mouse_x_ = static_cast<float>(event.button.x);
      mouse_y_ = static_cast<float>(event.button.y);
      mouse_known_ = true;
      told.kind = down ? ui::kUIMouseDown : ui::kUIMouseUp;
      told.button = static_cast<uint8_t>(index);
      told.x = mouse_x_;
      told.y = mouse_y_;
      tell = true;
      to_imgui = false;  // ImGui takes the buttons' state at the frame
      break;
    }
    case SDL_MOUSEMOTION:
      mouse_x_ = static_cast<float>(event.motion.x);
      mouse_y_ = static_cast<float>(event.motion.y);
      mouse_known_ = true;
      told.kind = ui::kUIMouseMove;
      told.x = mouse_x_;
      told.y = mouse_y_;
      told.dx = static_cast<float>(event.motion.xrel);
      told.dy = static_cast<float>(event.motion.yrel);
      tell = true;
      to_imgui = false;
      break;
    case SDL_MOUSEWHEEL:
      told.kind = ui::kUIMouseWheel;
      // With the direction flipped SDL reports the wheel's sign the other way round, so it is
      // turned back, and listeners get one meaning on every system.
      told.dy = static_cast<float>(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y);
      told.x = mouse_x_;
      told.y = mouse_y_;
      tell = event.wheel.y != 0;
      break;
    case SDL_CONTROLLERDEVICEADDED:
      // For an added pad, which is a device index, as SDL_GameControllerOpen wants it. The handle
      // is kept because SDL sends a pad's button events only while the pad is open.
      if (SDL_GameController* pad = pad_events_ ? SDL_GameControllerOpen(event.cdevice.which) : nullptr) {
        pads_.push_back(pad);
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      std::erase_if(pads_, [&](void* pad) {
        auto* controller = static_cast<SDL_GameController*>(pad);
        // For a removed pad, which is an instance id and no longer a device index, so each open
        // pad is asked for its own id. The match is closed before its handle leaves the list.
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) != event.cdevice.which) return false;
        SDL_GameControllerClose(controller);
        return true;
      });
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      told.kind = event.type == SDL_CONTROLLERBUTTONDOWN ? ui::kUIPadButtonDown : ui::kUIPadButtonUp;
      told.button = event.cbutton.button;
      tell = true;
      break;
    case SDL_DROPFILE:
      told.kind = ui::kUIFileDrop;
      if (event.drop.file) {
        told.path = event.drop.file;
        // SDL hands the dropped path over to the receiver, so it is copied into the event and then
        // freed. That is also why ImGui does not get this event: its pointer is no longer valid.
        SDL_free(event.drop.file);
      }
      tell = true;
      to_imgui = false;
      break;
    case SDL_WINDOWEVENT:
      // The picture on screen may be gone or the wrong size.
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_RESTORED ||
          event.window.event == SDL_WINDOWEVENT_MAXIMIZED || event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
        show_next_ = true;
      }
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
      // Makes DrawFrame place the mouse far outside the window, so nothing stays highlighted after
      // the pointer has left. The next motion or button event brings it back.
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) mouse_known_ = false;
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        told.kind = ui::kUIFocusLost;
        tell = true;
      }
      break;
    default:
      break;
  }
  // Listeners are told twice: OnUIEvent before ImGui has handled the event, and OnInputEvent after
  // it.
  if (tell) Tell(told, true);
  if (to_imgui && imgui_platform_) ImGui_ImplSDL2_ProcessEvent(&event);
  if (tell) Tell(told, false);
}

// Takes an event that did not come from SDL. Mouse events update the same fields as in
// HandleEvent, so the next DrawFrame passes them on to ImGui; other kinds reach the listeners
// only.
void UISystem::DeliverInputEvent(const ui::UIEvent& event) {
  switch (event.kind) {
    case ui::kUIMouseDown:
    case ui::kUIMouseUp:
      // The button number comes from the caller, so it is checked against the array. A number out
      // of range changes no button, but listeners still hear of the event.
      if (event.button < std::size(mouse_down_)) mouse_down_[event.button] = event.kind == ui::kUIMouseDown;
      [[fallthrough]];
    case ui::kUIMouseMove:
      mouse_x_ = event.x;
      mouse_y_ = event.y;
      mouse_known_ = true;
      break;
    default:
      break;
  }
  Tell(event, true);
  Tell(event, false);
}

// Works on a copy of the list, so a listener can add or remove registrations from its callback
// without meeting the registry's lock. One added meanwhile hears of the next event first.
void UISystem::Tell(const ui::UIEvent& event, bool before_imgui) {
  std::vector<std::shared_ptr<ListenerEntry>> listeners;
  {
    std::lock_guard lock(registry_->lock);
    listeners = registry_->listeners;
  }
  for (const std::shared_ptr<ListenerEntry>& entry : listeners) {
    // Held during the callback, so a guard released on another thread waits until the listener has
    // returned. An entry whose registration ended after the copy was made is recognised by live
    // and skipped.
    std::lock_guard lock(entry->lock);
    if (!entry->live) continue;
    if (before_imgui) {
      entry->listener->OnUIEvent(event);
    } else {
      entry->listener->OnInputEvent(event);
    }
  }
}

namespace {

std::mutex g_glyph_lock;
std::vector<uint32_t> g_glyph_requests;
// Lets AddRequestedGlyphs find out at each frame, without taking g_glyph_lock, that nothing new
// was asked for.
std::atomic<bool> g_glyphs_requested{false};

// The code points of UTF-8 text past Latin-1 (ImGui's default font has
// 0x20-0xFF) and within the 16-bit range the atlas takes; broken sequences
// are passed over.
void CodePointsPastLatin1(std::string_view text, std::vector<uint32_t>& out) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The first byte's high bits give the length of the sequence, and 0 marks a byte that cannot
    // start one. Such a byte, or a sequence cut off by the end of the text, is skipped one byte at
    // a time, so the text after it is still read.
    int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + static_cast<size_t>(length) > text.size()) {
      ++i;
      continue;
    }
    // The shift leaves the payload bits of the first byte. For E2 82 AC the length is 3 and the
    // mask 0x0F, which gives 2; the next bytes add 6 bits each, to 0x82 and then 0x20AC, the euro
    // sign.
    uint32_t point = length == 1 ? c : c & (0x7Fu >> length);
    bool ok = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      ok = ok && (next >> 6) == 0x2;
      point = (point << 6) | (next & 0x3Fu);
    }
    i += ok ? static_cast<size_t>(length) : 1;
    if (ok && point > 0xFF && point <= 0xFFFF) out.push_back(point);
  }
}

}  // namespace

// May be called from any thread and at each frame: plain ASCII text returns before anything is
// allocated or locked. The glyphs are not there at once; the UI thread adds them before a later
// frame. Repeated code points are fine, as they are sorted out there.
void RequestGlyphs(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return;
  std::vector<uint32_t> points;
  CodePointsPastLatin1(text, points);
  if (points.empty()) return;
  std::lock_guard lock(g_glyph_lock);
  g_glyph_requests.insert(g_glyph_requests.end(), points.begin(), points.end());
  g_glyphs_requested.store(true);
}

// Lists candidates in order of preference, without looking whether they exist. AddRequestedGlyphs
// leaves out those that are missing or fail its checks.
std::vector<std::filesystem::path> GlyphFallbackFonts() {
#if defined(_WIN32)
  const char* windir = std::getenv("WINDIR");
  const std::filesystem::path fonts = std::filesystem::path(windir != nullptr ? windir : "C:\\Windows") / "Fonts";
  return {fonts / "segoeui.ttf", fonts / "msyh.ttc", fonts / "msgothic.ttc", fonts / "malgun.ttf",
          fonts / "simsun.ttc"};
#else
  return {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
          "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
          "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
          "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"};
#endif
}

static_assert(sizeof(ImWchar) == sizeof(uint16_t), "the glyph ranges are kept as 16-bit code points");

void UISystem::AddRequestedGlyphs() {
  // The flag is cleared before the requests are taken. One that arrives in between is taken now
  // and leaves the flag set, which costs an empty pass at the next frame; in the other order it
  // could be left lying.
  if (!g_glyphs_requested.exchange(false)) return;
  std::vector<uint32_t> requested;
  {
    std::lock_guard lock(g_glyph_lock);
    requested.swap(g_glyph_requests);
  }
  const size_t before = glyphs_.size();
  for (uint32_t point : requested) {
    // Keeps glyphs_ sorted and free of duplicates, so a growth in size is a sure sign of a new
    // character, and the atlas is not built again for ones already asked for.
    const auto at = std::lower_bound(glyphs_.begin(), glyphs_.end(), point);
    if (at == glyphs_.end() || *at != point) glyphs_.insert(at, point);
  }
  if (glyphs_.size() == before) return;
  if (!glyph_fonts_read_) {
    // Set before reading, so the files are looked for once even when none can be used.
    glyph_fonts_read_ = true;
    for (const std::filesystem::path& file : GlyphFallbackFonts()) {
      std::error_code ec;
      const uintmax_t size = std::filesystem::is_regular_file(file, ec) ? std::filesystem::file_size(file, ec) : 0;
      if (ec || size == 0 || size > kMaxFontBytes) continue;
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      std::ifstream in(file, std::ios::binary);
      if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) continue;
      if (!CheckFontFile(bytes, file.string())) continue;
      glyph_fonts_.push_back(std::move(bytes));
    }
    if (glyph_fonts_.empty()) {
      QEL_LOG(log::Core(), log::kInfo, "ui: no system font to draw characters past Latin-1 with");
    }
  }
  if (glyph_fonts_.empty()) return;
  // Ranges of single code points, ended by a zero.
  glyph_ranges_.clear();
  for (uint32_t point : glyphs_) {
    // Each character is a range with the same first and last code point: 0x20AC and 0x4E2D give
    // 20AC, 20AC, 4E2D, 4E2D, 0. The cast loses nothing, as RequestGlyphs lets through only values
    // up to 0xFFFF.
    glyph_ranges_.push_back(static_cast<uint16_t>(point));
    glyph_ranges_.push_back(static_cast<uint16_t>(point));
  }
  glyph_ranges_.push_back(0);
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  if (glyph_configs_.empty()) {
    // Each font gives the glyphs it has and the ones before it lack, into
    // the default font (the first of the atlas), at its size.
    ImFont* default_font = atlas.Fonts.empty() ? nullptr : atlas.Fonts[0];
    if (default_font == nullptr || atlas.ConfigData.empty()) return;
    // The font's size as it was added: an atlas not built yet has no sizes.
    const float pixels = atlas.ConfigData[0].SizePixels;
    for (std::vector<uint8_t>& bytes : glyph_fonts_) {
      ImFontConfig config;
      config.MergeMode = true;
      // The atlas reads the bytes in place and does not free them. glyph_fonts_ has to keep them
      // unmoved for as long as the atlas may be built again.
      config.FontDataOwnedByAtlas = false;
      config.OversampleH = 1;
      config.DstFont = default_font;
      config.GlyphRanges = reinterpret_cast<const ImWchar*>(glyph_ranges_.data());
      atlas.AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()), pixels, &config);
      // The index is stored and not a pointer, because ConfigData is a growing array whose
      // elements move when a font is added.
      glyph_configs_.push_back(atlas.ConfigData.Size - 1);
    }
  } else {
    for (int index : glyph_configs_) {
      // The ranges were refilled above and may have moved in memory, so each merged font needs the
      // new address even though it is the same vector. The old texture data is then dropped so
      // that the next request for it builds the atlas with the new ranges.
      atlas.ConfigData[index].GlyphRanges = reinterpret_cast<const ImWchar*>(glyph_ranges_.data());
    }
    atlas.ClearTexData();
  }
  fonts_dirty_ = true;
  frame_changed_ = true;
  QEL_LOG(log::Core(), log::kInfo, "ui: the font atlas is built again for {} more characters", glyphs_.size() - before);
}

void UISystem::RebuildFontsIfNeeded() {
  AddRequestedGlyphs();
  if (!fonts_dirty_) return;
  fonts_dirty_ = false;
  ImGuiIO& io = ImGui::GetIO();
  if (imgui_renderer_) {
    if (Expected<void> made = imgui_renderer_->UpdateFontTexture(); !made) {
      QEL_LOG(log::Core(), log::kWarning, "{}", made.error().message);
    }
    return;
  }
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // The pixels are not used here. The call is made because it builds the atlas, which ImGui needs
  // before NewFrame when no renderer of ours does it.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

// Draws one frame: fonts, input, dialogs, then the comparison with the last frame, and only then
// the screen. Fonts come before NewFrame because the atlas must not change while a frame is being
// built.
void UISystem::DrawFrame() {
  if (!started_ || !imgui_) return;
  ImGui::SetCurrentContext(imgui_);
  RebuildFontsIfNeeded();
  ImGuiIO& io = ImGui::GetIO();
  const int64_t now = NowNs();
  if (imgui_platform_) {
    ImGui_ImplSDL2_NewFrame();
  } else {
    io.DisplaySize = ImVec2(static_cast<float>(kBaseWidth), static_cast<float>(kBaseHeight));
    // ImGui wants a time step above zero, so the first frame counts as 1/60 s and two frames close
    // together as at least 0.1 ms.
    io.DeltaTime = last_frame_ns_ > 0 ? std::max(static_cast<float>(now - last_frame_ns_) * 1e-9f, 1e-4f) : 1.0f / 60.0f;
  }
  last_frame_ns_ = now;
  // The mouse as the events left it: a press and a release that both came
  // between two frames are not seen by ImGui (dialogs latch such clicks).
  io.MousePos = mouse_known_ ? ImVec2(mouse_x_, mouse_y_) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (int i = 0; i < 5; ++i) io.MouseDown[i] = mouse_down_[i];
  // Stored before any dialog draws, so all of them size themselves by the same scale within the
  // frame.
  ui::SetFrameDisplayScale(WindowDisplayScale());
  ImGui::NewFrame();

  // The dialogs are copied with a place for their draw order. The registry's lock is released
  // before any entry's lock is taken, so a dialog may register another one while it draws; that
  // one joins at the next frame.
  std::vector<std::pair<int, std::shared_ptr<DialogEntry>>> entries;
  {
    std::lock_guard lock(registry_->lock);
    for (const std::shared_ptr<DialogEntry>& entry : registry_->dialogs) entries.emplace_back(0, entry);
  }
  for (auto& [order, entry] : entries) {
    std::lock_guard lock(entry->lock);
    if (entry->live) order = entry->dialog->GetDrawOrder();
  }
  // Stable, so dialogs with equal order keep the order of their registration, and the later one is
  // drawn on top.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  bool captures = false;
  bool drawn = false;
  std::vector<std::shared_ptr<DialogEntry>> removed;
  for (auto& [order, entry] : entries) {
    std::lock_guard lock(entry->lock);
    if (!entry->live) continue;
    if (!entry->added) {
      entry->added = true;
      entry->dialog->OnAdded();
      // live is read again after each call into the dialog: OnAdded or Draw may have ended the
      // registration, and then entry->dialog is null.
      if (!entry->live) continue;
    }
    const bool stays = entry->dialog->Draw(io);
    if (!entry->live) continue;  // its registration ended while it drew
    if (stays) {
      drawn = true;
      captures = captures || entry->dialog->CapturesInput();
      continue;
    }
    // The dialog asked to go. It counts as ended before OnRemoved is called, and an owned one is
    // destroyed here, while the registry's list is cleaned up after the loop.
    entry->live = false;
    entry->dialog->OnRemoved();
    entry->dialog = nullptr;
    entry->owned.reset();
    removed.push_back(entry);
  }
  if (!removed.empty()) {
    std::lock_guard lock(registry_->lock);
    std::erase_if(registry_->dialogs, [&](const auto& entry) {
      return std::find(removed.begin(), removed.end(), entry) != removed.end();
    });
  }
  ImGui::Render();
  // With no dialog up ImGui's wishes name no panel: keyboard navigation turns
  // on for the frame of any key press, which would take that press from the game.
  input_taken_.store(captures || (drawn && (io.WantCaptureKeyboard || io.WantCaptureMouse)),
                     std::memory_order_relaxed);

  const bool capture = !capture_file_.empty();
  ++frames_drawn_;
  if (busy_frames_ > 0) --busy_frames_;
  // Waiting when still, a frame like the one on screen is not shown again.
  frame_changed_ = !wait_when_still_ || FrameChanged(*ImGui::GetDrawData());
  // The frame on screen is right already, so nothing is presented. A pending capture goes on
  // regardless, as it needs a rendered picture to save.
  if (wait_when_still_ && !frame_changed_ && !show_next_ && !capture) return;
  show_next_ = false;
  bool presented = false;
  if (frame_presenter_ && window_) {
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window_->sdl(), &width, &height);
    presented = frame_presenter_(*ImGui::GetDrawData(), static_cast<uint32_t>(std::max(width, 0)),
                                 static_cast<uint32_t>(std::max(height, 0)));
    // Done at the first frame the presenter takes. Later font changes then go through the branch
    // of RebuildFontsIfNeeded that has no renderer.
    if (presented && !presented_elsewhere_) {
      presented_elsewhere_ = true;
      // The renderer's texture of the font atlas goes with it: the presenter
      // builds its own from the atlas's pixels.
      ReleaseRenderer();
      QEL_LOG(log::Core(), log::kInfo, "ui: the graphics driver presents the window's frames");
    }
  }
  if (presented || imgui_renderer_) ++frames_shown_;
  if (presented) {
    if (capture) capture_result_ = MakeError(kErrorUnsupported, "ui: the graphics driver presents the frames, so none is saved here");
  } else if (imgui_renderer_) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    imgui_renderer_->Render(*ImGui::GetDrawData());
    // Saved before the frame is presented, since the contents of the back buffer are not defined
    // after that.
    if (capture) capture_result_ = imgui_renderer_->SavePng(capture_file_);
    SDL_RenderPresent(renderer_);
  } else if (capture) {
    capture_result_ = MakeError(kErrorUnsupported, "ui: no renderer, so no frame to save");
  }
  capture_file_.clear();
}

void UISystem::CaptureNextFrame(std::filesystem::path file) { capture_file_ = std::move(file); }

// Takes over the dialog, which lives until its Draw returns false or its entry goes with the
// registry. A null pointer is ignored.
void UISystem::AddDialog(std::unique_ptr<ui::IDialog> dialog) {
  if (!dialog) return;
  auto entry = std::make_shared<DialogEntry>();
  entry->dialog = dialog.get();
  entry->owned = std::move(dialog);
  std::lock_guard lock(registry_->lock);
  entry->order = registry_->next_order++;
  registry_->dialogs.push_back(std::move(entry));
}

UniqueGuard UISystem::AddDialog(ui::IDialog& dialog) {
  auto entry = std::make_shared<DialogEntry>();
  entry->dialog = &dialog;
  {
    std::lock_guard lock(registry_->lock);
    entry->order = registry_->next_order++;
    registry_->dialogs.push_back(entry);
  }
  // The caller keeps the dialog and must hold the guard for as long as it is to be shown. The
  // registry is held weakly, so the guard may outlive the UI system. The two locks are taken one
  // after the other, never nested, which keeps clear of a deadlock with DrawFrame.
  return UniqueGuard([weak = std::weak_ptr<Registry>(registry_), entry] {
    {
      std::lock_guard lock(entry->lock);
      entry->live = false;
      entry->dialog = nullptr;
    }
    if (const std::shared_ptr<Registry> registry = weak.lock()) {
      std::lock_guard lock(registry->lock);
      std::erase(registry->dialogs, entry);
    }
  });
}

size_t UISystem::GetDialogCount() const {
  std::lock_guard lock(registry_->lock);
  return registry_->dialogs.size();
}

UniqueGuard UISystem::AddListener(ui::IUIEventListener& listener) {
  auto entry = std::make_shared<ListenerEntry>();
  entry->listener = &listener;
  {
    std::lock_guard lock(registry_->lock);
    registry_->listeners.push_back(entry);
  }
  return UniqueGuard([weak = std::weak_ptr<Registry>(registry_), entry] {
    {
      // Waits for an event being told to it on another thread.
      std::lock_guard lock(entry->lock);
      entry->live = false;
      entry->listener = nullptr;
    }
    if (const std::shared_ptr<Registry> registry = weak.lock()) {
      std::lock_guard lock(registry->lock);
      std::erase(registry->listeners, entry);
    }
  });
}

Expected<ui::FontId> UISystem::AddFont(const std::filesystem::path& file, float pixels) {
  const std::string name = file.string();
  // Written as a negation so that NaN is refused along with zero and negative sizes.
  if (!(pixels > 0.0f) || pixels > 512.0f) {
    return MakeError(kErrorInvalidArgument, "ui: a font needs a pixel size above 0 and at most 512");
  }
  std::error_code ec;
  const uintmax_t size = std::filesystem::is_regular_file(file, ec) ? std::filesystem::file_size(file, ec) : 0;
  if (ec || size == 0) return MakeError(kErrorIo, fmt::format("ui: cannot read the font '{}'", name));
  if (size > kMaxFontBytes) return MakeError(kErrorInvalidArgument, fmt::format("ui: the font '{}' is too large", name));
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return MakeError(kErrorIo, fmt::format("ui: cannot read the font '{}'", name));
  }
  // The file is read and checked on the calling thread; only work on the atlas is left for the UI
  // thread, so a slow disk does not hold up frames.
  if (Expected<void> checked = CheckFontFile(bytes, name); !checked) return std::unexpected(checked.error());

  Expected<ui::FontId> result = MakeError(kErrorFailed, "ui: the font atlas is not there");
  // The lambda can use locals by reference because RunOnUIThread returns only after it has run.
  // result starts as an error and is replaced on each path through the lambda.
  RunOnUIThread([&] {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // A trial atlas first: a font the atlas cannot be built with never
    // reaches the atlas the frames use.
    ImFontAtlas trial;
    ImFontConfig borrowed;
    // bytes belongs to this function, so the trial atlas must not free it.
    borrowed.FontDataOwnedByAtlas = false;
    trial.AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()), pixels, &borrowed);
    if (!trial.Build()) {
      result = MakeError(kErrorInvalidArgument, fmt::format("ui: the font '{}' cannot be drawn", name));
      return;
    }
    if (!imgui_) {
      result = MakeError(kErrorFailed, "ui: the UI system has not started");
      return;
    }
    ImGui::SetCurrentContext(imgui_);
    // The atlas in use owns its font data and frees it with ImGui's allocator, so it gets a copy
    // made with that allocator; bytes itself ends with this call.
    void* copy = IM_ALLOC(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    ImFont* font = ImGui::GetIO().Fonts->AddFontFromMemoryTTF(copy, static_cast<int>(bytes.size()), pixels);
    fonts_dirty_ = true;
    if (previous) ImGui::SetCurrentContext(previous);
    result = font;
  });
  if (result) {
    // Only fonts that reached the atlas are listed, and under lock_, as GetFonts may be called
    // from another thread.
    std::lock_guard lock(lock_);
    fonts_.push_back(file);
  }
  return result;
}

std::vector<std::filesystem::path> UISystem::GetFonts() const {
  std::lock_guard lock(lock_);
  return fonts_;
}

}  // namespace qel::app
