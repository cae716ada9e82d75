#include "runtime/app/ui_system.h"

#include <SDL.h>

#include <fstream>

#include "runtime/base/log.h"

namespace qel::ui {

UISettings::UISettings()
    : SettingOwner("ui"), fullscreen(*this, "fullscreen", true, "Show the game fullscreen (borderless) on its display") {}

UISettings::~UISettings() = default;

}  // namespace qel::ui

namespace qel::app {

UISystem::UISystem() = default;

UISystem::~UISystem() { Stop(); }

void UISystem::Start(std::string_view title) {
  if (started_) return;
  started_ = true;
  ui_thread_ = std::this_thread::get_id();
  if (Expected<void> video = ui::Window::StartVideo(); !video) {
    headless_ = true;
    QEL_LOG(log::Core(), log::kInfo, "ui: running without a window ({})", video.error().message);
    return;
  }
  video_ = true;
  auto window = ui::Window::Open(title, 1280, 720, settings_.fullscreen.Get());
  if (!window) {
    headless_ = true;
    QEL_LOG(log::Core(), log::kWarning, "{}; running without a window", window.error().message);
    return;
  }
  window_ = std::move(*window);
}

void UISystem::Stop() {
  if (!started_) return;
  RunTasks();
  window_.reset();
  if (video_) ui::Window::StopVideo();
  video_ = false;
  started_ = false;
}

Expected<ui::NativeWindow> UISystem::GetNativeWindow() const {
  if (!window_) return MakeError(kErrorNotFound, "ui: no window");
  return ui::GetNativeWindowOf(window_->sdl());
}

void UISystem::RunOnUIThread(std::move_only_function<void()> task) {
  if (!started_ || std::this_thread::get_id() == ui_thread_) {
    task();
    return;
  }
  Task pending{std::move(task)};
  std::unique_lock lock(lock_);
  tasks_.push_back(&pending);
  done_.wait(lock, [&] { return pending.done; });
}

void UISystem::RunTasks() {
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
      task->done = true;
    }
    done_.notify_all();
  }
}

bool UISystem::PumpEvents() {
  RunTasks();
  if (!video_) return false;
  bool quit = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        quit = true;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        Tell({event.type == SDL_KEYDOWN ? ui::UIEvent::kKeyDown : ui::UIEvent::kKeyUp, event.key.keysym.sym});
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) Tell({ui::UIEvent::kFocusGained, 0});
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) Tell({ui::UIEvent::kFocusLost, 0});
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
        break;
      default:
        break;
    }
  }
  return quit;
}

void UISystem::Tell(const ui::UIEvent& event) {
  std::vector<ui::UIListener*> listeners;
  {
    std::lock_guard lock(listeners_->lock);
    for (const auto& [id, listener] : listeners_->entries) listeners.push_back(listener);
  }
  for (ui::UIListener* listener : listeners) listener->OnEvent(event);
}

void UISystem::AddDialog(std::unique_ptr<ui::Dialog> dialog) {
  if (!dialog) return;
  std::lock_guard lock(lock_);
  dialogs_.push_back(std::move(dialog));
}

size_t UISystem::GetDialogCount() const {
  std::lock_guard lock(lock_);
  return dialogs_.size();
}

Expected<ui::FontId> UISystem::AddFont(const std::filesystem::path& file, float pixels) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec) || !std::ifstream(file, std::ios::binary)) {
    return MakeError(kErrorIo, fmt::format("ui: cannot read the font {}", file.string()));
  }
  if (!(pixels > 0.0f)) return MakeError(kErrorInvalidArgument, "ui: a font needs a pixel size above 0");
  std::lock_guard lock(lock_);
  fonts_.push_back(file);
  return static_cast<ui::FontId>(fonts_.size() - 1);
}

std::vector<std::filesystem::path> UISystem::GetFonts() const {
  std::lock_guard lock(lock_);
  return fonts_;
}

ui::ListenerRegistration UISystem::AddListener(ui::UIListener& listener) {
  std::lock_guard lock(listeners_->lock);
  const uint64_t id = listeners_->next++;
  listeners_->entries.emplace_back(id, &listener);
  return ui::ListenerRegistration([weak = std::weak_ptr<Listeners>(listeners_), id] {
    const std::shared_ptr<Listeners> listeners = weak.lock();
    if (!listeners) return;
    std::lock_guard lock(listeners->lock);
    std::erase_if(listeners->entries, [id](const auto& entry) { return entry.first == id; });
  });
}

}  // namespace qel::app
